/*
 * Checks the byte search over stored contents, the search for hits inside one text, and the steps
 * up and down through those hits. Expected results come from hand-written tables and scripts, or
 * from plain models: std::string::find for the listing and referenceStep for the steps. The state
 * of stepping lives in HitStepFlags, which a call reads and may change, so a step depends on the
 * calls before it and on the box's top line. The step functions come in two forms, one given the
 * line of every hit and one asking for lines through a callback, and both must agree.
 */
#include "lookup/fulltext.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "store/cp932.h"
#include "store/dictionarystore.h"
#include "testtext.h"

using namespace std::string_literals;
using ostrel::cp932::fromUtf8;
using ostrel::lookup::findHitLines;
using ostrel::lookup::HitStep;
using ostrel::lookup::HitStepFlags;
using ostrel::lookup::listFullTextTitles;
using ostrel::store::DictionaryStore;

using ostrel::testing::strings;

namespace {

// One entry to load. makeUnique goes to StoreEntry as its fourth argument; the second "b" passes
// false, and the listings expect both entries of that title.
struct Stored
{
    std::string title;
    std::string content;
    bool makeUnique = true;
};

// Loaded out of title order, so that the listing's order is seen to come from the titles.
const Stored ListingFixture[] = {
    { "c", "sodium Na" },
    { "b", "Na and K" },
    { "a", "NA only" },
    { "b", "also Na", false },
    { "d", "" },
    { "e", "\x82\xA0\x82\xA2" }, // あい
    { "f", std::string(300, 'x') + "yz" },
};

} // namespace

TEST(ListFullTextTitles, ListsEveryMatchingEntryInTitleOrder)
{
    DictionaryStore store;
    for (const Stored &entry : ListingFixture)
        store.StoreEntry(entry.title, entry.content, "cat", entry.makeUnique, false);

    // The listing compares bytes and ignores character boundaries: A0 82 is found at offset 1 of
    // 82 A0 82 A2. findHitLines is tested below with the same bytes and finds nothing, because
    // there hits are whole characters.
    const struct
    {
        const char *name;
        std::string term;
        std::vector<std::string> titles;
    } cases[] = {
        { "a title stored twice is listed once per matching entry", "Na", { "b", "b", "c" } },
        { "the search is case-sensitive", "NA", { "a" } },
        { "an empty term lists every entry, empty contents too", "", { "a", "b", "b", "c", "d", "e", "f" } },
        { "a match may start on the second byte of a character", "\xA0\x82", { "e" } },
        { "a term longer than every content", std::string(400, 'x'), {} },
        { "a long term is matched whole, not by its first 255 bytes", std::string(300, 'x') + "yq", {} },
        { "a long term that does occur", std::string(299, 'x') + "yz", { "f" } },
        { "no content holds the term", "zzz", {} },
    };
    for (const auto &c : cases)
        EXPECT_EQ(strings(listFullTextTitles(store, c.term)), c.titles) << c.name;
}

TEST(ListFullTextTitles, AgreesWithAPlainFindAtEveryLengthAndPosition)
{
    // Contents of every length up to a few blocks, over an alphabet that holds a CP932 lead byte, so
    // partial matches, matches in the last bytes and matches starting on a second byte all occur.
    const std::string alphabet = "ab\x82\xA0";
    std::mt19937 random(7);
    const auto randomText = [&](std::size_t length) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i)
            text += alphabet[random() % alphabet.size()];
        return text;
    };
    DictionaryStore store;
    std::vector<std::string> contents;
    // Lengths 0 to 79, eight of each, make 640 contents of 25,280 bytes together. Even a
    // seven-byte term, one of 16,384 over this alphabet, has a fair chance to occur.
    for (std::size_t length = 0; length < 80; ++length) {
        for (int copy = 0; copy < 8; ++copy) {
            contents.push_back(randomText(length));
            char title[16];
            // Zero-padded numbers make title order the order of storing. The expected list is
            // gathered in storing order, and entries()[i] is taken as the entry of contents[i], so
            // both rest on this.
            std::snprintf(title, sizeof title, "%06zu", contents.size());
            store.StoreEntry(title, contents.back(), "cat", true, false);
        }
    }
    for (std::size_t termLength = 1; termLength <= 7; ++termLength) {
        for (int copy = 0; copy < 6; ++copy) {
            const std::string term = randomText(termLength);
            std::vector<std::string> expected;
            for (std::size_t i = 0; i < contents.size(); ++i) {
                if (contents[i].find(term) != std::string::npos)
                    expected.push_back(std::string(store.entries()[i].title()));
            }
            EXPECT_EQ(strings(listFullTextTitles(store, term)), expected) << "term of " << termLength;
        }
    }
}

