#pragma once
// The Index box's text: the category keys drawn as a tree with box characters, one line per level, and
// the byte ranges of the names that are drawn as links.
//
// Contract:
// - Keys are CP932 store text in key order (byte order, as DictionaryStore::categoryKeys() gives them);
//   a key's levels are cut at every "--" (character-aware; empty levels count). The text is CP932, every
//   line ending in "\r\n"; no keys give empty text and no leaves.
// - A level already drawn by the previous key is not drawn again. Every key's last level is always drawn
//   (a key sorts before every longer key it begins), and exactly that line's name is linked, so each key
//   links the line drawn for it even where another key has a leaf of the same name.
// - Link ranges are byte offsets into the text (end exclusive), one per key, in key order.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::store {

// The marks that begin the Index box's lines: a top level ("▼" and the name), a level below ("├─" after
// four spaces, with one "│" and three spaces more per level deeper).
constexpr std::string_view IndexTopMarker = "\x81\xA5"; // ▼
constexpr std::string_view IndexBranchMarker = "\x84\xA5\x84\x9F"; // ├─
constexpr std::string_view IndexRule = "\x84\xA0   "; // │ and three spaces

struct IndexLink
{
    std::size_t start;
    std::size_t end;
    bool operator==(const IndexLink &) const = default;
};

struct IndexMap
{
    std::string text;
    std::vector<std::string> indexLeafList; // each key's last level, in key order
    std::vector<IndexLink> links; // the range of each key's leaf name on its own line
};

IndexMap buildIndexText(const std::vector<std::string_view> &keys);

// The levels of a key, cut at every "--".
std::vector<std::string_view> splitIndexKey(std::string_view key);

} // namespace ostrel::store
