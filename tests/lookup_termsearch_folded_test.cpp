/*
 * Checks the term search that also finds titles whose folded form matches the folded typed text,
 * listing byte matches first and the folded ones after them in title order. The same titles are
 * searched in three ways that must agree: through folded keys built beforehand, by folding during
 * the search when no keys are there, and in load order. Fixed cases give the expected lists by
 * hand; random ones are compared with a plain model that folds each title in full. The last tests
 * follow the keys' life: they belong to one folding, are dropped when an entry is stored, and are
 * built in the background while searches go on.
 */
#include "lookup/termsearch.h"

#include <algorithm>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "foldingtext.h"
#include "lookup/folding.h"
#include "lookup/kanjivariants.h"
#include "store/cp932.h"
#include "store/dictionarystore.h"
#include "tempfolder.h"
#include "testtext.h"

using ostrel::cp932::toUtf8;
using ostrel::lookup::Folding;
using ostrel::lookup::FoldOptions;
using ostrel::lookup::foldText;
using ostrel::lookup::isExactSingleMatch;
using ostrel::lookup::KanjiVariants;
using ostrel::lookup::NoCandidateLimit;
using ostrel::lookup::SearchMode;
using ostrel::lookup::searchTerms;
using ostrel::lookup::searchTermsInLoadOrder;
using ostrel::lookup::useFolding;
using ostrel::store::DictionaryStore;
using ostrel::testing::All;
using ostrel::testing::Case;
using ostrel::testing::Kana;
using ostrel::testing::Kanji;
using ostrel::testing::Marks;
using ostrel::testing::optionsOf;
using ostrel::testing::shipped;
using ostrel::testing::sjis;
using ostrel::testing::strings;
using ostrel::testing::Width;

namespace {

// The candidates are views of titles held elsewhere; the strings returned are copies and can
// outlive them.
std::vector<std::string> utf8(const std::vector<std::string_view> &titles)
{
    std::vector<std::string> out;
    for (const std::string_view title : titles)
        out.push_back(toUtf8(title));
    return out;
}

// No folding is set here, so a store filled by this alone has no keys and its searches have to
// fold the titles themselves.
void fill(DictionaryStore &store, const std::vector<std::string> &titles)
{
    for (const std::string &title : titles)
        store.StoreEntry(title, "c", "k", false, false);
}

// A store whose folded keys are built, as after a load with the options on.
void fillWithKeys(DictionaryStore &store, const std::vector<std::string> &titles,
    const std::shared_ptr<const Folding> &folding)
{
    // The titles go in before the folding is set because storing an entry drops keys already
    // built. The wait at the end makes sure that the searches which follow meet finished keys, not
    // work still going on. With no option on, or no titles, it returns without any keys.
    fill(store, titles);
    useFolding(store, folding);
    store.waitForTitleKeys();
}

// What the search lists by its definition, read off every title folded in full: the byte search first,
// then the other titles whose folded form begins with or holds (from one character boundary) the folded
// typed text, in byte order.
std::vector<std::string> modelSearch(std::vector<std::string> titles, const std::string &typed,
    SearchMode mode, int limit, const Folding &folding)
{
    // std::string compares its bytes as unsigned values, so this is the byte order the folded
    // candidates are listed in. Duplicates go because a title stored several times is listed once.
    std::sort(titles.begin(), titles.end());
    titles.erase(std::unique(titles.begin(), titles.end()), titles.end());
    const std::vector<std::string_view> views(titles.begin(), titles.end());
    // The byte matches come from the search over a plain span of titles, so only the folded part
    // is modelled independently here. The views point into titles, which must not change from here
    // on.
    std::vector<std::string> listed = strings(searchTerms(std::span(views), typed, mode, limit).candidates);
    // A negative limit means no limit. The number of distinct titles is then enough, since none is
    // listed twice.
    const std::size_t most = limit < 0 ? titles.size() : static_cast<std::size_t>(limit);
    if (typed.empty() || !folding.on())
        return listed;
    const std::string folded = foldText(typed, folding);
    for (const std::string &title : titles) {
        if (listed.size() >= most)
            break;
        // A byte match is already in the list, so it is skipped to avoid listing it twice. Had the
        // limit cut it off, the list would be full and the loop would have ended above.
        const bool exact
            = mode == SearchMode::Prefix ? title.starts_with(typed) : title.find(typed) != std::string::npos;
        if (exact)
            continue;
        const std::string key = foldText(title, folding);
        bool match = key.starts_with(folded);
        for (std::size_t at = 0; mode == SearchMode::Partial && !match && at < key.size();
             at += ostrel::cp932::charLength(key, at))
            match = std::string_view(key).substr(at).starts_with(folded);
        if (match)
            listed.push_back(title);
    }
    return listed;
}

} // namespace

