#pragma once
// The in-memory dictionary: every entry read at start-up, indexed by title and by category key, and the
// lists of files found beside the dictionary.
//
// Contract:
// - All text is CP932 bytes, compared and ordered byte-wise (unsigned, a prefix first); nothing is converted.
// - Titles and contents are stored once, in an arena owned by the store; every table hands out
//   std::string_view into it, valid for the store's lifetime (the store is never reloaded).
// - StoreEntry is the way in; a load makes the same calls in bulk through StoreLoader (storeloader.h),
//   which alone sees the store's tables as they fill. The uniqueness step compares with the titles stored so
//   far in load order, exactly as a linear search of termList from the start would, but through a hash index,
//   so an entry costs a few hash probes rather than a pass over every title. A title is handled as its
//   text before the spaces that end it and the number of those spaces, so neither this step nor the sort
//   reads a long run of spaces byte by byte.
// - A title repeated k times has to read as k spaces longer than the first copy. The copies that carry
//   many appended spaces share one run of their text and spaces, each a prefix of it, so N copies of one
//   title cost memory in proportion to N, not N^2/2, while every view reads the same bytes as before.
// - The three multimaps are read-only views; they are ordered by key with equal keys in insertion order.
// - termList and textTitleList are sorted and de-duplicated in place by the store's own functions, as
//   their users ask; outside the store they are read-only.
// - The store is used from one thread. Its own work may run on helpers: the indexing of a large load and
//   the title sort split themselves over several threads and wait for them, and the sort may run on a
//   thread of its own (sortTitlesInBackground), which reads only the entries and writes only the title
//   order; everything that reads that order, and everything that changes the entries, waits for it first.
//   The same thread then builds the title keys a caller asked for (setTitleKeysBuilder) from the sorted
//   titles, which readers of the order do not wait for; whatever changes the entries stops that build and
//   drops the keys.

#include "store/mappedbytes.h"

#include <boost/container/vector.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ostrel::store {

// Chunked byte storage whose strings never move.
class TextArena
{
public:
    std::string_view add(std::string_view bytes);
    // `first` and `second` as one string.
    std::string_view addJoined(std::string_view first, std::string_view second);
    // `text` followed by `spaces` spaces.
    std::string_view addPadded(std::string_view text, std::size_t spaces);
    std::size_t bytesUsed() const { return m_used; }
    // Takes over `other`'s chunks; the strings in them stay where they are.
    void adopt(TextArena &&other);

private:
    struct FreeChunk
    {
        void operator()(char *chunk) const;
    };
    char *allocate(std::size_t size);
    char *take(std::size_t size);

    std::vector<std::unique_ptr<char, FreeChunk>> m_chunks;
    char *m_free = nullptr;
    std::size_t m_left = 0;
    std::size_t m_used = 0;
};

// An entry as its text's first bytes and 32-bit sizes: 32 bytes rather than the 40 of two views, as the
// entries are a third of a store of short entries. A title or content of 4 GiB or more cannot be stored
// (std::length_error); a load reports the file that holds one as unreadable.
class Entry
{
public:
    // Left unset, so that a table sized ahead of its entries (EntryTable) writes nothing until the entries
    // themselves are written.
    Entry() = default;
    Entry(std::string_view title, std::string_view content, std::uint32_t category, std::uint32_t spaces)
        : m_content(content.data())
        , m_contentSize(checkedSize(content))
        , category(category)
        , spaces(spaces)
    {
        setTitle(title);
    }

    std::string_view title() const { return { m_title, m_titleSize }; }
    std::string_view content() const { return { m_content, m_contentSize }; }
    void setTitle(std::string_view title)
    {
        m_titleSize = checkedSize(title);
        m_title = title.data();
    }

private:
    static std::uint32_t checkedSize(std::string_view text)
    {
        if (text.size() > 0xFFFFFFFFu)
            throw std::length_error("a dictionary entry of 4 GiB or more");
        return static_cast<std::uint32_t>(text.size());
    }

