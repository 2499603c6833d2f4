#include "store/loaddictionary.h"

#include "store/folderscan.h"
#include "store/readers.h"

#include <algorithm>

#include <malloc.h>

namespace ostrel::store {

void LoadReport::addUnreadable(const std::string &path)
{
    // A file can be met by two readers; a dictionary author wants to hear about it once.
    if (std::find(unreadable.begin(), unreadable.end(), path) == unreadable.end())
        unreadable.push_back(path);
}

namespace {

// About how many bytes the dictionary files hold, from which the load guesses how many entries to make
// room for and how many loader threads to start. Only a sample of a long list is looked at, evenly
// spread, as a stat per file took 16 ms of a load of 6,000 files; a guess that errs only makes the load
// slower, never different.
std::uint64_t dictionaryBytes(const DictionaryStore &store)
{
    constexpr std::size_t MostLooked = 256;
    const std::size_t files = store.dicFileList.size() + store.dicExtFileList.size();
    const auto pathAt = [&](std::size_t i) -> const std::string & {
        return i < store.dicFileList.size() ? store.dicFileList[i]
                                            : store.dicExtFileList[i - store.dicFileList.size()];
    };
    const std::size_t looked = std::min(files, MostLooked);
    std::uint64_t bytes = 0;
    for (std::size_t k = 0; k < looked; ++k)
        bytes += regularFileSize(pathAt(k * files / looked)).value_or(0);
    return looked == 0 ? 0 : bytes / looked * files + bytes % looked * files / looked;
}

} // namespace

void LoadDictionary(DictionaryStore &store, std::string_view programFolder, LoadReport *report)
{
#if defined(M_MMAP_THRESHOLD)
    // glibc maps each block of 128 KB or more on its own until the first such block is freed, and then
    // raises that threshold step by step, up to 32 MB. A load makes hundreds of such blocks on its loader
    // threads before it frees any (read buffers, text chunks, batches, tables), and every mapping made
    // or removed stalls the page faults of all the others: with the threshold at 32 MB from the start,
    // they come from the threads' heaps instead (medians of 11 loads: EDICT 27 to 20 ms, a million short
    // entries 34 to 28 ms, a million generated 129 to 122 ms; peak memory unchanged). That is where a long
    // run's threshold ends anyway.
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
    ScanFolders(store, programFolder);
    WalkDic(store, report);
    const std::uint64_t bytes = dictionaryBytes(store);
    // The three passes in one run of jobs, so that the files of every pass are parsed side by side.
    std::vector<ReadJob> jobs;
    appendCommaJobs(jobs, store);
    appendTabJobs(jobs, store);
    appendTableJobs(jobs, store);
    runReadJobs(store, jobs, report, bytes);
    // The category order is built now, as the window needs it to show its category selector; the title
    // order, which only a search needs, is sorted while the window opens, not on the first keystroke.
    // Nothing is stored after a load, so the index that made its titles unique is freed first, on the
    // sorting thread too.
    store.categoryKeys();
    store.finishLoadInBackground();
}

} // namespace ostrel::store
