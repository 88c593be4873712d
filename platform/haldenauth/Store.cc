#include "platform/haldenauth/Store.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "platform/haldenauth/Credential.h"
#include "platform/haldenauth/HaldenAuth.h"
#include "platform/haldenauth/StoreFile.h"
#include "platform/haldenauth/Vocabulary.h"

namespace haldenauth {
namespace {

const char* Setting(const char* name) {
  const char* value = secure_getenv(name);
  return (value != nullptr && value[0] != '\0') ? value : nullptr;
}

std::string ConfiguredPath() {
  const char* path = Setting(kStoreSetting);
  if (path != nullptr) return path;
  return LibraryDirectory() + "/" + kDefaultStoreName;
}

uint32_t ConfiguredIterations() {
  const char* text = Setting(kIterationsSetting);
  if (text == nullptr) return kDefaultIterations;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (*end != '\0' || text[0] < '0' || text[0] > '9' || value < kMinIterations ||
      value > kMaxIterations) {
    std::fprintf(stderr, "haldenauth: ignoring %s=\"%s\" (not %u to %u); using %u\n",
                 kIterationsSetting, text, kMinIterations, kMaxIterations, kDefaultIterations);
    return kDefaultIterations;
  }
  return static_cast<uint32_t>(value);
}

// The password alphabet: letters and digits without look-alikes.
constexpr char kPasswordAlphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";

// Fills *password, which the caller wipes, with a new random password; its
// buffer is reserved first, so no shorter copy is freed on the way.
void GeneratePassword(std::string* password) {
  constexpr size_t kLength = 20;  // about 116 bits
  constexpr unsigned kAlphabetSize = sizeof kPasswordAlphabet - 1;
  password->clear();
  password->reserve(kLength);
  while (password->size() < kLength) {
    std::string random = RandomBytes(32);
    const WipedOnExit wipeRandom(&random);
    for (char byte : random) {
      const unsigned value = static_cast<unsigned char>(byte);
      // Rejects the top values so that every character is equally likely.
      if (value >= 256 / kAlphabetSize * kAlphabetSize) continue;
      *password += kPasswordAlphabet[value % kAlphabetSize];
      if (password->size() == kLength) break;
    }
  }
}

// Writes the generated password of "admin" to its file, with a line break.
bool WritePasswordFile(const std::string& passwordPath, const std::string& password,
                       std::string* error) {
  std::string line;
  const WipedOnExit wipeLine(&line);
  line.reserve(password.size() + 1);
  line.append(password).append(1, '\n');
  return ReplaceFile(passwordPath, line, error);
}

// A first start: the initial database with the administrator's password
// from the setting, or generated and written to its file first. Every copy
// of the password is wiped, however this ends.
std::shared_ptr<const Database> CreateStore(const std::string& path, uint32_t iterations,
                                            std::string* error) {
  const char* given = Setting(kAdminPasswordSetting);
  std::string password;
  const WipedOnExit wipePassword(&password);
  if (given != nullptr) {
    password.assign(given);
  } else {
    GeneratePassword(&password);
  }
  const std::string passwordPath = path + kAdminPasswordSuffix;
  if (given == nullptr && !WritePasswordFile(passwordPath, password, error)) {
    *error = "cannot write the initial password of \"admin\": " + *error;
    return nullptr;
  }
  auto db = std::make_shared<Database>(InitialDatabase(MakeCredential(password, iterations)));
  if (!ReplaceFile(path, StoreText(*db), error)) {
    *error = "cannot create the store: " + *error;
    return nullptr;
  }
  if (given == nullptr) {
    std::fprintf(stderr,
                 "haldenauth: created the store %s; the initial password of \"admin\" is in %s\n",
                 path.c_str(), passwordPath.c_str());
  } else {
    std::fprintf(stderr, "haldenauth: created the store %s; \"admin\" has the password of %s\n",
                 path.c_str(), kAdminPasswordSetting);
  }
  return db;
}

// What a write cut short by a crash left beside the store: each holds a
// copy of every credential (or the generated password of "admin"), so none
// may outlive the next start.
void RemoveLeftovers(const std::string& path) {
  std::string failure;
  const int removed = RemoveLeftoverTemporaries(path, &failure) +
                      RemoveLeftoverTemporaries(path + kAdminPasswordSuffix, &failure);
  if (removed > 0) {
    std::fprintf(stderr,
                 "haldenauth: removed %d temporary file%s that an interrupted write left "
                 "beside %s\n",
                 removed, removed == 1 ? "" : "s", path.c_str());
  }
  if (!failure.empty()) std::fprintf(stderr, "haldenauth: %s\n", failure.c_str());
}

std::shared_ptr<const Database> LoadStore(const std::string& path, uint32_t iterations,
                                          std::string* error) {
  RemoveLeftovers(path);
  SecretString text;  // every credential of the store
  switch (ReadWholeFile(path, &text, error)) {
    case ReadResult::kMissing:
      return CreateStore(path, iterations, error);
    case ReadResult::kFailed:
      *error = "refusing the store: " + *error;
      return nullptr;
    case ReadResult::kRead:
      break;
  }
  auto db = std::make_shared<Database>();
  std::string reason;
  if (!ParseStore(text, db.get(), &reason) || !(reason = Normalize(db.get())).empty()) {
    *error = "refusing the store " + path + " (left as it is): " + reason;
    return nullptr;
  }
  return db;
}

// The reason of this thread's last failed write, cut to the buffer; a
// fixed array, so that threads need no destructor of the library.
constexpr size_t kWriteFailureLength = 512;
thread_local char t_writeFailure[kWriteFailureLength];

void NoteWriteFailure(const std::string& reason) {
  const size_t length = std::min(reason.size(), kWriteFailureLength - 1);
  std::memcpy(t_writeFailure, reason.data(), length);
  t_writeFailure[length] = '\0';
}

struct OpenStores {
  OpenStores() = default;
  OpenStores(const OpenStores&) = delete;
  OpenStores& operator=(const OpenStores&) = delete;
  OpenStores(OpenStores&&) = delete;
  OpenStores& operator=(OpenStores&&) = delete;

