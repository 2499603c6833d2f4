#include "store/dictionarystore.h"

#include "store/cp932.h"
#include "store/entrybatch.h"
#include "store/sidebyside.h"
#include "store/titlecompare.h"
#include "store/titleorder.h"

#include <boost/unordered/unordered_flat_map.hpp>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <malloc.h>
#include <new>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <type_traits>
#include <unordered_map>

namespace ostrel::store {

static_assert(sizeof(Entry) == 32, "the entry's size is counted in the store's memory figures");
static_assert(
    std::is_trivially_default_constructible_v<Entry>, "a table of entries is sized before they are written");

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
    // Plain pages: chunks made for transparent huge pages made a load slower, each loader thread
    // faulting in large pages it fills only slowly.
    char *chunk = static_cast<char *>(std::malloc(size));
    if (!chunk)
        throw std::bad_alloc();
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

void TextArena::adopt(TextArena &&other)
{
    // The chunks are kept behind this arena's own, so its free space stays in use.
    for (auto &chunk : other.m_chunks)
        m_chunks.push_back(std::move(chunk));
    m_used += other.m_used;
    other.m_chunks.clear();
    other.m_free = nullptr;
    other.m_left = 0;
    other.m_used = 0;
}

std::string_view TextArena::add(std::string_view bytes)
{
    if (bytes.empty())
        return {};
    char *at = take(bytes.size());
    detail::copyBytes(at, bytes);
    return { at, bytes.size() };
}

std::string_view TextArena::addJoined(std::string_view first, std::string_view second)
{
    if (first.empty() && second.empty())
        return {};
    char *at = take(first.size() + second.size());
    detail::copyBytes(at, first);
    detail::copyBytes(at + first.size(), second);
    return { at, first.size() + second.size() };
}

std::string_view TextArena::addPadded(std::string_view text, std::size_t spaces)
{
    if (text.empty() && spaces == 0)
        return {};
    char *at = take(text.size() + spaces);
    detail::copyBytes(at, text);
    std::memset(at + text.size(), ' ', spaces);
    return { at, text.size() + spaces };
}

using detail::compareSpaced;
using detail::compareTitles;
using detail::hashTitleText;
using detail::sameTitle;
using detail::textOf;

// A title as the uniqueness step sees it: its text without the spaces that end it, their number, and the
// text's hash, so that a title with one space more is hashed and compared without building it.
struct DictionaryStore::TitleKey
{
    std::string_view text;
    std::size_t spaces;
    std::uint32_t textHash;

    explicit TitleKey(std::string_view title)
    {
        const auto last = title.find_last_not_of(' ');
        text = title.substr(0, last == std::string_view::npos ? 0 : last + 1);
        spaces = title.size() - text.size();
        textHash = hashTitleText(text);
    }
    // A title already split (by a batch).
    TitleKey(std::string_view title, std::size_t spaces, std::uint32_t textHash)
        : text(title.substr(0, title.size() - spaces))
        , spaces(spaces)
        , textHash(textHash)
    {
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
        return e.title().size() == text.size() + spaces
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
        const EntryTable *entries;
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

    TitleIndex(const EntryTable &entries, std::vector<std::uint32_t> &next)
        : m_heads(0, Hash {}, Equal { &entries })
        , m_next(next)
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

    // Room for `more` titles besides those held. Only ever grows the table: the table's own reserve
    // would also shrink one sized for more titles than it holds.
    void reserve(std::size_t more)
    {
        if (m_heads.size() + more > m_heads.max_load())
            m_heads.reserve(m_heads.size() + more);
    }

    // Entry `index`, whose title is `key`, was located at `at`. The chains have room for it, and it ends
    // its chain.
    void add(Place at, std::uint32_t index, const TitleKey &key)
    {
        if (at == m_heads.end()) {
            m_heads.emplace(Head { index, hashOf(key) }, index);
            return;
        }
        m_next[at->second] = index + 1;
        at->second = index;
    }

    bool empty() const { return m_heads.empty(); }

    // Frees the table; the chains are the store's.
    void release() { m_heads = Map(0, m_heads.hash_function(), m_heads.key_eq()); }

private:
    Map m_heads;
    std::vector<std::uint32_t> &m_next; // the store's, shared by the shards; each writes its own entries'
};

// One shard of the titles: its index, and what makes its titles unique. A shard reads and writes only
// the entries whose titles it holds (and their places in termList), so shards run side by side.
class DictionaryStore::TitleShard
{
public:
    struct Pending
    {
        Pending() = default; // left unset, as an Entry is
        Pending(std::uint32_t textHash, std::uint32_t index, bool makeUnique)
            : index(index)
            , hashAndFlag(textHash << 1 | (makeUnique ? 1u : 0u))
        {
        }
        std::uint32_t textHash() const { return hashAndFlag >> 1; }
        bool makeUnique() const { return hashAndFlag & 1; }

