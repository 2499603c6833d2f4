#pragma once
// The entries of one dictionary file, read on a loader thread and handed to the store whole.
//
// Contract:
// - A batch takes StoreEntry calls exactly as the store does and keeps them in call order with their
//   text; seal() moves the text into an arena of the batch's own. DictionaryStore::storeBatch then
//   adopts that arena and stores the entries as if each call had been made on the store, without
//   copying the text again.
// - A batch is filled from one thread and read by another only after it is complete; it never refers to
//   the store, so many batches may be filled at once.
// - Each title's split into text and trailing spaces, and the text's hash, are worked out while the
//   title is fresh in the filling thread's cache; the store's uniqueness step reuses them.

#include "store/dictionarystore.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::store {

class EntryBatch
{
public:
    void StoreEntry(std::string_view title, std::string_view content, std::string_view categoryKey,
        bool makeUnique, bool isText);
    // Moves the batch's text to where it stays, a chunk of the arena exactly its size: the many small
    // files of a tree then waste no partly used pages, as chunks sized in advance did.
    void seal();

    struct Record
    {
        std::size_t titleAt;
        std::size_t titleSize;
        std::size_t contentAt;
        std::size_t contentSize;
        std::uint64_t textHash; // of the title without the spaces that end it
        std::size_t spaces; // how many spaces end the title
        std::uint32_t key; // index into keys
        bool makeUnique;
        bool isText;
    };
    const std::vector<Record> &records() const { return m_records; }
    const std::vector<std::string> &keys() const { return m_keys; }
    // A record's text, once sealed.
    std::string_view title(const Record &r) const { return { m_base + r.titleAt, r.titleSize }; }
    std::string_view content(const Record &r) const { return { m_base + r.contentAt, r.contentSize }; }
    TextArena &arena() { return m_arena; }

private:
    std::string m_text; // while filling: every title and content, end to end
    const char *m_base = nullptr;
    TextArena m_arena;
    std::vector<Record> m_records;
    std::vector<std::string> m_keys; // category keys in the order first met; a file has one or two
    std::uint32_t m_lastKey = 0;
};

} // namespace ostrel::store
