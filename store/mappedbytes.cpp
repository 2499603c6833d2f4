/*
 * Owns one anonymous mapping that resize() creates, changes or drops; a move leaves the source
 * empty.
 */
#include "store/mappedbytes.h"

#include <new>
#include <utility>

#include <sys/mman.h>

namespace ostrel::store {

MappedBytes::MappedBytes(std::size_t size)
{
    resize(size);
}

MappedBytes::MappedBytes(MappedBytes &&other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
{
}

MappedBytes &MappedBytes::operator=(MappedBytes &&other) noexcept
{
    if (this != &other) {
        MappedBytes old(std::move(*this));
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

MappedBytes::~MappedBytes()
{
    if (m_data)
        ::munmap(m_data, m_size);
}

void MappedBytes::resize(std::size_t size)
{
    if (size == m_size)
        return;
    if (size == 0) {
        // mremap refuses a size of zero, so `old` takes the block and unmaps it, leaving this
        // object empty.
        MappedBytes old(std::move(*this));
        return;
    }
    // The block may move, so pointers taken from data() earlier are stale afterwards.
    void *mapped = m_data ? ::mremap(m_data, m_size, size, MREMAP_MAYMOVE)
                          : ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // The members are still unchanged here, so after a throw the old block stays owned and usable.
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    m_data = static_cast<std::byte *>(mapped);
    m_size = size;
}

} // namespace ostrel::store
