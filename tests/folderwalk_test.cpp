#include "store/folderscan.h"
#include "store/loaddictionary.h"
#include "tempfolder.h"
#include "unprivileged.h"

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

using ostrel::store::DictionaryStore;
using ostrel::store::LoadDictionary;
using ostrel::store::LoadReport;
using ostrel::testing::TempFolder;
namespace fs = std::filesystem;
using Reason = LoadReport::SkippedFolder::Reason;

namespace {

std::string relative(const TempFolder &folder, const std::string &path)
{
    return path.starts_with(folder.path()) ? path.substr(folder.path().size()) : path;
}

std::vector<std::string> relative(const TempFolder &folder, const std::vector<std::string> &paths)
{
    std::vector<std::string> out;
    for (const std::string &p : paths)
        out.push_back(relative(folder, p));
    return out;
}

using Skipped = std::tuple<std::string, Reason, std::string>;

std::vector<Skipped> skipped(const TempFolder &folder, const LoadReport &report)
{
    std::vector<Skipped> out;
    for (const auto &s : report.skippedFolders)
        out.emplace_back(relative(folder, s.path), s.reason, relative(folder, s.walkedAs));
    return out;
}

std::string repeated(std::string_view piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

bool fileSystemIs(const char *path, unsigned long type)
{
    struct statfs fs
    {
    };
    return ::statfs(path, &fs) == 0 && static_cast<unsigned long>(fs.f_type) == type;
}

// Whether /dev is a devtmpfs, which statfs reports as tmpfs: only the mount table tells.
bool devIsDevtmpfs()
{
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);)
        if (line.find(" /dev ") != std::string::npos && line.find(" - devtmpfs ") != std::string::npos)
            return true;
    return false;
}

// A chain of `levels` nested folders under `root`, made through folder descriptors because its paths are
// longer than the kernel takes; in each: f.csv with the title L<level>, the next folder, and a link
// zlink.csv to f.csv (a link has to be looked at, so the walk needs its folder again after the one below).
void makeChain(const std::string &root, int levels)
{
    int at = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < levels && at >= 0; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "level-%04d", i);
        const int file = ::openat(at, "f.csv", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const std::string line = "L" + std::to_string(i) + ",1\n";
        EXPECT_EQ(::write(file, line.data(), line.size()), ssize_t(line.size()));
        ::close(file);
        EXPECT_EQ(::symlinkat("f.csv", at, "zlink.csv"), 0);
        EXPECT_EQ(::mkdirat(at, name, 0755), 0);
        const int next = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(at);
        at = next;
    }
    ASSERT_GE(at, 0);
    ::close(at);
}

// Removes what makeChain made, from the bottom up (std::filesystem cannot name the deep paths).
void removeChain(int at, int level, int levels)
{
    if (level < levels) {
        char name[32];
        std::snprintf(name, sizeof name, "level-%04d", level);
        const int next = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (next >= 0) {
            removeChain(next, level + 1, levels);
            ::close(next);
        }
        ::unlinkat(at, name, AT_REMOVEDIR);
    }
    ::unlinkat(at, "f.csv", 0);
    ::unlinkat(at, "zlink.csv", 0);
}

class ChainGuard
{
public:
    ChainGuard(std::string root, int levels)
        : m_root(std::move(root))
        , m_levels(levels)
    {
    }
    ~ChainGuard()
    {
        const int at = ::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (at >= 0) {
            removeChain(at, 0, m_levels);
            ::close(at);
        }
    }

private:
    std::string m_root;
    int m_levels;
};

class DescriptorLimit
{
public:
    explicit DescriptorLimit(rlim_t most)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = std::min(most, m_saved.rlim_cur);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }

private:
    rlimit m_saved {};
};

} // namespace