        std::uint32_t index;
        std::uint32_t hashAndFlag;
    };

    TitleShard(EntryTable &entries, std::vector<std::uint32_t> &next)
        : m_entries(entries)
        , m_titles(entries, next)
    {
    }

    // Entries appended since the last indexing, in load order; a Boost vector, which a claimed batch
    // grows without writing (see claimBatch).
    using PendingList = boost::container::vector<Pending>;
    PendingList pending;

    // Indexes the pending entries in order, making each title unique first where asked: a title equal to
    // an earlier one gets spaces appended as the linear search would give it. True when any title was
    // changed.
    bool indexPending()
    {
        bool changed = false;
        // At most one new title per entry: room made at once saves growing the table step by step.
        m_titles.reserve(pending.size());
        for (std::size_t i = 0; i < pending.size(); ++i) {
            // A shard's entries lie spread over the whole table of entries; fetching a few ahead
            // overlaps the misses.
            constexpr std::size_t Ahead = 16;
            if (i + Ahead < pending.size())
                __builtin_prefetch(&m_entries[pending[i + Ahead].index]);
            const Pending &p = pending[i];
            Entry &e = m_entries[p.index];
            // The count of spaces is exact unless it was cut to 32 bits.
            std::size_t spaces = e.spaces;
            if (spaces == 0xFFFFFFFFu) {
                const auto last = e.title().find_last_not_of(' ');
                spaces = e.title().size() - (last == std::string_view::npos ? 0 : last + 1);
            }
            TitleKey key(e.title(), spaces, p.textHash());
            TitleIndex::Place at = m_titles.locate(key);
            if (p.makeUnique()) {
                // Each longer title is looked for only after the previous match, as a linear search that
                // goes on from there would: "T ", T, T therefore stores "T " twice.
                if (const auto found = m_titles.findAfter(at, -1))
                    extendToUnique(*found, key, at);
            }
            if (key.spaces != spaces) {
                e.setTitle(paddedTitle(key.text, key.spaces));
                // A count beyond 32 bits (a title of 4 GiB) is kept short: the texts then end in spaces,
                // which the comparisons allow for, only more slowly.
                e.spaces = static_cast<std::uint32_t>(std::min<std::size_t>(key.spaces, 0xFFFFFFFFu));
                changed = true;
            }
            m_titles.add(at, p.index, key);
        }
        // Swapped with an empty list, so that its room (20 bytes an entry) is not held through the
        // title sort.
        PendingList().swap(pending);
        return changed;
    }

    // indexPending for a shard whose index holds no title yet, which leaves the index holding only some of
    // them: only the entries whose text's hash falls in a bucket that another entry's hash falls in go
    // through the index, in load order. Whatever the index does for a title depends only on the titles
    // of the same text, and equal texts have equal hashes, so those titles end as they would among all of
    // them, while a title met once (most titles) costs no lookup and no read of its entry. The buckets
    // are two bits each, 16 to 32 a title: fewer let many titles through in vain, more cost the bit
    // sets' fresh pages more than the titles they keep out.
    bool indexPendingRepeated()
    {
        const std::size_t buckets = std::bit_ceil(std::max<std::size_t>(pending.size() * 16, 64));
        std::vector<std::uint64_t> seen(buckets / 64), repeated(buckets / 64);
        // Every hash of a shard leaves the same remainder by the number of shards.
        const auto bucketOf = [&](const Pending &p) { return (p.textHash() / TitleShards) & (buckets - 1); };
        for (const Pending &p : pending) {
            const std::size_t b = bucketOf(p);
            const std::uint64_t bit = std::uint64_t(1) << (b % 64);
            if (seen[b / 64] & bit)
                repeated[b / 64] |= bit;
            else
                seen[b / 64] |= bit;
        }
        pending.erase(std::remove_if(pending.begin(), pending.end(),
                          [&](const Pending &p) {
                              const std::size_t b = bucketOf(p);
                              return (repeated[b / 64] >> (b % 64) & 1) == 0;
                          }),
            pending.end());
        return indexPending();
    }
    bool indexEmpty() const { return m_titles.empty(); }

