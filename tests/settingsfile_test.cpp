/*
 * Tests two layers of a settings store with GoogleTest: IniDocument, which parses, changes and
 * serializes INI text in memory, and SettingsFile, which keeps such a document in step with a file
 * on disk. The document tests work on strings alone; the file tests build on a fixture that makes
 * a folder per test, and they compare bytes, inode numbers and folder listings. An unchanged inode
 * shows that the file was not replaced, and a listing shows leftover temporaries. Where a test
 * needs another user or must survive a hang, its body runs in a forked child that sends a line of
 * results back through a pipe.
 */
#include "settings/settingsfile.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using ostrel::settings::IniDocument;
using ostrel::settings::ListKeys;
using ostrel::settings::SettingsFile;
using Problem = SettingsFile::Problem;
using Perms = std::filesystem::perms;

namespace {

// CP932: 心 is 0x90 0x53 (second byte 'S'), 0x90 0x73 is another character; ソ is 0x83 0x5C; 0x83 0x5D
// ends in ']'.
const std::string Heart = "\x90S";
// Differs from Heart in the second byte alone, 0x73 against 0x53, which is exactly the distance
// between 's' and 'S'. A comparison that folds ASCII case byte by byte would take the two
// characters for the same one.
const std::string OtherKanji = "\x90s";

// Binary mode keeps the CR LF pairs as they are stored. A file that cannot be opened gives an
// empty string, since the iterator of a failed stream is at its end from the start, so a missing
// file and an empty one look alike here.
std::string readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Truncates and writes in place, so a file that exists keeps its inode and its permission bits.
// The unnamed stream is flushed and closed at the end of the statement, which puts the bytes in
// the file before the next line of a test looks at it.
void writeFile(const std::filesystem::path &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Gives the names sorted, as a directory iterator yields them in no particular order and the tests
// compare with fixed lists. Folders and links are listed by name but not entered, and names that
// start with a dot are listed too.
std::vector<std::string> entriesOf(const std::filesystem::path &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Uses lstat, so a link gives its own inode and not that of its target. A path that cannot be
// examined gives 0.
ino_t inodeOf(const std::filesystem::path &path)
{
    struct stat status = {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Text for the report strings that a child sends back. An absent value becomes "-", which keeps
// "nothing new to tell" apart from Problem::None, written "None".
std::string nameOf(std::optional<Problem> problem)
{
    if (!problem)
        return "-";
    switch (*problem) {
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
    // Reached for a value that none of the cases names. Leaving out a default case lets the
    // compiler warn here when an enumerator is added.
    return "?";
}

// Root passes every permission check (it reads a file of mode 000), so a test running as root meets the
// permission bits through a child that has dropped to this unprivileged user.
constexpr uid_t OtherUid = 65534;
// A child that has run its body ends with 0 or 1, so this exit status must differ from both for
// the parent to tell a refused switch of user from a finished run.
constexpr int CannotSwitchUser = 77;
constexpr const char *NoOtherUser = "running as root without the right to become another user";

// OtherUser has an effect only when the tests run as root. An ordinary user meets permission bits
// already, so in that case the child keeps its own identity.
enum class RunAs { ThisUser, OtherUser };

// Runs body in a child process and gives back the text it returns, std::nullopt when the child could not
// become the other user. A child that blocks is ended by an alarm and one that reads without end meets a
// cap on its memory: either shows as the signal that ended it, so that such a fault fails the test
// instead of hanging it or the machine.
std::optional<std::string> inChild(RunAs who, const std::function<std::string()> &body)
{
    // Element 0 is the end to read from, element 1 the end to write to. If the pipe or the fork
    // fails, a text comes back and not std::nullopt, so the comparison in the test fails where
    // std::nullopt would skip it.
    int channel[2];
    if (::pipe(channel) != 0)
        return "no pipe";
    // The child works on a copy of the test's memory. The body may read whatever it captured, but
    // what it changes there is lost; the returned text and changes on disk are what reach the
    // parent.
    const pid_t child = ::fork();
    if (child < 0)
        return "no fork";
    // The child has to leave through _exit on each path. Returning would run the rest of the test
    // program a second time in the copy, and a plain exit would run the parent's exit handlers and
    // flush its copied output buffers.
    if (child == 0) {
        ::close(channel[0]);
        ::alarm(20);
        // A cap on the address space, except under the sanitizers whose shadow memory does not fit in it.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        const rlimit memory { 2UL << 30, 2UL << 30 };
        ::setrlimit(RLIMIT_AS, &memory);
#endif
        // The order matters: groups first, then the group id, then the user id, because a process
        // that has given up root may no longer change its groups. Setting the real, effective and
        // saved ids together leaves no way back to root. A process that is not root skips the
        // three calls, as the conditions short-circuit.
        if (who == RunAs::OtherUser && ::geteuid() == 0
            && (::setgroups(0, nullptr) != 0 || ::setresgid(OtherUid, OtherUid, OtherUid) != 0
                || ::setresuid(OtherUid, OtherUid, OtherUid) != 0))
            ::_exit(CannotSwitchUser);
        // The text is sent after the body has finished, so a body that is killed on the way sends
        // nothing and the parent sees just the signal.
        const auto report = body();
        const bool sent = ::write(channel[1], report.data(), report.size()) == ssize_t(report.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    // The parent has closed its own copy of the writing end by now. Were it still open, the loop
    // below would never see end of file and would wait after the child had ended.
    std::string report;
    char buffer[4096];
    // The pipe is emptied before waitpid is called. In the other order a report larger than the
    // pipe's buffer would block the child in write while the parent waited for it to end.
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, std::size_t(got));
    ::close(channel[0]);
    // Collects the child, so that no zombie is left, and tells how it ended.
    int status = 0;
    ::waitpid(child, &status, 0);
    // The exit status has a meaning only for a child that ended by itself, hence the WIFEXITED
    // test first.
    if (WIFEXITED(status) && WEXITSTATUS(status) == CannotSwitchUser)
        return std::nullopt;
    // For example, a body that hangs until the alarm gives "[ended by signal 14]" on Linux, the
    // number of SIGALRM. No expected report holds such a text, so the test fails with the cause in
    // its message.
    if (WIFSIGNALED(status))
        report += "[ended by signal " + std::to_string(WTERMSIG(status)) + "]";
    else if (WEXITSTATUS(status) != 0)
        report += "[exit " + std::to_string(WEXITSTATUS(status)) + "]";
    return report;
}

// Gives a test a folder of its own, so that entriesOf(m_dir) lists just what the test and the
// objects under test have put there. m_path is a name only: the file does not exist until a test
// writes it.
class SettingsFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp wants a name that ends in six X and overwrites them in the buffer it is given,
        // so the string must be modifiable and is read again after the call. The folder is made
        // with mode 0700, which is why tests that act as another user widen its bits.
        std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-settings-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        m_path = m_dir / "ost.ini";
    }
    // remove_all deletes a link itself and does not follow it, so what a test's links lead to
    // outside the folder is left alone.
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::filesystem::path m_dir;
    std::filesystem::path m_path;
};

} // namespace

namespace ostrel::settings {
// GoogleTest finds PrintTo through the namespace of the argument's type, so this overload has to
// stand in ostrel::settings and not beside the tests.
void PrintTo(SettingsFile::Problem problem, std::ostream *os)
{
    *os << nameOf(problem);
}
} // namespace ostrel::settings

// The input mixes LF with CR LF and has no line end after its last line. Parsing drops the line
// ends but keeps blanks, as in "x = 1 ", and lines that are no valid key; serializing ends them in
// CR LF, "last" included. Parsing that result again gives the same nine lines.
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

// No text means no line, while a lone CR LF means one empty line. Keeping the two apart lets an
// empty document serialize to zero bytes.
TEST(IniDocument, EmptyTextHasNoLines)
{
    EXPECT_TRUE(IniDocument::parse("").lines().empty());
    EXPECT_EQ(IniDocument::parse("").serialize(), "");
    EXPECT_EQ(IniDocument::parse("\r\n").lines(), std::vector<std::string> { "" });
}

// One value as it stands in the file and as find() must return it.
struct ReadBackCase
{
    const char *name;
    std::string stored; // the text after '=' in the file
    std::string read;
};

// Without this overload GoogleTest would dump the bytes of the struct when a case fails.
void PrintTo(const ReadBackCase &c, std::ostream *os)
{
    *os << c.name;
}

class IniValueReadBack : public ::testing::TestWithParam<ReadBackCase>
{
};

// Blanks are trimmed first, then one pair of equal quotes is taken off, and nothing is trimmed
// after that. The stored text " \" x \" " is cut to "\" x \"" and then to " x ", whose blanks
// stay. Quotes are thus the way to store a value with outer blanks.
TEST_P(IniValueReadBack, TrimsThenUnquotes)
{
    const auto document = IniDocument::parse("[S]\r\nk=" + GetParam().stored + "\r\n");
    // Starts with a text that no case expects, so the cases that expect an empty value show that
    // find() really assigned one.
    std::string value = "unset";
    ASSERT_TRUE(document.find("S", "k", &value));
    EXPECT_EQ(value, GetParam().read);
}

// A lone quote cannot open and close at once and therefore stays, as do quotes that do not match.
// Of two pairs only the outer one goes. The value ends at the end of the line, not at a further
// '=', so "a=b" comes back whole.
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

// A null third argument asks just whether the key exists. The last two lookups use names that are
// a beginning of the real ones, "Data_Modif" and "Get", to show that names are compared over their
// full length.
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

// The second byte of Heart is the letter 'S' in ASCII. Section and key are each looked up with the
// other character once, since either lookup could fold case on its own.
TEST(IniDocument, SecondByteOfDoubleByteCharacterIsNotFolded)
{
    const auto document = IniDocument::parse("[" + Heart + "]\r\n" + Heart + "=1\r\n");
    EXPECT_TRUE(document.find(Heart, Heart, nullptr));
    EXPECT_FALSE(document.find(OtherKanji, Heart, nullptr));
    EXPECT_FALSE(document.find(Heart, OtherKanji, nullptr));
}

// The header line holds two bytes 0x5D: the second half of a character and the closing bracket.
// Ending the name at the first one would give "A\x83" and the section would not be found. The
// escape \x83 stops before the bracket because that is no hexadecimal digit.
TEST(IniDocument, SectionNameMayHoldBracketAsSecondByte)
{
    const std::string name = "A\x83]B";
    const auto document = IniDocument::parse("[" + name + "]\r\nk=v\r\n");
    EXPECT_TRUE(document.find(name, "k", nullptr));
}

// A key above the first header belongs to no section and cannot be reached, not even by an empty
// section name. A comment is not found as a key named ";c", nor is a line without '='.
TEST(IniDocument, LinesThatHoldNoKey)
{
    const auto document = IniDocument::parse("k=outside\r\n[S]\r\n;c=comment\r\nbare\r\n=empty\r\n");
    EXPECT_FALSE(document.find("", "k", nullptr));
    EXPECT_FALSE(document.find("S", "k", nullptr));
    EXPECT_FALSE(document.find("S", ";c", nullptr));
    EXPECT_FALSE(document.find("S", "bare", nullptr));
}

// With names repeated, the first section and the first key in it count for reads and writes alike.
// Since [s] is a second section of the same name, its "only=4" is not found, and the write of
// "only" adds a line after "k=2" in the first [S] and leaves the later one as it was.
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

// A document before and after one call of set(). The cases compare whole texts, so a line that
// moves or changes by accident shows too.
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

// set() reports whether the text changed. Each case here does change it, so the result must be
// true.
TEST_P(IniDocumentSet, WritesTheLine)
{
    auto document = IniDocument::parse(GetParam().before);
    EXPECT_TRUE(document.set(GetParam().section, GetParam().key, GetParam().value));
    EXPECT_EQ(document.serialize(), GetParam().after);
}

// A new key goes right after the section's last key, or after the header if there is none, so
// comments and blank lines below keep their place. A changed line keeps everything up to its '=':
// " Data_Modify = old" becomes " Data_Modify =new". A new section is set off by one blank line,
// unless the text is empty or ends in a blank line already. A value is cut at its first CR or LF,
// since the remainder would otherwise turn into lines of the file, even into a section header.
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

// The stored text is compared, not the value as read. " 1" reads back as "1", the same as before,
// yet it makes the line "x= 1" and so counts as a change, while other spellings of the names do
// not.
TEST(IniDocument, SetThatChangesNothingSaysSo)
{
    auto document = IniDocument::parse("[A]\r\nx=1\r\n");
    EXPECT_FALSE(document.set("a", "X", "1"));
    EXPECT_TRUE(document.set("A", "x", " 1"));
}

// Reading must leave no trace: a start without any settings gives the defaults passed in and no
// file appears.
TEST_F(SettingsFileTest, MissingFileGivesDefaultsAndIsNotCreatedByReads)
{
    SettingsFile settings(m_path.string());
    EXPECT_EQ(settings.GetProfileInt("Get_Data", "b_DA", 1), 1);
    EXPECT_EQ(settings.GetProfileString("Get_Data", "Data_Title", "none"), "none");
    EXPECT_FALSE(std::filesystem::exists(m_path));
}

// The second write opens a second section, so the expected text also shows the blank line between
// them. The value goes to the file as its raw CP932 bytes.
TEST_F(SettingsFileTest, FirstWriteCreatesTheFile)
{
    SettingsFile settings(m_path.string());
    EXPECT_TRUE(settings.WriteProfileInt("Link_Data", "b_Added", 0));
    EXPECT_TRUE(settings.WriteProfileString("Get_Data", "Data_Title", Heart));
    EXPECT_EQ(readFile(m_path), "[Link_Data]\r\nb_Added=0\r\n\r\n[Get_Data]\r\nData_Title=" + Heart + "\r\n");
    EXPECT_FALSE(std::filesystem::exists(m_path.string() + ".tmp"));
}

// A value written in quotes comes back without them, because reading takes off one pair. An empty
// value that is stored differs from a missing key: the read gives "" and not the default.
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

// Both objects stay alive and take turns, so each must pick up the other's store before its own.
// If mainWindow wrote "ab" from what it remembered of the file, b_Added would be lost and the read
// after it would give 0.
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

// The outside change must survive a write as well as show in a read: after "Other" is written, the
// file still has Times=22, not the 1 this object had stored.
TEST_F(SettingsFileTest, ChangeMadeOutsideIsRead)
{
    SettingsFile settings(m_path.string());
    ASSERT_TRUE(settings.WriteProfileInt("His", "Times", 1));
    writeFile(m_path, "[His]\r\nTimes=22\r\n"); // another size: an edit in place may keep the mtime tick
    EXPECT_EQ(settings.GetProfileInt("His", "Times", 0), 22);
    ASSERT_TRUE(settings.WriteProfileInt("His", "Other", 3));
    EXPECT_EQ(readFile(m_path), "[His]\r\nTimes=22\r\nOther=3\r\n");
}

TEST_F(SettingsFileTest, SaveAsCopiesEverythingHeldAndLeavesTheObjectAsItWas)
{
    // Another program's section, a comment and a quoted value come along; the object keeps its own path
    // and the write it could not store yet.
    writeFile(m_path, "; kept\r\n[Other]\r\nname= \"a b\" \r\n[His]\r\nTimes=1\r\n");
    SettingsFile settings(m_path.string());
    // Deferred writes let memory and disk differ: the object holds Times=2 while the file says 1.
    // The copy must get the 2, and the object's own file must still have the 1 afterwards.
    settings.setDeferredWrites(true);
    ASSERT_TRUE(settings.WriteProfileInt("His", "Times", 2));
    const std::filesystem::path elsewhere = m_dir / "elsewhere.ini";
    EXPECT_EQ(settings.saveAs(elsewhere.string()), SettingsFile::Problem::None);
    EXPECT_EQ(readFile(elsewhere), "; kept\r\n[Other]\r\nname= \"a b\" \r\n[His]\r\nTimes=2\r\n");
    EXPECT_EQ(readFile(m_path), "; kept\r\n[Other]\r\nname= \"a b\" \r\n[His]\r\nTimes=1\r\n");
    EXPECT_TRUE(settings.hasPendingWrites());
    EXPECT_EQ(settings.path(), m_path.string());
    // A folder that does not exist is reported as a failed write and is not created on the way.
    EXPECT_EQ(
        settings.saveAs((m_dir / "no-such-folder" / "x.ini").string()), SettingsFile::Problem::WriteFailed);
}

// Reading leaves an LF file alone; it is the first write that turns the line ends into CR LF
// throughout. Sections unknown to the program, comments and trailing blanks such as the one in
// "foo = bar " come through unchanged.
TEST_F(SettingsFileTest, ExistingFileIsKeptAsItIs)
{
    const std::string before = "; user notes\n[Unknown]\nfoo = bar \n\n[Link_Data]\ncount=3\n";
    writeFile(m_path, before);
    SettingsFile settings(m_path.string());
    EXPECT_EQ(settings.GetProfileInt("Link_Data", "count", 0), 3);
    ASSERT_TRUE(settings.WriteProfileInt("Link_Data", "count", 1));
    EXPECT_EQ(readFile(m_path), "; user notes\r\n[Unknown]\r\nfoo = bar \r\n\r\n[Link_Data]\r\ncount=1\r\n");
}

// A save puts a new file in place of the old one, and the new one has to exist beside the old for
// a moment, so a single save could not end with the same inode number. Equal numbers therefore
// show that the second write, which differs only in the case of the names, stored nothing.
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

// The bits amount to 0640. A replacement file starts with bits of its own, so they have to be
// carried over from the file it replaces.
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

// The folder is missing, so nothing can be stored, yet the value is kept in memory for reads. Once
// the folder exists, a write of another key stores the earlier one as well, in the order in which
// the keys were first written.
TEST_F(SettingsFileTest, FailedWriteIsReportedAndStillSeenByReads)
{
    const auto missingFolder = m_dir / "missing" / "ost.ini";
    SettingsFile settings(missingFolder.string());
    EXPECT_FALSE(settings.WriteProfileString("Link_Data", "Added_Data", "rec"));
    EXPECT_EQ(settings.GetProfileString("Link_Data", "Added_Data", ""), "rec");
    // Repeating the value already held still gives false: the result tells whether the file has
    // the value, not whether memory changed.
    EXPECT_FALSE(settings.WriteProfileString("Link_Data", "Added_Data", "rec"));

    std::filesystem::create_directory(m_dir / "missing");
    EXPECT_TRUE(settings.WriteProfileInt("Link_Data", "b_Added", 1));
    EXPECT_EQ(readFile(missingFolder), "[Link_Data]\r\nAdded_Data=rec\r\nb_Added=1\r\n");
}

// Lowering the count from a longer list does not delete the items past it. Here count is 1 while
// the items at index 1 and 2 stay in the file and can still be read by their own keys.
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

// Text stored for a key and the number GetProfileInt must make of it. The default of 7 is a number
// that no stored text spells, so a 7 can only be the default.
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

// Takes its parameter through WithParamInterface because the fixture already derives from
// ::testing::Test. TestWithParam would bring in that base a second time.
class SettingsFileInt : public SettingsFileTest, public ::testing::WithParamInterface<IntCase>
{
};

TEST_P(SettingsFileInt, ReadsTheLeadingDecimalNumber)
{
    writeFile(m_path, "[His]\r\nTimes=" + GetParam().stored + "\r\n");
    SettingsFile settings(m_path.string());
    EXPECT_EQ(settings.GetProfileInt("His", "Times", 7), GetParam().read);
}

// Text that is empty after trimming and unquoting gives the default, whereas text without a
// leading number gives 0. Reading stops at the first character that is no digit, so "12abc" is 12
// and "0x10" is 0. Numbers out of range are held at the nearest limit of int. The lowest one is
// spelled as a subtraction because 2147483648 by itself does not fit an int.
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
    // Both values have the same length, so one file size fits either of them and any cut shows as
    // another size.
    const std::string oldValue(4000, 'o');
    const std::string newValue(4000, 'n');
    SettingsFile(m_path.string()).WriteProfileString("Link_Data", "count", oldValue);
    for (int round = 0; round < 20; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child never leaves its loop and ends by the signal, so it cannot fall through into
        // the remainder of the test.
        if (child == 0) {
            SettingsFile writer(m_path.string());
            // The two values alternate, new first, then old, because a write of the value already
            // held stores nothing. This way the child is busy replacing the file nearly all the
            // time.
            for (int i = 0;; ++i)
                writer.WriteProfileString("Link_Data", "count", i % 2 ? oldValue : newValue);
        }
        // The wait grows from 1000 to 14300 microseconds over the twenty rounds, so that the kill
        // falls at different moments of a save.
        usleep(1000 + 700 * round);
        kill(child, SIGKILL);
        // Reaping comes before the file is looked at. Until then the killed child remains as a
        // zombie whose pid still exists, and its temporary file could pass for that of a live
        // writer.
        waitpid(child, nullptr, 0);
        const std::string value = SettingsFile(m_path.string()).GetProfileString("Link_Data", "count", "");
        EXPECT_TRUE(value == oldValue || value == newValue) << "round " << round << ": " << value.size();
        // Header, key and line ends take 21 bytes, so the file must have exactly 4021 whichever
        // value it holds.
        EXPECT_EQ(readFile(m_path).size(), std::string("[Link_Data]\r\ncount=\r\n").size() + 4000);
        // The temporary file of a writer killed in the middle is cleared by the next object's first look.
        EXPECT_EQ(entriesOf(m_dir), std::vector<std::string> { "ost.ini" }) << "round " << round;
    }
}

// Keys are found through an index kept up to date by every Set; a document parsed afresh from the same
// text must answer every read the same way, whatever was inserted where.
TEST(IniDocument, KeysInsertedAnywhereReadAsAfterAFreshParse)
{
    // The text has a key above the first header, a comment, a blank line and a second section of
    // the same name, so that insertions shift the lines of several sections and keys.
    auto document = IniDocument::parse("junk=0\r\n[A]\r\nx=1\r\n;c\r\n\r\n[B]\r\nz=1\r\n[a]\r\nx=9\r\n");
    // "a" leads to the first [A], where w goes after y. "X" changes the line "x=1" and keeps its
    // small letter. "C" does not exist yet and is appended, and "c" then finds it. The last two
    // writes do the same with a name in CP932.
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
    // The lists also hold names that must not be found, such as the empty section and OtherKanji,
    // because a stale index could just as well find too much.
    for (const std::string section : { "A", "B", "C", "", Heart.c_str(), OtherKanji.c_str() }) {
        for (const std::string key : { "x", "y", "w", "z", "q", "r", "k", "l", "K", "junk", Heart.c_str() }) {
            // Both start from the same text, which no value in the document equals, so a key found
            // by only one of the two documents shows as a difference.
            std::string live = "absent", fresh = "absent";
            document.find(section, key, &live);
            reparsed.find(section, key, &fresh);
            EXPECT_EQ(live, fresh) << section << "/" << key;
        }
    }
}

// The copy gets a changed key and a new one. The original must show neither in its text nor
// through a lookup, so neither the lines nor the index may be shared in a way that lets a change
// through.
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

// Lists a key once, in the spelling of its first line: "K=2" repeats k and is left out. The second
// section [s] is out of reach of find() and so adds no m. A section that does not exist gives an
// empty list, and a key added by set() appears in its place in the file.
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
    // Names the same key as "Data_modify" above, so the line is changed to "Data_modify=c" and no
    // second one is added.
    settings.WriteProfileString("get_data", "DATA_MODIFY", "c");
    settings.WriteProfileInt("His", "Times", 3);
    // Overwrites the 2 written before, so a batch has to end with the last value and not the
    // first.
    settings.WriteProfileInt("Link_Data", "count", 1);
}

// The same writes go to two files with the same start, once stored one by one and once in a batch,
// and both files must end with the same bytes. During the batch its own object reads the new
// values, while the disk and a second object still have the old ones until end().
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

// The inner batch closes without storing; its change can be read from memory but there is no file
// yet. A second end() on the outer batch finds nothing left to do and reports success again.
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

// No end() is called here: the batch is closed by its destructor. Neither a repeated value nor a
// read of a missing key may count as a change, so the inode stays the same.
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

// Inside a batch a write gives true although the folder is missing, because nothing is stored yet.
// The failure comes out at end(), which is therefore the result a caller has to check.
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

// The object remembers Times=1 from its own store, but the batch must work from the 22 that was
// put into the file before it began. Otherwise its store would bring the 1 back.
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

// The batch's reads work from memory: another object's write made meanwhile does not show, but the store
// at the batch's end keeps it beside the batch's own changes.
TEST_F(SettingsFileTest, BatchDoesNotLookAtTheFileAgainButItsStoreKeepsAChangeMadeMeanwhile)
{
    SettingsFile settings(m_path.string());
    ASSERT_TRUE(settings.WriteProfileInt("His", "Times", 1));
    {
        SettingsFile::Batch batch(settings);
        settings.WriteProfileInt("Link_Data", "count", 2);
        // A second object stores Times=22 while the batch is open. The batch has written just
        // "count", so at its end Times comes from the file and not from the 1 that it read
        // meanwhile.
        ASSERT_TRUE(SettingsFile(m_path.string()).WriteProfileInt("His", "Times", 22));
        EXPECT_EQ(settings.GetProfileInt("His", "Times", 0), 1);
        EXPECT_EQ(settings.GetProfileInt("Link_Data", "count", 0), 2);
    }
    EXPECT_EQ(readFile(m_path), "[His]\r\nTimes=22\r\n\r\n[Link_Data]\r\ncount=2\r\n");
    EXPECT_EQ(settings.GetProfileInt("His", "Times", 0), 22);
}

// A new file gets the bits that open(O_CREAT, 0666) would give it, as before temporary names were unique.
TEST_F(SettingsFileTest, NewFileTakesItsBitsFromTheUmask)
{
    // These masks must give 0644, 0600 and 0664. The file names carry the mask in decimal, 18, 63
    // and 2.
    for (const mode_t mask : { 022, 077, 002 }) {
        const auto path = m_dir / ("mask" + std::to_string(mask) + ".ini");
        // The mask belongs to the whole process. It is put back before the assertion, because a
        // failing ASSERT leaves the function and would pass the mask on to later tests.
        const mode_t before = ::umask(mask);
        const bool written = SettingsFile(path.string()).WriteProfileInt("His", "Times", 1);
        ::umask(before);
        ASSERT_TRUE(written);
        EXPECT_EQ(std::filesystem::status(path).permissions(), static_cast<Perms>(0666 & ~mask)) << mask;
    }
}

// Anyone who may write the start folder can plant a link under a name that a write would use; the
// temporary file's name is new each time and never follows a link.
TEST_F(SettingsFileTest, NothingPlantedBesideTheFileRedirectsAWrite)
{
    // The link has the plain name "ost.ini.tmp", and it leads to a file whose bytes must stay as
    // they are. There are two writes because the first creates ost.ini and the second replaces it.
    // The link itself must remain, as it is none of the object's own temporaries.
    const auto victim = m_dir / "victim";
    writeFile(victim, "mine\n");
    std::filesystem::create_symlink(victim, m_dir / "ost.ini.tmp");
    SettingsFile settings(m_path.string());
    ASSERT_TRUE(settings.WriteProfileString("Get_Data", "Data_Title", "x"));
    ASSERT_TRUE(settings.WriteProfileString("Get_Data", "Data_Title", "y"));
    EXPECT_EQ(readFile(victim), "mine\n");
    EXPECT_EQ(readFile(m_path), "[Get_Data]\r\nData_Title=y\r\n");
    EXPECT_TRUE(std::filesystem::is_symlink(m_dir / "ost.ini.tmp"));
    EXPECT_FALSE(std::filesystem::is_symlink(m_path));
    EXPECT_EQ(entriesOf(m_dir), (std::vector<std::string> { "ost.ini", "ost.ini.tmp", "victim" }));
}

// Taken as empty, a file this user may not read would be replaced by the next write with a file that
// holds none of its links.
TEST_F(SettingsFileTest, UnreadableFileIsNeverWritten)
{
    const std::string stored = "[Link_Data]\r\ncount=1\r\nList for Link_Data0=A\tb\tc\r\n";
    writeFile(m_path, stored);
    std::filesystem::permissions(m_path, Perms::none);
    // The folder is opened to everybody so that the other user could create and rename files in
    // it. A refusal then comes from the unreadable file and not from the folder.
    std::filesystem::permissions(m_dir, Perms::all);
    const auto report = inChild(RunAs::OtherUser, [&] {
        SettingsFile settings(m_path.string());
        std::string seen = std::to_string(settings.GetProfileInt("Link_Data", "count", -1));
        seen += " " + std::to_string(settings.WriteProfileString("Get_Data", "Data_Title", "x"));
        seen += " " + settings.GetProfileString("Get_Data", "Data_Title", "");
        seen += " " + nameOf(settings.takeNewProblem());
        seen += " " + std::to_string(settings.WriteProfileInt("Link_Data", "count", 0));
        seen += " " + std::to_string(settings.flush());
        seen += " " + nameOf(settings.takeNewProblem());
        return seen + " " + nameOf(settings.problem());
    });
    if (!report)
        GTEST_SKIP() << NoOtherUser;
    // In order: the read falls back to -1, the write is refused, its value "x" is still read from
    // memory, and the problem is told. A second write and a flush are refused too, with "-" as
    // nothing new is to be told, while problem() goes on naming the cause.
    EXPECT_EQ(*report, "-1 0 x Unreadable 0 0 - Unreadable");
    EXPECT_EQ(readFile(m_path), stored);
    EXPECT_EQ(std::filesystem::status(m_path).permissions(), Perms::none);
    EXPECT_EQ(entriesOf(m_dir), std::vector<std::string> { "ost.ini" });
}

// Something other than a usable file to put under the settings name, with the problem that must be
// reported for it.
struct NotAFileCase
{
    const char *name;
    std::function<void(const std::filesystem::path &)> make;
    Problem problem;
};

void PrintTo(const NotAFileCase &c, std::ostream *os)
{
    *os << c.name;
}

class SettingsFileNotAFile : public SettingsFileTest, public ::testing::WithParamInterface<NotAFileCase>
{
};

// Whatever holds the name, start-up goes on at once with the defaults, and what is there stays as it was.
TEST_P(SettingsFileNotAFile, IsNeitherWaitedOnNorWritten)
{
    GetParam().make(m_path);
    // symlink_status looks at the entry itself, so for a link the type compared later is that of
    // the link and not of its target.
    const auto type = std::filesystem::symlink_status(m_path).type();
    const bool regular = type == std::filesystem::file_type::regular;
    // The size is taken for regular files only, since file_size has no meaning for a FIFO or a
    // folder and would throw.
    const auto size = regular ? std::filesystem::file_size(m_path) : 0;
    // Opening a FIFO with no writer can block, and reading /dev/zero has no end, so the object is
    // used in a child that can be ended without taking the test program along.
    const auto report = inChild(RunAs::ThisUser, [&] {
        SettingsFile settings(m_path.string());
        std::string seen = std::to_string(settings.GetProfileInt("Link_Data", "count", -1));
        seen += " " + std::to_string(settings.WriteProfileInt("Link_Data", "count", 3));
        seen += " " + std::to_string(settings.GetProfileInt("Link_Data", "count", -1));
        seen += " " + nameOf(settings.takeNewProblem());
        return seen + " " + nameOf(settings.takeNewProblem());
    });
    // The read gives the default -1, the write is refused, yet its 3 is read back from memory. The
    // problem is told at the first question and not at the second, hence the "-" at the end.
    EXPECT_EQ(report, "-1 0 3 " + nameOf(GetParam().problem) + " -");
    EXPECT_EQ(std::filesystem::symlink_status(m_path).type(), type);
    if (regular) {
        EXPECT_EQ(std::filesystem::file_size(m_path), size);
    }
    EXPECT_EQ(entriesOf(m_dir), std::vector<std::string> { "ost.ini" });
}

// The entries cover something that blocks, something that has no end, something that cannot be
// read as a file, a link that cannot be resolved and a file that is too big. The first four count
// as NotAFile.
INSTANTIATE_TEST_SUITE_P(Entries, SettingsFileNotAFile,
    ::testing::Values(
        NotAFileCase {
            "Fifo", [](const auto &path) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); }, Problem::NotAFile },
        NotAFileCase { "LinkToDevZero",
            [](const auto &path) { std::filesystem::create_symlink("/dev/zero", path); }, Problem::NotAFile },
        NotAFileCase {
            "Folder", [](const auto &path) { std::filesystem::create_directory(path); }, Problem::NotAFile },
        NotAFileCase { "LinkToItself",
            [](const auto &path) { std::filesystem::create_symlink(path.filename(), path); },
            Problem::NotAFile },
        NotAFileCase { "LargerThanTheCap",
            [](const auto &path) {
                // The text is valid and says count=1, so an object that read the file in spite of
                // its size would report 1 and not the default.
                writeFile(path, "[Link_Data]\r\ncount=1\r\n");
                // One byte over the cap is the smallest size that must be refused. The added part
                // reads as zero bytes and need not take up room on the disk.
                std::filesystem::resize_file(path, SettingsFile::MaxFileSize + 1);
            },
            Problem::TooLarge }),
    [](const auto &info) { return std::string(info.param.name); });

