#pragma once
// The lock that keeps two copies of Ostrel from writing one settings file, whatever else tells them apart
// (the runtime folder that holds the single-instance lock, the user's environment, the folder they were
// started from).
//
// Contract:
// - Paths are on-disk bytes. The lock is an flock(2) on "<settings file>.lock" beside the settings file
//   (beside the file a symbolic link leads to, when it exists), created when missing and left in place
//   afterwards: removing it would let a later copy lock a new file while an earlier one still holds the
//   old. Where the folder refuses to create it, the settings file itself is locked, when it exists.
// - The lock is held from a tryLock that gives Locked until release() or the object's end; the system drops
//   it when the process ends however it ends, so a copy that died leaves nothing to take over.
// - An flock belongs to the open file, not to the process: two objects on one path exclude each other in
//   one process as in two.
// - Where neither file can be opened, or the file system keeps no such locks, tryLock gives Unavailable and
//   the caller goes on without the lock.

#include <string>

namespace ostrel::platform {

class SettingsFileLock
{
public:
    enum class Result {
        Locked, // this object holds the lock (also when it already did)
        HeldElsewhere, // another object, in this process or another, holds it
        Unavailable, // there is nothing this object could lock
    };

    explicit SettingsFileLock(std::string settingsPath);
    ~SettingsFileLock();
    SettingsFileLock(const SettingsFileLock &) = delete;
    SettingsFileLock &operator=(const SettingsFileLock &) = delete;

    Result tryLock();
    void release();

private:
    std::string m_settingsPath;
    int m_fd = -1;
};

} // namespace ostrel::platform
