// The term search with folding: the byte search's candidates, then the titles that match only once both
// sides are folded, from the folded keys the store builds in the background or folded on the fly.
#include "lookup/termsearch.h"

#include <algorithm>
#include <boost/sort/sort.hpp>
#include <cstring>
#include <system_error>
#include <thread>

#include "lookup/bytesearch.h"
#include "lookup/candidatelist.h"
#include "lookup/folding.h"
#include "store/dictionarystore.h"

namespace ostrel::lookup {

namespace {

using store::PackedTitles;

// The folded keys of termList in its sorted order. Every key lies in one text in title order, for the
// partial search's one pass; the keys that differ from their titles are also listed in key order, for the
// prefix search, which finds the titles folding leaves alone among termList itself.
class FoldedTitles final : public store::TitleKeys
{
public:
    struct ChangedKey
    {
        std::uint32_t rank; // the title's index in termList
        std::uint8_t same; // the bytes its key and its packed title begin with alike, at most 255
        std::uint8_t sharedWithNext; // the bytes its key begins with alike with the next key, at most 255
    };

    std::string_view key(std::size_t rank) const
    {
        return std::string_view(keyText).substr(keyStarts[rank], keyStarts[rank + 1] - keyStarts[rank]);
    }
    bool isChanged(std::size_t rank) const { return (changed[rank >> 6] >> (rank & 63)) & 1; }

