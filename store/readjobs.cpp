#include "store/readjobs.h"

#include "store/folderscan.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ostrel::store {

namespace {

// With the entries written by the loaders too, each loader more up to fourteen still shortens a load
// (15 CPUs, medians of 9 loads with 8 / 11 / 14 loaders: a million entries 128 / 112 / 104 ms, a million
// short entries 40 / 37 / 33 ms, EDICT 28 / 28 / 26 ms).
constexpr std::size_t MostLoaders = 14;
// A loader keeps its read buffer from file to file, unless a large file made it large.
constexpr std::size_t KeptBuffer = std::size_t(16) << 20;

struct JobResult
{
    bool ready = false;
    bool readable = false;
    std::size_t bytes = 0;
    std::unique_ptr<EntryBatch> batch;
    std::vector<std::size_t> ignoredLines;
    std::exception_ptr error;
    DictionaryStore::BatchRoom room; // once claimed
};

// std::count, sixteen bytes at a time: the compiler's loop took 0.5 ms a file of 1.3 MB, a tenth of its
// parse. Each lane counts up to 255 line feeds before the lanes are summed.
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

void readJob(const DictionaryStore &store, const ReadJob &job, std::string &buffer, TextArena &text,
    EntryBatch::Records room, JobResult &result)
{
    try {
        if (readTextFile(*job.path, buffer)) {
            result.readable = true;
            result.bytes = buffer.size();
            result.batch = std::make_unique<EntryBatch>(text, std::move(room));
            // Room for an entry a line at once: a batch grown step by step leaves its smaller copies in the
            // loader's memory, and with a few dozen batches waiting to be stored that memory stays taken
            // (a million short entries: peak 106-112 MB to 101 MB).
            result.batch->reserve(countLineFeeds(buffer) + 1);
            job.read(*result.batch, store, *job.path, buffer, result.ignoredLines);
            // A file with an entry too large to store is reported as unreadable rather than stored in
            // part.
            if (result.batch->oversized()) {
                result.readable = false;
                result.batch.reset();
            }
        }
    } catch (...) {
        result.error = std::current_exception();
    }
    if (buffer.capacity() > KeptBuffer)
        std::string().swap(buffer);
}

void reportJob(const ReadJob &job, const JobResult &result, LoadReport *report)
{
    if (!report)
        return;
    if (!result.readable) {
        report->addUnreadable(*job.path);
        return;
    }
    for (const std::size_t line : result.ignoredLines)
        report->ignoredCommaLines.push_back({ job.index, line });
    ++(report->*job.filesRead);
    report->bytesRead += result.bytes;
}

} // namespace

void appendReadJobs(std::vector<ReadJob> &jobs, const std::vector<std::string> &paths,
    std::string_view skipped, std::size_t LoadReport::*filesRead, ReadJob::ReadFn read)
{
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!endsWithExtension(paths[i], skipped))
            jobs.push_back({ &paths[i], i, filesRead, read });
    }
}

namespace {

// Room for the entries of a load, guessed at first from its bytes (one entry per 64 bytes costs only
// address space where the guess is high: untouched pages are never resident) and made larger as the
// entries per byte of the files stored so far show the guess low, as for a tree of very short entries,
// so that the tables are not copied as they grow one step at a time.
class RoomForEntries
{
public:
    RoomForEntries(DictionaryStore &store, std::uint64_t expectedBytes)
        : m_store(store)
        , m_expectedBytes(expectedBytes)
    {
        grow(expectedBytes / 64);
    }

