#include "store/loaddictionary.h"

#include "store/cp932.h"
#include "store/folderscan.h"
#include "store/readers.h"
#include "storedentries.h"
#include "tempfolder.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

using ostrel::store::DictionaryStore;
using ostrel::store::LoadDictionary;
using ostrel::store::LoadReport;
using ostrel::testing::storedTriples;
using ostrel::testing::TempFolder;
using ostrel::testing::Triple;
namespace fs = std::filesystem;

namespace {

// Cuts as many bytes as the temporary folder's path has, without comparing them, so each path must
// start with that folder. The expected lists have no leading slash, so folder.path() has to end in
// one. A shorter path would make substr throw.
std::vector<std::string> relative(const TempFolder &folder, const std::vector<std::string> &paths)
{
    std::vector<std::string> out;
    for (const std::string &p : paths)
        out.push_back(p.substr(folder.path().size()));
    return out;
}

// Written as escaped CP932 bytes to match what the store holds. It is the category expected for
// the line in dic/c.doc, which lies directly in dic, and categoryPath leads it back to dic/
// itself.
const std::string NoCategory = "\x95\xAA\x97\xDE\x82\xC8\x82\xB5"; // 分類なし

// The files `loaded` read, read again into `inOrder` by the three readers one file after the other, as
// the load must leave the store.
void readInOrder(const DictionaryStore &loaded, DictionaryStore &inOrder)
{
    inOrder.programFolder = loaded.programFolder;
    std::string bytes;
    for (const std::string &path : loaded.dicFileList) {
        ASSERT_TRUE(ostrel::store::readTextFile(path, bytes));
        if (!ostrel::store::endsWithExtension(path, "txt"))
            ostrel::store::readCommaText(inOrder, bytes, ostrel::store::fileNameKey(path));
    }
    for (const std::string &path : loaded.dicFileList) {
        ASSERT_TRUE(ostrel::store::readTextFile(path, bytes));
        if (!ostrel::store::endsWithExtension(path, "csv"))
            ostrel::store::readTabText(
                inOrder, bytes, ostrel::store::folderKey(inOrder, path), ostrel::store::fileNameKey(path));
    }
    for (const std::string &path : loaded.dicExtFileList) {
        ASSERT_TRUE(ostrel::store::readTextFile(path, bytes));
        ostrel::store::readTableText(inOrder, bytes, " " + ostrel::store::fileNameKey(path));
    }
}

} // namespace

// dic and dic_ext exist but are empty, while auto_link and manual_link are not created, so one
// load covers both situations. The program folder has to be recorded even though nothing was
// loaded.
TEST(LoadDictionary, EmptyOrMissingFoldersLeaveEveryTableEmpty)
{
    TempFolder folder;
    folder.makeFolder("dic");
    folder.makeFolder("dic_ext");
    DictionaryStore store;
    LoadDictionary(store, folder.path());
    EXPECT_TRUE(store.entries().empty());
    EXPECT_TRUE(store.termList().empty());
    EXPECT_TRUE(store.categoryKeys().empty());
    EXPECT_TRUE(store.dicFileList.empty());
    EXPECT_EQ(store.programFolder, folder.path());
}

