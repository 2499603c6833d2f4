#include "links/linkstore.h"

#include "tempfolder.h"

#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ostrel::links;
using ostrel::settings::SettingsFile;

namespace {

// CP932: 癌 is 0x8A 0xE0, 腫 0x8E 0xEE, 心 0x90 0x53 (second byte 'S').
const std::string Cancer = "\x8a\xe0";
// Begins with the two bytes of Cancer, which makes it a longer title that a search by prefix for
// Cancer must also find.
const std::string Carcinoma = "\x8a\xe0\x8e\xee";
// The hex escape ends before the S, which is no hex digit. The second byte is therefore a plain
// ASCII letter, which code that changes letter case byte by byte would damage.
const std::string Heart = "\x90S";

using Records = std::vector<std::string>;

// Ends every line with CR LF, the last one included. An empty string gives the blank line that
// stands between two sections.
std::string iniOf(std::initializer_list<std::string> lines)
{
    std::string bytes;
    for (const auto &line : lines)
        bytes += line + "\r\n";
    return bytes;
}

// Binary mode keeps CR LF as it is on disk, so the result can be compared with iniOf byte for
// byte. A file that cannot be opened reads as an empty string.
std::string readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Runs body in a child process and gives back the text it returns, or how the child ended otherwise. An
// alarm ends a child that takes too long, so that a hang fails the test instead of stalling the run.
std::string inChild(const std::function<std::string()> &body)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child < 0)
        return "no fork";
    if (child == 0) {
        ::close(channel[0]);
        ::alarm(10);
        const auto report = body();
        const bool sent = ::write(channel[1], report.data(), report.size()) == ssize_t(report.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, std::size_t(got));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status))
        report += "[ended by signal " + std::to_string(WTERMSIG(status)) + "]";
    return report;
}

std::string textOf(const std::vector<ShownLink> &links)
{
    std::string text;
    for (const auto &link : links)
        text += "(" + link.source + "," + link.target + ")";
    return text;
}

class LinkStoreTest : public ::testing::Test
{
protected:
    std::string iniPath() const { return (m_folder / "ost.ini").string(); }
    void writeIni(const std::string &bytes) const { m_folder.write("ost.ini", bytes); }
    std::string readIni() const { return readFile(iniPath()); }

    // What a new run finds in the file as it is now: a copy loaded with a fresh SettingsFile, so that the
    // reset of the hand-over keys does not disturb the run under test.
    Records listOfANewRun() const
    {
        const auto copy = m_folder / "next-run.ini";
        // A test may ask several times, so the copy from the previous call has to be replaced.
        std::filesystem::copy_file(iniPath(), copy, std::filesystem::copy_options::overwrite_existing);
        SettingsFile fresh(copy.string());
        LinkStore links;
        LoadLinks(links, fresh);
        return links.linkList;
    }

    // The create/modify dialog's OK: the record composed and the flags it hands back.
    void answerCreateDialog(const std::string &added, int modified)
    {
        // Data_modify is left alone. A test that replaces a record must write the old one there
        // itself, because this answer says only that something was modified, not what.
        m_settings.WriteProfileString("Link_Data", "Added_Data", added);
        m_settings.WriteProfileInt("Link_Data", "b_Added", 1);
        m_settings.WriteProfileInt("Get_Data", "Data_modified", modified);
    }
    // The dialog only confirms. The record to delete must already be in Data_Delete, put there by
    // the command that opened the dialog.
    void answerDeleteDialog() { m_settings.WriteProfileInt("Link_Data", "b_Deleted", 1); }

    // Declared first because the initializer of m_settings calls iniPath, which reads this member.
    ostrel::testing::TempFolder m_folder;
    SettingsFile m_settings { iniPath() };
    LinkStore m_links;
};

} // namespace

struct ParseCase
{
    const char *name;
    std::string record;
    LinkRecord fields;
};

// GoogleTest finds this by argument-dependent lookup, so it has to be in the same namespace as the
// type. Without it a failure would print the raw bytes of the struct. The same holds for the other
// PrintTo functions below.
void PrintTo(const ParseCase &c, std::ostream *os)
{
    *os << c.name;
}

class LinkRecordParse : public ::testing::TestWithParam<ParseCase>
{
};

// The first tab ends the title, the second ends the source, and all that follows is the target,
// further tabs included. With fewer tabs the last piece is still the target: "A\tsrc" gives title
// A, no source and target src, and a bare "A" is all target.
TEST_P(LinkRecordParse, SplitsAtTheFirstTwoTabs)
{
    EXPECT_EQ(ParseLinkRecord(GetParam().record), GetParam().fields);
}

// The lambda turns each case's name into the end of the test's name. GoogleTest needs those to be
// unique within the suite and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Records, LinkRecordParse,
    ::testing::Values(ParseCase { "ThreeFields", "A\tx\tX", { "A", "x", "X" } },
        ParseCase { "TargetKeepsFurtherTabs", "A\tx\tX\tY", { "A", "x", "X\tY" } },
        ParseCase { "EmptyTargetLostItsTab", "A\tsrc", { "A", "", "src" } },
        ParseCase { "NoTab", "A", { "", "", "A" } }, ParseCase { "Empty", "", { "", "", "" } },
        ParseCase { "EmptySource", "A\t\tX", { "A", "", "X" } },
        ParseCase { "OnlyTabs", "\t\t", { "", "", "" } },
        ParseCase {
            "DoubleByteFields", Cancer + "\t" + Heart + "\thttp://x", { Cancer, Heart, "http://x" } }),
    [](const auto &info) { return std::string(info.param.name); });

// The comparison is exact in length and letter case. "http" alone is already a web link and "c-D+"
// a file link without a name, while "htt", "HTTP" and "C-D+" fall through to a content title. An
// empty target must give Content as well, without a read past its end.
TEST(LinkRecord, KindIsToldByTheTargetsFirstFourBytes)
{
    const struct
    {
        std::string target;
        LinkKind kind;
    } cases[] = {
        { "http://www.example.jp/", LinkKind::Web },
        { "https://x", LinkKind::Web },
        { "http", LinkKind::Web },
        { "htt", LinkKind::Content },
        { "HTTP://x", LinkKind::Content },
        { "c-D+chart.pdf", LinkKind::File },
        { "c-D+", LinkKind::File },
        { "C-D+chart.pdf", LinkKind::Content },
        { "c-D", LinkKind::Content },
        { Carcinoma, LinkKind::Content },
        { "", LinkKind::Content },
    };
    for (const auto &c : cases)
        EXPECT_EQ(linkKindOf(c.target), c.kind) << c.target;
}

