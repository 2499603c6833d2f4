/*
 * Checks the listings that go by category or by kind of entry, and the choice of a category
 * selector item for a title. Each test fills a DictionaryStore through StoreEntry and queries it.
 * The order of the StoreEntry calls matters: category listings keep it, text listings sort it
 * away, and the selector index depends on which category a title was stored with last.
 */
#include "lookup/titlelisting.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "store/dictionarystore.h"
#include "testtext.h"

using ostrel::lookup::categorySelectorIndex;
using ostrel::lookup::listCategoryTitles;
using ostrel::lookup::listTextTitles;
using ostrel::store::DictionaryStore;

using ostrel::testing::strings;

namespace {

struct Stored
{
    const char *title;
    const char *category;
};

void storeAll(DictionaryStore &store, const std::vector<Stored> &entries)
{
    // Keeps the order of the list, which becomes the load order that the tests below rely on.
    for (const Stored &entry : entries)
        store.StoreEntry(entry.title, "content", entry.category, false, false);
}

} // namespace

TEST(ListCategoryTitles, TitlesOfOneKeyInLoadOrder)
{
    DictionaryStore store;
    // Keys compare whole and with case, so "drugs.csv" takes in neither "drugs.csv.bak" nor
    // "Drugs.csv". Its titles come out as z, a, m: unsorted, and gathered across entries of other
    // keys.
    storeAll(store,
        { { "z", "drugs.csv" }, { "b", "a.csv" }, { "a", "drugs.csv" }, { "y", "drugs.csv.bak" },
            { "m", "drugs.csv" }, { "c", "Drugs.csv" } });
    const struct
    {
        std::string_view key;
        std::vector<std::string> titles;
    } cases[] = {
        { "drugs.csv", { "z", "a", "m" } },
        { "a.csv", { "b" } },
        { "Drugs.csv", { "c" } },
        { "drugs", {} },
        { "", {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.key));
        EXPECT_EQ(strings(listCategoryTitles(store, c.key)), c.titles);
    }
}

TEST(ListTextTitles, SortedOnceEachWithoutLimit)
{
    DictionaryStore store;
    for (const char *title : { "b", "a", "b", "c" })
        store.StoreEntry(title, "text", "folder", false, true);
    // Differs from the entries above in its last argument, false instead of true, and must
    // therefore stay out of the listing.
    store.StoreEntry("not text", "x", "list.txt", false, false);
    EXPECT_EQ(strings(listTextTitles(store)), (std::vector<std::string> { "a", "b", "c" }));
    EXPECT_EQ(strings(store.textTitleList()), (std::vector<std::string> { "a", "b", "c" }));

    DictionaryStore many;
    // Stored from t1300 down to t1001. Adding 1000 gives every number four digits, so byte order
    // equals number order; 300 titles exceed the 200 of the largest numbered candidate limit.
    for (int i = 300; i > 0; --i)
        many.StoreEntry("t" + std::to_string(1000 + i), "text", "folder", false, true);
    const auto titles = listTextTitles(many);
    ASSERT_EQ(titles.size(), 300u);
    EXPECT_EQ(titles.front(), "t1001");
    EXPECT_EQ(titles.back(), "t1300");

    DictionaryStore none;
    EXPECT_TRUE(listTextTitles(none).empty());
}

TEST(CategorySelectorIndex, FirstItemOfTheLastCategory)
{
    DictionaryStore store;
    storeAll(store,
        { { "one", "drugs.csv" }, { "two", "a.csv" }, { "two", "b.csv" }, { "lost", "b.csv" },
            { "lost", "gone.csv" }, { "kana", "\x83\x41" } });
    // "one" has the category drugs.csv and gets index 2, "DRUGS.CSV", because the first match
    // without case wins over the exact item at 4. "lost" was stored last under gone.csv, which is
    // not an item, and doesn't fall back to its earlier b.csv at 3.
    const std::vector<std::string_view> items { "A.csv", "a.csv", "DRUGS.CSV", "b.csv", "drugs.csv",
        "\x83\x61" };
    const struct
    {
        const char *name;
        std::string_view title;
        std::optional<std::size_t> index;
    } cases[] = {
        { "the first item equal without case", "one", 2 },
        { "the category stored last decides", "two", 3 },
        { "a last category without an item selects none", "lost", std::nullopt },
        { "a title without a category", "three", std::nullopt },
        // ア (83 41) and ヂ (83 61) differ only by the case of an ASCII-looking second byte.
        { "second bytes are not folded", "kana", std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(categorySelectorIndex(store, c.title, items), c.index);
    }
    EXPECT_EQ(categorySelectorIndex(store, "one", {}), std::nullopt);
}

TEST(CategorySelectorIndex, AnswersAsTheSortedOrderWouldWhileTheTitlesAreSorted)
{
    // As LookupContent: while the sort started after the load still runs, the title's last entry in load
    // order decides, as the sorted order's last entry of the title does.
    DictionaryStore store;
    // Each title is stored three times, 50000 entries apart. t0 comes at 0, 50000 and 100000 with
    // the categories a, b and b, so its last entry gives index 1, where taking the first would
    // give 0.
    for (int i = 0; i < 150000; ++i)
        store.StoreEntry("t" + std::to_string(i % 50000), "c", i % 3 == 0 ? "a" : "b", false, false);
    const std::vector<std::string_view> items = { "a", "b" };
    std::vector<std::optional<std::size_t>> early;
    // The first round of answers is asked for right after the sort starts. Both rounds must agree
    // however far the sort has got, so the result doesn't depend on timing.
    store.sortTitlesInBackground();
    for (const char *title : { "t0", "t1", "t49999", "none" })
        early.push_back(categorySelectorIndex(store, title, items));
    std::vector<std::optional<std::size_t>> late;
    for (const char *title : { "t0", "t1", "t49999", "none" })
        late.push_back(categorySelectorIndex(store, title, items));
    EXPECT_EQ(early, late);
    EXPECT_EQ(late[3], std::nullopt);
}
