#include "store/readjobs.h"

#include "store/folderscan.h"
#include "store/readers.h"
#include "storedentries.h"
#include "tempfolder.h"

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

using ostrel::store::DictionaryStore;
using ostrel::store::LoadReport;
using ostrel::testing::storedTriples;
using ostrel::testing::TempFolder;
using ostrel::testing::Triple;

namespace {

// Lines of a list: titles and contents with double-byte characters (some at the end of a line, right
// before its line feed), commas and quotes, ended by `lineEnd`.
std::string listLines(int count, std::string_view lineEnd, char separator, int seed)
{
    std::mt19937 random(seed);
    const std::string_view pieces[] = { "\x88\xea", "abc", "\x95\x5c", ",", "\"q\"", "x y", "\x83\x5c" };
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "t" + std::to_string(random() % 400);
        text += separator;
        for (int k = 0; k < 1 + static_cast<int>(random() % 6); ++k)
            text += pieces[random() % std::size(pieces)];
        text += lineEnd;
    }
    return text;
}

// Loads `folder` twice: by the readers one whole file after the other, and through loader threads that
// parse every file of more than a few hundred bytes in pieces; both stores and reports must agree.
void expectPiecesReadAsWholeFiles(const TempFolder &folder)
{
    DictionaryStore whole;
    ostrel::store::ScanFolders(whole, folder.path());
    ostrel::store::WalkDic(whole);
    LoadReport wholeReport;
    ostrel::store::ReadCommaFiles(whole, &wholeReport);
    ostrel::store::readTabFiles(whole, &wholeReport);
    ostrel::store::readTableFiles(whole, &wholeReport);

    DictionaryStore pieces;
    ostrel::store::ScanFolders(pieces, folder.path());
    ostrel::store::WalkDic(pieces);
    std::vector<ostrel::store::ReadJob> jobs;
    ostrel::store::appendCommaJobs(jobs, pieces);
    ostrel::store::appendTabJobs(jobs, pieces);
    ostrel::store::appendTableJobs(jobs, pieces);
    LoadReport piecesReport;
    // Eight megabytes expected start the loader threads for a few kilobytes of files.
    ostrel::store::runReadJobs(pieces, jobs, &piecesReport, std::uint64_t(8) << 20, nullptr, { 600, 150 });

    ASSERT_EQ(storedTriples(pieces), storedTriples(whole));
    pieces.sortAndUniqueTermList();
    whole.sortAndUniqueTermList();
    EXPECT_EQ(std::vector<std::string>(pieces.termList().begin(), pieces.termList().end()),
        std::vector<std::string>(whole.termList().begin(), whole.termList().end()));
    EXPECT_EQ(pieces.textTitleList().size(), whole.textTitleList().size());
    EXPECT_EQ(piecesReport.bytesRead, wholeReport.bytesRead);
    EXPECT_EQ(piecesReport.commaFiles, wholeReport.commaFiles);
    EXPECT_EQ(piecesReport.tabFiles, wholeReport.tabFiles);
    EXPECT_EQ(piecesReport.tableFiles, wholeReport.tableFiles);
    ASSERT_EQ(piecesReport.ignoredCommaLines.size(), wholeReport.ignoredCommaLines.size());
    for (std::size_t i = 0; i < wholeReport.ignoredCommaLines.size(); ++i) {
        EXPECT_EQ(piecesReport.ignoredCommaLines[i].file, wholeReport.ignoredCommaLines[i].file);
        EXPECT_EQ(piecesReport.ignoredCommaLines[i].line, wholeReport.ignoredCommaLines[i].line);
    }
}

} // namespace

TEST(ReadInPieces, LargeFilesEndAsTheirWholeReading)
{
    // Each file is long enough to be cut into several pieces; the cuts fall after line feeds of every
    // kind of line, and the files include the turns only a whole reading can follow.
    const struct
    {
        const char *name;
        std::string path;
        std::string text;
    } cases[] = {
        { "a tab list with CR LF line ends", "dic/crlf.txt", listLines(300, "\r\n", '\t', 1) },
        { "a tab list with LF line ends", "dic/lf.txt", listLines(300, "\n", '\t', 2) },
        { "a tab list whose lines hold lone CRs", "dic/cr.txt", listLines(150, "\r x\r\n", '\t', 3) },
        { "a list without a line end at its end", "dic/open.txt",
            listLines(300, "\r\n", '\t', 4) + "last\tline" },
        { "a list that turns into a text", "dic/turns.txt",
            listLines(150, "\r\n", '\t', 5) + "no tab here\r\n" + listLines(150, "\r\n", '\t', 6) },
        { "a list with an empty line", "dic/blank.txt",
            listLines(200, "\r\n", '\t', 7) + "\r\n" + listLines(50, "\r\n", '\t', 8) },
        { "a text (its second line has no tab)", "dic/text.txt",
            "title\r\n" + listLines(300, "\r\n", ' ', 9) },
        { "a list ended early by the end-of-text mark", "dic/eof.txt",
            listLines(150, "\r\n", '\t', 10) + "\x1A" + listLines(150, "\r\n", '\t', 11) },
        { "a comma file with lines that hold no comma", "dic/comma.csv",
            listLines(150, "\r\n", ',', 12) + "nothing to split\r\n" + listLines(150, "\r\n", ',', 13)
                + "again\r\n" },
        { "a file both readers take", "dic/both.dat", listLines(300, "\r\n", '\t', 14) },
        { "a table", "dic_ext/table.txt", "key\tx\ty\r\n" + listLines(300, "\r\n", '\t', 15) },
        { "a table that turns into a text", "dic_ext/turns.txt",
            "key\tx\r\n" + listLines(150, "\r\n", '\t', 16) + "lone row\r\n"
                + listLines(50, "\r\n", '\t', 17) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        folder.write("dic/small.txt", "a\tb\r\nc\td\r\n");
        folder.write(c.path, c.text);
        expectPiecesReadAsWholeFiles(folder);
    }
}

TEST(ReadInPieces, AListTurnsIntoATextAtAnyLine)
{
    // The turn falls on every line in turn, the first line of a piece among them, whose pending content
    // would start from a line in the piece before.
    for (int turn = 3; turn < 60; ++turn) {
        SCOPED_TRACE(turn);
        TempFolder folder;
        folder.write("dic/turns.txt",
            listLines(turn - 1, "\r\n", '\t', turn) + "no tab\r\n"
                + listLines(60 - turn, "\r\n", '\t', 100 + turn));
        folder.write("dic_ext/turns.txt",
            "key\tx\r\n" + listLines(turn - 2, "\r\n", '\t', turn) + "lone row\r\n"
                + listLines(60 - turn, "\r\n", '\t', 200 + turn));
        expectPiecesReadAsWholeFiles(folder);
    }
}
