#pragma once
// What a load saw besides the entries: how many files each reader took, which lines the comma reader
// ignored and which folder entries could not be opened. The program itself never looks at it (a load
// reports no errors to the user); ostrel-inspect shows it to dictionary authors.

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

    std::size_t commaFiles = 0; // files the comma reader read
    std::size_t tabFiles = 0;
    std::size_t tableFiles = 0;
    std::uint64_t bytesRead = 0; // every read counts, so a file read by two readers counts twice
    std::vector<IgnoredLine> ignoredCommaLines;
    std::vector<std::string> unreadable; // on-disk paths, each once, in the order they were met

    void addUnreadable(const std::string &path);
};

} // namespace ostrel::store
