// The term search with folding: the byte search's candidates, then the titles that match only once both
// sides are folded, from the folded keys the store builds in the background or folded on the fly.
#include "lookup/termsearch.h"

#include <algorithm>

#include "lookup/bytesearch.h"
#include "lookup/candidatelist.h"
#include "lookup/foldedtitles.h"
#include "lookup/folding.h"
#include "store/dictionarystore.h"

namespace ostrel::lookup {

namespace {

using detail::appendFolded;
using detail::buildFoldedTitles;
using detail::FoldedTitles;
using store::PackedTitles;

// Whether `key` holds `folded` starting at a character boundary, from the first match on: a byte match
// inside a double-byte character (the 0x5C of ソ for a typed '\') is passed over.
bool holdsAtBoundary(std::string_view key, std::string_view folded)
{
    std::size_t boundary = 0;
    for (std::size_t from = 0;;) {
        const std::size_t found = detail::findBytes(key.substr(from), folded);
        if (found == detail::npos)
            return false;
        const std::size_t at = from + found;
        while (boundary < at)
            boundary += cp932::charLength(key, boundary);
        if (boundary == at)
            return true;
        from = at + 1;
    }
}

// The piece of `starts` (piece i is starts[i] up to starts[i + 1]) that byte `at` lies in, looked for from
// piece `from` on, which starts at or before it: in steps that double, as the next match is most often a
// few pieces further.
std::size_t pieceAt(std::span<const std::uint32_t> starts, std::size_t from, std::size_t at)
{
    const std::size_t pieces = starts.size() - 1;
    std::size_t step = 1;
    while (from + step < pieces && starts[from + step] <= at) {
        from += step;
        step *= 2;
    }
    const auto end = starts.begin() + static_cast<std::ptrdiff_t>(std::min(from + step, pieces));
    return static_cast<std::size_t>(
               std::upper_bound(starts.begin() + static_cast<std::ptrdiff_t>(from), end, at) - starts.begin())
        - 1;
}

// Calls found(i), in order, for each piece of `text` that holds `needle` from one of its character
// boundaries to its end or before, until found returns false: one byte search along the whole text, as the
// byte search goes along the packed titles.
template<typename Found>
void eachPieceHolding(
    std::string_view text, std::span<const std::uint32_t> starts, std::string_view needle, Found found)
{
    std::size_t piece = 0;
    std::size_t boundary = 0; // a character boundary of `piece`, at or before the next match in it
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t hit = detail::findBytes(text.substr(from), needle);
        if (hit == detail::npos)
            return;
        const std::size_t at = from + hit;
        piece = pieceAt(starts, piece, at);
        boundary = std::max<std::size_t>(boundary, starts[piece]);
        if (at + needle.size() > starts[piece + 1]) {
            from = at + 1;
            continue;
        }
        const std::string_view bytes = text.substr(starts[piece], starts[piece + 1] - starts[piece]);
        while (boundary < at)
            boundary += cp932::charLength(bytes, boundary - starts[piece]);
        if (boundary != at) {
            from = at + 1;
            continue;
        }
        if (!found(piece))
            return;
        from = starts[piece + 1];
    }
}

// The keys the store holds, when they were folded with `folding` for termList as it stands sorted now.
const FoldedTitles *readyKeys(const store::DictionaryStore &store, const Folding &folding)
{
    const auto *keys = dynamic_cast<const FoldedTitles *>(store.titleKeys());
    if (!keys || keys->folding.get() != &folding || !store.termListSorted()
        || keys->titles != store.termList().size()
        || store.packedTermList().starts.size() != keys->titles + 1)
        return nullptr;
    return keys;
}

// Two lists of ranks in order, merged; the `most` smallest.
std::vector<std::uint32_t> mergedRanks(
    const std::vector<std::uint32_t> &a, const std::vector<std::uint32_t> &b, std::size_t most)
{
    std::vector<std::uint32_t> ranks(a.size() + b.size());
    std::merge(a.begin(), a.end(), b.begin(), b.end(), ranks.begin());
    if (ranks.size() > most)
        ranks.resize(most);
    return ranks;
}

std::vector<std::string_view> titlesOf(
    std::span<const std::string_view> titles, const std::vector<std::uint32_t> &ranks)
{
    std::vector<std::string_view> found;
    found.reserve(ranks.size());
    for (const std::uint32_t rank : ranks)
        found.push_back(titles[rank]);
    return found;
}

std::vector<std::string_view> foldedPrefix(const FoldedTitles &keys, std::span<const std::string_view> titles,
    std::string_view typed, std::string_view folded, std::size_t most)
{
    // The titles that folding leaves alone and that begin with the folded text are a run of termList;
    // when the typed text folds to itself they all begin with it and are listed already.
    std::vector<std::uint32_t> unchanged;
    if (folded != typed) {
        const auto run = std::lower_bound(titles.begin(), titles.end(), folded);
        for (auto i = static_cast<std::size_t>(run - titles.begin());
             i < titles.size() && unchanged.size() < most && titles[i].starts_with(folded); ++i) {
            if (!keys.isChanged(i) && !titles[i].starts_with(typed))
                unchanged.push_back(static_cast<std::uint32_t>(i));
        }
    }

    // The changed titles whose keys begin with the folded text: a run of byKey, whose end the shared
    // bytes tell without reading the keys. A title whose key agrees with it further than the typed text
    // reaches begins with the typed text exactly when its key does.
    std::vector<std::uint32_t> changed;
    const auto &byKey = keys.byKey;
    auto j = std::lower_bound(byKey.begin(), byKey.end(), folded,
        [&keys](const FoldedTitles::ChangedKey &c, std::string_view k) { return keys.key(c.index) < k; });
    if (j != byKey.end() && keys.key(j->index).starts_with(folded)) {
        const bool foldedBeginsWithTyped = folded.starts_with(typed);
        for (;; ++j) {
            const std::uint32_t rank = keys.ranks[j->index];
            bool exact;
            if (j->same < typed.size())
                exact = titles[rank].starts_with(typed);
            else if (folded.size() >= typed.size())
                exact = foldedBeginsWithTyped;
            else
                exact = keys.key(j->index).starts_with(typed);
            if (!exact)
                changed.push_back(rank);
            if (j + 1 == byKey.end() || j->sharedWithNext < folded.size())
                break;
        }
    }
    // In key order the ranks are in no order: the `most` smallest, sorted.
    if (changed.size() > most) {
        std::nth_element(changed.begin(), changed.begin() + static_cast<std::ptrdiff_t>(most), changed.end());
        changed.resize(most);
    }
    std::sort(changed.begin(), changed.end());
    return titlesOf(titles, mergedRanks(unchanged, changed, most));
}

std::vector<std::string_view> foldedPartial(const FoldedTitles &keys, const store::DictionaryStore &store,
    std::string_view typed, std::string_view folded, std::size_t most)
{
    const std::span<const std::string_view> titles(store.termList());
    std::vector<std::uint32_t> changed;
    eachPieceHolding(keys.keyText, keys.keyStarts, folded, [&](std::size_t j) {
        const std::uint32_t rank = keys.ranks[j];
        if (titles[rank].find(typed) == std::string_view::npos)
            changed.push_back(rank);
        return changed.size() < most;
    });
    // A title folding leaves alone holds the folded text exactly where it holds the typed text, when the
    // typed text folds to itself: the byte search has listed it. Otherwise its packed form is searched,
    // which holds what the title holds for a text as short as this one.
    std::vector<std::uint32_t> unchanged;
    if (folded != typed) {
        const store::PackedTitles &packed = store.packedTermList();
        eachPieceHolding(packed.text, packed.starts, folded, [&](std::size_t rank) {
            const std::string_view title
                = packed.text.substr(packed.starts[rank], packed.starts[rank + 1] - packed.starts[rank]);
            if (!keys.isChanged(rank) && title.find(typed) == std::string_view::npos)
                unchanged.push_back(static_cast<std::uint32_t>(rank));
            return unchanged.size() < most;
        });
    }
    return titlesOf(titles, mergedRanks(unchanged, changed, most));
}

// Every title folded as it is met, for the time before the keys are ready: the titles the byte search
// does not list and whose folded form matches, the `most` smallest.
std::vector<std::string_view> foldedOnTheFly(const store::DictionaryStore &store, std::string_view typed,
    std::string_view folded, SearchMode mode, std::size_t most, const Folding &folding)
{
    const auto matches = store.entriesWithTitle([&](std::string_view title) {
        if (mode == SearchMode::Prefix
                ? title.starts_with(typed)
                : title.size() >= typed.size() && title.find(typed) != std::string_view::npos)
            return false;
        thread_local std::string key;
        key.clear();
        if (mode == SearchMode::Prefix) {
            appendFolded(key, title, folding, folded.size());
            return key.starts_with(folded);
        }
        appendFolded(key, title, folding);
        return holdsAtBoundary(key, folded);
    });
    std::vector<std::string_view> titles;
    titles.reserve(matches.size());
    for (const std::uint32_t entry : matches)
        titles.push_back(store.entries()[entry].title());
    return detail::smallestDistinct(std::move(titles), most);
}

TermSearchResult withFolded(TermSearchResult exact, std::vector<std::string_view> more)
{
    exact.candidates.insert(exact.candidates.end(), more.begin(), more.end());
    return detail::counted(std::move(exact.candidates));
}

} // namespace