// The links to set up, and the file that a write through "ost.ini" must end in. Without
// targetExists that file is missing at first and the last link leads to nothing.
struct LinkCase
{
    const char *name;
    std::vector<std::pair<std::string, std::string>> links; // name in the folder, text ("@" is the folder)
    std::string target; // relative to the folder
    bool targetExists;
};

void PrintTo(const LinkCase &c, std::ostream *os)
{
    *os << c.name;
}

class SettingsFileLink : public SettingsFileTest, public ::testing::WithParamInterface<LinkCase>
{
};

// A user who keeps ost.ini elsewhere and links to it keeps the link: the target is replaced in its own
// folder, with its own permission bits.
TEST_P(SettingsFileLink, WriteReplacesTheTargetAndKeepsTheLink)
{
    const auto &c = GetParam();
    std::filesystem::create_directory(m_dir / "real");
    const auto target = m_dir / c.target;
    // For a dangling link just the folder "real" exists, so the first read gives the default 0 and
    // the write has to create the target.
    if (c.targetExists) {
        writeFile(target, "[His]\r\nTimes=1\r\n");
        std::filesystem::permissions(target, Perms::owner_read | Perms::owner_write | Perms::group_read);
    }
    std::vector<std::string> names = { "real" };
    std::vector<std::string> texts;
    // Name and text are taken as copies, because '@' is replaced in the text by the test's folder,
    // whose name is not known before the test runs.
    for (auto [name, text] : c.links) {
        if (const auto at = text.find('@'); at != std::string::npos)
            text.replace(at, 1, m_dir.string());
        std::filesystem::create_directories((m_dir / name).parent_path());
        std::filesystem::create_symlink(text, m_dir / name);
        // Keeps the part before the first slash, as entriesOf lists one level: "sub/hop" gives
        // "sub". A name without a slash is kept whole, since find then gives npos. Names that
        // occur twice are dropped after the sorting below.
        names.push_back(name.substr(0, name.find('/')));
        texts.push_back(text);
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());

    SettingsFile settings(m_path.string());
    EXPECT_EQ(settings.GetProfileInt("His", "Times", 0), c.targetExists ? 1 : 0);
    ASSERT_TRUE(settings.WriteProfileInt("His", "Times", 2));
    EXPECT_EQ(settings.takeNewProblem(), std::nullopt);

    // The text of each link is compared as well as its kind, so a link that was replaced by one
    // with another text would be noticed.
    for (std::size_t i = 0; i < c.links.size(); ++i) {
        ASSERT_TRUE(std::filesystem::is_symlink(m_dir / c.links[i].first));
        EXPECT_EQ(std::filesystem::read_symlink(m_dir / c.links[i].first).string(), texts[i]);
    }
    EXPECT_EQ(readFile(target), "[His]\r\nTimes=2\r\n");
    if (c.targetExists) {
        EXPECT_EQ(std::filesystem::status(target).permissions(),
            Perms::owner_read | Perms::owner_write | Perms::group_read);
    }
    EXPECT_EQ(entriesOf(m_dir), names);
    // The target must be alone in its folder, so no temporary file of the write is left there
    // either.
    EXPECT_EQ(entriesOf(m_dir / "real"), std::vector<std::string> { target.filename().string() });
    EXPECT_EQ(SettingsFile(m_path.string()).GetProfileInt("His", "Times", 0), 2);
}