// The key is compared with the whole record, so the list must be sorted. For "AA" the first record
// is less, since its second byte is a tab (0x09) and that of the key is 0x41, while "AB" is not
// less, which gives 1. The result may equal the size of the list, as with "\xfc", so it must be
// checked before it is used as an index.
TEST(LinkStore, FindLinkStartIsTheFirstRecordNotLessThanTheKey)
{
    // Byte order is unsigned: the double-byte title sorts after every ASCII one.
    const Records list = { "A\tx\tX", "AB\ty\tY", "B\tz\tZ", Cancer + "\ts\tt" };
    const struct
    {
        std::string key;
        std::size_t start;
    } cases[] = { { "", 0 }, { "A", 0 }, { "A\t", 0 }, { "AA", 1 }, { "AB", 1 }, { "B", 2 }, { "C", 3 },
        { Cancer, 3 }, { "\xfc", 4 } };
    for (const auto &c : cases)
        EXPECT_EQ(FindLinkStart(list, c.key), c.start) << c.key;
    // An empty list gives 0, which is also its size, so the same bounds check covers it.
    EXPECT_EQ(FindLinkStart({}, "A"), 0u);
}

struct CollectCase
{
    const char *name;
    std::string title;
    Records shown;
};

void PrintTo(const CollectCase &c, std::ostream *os)
{
    *os << c.name;
}

class CollectShownLinksTest : public LinkStoreTest, public ::testing::WithParamInterface<CollectCase>
{
};

// The title's records and those of every title that begins with it; the copy in the settings file names
// each record's source and target, and entries above the new count keep what they held.
TEST_P(CollectShownLinksTest, TakesTheRecordsThatBeginWithTheTitle)
{
    // The records are in byte order, as a search by FindLinkStart requires. Cancer comes before
    // Carcinoma because its third byte is a tab and that of Carcinoma is 0x8E.
    m_links.linkList = { "A\tx\tX", "AB\ty\tY", "B\tw\tW1\tW2", Cancer + "\t" + Heart + "\tc-D+a.pdf",
        Carcinoma + "\tm\thttp://m" };
    // No case shows more than two records, so three marked entries leave at least one above the
    // new count to prove that it is not touched.
    for (int i = 0; i < 3; ++i) {
        m_settings.WriteProfileString("Get_Data", "Data_Moto" + std::to_string(i), "old");
        m_settings.WriteProfileString("Get_Data", "Data_Saki" + std::to_string(i), "old");
    }
    // Must be gone afterwards: the shown list is replaced, not added to.
    m_links.shownLinkList = { "stale" };

    EXPECT_TRUE(CollectShownLinks(m_links, m_settings, GetParam().title));
    EXPECT_EQ(m_links.shownLinkList, GetParam().shown);

    const auto &shown = GetParam().shown;
    // A separate object on the same path, standing for the dialog, which gets the values only
    // through the file.
    SettingsFile dialog(iniPath());
    EXPECT_EQ(dialog.GetProfileInt("Get_Data", "Lk_Lt_Sz", -1), static_cast<int>(shown.size()));
    for (std::size_t i = 0; i < 3; ++i) {
        // For the title "AB" one record is shown, so entry 0 holds y and Y while entries 1 and 2
        // still hold "old".
        const auto fields = i < shown.size() ? ParseLinkRecord(shown[i]) : LinkRecord { "", "old", "old" };
        EXPECT_EQ(dialog.GetProfileString("Get_Data", "Data_Moto" + std::to_string(i), ""), fields.source);
        EXPECT_EQ(dialog.GetProfileString("Get_Data", "Data_Saki" + std::to_string(i), ""), fields.target);
    }
}

// "AA" has a place in the order, before "AB", but the record found there does not begin with it,
// so nothing is shown. "ABC" fails against "AB" followed by a tab, although the record as a whole
// is longer than the title.
INSTANTIATE_TEST_SUITE_P(Titles, CollectShownLinksTest,
    ::testing::Values(CollectCase { "PrefixTakesLongerTitles", "A", { "A\tx\tX", "AB\ty\tY" } },
        CollectCase { "LongerTitleOnlyItsOwn", "AB", { "AB\ty\tY" } },
        CollectCase { "TargetWithTabs", "B", { "B\tw\tW1\tW2" } },
        CollectCase { "TitleWithoutRecords", "AA", {} }, CollectCase { "PastTheEnd", "\xfc", {} },
        CollectCase { "RecordShorterThanTitle", "ABC", {} },
        CollectCase { "DoubleByteTitleTakesItsCompounds", Cancer,
            { Cancer + "\t" + Heart + "\tc-D+a.pdf", Carcinoma + "\tm\thttp://m" } },
        CollectCase { "CompoundOnlyItsOwn", Carcinoma, { Carcinoma + "\tm\thttp://m" } }),
    [](const auto &info) { return std::string(info.param.name); });

// Only the count is written. Old entries stay in the file, and the zero is what keeps readers from
// taking them for current links.
TEST_F(LinkStoreTest, CollectOnAnEmptyListWritesAZeroCount)
{
    m_settings.WriteProfileInt("Get_Data", "Lk_Lt_Sz", 2);
    m_settings.WriteProfileString("Get_Data", "Data_Moto1", "kept");
    EXPECT_TRUE(CollectShownLinks(m_links, m_settings, "A"));
    EXPECT_TRUE(m_links.shownLinkList.empty());
    EXPECT_EQ(m_settings.GetProfileInt("Get_Data", "Lk_Lt_Sz", -1), 0);
    EXPECT_EQ(m_settings.GetProfileString("Get_Data", "Data_Moto1", ""), "kept");
}

