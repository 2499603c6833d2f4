#include "store/titleorder.h"

#include "store/sidebyside.h"
#include "store/titlecompare.h"

#include <boost/sort/sort.hpp>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <thread>

namespace ostrel::store {

using detail::compareTitles;
using detail::copyBytes;
using detail::sameTitle;
using detail::textOf;

namespace {

// A title's place in the sort: its first sixteen bytes, read big-endian, settle most comparisons without
// touching the title itself; the few that need the title find it through the entry. A key holds no more
// than that and the size its title takes packed, as the keys are the sort's largest table.
struct Key
{
    std::uint64_t head[2];
    std::uint32_t index;
    std::uint32_t packedSize; // cut to 32 bits: a title that long makes the packed text too long anyway
};

std::uint64_t packedSizeOf(const Entry &e)
{
    return textOf(e).size() + std::min<std::size_t>(e.spaces, PackedTitles::MaxSpaces);
}

Key keyOf(const EntryTable &entries, std::uint32_t index)
{
    const std::string_view title = entries[index].title();
    Key key { { 0, 0 }, index,
        static_cast<std::uint32_t>(std::min<std::uint64_t>(packedSizeOf(entries[index]), 0xFFFFFFFFu)) };
    for (std::size_t b = 0; b < 16; ++b)
        key.head[b / 8]
            = key.head[b / 8] << 8 | (b < title.size() ? static_cast<unsigned char>(title[b]) : 0);
    return key;
}

} // namespace

void sortTitles(const EntryTable &entries, std::vector<std::uint32_t> &byTitle,
    std::vector<std::string_view> &sortedTitles, PackedTitles &packed)
{
    // Past the heads, titles are compared without their runs of spaces, so the copies of a title repeated
    // many times sort in the time their texts take; the load order breaks ties.
    const auto less = [&](const Key &a, const Key &b) {
        if (a.head[0] != b.head[0])
            return a.head[0] < b.head[0];
        if (a.head[1] != b.head[1])
            return a.head[1] < b.head[1];
        if (const int c = compareTitles(entries[a.index], entries[b.index]); c != 0)
            return c < 0;
        return a.index < b.index;
    };
    // Keys whose heads or packed sizes differ hold different titles, so only the rest need the titles read.
    const auto same = [&](const Key &a, const Key &b) {
        return a.head[0] == b.head[0] && a.head[1] == b.head[1] && a.packedSize == b.packedSize
            && sameTitle(entries[a.index], entries[b.index]);
    };

    // A large store is sorted on several threads, and the steps before and after the sort are split in
    // ranges of the entries, one a thread: the time goes mostly to waiting for memory, which more
    // threads overlap.
    constexpr std::size_t SplitFrom = 65536;
    constexpr std::size_t MostThreads = 14;
    const std::size_t n = entries.size();
    const std::size_t ranges
        = n < SplitFrom ? 1 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, MostThreads);
    const auto inRanges = [&](auto &&step) {
        const auto range = [&](std::size_t r) {
            step(r, n / ranges * r + std::min(r, n % ranges),
                n / ranges * (r + 1) + std::min(r + 1, n % ranges));
        };
        if (ranges == 1)
            range(0);
        else
            runSideBySide(ranges, range);
    };

    // The keys lie in mapped memory that becomes the packed titles once they are sorted.
    MappedBytes keyBytes(n * sizeof(Key));
    Key *const keys = reinterpret_cast<Key *>(keyBytes.data());
    inRanges([&](std::size_t, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            // Each title lies before its content, so the titles read here are a content apart.
            constexpr std::size_t Ahead = 8;
            if (i + Ahead < to)
                __builtin_prefetch(entries[i + Ahead].title().data());
            std::construct_at(keys + i, keyOf(entries, static_cast<std::uint32_t>(i)));
        }
    });
    if (ranges > 1)
        boost::sort::block_indirect_sort(keys, keys + n, less, static_cast<std::uint32_t>(ranges));
    else
        std::sort(keys, keys + n, less);

    // The title order, and which titles differ from the one before them, with each range's count of them
    // and the size they take packed.
    byTitle.resize(n);
    const auto isNew = std::make_unique_for_overwrite<bool[]>(n);
    std::vector<std::size_t> kept(ranges + 1, 0);
    std::vector<std::uint64_t> packedAt(ranges + 1, 0);
    inRanges([&](std::size_t r, std::size_t from, std::size_t to) {
        std::size_t rangeKept = 0;
        std::uint64_t rangePacked = 0;
        for (std::size_t i = from; i < to; ++i) {
            byTitle[i] = keys[i].index;
            isNew[i] = i == 0 || !same(keys[i], keys[i - 1]);
            if (isNew[i]) {
                ++rangeKept;
                rangePacked += keys[i].packedSize;
            }
        }
        kept[r + 1] = rangeKept;
        packedAt[r + 1] = rangePacked;
    });
    std::partial_sum(kept.begin(), kept.end(), kept.begin());
    std::partial_sum(packedAt.begin(), packedAt.end(), packedAt.begin());

    // The keys' memory, resized in place, becomes the packed titles, and the sorted list is made once it
    // has shrunk, so keys and titles never take memory together.
    const std::size_t titles = kept[ranges];
    packed = {};
    std::uint32_t *starts = nullptr;
    char *text = nullptr;
    if (packedAt[ranges] < 0xFFFFFFFFu) {
        const std::size_t startsBytes = (titles + 1) * sizeof(std::uint32_t);
        keyBytes.resize(startsBytes + packedAt[ranges]);
        packed.storage = std::move(keyBytes);
        starts = reinterpret_cast<std::uint32_t *>(packed.storage.data());
        text = reinterpret_cast<char *>(packed.storage.data()) + startsBytes;
        starts[titles] = static_cast<std::uint32_t>(packedAt[ranges]);
        packed.starts = { starts, titles + 1 };
        packed.text = { text, packedAt[ranges] };
    }
    keyBytes = MappedBytes();
    sortedTitles.resize(titles);
    inRanges([&](std::size_t r, std::size_t from, std::size_t to) {
        std::uint64_t at = packedAt[r];
        std::size_t k = kept[r];
        for (std::size_t i = from; i < to; ++i) {
            // In title order the entries and their titles lie all over memory; fetching a few ahead
            // overlaps the misses, the entries further ahead than the titles they point to.
            constexpr std::size_t EntriesAhead = 16;
            constexpr std::size_t TitlesAhead = 8;
            if (i + EntriesAhead < to)
                __builtin_prefetch(&entries[byTitle[i + EntriesAhead]]);
            if (i + TitlesAhead < to)
                __builtin_prefetch(entries[byTitle[i + TitlesAhead]].title().data());
            if (!isNew[i])
                continue;
            const Entry &e = entries[byTitle[i]];
            sortedTitles[k] = e.title();
            if (starts) {
                const std::string_view body = textOf(e);
                const std::size_t spaces = std::min<std::size_t>(e.spaces, PackedTitles::MaxSpaces);
                starts[k] = static_cast<std::uint32_t>(at);
                copyBytes(text + at, body);
                std::memset(text + at + body.size(), ' ', spaces);
                at += body.size() + spaces;
            }
            ++k;
        }
    });
}

} // namespace ostrel::store
