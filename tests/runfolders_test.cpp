// Which folders a run uses, portable beside its dictionary or installed, and the first start of an
// installed copy.
#include "app/runfolders.h"

#include "tempfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

using namespace ostrel::app;
using ostrel::testing::TempFolder;

namespace {

// The returned callable owns a copy of the map, so a caller may pass a temporary such as
// `environmentOf({})`. The pointers it hands out point into that copy and are valid only while the
// callable holding it lives.
Environment environmentOf(const std::map<std::string, std::string> &variables)
{
    // An unset variable gives a null pointer, as getenv does, while one set to "" gives an empty
    // string; the cases below use both.
    return [variables](const char *name) -> const char * {
        const auto found = variables.find(name);
        return found == variables.end() ? nullptr : found->second.c_str();
    };
}

// Only the folder tree differs between the two programs: `dic` stands beside the portable one and
// not beside the installed one. Folders such as /data and /my/dict are just compared as text,
// since choosing folders does not require them to exist; prepareRunFolders reports a missing one.
TEST(RunFolders, PortableBesideItsDictionaryAndInstalledUnderTheUsersFolders)
{
    TempFolder top;
    top.makeFolder("portable/dic");
    top.makeFolder("usr/bin");
    const std::string portable = top.path() + "portable/ostrel";
    const std::string installed = top.path() + "usr/bin/ostrel";
    const std::string home = top.path() + "home";
    const struct
    {
        const char *name;
        std::string program;
        FolderOptions options;
        std::map<std::string, std::string> environment;
        // Expected results. The program folder ends in a slash even where the option or variable
        // had none: "/my/dict" gives "/my/dict/".
        std::string programFolder, settingsFile;
    } cases[] = {
        { "portable: the program's folder and ost.ini where it starts", portable, {}, { { "HOME", home } },
            top.path() + "portable/", "/start/ost.ini" },
        { "installed: the XDG defaults", installed, {}, { { "HOME", home } }, home + "/.local/share/ostrel/",
            home + "/.config/ostrel/ost.ini" },
        { "installed: the XDG variables", installed, {},
            { { "HOME", home }, { "XDG_DATA_HOME", "/data" }, { "XDG_CONFIG_HOME", "/config/" } },
            "/data/ostrel/", "/config/ostrel/ost.ini" },
        { "installed: a relative XDG variable is ignored", installed, {},
            { { "HOME", home }, { "XDG_DATA_HOME", "data" }, { "XDG_CONFIG_HOME", "" } },
            home + "/.local/share/ostrel/", home + "/.config/ostrel/ost.ini" },
        { "options replace both", installed, { "/my/dict", "/my/settings.ini" }, { { "HOME", home } },
            "/my/dict/", "/my/settings.ini" },
        { "a folder given keeps a portable copy's ost.ini rule", portable, { "/my/dict/", std::nullopt }, {},
            "/my/dict/", "/start/ost.ini" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const RunFolders folders
            = chooseRunFolders(c.program, c.options, "/start", environmentOf(c.environment));
        EXPECT_EQ(folders.programFolder, c.programFolder);
        EXPECT_EQ(folders.settingsFile, c.settingsFile);
    }
    // The sample folder follows from the program's own place, usr/bin leading to usr/share, so it
    // is found even with no HOME set.
    EXPECT_EQ(chooseRunFolders(installed, {}, "/start", environmentOf({})).sampleFolder,
        top.path() + "usr/share/ostrel/sample/");
}

TEST(RunFolders, AnInstalledCopysFirstStartCopiesTheSampleAndKeepsTheUsersFiles)
{
    TempFolder top;
    top.makeFolder("usr/bin");
    top.write("usr/share/ostrel/sample/dic/a.csv", "a,b\r\n");
    top.write("usr/share/ostrel/sample/auto_link/x.txt", "x");
    const Environment environment = environmentOf({ { "HOME", top.path() + "home" } });
    const RunFolders folders = chooseRunFolders(top.path() + "usr/bin/ostrel", {}, "/start", environment);

    // An empty result means there was no problem. Nothing under `home` exists yet, so this call
    // has to make the whole path to both folders.
    EXPECT_EQ(prepareRunFolders(folders), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(folders.programFolder + "dic/a.csv"));
    EXPECT_TRUE(std::filesystem::exists(folders.programFolder + "auto_link/x.txt"));
    // The sample holds no `manual_link`, so this folder cannot come from the copy and has to be
    // made separately.
    EXPECT_TRUE(std::filesystem::is_directory(folders.programFolder + "manual_link"));
    EXPECT_TRUE(std::filesystem::is_directory(top.path() + "home/.config/ostrel"));

    // Later starts leave the user's dictionary as it is.
    top.write("home/.local/share/ostrel/dic/a.csv", "mine,edited\r\n");
    // A start that filled in whichever sample files are missing would bring x.txt back; its
    // absence after the second call shows that a deletion by the user lasts.
    std::filesystem::remove(folders.programFolder + "auto_link/x.txt");
    EXPECT_EQ(prepareRunFolders(folders), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(folders.programFolder + "auto_link/x.txt"));
}

TEST(RunFolders, AFolderGivenMustHoldADictionary)
{
    TempFolder top;
    top.makeFolder("empty");
    top.makeFolder("dict/dic");
    // HOME lies in the temporary folder so that a settings folder derived from it is not made in
    // the real home of whoever runs the test.
    const auto given = [&](const std::string &folder) {
        return prepareRunFolders(chooseRunFolders("/usr/bin/ostrel", { folder, std::nullopt }, "/start",
            environmentOf({ { "HOME", top.path() + "home" } })));
    };
    const auto missing = given(top.path() + "missing");
    // Stops the test here if no problem came back, because the next line dereferences the
    // optional.
    ASSERT_TRUE(missing);
    EXPECT_EQ(describeFolderProblem(*missing), top.path() + "missing/: no such folder");
    const auto empty = given(top.path() + "empty");
    ASSERT_TRUE(empty);
    EXPECT_EQ(describeFolderProblem(*empty),
        top.path() + "empty/: holds no dic folder, so there is no dictionary to read");
    // An empty `dic` folder is enough; no dictionary file is needed inside it.
    EXPECT_EQ(given(top.path() + "dict"), std::nullopt);
}

} // namespace
