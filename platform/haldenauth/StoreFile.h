// File access of the store: whole-file reads and crash-safe replacement.
// Internal to the library; stateless, so callers serialise writers of one path.
#ifndef HALDEN_PLATFORM_HALDENAUTH_STOREFILE_H_
#define HALDEN_PLATFORM_HALDENAUTH_STOREFILE_H_

#include <string>
#include <string_view>

#include "platform/haldenauth/SecretString.h"

namespace haldenauth {

enum class ReadResult { kRead, kMissing, kFailed };

// Reads the whole file at `path` into *text, straight into its wiped block,
// which is sized to the file first. kMissing when it does not exist; kFailed
// with the reason in *error when it cannot be read.
ReadResult ReadWholeFile(const std::string& path, SecretString* text, std::string* error);

// Replaces the file at `path` by `text`: writes a new file of mode 0600 in
// the same directory, syncs it, renames it over `path` and syncs the
// directory. On failure the temporary file is removed, `path` is untouched
// and *error tells why.
bool ReplaceFile(const std::string& path, std::string_view text, std::string* error);

// Removes the temporary files that an interrupted ReplaceFile(`path`, ...)
// left beside `path`: regular files named exactly ".<name of path>.tmp-"
// followed by six letters or digits, nothing else. Returns how many went;
// a file that cannot be removed is named in *error (the others still go).
int RemoveLeftoverTemporaries(const std::string& path, std::string* error);

// The directory holding this library ("." when it cannot be told).
std::string LibraryDirectory();

}  // namespace haldenauth

#endif  // HALDEN_PLATFORM_HALDENAUTH_STOREFILE_H_
