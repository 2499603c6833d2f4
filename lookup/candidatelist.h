#pragma once
// Helpers of the term searches (internal to lookup): the limit as a count, a result with its count text,
// and the smallest distinct titles of an unordered set.

#include <cstddef>
#include <string_view>
#include <vector>

#include "lookup/termsearch.h"

namespace ostrel::lookup::detail {

// The most candidates a limit lets through (no limit: as many as there are).
std::size_t mostCandidates(int candidateLimit);

TermSearchResult counted(std::vector<std::string_view> candidates);

// The `most` smallest distinct titles of `titles`, in order: a partial sort of a few more than asked for,
// widened while duplicates leave too few, so a first keystroke that matches most titles sorts only the
// candidates it lists.
std::vector<std::string_view> smallestDistinct(std::vector<std::string_view> titles, std::size_t most);

} // namespace ostrel::lookup::detail
