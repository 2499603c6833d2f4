#include "settings/settingsfile.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using ostrel::settings::IniDocument;
using ostrel::settings::SettingsFile;

namespace {

// CP932: 心 is 0x90 0x53 (second byte 'S'), 0x90 0x73 is another character; ソ is 0x83 0x5C; 0x83 0x5D
// ends in ']'.
const std::string Heart = "\x90S";
const std::string OtherKanji = "\x90s";

std::string readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

void writeFile(const std::filesystem::path &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class SettingsFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-settings-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        m_path = m_dir / "ost.ini";
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::filesystem::path m_dir;
    std::filesystem::path m_path;
};

} // namespace

TEST(IniDocument, SerializeKeepsEveryLineAndEndsThemInCrLf)
{
    const std::string text = "; kept\n[Other]\nx = 1 \n\n[Link_Data]\r\ncount=2\r\nnot a key\r\n=\r\nlast";
    const auto document = IniDocument::parse(text);
    const std::vector<std::string> expected
        = { "; kept", "[Other]", "x = 1 ", "", "[Link_Data]", "count=2", "not a key", "=", "last" };
    EXPECT_EQ(document.lines(), expected);
    EXPECT_EQ(document.serialize(),
        "; kept\r\n[Other]\r\nx = 1 \r\n\r\n[Link_Data]\r\ncount=2\r\nnot a key\r\n=\r\nlast\r\n");
    EXPECT_EQ(IniDocument::parse(document.serialize()).lines(), expected);
}

TEST(IniDocument, EmptyTextHasNoLines)
{
    EXPECT_TRUE(IniDocument::parse("").lines().empty());
    EXPECT_EQ(IniDocument::parse("").serialize(), "");
    EXPECT_EQ(IniDocument::parse("\r\n").lines(), std::vector<std::string> { "" });
}

struct ReadBackCase
{
    const char *name;
    std::string stored; // the text after '=' in the file
    std::string read;
};

void PrintTo(const ReadBackCase &c, std::ostream *os)
{
    *os << c.name;
}

class IniValueReadBack : public ::testing::TestWithParam<ReadBackCase>
{
};

TEST_P(IniValueReadBack, TrimsThenUnquotes)
{
    const auto document = IniDocument::parse("[S]\r\nk=" + GetParam().stored + "\r\n");
    std::string value = "unset";
    ASSERT_TRUE(document.find("S", "k", &value));
    EXPECT_EQ(value, GetParam().read);
}

