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
//   then are written, and the store is not indexed.

#include "store/dictionarystore.h"
#include "store/entrybatch.h"
#include "store/loadreport.h"

#include <cstddef>
#include <cstdint>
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

// One job per path of `paths` whose name does not end in `skipped`.
void appendReadJobs(std::vector<ReadJob> &jobs, const std::vector<std::string> &paths,
    std::string_view skipped, std::size_t LoadReport::*filesRead, ReadJob::ReadFn read);

// Runs `jobs`: a file that cannot be opened contributes nothing and is noted in the report; the others
// are counted in `report->*filesRead` and bytesRead, and their ignored lines noted. `expectedBytes`, the
// size of the files when known, lets the store make room for the entries they will give.
void runReadJobs(DictionaryStore &store, const std::vector<ReadJob> &jobs, LoadReport *report,
    std::uint64_t expectedBytes = 0);

} // namespace ostrel::store