    std::shared_ptr<const Folding> folding; // what the keys were folded with
    std::size_t titles = 0;
    std::string keyText; // each title folded as PackedTitles packs it (long runs of spaces cut)
    std::vector<std::uint32_t> keyStarts; // titles + 1 offsets into keyText
    std::vector<std::uint64_t> changed; // a bit per title: its key differs from it
    std::vector<ChangedKey> byKey; // the changed titles, by key, then by rank
};

// Appends `text` folded to `out`, and stops once `out` holds `enough` bytes.
void appendFolded(
    std::string &out, std::string_view text, const Folding &folding, std::size_t enough = std::string::npos)
{
    FoldCode previous = 0;
    for (std::size_t pos = 0; pos < text.size() && out.size() < enough;) {
        const Folding::Step step = folding.step(text, pos, previous);
        detail::appendCode(out, step.code);
        previous = step.code;
        pos += step.length;
    }
}

std::size_t sharedBytes(std::string_view a, std::string_view b)
{
    const std::size_t most = std::min<std::size_t>({ a.size(), b.size(), 255 });
    std::size_t k = 0;
    while (k < most && a[k] == b[k])
        ++k;
    return k;
}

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

// Ranges of the titles, one a thread, each a multiple of 64 titles so that each writes its own words of
// the changed bits.
std::size_t rangeStart(std::size_t n, std::size_t ranges, std::size_t r)
{
    const std::size_t words = (n + 63) / 64;
    return std::min(n, (words / ranges * r + std::min(r, words % ranges)) * 64);
}

std::unique_ptr<store::TitleKeys> buildFoldedTitles(
    const store::SortedTitles &sorted, const std::shared_ptr<const Folding> &folding, std::stop_token stop)
{
    const std::size_t n = sorted.titles.size();
    if (sorted.packedStarts.size() != n + 1)
        return nullptr; // no packed titles (4 GiB of them): the searches fold on the fly
    auto keys = std::make_unique<FoldedTitles>();
    keys->folding = folding;
    keys->titles = n;
    keys->keyStarts.assign(n + 1, 0);
    keys->changed.assign((n + 63) / 64, 0);

    // Each range folds its titles into a text of its own, noting each key's size in keyStarts and the
    // changed titles; the texts are then joined. The packed titles are read in memory order.
    constexpr std::size_t SplitFrom = 65536;
    const std::size_t ranges
        = n < SplitFrom ? 1 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    std::vector<std::string> texts(ranges);
    std::vector<std::vector<FoldedTitles::ChangedKey>> changedKeys(ranges);
    const auto foldRange = [&](std::size_t r) {
        const std::size_t from = rangeStart(n, ranges, r), to = rangeStart(n, ranges, r + 1);
        std::string &text = texts[r];
        text.reserve(sorted.packedStarts[to] - sorted.packedStarts[from] + 64);
        for (std::size_t i = from; i < to; ++i) {
            if ((i & 4095) == 0 && stop.stop_requested())
                return;
            const std::string_view title = sorted.packedText.substr(
                sorted.packedStarts[i], sorted.packedStarts[i + 1] - sorted.packedStarts[i]);
            const std::size_t at = text.size();
            appendFolded(text, title, *folding);
            const std::string_view key = std::string_view(text).substr(at);
            keys->keyStarts[i + 1] = static_cast<std::uint32_t>(key.size());
            if (key != title) {
                keys->changed[i >> 6] |= std::uint64_t(1) << (i & 63);
                changedKeys[r].push_back(
                    { static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(sharedBytes(key, title)), 0 });
            }
        }
    };
    std::vector<std::thread> workers;
    for (std::size_t r = 1; r < ranges; ++r) {
        try {
            workers.emplace_back(foldRange, r);
        } catch (const std::system_error &) {
            foldRange(r); // no thread: this one folds the range too
        }
    }
    foldRange(0);
    for (std::thread &worker : workers)
        worker.join();
    if (stop.stop_requested())
        return nullptr;

    std::size_t total = 0;
    for (const std::string &text : texts)
        total += text.size();
    if (total >= 0xFFFFFFFFu)
        return nullptr;
    keys->keyText.reserve(total);
    for (std::string &text : texts) {
        keys->keyText += text;
        std::string().swap(text);
    }
    for (std::size_t i = 0; i < n; ++i)
        keys->keyStarts[i + 1] += keys->keyStarts[i];

    // The changed keys by key: their first eight bytes, read big-endian, settle most comparisons without
    // reading the key text.
    struct Item
    {
        std::uint64_t head;
        FoldedTitles::ChangedKey changed;
    };
    std::vector<Item> items;
    for (const auto &range : changedKeys)
        for (const FoldedTitles::ChangedKey &c : range) {
            const std::string_view key = keys->key(c.rank);
            std::uint64_t head = 0;
            for (std::size_t b = 0; b < 8; ++b)
                head = head << 8 | (b < key.size() ? static_cast<unsigned char>(key[b]) : 0);
            items.push_back({ head, c });
        }
    changedKeys = {};
    const auto less = [&keys](const Item &a, const Item &b) {
        if (a.head != b.head)
            return a.head < b.head;
        if (const int c = keys->key(a.changed.rank).compare(keys->key(b.changed.rank)); c != 0)
            return c < 0;
        return a.changed.rank < b.changed.rank;
    };
    if (ranges > 1)
        boost::sort::block_indirect_sort(
            items.begin(), items.end(), less, static_cast<std::uint32_t>(ranges));
    else
        std::sort(items.begin(), items.end(), less);
    if (stop.stop_requested())
        return nullptr;
    keys->byKey.reserve(items.size());
    for (std::size_t j = 0; j < items.size(); ++j) {
        FoldedTitles::ChangedKey c = items[j].changed;
        if (j + 1 < items.size())
            c.sharedWithNext = static_cast<std::uint8_t>(
                sharedBytes(keys->key(c.rank), keys->key(items[j + 1].changed.rank)));
        keys->byKey.push_back(c);
    }
    return keys;
}

// The keys the store holds, when they were folded with `folding` for termList as it stands sorted now.
const FoldedTitles *readyKeys(const store::DictionaryStore &store, const Folding &folding)
{
    const auto *keys = dynamic_cast<const FoldedTitles *>(store.titleKeys());
    if (!keys || keys->folding.get() != &folding || !store.termListSorted()
        || keys->titles != store.termList().size())
        return nullptr;
    return keys;
}

// The ranks of `ranks` in order, the first `sortedPart` of them already so: the `most` smallest.
void smallestRanks(std::vector<std::uint32_t> &ranks, std::size_t sortedPart, std::size_t most)
{
    const auto rest = ranks.begin() + static_cast<std::ptrdiff_t>(sortedPart);
    if (static_cast<std::size_t>(ranks.end() - rest) > most) {
        std::nth_element(rest, rest + static_cast<std::ptrdiff_t>(most), ranks.end());
        ranks.erase(rest + static_cast<std::ptrdiff_t>(most), ranks.end());
    }
    std::sort(ranks.begin() + static_cast<std::ptrdiff_t>(sortedPart), ranks.end());
    std::inplace_merge(ranks.begin(), ranks.begin() + static_cast<std::ptrdiff_t>(sortedPart), ranks.end());
    if (ranks.size() > most)
        ranks.resize(most);
}

std::vector<std::string_view> foldedPrefix(const FoldedTitles &keys, std::span<const std::string_view> titles,
    std::string_view typed, std::string_view folded, std::size_t most)
{
    std::vector<std::uint32_t> ranks;
    // The titles that folding leaves alone and that begin with the folded text are a run of termList;
    // when the typed text folds to itself they all begin with it and are listed already.
    if (folded != typed) {
        const auto run = std::lower_bound(titles.begin(), titles.end(), folded);
        for (auto i = static_cast<std::size_t>(run - titles.begin());
             i < titles.size() && ranks.size() < most && titles[i].starts_with(folded); ++i) {
            if (!keys.isChanged(i) && !titles[i].starts_with(typed))
                ranks.push_back(static_cast<std::uint32_t>(i));
        }
    }
    const std::size_t fromRun = ranks.size();

    // The changed titles whose keys begin with the folded text: a run of byKey, whose end the shared
    // bytes tell without reading the keys. A title whose key agrees with it further than the typed text
    // reaches begins with the typed text exactly when its key does.
    const auto &byKey = keys.byKey;
    auto j = std::lower_bound(byKey.begin(), byKey.end(), folded,
        [&keys](const FoldedTitles::ChangedKey &c, std::string_view k) { return keys.key(c.rank) < k; });
    if (j != byKey.end() && keys.key(j->rank).starts_with(folded)) {
        const bool foldedBeginsWithTyped = folded.starts_with(typed);
        for (;; ++j) {
            bool exact;
            if (j->same < typed.size())
                exact = titles[j->rank].starts_with(typed);
            else if (folded.size() >= typed.size())
                exact = foldedBeginsWithTyped;
            else
                exact = keys.key(j->rank).starts_with(typed);
            if (!exact)
                ranks.push_back(j->rank);
            if (j + 1 == byKey.end() || j->sharedWithNext < folded.size())
                break;
        }
    }
    smallestRanks(ranks, fromRun, most);
    std::vector<std::string_view> found;
    found.reserve(ranks.size());
    for (const std::uint32_t rank : ranks)
        found.push_back(titles[rank]);
    return found;
}

std::vector<std::string_view> foldedPartial(const FoldedTitles &keys,
    std::span<const std::string_view> titles, std::string_view typed, std::string_view folded,
    std::size_t most)
{
    // One pass along the keys laid end to end, as the byte search goes along the packed titles; a match
    // counts where it starts at a character boundary of one key and ends in it.
    const std::string_view text = keys.keyText;
    const auto &starts = keys.keyStarts;
    const bool foldsToItself = folded == typed;
    std::vector<std::string_view> found;
    std::size_t rank = 0;
    std::size_t boundary = 0; // a character boundary of key `rank`, at or before the next match there
    for (std::size_t from = 0; from < text.size() && found.size() < most;) {
        const std::size_t at_ = detail::findBytes(text.substr(from), folded);
        if (at_ == detail::npos)
            break;
        const std::size_t at = from + at_;
        const std::size_t was = rank;
        rank = static_cast<std::size_t>(
                   std::upper_bound(starts.begin() + rank + 1, starts.end(), at) - starts.begin())
            - 1;
        if (rank != was || boundary < starts[rank])
            boundary = starts[rank];
        const std::string_view key = keys.key(rank);
        if (at + folded.size() > starts[rank + 1]) {
            from = at + 1;
            continue;
        }
        while (boundary < at)
            boundary += cp932::charLength(key, boundary - starts[rank]);
        if (boundary != at) {
            from = at + 1;
            continue;
        }
        // A title folding leaves alone holds the typed text wherever its key does, when the typed text
        // folds to itself: the byte search has listed it.
        const std::string_view title = titles[rank];
        const bool exact = keys.isChanged(rank) ? title.find(typed) != std::string_view::npos
                                                : foldsToItself || key.find(typed) != std::string_view::npos;
        if (!exact)
            found.push_back(title);
        from = starts[rank + 1];
    }
    return found;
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
                                   : foldedPartial(*keys, titles, typed, folded, need));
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
