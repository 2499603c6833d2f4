#pragma once
// Small text helpers shared by the tests: Japanese test data written readably as UTF-8 and turned into
// the CP932 bytes Ostrel works on, lists of views turned into strings that GoogleTest prints, and runs of
// CRLF lines for contents long enough to scroll.

#include <string>
#include <string_view>
#include <vector>

#include "store/cp932.h"

namespace ostrel::testing {

inline std::string sjis(std::string_view utf8)
{
    return cp932::fromUtf8(utf8);
}

inline std::vector<std::string> strings(const std::vector<std::string_view> &views)
{
    return { views.begin(), views.end() };
}

// `count` lines of `text`, each ending in CR LF.
inline std::string lines(const char *text, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += std::string(text) + "\r\n";
    return out;
}

// `count` lines "prefix0", "prefix1", ..., each ending in CR LF.
inline std::string numberedLines(const char *prefix, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += std::string(prefix) + std::to_string(i) + "\r\n";
    return text;
}

} // namespace ostrel::testing
