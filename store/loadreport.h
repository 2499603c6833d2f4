#pragma once
// What a load saw besides the entries: how many files each reader took, which lines the comma reader
// ignored, which folder entries could not be opened or were not read, which folders of the dic tree
// were not walked, and which files were read as UTF-8 or UTF-16 and what became of their characters that
// CP932 lacks.
// ostrel-inspect shows it to dictionary authors; the window only tells of characters that became 〓 (a load
// reports no other errors to the user). Paths are on-disk bytes; folder paths have no trailing "/".

#include "store/encoding.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ostrel::store {

struct LoadReport
{
    struct IgnoredLine
    {
        std::size_t file; // index into dicFileList
        std::size_t line; // 1 for the first line
    };

    struct SkippedFolder
    {
        enum class Reason {
            WalkedBefore, // the same folder (device and inode) was reached earlier, under `walkedAs`
            SystemFolder, // a folder of a pseudo file system such as /proc, /sys or /dev
            HoldsProgramFolder, // the program folder or a folder above it, "/" among them
        };
        std::string path;
        Reason reason;
        std::string walkedAs;
    };

    std::size_t commaFiles = 0; // files the comma reader read
    std::size_t tabFiles = 0;
    std::size_t tableFiles = 0;
    // The text of every read (a UTF-8 or UTF-16 file's once converted), so a file read by two readers counts
    // twice.
    std::uint64_t bytesRead = 0;
    std::vector<IgnoredLine> ignoredCommaLines;
    std::vector<std::string> unreadable; // on-disk paths, each once, in the order they were met
    // Files of pseudo file systems (a link into /proc or /sys), not read: each once, in the order met.
    std::vector<std::string> systemFiles;
    std::vector<SkippedFolder> skippedFolders; // in walk order
    // Folders of the dic tree that could not be opened or listed, or only in part, in walk order.
    std::vector<std::string> unlistedFolders;

    // A file read as UTF-8 or UTF-16: how, and what became of its characters that CP932 lacks.
    struct UnicodeFile
    {
        std::string path;
        TextConversion text;
    };
    // Each once, in the order read. A file read as CP932 is stored as it is and is not listed.
    std::vector<UnicodeFile> unicodeFiles;

    void addUnreadable(const std::string &path);
    void addSystemFile(const std::string &path);
    // Notes how a file read was taken; `readBefore` when another reader took the same file earlier (it
    // is told of once).
    void addText(const std::string &path, TextConversion text, bool readBefore);
    // Over unicodeFiles.
    std::size_t mappedCharacters() const;
    std::size_t replacedCharacters() const;
};

} // namespace ostrel::store
