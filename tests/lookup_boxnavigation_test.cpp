/*
 * Checks how far a box scrolls when it jumps to the next or previous marked line. stepDown and
 * stepUp get the text only through a LineReader, a function from line index to text, and return a
 * signed distance from the top line, with 0 for no move. The tests compare those distances and
 * also how far the reader was asked to read.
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
    // Mutable because reader() is const while its function still has to record each index it is
    // asked for.
    mutable int furthest = -1;

    // The function keeps a pointer to this object, so it must not outlive it. An index outside the
    // lines gives nullopt, which is how a step learns that the text has ended.
    LineReader reader() const
    {
        return [this](int i) -> std::optional<std::string> {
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

// Empty lines are at 0, 10, 20 and so on, so paragraphs start at 11, 21 and so on. From 5 the next
// start is 11, a scroll of 6, and nothing beyond 11 is read. From 500 the previous start is 491, a
// scroll of -9.
TEST(BoxNavigation, ReadsOnlyTheLinesTheAnswerNeeds)
{
    Lines content;
    for (int i = 0; i < 1000; ++i)
        content.lines.push_back(i % 10 == 0 ? "" : "text");
    EXPECT_EQ(stepDown(content.reader(), LineMarker::Paragraph, 5), 6);
    EXPECT_EQ(content.furthest, 11);
    // The counter only grows, so it has to be reset, or the 11 of the first step would remain in
    // it. The step up reads no further than 499, the line just above the top.
    content.furthest = -1;
    EXPECT_EQ(stepUp(content.reader(), LineMarker::Paragraph, 500), -9);
    EXPECT_EQ(content.furthest, 499);
}