    // `beforeGrowing` is called before the tables are made larger, which moves them.
    template<typename BeforeGrowing>
    void stored(std::size_t entries, std::size_t bytes, BeforeGrowing &&beforeGrowing)
    {
        m_entries += entries;
        m_bytes += bytes;
        // A guess from a sixteenth of the bytes or more; a file read by two readers counts twice, so a
        // guess errs high.
        if (m_bytes == 0 || m_bytes < m_expectedBytes / 16)
            return;
        const double perByte = static_cast<double>(m_entries) / static_cast<double>(m_bytes);
        const auto guess = static_cast<std::size_t>(perByte * static_cast<double>(m_expectedBytes) * 1.1);
        if (guess > m_room + m_room / 4) {
            beforeGrowing();
            grow(guess);
        }
    }

private:
    void grow(std::uint64_t entries)
    {
        m_room = static_cast<std::size_t>(std::min<std::uint64_t>(entries, std::uint64_t(1) << 24));
        m_store.reserve(m_room);
    }

    DictionaryStore &m_store;
    std::uint64_t m_expectedBytes;
    std::size_t m_entries = 0;
    std::uint64_t m_bytes = 0;
    std::size_t m_room = 0;
};

// What the loaders are done with, freed on the thread that ends the load rather than as they stop:
// unmapping a block holds the whole process's memory map, and the read buffers and batch records freed
// as the loaders stopped took EDICT 8 ms of a 33 ms load.
struct Leftovers
{
    std::vector<std::string> buffers;
    std::vector<EntryBatch::Records> records;
};

void readAndStore(DictionaryStore &store, const std::vector<ReadJob> &jobs, LoadReport *report,
    std::uint64_t expectedBytes, std::vector<TextArena> &texts, Leftovers &leftovers)
{
    RoomForEntries entryRoom(store, expectedBytes);
    const unsigned cpus = std::thread::hardware_concurrency();
    // A loader per megabyte of files at most: a small tree (or one of unknown size) is read faster than
    // threads start.
    constexpr std::uint64_t BytesPerLoader = std::uint64_t(1) << 20;
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>({ cpus > 1 ? cpus - 1 : 0,
        MostLoaders, jobs.size(), texts.size() - 1, expectedBytes / BytesPerLoader }));
    // Jobs read beyond the one being stored. Waiting loaders are woken when half of that room is free,
    // not for every job stored: a tree of small files has thousands.
    const std::size_t ahead = 4 * wanted + 4;
    // A batch this small is written into the store by the storing thread itself, rather than costing a
    // wake-up of a loader (a system call).
    constexpr std::size_t FilledHereBelow = 4096;

    // The storing thread claims each job's room in the store in job order, and the loaders write the
    // entries into it (fill), before they read another file: one thread writing a million entries and
    // their waiting lists took a third of a load of short entries.
    // Each side wakes the other only when it waits: a wake-up is a system call, and taking one per file
    // on both sides cost the storing thread a fifth of its time.
    std::vector<JobResult> results(jobs.size());
    std::mutex mutex;
    std::condition_variable work; // a loader may read another file or fill a claimed job
    std::condition_variable ready; // the job the storing thread waits for is read
    std::condition_variable filled; // no fill or task runs any more, which the storing thread waits for
    std::size_t next = 0; // the next job a loader reads
    std::size_t stored = 0; // jobs claimed so far
    std::deque<std::size_t> toFill; // jobs claimed and not yet being filled
    std::size_t filling = 0; // fills running on loaders
    std::size_t loadersWaiting = 0;
    std::size_t storerWaitsFor = jobs.size(); // jobs.size(): not waiting
    bool storerWaitsForLoaders = false;
    bool stop = false;
    // Once every file is stored, the loaders index the shards of the title index: tasks 0 .. taskCount - 1.
    const std::function<void(std::size_t)> *task = nullptr;
    std::size_t taskCount = 0;
    std::size_t nextTask = 0;
    std::size_t tasksRunning = 0;
    // The records of stored batches, for the loaders' next batches: freeing them on this thread took a
    // fifth of its time (unmapping half a megabyte a file while the loaders run), and their memory is
    // already in place (a million short entries, 15 loads: median 86 to 83 ms, fastest 76 to 64 ms; the
    // storing loop 60-67 to 38-52 ms).
    std::vector<EntryBatch::Records> &spare = leftovers.records;
    const auto takeSpare = [&] {
        EntryBatch::Records room;
        if (!spare.empty()) {
            room = std::move(spare.back());
            spare.pop_back();
        }
        return room;
    };
    // Writes job j's entries into its room and keeps its records for a later batch; called unlocked.
    const auto fill = [&](std::size_t j) {
        JobResult &result = results[j];
        store.fillBatch(*result.batch, result.room);
        EntryBatch::Records used = result.batch->takeRecords();
        result.batch.reset();
        return used;
    };
    // Also on the loaders, where nothing may throw: records that cannot be kept are freed.
    const auto keepSpare = [&](EntryBatch::Records used) noexcept {
        try {
            if (used.capacity() > 0)
                spare.push_back(std::move(used));
        } catch (const std::bad_alloc &) {
        }
    };
    // Every claimed job filled, the queued ones here: before the tables move, and at the end.
    const auto fillAll = [&] {
        std::unique_lock lock(mutex);
        while (!toFill.empty()) {
            const std::size_t j = toFill.front();
            toFill.pop_front();
            lock.unlock();
            EntryBatch::Records used = fill(j);
            lock.lock();
            keepSpare(std::move(used));
        }
        storerWaitsForLoaders = true;
        filled.wait(lock, [&] { return filling == 0; });
        storerWaitsForLoaders = false;
    };