TEST(FoldedSearch, CandidatesForEachOptionExactFirst)
{
    // Folded matches follow the bytes of the stored titles, not of their folded forms: ‐ (81 5D)
    // comes before － (81 7C) and ─ (84 9F), although all three fold to ー. Typing ｶ lists ｶﾞｰｾﾞ
    // because its first byte matches, but not ガーゼ, whose folded first character is ガ and not カ.
    const struct
    {
        const char *name;
        FoldOptions options;
        SearchMode mode;
        const char *typed;
        std::vector<std::string> titles;
        std::vector<std::string> candidates;
    } cases[] = {
        { "kana: hiragana find katakana", Kana, SearchMode::Prefix, "ひだい", { "ヒダイ", "肥大", "ひだり" },
            { "ヒダイ" } },
        { "kana: the byte matches first in their order, then the folded ones in title order", Kana,
            SearchMode::Prefix, "カテ", { "かてーてる", "カテーテル", "カテコラミン", "かてきん", "ガテ" },
            { "カテーテル", "カテコラミン", "かてーてる", "かてきん" } },
        { "width: half-width katakana", Width, SearchMode::Prefix, "ｶﾃｰﾃﾙ", { "カテーテル", "カテコラミン" },
            { "カテーテル" } },
        { "width: half-width voiced kana are one character, not カ and a mark", Width, SearchMode::Prefix,
            "ｶ", { "ガーゼ", "ｶﾞｰｾﾞ", "カテーテル" }, { "ｶﾞｰｾﾞ", "カテーテル" } },
        { "width: composed half-width kana find the full-width word", Width, SearchMode::Partial, "ｰｾﾞ",
            { "ガーゼ", "ｶﾞｰｾﾞ" }, { "ｶﾞｰｾﾞ", "ガーゼ" } },
        { "width: full-width letters", Width, SearchMode::Prefix, "ＣＲＰ", { "CRP", "crp", "ＣＲＰ値" },
            { "ＣＲＰ値", "CRP" } },
        { "case: lower case finds upper case", Case, SearchMode::Prefix, "crp", { "CRP", "Crp値", "ＣＲＰ" },
            { "CRP", "Crp値" } },
        { "marks: 々 and the repeated kanji", Marks, SearchMode::Partial, "人々", { "人人", "人々", "個人" },
            { "人々", "人人" } },
        { "marks: the long-vowel lookalikes", Marks, SearchMode::Prefix, "カテーテル",
            { "カテ－テル", "カテ‐テル", "カテ─テル", "カテテル" },
            { "カテ‐テル", "カテ－テル", "カテ─テル" } },
        { "kanji: old forms find new ones", Kanji, SearchMode::Partial, "醫學", { "医学", "醫學史", "医療" },
            { "醫學史", "医学" } },
        { "all together", All, SearchMode::Prefix, "かてーてるｹﾝｻ",
            { "カテーテル検査", "カテーテルけんさ", "カテ－テルｹﾝｻ", "ｶﾃｰﾃﾙケンサ" },
            { "カテーテルけんさ", "カテ－テルｹﾝｻ", "ｶﾃｰﾃﾙケンサ" } },
        { "a text that folds to itself lists what the byte search lists and what folds to it", Kana,
            SearchMode::Partial, "テル", { "カテーテル", "ほてる", "テレビ" }, { "カテーテル", "ほてる" } },
        { "a text folding changes nothing of, nothing to fold in the titles", Kanji, SearchMode::Prefix, "ab",
            { "ab", "abc", "b" }, { "ab", "abc" } },
    };
    const KanjiVariants variants = shipped();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> titles;
        for (const std::string &title : c.titles)
            titles.push_back(sjis(title));
        const auto folding = std::make_shared<const Folding>(c.options, variants);
        // Both stores hold the same titles; only the first gets keys. A difference between their
        // lists therefore points at the keys and not at the folding rules.
        DictionaryStore withKeys, onTheFly;
        fillWithKeys(withKeys, titles, folding);
        fill(onTheFly, titles);
        const std::string typed = sjis(c.typed);
        EXPECT_EQ(utf8(searchTerms(withKeys, typed, c.mode, 200, *folding).candidates), c.candidates);
        EXPECT_EQ(utf8(searchTerms(onTheFly, typed, c.mode, 200, *folding).candidates), c.candidates);
        // Load order is how the titles are walked, not how they are listed: the result must come
        // out in the same order as from sorted titles.
        EXPECT_EQ(
            utf8(searchTermsInLoadOrder(onTheFly, typed, c.mode, 200, *folding).candidates), c.candidates);
    }
}