    std::size_t arenaBytes() const { return m_arena.bytesUsed(); }
    void releaseIndex() { m_titles.release(); }

private:
    void extendToUnique(std::uint32_t first, TitleKey &key, TitleIndex::Place &at);
    std::string_view paddedTitle(std::string_view text, std::size_t spaces);

    struct ChainStep
    {
        std::uint32_t steps; // spaces appended at the deepest step found
        std::uint32_t position; // where that step's title was found
    };
    EntryTable &m_entries;
    TitleIndex m_titles;
    std::unordered_map<std::uint32_t, ChainStep> m_longChains; // by the entry that first had the title
    // Per title text, the longest run of it and spaces stored so far; long padded copies are prefixes of it.
    std::unordered_map<std::string_view, std::string_view> m_paddedRuns;
    TextArena m_arena; // the padded titles
};

class DictionaryStore::CategoryIndex
{
public:
    std::unordered_map<std::string_view, std::uint32_t> ids;
};

DictionaryStore::DictionaryStore()
    : m_categories(std::make_unique<CategoryIndex>())
{
    for (std::size_t i = 0; i < TitleShards; ++i)
        m_shards.push_back(std::make_unique<TitleShard>(m_entries, m_next));
}

DictionaryStore::~DictionaryStore()
{
    stopBackground();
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
    stopBackground();
    m_entries.reserve(entries);
    // The title index of each shard is left to grow: tables sized from the load's estimate (one entry
    // per 64 bytes, twice too many for a typical tree) spread the titles over fresh pages whose first
    // touch costs more than the few rehashes.
    m_next.reserve(entries);
    for (const auto &shard : m_shards)
        shard->pending.reserve(entries / TitleShards + entries / TitleShards / 8);
}

void DictionaryStore::TitleShard::extendToUnique(std::uint32_t first, TitleKey &key, TitleIndex::Place &at)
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
        at = m_titles.locate(key);
        found = m_titles.findAfter(at, *found);
    }
    if (steps > RememberFrom)
        m_longChains[first] = { steps - 1, deepest };
}

std::string_view DictionaryStore::TitleShard::paddedTitle(std::string_view text, std::size_t spaces)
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
    if (title.size() > 0xFFFFFFFFu || content.size() > 0xFFFFFFFFu)
        throw std::length_error("a dictionary entry of 4 GiB or more");
    stopBackground(); // it reads the entries
    indexStoredBatches();
    const TitleKey key(title);
    appendEntry(m_arena.add(title), m_arena.add(content), internCategory(categoryKey), makeUnique, isText,
        key.textHash, key.spaces);
    indexStoredBatches();
}

namespace {

// Room in `v` for `more` elements beyond its size, grown by doubling so that many small batches cost
// no more than one large one.
template<typename Vector> void reserveMore(Vector &v, std::size_t more)
{
    if (v.capacity() - v.size() < more)
        v.reserve(std::max(v.size() + more, 2 * v.capacity()));
}

} // namespace

bool DictionaryStore::hasRoomFor(const EntryBatch &batch) const
{
    if (m_entries.capacity() - m_entries.size() < batch.records().size())
        return false;
    for (std::size_t s = 0; s < TitleShards; ++s) {
        const TitleShard::PendingList &pending = m_shards[s]->pending;
        if (pending.capacity() - pending.size() < batch.shardRecords()[s])
            return false;
    }
    return true;
}

