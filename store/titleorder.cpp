#include "store/titleorder.h"

#include "store/titlecompare.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstring>
#include <latch>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

namespace ostrel::store {

using detail::compareTitles;
using detail::sameTitle;
using detail::textOf;

void sortTitles(const EntryTable &entries, std::vector<std::uint32_t> &byTitle,
    std::vector<std::string_view> &sortedTitles, PackedTitles &packed)
{
    // Sort by title with the load order breaking ties; the first sixteen bytes, read big-endian, settle
    // most comparisons without touching the titles themselves. A key holds no more than the heads, its
    // entry and the size its title takes packed, 24 bytes: the keys are the sort's largest table, and
    // the few comparisons that need the titles find them through the entry.
    struct Key
    {
        std::uint64_t head[2];
        std::uint32_t index;
        std::uint32_t packedSize; // cut to 32 bits: a title that long makes the packed text too long anyway
    };
    const auto packedSizeOf = [](const Entry &e) -> std::uint64_t {
        return textOf(e).size() + std::min<std::size_t>(e.spaces, PackedTitles::MaxSpaces);
    };
    // Past the heads, titles are compared without their runs of spaces, so the copies of a title repeated
    // many times sort in the time their texts take.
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

    // The work is split over up to eight threads, each phase by ranges: every thread makes and sorts the
    // keys of a range of entries; the sorted ranges are cut at common splitting keys into segments of the
    // output, and each thread merges one segment, writing the title order and marking the titles that
    // differ from the one before; then each thread lays its segment's titles into the sorted list and the
    // packed text, which takes the keys' memory. The time goes mostly to waiting for memory, which is why
    // more threads help although a sort is a few comparisons per title: at a million titles the order is
    // ready 45-60 ms after the load, against 170 ms with the ranges sorted on two threads and merged and
    // packed on one (run_table.sh).
    constexpr std::size_t SplitFrom = 65536;
    constexpr std::size_t MostThreads = 8;
    const std::size_t n = entries.size();
    const std::size_t wanted
        = n < SplitFrom ? 1 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, MostThreads);

    // The keys lie in mapped memory that becomes the packed titles once they are merged.
    MappedBytes keyBytes(n * sizeof(Key));
    Key *const keys = reinterpret_cast<Key *>(keyBytes.data());
    std::uninitialized_default_construct_n(keys, n);
    const auto isNew = std::make_unique_for_overwrite<bool[]>(n); // the title differs from the one before
    byTitle.resize(n);
    const auto rangeStart
        = [&](std::size_t r, std::size_t ranges) { return n / ranges * r + std::min(r, n % ranges); };
    std::vector<std::vector<std::size_t>> cuts; // cuts[r][s]: where segment s starts in sorted range r
    std::vector<std::size_t> outStart; // where segment s starts in the output
    std::vector<std::size_t> keptStart; // ... in the sorted list
    std::vector<std::uint64_t> packedStart; // ... in the packed text
    std::vector<std::size_t> keptCount;
    std::vector<std::uint64_t> packedCount;
    std::uint32_t *startsOut = nullptr; // packed.starts, being written
    char *textOut = nullptr; // packed.text, being written
    std::size_t threads = wanted;
    // A step that fails (out of memory) stops the later ones on every thread; the sort then throws.
    std::atomic<bool> failed = false;
    const auto guarded = [&](auto &&step) {
        if (failed)
            return;
        try {
            step();
        } catch (...) {
            failed = true;
        }
    };

