/*
 * Checks the web search step by step: list items held as CP932 bytes are percent-encoded, joined
 * with "+", judged English or not, put into a Google or PubMed address, and turned into a plan
 * that either opens that address or asks first. Each step has a table of cases that drives one
 * parameterised suite, and the tables for encoding, joining and the English check give the UTF-8
 * and Shift_JIS results side by side because the two forms follow different rules. Later tables
 * build on earlier ones: the English check runs on joined queries, and the plans use the same
 * encoded text. Plain tests cover the prompt, the length limit, the selector, the period labels
 * and the splitting of selected text.
 */
#include "websearch/termencoding.h"
#include "websearch/weblist.h"
#include "websearch/webquery.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/cp932.h"

using namespace ostrel::websearch;
using ostrel::cp932::fromUtf8;

namespace ostrel::websearch {
// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads must stay in the
// namespace of their types; in the unnamed namespace below they would not be found. They make a
// failed plan comparison show the address instead of raw bytes.
void PrintTo(const OpenAddress &open, std::ostream *os)
{
    *os << "OpenAddress{" << open.address << (open.selectGoogle ? ", selectGoogle}" : "}");
}
void PrintTo(const PromptFirst &prompt, std::ostream *os)
{
    *os << "PromptFirst{" << prompt.googleAddress << "}";
}
} // namespace ostrel::websearch