BatchRoom DictionaryStore::claimRoom(const EntryBatch &batch)
{
    stopBackground();
    BatchRoom room;
    for (const std::string &key : batch.keys())
        room.categories.push_back(internCategory(key));
    const EntryBatch::Records &records = batch.records();
    room.first = m_entries.size();
    if (records.empty())
        return room;
    assert(m_entries.size() + records.size() < 0xFFFFFFFEu && "entry indexes are 32 bits");
    // The tables' room is made before anything is appended to them, so that a claim that cannot allocate
    // it leaves the entries and the queues as they were.
    reserveMore(m_entries, records.size());
    for (std::size_t s = 0; s < TitleShards; ++s)
        reserveMore(m_shards[s]->pending, batch.shardRecords()[s]);
    reserveMore(m_categoryRuns, batch.keyRuns().size());
    reserveMore(m_textTitleList, batch.textRecords());
    reserveMore(m_textTitleEntries, batch.textRecords());

    m_entries.resize(room.first + records.size(), boost::container::default_init);
    for (std::size_t s = 0; s < TitleShards; ++s) {
        TitleShard::PendingList &pending = m_shards[s]->pending;
        room.waiting[s] = pending.size();
        pending.resize(pending.size() + batch.shardRecords()[s], boost::container::default_init);
    }
    for (const EntryBatch::KeyRun &run : batch.keyRuns()) {
        const std::uint32_t category = room.categories[run.key];
        if (!m_categoryRuns.empty() && m_categoryRuns.back().category == category)
            m_categoryRuns.back().entries += run.records;
        else
            m_categoryRuns.push_back({ category, run.records });
    }
    if (batch.textRecords() > 0) {
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (records[i].isText) {
                m_textTitleList.push_back(records[i].title);
                m_textTitleEntries.push_back(static_cast<std::uint32_t>(room.first + i));
            }
        }
        m_unindexedText += batch.textRecords();
        m_textTitleListSorted = false;
    }
    m_termListSorted = false;
    m_titleOrderValid = false;
    m_categoryOrderValid = false;
    m_categoryKeysValid = false;
    dropTitleKeys();
    m_unindexed += records.size();
    return room;
}

void DictionaryStore::fillRoom(const EntryBatch &batch, const BatchRoom &room) noexcept
{
    // Only the room claimed is written, through pointers taken here: a later claim on the storing thread
    // changes the tables' sizes (never their place, while a fill runs) as this runs. Nothing here throws:
    // a batch holds no text of 4 GiB or more (it leaves such entries out), which is all Entry checks.
    Entry *entries = m_entries.data() + room.first;
    std::array<TitleShard::Pending *, TitleShards> waiting;
    for (std::size_t s = 0; s < TitleShards; ++s)
        waiting[s] = m_shards[s]->pending.data() + room.waiting[s];
    const EntryBatch::Records &records = batch.records();
    for (std::size_t i = 0; i < records.size(); ++i) {
        const EntryBatch::Record &r = records[i];
        entries[i] = Entry(r.title, r.content, room.categories[r.key], r.spaces);
        *waiting[r.textHash % TitleShards]++
            = TitleShard::Pending(r.textHash, static_cast<std::uint32_t>(room.first + i), r.makeUnique);
    }
}

void DictionaryStore::appendEntry(std::string_view title, std::string_view content, std::uint32_t category,
    bool makeUnique, bool isText, std::uint32_t textHash, std::size_t spaces)
{
    assert(m_entries.size() < 0xFFFFFFFEu && "entry indexes are 32 bits");
    const auto index = static_cast<std::uint32_t>(m_entries.size());
    m_entries.emplace_back(
        title, content, category, static_cast<std::uint32_t>(std::min<std::size_t>(spaces, 0xFFFFFFFFu)));
    m_termListSorted = false;
    if (isText) {
        m_textTitleList.push_back(title);
        m_textTitleEntries.push_back(index);
        m_textTitleListSorted = false;
        ++m_unindexedText;
    }
    if (!m_categoryRuns.empty() && m_categoryRuns.back().category == category)
        ++m_categoryRuns.back().entries;
    else
        m_categoryRuns.push_back({ category, 1 });
    m_titleOrderValid = false;
    m_categoryOrderValid = false;
    m_categoryKeysValid = false;
    dropTitleKeys();
    m_shards[textHash % TitleShards]->pending.push_back({ textHash, index, makeUnique });
    ++m_unindexed;
}

