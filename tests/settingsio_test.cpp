// The file operations under the settings file, with the system calls made to fail one at a time: every
// failure is a value, leaves the old file whole and no temporary file behind.
#include "settings/settingsio.h"

#include "tempfolder.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using ostrel::settings::RealSystemCalls;
using ostrel::settings::SystemCalls;
using Problem = ostrel::settings::SettingsFile::Problem;

namespace {

enum class Effect {
    Fails, // returns -1 with the error
    ReturnsZero, // write: nothing written, no error
    OneByte, // write: one byte at a time
    StatusOfAFifo, // fstat: the status of a FIFO
    StatusTooLarge, // fstat: a size over the cap
};

// Which call misbehaves, how, and from which of its calls on, for how many. The fakes are plain
// functions, so the fault they act on is the test's own state.
struct Fault
{
    std::string call;
    Effect effect = Effect::Fails;
    int error = 0;
    int passes = 0; // calls that go through before the first fault
    int times = 1000; // faults, after which the calls go through again
};

Fault fault;
int calls = 0;

bool misbehaves(const char *call)
{
    if (fault.call != call)
        return false;
    const int index = calls++;
    return index >= fault.passes && index < fault.passes + fault.times;
}

int failWith(int error)
{
    errno = error;
    return -1;
}

const SystemCalls Faulty = {
    [](const char *path, int flags) {
        return misbehaves("open") ? failWith(fault.error) : ::open(path, flags);
    },
    [](char *pattern, int flags) {
        return misbehaves("mkostemp") ? failWith(fault.error) : ::mkostemp(pattern, flags);
    },
    [](int fd, void *buffer, std::size_t size) -> ssize_t {
        return misbehaves("read") ? failWith(fault.error) : ::read(fd, buffer, size);
    },
    [](int fd, const void *bytes, std::size_t size) -> ssize_t {
        if (!misbehaves("write"))
            return ::write(fd, bytes, size);
        switch (fault.effect) {
        case Effect::ReturnsZero:
            return 0;
        case Effect::OneByte:
            return ::write(fd, bytes, std::min<std::size_t>(size, 1));
        default:
            return failWith(fault.error);
        }
    },
    [](int fd, struct stat *status) {
        if (!misbehaves("fstat"))
            return ::fstat(fd, status);
        if (fault.effect == Effect::Fails)
            return failWith(fault.error);
        const int result = ::fstat(fd, status);
        if (fault.effect == Effect::StatusOfAFifo)
            status->st_mode = (status->st_mode & ~S_IFMT) | S_IFIFO;
        else
            status->st_size = ostrel::settings::SettingsFile::MaxFileSize + 1;
        return result;
    },
    [](int fd, mode_t mode) { return misbehaves("fchmod") ? failWith(fault.error) : ::fchmod(fd, mode); },
    [](int fd) { return misbehaves("fdatasync") ? failWith(fault.error) : ::fdatasync(fd); },
    // A failed close has closed the descriptor all the same, as on Linux.
    [](int fd) {
        const int closed = ::close(fd);
        return misbehaves("close") ? failWith(fault.error) : closed;
    },
    [](const char *from, const char *to) {
        return misbehaves("rename") ? failWith(fault.error) : ::rename(from, to);
    },
};

std::string readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

std::vector<std::string> entriesOf(const std::filesystem::path &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

const char *nameOf(Problem problem)
{
    switch (problem) {
    case Problem::None:
        return "None";
    case Problem::Unreadable:
        return "Unreadable";
    case Problem::NotAFile:
        return "NotAFile";
    case Problem::TooLarge:
        return "TooLarge";
    case Problem::ReadOnly:
        return "ReadOnly";
    case Problem::WriteFailed:
        return "WriteFailed";
    }
    return "?";
}

const std::string OldText = "[His]\r\nTimes=1\r\n";
const std::string NewText = "[His]\r\nTimes=2\r\n" + std::string(3000, 'x') + "\r\n";

struct FaultCase
{
    const char *name;
    Fault fault;
    Problem problem;
};

void PrintTo(const FaultCase &c, std::ostream *os)
{
    *os << c.name;
}

class SettingsIoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fault = {};
        calls = 0;
        m_folder.write("ost.ini", OldText);
    }
    void TearDown() override { fault = {}; }

