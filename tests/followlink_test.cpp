/*
 * Checks four questions asked about links against tables of cases: which known names a clicked
 * text is made of, which file name a manual link gives, which addresses may be opened, and whether
 * a path may run as a program. The first three take strings alone. The last reads the file system,
 * so its test first builds files, folders, symbolic links and a named pipe.
 */
#include "links/followlink.h"

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tempfolder.h"
#include "testtext.h"

using ostrel::links::AutoLinkParts;
using ostrel::links::findAutoLinkParts;
using ostrel::links::isOpenableAddress;
using ostrel::links::manualLinkName;
using ostrel::testing::sjis;

TEST(FollowLink, AutoLinkPartsOfAClickedText)
{
    // The cases expect indexes into this list, so its order matters. 処方 (1) is a prefix of 処方箋
    // (2), which tells a longest match from a first one, and "ab" stands at both 3 and 6.
    const std::vector<std::string> names { sjis("カルテ"), sjis("処方"), sjis("処方箋"), "ab", "a", "b",
        "ab" };
    const struct
    {
        const char *name;
        std::string text;
        // A whole match leaves the other two empty: "ab" is also "a" followed by "b", yet only
        // index 3 is expected.
        std::optional<std::size_t> whole, leading, trailing;
    } cases[] = {
        { "one name, whole", sjis("カルテ"), 0, std::nullopt, std::nullopt },
        { "two names side by side", sjis("カルテ処方"), std::nullopt, 0, 1 },
        { "the longer head first", sjis("処方箋カルテ"), std::nullopt, 2, 0 },
        { "a repeated name: the first", "ab", 3, std::nullopt, std::nullopt },
        { "head and tail of one byte", "axb", std::nullopt, 4, 5 },
        { "a head without a tail", "ax", std::nullopt, 4, std::nullopt },
        { "no head: no tail is looked for", "xb", std::nullopt, std::nullopt, std::nullopt },
        { "one byte has no parts", "x", std::nullopt, std::nullopt, std::nullopt },
        { "nothing", "", std::nullopt, std::nullopt, std::nullopt },
    };
    for (const auto &c : cases) {
        const AutoLinkParts parts = findAutoLinkParts(names, c.text);
        EXPECT_EQ(parts.whole, c.whole) << c.name;
        EXPECT_EQ(parts.leading, c.leading) << c.name;
        EXPECT_EQ(parts.trailing, c.trailing) << c.name;
    }
}

TEST(FollowLink, ManualLinkNamesStayInTheFolder)
{
    // What follows "c-D+" has to be a plain name: an empty rest, ".." or a "/" in it gives no name
    // at all.
    const struct
    {
        std::string target;
        std::optional<std::string> name;
    } cases[] = {
        { "c-D+guide.pdf", "guide.pdf" },
        { "c-D+guide", "guide.url" }, // a name without any "." is an Internet shortcut
        { "c-D+" + sjis("手引き"), sjis("手引き") + ".url" }, { "c-D+../secret.txt", std::nullopt },
        { "c-D+sub/file.txt", std::nullopt }, { "c-D+..", std::nullopt }, { "c-D+", std::nullopt },
        { "guide.pdf", std::nullopt }, // not a file link
    };
    for (const auto &c : cases)
        EXPECT_EQ(manualLinkName(c.target), c.name) << c.target;
}

TEST(FollowLink, OnlyAddressesWithAKnownSchemeAreOpened)
{
    for (const char *address : { "http://example.org", "https://example.org/a", "HTTPS://X", "mailto:a@b",
             "ftp://host/file", "file:///tmp/x" })
        EXPECT_TRUE(isOpenableAddress(address)) << address;
    for (const char *text : { "httpfoo", "http:", "javascript:alert(1)", "example.org", "", "-rf" })
        EXPECT_FALSE(isOpenableAddress(text)) << text;
}

// What the desktop may run rather than show asks first; documents and folders do not.
TEST(FollowLink, ProgramsAreKnownByNameExecuteBitsOrAScriptLine)
{
    using ostrel::testing::TempFolder;
    namespace fs = std::filesystem;
    using Perms = fs::perms;
    TempFolder folder;
    // One sign is enough: the .desktop ending whatever its letter case, an execute bit of anyone
    // (0641 has only the others' bit), or "#!" as the first two bytes. Folders do not count,
    // though 0755 gives them execute bits.
    const struct
    {
        const char *name;
        const char *bytes; // nullptr: a folder
        Perms mode;
        bool program;
    } files[] = {
        { "entry.desktop", "[Desktop Entry]\nExec=true\n", Perms(0644), true },
        { "ENTRY.Desktop", "x", Perms(0644), true },
        { "tool", "\177ELF", Perms(0755), true },
        { "owner-only.pdf", "%PDF-1.4", Perms(0744), true },
        { "others-only.txt", "text", Perms(0641), true },
        { "run.sh", "#!/bin/sh\necho\n", Perms(0644), true },
        { "script-without-name", "#!", Perms(0600), true },
        { "notes.txt", "plain text\n", Perms(0644), false },
        { "guide.pdf", "%PDF-1.4", Perms(0644), false },
        { "empty.txt", "", Perms(0644), false },
        { "hash.txt", "#", Perms(0644), false },
        { "desktop.txt", "[Desktop Entry]\n", Perms(0644), false },
        { "folder", nullptr, Perms(0755), false },
        { "folder.desktop", nullptr, Perms(0755), false },
    };
    for (const auto &f : files) {
        if (f.bytes)
            folder.write(f.name, f.bytes);
        else
            folder.makeFolder(f.name);
        // Set explicitly after writing, because the umask takes part in the mode a new file gets.
        fs::permissions(folder / f.name, f.mode);
    }
    // The link's own name and its target's both count: shortcut.pdf is a program through
    // entry.desktop, guide.desktop through its own name although it leads to a plain PDF.
    fs::create_symlink(folder / "entry.desktop", folder / "shortcut.pdf");
    fs::create_symlink(folder / "guide.pdf", folder / "guide.desktop");
    fs::create_symlink(folder / "notes.txt", folder / "notes-link.txt");
    // A pipe has to be told apart before its bytes are read, since opening one that has no writer
    // blocks. The assertion matters because a pipe that was not made would answer false as well,
    // like missing.desktop.
    ASSERT_EQ(::mkfifo((folder / "pipe.sh").c_str(), 0755), 0);

    for (const auto &f : files)
        EXPECT_EQ(ostrel::links::mayRunAsProgram((folder / f.name).string()), f.program) << f.name;
    for (const auto &[name, program] : std::initializer_list<std::pair<const char *, bool>> {
             { "shortcut.pdf", true }, { "guide.desktop", true }, { "notes-link.txt", false },
             { "pipe.sh", false }, { "missing.desktop", false } })
        EXPECT_EQ(ostrel::links::mayRunAsProgram((folder / name).string()), program) << name;
}