    const auto load = [&](TextArena &text) {
        std::string buffer;
        // The buffer is freed after the load, not as the loader stops (see Leftovers).
        struct KeepBuffer
        {
            std::string &buffer;
            std::mutex &mutex;
            Leftovers &leftovers;
            ~KeepBuffer()
            {
                // Room for every loader's buffer was made before they started, so this never allocates.
                const std::lock_guard lock(mutex);
                if (leftovers.buffers.size() < leftovers.buffers.capacity())
                    leftovers.buffers.push_back(std::move(buffer));
            }
        } keepBuffer { buffer, mutex, leftovers };
        for (;;) {
            std::size_t j = 0;
            bool isFill = false;
            EntryBatch::Records records;
            {
                std::unique_lock lock(mutex);
                ++loadersWaiting;
                work.wait(lock, [&] {
                    return stop || nextTask < taskCount || !toFill.empty()
                        || (next < jobs.size() && next < stored + ahead);
                });
                --loadersWaiting;
                if (stop)
                    return;
                if (nextTask < taskCount) {
                    const std::size_t k = nextTask++;
                    ++tasksRunning;
                    lock.unlock();
                    (*task)(k);
                    lock.lock();
                    if (--tasksRunning == 0 && storerWaitsForLoaders)
                        filled.notify_one();
                    continue;
                }
                // Filling first: it frees a batch, and the storing thread may be waiting for it.
                if (!toFill.empty()) {
                    j = toFill.front();
                    toFill.pop_front();
                    ++filling;
                    isFill = true;
                } else {
                    j = next++;
                    records = takeSpare();
                }
            }
            if (isFill) {
                EntryBatch::Records used = fill(j);
                bool wake = false;
                {
                    const std::lock_guard lock(mutex);
                    keepSpare(std::move(used));
                    wake = --filling == 0 && storerWaitsForLoaders;
                }
                if (wake)
                    filled.notify_one();
                continue;
            }
            JobResult result;
            readJob(store, jobs[j], buffer, text, std::move(records), result);
            bool wake = false;
            {
                const std::lock_guard lock(mutex);
                results[j] = std::move(result);
                results[j].ready = true;
                wake = storerWaitsFor == j;
            }
            if (wake)
                ready.notify_one();
        }
    };
    std::vector<std::thread> loaders;
    leftovers.buffers.reserve(wanted);
    // Stops and joins the loaders, then fills what they left claimed, so that every entry taken room for
    // is written also when the load stops early.
    struct Join
    {
        std::vector<std::thread> &loaders;
        std::mutex &mutex;
        std::condition_variable &work;
        bool &stop;
        std::deque<std::size_t> &toFill;
        const std::function<void(std::size_t)> fill;
        ~Join()
        {
            {
                const std::lock_guard lock(mutex);
                stop = true;
            }
            work.notify_all();
            for (std::thread &t : loaders)
                t.join();
            for (const std::size_t j : toFill)
                fill(j);
        }
    } join { loaders, mutex, work, stop, toFill, [&fill](std::size_t j) { fill(j); } };
    try {
        while (loaders.size() < wanted) {
            TextArena &text = texts[loaders.size() + 1];
            loaders.emplace_back([&load, &text] { load(text); });
        }
    } catch (const std::system_error &) {
        // Fewer loaders, or none: then the jobs are read here.
    }