    const auto makeAndSort = [&](std::size_t t) {
        const std::size_t from = rangeStart(t, threads);
        const std::size_t to = rangeStart(t + 1, threads);
        for (std::size_t i = from; i < to; ++i) {
            // Each title lies before its content, so the titles read here are a content apart; fetched
            // ahead, the order of a million titles is ready in 47 ms rather than 50 ms (medians of 7).
            constexpr std::size_t Ahead = 8;
            if (i + Ahead < to)
                __builtin_prefetch(entries[i + Ahead].title().data());
            const Entry &e = entries[i];
            const std::string_view title = e.title();
            Key &key = keys[i];
            key.head[0] = key.head[1] = 0;
            for (std::size_t b = 0; b < 16; ++b)
                key.head[b / 8]
                    = key.head[b / 8] << 8 | (b < title.size() ? static_cast<unsigned char>(title[b]) : 0);
            key.index = static_cast<std::uint32_t>(i);
            key.packedSize
                = static_cast<std::uint32_t>(std::min<std::uint64_t>(packedSizeOf(e), 0xFFFFFFFFu));
        }
        std::sort(keys + from, keys + to, less);
    };
    // The splitting keys: evenly spaced samples of every sorted range, sorted, every threads-th one.
    const auto cut = [&] {
        std::vector<Key> samples;
        constexpr std::size_t PerRange = 64;
        for (std::size_t r = 0; r < threads; ++r) {
            const std::size_t from = rangeStart(r, threads);
            const std::size_t size = rangeStart(r + 1, threads) - from;
            for (std::size_t k = 1; k <= PerRange && size > 0; ++k)
                samples.push_back(keys[from + size * k / (PerRange + 1)]);
        }
        std::sort(samples.begin(), samples.end(), less);
        cuts.assign(threads, std::vector<std::size_t>(threads + 1));
        for (std::size_t r = 0; r < threads; ++r) {
            const Key *from = keys + rangeStart(r, threads);
            const Key *to = keys + rangeStart(r + 1, threads);
            cuts[r][0] = 0;
            cuts[r][threads] = static_cast<std::size_t>(to - from);
            for (std::size_t s = 1; s < threads; ++s) {
                const Key &splitter = samples[samples.size() * s / threads];
                cuts[r][s] = static_cast<std::size_t>(std::lower_bound(from, to, splitter, less) - from);
            }
        }
        outStart.assign(threads + 1, 0);
        for (std::size_t s = 0; s < threads; ++s) {
            outStart[s + 1] = outStart[s];
            for (std::size_t r = 0; r < threads; ++r)
                outStart[s + 1] += cuts[r][s + 1] - cuts[r][s];
        }
        keptCount.assign(threads, 0);
        packedCount.assign(threads, 0);
    };
    // Segment s: a merge of every range's part, smallest key first.
    const auto merge = [&](std::size_t s) {
        struct Part
        {
            const Key *at;
            const Key *end;
        };
        std::vector<Part> parts;
        for (std::size_t r = 0; r < threads; ++r) {
            const Key *base = keys + rangeStart(r, threads);
            if (cuts[r][s] < cuts[r][s + 1])
                parts.push_back({ base + cuts[r][s], base + cuts[r][s + 1] });
        }
        std::size_t kept = 0;
        std::uint64_t packed = 0;
        const Key *previous = nullptr;
        for (std::size_t out = outStart[s]; out < outStart[s + 1]; ++out) {
            std::size_t best = 0;
            for (std::size_t p = 1; p < parts.size(); ++p) {
                if (less(*parts[p].at, *parts[best].at))
                    best = p;
            }
            const Key &key = *parts[best].at;
            byTitle[out] = key.index;
            // The first key of a segment is compared with the one before it once every segment is merged.
            const bool fresh = previous == nullptr || !same(key, *previous);
            isNew[out] = fresh;
            if (fresh) {
                ++kept;
                packed += key.packedSize;
            }
            previous = &key;
            if (++parts[best].at == parts[best].end) {
                parts[best] = parts.back();
                parts.pop_back();
            }
        }
        keptCount[s] = kept;
        packedCount[s] = packed;
    };
    // The segments' first titles against the titles before them, then where each segment's titles go. The
    // keys' memory, resized in place, becomes the packed titles, and the room for the sorted list is made
    // once it has shrunk, so keys and titles never take memory together (a million short titles: 24 MB
    // of keys, 14 MB packed, 16 MB of the list). Made on one more thread while the ranges were sorted,
    // the room took none of the sort's time but the peak was the sum; made fresh after the merge, it made
    // the order ready 61 ms after the load rather than 49 (medians of 7; 1M: 71 and 58 ms).
    const auto place = [&] {
        for (std::size_t s = 1; s < threads; ++s) {
            const std::size_t first = outStart[s];
            if (first == outStart[s + 1] || first == 0)
                continue;
            const Entry &a = entries[byTitle[first]];
            const Entry &b = entries[byTitle[first - 1]];
            if (sameTitle(a, b)) {
                isNew[first] = false;
                --keptCount[s];
                packedCount[s] -= std::min<std::uint64_t>(packedSizeOf(a), 0xFFFFFFFFu);
            }
        }
        keptStart.assign(threads + 1, 0);
        packedStart.assign(threads + 1, 0);
        for (std::size_t s = 0; s < threads; ++s) {
            keptStart[s + 1] = keptStart[s] + keptCount[s];
            packedStart[s + 1] = packedStart[s] + packedCount[s];
        }
        const std::size_t kept = keptStart[threads];
        packed = {};
        if (packedStart[threads] < 0xFFFFFFFFu) {
            const std::size_t startsBytes = (kept + 1) * sizeof(std::uint32_t);
            keyBytes.resize(startsBytes + packedStart[threads]);
            packed.storage = std::move(keyBytes);
            startsOut = reinterpret_cast<std::uint32_t *>(packed.storage.data());
            textOut = reinterpret_cast<char *>(packed.storage.data()) + startsBytes;
            startsOut[kept] = static_cast<std::uint32_t>(packedStart[threads]);
            packed.starts = { startsOut, kept + 1 };
            packed.text = { textOut, packedStart[threads] };
        }
        keyBytes = MappedBytes();
        sortedTitles.resize(kept);
    };
    const auto lay = [&](std::size_t s) {
        char *const text = textOut;
        const bool packing = startsOut != nullptr;
        std::uint64_t at = packedStart[s];
        std::size_t k = keptStart[s];
        const std::size_t end = outStart[s + 1];
        for (std::size_t out = outStart[s]; out < end; ++out) {
            // In title order the entries and their titles lie all over memory; fetching a few ahead
            // overlaps the misses, the entries further ahead than the titles they point to.
            constexpr std::size_t EntriesAhead = 16;
            constexpr std::size_t TitlesAhead = 8;
            if (out + EntriesAhead < end)
                __builtin_prefetch(&entries[byTitle[out + EntriesAhead]]);
            if (out + TitlesAhead < end)
                __builtin_prefetch(entries[byTitle[out + TitlesAhead]].title().data());
            if (!isNew[out])
                continue;
            const Entry &e = entries[byTitle[out]];
            sortedTitles[k] = e.title();
            if (packing) {
                const std::string_view body = textOf(e);
                const std::size_t spaces = std::min<std::size_t>(e.spaces, PackedTitles::MaxSpaces);
                startsOut[k] = static_cast<std::uint32_t>(at);
                std::memcpy(text + at, body.data(), body.size());
                std::memset(text + at + body.size(), ' ', spaces);
                at += body.size() + spaces;
            }
            ++k;
        }
    };