void DictionaryStore::dropTitleIndex()
{
    for (const auto &shard : m_shards)
        shard->releaseIndex();
    std::vector<std::uint32_t>().swap(m_next);
    m_titleIndexReleased = true;
}

void DictionaryStore::requeueIndexedEntries()
{
    // The entries indexed before go first, in load order, kept as they are: the chains and the table are
    // then what they were, and the remembered steps of long chains still hold.
    const std::size_t indexed = m_entries.size() - m_unindexed;
    std::vector<TitleShard::PendingList> queues(TitleShards);
    for (std::uint32_t i = 0; i < indexed; ++i) {
        const std::string_view title = m_entries[i].title();
        const auto last = title.find_last_not_of(' ');
        const std::uint32_t textHash
            = hashTitleText(title.substr(0, last == std::string_view::npos ? 0 : last + 1));
        queues[textHash % TitleShards].push_back({ textHash, i, false });
    }
    for (std::size_t s = 0; s < TitleShards; ++s) {
        TitleShard::PendingList &pending = m_shards[s]->pending;
        queues[s].insert(queues[s].end(), pending.begin(), pending.end());
        pending.swap(queues[s]);
    }
}

void DictionaryStore::indexStoredBatches()
{
    if (m_unindexed == 0)
        return;
    stopBackground();
    std::size_t toIndex = m_unindexed;
    if (m_titleIndexReleased) {
        requeueIndexedEntries();
        toIndex = m_entries.size();
        m_titleIndexReleased = false;
    }
    // The unindexed entries are the last ones, and their titles the last of textTitleList (which earlier
    // sorts may have reordered and shortened, but never past them).
    m_next.resize(m_entries.size(), None);

    // A large load is indexed one shard per thread; the shards' tables then also fit in their caches.
    constexpr std::size_t ParallelFrom = 65536;
    std::vector<char> changed(TitleShards, 0);
    // A large load into an empty index goes by its repeated titles only, which leaves the index
    // incomplete, so it is dropped afterwards and a later store rebuilds it: most titles of a large load
    // are met once, and then cost neither a lookup nor the index's memory.
    const bool repeatedOnly = toIndex >= ParallelFrom
        && std::all_of(
            m_shards.begin(), m_shards.end(), [](const auto &shard) { return shard->indexEmpty(); });
    const auto indexShard = [&](std::size_t s) {
        changed[s] = repeatedOnly ? m_shards[s]->indexPendingRepeated() : m_shards[s]->indexPending();
    };
    if (toIndex < ParallelFrom) {
        for (std::size_t s = 0; s < TitleShards; ++s)
            indexShard(s);
    } else {
        runSideBySide(TitleShards, indexShard);
    }

    if (std::find(changed.begin(), changed.end(), 1) != changed.end()) {
        for (std::size_t k = m_textTitleList.size() - m_unindexedText; k < m_textTitleList.size(); ++k)
            m_textTitleList[k] = m_entries[m_textTitleEntries[k]].title();
    }
    m_unindexed = 0;
    m_unindexedText = 0;
    if (repeatedOnly)
        dropTitleIndex();
}

std::size_t DictionaryStore::arenaBytes() const
{
    std::size_t bytes = m_arena.bytesUsed();
    for (const auto &shard : m_shards)
        bytes += shard->arenaBytes();
    return bytes;
}

void DictionaryStore::computeTitleOrder() const
{
    sortTitles(m_entries, m_byTitle, m_sortedTitles, m_packedSorted);
    m_titleOrderValid = true;
}

void DictionaryStore::buildCategoryKeys() const
{
    if (m_categoryKeysValid)
        return;
    // Categories are few: they are ranked by key, and the ranks kept for the category order.
    std::vector<std::uint32_t> byName(m_categoryNames.size());
    std::iota(byName.begin(), byName.end(), 0u);
    std::sort(byName.begin(), byName.end(),
        [this](std::uint32_t a, std::uint32_t b) { return m_categoryNames[a] < m_categoryNames[b]; });
    m_categoryRank.assign(byName.size(), 0);
    m_categoryKeys.clear();
    for (std::uint32_t r = 0; r < byName.size(); ++r) {
        m_categoryRank[byName[r]] = r;
        m_categoryKeys.push_back(m_categoryNames[byName[r]]);
    }
    m_categoryKeysValid = true;
}

