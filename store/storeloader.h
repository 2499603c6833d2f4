#pragma once
// Storing a load's batches of entries side by side (internal to the store).
//
// Contract:
// - A load reads its files into EntryBatches on loader threads. The storing thread hands each batch to
//   claim, in load order: the batch's room in the store's tables is taken then, with what the store keeps
//   per batch rather than per entry (its categories, its text titles). fillClaimed, on any thread, writes
//   the entries of one claimed batch into its room. Once every claimed batch is filled and indexed
//   (indexClaimed), the store is exactly as the batches' StoreEntry calls, made on it in order, leave it.
// - The tables move only in claim and reserve, and only once no fill runs: both first fill what is
//   claimed themselves and wait for the fills that are running. No caller needs to order them.
// - From the first claim until indexClaimed, the store is used for nothing but the loader's calls. The
//   destructor fills whatever is still claimed, so an entry taken room for is written also when a load
//   stops early (an exception); the store is then consistent but not indexed.
// - claim, reserve and indexClaimed may throw std::bad_alloc; fillClaimed never throws.
// - Text lies in the loaders' arenas, which the store takes over (adoptText) before they go away.

#include "store/dictionarystore.h"
#include "store/entrybatch.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace ostrel::store {

class StoreLoader
{
public:
    explicit StoreLoader(DictionaryStore &store);
    ~StoreLoader();
    StoreLoader(const StoreLoader &) = delete;
    StoreLoader &operator=(const StoreLoader &) = delete;

    // Room for about `entries` entries in all, so that the tables do not grow step by step.
    void reserve(std::size_t entries);
    // Takes the batch's room, on the storing thread, in load order, for fillClaimed to fill. An empty
    // batch takes none.
    void claim(std::unique_ptr<EntryBatch> batch);
    // claim, with the batch filled at once on this thread.
    void store(std::unique_ptr<EntryBatch> batch);
    // Fills the earliest claimed batch that no thread fills yet; false when there is none.
    bool fillClaimed() noexcept;
    // Where a filled batch goes: back to the loader that made it, which reuses it for its next file (the
    // memory of its records is already in place, and what is freed is freed by the thread that made it:
    // a batch freed here, on another thread, waited for the lock of its maker's malloc arena). Without
    // one, the batch is freed. Called on the thread that filled the batch; it must not throw.
    using Recycle = std::function<void(std::unique_ptr<EntryBatch> batch)>;
    void setRecycle(Recycle recycle) { m_recycle = std::move(recycle); }
    void adoptText(TextArena &&text);
    // Fills what is claimed, here, once the fills running elsewhere end.
    void fillAll() noexcept;
    // Fills what is claimed, then makes the titles unique and indexes them.
    void indexClaimed();
    // indexClaimed, then frees the index that makes titles unique, as a large load leaves it; storing
    // again rebuilds it from the entries.
    void releaseTitleIndex();

private:
    struct Claimed
    {
        std::unique_ptr<EntryBatch> batch;
        BatchRoom room;
    };
    void recycle(std::unique_ptr<EntryBatch> batch) noexcept;

    DictionaryStore &m_store;
    std::mutex m_mutex;
    std::condition_variable m_filled; // no fill runs any more
    std::deque<Claimed> m_claimed; // claimed and not yet being filled, in load order
    std::atomic<std::size_t> m_toFill = 0; // m_claimed.size(), read without the lock
    std::size_t m_filling = 0; // fills running
    Recycle m_recycle;
};

} // namespace ostrel::store
