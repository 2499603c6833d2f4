#include "store/readjobs.h"

#include "store/folderscan.h"
#include "store/storeloader.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ostrel::store {

namespace {

// More loaders than this stopped shortening a load on a machine of fifteen CPUs.
constexpr std::size_t MostLoaders = 14;
// A loader per megabyte of files at most: a small tree is read faster than threads start.
constexpr std::uint64_t BytesPerLoader = std::uint64_t(1) << 20;
// A loader keeps its read buffer from file to file, unless a large file made it large.
constexpr std::size_t KeptBuffer = std::size_t(16) << 20;

// What a loader keeps from file to file: its read buffer, and the arena its files' text goes into, so
// that small files share chunks.
struct Loader
{
    TextArena text;
    std::string buffer;
    std::uint64_t ordinaryDevice = UINT64_MAX; // the device of the last file found on no pseudo file system
};

struct ReadResult
{
    bool readable = false;
    bool systemFile = false;
    std::size_t bytes = 0;
    std::unique_ptr<EntryBatch> batch;
    std::vector<std::size_t> ignoredLines;
};

// std::count, sixteen bytes at a time (the compiler's loop called libgcc's popcount per byte). Each lane
// counts up to 255 line feeds before the lanes are summed.
std::size_t countLineFeeds(std::string_view bytes)
{
    std::size_t n = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i lineFeed = _mm_set1_epi8('\n');
    while (i + 16 <= bytes.size()) {
        __m128i lanes = _mm_setzero_si128();
        for (int k = 0; k < 255 && i + 16 <= bytes.size(); ++k, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes.data() + i));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v, lineFeed));
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        // Each half of `sums` is the total of eight lanes, at most 8 * 255.
        n += static_cast<std::size_t>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    return n
        + static_cast<std::size_t>(
            std::count(bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.end(), '\n'));
}

ReadResult readJob(const DictionaryStore &store, const ReadJob &job, Loader &loader, EntryBatch::Records room,
    MemoryBudget *budget)
{
    ReadResult result;
    const FileRead read = readDictionaryFile(
        *job.path, loader.buffer, budget ? budget->roomForFile() : UINT64_MAX, &loader.ordinaryDevice);
    if (read == FileRead::TooLarge)
        throw OutOfLoadMemory();
    result.systemFile = read == FileRead::SystemFile;
    if (read == FileRead::Read) {
        result.readable = true;
        result.bytes = loader.buffer.size();
        const std::size_t lines = countLineFeeds(loader.buffer) + 1;
        // Counted before the file's entries are made, so that a load that does not fit stops here.
        if (budget && !budget->take(result.bytes, lines))
            throw OutOfLoadMemory();
        result.batch = std::make_unique<EntryBatch>(loader.text, std::move(room));
        // Room for an entry a line at once: a batch grown step by step leaves its smaller copies behind.
        result.batch->reserve(lines);
        job.read(*result.batch, store, *job.path, loader.buffer, result.ignoredLines);
        // A file with an entry too large to store is reported as unreadable rather than stored in part.
        if (result.batch->oversized()) {
            result.readable = false;
            result.batch.reset();
        }
    }
    if (loader.buffer.capacity() > KeptBuffer)
        std::string().swap(loader.buffer);
    return result;
}

void reportJob(const ReadJob &job, const ReadResult &result, LoadReport *report)
{
    if (!report)
        return;
    if (result.systemFile) {
        report->addSystemFile(*job.path);
        return;
    }
    if (!result.readable) {
        report->addUnreadable(*job.path);
        return;
    }
    for (const std::size_t line : result.ignoredLines)
        report->ignoredCommaLines.push_back({ job.index, line });
    ++(report->*job.filesRead);
    report->bytesRead += result.bytes;
}

// Room for the entries of a load, guessed at first from its bytes (one entry per 64 bytes costs only
// address space where the guess is high: untouched pages are never resident) and made larger as the
// entries per byte of the files stored so far show the guess low, as for a tree of very short entries,
// so that the tables are not copied as they grow one step at a time.
class RoomForEntries
{
public:
    RoomForEntries(StoreLoader &loader, std::uint64_t expectedBytes)
        : m_loader(loader)
        , m_expectedBytes(expectedBytes)
    {
        grow(expectedBytes / 64);
    }

