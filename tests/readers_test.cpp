#include "store/dictionarystore.h"
#include "store/readers.h"

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

using namespace std::string_literals;
using ostrel::store::DictionaryStore;
using ostrel::store::readCommaText;
using ostrel::store::readTableText;
using ostrel::store::readTabText;
using ostrel::store::splitQuotedFields;

namespace {

// The marker characters as the readers must write them, spelled out as CP932 bytes here rather than taken
// from the store's headers, so that a wrong byte there shows up as a failure.
const std::string Comma = "\x84\xAE"; // a comma of the source text
const std::string Tab = "\x84\xAF"; // a tab of a text content
const std::string Quote = "\x84\xAC"; // a doubled quote
const std::string Colon = "\x81\x46 "; // full-width colon and a space: the end of a column label

// 分類なし, the folder key of a file directly in dic.
const std::string NoCategory = "\x95\xAA\x97\xDE\x82\xC8\x82\xB5";
const std::string FileKey = "list.txt";
const std::string TableKey = " table.txt";

struct Stored
{
    std::string title;
    std::string content;
    std::string category;
    bool operator==(const Stored &) const = default;
};

void PrintTo(const Stored &e, std::ostream *os)
{
    *os << "{" << testing::PrintToString(e.title) << ", " << testing::PrintToString(e.content) << ", "
        << testing::PrintToString(e.category) << "}";
}

// The entries in load order, as plain strings so that a failure prints them byte for byte.
std::vector<Stored> storedEntries(const DictionaryStore &store)
{
    std::vector<Stored> out;
    for (const auto &e : store.entries())
        out.push_back({ std::string(e.title()), std::string(e.content()),
            std::string(store.categoryName(e.category)) });
    return out;
}

std::vector<std::string> textTitles(const DictionaryStore &store)
{
    return { store.textTitleList().begin(), store.textTitleList().end() };
}

struct ReaderCase
{
    const char *name;
    std::string bytes;
    std::vector<Stored> expected;
};

struct TabCase
{
    const char *name;
    std::string bytes;
    std::vector<Stored> expected;
    std::vector<std::string> textTitles;
};

std::vector<Stored> readComma(const std::string &bytes, std::vector<std::size_t> *ignored = nullptr)
{
    DictionaryStore store;
    readCommaText(store, bytes, "drugs.csv", ignored);
    return storedEntries(store);
}

// Where two long strings first differ (npos when equal), so that a failure does not print megabytes.
std::size_t firstDifference(const std::string &a, const std::string &b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return i;
    return a.size() == b.size() ? std::string::npos : n;
}

// CP932 character steps for the reference split below: a lead byte takes the next byte with it.
std::size_t charSize(const std::string &s, std::size_t i)
{
    const auto c = static_cast<unsigned char>(s[i]);
    const bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    return lead && i + 1 < s.size() ? 2 : 1;
}

std::size_t findChars(const std::string &s, const std::string &needle, std::size_t from)
{
    for (std::size_t i = 0; i < s.size(); i += charSize(s, i))
        if (i >= from && s.compare(i, needle.size(), needle) == 0)
            return i;
    return std::string::npos;
}

void replaceChars(std::string &s, const std::string &from, const std::string &to)
{
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        if (s.compare(i, from.size(), from) == 0) {
            out += to;
            i += from.size();
        } else {
            out.append(s, i, charSize(s, i));
            i += charSize(s, i);
        }
    }
    s = std::move(out);
}

// The quoted-field rule taken literally: find the first comma and quote, take the field up to the next
// quote, and replace every copy of that quoted field by a line break and the field.
std::string splitLiterally(std::string content)
{
    for (auto p = findChars(content, ",\"", 0); p != std::string::npos; p = findChars(content, ",\"", 0)) {
        const auto q = findChars(content, "\"", p + 2);
        const std::string whole = q == std::string::npos ? ",\"" : content.substr(p, q + 1 - p);
        std::string field = q == std::string::npos ? "" : content.substr(p + 2, q - p - 2);
        replaceChars(field, ",", Comma);
        replaceChars(content, whole, "\r\n" + field);
    }
    return content;
}

} // namespace