// The title T occurs in four files that are read by different readers, so the number of spaces
// behind it tells the order in which the copies were stored. Folder a is walked to its end before
// b.csv, and inside it b comes before z.txt.
TEST(LoadDictionary, WalksDicDepthFirstInByteOrderAndReadsInPassOrder)
{
    TempFolder folder;
    folder.write("dic/b.csv", "T,from csv\n");
    folder.write("dic/a/z.txt", "T\tfrom list\nU\tx\n");
    folder.write("dic/a/b/c.txt", "Heart\nline one\n");
    folder.write("dic/c.doc", "T,doc\n");
    folder.write("dic_ext/t.txt", "name\tdose\nT\t1\n");
    // Only the .txt table of dic_ext is expected to be read, so the title X must not turn up among
    // the entries.
    folder.write("dic_ext/t.csv", "name\tdose\nX\t1\n");
    DictionaryStore store;
    LoadDictionary(store, folder.path());

    EXPECT_EQ(relative(folder, store.dicFileList),
        (std::vector<std::string> { "dic/a/b/c.txt", "dic/a/z.txt", "dic/b.csv", "dic/c.doc" }));
    // Comma reader over every file first, then the tab reader, then the table reader: so the csv keeps
    // the plain title and later readers' copies get spaces appended.
    const std::string doseLabel = "dose\x81\x46 1\r\n";
    // T is stored four times: b.csv gets "T", c.doc "T" with one space, z.txt two and t.txt three.
    // c.doc goes through both the comma and the tab reader, so its line also appears whole as the
    // title "T,doc" with no content. Heart takes its category from its folders, joined as a--b,
    // while the lines with a tab take the file name.
    EXPECT_EQ(storedTriples(store),
        (std::vector<Triple> {
            { "T", "from csv", "b.csv" },
            { "T ", "doc", "c.doc" },
            { "Heart", "line one\r\n", "a--b" },
            { "T  ", "from list\r\n", "z.txt" },
            { "U", "x\r\n", "z.txt" },
            { "T,doc", "", NoCategory },
            { "T   ", doseLabel, " t.txt" },
        }));
}

// Two forms of one name are kept apart here: categories are CP932, as the dictionary text is,
// while the path list holds the bytes the file system gave, which are needed to open the file
// again.
TEST(LoadDictionary, FolderNamesBecomeCp932KeysWhilePathsKeepTheirBytes)
{
    TempFolder folder;
    // 表 ends in 0x5C in CP932; the key must keep it whole.
    folder.write("dic/内科/表/notes.txt", "Heart\nline\n");
    // These two bytes can't occur in UTF-8, so there is nothing to convert. The folder also sorts
    // last, since 0xFF is above the first byte of 内, which fixes its entry at index 1 below.
    const std::string oddName = "\xff\xfe";
    folder.write("dic/" + oddName + "/x.txt", "Lung\nline\n");
    folder.write("dic_ext/検査.txt", "a\tb\nAST\t1\n");
    DictionaryStore store;
    LoadDictionary(store, folder.path());

    const auto entries = storedTriples(store);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(std::get<2>(entries[0]), "\x93\xE0\x89\xC8--\x95\x5C");
    EXPECT_EQ(std::get<2>(entries[1]), oddName); // not valid UTF-8: taken byte for byte
    EXPECT_EQ(std::get<2>(entries[2]), " \x8C\x9F\x8D\xB8.txt");
    EXPECT_EQ(relative(folder, store.dicFileList)[0], "dic/内科/表/notes.txt");
}

