#include "store/dictionarystore.h"
#include "store/entrybatch.h"
#include "store/storeloader.h"
#include "testtext.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <numeric>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <sys/mman.h>

using namespace std::string_literals;
using ostrel::store::DictionaryStore;
using ostrel::store::MultimapView;
using ostrel::store::StoreLoader;

using ostrel::testing::strings;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs pairsOf(const MultimapView &view, std::span<const std::uint32_t> entries)
{
    Pairs out;
    for (const std::uint32_t entry : entries)
        out.emplace_back(view.pair(entry).first, view.pair(entry).second);
    return out;
}

Pairs pairsOf(const MultimapView &view)
{
    return pairsOf(view, view.entries());
}

struct Added
{
    std::string title;
    bool makeUnique = true;
};

} // namespace

TEST(StoreEntry, EqualTitlesAreMadeUnique)
{
    // Each longer title is looked for only after the match of the shorter one, in load order.
    const struct
    {
        const char *name;
        std::vector<Added> added;
        std::vector<std::string> stored;
    } cases[] = {
        { "three equal titles", { { "T" }, { "T" }, { "T" } }, { "T", "T ", "T  " } },
        { "a generated title is taken into account", { { "T" }, { "T" }, { "T " } }, { "T", "T ", "T  " } },
        { "a title met before the match is not seen", { { "T " }, { "T" }, { "T" } }, { "T ", "T", "T " } },
        { "the search goes on after each match", { { "T  " }, { "T" }, { "T " }, { "T" } },
            { "T  ", "T", "T ", "T  " } },
        { "titles kept as read", { { "T", false }, { "T", false } }, { "T", "T" } },
        { "a unique title after kept ones", { { "T", false }, { "T", false }, { "T" } }, { "T", "T", "T " } },
        { "a kept title after a unique one", { { "T" }, { "T", false } }, { "T", "T" } },
        { "the empty title", { { "" }, { "" } }, { "", " " } },
        { "bytes are compared exactly", { { "t" }, { "T" }, { "T\0"s }, { "T\0"s } },
            { "t", "T", "T\0"s, "T\0 "s } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DictionaryStore store;
        for (std::size_t i = 0; i < c.added.size(); ++i)
            store.StoreEntry(c.added[i].title, "content " + std::to_string(i), "key " + std::to_string(i),
                c.added[i].makeUnique, false);
        EXPECT_EQ(strings(store.termList()), c.stored);
        // Each entry keeps its own content and category under its new title.
        ASSERT_EQ(store.entries().size(), c.stored.size());
        for (std::size_t i = 0; i < c.stored.size(); ++i) {
            const auto &e = store.entries()[i];
            EXPECT_EQ(e.title(), c.stored[i]);
            EXPECT_EQ(e.content(), "content " + std::to_string(i));
            EXPECT_EQ(store.categoryName(e.category), "key " + std::to_string(i));
        }
    }
}

TEST(StoreEntry, UniquenessMatchesALinearSearch)
{
    // The titles a store would get by searching its titles from the start, then on from each match.
    std::mt19937 random(11);
    const std::string titles[] = { "T", "T ", "T  ", "T   ", "U" };
    std::uniform_int_distribution<std::size_t> pick(0, std::size(titles) - 1);
    // Long enough runs that a title is met more than a few times, where the search resumes from memory.
    std::uniform_int_distribution<std::size_t> length(1, 40);
    std::bernoulli_distribution unique(0.8);
    for (int round = 0; round < 5000; ++round) {
        DictionaryStore store;
        std::vector<std::string> expected;
        const std::size_t n = length(random);
        for (std::size_t i = 0; i < n; ++i) {
            // Halfway, the index is dropped as after a load; the next entry rebuilds it.
            if (i == n / 2)
                StoreLoader(store).releaseTitleIndex();
            std::string title = titles[pick(random)];
            const bool makeUnique = unique(random);
            store.StoreEntry(title, "", "k", makeUnique, false);
            if (makeUnique) {
                for (auto p = std::find(expected.begin(), expected.end(), title); p != expected.end();
                     p = std::find(p + 1, expected.end(), title))
                    title += ' ';
            }
            expected.push_back(title);
        }
        ASSERT_EQ(strings(store.termList()), expected) << "round " << round;
    }
}

TEST(StoreEntry, RepeatedTitleAfterUniquenessIsOneTitleWithTwoContents)
{
    DictionaryStore store;
    store.StoreEntry("T ", "first", "k", true, false);
    store.StoreEntry("T", "second", "k", true, false);
    store.StoreEntry("T", "third", "k", true, false);
    EXPECT_EQ(store.titleToContent().count("T "), 2u);
    const auto titles = store.titleToContent();
    EXPECT_EQ(pairsOf(titles, titles.equal_range("T ")), (Pairs { { "T ", "first" }, { "T ", "third" } }));
}

TEST(StoreEntry, MultimapsAreOrderedByKeyThenLoadOrder)
{
    DictionaryStore store;
    store.StoreEntry("b", "1", "y", false, false);
    store.StoreEntry("a", "2", "x", false, false);
    store.StoreEntry("b", "3", "x", false, false);
    store.StoreEntry("a", "4", "y", false, false);
    store.StoreEntry("c", "5", "x", false, false);

    EXPECT_EQ(pairsOf(store.titleToContent()),
        (Pairs { { "a", "2" }, { "a", "4" }, { "b", "1" }, { "b", "3" }, { "c", "5" } }));
    EXPECT_EQ(pairsOf(store.titleToCategory()),
        (Pairs { { "a", "x" }, { "a", "y" }, { "b", "y" }, { "b", "x" }, { "c", "x" } }));
    // The titles of one key keep the order in which they were read, not title order.
    EXPECT_EQ(pairsOf(store.categoryToTitles()),
        (Pairs { { "x", "a" }, { "x", "b" }, { "x", "c" }, { "y", "b" }, { "y", "a" } }));
    EXPECT_EQ(strings(store.categoryKeys()), (std::vector<std::string> { "x", "y" }));

    const auto categories = store.categoryToTitles();
    EXPECT_EQ(pairsOf(categories, categories.equal_range("y")), (Pairs { { "y", "b" }, { "y", "a" } }));
    EXPECT_EQ(store.categoryToTitles().count("z"), 0u);
}

TEST(StoreEntry, OrderIsUnsignedByteOrder)
{
    // Bytes compare as unsigned values, a prefix sorts first, and a space before every other printable
    // character (which puts the table files' keys first).
    const std::vector<std::string> added
        = { "\x81\x40", "z", "!a", " z", "ab", "a", "a\0"s, "abcdefgh2", "abcdefgh1", "\x7F", "0", "A" };
    const std::vector<std::string> sorted
        = { " z", "!a", "0", "A", "a", "a\0"s, "ab", "abcdefgh1", "abcdefgh2", "z", "\x7F", "\x81\x40" };
    DictionaryStore store;
    for (const auto &title : added)
        store.StoreEntry(title, "", " " + title, true, false);
    std::vector<std::string> titles;
    for (const auto &[title, content] : pairsOf(store.titleToContent()))
        titles.push_back(title);
    EXPECT_EQ(titles, sorted);

    std::vector<std::string> keys = strings(store.categoryKeys());
    std::vector<std::string> expectedKeys;
    for (const auto &title : sorted)
        expectedKeys.push_back(" " + title);
    EXPECT_EQ(keys, expectedKeys);
}

TEST(StoreEntry, TablesStayInStep)
{
    DictionaryStore store;
    store.StoreEntry("Heart", "text", "k1", true, true);
    store.StoreEntry("Heart", "list", "k2", true, false);
    store.StoreEntry("Lung", "list", "k2", false, false);
    store.StoreEntry("Heart", "more", "k1", true, true);

    EXPECT_EQ(store.termList().size(), 4u);
    EXPECT_EQ(store.titleToContent().size(), 4u);
    EXPECT_EQ(store.categoryToTitles().size(), 4u);
    EXPECT_EQ(store.titleToCategory().size(), 4u);
    // Only text contents are listed, under the title they were stored with.
    EXPECT_EQ(strings(store.textTitleList()), (std::vector<std::string> { "Heart", "Heart  " }));

    // Every (key, title) pair is mirrored by a (title, key) pair.
    Pairs mirrored;
    for (const auto &[title, category] : pairsOf(store.titleToCategory()))
        mirrored.emplace_back(category, title);
    Pairs byCategory = pairsOf(store.categoryToTitles());
    std::sort(mirrored.begin(), mirrored.end());
    std::sort(byCategory.begin(), byCategory.end());
    EXPECT_EQ(mirrored, byCategory);
}

TEST(StoreEntry, StoredTextOutlivesLaterEntries)
{
    // Views handed out before a large load must still read the same bytes after it.
    DictionaryStore store;
    store.StoreEntry("first", "content", "key", true, false);
    const auto firstTitle = store.termList()[0];
    const std::string big(std::size_t(5) << 20, 'x');
    store.StoreEntry("big", big, "key", true, false);
    for (int i = 0; i < 200000; ++i)
        store.StoreEntry("t" + std::to_string(i), "c" + std::to_string(i), "key", true, false);

    EXPECT_EQ(firstTitle, "first");
    EXPECT_EQ(store.entries()[0].content(), "content");
    EXPECT_EQ(store.entries()[1].content().size(), big.size());
    EXPECT_EQ(store.entries().back().content(), "c199999");
    EXPECT_EQ(store.titleToContent().count("t123"), 1u);
}

TEST(StoreEntry, EmptyStore)
{
    const DictionaryStore store;
    EXPECT_TRUE(store.termList().empty());
    EXPECT_TRUE(store.titleToContent().empty());
    EXPECT_TRUE(store.categoryToTitles().empty());
    EXPECT_TRUE(store.categoryKeys().empty());
    EXPECT_EQ(store.titleToCategory().count(""), 0u);
}

TEST(StoreEntry, ManyCopiesOfOneTitleEachGetOneMoreSpace)
{
    // Ten thousand empty titles (a column left blank) must load in about the time their spaces take.
    DictionaryStore store;
    for (int i = 0; i < 10000; ++i)
        store.StoreEntry("", "x", "k", true, false);
    ASSERT_EQ(store.termList().size(), 10000u);
    for (std::size_t i = 0; i < store.termList().size(); i += 997)
        EXPECT_EQ(store.termList()[i], std::string(i, ' '));
}

TEST(StoreEntry, SortAndUniqueTermListStaysRightAfterMoreEntries)
{
    DictionaryStore store;
    for (const char *title : { "b", "a", "c" })
        store.StoreEntry(title, "", "k", true, false);
    store.StoreEntry("a", "", "k", false, false); // the table reader's repeat keeps the title as it is
    store.sortAndUniqueTermList();
    EXPECT_EQ(strings(store.termList()), (std::vector<std::string> { "a", "b", "c" }));
    EXPECT_TRUE(store.termListSorted());

    store.StoreEntry("0", "", "k", true, false);
    EXPECT_FALSE(store.termListSorted());
    store.sortAndUniqueTermList();
    EXPECT_EQ(strings(store.termList()), (std::vector<std::string> { "0", "a", "b", "c" }));
}

TEST(StoreEntry, CopiesOfOneTitleShareTheirSpaces)
{
    // Copy k of a title reads as the title and k spaces; stored one by one, 30,000 copies would take 450 MB.
    constexpr std::size_t Copies = 30000;
    DictionaryStore store;
    for (std::size_t i = 0; i < Copies; ++i)
        store.StoreEntry("Heart", "c", "k", true, false);
    EXPECT_LT(store.arenaBytes(), 64 * Copies);
    for (std::size_t i = 0; i < Copies; i += 1499)
        EXPECT_EQ(store.entries()[i].title(), "Heart" + std::string(i, ' '));
    EXPECT_EQ(store.entries().back().title(), "Heart" + std::string(Copies - 1, ' '));
}

TEST(StoreEntry, TitlesEndingInLongRunsOfSpacesKeepByteOrder)
{
    // Copies of T pick up long runs of spaces; among them lie titles whose byte after a run of spaces sorts
    // below a space, above it, or that end earlier. Orders are checked against a plain sort of the strings.
    const std::string others[] = { "T ", "T  x", "T\x1f", "T!", "T" + std::string(20, ' ') + "!",
        "T" + std::string(20, ' ') + "\x01", "T" + std::string(40, ' '), "", " ", "U", "T\xff" };
    std::mt19937 random(7);
    std::bernoulli_distribution copyOfT(0.5), unique(0.9), text(0.3);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(others) - 1), length(1, 120);
    for (int round = 0; round < 300; ++round) {
        DictionaryStore store;
        std::vector<std::string> titles; // as the store must have made them
        std::vector<std::string> textTitles;
        const std::size_t n = length(random);
        for (std::size_t i = 0; i < n; ++i) {
            std::string title = copyOfT(random) ? "T" : others[pick(random)];
            const bool makeUnique = unique(random);
            const bool isText = text(random);
            store.StoreEntry(title, std::to_string(i), "k", makeUnique, isText);
            if (makeUnique) {
                for (auto p = std::find(titles.begin(), titles.end(), title); p != titles.end();
                     p = std::find(p + 1, titles.end(), title))
                    title += ' ';
            }
            titles.push_back(title);
            if (isText)
                textTitles.push_back(title);
        }
        ASSERT_EQ(strings(store.termList()), titles) << "round " << round;

        // By title, and equal titles in load order.
        std::vector<std::size_t> order(n);
        std::iota(order.begin(), order.end(), std::size_t(0));
        std::stable_sort(
            order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return titles[a] < titles[b]; });
        Pairs expected;
        for (const std::size_t i : order)
            expected.emplace_back(titles[i], std::to_string(i));
        ASSERT_EQ(pairsOf(store.titleToContent()), expected) << "round " << round;

        const auto sortedUnique = [](std::vector<std::string> list) {
            std::sort(list.begin(), list.end());
            list.erase(std::unique(list.begin(), list.end()), list.end());
            return list;
        };
        store.sortAndUniqueTermList();
        store.sortAndUniqueTextTitleList();
        ASSERT_EQ(strings(store.termList()), sortedUnique(titles)) << "round " << round;
        ASSERT_EQ(strings(store.textTitleList()), sortedUnique(textTitles)) << "round " << round;
    }
}