// The lookup reads the settings-file copy, which another object (the dialog) may have written.
TEST_F(LinkStoreTest, FindShownLinkGivesEveryMatchInIndexOrder)
{
    m_links.linkList = { "T\tPubMed\thttp://first", "T\tPubMed\thttp://second", "T\tx\tX", "T\tx2\tX2" };
    ASSERT_TRUE(CollectShownLinks(m_links, m_settings, "T"));
    // Emptied so that the answers below can come only from the settings file.
    m_links.shownLinkList.clear();

    SettingsFile clicker(iniPath());
    EXPECT_EQ(FindShownLink(clicker, "PubMed"),
        (std::vector<ShownLink> { { "PubMed", "http://first" }, { "PubMed", "http://second" } }));
    EXPECT_EQ(FindShownLink(clicker, "x"), (std::vector<ShownLink> { { "x", "X" } }));
    // The name is compared with the source alone and in its exact letter case. "X" occurs only as
    // a target, and "pubmed" differs from "PubMed".
    EXPECT_TRUE(FindShownLink(clicker, "X").empty());
    EXPECT_TRUE(FindShownLink(clicker, "pubmed").empty());

    // Only the first "Lk_Lt_Sz" entries count.
    clicker.WriteProfileInt("Get_Data", "Lk_Lt_Sz", 3);
    // "x2" is entry 3, and a count of 3 covers entries 0 to 2. The count was written through the
    // other object, so this also shows that m_settings notices a change made by someone else.
    EXPECT_TRUE(FindShownLink(m_settings, "x2").empty());
}

// A shown-link count edited by hand to the largest int: a click answers at once, from the entries the file
// holds below the count. Every index below it was once read, 2^31 of them, for minutes.
TEST_F(LinkStoreTest, FindShownLinkLooksOnlyAtTheEntriesTheFileHolds)
{
    writeIni(iniOf({ "[Get_Data]", "Lk_Lt_Sz=2147483647", "Data_Moto0=x", "Data_Saki0=X0", "data_moto7=x",
        "Data_Saki7=X7", "Data_Saki3=only a target", "Data_Moto07=x", "Data_Moto2147483646=x",
        "Data_Saki2147483646=last", "Data_Moto2147483647=x", "Data_Saki2147483647=beyond the count" }));
    const auto held = inChild([&] {
        SettingsFile clicker(iniPath());
        return textOf(FindShownLink(clicker, "x")) + " " + textOf(FindShownLink(clicker, ""));
    });
    EXPECT_EQ(held, "(x,X0)(x,X7)(x,last) (,only a target)");

    writeIni(iniOf({ "[Get_Data]", "Lk_Lt_Sz=2147483647" }));
    const auto none = inChild([&] {
        SettingsFile clicker(iniPath());
        return "[" + textOf(FindShownLink(clicker, "x")) + textOf(FindShownLink(clicker, "")) + "]";
    });
    EXPECT_EQ(none, "[]");
}

// The count bounds the entries looked at, however many the file holds; keys of another spelling are none.
TEST_F(LinkStoreTest, FindShownLinkTakesNoEntryAtOrAboveTheCount)
{
    for (const std::string count : { "-1", "0", "abc", "1" }) {
        writeIni(iniOf({ "[Get_Data]", "Lk_Lt_Sz=" + count, "Data_Moto0=x", "Data_Saki0=X0", "Data_Moto1=x",
            "Data_Saki1=X1", "Data_Moto1x=x", "Data_Moto01=x", "Data_Moto=x", "Data_Moto00000000000=x" }));
        SettingsFile clicker(iniPath());
        EXPECT_EQ(textOf(FindShownLink(clicker, "x")), count == "1" ? "(x,X0)" : "") << count;
    }
}

// A missing file counts as an empty list, not as a failure. No count is written, because loading
// stores only the reset keys and not the list.
TEST_F(LinkStoreTest, StartUpWithoutAFileCreatesItWithTheResetKeys)
{
    EXPECT_TRUE(LoadLinks(m_links, m_settings));
    EXPECT_TRUE(m_links.linkList.empty());
    EXPECT_EQ(readIni(),
        iniOf({ "[Link_Data]", "b_Added=0", "b_Deleted=0", "Added_Data=", "", "[Get_Data]", "Data_modified=0",
            "Data_modify=", "Data_Title=", "Data_Add=", "Data_Delete=", "Data_Moto0=", "Data_Saki0=" }));
}

// A count of 4 reads entries 0 to 3, so entry 4 is ignored. The four records B, A, B and Cancer
// are sorted and the repeated B is dropped, which leaves three.
TEST_F(LinkStoreTest, StartUpReadsTheListAndResetsOnlyTheHandOverKeys)
{
    writeIni(iniOf({ "[Link_Data]", "count=4", "List for Link_Data0=B\tb\tB", "List for Link_Data1=A\ta\tA",
        "List for Link_Data2=B\tb\tB", "List for Link_Data3=" + Cancer + "\tc\tC",
        "List for Link_Data4=Z\tbeyond\tcount", "Added_Data=A\tnew\tN", "b_Added=1", "b_Deleted=1",
        "[Get_Data]", "Data_Title=old", "Data_Modify=A\ta\tA", "Data_modified=1", "Data_Delete=B\tb\tB",
        "Data_Add=x", "b_DA=0", "Lk_Lt_Sz=2", "Data_Moto0=a", "Data_Saki0=A", "Data_Moto1=b", "Data_Saki1=B",
        "[His]", "Times=5" }));
    EXPECT_TRUE(LoadLinks(m_links, m_settings));
    EXPECT_EQ(m_links.linkList, (Records { "A\ta\tA", "B\tb\tB", Cancer + "\tc\tC" }));

    SettingsFile next(iniPath());
    // The stored count stays at 4 although three records are in memory, since loading does not
    // write the list back. Only entry 0 of the source and target copies is reset; entry 1, b_DA
    // and Lk_Lt_Sz keep their values. Key names match in either letter case.
    const struct
    {
        const char *section, *key, *value;
    } after[] = { { "Link_Data", "count", "4" }, { "Link_Data", "b_Added", "0" },
        { "Link_Data", "b_Deleted", "0" }, { "Link_Data", "Added_Data", "" },
        { "Get_Data", "Data_Title", "" }, { "Get_Data", "Data_Modify", "" },
        { "Get_Data", "Data_modified", "0" }, { "Get_Data", "Data_Delete", "" },
        { "Get_Data", "Data_Add", "" }, { "Get_Data", "Data_Moto0", "" }, { "Get_Data", "Data_Saki0", "" },
        { "Get_Data", "b_DA", "0" }, { "Get_Data", "Lk_Lt_Sz", "2" }, { "Get_Data", "Data_Moto1", "b" },
        { "Get_Data", "Data_Saki1", "B" }, { "His", "Times", "5" } };
    // The default "missing" separates a key that was emptied from one that is gone.
    for (const auto &key : after)
        EXPECT_EQ(next.GetProfileString(key.section, key.key, "missing"), key.value) << key.key;
}

