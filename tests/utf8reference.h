#pragma once
// Well-formed UTF-8 as its definition gives it (shortest form, no surrogates, at most U+10FFFF), written
// apart from the checkers and converters the tests and the fuzz targets hold against it.

#include <string_view>
#include <vector>

namespace ostrel::testing {

// The code points of `s` and the bytes of each, or false where `s` is not well-formed UTF-8.
inline bool decodeUtf8Reference(std::string_view s, std::vector<char32_t> *points = nullptr,
    std::vector<std::string_view> *pieces = nullptr)
{
    for (std::size_t at = 0; at < s.size();) {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[at + i]); };
        const unsigned char lead = byte(0);
        const std::size_t length = lead < 0x80 ? 1
            : lead < 0xC2                      ? 0
            : lead < 0xE0                      ? 2
            : lead < 0xF0                      ? 3
            : lead < 0xF5                      ? 4
                                               : 0;
        if (length == 0 || at + length > s.size())
            return false;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t i = 1; i < length; ++i) {
            if ((byte(i) & 0xC0) != 0x80)
                return false;
            c = c << 6 | (byte(i) & 0x3F);
        }
        if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF))
            || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        if (points)
            points->push_back(c);
        if (pieces)
            pieces->push_back(s.substr(at, length));
        at += length;
    }
    return true;
}

} // namespace ostrel::testing
