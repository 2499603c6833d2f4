#pragma once
// Byte order and hash of titles held as a text and a count of the spaces that end it, and the copy of
// their bytes (internal to the store).

#include "store/dictionarystore.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>

namespace ostrel::store::detail {

// memcpy of `bytes` to `to`: an empty view (an empty title) may hold no pointer at all, which memcpy must
// not be given even for no bytes.
inline void copyBytes(char *to, std::string_view bytes)
{
    if (!bytes.empty())
        std::memcpy(to, bytes.data(), bytes.size());
}

// The hash of a title's text, the title less the spaces that end it: 31 bits, so that an entry waiting
// to be indexed is held with its flag in 8 bytes.
inline std::uint32_t hashTitleText(std::string_view text)
{
    return static_cast<std::uint32_t>(std::hash<std::string_view>()(text) >> 33);
}

// Three-way byte order of two strings, each given as a text followed by a run of spaces, reading the texts
// but never the runs. The texts may end in spaces themselves; the result is that of the whole strings.
inline int compareSpaced(std::string_view a, std::size_t aSpaces, std::string_view b, std::size_t bSpaces)
{
    bool swapped = false;
    if (a.size() > b.size()) {
        std::swap(a, b);
        std::swap(aSpaces, bSpaces);
        swapped = true;
    }
    const auto result = [&] {
        if (const int c = a.compare(0, a.size(), b.substr(0, a.size())); c != 0)
            return c < 0 ? -1 : 1;
        // a's run of spaces meets the rest of b's text, then b's run.
        const std::string_view rest = b.substr(a.size());
        const std::size_t overlap = std::min(aSpaces, rest.size());
        for (std::size_t i = 0; i < overlap; ++i) {
            if (rest[i] != ' ')
                return static_cast<unsigned char>(rest[i]) > ' ' ? -1 : 1;
        }
        const std::size_t aLeft = aSpaces - overlap;
        const std::size_t bLeft = rest.size() - overlap + bSpaces;
        return aLeft < bLeft ? -1 : aLeft > bLeft ? 1 : 0;
    }();
    return swapped ? -result : result;
}

// An entry's title as the text before its counted spaces and their number.
inline std::string_view textOf(const Entry &e)
{
    return e.title().substr(0, e.title().size() - e.spaces);
}

inline int compareTitles(const Entry &a, const Entry &b)
{
    return compareSpaced(textOf(a), a.spaces, textOf(b), b.spaces);
}

inline bool sameTitle(const Entry &a, const Entry &b)
{
    return a.title().size() == b.title().size() && compareTitles(a, b) == 0;
}

} // namespace ostrel::store::detail
