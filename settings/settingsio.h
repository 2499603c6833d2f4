#pragma once
// The file operations under SettingsFile, private to the settings library: reading the whole settings
// file safely, storing new bytes in it and clearing away the temporary files of writers that died. Paths
// are byte strings as the system takes them.
//
// Contract:
// - readSettingsFile never opens anything but a regular file (symbolic links are followed), never blocks
//   on open, and never reads more than SettingsFile::MaxFileSize bytes. A missing file (or a missing
//   folder on the way) is Problem::None with *exists false and no bytes.
// - writeSettingsFile stores the bytes as the whole file or leaves the file as it was, reporting why; on
//   success *written is the status of the file as written. The file is only ever replaced by a rename of
//   a temporary "<name>.tmp-<pid>-XXXXXX" beside it, never rewritten in place: where the folder refuses the
//   temporary file (or the rename) for want of permission, the answer is Problem::ReadOnly. See the
//   contract in settingsfile.h for the rest (symbolic links, permission bits).
// - removeStaleTemporaries removes, beside the file the path finally names, the regular files owned by this
//   user named "<name>.tmp-<pid>-XXXXXX" (six letters or digits) whose pid is not a running process. Nothing
//   else is touched: not the old unnumbered "<name>.tmp-XXXXXX", not a link, a folder or another user's file
//   of that name, not the temporary of a writer that still runs.
// - The system calls whose failures matter are taken from a SystemCalls table, so that tests can make them
//   fail; everything else passes the real ones.

#include "settings/settingsfile.h"

#include <cstddef>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <sys/types.h>

namespace ostrel::settings {

struct SystemCalls
{
    int (*open)(const char *path, int flags);
    int (*mkostemp)(char *pattern, int flags);
    ssize_t (*read)(int fd, void *buffer, std::size_t size);
    ssize_t (*write)(int fd, const void *bytes, std::size_t size);
    int (*fstat)(int fd, struct stat *status);
    int (*fchmod)(int fd, mode_t mode);
    int (*fdatasync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char *from, const char *to);
};

extern const SystemCalls RealSystemCalls;

SettingsFile::Problem readSettingsFile(const std::string &path, std::string *bytes, struct stat *status,
    bool *exists, const SystemCalls &calls = RealSystemCalls);
SettingsFile::Problem writeSettingsFile(const std::string &path, std::string_view bytes, struct stat *written,
    const SystemCalls &calls = RealSystemCalls);
void removeStaleTemporaries(const std::string &path);

} // namespace ostrel::settings
