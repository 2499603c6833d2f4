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
    recycle(std::move(batch));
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
    recycle(std::move(claimed.batch));
    const std::lock_guard lock(m_mutex);
    if (--m_filling == 0)
        m_filled.notify_all();
    return true;
}

void StoreLoader::recycle(std::unique_ptr<EntryBatch> batch) noexcept
{
    if (m_recycle)
        m_recycle(std::move(batch));
}

void StoreLoader::fillAll() noexcept
{
    while (fillClaimed()) { }
    std::unique_lock lock(m_mutex);
    m_filled.wait(lock, [this] { return m_filling == 0; });
}

void StoreLoader::adoptText(TextArena &&text)
{
    m_store.m_arena.adopt(std::move(text));
}

void StoreLoader::indexClaimed()
{
    fillAll();
    m_store.indexStoredBatches();
}

void StoreLoader::releaseTitleIndex()
{
    indexClaimed();
    m_store.dropTitleIndex();
}

} // namespace ostrel::store
