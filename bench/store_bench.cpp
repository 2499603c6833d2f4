// Micro-benchmarks of the load's inner loops: the store step with its uniqueness search, and the readers
// over in-memory text. The whole load from disk is measured by run_load.sh.
#include "store/dictionarystore.h"
#include "store/entrybatch.h"
#include "store/readers.h"
#include "store/readjobs.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Titles of a few Japanese characters with about one in five repeating an earlier title.
std::vector<std::string> makeTitles(std::size_t n)
{
    std::mt19937 random(42);
    std::vector<std::string> titles;
    titles.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && random() % 5 == 0) {
            titles.push_back(titles[random() % i]);
            continue;
        }
        std::string t;
        for (int c = 0; c < 4; ++c) {
            t += '\x88' + static_cast<char>(random() % 20);
            t += static_cast<char>(0x40 + random() % 0x3F);
        }
        t += std::to_string(i % 1000);
        titles.push_back(std::move(t));
    }
    return titles;
}

void storeEntries(benchmark::State &state)
{
    const auto titles = makeTitles(static_cast<std::size_t>(state.range(0)));
    const std::string content(150, 'x');
    for (auto _ : state) {
        ostrel::store::DictionaryStore store;
        for (const std::string &t : titles)
            store.StoreEntry(t, content, "drugs.csv", true, false);
        benchmark::DoNotOptimize(store.titleToContent().size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(storeEntries)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// One title stored many times (a column left blank, a list pasted twice): each copy is made unique with
// one space more than the last, which without the store's memo of long chains walks every earlier copy.
void storeRepeatedTitle(benchmark::State &state)
{
    const auto copies = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        ostrel::store::DictionaryStore store;
        for (std::size_t i = 0; i < copies; ++i)
            store.StoreEntry("\x90\x53\x91\x9F", "c", "k", true, false);
        benchmark::DoNotOptimize(store.entries().size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(storeRepeatedTitle)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

std::string listText(std::size_t lines)
{
    const auto titles = makeTitles(lines);
    std::string text;
    for (const std::string &t : titles)
        text += t + "\t\x90\x53\x91\x9F\x82\xCC\x8C\x8C\x8A\xC7, mg/dL \"note\"\tcolumn two of the row\r\n";
    return text;
}

void readTabList(benchmark::State &state)
{
    const std::string text = listText(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        ostrel::store::DictionaryStore store;
        ostrel::store::readTabText(store, text, "a--b", "list.txt");
        benchmark::DoNotOptimize(store.entries().size());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(readTabList)->Arg(100'000)->Unit(benchmark::kMillisecond);

// A loader's step: a list parsed into a batch, the store not involved. With range(1) every third line's
// content holds commas, as a third of EDICT's glosses do; without, none does, as in most lists.
void readTabListIntoBatch(benchmark::State &state)
{
    const auto titles = makeTitles(static_cast<std::size_t>(state.range(0)));
    std::string text;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        text += titles[i] + "\t\x90\x53\x91\x9F\x82\xCC\x8C\x8C\x8A\xC7 mg/dL";
        text += state.range(1) && i % 3 == 0 ? " /(n) cornice, moulding, frieze/\r\n" : "\r\n";
    }
    ostrel::store::DictionaryStore store;
    store.dicFileList.push_back("/dic/list.txt");
    std::vector<ostrel::store::ReadJob> jobs;
    ostrel::store::appendTabJobs(jobs, store);
    std::vector<std::size_t> ignored;
    for (auto _ : state) {
        ostrel::store::TextArena arena;
        ostrel::store::EntryBatch batch(arena);
        batch.reserve(titles.size());
        jobs[0].read(batch, store, *jobs[0].path, text, ignored);
        benchmark::DoNotOptimize(batch.records().size());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(readTabListIntoBatch)->Args({ 100'000, 0 })->Args({ 100'000, 1 })->Unit(benchmark::kMillisecond);

void readCommaList(benchmark::State &state)
{
    std::string text = listText(static_cast<std::size_t>(state.range(0)));
    for (char &c : text)
        if (c == '\t')
            c = ',';
    for (auto _ : state) {
        ostrel::store::DictionaryStore store;
        ostrel::store::readCommaText(store, text, "list.csv");
        benchmark::DoNotOptimize(store.entries().size());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(readCommaList)->Arg(100'000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