TEST(FolderWalk, EachFolderIsWalkedOnceUnderTheFirstPathThatReachesIt)
{
    // Seventeen folders, each with two links to the next: a walk that remembered only the folders on its
    // current path would reach the last one 2^16 ways.
    constexpr int Folders = 17;
    TempFolder folder;
    folder.makeFolder("dic");
    for (int i = 0; i < Folders; ++i)
        folder.write("chain/f" + std::to_string(i) + "/x.csv", "F" + std::to_string(i) + ",1\n");
    for (int i = 0; i + 1 < Folders; ++i) {
        const auto next = folder / ("chain/f" + std::to_string(i + 1));
        fs::create_directory_symlink(next, folder / ("chain/f" + std::to_string(i) + "/a"));
        fs::create_directory_symlink(next, folder / ("chain/f" + std::to_string(i) + "/b"));
    }
    fs::create_directory_symlink(folder / "chain/f0", folder / "dic/start");
    DictionaryStore store;
    LoadReport report;
    LoadDictionary(store, folder.path(), &report);

    // Each folder is listed under the first path in walk order (always through the links named a).
    std::vector<std::string> expectedFiles;
    for (int depth = Folders - 1; depth >= 0; --depth)
        expectedFiles.push_back("dic/start" + repeated("/a", depth) + "/x.csv");
    EXPECT_EQ(relative(folder, store.dicFileList), expectedFiles);
    EXPECT_EQ(store.entries().size(), std::size_t(Folders));
    ASSERT_EQ(report.skippedFolders.size(), std::size_t(Folders - 1));
    // The deepest b is met first, on the way back up.
    EXPECT_EQ(skipped(folder, report).front(),
        Skipped("dic/start" + repeated("/a", Folders - 2) + "/b", Reason::WalkedBefore,
            "dic/start" + repeated("/a", Folders - 1)));
    EXPECT_EQ(skipped(folder, report).back(), Skipped("dic/start/b", Reason::WalkedBefore, "dic/start/a"));
}

TEST(FolderWalk, TheFirstPathInWalkOrderKeepsAFolderAndLoopsEnd)
{
    TempFolder folder;
    folder.write("dic/b/x.csv", "X,1\n");
    folder.write("outside/o.csv", "O,1\n");
    // "a" sorts before the folder it names, so the folder is walked as dic/a and dic/b is the repeat.
    fs::create_directory_symlink(folder / "dic/b", folder / "dic/a");
    fs::create_directory_symlink(folder / "dic", folder / "dic/b/up");
    fs::create_directory_symlink(folder / "outside", folder / "dic/c");
    fs::create_symlink(folder / "dic/b/x.csv", folder / "dic/d.csv"); // a link to a file is a file
    DictionaryStore store;
    LoadReport report;
    LoadDictionary(store, folder.path(), &report);

    EXPECT_EQ(relative(folder, store.dicFileList),
        (std::vector<std::string> { "dic/a/x.csv", "dic/c/o.csv", "dic/d.csv" }));
    EXPECT_EQ(skipped(folder, report),
        (std::vector<Skipped> {
            { "dic/a/up", Reason::WalkedBefore, "dic" },
            { "dic/b", Reason::WalkedBefore, "dic/a" },
        }));
    EXPECT_TRUE(report.unlistedFolders.empty());
}

TEST(FolderWalk, PseudoFileSystemsAreNotEntered)
{
    if (!fileSystemIs("/proc", PROC_SUPER_MAGIC))
        GTEST_SKIP() << "no /proc mounted";
    TempFolder folder;
    folder.write("dic/a.csv", "A,1\n");
    std::vector<Skipped> expected;
    const auto linkTo = [&](const char *target, const char *name) {
        fs::create_directory_symlink(target, folder / (std::string("dic/") + name));
        expected.emplace_back(std::string("dic/") + name, Reason::SystemFolder, "");
    };
    // In name order, as the walk meets them.
    if (devIsDevtmpfs())
        linkTo("/dev", "dev");
    linkTo("/proc", "proc");
    if (fileSystemIs("/sys", SYSFS_MAGIC))
        linkTo("/sys", "sys");
    DictionaryStore store;
    LoadReport report;
    LoadDictionary(store, folder.path(), &report);

    EXPECT_EQ(relative(folder, store.dicFileList), (std::vector<std::string> { "dic/a.csv" }));
    EXPECT_EQ(skipped(folder, report), expected);
}