    std::string path() const { return (m_folder / "ost.ini").string(); }

    ostrel::testing::TempFolder m_folder;
};

class WriteFault : public SettingsIoTest, public ::testing::WithParamInterface<FaultCase>
{
};

// A folder that refuses the temporary file or the rename for want of permission is read-only for the
// settings file (it is never rewritten in place instead); any other failure is a failed write. Either way
// the old file stays whole and the temporary file goes. A write interrupted or cut short goes on.
TEST_P(WriteFault, LeavesTheOldFileOrWritesTheNewOne)
{
    fault = GetParam().fault;
    struct stat written = {};
    EXPECT_EQ(nameOf(ostrel::settings::writeSettingsFile(path(), NewText, &written, Faulty)),
        std::string(nameOf(GetParam().problem)));
    const bool stored = GetParam().problem == Problem::None;
    EXPECT_EQ(readFile(path()), stored ? NewText : OldText);
    if (stored) {
        EXPECT_EQ(written.st_size, static_cast<off_t>(NewText.size()));
    }
    EXPECT_EQ(entriesOf(m_folder / ""), std::vector<std::string> { "ost.ini" });
    EXPECT_GT(calls, 0) << "the fault was never met";
}

INSTANTIATE_TEST_SUITE_P(Calls, WriteFault,
    ::testing::Values(
        FaultCase { "TemporaryRefused", { "mkostemp", Effect::Fails, EACCES }, Problem::ReadOnly },
        FaultCase { "TemporaryOnReadOnlyMount", { "mkostemp", Effect::Fails, EROFS }, Problem::ReadOnly },
        FaultCase { "NoRoomForTheTemporary", { "mkostemp", Effect::Fails, ENOSPC }, Problem::WriteFailed },
        FaultCase { "ModeNotSet", { "fchmod", Effect::Fails, EIO }, Problem::WriteFailed },
        FaultCase { "DiskFull", { "write", Effect::Fails, ENOSPC }, Problem::WriteFailed },
        FaultCase { "WriteTakesNothing", { "write", Effect::ReturnsZero }, Problem::WriteFailed },
        FaultCase { "WriteInterrupted", { "write", Effect::Fails, EINTR, 0, 3 }, Problem::None },
        FaultCase { "WriteOneByteAtATime", { "write", Effect::OneByte }, Problem::None },
        FaultCase { "SyncFails", { "fdatasync", Effect::Fails, EIO }, Problem::WriteFailed },
        FaultCase { "StatusFails", { "fstat", Effect::Fails, EIO }, Problem::WriteFailed },
        FaultCase { "CloseReportsALostWrite", { "close", Effect::Fails, EIO }, Problem::WriteFailed },
        FaultCase { "RenameRefused", { "rename", Effect::Fails, EACCES }, Problem::ReadOnly },
        FaultCase { "RenameOverAnImmutableFile", { "rename", Effect::Fails, EPERM }, Problem::ReadOnly },
        FaultCase { "RenameAcrossFileSystems", { "rename", Effect::Fails, EXDEV }, Problem::WriteFailed },
        FaultCase { "RenameFails", { "rename", Effect::Fails, EIO }, Problem::WriteFailed },
        // The rename is done; a folder that cannot be synced leaves the new file whole and in place.
        FaultCase { "FolderNotSynced", { "open", Effect::Fails, EACCES }, Problem::None },
        FaultCase { "FolderNotClosed", { "close", Effect::Fails, EIO, 1 }, Problem::None }),
    [](const auto &info) { return std::string(info.param.name); });

class ReadFault : public SettingsIoTest, public ::testing::WithParamInterface<FaultCase>
{
};

