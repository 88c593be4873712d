// The open store: one database shared by every object of the library that
// works on the same store file. Internal to the library.
//
// Thread-safe. Readers take an immutable snapshot under a shared lock and
// work on it without holding the lock; a change runs on a copy, is written
// to the file and only then published, one change at a time. A failed change
// leaves both the file and the published database as they were.
#ifndef HALDEN_PLATFORM_HALDENAUTH_STORE_H_
#define HALDEN_PLATFORM_HALDENAUTH_STORE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "platform/haldenauth/Records.h"

namespace haldenauth {

class Store {
 public:
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  Store(Store&&) = delete;
  Store& operator=(Store&&) = delete;

  // The store of the configured path (HaldenAuth.h): the one already open for
  // that path, else it is loaded, or created on a first start. Null when the
  // file cannot be read or does not hold a valid store (it is then left
  // untouched) or cannot be created; *error tells why. The store closes when
  // its last holder lets it go.
  static std::shared_ptr<Store> Acquire(std::string* error);

  // The current database; never null.
  std::shared_ptr<const Database> Snapshot() const;

  // Runs `change` on a copy of the current database; when it answers 0, the
  // copy is normalized (Records.h), written to the file and published. The
  // copy carries the current index, so the change's lookups by name need no
  // walk as long as they come before it renames or reorders records.
  // Returns 0, or the failure code (change's own, kInvalid, kStoreFailed)
  // with the reason in *error.
  int32_t Update(const std::function<int32_t(Database* db, std::string* error)>& change,
                 std::string* error);

  // Why the last change that this thread made on any store could not be
  // written to its file (no space, read-only, no permission, ...), "" when
  // none failed since the previous call on this thread. Taking it forgets it.
  static std::string TakeWriteFailure();

  // Iterations of new credentials.
  uint32_t Iterations() const { return iterations_; }
  const std::string& Path() const { return path_; }

  Store(std::string path, uint32_t iterations, std::shared_ptr<const Database> db);

 private:
  const std::string path_;
  const uint32_t iterations_;
  mutable std::shared_mutex lock_;  // guards current_
  std::shared_ptr<const Database> current_;
  std::mutex writer_;  // held through each change, file write included
};

}  // namespace haldenauth

#endif  // HALDEN_PLATFORM_HALDENAUTH_STORE_H_
