#include "store/storeloader.h"

#include <new>
#include <utility>

namespace ostrel::store {

StoreLoader::StoreLoader(DictionaryStore &store)
    : m_store(store)
{
}

StoreLoader::~StoreLoader()
{
    fillAll();
}

void StoreLoader::reserve(std::size_t entries)
{
    fillAll(); // the tables may move
    m_store.reserve(entries);
}

void StoreLoader::claim(std::unique_ptr<EntryBatch> batch)
{
    if (!m_store.hasRoomFor(*batch))
        fillAll(); // the tables move to make room
    Claimed claimed { std::move(batch), {} };
    claimed.room = m_store.claimRoom(*claimed.batch);
    // From here the room is taken: a batch that cannot be queued is filled at once.
    try {
        const std::lock_guard lock(m_mutex);
        m_claimed.push_back(std::move(claimed));
        ++m_toFill;
    } catch (...) {
        m_store.fillRoom(*claimed.batch, claimed.room);
        throw;
    }
}

void StoreLoader::store(std::unique_ptr<EntryBatch> batch)
{
    if (!m_store.hasRoomFor(*batch))
        fillAll();
    m_store.fillRoom(*batch, m_store.claimRoom(*batch));
    keepRecords(std::move(batch));
}

bool StoreLoader::fillClaimed() noexcept
{
    // Loaders look for a batch to fill before every file they read: most often there is none.
    if (m_toFill.load(std::memory_order_relaxed) == 0)
        return false;
    Claimed claimed;
    {
        const std::lock_guard lock(m_mutex);
        if (m_claimed.empty())
            return false;
        claimed = std::move(m_claimed.front());
        m_claimed.pop_front();
        --m_toFill;
        ++m_filling;
    }
    m_store.fillRoom(*claimed.batch, claimed.room);
    keepRecords(std::move(claimed.batch));
    const std::lock_guard lock(m_mutex);
    if (--m_filling == 0)
        m_filled.notify_all();
    return true;
}

void StoreLoader::keepRecords(std::unique_ptr<EntryBatch> batch) noexcept
{
    EntryBatch::Records records = batch->takeRecords();
    batch.reset();
    // Only large records are kept: a small file's few records come as cheaply from malloc, and handing
    // them over through the lock, which every loader takes for every file, held up the storing thread.
    constexpr std::size_t KeptFrom = 4096;
    if (records.capacity() < KeptFrom)
        return;
    // Records that cannot be kept are freed; a later batch then makes its own.
    const std::lock_guard lock(m_mutex);
    try {
        m_spare.push_back(std::move(records));
        m_spareCount.store(m_spare.size(), std::memory_order_relaxed);
    } catch (const std::bad_alloc &) {
    }
}

void StoreLoader::fillAll() noexcept
{
    while (fillClaimed()) { }
    std::unique_lock lock(m_mutex);
    m_filled.wait(lock, [this] { return m_filling == 0; });
}

EntryBatch::Records StoreLoader::spareRecords()
{
    // Most often there are none (a tree of small files keeps none): asked without the lock.
    if (m_spareCount.load(std::memory_order_relaxed) == 0)
        return {};
    const std::lock_guard lock(m_mutex);
    if (m_spare.empty())
        return {};
    EntryBatch::Records records = std::move(m_spare.back());
    m_spare.pop_back();
    m_spareCount.store(m_spare.size(), std::memory_order_relaxed);
    return records;
}

void StoreLoader::adoptText(TextArena &&text)
{
    m_store.m_arena.adopt(std::move(text));
}

void StoreLoader::indexClaimed()
{
    fillAll();
    // No batch follows, so the spare records' memory goes to the index's tables instead.
    std::vector<EntryBatch::Records>().swap(m_spare);
    m_spareCount = 0;
    m_store.indexStoredBatches();
}

void StoreLoader::releaseTitleIndex()
{
    indexClaimed();
    m_store.dropTitleIndex();
}

} // namespace ostrel::store