TEST(ListFullTextTitles, LargeStoreSplitIntoRangesListsEveryMatch)
{
    // 24 MB of contents is scanned in ranges on several threads; every entry holding the term is listed,
    // the first and the last included, whichever range it falls in.
    constexpr std::size_t Entries = 3000;
    const std::string term = "\x8C\x8C\x90\xF0"; // 血栓
    DictionaryStore store;
    std::vector<std::string> expected;
    std::mt19937 random(3);
    for (std::size_t i = 0; i < Entries; ++i) {
        std::string content(8000, 'x');
        // The first and last entry are forced to hold the term, as a scan that drops an end of the
        // store would otherwise be noticed only by luck.
        const bool holds = i == 0 || i == Entries - 1 || random() % 7 == 0;
        // The start is at most 8000 - 4 - 1 = 7995, so the four bytes fit and the content keeps
        // its length. The filler shares no byte with the term, so no other match can arise.
        if (holds)
            content.replace(random() % (content.size() - term.size()), term.size(), term);
        char title[16];
        std::snprintf(title, sizeof title, "%06zu", i);
        store.StoreEntry(title, content, "cat", true, false);
        if (holds)
            expected.push_back(title);
    }
    EXPECT_EQ(strings(listFullTextTitles(store, term)), expected);
}

TEST(FindHitLines, FindsNonOverlappingCaseSensitiveMatches)
{
    // 262 bytes. In the last case the near miss and its space take 260 + 3 = 263 bytes, where the
    // first true hit starts; the second follows at 263 + 262 = 525.
    const std::string longTerm = std::string(260, 'x') + "yz";
    const struct
    {
        const char *name;
        std::string text;
        std::string term;
        // Byte offsets of the hits, ascending. In 90 53 53 the S at offset 1 is the second half of
        // 心, so the search has to go on and report 2. In "aaaaa" the second hit starts where the
        // first ends, and the single "a" left at 4 is too short for a third.
        std::vector<int> offsets;
    } cases[] = {
        { "matches do not overlap", "aaaaa", "aa", { 0, 2 } },
        { "the search is case-sensitive", "Na NA Na", "Na", { 0, 6 } },
        { "an empty term finds nothing", "abc", "", {} },
        { "a term longer than the text", "abc", "abcd", {} },
        { "the whole text", "abc", "abc", { 0 } },
        // Hits are characters, as the content box shows them: 心 is 0x90 0x53, an 'S' in its second byte.
        { "no hit on the second byte of a character", "\x82\xA0\x82\xA2", "\xA0\x82", {} },
        { "an ASCII term inside a double-byte character", "\x90\x53 S", "S", { 3 } },
        { "a term that ends inside a character", "a\x90\x53", "a\x90", {} },
        { "a false match does not hide the true one after it", "\x90\x53\x53", "\x53", { 2 } },
        { "a run of lead-byte pairs", "\x90\x90\x90\x90\x90\x90", "\x90\x90", { 0, 2, 4 } },
        { "matches far into a long text, the last at its very end",
            std::string(40, '-') + "Na" + std::string(20, '-') + "Na", "Na", { 40, 62 } },
        { "a long term is matched whole", std::string(260, 'x') + "yq " + longTerm + longTerm, longTerm,
            { 263, 525 } },
    };
    const auto offsetAsLine = [](std::size_t offset) { return static_cast<int>(offset); };
    for (const auto &c : cases) {
        EXPECT_EQ(findHitLines(c.text, c.term, offsetAsLine), c.offsets) << c.name;
        // findHits has to find the same places as half-open ranges: "aa" in "aaaaa" gives { 0, 2 }
        // and { 2, 4 }. The ends can be computed from the term's length because this search
        // matches byte for byte.
        std::vector<ostrel::lookup::HitRange> ranges;
        for (const int at : c.offsets)
            ranges.emplace_back(at, at + c.term.size());
        EXPECT_EQ(ostrel::lookup::findHits(c.text, c.term), ranges) << c.name;
    }
}

