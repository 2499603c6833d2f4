// The in-process half of run_table.sh: on one loaded dictionary, the times a user waits for beside
// reference runs over the same bytes, printed as "name value" lines for the script to tabulate.
//
//   table_bench FOLDER [TERM...]   (terms in UTF-8; the first is the full-text Japanese term)
//   table_bench --fold LIST FOLDER [TERM...]
//
// - read_loop_ms: every file of dic and dic_ext read with read(2) into one reused, page-aligned buffer
//   (median of 5; a buffer 16 bytes off a page reads about half as fast).
// - floor_ms: the multi-core floor of a load, the same files read on as many threads as the load starts
//   loaders, each file's bytes then copied into fresh memory as a store's text would be (median of 5);
//   floor_threads says how many.
// - title_order_wait_ms: how long the title sort still runs after the load has returned.
// - first_keystroke_ms: the first prefix search and content once it is done, then keystroke_p50/p99/max.
// - peak_rss_kb at the end, after every search.
// - partial_<n>_ms for a one-character and a two-character term over every title (median of 5), beside
//   partial_<n>_find_ms, one string_view::find pass over the same sorted titles.
// - fulltext_<n>_ms (median of 5) beside fulltext_<n>_find_ms, a string_view::find pass over the
//   contents in load order.
//
// With --fold LIST (the search options on, as ostrel-inspect search takes them; "" for none) the same
// searches go through the folding overloads, without the reference passes, and the names start with
// fold_: fold_first/second_keystroke_ms (at once after the load, folded on the fly), fold_keys_wait_ms
// (the load's return to the folded keys ready, the title order included, those two keystrokes made
// meanwhile),
// fold_keystroke_p50/p99/max_ms (the same typed texts), fold_kana_keystroke_* (the same texts with their
// katakana typed as hiragana, which fold to other texts), fold_partial_1/2_ms, fold_partial_kana_ms (ぎ)
// and fold_partial_katakana_ms (ギ, which the byte search finds where folding finds ぎ),
// fold_fulltext_<n>_ms and fold_peak_rss_kb. A run with an empty list is the same process with
// every option off, the reference for memory.
#include "lookup/content.h"
#include "lookup/folding.h"
#include "lookup/fulltext.h"
#include "lookup/kanjivariants.h"
#include "lookup/termsearch.h"
#include "store/cp932.h"
#include "store/loaddictionary.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <malloc.h>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

template<typename Fn> double timeMs(Fn &&fn)
{
    const auto start = Clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

template<typename Fn> double medianMs(int runs, Fn &&fn)
{
    std::vector<double> times;
    for (int r = 0; r < runs; ++r)
        times.push_back(timeMs(fn));
    return percentile(times, 0.5);
}

// The files a load reads, in no particular order: the read loop only needs the same bytes.
std::vector<std::filesystem::path> dictionaryFiles(const std::string &folder)
{
    std::vector<std::filesystem::path> files;
    for (const char *sub : { "dic", "dic_ext" }) {
        std::error_code ec;
        const std::filesystem::path root = std::filesystem::path(folder) / sub;
        if (!std::filesystem::is_directory(root, ec))
            continue;
        for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_regular_file(ec))
                files.push_back(it->path());
        }
    }
    return files;
}

// Reads the file at `path` into `buffer` with read(2); the bytes read.
std::size_t readInto(const std::filesystem::path &path, char *buffer, std::size_t size)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    std::size_t bytes = 0;
    for (ssize_t n; (n = ::read(fd, buffer, size)) > 0;)
        bytes += static_cast<std::size_t>(n);
    ::close(fd);
    return bytes;
}

struct AlignedFree
{
    void operator()(char *p) const { std::free(p); }
};
using AlignedBuffer = std::unique_ptr<char, AlignedFree>;
AlignedBuffer alignedBuffer(std::size_t size)
{
    return AlignedBuffer(static_cast<char *>(std::aligned_alloc(4096, size)));
}

void readLoop(const std::string &folder)
{
    const auto files = dictionaryFiles(folder);
    constexpr std::size_t BufferSize = std::size_t(1) << 20;
    const AlignedBuffer buffer = alignedBuffer(BufferSize);
    std::size_t bytes = 0;
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
        bytes = 0;
        times.push_back(timeMs([&] {
            for (const auto &path : files)
                bytes += readInto(path, buffer.get(), BufferSize);
        }));
    }
    std::printf("read_loop_ms %.2f\nread_bytes %zu\n", percentile(times, 0.5), bytes);

    // As many threads as a load of these bytes starts loaders (one a megabyte, up to 14, one CPU left),
    // each reading whole files into its own buffer and copying them into fresh chunks.
    const unsigned cpus = std::thread::hardware_concurrency();
    const std::size_t threads
        = std::max<std::size_t>(1, std::min<std::size_t>({ cpus > 1 ? cpus - 1 : 1, 14, bytes >> 20 }));
    std::vector<double> floors;
    for (int run = 0; run < 5; ++run) {
        std::atomic<std::size_t> next { 0 };
        floors.push_back(timeMs([&] {
            std::vector<std::jthread> workers;
            for (std::size_t t = 0; t < threads; ++t) {
                workers.emplace_back([&] {
                    const AlignedBuffer own = alignedBuffer(BufferSize);
                    constexpr std::size_t Chunk = std::size_t(8) << 20;
                    std::vector<std::unique_ptr<char[]>> chunks;
                    std::size_t left = 0;
                    char *at = nullptr;
                    for (std::size_t k; (k = next++) < files.size();) {
                        const int fd = ::open(files[k].c_str(), O_RDONLY | O_CLOEXEC);
                        if (fd < 0)
                            continue;
                        for (ssize_t n; (n = ::read(fd, own.get(), BufferSize)) > 0;) {
                            const auto size = static_cast<std::size_t>(n);
                            if (size > left) {
                                chunks.emplace_back(new char[std::max(Chunk, size)]);
                                at = chunks.back().get();
                                left = std::max(Chunk, size);
                            }
                            std::memcpy(at, own.get(), size);
                            at += size;
                            left -= size;
                        }
                        ::close(fd);
                    }
                });
            }
        }));
    }
    std::printf("floor_ms %.2f\nfloor_threads %zu\n", percentile(floors, 0.5), threads);
}

