/*
 * Keeps one process-wide list of events and one reference count per version, both behind a single
 * mutex that every function holds while it touches them.
 */
#include "tests/authsvc/doubles/DoubleLog.h"

#include <map>
#include <mutex>

namespace authdouble {
namespace {

struct Log {
  std::mutex mutex;
  std::vector<std::string> events;
  std::map<int, int32_t> references;
};

Log& TheLog() {
  static Log* const log = new Log;  // never destroyed: doubles may report at exit
  return *log;
}

}  // namespace

void Record(const std::string& event) {
  Log& log = TheLog();
  std::lock_guard<std::mutex> hold(log.mutex);
  log.events.push_back(event);
}

std::vector<std::string> Events() {
  Log& log = TheLog();
  std::lock_guard<std::mutex> hold(log.mutex);
  // The copy is made under the lock, so the caller's list no longer changes.
  return log.events;
}

void Clear() {
  Log& log = TheLog();
  std::lock_guard<std::mutex> hold(log.mutex);
  log.events.clear();
  log.references.clear();
}

void ClearEvents() {
  Log& log = TheLog();
  std::lock_guard<std::mutex> hold(log.mutex);
  log.events.clear();
}

int32_t AdjustReferences(int version, int32_t delta) {
  Log& log = TheLog();
  std::lock_guard<std::mutex> hold(log.mutex);
  // A version not seen before starts at 0, so a first delta of 1 returns 1.
  return log.references[version] += delta;
}

int32_t References(int version) {
  Log& log = TheLog();
  std::lock_guard<std::mutex> hold(log.mutex);
  // Looks up without inserting, so asking about an unknown version adds no entry.
  auto it = log.references.find(version);
  return it == log.references.end() ? 0 : it->second;
}

}  // namespace authdouble