// In "RelativeToItsOwnFolder" the second link lies in "sub" and says "../real/kept.ini". That text
// is right only when read from "sub"; read from the folder of ost.ini it would lead out of the
// test's folder.
INSTANTIATE_TEST_SUITE_P(Links, SettingsFileLink,
    ::testing::Values(LinkCase { "Relative", { { "ost.ini", "real/kept.ini" } }, "real/kept.ini", true },
        LinkCase { "Absolute", { { "ost.ini", "@/real/kept.ini" } }, "real/kept.ini", true },
        LinkCase { "RelativeToItsOwnFolder", { { "ost.ini", "sub/hop" }, { "sub/hop", "../real/kept.ini" } },
            "real/kept.ini", true },
        LinkCase { "Chain", { { "ost.ini", "hop" }, { "hop", "real/kept.ini" } }, "real/kept.ini", true },
        LinkCase { "DanglingGetsItsTarget", { { "ost.ini", "real/new.ini" } }, "real/new.ini", false }),
    [](const auto &info) { return std::string(info.param.name); });

// Bits of the file and of its folder, with what a user who is not root must get. sameInode tells
// whether the file must still be the very same one afterwards.
struct PermissionCase
{
    const char *name;
    Perms file, folder;
    std::string report; // both writes' results and the problem
    bool sameInode;
};

