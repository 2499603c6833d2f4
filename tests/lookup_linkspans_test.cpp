/*
 * Checks where link names are marked in a CP932 text and how the marks merge into ranges.
 * LinkNameSet finds the spans of all its names, and mergeLinkSpans reduces them to sorted ranges
 * that don't touch. Beside tables of expected spans, two slow and simple functions compute the
 * same results, and random texts compare the fast code with them. The order of marks counts too:
 * name by name in list order, and from left to right within a name.
 */
#include "lookup/linkspans.h"

#include <cstddef>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "store/cp932.h"
#include "testtext.h"

using ostrel::lookup::ByteRange;
using ostrel::lookup::LinkNameSet;
using ostrel::lookup::LinkSpan;
using ostrel::lookup::mergeLinkSpans;
using ostrel::testing::sjis;

namespace ostrel::lookup {

// GoogleTest finds PrintTo through the namespace of its argument, so both overloads must stand in
// ostrel::lookup. Without them a failed comparison would show the raw bytes of the structures.
void PrintTo(const LinkSpan &span, std::ostream *out)
{
    *out << "[" << span.begin << ", " << span.end << ") of name " << span.name;
}

void PrintTo(const ByteRange &range, std::ostream *out)
{
    *out << "[" << range.begin << ", " << range.end << ")";
}

} // namespace ostrel::lookup

namespace {

// The window's procedure, one name after the other, as plainly as it reads: find the name from p at a
// character boundary, ending on one, mark it, go on after it.
std::vector<LinkSpan> literalMarks(std::string_view text, const std::vector<std::string> &names)
{
    // One element more than the text has bytes, because the end of a match may be the end of the
    // text.
    std::vector<bool> boundary(text.size() + 1, false);
    for (std::size_t pos = 0; pos < text.size(); pos += ostrel::cp932::charLength(text, pos))
        boundary[pos] = true;
    // The loop stops before the end, so the end is marked separately. Otherwise no name could
    // match the last characters.
    boundary[text.size()] = true;

    std::vector<LinkSpan> marks;
    for (std::size_t n = 0; n < names.size(); ++n) {
        const std::string &name = names[n];
        // An empty name would be found at p without moving p forward, and the loop below would
        // never end. Its index n is still used up, so the other names keep their place in the
        // list.
        if (name.empty())
            continue;
        std::size_t p = 0;
        for (;;) {
            std::size_t found = std::string_view::npos;
            // The sum is compared with the text size rather than subtracting the name's length,
            // which would wrap round for a name longer than the text.
            for (std::size_t at = p; at + name.size() <= text.size(); ++at) {
                // Both ends have to lie between characters. In 88 9F 88 9F the bytes 9F 88 are
                // found at 1, but that is the middle of the first character, so it is no match.
                if (boundary[at] && boundary[at + name.size()] && text.substr(at, name.size()) == name) {
                    found = at;
                    break;
                }
            }
            if (found == std::string_view::npos)
                break;
            marks.push_back({ found, found + name.size(), n });
            // The search goes on after the mark, so marks of one name can't overlap: "aa" in "aaa"
            // gives only [0, 2). The next name starts again from 0 and may overlap this one.
            p = found + name.size();
        }
    }
    return marks;
}

// The union of the marks, byte by byte.
std::vector<ByteRange> coveredBytes(std::size_t textSize, const std::vector<LinkSpan> &marks)
{
    std::vector<bool> covered(textSize, false);
    for (const LinkSpan &mark : marks) {
        for (std::size_t b = mark.begin; b < mark.end; ++b)
            covered[b] = true;
    }
    std::vector<ByteRange> ranges;
    for (std::size_t b = 0; b < textSize; ++b) {
        if (!covered[b])
            continue;
        // A new range starts only after a gap. With marks [0, 2) and [2, 4) the last range ends at
        // 2 when b is 2, so it is extended, and the result is the single range [0, 4).
        if (ranges.empty() || ranges.back().end != b)
            ranges.push_back({ b, b });
        ranges.back().end = b + 1;
    }
    return ranges;
}

std::vector<LinkSpan> fastMarks(std::string_view text, const std::vector<std::string> &names)
{
    return LinkNameSet(names).markLinkSpans(text);
}

} // namespace

TEST(LinkNameSet, MarksWhatTheLoopPerNameMarks)
{
    const std::string heart = "\x90\x53"; // 心, whose second byte is an 'S'
    const std::string kanjiA = "\x88\x9F"; // 亜, both of whose bytes could lead
    const struct
    {
        const char *what;
        std::vector<std::string> names;
        std::string text;
        std::vector<LinkSpan> marks;
    } cases[] = {
        { "three occurrences", { "ab" }, "ab-ab-ab", { { 0, 2, 0 }, { 3, 5, 0 }, { 6, 8, 0 } } },
        { "a repeated name goes on after each mark", { "ab" }, "ababab",
            { { 0, 2, 0 }, { 2, 4, 0 }, { 4, 6, 0 } } },
        { "a name's own marks never overlap", { "aa" }, "aaa", { { 0, 2, 0 } } },
        { "case matters", { "Na" }, "NA na Na", { { 6, 8, 0 } } },
        { "not from a second byte", { "S" }, heart + "S", { { 2, 3, 0 } } },
        { "not across a character", { "\x9F\x88" }, kanjiA + kanjiA, {} },
        { "a lead byte alone at the end", { "a\x90" }, "a\x90", { { 0, 2, 0 } } },
        { "a name's last lead byte taken by the text's next byte", { "a\x90" }, "a" + heart, {} },
        { "adjacent names", { "ab", "cd" }, "abcd", { { 0, 2, 0 }, { 2, 4, 1 } } },
        { "overlapping names", { "abc", "bcd" }, "abcd", { { 0, 3, 0 }, { 1, 4, 1 } } },
        { "a name inside a longer one, all of the first name first", { sjis("梗塞"), sjis("心筋梗塞") },
            sjis("心筋梗塞と脳梗塞"), { { 4, 8, 0 }, { 12, 16, 0 }, { 0, 8, 1 } } },
        { "an empty name marks nothing", { "", "a" }, "aa", { { 0, 1, 1 }, { 1, 2, 1 } } },
        { "an empty text", { "a" }, "", {} },
        { "no names", {}, "abc", {} },
        { "a name listed twice marks twice", { "ab", "x", "ab" }, "abab",
            { { 0, 2, 0 }, { 2, 4, 0 }, { 0, 2, 2 }, { 2, 4, 2 } } },
        { "a long name is searched whole", { std::string(300, 'x') }, std::string(700, 'x'),
            { { 0, 300, 0 }, { 300, 600, 0 } } },
    };
    // The slow function is held to the same table as the fast one, since the tests further down
    // take its result as the truth.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fastMarks(c.text, c.names), c.marks);
        EXPECT_EQ(literalMarks(c.text, c.names), c.marks);
    }
}

