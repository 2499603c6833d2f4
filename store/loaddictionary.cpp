#include "store/loaddictionary.h"

#include "store/cp932.h"
#include "store/folderscan.h"
#include "store/readers.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <new>

namespace ostrel::store {

void LoadReport::addUnreadable(const std::string &path)
{
    // A file can be met by two readers; a dictionary author wants to hear about it once.
    if (std::find(unreadable.begin(), unreadable.end(), path) == unreadable.end())
        unreadable.push_back(path);
}

void LoadReport::addSystemFile(const std::string &path)
{
    if (std::find(systemFiles.begin(), systemFiles.end(), path) == systemFiles.end())
        systemFiles.push_back(path);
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

std::optional<LoadFailure> LoadDictionary(
    DictionaryStore &store, std::string_view programFolder, LoadReport *report, const LoadOptions &options)
{
    const std::optional<std::uint64_t> available
        = options.memoryAvailable ? options.memoryAvailable : availableMemory();
    std::optional<MemoryBudget> budget;
    if (available)
        budget.emplace(*available);
    std::uint64_t bytes = 0;
    try {
        ScanFolders(store, programFolder);
        WalkDic(store, report);
        bytes = dictionaryBytes(store);
        if (budget && !budget->fits(bytes))
            throw OutOfLoadMemory();
        // The three passes in one run of jobs, so that the files of every pass are parsed side by side.
        std::vector<ReadJob> jobs;
        appendCommaJobs(jobs, store);
        appendTabJobs(jobs, store);
        appendTableJobs(jobs, store);
        runReadJobs(store, jobs, report, bytes, budget ? &*budget : nullptr);
        // The category order is built now, as the window needs it to show its category selector; the
        // title order, which only a search needs, is sorted while the window opens, not on the first
        // keystroke.
        store.categoryKeys();
        store.sortTitlesInBackground();
        return std::nullopt;
    } catch (const std::bad_alloc &) {
    }
    // What the stopped load stored is dropped and its memory given back: the store becomes a fresh one of
    // the same program folder (its tables refer to each other, so it is made anew rather than emptied
    // table by table).
    const std::string folder = store.programFolder;
    std::destroy_at(&store);
    std::construct_at(&store);
    store.programFolder = folder;
    return LoadFailure { bytes, available };
}

std::optional<std::uint64_t> availableMemory()
{
    std::string meminfo;
    if (!readTextFile("/proc/meminfo", meminfo))
        return std::nullopt;
    // "MemAvailable:   23502180 kB"
    constexpr std::string_view Key = "MemAvailable:";
    const auto at = meminfo.find(Key);
    if (at == std::string::npos)
        return std::nullopt;
    const char *first = meminfo.data() + at + Key.size();
    const char *last = meminfo.data() + meminfo.size();
    while (first < last && *first == ' ')
        ++first;
    std::uint64_t kilobytes = 0;
    if (std::from_chars(first, last, kilobytes).ec != std::errc())
        return std::nullopt;
    return kilobytes * 1024;
}

std::uint64_t aboutMegabytes(std::uint64_t bytes)
{
    return std::max<std::uint64_t>(1, (bytes + (1 << 19)) >> 20);
}

std::string loadFailureMessage(const LoadFailure &failure)
{
    std::string text = "メモリ不足エラーです。\n辞書ファイル（dic と dic_ext、約 "
        + std::to_string(aboutMegabytes(failure.dictionaryBytes))
        + " MB）を読み込むにはメモリが足りないため、辞書を読み込みませんでした";
    if (failure.availableBytes)
        text += "（使えるメモリは約 " + std::to_string(aboutMegabytes(*failure.availableBytes)) + " MB）";
    return cp932::fromUtf8(text + "。");
}

} // namespace ostrel::store