    // The phases run on every thread in turn. The helpers wait until all are started, as the number of
    // ranges is that of the threads; a thread that cannot be started leaves fewer ranges.
    // Between the phases, on one thread: cut after the sort, place after the merge.
    const auto between = [&]() noexcept {
        if (cuts.empty())
            guarded(cut);
        else
            guarded(place);
    };
    std::optional<std::barrier<decltype(between)>> sync;
    const auto run = [&](std::size_t t) {
        guarded([&] { makeAndSort(t); });
        sync->arrive_and_wait();
        guarded([&] { merge(t); });
        sync->arrive_and_wait();
        guarded([&] { lay(t); });
    };
    std::latch started(1);
    std::vector<std::thread> helpers;
    helpers.reserve(wanted);
    try {
        while (helpers.size() + 1 < wanted) {
            const std::size_t t = helpers.size() + 1;
            helpers.emplace_back([&, t] {
                started.wait();
                run(t);
            });
        }
    } catch (const std::system_error &) {
    }
    threads = helpers.size() + 1;
    sync.emplace(static_cast<std::ptrdiff_t>(threads), between);
    started.count_down();
    run(0);
    for (std::thread &helper : helpers)
        helper.join();
    if (failed)
        throw std::bad_alloc();
}

} // namespace ostrel::store
