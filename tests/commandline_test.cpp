// The command line of ostrel: the options, the bytes of the paths given, and the help's folder lines.
#include "app/commandline.h"
#include "app/termrequest.h"
#include "store/cp932.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ostrel;

namespace {

// Runs argument lists through app::parseCommandLine and compares what comes back: the folders, the
// exit code, the help flag and the look-up request. The functions that take over from there, such
// as requestedTerm932, chooseRunFolders, helpText and folderProblemText932, are called directly
// with values built by hand. Most tests walk a table of cases and name the failing one in the
// message. Arguments turns a list of strings into the argc and argv of a main function; it owns
// the characters, so it has to outlive the parse and stay where it was built.
struct Arguments
{
    explicit Arguments(std::vector<std::string> given)
        : texts(std::move(given))
    {
        // The program name stands first, as in a real argv. It has to go in before the pointers
        // are taken: an insert moves the strings, and a short string keeps its characters inside
        // itself, so earlier pointers would dangle.
        texts.insert(texts.begin(), "ostrel");
        for (std::string &text : texts)
            pointers.push_back(text.data());
    }
    // Counts the program name too: { "--folder", "/one" } gives 3.
    int argc() { return static_cast<int>(pointers.size()); }
    char **argv() { return pointers.data(); }

    std::vector<std::string> texts;
    // Point into texts and own nothing; a change to texts after construction would invalidate
    // them.
    std::vector<char *> pointers;
};

TEST(CommandLine, PathsAreTakenAsTheirBytes)
{
    const std::string cp932Folder = "/data/\x93\xE0\x89\xC8"; // 内科 in CP932: not UTF-8
    const struct
    {
        const char *name;
        std::vector<std::string> arguments;
        // No value means the option was not given, which is not the same as an empty path.
        std::optional<std::string> folder, settings;
    } cases[] = {
        { "none", {}, std::nullopt, std::nullopt },
        { "a separate value", { "--folder", cp932Folder }, cp932Folder, std::nullopt },
        { "an attached value", { "--settings=/tmp/a b.ini" }, std::nullopt, "/tmp/a b.ini" },
        { "the last one wins", { "--folder", "/one", "--folder=/two" }, "/two", std::nullopt },
        { "one dash, as Qt's options", { "-folder", "/one", "-settings=/s.ini" }, "/one", "/s.ini" },
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        Arguments arguments(c.arguments);
        const app::CommandLine line = app::parseCommandLine(arguments.argc(), arguments.argv());
        EXPECT_FALSE(line.exitCode.has_value());
        // Compares optionals, so a folder that should be absent fails as well as a wrong one. With
        // "--folder /one --folder=/two" the result is "/two", whichever way each value was
        // attached.
        EXPECT_EQ(line.folders.folder, c.folder);
        EXPECT_EQ(line.folders.settings, c.settings);
    }
}

TEST(CommandLine, VersionEndsTheRunAndMistakesEndItWithAnError)
{
    const struct
    {
        std::vector<std::string> arguments;
        // 0 for a run that did what was asked, 2 for a mistake: an unknown option, an option
        // without its value, or a text next to --selection.
        int exitCode;
    } cases[] = {
        { { "--version" }, 0 },
        { { "--no-such-option" }, 2 },
        { { "--folder" }, 2 },
        { { "--selection", "stray" }, 2 },
    };
    for (auto c : cases) {
        Arguments arguments(c.arguments);
        // An empty optional equals no number, so a parse that lets the run go on fails here too.
        EXPECT_EQ(app::parseCommandLine(arguments.argc(), arguments.argv()).exitCode, c.exitCode)
            << c.arguments.front();
    }
    // Help does not end the run in the parser: it only raises a flag, and the text comes from
    // helpText, which needs the folders of the run.
    Arguments help({ "--help" });
    const app::CommandLine line = app::parseCommandLine(help.argc(), help.argv());
    EXPECT_TRUE(line.help);
    EXPECT_FALSE(line.exitCode.has_value());
}

TEST(CommandLine, HelpTellsTheFoldersThisRunWouldUse)
{
    app::RunFolders folders;
    folders.programFolder = "/home/u/.local/share/ostrel/";
    folders.settingsFile = "/home/u/.config/ostrel/ost.ini";
    const std::string text = app::helpText(folders);
    EXPECT_NE(text.find("--folder <DIR>"), std::string::npos);
    EXPECT_NE(text.find("--settings <FILE>"), std::string::npos);
    // The line feed belongs to the fragment, so nothing may follow the path on its line.
    EXPECT_NE(text.find("dictionary folders: /home/u/.local/share/ostrel/\n"), std::string::npos);
    EXPECT_NE(text.find("settings file:      /home/u/.config/ostrel/ost.ini\n"), std::string::npos);
    // A settings file saved elsewhere at exit is started on with --settings.
    EXPECT_NE(text.find("links in another file; --settings FILE starts it on that file."), std::string::npos);
}

TEST(CommandLine, TextAndSelectionAskForALookUp)
{
    using Kind = platform::InstanceRequest::Kind;
    const struct
    {
        std::vector<std::string> arguments;
        Kind kind;
        // Several words are joined by one space ("heart", "failure" gives "heart failure"), and of
        // a text with line feeds the first line is kept, trimmed. After "--" even "--folder" is a
        // term.
        std::string text;
    } cases[] = {
        { {}, Kind::Show, "" },
        { { "心筋梗塞" }, Kind::Term, "心筋梗塞" },
        { { "heart", "failure" }, Kind::Term, "heart failure" },
        { { " 心筋梗塞\n冠動脈" }, Kind::Term, "心筋梗塞" },
        { { "--folder", "/d", "AST", "--settings=/s.ini" }, Kind::Term, "AST" },
        { { "--", "--folder" }, Kind::Term, "--folder" },
        { { "--selection" }, Kind::Selection, "" },
        // Qt's own options, with their values, are left to QApplication and are no TEXT.
        { { "-platform", "offscreen", "-style=fusion", "-reverse", "心筋梗塞" }, Kind::Term, "心筋梗塞" },
        { { "--platform", "xcb", "-qwindowgeometry", "800x600", "--selection" }, Kind::Selection, "" },
    };
    for (auto c : cases) {
        Arguments arguments(c.arguments);
        const app::CommandLine line = app::parseCommandLine(arguments.argc(), arguments.argv());
        EXPECT_FALSE(line.exitCode.has_value()) << c.text;
        // For the row with "-platform offscreen -style=fusion -reverse" the parser must know which
        // options take the next argument: "offscreen" goes with -platform, while -reverse takes
        // nothing, so the word after it is the term.
        EXPECT_EQ(line.request.kind, c.kind) << c.text;
        EXPECT_EQ(line.request.text, c.text);
    }
}

TEST(TermRequest, TheFirstLineTrimmedAndCutAtACharacter)
{
    const std::string heart = cp932::fromUtf8("心筋梗塞");
    const struct
    {
        const char *name;
        std::string utf8;
        std::string term932;
    } cases[] = {
        { "as typed", "心筋梗塞", heart },
        { "white space around", " \t心筋梗塞\r\n", heart },
        { "ideographic and no-break spaces", "\u3000心筋梗塞\u00A0", heart },
        { "the first line of several", "心筋梗塞\n冠動脈が詰まる。\n", heart },
        { "blank lines before it", "\n \r\n心筋梗塞 \nx", heart },
        { "inner spaces stay", "heart  failure", "heart  failure" },
        { "nothing but white space", " \u3000\n\t", "" },
        { "a character CP932 lacks, as a dictionary file's", "\U0001F600x",
            "\x81\xAC"
            "x" },
        { "a character the mapping table holds", "1\u301C2",
            "1\x81\x60"
            "2" },
        { "255 single bytes", std::string(300, 'a'), std::string(255, 'a') },
        // 128 double-byte characters are 256 bytes: the last one does not fit and is not split.
        { "no half character",
            [] {
                std::string s;
                for (int i = 0; i < 128; ++i)
                    s += "心";
                return s;
            }(),
            [] {
                // 127 characters make 254 bytes; the byte still free stays unused, as half a
                // character would be broken text.
                std::string s;
                for (int i = 0; i < 127; ++i)
                    s += "\x90\x53";
                return s;
            }() },
        { "a half-width kana of one byte", std::string(254, 'a') + "ｱ心", std::string(254, 'a') + "\xB1" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::requestedTerm932(c.utf8), c.term932);
        // The limit counts CP932 bytes, not characters: after 254 letters the one-byte ｱ fills
        // byte 255 and 心 has no room.
        EXPECT_LE(app::requestedTerm932(c.utf8).size(), app::MaxRequestedTermBytes);
    }
    // What a second start sends stays short whatever it was given: 255 characters at most.
    EXPECT_EQ(app::requestedTermUtf8(std::string(100000, 'x')).size(), 255u);
    EXPECT_EQ(app::requestedTermUtf8(std::string(300, 'x') + "\n"), std::string(255, 'x'));
}

// --settings names the settings file whatever the run's folders, portable or installed.
TEST(CommandLine, SettingsNamesTheFileOfTheRun)
{
    Arguments arguments({ "--settings", "/media/stick/saved.ini" });
    const app::CommandLine line = app::parseCommandLine(arguments.argc(), arguments.argv());
    for (const char *program : { "/opt/ostrel/ostrel", "/usr/bin/ostrel" }) {
        // The look-up function passed last answers nullptr to whatever it is asked, so the result
        // rests on the arguments alone. Both program paths must give the same settings file.
        const app::RunFolders folders = app::chooseRunFolders(
            program, line.folders, "/home/u/work", [](const char *) -> const char * { return nullptr; });
        EXPECT_EQ(folders.settingsFile, "/media/stick/saved.ini") << program;
    }
}

} // namespace

TEST(CommandLine, FolderProblemsAreToldInJapaneseWithTheFolder)
{
    using Kind = app::FolderProblem::Kind;
    // The window's message names the folder as the window shows names: a UTF-8 name becomes CP932.
    const std::string folder = cp932::fromUtf8("フォルダ「/data/内科/」");
    const struct
    {
        // Kind, folder and reason; the reason is filled in only for CannotMake, whose text shows
        // it between full-width brackets.
        app::FolderProblem problem;
        std::string text;
    } cases[] = {
        { { Kind::NoSuchFolder, "/data/内科/", {} }, folder + cp932::fromUtf8("がありません。") },
        { { Kind::NoDictionary, "/data/内科/", {} },
            folder + cp932::fromUtf8("に dic フォルダがないため、辞書を読み込めません。") },
        { { Kind::CannotMake, "/data/内科/", "Permission denied" },
            folder + cp932::fromUtf8("を作成できません（Permission denied）。") },
    };
    for (const auto &c : cases)
        EXPECT_EQ(app::folderProblemText932(c.problem), c.text) << app::describeFolderProblem(c.problem);
}