TEST(FoldedSearch, SecondBytesAreNotSplitAndTheUsersTableCounts)
{
    // ソ (0x83 0x5C) and 表 (0x95 0x5C) end in the byte of '\', and Ｂ (0x82 0x61) in that of 'a'. The byte
    // search lists what it finds in them, as it always has; the folded match only whole characters.
    const struct
    {
        const char *name;
        FoldOptions options;
        SearchMode mode;
        std::string typed;
        std::vector<std::string> titles;
        std::vector<std::string> candidates;
    } cases[] = {
        { "a full-width backslash finds a backslash, never the end of ソ or 表", Width, SearchMode::Partial,
            sjis("＼"), { sjis("ソ"), sjis("表示"), "a\\b", sjis("ａ＼"), sjis("ソ") + "\\" },
            { sjis("ａ＼"), "a\\b", sjis("ソ") + "\\" } },
        { "the same in prefix mode", Width, SearchMode::Prefix, sjis("＼"), { "\\x", sjis("ソ") },
            { "\\x" } },
        { "a letter folds, the second byte of Ｂ does not", Case, SearchMode::Partial, "a",
            { sjis("Ｂ"), "xA", sjis("アイ") }, { sjis("Ｂ"), "xA" } },
    };
    // In the last case "a" lists Ｂ, whose second byte is 0x61, as a byte match, and xA as a folded
    // one. The folded "A" equals the second byte of ア (83 41), yet アイ is not listed, because that
    // byte does not start a character.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto folding = std::make_shared<const Folding>(c.options, shipped());
        DictionaryStore withKeys, onTheFly;
        fillWithKeys(withKeys, c.titles, folding);
        fill(onTheFly, c.titles);
        EXPECT_EQ(strings(searchTerms(withKeys, c.typed, c.mode, 200, *folding).candidates), c.candidates);
        EXPECT_EQ(strings(searchTerms(onTheFly, c.typed, c.mode, 200, *folding).candidates), c.candidates);
    }

    // An old kanji of the user's own table, kept in the program folder.
    ostrel::testing::TempFolder folder;
    folder.write("kanji_variants.txt", "檜 桧\n");
    const auto folding
        = std::make_shared<const Folding>(Kanji, ostrel::lookup::loadKanjiVariants(folder.path()));
    DictionaryStore store;
    fillWithKeys(store, { sjis("檜舞台"), sjis("醫院") }, folding);
    // With 檜 first in the user's line, the typed 桧 folds to 檜 and so finds 檜舞台.
    EXPECT_EQ(utf8(searchTerms(store, sjis("桧"), SearchMode::Prefix, 200, *folding).candidates),
        (std::vector<std::string> { "檜舞台" }));
    // The shipped classes stay in force beside the user's own, so 医 still finds 醫院.
    EXPECT_EQ(utf8(searchTerms(store, sjis("医"), SearchMode::Prefix, 200, *folding).candidates),
        (std::vector<std::string> { "醫院" }));
}

TEST(FoldedSearch, LimitCountsTheFoldedCandidatesAndAFoldedTitleIsAVisit)
{
    const auto folding = std::make_shared<const Folding>(Kana, shipped());
    DictionaryStore store;
    fillWithKeys(store, { sjis("ひだい"), sjis("ヒダイ"), sjis("ヒダイショウ"), sjis("肥大") }, folding);
    // Three titles match: ひだい by its bytes, ヒダイ and ヒダイショウ by folding. The limit of 2 keeps the
    // byte match and the first folded one, and the count text tells the two listed, not the three
    // that match.
    const auto limited = searchTerms(store, sjis("ひだい"), SearchMode::Prefix, 2, *folding);
    EXPECT_EQ(utf8(limited.candidates), (std::vector<std::string> { "ひだい", "ヒダイ" }));
    EXPECT_EQ(limited.countText, ostrel::lookup::countText(2));

    // The one candidate folds as the typed text does: a visit of that title, in either mode.
    for (const auto mode : { SearchMode::Prefix, SearchMode::Partial }) {
        const auto single = searchTerms(store, sjis("ひだいしょう"), mode, 200, *folding);
        EXPECT_EQ(utf8(single.candidates), (std::vector<std::string> { "ヒダイショウ" }));
        // A lone candidate is a visit only if it equals the whole typed text. With the folding
        // both sides become ヒダイショウ; without it the bytes differ, and the shorter ひだいしょ below fails
        // even with it.
        EXPECT_TRUE(isExactSingleMatch(single.candidates, sjis("ひだいしょう"), *folding));
        EXPECT_FALSE(isExactSingleMatch(single.candidates, sjis("ひだいしょう")));
        const auto longer = searchTerms(store, sjis("ひだいしょ"), mode, 200, *folding);
        EXPECT_EQ(utf8(longer.candidates), (std::vector<std::string> { "ヒダイショウ" }));
        EXPECT_FALSE(isExactSingleMatch(longer.candidates, sjis("ひだいしょ"), *folding));
    }
    // ひだい is first both in load order and in byte order, so index 0 is that title whether or not
    // the list has been sorted.
    const std::vector<std::string_view> typedItself { store.termList()[0] };
    EXPECT_TRUE(isExactSingleMatch(typedItself, sjis("ひだい"), Folding()));
}