// Goes the opposite way from the test before: from a stored category back to a path. The CP932 key
// must lead to the UTF-8 name on disk, or the resulting path would name nothing.
TEST(LoadDictionary, CategoryPathsAreBuiltFromTheNamesOnDisk)
{
    TempFolder folder;
    folder.write("dic/内科/表/notes.txt", "Heart\nline\n");
    folder.write("dic/\xff\xfe/x.txt", "Lung\nline\n");
    folder.write("dic/薬剤.csv", "a,1\n");
    folder.write("dic_ext/検査.txt", "a\tb\nAST\t1\n");
    DictionaryStore store;
    LoadDictionary(store, folder.path());

    // Leading spaces choose dic_ext, and one or three of them give the same file, since spaces may
    // be added to a name. "--" becomes a slash. An empty category and the one for no category both
    // give dic/. The last case exists nowhere on disk and still gets a path by the same rule.
    const struct
    {
        std::string category;
        std::string path;
    } cases[] = {
        { "\x93\xE0\x89\xC8--\x95\x5C", "dic/内科/表" },
        { "\xff\xfe", "dic/\xff\xfe" }, // stored byte for byte, so it is its own name on disk
        { "\x96\xF2\x8D\xDC.csv", "dic/薬剤.csv" },
        { " \x8C\x9F\x8D\xB8.txt", "dic_ext/検査.txt" },
        { "   \x8C\x9F\x8D\xB8.txt", "dic_ext/検査.txt" },
        { "", "dic/" },
        { NoCategory, "dic/" },
        { "unknown--x", "dic/unknown/x" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ostrel::store::categoryPath(store, c.category), folder.path() + c.path) << c.path;
}

// The title ends before the last dot, so a.b.pdf becomes a.b and .x becomes an empty title, while
// a name without a dot stays whole. A folder is listed like a file. The name that ends in a dot is
// expected in neither list.
TEST(LoadDictionary, ListsLinkFoldersWithTitlesCutAtTheLastDot)
{
    TempFolder folder;
    folder.write("auto_link/心筋梗塞.txt", "x");
    folder.write("auto_link/a.b.pdf", "x");
    folder.write("auto_link/.x", "x");
    folder.write("auto_link/plain", "x");
    folder.write("auto_link/ends.", "x");
    folder.makeFolder("auto_link/sub.folder");
    folder.write("manual_link/手引き.pdf", "x");
    DictionaryStore store;
    LoadDictionary(store, folder.path());

    EXPECT_EQ(relative(folder, store.autoLinkPathList),
        (std::vector<std::string> { "auto_link/.x", "auto_link/a.b.pdf", "auto_link/plain",
            "auto_link/sub.folder", "auto_link/心筋梗塞.txt" }));
    // Runs parallel to the path list: the title at an index belongs to the path at the same index,
    // so both must have the same length and order. Titles are CP932, paths keep their UTF-8.
    EXPECT_EQ(store.autoLinkTitleList,
        (std::vector<std::string> { "", "a.b", "plain", "sub", "\x90\x53\x8B\xD8\x8D\x5B\x8D\xC7" }));
    // The manual list differs from the automatic one: it holds the bare file name in CP932,
    // extension included, and no path.
    EXPECT_EQ(store.manualLinkFileList, (std::vector<std::string> { "\x8E\xE8\x88\xF8\x82\xAB.pdf" }));
}

// Three kinds of entry fail in their own way: a link to nothing, a FIFO and a folder where a table
// is expected. Nobody writes to the FIFO, so an ordinary blocking open for reading would wait
// there forever. c.csv sorts after the broken link and t.txt after the folder, which shows that
// loading carries on past a failure.
TEST(LoadDictionary, EntriesThatCannotBeOpenedYieldNothingAndLoadingGoesOn)
{
    TempFolder folder;
    folder.write("dic/a.csv", "A,1\n");
    fs::create_symlink(folder / "nowhere", folder / "dic/b.csv");
    folder.write("dic/c.csv", "C,1\n");
    ::mkfifo((folder / "dic/d.csv").c_str(), 0600);
    folder.makeFolder("dic_ext/sub");
    folder.write("dic_ext/t.txt", "h\tv\nT\t1\n");
    DictionaryStore store;
    LoadReport report;
    LoadDictionary(store, folder.path(), &report);

    EXPECT_EQ(store.termList(), (std::vector<std::string_view> { "A", "C", "T" }));
    // The path lists hold what was found in the folders, readable or not. Only the report tells
    // which of those paths gave nothing.
    EXPECT_EQ(relative(folder, store.dicFileList),
        (std::vector<std::string> { "dic/a.csv", "dic/b.csv", "dic/c.csv", "dic/d.csv" }));
    EXPECT_EQ(relative(folder, store.dicExtFileList),
        (std::vector<std::string> { "dic_ext/sub", "dic_ext/t.txt" }));
    EXPECT_EQ(relative(folder, report.unreadable),
        (std::vector<std::string> { "dic/b.csv", "dic/d.csv", "dic_ext/sub" }));
}

// The file without permissions sorts first, so B is loaded only if the failure doesn't end the
// load. No report is passed here, which shows that it may be left out.
TEST(LoadDictionary, UnreadableFileIsSkipped)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads files whatever their permissions";
    TempFolder folder;
    folder.write("dic/a.csv", "A,1\n");
    folder.write("dic/b.csv", "B,1\n");
    fs::permissions(folder / "dic/a.csv", fs::perms::none);
    DictionaryStore store;
    LoadDictionary(store, folder.path());
    EXPECT_EQ(store.termList(), (std::vector<std::string_view> { "B" }));
}