TEST(FindHitLines, ReportsTheLineOfEachMatch)
{
    const std::string text = "Na\nx Na\n\nNa Na";
    const auto lineOf = [&](std::size_t offset) {
        return static_cast<int>(std::count(text.begin(), text.begin() + offset, '\n'));
    };
    EXPECT_EQ(findHitLines(text, "Na", lineOf), (std::vector<int> { 0, 1, 3, 3 }));
}

namespace {

enum class Action {
    Next, // "↓"
    Previous, // "↑"
    Choose, // a candidate is chosen: its content is shown from the top
    ChangeTerm, // the term edit now holds the second term
    ListFullText, // a full-text search is run
};

struct Step
{
    Action action;
    std::string label; // UTF-8 for reading; the label itself is CP932
    int scroll = 0;
    std::optional<std::size_t> current = std::nullopt; // the hit the step stands at, where checked
};

constexpr std::size_t None = ostrel::lookup::NoHit;

enum class Shown {
    BeforeAnyFullTextSearch,
    ByTyping, // after a full-text search, without choosing a candidate since
    ByChoice, // a candidate of a full-text search was chosen
};

// hits holds one line number per hit in ascending order, repeated when hits share a line, so its
// indexes are the hit numbers less one.
struct Script
{
    const char *name;
    std::vector<int> hits;
    std::vector<int> hitsOfSecondTerm;
    Shown shown;
    int startTop;
    std::vector<Step> steps;
};

const std::string Result = "全文検索結果：";
const std::string End = "最後まで検索しました";
const std::string Start = "文章の先頭です";

// The content box: scrolling stops at its first line.
void runScript(const Script &script)
{
    HitStepFlags flags;
    flags.fullTextListed = script.shown != Shown::BeforeAnyFullTextSearch;
    if (script.shown == Shown::ByChoice)
        ostrel::lookup::restartHitSteps(flags);
    int top = script.startTop;
    const std::vector<int> *hits = &script.hits;
    for (std::size_t i = 0; i < script.steps.size(); ++i) {
        const Step &step = script.steps[i];
        // Stays at its defaults for the actions that call no step function, and the checks after
        // the switch still run on it.
        HitStep result;
        switch (step.action) {
        case Action::Next:
            result = ostrel::lookup::nextHit(flags, *hits, top);
            break;
        case Action::Previous:
            result = ostrel::lookup::previousHit(flags, *hits, top);
            break;
        case Action::Choose:
            ostrel::lookup::restartHitSteps(flags);
            top = 0;
            break;
        case Action::ChangeTerm:
            hits = &script.hitsOfSecondTerm;
            break;
        case Action::ListFullText:
            flags.fullTextListed = true;
            break;
        }
        EXPECT_EQ(result.label, fromUtf8(step.label)) << script.name << ", step " << i + 1;
        EXPECT_EQ(result.scroll, step.scroll) << script.name << ", step " << i + 1;
        if (step.current) {
            EXPECT_EQ(result.current, *step.current) << script.name << ", step " << i + 1;
        }
        top = std::max(top + result.scroll, 0);
    }
}

using Act = Action;

const Script Scripts[] = {
    { "two hits on line 0, three on line 5, one on line 12", { 0, 0, 5, 5, 5, 12 }, {}, Shown::ByChoice, 0,
        {
            // Down stands at the first hit of the line it names, up at the last.
            { Act::Next, Result + "1 and 2/6", 0, 0 },
            { Act::Next, Result + "3 and 4 and 5/6", 5, 2 },
            { Act::Next, Result + "6/6", 7, 5 },
            { Act::Next, End, 0, None },
            { Act::Previous, Result + "6/6", 0, 5 },
            { Act::Previous, Result + "3 and 4 and 5/6", -7, 4 },
            { Act::Previous, Result + "1 and 2/6", -5, 1 },
            { Act::Previous, Start, 0, None },
            { Act::Next, Result + "1 and 2/6", 0, 0 },
        } },
    { "no hits, the box scrolled down by the user", {}, {}, Shown::ByTyping, 3,
        {
            { Act::Next, End, 0, None },
            { Act::Previous, Result + "0/0", -3, None },
            { Act::Previous, Start, 0 },
            { Act::Next, End, 0 },
        } },
    { "one hit below the first line", { 3 }, {}, Shown::ByChoice, 0,
        {
            { Act::Next, Result + "1/1", 3 },
            { Act::Next, End, 0 },
            { Act::Previous, Result + "1/1", 0 },
            { Act::Previous, Start, -3 },
            { Act::Next, Result + "1/1", 3 },
        } },
    { "one hit on the first line", { 0 }, {}, Shown::ByChoice, 0,
        {
            { Act::Next, Result + "1/1", 0 },
            { Act::Next, End, 0 },
            { Act::Previous, Result + "1/1", 0 },
            { Act::Previous, Start, 0 },
            { Act::Next, Result + "1/1", 0 },
        } },
    { "choosing a candidate reports its first-line hits again", { 0, 0, 5, 5, 5, 12 }, {}, Shown::ByChoice, 0,
        {
            { Act::Next, Result + "1 and 2/6", 0 },
            { Act::Next, Result + "3 and 4 and 5/6", 5 },
            { Act::Choose, "", 0 },
            { Act::Next, Result + "1 and 2/6", 0 },
            { Act::Next, Result + "3 and 4 and 5/6", 5 },
        } },
    { "choosing a candidate keeps the end reached: up goes to the last hit", { 0, 0, 5, 5, 5, 12 }, {},
        Shown::ByChoice, 0,
        {
            { Act::Next, Result + "1 and 2/6", 0 },
            { Act::Next, Result + "3 and 4 and 5/6", 5 },
            { Act::Next, Result + "6/6", 7 },
            { Act::Next, End, 0 },
            { Act::Choose, "", 0 },
            { Act::Previous, Result + "6/6", 12 },
        } },
    { "content shown by typing: the hits on the top line are skipped", { 0, 0, 5, 5, 5, 12 }, {},
        Shown::ByTyping, 5,
        {
            { Act::Next, Result + "6/6", 7 },
            { Act::Previous, Result + "3 and 4 and 5/6", -7 },
            { Act::Previous, Result + "1 and 2/6", -5 },
            { Act::Previous, Start, 0 },
            { Act::Next, Result + "1 and 2/6", 0 },
        } },
    { "content shown by typing: hits on line 0 are not reported without a choice", { 0, 4 }, {},
        Shown::ByTyping, 0,
        {
            { Act::Next, Result + "2/2", 4 },
        } },
    { "the term changes between steps", { 0, 0, 5, 5, 5, 12 }, { 2, 9 }, Shown::ByChoice, 0,
        {
            { Act::Next, Result + "1 and 2/6", 0 },
            { Act::Next, Result + "3 and 4 and 5/6", 5 },
            { Act::ChangeTerm, "", 0 },
            { Act::Next, Result + "2/2", 4, 1 },
            { Act::Previous, Result + "1/2", -7, 0 },
            { Act::Next, Result + "2/2", 7 },
            { Act::Next, End, 0 },
        } },
    { "the end reached under one term, then up under another", { 0, 0, 5, 5, 5, 12 }, { 2, 9 },
        Shown::ByChoice, 0,
        {
            { Act::Next, Result + "1 and 2/6", 0 },
            { Act::Next, Result + "3 and 4 and 5/6", 5 },
            { Act::Next, Result + "6/6", 7 },
            { Act::Next, End, 0 },
            { Act::ChangeTerm, "", 0 },
            { Act::Previous, Result + "2/2", -3 },
        } },
    { "the steps do nothing until a full-text search has run", { 4 }, {}, Shown::BeforeAnyFullTextSearch, 0,
        {
            { Act::Next, "", 0 },
            { Act::Previous, "", 0 },
            { Act::ListFullText, "", 0 },
            { Act::Previous, Start, 0 },
            { Act::Next, Result + "1/1", 4 },
        } },
};

} // namespace

