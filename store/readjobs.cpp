#include "store/readjobs.h"

#include "store/encoding.h"
#include "store/folderscan.h"
#include "store/storeloader.h"
#include "store/utf8check.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <unistd.h>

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

// What a loader keeps from file to file: its read buffer, the arena its files' text goes into (so that
// small files share chunks), and the batches it made that have been stored, for its next files.
struct Loader
{
    TextArena text;
    std::string buffer;
    std::uint64_t ordinaryDevice = UINT64_MAX; // the device of the last file found on no pseudo file system
    std::mutex returnedMutex;
    std::vector<std::unique_ptr<EntryBatch>> returned;

    void giveBack(std::unique_ptr<EntryBatch> batch) noexcept
    {
        const std::lock_guard lock(returnedMutex);
        // A batch that cannot be kept is freed, here for once; the loader then makes a new one.
        try {
            returned.push_back(std::move(batch));
        } catch (const std::bad_alloc &) {
        }
    }
    // A batch stored before, emptied; null when none came back.
    std::unique_ptr<EntryBatch> takeBack()
    {
        std::vector<std::unique_ptr<EntryBatch>> extra;
        std::unique_ptr<EntryBatch> batch;
        {
            const std::lock_guard lock(returnedMutex);
            if (returned.empty())
                return nullptr;
            batch = std::move(returned.back());
            returned.pop_back();
            // A loader that read far ahead may get many back at once: a few are kept, the rest freed here.
            constexpr std::size_t Kept = 2;
            if (returned.size() > Kept) {
                extra.assign(std::make_move_iterator(returned.begin() + Kept),
                    std::make_move_iterator(returned.end()));
                returned.resize(Kept);
            }
        }
        batch->clear();
        return batch;
    }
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
std::unique_ptr<EntryBatch> newBatch(Loader &loader, std::size_t lines)
{
    std::unique_ptr<EntryBatch> batch = loader.takeBack();
    if (!batch) {
        batch = std::make_unique<EntryBatch>(loader.text);
        batch->setOwner(&loader);
    }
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
ReadResult parseWhole(
    const DictionaryStore &store, const ReadJob &job, std::string_view bytes, Loader &loader)
{
    ReadResult result;
    result.readable = true;
    result.bytes = bytes.size();
    result.batches.push_back(newBatch(loader, countLineFeeds(bytes)));
    job.read(*result.batches.back(), store, *job.path, bytes, result.ignoredLines);
    refuseOversized(result);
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
        // Nothing is read until every loader is started: a thread is made by mapping its stack, which
        // waits for the page faults of loaders already reading into fresh memory (fourteen loaders took
        // 7 to 10 ms to start that way, against half a millisecond).
        m_started.wait(0, std::memory_order_acquire);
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
        // This thread helps at every stage: with the regions, the chunks of a file converted, their copies
        // into its text and its pieces.
        for (;;) {
            const std::uint32_t seen = split->stage.load(std::memory_order_acquire);
            while (workOn(*split, m_here)) { }
            if (split->cut.load(std::memory_order_acquire) != 0)
                break;
            split->stage.wait(seen, std::memory_order_acquire);
        }
        while (workOn(*split, m_here)) { }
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
    void started(std::size_t loaders)
    {
        m_loaders.store(loaders);
        m_started.store(1, std::memory_order_release);
        m_started.notify_all();
    }

    // Ends the loaders' loops, when the run stops early.
    void stop()
    {
        m_claimed.store(static_cast<std::uint32_t>(m_jobs.size()));
        m_started.store(1, std::memory_order_release);
        m_started.notify_all();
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

    // A large file read and parsed in pieces by several loaders: first each reads a region of it, side by
    // side; the last to finish cuts the text into pieces at the line feeds after the regions' starts, and
    // then each parses a piece. A UTF-8 or UTF-16 file is converted in between, in chunks cut at its line
    // feeds, side by side too (a chunk of UTF-8 cut after a line feed is well-formed exactly when the whole
    // is, and converts as it would in the whole); the last to finish joins them into the CP932 text, whose
    // pieces are the chunks.
    struct SplitFile
    {
        explicit SplitFile(std::size_t count)
            : regions(count)
            , regionsLeft(static_cast<std::uint32_t>(count))
            , parsed(count)
        {
        }
        ~SplitFile()
        {
            if (fd >= 0)
                ::close(fd);
        }
        SplitFile(const SplitFile &) = delete;
        SplitFile &operator=(const SplitFile &) = delete;
        std::size_t job = 0;
        int fd = -1;
        std::uint64_t mostBytes = UINT64_MAX;
        std::uint64_t sizeTaken = 0; // the bytes the budget was given for the file
        // The file's bytes: filled region by region, so not a string (which would write them all first).
        std::unique_ptr<char[]> data;
        std::size_t size = 0;
        std::size_t capacity = 0; // of `data`
        std::string_view bytes() const { return { data.get(), size }; }
        struct Region
        {
            std::size_t from = 0;
            std::size_t to = 0;
            std::size_t lineFeeds = 0;
            std::size_t endOfText = std::string::npos; // the first 0x1A in it
            std::size_t readTo = 0; // where a read error stopped it (`to` when none did)
        };
        std::vector<Region> regions;
        std::atomic<std::uint32_t> nextRegion { 0 };
        std::atomic<std::uint32_t> regionsLeft;
        std::exception_ptr readError;
        std::size_t endOfText = 0; // of the bytes read, as CP932
        // A UTF-8 or UTF-16 file, or one that may be UTF-8 (`validating`): its chunks, set before
        // `chunked` by the last region's reader.
        TextConversion text;
        cp932::UnicodeForm form = cp932::UnicodeForm::Utf8;
        bool validating = false; // no mark: UTF-8 only if every chunk is, and one not ASCII alone
        struct Chunk
        {
            std::size_t from = 0; // of the file's bytes: all of them are checked when validating
            std::size_t to = 0;
            std::size_t convertFrom = 0; // the part of them that is text
            std::size_t convertTo = 0;
            Utf8Scan scan;
            std::string converted;
            cp932::ConversionNotes notes;
            std::size_t lineFeeds = 0; // of `converted`
            std::size_t at = 0; // of `converted` in the file's text
            std::exception_ptr error;
        };
        std::vector<Chunk> chunks;
        std::atomic<std::uint32_t> chunked { 0 };
        std::atomic<std::uint32_t> nextChunk { 0 };
        std::atomic<std::uint32_t> chunksLeft { 0 };
        std::atomic<bool> notUtf8 { false }; // a chunk was not UTF-8: the others need not be converted
        // Once all are converted, each is copied into the text side by side: into the file's bytes, which
        // no one reads any more, when the text fits there (nearly always: CP932 takes fewer bytes than
        // UTF-8 or UTF-16 but for a few mappings), as their pages are in memory already; loaders faulting
        // in the pages of a fresh text side by side spent most of the copy waiting on each other.
        std::unique_ptr<char[]> converted; // when the text does not fit
        std::size_t convertedSize = 0;
        std::atomic<std::uint32_t> copying { 0 };
        std::atomic<std::uint32_t> nextCopy { 0 };
        std::atomic<std::uint32_t> copiesLeft { 0 };
        std::atomic<std::uint32_t> stage { 0 }; // raised, and waited for, at each of the stages
        std::vector<FilePiece> pieces; // written by the last region's reader, before `cut` is set
        std::atomic<std::uint32_t> cut { 0 };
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
            const std::uint64_t room = m_budget ? m_budget->roomForFile() : UINT64_MAX;
            int fd = -1;
            std::uint64_t size = 0;
            FileRead read = openDictionaryFile(*job.path, room, &loader.ordinaryDevice, fd, size);
            if (read == FileRead::TooLarge)
                throw OutOfLoadMemory();
            slot.result.systemFile = read == FileRead::SystemFile;
            const std::size_t loaders = m_loaders.load();
            const std::size_t count = std::min<std::uint64_t>(loaders + 1, size / m_split.smallestPiece);
            if (read == FileRead::Read && job.readPiece && loaders > 0 && size >= m_split.splitFrom
                && count >= 2) {
                // Counted before anything is read; the lines are counted as the pieces are made.
                if (m_budget && !m_budget->take(size, 0)) {
                    ::close(fd);
                    throw OutOfLoadMemory();
                }
                split = std::make_shared<SplitFile>(count);
                split->job = k;
                split->fd = fd;
                split->mostBytes = room;
                split->sizeTaken = size;
                split->data = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(size));
                split->size = static_cast<std::size_t>(size);
                split->capacity = split->size;
                for (std::size_t i = 0; i < count; ++i)
                    split->regions[i] = { static_cast<std::size_t>(size / count * i),
                        i + 1 < count ? static_cast<std::size_t>(size / count * (i + 1))
                                      : static_cast<std::size_t>(size) };
                slot.split = split;
                const std::lock_guard lock(m_splitsMutex);
                m_splits.push_back(split);
            } else if (read == FileRead::Read) {
                read = readOpenedDictionaryFile(fd, size, loader.buffer, room);
                if (read == FileRead::TooLarge)
                    throw OutOfLoadMemory();
                // A UTF-8 or UTF-16 file becomes the CP932 text its readers read, before it is counted.
                TextConversion text;
                if (read == FileRead::Read)
                    text = toStoreText(loader.buffer);
                // Counted before the file's entries are made, so that a load that does not fit stops here.
                if (read == FileRead::Read && m_budget
                    && !m_budget->take(loader.buffer.size(), countLineFeeds(loader.buffer) + 1))
                    throw OutOfLoadMemory();
                if (read == FileRead::Read) {
                    slot.result = parseWhole(m_store, job, loader.buffer, loader);
                    slot.result.text = std::move(text);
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
            while (workOn(*split, loader)) { }
        }
    }

    // Reads a region of a large file or parses a piece of one, when one waits; false when none does.
    bool parseAPiece(Loader &loader) noexcept
    {
        std::shared_ptr<SplitFile> split;
        {
            const std::lock_guard lock(m_splitsMutex);
            const auto done = [](const SplitFile &f) {
                return f.cut.load(std::memory_order_acquire) != 0 && f.next.load() >= f.pieces.size();
            };
            while (!m_splits.empty() && done(*m_splits.front()))
                m_splits.pop_front();
            for (const auto &candidate : m_splits) {
                if (candidate->nextRegion.load() < candidate->regions.size() || chunkWaits(*candidate)
                    || copyWaits(*candidate) || candidate->cut.load(std::memory_order_acquire) != 0) {
                    split = candidate;
                    break;
                }
            }
        }
        return split && workOn(*split, loader);
    }

    bool workOn(SplitFile &split, Loader &loader) noexcept
    {
        if (const std::uint32_t r = split.nextRegion.load(); r < split.regions.size()) {
            std::uint32_t taken = r;
            if (split.nextRegion.compare_exchange_strong(taken, r + 1))
                readRegion(split, r);
            return true;
        }
        if (chunkWaits(split)) {
            if (const std::uint32_t c = split.nextChunk++; c < split.chunks.size())
                convertChunk(split, c);
            return true;
        }
        if (copyWaits(split)) {
            if (const std::uint32_t c = split.nextCopy++; c < split.chunks.size())
                copyChunk(split, c);
            return true;
        }
        return split.cut.load(std::memory_order_acquire) != 0 && parsePiece(split, loader);
    }

    static bool chunkWaits(const SplitFile &split)
    {
        return split.chunked.load(std::memory_order_acquire) != 0
            && split.nextChunk.load() < split.chunks.size();
    }
    static bool copyWaits(const SplitFile &split)
    {
        return split.copying.load(std::memory_order_acquire) != 0
            && split.nextCopy.load() < split.chunks.size();
    }

    void readRegion(SplitFile &split, std::size_t r) noexcept
    {
        SplitFile::Region &region = split.regions[r];
        std::size_t at = region.from;
        while (at < region.to) {
            const ssize_t n
                = ::pread(split.fd, split.data.get() + at, region.to - at, static_cast<off_t>(at));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            at += static_cast<std::size_t>(n);
        }
        region.readTo = at;
        const std::string_view read = split.bytes().substr(region.from, at - region.from);
        region.lineFeeds = countLineFeeds(read);
        if (const auto eot = read.find('\x1A'); eot != std::string_view::npos)
            region.endOfText = region.from + eot;
        if (split.regionsLeft.fetch_sub(1, std::memory_order_acq_rel) == 1)
            cutPieces(split);
    }

    // Once every region is read: the text's end (a read error or the end-of-text mark stops it there, and
    // a file grown since its size was taken is read on), and the pieces, cut after the line feed at or
    // past each region's start but never before the third line, their lines before counted from the
    // regions' line feeds.
    void cutPieces(SplitFile &split) noexcept
    {
        try {
            bool whole = true;
            for (const SplitFile::Region &region : split.regions) {
                if (region.readTo < region.to) {
                    // A read error keeps what was read before it, as a file read whole does.
                    split.size = region.readTo;
                    whole = false;
                    break;
                }
            }
            // A file grown since its size was taken is read on (readRestOf closes the file).
            std::string grown;
            const bool fits = !whole || readRestOf(split.fd, split.size, grown, split.mostBytes);
            if (!whole)
                ::close(split.fd);
            split.fd = -1;
            if (!fits)
                throw OutOfLoadMemory();
            const std::size_t before = split.size;
            if (!grown.empty()) {
                auto data = std::make_unique_for_overwrite<char[]>(split.size + grown.size());
                std::memcpy(data.get(), split.data.get(), split.size);
                std::memcpy(data.get() + split.size, grown.data(), grown.size());
                split.data = std::move(data);
                split.size += grown.size();
                split.capacity = split.size;
            }
            std::size_t end = split.size;
            for (const SplitFile::Region &region : split.regions) {
                if (region.endOfText != std::string::npos) {
                    end = std::min(end, region.endOfText);
                    break;
                }
            }
            if (end == split.size && !grown.empty())
                end = std::min(end, before + std::min(grown.size(), std::string_view(grown).find('\x1A')));
            split.endOfText = end;
            if (startConversion(split))
                return; // the last chunk converted cuts the pieces
            cutCp932Pieces(split);
        } catch (...) {
            split.readError = std::current_exception();
            split.pieces.clear();
        }
        finishCut(split);
    }

    void finishCut(SplitFile &split)
    {
        split.cut.store(1, std::memory_order_release);
        split.cut.notify_all();
        nextStage(split);
    }

    void nextStage(SplitFile &split)
    {
        split.stage.fetch_add(1, std::memory_order_release);
        split.stage.notify_all();
        wakeLoaders(true);
    }

    // The pieces of a file read as CP932, as it is.
    void cutCp932Pieces(SplitFile &split)
    {
        // The pieces cover the text up to its end; the readers see the whole file, as they would it read
        // whole, and stop at the mark themselves.
        const std::string_view text = split.bytes().substr(0, split.endOfText);
        std::size_t lines = 0;
        for (const SplitFile::Region &region : split.regions)
            lines += region.lineFeeds;
        if (m_budget && !m_budget->take(0, lines + 1))
            throw OutOfLoadMemory();

        std::size_t earliest = text.find('\n');
        earliest = earliest == std::string_view::npos ? earliest : text.find('\n', earliest + 1);
        std::size_t from = 0, linesAtFrom = 0, linesBeforeRegion = 0;
        for (std::size_t i = 1; i < split.regions.size() && earliest != std::string_view::npos; ++i) {
            linesBeforeRegion += split.regions[i - 1].lineFeeds;
            const std::size_t regionStart = split.regions[i].from;
            if (regionStart >= text.size())
                break;
            const std::size_t lineFeed = text.find('\n', std::max(earliest, regionStart));
            if (lineFeed == std::string_view::npos || lineFeed + 1 >= text.size())
                break;
            if (lineFeed + 1 <= from)
                continue;
            split.pieces.push_back({ from, lineFeed + 1, linesAtFrom, false });
            from = lineFeed + 1;
            linesAtFrom = linesBeforeRegion + countLineFeeds(text.substr(regionStart, from - regionStart));
        }
        split.pieces.push_back({ from, text.size(), linesAtFrom, true });
    }

    // The first line feed of a text in `form` that starts at `textFrom`, at or after `at`: its position
    // and its length (a UTF-16 line feed is a whole unit); npos when there is none before `textEnd`.
    static std::pair<std::size_t, std::size_t> lineFeedAfter(std::string_view bytes, std::size_t textFrom,
        std::size_t textEnd, cp932::UnicodeForm form, std::size_t at)
    {
        constexpr std::pair<std::size_t, std::size_t> None { std::string_view::npos, 0 };
        const std::string_view text = bytes.substr(0, textEnd);
        if (form == cp932::UnicodeForm::Utf8) {
            const std::size_t lineFeed = text.find('\n', at);
            return lineFeed == std::string_view::npos ? None : std::pair { lineFeed, std::size_t(1) };
        }
        const std::size_t low = form == cp932::UnicodeForm::Utf16Le ? 0 : 1;
        for (std::size_t b = text.find('\n', at); b != std::string_view::npos; b = text.find('\n', b + 1)) {
            if ((b - textFrom) % 2 != low)
                continue;
            const std::size_t unit = b - low;
            if (unit >= at && unit + 1 < text.size() && text[unit + 1 - low] == '\0')
                return { unit, 2 };
        }
        return None;
    }

    // A file of no other encoding than CP932 by its mark and its first lines is cut into chunks to be
    // converted, or checked and converted; false for a CP932 file, whose pieces are cut at once.
    bool startConversion(SplitFile &split)
    {
        const std::string_view bytes = split.bytes();
        TextEncoding encoding = TextEncoding::Utf8;
        if (const std::optional<TextEncoding> marked = encodingByMark(bytes)) {
            encoding = *marked;
        } else {
            // A CP932 file is told within its first lines, nearly always within its first non-ASCII
            // character: only a text that is UTF-8 this far is checked whole.
            constexpr std::size_t Told = std::size_t(64) << 10;
            const std::size_t lineFeed = bytes.find('\n', std::min(Told, bytes.size()));
            const std::size_t toldTo = lineFeed == std::string_view::npos ? bytes.size() : lineFeed + 1;
            const Utf8Scan scan = scanUtf8(bytes.substr(0, toldTo));
            if (!scan.valid || (toldTo == bytes.size() && scan.ascii))
                return false;
            split.validating = toldTo < bytes.size();
        }
        split.text.encoding = encoding;
        split.form = unicodeForm(encoding);
        // The regions found the first byte 0x1A as they were read.
        const std::string_view text = unicodeText(bytes, encoding, split.endOfText);
        const auto textFrom = static_cast<std::size_t>(text.data() - bytes.data());
        const std::size_t textEnd = textFrom + text.size();

        // The chunks start at line starts after the regions' starts, never before the third line, as the
        // pieces of a CP932 file do: they become the pieces.
        std::vector<std::size_t> starts { 0 };
        const auto lineFeedAt
            = [&](std::size_t at) { return lineFeedAfter(bytes, textFrom, textEnd, split.form, at); };
        std::pair<std::size_t, std::size_t> second = lineFeedAt(textFrom);
        if (second.first != std::string_view::npos)
            second = lineFeedAt(second.first + second.second);
        for (std::size_t i = 1; i < split.regions.size() && second.first != std::string_view::npos; ++i) {
            const std::size_t regionStart = split.regions[i].from;
            if (regionStart >= textEnd)
                break;
            const auto [lineFeed, length] = lineFeedAt(std::max(second.first, regionStart));
            if (lineFeed == std::string_view::npos || lineFeed + length >= textEnd)
                break;
            if (lineFeed + length > starts.back())
                starts.push_back(lineFeed + length);
        }
        split.chunks.resize(starts.size());
        for (std::size_t c = 0; c < starts.size(); ++c) {
            SplitFile::Chunk &chunk = split.chunks[c];
            chunk.from = starts[c];
            chunk.to = c + 1 < starts.size() ? starts[c + 1] : bytes.size();
            chunk.convertFrom = std::max(chunk.from, textFrom);
            chunk.convertTo = std::max(chunk.convertFrom, std::min(chunk.to, textEnd));
        }
        split.chunksLeft.store(static_cast<std::uint32_t>(starts.size()));
        split.chunked.store(1, std::memory_order_release);
        nextStage(split);
        return true;
    }

    void convertChunk(SplitFile &split, std::size_t c) noexcept
    {
        SplitFile::Chunk &chunk = split.chunks[c];
        try {
            const std::string_view bytes = split.bytes();
            if (split.validating) {
                chunk.scan = scanUtf8(bytes.substr(chunk.from, chunk.to - chunk.from));
                if (!chunk.scan.valid)
                    split.notUtf8.store(true, std::memory_order_relaxed);
            }
            if (!split.notUtf8.load(std::memory_order_relaxed)) {
                const std::string_view text
                    = bytes.substr(chunk.convertFrom, chunk.convertTo - chunk.convertFrom);
                // Room as toStoreText makes it, so that the converter's last chunk needs no copy.
                chunk.converted.reserve(text.size() + 65536);
                cp932::appendFromUnicode(chunk.converted, text, split.form, cp932::MissingMark, &chunk.notes);
                chunk.lineFeeds = countLineFeeds(chunk.converted);
            }
        } catch (...) {
            chunk.error = std::current_exception();
        }
        if (split.chunksLeft.fetch_sub(1, std::memory_order_acq_rel) == 1)
            joinChunks(split);
    }

    // Once every chunk is converted: the text they make, and its pieces; or, for a file that is not UTF-8
    // after all (or ASCII alone), the pieces of its bytes as they are.
    void joinChunks(SplitFile &split) noexcept
    {
        try {
            bool unicode = !split.notUtf8.load(std::memory_order_relaxed);
            bool ascii = true;
            for (const SplitFile::Chunk &chunk : split.chunks) {
                if (chunk.error)
                    std::rethrow_exception(chunk.error);
                unicode = unicode && chunk.scan.valid;
                ascii = ascii && chunk.scan.ascii;
            }
            if (!unicode || (split.validating && ascii)) {
                split.text = {};
                for (SplitFile::Chunk &chunk : split.chunks)
                    std::string().swap(chunk.converted);
                cutCp932Pieces(split);
            } else {
                startCopies(split);
                return; // the last chunk copied ends the cut
            }
        } catch (...) {
            split.readError = std::current_exception();
            split.pieces.clear();
        }
        finishCut(split);
    }

    // The converted text's size and pieces, and the copies of the chunks into it.
    void startCopies(SplitFile &split)
    {
        std::size_t size = 0, lines = 0;
        for (SplitFile::Chunk &chunk : split.chunks) {
            addPieceNotes(split.text.notes, chunk.notes, lines);
            if (!chunk.converted.empty()) {
                if (!split.pieces.empty())
                    split.pieces.back().last = false;
                split.pieces.push_back({ size, size + chunk.converted.size(), lines, true });
            }
            chunk.at = size;
            size += chunk.converted.size();
            lines += chunk.lineFeeds;
        }
        if (split.pieces.empty())
            split.pieces.push_back({ 0, 0, 0, true });
        // The file's bytes were counted before it was read; a text that came out longer counts the rest.
        if (m_budget && !m_budget->take(size > split.sizeTaken ? size - split.sizeTaken : 0, lines + 1))
            throw OutOfLoadMemory();
        if (size > split.capacity)
            split.converted = std::make_unique_for_overwrite<char[]>(size);
        split.convertedSize = size;
        split.copiesLeft.store(static_cast<std::uint32_t>(split.chunks.size()));
        split.copying.store(1, std::memory_order_release);
        nextStage(split);
    }

    void copyChunk(SplitFile &split, std::size_t c) noexcept
    {
        SplitFile::Chunk &chunk = split.chunks[c];
        char *const text = split.converted ? split.converted.get() : split.data.get();
        std::memcpy(text + chunk.at, chunk.converted.data(), chunk.converted.size());
        std::string().swap(chunk.converted);
        if (split.copiesLeft.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        // The text replaces the file's bytes.
        if (split.converted) {
            split.data = std::move(split.converted);
            split.capacity = split.convertedSize;
        }
        split.size = split.convertedSize;
        split.endOfText = split.size;
        finishCut(split);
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
            const std::string_view bytes = split.bytes();
            parsed.batch = newBatch(loader, countLineFeeds(bytes.substr(piece.from, piece.to - piece.from)));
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
        if (split.readError)
            std::rethrow_exception(split.readError);
        ReadResult result;
        // A read error before any byte makes the file unreadable, as a file read whole.
        result.readable = split.size > 0 || split.regions.front().readTo == split.regions.front().to;
        result.bytes = split.size;
        if (!result.readable)
            return result;
        bool alone = true;
        for (std::size_t k = 0; k < split.pieces.size(); ++k) {
            SplitFile::Parsed &parsed = split.parsed[k];
            parsed.ready.wait(0, std::memory_order_acquire);
            if (parsed.error)
                std::rethrow_exception(parsed.error);
            alone = alone && parsed.alone;
        }
        if (!alone)
            return parseWhole(m_store, m_jobs[split.job], split.bytes(), m_here);
        for (std::size_t k = 0; k < split.pieces.size(); ++k) {
            SplitFile::Parsed &parsed = split.parsed[k];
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
    std::atomic<std::uint32_t> m_started { 0 }; // every loader thread that could be started is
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
    storing.setRecycle([](std::unique_ptr<EntryBatch> batch) {
        if (auto *owner = static_cast<Loader *>(batch->owner()))
            owner->giveBack(std::move(batch));
    });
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
    // The batches the loaders got back are not needed any more: their memory goes to the index's tables.
    storing.fillAll();
    for (Loader &loader : loaders)
        loader.returned.clear();
    storing.indexClaimed();
}

} // namespace ostrel::store