void DictionaryStore::buildCategoryOrder() const
{
    if (m_categoryOrderValid)
        return;
    // A counting sort by the keys' ranks keeps load order within a key.
    buildCategoryKeys();
    const std::vector<std::uint32_t> &rank = m_categoryRank;
    // Through the runs of entries in one category (a file's entries share one), so the entries themselves
    // are not read.
    std::vector<std::uint32_t> start(rank.size() + 1, 0);
    for (const CategoryRun &run : m_categoryRuns)
        start[rank[run.category] + 1] += run.entries;
    std::partial_sum(start.begin(), start.end(), start.begin());
    m_byCategory.resize(m_entries.size());
    std::uint32_t index = 0;
    for (const CategoryRun &run : m_categoryRuns) {
        std::uint32_t &at = start[rank[run.category]];
        std::iota(m_byCategory.begin() + at, m_byCategory.begin() + at + run.entries, index);
        at += run.entries;
        index += run.entries;
    }
    m_categoryOrderValid = true;
}

void DictionaryStore::sortTitlesInBackground()
{
    indexStoredBatches();
    stopBackground();
    if (m_titleOrderValid) {
        startTitleKeys();
        return;
    }
    m_sorting = true;
    try {
        m_titleSorter = std::jthread([this](std::stop_token stop) {
            // What a load freed in malloc's arenas (the loaders' buffers, the index's tables) goes back to
            // the system before the sort takes its own, so the two do not add up at the peak.
            ::malloc_trim(0);
            // Out of memory here leaves the order unbuilt; the first reader then builds it on its own
            // thread, where the failure can be reported.
            try {
                computeTitleOrder();
            } catch (...) {
            }
            // The views are taken while no reader looks: once m_sorting falls, the first keystroke may
            // move the sorted lists into termList.
            const bool ordered = m_titleOrderValid;
            const SortedTitles sorted { m_sortedTitles, m_packedSorted.text, m_packedSorted.starts };
            m_sorting.store(false, std::memory_order_release);
            m_sorting.notify_all();
            if (ordered)
                buildTitleKeys(sorted, stop);
        });
    } catch (const std::system_error &) {
        // No thread: the first reader builds the order.
        m_sorting = false;
    }
}

void DictionaryStore::setTitleKeysBuilder(TitleKeysBuilder builder)
{
    stopBackground();
    dropTitleKeys();
    m_titleKeysBuilder = std::move(builder);
    if (m_titleKeysBuilder && !m_entries.empty())
        sortTitlesInBackground();
}

void DictionaryStore::startTitleKeys()
{
    if (!m_titleKeysBuilder || m_titleKeysReady.load(std::memory_order_relaxed) || m_entries.empty())
        return;
    // The sorted titles are in termList once a search has taken them, and still beside it before.
    const SortedTitles sorted = m_termListSorted
        ? SortedTitles { m_termList, m_packedTermList.text, m_packedTermList.starts }
        : SortedTitles { m_sortedTitles, m_packedSorted.text, m_packedSorted.starts };
    try {
        m_titleSorter = std::jthread([this, sorted](std::stop_token stop) { buildTitleKeys(sorted, stop); });
    } catch (const std::system_error &) {
        // No thread: the searches go without the keys.
    }
}

void DictionaryStore::buildTitleKeys(const SortedTitles &sorted, std::stop_token stop)
{
    if (!m_titleKeysBuilder)
        return;
    // Out of memory leaves the keys unbuilt; the searches then go without them.
    try {
        std::unique_ptr<TitleKeys> keys = m_titleKeysBuilder(sorted, stop);
        if (!keys || stop.stop_requested())
            return;
        m_titleKeys = std::move(keys);
        m_titleKeysReady.store(true, std::memory_order_release);
    } catch (...) {
    }
}

void DictionaryStore::dropTitleKeys()
{
    m_titleKeysReady.store(false, std::memory_order_relaxed);
    m_titleKeys.reset();
}

