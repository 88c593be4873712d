// A scratch directory on tmpfs (/dev/shm, else $TMPDIR or /tmp) for targets
// whose code writes files, removed at exit.
#ifndef HALDEN_TESTS_FUZZ_FUZZDIRECTORY_H_
#define HALDEN_TESTS_FUZZ_FUZZDIRECTORY_H_

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace fuzz {

inline int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  return std::remove(path);
}

// The directory, made on the first call; it and everything in it go when the
// process exits normally.
inline const std::string& ScratchDirectory() {
  static const std::string* const path = [] {
    std::string base = "/dev/shm";
    if (access(base.c_str(), W_OK) != 0) {
      const char* tmp = getenv("TMPDIR");
      base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    }
    std::string pattern = base + "/halden-fuzz-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) abort();
    auto* made = new std::string(pattern);
    atexit([] { nftw(ScratchDirectory().c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); });
    return made;
  }();
  return *path;
}

}  // namespace fuzz

#endif  // HALDEN_TESTS_FUZZ_FUZZDIRECTORY_H_
