#pragma once
// The entries of one dictionary file, read on a loader thread and handed to the store whole.
//
// Contract:
// - A batch takes StoreEntry calls exactly as the store does and keeps them in call order; their text is
//   copied into an arena the batch is given, which a loader keeps from file to file (so small files share
//   chunks) and which the store adopts once the files are read (StoreLoader::adoptText). StoreLoader
//   stores the entries as if each call had been made on the store, without copying the text again.
// - A batch is filled from one thread and read by another only after it is complete; it never refers to
//   the store, so many batches may be filled at once.
// - Each title's split into text and trailing spaces, and the text's hash, are worked out while the
//   title is fresh in the filling thread's cache; the store's uniqueness step reuses them.

#include "store/dictionarystore.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::store {

// The store's title index is split by the hash of a title's text, so that titles that differ only in the
// spaces that end them fall in one shard: each shard makes its titles unique on its own, and the shards
// are indexed side by side. A batch counts its records per shard for the room the store takes for them.
inline constexpr std::size_t TitleShards = 16;

// The room a batch's entries take in the store's tables (StoreLoader::claim).
struct BatchRoom
{
    std::size_t first = 0; // the batch's first entry
    std::array<std::size_t, TitleShards> waiting {}; // where its entries start in each shard's queue
    std::vector<std::uint32_t> categories; // by the batch's keys
};

class EntryBatch
{
public:
    struct Record
    {
        std::string_view title;
        std::string_view content;
        std::uint32_t textHash; // of the title without the spaces that end it
        std::uint32_t spaces; // how many spaces end the title (at most 2^32 - 1 are counted)
        std::uint32_t key; // index into keys
        bool makeUnique;
        bool isText;
    };
    using Records = std::vector<Record>;

    explicit EntryBatch(TextArena &text)
        : m_text(&text)
    {
    }

    // Empties the batch for the next file, keeping the memory of its records for it.
    void clear();
    // Who made the batch, for its owner to take it back once it is stored (see StoreLoader::Recycle).
    void setOwner(void *owner) { m_owner = owner; }
    void *owner() const { return m_owner; }

    void StoreEntry(std::string_view title, std::string_view content, std::string_view categoryKey,
        bool makeUnique, bool isText);
    // StoreEntry(title, content + "\r\n", categoryKey, true, false), the entry of a line of a list,
    // without joining the content first.
    void StoreLineEntry(std::string_view title, std::string_view content, std::string_view categoryKey);

    const Records &records() const { return m_records; }
    void reserve(std::size_t entries) { m_records.reserve(entries); }
    const std::vector<std::string> &keys() const { return m_keys; }
    // The records' keys as runs of equal ones, in order (a file has one or two).
    struct KeyRun
    {
        std::uint32_t key;
        std::uint32_t records;
    };
    const std::vector<KeyRun> &keyRuns() const { return m_keyRuns; }
    // How many records fall in each title shard of the store (by their textHash), and how many are text
    // titles: what the store takes room for when it claims the batch.
    const std::array<std::uint32_t, TitleShards> &shardRecords() const { return m_shardRecords; }
    std::size_t textRecords() const { return m_textRecords; }
    // A title or content of 4 GiB or more was met, which an entry cannot hold; it was left out.
    bool oversized() const { return m_oversized; }

private:
    // `storedTitle` and `storedContent` are already in the batch's text.
    void append(std::string_view storedTitle, std::string_view storedContent, std::string_view categoryKey,
        bool makeUnique, bool isText);

    TextArena *m_text;
    Records m_records;
    std::vector<std::string> m_keys; // category keys in the order first met; a file has one or two
    std::uint32_t m_lastKey = 0;
    std::vector<KeyRun> m_keyRuns;
    std::array<std::uint32_t, TitleShards> m_shardRecords {};
    std::size_t m_textRecords = 0;
    bool m_oversized = false;
    void *m_owner = nullptr;
};

} // namespace ostrel::store
