// The command line of ostrel: the options, the bytes of the paths given, and the help's folder lines.
#include "app/commandline.h"
#include "store/cp932.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ostrel;

namespace {

struct Arguments
{
    explicit Arguments(std::vector<std::string> given)
        : texts(std::move(given))
    {
        texts.insert(texts.begin(), "ostrel");
        for (std::string &text : texts)
            pointers.push_back(text.data());
    }
    int argc() { return static_cast<int>(pointers.size()); }
    char **argv() { return pointers.data(); }

    std::vector<std::string> texts;
    std::vector<char *> pointers;
};

TEST(CommandLine, PathsAreTakenAsTheirBytes)
{
    const std::string cp932Folder = "/data/\x93\xE0\x89\xC8"; // 内科 in CP932: not UTF-8
    const struct
    {
        const char *name;
        std::vector<std::string> arguments;
        std::optional<std::string> folder, settings;
    } cases[] = {
        { "none", {}, std::nullopt, std::nullopt },
        { "a separate value", { "--folder", cp932Folder }, cp932Folder, std::nullopt },
        { "an attached value", { "--settings=/tmp/a b.ini" }, std::nullopt, "/tmp/a b.ini" },
        { "the last one wins", { "--folder", "/one", "--folder=/two" }, "/two", std::nullopt },
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        Arguments arguments(c.arguments);
        const app::CommandLine line = app::parseCommandLine(arguments.argc(), arguments.argv());
        EXPECT_FALSE(line.exitCode.has_value());
        EXPECT_EQ(line.folders.folder, c.folder);
        EXPECT_EQ(line.folders.settings, c.settings);
    }
}

TEST(CommandLine, VersionEndsTheRunAndMistakesEndItWithAnError)
{
    const struct
    {
        std::vector<std::string> arguments;
        int exitCode;
    } cases[] = {
        { { "--version" }, 0 },
        { { "--no-such-option" }, 2 },
        { { "--folder" }, 2 },
        { { "stray" }, 2 },
    };
    for (auto c : cases) {
        Arguments arguments(c.arguments);
        EXPECT_EQ(app::parseCommandLine(arguments.argc(), arguments.argv()).exitCode, c.exitCode)
            << c.arguments.front();
    }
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
    EXPECT_NE(text.find("dictionary folders: /home/u/.local/share/ostrel/\n"), std::string::npos);
    EXPECT_NE(text.find("settings file:      /home/u/.config/ostrel/ost.ini\n"), std::string::npos);
    // A settings file saved elsewhere at exit is started on with --settings.
    EXPECT_NE(text.find("links in another file; --settings FILE starts it on that file."), std::string::npos);
}

// --settings names the settings file whatever the run's folders, portable or installed.
TEST(CommandLine, SettingsNamesTheFileOfTheRun)
{
    Arguments arguments({ "--settings", "/media/stick/saved.ini" });
    const app::CommandLine line = app::parseCommandLine(arguments.argc(), arguments.argv());
    for (const char *program : { "/opt/ostrel/ostrel", "/usr/bin/ostrel" }) {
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
