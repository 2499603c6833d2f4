#pragma once
// The title order of the store's entries (internal to the store).
//
// Contract:
// - byTitle becomes the entry indexes ordered by title, equal titles in load order; sortedTitles the
//   distinct titles in that order (termList as its sort leaves it), and packed those titles packed
//   (empty starts when the packed text would reach 4 GiB).
// - A large store is sorted on up to fourteen threads, all joined before it returns. Out of memory on any
//   of them throws std::bad_alloc here, with the outputs left unusable.

#include "store/dictionarystore.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace ostrel::store {

void sortTitles(const EntryTable &entries, std::vector<std::uint32_t> &byTitle,
    std::vector<std::string_view> &sortedTitles, PackedTitles &packed);

} // namespace ostrel::store