// The name may change hands between the look at it and the open (removed, replaced by a FIFO or a huge
// file), and a read may fail or be interrupted.
TEST_P(ReadFault, IsAProblemOrReadsTheWholeFile)
{
    fault = GetParam().fault;
    std::string bytes = "stale";
    struct stat status = {};
    bool exists = false;
    EXPECT_EQ(nameOf(ostrel::settings::readSettingsFile(path(), &bytes, &status, &exists, Faulty)),
        std::string(nameOf(GetParam().problem)));
    EXPECT_EQ(bytes, GetParam().problem == Problem::None && exists ? OldText : "");
    EXPECT_EQ(exists, GetParam().fault.error != ENOENT);
    EXPECT_GT(calls, 0) << "the fault was never met";
}

INSTANTIATE_TEST_SUITE_P(Calls, ReadFault,
    ::testing::Values(FaultCase { "RemovedBeforeTheOpen", { "open", Effect::Fails, ENOENT }, Problem::None },
        FaultCase { "OpenRefused", { "open", Effect::Fails, EACCES }, Problem::Unreadable },
        FaultCase { "StatusFails", { "fstat", Effect::Fails, EIO }, Problem::Unreadable },
        FaultCase { "FifoBeforeTheOpen", { "fstat", Effect::StatusOfAFifo }, Problem::NotAFile },
        FaultCase { "GrownBeforeTheOpen", { "fstat", Effect::StatusTooLarge }, Problem::TooLarge },
        FaultCase { "ReadFails", { "read", Effect::Fails, EIO }, Problem::Unreadable },
        FaultCase { "ReadInterrupted", { "read", Effect::Fails, EINTR, 0, 2 }, Problem::None }),
    [](const auto &info) { return std::string(info.param.name); });

// Names the system refuses before any call of the table.
TEST_F(SettingsIoTest, PathsThatNameNoFile)
{
    const std::string tooLong = (m_folder / std::string(300, 'n')).string();
    std::filesystem::create_symlink("loop", m_folder / "loop");
    std::filesystem::create_directory(m_folder / "folder");
    const struct
    {
        std::string path;
        Problem read, write;
    } cases[] = {
        { tooLong, Problem::Unreadable, Problem::WriteFailed },
        { (m_folder / "loop").string(), Problem::NotAFile, Problem::NotAFile },
        { (m_folder / "folder").string(), Problem::NotAFile, Problem::NotAFile },
    };
    for (const auto &c : cases) {
        std::string bytes;
        struct stat status = {};
        bool exists = false;
        EXPECT_STREQ(
            nameOf(ostrel::settings::readSettingsFile(c.path, &bytes, &status, &exists)), nameOf(c.read))
            << c.path;
        EXPECT_STREQ(nameOf(ostrel::settings::writeSettingsFile(c.path, NewText, &status)), nameOf(c.write))
            << c.path;
        ostrel::settings::removeStaleTemporaries(c.path);
    }
    EXPECT_EQ(entriesOf(m_folder / ""), (std::vector<std::string> { "folder", "loop", "ost.ini" }));
    EXPECT_TRUE(std::filesystem::is_empty(m_folder / "folder"));
}

// A path without a folder names a file in the current one; the temporaries go there too.
TEST_F(SettingsIoTest, RelativePathIsInTheCurrentFolder)
{
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(m_folder / "");
    const auto stale = "ost.ini.tmp-" + std::to_string(INT_MAX) + "-abcdef";
    m_folder.write(stale, "");
    ostrel::settings::removeStaleTemporaries("ost.ini");
    struct stat written = {};
    const auto problem = ostrel::settings::writeSettingsFile("ost.ini", NewText, &written);
    std::filesystem::current_path(before);
    EXPECT_STREQ(nameOf(problem), "None");
    EXPECT_EQ(readFile(m_folder / "ost.ini"), NewText);
    EXPECT_EQ(entriesOf(m_folder / ""), std::vector<std::string> { "ost.ini" });
}

} // namespace
