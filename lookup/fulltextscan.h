#pragma once
// The parts the full-text searches share (internal to lookup): a sample of the contents' bytes, the scan of
// the store's entries on several threads, and the hits of a term as the content box finds text.

#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "store/dictionarystore.h"

namespace ostrel::lookup::detail {

// Byte counts over a sample of the contents: up to 256 of them, evenly spread over the store, 512 bytes
// of each. Enough to tell the common bytes of a dictionary's text from its rare ones.
void sampleByteCounts(const store::EntryTable &entries, std::size_t (&counts)[256]);

// Runs scan(begin, end) over blocks of the entries in load order, side by side on up to eight threads for
// a large store, and returns once every block is scanned.
void scanEntryBlocks(
    const store::DictionaryStore &store, const std::function<void(std::size_t begin, std::size_t end)> &scan);

// Start and end of every non-overlapping occurrence of `term` in `text` that starts and ends on a
// character boundary, from the start of the text; none for an empty term.
std::vector<std::pair<std::size_t, std::size_t>> exactHits(std::string_view text, std::string_view term);

} // namespace ostrel::lookup::detail