TEST(FoldedSearch, AgreesWithTheModelOnRandomTreesAndIsTheByteSearchWhenOff)
{
    // Titles of kana of both kinds and widths, sound marks, iteration marks, old and new kanji, letters of
    // both cases and widths, characters whose second byte is an ASCII byte, and runs of spaces past the
    // packed titles' cut; searched with every set of options through the keys, on the fly while they are
    // not built, in load order, and against the model. With no option on, the folded overloads give what
    // the byte search gives, byte for byte.
    const std::string pieces[] = { sjis("か"), sjis("カ"), sjis("ｶ"), "\xDE", sjis("ガ"), sjis("゛"),
        sjis("う"), sjis("ヴ"), sjis("々"), sjis("人"), sjis("醫"), sjis("医"), sjis("ー"), sjis("－"), "-",
        "a", "A", sjis("ａ"), sjis("ソ"), "\\", sjis("表"), " ", std::string(70, ' '), "b", "" };
    std::mt19937 random(29);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1), parts(0, 4), count(0, 120);
    // Up to four pieces are joined, and one piece is the empty string, so empty titles and empty
    // typed texts come up too.
    const auto make = [&] {
        std::string text;
        for (std::size_t n = parts(random); n > 0; --n)
            text += pieces[pick(random)];
        return text;
    };
    const KanjiVariants variants = shipped();
    // 320 rounds take each of the 32 sets of options ten times, with new titles each time.
    for (int round = 0; round < 320; ++round) {
        const int bits = round % 32;
        const FoldOptions options = optionsOf(bits);
        const auto folding = std::make_shared<const Folding>(options, variants);
        std::vector<std::string> titles;
        for (std::size_t n = count(random); n > 0; --n)
            titles.push_back(make());
        DictionaryStore withKeys, onTheFly, plain;
        fillWithKeys(withKeys, titles, folding);
        fill(onTheFly, titles);
        fill(plain, titles);
        // Keys exist only when an option is on and there is at least one title. Checking it here
        // makes sure that the keyed searches below do run on keys.
        ASSERT_EQ(withKeys.titleKeys() != nullptr, options.any() && !titles.empty());
        for (int t = 0; t < 12; ++t) {
            std::string typed = make();
            // 67 bytes long. In a title where the 70-space piece is followed by "a", it matches
            // from the fifth space on, so partial mode has to find it although the title runs past
            // the cut.
            if (t == 0)
                typed = std::string(66, ' ') + "a"; // longer than the keys' cut
            for (const auto mode : { SearchMode::Prefix, SearchMode::Partial }) {
                // The small limit can fall among the byte matches, at their end or among the
                // folded ones, and each way must cut the list at the same title.
                for (const int limit : { NoCandidateLimit, 3 }) {
                    SCOPED_TRACE(testing::Message()
                        << "round " << round << " typed '" << typed << "' limit " << limit
                        << (mode == SearchMode::Prefix ? " prefix" : " partial"));
                    const auto expected = modelSearch(titles, typed, mode, limit, *folding);
                    const auto keyed = searchTerms(withKeys, typed, mode, limit, *folding);
                    ASSERT_EQ(strings(keyed.candidates), expected);
                    // A prefix search of no titles at all asks for the dictionary instead of counting.
                    EXPECT_EQ(keyed.noDictionary, titles.empty() && mode == SearchMode::Prefix);
                    EXPECT_EQ(keyed.countText,
                        keyed.noDictionary ? "" : ostrel::lookup::countText(expected.size()));
                    ASSERT_EQ(
                        strings(searchTerms(onTheFly, typed, mode, limit, *folding).candidates), expected);
                    ASSERT_EQ(
                        strings(searchTermsInLoadOrder(onTheFly, typed, mode, limit, *folding).candidates),
                        expected);
                    // The model returns the plain byte search when no option is on. This also
                    // holds the count text and the request for a dictionary to what the overload
                    // without a folding gives.
                    if (!options.any()) {
                        const auto bytes = searchTerms(plain, typed, mode, limit);
                        EXPECT_EQ(strings(keyed.candidates), strings(bytes.candidates));
                        EXPECT_EQ(keyed.countText, bytes.countText);
                        EXPECT_EQ(keyed.noDictionary, bytes.noDictionary);
                    }
                }
            }
        }
    }
}

