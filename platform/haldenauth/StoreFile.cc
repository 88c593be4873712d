#include "platform/haldenauth/StoreFile.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace haldenauth {
namespace {

std::string Reason(const char* what, const std::string& path, int error) {
  return std::string(what) + " " + path + ": " + std::strerror(error);
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name of ReplaceFile's temporary files before mkostemp fills in the six
// characters; mkostemp takes them from [A-Za-z0-9].
constexpr char kTemporarySuffix[] = ".tmp-";
constexpr size_t kTemporaryRandomLength = 6;

std::string TemporaryPrefix(const std::string& path) {
  return "." + BaseOf(path) + kTemporarySuffix;
}

bool IsTemporaryOf(const std::string& prefix, const char* name) {
  const size_t length = std::strlen(name);
  if (length != prefix.size() + kTemporaryRandomLength) return false;
  if (prefix.compare(0, prefix.size(), name, prefix.size()) != 0) return false;
  for (size_t i = prefix.size(); i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
      return false;
    }
  }
  return true;
}

int CloseOnce(int fd) { return close(fd); }

bool WriteAll(int fd, const char* data, size_t size) {
  while (size != 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

int SyncRetrying(int fd) {
  int r;
  do {
    r = fsync(fd);
  } while (r != 0 && errno == EINTR);
  return r;
}

}  // namespace

ReadResult ReadWholeFile(const std::string& path, SecretString* text, std::string* error) {
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT) return ReadResult::kMissing;
    *error = Reason("cannot open", path, errno);
    return ReadResult::kFailed;
  }
  text->clear();
  // Room for the whole file and one byte more, so that the read which finds
  // its end needs no new block; a file that grows meanwhile still reads whole.
  struct stat64 info;
  if (fstat64(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
      static_cast<uint64_t>(info.st_size) < text->max_size()) {
    text->reserve(static_cast<size_t>(info.st_size) + 1);
  }
  for (;;) {
    if (text->size() == text->capacity()) text->reserve(text->capacity() + 16384);
    const size_t used = text->size();
    text->resize(text->capacity());
    const ssize_t n = read(fd, &(*text)[used], text->size() - used);
    const int readError = errno;
    text->resize(n > 0 ? used + static_cast<size_t>(n) : used);
    if (n < 0) {
      if (readError == EINTR) continue;
      *error = Reason("cannot read", path, readError);
      CloseOnce(fd);
      return ReadResult::kFailed;
    }
    if (n == 0) break;
  }
  CloseOnce(fd);
  return ReadResult::kRead;
}

bool ReplaceFile(const std::string& path, std::string_view text, std::string* error) {
  const std::string directory = DirectoryOf(path);
  std::string temporary =
      directory + "/" + TemporaryPrefix(path) + std::string(kTemporaryRandomLength, 'X');
  const int fd = mkostemp(&temporary[0], O_CLOEXEC);  // mode 0600
  if (fd < 0) {
    *error = Reason("cannot create a file beside", path, errno);
    return false;
  }
  int failure = 0;
  const char* step = nullptr;
  if (!WriteAll(fd, text.data(), text.size())) {
    failure = errno;
    step = "cannot write";
  } else if (SyncRetrying(fd) != 0) {
    failure = errno;
    step = "cannot sync";
  }
  if (CloseOnce(fd) != 0 && step == nullptr) {
    failure = errno;
    step = "cannot close";
  }
  const std::string* subject = &temporary;
  if (step == nullptr && rename(temporary.c_str(), path.c_str()) != 0) {
    failure = errno;
    step = "cannot rename a new file over";
    subject = &path;
  }
  if (step != nullptr) {
    unlink(temporary.c_str());
    *error = Reason(step, *subject, failure);
    return false;
  }
  // The rename is durable once the directory is; a failure here leaves the
  // new file in place, so it is not reported.
  int dirFd;
  do {
    dirFd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (dirFd < 0 && errno == EINTR);
  if (dirFd >= 0) {
    SyncRetrying(dirFd);
    CloseOnce(dirFd);
  }
  return true;
}

int RemoveLeftoverTemporaries(const std::string& path, std::string* error) {
  const std::string directory = DirectoryOf(path);
  const std::string prefix = TemporaryPrefix(path);
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return 0;  // opening the store itself reports the problem
  int removed = 0;
  // readdir64: the plain form fails for inode numbers above 32 bits on a
  // 32-bit target.
  while (const dirent64* entry = readdir64(dir)) {
    if (!IsTemporaryOf(prefix, entry->d_name)) continue;
    const std::string file = directory + "/" + entry->d_name;
    struct stat64 info;
    if (lstat64(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (unlink(file.c_str()) == 0) {
      ++removed;
    } else if (errno != ENOENT) {
      *error = Reason("cannot remove the leftover", file, errno);
    }
  }
  closedir(dir);
  return removed;
}

std::string LibraryDirectory() {
  Dl_info info;
  std::memset(&info, 0, sizeof info);
  if (dladdr(reinterpret_cast<void*>(&LibraryDirectory), &info) == 0 || info.dli_fname == nullptr) {
    return ".";
  }
  return DirectoryOf(info.dli_fname);
}

}  // namespace haldenauth
