#include "platform/settingslock.h"

#include <cerrno>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ostrel::platform {

namespace {

// The settings file writes through a symbolic link into the file it leads to, so that file is the one to
// guard; a path that does not resolve (no file yet) is taken as given.
std::string settingsFileOf(const std::string &path)
{
    char *resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return path;
    std::string target = resolved;
    std::free(resolved);
    return target;
}

// Read-only opens are enough for flock, and they also work on a lock file another user made.
int openForLock(const std::string &path, int flags)
{
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | flags, 0666);
}

} // namespace

SettingsFileLock::SettingsFileLock(std::string settingsPath)
    : m_settingsPath(std::move(settingsPath))
{
}

SettingsFileLock::~SettingsFileLock()
{
    release();
}

SettingsFileLock::Result SettingsFileLock::tryLock()
{
    if (m_fd >= 0)
        return Result::Locked;
    const std::string settings = settingsFileOf(m_settingsPath);
    int fd = openForLock(settings + ".lock", O_CREAT);
    // A folder that takes no new file: the settings file in it cannot be replaced either, so its own inode
    // stays the one every copy finds.
    if (fd < 0)
        fd = openForLock(settings, 0);
    if (fd < 0)
        return Result::Unavailable;
    int locked;
    do
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held ? Result::HeldElsewhere : Result::Unavailable;
    }
    m_fd = fd;
    return Result::Locked;
}

void SettingsFileLock::release()
{
    if (m_fd < 0)
        return;
    // Closing the only descriptor of the open file drops its lock.
    ::close(m_fd);
    m_fd = -1;
}

} // namespace ostrel::platform