    void stored(std::size_t entries, std::size_t bytes)
    {
        m_entries += entries;
        m_bytes += bytes;
        // A guess from a sixteenth of the bytes or more (and from a byte at least: the first files of a tree
        // of a few bytes may be empty); a file read by two readers counts twice, so a guess errs high.
        if (m_expectedBytes == 0 || m_bytes == 0 || m_bytes < m_expectedBytes / 16)
            return;
        const double perByte = static_cast<double>(m_entries) / static_cast<double>(m_bytes);
        const auto guess = static_cast<std::size_t>(perByte * static_cast<double>(m_expectedBytes) * 1.1);
        if (guess > m_room + m_room / 4)
            grow(guess);
    }

private:
    void grow(std::uint64_t entries)
    {
        m_room = static_cast<std::size_t>(std::min<std::uint64_t>(entries, std::uint64_t(1) << 24));
        m_loader.reserve(m_room);
    }

    StoreLoader &m_loader;
    std::uint64_t m_expectedBytes;
    std::size_t m_entries = 0;
    std::uint64_t m_bytes = 0;
    std::size_t m_room = 0;
};

// The reads of a run's files, a few ahead of the one being claimed, on loader threads.
class ReadAhead
{
public:
    ReadAhead(const DictionaryStore &store, const std::vector<ReadJob> &jobs, StoreLoader &storing,
        std::size_t loaders, MemoryBudget *budget)
        : m_store(store)
        , m_jobs(jobs)
        , m_storing(storing)
        , m_budget(budget)
        , m_slots(jobs.size())
        , m_ahead(4 * loaders + 4)
    {
    }

    // A loader thread: fills what is claimed, reads the next file while it is few enough ahead of the
    // last one claimed, and otherwise sleeps until more is claimed; it ends once every file is claimed.
    void runLoader(Loader &loader) noexcept
    {
        for (;;) {
            while (m_storing.fillClaimed()) { }
            const std::uint32_t claimed = m_claimed.load(std::memory_order_acquire);
            if (claimed == m_jobs.size())
                return;
            std::uint32_t k = m_next.load();
            if (k < m_jobs.size() && k <= claimed + m_ahead) {
                if (m_next.compare_exchange_weak(k, k + 1))
                    read(k, loader);
                continue;
            }
            m_claimed.wait(claimed);
        }
    }

    // The read of file j, on the storing thread: what a loader read, or read here when `here` is given.
    ReadResult take(std::size_t j, Loader *here)
    {
        ReadSlot &slot = m_slots[j];
        if (here)
            read(j, *here);
        slot.ready.wait(0, std::memory_order_acquire);
        if (slot.error)
            std::rethrow_exception(slot.error);
        return std::move(slot.result);
    }

    // File j is claimed. A wake-up is a system call, so sleeping loaders are woken all at once only
    // when half of their room ahead is free, and one when `toFill` (a claimed batch is left to them).
    void claimed(std::size_t j, bool toFill)
    {
        const auto claimed = static_cast<std::uint32_t>(j + 1);
        m_claimed.store(claimed, std::memory_order_release);
        if (claimed % (m_ahead / 2 + 1) == 0 || claimed == m_jobs.size())
            m_claimed.notify_all();
        else if (toFill)
            m_claimed.notify_one();
    }

    // Ends the loaders' loops, when the run stops early.
    void stop()
    {
        m_claimed.store(static_cast<std::uint32_t>(m_jobs.size()));
        m_claimed.notify_all();
    }

private:
    struct ReadSlot
    {
        ReadResult result;
        std::exception_ptr error;
        std::atomic<std::uint32_t> ready { 0 };
    };

    void read(std::size_t k, Loader &loader) noexcept
    {
        ReadSlot &slot = m_slots[k];
        try {
            slot.result = readJob(m_store, m_jobs[k], loader, m_storing.spareRecords(), m_budget);
        } catch (...) {
            slot.error = std::current_exception();
        }
        slot.ready.store(1, std::memory_order_release);
        slot.ready.notify_one();
    }