TEST(StoreEntry, LargeStoreIsOrderedAsAStableSortOfItsTitles)
{
    // A store this large is sorted on several threads in ranges that are merged; the many copies of each
    // title cross the merge's segment boundaries, titles share their first sixteen bytes, end in runs of
    // spaces or in bytes below and above a space, and the load-order ties must survive the merge.
    const std::string stems[] = { "", "a", "\x88\xea", "abcdefghijklmnop", "abcdefghijklmnopq",
        "abcdefghijklmnop\t", "abcdefghijklmnop ", "abcdefghijklmnop" + std::string(70, ' '), "\xff\xfe" };
    constexpr int N = 90000;
    std::mt19937 random(11);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(stems) - 1);
    std::uniform_int_distribution<int> number(0, 2500);
    DictionaryStore store;
    std::vector<std::string> titles;
    for (int i = 0; i < N; ++i) {
        std::string title = stems[pick(random)];
        if (i % 3 != 0)
            title += std::to_string(number(random));
        if (i % 7 == 0)
            title += std::string(i % 5, ' ');
        store.StoreEntry(title, std::to_string(i), "k", false, false);
        titles.push_back(std::move(title));
    }
    store.sortTitlesInBackground();
    std::vector<std::size_t> order(N);
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(
        order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return titles[a] < titles[b]; });
    const MultimapView byTitle = store.titleToContent();
    ASSERT_EQ(byTitle.size(), std::size_t(N));
    for (std::size_t k = 0; k < order.size(); ++k) {
        const auto pair = byTitle.pair(byTitle.entries()[k]);
        ASSERT_EQ(pair.first, titles[order[k]]) << k;
        ASSERT_EQ(pair.second, std::to_string(order[k])) << k;
    }

    std::vector<std::string> distinct = titles;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    store.sortAndUniqueTermList();
    ASSERT_EQ(strings(store.termList()), distinct);
    const auto &packed = store.packedTermList();
    ASSERT_EQ(packed.starts.size(), distinct.size() + 1);
    ASSERT_EQ(packed.starts.back(), packed.text.size());
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        // Runs of spaces are packed cut to MaxSpaces.
        std::string expected = distinct[i];
        const std::size_t text = expected.find_last_not_of(' ') + 1;
        expected.resize(std::min(expected.size(), text + ostrel::store::PackedTitles::MaxSpaces));
        ASSERT_EQ(
            std::string_view(packed.text).substr(packed.starts[i], packed.starts[i + 1] - packed.starts[i]),
            expected)
            << i;
    }
}

