#include "lookup/content.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "store/cp932.h"
#include "store/dictionarystore.h"
#include "testtext.h"

using ostrel::lookup::LookupContent;
using ostrel::lookup::NoMatchText;
using ostrel::store::DictionaryStore;

// Fixtures are written as UTF-8 for reading and stored as the CP932 the readers would have stored.
using ostrel::testing::sjis;

namespace {

// With both flags false the title is stored as it is even when it is already there, so several
// contents can share one title. The title test below passes true for the first flag, and its
// repeated title gets a space.
void storeContents(DictionaryStore &store, std::string_view title, const std::vector<std::string> &contents)
{
    for (const std::string &content : contents)
        store.StoreEntry(title, content, "key", false, false);
}

} // namespace

// Commas and tabs split the content into lines, while the markers for them turn into the plain
// characters without splitting: in the second case ┛ gives the comma in x,y and only the real
// comma starts the line z. Quotes are trimmed from the ends of the whole text, including those
// that came from markers, so ┏y┏ at the end keeps its first quote and loses its last.
TEST(LookupContent, StoredFormBecomesDisplayLines)
{
    const struct
    {
        const char *name;
        std::string content;
        std::string shown;
    } cases[] = {
        { "two fields", "a,b", "a\r\nb" },
        { "a quoted first field holding a comma marker", sjis("\"x┛y\",z"), "x,y\r\nz" },
        { "quoted fields split by the reader", sjis("x\r\ny┛z\r\nw"), "x\r\ny,z\r\nw" },
        { "a quoted content with its line end", "\"2\"\r\n", "2" },
        { "a trailing line end", "abc\r\n\r\n", "abc" },
        { "a trailing quote", "abc\"", "abc" },
        { "leading quotes", "\"\"abc", "abc" },
        { "a quoted title before an unquoted content", ",x", "\r\nx" },
        { "a quote after the first field", "\"y\r\n", "y" },
        { "a tab marker becomes a tab", sjis("a┗b"), "a\tb" },
        { "a plain tab starts a line", "a\tb", "a\r\nb" },
        { "a doubled-quote marker becomes a quote", sjis("say ┏hi┏ now"), "say \"hi\" now" },
        { "only the text's own ends are trimmed", sjis("x,┏y┏"), "x\r\n\"y" },
        { "a quote and comma close a field", "\"a\",b", "a\r\nb" },
        { "an empty content", "", "" },
        { "Japanese text passes unchanged", sjis("心筋梗塞の説明"), sjis("心筋梗塞の説明") },
        // ｄ (82 84) followed by the half-width ｮ (AE) holds the bytes of the comma marker across two
        // characters: no comma appears.
        { "marker bytes across two characters", "\x82\x84\xAE", "\x82\x84\xAE" },
        // ー (81 5B) then a comma: the comma is still a separator, the 5B is not touched.
        { "a double-byte character before a separator", "\x81\x5B,x", "\x81\x5B\r\nx" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DictionaryStore store;
        storeContents(store, "t", { c.content });
        EXPECT_EQ(LookupContent(store, "t"), c.shown);
    }
}

// The distinct contents are in byte order, but turned so that the first loaded one leads. For m,
// z, a the sorted order a, m, z starts at m, runs on to z and then wraps round to a.
TEST(LookupContent, ContentsOfOneTitleInDisplayOrder)
{
    const struct
    {
        const char *name;
        std::vector<std::string> loaded;
        std::string shown;
    } cases[] = {
        { "x, y, x: each once, the first loaded first", { "x", "y", "x" }, "x\r\ny" },
        { "y, x: the first loaded leads", { "y", "x" }, "y\r\nx" },
        { "m, z, a: those after m, then those before", { "m", "z", "a" }, "m\r\nz\r\na" },
        { "z, x, y: the last in byte order leads", { "z", "x", "y" }, "z\r\nx\r\ny" },
        { "fields of several contents", { "b,2", "a,1" }, "b\r\n2\r\na\r\n1" },
        { "equal contents", { "x", "x" }, "x" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DictionaryStore store;
        storeContents(store, "t", c.loaded);
        // An entry under another title, whose content must not appear in the result.
        store.StoreEntry("s", "other", "key", false, false);
        EXPECT_EQ(LookupContent(store, "t"), c.shown);
    }
}

// Neither a prefix, a longer word nor another letter case may match. A trailing space counts as
// part of the title, so "ab" and "ab " lead to different contents.
TEST(LookupContent, OnlyAnEqualTitleMatches)
{
    DictionaryStore store;
    storeContents(store, "ab", { "content" });
    store.StoreEntry("ab", "second", "key", true, false); // stored as "ab "
    const struct
    {
        std::string_view title;
        std::string shown;
    } cases[] = {
        { "ab", "content" },
        { "ab ", "second" },
        { "a", std::string(NoMatchText) },
        { "abc", std::string(NoMatchText) },
        { "AB", std::string(NoMatchText) },
        { "", std::string(NoMatchText) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.title));
        EXPECT_EQ(LookupContent(store, c.title), c.shown);
    }
}

TEST(LookupContent, NoMatchTextIsTheJapaneseText)
{
    EXPECT_EQ(ostrel::cp932::toUtf8(NoMatchText), "該当単語なし");
    // An empty store must give the same answer as a title that isn't found, not an empty text.
    const DictionaryStore empty;
    EXPECT_EQ(LookupContent(empty, "x"), NoMatchText);
}

TEST(LookupContent, AnswersAsTheSortedOrderWouldWhileTheTitlesAreSorted)
{
    // A store large enough that the sort started after its load still runs while the first lookups ask
    // (they then find the title's entries in load order); each answer is the one the sorted order gives.
    DictionaryStore store;
    for (int i = 0; i < 150000; ++i)
        store.StoreEntry("t" + std::to_string(i % 50000), "c" + std::to_string(i), "k", false, false);
    std::vector<std::string> early;
    store.sortTitlesInBackground();
    for (const char *title : { "t7", "t49999", "t123", "none" })
        early.push_back(LookupContent(store, title));
    std::vector<std::string> late;
    for (const char *title : { "t7", "t49999", "t123", "none" })
        late.push_back(LookupContent(store, title));
    EXPECT_EQ(early, late);
    EXPECT_EQ(late[3], NoMatchText);
}