TEST(HitSteps, FollowTheScripts)
{
    for (const Script &script : Scripts)
        runScript(script);
}

TEST(HitSteps, ContentIsPaddedOncePerChoice)
{
    HitStepFlags flags;
    EXPECT_FALSE(ostrel::lookup::takeContentPad(flags));
    ostrel::lookup::restartHitSteps(flags);
    EXPECT_TRUE(ostrel::lookup::takeContentPad(flags));
    EXPECT_FALSE(ostrel::lookup::takeContentPad(flags));
    ostrel::lookup::restartHitSteps(flags);
    EXPECT_TRUE(ostrel::lookup::takeContentPad(flags));
}

namespace {

// The steps as the rules read, over every hit's line: down to the first hit below the top line (the
// first-line hits once after a choice), up to the last hit above it, the others on its line counted in.
HitStep referenceStep(HitStepFlags &flags, bool down, const std::vector<int> &lines, int top)
{
    const std::size_t n = lines.size();
    const auto label = [n](std::size_t first, std::size_t last) {
        std::string text = Result;
        for (std::size_t k = first; k <= last; ++k)
            text += (k == first ? "" : " and ") + std::to_string(k);
        return fromUtf8(text + "/" + std::to_string(n));
    };
    // Together with lastOn, widens a hit to the whole run on its line; in those same hits
    // firstOn(4) is 2 and lastOn(2) is 4.
    const auto firstOn = [&](std::size_t i) {
        while (i > 0 && lines[i - 1] == lines[i])
            --i;
        return i;
    };
    const auto lastOn = [&](std::size_t i) {
        while (i + 1 < n && lines[i + 1] == lines[i])
            ++i;
        return i;
    };
    if (!flags.fullTextListed)
        return {};
    if (down) {
        if (n > 0 && lines[0] == 0 && flags.firstHitPending) {
            flags.firstHitPending = false;
            return { label(1, lastOn(0) + 1), 0, 0 };
        }
        // The comparison is strict, so hits on the top line itself are passed over; the index
        // returned is the first hit of its line.
        for (std::size_t i = 0; i < n; ++i)
            if (lines[i] > top)
                return { label(i + 1, lastOn(i) + 1), lines[i] - top, i };
        flags.hitEndReached = true;
        return { fromUtf8(End), 0 };
    }
    // The end is remembered for one step up, which goes to the last hit wherever the top line is,
    // so a hit on the top line is named again rather than passed over. The case without hits comes
    // first because n - 1 would wrap around.
    if (flags.hitEndReached) {
        flags.hitEndReached = false;
        if (n == 0)
            return { fromUtf8(Result + "0/0"), -top };
        return { label(firstOn(n - 1) + 1, n), lines[n - 1] - top, n - 1 };
    }
    // Tests before it decrements, since an unsigned index cannot go below 0. The first hit met
    // above the top line is the last on its line, so the label only needs firstOn to widen it.
    for (std::size_t i = n; i-- > 0;)
        if (lines[i] < top)
            return { label(firstOn(i) + 1, i + 1), lines[i] - top, i };
    flags.firstHitPending = true;
    return { fromUtf8(Start), -top };
}

// Lines that never decrease, with runs of hits on one line and gaps between them.
std::vector<int> randomHitLines(std::mt19937 &random, std::size_t count)
{
    std::vector<int> lines;
    int line = static_cast<int>(random() % 3);
    for (std::size_t i = 0; i < count; ++i) {
        lines.push_back(line);
        if (random() % 3 == 0)
            line += 1 + static_cast<int>(random() % 4);
    }
    return lines;
}

} // namespace