struct StoredCountCase
{
    const char *name;
    std::string count; // the text after "count="
    Records list;
};

void PrintTo(const StoredCountCase &c, std::ostream *os)
{
    *os << c.name;
}

class StoredCount : public LinkStoreTest, public ::testing::WithParamInterface<StoredCountCase>
{
};

// Indexes the file lacks read as empty records; records at or above the count are not read, nor is any
// index above the highest record present. A count that is no plain number takes every record present. A
// key is found whatever its letter case, but only under the index spelled without leading zeros.
TEST_P(StoredCount, NamesTheRecordsRead)
{
    writeIni(iniOf(
        { "[Link_Data]", "count=" + GetParam().count, "List for Link_Data0=r0", "List for Link_Data1=r1",
            "List for Link_Data5=r5", "list for link_data7=r7", "List for Link_Data07=unreachable",
            "List for Link_Data06=unreachable", "List for Link_Data 4=unreachable",
            "List for Link_Data-3=unreachable", "List for Link_Data2000=r2000" }));
    LoadLinks(m_links, m_settings);
    EXPECT_EQ(m_links.linkList, GetParam().list);
}

const Records EveryRecord = { "", "r0", "r1", "r2000", "r5", "r7" };

INSTANTIATE_TEST_SUITE_P(Counts, StoredCount,
    ::testing::Values(StoredCountCase { "Zero", "0", {} }, StoredCountCase { "One", "1", { "r0" } },
        StoredCountCase { "Two", "2", { "r0", "r1" } },
        StoredCountCase { "GapGivesAnEmptyRecord", "3", { "", "r0", "r1" } },
        StoredCountCase { "UpToTheFifth", "6", { "", "r0", "r1", "r5" } },
        StoredCountCase { "OtherLetterCase", "8", { "", "r0", "r1", "r5", "r7" } },
        StoredCountCase { "LargerThanTheFile", "1000", { "", "r0", "r1", "r5", "r7" } },
        StoredCountCase { "LargestInt", std::to_string(INT_MAX), EveryRecord },
        StoredCountCase { "BeyondInt", "99999999999999999999", EveryRecord },
        StoredCountCase { "Blanks", " 2\t", { "r0", "r1" } },
        StoredCountCase { "Quoted", "\"2\"", { "r0", "r1" } },
        StoredCountCase { "LeadingZero", "02", { "r0", "r1" } },
        StoredCountCase { "Negative", "-1", EveryRecord }, StoredCountCase { "MinusFive", "-5", EveryRecord },
        StoredCountCase { "NotANumber", "abc", EveryRecord }, StoredCountCase { "Hex", "0x10", EveryRecord },
        StoredCountCase { "TextAfterNumber", "2abc", EveryRecord },
        StoredCountCase { "Plus", "+2", EveryRecord }, StoredCountCase { "Empty", "", EveryRecord }),
    [](const auto &info) { return std::string(info.param.name); });

// Without any record, no count names one: the list is empty, however the count reads.
TEST_F(LinkStoreTest, CountWithoutRecordsGivesAnEmptyList)
{
    for (const std::string count : { "5", "2147483647", "-5", "abc" }) {
        writeIni(iniOf({ "[Link_Data]", "count=" + count, "[Get_Data]", "Lk_Lt_Sz=3" }));
        SettingsFile settings(iniPath());
        LoadLinks(m_links, settings);
        EXPECT_EQ(m_links.linkList, Records {}) << count;
    }
}

// Deleting every link leaves count=0 with the old records beside it: they stay deleted. A count that is
// no number once hid every record, and the next new link was stored alone over record 0; now the records
// are read and the count is written as their number at start-up.
TEST_F(LinkStoreTest, CountThatIsNoNumberKeepsEveryRecordThroughACreate)
{
    const Records old = { "A\ta\tA", "B\tb\tB", "C\tc\tC" };
    for (const std::string count : { "-5", "abc", "0x10", "", "0" }) {
        writeIni(iniOf({ "[Link_Data]", "count=" + count, "List for Link_Data0=" + old[1],
            "List for Link_Data1=" + old[0], "List for Link_Data2=" + old[2] }));
        SettingsFile settings(iniPath());
        LinkStore links;
        ASSERT_TRUE(LoadLinks(links, settings));
        const Records loaded = count == "0" ? Records {} : old;
        EXPECT_EQ(links.linkList, loaded) << count;
        EXPECT_EQ(SettingsFile(iniPath()).GetProfileInt("Link_Data", "count", -1), int(loaded.size()))
            << count;

        settings.WriteProfileString("Link_Data", "Added_Data", "N\tn\tN");
        settings.WriteProfileInt("Link_Data", "b_Added", 1);
        ASSERT_TRUE(AddLinkRecord(links, settings));
        Records after = loaded;
        after.push_back("N\tn\tN");
        EXPECT_EQ(listOfANewRun(), after) << count;
    }
}

// The second list is sorted and freed of the repeated b before it is written, and the list in
// memory changes with it. Entries 3 and 4 keep d and e from the first save. The count of 3 makes
// them invisible to the next load, so it must be written together with the list.
TEST_F(LinkStoreTest, SaveOfAShorterListLeavesTheLongerListsKeys)
{
    m_links.linkList = { "a", "b", "c", "d", "e" };
    ASSERT_TRUE(SaveLinks(m_links, m_settings));
    m_links.linkList = { "e", "b", "b", "x" };
    ASSERT_TRUE(SaveLinks(m_links, m_settings));
    EXPECT_EQ(m_links.linkList, (Records { "b", "e", "x" }));

    EXPECT_EQ(readIni(),
        iniOf({ "[Link_Data]", "count=3", "List for Link_Data0=b", "List for Link_Data1=e",
            "List for Link_Data2=x", "List for Link_Data3=d", "List for Link_Data4=e" }));
    EXPECT_EQ(listOfANewRun(), (Records { "b", "e", "x" }));
}