TermSearchResult searchTerms(store::DictionaryStore &store, std::string_view typed, SearchMode mode,
    int candidateLimit, const Folding &folding)
{
    TermSearchResult exact = searchTerms(store, typed, mode, candidateLimit);
    const std::size_t most = detail::mostCandidates(candidateLimit);
    if (!folding.on() || exact.noDictionary || typed.empty() || exact.candidates.size() >= most)
        return exact;
    const std::string folded = foldText(typed, folding);
    const std::size_t need = most - exact.candidates.size();
    const FoldedTitles *keys = readyKeys(store, folding);
    if (!keys || typed.size() > PackedTitles::MaxSpaces || folded.size() > PackedTitles::MaxSpaces)
        return withFolded(std::move(exact), foldedOnTheFly(store, typed, folded, mode, need, folding));
    const std::span<const std::string_view> titles(store.termList());
    return withFolded(std::move(exact),
        mode == SearchMode::Prefix ? foldedPrefix(*keys, titles, typed, folded, need)
                                   : foldedPartial(*keys, store, typed, folded, need));
}

TermSearchResult searchTermsInLoadOrder(const store::DictionaryStore &store, std::string_view typed,
    SearchMode mode, int candidateLimit, const Folding &folding)
{
    TermSearchResult exact = searchTermsInLoadOrder(store, typed, mode, candidateLimit);
    const std::size_t most = detail::mostCandidates(candidateLimit);
    if (!folding.on() || exact.noDictionary || typed.empty() || exact.candidates.size() >= most)
        return exact;
    return withFolded(std::move(exact),
        foldedOnTheFly(
            store, typed, foldText(typed, folding), mode, most - exact.candidates.size(), folding));
}

bool isExactSingleMatch(
    std::span<const std::string_view> candidates, std::string_view typed, const Folding &folding)
{
    if (candidates.size() != 1)
        return false;
    return candidates.front() == typed
        || (folding.on() && foldText(candidates.front(), folding) == foldText(typed, folding));
}

void useFolding(store::DictionaryStore &store, std::shared_ptr<const Folding> folding)
{
    if (!folding || !folding->on()) {
        store.setTitleKeysBuilder({});
        return;
    }
    store.setTitleKeysBuilder([folding](const store::SortedTitles &sorted, std::stop_token stop) {
        return buildFoldedTitles(sorted, folding, stop);
    });
}

} // namespace ostrel::lookup