    const DictionaryStore &m_store;
    const std::vector<ReadJob> &m_jobs;
    StoreLoader &m_storing;
    MemoryBudget *m_budget;
    std::vector<ReadSlot> m_slots;
    const std::size_t m_ahead;
    std::atomic<std::uint32_t> m_next { 0 }; // the next file a loader reads
    std::atomic<std::uint32_t> m_claimed { 0 }; // files claimed so far
};

} // namespace

std::uint64_t MemoryBudget::judged(std::uint64_t bytes, std::uint64_t largest, std::uint64_t lines) const
{
    constexpr std::uint64_t Besides = std::uint64_t(64) << 20;
    return Besides + 2 * bytes + 2 * largest + 64 * lines;
}

bool MemoryBudget::fits(std::uint64_t bytes) const
{
    return judged(bytes, 0, 0) <= m_limit;
}

std::uint64_t MemoryBudget::roomForFile() const
{
    const std::lock_guard lock(m_mutex);
    const std::uint64_t taken = judged(m_bytes, m_largest, m_lines);
    if (taken >= m_limit)
        return 0;
    const std::uint64_t left = m_limit - taken;
    // A file larger than the largest so far counts four times its size less twice the old largest; one
    // no larger counts twice its size.
    const std::uint64_t asLargest = left / 4 + m_largest / 2;
    return asLargest > m_largest ? asLargest : std::min(m_largest, left / 2);
}

bool MemoryBudget::take(std::uint64_t bytes, std::uint64_t lines)
{
    const std::lock_guard lock(m_mutex);
    m_bytes += bytes;
    m_largest = std::max(m_largest, bytes);
    m_lines += lines;
    return judged(m_bytes, m_largest, m_lines) <= m_limit;
}

void appendReadJobs(std::vector<ReadJob> &jobs, const std::vector<std::string> &paths,
    std::string_view skipped, std::size_t LoadReport::*filesRead, ReadJob::ReadFn read)
{
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!endsWithExtension(paths[i], skipped))
            jobs.push_back({ &paths[i], i, filesRead, read });
    }
}

void runReadJobs(DictionaryStore &store, const std::vector<ReadJob> &jobs, LoadReport *report,
    std::uint64_t expectedBytes, MemoryBudget *budget)
{
    assert(jobs.size() < 0xFFFFFFFFu && "files are counted in 32 bits");
    const unsigned cpus = std::thread::hardware_concurrency();
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(
        { cpus > 1 ? cpus - 1 : 0, MostLoaders, jobs.size(), expectedBytes / BytesPerLoader }));
    // The loader threads' states, then this thread's.
    std::vector<Loader> loaders(wanted + 1);
    StoreLoader storing(store);
    // The store takes the loaders' text once no loader writes it any more, also when the run stops
    // early, as the entries stored so far point into it.
    struct AdoptText
    {
        StoreLoader &storing;
        std::vector<Loader> &loaders;
        ~AdoptText()
        {
            for (Loader &loader : loaders)
                storing.adoptText(std::move(loader.text));
        }
    } adopt { storing, loaders };
    RoomForEntries room(storing, expectedBytes);
    {
        ReadAhead reads(store, jobs, storing, wanted, budget);
        std::vector<std::jthread> threads;
        // Stops the loaders before they are joined, when the run stops early.
        struct Stop
        {
            ReadAhead &reads;
            ~Stop() { reads.stop(); }
        } stop { reads };
        try {
            for (std::size_t t = 0; t < wanted; ++t)
                threads.emplace_back([&reads, &loader = loaders[t]] { reads.runLoader(loader); });
        } catch (const std::system_error &) {
            // Fewer loaders, or none: then the files are read here.
        }
        // A batch this small is filled here, rather than costing a loader's wake-up.
        constexpr std::size_t FilledHereBelow = 4096;
        for (std::size_t j = 0; j < jobs.size(); ++j) {
            ReadResult result = reads.take(j, threads.empty() ? &loaders.back() : nullptr);
            reportJob(jobs[j], result, report);
            const std::size_t entries = result.batch ? result.batch->records().size() : 0;
            const bool toFill = !threads.empty() && entries >= FilledHereBelow;
            if (result.batch) {
                if (toFill)
                    storing.claim(std::move(result.batch));
                else
                    storing.store(std::move(result.batch));
                room.stored(entries, result.bytes);
            }
            reads.claimed(j, toFill);
        }
    }
    storing.indexClaimed();
}

} // namespace ostrel::store