// One answer of the create or modify dialog: the list before it, the record the command started
// from, the record composed, and the list expected in memory and on disk.
struct AddCase
{
    const char *name;
    Records before;
    std::string startedFrom; // "Data_modify" as the link command left it
    std::string added;
    int modified;
    Records after;
};

void PrintTo(const AddCase &c, std::ostream *os)
{
    *os << c.name;
}

class AddLinkRecordTest : public LinkStoreTest, public ::testing::WithParamInterface<AddCase>
{
};

// The answer is applied, the hand-over keys are cleared and the whole list is stored at once.
TEST_P(AddLinkRecordTest, AppliesTheDialogsAnswer)
{
    const auto &c = GetParam();
    m_links.linkList = c.before;
    // Saved first so that memory and file agree, and a later difference can only come from the
    // call under test.
    ASSERT_TRUE(SaveLinks(m_links, m_settings));
    m_settings.WriteProfileString("Get_Data", "Data_modify", c.startedFrom);
    answerCreateDialog(c.added, c.modified);

    EXPECT_TRUE(AddLinkRecord(m_links, m_settings));
    EXPECT_EQ(m_links.linkList, c.after);
    EXPECT_EQ(m_settings.GetProfileInt("Link_Data", "count", -1), static_cast<int>(c.after.size()));
    EXPECT_EQ(m_settings.GetProfileString("Link_Data", "Added_Data", "missing"), "");
    EXPECT_EQ(m_settings.GetProfileInt("Link_Data", "b_Added", -1), 0);
    EXPECT_EQ(listOfANewRun(), c.after);
}

// With modified at 1 the start record is taken out before the new one goes in, and it is no error
// if it is already gone. With 0 it stays beside the new one. Adding a record equal to the old one
// leaves a single copy. "A\tsrc\t" is stored without its last tab, and such a record later parses
// with src as its target.
INSTANTIATE_TEST_SUITE_P(Answers, AddLinkRecordTest,
    ::testing::Values(
        AddCase { "NewLink", { "B\tb\tB" }, "A\tsel", "A\tsel\tT", 0, { "A\tsel\tT", "B\tb\tB" } },
        AddCase { "ModifiedReplacesTheOld", { "A\tx\tOld", "B\tb\tB" }, "A\tx\tOld", "A\tx\tNew", 1,
            { "A\tx\tNew", "B\tb\tB" } },
        AddCase { "UnchangedStaysOnce", { "A\tx\tX", "B\tb\tB" }, "A\tx\tX", "A\tx\tX", 1,
            { "A\tx\tX", "B\tb\tB" } },
        AddCase { "ReplacedNoLongerThere", { "B\tb\tB" }, "A\tx\tGone", "A\tx\tNew", 1,
            { "A\tx\tNew", "B\tb\tB" } },
        AddCase { "NotModifyingKeepsTheStartRecord", { "A\tx\tX" }, "A\tx\tX", "A\tx\tY", 0,
            { "A\tx\tX", "A\tx\tY" } },
        AddCase { "EmptyTargetLosesItsTab", {}, "A\tsrc", "A\tsrc\t", 0, { "A\tsrc" } }),
    [](const auto &info) { return std::string(info.param.name); });

// A flag of 0 means the dialog was not confirmed. The record waiting in Added_Data is then ignored
// and not a byte of the file changes, yet the call still returns true.
TEST_F(LinkStoreTest, AddWithoutTheDialogsFlagDoesNothing)
{
    m_links.linkList = { "A\tx\tX" };
    m_settings.WriteProfileString("Link_Data", "Added_Data", "B\ty\tY");
    m_settings.WriteProfileInt("Link_Data", "b_Added", 0);
    const auto before = readIni();
    EXPECT_TRUE(AddLinkRecord(m_links, m_settings));
    EXPECT_EQ(m_links.linkList, Records { "A\tx\tX" });
    EXPECT_EQ(readIni(), before);
}

struct RemoveCase
{
    const char *name;
    int deleted; // "b_Deleted" as the dialog left it
    std::string victim;
    // True when the call got as far as clearing Data_Modify, which it does even if the record is
    // not in the list.
    bool acts;
    Records after;
    int deletedAfter;
};

void PrintTo(const RemoveCase &c, std::ostream *os)
{
    *os << c.name;
}

class RemoveLinkRecordTest : public LinkStoreTest, public ::testing::WithParamInterface<RemoveCase>
{
};

TEST_P(RemoveLinkRecordTest, RemovesTheConfirmedRecord)
{
    const auto &c = GetParam();
    m_links.linkList = { "A\tx\tX", "B\tb\tB" };
    ASSERT_TRUE(SaveLinks(m_links, m_settings));
    // Filled so that the test can see it being cleared: a deletion that is carried out empties
    // this key but leaves the deleted record in Data_Delete.
    m_settings.WriteProfileString("Get_Data", "Data_modify", "A\tx\tX");
    m_settings.WriteProfileString("Get_Data", "Data_Delete", c.victim);
    m_settings.WriteProfileInt("Link_Data", "b_Deleted", c.deleted);

    EXPECT_TRUE(RemoveLinkRecord(m_links, m_settings));
    EXPECT_EQ(m_links.linkList, c.after);
    EXPECT_EQ(m_settings.GetProfileInt("Link_Data", "b_Deleted", -1), c.deletedAfter);
    EXPECT_EQ(m_settings.GetProfileString("Get_Data", "Data_Modify", ""), c.acts ? "" : "A\tx\tX");
    EXPECT_EQ(m_settings.GetProfileString("Get_Data", "Data_Delete", ""), c.victim);
    EXPECT_EQ(m_settings.GetProfileInt("Link_Data", "count", -1), static_cast<int>(c.after.size()));
    EXPECT_EQ(listOfANewRun(), c.after);
}

