/*
 * Checks the title search on hand-made lists and on randomly filled stores. The table tests pass a
 * list straight to searchTerms and fix the rules for it: lower bound, run of prefixes, byte match,
 * limit and count text. The random tests then hold the two searches of a DictionaryStore,
 * searchTerms and searchTermsInLoadOrder, to the answers of another search of the same titles, so
 * that the rules carry over to them. Titles and typed texts are CP932 bytes, which is why Japanese
 * appears as hex escapes or is converted to UTF-8 before it is compared.
 */
#include "lookup/termsearch.h"

#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "store/cp932.h"
#include "store/dictionarystore.h"
#include "testtext.h"

using ostrel::lookup::candidateLimitFromText;
using ostrel::lookup::countText;
using ostrel::lookup::FindPrefixStart;
using ostrel::lookup::isExactSingleMatch;
using ostrel::lookup::NoCandidateLimit;
using ostrel::lookup::SearchMode;
using ostrel::lookup::searchTerms;
using ostrel::store::DictionaryStore;

using ostrel::testing::strings;

namespace {

using Titles = std::vector<std::string_view>;

// "a000" … "a499", already in byte order.
std::vector<std::string> numberedTitles(std::string_view head, int count)
{
    std::vector<std::string> titles;
    for (int i = 0; i < count; ++i) {
        std::string number = std::to_string(i);
        // Zero padding makes byte order equal number order: 7 becomes "007", which sorts before
        // "010". The pad length is an unsigned subtraction, so count must not exceed 1000: a
        // four-digit number would wrap it to a huge length and the string constructor would throw.
        titles.push_back(std::string(head) + std::string(3 - number.size(), '0') + number);
    }
    return titles;
}

} // namespace

TEST(CountText, NumberThenItems)
{
    // 8D 80 96 DA is 項目 in CP932. An empty result still shows a count, so zero needs its text too.
    EXPECT_EQ(countText(0), "0\x8D\x80\x96\xDA");
    EXPECT_EQ(ostrel::cp932::toUtf8(countText(500)), "500項目");
}

TEST(NoDictionaryMessage, IsTheJapaneseText)
{
    EXPECT_EQ(ostrel::cp932::toUtf8(ostrel::lookup::NoDictionaryMessage),
        "dicフォルダに辞書ファイルがないので入れてください。\r\n辞書はこのプログラムを再起動後に有効になりま"
        "す。");
}