// The link loop leads from dic/a back up to dic, which is still being walked, so following it
// blindly would go round until the path became too long.
TEST(LoadDictionary, LinkBackToAFolderOnThePathIsNotWalkedAgain)
{
    TempFolder folder;
    folder.write("dic/a/x.csv", "X,1\n");
    fs::create_directory_symlink(folder / "dic", folder / "dic/a/loop");
    fs::create_directory_symlink(folder / "dic/a", folder / "dic/b");
    DictionaryStore store;
    LoadDictionary(store, folder.path());
    // dic/b is a second name for dic/a, which the walk has listed already: each folder is read once.
    EXPECT_EQ(relative(folder, store.dicFileList), (std::vector<std::string> { "dic/a/x.csv" }));
}

// Regular files stand where folders are expected. They must be neither walked nor read as
// dictionaries, although their text would parse.
TEST(LoadDictionary, DicThatIsAFileGivesNothing)
{
    TempFolder folder;
    folder.write("dic", "A,1\n");
    folder.write("dic_ext", "h\tv\nT\t1\n");
    DictionaryStore store;
    LoadDictionary(store, folder.path());
    EXPECT_TRUE(store.entries().empty());
    EXPECT_TRUE(store.dicFileList.empty());
    EXPECT_TRUE(store.dicExtFileList.empty());
}

// An ending counts in all lower or all upper case, but a mixed one such as Txt is unknown, and a
// file with an unknown ending goes to both readers.
TEST(LoadDictionary, ExtensionTestsLookAtTheLastThreeBytesExactly)
{
    TempFolder folder;
    folder.write("dic/x.Txt", "A,1\n");
    folder.write("dic/y.TXT", "B,1\n");
    folder.write("dic/z.CSV", "C\t1\nD\t2\n");
    DictionaryStore store;
    LoadReport report;
    LoadDictionary(store, folder.path(), &report);
    // x.Txt is read by both readers; y.TXT only by the tab reader, z.CSV only by the comma reader.
    EXPECT_EQ(report.commaFiles, 2u);
    EXPECT_EQ(report.tabFiles, 2u);
    // The comma reader takes A from x.Txt and nothing from z.CSV, whose lines have no comma. The
    // tab reader then stores the whole lines A,1 and B,1 as titles, because they have no tab.
    EXPECT_EQ(store.termList(), (std::vector<std::string_view> { "A", "A,1", "B,1" }));
}

TEST(LoadDictionary, EmptyTitlesAreMadeUniqueAndSortedLikeAnyOther)
{
    // The first title is empty (a view of no bytes, which may hold no pointer); the second is padded
    // from it. Under the sanitizers the copies of the empty text must be no copies at all.
    TempFolder folder;
    folder.write("dic/e.csv", ",a\r\n,b\r\n");
    DictionaryStore store;
    LoadDictionary(store, folder.path());
    EXPECT_EQ(storedTriples(store), (std::vector<Triple> { { "", "a", "e.csv" }, { " ", "b", "e.csv" } }));
    store.sortAndUniqueTermList();
    EXPECT_EQ(store.termList(), (std::vector<std::string_view> { "", " " }));
    EXPECT_EQ(store.packedTermList().text, " ");
}

