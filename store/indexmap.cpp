/*
 * Draws sorted category keys as an indented tree by comparing each key's levels with those of the
 * key just before it. Keys sharing a beginning must be neighbours, or their common levels are
 * drawn again.
 */
#include "store/indexmap.h"

#include "store/cp932.h"

namespace ostrel::store {

namespace {

void appendPrefix(std::string &text, std::size_t level)
{
    if (level == 0) {
        text += IndexTopMarker;
        return;
    }
    text += "    ";
    for (std::size_t i = 1; i < level; ++i)
        text += IndexRule;
    text += IndexBranchMarker;
}

// True when the previous key already drew the path down to `level` of `segments`.
bool drawnBefore(const std::vector<std::string_view> &segments, const std::vector<std::string_view> &previous,
    std::size_t level)
{
    // Also keeps previous[s] in range below; the caller keeps `level` within `segments`.
    if (previous.size() <= level)
        return false;
    // Parents must match too: after "a--x", the key "b--x" draws its own x.
    for (std::size_t s = 0; s <= level; ++s)
        if (segments[s] != previous[s])
            return false;
    return true;
}

} // namespace

std::vector<std::string_view> splitIndexKey(std::string_view key)
{
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    for (std::size_t cut = cp932::find(key, "--"); cut != cp932::npos; cut = cp932::find(key, "--", start)) {
        segments.push_back(key.substr(start, cut - start));
        start = cut + 2;
    }
    // Pushed even when empty, so an empty key still has one segment and segments.back() is valid.
    segments.push_back(key.substr(start));
    return segments;
}

IndexMap buildIndexText(const std::vector<std::string_view> &keys)
{
    IndexMap map;
    std::vector<std::string_view> previous;
    for (std::size_t c = 0; c < keys.size(); ++c) {
        const std::vector<std::string_view> segments = splitIndexKey(keys[c]);
        for (std::size_t level = 0; level < segments.size(); ++level) {
            if (c > 0 && drawnBefore(segments, previous, level))
                continue;
            appendPrefix(map.text, level);
            // Taken after the prefix so the link covers the name alone: a first key "a" gives 2 to
            // 3.
            const std::size_t nameStart = map.text.size();
            map.text += segments[level];
            if (level + 1 == segments.size())
                map.links.push_back({ nameStart, map.text.size() });
            map.text += "\r\n";
        }
        map.indexLeafList.emplace_back(segments.back());
        // The views point into the caller's key bytes, so they outlive `segments`.
        previous = segments;
    }
    return map;
}

} // namespace ostrel::store