// The answer is the index of the first title not less than the key, which is not yet a match: "a"
// in { "b", "c" } gives 0 although neither title begins with it. A prefix search still has to
// compare the title at that index. nullopt means that every title is less than the key, as is also
// the case for an empty list.
TEST(FindPrefixStart, LowerBoundAnywhereInTheList)
{
    const struct
    {
        const char *name;
        Titles titles;
        std::string_view key;
        std::optional<std::size_t> start;
    } cases[] = {
        { "between the first two of four", { "a", "abc", "c", "d" }, "ab", 1 },
        { "between the first two of five", { "a", "abc", "d", "e", "f" }, "ab", 1 },
        { "the last of two, equal", { "a", "ab" }, "ab", 1 },
        { "the first, equal", { "a", "ab" }, "a", 0 },
        { "before every title", { "b", "c" }, "a", 0 },
        { "the empty key", { "a", "b" }, "", 0 },
        { "after every title", { "a", "b" }, "z", std::nullopt },
        { "an empty list", {}, "a", std::nullopt },
        { "the last of many", { "a", "b", "c", "d", "e", "f", "g" }, "g", 6 },
        { "past the last of many", { "a", "b", "c", "d", "e", "f", "g" }, "ga", std::nullopt },
        // Bytes compare unsigned: a lead byte sorts after every ASCII byte.
        { "a high byte sorts last", { "a", "z", "\x81\x40" }, "\x80", 2 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as signed chars, 0x80 would be -128 and less than "a", so the high-byte row
        // would give 0 instead of 2.
        EXPECT_EQ(FindPrefixStart(c.titles, c.key), c.start);
    }
}

TEST(SearchTerms, CandidatesCountAndVisit)
{
    const struct
    {
        const char *name;
        SearchMode mode;
        // The Prefix rows are in ascending byte order, which a lower bound needs. A Partial search
        // lists its hits in the order of the list, so the row with "x" between two Japanese titles
        // need not be sorted.
        Titles titles;
        std::string_view typed;
        std::vector<std::string> candidates;
        // True only for one candidate that equals the typed text. "abc" with the candidates "abc"
        // and "abcd" is not exact because there are two; "b" with the lone candidate "xbx" is not
        // because the title is longer.
        bool exact;
    } cases[] = {
        { "prefix: a longer title only", SearchMode::Prefix, { "a", "abc", "c", "d" }, "ab", { "abc" },
            false },
        { "prefix: bound at the second position", SearchMode::Prefix, { "a", "abc", "d", "e", "f" }, "ab",
            { "abc" }, false },
        { "prefix: the last title, equal", SearchMode::Prefix, { "a", "ab" }, "ab", { "ab" }, true },
        { "prefix: the first title, equal", SearchMode::Prefix, { "ab", "b" }, "ab", { "ab" }, true },
        { "prefix: greater than every title", SearchMode::Prefix, { "a", "b" }, "z", {}, false },
        { "prefix: less than every title, no match", SearchMode::Prefix, { "b", "c" }, "a", {}, false },
        { "prefix: a title that begins another", SearchMode::Prefix, { "abc", "abcd", "abd" }, "abc",
            { "abc", "abcd" }, false },
        { "prefix: the run reaches the end", SearchMode::Prefix, { "a", "b", "ba", "bb" }, "b",
            { "b", "ba", "bb" }, false },
        { "prefix: a made-unique twin", SearchMode::Prefix, { "T", "T ", "U" }, "T", { "T", "T " }, false },
        { "prefix: empty text", SearchMode::Prefix, { "", "a" }, "", {}, false },
        { "prefix: a lone lead byte is a byte prefix", SearchMode::Prefix,
            { "\x82\xA0", "\x82\xA0\x82\xA2", "\x83\x41" }, "\x82", { "\x82\xA0", "\x82\xA0\x82\xA2" },
            false },
        { "prefix: no folding of case", SearchMode::Prefix, { "AB", "ab" }, "A", { "AB" }, false },
        { "partial: anywhere in the title", SearchMode::Partial, { "abc", "b", "cab", "d" }, "b",
            { "abc", "b", "cab" }, false },
        { "partial: a single hit equal to the text", SearchMode::Partial, { "a", "b", "c" }, "b", { "b" },
            true },
        { "partial: a single hit longer than the text", SearchMode::Partial, { "a", "xbx" }, "b", { "xbx" },
            false },
        { "partial: shorter titles are skipped", SearchMode::Partial, { "ab", "abc", "b" }, "abc", { "abc" },
            true },
        { "partial: empty text", SearchMode::Partial, { "a", "b" }, "", {}, false },
        { "partial: empty list", SearchMode::Partial, {}, "a", {}, false },
        { "partial: empty list, empty text", SearchMode::Partial, {}, "", {}, false },
        // あ is 82 A0 and い is 82 A2: a byte search finds A0 82 across the two characters and A0 alone
        // as the second byte of あ.
        { "partial: a match on a second byte", SearchMode::Partial, { "\x82\xA0", "x", "\x83\xA0" }, "\xA0",
            { "\x82\xA0", "\x83\xA0" }, false },
        { "partial: a match across two characters", SearchMode::Partial, { "\x82\xA0\x82\xA2", "\x82\xA2" },
            "\xA0\x82", { "\x82\xA0\x82\xA2" }, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The limit of 200 is above the matches of every row, so this table tests matching alone.
        // Empty text lists nothing in either mode, although an empty string begins and occurs in
        // every title.
        const auto result = searchTerms(c.titles, c.typed, c.mode, 200);
        EXPECT_EQ(strings(result.candidates), c.candidates);
        EXPECT_EQ(result.countText, countText(c.candidates.size()));
        // The rows with an empty list are both Partial, the mode that reports zero items instead
        // of a missing dictionary; Prefix on an empty store is tested separately below.
        EXPECT_FALSE(result.noDictionary);
        EXPECT_EQ(isExactSingleMatch(result.candidates, c.typed), c.exact);
    }
}

TEST(SearchTerms, LimitBoundsTheList)
{
    // 500 titles beginning with a, and others before and after them that must never be listed.
    std::vector<std::string> owned = numberedTitles("a", 500);
    owned.insert(owned.begin(), "0");
    owned.push_back("b");
    // The views point into the strings of owned, so they are made only after the last insertion:
    // inserting can move the strings and leave earlier views dangling.
    const Titles titles(owned.begin(), owned.end());
    const struct
    {
        SearchMode mode;
        int limit;
        std::size_t listed;
    } cases[] = {
        { SearchMode::Prefix, 100, 100 },
        { SearchMode::Prefix, 200, 200 },
        { SearchMode::Prefix, NoCandidateLimit, 500 },
        { SearchMode::Prefix, 1, 1 },
        { SearchMode::Partial, 100, 100 },
        { SearchMode::Partial, 200, 200 },
        { SearchMode::Partial, NoCandidateLimit, 500 },
        { SearchMode::Partial, 1, 1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
            << (c.mode == SearchMode::Prefix ? "prefix" : "partial") << " limit " << c.limit);
        const auto result = searchTerms(titles, "a", c.mode, c.limit);
        // Stops here on a wrong size, because front() and back() on an empty vector are undefined.
        ASSERT_EQ(result.candidates.size(), c.listed);
        EXPECT_EQ(result.candidates.front(), "a000");
        // The "0" put in front shifts the matches by one, so owned[n] is the nth title listed: a
        // limit of 100 ends at owned[100], "a099", and no limit ends at owned[500], "a499".
        EXPECT_EQ(result.candidates.back(), owned[c.listed]);
        // The count is that of the titles listed, not of all that match: a limit of 100 reports
        // 100 although 500 titles begin with "a".
        EXPECT_EQ(result.countText, countText(c.listed));
    }
}

TEST(SearchTerms, LimitAboveTheMatches)
{
    // Each search below has three matches. The exact title "b" gets no preference in the Partial
    // search and stays last, in list order.
    const Titles titles { "a", "ab", "abc", "b" };
    EXPECT_EQ(strings(searchTerms(titles, "a", SearchMode::Prefix, 100).candidates),
        (std::vector<std::string> { "a", "ab", "abc" }));
    EXPECT_EQ(strings(searchTerms(titles, "b", SearchMode::Partial, 100).candidates),
        (std::vector<std::string> { "ab", "abc", "b" }));
}

// With an empty store, Prefix sets noDictionary and leaves the count text blank, even when nothing
// is typed. Partial reports zero items in the same situation, so a caller can't take an empty
// candidate list alone as the sign of a missing dictionary.
TEST(SearchTerms, NoDictionaryMessageOnlyInPrefixMode)
{
    const struct
    {
        SearchMode mode;
        std::string_view typed;
        bool noDictionary;
        std::string countText;
    } cases[] = {
        { SearchMode::Prefix, "a", true, "" },
        { SearchMode::Prefix, "", true, "" },
        { SearchMode::Partial, "a", false, countText(0) },
        { SearchMode::Partial, "", false, countText(0) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
            << (c.mode == SearchMode::Prefix ? "prefix" : "partial") << " '" << c.typed << "'");
        DictionaryStore store;
        const auto result = searchTerms(store, c.typed, c.mode, 200);
        EXPECT_EQ(result.noDictionary, c.noDictionary);
        EXPECT_EQ(result.countText, c.countText);
        EXPECT_TRUE(result.candidates.empty());
    }
}

TEST(SearchTerms, StoreListIsSortedAndDeduplicatedFirst)
{
    DictionaryStore store;
    // Stored out of order and with "abc" twice. No sort is asked for before the search, so the
    // result has to come out ordered and without the duplicate all the same.
    for (const char *title : { "abd", "abc", "b", "abc", "ab" })
        store.StoreEntry(title, "content", "key", false, false);
    const auto result = searchTerms(store, "ab", SearchMode::Prefix, 200);
    EXPECT_EQ(strings(result.candidates), (std::vector<std::string> { "ab", "abc", "abd" }));
    EXPECT_EQ(strings(store.termList()), (std::vector<std::string> { "ab", "abc", "abd", "b" }));

    // Duplicates are gone, so an exact title stored twice is a single match.
    const auto again = searchTerms(store, "abc", SearchMode::Partial, 200);
    EXPECT_EQ(strings(again.candidates), (std::vector<std::string> { "abc" }));
    EXPECT_TRUE(isExactSingleMatch(again.candidates, "abc"));
}

TEST(SearchTerms, StorePartialSearchAgreesWithASearchOfEachTitle)
{
    // The store overload searches the titles laid end to end; it must list what a find in each sorted
    // title lists: no match across two titles, and titles whose long runs of spaces are cut in the packed
    // text still match texts of spaces. Texts up to the cut and beyond it, with and without a limit.
    const std::string pieces[] = { "a", "b", "ab", " ", std::string(70, ' '), "\x82\xA0", "\x90\x53", "" };
    // The fixed seed repeats the same data from run to run with a given standard library. A text
    // joins zero to four pieces, so empty titles and empty typed texts occur as well. With so few
    // pieces, false matches across a border are likely to be provoked, such as "ab" where one
    // title ends in "a" and the next begins with "b".
    std::mt19937 random(11);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1), parts(0, 4), count(1, 60);
    const auto make = [&] {
        std::string text;
        for (std::size_t n = parts(random); n > 0; --n)
            text += pieces[pick(random)];
        return text;
    };
    for (int round = 0; round < 200; ++round) {
        DictionaryStore store;
        for (std::size_t n = count(random); n > 0; --n)
            store.StoreEntry(make(), "c", "k", n % 3 != 0, false);
        for (int t = 0; t < 10; ++t) {
            std::string typed = make();
            // Round 0 types 64 spaces and round 9 types 73. One piece of 70 spaces can hold the
            // lengths up to 70; longer ones match only where pieces of spaces meet within one
            // title.
            if (t == 0)
                typed = std::string(64 + round % 10, ' '); // about the length where the runs are cut
            for (const int limit : { NoCandidateLimit, 2 }) {
                // Runs before termList() is called below, so in the first pass it can't depend on
                // that call having prepared the list.
                const auto packed = searchTerms(store, typed, SearchMode::Partial, limit);
                const auto plain = searchTerms(
                    std::span<const std::string_view>(store.termList()), typed, SearchMode::Partial, limit);
                ASSERT_EQ(strings(packed.candidates), strings(plain.candidates))
                    << "round " << round << " typed '" << typed << "' limit " << limit;
                EXPECT_EQ(packed.countText, plain.countText);
            }
        }
    }
}

TEST(SearchTerms, LoadOrderSearchListsWhatTheSortedSearchLists)
{
    // The search that answers while the titles are still being sorted: the same candidates and count for
    // both modes, with limits above and below the matches, titles stored twice (kept as read) and many
    // titles sharing a prefix, so the partial sort of the matches has to widen past duplicates.
    const std::string pieces[] = { "a", "b", "ab", " ", "\x82\xA0", "\x90\x53", "" };
    std::mt19937 random(23);
    // The count starts at 0, so a round can have an empty store, where both searches must agree on
    // noDictionary too.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1), parts(0, 4), count(0, 300);
    const auto make = [&] {
        std::string text;
        for (std::size_t n = parts(random); n > 0; --n)
            text += pieces[pick(random)];
        return text;
    };
    for (int round = 0; round < 150; ++round) {
        DictionaryStore store;
        for (std::size_t n = count(random); n > 0; --n)
            store.StoreEntry(make(), "c", "k", n % 4 != 0, false);
        for (int t = 0; t < 8; ++t) {
            const std::string typed = make();
            for (const auto mode : { SearchMode::Prefix, SearchMode::Partial }) {
                // Limit 2 is where duplicates matter most. If the matches are "a", "a" and "ab",
                // the two smallest are one title, so the search has to take in more of them before
                // it can list "a" and "ab".
                for (const int limit : { NoCandidateLimit, 100, 2 }) {
                    const auto loadOrder = ostrel::lookup::searchTermsInLoadOrder(store, typed, mode, limit);
                    const auto sorted = searchTerms(store, typed, mode, limit);
                    ASSERT_EQ(strings(loadOrder.candidates), strings(sorted.candidates))
                        << "round " << round << " typed '" << typed << "' limit " << limit;
                    EXPECT_EQ(loadOrder.countText, sorted.countText);
                    EXPECT_EQ(loadOrder.noDictionary, sorted.noDictionary);
                }
            }
        }
    }
}

TEST(CandidateLimitFromText, OnlyTheSelectorItems)
{
    const struct
    {
        std::string_view text;
        // nullopt means that the text is no item of the selector, which differs from
        // NoCandidateLimit, a valid choice. The text must match an item as a whole: " 100" and
        // "0100" are refused although a number parser would read 100 from them.
        std::optional<int> limit;
    } cases[] = {
        { "100", 100 }, { "200", 200 }, { "\x96\xB3\x90\xA7\x8C\xC0", NoCandidateLimit }, // 無制限
        { "300", std::nullopt }, { "", std::nullopt }, { " 100", std::nullopt }, { "100 ", std::nullopt },
        { "0100", std::nullopt }, { "-1", std::nullopt },
        { "無制限", std::nullopt }, // the UTF-8 bytes are not the CP932 text
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(candidateLimitFromText(c.text), c.limit);
    }
}
