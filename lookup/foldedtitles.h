#pragma once
// The folded keys of the store's titles (internal to lookup), built on the store's background thread for
// the folded term search.
//
// Contract:
// - FoldedTitles holds the keys of termList in its sorted order, for one Folding, and only for the titles
//   folding changes: the others are their own keys, found in termList and its packed text. Keys are the
//   titles as PackedTitles packs them (long runs of spaces cut), folded.
// - buildFoldedTitles folds the packed titles on up to eight threads and sorts the changed keys; it gives
//   null when stopped, and when the titles are not packed.

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "lookup/folding.h"
#include "store/dictionarystore.h"

namespace ostrel::lookup::detail {

// The folded keys of termList in its sorted order, kept only for the titles folding changes: those keys
// lie in one text in title order, for the partial search's pass, and are listed in key order, for the
// prefix search. The titles folding leaves alone are their own keys, found in termList and in its packed
// text.
class FoldedTitles final : public store::TitleKeys
{
public:
    struct ChangedKey
    {
        std::uint32_t index; // the changed title's place in `ranks`
        std::uint8_t same; // the bytes its key and its packed title begin with alike, at most 255
        std::uint8_t sharedWithNext; // the bytes its key begins with alike with the next key, at most 255
    };

    std::string_view key(std::size_t index) const
    {
        return std::string_view(keyText).substr(keyStarts[index], keyStarts[index + 1] - keyStarts[index]);
    }
    bool isChanged(std::size_t rank) const { return (changed[rank >> 6] >> (rank & 63)) & 1; }

    std::shared_ptr<const Folding> folding; // what the keys were folded with
    std::size_t titles = 0;
    std::vector<std::uint64_t> changed; // a bit per title of termList: its key differs from it
    std::vector<std::uint32_t> ranks; // the changed titles' places in termList, ascending
    std::string keyText; // their keys, each folded from the title as PackedTitles packs it
    std::vector<std::uint32_t> keyStarts; // ranks.size() + 1 offsets into keyText
    std::vector<ChangedKey> byKey; // the changed titles by key, then by rank
};

// Appends `text` folded to `out`, and stops once `out` holds `enough` bytes.
void appendFolded(
    std::string &out, std::string_view text, const Folding &folding, std::size_t enough = std::string::npos);

std::unique_ptr<store::TitleKeys> buildFoldedTitles(
    const store::SortedTitles &sorted, const std::shared_ptr<const Folding> &folding, std::stop_token stop);

} // namespace ostrel::lookup::detail
