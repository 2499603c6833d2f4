#include "settings/settingsio.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace ostrel::settings {

using Problem = SettingsFile::Problem;

namespace {

// As many links as the system itself follows before it gives ELOOP.
constexpr int MaxLinkHops = 40;

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The cap holds even when the file grows while it is read or its size said less than it holds.
Problem readAll(int fd, std::size_t expected, std::string *bytes)
{
    bytes->clear();
    bytes->reserve(expected);
    char buffer[65536];
    for (;;) {
        const auto got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Problem::Unreadable;
        if (got == 0)
            return Problem::None;
        if (bytes->size() + static_cast<std::size_t>(got) > SettingsFile::MaxFileSize)
            return Problem::TooLarge;
        bytes->append(buffer, static_cast<std::size_t>(got));
    }
}

std::string folderOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a path finally names: each symbolic link is replaced by its text, read relative to the link's
// own folder. The last name that is not a link (or does not exist) is the answer; false for a loop
// or a link that cannot be read.
bool followLinks(std::string path, std::string *target)
{
    for (int hop = 0; hop <= MaxLinkHops; ++hop) {
        struct stat status = {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            *target = std::move(path);
            return true;
        }
        char text[PATH_MAX];
        const auto length = ::readlink(path.c_str(), text, sizeof text);
        if (length <= 0 || static_cast<std::size_t>(length) == sizeof text)
            return false;
        const std::string link(text, static_cast<std::size_t>(length));
        const auto slash = path.rfind('/');
        path = link.front() == '/' || slash == std::string::npos ? link : path.substr(0, slash + 1) + link;
    }
    return false;
}

// A new file gets the bits that open(O_CREAT, 0666) would give it. The mask is read from /proc because
// umask() can only read it by changing it, for every thread of the process at once; without /proc the file
// keeps mkstemp's private 0600.
mode_t newFileMode()
{
    std::FILE *status = std::fopen("/proc/self/status", "re");
    if (!status)
        return 0600;
    unsigned mask = 077;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "Umask: %o", &mask) == 1)
            break;
    }
    std::fclose(status);
    return 0666 & ~static_cast<mode_t>(mask);
}

// The rename is on disk only once the folder is. Failing here leaves the new file whole and in place, and
// no retry would make the old name's fate surer, so it is not reported.
void syncFolder(const std::string &folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

bool folderRefused(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

// *error is errno of the step that failed, so that the caller can tell a folder that refuses new names.
Problem replaceByRename(
    const std::string &target, std::string_view bytes, mode_t mode, struct stat *written, int *error)
{
    // A unique name created with O_EXCL: nothing planted beside the file can redirect the write.
    std::string temporary = target + ".tmp-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return Problem::WriteFailed;
    }
    // The data must be on disk before the rename makes it the file, or a power cut could leave the new
    // name pointing at an empty file.
    bool stored
        = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && ::fdatasync(fd) == 0 && ::fstat(fd, written) == 0;
    *error = errno;
    stored = ::close(fd) == 0 && stored;
    if (stored && ::rename(temporary.c_str(), target.c_str()) == 0) {
        syncFolder(folderOf(target));
        return Problem::None;
    }
    *error = errno;
    ::unlink(temporary.c_str());
    return Problem::WriteFailed;
}

// Space for the longer text is taken before the first byte changes, so that a full disk stops the write
// while the old text is still whole. Where the file system cannot reserve, the write goes ahead as it is.
bool reserveGrowth(int fd, off_t oldSize, std::size_t newSize)
{
    if (static_cast<off_t>(newSize) <= oldSize)
        return true;
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, oldSize, static_cast<off_t>(newSize) - oldSize) == 0)
        return true;
    return errno != ENOSPC && errno != EDQUOT;
}

// The fallback where the folder refuses a new name: not atomic, since the file's own inode is rewritten.
Problem overwriteInPlace(const std::string &target, std::string_view bytes, struct stat *written)
{
    const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return folderRefused(errno) ? Problem::ReadOnly : Problem::WriteFailed;
    struct stat old = {};
    auto problem = Problem::WriteFailed;
    if (::fstat(fd, &old) != 0)
        problem = Problem::WriteFailed;
    else if (!S_ISREG(old.st_mode))
        problem = Problem::NotAFile;
    else if (reserveGrowth(fd, old.st_size, bytes.size()) && writeAll(fd, bytes)
        && ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && ::fsync(fd) == 0
        && ::fstat(fd, written) == 0)
        problem = Problem::None;
    if (::close(fd) != 0 && problem == Problem::None)
        problem = Problem::WriteFailed;
    return problem;
}

} // namespace

Problem readSettingsFile(const std::string &path, std::string *bytes, struct stat *status, bool *exists)
{
    bytes->clear();
    *exists = false;
    if (::stat(path.c_str(), status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return Problem::None;
        return errno == ELOOP ? Problem::NotAFile : Problem::Unreadable;
    }
    *exists = true;
    // Looked at before the open: a FIFO would block it, and a device may act on being opened.
    if (!S_ISREG(status->st_mode))
        return Problem::NotAFile;
    if (status->st_size > SettingsFile::MaxFileSize)
        return Problem::TooLarge;

    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Removed between the two looks: a missing file, not one that cannot be read.
        *exists = errno != ENOENT;
        return *exists ? Problem::Unreadable : Problem::None;
    }
    // The name may have been given to something else between the two looks.
    auto problem = Problem::Unreadable;
    if (::fstat(fd, status) == 0) {
        if (!S_ISREG(status->st_mode))
            problem = Problem::NotAFile;
        else if (status->st_size > SettingsFile::MaxFileSize)
            problem = Problem::TooLarge;
        else
            problem = readAll(fd, static_cast<std::size_t>(status->st_size), bytes);
    }
    ::close(fd);
    return problem;
}

Problem writeSettingsFile(const std::string &path, std::string_view bytes, struct stat *written)
{
    std::string target;
    if (!followLinks(path, &target))
        return Problem::NotAFile;
    struct stat old = {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT)
        return Problem::WriteFailed;
    if (exists && !S_ISREG(old.st_mode))
        return Problem::NotAFile;
    // A rename needs only the folder's permission; the file's own is asked for here, as a write in place
    // would be refused.
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && folderRefused(errno))
        return Problem::ReadOnly;

    int error = 0;
    const auto replaced
        = replaceByRename(target, bytes, exists ? old.st_mode & 07777 : newFileMode(), written, &error);
    if (replaced == Problem::None || !exists || !folderRefused(error))
        return replaced;
    return overwriteInPlace(target, bytes, written);
}

} // namespace ostrel::settings