TEST(FolderWalk, FilesOfPseudoFileSystemsAreNotRead)
{
    // /proc/self/pagemap says it holds nothing and reads without end.
    if (!fileSystemIs("/proc", PROC_SUPER_MAGIC) || !fs::exists("/proc/self/pagemap"))
        GTEST_SKIP() << "no /proc/self/pagemap";
    TempFolder folder;
    folder.write("dic/a.csv", "A,1\n");
    folder.write("dic_ext/t.txt", "name\tdose\nB\t1\n");
    fs::create_symlink("/proc/self/pagemap", folder / "dic/pagemap.txt");
    fs::create_symlink("/proc/self/pagemap", folder / "dic/pagemap.doc"); // taken by both readers
    fs::create_symlink("/proc/self/pagemap", folder / "dic_ext/pagemap.txt");
    DictionaryStore store;
    LoadReport report;
    LoadDictionary(store, folder.path(), &report);

    // Each is told once, in the order the readers meet them; everything else is read.
    EXPECT_EQ(relative(folder, report.systemFiles),
        (std::vector<std::string> { "dic/pagemap.doc", "dic/pagemap.txt", "dic_ext/pagemap.txt" }));
    EXPECT_TRUE(report.unreadable.empty());
    EXPECT_EQ(store.entries().size(), 2u);
    EXPECT_LT(report.bytesRead, 100u);
}

