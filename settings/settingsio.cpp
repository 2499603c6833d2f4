#include "settings/settingsio.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace ostrel::settings {

using Problem = SettingsFile::Problem;

const SystemCalls RealSystemCalls = {
    [](const char *path, int flags) { return ::open(path, flags); },
    ::mkostemp,
    ::read,
    ::write,
    ::fstat,
    ::fchmod,
    ::fdatasync,
    ::close,
    ::rename,
};

namespace {

// As many links as the system itself follows before it gives ELOOP.
constexpr int MaxLinkHops = 40;
constexpr std::string_view TemporaryMark = ".tmp-";
// mkostemp's six letters and digits.
constexpr std::size_t UniqueLength = 6;

bool writeAll(const SystemCalls &calls, int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const auto written = calls.write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The cap holds even when the file grows while it is read or its size said less than it holds.
Problem readAll(const SystemCalls &calls, int fd, std::size_t expected, std::string *bytes)
{
    bytes->clear();
    bytes->reserve(expected);
    char buffer[65536];
    for (;;) {
        const auto got = calls.read(fd, buffer, sizeof buffer);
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
void syncFolder(const SystemCalls &calls, const std::string &folder)
{
    const int fd = calls.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    calls.close(fd);
}

// A folder that refuses a new name or a rename for want of permission will go on refusing: the file is
// as good as read-only, and is not rewritten in place instead, as a kill in the middle of that would leave
// the start of the new text before the end of the old.
Problem refusalOf(int error)
{
    return error == EACCES || error == EPERM || error == EROFS ? Problem::ReadOnly : Problem::WriteFailed;
}

Problem replaceByRename(const SystemCalls &calls, const std::string &target, std::string_view bytes,
    mode_t mode, struct stat *written)
{
    // A unique name created with O_EXCL: nothing planted beside the file can redirect the write. The pid
    // in it tells a later run whether the writer is gone, so that a killed writer's file can be cleared.
    std::string temporary = target + std::string(TemporaryMark) + std::to_string(::getpid()) + "-"
        + std::string(UniqueLength, 'X');
    const int fd = calls.mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return refusalOf(errno);
    // The data must be on disk before the rename makes it the file, or a power cut could leave the new
    // name pointing at an empty file.
    bool stored = calls.fchmod(fd, mode) == 0 && writeAll(calls, fd, bytes) && calls.fdatasync(fd) == 0
        && calls.fstat(fd, written) == 0;
    stored = calls.close(fd) == 0 && stored;
    if (stored && calls.rename(temporary.c_str(), target.c_str()) == 0) {
        syncFolder(calls, folderOf(target));
        return Problem::None;
    }
    const int error = errno;
    ::unlink(temporary.c_str());
    return stored ? refusalOf(error) : Problem::WriteFailed;
}

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isAsciiAlnum(char c)
{
    return isAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The writer's pid in the name of a temporary file of the file called name: name, ".tmp-", the pid in
// decimal without leading zeros, "-" and six letters or digits. 0 for every other name.
pid_t temporaryWriter(std::string_view name, std::string_view entry)
{
    if (!entry.starts_with(name) || !entry.substr(name.size()).starts_with(TemporaryMark))
        return 0;
    entry.remove_prefix(name.size() + TemporaryMark.size());
    const auto dash = entry.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash > 10 || entry.front() == '0'
        || entry.size() != dash + 1 + UniqueLength)
        return 0;
    long long pid = 0;
    for (const char c : entry.substr(0, dash)) {
        if (!isAsciiDigit(c))
            return 0;
        pid = pid * 10 + (c - '0');
    }
    for (const char c : entry.substr(dash + 1)) {
        if (!isAsciiAlnum(c))
            return 0;
    }
    return pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

} // namespace

Problem readSettingsFile(
    const std::string &path, std::string *bytes, struct stat *status, bool *exists, const SystemCalls &calls)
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

    const int fd = calls.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Removed between the two looks: a missing file, not one that cannot be read.
        *exists = errno != ENOENT;
        return *exists ? Problem::Unreadable : Problem::None;
    }
    // The name may have been given to something else between the two looks.
    auto problem = Problem::Unreadable;
    if (calls.fstat(fd, status) == 0) {
        if (!S_ISREG(status->st_mode))
            problem = Problem::NotAFile;
        else if (status->st_size > SettingsFile::MaxFileSize)
            problem = Problem::TooLarge;
        else
            problem = readAll(calls, fd, static_cast<std::size_t>(status->st_size), bytes);
    }
    calls.close(fd);
    return problem;
}

Problem writeSettingsFile(
    const std::string &path, std::string_view bytes, struct stat *written, const SystemCalls &calls)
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
    // A rename needs only the folder's permission; the file's own is asked for here, so that a file the
    // user made read-only stays as it is.
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0
        && refusalOf(errno) == Problem::ReadOnly)
        return Problem::ReadOnly;
    return replaceByRename(calls, target, bytes, exists ? old.st_mode & 07777 : newFileMode(), written);
}

void removeStaleTemporaries(const std::string &path)
{
    std::string target;
    if (!followLinks(path, &target))
        return;
    const auto slash = target.rfind('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    DIR *folder = ::opendir(folderOf(target).c_str());
    if (!folder)
        return;
    const int fd = ::dirfd(folder);
    const uid_t user = ::geteuid();
    while (const dirent *entry = ::readdir(folder)) {
        const pid_t writer = temporaryWriter(name, entry->d_name);
        if (writer <= 0)
            continue;
        // The name alone proves nothing: anyone who may write the folder can give it to a link or to a
        // file of theirs.
        struct stat status = {};
        if (::fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)
            || status.st_uid != user)
            continue;
        // EPERM is a process of another user: running, so its file stays.
        if (::kill(writer, 0) == 0 || errno != ESRCH)
            continue;
        ::unlinkat(fd, entry->d_name, 0);
    }
    ::closedir(folder);
}

} // namespace ostrel::settings
