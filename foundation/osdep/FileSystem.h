// Operations that change the file system or the process's current directory:
// directory chains, copies of files and trees, moves, removals, symbolic
// links, temporary file names and the current directory.
//
// Paths are WideString text as in path.h, converted to the locale charset
// just before each system call. Nothing is locked: the operations race with
// other processes like any file-system change, and ChangeDirectory changes
// the whole process. Raised exceptions record "path" as their unit, except
// those passed on from the listing (FindFiles) and BinaryFile.
#ifndef HALDEN_FOUNDATION_OSDEP_FILESYSTEM_H_
#define HALDEN_FOUNDATION_OSDEP_FILESYSTEM_H_

#include <cstdint>

#include "foundation/StringBase.h"

namespace halden {
namespace kel {
namespace osdep {

// Creates the missing directories of path with 0700 (less the umask). The
// last component is taken for a file name and not created unless path ends
// with '/': "/a/b/c" makes "/a" and "/a/b", "/a/b/c/" makes "/a/b/c" too.
// A relative path raises InvalidArgument; something other than a directory
// in the way raises ObjectAlreadyExists; any other failure AccessDenied with
// the prefix that failed. Directories made before a failure stay.
void CreateDirectories(const wchar_t* path);
// The same, and each directory made gets exactly mode, any mode (0000 and
// 0300 included) for any caller: it is made with 0700 and then given mode,
// whatever the umask, through the new directory itself so that no link put
// in its place is followed, and without /proc. A directory whose mode
// cannot be set is removed.
void CreateDirectories(const wchar_t* path, int32_t mode);

// Copies the contents of the file source to target. A target that is a
// regular file raises FileAlreadyExists unless overwrite is set (even when it
// is source itself). Source and target naming one file (same text, or the
// same device and inode) copy nothing. A new target is made with 0600, and
// without overwrite it is created exclusively: an entry that appears at
// target meanwhile is never written through. Relative paths raise
// InvalidArgument; a file that cannot be opened raises PosixError; a failed
// read FileReadFailed (an interrupted read included); a short write, or a
// failed sync or close once every byte is written, FileWriteFailed, for a
// regular file and a block device alike. Only the answer that the target
// cannot be synced (EINVAL, as from a FIFO or character device, and EROFS or
// ENOTSUP from a target that is not a regular file) is no failure. A copy
// that fails part-way leaves the partial target.
void CopyFile(const WideString& source, const WideString& target, bool overwrite);

// Copies the visible entries of the directory source into target, depth
// first: hidden names (leading '.') are not copied, links are followed (a
// link to a directory is copied as a tree, one to a file as a file), files
// in target are overwritten. A missing target is made with 0700 (give it a
// trailing '/' to make its last component as well). Directories that cannot
// be read are skipped. Relative paths raise InvalidArgument; a source that
// is not a directory NonexistentException. The directory names are taken
// literally, wildcard characters included.
void CopyDirectory(const WideString& source, const WideString& target);

// Renames source to target; the same text does nothing. Across file systems
// a regular file is copied to a temporary file beside target, synced, put in
// target's place by rename, and then source is removed; any failure removes
// the temporary and leaves source and target as they were. Relative paths
// raise InvalidArgument; a failed rename PosixError; a failed copy what
// CopyFile raises.
void Move(const WideString& source, const WideString& target);

// Unlinks path. mode 0: a relative path raises InvalidArgument and a failure
// PosixError; mode 1: a failure is ignored; any other mode: a failure raises
// PosixError.
void RemoveFile(const wchar_t* path, int32_t mode);
void RemoveFile(const WideString& path, int32_t mode);

// Removes the empty directory path; a symbolic link to a directory is
// unlinked and its target stays. A path that is not (or does not lead to) a
// directory, relative paths included, raises NonexistentException; a failed
// rmdir raises AccessDenied ("Access denied: " and the path).
void RemoveDirectory(const wchar_t* path);

// Removes the directory path with everything below it, hidden entries
// included. Links are removed as links and never followed, whatever they
// point to; a path that is itself a link to a directory is only unlinked.
// Names are taken literally. A path that is not a directory raises
// NonexistentException; a directory that cannot be read PosixError; the
// first failed removal ends the walk with what RemoveFile or RemoveDirectory
// raise. What was removed before a failure stays removed. The walk holds one
// directory open at a time, so any depth can be removed; a directory moved
// away while its contents go raises PosixError (ENOENT).
void RemoveTree(const wchar_t* path);

// Creates the symbolic link `link` holding target's text unchanged. Neither
// needs to be absolute. A failure raises PosixError.
void CreateSymbolicLink(const WideString& link, const WideString& target);

// A path in directory (the temporary directory of GetTempDirectory when it
// is empty) made of prefix and random characters from the system's random
// source, for which no entry exists when it is chosen. Nothing is created:
// create the file exclusively (O_EXCL). The name lies directly in directory:
// a prefix holding '/' raises InvalidArgument2, as one holding a NUL (where
// the system would end the name) does. An empty prefix or a relative
// directory raises InvalidArgument, a directory that does not exist
// NonexistentException, a failure to find a free name PosixError.
WideString GetTempFileName(const WideString& prefix, const WideString& directory);

// Makes path the process's current directory and returns the one before
// (empty when it could not be read). A failure raises PosixError and leaves
// the current directory unchanged.
WideString ChangeDirectory(const WideString& path);

}  // namespace osdep
}  // namespace kel
}  // namespace halden

#endif  // HALDEN_FOUNDATION_OSDEP_FILESYSTEM_H_