TEST(FolderWalk, TheProgramFolderAndTheFoldersAboveItAreNotWalked)
{
    struct Case
    {
        const char *name;
        std::vector<std::pair<std::string, std::string>> links; // name in the program folder, target
        std::vector<std::string> files;
        std::vector<std::string> skipped;
    };
    TempFolder folder;
    const std::string programFolder = folder.path().substr(0, folder.path().size() - 1);
    const Case cases[] = {
        { "links in dic to /, the program folder and the folder above it",
            { { "dic/root", "/" }, { "dic/program", programFolder }, { "dic/up", programFolder + "/.." } },
            { "dic/a.csv" }, { "dic/program", "dic/root", "dic/up" } },
        { "dic itself a link to /", { { "dic", "/" } }, {}, { "dic" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder / "dic");
        if (c.links.front().first != "dic")
            folder.write("dic/a.csv", "A,1\n");
        for (const auto &[name, target] : c.links)
            fs::create_directory_symlink(target, folder / name);
        DictionaryStore store;
        LoadReport report;
        LoadDictionary(store, folder.path(), &report);

        EXPECT_EQ(relative(folder, store.dicFileList), c.files);
        std::vector<Skipped> expected;
        for (const std::string &path : c.skipped)
            expected.emplace_back(path, Reason::HoldsProgramFolder, "");
        EXPECT_EQ(skipped(folder, report), expected);
    }
}

TEST(FolderWalk, AnOrdinaryTmpfsIsWalked)
{
    // tmpfs shares its statfs type with devtmpfs; a dictionary on a tmpfs must still be read.
    TempFolder folder;
    folder.makeFolder("dic/mounted");
    if (::mount("tmpfs", (folder / "dic/mounted").c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    folder.write("dic/mounted/x.csv", "X,1\n");
    DictionaryStore store;
    LoadReport report;
    LoadDictionary(store, folder.path(), &report);
    ::umount((folder / "dic/mounted").c_str());

    EXPECT_EQ(relative(folder, store.dicFileList), (std::vector<std::string> { "dic/mounted/x.csv" }));
    EXPECT_TRUE(report.skippedFolders.empty());
}

TEST(FolderWalk, TreesDeeperThanAPathCanNameAreReadToTheBottom)
{
    // 1,000 levels of eleven bytes each: the deepest paths are over twice PATH_MAX, and there are more
    // levels than the walk may hold descriptors.
    constexpr int Levels = 1000;
    TempFolder folder;
    folder.makeFolder("dic");
    const ChainGuard guard(folder.path() + "dic", Levels);
    makeChain(folder.path() + "dic", Levels);
    DictionaryStore store;
    LoadReport report;
    const auto openDescriptors
        = [] { return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()); };
    const auto openBefore = openDescriptors();
    {
        const DescriptorLimit limit(256);
        LoadDictionary(store, folder.path(), &report);
    }
    EXPECT_EQ(openDescriptors(), openBefore);

    ASSERT_EQ(store.dicFileList.size(), std::size_t(2 * Levels));
    // Level i's f.csv lies in the folder of level i - 1 (the first in dic), so the deepest folder is empty.
    std::string deepest = "dic";
    for (int i = 0; i + 1 < Levels; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/level-%04d", i);
        deepest += name;
    }
    // The f.csv files on the way down, then the links on the way back up. (Compared without printing:
    // a failure would print paths of 11 KB.)
    EXPECT_TRUE(relative(folder, store.dicFileList[Levels - 1]) == deepest + "/f.csv");
    EXPECT_TRUE(relative(folder, store.dicFileList[Levels]) == deepest + "/zlink.csv");
    EXPECT_EQ(relative(folder, store.dicFileList.back()), "dic/zlink.csv");
    EXPECT_GT(store.dicFileList[Levels - 1].size(), std::size_t(2 * PATH_MAX));
    // Every file was read, the deepest too, and nothing was reported missing.
    EXPECT_EQ(report.commaFiles, std::size_t(2 * Levels));
    EXPECT_EQ(store.titleToContent().count("L" + std::to_string(Levels - 1)), 1u);
    EXPECT_EQ(store.titleToContent().count("L" + std::to_string(Levels - 1) + " "), 1u);
    EXPECT_TRUE(report.unreadable.empty());
    EXPECT_TRUE(report.unlistedFolders.empty());
}

TEST(FolderWalk, LongPathsOpenAsShortOnesDo)
{
    // A path of PATH_MAX bytes or more names what the kernel would name: ".." after a link is taken in the
    // folder the link leads to (a/), not in the one that holds the link.
    TempFolder folder;
    folder.write("a/target/x.txt", "found");
    fs::create_directory_symlink(folder / "a/target", folder / "link");
    std::string path = folder.path() + "link/..";
    while (path.size() < 2 * PATH_MAX)
        path += "/target/..";
    path += "/target/x.txt";
    std::string bytes;
    EXPECT_TRUE(ostrel::store::readTextFile(path, bytes));
    EXPECT_EQ(bytes, "found");
    EXPECT_EQ(ostrel::store::regularFileSize(path), std::optional<std::uint64_t>(5));
    EXPECT_FALSE(ostrel::store::readTextFile(path + "/", bytes));
    EXPECT_FALSE(ostrel::store::readTextFile(path.substr(0, path.size() - 5) + "missing", bytes));
    EXPECT_FALSE(ostrel::store::readTextFile(path.substr(0, path.size() - 6), bytes)); // a folder
}

TEST(FolderWalk, FileLongerThanItsStatedSizeIsReadWhole)
{
    // /proc/cpuinfo states a size of 0 and holds kilobytes: what a file grown since it was measured gives.
    std::ifstream in("/proc/cpuinfo", std::ios::binary);
    const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (expected.size() <= 4096)
        GTEST_SKIP() << "/proc/cpuinfo is too short here to outgrow the first read";
    std::string bytes = "left from before";
    EXPECT_TRUE(ostrel::store::readTextFile("/proc/cpuinfo", bytes));
    EXPECT_EQ(bytes, expected);
}

TEST(FolderWalk, FoldersThatCannotBeOpenedAreReported)
{
    const struct
    {
        const char *name;
        const char *locked; // the folder made unreadable
        std::vector<std::string> files;
        std::vector<std::string> unlisted;
    } cases[] = {
        { "a sub-folder", "dic/locked", { "dic/a.csv", "dic/open/y.csv" }, { "dic/locked" } },
        { "dic itself", "dic", {}, { "dic" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        folder.write("dic/a.csv", "A,1\n");
        folder.write("dic/locked/x.csv", "X,1\n");
        folder.write("dic/open/y.csv", "Y,1\n");
        fs::permissions(folder / "", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        fs::permissions(folder / c.locked, fs::perms::none);
        const auto seen = ostrel::testing::runUnprivileged([&] {
            DictionaryStore store;
            LoadReport report;
            LoadDictionary(store, folder.path(), &report);
            std::string out;
            for (const std::string &path : relative(folder, store.dicFileList))
                out += "file " + path + '\n';
            for (const std::string &path : relative(folder, report.unlistedFolders))
                out += "unlisted " + path + '\n';
            return out;
        });
        fs::permissions(folder / c.locked, fs::perms::owner_all);
        if (!seen)
            GTEST_SKIP() << "cannot run as a user without privileges";
        std::string expected;
        for (const std::string &path : c.files)
            expected += "file " + path + '\n';
        for (const std::string &path : c.unlisted)
            expected += "unlisted " + path + '\n';
        EXPECT_EQ(*seen, expected);
    }
}