    const char *m_title;
    const char *m_content;
    std::uint32_t m_titleSize;
    std::uint32_t m_contentSize;

public:
    std::uint32_t category; // index into DictionaryStore::categoryNames()
    std::uint32_t spaces; // how many spaces end the title (at most 2^32 - 1 are counted)
};

// The entries in load order: Boost's vector, as it can grow by default-initialising its elements
// (resize(n, boost::container::default_init)), which for an Entry writes nothing, so the loader threads
// write each entry once, into room the storing thread took for it.
using EntryTable = boost::container::vector<Entry>;

// The sorted termList laid end to end, for the partial search: one pass over this text reads memory in
// order, where a pass over the titles jumps to each of them. Title i of termList is packed as
// text.substr(starts[i], starts[i + 1] - starts[i]), except that a run of more than MaxSpaces spaces ending
// a title is cut to MaxSpaces, so a search for a text of at most MaxSpaces bytes finds in the packed title
// what it finds in the title itself, and a title repeated many times does not cost its copies' lengths.
struct PackedTitles
{
    static constexpr std::size_t MaxSpaces = 64;
    std::string_view text;
    std::span<const std::uint32_t> starts; // termList.size() + 1 offsets, or empty when not packed (>= 4 GiB)
    MappedBytes storage; // starts, then text
};

// A table that a caller derives from the sorted titles (the lookup's folded keys), built by the store's
// background thread after the title order and kept while the entries stay as they are.
class TitleKeys
{
public:
    virtual ~TitleKeys() = default;
};

// termList as its sort leaves it, for a builder of title keys: the titles, and the same packed as
// PackedTitles says (packedStarts empty when they are not packed). The views stay valid while the entries
// stay as they are, wherever the store moves the lists that hold them.
struct SortedTitles
{
    std::span<const std::string_view> titles;
    std::string_view packedText;
    std::span<const std::uint32_t> packedStarts;
};

// Builds a table of title keys on the background thread; returns null when `stop` is requested.
using TitleKeysBuilder
    = std::function<std::unique_ptr<TitleKeys>(const SortedTitles &titles, std::stop_token stop)>;

struct KeyValue
{
    std::string_view first;
    std::string_view second;
    bool operator==(const KeyValue &) const = default;
};

class DictionaryStore;
class EntryBatch;
struct BatchRoom;

// An ordered multimap over the store's entries: their indexes in key order (equal keys in load order),
// and the pair each one gives. A view holds no order of its own; it stays valid while the store is not
// changed, and what it hands out (spans, pairs) does not refer to the view itself.
class MultimapView
{
public:
    enum class Kind { TitleToContent, CategoryToTitles, TitleToCategory };

    MultimapView(const DictionaryStore &store, std::span<const std::uint32_t> order, Kind kind)
        : m_store(&store)
        , m_order(order)
        , m_kind(kind)
    {
    }

    std::span<const std::uint32_t> entries() const { return m_order; }
    KeyValue pair(std::uint32_t entryIndex) const { return pairOf(*m_store, m_kind, entryIndex); }
    std::size_t size() const { return m_order.size(); }
    bool empty() const { return m_order.empty(); }
    // The entries whose key is `key`, in load order.
    std::span<const std::uint32_t> equal_range(std::string_view key) const;
    std::size_t count(std::string_view key) const { return equal_range(key).size(); }

private:
    static KeyValue pairOf(const DictionaryStore &store, Kind kind, std::uint32_t entryIndex);

    const DictionaryStore *m_store;
    std::span<const std::uint32_t> m_order;
    Kind m_kind;
};

class DictionaryStore
{
public:
    DictionaryStore();
    ~DictionaryStore();
    DictionaryStore(const DictionaryStore &) = delete;
    DictionaryStore &operator=(const DictionaryStore &) = delete;