TEST(StoreBatch, LargeBatchesEndAsTheSameEntriesStoredOneByOne)
{
    // Batches large enough to be indexed on several threads, full of repeated titles made unique, titles
    // that a repeat's padding makes equal to a later one ("T ", T, T), text titles, and a sort and the
    // index dropped between two loads: the store ends as StoreEntry calls in the same order leave it.
    // The second load's batches are all claimed first and then filled on four threads at once, as the
    // loaders fill them.
    struct Call
    {
        std::string title;
        std::string content;
        bool makeUnique;
        bool isText;
    };
    std::mt19937 random(5);
    std::uniform_int_distribution<int> number(0, 20000), spaces(0, 3), percent(0, 99);
    const auto calls = [&](std::size_t n) {
        std::vector<Call> out;
        for (std::size_t i = 0; i < n; ++i) {
            std::string title = "t" + std::to_string(number(random)) + std::string(spaces(random), ' ');
            out.push_back({ std::move(title), std::to_string(i), percent(random) < 95, percent(random) < 3 });
        }
        return out;
    };
    const std::vector<std::vector<Call>> loads = { calls(80000), calls(70000) };

    DictionaryStore one;
    DictionaryStore batched;
    for (const auto &load : loads) {
        const bool fillSideBySide = &load == &loads.back();
        StoreLoader loader(batched);
        for (std::size_t from = 0; from < load.size(); from += 9000) {
            ostrel::store::TextArena text;
            auto batch = std::make_unique<ostrel::store::EntryBatch>(text);
            for (std::size_t i = from; i < std::min(load.size(), from + 9000); ++i) {
                const Call &c = load[i];
                one.StoreEntry(c.title, c.content, i % 2 ? "b" : "a", c.makeUnique, c.isText);
                batch->StoreEntry(c.title, c.content, i % 2 ? "b" : "a", c.makeUnique, c.isText);
            }
            loader.claim(std::move(batch));
            if (!fillSideBySide)
                loader.fillClaimed();
            loader.adoptText(std::move(text));
        }
        std::vector<std::thread> fillers;
        for (int t = 0; t < 4; ++t)
            fillers.emplace_back([&loader] {
                while (loader.fillClaimed()) { }
            });
        for (std::thread &filler : fillers)
            filler.join();
        loader.indexClaimed();
        ASSERT_EQ(strings(batched.termList()), strings(one.termList()));
        ASSERT_EQ(strings(batched.textTitleList()), strings(one.textTitleList()));
        ASSERT_EQ(pairsOf(batched.titleToContent()), pairsOf(one.titleToContent()));
        ASSERT_EQ(pairsOf(batched.categoryToTitles()), pairsOf(one.categoryToTitles()));
        one.sortAndUniqueTermList();
        batched.sortAndUniqueTermList();
        one.sortAndUniqueTextTitleList();
        batched.sortAndUniqueTextTitleList();
        ASSERT_EQ(strings(batched.termList()), strings(one.termList()));
        ASSERT_EQ(strings(batched.textTitleList()), strings(one.textTitleList()));
        // As after a load: the second load's batches rebuild the index on its threads.
        loader.releaseTitleIndex();
    }
}