// Asked for the lines of the hits one at a time, from any hint of where the top line's hits are, a step is
// the one the rules give over every hit's line, flags included.
TEST(HitSteps, AskingForLinesFromAnyHintGivesTheStepOfAllLines)
{
    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round) {
        const std::vector<int> lines = randomHitLines(random, random() % 12);
        // Goes two lines past the last hit, so tops on it and below it are tried too.
        const int lastLine = lines.empty() ? 3 : lines.back() + 2;
        for (int top = 0; top <= lastLine; ++top) {
            // A hint may be wrong: it runs over every hit and to two values past the last one, and
            // must not change the result.
            for (std::size_t near = 0; near <= lines.size() + 1; ++near) {
                for (int state = 0; state < 16; ++state) {
                    // Bit 0 sets fullTextListed, bit 1 firstHitPending, bit 2 hitEndReached and
                    // bit 3 the direction. State 13 = 8 + 4 + 1 is thus a step down in a listed
                    // search whose end was reached.
                    HitStepFlags flags { (state & 1) != 0, false, (state & 2) != 0, (state & 4) != 0 };
                    const bool down = (state & 8) != 0;
                    HitStepFlags expectedFlags = flags;
                    const HitStep expected = referenceStep(expectedFlags, down, lines, top);
                    // at() throws for a hit that does not exist, so a step that asks past the list
                    // fails the test.
                    const auto lineOf = [&](std::size_t hit) { return lines.at(hit); };
                    const HitStep step = down
                        ? ostrel::lookup::nextHit(flags, lines.size(), lineOf, top, near)
                        : ostrel::lookup::previousHit(flags, lines.size(), lineOf, top, near);
                    const auto where = testing::Message()
                        << "round " << round << ", top " << top << ", near " << near << ", state " << state;
                    ASSERT_EQ(step.label, expected.label) << where;
                    ASSERT_EQ(step.scroll, expected.scroll) << where;
                    ASSERT_EQ(step.current, expected.current) << where;
                    // A wrong flag would show only in a later step, so the flags are compared too.
                    ASSERT_EQ(flags.firstHitPending, expectedFlags.firstHitPending) << where;
                    ASSERT_EQ(flags.hitEndReached, expectedFlags.hitEndReached) << where;
                }
            }
        }
    }
}

