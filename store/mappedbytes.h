#pragma once
// Bytes mapped from the system, resized in place: pages already in use are kept rather than copied.
// The title sort turns the memory of its keys into the packed titles this way, so the packed titles
// take no fresh pages (internal to the store).

#include <cstddef>

namespace ostrel::store {

class MappedBytes
{
public:
    MappedBytes() = default;
    explicit MappedBytes(std::size_t size);
    MappedBytes(MappedBytes &&other) noexcept;
    MappedBytes &operator=(MappedBytes &&other) noexcept;
    MappedBytes(const MappedBytes &) = delete;
    MappedBytes &operator=(const MappedBytes &) = delete;
    ~MappedBytes();

    std::byte *data() const { return m_data; }
    std::size_t size() const { return m_size; }
    // Keeps the first min(size(), size) bytes; a shrunk block gives its pages back.
    void resize(std::size_t size);

private:
    std::byte *m_data = nullptr;
    std::size_t m_size = 0;
};

} // namespace ostrel::store
