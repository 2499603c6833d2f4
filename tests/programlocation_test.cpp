#include "app/programlocation.h"

#include "tempfolder.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

using ostrel::app::currentDirectory;
using ostrel::app::programFilePath;
using ostrel::testing::TempFolder;
namespace fs = std::filesystem;

extern char **environ;

namespace {

// 内科 in CP932: not valid UTF-8, as a folder unpacked from a Japanese archive is named.
const std::string Cp932Name = "\x93\xE0\x89\xC8";
constexpr const char *ReportTo = "OSTREL_TEST_REPORT_PROGRAM_PATH";

// A copy of this test started with ReportTo set writes its program path to that file and ends before the
// tests run: the path of a program is only seen from inside it.
const bool reportedProgramPath = [] {
    const char *file = std::getenv(ReportTo);
    if (!file)
        return false;
    std::ofstream(file, std::ios::binary) << programFilePath(nullptr);
    std::_Exit(0);
}();

class WorkingDirectory
{
public:
    WorkingDirectory()
        : m_saved(fs::current_path())
    {
    }
    ~WorkingDirectory() { ::chdir(m_saved.c_str()); }

private:
    fs::path m_saved;
};

} // namespace

TEST(ProgramLocation, ProgramPathKeepsTheBytesOfItsFolder)
{
    TempFolder folder;
    folder.makeFolder(Cp932Name);
    const std::string copy = fs::canonical(folder.path()).string() + "/" + Cp932Name + "/copy_test";
    fs::copy_file("/proc/self/exe", copy);
    fs::permissions(copy, fs::perms::owner_all);
    const std::string report = folder.path() + "report";
    const std::string setting = std::string(ReportTo) + "=" + report;
    char *const argv[] = { const_cast<char *>(copy.c_str()), nullptr };
    char *const envp[] = { const_cast<char *>(setting.c_str()), nullptr };
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, copy.c_str(), nullptr, nullptr, argv, envp), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::ifstream in(report, std::ios::binary);
    const std::string reported((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(reported, copy);
}

TEST(ProgramLocation, CurrentDirectoryKeepsItsBytes)
{
    const WorkingDirectory restore;
    TempFolder folder;
    folder.makeFolder(Cp932Name);
    const std::string expected = fs::canonical(folder.path()).string() + "/" + Cp932Name;
    ASSERT_EQ(::chdir(expected.c_str()), 0);
    EXPECT_EQ(currentDirectory(), expected);
    EXPECT_EQ(currentDirectory() + "/ost.ini", expected + "/ost.ini");
}

TEST(ProgramLocation, CurrentDirectoryDeeperThanPathMax)
{
    const WorkingDirectory restore;
    TempFolder folder;
    std::string expected = fs::canonical(folder.path()).string();
    ASSERT_EQ(::chdir(expected.c_str()), 0);
    const std::string name(200, 'd');
    while (expected.size() < 2 * PATH_MAX) {
        ASSERT_EQ(::mkdir(name.c_str(), 0700), 0);
        ASSERT_EQ(::chdir(name.c_str()), 0);
        expected += "/" + name;
    }
    EXPECT_TRUE(currentDirectory() == expected) << currentDirectory().size() << " bytes";
    // Leave no folders too deep for the temporary folder's removal.
    while (::chdir("..") == 0 && ::rmdir(name.c_str()) == 0) { }
}