void PrintTo(const PermissionCase &c, std::ostream *os)
{
    *os << c.name;
}

class SettingsFilePermissions : public SettingsFileTest, public ::testing::WithParamInterface<PermissionCase>
{
};

// The file and its folder must both allow the write: a read-only file is left alone even where a rename
// could replace it, and a writable one in a folder that refuses new files is not rewritten in place, as a
// kill in the middle of that would leave the start of the new text before the end of the old.
TEST_P(SettingsFilePermissions, FileIsWrittenOnlyWhereItMayBe)
{
    const auto &c = GetParam();
    const std::string before = "[His]\r\nTimes=1\r\n";
    writeFile(m_path, before);
    std::filesystem::permissions(m_path, c.file);
    // Held open, the old inode cannot be given to the replacement.
    const int original = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    // Remembers the inode before any write. The status is taken from the open descriptor, so it
    // describes the file as it was made above.
    struct stat old = {};
    ASSERT_EQ(::fstat(original, &old), 0);
    std::filesystem::permissions(m_dir, c.folder);
    const auto report = inChild(RunAs::OtherUser, [&] {
        SettingsFile settings(m_path.string());
        // Longer, then shorter, as a rewrite in place would have to grow the file and cut it again.
        std::string seen = std::to_string(settings.WriteProfileInt("His", "Times", 22));
        seen += " " + std::to_string(settings.WriteProfileInt("His", "Times", 3));
        return seen + " " + std::to_string(settings.GetProfileInt("His", "Times", 0)) + " "
            + nameOf(settings.problem());
    });
    // The folder gets its bits back before anything can leave the test, as the clean-up in
    // TearDown has to delete names in it.
    std::filesystem::permissions(m_dir, Perms::owner_all);
    if (!report)
        GTEST_SKIP() << NoOtherUser;
    EXPECT_EQ(*report, c.report);
    // The report starts with the result of the first write. With "1" the file holds the last
    // value, 3; with "0" it holds the old text, although the object still read 3 from memory.
    EXPECT_EQ(readFile(m_path), c.report.starts_with("1") ? "[His]\r\nTimes=3\r\n" : before);
    EXPECT_EQ(inodeOf(m_path) == old.st_ino, c.sameInode);
    ::close(original);
    EXPECT_EQ(entriesOf(m_dir), std::vector<std::string> { "ost.ini" });
}

