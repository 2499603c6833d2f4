#pragma once
// Small text helpers shared by the tests: Japanese test data written readably as UTF-8 and turned into
// the CP932 bytes Ostrel works on, and lists of views turned into strings that GoogleTest prints.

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

} // namespace ostrel::testing
