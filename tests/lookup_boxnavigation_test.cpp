/*
 * Checks how far a box must scroll to bring the next or previous marker line to its top. A list of
 * lines is handed to stepDown and stepUp through a reader callback, and the signed distance they
 * return is compared with a table. The callback also records how far down it was asked to read,
 * which bounds the work of a step. A last test splits raw text into lines and start offsets, so
 * that nextParagraphMarker, which works on byte offsets, can be held against stepDown, which works
 * on line numbers.
 */
#include "lookup/boxnavigation.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testtext.h"

using ostrel::lookup::LineMarker;
using ostrel::lookup::LineReader;
using ostrel::lookup::stepDown;
using ostrel::lookup::stepUp;
using ostrel::testing::sjis;

namespace {

// A box's lines, recording the furthest line read.
struct Lines
{
    std::vector<std::string> lines;
    // Mutable because reader() is const, and so is the object its callback writes through. -1
    // means that no line has been read.
    mutable int furthest = -1;

    // The callback holds a pointer to this object, so the object must outlive it.
    LineReader reader() const
    {
        return [this](int i) -> std::optional<std::string> {
            // Recorded before the range check, so a request past the last line counts as a read
            // too.
            furthest = std::max(furthest, i);
            if (i < 0 || i >= static_cast<int>(lines.size()))
                return std::nullopt;
            return lines[static_cast<std::size_t>(i)];
        };
    }
};

struct StepCase
{
    const char *name;
    LineMarker marker;
    bool down;
    // The line shown first in the box. The expected scroll is relative to it: positive moves down,
    // negative up, and 0 stays.
    int top;
    int scroll;
};

} // namespace

TEST(BoxNavigation, ParagraphAndIndexSteps)
{
    // Paragraphs start on lines 0, 4 and 9; line 12 follows two blank lines.
    const Lines content { { "p1", "a", "b", "", "p2", "c", "d", "e", "", "p3", "", "", "p4", "f" } };
    const Lines index { { sjis("▼a"), sjis("    ├─x"), sjis("    │   ├─y"), sjis("▼b"), sjis("    ├─z"),
        sjis("    │   ├─w") } };
    const StepCase contentCases[] = {
        { "down from the first line", LineMarker::Paragraph, true, 0, 4 },
        { "down from a marker goes to the next", LineMarker::Paragraph, true, 4, 5 },
        { "two blank lines separate like one", LineMarker::Paragraph, true, 9, 3 },
        { "down past the last marker does nothing", LineMarker::Paragraph, true, 12, 0 },
        { "down from inside a paragraph", LineMarker::Paragraph, true, 6, 3 },
        { "up from a marker goes to the previous", LineMarker::Paragraph, false, 9, -5 },
        { "up with no marker above goes to the first line", LineMarker::Paragraph, false, 4, -4 },
        { "up from inside a paragraph", LineMarker::Paragraph, false, 11, -2 },
        { "up from the first line", LineMarker::Paragraph, false, 0, 0 },
    };
    for (const StepCase &c : contentCases) {
        const int scroll = c.down ? stepDown(content.reader(), c.marker, c.top)
                                  : stepUp(content.reader(), c.marker, c.top);
        EXPECT_EQ(scroll, c.scroll) << c.name;
    }
    const StepCase indexCases[] = {
        { "top categories only", LineMarker::TopCategory, true, 0, 3 },
        { "no top category below", LineMarker::TopCategory, true, 3, 0 },
        { "up to the previous top category", LineMarker::TopCategory, false, 4, -1 },
        { "first level only, not deeper", LineMarker::FirstLevel, true, 1, 3 },
        { "first level from the top", LineMarker::FirstLevel, true, 0, 1 },
        { "first level up, skipping deeper lines", LineMarker::FirstLevel, false, 5, -1 },
        { "no first level above goes to the first line", LineMarker::FirstLevel, false, 1, -1 },
    };
    for (const StepCase &c : indexCases) {
        const int scroll
            = c.down ? stepDown(index.reader(), c.marker, c.top) : stepUp(index.reader(), c.marker, c.top);
        EXPECT_EQ(scroll, c.scroll) << c.name;
    }
}

TEST(BoxNavigation, ReadsOnlyTheLinesTheAnswerNeeds)
{
    Lines content;
    for (int i = 0; i < 1000; ++i)
        content.lines.push_back(i % 10 == 0 ? "" : "text");
    EXPECT_EQ(stepDown(content.reader(), LineMarker::Paragraph, 5), 6);
    EXPECT_EQ(content.furthest, 11);
    // Reset, since the reader only ever raises the mark.
    content.furthest = -1;
    // 500 - 9 = 491, the line after the blank 490. The furthest read is 499, so the starting line
    // itself is not asked for.
    EXPECT_EQ(stepUp(content.reader(), LineMarker::Paragraph, 500), -9);
    EXPECT_EQ(content.furthest, 499);
}

// The paragraph found in the text is the one stepDown finds on the lines of that text (one line per
// paragraph), from every line, whatever line breaks the text has; a lead byte swallows the byte after it.
TEST(BoxNavigation, TheNextParagraphInTheTextIsTheOneTheLinesGive)
{
    const std::string texts[] = {
        "p1\r\na\r\n\r\np2\r\nb\r\n\r\n\r\np3\r\n",
        "\r\nafter a blank first line\r\nx\r\n",
        "lone\rbreaks\r\rand\n\nfeeds\n\r\nmixed\r\n",
        "no paragraph\r\nbelow\r\n",
        "ends blank\r\n\r\n",
        "",
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(text);
        // The lines and the offset each starts at.
        Lines lines;
        // Kept the same length as the lines: each break adds the start of the line that follows.
        // Text ending in a break therefore has a last empty line starting at text.size(), and
        // empty text has one empty line.
        std::vector<std::size_t> starts { 0 };
        for (std::size_t pos = 0; pos <= text.size();) {
            const std::size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
            lines.lines.push_back(text.substr(pos, end - pos));
            if (end == text.size())
                break;
            // A CR LF pair is one break; a lone CR or LF is one as well, so "\r\r" encloses a
            // blank line.
            pos = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
            starts.push_back(pos);
        }
        for (int top = 0; top < static_cast<int>(lines.lines.size()); ++top) {
            const int scroll = stepDown(lines.reader(), LineMarker::Paragraph, top);
            const std::size_t found = ostrel::lookup::nextParagraphMarker(text, starts[top]);
            EXPECT_EQ(found, scroll == 0 ? std::string::npos : starts[top + scroll]) << top;
        }
    }
    // "\x81\r" is one character: no line break, so no blank line before "p".
    EXPECT_EQ(ostrel::lookup::nextParagraphMarker("a\r\n\x81\r\np", 0), std::string::npos);
    EXPECT_EQ(ostrel::lookup::nextParagraphMarker("a\r\n\r\np", 0), 5u);
    // From inside a paragraph (a wrapped line's start), as from its start.
    EXPECT_EQ(ostrel::lookup::nextParagraphMarker("abcdef\r\n\r\np", 3), 10u);
}
