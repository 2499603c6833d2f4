#include "store/readjobs.h"

#include "store/encoding.h"
#include "store/folderscan.h"
#include "store/storeloader.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <deque>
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
    std::vector<std::unique_ptr<EntryBatch>> batches; // in order: one, or one per piece of a large file
    std::vector<std::size_t> ignoredLines;
    TextConversion text; // how the file's bytes were taken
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

// A batch for `lines` lines of text, in the loader's arena; room for an entry a line at once, as a batch
// grown step by step leaves its smaller copies behind.
std::unique_ptr<EntryBatch> newBatch(Loader &loader, EntryBatch::Records room, std::size_t lines)
{
    auto batch = std::make_unique<EntryBatch>(loader.text, std::move(room));
    batch->reserve(lines + 1);
    return batch;
}

// A file with an entry too large to store is reported as unreadable rather than stored in part.
void refuseOversized(ReadResult &result)
{
    for (const auto &batch : result.batches) {
        if (batch->oversized()) {
            result.readable = false;
            result.batches.clear();
            return;
        }
    }
}

// The whole file in `bytes`, parsed by one loader.
ReadResult parseWhole(const DictionaryStore &store, const ReadJob &job, std::string_view bytes,
    Loader &loader, EntryBatch::Records room)
{
    ReadResult result;
    result.readable = true;
    result.bytes = bytes.size();
    result.batches.push_back(newBatch(loader, std::move(room), countLineFeeds(bytes)));
    job.read(*result.batches.back(), store, *job.path, bytes, result.ignoredLines);
    refuseOversized(result);
    return result;
}