void DictionaryStore::waitForTitleKeys()
{
    if (m_titleSorter.joinable())
        m_titleSorter.join();
}

void DictionaryStore::stopBackground()
{
    if (m_titleSorter.joinable()) {
        m_titleSorter.request_stop();
        m_titleSorter.join();
    }
}

std::vector<std::uint32_t> DictionaryStore::entriesWithTitle(
    const std::function<bool(std::string_view title)> &match) const
{
    assert(m_unindexed == 0 && "indexStoredBatches runs before the entries are read");
    // Ranges of entries, each searched on one thread and listed in load order.
    constexpr std::size_t RangeSize = 65536;
    const std::size_t ranges = (m_entries.size() + RangeSize - 1) / RangeSize;
    std::vector<std::vector<std::uint32_t>> found(ranges);
    const auto search = [&](std::size_t r) {
        const std::size_t to = std::min(m_entries.size(), (r + 1) * RangeSize);
        for (std::size_t i = r * RangeSize; i < to; ++i) {
            // The titles lie a content apart; fetched ahead, their misses overlap.
            constexpr std::size_t Ahead = 8;
            if (i + Ahead < to)
                __builtin_prefetch(m_entries[i + Ahead].title().data());
            if (match(m_entries[i].title()))
                found[r].push_back(static_cast<std::uint32_t>(i));
        }
    };
    if (ranges <= 1) {
        for (std::size_t r = 0; r < ranges; ++r)
            search(r);
    } else {
        runSideBySide(ranges, search);
    }
    std::vector<std::uint32_t> entries;
    for (const auto &range : found)
        entries.insert(entries.end(), range.begin(), range.end());
    return entries;
}

void DictionaryStore::waitForSorter() const
{
    m_sorting.wait(true, std::memory_order_acquire);
}

void DictionaryStore::buildTitleOrder() const
{
    assert(m_unindexed == 0 && "indexStoredBatches runs before the entries are read");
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
    indexStoredBatches();
    if (m_termListSorted)
        return;
    // The title order built for the multimaps is the sorted list already: it holds every title stored,
    // including those added since an earlier sort, so no second sort of a million strings is needed.
    buildTitleOrder();
    // Swapped rather than moved: a load-order list that a reader of termList made is not freed on the
    // keystroke, and the next sort reuses its room (a load makes none).
    m_termList.swap(m_sortedTitles);
    m_sortedTitles.clear();
    std::swap(m_packedTermList, m_packedSorted);
    m_termListSorted = true;
    m_termListFrom = m_entries.size();
}

const std::vector<std::string_view> &DictionaryStore::termList() const
{
    assert(m_unindexed == 0 && "indexStoredBatches runs before the entries are read");
    for (; m_termListFrom < m_entries.size(); ++m_termListFrom)
        m_termList.push_back(m_entries[m_termListFrom].title());
    return m_termList;
}

void DictionaryStore::sortAndUniqueTextTitleList()
{
    indexStoredBatches();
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
        m_textTitleList.push_back(m_entries[index].title());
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
    buildCategoryKeys();
    return m_categoryKeys;
}

KeyValue MultimapView::pairOf(const DictionaryStore &store, Kind kind, std::uint32_t index)
{
    const Entry &e = store.entries()[index];
    switch (kind) {
    case Kind::TitleToContent:
        return { e.title(), e.content() };
    case Kind::CategoryToTitles:
        return { store.categoryName(e.category), e.title() };
    case Kind::TitleToCategory:
        return { e.title(), store.categoryName(e.category) };
    }
    return {};
}

std::span<const std::uint32_t> MultimapView::equal_range(std::string_view key) const
{
    struct ByKey
    {
        const MultimapView &view;
        bool operator()(std::uint32_t entry, std::string_view key) const
        {
            return view.pair(entry).first < key;
        }
        bool operator()(std::string_view key, std::uint32_t entry) const
        {
            return key < view.pair(entry).first;
        }
    };
    const auto [first, last] = std::equal_range(m_order.begin(), m_order.end(), key, ByKey { *this });
    return { first, last };
}

} // namespace ostrel::store