// In octal these four are 0444, 0666, 0777 and 0555. Owner, group and others get the same rights,
// so the outcome does not depend on whether the child owns the file. The closed folder keeps its
// execute bits, without which no name in it could be opened at all.
constexpr auto ReadOnly = Perms::owner_read | Perms::group_read | Perms::others_read;
constexpr auto Writable = ReadOnly | Perms::owner_write | Perms::group_write | Perms::others_write;
constexpr auto OpenFolder = Perms::all;
constexpr auto ClosedFolder = ReadOnly | Perms::owner_exec | Perms::group_exec | Perms::others_exec;

INSTANTIATE_TEST_SUITE_P(Modes, SettingsFilePermissions,
    ::testing::Values(PermissionCase { "WritableFileOpenFolder", Writable, OpenFolder, "1 1 3 None", false },
        PermissionCase { "WritableFileReadOnlyFolder", Writable, ClosedFolder, "0 0 3 ReadOnly", true },
        PermissionCase { "ReadOnlyFileOpenFolder", ReadOnly, OpenFolder, "0 0 3 ReadOnly", true },
        PermissionCase { "ReadOnlyFileReadOnlyFolder", ReadOnly, ClosedFolder, "0 0 3 ReadOnly", true }),
    [](const auto &info) { return std::string(info.param.name); });

