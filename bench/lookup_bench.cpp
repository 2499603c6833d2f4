// Times the lookups a user waits for on a generated dictionary: a keystroke (the sort step, the prefix
// search and the content shown), the partial search against one plain find pass over the same titles,
// and the full-text listing in bytes per second. Usage: lookup_bench FOLDER [FULLTEXT_TERM]
#include "lookup/content.h"
#include "lookup/fulltext.h"
#include "lookup/termsearch.h"
#include "store/loaddictionary.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The callable's return value is dropped, so a measured lambda hands results out through captured
// references. Whatever it creates locally is also destroyed inside the measured time.
template<typename Fn> double timeMs(Fn &&fn)
{
    const auto start = Clock::now();
    fn();
    return ms(start, Clock::now());
}

// Takes the values by copy, so sorting leaves the caller's list in its order. It needs at least
// one value, because the clamp subtracts one from the size.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    // The index is p times the count, rounded down: five values at 0.5 give 2.5, so index 2, the
    // third of five. At 1.0 the product equals the count, and the clamp brings it back to the last
    // value, the maximum.
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

// Typed texts as a user types them: the first one to six bytes of random titles (whole characters).
std::vector<std::string> typedTexts(const ostrel::store::DictionaryStore &store, std::size_t count)
{
    // The fixed seed makes runs over the same title list type the same texts.
    std::mt19937 random(7);
    std::vector<std::string> typed;
    const auto &titles = store.termList();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view title = titles[random() % titles.size()];
        // The length is 2, 4 or 6 bytes, and substr stops at the end of a shorter title. The whole
        // title follows as a second text, so a count of 2000 yields 4000 keystrokes.
        typed.emplace_back(title.substr(0, 2 + 2 * (random() % 3)));
        typed.emplace_back(title);
    }
    return typed;
}

void keystrokes(ostrel::store::DictionaryStore &store)
{
    using namespace ostrel::lookup;
    // Copied into a string of its own, since the first search sorts the list it came from.
    const std::string first(store.termList().front());
    const double firstMs = timeMs([&] {
        const auto result = searchTerms(store, first.substr(0, 1), SearchMode::Prefix, DefaultCandidateLimit);
        LookupContent(store, first);
    });
    std::vector<double> times;
    std::size_t listed = 0;
    for (const std::string &typed : typedTexts(store, 2000)) {
        times.push_back(timeMs([&] {
            const auto result = searchTerms(store, typed, SearchMode::Prefix, DefaultCandidateLimit);
            listed += result.candidates.size();
            LookupContent(store, typed);
        }));
    }
    std::printf("keystroke (sort step + prefix search, limit 200 + content): first %.2f ms (sorts the list); "
                "then median %.4f ms, p99 %.4f ms, max %.4f ms over %zu keystrokes (%zu candidates listed)\n",
        firstMs, percentile(times, 0.5), percentile(times, 0.99), percentile(times, 1.0), times.size(),
        listed);
}

void partialSearch(ostrel::store::DictionaryStore &store)
{
    using namespace ostrel::lookup;
    // Sorting before the clock starts keeps that cost out of the search time, so both measurements
    // cover only a pass over the same titles.
    store.sortAndUniqueTermList();
    const auto &titles = store.termList();
    const std::string terms[] = { "\x82\xA0", "12", std::string(titles[titles.size() / 2]) };
    for (const std::string &term : terms) {
        std::size_t found = 0, baseline = 0;
        const double searchMs = timeMs([&] {
            found = searchTerms(store, term, SearchMode::Partial, NoCandidateLimit).candidates.size();
        });
        // The reference compares bytes only, so it also counts a match that begins on the second
        // byte of a double-byte character.
        const double findMs = timeMs([&] {
            for (std::string_view title : titles)
                baseline += title.find(term) != std::string_view::npos;
        });
        std::printf("partial search for a %zu-byte term over %zu titles: %.2f ms (%zu found) vs one "
                    "string_view::find pass %.2f ms (%zu) = %.2fx\n",
            term.size(), titles.size(), searchMs, found, findMs, baseline, searchMs / findMs);
    }
}

void fullTextSearch(const ostrel::store::DictionaryStore &store, const std::string &term)
{
    std::size_t bytes = 0;
    for (const auto &entry : store.entries())
        bytes += entry.content().size();
    std::vector<double> times;
    std::size_t listed = 0;
    for (int run = 0; run < 5; ++run)
        times.push_back(timeMs([&] { listed = ostrel::lookup::listFullTextTitles(store, term).size(); }));
    const double ms = percentile(times, 0.5);
    std::printf(
        "full-text listing of '%s' over %.1f MB of contents: median %.1f ms = %.2f GB/s (%zu titles)\n",
        term.c_str(), bytes / 1e6, ms, bytes / 1e6 / ms, listed);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: lookup_bench FOLDER [FULLTEXT_TERM]\n");
        return 2;
    }
    ostrel::store::DictionaryStore store;
    const double loadMs = timeMs([&] { ostrel::store::LoadDictionary(store, argv[1]); });
    std::printf("loaded %zu entries in %.0f ms\n", store.entries().size(), loadMs);
    // Has to come before the partial search, which sorts the term list itself and would leave no
    // sort step for the first keystroke to show.
    keystrokes(store);
    partialSearch(store);
    fullTextSearch(store, argc > 2 ? argv[2] : "zqxjv");
}
