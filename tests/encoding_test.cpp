// Dictionary files in UTF-8 and UTF-16 beside CP932: how each is told, what it stores, and what the load
// reports of the characters CP932 lacks.
#include "store/encoding.h"

#include "store/cp932.h"
#include "store/folderscan.h"
#include "store/loaddictionary.h"
#include "store/readers.h"
#include "store/readjobs.h"
#include "storedentries.h"
#include "tempfolder.h"
#include "testtext.h"

#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

using namespace std::string_literals;
using ostrel::cp932::ConversionNotes;
using ostrel::store::DictionaryStore;
using ostrel::store::LoadReport;
using ostrel::store::TextEncoding;
using ostrel::testing::sjis;
using ostrel::testing::storedTriples;
using ostrel::testing::TempFolder;
using ostrel::testing::Triple;
using Place = ConversionNotes::Place;

namespace {

// Writes each code unit as two bytes in the asked order and adds no byte-order mark, so callers
// put one in front themselves. Units are not checked or paired, which lets a case write a lone
// surrogate. The unit 0x30A2 comes out as A2 30 in little-endian order and as 30 A2 in big-endian
// order.
std::string utf16(std::u16string_view text, bool bigEndian)
{
    std::string bytes;
    for (const char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

const std::string Utf8Bom = "\xEF\xBB\xBF";
const std::string Utf16LeBom = "\xFF\xFE";
const std::string Utf16BeBom = "\xFE\xFF";
// The two CP932 bytes expected in stored text wherever a character is counted as replaced, whether
// CP932 lacks it or its bytes are malformed.
const std::string Geta = "\x81\xAC"; // 〓

} // namespace

// Every case goes through a full load of a folder holding one comma file. The stored entries are
// compared first, then what the report says of the file's encoding and of its mapped and replaced
// characters.
TEST(DictionaryEncodings, EachFileIsToldAndStoredAsCp932Text)
{
    // The UTF-8 bytes of アスピリン,抗血小板薬 are themselves read as CP932 without an error, as most UTF-8
    // text is: only the order of the tests, UTF-8 first, tells them apart.
    const std::string drugUtf8 = "アスピリン,抗血小板薬\r\n";
    // The text before the comma, the text after it without the line end, and the file name. The
    // CP932, UTF-8 and UTF-16 forms of the line must all give this same entry.
    const std::vector<Triple> drug = { { sjis("アスピリン"), sjis("抗血小板薬"), "a.csv" } };
    const struct
    {
        const char *name;
        std::string bytes;
        std::vector<Triple> entries;
        std::optional<TextEncoding> listedAs; // none: read as CP932, and not listed
        // Counted by occurrence, not by distinct character: in the mapping table case 𩸽 stands
        // twice and gives replaced 2, while µ, 〜 and 剝 give mapped 3.
        std::size_t mapped, replaced;
        std::vector<Place> firstMapped, firstReplaced;
    } cases[] = {
        { "CP932 with Japanese", sjis(drugUtf8), drug, std::nullopt, 0, 0, {}, {} },
        { "ASCII only, read as it is", "ACE,inhibitor\r\n", { { "ACE", "inhibitor", "a.csv" } }, std::nullopt,
            0, 0, {}, {} },
        { "UTF-8", drugUtf8, drug, TextEncoding::Utf8, 0, 0, {}, {} },
        { "UTF-8 with a byte-order mark", Utf8Bom + drugUtf8, drug, TextEncoding::Utf8WithBom, 0, 0, {}, {} },
        { "UTF-16LE with a byte-order mark", Utf16LeBom + utf16(u"アスピリン,抗血小板薬\r\n", false), drug,
            TextEncoding::Utf16Le, 0, 0, {}, {} },
        { "UTF-16BE with a byte-order mark", Utf16BeBom + utf16(u"アスピリン,抗血小板薬\r\n", true), drug,
            TextEncoding::Utf16Be, 0, 0, {}, {} },
        { "UTF-8 with characters of the mapping table and outside it", "µg,1〜2 錠\n剝離,網膜𩸽\n𩸽,魚\n",
            { { sjis("μg"), sjis("1～2 錠"), "a.csv" }, { sjis("剥離"), sjis("網膜") + Geta, "a.csv" },
                { Geta, sjis("魚"), "a.csv" } },
            TextEncoding::Utf8, 3, 2, { { 1, 0xB5 }, { 1, 0x301C }, { 2, 0x525D } },
            { { 2, 0x29E3D }, { 3, 0x29E3D } } },
        { "UTF-8 but for one CP932 byte in its last line, read as CP932", drugUtf8 + "x,\x82\xA0\r\n",
            { { "\xE3\x82\xA2\xE3\x82\xB9\xE3\x83\x94\xE3\x83\xAA\xE3\x83\xB3",
                  "\xE6\x8A\x97\xE8\xA1\x80\xE5\xB0\x8F\xE6\x9D\xBF\xE8\x96\xAC", "a.csv" },
                { "x", "\x82\xA0", "a.csv" } },
            std::nullopt, 0, 0, {}, {} },
        { "an empty file", "", {}, std::nullopt, 0, 0, {}, {} },
        { "a UTF-8 byte-order mark alone", Utf8Bom, {}, TextEncoding::Utf8WithBom, 0, 0, {}, {} },
        { "a UTF-16 byte-order mark alone", Utf16LeBom, {}, TextEncoding::Utf16Le, 0, 0, {}, {} },
        { "Ctrl+Z ends a UTF-8 text as it ends CP932: what follows is neither read nor counted",
            "é,1\n\x1A𩸽,2\n", { { "e", "1", "a.csv" } }, TextEncoding::Utf8, 1, 0, { { 1, 0xE9 } }, {} },
        { "malformed bytes after a byte-order mark, each one 〓", Utf8Bom + "a,\xE3\x81\nb,\x80ok\n",
            { { "a", Geta + Geta, "a.csv" }, { "b", Geta + "ok", "a.csv" } }, TextEncoding::Utf8WithBom, 0, 3,
            {}, { { 1, 0xE3, true }, { 1, 0x81, true }, { 2, 0x80, true } } },
        { "a lone surrogate and an odd last byte in UTF-16", Utf16LeBom + utf16(u"a,\xD800x\n", false) + "b",
            { { "a", Geta + "x", "a.csv" } }, TextEncoding::Utf16Le, 0, 2, {},
            { { 1, 0xD800, true }, { 2, 'b', true } } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that no file of an earlier case is loaded with this one.
        TempFolder folder;
        folder.write("dic/a.csv", c.bytes);
        DictionaryStore store;
        LoadReport report;
        ASSERT_FALSE(ostrel::store::LoadDictionary(store, folder.path(), &report));
        EXPECT_EQ(storedTriples(store), c.entries);
        // A file read as CP932 has no record in the report, so the checks from here on would have
        // nothing to look at.
        if (!c.listedAs) {
            EXPECT_TRUE(report.unicodeFiles.empty());
            continue;
        }
        // Must stop the test on failure, since front() on an empty vector is undefined.
        ASSERT_EQ(report.unicodeFiles.size(), 1u);
        const auto &file = report.unicodeFiles.front();
        // The relative name is appended with no separator, so folder.path() has to end in a slash.
        EXPECT_EQ(file.path, folder.path() + "dic/a.csv");
        EXPECT_EQ(file.text.encoding, *c.listedAs);
        EXPECT_EQ(file.text.notes.mapped, c.mapped);
        EXPECT_EQ(file.text.notes.replaced, c.replaced);
        EXPECT_EQ(file.text.notes.firstMapped, c.firstMapped);
        EXPECT_EQ(file.text.notes.firstReplaced, c.firstReplaced);
        // The report's totals cover all its files; with one file loaded they must equal that
        // file's own counts.
        EXPECT_EQ(report.mappedCharacters(), c.mapped);
        EXPECT_EQ(report.replacedCharacters(), c.replaced);
    }
}

// Puts one file in the way of each reader (comma, tab and the dic_ext table), in three different
// Unicode encodings, to show that conversion comes before any of them splits a line.
TEST(DictionaryEncodings, EveryReaderTakesTheConvertedText)
{
    TempFolder folder;
    // Read by the comma reader and then by the tab reader, and told of once.
    folder.write("dic/both.dat", "µ,1\tx\n");
    // The minus sign here is U+2212, which is mapped to the full-width － in the stored text. It is
    // one of the three mapped characters counted below.
    folder.write("dic/list.txt", Utf16BeBom + utf16(u"心不全\tうっ血\n浮腫\t−\n", true));
    folder.write("dic_ext/検査値.txt", Utf8Bom + "検査項目\t基準値\nAST\t13〜30\n");
    DictionaryStore store;
    LoadReport report;
    ASSERT_FALSE(ostrel::store::LoadDictionary(store, folder.path(), &report));
    // The comma reader splits both.dat at the comma and the tab reader splits the same line at the
    // tab, which gives the first two entries. Contents from the tab reader end in CR LF although
    // the files have a bare LF. The table entry is built from the header cell 基準値 and the row's
    // cell.
    EXPECT_EQ(storedTriples(store),
        (std::vector<Triple> { { sjis("μ"), "1\tx", "both.dat" }, { sjis("μ,1"), "x\r\n", sjis("分類なし") },
            { sjis("心不全"), sjis("うっ血\r\n"), "list.txt" }, { sjis("浮腫"), sjis("－\r\n"), "list.txt" },
            { "AST", sjis("基準値： 13～30\r\n"), sjis(" 検査値.txt") } }));
    ASSERT_EQ(report.unicodeFiles.size(), 3u);
    EXPECT_EQ(report.unicodeFiles[0].path, folder.path() + "dic/both.dat");
    EXPECT_EQ(report.unicodeFiles[1].text.encoding, TextEncoding::Utf16Be);
    EXPECT_EQ(report.unicodeFiles[2].text.encoding, TextEncoding::Utf8WithBom);
    // One each for µ, − and 〜. The µ counts once although both.dat is read by two readers;
    // counting per read would give 4.
    EXPECT_EQ(report.mappedCharacters(), 3u);
    EXPECT_EQ(report.replacedCharacters(), 0u);
}

TEST(DictionaryEncodings, AFileInPiecesIsConvertedOnceAndReadAsItsCp932Twin)
{
    // A list long enough to be parsed in pieces, with characters CP932 holds, lacks and maps; its twin is
    // the same text written as CP932.
    std::mt19937 random(23);
    // 表 and ソ have 0x5C, the backslash, as second byte in CP932, and the comma and quotes must
    // stay plain content in a tab file. µ and 〜 are mapped, 𩸽 is replaced.
    const std::string_view pieces[] = { "心筋梗塞", "abc", "表", ",", "\"q\"", "µg", "〜", "𩸽", "ソ" };
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        text += "t" + std::to_string(random() % 400) + "\t";
        // The limit is drawn anew at each test of the condition. The first test always passes and
        // k = 6 never does, so a line gets one to six pieces, about 2.8 on average.
        for (int k = 0; k < 1 + static_cast<int>(random() % 6); ++k)
            text += pieces[random() % std::size(pieces)];
        text += "\r\n";
    }
    // Takes the steps of a load one at a time, because the piece sizes are given to runReadJobs.
    // The folder must be scanned and walked before the jobs are made from the store.
    const auto load = [](const std::string &bytes, LoadReport &report) {
        TempFolder folder;
        folder.write("dic/list.txt", bytes);
        DictionaryStore store;
        ostrel::store::ScanFolders(store, folder.path());
        ostrel::store::WalkDic(store);
        std::vector<ostrel::store::ReadJob> jobs;
        ostrel::store::appendTabJobs(jobs, store);
        // Eight megabytes expected start the loader threads, and pieces of 2 KB are cut.
        ostrel::store::runReadJobs(store, jobs, &report, std::uint64_t(8) << 20, nullptr, { 8192, 2048 });
        return storedTriples(store);
    };
    LoadReport utf8Report, twinReport;
    std::string twin = text;
    // Converts twin in place and returns the notes that the load in pieces has to match. The UTF-8
    // original stays untouched in text.
    const ostrel::store::TextConversion expected = ostrel::store::toStoreText(twin);
    const auto entries = load(text, utf8Report);
    EXPECT_EQ(entries, load(twin, twinReport));
    // One entry per line: there are at most 400 different titles, so repeated titles must not be
    // merged or dropped.
    EXPECT_EQ(entries.size(), 3000u);
    ASSERT_EQ(utf8Report.unicodeFiles.size(), 1u);
    EXPECT_TRUE(twinReport.unicodeFiles.empty());
    const ConversionNotes &notes = utf8Report.unicodeFiles.front().text.notes;
    EXPECT_EQ(notes.mapped, expected.notes.mapped);
    EXPECT_EQ(notes.replaced, expected.notes.replaced);
    // Keeps the comparisons above from passing on a text with hardly anything to replace. About
    // 8,300 pieces are drawn and one in nine is 𩸽, so some 900 are expected.
    EXPECT_GT(notes.replaced, 100u);
    EXPECT_EQ(notes.firstReplaced, expected.notes.firstReplaced);
    // The bytes read are counted after conversion: the size is that of the CP932 text, not of the
    // longer UTF-8 file.
    EXPECT_EQ(utf8Report.bytesRead, twin.size());
}

namespace {

// Encodes UTF-16 text as UTF-8 without a byte-order mark. Surrogates must come in proper pairs, as
// they do in the lists built below.
std::string utf8(std::u16string_view text)
{
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // Joins a surrogate pair and steps past its second unit, so that the pair becomes one
        // four-byte character. For D867 DE3D this is 0x10000 + (0x67 << 10) + 0x23D = 0x29E3D.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        const auto put = [&bytes](char32_t b) { bytes += static_cast<char>(b); };
        if (c < 0x80) {
            put(c);
        } else if (c < 0x800) {
            // The shift binds tighter than the or. U+00B5 gives C0 | 2 = C2 and 80 | 35 = B5.
            put(0xC0 | c >> 6), put(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            put(0xE0 | c >> 12), put(0x80 | (c >> 6 & 0x3F)), put(0x80 | (c & 0x3F));
        } else {
            // Six bits go into each byte after the first: U+29E3D becomes F0 A9 B8 BD.
            put(0xF0 | c >> 18), put(0x80 | (c >> 12 & 0x3F)), put(0x80 | (c >> 6 & 0x3F)),
                put(0x80 | (c & 0x3F));
        }
    }
    return bytes;
}

// `count` tab lines of characters CP932 holds and maps; from line `replacedFrom` (1 for the first) on,
// characters it lacks too, the first of them on that line.
std::u16string unicodeList(int count, int replacedFrom, unsigned seed)
{
    // A fixed seed makes the list the same on every run, so the line numbers and counts expected
    // of it hold.
    std::mt19937 random(seed);
    const std::u16string_view held[]
        = { u"心筋梗塞", u"abc", u"表", u",", u"\"q\"", u"µg", u"〜", u"ソ", u"x y" };
    const std::u16string_view lacking = u"\U00029E3D"; // 𩸽
    std::u16string text;
    for (int line = 1; line <= count; ++line) {
        text += u"t" + std::u16string(1, static_cast<char16_t>(u'0' + line % 10)) + u"\t";
        if (line == replacedFrom)
            text += lacking;
        // Up to and including line replacedFrom the loop adds held characters alone; after it,
        // about one piece in eight is 𩸽. The first replaced character is therefore on a known
        // line, and a replacedFrom beyond count gives a list without any.
        for (int k = 0; k < 1 + static_cast<int>(random() % 6); ++k)
            text += line > replacedFrom && random() % 8 == 0 ? lacking : held[random() % std::size(held)];
        text += u"\r\n";
    }
    return text;
}

} // namespace

TEST(DictionaryEncodings, LargeFilesOfEveryEncodingReadInPiecesAsWhole)
{
    // Each file is read twice, whole by one thread and by loader threads in pieces of 2 KB, with the same
    // entries, encoding, counts and places (their lines too, which a piece counts from its start).
    const std::u16string list = unicodeList(3000, 1000, 1);
    const std::u16string ascii = u"ascii\tline\r\n";
    std::u16string asciiStart;
    while (asciiStart.size() < 70000)
        asciiStart += ascii;
    const auto asciiLines = static_cast<std::size_t>(asciiStart.size() / ascii.size());
    const struct
    {
        const char *name;
        std::string path;
        std::string bytes;
        std::optional<TextEncoding> listedAs; // none: read as CP932
        std::size_t firstReplacedLine; // 0: none replaced
    } cases[] = {
        { "UTF-8", "dic/a.txt", utf8(list), TextEncoding::Utf8, 1000 },
        { "UTF-8 with a byte-order mark", "dic/a.txt", Utf8Bom + utf8(list), TextEncoding::Utf8WithBom,
            1000 },
        { "UTF-16LE", "dic/a.txt", Utf16LeBom + utf16(list, false), TextEncoding::Utf16Le, 1000 },
        { "UTF-16BE", "dic/a.txt", Utf16BeBom + utf16(list, true), TextEncoding::Utf16Be, 1000 },
        { "UTF-8 but for one CP932 byte in its last line", "dic/a.txt", utf8(list) + "x\t\x82\xA0\r\n",
            std::nullopt, 0 },
        { "ASCII for its first 70 KB, then UTF-8", "dic/a.txt", utf8(asciiStart + list), TextEncoding::Utf8,
            asciiLines + 1000 },
        { "ASCII alone", "dic/a.txt", utf8(asciiStart + asciiStart), std::nullopt, 0 },
        { "UTF-16LE ended early by U+001A", "dic/a.txt",
            Utf16LeBom + utf16(unicodeList(1500, 2000, 2) + u"\x1A" + list, false), TextEncoding::Utf16Le,
            0 },
        { "a UTF-8 list that turns into a text", "dic/a.txt",
            utf8(unicodeList(1500, 1200, 3) + u"no tab here\r\n" + list), TextEncoding::Utf8, 1200 },
        { "a UTF-16BE table", "dic_ext/table.txt", Utf16BeBom + utf16(u"key\tx\ty\r\n" + list, true),
            TextEncoding::Utf16Be, 1001 },
        { "a UTF-8 comma file", "dic/a.csv", utf8(list), TextEncoding::Utf8, 1000 },
    };
    // Loads the folder either way with the same jobs, so that a difference in the results can come
    // from the cutting alone. Jobs for all three readers are gathered because the cases put their
    // file in different places.
    const auto load = [](const TempFolder &folder, bool inPieces, LoadReport &report) {
        DictionaryStore store;
        ostrel::store::ScanFolders(store, folder.path());
        ostrel::store::WalkDic(store);
        std::vector<ostrel::store::ReadJob> jobs;
        ostrel::store::appendCommaJobs(jobs, store);
        ostrel::store::appendTabJobs(jobs, store);
        ostrel::store::appendTableJobs(jobs, store);
        // Eight megabytes expected start the loader threads; none expected reads on this thread alone.
        ostrel::store::runReadJobs(
            store, jobs, &report, inPieces ? std::uint64_t(8) << 20 : 0, nullptr, { 8192, 2048 });
        return storedTriples(store);
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        folder.write(c.path, c.bytes);
        LoadReport wholeReport, piecesReport;
        const std::vector<Triple> whole = load(folder, false, wholeReport);
        ASSERT_EQ(load(folder, true, piecesReport), whole);
        // Two loads that both stored next to nothing would also be equal; this rules that out.
        EXPECT_GT(whole.size(), 500u);
        EXPECT_EQ(piecesReport.bytesRead, wholeReport.bytesRead);
        if (!c.listedAs) {
            EXPECT_TRUE(piecesReport.unicodeFiles.empty());
            EXPECT_TRUE(wholeReport.unicodeFiles.empty());
            continue;
        }
        ASSERT_EQ(piecesReport.unicodeFiles.size(), 1u);
        ASSERT_EQ(wholeReport.unicodeFiles.size(), 1u);
        const ostrel::store::TextConversion &pieces = piecesReport.unicodeFiles.front().text;
        const ostrel::store::TextConversion &read = wholeReport.unicodeFiles.front().text;
        EXPECT_EQ(pieces.encoding, *c.listedAs);
        EXPECT_EQ(read.encoding, *c.listedAs);
        EXPECT_EQ(pieces.notes.mapped, read.notes.mapped);
        EXPECT_EQ(pieces.notes.replaced, read.notes.replaced);
        EXPECT_EQ(pieces.notes.firstMapped, read.notes.firstMapped);
        EXPECT_EQ(pieces.notes.firstReplaced, read.notes.firstReplaced);
        // Without a replaced character there is no first place to look at, so the case ends once
        // the count is seen to be 0.
        if (c.firstReplacedLine == 0) {
            EXPECT_EQ(pieces.notes.replaced, 0u);
            continue;
        }
        // The list of places is capped at KeptPlaces while the count goes on, so with over 100
        // replacements it must be exactly full. The pieces' places have to be joined under the
        // same cap.
        ASSERT_EQ(pieces.notes.firstReplaced.size(), ConversionNotes::KeptPlaces);
        EXPECT_EQ(pieces.notes.firstReplaced.front(), (Place { c.firstReplacedLine, 0x29E3D }));
        EXPECT_GT(pieces.notes.replaced, 100u);
    }
}

// Checks the decision by itself, without a load. A mark decides even if the bytes after it are
// malformed; without one, a single sequence that is not UTF-8 anywhere makes the whole text CP932.
TEST(DictionaryEncodings, ToldByTheMarkFirstAndThenByTheWholeText)
{
    const struct
    {
        const char *name;
        // In the last case C3 A9 and E3 81 82 are valid UTF-8, but the 82 A0 of あ follows, and 82
        // cannot start a character. The cut-off case fails likewise because E3 needs two more
        // bytes and has one.
        std::string bytes;
        TextEncoding expected;
    } cases[] = {
        { "empty", "", TextEncoding::Cp932 },
        { "ASCII", "plain text\r\n", TextEncoding::Cp932 },
        { "UTF-8", "é", TextEncoding::Utf8 },
        { "UTF-8 cut off in its last character", "é\xE3\x81", TextEncoding::Cp932 },
        { "CESU-style surrogates are not UTF-8", "\xED\xA0\x80", TextEncoding::Cp932 },
        { "overlong forms are not UTF-8", "\xC0\xAF", TextEncoding::Cp932 },
        { "a UTF-8 mark before text that is not UTF-8", Utf8Bom + "\x82\xA0", TextEncoding::Utf8WithBom },
        { "a UTF-16LE mark", Utf16LeBom + "a", TextEncoding::Utf16Le },
        { "a UTF-16BE mark", Utf16BeBom, TextEncoding::Utf16Be },
        { "CP932 whose every pair is also a UTF-8 character", "\xC3\xA9\xE3\x81\x82" + sjis("あ"),
            TextEncoding::Cp932 },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ostrel::store::detectEncoding(c.bytes), c.expected) << c.name;
}

TEST(DictionaryEncodings, TheWindowsMessageNamesTheCountAndTheTool)
{
    // The folder is passed in as UTF-8 while the message comes back in CP932. The texts looked for
    // are therefore converted first, and a failure prints the message turned back into UTF-8.
    const std::string message = ostrel::store::replacedCharactersMessage(12, "/home/u/辞書/");
    EXPECT_NE(message.find(sjis("12 文字")), std::string::npos) << ostrel::cp932::toUtf8(message);
    EXPECT_NE(message.find(sjis("ostrel-inspect dump /home/u/辞書/")), std::string::npos);
    EXPECT_NE(message.find(Geta), std::string::npos);
}
