#include "store/dictionarystore.h"

#include <boost/unordered/unordered_flat_map.hpp>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <numeric>
#include <optional>
#include <sys/mman.h>
#include <system_error>
#include <unordered_map>

namespace ostrel::store {

namespace {

// Chunks grow with the store, from small (a test, a tiny dictionary) to 8 MB.
constexpr std::size_t FirstChunk = std::size_t(64) << 10;
constexpr std::size_t LargestChunk = std::size_t(8) << 20;
constexpr std::uint32_t None = 0;

} // namespace

void TextArena::FreeChunk::operator()(char *chunk) const
{
    std::free(chunk);
}

char *TextArena::allocate(std::size_t size)
{
    // Full-size chunks are aligned for transparent huge pages: filling 150 MB of contents through 4 KB
    // page faults costs more than copying them.
    constexpr std::size_t HugePage = std::size_t(2) << 20;
    const bool huge = size % HugePage == 0;
    char *chunk = static_cast<char *>(huge ? std::aligned_alloc(HugePage, size) : std::malloc(size));
    if (!chunk)
        throw std::bad_alloc();
    if (huge)
        ::madvise(chunk, size, MADV_HUGEPAGE);
    m_chunks.emplace_back(chunk);
    return chunk;
}

char *TextArena::take(std::size_t size)
{
    if (size > m_left) {
        // A large string gets a chunk of its own so the current chunk's free space is not thrown away.
        const std::size_t chunk = std::clamp(m_used, FirstChunk, LargestChunk);
        if (size > chunk / 4) {
            m_used += size;
            return allocate(size);
        }
        m_free = allocate(chunk);
        m_left = chunk;
    }
    char *at = m_free;
    m_free += size;
    m_left -= size;
    m_used += size;
    return at;
}

std::string_view TextArena::add(std::string_view bytes)
{
    if (bytes.empty())
        return {};
    char *at = take(bytes.size());
    std::memcpy(at, bytes.data(), bytes.size());
    return { at, bytes.size() };
}

std::string_view TextArena::addPadded(std::string_view text, std::size_t spaces)
{
    if (text.empty() && spaces == 0)
        return {};
    char *at = take(text.size() + spaces);
    std::memcpy(at, text.data(), text.size());
    std::memset(at + text.size(), ' ', spaces);
    return { at, text.size() + spaces };
}

namespace {

// Three-way byte order of two strings, each given as a text followed by a run of spaces, reading the texts
// but never the runs. The texts may end in spaces themselves; the result is that of the whole strings.
int compareSpaced(std::string_view a, std::size_t aSpaces, std::string_view b, std::size_t bSpaces)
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
std::string_view textOf(const Entry &e)
{
    return e.title.substr(0, e.title.size() - e.spaces);
}

int compareTitles(const Entry &a, const Entry &b)
{
    return compareSpaced(textOf(a), a.spaces, textOf(b), b.spaces);
}

bool sameTitle(const Entry &a, const Entry &b)
{
    return a.title.size() == b.title.size() && compareTitles(a, b) == 0;
}

} // namespace

// A title as the uniqueness step sees it: its text without the spaces that end it, their number, and the
// text's hash, so that a title with one space more is hashed and compared without building it.
struct DictionaryStore::TitleKey
{
    std::string_view text;
    std::size_t spaces;
    std::uint64_t textHash;

    explicit TitleKey(std::string_view title)
    {
        const auto last = title.find_last_not_of(' ');
        text = title.substr(0, last == std::string_view::npos ? 0 : last + 1);
        spaces = title.size() - text.size();
        textHash = std::hash<std::string_view>()(text);
    }

    // A mix of the text's hash and the count of spaces.
    std::uint64_t hash() const
    {
        std::uint64_t h = textHash + 0x9E3779B97F4A7C15u * (spaces + 1);
        h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9u;
        h = (h ^ (h >> 27)) * 0x94D049BB133111EBu;
        return h ^ (h >> 31);
    }

