#include "lookup/termsearch.h"

#include <algorithm>
#include <cassert>
#include <limits>

#include "lookup/bytesearch.h"
#include "lookup/candidatelist.h"
#include "store/dictionarystore.h"

namespace ostrel::lookup {

namespace detail {

std::size_t mostCandidates(int candidateLimit)
{
    assert((candidateLimit > 0 || candidateLimit == NoCandidateLimit) && "a limit is positive or no limit");
    return candidateLimit > 0 ? static_cast<std::size_t>(candidateLimit)
                              : std::numeric_limits<std::size_t>::max();
}

TermSearchResult counted(std::vector<std::string_view> candidates)
{
    TermSearchResult result;
    result.countText = countText(candidates.size());
    result.candidates = std::move(candidates);
    return result;
}

std::vector<std::string_view> smallestDistinct(std::vector<std::string_view> titles, std::size_t most)
{
    for (std::size_t k = std::min(titles.size(), std::max<std::size_t>(most, 64));;
         k = std::min(titles.size(), 2 * k)) {
        std::partial_sort(titles.begin(), titles.begin() + static_cast<std::ptrdiff_t>(k), titles.end());
        std::vector<std::string_view> distinct(
            titles.begin(), titles.begin() + static_cast<std::ptrdiff_t>(k));
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        if (distinct.size() >= most || k == titles.size()) {
            distinct.resize(std::min(distinct.size(), most));
            return distinct;
        }
    }
}

} // namespace detail

namespace {

using detail::counted;
using detail::mostCandidates;
using detail::smallestDistinct;

constexpr std::string_view ItemsSuffix = "\x8D\x80\x96\xDA"; // 項目
constexpr std::string_view NoLimitText = "\x96\xB3\x90\xA7\x8C\xC0"; // 無制限

TermSearchResult prefixSearch(
    std::span<const std::string_view> titles, std::string_view typed, std::size_t most)
{
    if (titles.empty()) {
        TermSearchResult result;
        result.noDictionary = true;
        return result;
    }
    const auto start = FindPrefixStart(titles, typed);
    if (typed.empty() || !start || !titles[*start].starts_with(typed))
        return counted({});

    // The titles that begin with the text form one run from the lower bound on, so the scan stops at
    // the first title past it and never looks at the rest of the list.
    std::vector<std::string_view> candidates;
    const std::size_t end = *start + std::min(most, titles.size() - *start);
    for (std::size_t i = *start; i < end && titles[i].starts_with(typed); ++i)
        candidates.push_back(titles[i]);
    return counted(std::move(candidates));
}

TermSearchResult partialSearch(
    std::span<const std::string_view> titles, std::string_view typed, std::size_t most)
{
    // Every title contains the empty text; listing them all would say nothing.
    if (typed.empty())
        return counted({});

    std::vector<std::string_view> candidates;
    for (const std::string_view title : titles) {
        if (title.size() < typed.size() || title.find(typed) == std::string_view::npos)
            continue;
        candidates.push_back(title);
        if (candidates.size() == most)
            break;
    }
    return counted(std::move(candidates));
}

// The partial search over the store's packed titles: one byte search runs along the whole text, and a
// match counts for the title it starts in when it also ends there, so the titles are read in memory order.
// Gives the same candidates as partialSearch over the titles the packing was made from.
TermSearchResult packedPartialSearch(std::span<const std::string_view> titles,
    const store::PackedTitles &packed, std::string_view typed, std::size_t most)
{
    if (typed.empty())
        return counted({});
    const std::string_view text = packed.text;
    const auto &starts = packed.starts;
    std::vector<std::string_view> candidates;
    std::size_t title = 0;
    for (std::size_t from = 0; from < text.size() && candidates.size() < most;) {
        const std::size_t found = detail::findBytes(text.substr(from), typed);
        if (found == detail::npos)
            break;
        const std::size_t at = from + found;
        // The title the match starts in: the last one starting at or before it.
        title = static_cast<std::size_t>(
                    std::upper_bound(starts.begin() + title + 1, starts.end(), at) - starts.begin())
            - 1;
        if (at + typed.size() <= starts[title + 1]) {
            candidates.push_back(titles[title]);
            from = starts[title + 1];
        } else {
            from = at + 1; // the match runs into the next title; a later one may lie within this one
        }
    }
    return counted(std::move(candidates));
}

} // namespace

TermSearchResult searchTermsInLoadOrder(
    const store::DictionaryStore &store, std::string_view typed, SearchMode mode, int candidateLimit)
{
    if (mode == SearchMode::Prefix && store.entries().empty()) {
        TermSearchResult result;
        result.noDictionary = true;
        return result;
    }
    if (typed.empty())
        return counted({});
    const auto matches = store.entriesWithTitle([&](std::string_view title) {
        return mode == SearchMode::Prefix
            ? title.starts_with(typed)
            : title.size() >= typed.size() && title.find(typed) != std::string_view::npos;
    });
    std::vector<std::string_view> titles;
    titles.reserve(matches.size());
    for (const std::uint32_t entry : matches)
        titles.push_back(store.entries()[entry].title());
    return counted(smallestDistinct(std::move(titles), mostCandidates(candidateLimit)));
}

std::string countText(std::size_t count)
{
    std::string text = std::to_string(count);
    text += ItemsSuffix;
    return text;
}

std::optional<std::size_t> FindPrefixStart(
    std::span<const std::string_view> sortedTitles, std::string_view key)
{
    const auto found = std::lower_bound(sortedTitles.begin(), sortedTitles.end(), key);
    if (found == sortedTitles.end())
        return std::nullopt;
    return static_cast<std::size_t>(found - sortedTitles.begin());
}

TermSearchResult searchTerms(std::span<const std::string_view> sortedTitles, std::string_view typed,
    SearchMode mode, int candidateLimit)
{
    const std::size_t most = mostCandidates(candidateLimit);
    return mode == SearchMode::Prefix ? prefixSearch(sortedTitles, typed, most)
                                      : partialSearch(sortedTitles, typed, most);
}

TermSearchResult searchTerms(
    store::DictionaryStore &store, std::string_view typed, SearchMode mode, int candidateLimit)
{
    // Keys typed the moment the window shows do not wait for the sort still running after the load.
    if (!store.termListSorted() && store.titleSortRunning())
        return searchTermsInLoadOrder(store, typed, mode, candidateLimit);
    store.sortAndUniqueTermList();
    const std::span<const std::string_view> titles(store.termList());
    const store::PackedTitles &packed = store.packedTermList();
    if (mode == SearchMode::Partial && packed.starts.size() == titles.size() + 1
        && typed.size() <= store::PackedTitles::MaxSpaces)
        return packedPartialSearch(titles, packed, typed, mostCandidates(candidateLimit));
    return searchTerms(titles, typed, mode, candidateLimit);
}

bool isExactSingleMatch(std::span<const std::string_view> candidates, std::string_view typed)
{
    return candidates.size() == 1 && candidates.front() == typed;
}

std::optional<int> candidateLimitFromText(std::string_view text)
{
    if (text == "100")
        return 100;
    if (text == "200")
        return 200;
    if (text == NoLimitText)
        return NoCandidateLimit;
    return std::nullopt;
}

} // namespace ostrel::lookup