TEST(StoreEntry, TitleOrderSortedInTheBackgroundIsTheSameOrder)
{
    // The sort started after a load gives what a sort on first use gives, also when the index is freed
    // and entries follow it before anything has read the order, and when the store goes away while it
    // runs.
    const auto fill = [](DictionaryStore &store, int from, int to) {
        for (int i = from; i < to; ++i)
            store.StoreEntry(
                std::to_string((i * 7919) % 5000), std::to_string(i), i % 2 ? "b" : "a", true, false);
    };
    DictionaryStore plain;
    fill(plain, 0, 6000);
    DictionaryStore background;
    fill(background, 0, 3000);
    background.sortTitlesInBackground();
    StoreLoader(background).releaseTitleIndex();
    fill(background, 3000, 6000);
    background.sortTitlesInBackground();
    EXPECT_EQ(pairsOf(background.titleToContent()), pairsOf(plain.titleToContent()));
    EXPECT_EQ(pairsOf(background.titleToCategory()), pairsOf(plain.titleToCategory()));
    EXPECT_EQ(pairsOf(background.categoryToTitles()), pairsOf(plain.categoryToTitles()));
    plain.sortAndUniqueTermList();
    background.sortAndUniqueTermList();
    EXPECT_EQ(strings(background.termList()), strings(plain.termList()));
    ASSERT_EQ(background.packedTermList().starts.size(), background.termList().size() + 1);
    for (std::size_t i = 0; i < background.termList().size(); ++i) {
        const auto &packed = background.packedTermList();
        EXPECT_EQ(
            std::string_view(packed.text).substr(packed.starts[i], packed.starts[i + 1] - packed.starts[i]),
            background.termList()[i]);
    }

    DictionaryStore leftAtOnce;
    fill(leftAtOnce, 0, 6000);
    leftAtOnce.sortTitlesInBackground();
}