    bool matches(const Entry &e) const
    {
        return e.title.size() == text.size() + spaces
            && compareSpaced(textOf(e), e.spaces, text, spaces) == 0;
    }
};

// The distinct titles, each named by the first entry that has it (the head of its chain) and mapped to the
// chain's last entry; the entries with an equal title form a chain in load order through m_next. This
// answers "the first entry after p whose title equals t" without scanning the titles stored so far. The
// table holds entry indexes with 32 bits of their title's hash, so that growing it never reads a title
// and a probe rarely does; it is looked up with a TitleKey, so a title one space longer is looked for
// without being built.
class DictionaryStore::TitleIndex
{
    struct Head
    {
        std::uint32_t entry;
        std::uint32_t hash;
    };
    static std::uint32_t hashOf(const TitleKey &key) { return static_cast<std::uint32_t>(key.hash() >> 32); }
    struct Hash
    {
        using is_transparent = void;
        using is_avalanching = void;
        // The 32 bits are spread over the whole word the table uses for its group and tag bits.
        static std::size_t spread(std::uint32_t h)
        {
            return (std::uint64_t(h) << 32 | h) * 0x9E3779B97F4A7C15u;
        }
        std::size_t operator()(const TitleKey &key) const { return spread(hashOf(key)); }
        std::size_t operator()(Head head) const { return spread(head.hash); }
    };
    struct Equal
    {
        using is_transparent = void;
        const std::vector<Entry> *entries;
        // Only new titles are inserted, so two heads are the same title only when they are the same entry.
        bool operator()(Head a, Head b) const { return a.entry == b.entry; }
        bool operator()(const TitleKey &key, Head head) const
        {
            return hashOf(key) == head.hash && key.matches((*entries)[head.entry]);
        }
        bool operator()(Head head, const TitleKey &key) const { return (*this)(key, head); }
    };
    using Map = boost::unordered_flat_map<Head, std::uint32_t, Hash, Equal>;

public:
    using Place = Map::iterator;

    explicit TitleIndex(const std::vector<Entry> &entries)
        : m_heads(0, Hash {}, Equal { &entries })
    {
    }

    // The chain of `key`'s title, or end() when the title is new.
    Place locate(const TitleKey &key) { return m_heads.find(key); }

    // The first entry after `after` (-1: from the start) in the chain at `at`.
    std::optional<std::uint32_t> findAfter(Place at, std::int64_t after) const
    {
        if (at == m_heads.end())
            return std::nullopt;
        for (std::uint32_t index = at->first.entry;; index = m_next[index] - 1) {
            if (std::int64_t(index) > after)
                return index;
            if (m_next[index] == None)
                return std::nullopt;
        }
    }

    // Only the chains are reserved. The table is left to grow: a table sized from the load's estimate
    // (one entry per 64 bytes, twice too many for a typical tree) spreads a million titles over 50 MB of
    // fresh pages, and touching them cost more than the few rehashes (run_table.sh, load at 1M entries).
    void reserve(std::size_t entries) { m_next.reserve(entries); }