// A step asks for a few lines, not for all of 10,000 hits': each line the box has not laid out yet costs
// the layout of the text up to it. Hits lie three to a line, on every other line.
TEST(HitSteps, AStepAsksForTheLinesAroundTheTopLineOnly)
{
    constexpr std::size_t Count = 10'000;
    const auto lineOf = [](std::size_t hit) { return static_cast<int>(hit / 3 * 2); };
    const auto firstOnOrBelow = [](int line) { return static_cast<std::size_t>((line + 1) / 2 * 3); };
    struct Case
    {
        const char *name;
        bool down;
        bool firstHitPending;
        bool hitEndReached;
        int top;
        bool hinted; // near names the first hit on or below the top line; else near is 0
        std::size_t mostAsked;
    };
    const Case cases[] = {
        { "down from a content just chosen", true, true, false, 0, false, 4 },
        { "down near the start", true, false, false, 20, false, 24 },
        { "down near the start, hinted", true, false, false, 20, true, 8 },
        { "down in the middle, hinted", true, false, false, 3'334, true, 8 },
        { "down between two hit lines, hinted", true, false, false, 3'335, true, 8 },
        { "up near the start", false, false, false, 20, false, 24 },
        { "up in the middle, hinted", false, false, false, 3'334, true, 8 },
        { "up past the end", false, false, true, 6'666, true, 4 },
        { "down past the last hit, hinted", true, false, false, 6'666, true, 4 },
    };
    for (const Case &c : cases) {
        HitStepFlags flags { true, false, c.firstHitPending, c.hitEndReached };
        std::vector<std::size_t> asked;
        const auto counting = [&](std::size_t hit) {
            asked.push_back(hit);
            return lineOf(hit);
        };
        const std::size_t near = c.hinted ? firstOnOrBelow(c.top) : 0;
        const HitStep step = c.down ? ostrel::lookup::nextHit(flags, Count, counting, c.top, near)
                                    : ostrel::lookup::previousHit(flags, Count, counting, c.top, near);
        // The expected step comes from the form that takes all lines, with flags of its own
        // because the first call may have changed the others.
        std::vector<int> all(Count);
        for (std::size_t hit = 0; hit < Count; ++hit)
            all[hit] = lineOf(hit);
        HitStepFlags allFlags { true, false, c.firstHitPending, c.hitEndReached };
        const HitStep expected = c.down ? ostrel::lookup::nextHit(allFlags, all, c.top)
                                        : ostrel::lookup::previousHit(allFlags, all, c.top);
        EXPECT_EQ(step.label, expected.label) << c.name;
        EXPECT_EQ(step.scroll, expected.scroll) << c.name;
        EXPECT_LE(asked.size(), c.mostAsked) << c.name;
        // Sorting brings equal hits together, so adjacent_find sees a hit asked for twice.
        std::sort(asked.begin(), asked.end());
        EXPECT_EQ(std::adjacent_find(asked.begin(), asked.end()), asked.end())
            << c.name << ": a line asked twice";
    }
}

TEST(HitSteps, TheHitFromAnOffsetIsTheFirstStartingThere)
{
    const std::vector<ostrel::lookup::HitRange> hits { { 2, 4 }, { 4, 6 }, { 9, 11 } };
    // An offset inside a hit belongs to the next one: 3 lies in { 2, 4 } and gives 1. Past the
    // last start the answer is the number of hits, 3 here and 0 for an empty list.
    const std::pair<std::size_t, std::size_t> cases[] = { { 0, 0 }, { 2, 0 }, { 3, 1 }, { 4, 1 }, { 5, 2 },
        { 9, 2 }, { 10, 3 }, { ostrel::lookup::NoHit, 3 } };
    for (const auto &[offset, hit] : cases)
        EXPECT_EQ(ostrel::lookup::firstHitFrom(hits, offset), hit) << offset;
    EXPECT_EQ(ostrel::lookup::firstHitFrom({}, 5), 0u);
}
