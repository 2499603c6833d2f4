#pragma once
// An allocator whose large blocks are mapped from the system and unmapped when freed (internal to the
// store).
//
// Memory that a helper thread's malloc arena hands out stays with that arena once freed: a block freed
// at the top of the arena is kept for the thread's later allocations, and malloc_trim does not reach it
// there, so a table made on a short-lived thread (the loaders', the indexing's) would hold its memory
// for the rest of the run. Blocks of 256 KB or more therefore bypass malloc; smaller ones use it.

#include <cstddef>
#include <new>

#include <sys/mman.h>

namespace ostrel::store {

template<typename T>
struct MappedAllocator
{
    using value_type = T;
    static constexpr std::size_t MapFrom = std::size_t(256) << 10;

    MappedAllocator() = default;
    template<typename U>
    MappedAllocator(const MappedAllocator<U> &) noexcept
    {
    }
    T *allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        const std::size_t bytes = n * sizeof(T);
        if (bytes < MapFrom)
            return static_cast<T *>(::operator new(bytes));
        void *mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        return static_cast<T *>(mapped);
    }
    void deallocate(T *p, std::size_t n) noexcept
    {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < MapFrom)
            ::operator delete(p);
        else
            ::munmap(p, bytes);
    }
    template<typename U>
    bool operator==(const MappedAllocator<U> &) const noexcept
    {
        return true;
    }
};

} // namespace ostrel::store