// The call acts only if the flag is 1 and there is a record to delete. An empty record leaves the
// flag at 1, while a record missing from the list counts as dealt with and resets it to 0.
INSTANTIATE_TEST_SUITE_P(Answers, RemoveLinkRecordTest,
    ::testing::Values(RemoveCase { "Confirmed", 1, "A\tx\tX", true, { "B\tb\tB" }, 0 },
        RemoveCase { "NotInTheList", 1, "C\tc\tC", true, { "A\tx\tX", "B\tb\tB" }, 0 },
        RemoveCase { "EmptyVictimKeepsTheFlag", 1, "", false, { "A\tx\tX", "B\tb\tB" }, 1 },
        RemoveCase { "NotConfirmed", 0, "A\tx\tX", false, { "A\tx\tX", "B\tb\tB" }, 0 }),
    [](const auto &info) { return std::string(info.param.name); });

// A run that ends without its exit handler (a crash, a killed session) loses no link command: after each
// command the file already holds the list as it is in memory.
TEST_F(LinkStoreTest, ACrashBetweenTwoLinkCommandsLosesNothing)
{
    writeIni(
        iniOf({ "[Link_Data]", "count=2", "List for Link_Data0=B\tb\tB", "List for Link_Data1=C\tc\tC" }));
    ASSERT_TRUE(LoadLinks(m_links, m_settings));

    m_settings.WriteProfileString("Get_Data", "Data_modify", "A\tnew");
    // Modified is 0, so this adds a third record and leaves the other two alone.
    answerCreateDialog("A\tnew\tN", 0);
    ASSERT_TRUE(AddLinkRecord(m_links, m_settings));
    EXPECT_EQ(listOfANewRun(), (Records { "A\tnew\tN", "B\tb\tB", "C\tc\tC" }));

    m_settings.WriteProfileString("Get_Data", "Data_modify", "B\tb\tB");
    // Modified is 1, so the record in Data_modify, "B\tb\tB", is exchanged for the new one and the
    // count stays at three.
    answerCreateDialog("B\tb\tB2", 1);
    ASSERT_TRUE(AddLinkRecord(m_links, m_settings));
    EXPECT_EQ(listOfANewRun(), (Records { "A\tnew\tN", "B\tb\tB2", "C\tc\tC" }));

    m_settings.WriteProfileString("Get_Data", "Data_Delete", "A\tnew\tN");
    answerDeleteDialog();
    ASSERT_TRUE(RemoveLinkRecord(m_links, m_settings));
    EXPECT_EQ(listOfANewRun(), (Records { "B\tb\tB2", "C\tc\tC" }));
    EXPECT_EQ(m_links.linkList, (Records { "B\tb\tB2", "C\tc\tC" }));

    // Nothing is left for the exit to store.
    const auto beforeExit = readIni();
    // Saving an unchanged list must reproduce the same bytes, including the entry left above the
    // count by the deletion.
    ASSERT_TRUE(SaveLinks(m_links, m_settings));
    EXPECT_EQ(readIni(), beforeExit);
}

// The file the commands leave is the one the exit save has always written, so earlier versions read it.
TEST_F(LinkStoreTest, StoredFormIsTheOneTheExitSaveWrites)
{
    // Loading first creates the file with the reset keys, which fixes their place before the list
    // is added.
    ASSERT_TRUE(LoadLinks(m_links, m_settings));
    m_settings.WriteProfileString("Get_Data", "Data_modify", Heart + "\t" + Cancer);
    answerCreateDialog(Heart + "\t" + Cancer + "\t" + Carcinoma, 0);
    ASSERT_TRUE(AddLinkRecord(m_links, m_settings));
    // The count and the record follow the reset keys, because new keys go to the end of their
    // section. Data_modify still holds the start record: unlike a deletion, an add does not clear
    // it.
    EXPECT_EQ(readIni(),
        iniOf({ "[Link_Data]", "b_Added=0", "b_Deleted=0", "Added_Data=", "count=1",
            "List for Link_Data0=" + Heart + "\t" + Cancer + "\t" + Carcinoma, "", "[Get_Data]",
            "Data_modified=0", "Data_modify=" + Heart + "\t" + Cancer,
            "Data_Title=", "Data_Add=", "Data_Delete=", "Data_Moto0=", "Data_Saki0=" }));
}

// In deferred mode the term and the hand-over copy wait for the owner's flush, but each link command is on
// disk when it returns, together with the values written before it.
TEST_F(LinkStoreTest, LinkCommandsAreDurableWhileOtherWritesWait)
{
    const auto original
        = iniOf({ "[Link_Data]", "count=2", "List for Link_Data0=B\tb\tB", "List for Link_Data1=C\tc\tC" });
    writeIni(original);
    // Switched on before the load, so that the resets made by LoadLinks also stay in memory and
    // the file can still equal the original further down.
    m_settings.setDeferredWrites(true);
    ASSERT_TRUE(LoadLinks(m_links, m_settings));
    m_settings.WriteProfileString("Get_Data", "Data_Title", "B");
    ASSERT_TRUE(CollectShownLinks(m_links, m_settings, "B"));
    // Reads through the same object see values that are not on disk yet, so the lookup works
    // before any flush.
    EXPECT_EQ(FindShownLink(m_settings, "b"), (std::vector<ShownLink> { { "b", "B" } }));
    EXPECT_EQ(readIni(), original);
    EXPECT_TRUE(m_settings.hasPendingWrites());

    m_settings.WriteProfileString("Get_Data", "Data_modify", "A\tnew");
    answerCreateDialog("A\tnew\tN", 0);
    ASSERT_TRUE(AddLinkRecord(m_links, m_settings));
    // Storing the list writes out everything that was waiting, not only the link keys. The title
    // "B" set earlier therefore reaches the disk with it.
    EXPECT_FALSE(m_settings.hasPendingWrites());
    EXPECT_EQ(listOfANewRun(), (Records { "A\tnew\tN", "B\tb\tB", "C\tc\tC" }));
    // A new object has no pending values of its own, so this answer comes from the disk.
    EXPECT_EQ(SettingsFile(iniPath()).GetProfileString("Get_Data", "Data_Title", ""), "B");

    m_settings.WriteProfileString("Get_Data", "Data_Title", "C");
    m_settings.WriteProfileString("Get_Data", "Data_Delete", "C\tc\tC");
    answerDeleteDialog();
    ASSERT_TRUE(RemoveLinkRecord(m_links, m_settings));
    EXPECT_FALSE(m_settings.hasPendingWrites());
    EXPECT_EQ(listOfANewRun(), (Records { "A\tnew\tN", "B\tb\tB" }));

    // The save at exit takes the last term with it even when the list is as stored.
    m_settings.WriteProfileString("Get_Data", "Data_Title", "A");
    // The list has not changed since the deletion, but the title has. A save that returned early
    // for an unchanged list would lose it.
    ASSERT_TRUE(SaveLinks(m_links, m_settings));
    EXPECT_FALSE(m_settings.hasPendingWrites());
    EXPECT_EQ(SettingsFile(iniPath()).GetProfileString("Get_Data", "Data_Title", ""), "A");
}