INSTANTIATE_TEST_SUITE_P(Values, IniValueReadBack,
    ::testing::Values(ReadBackCase { "Plain", "abc", "abc" }, ReadBackCase { "Empty", "", "" },
        ReadBackCase { "OnlyBlanks", " \t ", "" }, ReadBackCase { "OuterBlanks", " \ta b\t ", "a b" },
        ReadBackCase { "TrailingTabsOfLinkRecord", "A\tB\t", "A\tB" },
        ReadBackCase { "DoubleQuotes", "\"x y\"", "x y" }, ReadBackCase { "SingleQuotes", "'x y'", "x y" },
        ReadBackCase { "QuotesKeepInnerBlanks", " \" x \" ", " x " },
        ReadBackCase { "EmptyQuotes", "\"\"", "" }, ReadBackCase { "OnePairOnly", "\"\"x\"\"", "\"x\"" },
        ReadBackCase { "MixedQuotesStay", "\"x'", "\"x'" }, ReadBackCase { "LoneQuote", "\"", "\"" },
        ReadBackCase { "OpeningQuoteOnly", "\"x", "\"x" }, ReadBackCase { "EqualsSignInValue", "a=b", "a=b" },
        ReadBackCase { "Cp932", "\x90S\x95s\x91S", "\x90S\x95s\x91S" }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(IniDocument, NamesIgnoreAsciiCaseAndBlanks)
{
    const auto document = IniDocument::parse("[ get_DATA ]\r\n  Data_Modify  = v\r\n");
    std::string value;
    EXPECT_TRUE(document.find("Get_Data", "Data_modify", &value));
    EXPECT_EQ(value, "v");
    EXPECT_TRUE(document.find("GET_DATA", "DATA_MODIFY", nullptr));
    EXPECT_FALSE(document.find("Get_Data", "Data_Modif", nullptr));
    EXPECT_FALSE(document.find("Get", "Data_Modify", nullptr));
}

TEST(IniDocument, SecondByteOfDoubleByteCharacterIsNotFolded)
{
    const auto document = IniDocument::parse("[" + Heart + "]\r\n" + Heart + "=1\r\n");
    EXPECT_TRUE(document.find(Heart, Heart, nullptr));
    EXPECT_FALSE(document.find(OtherKanji, Heart, nullptr));
    EXPECT_FALSE(document.find(Heart, OtherKanji, nullptr));
}

TEST(IniDocument, SectionNameMayHoldBracketAsSecondByte)
{
    const std::string name = "A\x83]B";
    const auto document = IniDocument::parse("[" + name + "]\r\nk=v\r\n");
    EXPECT_TRUE(document.find(name, "k", nullptr));
}

TEST(IniDocument, LinesThatHoldNoKey)
{
    const auto document = IniDocument::parse("k=outside\r\n[S]\r\n;c=comment\r\nbare\r\n=empty\r\n");
    EXPECT_FALSE(document.find("", "k", nullptr));
    EXPECT_FALSE(document.find("S", "k", nullptr));
    EXPECT_FALSE(document.find("S", ";c", nullptr));
    EXPECT_FALSE(document.find("S", "bare", nullptr));
}

TEST(IniDocument, FirstSectionAndFirstKeyCount)
{
    auto document = IniDocument::parse("[S]\r\nk=1\r\nk=2\r\n[T]\r\n[s]\r\nk=3\r\nonly=4\r\n");
    std::string value;
    ASSERT_TRUE(document.find("S", "k", &value));
    EXPECT_EQ(value, "1");
    EXPECT_FALSE(document.find("S", "only", nullptr));

    EXPECT_TRUE(document.set("S", "k", "9"));
    EXPECT_TRUE(document.set("S", "only", "5"));
    const std::vector<std::string> expected
        = { "[S]", "k=9", "k=2", "only=5", "[T]", "[s]", "k=3", "only=4" };
    EXPECT_EQ(document.lines(), expected);
}

struct SetCase
{
    const char *name;
    std::string before;
    std::string section, key, value;
    std::string after;
};

void PrintTo(const SetCase &c, std::ostream *os)
{
    *os << c.name;
}

class IniDocumentSet : public ::testing::TestWithParam<SetCase>
{
};

TEST_P(IniDocumentSet, WritesTheLine)
{
    auto document = IniDocument::parse(GetParam().before);
    EXPECT_TRUE(document.set(GetParam().section, GetParam().key, GetParam().value));
    EXPECT_EQ(document.serialize(), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Lines, IniDocumentSet,
    ::testing::Values(SetCase { "FirstWriteMakesTheSection", "", "Link_Data", "b_Added", "0",
                          "[Link_Data]\r\nb_Added=0\r\n" },
        SetCase { "NewSectionAfterABlankLine", "[A]\r\nx=1\r\n", "B", "y", "2",
            "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n" },
        SetCase {
            "NoSecondBlankLine", "[A]\r\nx=1\r\n\r\n", "B", "y", "2", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n" },
        SetCase { "NewKeyAfterTheLastKey", "[A]\r\nx=1\r\n; note\r\n\r\n[B]\r\n", "A", "y", "2",
            "[A]\r\nx=1\r\ny=2\r\n; note\r\n\r\n[B]\r\n" },
        SetCase { "NewKeyInSectionWithoutKeys", "[A]\r\n\r\n[B]\r\nz=3\r\n", "a", "y", "2",
            "[A]\r\ny=2\r\n\r\n[B]\r\nz=3\r\n" },
        SetCase { "ChangedKeyKeepsItsSpelling", "[Get_Data]\r\n Data_Modify = old\r\n", "GET_DATA",
            "Data_modify", "new", "[Get_Data]\r\n Data_Modify =new\r\n" },
        SetCase { "EmptyValueKeepsTheKey", "[A]\r\nx=1\r\n", "A", "x", "", "[A]\r\nx=\r\n" },
        SetCase { "ValueIsCutAtLineEnd", "", "A", "x", "one\r\n[B]\r\ny=2", "[A]\r\nx=one\r\n" },
        SetCase { "ValueIsCutAtLoneLf", "", "A", "x", "one\ntwo", "[A]\r\nx=one\r\n" },
        SetCase { "ValueBlanksAreStoredAsGiven", "", "Link_Data", "Added_Data", "A\tB\t",
            "[Link_Data]\r\nAdded_Data=A\tB\t\r\n" },
        SetCase { "OtherLinesUntouched", "junk\r\n[A]\r\n;c\r\nx = 1 \r\nbare\r\n", "A", "y", "2",
            "junk\r\n[A]\r\n;c\r\nx = 1 \r\ny=2\r\nbare\r\n" }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(IniDocument, SetThatChangesNothingSaysSo)
{
    auto document = IniDocument::parse("[A]\r\nx=1\r\n");
    EXPECT_FALSE(document.set("a", "X", "1"));
    EXPECT_TRUE(document.set("A", "x", " 1"));
}

TEST_F(SettingsFileTest, MissingFileGivesDefaultsAndIsNotCreatedByReads)
{
    SettingsFile settings(m_path.string());
    EXPECT_EQ(settings.GetProfileInt("Get_Data", "b_DA", 1), 1);
    EXPECT_EQ(settings.GetProfileString("Get_Data", "Data_Title", "none"), "none");
    EXPECT_FALSE(std::filesystem::exists(m_path));
}

TEST_F(SettingsFileTest, FirstWriteCreatesTheFile)
{
    SettingsFile settings(m_path.string());
    EXPECT_TRUE(settings.WriteProfileInt("Link_Data", "b_Added", 0));
    EXPECT_TRUE(settings.WriteProfileString("Get_Data", "Data_Title", Heart));
    EXPECT_EQ(readFile(m_path), "[Link_Data]\r\nb_Added=0\r\n\r\n[Get_Data]\r\nData_Title=" + Heart + "\r\n");
    EXPECT_FALSE(std::filesystem::exists(m_path.string() + ".tmp"));
}

TEST_F(SettingsFileTest, WrittenValuesReadBack)
{
    SettingsFile settings(m_path.string());
    ASSERT_TRUE(settings.WriteProfileString("Get_Data", "Data_modify", "\"quoted\""));
    ASSERT_TRUE(settings.WriteProfileInt("His", "Times", 42));
    ASSERT_TRUE(settings.WriteProfileString("Get_Data", "Data_Moto0", ""));
    EXPECT_EQ(settings.GetProfileString("Get_Data", "Data_Modify", ""), "quoted");
    EXPECT_EQ(settings.GetProfileInt("his", "times", 0), 42);
    EXPECT_EQ(settings.GetProfileString("Get_Data", "Data_Moto0", "default"), "");
}

TEST_F(SettingsFileTest, AnotherObjectSeesTheWriteAtOnce)
{
    SettingsFile mainWindow(m_path.string());
    SettingsFile linkDialog(m_path.string());
    EXPECT_EQ(linkDialog.GetProfileString("Get_Data", "Data_Title", ""), "");
    ASSERT_TRUE(mainWindow.WriteProfileString("Get_Data", "Data_Title", "a"));
    EXPECT_EQ(linkDialog.GetProfileString("Get_Data", "Data_Title", ""), "a");
    ASSERT_TRUE(linkDialog.WriteProfileInt("Link_Data", "b_Added", 1));
    ASSERT_TRUE(mainWindow.WriteProfileString("Get_Data", "Data_Title", "ab"));
    EXPECT_EQ(mainWindow.GetProfileInt("Link_Data", "b_Added", 0), 1);
    EXPECT_EQ(linkDialog.GetProfileString("Get_Data", "Data_Title", ""), "ab");
}

TEST_F(SettingsFileTest, ChangeMadeOutsideIsRead)
{
    SettingsFile settings(m_path.string());
    ASSERT_TRUE(settings.WriteProfileInt("His", "Times", 1));
    writeFile(m_path, "[His]\r\nTimes=22\r\n"); // another size: an edit in place may keep the mtime tick
    EXPECT_EQ(settings.GetProfileInt("His", "Times", 0), 22);
    ASSERT_TRUE(settings.WriteProfileInt("His", "Other", 3));
    EXPECT_EQ(readFile(m_path), "[His]\r\nTimes=22\r\nOther=3\r\n");
}

TEST_F(SettingsFileTest, ExistingFileIsKeptAsItIs)
{
    const std::string before = "; user notes\n[Unknown]\nfoo = bar \n\n[Link_Data]\ncount=3\n";
    writeFile(m_path, before);
    SettingsFile settings(m_path.string());
    EXPECT_EQ(settings.GetProfileInt("Link_Data", "count", 0), 3);
    ASSERT_TRUE(settings.WriteProfileInt("Link_Data", "count", 1));
    EXPECT_EQ(readFile(m_path), "; user notes\r\n[Unknown]\r\nfoo = bar \r\n\r\n[Link_Data]\r\ncount=1\r\n");
}

TEST_F(SettingsFileTest, WriteThatChangesNothingLeavesTheFileAlone)
{
    SettingsFile settings(m_path.string());
    ASSERT_TRUE(settings.WriteProfileString("Get_Data", "Data_Title", "x"));
    struct stat before = {};
    ASSERT_EQ(stat(m_path.c_str(), &before), 0);
    EXPECT_TRUE(settings.WriteProfileString("get_data", "data_title", "x"));
    struct stat after = {};
    ASSERT_EQ(stat(m_path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(SettingsFileTest, PermissionBitsSurviveTheReplacement)
{
    writeFile(m_path, "[A]\r\n");
    std::filesystem::permissions(m_path,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write
            | std::filesystem::perms::group_read);
    SettingsFile settings(m_path.string());
    ASSERT_TRUE(settings.WriteProfileInt("A", "x", 1));
    EXPECT_EQ(std::filesystem::status(m_path).permissions(),
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write
            | std::filesystem::perms::group_read);
}

TEST_F(SettingsFileTest, FailedWriteIsReportedAndStillSeenByReads)
{
    const auto missingFolder = m_dir / "missing" / "ost.ini";
    SettingsFile settings(missingFolder.string());
    EXPECT_FALSE(settings.WriteProfileString("Link_Data", "Added_Data", "rec"));
    EXPECT_EQ(settings.GetProfileString("Link_Data", "Added_Data", ""), "rec");
    EXPECT_FALSE(settings.WriteProfileString("Link_Data", "Added_Data", "rec"));

    std::filesystem::create_directory(m_dir / "missing");
    EXPECT_TRUE(settings.WriteProfileInt("Link_Data", "b_Added", 1));
    EXPECT_EQ(readFile(missingFolder), "[Link_Data]\r\nAdded_Data=rec\r\nb_Added=1\r\n");
}

TEST_F(SettingsFileTest, LongerEarlierListStays)
{
    SettingsFile settings(m_path.string());
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(settings.WriteProfileString("Link_Data", "List for Link_Data" + std::to_string(i), "r"));
    ASSERT_TRUE(settings.WriteProfileInt("Link_Data", "count", 1));
    ASSERT_TRUE(settings.WriteProfileString("Link_Data", "List for Link_Data0", "s"));
    EXPECT_EQ(settings.GetProfileString("Link_Data", "List for Link_Data2", ""), "r");
    EXPECT_EQ(settings.GetProfileInt("Link_Data", "count", 0), 1);
}

struct IntCase
{
    const char *name;
    std::string stored;
    int read; // with default 7
};

void PrintTo(const IntCase &c, std::ostream *os)
{
    *os << c.name;
}

class SettingsFileInt : public SettingsFileTest, public ::testing::WithParamInterface<IntCase>
{
};

TEST_P(SettingsFileInt, ReadsTheLeadingDecimalNumber)
{
    writeFile(m_path, "[His]\r\nTimes=" + GetParam().stored + "\r\n");
    SettingsFile settings(m_path.string());
    EXPECT_EQ(settings.GetProfileInt("His", "Times", 7), GetParam().read);
}

INSTANTIATE_TEST_SUITE_P(Values, SettingsFileInt,
    ::testing::Values(IntCase { "Plain", "12", 12 }, IntCase { "Zero", "0", 0 },
        IntCase { "Blanks", " \t 12 ", 12 }, IntCase { "Quoted", "\"12\"", 12 },
        IntCase { "TextAfterNumber", "12abc", 12 }, IntCase { "NotANumber", "abc", 0 },
        IntCase { "Empty", "", 7 }, IntCase { "QuotedEmpty", "\"\"", 7 }, IntCase { "Negative", "-3", -3 },
        IntCase { "Plus", "+3", 3 }, IntCase { "SignOnly", "-", 0 }, IntCase { "NoHex", "0x10", 0 },
        IntCase { "Max", "2147483647", 2147483647 },
        IntCase { "TooLarge", "99999999999999999999", 2147483647 },
        IntCase { "TooSmall", "-99999999999999999999", -2147483647 - 1 }),
    [](const auto &info) { return std::string(info.param.name); });

// A writer killed at any moment leaves the old file or the new one, never a part of either.
TEST_F(SettingsFileTest, KilledWriterLeavesAWholeFile)
{
    const std::string oldValue(4000, 'o');
    const std::string newValue(4000, 'n');
    SettingsFile(m_path.string()).WriteProfileString("Link_Data", "count", oldValue);
    for (int round = 0; round < 20; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SettingsFile writer(m_path.string());
            for (int i = 0;; ++i)
                writer.WriteProfileString("Link_Data", "count", i % 2 ? oldValue : newValue);
        }
        usleep(1000 + 700 * round);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        const std::string value = SettingsFile(m_path.string()).GetProfileString("Link_Data", "count", "");
        EXPECT_TRUE(value == oldValue || value == newValue) << "round " << round << ": " << value.size();
        EXPECT_EQ(readFile(m_path).size(), std::string("[Link_Data]\r\ncount=\r\n").size() + 4000);
    }
}

// Keys are found through an index kept up to date by every Set; a document parsed afresh from the same
// text must answer every read the same way, whatever was inserted where.
TEST(IniDocument, KeysInsertedAnywhereReadAsAfterAFreshParse)
{
    auto document = IniDocument::parse("junk=0\r\n[A]\r\nx=1\r\n;c\r\n\r\n[B]\r\nz=1\r\n[a]\r\nx=9\r\n");
    const std::vector<std::vector<std::string>> writes
        = { { "A", "y", "2" }, { "B", "q", "3" }, { "a", "w", "4" }, { "A", "X", "5" }, { "C", "k", "6" },
              { "B", "r", "7" }, { "c", "l", "8" }, { Heart, Heart, "9" }, { Heart, "K", "10" } };
    for (const auto &write : writes)
        EXPECT_TRUE(document.set(write[0], write[1], write[2]));

    EXPECT_EQ(document.serialize(),
        "junk=0\r\n[A]\r\nx=5\r\ny=2\r\nw=4\r\n;c\r\n\r\n[B]\r\nz=1\r\nq=3\r\nr=7\r\n[a]\r\nx=9\r\n"
        "\r\n[C]\r\nk=6\r\nl=8\r\n\r\n["
            + Heart + "]\r\n" + Heart + "=9\r\nK=10\r\n");
    const auto reparsed = IniDocument::parse(document.serialize());
    for (const std::string section : { "A", "B", "C", "", Heart.c_str(), OtherKanji.c_str() }) {
        for (const std::string key : { "x", "y", "w", "z", "q", "r", "k", "l", "K", "junk", Heart.c_str() }) {
            std::string live = "absent", fresh = "absent";
            document.find(section, key, &live);
            reparsed.find(section, key, &fresh);
            EXPECT_EQ(live, fresh) << section << "/" << key;
        }
    }
}

TEST(IniDocument, CopyHasItsOwnLines)
{
    const auto original = IniDocument::parse("[A]\r\nx=1\r\n");
    auto copy = original;
    EXPECT_TRUE(copy.set("A", "x", "2"));
    EXPECT_TRUE(copy.set("A", "y", "3"));
    std::string value;
    ASSERT_TRUE(original.find("A", "x", &value));
    EXPECT_EQ(value, "1");
    EXPECT_FALSE(original.find("A", "y", nullptr));
    EXPECT_EQ(original.serialize(), "[A]\r\nx=1\r\n");
    EXPECT_EQ(copy.serialize(), "[A]\r\nx=2\r\ny=3\r\n");
}

TEST(IniDocument, KeyNamesAreTheReachableKeysInFileOrder)
{
    auto document = IniDocument::parse(
        "k=0\r\n[S]\r\nk=1\r\nK=2\r\n;c=3\r\nbare\r\n j = 4\r\n[T]\r\nt=1\r\n[s]\r\nm=5\r\n");
    EXPECT_EQ(document.keyNames("s"), (std::vector<std::string> { "k", "j" }));
    EXPECT_EQ(document.keyNames("T"), std::vector<std::string> { "t" });
    EXPECT_TRUE(document.keyNames("U").empty());
    document.set("S", "n", "6");
    EXPECT_EQ(document.keyNames("S"), (std::vector<std::string> { "k", "j", "n" }));
}

// A set of writes that covers new sections, new keys, changed keys and other spellings of a key.
void writeSample(SettingsFile &settings)
{
    settings.WriteProfileInt("Link_Data", "b_Added", 0);
    settings.WriteProfileString("Get_Data", "Data_modify", "a\tb");
    settings.WriteProfileInt("Link_Data", "count", 2);
    settings.WriteProfileString("Link_Data", "List for Link_Data0", Heart);
    settings.WriteProfileString("get_data", "DATA_MODIFY", "c");
    settings.WriteProfileInt("His", "Times", 3);
    settings.WriteProfileInt("Link_Data", "count", 1);
}

TEST_F(SettingsFileTest, BatchStoresOnceWhatTheWritesOneByOneWouldHave)
{
    const auto oneByOne = m_dir / "one-by-one.ini";
    writeFile(oneByOne, "; mine\r\n[His]\r\nTimes=1\r\n");
    writeFile(m_path, "; mine\r\n[His]\r\nTimes=1\r\n");
    {
        SettingsFile settings(oneByOne.string());
        writeSample(settings);
    }

    SettingsFile settings(m_path.string());
    SettingsFile other(m_path.string());
    {
        SettingsFile::Batch batch(settings);
        writeSample(settings);
        EXPECT_EQ(settings.GetProfileString("Get_Data", "Data_Modify", ""), "c");
        EXPECT_EQ(settings.GetProfileInt("Link_Data", "count", 0), 1);
        EXPECT_EQ(readFile(m_path), "; mine\r\n[His]\r\nTimes=1\r\n");
        EXPECT_EQ(other.GetProfileInt("His", "Times", 0), 1);
        EXPECT_TRUE(batch.end());
    }
    EXPECT_EQ(readFile(m_path), readFile(oneByOne));
    EXPECT_EQ(other.GetProfileInt("His", "Times", 0), 3);
    EXPECT_FALSE(std::filesystem::exists(m_path.string() + ".tmp"));
}

TEST_F(SettingsFileTest, InnerBatchLeavesTheStoringToTheOuter)
{
    SettingsFile settings(m_path.string());
    SettingsFile::Batch outer(settings);
    {
        SettingsFile::Batch inner(settings);
        settings.WriteProfileInt("A", "x", 1);
    }
    EXPECT_FALSE(std::filesystem::exists(m_path));
    EXPECT_EQ(settings.GetProfileInt("A", "x", 0), 1);
    EXPECT_TRUE(outer.end());
    EXPECT_TRUE(outer.end());
    EXPECT_EQ(readFile(m_path), "[A]\r\nx=1\r\n");
}

TEST_F(SettingsFileTest, BatchThatChangesNothingLeavesTheFileAlone)
{
    SettingsFile settings(m_path.string());
    ASSERT_TRUE(settings.WriteProfileString("A", "x", "1"));
    struct stat before = {};
    ASSERT_EQ(stat(m_path.c_str(), &before), 0);
    {
        SettingsFile::Batch batch(settings);
        settings.WriteProfileString("a", "X", "1");
        settings.GetProfileString("A", "y", "");
    }
    struct stat after = {};
    ASSERT_EQ(stat(m_path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(SettingsFileTest, FailedBatchIsReportedAndStoredByTheNextWrite)
{
    const auto missingFolder = m_dir / "missing" / "ost.ini";
    SettingsFile settings(missingFolder.string());
    {
        SettingsFile::Batch batch(settings);
        EXPECT_TRUE(settings.WriteProfileString("Link_Data", "Added_Data", "rec"));
        EXPECT_FALSE(batch.end());
    }
    EXPECT_EQ(settings.GetProfileString("Link_Data", "Added_Data", ""), "rec");

    std::filesystem::create_directory(m_dir / "missing");
    EXPECT_TRUE(settings.WriteProfileInt("Link_Data", "b_Added", 1));
    EXPECT_EQ(readFile(missingFolder), "[Link_Data]\r\nAdded_Data=rec\r\nb_Added=1\r\n");
}

TEST_F(SettingsFileTest, BatchStartsFromTheFileAsItIsThen)
{
    SettingsFile settings(m_path.string());
    ASSERT_TRUE(settings.WriteProfileInt("His", "Times", 1));
    writeFile(m_path, "[His]\r\nTimes=22\r\n");
    SettingsFile::Batch batch(settings);
    EXPECT_EQ(settings.GetProfileInt("His", "Times", 0), 22);
    settings.WriteProfileInt("His", "Other", 3);
    EXPECT_TRUE(batch.end());
    EXPECT_EQ(readFile(m_path), "[His]\r\nTimes=22\r\nOther=3\r\n");
}

// The batch works from memory: another object's write made meanwhile neither shows nor survives.
TEST_F(SettingsFileTest, BatchDoesNotLookAtTheFileAgain)
{
    SettingsFile settings(m_path.string());
    ASSERT_TRUE(settings.WriteProfileInt("His", "Times", 1));
    {
        SettingsFile::Batch batch(settings);
        settings.WriteProfileInt("Link_Data", "count", 2);
        ASSERT_TRUE(SettingsFile(m_path.string()).WriteProfileInt("His", "Times", 22));
        EXPECT_EQ(settings.GetProfileInt("His", "Times", 0), 1);
        EXPECT_EQ(settings.GetProfileInt("Link_Data", "count", 0), 2);
    }
    EXPECT_EQ(readFile(m_path), "[His]\r\nTimes=1\r\n\r\n[Link_Data]\r\ncount=2\r\n");
}
