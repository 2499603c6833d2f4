#pragma once
// Reading the dictionary files on several threads (internal to the store).
//
// Contract:
// - A job is one reader's pass over one file. Jobs are read and parsed on a pool of loader threads, each
//   into an EntryBatch; the calling thread claims each batch in job order (StoreLoader) and the pool fills
//   it, so the store and the report end exactly as if every job had been run in order on one thread,
//   with the titles made unique and indexed.
// - Only a few jobs are read ahead of the one being claimed, so at any time memory holds a few files'
//   batches beyond the store itself.
// - A reader function may read the store's folder names (programFolder, onDiskName), which do not
//   change while files are read, and nothing else of it.
// - Without threads (one CPU, a tree of a megabyte or less, or no thread could be started) the jobs run
//   in order on the calling thread.
// - A reader's exception (out of memory) ends the run and is rethrown here; the entries stored until
//   then are written, and the store is not indexed. With a MemoryBudget, a file that would take the load
//   past it is not read: the run ends with OutOfLoadMemory, a std::bad_alloc, as if memory had run out.

#include "store/dictionarystore.h"
#include "store/entrybatch.h"
#include "store/loadreport.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::store {

struct ReadJob
{
    // Parses `bytes`, the file at `path`, into `batch`; a line the reader ignores goes to `ignoredLines`.
    using ReadFn = void (*)(EntryBatch &batch, const DictionaryStore &store, const std::string &path,
        std::string_view bytes, std::vector<std::size_t> &ignoredLines);

    const std::string *path;
    std::size_t index; // in its file list, as the report names files
    std::size_t LoadReport::*filesRead;
    ReadFn read;
};

// The memory a load may take, and what it is judged to take from the files read so far: their bytes
// twice (the file read, its text stored), the largest of them twice more (a reader's copies while it
// works on one file), 64 bytes a line (an entry, its place in the indexes and the sorted views), and
// 64 MB besides (the loaders' buffers, their threads, the tables' first room). A load of a million short
// entries peaked at about half of that, one of a single 40 MB entry at two thirds. Used from several
// loader threads.
class MemoryBudget
{
public:
    explicit MemoryBudget(std::uint64_t bytes)
        : m_limit(bytes)
    {
    }
    std::uint64_t limit() const { return m_limit; }
    // Whether files of about `bytes` in all, as yet unread, can fit at all.
    bool fits(std::uint64_t bytes) const;
    // The largest file that still fits, before its lines are known.
    std::uint64_t roomForFile() const;
    // Counts a file read, of `bytes` and `lines`; false when the load no longer fits.
    bool take(std::uint64_t bytes, std::uint64_t lines);

private:
    std::uint64_t judged(std::uint64_t bytes, std::uint64_t largest, std::uint64_t lines) const;

    const std::uint64_t m_limit;
    mutable std::mutex m_mutex;
    std::uint64_t m_bytes = 0;
    std::uint64_t m_largest = 0;
    std::uint64_t m_lines = 0;
};

// A load stopped by its MemoryBudget.
class OutOfLoadMemory : public std::bad_alloc
{
public:
    const char *what() const noexcept override
    {
        return "the dictionary needs more memory than is available";
    }
};

// One job per path of `paths` whose name does not end in `skipped`.
void appendReadJobs(std::vector<ReadJob> &jobs, const std::vector<std::string> &paths,
    std::string_view skipped, std::size_t LoadReport::*filesRead, ReadJob::ReadFn read);

// Runs `jobs`: a file that cannot be opened contributes nothing and is noted in the report, as is a file
// of a pseudo file system, which is not read; the others are counted in `report->*filesRead` and
// bytesRead, and their ignored lines noted. `expectedBytes`, the size of the files when known, lets the
// store make room for the entries they will give. `budget`, when given, bounds the memory the files read
// may take.
void runReadJobs(DictionaryStore &store, const std::vector<ReadJob> &jobs, LoadReport *report,
    std::uint64_t expectedBytes = 0, MemoryBudget *budget = nullptr);

} // namespace ostrel::store