    // Entry `index`, whose title is `key`, was located at `at`.
    void add(Place at, std::uint32_t index, const TitleKey &key)
    {
        m_next.push_back(None);
        if (at == m_heads.end()) {
            m_heads.emplace(Head { index, hashOf(key) }, index);
            return;
        }
        m_next[at->second] = index + 1;
        at->second = index;
    }

private:
    Map m_heads;
    std::vector<std::uint32_t> m_next; // per entry: the next entry with the same title, plus one
};

class DictionaryStore::CategoryIndex
{
public:
    std::unordered_map<std::string_view, std::uint32_t> ids;
};

DictionaryStore::DictionaryStore()
    : m_titles(std::make_unique<TitleIndex>(m_entries))
    , m_categories(std::make_unique<CategoryIndex>())
{
}

DictionaryStore::~DictionaryStore()
{
    waitForSorter();
}

std::uint32_t DictionaryStore::internCategory(std::string_view key)
{
    // A file's entries share one key, so the last key answers most calls without hashing.
    if (!m_categoryNames.empty() && m_categoryNames[m_lastCategory] == key)
        return m_lastCategory;
    if (auto it = m_categories->ids.find(key); it != m_categories->ids.end())
        return m_lastCategory = it->second;
    const std::string_view stored = m_arena.add(key);
    const auto id = static_cast<std::uint32_t>(m_categoryNames.size());
    m_categoryNames.push_back(stored);
    m_categories->ids.emplace(stored, id);
    return m_lastCategory = id;
}

void DictionaryStore::reserve(std::size_t entries)
{
    waitForSorter();
    m_entries.reserve(entries);
    m_termList.reserve(entries);
    m_titles->reserve(entries);
}

template<typename Place> void DictionaryStore::extendToUnique(std::uint32_t first, TitleKey &key, Place &at)
{
    // Once found, a step of the search never changes (entries are only appended), so a title met many
    // times resumes from the deepest step seen so far instead of walking all its copies again. Without
    // this, the k-th copy of a title would try k titles of growing length.
    constexpr std::uint32_t RememberFrom = 4;
    std::uint32_t steps = 0;
    std::optional<std::uint32_t> found = first;
    if (auto known = m_longChains.find(first); known != m_longChains.end()) {
        steps = known->second.steps;
        found = known->second.position;
        key.spaces += steps;
    }
    std::uint32_t deepest = *found;
    while (found) {
        deepest = *found;
        ++key.spaces;
        ++steps;
        at = m_titles->locate(key);
        found = m_titles->findAfter(at, *found);
    }
    if (steps > RememberFrom)
        m_longChains[first] = { steps - 1, deepest };
}

std::string_view DictionaryStore::paddedTitle(std::string_view text, std::size_t spaces)
{
    // A few spaces are copied with their text as any title is. Longer copies read a prefix of one run per
    // text, grown by doubling, so the copies of a title cost about twice the longest of them, not their sum.
    constexpr std::size_t ShareFrom = 16;
    if (spaces <= ShareFrom)
        return m_arena.addPadded(text, spaces);
    const std::size_t length = text.size() + spaces;
    const auto found = m_paddedRuns.find(text);
    if (found != m_paddedRuns.end() && found->second.size() >= length)
        return found->second.substr(0, length);
    const std::size_t longest = found == m_paddedRuns.end() ? 0 : found->second.size();
    const std::string_view run
        = m_arena.addPadded(text, std::max(length, 2 * longest + ShareFrom) - text.size());
    if (found == m_paddedRuns.end())
        m_paddedRuns.emplace(run.substr(0, text.size()), run);
    else
        found->second = run;
    return run.substr(0, length);
}

void DictionaryStore::StoreEntry(std::string_view title, std::string_view content,
    std::string_view categoryKey, bool makeUnique, bool isText)
{
    waitForSorter(); // it reads the entries
    TitleKey key(title);
    const std::size_t spacesRead = key.spaces;
    TitleIndex::Place at = m_titles->locate(key);
    if (makeUnique) {
        // Each longer title is looked for only after the previous match, as a linear search that goes
        // on from there would: "T ", T, T therefore stores "T " twice.
        auto found = m_titles->findAfter(at, -1);
        if (found)
            extendToUnique(*found, key, at);
    }
    assert(m_entries.size() < 0xFFFFFFFEu && "entry indexes are 32 bits");
    const std::string_view storedTitle
        = key.spaces == spacesRead ? m_arena.add(title) : paddedTitle(key.text, key.spaces);
    const auto index = static_cast<std::uint32_t>(m_entries.size());
    // A count beyond 32 bits (a title of 4 GiB) is kept short: the texts then end in spaces, which the
    // comparisons allow for, only more slowly.
    const auto spaces = static_cast<std::uint32_t>(std::min<std::size_t>(key.spaces, 0xFFFFFFFFu));
    m_entries.push_back({ storedTitle, m_arena.add(content), internCategory(categoryKey), spaces });
    m_titles->add(at, index, key);
    m_termList.push_back(storedTitle);
    m_termListSorted = false;
    if (isText) {
        m_textTitleList.push_back(storedTitle);
        m_textTitleEntries.push_back(index);
        m_textTitleListSorted = false;
    }
    m_titleOrderValid = false;
    m_categoryOrderValid = false;
}

void DictionaryStore::computeTitleOrder() const
{
    // Sort by title with the load order breaking ties; the first sixteen bytes, read big-endian, settle
    // most comparisons without touching the titles themselves.
    struct Key
    {
        std::uint64_t head[2];
        std::string_view title;
        std::uint32_t index;
        std::uint32_t spaces;
    };
    std::vector<Key> keys;
    keys.reserve(m_entries.size());
    for (std::uint32_t i = 0; i < m_entries.size(); ++i) {
        const std::string_view t = m_entries[i].title;
        Key &key = keys.emplace_back();
        for (std::size_t b = 0; b < 16; ++b)
            key.head[b / 8] = key.head[b / 8] << 8 | (b < t.size() ? static_cast<unsigned char>(t[b]) : 0);
        key.title = t;
        key.index = i;
        key.spaces = m_entries[i].spaces;
    }
    // Past the heads, titles are compared without their runs of spaces, so the copies of a title repeated
    // many times sort in the time their texts take.
    const auto compare = [](const Key &a, const Key &b) {
        return compareSpaced(a.title.substr(0, a.title.size() - a.spaces), a.spaces,
            b.title.substr(0, b.title.size() - b.spaces), b.spaces);
    };
    const auto less = [&](const Key &a, const Key &b) {
        if (a.head[0] != b.head[0])
            return a.head[0] < b.head[0];
        if (a.head[1] != b.head[1])
            return a.head[1] < b.head[1];
        if (const int c = compare(a, b); c != 0)
            return c < 0;
        return a.index < b.index;
    };
    // A large store is sorted in two halves at once, one on a helper thread, and the halves are merged
    // as they are read below; every key of the first half has the lower index, so ties keep load order.
    constexpr std::size_t SplitFrom = 65536;
    const std::size_t n = keys.size();
    const std::size_t mid = n >= SplitFrom && std::thread::hardware_concurrency() > 1 ? n / 2 : n;
    std::thread helper;
    if (mid < n) {
        try {
            helper = std::thread([&] { std::sort(keys.begin() + mid, keys.end(), less); });
        } catch (const std::system_error &) {
            std::sort(keys.begin() + mid, keys.end(), less);
        }
    }
    std::sort(keys.begin(), keys.begin() + mid, less);
    if (helper.joinable())
        helper.join();

    // The title order, and the sorted, de-duplicated termList the first search will want, read off the
    // keys while they are in cache and in order.
    m_byTitle.resize(n);
    m_sortedTitles.clear();
    std::vector<std::uint32_t> kept; // the key of each title in m_sortedTitles
    std::uint64_t packedBytes = 0;
    const auto packedSpaces
        = [](const Key &k) { return std::min<std::size_t>(k.spaces, PackedTitles::MaxSpaces); };
    // Keys whose heads differ hold different titles, so only equal heads need the titles read.
    const auto same = [&](const Key &a, const Key &b) {
        return a.head[0] == b.head[0] && a.head[1] == b.head[1] && a.title.size() == b.title.size()
            && compare(a, b) == 0;
    };
    std::size_t first = 0;
    std::size_t second = mid;
    std::size_t previous = 0;
    for (std::size_t out = 0; out < n; ++out) {
        const std::size_t i
            = second == n || (first < mid && !less(keys[second], keys[first])) ? first++ : second++;
        m_byTitle[out] = keys[i].index;
        if (out == 0 || !same(keys[i], keys[previous])) {
            m_sortedTitles.push_back(keys[i].title);
            kept.push_back(static_cast<std::uint32_t>(i));
            packedBytes += keys[i].title.size() - keys[i].spaces + packedSpaces(keys[i]);
        }
        previous = i;
    }
    m_packedSorted = {};
    if (packedBytes < 0xFFFFFFFFu) {
        m_packedSorted.text.reserve(packedBytes);
        m_packedSorted.starts.reserve(kept.size() + 1);
        for (std::size_t j = 0; j < kept.size(); ++j) {
            // In title order the titles lie all over the arena; fetching a few ahead overlaps the misses.
            constexpr std::size_t Ahead = 16;
            if (j + Ahead < kept.size())
                __builtin_prefetch(keys[kept[j + Ahead]].title.data());
            const Key &k = keys[kept[j]];
            m_packedSorted.starts.push_back(static_cast<std::uint32_t>(m_packedSorted.text.size()));
            m_packedSorted.text.append(k.title.substr(0, k.title.size() - k.spaces));
            m_packedSorted.text.append(packedSpaces(k), ' ');
        }
        m_packedSorted.starts.push_back(static_cast<std::uint32_t>(m_packedSorted.text.size()));
    }
    keys = {};
    m_titleOrderValid = true;
}

void DictionaryStore::buildCategoryOrder() const
{
    if (m_categoryOrderValid)
        return;
    // Categories are few: rank them by key, then a counting sort keeps load order within a key.
    std::vector<std::uint32_t> byName(m_categoryNames.size());
    std::iota(byName.begin(), byName.end(), 0u);
    std::sort(byName.begin(), byName.end(),
        [this](std::uint32_t a, std::uint32_t b) { return m_categoryNames[a] < m_categoryNames[b]; });
    std::vector<std::uint32_t> rank(byName.size());
    m_categoryKeys.clear();
    for (std::uint32_t r = 0; r < byName.size(); ++r) {
        rank[byName[r]] = r;
        m_categoryKeys.push_back(m_categoryNames[byName[r]]);
    }
    std::vector<std::uint32_t> start(byName.size() + 1, 0);
    for (const Entry &e : m_entries)
        ++start[rank[e.category] + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    m_byCategory.resize(m_entries.size());
    for (std::uint32_t i = 0; i < m_entries.size(); ++i)
        m_byCategory[start[rank[m_entries[i].category]]++] = i;
    m_categoryOrderValid = true;
}

void DictionaryStore::sortTitlesInBackground()
{
    waitForSorter();
    if (m_titleOrderValid)
        return;
    try {
        m_titleSorter = std::thread([this] {
            // Out of memory here leaves the order unbuilt; the first reader then builds it on its own
            // thread, where the failure can be reported.
            try {
                computeTitleOrder();
            } catch (...) {
            }
        });
    } catch (const std::system_error &) {
        // No thread: the first reader builds the order.
    }
}

void DictionaryStore::waitForSorter() const
{
    if (m_titleSorter.joinable())
        m_titleSorter.join();
}

void DictionaryStore::buildTitleOrder() const
{
    waitForSorter();
    if (!m_titleOrderValid)
        computeTitleOrder();
}

void DictionaryStore::noteOnDiskName(std::string_view storeText, std::string_view onDisk)
{
    // Two names on disk can give one store text (a UTF-8 name and its CP932 spelling); the first met wins,
    // as the first met keeps a repeated title.
    if (storeText != onDisk)
        m_onDiskNames.try_emplace(std::string(storeText), onDisk);
}

std::string DictionaryStore::onDiskName(std::string_view storeText) const
{
    const auto found = m_onDiskNames.find(std::string(storeText));
    return found == m_onDiskNames.end() ? std::string(storeText) : found->second;
}

void DictionaryStore::sortAndUniqueTermList()
{
    if (m_termListSorted)
        return;
    // The title order built for the multimaps is the sorted list already: it holds every title stored,
    // including those added since an earlier sort, so no second sort of a million strings is needed.
    buildTitleOrder();
    // Swapped rather than moved: freeing the load-order list (16 MB at a million titles) would cost the
    // first keystroke milliseconds; its room is reused by the next sort instead.
    m_termList.swap(m_sortedTitles);
    m_sortedTitles.clear();
    std::swap(m_packedTermList, m_packedSorted);
    m_termListSorted = true;
}

void DictionaryStore::sortAndUniqueTextTitleList()
{
    if (m_textTitleListSorted)
        return;
    // Through the entries, so that titles are compared without their runs of spaces.
    std::vector<std::uint32_t> &order = m_textTitleEntries;
    std::sort(order.begin(), order.end(),
        [this](std::uint32_t a, std::uint32_t b) { return compareTitles(m_entries[a], m_entries[b]) < 0; });
    order.erase(
        std::unique(order.begin(), order.end(),
            [this](std::uint32_t a, std::uint32_t b) { return sameTitle(m_entries[a], m_entries[b]); }),
        order.end());
    m_textTitleList.clear();
    for (const std::uint32_t index : order)
        m_textTitleList.push_back(m_entries[index].title);
    m_textTitleListSorted = true;
}

MultimapView DictionaryStore::titleToContent() const
{
    buildTitleOrder();
    return { *this, m_byTitle, MultimapView::Kind::TitleToContent };
}

MultimapView DictionaryStore::categoryToTitles() const
{
    buildCategoryOrder();
    return { *this, m_byCategory, MultimapView::Kind::CategoryToTitles };
}

MultimapView DictionaryStore::titleToCategory() const
{
    buildTitleOrder();
    return { *this, m_byTitle, MultimapView::Kind::TitleToCategory };
}

const std::vector<std::string_view> &DictionaryStore::categoryKeys() const
{
    buildCategoryOrder();
    return m_categoryKeys;
}

KeyValue MultimapView::pairOf(const DictionaryStore &store, Kind kind, std::uint32_t index)
{
    const Entry &e = store.entries()[index];
    switch (kind) {
    case Kind::TitleToContent:
        return { e.title, e.content };
    case Kind::CategoryToTitles:
        return { store.categoryName(e.category), e.title };
    case Kind::TitleToCategory:
        return { e.title, store.categoryName(e.category) };
    }
    return {};
}

std::pair<MultimapView::iterator, MultimapView::iterator> MultimapView::equal_range(
    std::string_view key) const
{
    const auto keyOf = [this](std::uint32_t index) { return pair(index).first; };
    const auto lower = std::lower_bound(m_order->begin(), m_order->end(), key,
        [&](std::uint32_t i, std::string_view k) { return keyOf(i) < k; });
    const auto upper = std::upper_bound(
        lower, m_order->end(), key, [&](std::string_view k, std::uint32_t i) { return k < keyOf(i); });
    return { iterator(m_store, m_kind, m_order->data() + (lower - m_order->begin())),
        iterator(m_store, m_kind, m_order->data() + (upper - m_order->begin())) };
}

std::size_t MultimapView::count(std::string_view key) const
{
    const auto [first, last] = equal_range(key);
    return static_cast<std::size_t>(last - first);
}

} // namespace ostrel::store
