/*
 * Builds small program folders on disk, runs the dump and stats commands on them in-process and
 * checks the text they write. A test fills a TempFolder, hands its path and a string stream to the
 * command, then cuts the output with linesOf and seeks whole lines with hasLine, so wording and
 * indentation count but the order of sections does not. The test of a load that does not fit
 * compares both streams whole instead. Links and permission bits are set after the files are
 * written, since a locked folder would refuse them.
 */
#include "tools/inspect/dump.h"

#include "tempfolder.h"
#include "unprivileged.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <linux/magic.h>
#include <sys/vfs.h>

#include <gtest/gtest.h>

using ostrel::testing::TempFolder;
namespace fs = std::filesystem;

namespace {

// getline drops the '\n' but keeps a '\r', so a raw carriage return in a path is still there for a
// test to find.
std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool hasLine(const std::vector<std::string> &lines, const std::string &line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace

TEST(InspectDump, PathsAreEscapedSoEachStaysOnItsLine)
{
    TempFolder folder;
    folder.write("dic/line\nbreak.csv", "A,1\n");
    folder.write("dic/tab\there/x.txt", "B\nb\n");
    folder.write("dic/back\\slash.csv", "C,1\n");
    folder.write("dic/no comma.csv", "no separator\n");
    folder.write("dic_ext/cr\rname.txt", "h\tv\nT\t1\n");
    folder.write("auto_link/bell\x07.txt", "x");
    // The target does not exist, so the path is listed but cannot be opened; the dump must still
    // end with status 0.
    fs::create_symlink(folder / "nowhere", folder / "dic/dangling\n.csv");
    std::ostringstream out;
    ASSERT_EQ(ostrel::inspect::dumpReadable(folder.path(), out), 0);
    const auto lines = linesOf(out.str());

    const std::string expected[] = {
        "  dic/back\\\\slash.csv",
        "  dic/dangling\\n.csv",
        "  dic/line\\nbreak.csv",
        "  dic/no comma.csv",
        "  dic/tab\\there/x.txt",
        "  dic_ext/cr\\rname.txt",
        "  dic/dangling\\n.csv", // under "Could not be opened"
        "  dic/no comma.csv: line 1",
        "  bell\\x07  <-  auto_link/bell\\x07.txt",
    };
    for (const std::string &line : expected)
        EXPECT_TRUE(hasLine(lines, line)) << line << "\n" << out.str();
    // An unescaped newline in the first file's name would leave "break.csv" as a line of its own.
    // The tab check covers the whole dump, so the tab-separated fields may not be printed with raw
    // tabs either.
    for (const std::string &line : lines) {
        EXPECT_NE(line, "break.csv");
        EXPECT_EQ(line.find('\r'), std::string::npos) << line;
        EXPECT_EQ(line.find('\t'), std::string::npos) << line;
        EXPECT_EQ(line.find('\x07'), std::string::npos) << line;
    }
}

TEST(InspectDump, FoldersNotWalkedAreListedWithTheReason)
{
    TempFolder folder;
    folder.write("dic/a/x.csv", "X,1\n");
    fs::create_directory_symlink(folder / "dic/a", folder / "dic/b\nc");
    struct statfs proc
    {
    };
    // Only a real proc mount has this type. Where there is none, as in some sandboxes, the links
    // into it are not made and their lines not expected.
    const bool haveProc = ::statfs("/proc", &proc) == 0 && proc.f_type == PROC_SUPER_MAGIC;
    if (haveProc) {
        fs::create_directory_symlink("/proc", folder / "dic/p");
        fs::create_symlink("/proc/self/pagemap", folder / "dic/pagemap.csv");
    }
    // The root folder holds the temporary folder and so dic itself: following this link would lead
    // back into dic.
    fs::create_directory_symlink("/", folder / "dic/root");
    std::ostringstream out;
    ASSERT_EQ(ostrel::inspect::dumpReadable(folder.path(), out), 0);
    const auto lines = linesOf(out.str());

    EXPECT_TRUE(hasLine(lines, "Folders not walked:")) << out.str();
    EXPECT_TRUE(hasLine(lines, "  dic/b\\nc: the same folder as dic/a, walked there")) << out.str();
    EXPECT_TRUE(hasLine(
        lines, "  dic/root: the program folder or a folder holding it (such as /), which holds dic itself"))
        << out.str();
    if (haveProc) {
        EXPECT_TRUE(hasLine(lines, "  dic/p: a system folder (proc, sys, dev or the like)")) << out.str();
        EXPECT_TRUE(hasLine(lines, "Files not read:")) << out.str();
        EXPECT_TRUE(hasLine(lines, "  dic/pagemap.csv: a system file (proc, sys or the like)")) << out.str();
    }
}

TEST(InspectDump, ALoadThatDoesNotFitIsToldOnStandardErrorAndEndsWithStatusThree)
{
    TempFolder folder;
    // The file has 3 * 1048576 + 3 = 3145731 bytes, told as "about 3 MB". With 33554432 bytes
    // available it is refused only while the loader reckons with more than about 10.6 times the
    // file's size, so changing either number may let the load through.
    folder.write("dic/a.csv", std::string(3 << 20, 'a') + ",1\n");
    // A function pointer carries no default arguments, so the error stream and the limit, left out
    // in the other tests, are passed here.
    const auto commands = { ostrel::inspect::dumpRaw, ostrel::inspect::dumpReadable, ostrel::inspect::stats };
    for (const auto command : commands) {
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(command(folder.path(), out, err, { .memoryAvailable = 32 << 20 }), 3);
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(err.str(),
            "ostrel-inspect: not enough memory to load " + folder.path()
                + ": its dictionary files (about 3 MB) need more than the 32 MB available; nothing was "
                  "loaded\n");
    }
}

TEST(InspectDump, FoldersThatCannotBeOpenedAreListed)
{
    TempFolder folder;
    folder.write("dic/a.csv", "A,1\n");
    folder.write("dic/locked\tfolder/x.csv", "X,1\n");
    // Search permission on the temporary folder lets the other user pass through it to dic;
    // without it the whole tree would be out of reach.
    fs::permissions(folder / "", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(folder / "dic/locked\tfolder", fs::perms::none);
    const auto seen = ostrel::testing::runUnprivileged([&] {
        std::ostringstream out;
        ostrel::inspect::dumpReadable(folder.path(), out);
        return out.str();
    });
    // Done before the skip, which leaves the test at once: the folder must be open again to be
    // removable in either case.
    fs::permissions(folder / "dic/locked\tfolder", fs::perms::owner_all);
    if (!seen)
        GTEST_SKIP() << "cannot run as a user without privileges";
    const auto lines = linesOf(*seen);
    EXPECT_TRUE(
        hasLine(lines, "Folders that could not be opened or listed in full (files in them are missing):"))
        << *seen;
    EXPECT_TRUE(hasLine(lines, "  dic/locked\\tfolder")) << *seen;
}

TEST(InspectDump, StatsCountFoldersNotWalked)
{
    TempFolder folder;
    folder.write("dic/a/x.csv", "X,1\n");
    fs::create_directory_symlink(folder / "dic/a", folder / "dic/b");
    std::ostringstream out;
    ASSERT_EQ(ostrel::inspect::stats(folder.path(), out), 0);
    const auto lines = linesOf(out.str());
    EXPECT_TRUE(hasLine(lines, "folders_skipped: 1")) << out.str();
    EXPECT_TRUE(hasLine(lines, "folders_unlisted: 0")) << out.str();
}

TEST(InspectDump, EachFileIsListedWithItsEncodingAndWhatBecameOfItsCharacters)
{
    TempFolder folder;
    folder.write("dic/a.csv", "µg,1〜2\n𩸽,魚\n");
    // 0x82 cannot begin a UTF-8 character, so this file is read as CP932.
    folder.write("dic/b.csv", "\x82\xA0,1\n");
    // UTF-16LE: a lone surrogate on line 1, then a line of Hangul (seven characters CP932 lacks).
    std::string utf16 = "\xFF\xFE";
    // Each unit goes out low byte first, as the mark FF FE announces: U+D55C becomes 5C D5.
    for (const char16_t unit : std::u16string(u"x\t\xD800\n한국어로된문서\n"))
        utf16 += std::string { static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8) };
    folder.write("dic/c.txt", utf16);
    // The literal is split because a hex escape takes in every hex digit after it, so "\xBF"
    // followed directly by "a" would be read as one number. The mark alone makes this file UTF-8,
    // although 0xE3 lacks its two following bytes.
    folder.write("dic/d.txt",
        "\xEF\xBB\xBF"
        "a\t\xE3\n");
    folder.write("dic_ext/e.csv", "x,1\n");
    std::ostringstream out;
    ASSERT_EQ(ostrel::inspect::dumpReadable(folder.path(), out), 0);
    const auto lines = linesOf(out.str());
    const std::string expected[] = {
        "Encodings (characters CP932 lacks are mapped to ones it has, or else replaced by 〓):",
        "  dic/a.csv: UTF-8, 2 mapped, 1 replaced by 〓",
        "      mapped: U+00B5 (line 1), U+301C (line 1)",
        "      replaced: U+29E3D (line 2)",
        "  dic/b.csv: CP932",
        "  dic/c.txt: UTF-16LE, 0 mapped, 8 replaced by 〓",
        "      replaced: U+D800, a lone surrogate (line 1), U+D55C (line 2), U+AD6D (line 2), U+C5B4 (line "
        "2), "
        "U+B85C (line 2), ...",
        "  dic/d.txt: UTF-8 with BOM, 0 mapped, 1 replaced by 〓",
        "      replaced: byte 0xE3, which begins no UTF-8 character (line 1)",
        "  dic_ext/e.csv: not read",
    };
    for (const std::string &line : expected)
        EXPECT_TRUE(hasLine(lines, line)) << line << "\n" << out.str();

    std::ostringstream stats;
    ASSERT_EQ(ostrel::inspect::stats(folder.path(), stats), 0);
    const auto counts = linesOf(stats.str());
    // Sums over a.csv, c.txt and d.txt: mapped 2 + 0 + 0 = 2, replaced 1 + 8 + 1 = 10.
    for (const char *line : { "unicode_files: 3", "characters_mapped: 2", "characters_replaced: 10" })
        EXPECT_TRUE(hasLine(counts, line)) << line << "\n" << stats.str();
}
