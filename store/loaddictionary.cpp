#include "store/loaddictionary.h"

#include "store/folderscan.h"
#include "store/readers.h"

#include <algorithm>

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
// spread, as a stat per file costs a tree of thousands of small files more than its guess saves; a guess
// that errs only makes the load slower, never different.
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
    store.categoryKeys();
    store.sortTitlesInBackground();
}

} // namespace ostrel::store