namespace {

// CP932 bytes of characters whose encodings matter: the ideographic space, ソ (second byte 0x5C) and
// half-width ｱ (one byte, three in UTF-8).
const std::string IdeographicSpace = "\x81\x40";
// The second byte is also the ASCII backslash, so code that looks at single bytes without tracking
// lead bytes would take half of this character for punctuation.
const std::string So = "\x83\x5C";
const std::string HalfWidthA = "\xB1";

// One item and its expected encoding in both forms. The name becomes part of the test's name, so
// it must be unique in its table and hold only letters, digits or underscores.
struct EncodeCase
{
    const char *name;
    std::string item; // CP932
    std::string utf8;
    std::string shiftJis;
};

const std::vector<EncodeCase> &encodeCases()
{
    // The UTF-8 form converts first and writes upper-case hex; the Shift_JIS form escapes the
    // CP932 bytes as they are, in lower case. 心不全 is 90 53 95 73 91 53, and the second bytes are
    // the letters S, s and S, which stay bare: "%90S%95s%91S". The UTF-8 form leaves '()*+,-./
    // alone and turns line feed, vertical tab, form feed and the ideographic space into "+", where
    // the Shift_JIS form escapes all of these. A lead byte without its second byte becomes U+FFFD
    // in UTF-8 but passes as "%90" in Shift_JIS.
    static const std::vector<EncodeCase> cases = {
        { "Empty", "", "", "" },
        { "Words", "heart failure", "heart+failure", "heart+failure" },
        { "Kanji", fromUtf8("心不全"), "%E5%BF%83%E4%B8%8D%E5%85%A8", "%90S%95s%91S" },
        { "Ampersand", "A&B", "A%26B", "A%26B" },
        { "Percent", "100%", "100%25", "100%25" },
        { "HyphenAndDigits", "COVID-19", "COVID-19", "COVID%2d19" },
        { "TwoByteUtf8", fromUtf8("α-fetoprotein"), "%CE%B1-fetoprotein", "%83%bf%2dfetoprotein" },
        { "UnescapedPunctuation", "'()*+,-./", "'()*+,-./", "%27%28%29%2a%2b%2c%2d%2e%2f" },
        { "EscapedPunctuation", "!\"#$", "%21%22%23%24", "%21%22%23%24" },
        { "Reserved", "a:b?c=d;e@f[g]h{i}j~k\\", "a%3Ab%3Fc%3Dd%3Be%40f%5Bg%5Dh%7Bi%7Dj%7Ek%5C",
            "a%3ab%3fc%3dd%3be%40f%5bg%5dh%7bi%7dj%7ek%5c" },
        { "PlusReadsAsSpace", "a+b", "a+b", "a%2bb" },
        { "SpaceLikeControls", "\n\v\f ", "++++", "%0a%0b%0c+" },
        { "OtherControls", "\t\r\x7F", "%09%0D%7F", "%09%0d%7f" },
        { "IdeographicSpace", "x" + IdeographicSpace + "y", "x+y", "x%81%40y" },
        { "SecondByteBackslash", So, "%E3%82%BD", "%83%5c" },
        { "HalfWidthKatakana", HalfWidthA, "%EF%BD%B1", "%b1" },
        { "LoneLeadByteAtEnd", "a\x90", "a%EF%BF%BD", "a%90" },
    };
    return cases;
}

class EncodeTermTest : public ::testing::TestWithParam<EncodeCase>
{
};

TEST_P(EncodeTermTest, BothForms)
{
    const EncodeCase &c = GetParam();
    EXPECT_EQ(EncodeTermUtf8(c.item), c.utf8);
    EXPECT_EQ(EncodeTermShiftJis(c.item), c.shiftJis);
    // The form-taking function is held to the same expectations as the two direct ones, so a
    // mix-up in its choice of form fails here.
    EXPECT_EQ(encodeTerm(c.item, QueryForm::Utf8), c.utf8);
    EXPECT_EQ(encodeTerm(c.item, QueryForm::ShiftJis), c.shiftJis);
}

// Without the name generator the cases would be listed by index only.
INSTANTIATE_TEST_SUITE_P(WebSearch, EncodeTermTest, ::testing::ValuesIn(encodeCases()),
    [](const auto &info) { return std::string(info.param.name); });

std::string repeat(const std::string &piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

struct JoinCase
{
    const char *name;
    std::vector<std::string> items; // CP932
    std::string utf8;
    std::string shiftJis;
};

const std::vector<JoinCase> &joinCases()
{
    // Each item loses its leading ASCII white space before encoding, while trailing white space
    // stays: " x " becomes "x " and then "x+". A separator stands between neighbours even when one
    // is empty, so "a", "", "b" gives "a++b", and a single empty item looks the same as an empty
    // list. The ideographic space is not stripped, only encoded.
    static const std::vector<JoinCase> cases = {
        { "EmptyList", {}, "", "" },
        { "OneEmptyItem", { "" }, "", "" },
        { "TwoEmptyItems", { "", "" }, "+", "+" },
        { "EmptyItemKeepsItsSeparator", { "a", "", "b" }, "a++b", "a++b" },
        { "WorkedExample", { "heart failure", fromUtf8("心不全") },
            "heart+failure+%E5%BF%83%E4%B8%8D%E5%85%A8", "heart+failure+%90S%95s%91S" },
        { "LeadingSpaceGoesTrailingStays", { " x " }, "x+", "x+" },
        { "LeadingWhiteSpaceOfEveryKind", { "\t\r\n\v\f x", "y" }, "x+y", "x+y" },
        { "LeadingIdeographicSpaceStays", { IdeographicSpace + "x" }, "+x", "%81%40x" },
        // Longer than any fixed conversion buffer: the item arrives whole and the next one after it.
        { "LongAsciiItem", { repeat("a", 300), "b" }, repeat("a", 300) + "+b", repeat("a", 300) + "+b" },
        { "LongKanjiItem", { repeat(fromUtf8("心"), 300), "b" }, repeat("%E5%BF%83", 300) + "+b",
            repeat("%90S", 300) + "+b" },
    };
    return cases;
}

class JoinQueryTest : public ::testing::TestWithParam<JoinCase>
{
};

TEST_P(JoinQueryTest, BothForms)
{
    const JoinCase &c = GetParam();
    EXPECT_EQ(joinQuery(c.items, QueryForm::Utf8), c.utf8);
    EXPECT_EQ(joinQuery(c.items, QueryForm::ShiftJis), c.shiftJis);
}

INSTANTIATE_TEST_SUITE_P(WebSearch, JoinQueryTest, ::testing::ValuesIn(joinCases()),
    [](const auto &info) { return std::string(info.param.name); });

struct EnglishCase
{
    const char *name;
    std::vector<std::string> items; // CP932
    bool englishUtf8;
    bool englishShiftJis;
};

const std::vector<EnglishCase> &englishCases()
{
    // The UTF-8 form accepts escapes of ASCII characters and refuses those of other bytes. In the
    // Shift_JIS form an escape makes the query non-English, so "COVID%2d19" fails, unless the
    // query contains "%25": 心不全 alone is refused, but together with "100%" it is accepted. The
    // lone tab is stripped by the join and adds only its separator.
    static const std::vector<EnglishCase> cases = {
        { "EmptyList", {}, true, true },
        { "Words", { "heart failure" }, true, true },
        { "Hyphen", { "COVID-19" }, true, false },
        { "AsciiEscapesAreEnglish", { "a:b", "~\x7F", "\t" }, true, false },
        { "GreekLetter", { fromUtf8("α-fetoprotein") }, false, false },
        { "Kanji", { "heart", fromUtf8("心不全") }, false, false },
        { "HalfWidthKatakana", { HalfWidthA }, false, false },
        { "IdeographicSpaceAlone", { "heart" + IdeographicSpace + "failure" }, true, false },
        { "PercentSign", { "100%" }, true, true },
        { "PercentSignInAnotherItem", { fromUtf8("心不全"), "100%" }, false, true },
    };
    return cases;
}

class EnglishQueryTest : public ::testing::TestWithParam<EnglishCase>
{
};

TEST_P(EnglishQueryTest, BothForms)
{
    const EnglishCase &c = GetParam();
    // The check reads the encoded text, not the items, so the query must be joined in the same
    // form that is passed to the check.
    EXPECT_EQ(isEnglishQuery(joinQuery(c.items, QueryForm::Utf8), QueryForm::Utf8), c.englishUtf8);
    EXPECT_EQ(
        isEnglishQuery(joinQuery(c.items, QueryForm::ShiftJis), QueryForm::ShiftJis), c.englishShiftJis);
}

INSTANTIATE_TEST_SUITE_P(WebSearch, EnglishQueryTest, ::testing::ValuesIn(englishCases()),
    [](const auto &info) { return std::string(info.param.name); });

// The ie parameter declares how the query is escaped, so prefix, query and suffix must all come
// from the same form.
const std::string GoogleUtf8Prefix = "https://www.google.co.jp/search?hl=ja&ie=UTF-8&oe=UTF-8&q=";
const std::string GoogleUtf8Suffix = "&btnG=Google+%E6%A4%9C%E7%B4%A2&lr=";
const std::string GoogleShiftJisPrefix = "https://www.google.co.jp/search?hl=ja&inlang=ja&ie=Shift_JIS&q=";
const std::string GoogleShiftJisSuffix = "&btnG=Google+%8C%9F%8D%F5&lr=";
const std::string PubMedPrefix = "https://www.ncbi.nlm.nih.gov/entrez/query.fcgi?cmd=Search&db=PubMed&term=";
// The period's value follows directly after this suffix.
const std::string PubMedSuffix = "&dispmax=20%81@&relpubdate=";

} // namespace

TEST(WebAddress, LiteralHeadsAndTails)
{
    // The addresses are written out whole here, so a mistake in the shared prefix and suffix
    // constants cannot hide behind itself. The query and the period go in as given, already
    // encoded.
    EXPECT_EQ(googleAddress("heart+failure", QueryForm::Utf8),
        "https://www.google.co.jp/search?hl=ja&ie=UTF-8&oe=UTF-8&q=heart+failure"
        "&btnG=Google+%E6%A4%9C%E7%B4%A2&lr=");
    EXPECT_EQ(googleAddress("heart+failure", QueryForm::ShiftJis),
        "https://www.google.co.jp/search?hl=ja&inlang=ja&ie=Shift_JIS&q=heart+failure"
        "&btnG=Google+%8C%9F%8D%F5&lr=");
    EXPECT_EQ(pubMedAddress("COVID-19", "5+Years"),
        "https://www.ncbi.nlm.nih.gov/entrez/query.fcgi?cmd=Search&db=PubMed&term=COVID-19"
        "&dispmax=20%81@&relpubdate=5+Years");
}

TEST(WebAddress, EmptyQueryStillMakesAnAddress)
{
    EXPECT_EQ(googleAddress("", QueryForm::Utf8), GoogleUtf8Prefix + GoogleUtf8Suffix);
    EXPECT_EQ(pubMedAddress("", DefaultPubMedPeriod), PubMedPrefix + PubMedSuffix + "No+Limit");
}

namespace {

// A search request and the action it must lead to: OpenAddress, or PromptFirst with the Google
// address to offer instead.
struct PlanCase
{
    const char *name;
    std::vector<std::string> items; // CP932
    QueryForm form;
    SearchKind kind;
    WebSearchAction expected;
};

const std::vector<PlanCase> &planCases()
{
    // Google opens whatever the language. PubMed opens only when the joined query counts as
    // English, and otherwise prompts with a Google address made from the same items and form.
    // "COVID-19" therefore opens PubMed in the UTF-8 form but prompts in the Shift_JIS form, where
    // its hyphen is escaped. An empty list counts as English and opens.
    const std::string heart = fromUtf8("心不全");
    static const std::vector<PlanCase> cases = {
        { "GoogleNeverAsks", { heart }, QueryForm::Utf8, SearchKind::Google,
            OpenAddress { GoogleUtf8Prefix + "%E5%BF%83%E4%B8%8D%E5%85%A8" + GoogleUtf8Suffix } },
        { "GoogleShiftJis", { heart }, QueryForm::ShiftJis, SearchKind::Google,
            OpenAddress { GoogleShiftJisPrefix + "%90S%95s%91S" + GoogleShiftJisSuffix } },
        { "PubMedEnglish", { "COVID-19" }, QueryForm::Utf8, SearchKind::PubMed,
            OpenAddress { PubMedPrefix + "COVID-19" + PubMedSuffix + "1+Year" } },
        { "PubMedEmptyList", {}, QueryForm::Utf8, SearchKind::PubMed,
            OpenAddress { PubMedPrefix + PubMedSuffix + "1+Year" } },
        { "PubMedJapaneseAsksWithGoogleAddress", { "heart failure", heart }, QueryForm::Utf8,
            SearchKind::PubMed,
            PromptFirst {
                GoogleUtf8Prefix + "heart+failure+%E5%BF%83%E4%B8%8D%E5%85%A8" + GoogleUtf8Suffix } },
        { "PubMedShiftJisHyphenAsks", { "COVID-19" }, QueryForm::ShiftJis, SearchKind::PubMed,
            PromptFirst { GoogleShiftJisPrefix + "COVID%2d19" + GoogleShiftJisSuffix } },
        { "PubMedShiftJisPercentTakesTheShiftJisQuery", { heart, "100%" }, QueryForm::ShiftJis,
            SearchKind::PubMed,
            OpenAddress { PubMedPrefix + "%90S%95s%91S+100%25" + PubMedSuffix + "1+Year" } },
    };
    return cases;
}

class PlanWebSearchTest : public ::testing::TestWithParam<PlanCase>
{
};

TEST_P(PlanWebSearchTest, Action)
{
    const PlanCase &c = GetParam();
    // The period is the same for every case and shows up only in the PubMed addresses.
    EXPECT_EQ(planWebSearch(c.items, c.form, c.kind, "1+Year"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(WebSearch, PlanWebSearchTest, ::testing::ValuesIn(planCases()),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

TEST(WebSearchPrompt, OkOpensGoogleAndSelectsItCancelDoesNothing)
{
    const PromptFirst prompt { GoogleUtf8Prefix + "%CE%B1" + GoogleUtf8Suffix };
    // The inner parentheses keep the comma in the braces from splitting the macro's arguments.
    EXPECT_EQ(
        answerEnglishOnlyPrompt(prompt, PromptAnswer::Ok), (OpenAddress { prompt.googleAddress, true }));
    EXPECT_EQ(answerEnglishOnlyPrompt(prompt, PromptAnswer::Cancel), std::nullopt);
}

TEST(WebSearchPrompt, Text)
{
    // The message is stored as CP932 and converted here, so it can be compared with a readable
    // literal.
    EXPECT_EQ(ostrel::cp932::toUtf8(EnglishOnlyPrompt),
        "英文以外はPubMedでは検索できません。\r\nGoogleで検索しますか?");
}

// The address reaches the browser as one argument of a new program, which Linux caps at 131072 bytes with
// its terminating NUL.
TEST(WebSearchAddress, AnAddressFitsOneArgumentUpTo131071Bytes)
{
    EXPECT_TRUE(fitsOneArgument(std::string(131071, 'a')));
    EXPECT_FALSE(fitsOneArgument(std::string(131072, 'a')));
    EXPECT_TRUE(fitsOneArgument(""));

    // 4,100 short Japanese items make a query well past it.
    const std::vector<std::string> items(4100, fromUtf8("心不全です"));
    // Each item has five characters of nine escaped bytes each, 45 in all, plus a separator: 4100
    // × 46 − 1 = 188,599 bytes before the prefix. The plan is still an OpenAddress, so whoever
    // opens it has to check the length separately.
    const auto action = planWebSearch(items, QueryForm::Utf8, SearchKind::Google, "No+Limit");
    EXPECT_FALSE(fitsOneArgument(std::get<OpenAddress>(action).address));
    EXPECT_EQ(ostrel::cp932::toUtf8(AddressTooLongMessage),
        "Web検索リストの項目が多すぎるため、検索できません。\r\n項目を減らしてから、もう一度検索してください"
        "。");
}

TEST(SearchKind, SelectorIndex)
{
    EXPECT_EQ(searchKindFromIndex(0), SearchKind::Google);
    EXPECT_EQ(searchKindFromIndex(1), SearchKind::PubMed);
    // Indexes on either side of the range give no kind instead of the nearest one.
    EXPECT_EQ(searchKindFromIndex(-1), std::nullopt);
    EXPECT_EQ(searchKindFromIndex(2), std::nullopt);
}

TEST(PubMedPeriod, EveryLabelGivesItsValue)
{
    const std::pair<const char *, const char *> rows[] = {
        { "30日間", "30+Days" },
        { "60日間", "60+Days" },
        { "90日間", "90+Days" },
        { "180日間", "180+Days" },
        { "1年間", "1+Year" },
        { "2年間", "2+Years" },
        { "5年間", "5+Years" },
        { "10年間", "10+Years" },
        { "制限なし", "No+Limit" },
    };
    // This must stop the test on a mismatch, because the loop uses the row index on PubMedPeriods
    // too. It also means that the rows must keep that table's order.
    ASSERT_EQ(std::size(rows), PubMedPeriods.size());
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].first);
        EXPECT_EQ(PubMedPeriods[i].label, fromUtf8(rows[i].first));
        EXPECT_EQ(PeriodForLabel(fromUtf8(rows[i].first)), rows[i].second);
    }
    EXPECT_EQ(PubMedPeriods.back().value, DefaultPubMedPeriod);
}

TEST(PubMedPeriod, OtherTextMatchesNothing)
{
    // Labels match only as a whole: a trailing space, a shortened label or a period's value in
    // place of its label finds nothing.
    for (const char *text : { "3年間", "", "制限なし ", "1年", "No+Limit" }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(PeriodForLabel(fromUtf8(text)), std::nullopt);
    }
}

TEST(SplitSelectionIntoItems, OneItemPerLineWithBlankLinesAndIndentationDropped)
{
    // After a line break all ASCII white space goes, further breaks included, so in "fever\r\n\r\n
    // cough\r\n" everything between the words vanishes and the final break adds no item. Text
    // before the first break is kept as it is, even when empty, yet an empty selection gives no
    // items at all.
    const struct
    {
        const char *name;
        std::string selected;
        std::vector<std::string> items;
    } cases[] = {
        { "one line", "fever", { "fever" } },
        { "blank lines and indentation between lines", "fever\r\n\r\n  cough\r\n", { "fever", "cough" } },
        { "the first line keeps its leading and every line its trailing white space", "  a \r\nb  ",
            { "  a ", "b  " } },
        { "a leading line break gives an empty first item", "\r\nfever", { "", "fever" } },
        { "nothing selected", "", {} },
        // 表 is 0x95 0x5C; the ideographic space is no white space to drop.
        { "double-byte characters", fromUtf8("表\r\n\u3000表"), { fromUtf8("表"), fromUtf8("\u3000表") } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(splitSelectionIntoItems(c.selected), c.items) << c.name;
}