TEST(CommaReader, TitleAndContentAroundTheSeparator)
{
    // Whether the content keeps its opening quote (and its line end) is decided by the byte two past the
    // separator, so a quoted title and a quoted content give different results than either alone.
    const ReaderCase cases[] = {
        { "plain and quoted lines", "a,1\r\n\"b\",\"2\"\r\n",
            { { "a", "1", "drugs.csv" }, { "b", "\"2\"\r\n", "drugs.csv" } } },
        { "plain title, quoted content keeps its quotes", "t,\"content\"",
            { { "t", "\"content\"", "drugs.csv" } } },
        { "quoted title, quoted content keeps quotes and line end", "\"t\",\"content\"",
            { { "t", "\"content\"\r\n", "drugs.csv" } } },
        { "quoted title, unquoted content keeps the separator", "\"t\",content",
            { { "t", ",content", "drugs.csv" } } },
        { "a quote as second content character drops the first", "t,x\"y",
            { { "t", "\"y\r\n", "drugs.csv" } } },
        { "a quoted title closes at the quote before the comma", "\"a,b\",c",
            { { "a,b", ",c", "drugs.csv" } } },
        { "later commas stay in the content", "t,a,b", { { "t", "a,b", "drugs.csv" } } },
        { "doubled quotes stay without a quoted field", "t,bc\"\"d", { { "t", "bc\"\"d", "drugs.csv" } } },
        { "empty title and empty content", ",x\nt,", { { "", "x", "drugs.csv" }, { "t", "", "drugs.csv" } } },
        { "every trailing line end character goes", "t,x\r\r\n", { { "t", "x", "drugs.csv" } } },
        { "equal titles are made unique", "t,1\nt,2",
            { { "t", "1", "drugs.csv" }, { "t ", "2", "drugs.csv" } } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readComma(c.bytes), c.expected);
    }
}

TEST(CommaReader, QuotedFieldsBecomeLines)
{
    const ReaderCase cases[] = {
        { "fields after the first become lines, their commas protected", "a,x,\"y,z\",\"w\"",
            { { "a", "x\r\ny" + Comma + "z\r\nw", "drugs.csv" } } },
        { "the first field keeps its commas", "t,p,q,\"r\"", { { "t", "p,q\r\nr", "drugs.csv" } } },
        { "doubled quotes inside a field become the quote marker", "a,x,\"say \"\"hi\"\"\",y",
            { { "a", "x\r\nsay " + Quote + "hi" + Quote + ",y", "drugs.csv" } } },
        { "an empty quoted field is a doubled quote, not a field", "t,x,\"\",y",
            { { "t", "x," + Quote + ",y", "drugs.csv" } } },
        { "an unclosed field loses its comma and quote", "a,x,\"y", { { "a", "x\r\ny", "drugs.csv" } } },
        // Each field replaces every copy of itself, wherever it occurs, before the next field is looked for.
        { "a field replaces all its copies", "t,x,\"b\",\"a,\"b\"",
            { { "t", "x\r\nb\r\na\r\nb", "drugs.csv" } } },
        { "a quoted content with fields keeps its first quotes", "\"t\",\"a\",\"b,c\"",
            { { "t", "\"a\"\r\nb" + Comma + "c\r\n", "drugs.csv" } } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readComma(c.bytes), c.expected);
    }
}

TEST(CommaReader, QuotedFieldSplitOfShortContents)
{
    // Every short content over the characters that matter, against the rule taken literally.
    const std::string alphabet = ",\"a \x81";
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> length(0, 14);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    for (int round = 0; round < 100000; ++round) {
        std::string content(length(random), ' ');
        for (char &c : content)
            c = alphabet[pick(random)];
        std::string split = content;
        splitQuotedFields(split);
        ASSERT_EQ(split, splitLiterally(content)) << "content " << testing::PrintToString(content);
    }
}