    void StoreEntry(std::string_view title, std::string_view content, std::string_view categoryKey,
        bool makeUnique, bool isText);
    // Starts building the title order (titleToContent, titleToCategory and the sorted termList) on a
    // thread of its own, so that the end of a load does not wait for the sort; whatever reads that order
    // waits for it. That thread first hands the memory freed so far back to the system (malloc_trim), so
    // that the sort's own tables do not come on top of it. The category order is not affected.
    void sortTitlesInBackground();
    // The builder of the title keys: they are built on the background thread after every title order
    // built there, and (sorting first when the order is not built) at once for a store that holds entries.
    // An empty builder drops them. Returns without waiting for a build, after stopping one still running.
    void setTitleKeysBuilder(TitleKeysBuilder builder);
    // The keys built for termList in its sorted order; null until they are built, and after the entries
    // change.
    const TitleKeys *titleKeys() const
    {
        return m_titleKeysReady.load(std::memory_order_acquire) ? m_titleKeys.get() : nullptr;
    }
    // Waits for the background thread to finish, the title keys included.
    void waitForTitleKeys();
    // True while that thread still sorts: reading the title order then waits for it, so a reader that
    // must answer at once goes through entriesWithTitle instead.
    bool titleSortRunning() const { return m_sorting.load(std::memory_order_acquire); }
    // The entries whose title `match` accepts, in load order: one pass over the titles, side by side on a
    // large store, that never waits for the title order. `match` is called from several threads at once.
    std::vector<std::uint32_t> entriesWithTitle(
        const std::function<bool(std::string_view title)> &match) const;

    // The entries in load order.
    const EntryTable &entries() const { return m_entries; }
    std::string_view categoryName(std::uint32_t category) const { return m_categoryNames[category]; }

    // Sorts termList in byte order and removes adjacent equal titles, as the term search needs before it
    // searches. A flag remembers that the list is already so, so a keystroke after the first pays nothing;
    // StoreEntry clears it. The two lists are read-only outside the store, so only these functions and
    // StoreEntry change their order and the flag cannot go stale.
    void sortAndUniqueTermList();
    void sortAndUniqueTextTitleList();
    bool termListSorted() const { return m_termListSorted; }

    // Every title stored: those held at the last sortAndUniqueTermList as it left them, then the titles
    // stored since, in load order.
    const std::vector<std::string_view> &termList() const;
    // termList packed; it matches termList while termListSorted() holds.
    const PackedTitles &packedTermList() const { return m_packedTermList; }
    const std::vector<std::string_view> &textTitleList() const { return m_textTitleList; }

    MultimapView titleToContent() const;
    MultimapView categoryToTitles() const;
    MultimapView titleToCategory() const;
    // The distinct keys of categoryToTitles, in key order.
    const std::vector<std::string_view> &categoryKeys() const;

    std::vector<std::string> dicFileList;
    std::vector<std::string> dicExtFileList;
    std::vector<std::string> manualLinkFileList;
    std::vector<std::string> autoLinkPathList;
    std::vector<std::string> autoLinkTitleList;
    std::vector<std::string> indexLeafList;
    std::string programFolder;

    std::size_t arenaBytes() const;