TEST(FoldedSearch, KeysFollowTheOptionsAndTheEntries)
{
    // Keys built for one folding are not used with another, nor once entries are stored after them;
    // without keys the search folds on the fly and lists the same.
    const auto kana = std::make_shared<const Folding>(Kana, shipped());
    const auto width = std::make_shared<const Folding>(Width, shipped());
    DictionaryStore store;
    fillWithKeys(store, { sjis("ヒダイ"), sjis("ｶﾃｰﾃﾙ") }, kana);
    EXPECT_NE(store.titleKeys(), nullptr);
    // It is width that turns ｶﾃ into カテ, so this title is found only if the folding passed to the
    // search is applied and the keys built for kana are left aside.
    EXPECT_EQ(utf8(searchTerms(store, sjis("カテ"), SearchMode::Prefix, 200, *width).candidates),
        (std::vector<std::string> { "ｶﾃｰﾃﾙ" }));
    store.StoreEntry(sjis("ひだり"), "c", "k", false, false);
    // The keys are gone as soon as the entry is stored; nothing rebuilds them before the next
    // search, which must still list the new title, here first as a byte match.
    EXPECT_EQ(store.titleKeys(), nullptr);
    EXPECT_EQ(utf8(searchTerms(store, sjis("ひだ"), SearchMode::Prefix, 200, *kana).candidates),
        (std::vector<std::string> { "ひだり", "ヒダイ" }));
    // A folding with no option on needs no keys, and the wait must return even so.
    useFolding(store, std::make_shared<const Folding>());
    store.waitForTitleKeys();
    EXPECT_EQ(store.titleKeys(), nullptr);
}

TEST(FoldedSearch, KeystrokesWhileTheTitlesAreSortedAndFoldedListTheSame)
{
    // A store large enough to be sorted and folded on several threads; searches made as the background
    // work goes on (the sort, then the keys) list what they list once it is done.
    const std::string kana[]
        = { sjis("か"), sjis("カ"), sjis("ｶ"), sjis("ひ"), sjis("ヒ"), sjis("醫"), "a", "B" };
    std::vector<std::string> titles;
    // The two prefixes repeat every 64 titles and the number every 9000, so the whole title
    // repeats after 72000, their least common multiple. The last 18000 titles are thus duplicates,
    // which the lists must show once.
    for (int i = 0; i < 90000; ++i)
        titles.push_back(kana[i % 8] + kana[(i / 8) % 8] + std::to_string(i % 9000));
    const auto folding = std::make_shared<const Folding>(All, shipped());
    const std::string typed[] = { sjis("か"), sjis("かひ"), sjis("ヒ") + "1", "b", sjis("医") };

    DictionaryStore settled;
    fillWithKeys(settled, titles, folding);
    std::vector<std::vector<std::string>> expected;
    // The ten lists are stored text by text with the mode changing fastest. The passes below read
    // them back through k, so both loops must keep this order.
    for (const std::string &text : typed)
        for (const auto mode : { SearchMode::Prefix, SearchMode::Partial })
            expected.push_back(strings(searchTerms(settled, text, mode, 200, *folding).candidates));

    DictionaryStore store;
    // The folding is set before the load here, unlike in fillWithKeys, so the keys are made as
    // part of the background work that follows the sort.
    useFolding(store, folding);
    fill(store, titles);
    store.sortTitlesInBackground();
    // How far the background work has come when a search runs depends on timing, so no stage is
    // asserted; only the lists are, and they must not vary with it.
    for (int pass = 0; pass < 3; ++pass) {
        std::size_t k = 0;
        for (const std::string &text : typed)
            for (const auto mode : { SearchMode::Prefix, SearchMode::Partial })
                EXPECT_EQ(strings(searchTerms(store, text, mode, 200, *folding).candidates), expected[k++])
                    << "pass " << pass << " typed " << toUtf8(text);
    }
    store.waitForTitleKeys();
    // The keys are there without a second call of useFolding, so the background work has gone on
    // from the sort to the keys by itself.
    EXPECT_NE(store.titleKeys(), nullptr);
}