TEST(CommaReader, LinesWithoutSeparatorAreReported)
{
    std::vector<std::size_t> ignored;
    const auto entries = readComma("a,1\nno separator\n\n\"open,quote\nb,2\n", &ignored);
    const std::vector<Stored> expected = { { "a", "1", "drugs.csv" }, { "b", "2", "drugs.csv" } };
    EXPECT_EQ(entries, expected);
    // An empty line has no comma; a line opening a quote needs a quote and comma to close its title.
    EXPECT_EQ(ignored, (std::vector<std::size_t> { 2, 3, 4 }));
}

TEST(CommaReader, SecondBytesAreNeverSeparators)
{
    // 0x81 is a lead byte: whatever follows it belongs to the same character.
    const ReaderCase cases[] = {
        { "a comma as second byte", "\x81,x,1", { { "\x81,x", "1", "drugs.csv" } } },
        { "a comma as second byte does not open a field", "a,x\x81,\"y\"",
            { { "a", "x\x81,\"y\"", "drugs.csv" } } },
        { "a quote as second byte does not close a field", "a,x,\"y\x81\"z\"",
            { { "a", "x\r\ny\x81\"z", "drugs.csv" } } },
        { "a quote as second byte does not close a title", "\"a\x81\",b\",c",
            { { "a\x81\",b", ",c", "drugs.csv" } } },
        { "a line starting with such a character is not quoted", "\x81\"a\",b",
            { { "\x81\"a\"", "b", "drugs.csv" } } },
        { "0x5C second bytes are plain characters", "\x95\x5C,\x83\x5C",
            { { "\x95\x5C", "\x83\x5C", "drugs.csv" } } },
        // The quote test looks at a byte, even when it is the second half of a character.
        { "the byte two past the separator decides", "a,\x81\"x", { { "a", "\"x\r\n", "drugs.csv" } } },
        // A lone lead byte takes the carriage return the reader appended, so only the line feed is trimmed.
        { "a lead byte at the end of a line", "a,1\x81\nb,2",
            { { "a", "1\x81\r", "drugs.csv" }, { "b", "2", "drugs.csv" } } },
        { "a lead byte at the end of the file", "a,1\x81", { { "a", "1\x81\r", "drugs.csv" } } },
        { "NUL is an ordinary character", "a\0b,1\0c"s, { { "a\0b"s, "1\0c"s, "drugs.csv" } } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readComma(c.bytes), c.expected);
    }
}

TEST(CommaReader, LineEnds)
{
    const ReaderCase cases[] = {
        { "CRLF, LF and a last line without LF", "a,1\r\nb,2\nc,3",
            { { "a", "1", "drugs.csv" }, { "b", "2", "drugs.csv" }, { "c", "3", "drugs.csv" } } },
        { "Ctrl+Z ends the file",
            "a,1\n\x1A"
            "b,2\n",
            { { "a", "1", "drugs.csv" } } },
        { "Ctrl+Z inside a line ends it and the file",
            "a,1\x1A"
            "b,2\nc,3",
            { { "a", "1", "drugs.csv" } } },
        { "an empty file", "", {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readComma(c.bytes), c.expected);
    }
}

TEST(CommaReader, LongLineOfQuotedFields)
{
    // Each field is searched for and replaced in the whole content; a long line of distinct fields must
    // not make that cost the square of the line's length.
    std::string line = "a,x";
    std::string content = "x";
    for (int i = 1; line.size() < (std::size_t(4) << 20); ++i) {
        const std::string field = "f" + std::to_string(i);
        line += ",\"" + field + "\"";
        content += "\r\n" + field;
    }
    const auto entries = readComma(line);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].title, "a");
    EXPECT_EQ(firstDifference(entries[0].content, content), std::string::npos);
}