    // Folder and file names become store text (a UTF-8 name is converted to CP932); the load notes each
    // name met in the four folders so that a path can be built from store text again. onDiskName gives
    // the bytes on disk for a name's store text, and the text itself for a name the load did not convert.
    void noteOnDiskName(std::string_view storeText, std::string_view onDisk);
    std::string onDiskName(std::string_view storeText) const;

private:
    // A load's batches reach the tables through the loader (storeloader.h).
    friend class StoreLoader;
    class TitleIndex;
    class TitleShard;
    class CategoryIndex;
    struct TitleKey;
    void computeTitleOrder() const;
    void buildTitleOrder() const;
    void buildCategoryKeys() const;
    void buildCategoryOrder() const;
    void waitForSorter() const;
    // Stops the background thread's work on the title keys and waits for it, before the entries change.
    void stopBackground();
    void startTitleKeys();
    void buildTitleKeys(const SortedTitles &sorted, std::stop_token stop);
    void dropTitleKeys();
    std::uint32_t internCategory(std::string_view key);
    // Appends an entry whose text lies in an arena of the store; its title is made unique and indexed
    // by indexStoredBatches.
    void appendEntry(std::string_view title, std::string_view content, std::uint32_t category,
        bool makeUnique, bool isText, std::uint32_t textHash, std::size_t spaces);
    // Makes the titles of the entries appended since the last call unique, as StoreEntry would have in
    // their order, and indexes them (a large load on several threads). Until it has run, the new entries
    // are read by nothing.
    void indexStoredBatches();
    void requeueIndexedEntries();
    // Frees the index that makes titles unique; storing again rebuilds it from the entries first.
    void dropTitleIndex();
    // The loader's steps on the tables (see StoreLoader): room for more entries, the room of one batch
    // taken in load order, and its entries written into that room.
    void reserve(std::size_t entries);
    bool hasRoomFor(const EntryBatch &batch) const;
    BatchRoom claimRoom(const EntryBatch &batch);
    void fillRoom(const EntryBatch &batch, const BatchRoom &room) noexcept;

    TextArena m_arena;
    EntryTable m_entries;
    // termList up to the entries from m_termListFrom on, whose titles are appended when it is read: a load
    // never builds the list in load order, as the term search reads it sorted.
    mutable std::vector<std::string_view> m_termList;
    mutable std::size_t m_termListFrom = 0;
    std::vector<std::string_view> m_textTitleList;
    std::vector<std::string_view> m_categoryNames;
    std::uint32_t m_lastCategory = 0;
    struct CategoryRun
    {
        std::uint32_t category;
        std::uint32_t entries;
    };
    // The entries' categories in load order, a run of equal ones each.
    std::vector<CategoryRun> m_categoryRuns;
    bool m_termListSorted = true;
    bool m_textTitleListSorted = true;
    std::vector<std::uint32_t> m_textTitleEntries; // the entries behind textTitleList, in its order
    std::vector<std::unique_ptr<TitleShard>> m_shards;
    std::vector<std::uint32_t> m_next; // per entry: the next entry with the same title, plus one
    std::size_t m_unindexed = 0; // entries appended but not yet indexed: the last ones
    std::size_t m_unindexedText = 0; // ... of them with isText
    bool m_titleIndexReleased = false; // the shards' tables and m_next are empty though entries are indexed
    std::unique_ptr<CategoryIndex> m_categories;
    std::unordered_map<std::string, std::string>
        m_onDiskNames; // store text -> bytes on disk, where they differ

    // Sorted views, rebuilt on the first read after a change. The title order may be built by
    // m_titleSorter, which reads only the entries and writes only m_byTitle, m_sortedTitles,
    // m_packedSorted and m_titleOrderValid; everything that reads those waits for m_sorting to fall, and
    // everything that changes the entries joins the thread first. After the order the thread builds the
    // title keys, reading only the sorted titles through views taken before m_sorting fell and writing
    // only m_titleKeys and m_titleKeysReady.
    std::jthread m_titleSorter;
    std::atomic<bool> m_sorting = false; // m_titleSorter has not finished the title order
    TitleKeysBuilder m_titleKeysBuilder;
    std::unique_ptr<TitleKeys> m_titleKeys;
    std::atomic<bool> m_titleKeysReady = false;
    mutable bool m_titleOrderValid = true;
    mutable bool m_categoryOrderValid = true;
    mutable bool m_categoryKeysValid = true;
    mutable std::vector<std::uint32_t> m_byTitle;
    mutable std::vector<std::uint32_t> m_byCategory;
    mutable std::vector<std::string_view> m_categoryKeys;
    mutable std::vector<std::uint32_t> m_categoryRank; // by category: its key's place in m_categoryKeys
    mutable std::vector<std::string_view> m_sortedTitles; // termList as its first sort will leave it
    mutable PackedTitles m_packedSorted; // m_sortedTitles packed
    PackedTitles m_packedTermList;
};

} // namespace ostrel::store