// The values of a write that failed stay in memory (a folder gone takes nothing with it) and reach the
// file with the next write that succeeds. The window tells the user of a problem once, and again only
// after a success in between.
TEST_F(SettingsFileTest, WriteFailureIsToldOnceAndAgainAfterASuccess)
{
    // A folder below the test's own one can be deleted and made again without disturbing the
    // fixture.
    const auto folder = m_dir / "start";
    std::filesystem::create_directory(folder);
    SettingsFile settings((folder / "ost.ini").string());
    ASSERT_TRUE(settings.WriteProfileInt("His", "Times", 1));
    EXPECT_EQ(settings.takeNewProblem(), std::nullopt);

    // Takes away the file together with its folder. The values known so far, the stored Times=1
    // included, must still be read from memory.
    std::filesystem::remove_all(folder);
    EXPECT_FALSE(settings.WriteProfileInt("His", "Other", 2));
    EXPECT_EQ(settings.takeNewProblem(), Problem::WriteFailed);
    EXPECT_EQ(settings.GetProfileInt("His", "Times", 0), 1);
    EXPECT_EQ(settings.GetProfileInt("His", "Other", 0), 2);
    EXPECT_FALSE(settings.WriteProfileInt("His", "Other", 3));
    // The second failure in a row is not told again, though problem() and hasPendingWrites() still
    // show the state.
    EXPECT_EQ(settings.takeNewProblem(), std::nullopt);
    EXPECT_EQ(settings.problem(), Problem::WriteFailed);
    EXPECT_TRUE(settings.hasPendingWrites());

    std::filesystem::create_directory(folder);
    // One write that succeeds stores the whole document again: the Times from before, the last
    // value of Other, which is 3, and Third. It also clears the problem, and that is what lets the
    // next failure be told anew.
    EXPECT_TRUE(settings.WriteProfileInt("His", "Third", 4));
    EXPECT_EQ(settings.takeNewProblem(), std::nullopt);
    EXPECT_EQ(settings.problem(), Problem::None);
    EXPECT_FALSE(settings.hasPendingWrites());
    EXPECT_EQ(readFile(folder / "ost.ini"), "[His]\r\nTimes=1\r\nOther=3\r\nThird=4\r\n");

    std::filesystem::remove_all(folder);
    EXPECT_FALSE(settings.WriteProfileInt("His", "Times", 5));
    EXPECT_EQ(settings.takeNewProblem(), Problem::WriteFailed);
}

// A small file system of its own, to fill up. Mounting needs root; elsewhere the tests skip.
class SettingsFileOnAFullDisk : public SettingsFileTest
{
protected:
    // The base has to run first, as it makes the folder in which the disk is mounted. Afterwards
    // m_path points into the mounted disk. The outer folder is opened too, because a child running
    // as another user must pass through it to reach the file.
    void SetUp() override
    {
        SettingsFileTest::SetUp();
        m_disk = m_dir / "disk";
        std::filesystem::create_directory(m_disk);
        // Skipping here leaves SetUp early, and TearDown still runs. m_mounted is not set by then,
        // so nothing is unmounted that was not mounted.
        if (::mount("tmpfs", m_disk.c_str(), "tmpfs", 0, "size=64k,mode=0777") != 0)
            GTEST_SKIP() << "cannot mount a small tmpfs";
        m_mounted = true;
        m_path = m_disk / "ost.ini";
        writeFile(m_path, "[His]\r\nTimes=1\r\n");
        std::filesystem::permissions(m_dir, Perms::all);
    }
    // The disk is unmounted before the base deletes the folder, as a mount point in use cannot be
    // removed.
    void TearDown() override
    {
        if (m_mounted)
            ::umount(m_disk.c_str());
        SettingsFileTest::TearDown();
    }

    // Writes to a file until the disk is full.
    void fill() const
    {
        // Each block is flushed at once, so a full disk stops the loop at the block that did not
        // fit and not later from the stream's buffer. The loop ends after 64 blocks of 4096 bytes
        // at the latest, 256 KiB, which is four times the size of the disk.
        std::ofstream filler(m_disk / "filler", std::ios::binary | std::ios::app);
        const std::string block(4096, 'f');
        for (int i = 0; i < 64 && filler.write(block.data(), block.size()).flush(); ++i) { }
    }
    void unfill() const { std::filesystem::remove(m_disk / "filler"); }

    std::filesystem::path m_disk;
    bool m_mounted = false;
};

TEST_F(SettingsFileOnAFullDisk, FailedReplacementLeavesTheFileAndKeepsTheValues)
{
    // Long enough to need several blocks, so it cannot slip into space the filler left in a block
    // already in use.
    const std::string longValue(16000, 'x');
    SettingsFile settings(m_path.string());
    fill();
    EXPECT_FALSE(settings.WriteProfileString("His", "Long", longValue));
    EXPECT_EQ(settings.takeNewProblem(), Problem::WriteFailed);
    EXPECT_EQ(readFile(m_path), "[His]\r\nTimes=1\r\n");
    // The attempt that failed must also clear away its own unfinished file, which would go on
    // taking up room.
    EXPECT_EQ(entriesOf(m_disk), (std::vector<std::string> { "filler", "ost.ini" }));
    EXPECT_EQ(settings.GetProfileString("His", "Long", ""), longValue);

    unfill();
    // With room again, this small write brings the long value along. It stands after Times in the
    // file because it was added as a new key.
    EXPECT_TRUE(settings.WriteProfileInt("His", "Times", 2));
    EXPECT_EQ(readFile(m_path), "[His]\r\nTimes=2\r\nLong=" + longValue + "\r\n");
    EXPECT_EQ(settings.takeNewProblem(), std::nullopt);
}

// A writable file in a folder that refuses new names is not rewritten in place, full disk or not.
TEST_F(SettingsFileOnAFullDisk, WritableFileInAClosedFolderIsLeftAsItWas)
{
    std::filesystem::permissions(m_path, Writable);
    fill();
    // The folder is closed after the disk has been filled, as the filler is a new name in it.
    std::filesystem::permissions(m_disk, ClosedFolder);
    const auto report = inChild(RunAs::OtherUser, [&] {
        SettingsFile settings(m_path.string());
        const bool written = settings.WriteProfileString("His", "Long", std::string(16000, 'x'));
        return std::to_string(written) + " " + nameOf(settings.takeNewProblem());
    });
    std::filesystem::permissions(m_disk, Perms::all);
    if (!report)
        GTEST_SKIP() << NoOtherUser;
    // The answer is ReadOnly and not WriteFailed: the folder refuses the new file before the lack
    // of space comes into play.
    EXPECT_EQ(*report, "0 ReadOnly");
    EXPECT_EQ(readFile(m_path), "[His]\r\nTimes=1\r\n");
}

// A burst of writes (one per keystroke) costs one replacement of the file, at the owner's flush, and
// leaves the bytes the writes one by one would have left.
TEST_F(SettingsFileTest, DeferredWritesStayInMemoryUntilFlushed)
{
    const auto oneByOne = m_dir / "one-by-one.ini";
    writeFile(oneByOne, "; mine\r\n[His]\r\nTimes=1\r\n");
    writeFile(m_path, "; mine\r\n[His]\r\nTimes=1\r\n");
    // The same writes serve both files: the sample, then 300 values for one key, from "t0" to
    // "t299". The first object stores them as they come, the second holds them back.
    const auto burst = [](SettingsFile &settings) {
        writeSample(settings);
        for (int i = 0; i < 300; ++i)
            settings.WriteProfileString("Get_Data", "Data_Title", "t" + std::to_string(i));
    };
    {
        SettingsFile settings(oneByOne.string());
        burst(settings);
    }

    SettingsFile settings(m_path.string());
    SettingsFile other(m_path.string());
    settings.setDeferredWrites(true);
    // Taken before the burst: the same inode after it shows that none of the writes touched the
    // file.
    const auto inode = inodeOf(m_path);
    burst(settings);
    EXPECT_TRUE(settings.hasPendingWrites());
    EXPECT_EQ(readFile(m_path), "; mine\r\n[His]\r\nTimes=1\r\n");
    EXPECT_EQ(inodeOf(m_path), inode);
    EXPECT_EQ(settings.GetProfileString("Get_Data", "Data_Title", ""), "t299");
    EXPECT_EQ(settings.GetProfileInt("His", "Times", 0), 3);
    EXPECT_EQ(other.GetProfileInt("His", "Times", 0), 1);

    EXPECT_TRUE(settings.flush());
    EXPECT_FALSE(settings.hasPendingWrites());
    EXPECT_EQ(readFile(m_path), readFile(oneByOne));
    EXPECT_EQ(other.GetProfileInt("His", "Times", 0), 3);
    // The inode after the first flush is the mark for the second one, which has nothing pending
    // and must succeed without replacing the file.
    const auto flushed = inodeOf(m_path);
    EXPECT_TRUE(settings.flush());
    EXPECT_EQ(inodeOf(m_path), flushed);
    EXPECT_EQ(entriesOf(m_dir), (std::vector<std::string> { "one-by-one.ini", "ost.ini" }));
}