namespace {

// Title keys that record what their builder was given.
struct RecordedKeys : ostrel::store::TitleKeys
{
    std::vector<std::string> titles;
    std::vector<std::string> packed;
};

} // namespace

TEST(StoreEntry, TitleKeysAreBuiltFromTheSortedTitlesAfterTheOrderAndDroppedWhenEntriesChange)
{
    // The builder runs on the background thread once the order is built, with termList as its sort
    // leaves it and the same packed; readers of the order do not wait for it, a store of an entry stops
    // it, and keys once built are dropped with the next entry. A builder set on a store already sorted,
    // or after the first search took the sorted list, builds at once from the same titles.
    const auto fill = [](DictionaryStore &store, int from, int to) {
        for (int i = from; i < to; ++i)
            store.StoreEntry(std::to_string((i * 7919) % 70000), "c", "k", true, false);
    };
    std::atomic<int> builds = 0;
    const auto builder = [&builds](const ostrel::store::SortedTitles &sorted, std::stop_token stop) {
        ++builds;
        auto keys = std::make_unique<RecordedKeys>();
        for (std::size_t i = 0; i < sorted.titles.size(); ++i) {
            if (stop.stop_requested())
                return std::unique_ptr<ostrel::store::TitleKeys>();
            keys->titles.emplace_back(sorted.titles[i]);
            keys->packed.emplace_back(sorted.packedText.substr(
                sorted.packedStarts[i], sorted.packedStarts[i + 1] - sorted.packedStarts[i]));
        }
        return std::unique_ptr<ostrel::store::TitleKeys>(std::move(keys));
    };
    const auto recorded
        = [](const DictionaryStore &store) { return dynamic_cast<const RecordedKeys *>(store.titleKeys()); };

    DictionaryStore store;
    store.setTitleKeysBuilder(builder);
    EXPECT_EQ(builds, 0) << "nothing to build for an empty store";
    fill(store, 0, 70000);
    EXPECT_EQ(store.titleKeys(), nullptr);
    store.sortTitlesInBackground();
    store.sortAndUniqueTermList(); // a search the moment the order is ready
    store.waitForTitleKeys();
    ASSERT_NE(recorded(store), nullptr);
    EXPECT_EQ(recorded(store)->titles, strings(store.termList()));
    EXPECT_EQ(recorded(store)->packed, strings(store.termList()));

    fill(store, 70000, 70010);
    EXPECT_EQ(store.titleKeys(), nullptr);

    // Stopped by an entry stored while it runs, built again by the next background sort.
    store.sortTitlesInBackground();
    fill(store, 70010, 70020);
    store.sortTitlesInBackground();
    store.waitForTitleKeys();
    store.sortAndUniqueTermList();
    ASSERT_NE(recorded(store), nullptr);
    EXPECT_EQ(recorded(store)->titles, strings(store.termList()));

    // A builder set anew builds at once from the list the searches hold; an empty one drops the keys.
    const int before = builds;
    store.setTitleKeysBuilder(builder);
    store.waitForTitleKeys();
    EXPECT_EQ(builds, before + 1);
    ASSERT_NE(recorded(store), nullptr);
    EXPECT_EQ(recorded(store)->titles, strings(store.termList()));
    store.setTitleKeysBuilder({});
    EXPECT_EQ(store.titleKeys(), nullptr);

    // A store that goes away while its keys are built.
    DictionaryStore leftAtOnce;
    leftAtOnce.setTitleKeysBuilder(builder);
    fill(leftAtOnce, 0, 70000);
    leftAtOnce.sortTitlesInBackground();
}

TEST(StoreBatch, EntryOf4GiBIsLeftOutOfTheBatchAndRefusedByTheStore)
{
    // Sizes are 32 bits. The text is 4 GiB of address space that nothing reads.
    constexpr std::size_t Size = std::size_t(1) << 32;
    void *mapped = ::mmap(nullptr, Size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    const std::string_view huge(static_cast<const char *>(mapped), Size);

    ostrel::store::TextArena text;
    ostrel::store::EntryBatch batch(text);
    batch.StoreEntry("a", "kept", "k", true, false);
    batch.StoreEntry("b", huge, "k", true, false);
    batch.StoreEntry(huge, "c", "k", true, false);
    EXPECT_TRUE(batch.oversized());
    ASSERT_EQ(batch.records().size(), 1u);
    EXPECT_EQ(batch.records()[0].content, "kept");

    DictionaryStore store;
    EXPECT_THROW(store.StoreEntry("b", huge, "k", true, false), std::length_error);
    ::munmap(mapped, Size);
}