// A settings file that cannot be read still holds the user's links: the run starts without them, keeps
// the ones it makes in memory, and never writes over the file.
TEST_F(LinkStoreTest, FileThatCannotBeReadIsNeverWrittenOver)
{
    const auto stored = iniOf({ "[Link_Data]", "count=1", "List for Link_Data0=A\ta\tA" });
    writeIni(stored);
    // Makes the file one byte larger than the limit by adding zero bytes at the end. The stored
    // text at its start stays as it was, which the last checks depend on.
    std::filesystem::resize_file(iniPath(), SettingsFile::MaxFileSize + 1);
    EXPECT_FALSE(LoadLinks(m_links, m_settings));
    EXPECT_TRUE(m_links.linkList.empty());
    // Taking the problem also marks it as reported, which is why the second call below returns
    // nothing although the file is still too large.
    EXPECT_EQ(m_settings.takeNewProblem(), SettingsFile::Problem::TooLarge);

    m_settings.WriteProfileString("Get_Data", "Data_modify", "B\tb");
    answerCreateDialog("B\tb\tB", 0);
    // False means that the record was not stored. It is in the list all the same, so the user can
    // go on working with it during this run.
    EXPECT_FALSE(AddLinkRecord(m_links, m_settings));
    EXPECT_EQ(m_links.linkList, Records { "B\tb\tB" });
    // The settings object goes on answering from memory. The default of 0 shows that the count was
    // really set there.
    EXPECT_EQ(m_settings.GetProfileInt("Link_Data", "count", 0), 1);
    EXPECT_EQ(m_settings.takeNewProblem(), std::nullopt);

    EXPECT_EQ(std::filesystem::file_size(iniPath()), std::uintmax_t(SettingsFile::MaxFileSize + 1));
    // Only the beginning is read back, because the rest of the file is padding. The size check
    // above covers its length.
    std::ifstream in(iniPath(), std::ios::binary);
    std::string start(stored.size(), '\0');
    in.read(start.data(), std::streamsize(start.size()));
    EXPECT_EQ(start, stored);
    // The folder holds the settings file and nothing else, so the refused save left no temporary
    // or backup file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder / ""), {}), 1);
}

namespace {

// The commands as the window runs them: the dialog's answers in the hand-over keys, then the command.
void create(LinkStore &links, SettingsFile &settings, const std::string &record)
{
    settings.WriteProfileString("Get_Data", "Data_modify", record.substr(0, record.rfind('\t')));
    settings.WriteProfileString("Link_Data", "Added_Data", record);
    settings.WriteProfileInt("Link_Data", "b_Added", 1);
    settings.WriteProfileInt("Get_Data", "Data_modified", 0);
    AddLinkRecord(links, settings);
}

void modify(LinkStore &links, SettingsFile &settings, const std::string &from, const std::string &to)
{
    settings.WriteProfileString("Get_Data", "Data_modify", from);
    settings.WriteProfileString("Link_Data", "Added_Data", to);
    settings.WriteProfileInt("Link_Data", "b_Added", 1);
    settings.WriteProfileInt("Get_Data", "Data_modified", 1);
    AddLinkRecord(links, settings);
}

void remove(LinkStore &links, SettingsFile &settings, const std::string &victim)
{
    settings.WriteProfileString("Get_Data", "Data_Delete", victim);
    settings.WriteProfileInt("Link_Data", "b_Deleted", 1);
    RemoveLinkRecord(links, settings);
}

struct CommandCase
{
    const char *name;
    std::function<void(LinkStore &, SettingsFile &)> command;
    Records after; // from the list A, B, C
};

void PrintTo(const CommandCase &c, std::ostream *os)
{
    *os << c.name;
}

const std::string StoredABC = iniOf({ "[Link_Data]", "count=3", "List for Link_Data0=A\ta\tA",
    "List for Link_Data1=B\tb\tB", "List for Link_Data2=C\tc\tC" });

const auto Commands = ::testing::Values(
    CommandCase { "Create", [](auto &links, auto &settings) { create(links, settings, "N\tn\tN"); },
        { "A\ta\tA", "B\tb\tB", "C\tc\tC", "N\tn\tN" } },
    CommandCase { "Modify",
        [](auto &links, auto &settings) { modify(links, settings, "B\tb\tB", "B\tb\tB2"); },
        { "A\ta\tA", "B\tb\tB2", "C\tc\tC" } },
    CommandCase { "Delete", [](auto &links, auto &settings) { remove(links, settings, "A\ta\tA"); },
        { "B\tb\tB", "C\tc\tC" } });

} // namespace

class LinkCommandKilled : public LinkStoreTest, public ::testing::WithParamInterface<CommandCase>
{
};

// The program killed right after a command returns, deferred as the window runs it: the next start finds
// the command's change.
TEST_P(LinkCommandKilled, TheFileHoldsTheChange)
{
    writeIni(StoredABC);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(10);
        SettingsFile settings(iniPath());
        settings.setDeferredWrites(true);
        LinkStore links;
        LoadLinks(links, settings);
        settings.WriteProfileString("Get_Data", "Data_Title", "typed, not yet flushed");
        GetParam().command(links, settings);
        ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(listOfANewRun(), GetParam().after);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder / ""), {}), 2); // and next-run.ini
}