TEST(LoadDictionary, ALoadThatWouldNotFitInTheMemoryGivenStopsAndLeavesTheStoreEmpty)
{
    // 256 small files and a large one: the sizes looked at before reading (a sample of up to 256 files)
    // miss the large one, which only the count kept while reading finds.
    constexpr std::uint64_t MB = std::uint64_t(1) << 20;
    TempFolder folder;
    for (int i = 0; i < 256; ++i)
        folder.write("dic/small/" + std::to_string(1000 + i) + ".csv", "S" + std::to_string(i) + ",1\n");
    std::string large;
    for (int i = 0; large.size() < 4 * MB; ++i)
        large += "L" + std::to_string(i) + ",some content of the entry\n";
    folder.write("dic/zz-large.csv", large);
    folder.write("auto_link/x.txt", "x");
    struct Case
    {
        const char *name;
        std::uint64_t memory;
        bool loads;
        std::size_t filesRead; // before the load stopped
    };
    const Case cases[] = {
        { "room enough", 1024 * MB, true, 257 },
        { "the large file does not fit", 64 * MB + 8 * MB, false, 256 },
        { "nothing fits", 1 * MB, false, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DictionaryStore store;
        LoadReport report;
        const auto failure = LoadDictionary(store, folder.path(), &report, { .memoryAvailable = c.memory });
        EXPECT_EQ(failure.has_value(), !c.loads);
        EXPECT_EQ(report.commaFiles, c.filesRead);
        if (c.loads) {
            EXPECT_EQ(store.entries().size(), 256u + std::count(large.begin(), large.end(), '\n'));
            continue;
        }
        EXPECT_EQ(failure->availableBytes, c.memory);
        EXPECT_TRUE(store.entries().empty());
        EXPECT_TRUE(store.termList().empty());
        EXPECT_TRUE(store.categoryKeys().empty());
        EXPECT_TRUE(store.autoLinkTitleList.empty());
        EXPECT_EQ(store.programFolder, folder.path()) << "the store is a fresh one of the same folder";
        EXPECT_LT(report.bytesRead, 4 * MB) << "the large file is not read";
    }
}

TEST(LoadDictionary, AnEmptyFileFirstInATreeOfAFewBytes)
{
    // Before the empty file no byte has been stored, from which to guess the entries per byte.
    TempFolder folder;
    folder.write("dic/a.csv", "");
    folder.write("dic/b.csv", "B,1\n");
    DictionaryStore store;
    LoadDictionary(store, folder.path());
    EXPECT_EQ(storedTriples(store), (std::vector<Triple> { { "B", "1", "b.csv" } }));
}

TEST(LoadDictionary, TheMessageOfAStoppedLoadBeginsWithTheOutOfMemoryError)
{
    const std::string message = ostrel::store::loadFailureMessage({ 3 * 1048576 + 700000, 64 * 1048576 });
    EXPECT_TRUE(message.starts_with(ostrel::cp932::fromUtf8("メモリ不足エラーです。"))) << message;
    EXPECT_NE(message.find(ostrel::cp932::fromUtf8("約 4 MB")), std::string::npos) << "rounded";
    EXPECT_NE(message.find(ostrel::cp932::fromUtf8("約 64 MB")), std::string::npos);
    EXPECT_EQ(ostrel::store::loadFailureMessage({ 10, std::nullopt }).find(ostrel::cp932::fromUtf8("使える")),
        std::string::npos);
}

#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
TEST(LoadDictionary, AnAllocationThatFailsStopsTheLoadAsWell)
{
    // With no bound of its own, the load of a file larger than the address space left fails in its
    // allocation: std::bad_alloc, which stops the load as the bound does. (The file is sparse.)
    TempFolder folder;
    folder.write("dic/a.csv", "A,1\n");
    folder.write("dic/b.csv", "");
    fs::resize_file(folder / "dic/b.csv", std::uintmax_t(1) << 32);
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &saved), 0);
    std::ifstream status("/proc/self/status");
    std::uint64_t virtualKb = 0;
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmSize:"))
            virtualKb = std::stoull(line.substr(7));
    ASSERT_GT(virtualKb, 0u);
    rlimit lowered = saved;
    lowered.rlim_cur = (virtualKb << 10) + (std::uint64_t(1) << 30);
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &lowered), 0);
    DictionaryStore store;
    const auto failure = LoadDictionary(store, folder.path(), nullptr, { .memoryAvailable = UINT64_MAX });
    ::setrlimit(RLIMIT_AS, &saved);
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(store.entries().empty());
}
#endif