TEST(TabReader, Files)
{
    const TabCase cases[] = {
        { "a title line and plain lines make one text content", "Heart\r\nline one\r\nline two\r\n",
            { { "Heart", "line one\r\nline two\r\n", NoCategory } }, { "Heart" } },
        { "a title with a tab starts the text content", "Heart\tintro\nline one\nline two",
            { { "Heart", "intro\r\nline one\r\nline two\r\n", NoCategory } }, { "Heart" } },
        { "a list", "a\t1\r\nb\t2\r\n", { { "a", "1\r\n", FileKey }, { "b", "2\r\n", FileKey } }, {} },
        { "a longer list", "a\t1\nb\t2\nc\t3\n",
            { { "a", "1\r\n", FileKey }, { "b", "2\r\n", FileKey }, { "c", "3\r\n", FileKey } }, {} },
        { "a single line is a text content", "a\t1", { { "a", "1\r\n", NoCategory } }, { "a" } },
        { "a single line without tab is a title alone", "Heart\r\n", { { "Heart", "", NoCategory } },
            { "Heart" } },
        { "quotes go before the line is split", "\"a\"\t\"1\"\nb\t2",
            { { "a", "1\r\n", FileKey }, { "b", "2\r\n", FileKey } }, {} },
        { "doubled quotes stay as one", "say \"\"hi\"\"\tx\"\"y\nb\t2",
            { { "say \"hi\"", "x\"y\r\n", FileKey }, { "b", "2\r\n", FileKey } }, {} },
        { "further tabs stay in a list content", "a\t1\t2\nb\t3",
            { { "a", "1\t2\r\n", FileKey }, { "b", "3\r\n", FileKey } }, {} },
        { "commas are protected in contents and given back in titles", "a,b\tc,d\nx\ty",
            { { "a,b", "c" + Comma + "d\r\n", FileKey }, { "x", "y\r\n", FileKey } }, {} },
        { "equal titles in a list are made unique", "a\t1\na\t2",
            { { "a", "1\r\n", FileKey }, { "a ", "2\r\n", FileKey } }, {} },
        // From the line without a tab on, everything belongs to the last entry, which is stored again.
        { "a list whose later line has no tab", "a\t1\nb\t2\nmore\nc\t3\n",
            { { "a", "1\r\n", FileKey }, { "b", "2\r\n", FileKey },
                { "b ", "2\r\nmore\r\nc" + Tab + "3\r\n", FileKey } },
            { "b " } },
        // ... also when the last entry was a plain list line, stored as the file has it.
        { "a longer list whose later line has no tab", "a\t1\nb\t2\nc\t3\nmore\nd\t4\n",
            { { "a", "1\r\n", FileKey }, { "b", "2\r\n", FileKey }, { "c", "3\r\n", FileKey },
                { "c ", "3\r\nmore\r\nd" + Tab + "4\r\n", FileKey } },
            { "c " } },
        // ... and when it had commas, which its content keeps marked.
        { "a list line with commas before a line without tab", "a\t1\nb\t2\nc,d\tx,y\nmore\n",
            { { "a", "1\r\n", FileKey }, { "b", "2\r\n", FileKey }, { "c,d", "x" + Comma + "y\r\n", FileKey },
                { "c,d ", "x" + Comma + "y\r\nmore\r\n", FileKey } },
            { "c,d " } },
        { "a first line without tab, then a list", "Head\na\t1\nb\t2\n",
            { { "Head", "", FileKey }, { "a", "1\r\n", FileKey }, { "b", "2\r\n", FileKey } }, {} },
        // Quotes are removed only from lines holding a tab; the text content's tabs become the tab marker.
        { "continuation lines", "Heart\n\"kept\"\n\"gone\"\tx, y\n",
            { { "Heart", "\"kept\"\r\ngone" + Tab + "x" + Comma + " y\r\n", NoCategory } }, { "Heart" } },
        { "leading white space of a text content goes", "Heart, lungs\n\n \t line\n",
            { { "Heart, lungs", "line\r\n", NoCategory } }, { "Heart, lungs" } },
        { "an empty file", "", {}, {} },
        { "a file starting with Ctrl+Z",
            "\x1A"
            "a\t1\n",
            {}, {} },
        { "Ctrl+Z ends the file",
            "a\t1\nb\t2\n\x1A"
            "c\t3\n",
            { { "a", "1\r\n", FileKey }, { "b", "2\r\n", FileKey } }, {} },
        // A line end is LF with at most one CR before it; the reader gives each line one CRLF.
        { "CRLF and LF give the same contents", "a\t1\r\nb\t2\n",
            { { "a", "1\r\n", FileKey }, { "b", "2\r\n", FileKey } }, {} },
        { "only one CR belongs to the line end", "a\t1\r\r\nb\t2",
            { { "a", "1\r\r\n", FileKey }, { "b", "2\r\n", FileKey } }, {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DictionaryStore store;
        readTabText(store, c.bytes, NoCategory, FileKey);
        EXPECT_EQ(storedEntries(store), c.expected);
        EXPECT_EQ(textTitles(store), c.textTitles);
    }
}

TEST(TabReader, FolderKeyOfTextContents)
{
    DictionaryStore store;
    // 循環器--弁膜症
    const std::string folderKey = "\x8F\x7A\x8A\xC2\x8A\xED--\x95\xD9\x96\x8C\x8F\xC7";
    readTabText(store, "Heart\nline one\n", folderKey, "notes.txt");
    const std::vector<Stored> expected = { { "Heart", "line one\r\n", folderKey } };
    EXPECT_EQ(storedEntries(store), expected);
}

TEST(TabReader, SecondBytesAreNeverSeparators)
{
    // Each file is a list of two lines, so the first entry's title and content show what the line became.
    const TabCase cases[] = {
        { "a tab as second byte", "\x81\tx\ty\nb\t2",
            { { "\x81\tx", "y\r\n", FileKey }, { "b", "2\r\n", FileKey } }, {} },
        { "a tab as second byte further down a list", "a\t1\nb\t2\n\x81\tx\ty\n\x81\tz\n",
            { { "a", "1\r\n", FileKey }, { "b", "2\r\n", FileKey }, { "\x81\tx", "y\r\n", FileKey },
                { "\x81\tx ", "y\r\n\x81\tz\r\n", FileKey } },
            { "\x81\tx " } },
        { "a comma as second byte is not protected", "a\t\x81,\nb\t2",
            { { "a", "\x81,\r\n", FileKey }, { "b", "2\r\n", FileKey } }, {} },
        { "a comma as second byte further down a list, in a long line",
            "a\t1\nb\t2\nc\t\x81,x, long enough for sixteen bytes at a time, \x81,\n",
            { { "a", "1\r\n", FileKey }, { "b", "2\r\n", FileKey },
                { "c", "\x81,x" + Comma + " long enough for sixteen bytes at a time" + Comma + " \x81,\r\n",
                    FileKey } },
            {} },
        { "a quote as second byte is not removed", "\x81\"a\t1\nb\t2",
            { { "\x81\"a", "1\r\n", FileKey }, { "b", "2\r\n", FileKey } }, {} },
        // 0x88 0x84 is a character and 0xAE / 0xAC a half-width katakana: no marker lies between them.
        { "comma marker bytes across characters", "\x88\x84\xAE\t1\nb\t2",
            { { "\x88\x84\xAE", "1\r\n", FileKey }, { "b", "2\r\n", FileKey } }, {} },
        { "quote marker bytes across characters", "\x88\x84\xAC\t1\nb\t2",
            { { "\x88\x84\xAC", "1\r\n", FileKey }, { "b", "2\r\n", FileKey } }, {} },
        { "0x5C second bytes are plain characters", "\x95\x5C\t\x83\x5C\nb\t2",
            { { "\x95\x5C", "\x83\x5C\r\n", FileKey }, { "b", "2\r\n", FileKey } }, {} },
        { "NUL is an ordinary character", "a\0b\t\0\nb\t2"s,
            { { "a\0b"s, "\0\r\n"s, FileKey }, { "b", "2\r\n", FileKey } }, {} },
        // The lone lead byte takes the CR the reader appended, so the title keeps that CR.
        { "a lead byte ending a title line", "Heart\x81\nline\n",
            { { "Heart\x81\r", "line\r\n", NoCategory } }, { "Heart\x81\r" } },
        { "a lead byte at the end of the file", "a\t1\x81", { { "a", "1\x81\r\n", NoCategory } }, { "a" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DictionaryStore store;
        readTabText(store, c.bytes, NoCategory, FileKey);
        EXPECT_EQ(storedEntries(store), c.expected);
        EXPECT_EQ(textTitles(store), c.textTitles);
    }
}

TEST(TableReader, Files)
{
    const std::string header = "name\tdose\tnote\r\n";
    const ReaderCase cases[] = {
        // Each column is shown under its name; the title column's name is never used.
        { "a header and a row", header + "aspirin\t100 mg\twith food\r\n",
            { { "aspirin", "dose" + Colon + "100 mg\tnote" + Colon + "with food\r\n", TableKey } } },
        { "every row is an entry", header + "a\t1\t2\nb\t3\t4\nc\t5\t6\n",
            { { "a", "dose" + Colon + "1\tnote" + Colon + "2\r\n", TableKey },
                { "b", "dose" + Colon + "3\tnote" + Colon + "4\r\n", TableKey },
                { "c", "dose" + Colon + "5\tnote" + Colon + "6\r\n", TableKey } } },
        { "a row with more fields keeps the extra tabs", "name\tdose\na\t1\t2\t3\n",
            { { "a", "dose" + Colon + "1\t2\t3\r\n", TableKey } } },
        { "a short row is labelled as far as it goes", header + "a\t1\nb\t2\t3\nc\t4\n",
            { { "a", "dose" + Colon + "1\r\n", TableKey },
                { "b", "dose" + Colon + "2\tnote" + Colon + "3\r\n", TableKey },
                { "c", "dose" + Colon + "4\r\n", TableKey } } },
        { "the last column name loses its trailing white space", "name\tdose  \r\na\t1\n",
            { { "a", "dose" + Colon + "1\r\n", TableKey } } },
        // The last row is stored a second time with everything after it; its title is not made unique.
        { "a later line without a tab", header + "aspirin\t100 mg\twith food\ntake after meals\nb\t1\t2\n",
            { { "aspirin", "dose" + Colon + "100 mg\tnote" + Colon + "with food\r\n", TableKey },
                { "aspirin",
                    "dose" + Colon + "100 mg" + Tab + "note" + Colon + "with food\r\ntake after meals\r\nb"
                        + Tab + "1" + Tab + "2\r\n",
                    TableKey } } },
        { "quotes go from every line, commas are protected", "name\tdose\n\"a,b\"\t\"x\"\"y\",z\n\"more\"\n",
            { { "a,b", "dose" + Colon + "x\"y" + Comma + "z\r\n", TableKey },
                { "a,b", "dose" + Colon + "x\"y" + Comma + "z\r\nmore\r\n", TableKey } } },
        { "equal row titles are made unique", "name\tdose\na\t1\na\t2\n",
            { { "a", "dose" + Colon + "1\r\n", TableKey }, { "a ", "dose" + Colon + "2\r\n", TableKey } } },
        { "a header alone stores nothing", header, {} },
        { "a single line without tab is a title alone", "Title\r\n", { { "Title", "", TableKey } } },
        { "a first line without tab gives no labels", "Title\na\t1\t2\nb\t3\n",
            { { "a", "1\t2\r\n", TableKey }, { "b", "3\r\n", TableKey } } },
        { "an empty file", "", {} },
        { "Ctrl+Z ends the file",
            header
                + "a\t1\t2\n\x1A"
                  "b\t3\t4\n",
            { { "a", "dose" + Colon + "1\tnote" + Colon + "2\r\n", TableKey } } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DictionaryStore store;
        readTableText(store, c.bytes, TableKey);
        EXPECT_EQ(storedEntries(store), c.expected);
        EXPECT_EQ(textTitles(store), std::vector<std::string> {});
    }
}

TEST(TableReader, LabelsBelongToOneFile)
{
    DictionaryStore store;
    readTableText(store, "name\tdose\tnote\na\t1\t2\n", " first.txt");
    readTableText(store, "Title\nb\t3\t4\n", " second.txt");
    const std::vector<Stored> expected = {
        { "a", "dose" + Colon + "1\tnote" + Colon + "2\r\n", " first.txt" },
        { "b", "3\t4\r\n", " second.txt" },
    };
    EXPECT_EQ(storedEntries(store), expected);
}

TEST(TableReader, SecondBytesAreNeverSeparators)
{
    const ReaderCase cases[] = {
        { "a tab as second byte in the header", "na\x81\tme\tdose\na\t1\n",
            { { "a", "dose" + Colon + "1\r\n", TableKey } } },
        { "a tab as second byte in a row", "name\tdose\tnote\na\x81\tb\t1\t2\n",
            { { "a\x81\tb", "dose" + Colon + "1\tnote" + Colon + "2\r\n", TableKey } } },
        { "a quote as second byte is not removed", "name\tdose\nx\t\x81\"\n",
            { { "x", "dose" + Colon + "\x81\"\r\n", TableKey } } },
        { "comma marker bytes across characters", "name\tdose\n\x88\x84\xAE\t1\n",
            { { "\x88\x84\xAE", "dose" + Colon + "1\r\n", TableKey } } },
        { "quote marker bytes across characters", "name\tdose\n\x88\x84\xAC\t1\n",
            { { "\x88\x84\xAC", "dose" + Colon + "1\r\n", TableKey } } },
        { "NUL is an ordinary character", "name\tdose\na\0\t\0\n"s,
            { { "a\0"s, "dose" + Colon + "\0\r\n"s, TableKey } } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DictionaryStore store;
        readTableText(store, c.bytes, TableKey);
        EXPECT_EQ(storedEntries(store), c.expected);
    }
}

TEST(AllReaders, ArbitraryBytesAreTaken)
{
    // Uniform bytes, then bytes drawn mostly from the characters the readers act on, so that quotes,
    // separators, lead bytes and line ends meet in every order. No line is malformed, so each reader must
    // finish and store something, whatever the bytes hold.
    std::mt19937 random(20240611);
    std::string uniform(std::size_t(3) << 20, '\0');
    std::uniform_int_distribution<int> byte(0, 255);
    for (char &c : uniform)
        c = static_cast<char>(byte(random));

    const std::string alphabet = "abcdefgh ,,\t\t\"\"\n\n\r\x81\x84\xAE\xAC\x88\x5C\x1A\0"s;
    std::string dense(std::size_t(512) << 10, '\0');
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    for (char &c : dense)
        c = alphabet[pick(random)];
    // Ctrl+Z would end the file at once; keep only a last one.
    std::replace(dense.begin(), dense.end(), '\x1A', 'c');
    std::replace(uniform.begin(), uniform.end(), '\x1A', 'c');
    dense.back() = '\x1A';

    for (const std::string *bytes : { &uniform, &dense }) {
        DictionaryStore commaStore;
        readCommaText(commaStore, *bytes, "random.csv");
        EXPECT_GT(commaStore.entries().size(), 0u);
        DictionaryStore tabStore;
        readTabText(tabStore, *bytes, NoCategory, "random.txt");
        EXPECT_GT(tabStore.entries().size(), 0u);
        DictionaryStore tableStore;
        readTableText(tableStore, *bytes, " random.txt");
        EXPECT_GT(tableStore.entries().size(), 0u);
    }
}