// A file changed on disk behind pending writes (put back from a backup, say) is not written over: the
// flush takes the file as it is now and applies this object's writes to it. A key this object wrote keeps
// its value, also where the write repeated the value held; every other key takes the file's.
TEST_F(SettingsFileTest, DeferredObjectMergesAChangeMadeOutsideBehindItsPendingWrites)
{
    writeFile(m_path, "[His]\r\nTimes=1\r\n\r\n[Get_Data]\r\nData_Title=old\r\nb_DA=1\r\n");
    SettingsFile settings(m_path.string());
    settings.setDeferredWrites(true);
    settings.WriteProfileString("Get_Data", "Data_Title", "mine");
    settings.WriteProfileString("Get_Data", "Data_Title", "mine again");
    // Repeats the value held while other writes are pending. It still counts as this object's own
    // write, so the merge puts 1 over the 0 in the restored file.
    settings.WriteProfileInt("Get_Data", "b_DA", 1);
    settings.WriteProfileString("Get_Data", "New", "n");
    writeFile(m_path, "; restored\r\n[Get_Data]\r\nb_DA=0\r\ndata_title=theirs\r\n\r\n[His]\r\nTimes=22\r\n");
    // Reads keep to memory while writes are pending, so the 22 on disk does not show until the
    // flush has merged it in.
    EXPECT_EQ(settings.GetProfileInt("His", "Times", 0), 1);
    EXPECT_EQ(settings.GetProfileString("Get_Data", "Data_Title", ""), "mine again");
    ASSERT_TRUE(settings.flush());
    // The restored file gives the order, the comment and the spelling "data_title"; this object
    // gives the values of the three keys it wrote. "New" goes after the last key of its section,
    // and Times, which was not written here, stays 22.
    EXPECT_EQ(readFile(m_path),
        "; restored\r\n[Get_Data]\r\nb_DA=1\r\ndata_title=mine again\r\nNew=n\r\n\r\n[His]\r\nTimes=22\r\n");
    EXPECT_EQ(settings.GetProfileInt("His", "Times", 0), 22);
    EXPECT_FALSE(settings.hasPendingWrites());

    // With nothing pending, a change made outside is read as in write-through mode.
    ASSERT_TRUE(SettingsFile(m_path.string()).WriteProfileInt("His", "Times", 5));
    EXPECT_EQ(settings.GetProfileInt("His", "Times", 0), 5);
}

// In deferred mode the end of a batch stores nothing and still gives true. A flush inside nested
// batches is not carried out on the spot either: it gives true, the file appears when the outer
// batch ends, and it then also holds the x from the earlier batch.
TEST_F(SettingsFileTest, DeferredBatchStoresOnlyWhenFlushedInside)
{
    SettingsFile settings(m_path.string());
    settings.setDeferredWrites(true);
    {
        SettingsFile::Batch batch(settings);
        settings.WriteProfileInt("A", "x", 1);
        EXPECT_TRUE(batch.end());
    }
    EXPECT_FALSE(std::filesystem::exists(m_path));
    {
        SettingsFile::Batch outer(settings);
        {
            SettingsFile::Batch inner(settings);
            settings.WriteProfileInt("A", "y", 2);
            EXPECT_TRUE(settings.flush());
        }
        EXPECT_FALSE(std::filesystem::exists(m_path));
        EXPECT_TRUE(outer.end());
    }
    EXPECT_EQ(readFile(m_path), "[A]\r\nx=1\r\ny=2\r\n");
    EXPECT_FALSE(settings.hasPendingWrites());
}