TEST(LoadDictionary, AFileOfOneRepeatedTitleLoadsInMemoryInProportionToItsSize)
{
    // A CSV whose first column was left empty: every line has the title "", so line k is stored as k
    // spaces. Stored one by one those spaces would take N^2/2 bytes (1.25 GB here).
    constexpr std::size_t Lines = 50000;
    std::string file;
    for (std::size_t i = 0; i < Lines; ++i)
        file += "," + std::to_string(i % 100) + "\r\n";
    TempFolder folder;
    folder.write("dic/blank.csv", file);
    DictionaryStore store;
    LoadDictionary(store, folder.path());

    ASSERT_EQ(store.entries().size(), Lines);
    EXPECT_LT(store.arenaBytes(), 8 * file.size());
    for (std::size_t i = 0; i < Lines; i += 4999) {
        EXPECT_EQ(store.entries()[i].title().size(), i);
        EXPECT_EQ(store.entries()[i].title().find_first_not_of(' '), std::string_view::npos);
        EXPECT_EQ(store.entries()[i].content(), std::to_string(i % 100));
    }
    // Sorted, the titles run from the empty one up by one space at a time.
    store.sortAndUniqueTermList();
    ASSERT_EQ(store.termList().size(), Lines);
    for (std::size_t i = 0; i < Lines; ++i)
        ASSERT_EQ(store.termList()[i].size(), i);
    const auto byTitle = store.titleToContent();
    const auto found = byTitle.equal_range(std::string(Lines - 1, ' '));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(byTitle.pair(found[0]).second, std::to_string((Lines - 1) % 100));
}

TEST(LoadDictionary, FilesReadSideBySideLoadAsTheReadersRunInOrder)
{
    // Megabytes of files, so that they are parsed on several threads: comma files, tab lists, files both
    // readers take, tables, and titles repeated across files, which the load must make unique in file
    // order. Files of two sizes, so that the entries of some are written into the store by the storing
    // thread and of others by the loaders, side by side. The store must end as the three readers run
    // file after file leave it.
    TempFolder folder;
    std::mt19937 random(9);
    std::uniform_int_distribution<int> title(0, 3000);
    const auto lines = [&](char separator, int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += "t" + std::to_string(title(random)) + separator + std::string(40, 'a' + i % 26) + "\r\n";
        return text;
    };
    const char *names[] = { "a.csv", "b.txt", "c.dat", "sub/d.csv", "sub/e.txt", "sub/deeper/f.dat" };
    for (int copy = 0; copy < 4; ++copy) {
        for (const char *name : names) {
            const std::string path = "dic/" + std::to_string(copy) + std::string(name);
            folder.write(
                path, lines(std::string_view(name).ends_with(".txt") ? '\t' : ',', copy % 2 ? 6000 : 2500));
        }
        folder.write("dic_ext/table" + std::to_string(copy) + ".txt", "k\tx\ty\r\n" + lines('\t', 2500));
    }

    DictionaryStore store;
    LoadReport report;
    LoadDictionary(store, folder.path(), &report);

    DictionaryStore inOrder;
    readInOrder(store, inOrder);
    ASSERT_GT(report.bytesRead, std::uint64_t(2) << 20);
    ASSERT_EQ(storedTriples(store), storedTriples(inOrder));
    inOrder.sortAndUniqueTermList();
    store.sortAndUniqueTermList();
    EXPECT_EQ(std::vector<std::string>(store.termList().begin(), store.termList().end()),
        std::vector<std::string>(inOrder.termList().begin(), inOrder.termList().end()));
    EXPECT_EQ(report.commaFiles, 16u);
    EXPECT_EQ(report.tabFiles, 16u);
    EXPECT_EQ(report.tableFiles, 4u);
}

TEST(LoadDictionary, TreeWhoseSizeIsGuessedLowGrowsItsTablesBetweenFills)
{
    // The load guesses the room for its entries from a sample of every other file, which here sees only
    // small files: the tables must grow while large files, filled on the loaders, are being written into
    // them. They may move only once no fill runs (ThreadSanitizer sees a fill that writes during a move).
    TempFolder folder;
    const auto lines = [](int count, int file) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += "t" + std::to_string((file * 7919 + i) % 20000) + "\t" + std::string(20, 'a' + i % 26)
                + "\r\n";
        return text;
    };
    for (int file = 0; file < 512; ++file) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d.txt", file);
        const bool large = file >= 256 && file < 280 && file % 2 == 1;
        folder.write(std::string("dic/") + name, lines(large ? 6000 : 150, file));
    }

    DictionaryStore store;
    LoadReport report;
    LoadDictionary(store, folder.path(), &report);
    DictionaryStore inOrder;
    readInOrder(store, inOrder);
    EXPECT_EQ(report.tabFiles, 512u);
    EXPECT_EQ(store.entries().size(), 500u * 150 + 12u * 6000);
    ASSERT_EQ(storedTriples(store), storedTriples(inOrder));
}