// A large file is parsed in pieces, one per loader, so that it loads as fast as the same text in many
// files. The pieces of `text` for `count` loaders: cut after the line feed at or past each even share, never
// before the third line (the first two tell a list from a text), the end-of-text mark ending the text.
std::vector<FilePiece> cutIntoPieces(std::string_view text, std::size_t count)
{
    text = text.substr(0, text.find('\x1A'));
    std::size_t earliest = text.find('\n');
    earliest = earliest == std::string_view::npos ? earliest : text.find('\n', earliest + 1);
    std::vector<FilePiece> pieces;
    if (earliest == std::string_view::npos || count < 2)
        return pieces;
    std::size_t from = 0, lines = 0;
    for (std::size_t i = 1; i < count; ++i) {
        const std::size_t lineFeed = text.find('\n', std::max(earliest, text.size() / count * i));
        if (lineFeed == std::string_view::npos || lineFeed + 1 >= text.size())
            break;
        if (lineFeed + 1 <= from)
            continue;
        pieces.push_back({ from, lineFeed + 1, lines, false });
        lines += countLineFeeds(text.substr(from, lineFeed + 1 - from));
        from = lineFeed + 1;
    }
    if (pieces.empty())
        return pieces;
    pieces.push_back({ from, text.size(), lines, true });
    return pieces;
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
    // A name that ends in neither csv nor txt is read by the comma reader and then by the tab reader.
    report->addText(*job.path, result.text,
        job.filesRead == &LoadReport::tabFiles && !endsWithExtension(*job.path, "txt"));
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
    // `here` is the storing thread's own loader; `loaders` the number of loader threads.
    ReadAhead(const DictionaryStore &store, const std::vector<ReadJob> &jobs, StoreLoader &storing,
        Loader &here, std::size_t loaders, std::uint64_t expectedBytes, MemoryBudget *budget,
        const SplitSizes &split)
        : m_store(store)
        , m_jobs(jobs)
        , m_storing(storing)
        , m_here(here)
        , m_budget(budget)
        , m_slots(jobs.size())
        , m_ahead(static_cast<std::uint32_t>(2 * loaders + 2))
        , m_byBytes(aheadFor(jobs.size(), loaders, expectedBytes))
        , m_fewest(static_cast<std::uint32_t>(2 * loaders + 2))
        , m_loaders(loaders)
        , m_split(split)
    {
    }

    // A loader thread: fills what is claimed, parses the pieces of large files, reads the next file while
    // it is few enough ahead of the last one claimed, and otherwise sleeps until woken; it ends once
    // every file is claimed.
    void runLoader(Loader &loader) noexcept
    {
        for (;;) {
            while (m_storing.fillClaimed()) { }
            if (parseAPiece(loader))
                continue;
            const std::uint32_t wake = m_wake.load(std::memory_order_acquire);
            const std::uint32_t claimed = m_claimed.load(std::memory_order_acquire);
            if (claimed == m_jobs.size())
                return;
            std::uint32_t k = m_next.load();
            if (k < m_jobs.size() && k <= claimed + m_ahead) {
                if (m_next.compare_exchange_weak(k, k + 1))
                    read(k, loader);
                continue;
            }
            m_wake.wait(wake);
        }
    }

    // The read of file j, on the storing thread: what the loaders read (helping with its pieces), or read
    // here when there are no loader threads.
    ReadResult take(std::size_t j)
    {
        ReadSlot &slot = m_slots[j];
        if (m_loaders.load() == 0)
            read(j, m_here);
        slot.ready.wait(0, std::memory_order_acquire);
        if (slot.error)
            std::rethrow_exception(slot.error);
        if (!slot.split)
            return std::move(slot.result);
        const std::shared_ptr<SplitFile> split = std::move(slot.split);
        while (parsePiece(*split, m_here)) { }
        ReadResult result = joinPieces(*split);
        result.text = std::move(split->text);
        return result;
    }

    // File j is claimed. A wake-up is a system call, so sleeping loaders are woken all at once only
    // when half of their room ahead is free, and one when `toFill` (a claimed batch is left to them).
    void claimed(std::size_t j, std::size_t records, bool toFill)
    {
        const auto claimed = static_cast<std::uint32_t>(j + 1);
        m_claimed.store(claimed, std::memory_order_release);
        m_recordsClaimed += records;
        // The files read ahead also hold their batches' records until they are filled: where files hold
        // many entries, fewer are read ahead (a million short entries in a hundred files: 15 MB less). It
        // starts at a few a loader, and grows once the first files show how many records they bring.
        if (claimed <= 32 || claimed % 32 == 0) {
            constexpr std::uint64_t RecordsAhead = (std::uint64_t(8) << 20) / sizeof(EntryBatch::Record);
            const std::uint64_t perFile = std::max<std::uint64_t>(1, m_recordsClaimed / claimed);
            m_ahead.store(static_cast<std::uint32_t>(
                std::clamp<std::uint64_t>(RecordsAhead / perFile, m_fewest, std::max(m_fewest, m_byBytes))));
        }
        if (claimed >= m_wakeAt || claimed == m_jobs.size()) {
            m_wakeAt = claimed + m_ahead.load() / 2 + 1;
            wakeLoaders(true);
        } else if (toFill) {
            wakeLoaders(false);
        }
    }

    // Fewer loader threads than planned could be started.
    void started(std::size_t loaders) { m_loaders.store(loaders); }

    // Ends the loaders' loops, when the run stops early.
    void stop()
    {
        m_claimed.store(static_cast<std::uint32_t>(m_jobs.size()));
        wakeLoaders(true);
    }

private:
    // How many files are read ahead of the one being claimed: a few per loader, or as many as make about
    // 16 MB where files are small, since the loaders are woken once per half of it (a wake-up of all of
    // them is a system call that costs the storing thread several microseconds a loader).
    static std::size_t aheadFor(std::size_t files, std::size_t loaders, std::uint64_t expectedBytes)
    {
        constexpr std::uint64_t AheadBytes = std::uint64_t(16) << 20;
        const std::uint64_t average = files == 0 ? 0 : expectedBytes / files;
        const std::uint64_t bySize = average == 0 ? 0 : AheadBytes / average;
        return static_cast<std::size_t>(std::clamp<std::uint64_t>(bySize, 2 * loaders + 2, 1024));
    }

    // A large file read by one loader and parsed in pieces by several.
    struct SplitFile
    {
        explicit SplitFile(std::size_t count)
            : parsed(count)
        {
        }
        std::size_t job = 0;
        std::string bytes;
        TextConversion text;
        std::vector<FilePiece> pieces;
        struct Parsed
        {
            std::unique_ptr<EntryBatch> batch;
            std::vector<std::size_t> ignoredLines;
            bool alone = true; // false: its lines depend on the lines before it
            std::exception_ptr error;
            std::atomic<std::uint32_t> ready { 0 };
        };
        std::vector<Parsed> parsed;
        std::atomic<std::uint32_t> next { 0 }; // the next piece a loader parses
    };
    struct ReadSlot
    {
        ReadResult result;
        std::shared_ptr<SplitFile> split; // set instead of result for a file read in pieces
        std::exception_ptr error;
        std::atomic<std::uint32_t> ready { 0 };
    };

    void wakeLoaders(bool all)
    {
        m_wake.fetch_add(1, std::memory_order_release);
        if (all)
            m_wake.notify_all();
        else
            m_wake.notify_one();
    }

    void read(std::size_t k, Loader &loader) noexcept
    {
        ReadSlot &slot = m_slots[k];
        std::shared_ptr<SplitFile> split;
        try {
            const ReadJob &job = m_jobs[k];
            const FileRead read = readDictionaryFile(*job.path, loader.buffer,
                m_budget ? m_budget->roomForFile() : UINT64_MAX, &loader.ordinaryDevice);
            if (read == FileRead::TooLarge)
                throw OutOfLoadMemory();
            slot.result.systemFile = read == FileRead::SystemFile;
            // A UTF-8 or UTF-16 file becomes the CP932 text its readers read, once, before it is counted
            // and before it is cut into pieces.
            TextConversion text;
            if (read == FileRead::Read)
                text = toStoreText(loader.buffer);
            // Counted before the file's entries are made, so that a load that does not fit stops here.
            if (read == FileRead::Read && m_budget
                && !m_budget->take(loader.buffer.size(), countLineFeeds(loader.buffer) + 1))
                throw OutOfLoadMemory();
            if (read == FileRead::Read) {
                const std::size_t loaders = m_loaders.load();
                const std::size_t count = std::min(loaders + 1, loader.buffer.size() / m_split.smallestPiece);
                std::vector<FilePiece> pieces;
                if (job.readPiece && loaders > 0 && loader.buffer.size() >= m_split.splitFrom)
                    pieces = cutIntoPieces(loader.buffer, count);
                if (pieces.empty()) {
                    slot.result = parseWhole(m_store, job, loader.buffer, loader, m_storing.spareRecords());
                    slot.result.text = std::move(text);
                } else {
                    split = std::make_shared<SplitFile>(pieces.size());
                    split->job = k;
                    split->bytes = std::move(loader.buffer);
                    split->text = std::move(text);
                    split->pieces = std::move(pieces);
                    slot.split = split;
                    const std::lock_guard lock(m_splitsMutex);
                    m_splits.push_back(split);
                }
            }
        } catch (...) {
            slot.error = std::current_exception();
        }
        if (loader.buffer.capacity() > KeptBuffer)
            std::string().swap(loader.buffer);
        slot.ready.store(1, std::memory_order_release);
        slot.ready.notify_one();
        if (split) {
            wakeLoaders(true);
            while (parsePiece(*split, loader)) { }
        }
    }

    // Parses one piece of a large file, when one waits; false when none does.
    bool parseAPiece(Loader &loader) noexcept
    {
        std::shared_ptr<SplitFile> split;
        {
            const std::lock_guard lock(m_splitsMutex);
            while (!m_splits.empty() && m_splits.front()->next.load() >= m_splits.front()->pieces.size())
                m_splits.pop_front();
            if (m_splits.empty())
                return false;
            split = m_splits.front();
        }
        return parsePiece(*split, loader);
    }

    bool parsePiece(SplitFile &split, Loader &loader) noexcept
    {
        const std::uint32_t k = split.next++;
        if (k >= split.pieces.size())
            return false;
        const FilePiece &piece = split.pieces[k];
        SplitFile::Parsed &parsed = split.parsed[k];
        try {
            const ReadJob &job = m_jobs[split.job];
            const std::string_view bytes = split.bytes;
            parsed.batch = newBatch(loader, m_storing.spareRecords(),
                countLineFeeds(bytes.substr(piece.from, piece.to - piece.from)));
            parsed.alone
                = job.readPiece(*parsed.batch, m_store, *job.path, bytes, piece, parsed.ignoredLines);
        } catch (...) {
            parsed.error = std::current_exception();
        }
        parsed.ready.store(1, std::memory_order_release);
        parsed.ready.notify_one();
        return true;
    }

    // The pieces' batches in order, once all are parsed; the file parsed whole here where a piece could
    // not be parsed on its own.
    ReadResult joinPieces(SplitFile &split)
    {
        ReadResult result;
        result.readable = true;
        result.bytes = split.bytes.size();
        bool alone = true;
        for (SplitFile::Parsed &parsed : split.parsed) {
            parsed.ready.wait(0, std::memory_order_acquire);
            if (parsed.error)
                std::rethrow_exception(parsed.error);
            alone = alone && parsed.alone;
        }
        if (!alone)
            return parseWhole(m_store, m_jobs[split.job], split.bytes, m_here, m_storing.spareRecords());
        for (SplitFile::Parsed &parsed : split.parsed) {
            result.ignoredLines.insert(
                result.ignoredLines.end(), parsed.ignoredLines.begin(), parsed.ignoredLines.end());
            result.batches.push_back(std::move(parsed.batch));
        }
        refuseOversized(result);
        return result;
    }

    const DictionaryStore &m_store;
    const std::vector<ReadJob> &m_jobs;
    StoreLoader &m_storing;
    Loader &m_here;
    MemoryBudget *m_budget;
    std::vector<ReadSlot> m_slots;
    std::atomic<std::uint32_t> m_ahead; // files read ahead of the last one claimed
    std::uint32_t m_byBytes; // what the files' bytes allow
    const std::uint32_t m_fewest;
    std::uint64_t m_recordsClaimed = 0;
    std::uint32_t m_wakeAt = 0; // the count of claims at which sleeping loaders are woken next
    std::atomic<std::size_t> m_loaders; // loader threads running
    const SplitSizes m_split;
    std::atomic<std::uint32_t> m_next { 0 }; // the next file a loader reads
    std::atomic<std::uint32_t> m_claimed { 0 }; // files claimed so far
    std::atomic<std::uint32_t> m_wake { 0 }; // raised to wake sleeping loaders
    std::mutex m_splitsMutex;
    std::deque<std::shared_ptr<SplitFile>> m_splits; // large files whose pieces are being parsed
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
    std::string_view skipped, std::size_t LoadReport::*filesRead, ReadJob::ReadFn read,
    ReadJob::ReadPieceFn readPiece)
{
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!endsWithExtension(paths[i], skipped))
            jobs.push_back({ &paths[i], i, filesRead, read, readPiece });
    }
}