namespace {

// A pid no process has: one above the largest the system gives.
pid_t pidOfNoProcess()
{
    std::ifstream in("/proc/sys/kernel/pid_max");
    // Used when the file cannot be opened: a stream that has already failed extracts nothing and
    // leaves the variable as it is.
    long long largest = 4194304;
    in >> largest;
    return static_cast<pid_t>(largest + 1);
}

// The pid of a child that has ended and been reaped, as a killed writer's is.
pid_t pidOfAProcessThatEnded()
{
    // The wait below is needed for the result to hold, as the pid of a child that has ended stays
    // taken until the child is reaped.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

} // namespace

// The parameter tells whether the object's first look at the file is a write (true) or a read
// (false).
class SettingsFileTemporaries : public SettingsFileTest, public ::testing::WithParamInterface<bool>
{
};

// A writer killed during a save leaves "ost.ini.tmp-<pid>-XXXXXX" behind. An object's first look at the
// file, a read or a write, removes those whose writer is no longer running, and nothing else: not a live
// writer's, not the old unnumbered form, not a name of another shape, a link, a folder or a file of
// another user.
TEST_P(SettingsFileTemporaries, FirstLookRemovesOnlyThoseOfWritersThatAreGone)
{
    const bool firstLookIsAWrite = GetParam();
    writeFile(m_path, "[His]\r\nTimes=1\r\n");
    const auto gone = std::to_string(pidOfAProcessThatEnded());
    const auto none = std::to_string(pidOfNoProcess());
    const auto self = std::to_string(::getpid());
    // The two names that fit the pattern and whose writer does not exist: one pid was in use until
    // just now, the other lies above the largest the system gives.
    const std::vector<std::string> stale
        = { "ost.ini.tmp-" + gone + "-a1B2c3", "ost.ini.tmp-" + none + "-zzzzzz" };
    // Each name fails in one respect: a writer that runs (this process, and pid 1), no pid, a last
    // part of five or seven characters, a pid with a leading zero, a second dash, a dot in the
    // last part, a number too large for a pid, a missing dash, another file's name, a capital
    // letter, or a letter within the pid.
    std::vector<std::string> kept = { "ost.ini", "ost.ini.tmp-" + self + "-abcdef", "ost.ini.tmp-1-abcdef",
        "ost.ini.tmp-AbC123", "ost.ini.tmp-" + gone + "-abcde", "ost.ini.tmp-" + gone + "-abcdefg",
        "ost.ini.tmp-0" + gone + "-abcdef", "ost.ini.tmp--" + gone + "-abcdef",
        "ost.ini.tmp-" + gone + "-abc.ef", "ost.ini.tmp-99999999999-abcdef", "ost.ini.tmp-" + gone + "abcdef",
        "other.ini.tmp-" + gone + "-abcdef", "Ost.ini.tmp-" + gone + "-abcdef", "ost.ini.tmp-12a4-abcdef",
        "victim" };
    for (const auto &name : stale)
        writeFile(m_dir / name, "[His]\r\nTimes=0\r\n");
    for (const auto &name : kept)
        if (name != "ost.ini")
            writeFile(m_dir / name, "kept");
    // "linked", "folder" and "nobody" have six letters each, so these names fit the pattern in
    // full. It is the kind of entry, or its owner, that must save them from removal.
    const std::string link = "ost.ini.tmp-" + gone + "-linked";
    std::filesystem::create_symlink("victim", m_dir / link);
    const std::string folder = "ost.ini.tmp-" + gone + "-folder";
    std::filesystem::create_directory(m_dir / folder);
    kept.insert(kept.end(), { link, folder });
    // Giving a file to another user takes root, so this entry is added only then.
    if (::geteuid() == 0) {
        const std::string others = "ost.ini.tmp-" + gone + "-nobody";
        writeFile(m_dir / others, "theirs");
        ASSERT_EQ(::chown((m_dir / others).c_str(), OtherUid, OtherUid), 0);
        kept.push_back(others);
    }
    std::sort(kept.begin(), kept.end());

    SettingsFile settings(m_path.string());
    // Either way the listing that follows must match, so a write may not leave a temporary of its
    // own behind.
    if (firstLookIsAWrite)
        ASSERT_TRUE(settings.WriteProfileInt("His", "Times", 2));
    else
        EXPECT_EQ(settings.GetProfileInt("His", "Times", 0), 1);
    EXPECT_EQ(entriesOf(m_dir), kept);
    EXPECT_EQ(readFile(m_dir / "victim"), "kept");
}

INSTANTIATE_TEST_SUITE_P(FirstLook, SettingsFileTemporaries, ::testing::Values(false, true),
    [](const auto &info) { return std::string(info.param ? "Write" : "Read"); });

// Where ost.ini is a link, the temporaries are made, and cleared, beside the file it leads to.
TEST_F(SettingsFileTest, TemporariesAreClearedBesideTheLinkedFile)
{
    std::filesystem::create_directory(m_dir / "real");
    writeFile(m_dir / "real" / "kept.ini", "[His]\r\nTimes=1\r\n");
    std::filesystem::create_symlink("real/kept.ini", m_path);
    // The name is built from "kept.ini", the file the link leads to, and not from the link's own
    // name.
    const auto stale = "kept.ini.tmp-" + std::to_string(pidOfNoProcess()) + "-abcdef";
    writeFile(m_dir / "real" / stale, "");
    EXPECT_EQ(SettingsFile(m_path.string()).GetProfileInt("His", "Times", 0), 1);
    EXPECT_EQ(entriesOf(m_dir / "real"), std::vector<std::string> { "kept.ini" });
}

// A write of the value already held changes nothing the file lacks, so it does not hide a later write of
// another object from this one's reads, nor take it back at this one's next store.
TEST_F(SettingsFileTest, WriteOfTheHeldValueDoesNotHideAnotherObjectsWrite)
{
    SettingsFile mainWindow(m_path.string());
    ASSERT_TRUE(mainWindow.WriteProfileInt("Get_Data", "b_DA", 1));
    ASSERT_TRUE(mainWindow.WriteProfileInt("Get_Data", "b_DA", 1));
    ASSERT_TRUE(SettingsFile(m_path.string()).WriteProfileInt("Get_Data", "b_DA", 0));
    EXPECT_EQ(mainWindow.GetProfileInt("Get_Data", "b_DA", -1), 0);
    ASSERT_TRUE(mainWindow.WriteProfileInt("His", "Times", 2));
    EXPECT_EQ(readFile(m_path), "[Get_Data]\r\nb_DA=0\r\n\r\n[His]\r\nTimes=2\r\n");
}

// Section, key of the item count, and the start of the item keys, to which the index is added: the
// third item is stored under "List for Link_Data2".
const ListKeys LinkListKeys { "Link_Data", "count", "List for Link_Data" };

// The declared list is merged as a set: what this object added and removed since its last store is applied
// to the list the file holds now, which keeps every other item of its own. Key by key, the restored list
// would have lost the items at the indexes this object wrote.
TEST_F(SettingsFileTest, DeclaredListIsMergedWithAListPutBackAsASet)
{
    // The starting point for the merge is the list a, b, c. The writes below turn it into a, c, n,
    // which amounts to removing b and adding n; that c moves from index 2 to 1 is no change of the
    // set.
    writeFile(m_path,
        "[Link_Data]\r\ncount=3\r\nList for Link_Data0=a\r\nList for Link_Data1=b\r\n"
        "List for Link_Data2=c\r\nb_Added=1\r\n");
    SettingsFile settings(m_path.string());
    settings.setDeferredWrites(true);
    settings.setListKeys(LinkListKeys);
    // b removed, n added.
    settings.WriteProfileInt("Link_Data", "count", 3);
    settings.WriteProfileString("Link_Data", "List for Link_Data0", "a");
    settings.WriteProfileString("Link_Data", "List for Link_Data1", "c");
    settings.WriteProfileString("Link_Data", "List for Link_Data2", "n");
    settings.WriteProfileInt("Link_Data", "b_Added", 0);
    writeFile(m_path,
        "[Link_Data]\r\ncount=5\r\nList for Link_Data0=b\r\nList for Link_Data1=x\r\n"
        "List for Link_Data2=a\r\nList for Link_Data3=y\r\nList for Link_Data4=b\r\nb_Added=1\r\n");
    EXPECT_EQ(settings.readList(LinkListKeys).items, (std::vector<std::string> { "a", "c", "n" }));
    // The counter is compared before and after the flush, so that a merge which changes the list
    // can be noticed from outside; it must rise by one.
    const auto changes = settings.listChanges();

    ASSERT_TRUE(settings.flush());
    // The file came to hold b, x, a, y, b. Taking out b in both places and adding n leaves a, n,
    // x, y, so count is 4. c is not brought back: this object did not add it, and the restored
    // list lacks it. The old item at index 4 stays in the file but lies past the count, so
    // readList does not return it.
    EXPECT_EQ(readFile(m_path),
        "[Link_Data]\r\ncount=4\r\nList for Link_Data0=a\r\nList for Link_Data1=n\r\n"
        "List for Link_Data2=x\r\nList for Link_Data3=y\r\nList for Link_Data4=b\r\nb_Added=0\r\n");
    EXPECT_EQ(settings.listChanges(), changes + 1);
    EXPECT_EQ(settings.readList(LinkListKeys).items, (std::vector<std::string> { "a", "n", "x", "y" }));
    EXPECT_FALSE(settings.hasPendingWrites());
}

// Asked to, the object looks at the file behind its pending writes, merging them in; the file is written
// only at the store.
TEST_F(SettingsFileTest, RereadIfChangedMergesBehindPendingWrites)
{
    writeFile(m_path, "[His]\r\nTimes=1\r\n");
    SettingsFile settings(m_path.string());
    settings.setDeferredWrites(true);
    settings.WriteProfileString("Get_Data", "Data_Title", "mine");
    // The result tells whether the file could be taken, not whether it had changed: here it is
    // unchanged and the answer is true, while the folder put in its place further down gives
    // false.
    EXPECT_TRUE(settings.rereadIfChanged());
    writeFile(m_path, "[His]\r\nTimes=22\r\n");
    EXPECT_EQ(settings.GetProfileInt("His", "Times", 0), 1);
    EXPECT_TRUE(settings.rereadIfChanged());
    EXPECT_EQ(settings.GetProfileInt("His", "Times", 0), 22);
    EXPECT_EQ(settings.GetProfileString("Get_Data", "Data_Title", ""), "mine");
    EXPECT_TRUE(settings.hasPendingWrites());
    EXPECT_EQ(readFile(m_path), "[His]\r\nTimes=22\r\n");

    // A folder now holds the name, so neither the look nor the flush can succeed, and the problem
    // is named.
    std::filesystem::remove(m_path);
    std::filesystem::create_directory(m_path);
    EXPECT_FALSE(settings.rereadIfChanged());
    EXPECT_EQ(settings.problem(), Problem::NotAFile);
    EXPECT_FALSE(settings.flush());
}

// A file put back that already holds every value written meanwhile is not written again.
TEST_F(SettingsFileTest, FlushToAFileThatCameToHoldTheSameWritesNothing)
{
    writeFile(m_path, "[His]\r\nTimes=1\r\n");
    SettingsFile settings(m_path.string());
    settings.setDeferredWrites(true);
    settings.WriteProfileInt("His", "Times", 5);
    writeFile(m_path, "; restored\r\n[His]\r\nTimes=5\r\n");
    // Taken after the file was put back, so it is the inode of the restored file that the flush
    // has to leave in place. With Times=5 already there, merging the pending write gives the text
    // the file has, comment included, and the write is no longer pending.
    const auto inode = inodeOf(m_path);
    EXPECT_TRUE(settings.flush());
    EXPECT_FALSE(settings.hasPendingWrites());
    EXPECT_EQ(inodeOf(m_path), inode);
    EXPECT_EQ(readFile(m_path), "; restored\r\n[His]\r\nTimes=5\r\n");
}