void keystrokes(ostrel::store::DictionaryStore &store)
{
    using namespace ostrel::lookup;
    if (store.entries().empty())
        return;
    // The title order is sorted on a second thread after the load; how long it still takes once the load
    // has returned is the earliest a search can answer. titleToContent waits for it without swapping
    // the sorted termList in, which the first keystroke does.
    std::printf("title_order_wait_ms %.3f\n", timeMs([&] { store.titleToContent(); }));
    // The first keystroke, as the window makes it: a one-byte text.
    const std::string first(store.entries().front().title());
    std::printf("first_keystroke_ms %.3f\n", timeMs([&] {
        searchTerms(store, first.substr(0, 1), SearchMode::Prefix, DefaultCandidateLimit);
        LookupContent(store, first);
    }));
    std::mt19937 random(7);
    std::vector<double> times;
    const auto &titles = store.termList();
    for (int i = 0; i < 2000; ++i) {
        const std::string_view title = titles[random() % titles.size()];
        const std::string typed(i % 2 ? title : title.substr(0, 2));
        times.push_back(timeMs([&] {
            searchTerms(store, typed, SearchMode::Prefix, DefaultCandidateLimit);
            LookupContent(store, typed);
        }));
    }
    std::printf("keystroke_p50_ms %.4f\nkeystroke_p99_ms %.4f\nkeystroke_max_ms %.4f\n",
        percentile(times, 0.5), percentile(times, 0.99), percentile(times, 1.0));
}

void partial(ostrel::store::DictionaryStore &store, int n, const std::string &term)
{
    using namespace ostrel::lookup;
    store.sortAndUniqueTermList();
    const auto &titles = store.termList();
    std::size_t found = 0, baseline = 0;
    const double search = medianMs(5,
        [&] { found = searchTerms(store, term, SearchMode::Partial, NoCandidateLimit).candidates.size(); });
    const double find = medianMs(5, [&] {
        baseline = 0;
        for (std::string_view title : titles)
            baseline += title.find(term) != std::string_view::npos;
    });
    std::printf("partial_%d_ms %.3f\npartial_%d_find_ms %.3f\npartial_%d_found %zu %zu\n", n, search, n, find,
        n, found, baseline);
}

void fullText(const ostrel::store::DictionaryStore &store, int n, const std::string &term)
{
    std::size_t listed = 0, baseline = 0;
    const double search
        = medianMs(5, [&] { listed = ostrel::lookup::listFullTextTitles(store, term).size(); });
    const double find = medianMs(5, [&] {
        baseline = 0;
        for (const auto &entry : store.entries())
            baseline += entry.content().find(term) != std::string_view::npos;
    });
    std::printf("fulltext_%d_ms %.3f\nfulltext_%d_find_ms %.3f\nfulltext_%d_found %zu %zu\n", n, search, n,
        find, n, listed, baseline);
}

// The typed texts of keystrokes(): half of them a title's first two bytes, half a whole title.
std::vector<std::string> typedTexts(const ostrel::store::DictionaryStore &store)
{
    std::mt19937 random(7);
    std::vector<std::string> texts;
    const auto &titles = store.termList();
    for (int i = 0; i < 2000; ++i) {
        const std::string_view title = titles[random() % titles.size()];
        texts.emplace_back(i % 2 ? title : title.substr(0, 2));
    }
    return texts;
}

// `text` with its katakana written as hiragana, as a user types a reading.
std::string asHiragana(std::string_view text)
{
    std::u16string units = ostrel::cp932::toUtf16(text);
    for (char16_t &u : units)
        if (u >= 0x30A1 && u <= 0x30F6)
            u -= 0x60;
    return ostrel::cp932::fromUtf16(units);
}