TEST(LinkNameSet, ViewsAndStringsGiveTheSameSet)
{
    const std::vector<std::string> names = { "ab", "b", "" };
    const std::vector<std::string_view> views(names.begin(), names.end());
    EXPECT_EQ(LinkNameSet(views).markLinkSpans("abab"), LinkNameSet(names).markLinkSpans("abab"));
    // The empty name is counted although it marks nothing, so the name index in a span remains the
    // position in the list that was passed in.
    EXPECT_EQ(LinkNameSet(views).nameCount(), 3u);
}

// Runs of one character with names that are runs of it: every name ends at every position, the case
// where a walk over all the names ending at a position would be quadratic.
TEST(LinkNameSet, RunsOfOneCharacter)
{
    // Runs once with a single-byte character and once with a double-byte one, where half of the
    // byte positions are not allowed as ends.
    for (const std::string &unit : { std::string("a"), sjis("ア") }) {
        std::vector<std::string> names;
        // The length 1 is listed twice, so two names with equal text must both be marked, each
        // under its own index.
        for (int length : { 1, 2, 3, 5, 8, 13, 64, 200, 1 })
            names.push_back([&] {
                std::string name;
                for (int i = 0; i < length; ++i)
                    name += unit;
                return name;
            }());
        std::string text;
        // 3001 is no multiple of any listed length above 1, so those names leave a rest at the
        // end. The name of 200 characters is marked 15 times and the last character stays free.
        for (int i = 0; i < 3001; ++i)
            text += unit;
        EXPECT_EQ(fastMarks(text, names), literalMarks(text, names));
    }
}

TEST(LinkNameSet, MatchesTheLiteralLoopOnRandomTexts)
{
    // Two lead bytes, two bytes that are also second bytes ('S', '@'), a plain letter and a lone high
    // byte; each run draws from a few of them, so that runs and overlaps are common.
    const std::string alphabet = "aS@\x90\x81\xA0";
    std::mt19937 random(20240611);
    for (int run = 0; run < 3000; ++run) {
        std::string letters;
        // Each letter is kept with a chance of one half. If none is left, "a" steps in, because
        // draw takes a remainder by the number of letters and would otherwise divide by zero.
        for (const char c : alphabet) {
            if (random() % 2)
                letters += c;
        }
        if (letters.empty())
            letters = "a";
        // The length runs from 0 to maxLength, so empty names and empty texts occur as well.
        const auto draw = [&](std::size_t maxLength) {
            std::string s(random() % (maxLength + 1), ' ');
            for (char &c : s)
                c = letters[random() % letters.size()];
            return s;
        };
        std::vector<std::string> names(random() % 8);
        for (std::string &name : names)
            name = draw(5);
        const std::string text = draw(60);

        SCOPED_TRACE(::testing::Message() << "run " << run);
        const std::vector<LinkSpan> expected = literalMarks(text, names);
        const std::vector<LinkSpan> marks = fastMarks(text, names);
        ASSERT_EQ(marks, expected);
        // Compares the merged marks with the union found byte by byte, so merging is also tried on
        // unsorted and overlapping spans.
        ASSERT_EQ(mergeLinkSpans(marks), coveredBytes(text.size(), expected));
    }
}

// The spans may come in any order and the name index has no influence on the result. [1, 4), [0,
// 2) and [2, 3) become [0, 4). An empty span such as [1, 1) must neither appear as a range nor
// join its neighbours.
TEST(MergeLinkSpans, UnionOfRanges)
{
    const struct
    {
        const char *what;
        std::vector<LinkSpan> spans;
        std::vector<ByteRange> ranges;
    } cases[] = {
        { "nothing", {}, {} },
        { "disjoint ranges, sorted", { { 6, 8, 0 }, { 0, 2, 1 } }, { { 0, 2 }, { 6, 8 } } },
        { "touching ranges merge", { { 0, 2, 0 }, { 2, 4, 1 } }, { { 0, 4 } } },
        { "overlapping and nested ranges", { { 1, 4, 0 }, { 0, 2, 1 }, { 2, 3, 2 } }, { { 0, 4 } } },
        { "the same range twice", { { 3, 5, 0 }, { 3, 5, 1 } }, { { 3, 5 } } },
        { "an empty range adds nothing", { { 0, 1, 0 }, { 1, 1, 1 }, { 2, 3, 0 } }, { { 0, 1 }, { 2, 3 } } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mergeLinkSpans(c.spans), c.ranges);
    }
}