INSTANTIATE_TEST_SUITE_P(
    Commands, LinkCommandKilled, Commands, [](const auto &info) { return std::string(info.param.name); });

struct PutBackCase
{
    const char *name;
    bool deferred;
    bool timerFirst; // the window's timer flushes the pending values before the next command
    std::function<void(LinkStore &, SettingsFile &)> next; // the command after the file was put back
    Records after; // from the backup's B, C, D
};

void PrintTo(const PutBackCase &c, std::ostream *os)
{
    *os << c.name;
}

class FilePutBack : public LinkStoreTest, public ::testing::WithParamInterface<PutBackCase>
{
};

// The user puts back a backup of ost.ini while the program runs. The next command and the exit save keep
// the backup's links; the program's own change since then is applied to them, and its earlier links,
// stored before the backup came back, are the backup's business.
TEST_P(FilePutBack, BetweenTwoCommandsKeepsTheBackupsLinks)
{
    const auto &c = GetParam();
    writeIni(iniOf({ "[Link_Data]", "count=1", "List for Link_Data0=A\ta\tA" }));
    m_settings.setDeferredWrites(c.deferred);
    ASSERT_TRUE(LoadLinks(m_links, m_settings));
    create(m_links, m_settings, "E\te\tE");
    ASSERT_EQ(listOfANewRun(), (Records { "A\ta\tA", "E\te\tE" }));

    writeIni(iniOf({ "; the backup", "[Link_Data]", "count=3", "List for Link_Data0=B\tb\tB",
        "List for Link_Data1=C\tc\tC", "List for Link_Data2=D\td\tD", "[His]", "Times=4" }));
    m_settings.WriteProfileString("Get_Data", "Data_Title", "typed meanwhile");
    if (c.timerFirst) {
        ASSERT_TRUE(m_settings.flush());
    }
    c.next(m_links, m_settings);
    EXPECT_EQ(listOfANewRun(), c.after);
    // A command goes on with the list the file holds now, and the window draws that one.
    if (std::string_view(c.name) != "ExitOnly") {
        EXPECT_EQ(m_links.linkList, c.after);
    }

    ASSERT_TRUE(SaveLinks(m_links, m_settings));
    EXPECT_EQ(m_links.linkList, c.after);
    EXPECT_EQ(listOfANewRun(), c.after);
    SettingsFile next(iniPath());
    EXPECT_EQ(next.GetProfileInt("His", "Times", 0), 4);
    EXPECT_EQ(next.GetProfileString("Get_Data", "Data_Title", ""), "typed meanwhile");
    EXPECT_TRUE(readIni().starts_with("; the backup\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Commands, FilePutBack,
    ::testing::Values(PutBackCase { "Create", false, false,
                          [](auto &links, auto &settings) { create(links, settings, "N\tn\tN"); },
                          { "B\tb\tB", "C\tc\tC", "D\td\tD", "N\tn\tN" } },
        PutBackCase { "CreateDeferred", true, false,
            [](auto &links, auto &settings) { create(links, settings, "N\tn\tN"); },
            { "B\tb\tB", "C\tc\tC", "D\td\tD", "N\tn\tN" } },
        PutBackCase { "CreateAfterTheTimer", true, true,
            [](auto &links, auto &settings) { create(links, settings, "N\tn\tN"); },
            { "B\tb\tB", "C\tc\tC", "D\td\tD", "N\tn\tN" } },
        PutBackCase { "ModifyDeferred", true, false,
            [](auto &links, auto &settings) { modify(links, settings, "C\tc\tC", "C\tc\tC2"); },
            { "B\tb\tB", "C\tc\tC2", "D\td\tD" } },
        PutBackCase { "DeleteDeferred", true, false,
            [](auto &links, auto &settings) { remove(links, settings, "D\td\tD"); },
            { "B\tb\tB", "C\tc\tC" } },
        PutBackCase { "ExitOnly", true, false, [](auto &, auto &) {}, { "B\tb\tB", "C\tc\tC", "D\td\tD" } }),
    [](const auto &info) { return std::string(info.param.name); });

// A link made while the file could not be stored (its folder gone, a disk unplugged) is not lost when the
// folder comes back with a backup in it: the next command applies it, with its own, to the backup's list.
TEST_F(LinkStoreTest, LinkThatCouldNotBeStoredJoinsAFilePutBack)
{
    const auto folder = m_folder / "start";
    std::filesystem::create_directory(folder);
    const auto path = (folder / "ost.ini").string();
    m_folder.write("start/ost.ini", iniOf({ "[Link_Data]", "count=1", "List for Link_Data0=A\ta\tA" }));
    SettingsFile settings(path);
    settings.setDeferredWrites(true);
    ASSERT_TRUE(LoadLinks(m_links, settings));

    std::filesystem::remove_all(folder);
    create(m_links, settings, "E\te\tE");
    EXPECT_EQ(settings.problem(), SettingsFile::Problem::WriteFailed);
    EXPECT_EQ(m_links.linkList, (Records { "A\ta\tA", "E\te\tE" }));
    EXPECT_FALSE(settings.flush()); // the window's timer, while the folder is away

    m_folder.write("start/ost.ini",
        iniOf({ "[Link_Data]", "count=2", "List for Link_Data0=B\tb\tB", "List for Link_Data1=C\tc\tC" }));
    EXPECT_TRUE(settings.flush());
    SettingsFile afterFlush(path);
    LinkStore flushed;
    LoadLinks(flushed, afterFlush);
    EXPECT_EQ(flushed.linkList, (Records { "B\tb\tB", "C\tc\tC", "E\te\tE" }));

    m_folder.write("start/ost.ini",
        iniOf({ "[Link_Data]", "count=2", "List for Link_Data0=B\tb\tB", "List for Link_Data1=D\td\tD" }));
    create(m_links, settings, "N\tn\tN");
    EXPECT_EQ(settings.problem(), SettingsFile::Problem::None);
    const Records after = { "B\tb\tB", "D\td\tD", "N\tn\tN" };
    EXPECT_EQ(m_links.linkList, after);
    SettingsFile next(path);
    LinkStore reloaded;
    LoadLinks(reloaded, next);
    EXPECT_EQ(reloaded.linkList, after);
}