int foldedRun(
    const std::string &folder, const ostrel::lookup::FoldOptions &options, std::vector<std::string> terms)
{
    using namespace ostrel::lookup;
    auto folding = std::make_shared<const Folding>(
        options, options.kanji ? loadKanjiVariants(folder + "/") : KanjiVariants());
    ostrel::store::DictionaryStore store;
    useFolding(store, folding);
    std::printf("load_ms %.1f\n", timeMs([&] { ostrel::store::LoadDictionary(store, folder); }));
    const auto loaded = Clock::now();
    if (store.entries().empty())
        return 1;
    // The first keystroke the moment the load returns, while the titles are sorted and folded: a one-byte
    // text and then a whole title, folded on the fly.
    const std::string first(store.entries().front().title());
    std::printf("fold_first_keystroke_ms %.3f\n", timeMs([&] {
        searchTerms(store, first.substr(0, 1), SearchMode::Prefix, DefaultCandidateLimit, *folding);
        LookupContent(store, first);
    }));
    std::printf("fold_second_keystroke_ms %.3f\n", timeMs([&] {
        searchTerms(store, first, SearchMode::Prefix, DefaultCandidateLimit, *folding);
        LookupContent(store, first);
    }));
    store.titleToContent();
    store.waitForTitleKeys();
    std::printf(
        "fold_keys_wait_ms %.3f\n", std::chrono::duration<double, std::milli>(Clock::now() - loaded).count());
    std::printf("fold_keys_ready %d\n", store.titleKeys() != nullptr);
    store.sortAndUniqueTermList();
    const auto keystrokes = [&](const char *name, const std::vector<std::string> &typed) {
        std::vector<double> times;
        for (const std::string &text : typed)
            times.push_back(timeMs([&] {
                searchTerms(store, text, SearchMode::Prefix, DefaultCandidateLimit, *folding);
                LookupContent(store, text);
            }));
        std::printf("%s_p50_ms %.4f\n%s_p99_ms %.4f\n%s_max_ms %.4f\n", name, percentile(times, 0.5), name,
            percentile(times, 0.99), name, percentile(times, 1.0));
    };
    const std::vector<std::string> typed = typedTexts(store);
    keystrokes("fold_keystroke", typed);
    std::vector<std::string> kana;
    for (const std::string &text : typed)
        kana.push_back(asHiragana(text));
    keystrokes("fold_kana_keystroke", kana);
    const std::pair<const char *, std::string> partials[]
        = { { "1", "\x94\x78" }, { "2", "\x8C\x8C\x90\xF0" }, { "kana", ostrel::cp932::fromUtf8("ぎ") },
              { "katakana", ostrel::cp932::fromUtf8("ギ") } };
    for (const auto &[name, term] : partials) {
        std::size_t found = 0;
        const double ms = medianMs(5, [&] {
            found
                = searchTerms(store, term, SearchMode::Partial, NoCandidateLimit, *folding).candidates.size();
        });
        std::printf("fold_partial_%s_ms %.3f\nfold_partial_%s_found %zu\n", name, ms, name, found);
    }
    if (terms.empty())
        terms = { "血栓", "zqxjv" };
    for (std::size_t i = 0; i < terms.size(); ++i) {
        const std::string term = ostrel::cp932::fromUtf8(terms[i]);
        std::size_t listed = 0;
        const double ms = medianMs(5, [&] { listed = listFullTextTitles(store, term, *folding).size(); });
        std::printf("fold_fulltext_%zu_ms %.3f\nfold_fulltext_%zu_found %zu\n", i, ms, i, listed);
    }
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("fold_peak_rss_kb %ld\n", usage.ru_maxrss);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: table_bench [--fold LIST] FOLDER [TERM...]\n");
        return 2;
    }
    if (std::string_view(argv[1]) == "--fold") {
        const auto options = argc >= 4 ? ostrel::lookup::foldOptionsFromList(argv[2]) : std::nullopt;
        if (!options) {
            std::fprintf(stderr, "usage: table_bench --fold LIST FOLDER [TERM...]\n");
            return 2;
        }
        ::mallopt(M_MMAP_THRESHOLD, 32 << 20); // as ostrel's main
        return foldedRun(argv[3], *options, std::vector<std::string>(argv + 4, argv + argc));
    }
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20); // as ostrel's main
    const std::string folder = argv[1];
    readLoop(folder);
    ostrel::store::DictionaryStore store;
    std::printf("load_ms %.1f\n", timeMs([&] { ostrel::store::LoadDictionary(store, folder); }));
    std::size_t contentBytes = 0;
    for (const auto &entry : store.entries())
        contentBytes += entry.content().size();
    std::printf("entries %zu\ncontent_bytes %zu\n", store.entries().size(), contentBytes);
    keystrokes(store);
    // 肺 (one double-byte character) and 血栓 (two), both in the generated titles' vocabulary.
    partial(store, 1, "\x94\x78");
    partial(store, 2, "\x8C\x8C\x90\xF0");
    std::vector<std::string> terms(argv + 2, argv + argc);
    if (terms.empty())
        terms = { "血栓", "zqxjv" };
    for (std::size_t i = 0; i < terms.size(); ++i)
        fullText(store, static_cast<int>(i), ostrel::cp932::fromUtf8(terms[i]));
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak_rss_kb %ld\n", usage.ru_maxrss);
    return 0;
}