    std::string buffer;
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        JobResult &result = results[j];
        if (loaders.empty()) {
            readJob(store, jobs[j], buffer, texts[0], takeSpare(), result);
        } else {
            std::unique_lock lock(mutex);
            storerWaitsFor = j;
            ready.wait(lock, [&] { return results[j].ready; });
            storerWaitsFor = jobs.size();
        }
        if (result.error)
            std::rethrow_exception(result.error);
        reportJob(jobs[j], result, report);
        if (result.batch) {
            if (!store.hasRoomFor(*result.batch))
                fillAll();
            result.room = store.claimBatch(*result.batch);
            // A claimed batch is filled or queued before anything else may fail, so that no entry is left
            // unwritten.
            const std::size_t entries = result.batch->records().size();
            if (loaders.empty() || entries < FilledHereBelow) {
                EntryBatch::Records used = fill(j);
                const std::lock_guard lock(mutex);
                keepSpare(std::move(used));
            } else {
                bool wake = false;
                {
                    const std::lock_guard lock(mutex);
                    toFill.push_back(j);
                    wake = loadersWaiting > 0;
                }
                if (wake)
                    work.notify_one();
            }
            if (expectedBytes > 0)
                entryRoom.stored(entries, result.bytes, fillAll);
        }
        bool wake = false;
        {
            const std::lock_guard lock(mutex);
            stored = j + 1;
            wake = loadersWaiting > 0 && next < jobs.size() && next + ahead / 2 <= stored + ahead;
        }
        if (wake)
            work.notify_all();
    }
    fillAll();

    // The shards are indexed on the loaders, which are running and warm, rather than on threads started
    // for them.
    const auto runOnLoaders = [&](std::size_t count, const std::function<void(std::size_t)> &run) {
        std::unique_lock lock(mutex);
        task = &run;
        taskCount = count;
        nextTask = 0;
        lock.unlock();
        work.notify_all();
        lock.lock();
        while (nextTask < taskCount) {
            const std::size_t k = nextTask++;
            ++tasksRunning;
            lock.unlock();
            run(k);
            lock.lock();
            --tasksRunning;
        }
        storerWaitsForLoaders = true;
        filled.wait(lock, [&] { return tasksRunning == 0; });
        storerWaitsForLoaders = false;
        task = nullptr;
        taskCount = 0;
    };
    if (loaders.empty())
        store.indexStoredBatches();
    else
        store.indexStoredBatches(runOnLoaders);
}

} // namespace

void runReadJobs(
    DictionaryStore &store, const std::vector<ReadJob> &jobs, LoadReport *report, std::uint64_t expectedBytes)
{
    // Each loader copies its files' text into an arena of its own (the calling thread's is the first),
    // so files share chunks; the store takes them over once every loader has stopped, also when the
    // load stops early, as the entries stored so far point into them.
    std::vector<TextArena> texts(MostLoaders + 1);
    const auto adopt = [&] {
        for (TextArena &text : texts)
            store.adoptText(std::move(text));
    };
    auto leftovers = std::make_shared<Leftovers>();
    try {
        readAndStore(store, jobs, report, expectedBytes, texts, *leftovers);
    } catch (...) {
        adopt();
        throw;
    }
    adopt();
    store.freeLater(std::move(leftovers));
}

} // namespace ostrel::store