void runReadJobs(DictionaryStore &store, const std::vector<ReadJob> &jobs, LoadReport *report,
    std::uint64_t expectedBytes, MemoryBudget *budget, const SplitSizes &split)
{
    assert(jobs.size() < 0xFFFFFFFFu && "files are counted in 32 bits");
    const unsigned cpus = std::thread::hardware_concurrency();
    // Not bounded by the number of files: a large file is parsed by several loaders.
    const auto wanted = static_cast<std::size_t>(
        std::min<std::uint64_t>({ cpus > 1 ? cpus - 1 : 0, MostLoaders, expectedBytes / BytesPerLoader }));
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
        ReadAhead reads(store, jobs, storing, loaders.back(), wanted, expectedBytes, budget, split);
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
            // Fewer loaders: the files are read by those there are, or here when there are none.
        }
        reads.started(threads.size());
        // A batch this small is filled here, rather than costing a loader's wake-up.
        constexpr std::size_t FilledHereBelow = 4096;
        for (std::size_t j = 0; j < jobs.size(); ++j) {
            ReadResult result = reads.take(j);
            reportJob(jobs[j], result, report);
            bool toFill = false;
            std::size_t entries = 0;
            for (std::unique_ptr<EntryBatch> &batch : result.batches) {
                const std::size_t records = batch->records().size();
                const bool large = !threads.empty() && records >= FilledHereBelow;
                if (large)
                    storing.claim(std::move(batch));
                else
                    storing.store(std::move(batch));
                toFill = toFill || large;
                entries += records;
            }
            if (!result.batches.empty())
                room.stored(entries, result.bytes);
            reads.claimed(j, entries, toFill);
        }
    }
    storing.indexClaimed();
}

} // namespace ostrel::store
