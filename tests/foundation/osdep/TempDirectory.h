// Test helper: a fresh directory under $TMPDIR (or /tmp), removed with its
// contents when the object goes, and ASCII conversions for test paths.
#ifndef HALDEN_TESTS_FOUNDATION_OSDEP_TEMPDIRECTORY_H_
#define HALDEN_TESTS_FOUNDATION_OSDEP_TEMPDIRECTORY_H_

#include <ftw.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "foundation/StringBase.h"

namespace halden {
namespace kel {
namespace testing {

// The ASCII text s as a wide string.
inline WideString Wide(const std::string& s) {
  WideString w(static_cast<uint32_t>(s.size()), L' ');
  for (size_t i = 0; i < s.size(); ++i) {
    w[static_cast<uint32_t>(i)] = static_cast<wchar_t>(static_cast<unsigned char>(s[i]));
  }
  return w;
}

// The ASCII text of w ('?' for anything else).
inline std::string Narrow(const WideString& w) {
  std::string s;
  for (uint32_t i = 0; i < w.Length(); ++i) {
    const uint32_t c = static_cast<uint32_t>(w[i]);
    s += c < 0x80 ? static_cast<char>(c) : '?';
  }
  return s;
}

class TempDirectory {
 public:
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  TempDirectory() {
    const char* base = getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/halden-osdep-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) abort();
    // The resolved form, as getcwd reports it.
    char resolved[PATH_MAX];
    if (realpath(pattern.c_str(), resolved) == nullptr) abort();
    path_ = resolved;
  }
  ~TempDirectory() { nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Writes bytes to the file name (below this directory) and returns its path.
  std::string WriteFile(const std::string& name, const std::string& bytes) const {
    const std::string file = *this / name;
    FILE* f = std::fopen(file.c_str(), "wb");
    if (f == nullptr) abort();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) abort();
    std::fclose(f);
    return file;
  }

 private:
  static int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    return std::remove(path);
  }

  std::string path_;
};

}  // namespace testing
}  // namespace kel
}  // namespace halden

#endif  // HALDEN_TESTS_FOUNDATION_OSDEP_TEMPDIRECTORY_H_