  std::mutex mutex;
  std::map<std::string, std::weak_ptr<Store>> byPath;
};

// Destroyed when the library is unloaded; it holds only weak references, so
// a store still held elsewhere is not affected.
OpenStores& GetOpenStores() {
  static OpenStores stores;
  return stores;
}

}  // namespace

Store::Store(std::string path, uint32_t iterations, std::shared_ptr<const Database> db)
    : path_(std::move(path)), iterations_(iterations), current_(std::move(db)) {}

std::shared_ptr<Store> Store::Acquire(std::string* error) {
  const std::string path = ConfiguredPath();
  OpenStores& stores = GetOpenStores();
  std::lock_guard<std::mutex> hold(stores.mutex);
  for (auto it = stores.byPath.begin(); it != stores.byPath.end();) {
    it = it->second.expired() ? stores.byPath.erase(it) : std::next(it);
  }
  std::shared_ptr<Store> store = stores.byPath[path].lock();
  if (store) return store;
  const uint32_t iterations = ConfiguredIterations();
  std::shared_ptr<const Database> db = LoadStore(path, iterations, error);
  if (!db) {
    stores.byPath.erase(path);
    return nullptr;
  }
  store = std::make_shared<Store>(path, iterations, std::move(db));
  stores.byPath[path] = store;
  return store;
}

std::string Store::TakeWriteFailure() {
  std::string reason = t_writeFailure;
  t_writeFailure[0] = '\0';
  return reason;
}

std::shared_ptr<const Database> Store::Snapshot() const {
  std::shared_lock<std::shared_mutex> hold(lock_);
  return current_;
}

int32_t Store::Update(const std::function<int32_t(Database* db, std::string* error)>& change,
                      std::string* error) {
  std::lock_guard<std::mutex> writing(writer_);
  auto next = std::make_shared<Database>(*Snapshot());
  const int32_t code = change(next.get(), error);
  if (code < 0) return code;
  const std::string reason = Normalize(next.get());
  if (!reason.empty()) {
    *error = reason;
    return kInvalid;
  }
  if (!ReplaceFile(path_, StoreText(*next), error)) {
    NoteWriteFailure(*error);
    *error = "the change was not made: " + *error;
    return kStoreFailed;
  }
  std::shared_ptr<const Database> published = std::move(next);
  std::unique_lock<std::shared_mutex> hold(lock_);
  current_.swap(published);
  return 0;
}

}  // namespace haldenauth
