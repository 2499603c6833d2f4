#pragma once
// The dictionary folders on disk: listing, reading files, and the first two load steps.
//
// Contract:
// - Paths are the on-disk bytes (UTF-8 on Linux), "/"-separated; the program folder ends in "/".
// - A listing gives a folder's entries (files and sub-folders; "." and ".." and any name ending in "." left
//   out) in ascending byte order of their names. A folder that cannot be listed gives nothing.
// - readTextFile reads a regular file whole; anything else (a folder, a dangling link, a device or pipe,
//   a file without read permission) cannot be opened and gives false. readDictionaryFile reads a
//   dictionary file the same way, but refuses a file of a pseudo file system (a link to a file of /proc
//   or /sys, which may say it is empty and read forever) and a file of more than `mostBytes`.
// - Paths of any length are opened: one of PATH_MAX bytes or more is resolved a piece at a time, with the
//   same meaning the kernel would give it (links followed, ".." taken in the folder reached).
// - forEachLine splits text as the dictionary files are read: a line ends at LF, one CR just before it is
//   dropped, a last line without LF counts, 0x1A ends the text, and empty text has no lines.

#include "store/dictionarystore.h"
#include "store/loadreport.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::store {

struct FolderEntry
{
    std::string name;
    std::string path;
};

std::vector<FolderEntry> listFolder(const std::string &folder);
bool readTextFile(const std::string &path, std::string &bytes);
enum class FileRead { Read, CannotOpen, SystemFile, TooLarge };
// Fills `bytes` only for Read. `ordinaryDevice` is a device already found to be no pseudo file system, so
// that the files of one device are looked at once; it is updated as others are found.
FileRead readDictionaryFile(const std::string &path, std::string &bytes, std::uint64_t mostBytes = UINT64_MAX,
    std::uint64_t *ordinaryDevice = nullptr);
// readDictionaryFile in two steps: the file opened and checked as readDictionaryFile checks it, `fd` and
// its fstat `size` given for Read; then either readOpenedDictionaryFile reads it whole into `bytes`, as
// readDictionaryFile does, or the caller reads it in parts side by side and readRestOf reads what lies
// from `from` on (a file grown since its size was taken) into `tail`, false when that would take the file
// past `mostBytes`. Both close `fd`.
FileRead openDictionaryFile(const std::string &path, std::uint64_t mostBytes, std::uint64_t *ordinaryDevice,
    int &fd, std::uint64_t &size);
FileRead readOpenedDictionaryFile(int fd, std::uint64_t size, std::string &bytes, std::uint64_t mostBytes);
bool readRestOf(int fd, std::uint64_t from, std::string &tail, std::uint64_t mostBytes);
// open(2) for a path of any length: a descriptor, or -1 with errno set.
int openPath(const std::string &path, int flags);
// The size of `path` when it names a regular file (links followed).
std::optional<std::uint64_t> regularFileSize(const std::string &path);

template<typename LineFn> void forEachLine(std::string_view text, LineFn &&onLine)
{
    if (const auto eof = text.find('\x1A'); eof != std::string_view::npos)
        text = text.substr(0, eof);
    while (!text.empty()) {
        const auto lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        onLine(line);
        text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    }
}

// True when the last three bytes of `path` are `lower` or its upper-case form ("csv"/"CSV").
bool endsWithExtension(std::string_view path, std::string_view lower);

// Fixes programFolder and lists auto_link, manual_link and dic_ext.
void ScanFolders(DictionaryStore &store, std::string_view programFolder);
// Lists every file of the dic tree, depth first, into dicFileList. Each folder (device and inode) is walked
// once, under the first path that reaches it in walk order, so links cannot make the walk endless or
// repeat a folder; folders of pseudo file systems (/proc, /sys, /dev and the like, which a link may lead
// to) are not entered, nor the program folder or a folder above it ("/" among them), which would walk the
// whole tree under it, dic included. Depth is no limit. What was skipped, and folders that could not be
// opened or listed, go to `report` when one is given.
void WalkDic(DictionaryStore &store, LoadReport *report = nullptr);

// programFolder followed by `name` and "/": one of the four folders (on-disk bytes).
std::string programSubfolder(const DictionaryStore &store, std::string_view name);

// The on-disk path of what a category selector text stands for, in the form the "open" button hands to the
// file manager: the dic folder for no text or "分類なし"; for a text beginning with a space, the dic_ext
// entry it names (leading white space removed); otherwise the dic folder followed by the text with every
// "--" as a folder separator (a file-name key therefore names a file directly in dic). Each name between
// separators is turned back into its bytes on disk.
std::string categoryPath(const DictionaryStore &store, std::string_view categoryText);

// Keys derived from a path of dicFileList (store text, CP932).
std::string fileNameKey(std::string_view path);
std::string folderKey(const DictionaryStore &store, std::string_view path);

} // namespace ostrel::store
