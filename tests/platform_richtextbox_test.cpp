// The rich-text box driven as the main window drives it: CP932 texts and byte offsets in, what the widget
// shows and reports out.
#include "platform/richtextbox.h"

#include "boxfeeding.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

using ostrel::platform::RichTextBox;
using ostrel::testing::holdsAll;
using ostrel::testing::notLaidOut;

namespace {

// Gives `box` the size and font of every box of these tests, and shows it.
void showBox(RichTextBox &box)
{
    box.resize(240, 120);
    box.setDisplayFont(QFont(QStringLiteral("Monospace"), 10));
    box.show();
    // A failed ASSERT leaves only this function. Called from SetUp it still keeps the test body
    // from running; called from within a test, the test goes on.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
}

// The format of each character as the document holds it, read from its fragments; line breaks (and the
// cuts of long paragraphs) have none.
std::vector<std::optional<QTextCharFormat>> documentFormats(const RichTextBox &box)
{
    // characterCount() also counts the separator that ends the last paragraph, which is no
    // character of the text, hence the - 1.
    std::vector<std::optional<QTextCharFormat>> formats(
        static_cast<std::size_t>(box.document()->characterCount() - 1));
    for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next()) {
        // Qt may split equally formatted text into several fragments. Spreading them over single
        // characters makes two documents comparable however they were split, and the separators
        // between blocks, which belong to no fragment, stay nullopt.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            for (int p = fragment.position(); p < fragment.position() + fragment.length(); ++p)
                formats[static_cast<std::size_t>(p)] = fragment.charFormat();
        }
    }
    return formats;
}

// The link span the box reports for every byte of its text.
std::vector<std::optional<std::pair<std::size_t, std::size_t>>> linkSpans(const RichTextBox &box)
{
    std::vector<std::optional<std::pair<std::size_t, std::size_t>>> spans;
    // Asks for both bytes of a double-byte character, so a lookup that only works on a character's
    // first byte shows up in the comparison.
    for (std::size_t b = 0; b < box.text932().size(); ++b)
        spans.push_back(box.linkSpanAt(b));
    return spans;
}

// A shown box of a fixed size, so that word wrap and scrolling do not depend on the platform's defaults.
class RichTextBoxTest : public ::testing::Test
{
protected:
    void SetUp() override { showBox(box); }

    // The format the widget draws the character at widget position p with.
    QTextCharFormat formatAt(int p) const
    {
        QTextCursor cursor(box.document());
        // Without a selection a cursor reports the format of the character before it, so the
        // cursor goes behind p. If p is a line break, the cursor lands at the start of the next
        // paragraph, and there Qt reports the character after it unless the paragraph is empty.
        cursor.setPosition(p + 1);
        return cursor.charFormat();
    }

    // The middle of the glyph at widget position p, in viewport coordinates.
    QPoint pointOf(int p) const
    {
        // Takes the middle between the cursor positions before and after the character. Both must
        // be on the same display line, so p must not be a line break or the last character before
        // a wrap.
        QTextCursor cursor(box.document());
        cursor.setPosition(p);
        const QRect left = box.cursorRect(cursor);
        cursor.setPosition(p + 1);
        const QRect right = box.cursorRect(cursor);
        return QPoint((left.left() + right.left()) / 2, left.center().y());
    }

    // GoogleTest builds a new fixture for each test, so text, formats and scroll position do not
    // carry over from one test to the next.
    RichTextBox box;
};

struct MappingCase
{
    const char *name;
    std::string text;
    std::vector<std::size_t> charStarts; // byte offset of each widget position, then the end
    QString shown;
};

TEST_F(RichTextBoxTest, MapsBytesToWidgetPositionsOneCharacterEach)
{
    const MappingCase cases[] = {
        { "empty", "", { 0 }, QString() },
        { "ascii", "abc", { 0, 1, 2, 3 }, QStringLiteral("abc") },
        { "double-byte", "\x82\xA0\x82\xA2", { 0, 2, 4 }, QStringLiteral(u"あい") },
        { "crlf is one break", "a\r\nb", { 0, 1, 3, 4 }, QStringLiteral("a\nb") },
        { "lone cr and lf", "a\rb\nc", { 0, 1, 2, 3, 4, 5 }, QStringLiteral("a\nb\nc") },
        { "lone lead byte at end", "a\x82", { 0, 1, 2 }, QStringLiteral(u"a\uFFFD") },
        { "undefined pair", "x\x85\x40y", { 0, 1, 3, 4 }, QStringLiteral(u"x\uFFFDy") },
        { "lead byte takes the cr", "\x82\r\n", { 0, 2, 3 }, QStringLiteral(u"\uFFFD\n") },
        { "control characters, a NUL shown as U+FFFD", std::string("a\0b\t\f", 5), { 0, 1, 2, 3, 4, 5 },
            QString::fromUtf16(u"a\uFFFDb\t\f", 5) },
    };
    for (const MappingCase &c : cases) {
        SCOPED_TRACE(c.name);
        box.setText932(c.text);
        EXPECT_EQ(box.toPlainText(), c.shown);
        const int count = static_cast<int>(c.charStarts.size()) - 1;
        EXPECT_EQ(box.document()->characterCount(), count + 1) << "one document position per character";
        for (int p = 0; p <= count; ++p)
            EXPECT_EQ(box.toByteOffset(p), c.charStarts[static_cast<std::size_t>(p)]) << "position " << p;
        // Every byte maps to the character it belongs to; past the end is the end.
        int expected = 0;
        for (std::size_t b = 0; b < c.text.size(); ++b) {
            while (c.charStarts[static_cast<std::size_t>(expected) + 1] <= b)
                ++expected;
            EXPECT_EQ(box.toWidgetPosition(b), expected) << "byte " << b;
        }
        EXPECT_EQ(box.toWidgetPosition(c.text.size()), count);
        EXPECT_EQ(box.toWidgetPosition(c.text.size() + 5), count);
        EXPECT_EQ(box.toByteOffset(count + 5), c.text.size());
    }
}

TEST_F(RichTextBoxTest, KeepsTheBytesGivenWhateverTheWidgetShows)
{
    // An undefined pair, a two-byte break, a lone carriage return and a lone lead byte: the widget
    // shows the first and last as the same replacement character and each break alike, so these
    // bytes cannot be rebuilt from what it shows and have to come from the stored text.
    const std::string text = "\x85\x40\x82\xA0\r\nz\r\x82";
    box.setText932(text);
    EXPECT_EQ(box.text932(), text);
    box.selectAll();
    EXPECT_EQ(box.selectedText932(), text);
}

TEST_F(RichTextBoxTest, SettingTheSameTextRunsUpdateThenChange)
{
    // Set before the handlers are connected, so its own signals are not recorded.
    box.setText932("abc");
    std::vector<std::string> events;
    QObject::connect(
        &box, &RichTextBox::updated, &box, [&] { events.push_back("updated " + box.text932()); });
    QObject::connect(
        &box, &RichTextBox::changed, &box, [&] { events.push_back("changed " + box.text932()); });

    box.setText932("abc");
    EXPECT_EQ(events, (std::vector<std::string> { "updated abc", "changed abc" }));
    events.clear();
    box.setText932("xyz");
    // The handlers read text932() while they run, so this also holds that the new text is in place
    // before the first signal goes out.
    EXPECT_EQ(events, (std::vector<std::string> { "updated xyz", "changed xyz" }));
}

TEST_F(RichTextBoxTest, SelectionIsInBytes)
{
    // The literal is split because "b" is a hex digit and would be read as part of \xA0. The bytes
    // are a at 0, あ at 1 and 2, b at 3, the break at 4 and 5, c at 6.
    box.setText932("a\x82\xA0"
                   "b\r\nc");
    box.setSelection932(1, 3);
    EXPECT_EQ(box.selection932(), (std::pair<std::size_t, std::size_t> { 1, 3 }));
    EXPECT_EQ(box.selectedText932(), "\x82\xA0");
    EXPECT_EQ(box.textCursor().selectionStart(), 1);
    EXPECT_EQ(box.textCursor().selectionEnd(), 2);

    // An end inside the line break falls back to its start; npos runs to the end.
    box.setSelection932(2, 5);
    // Both ends fall back: 2 is the second byte of あ and becomes 1, and 5 is the line feed of the
    // break and becomes 4.
    EXPECT_EQ(box.selection932(), (std::pair<std::size_t, std::size_t> { 1, 4 }));
    box.setSelection932(3, RichTextBox::npos);
    EXPECT_EQ(box.selectedText932(), "b\r\nc");
}

TEST_F(RichTextBoxTest, KeyboardSelectsButDoesNotEdit)
{
    box.setText932("\x82\xA0"
                   "bc");
    box.setFocus();
    box.setSelection932(0, 0);
    QTest::keyClick(&box, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(box.selectedText932(), "\x82\xA0");
    // The selection is still there, so in an editable box the first key would replace あ and Delete
    // would then remove more.
    QTest::keyClicks(&box, "xy");
    QTest::keyClick(&box, Qt::Key_Delete);
    EXPECT_EQ(box.toPlainText(), QStringLiteral(u"あbc"));
    EXPECT_EQ(box.text932(),
        "\x82\xA0"
        "bc");
}

TEST_F(RichTextBoxTest, LongLineWrapsIntoConsistentDisplayLines)
{
    std::string paragraph;
    for (int i = 0; i < 30; ++i)
        paragraph += "word" + std::to_string(i) + " \x90\x53\x91\x9F "; // 心臓
    const std::string text = "first\r\n" + paragraph + "\r\nlast";
    box.setText932(text);

    // Asking for the count lays out the whole text, the two short lines as well as the wrapped
    // paragraph between them.
    const int count = box.lineCount();
    ASSERT_GT(count, 4) << "the middle paragraph must wrap";
    EXPECT_EQ(box.lineText932(0), "first");
    EXPECT_EQ(box.lineText932(count - 1), "last");
    EXPECT_EQ(box.lineFromOffset(5), 0) << "the line break belongs to the line it ends";
    EXPECT_EQ(box.lineFromOffset(6), 0);

    std::string joined;
    for (int line = 1; line < count - 1; ++line) {
        SCOPED_TRACE(line);
        const std::size_t start = box.lineStartOffset(line);
        EXPECT_GT(start, box.lineStartOffset(line - 1));
        EXPECT_EQ(box.lineFromOffset(start), line);
        EXPECT_EQ(text.compare(start, box.lineText932(line).size(), box.lineText932(line)), 0);
        // The space at which a line wraps has to stay in that line's text; otherwise the joined
        // lines would be shorter than the paragraph.
        joined += box.lineText932(line);
    }
    EXPECT_EQ(joined, paragraph);
    // Line numbers end at count - 1. Beyond either end the box answers with a value, npos or an
    // empty string, rather than failing.
    EXPECT_EQ(box.lineStartOffset(count), RichTextBox::npos);
    EXPECT_EQ(box.lineText932(-1), "");

    // A wider box needs fewer lines for the same text.
    box.resize(480, 120);
    // The new width makes the earlier line table invalid, so the count must come from a fresh
    // layout.
    EXPECT_LT(box.lineCount(), count);
}

TEST_F(RichTextBoxTest, ScrollsByWholeLines)
{
    // The break after the last line opens one more, empty line, so the 40 texts make 41 display
    // lines, numbered 0 to 40.
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    box.setText932(text);
    QSignalSpy scrolled(&box, &RichTextBox::scrolled);
    QSignalSpy updated(&box, &RichTextBox::updated);
    ASSERT_EQ(box.firstVisibleLine(), 0);

    box.scrollToLine(10);
    EXPECT_EQ(box.firstVisibleLine(), 10);
    EXPECT_EQ(scrolled.count(), 1);
    EXPECT_EQ(updated.count(), 1) << "a scroll is followed by an update";
    box.scrollLines(-3);
    EXPECT_EQ(box.firstVisibleLine(), 7);
    box.scrollLines(2);
    EXPECT_EQ(box.firstVisibleLine(), 9);
    box.scrollLines(-100);
    EXPECT_EQ(box.firstVisibleLine(), 0);
    EXPECT_EQ(box.verticalScrollBar()->value(), 0);

    // Past the end the last page stays full, as far down as the scroll bar goes.
    box.scrollLines(1000);
    EXPECT_EQ(box.verticalScrollBar()->value(), box.verticalScrollBar()->maximum());
    EXPECT_GT(box.firstVisibleLine(), 30);

    // A new text opens at its first line; that is part of setting it, not a scroll.
    scrolled.clear();
    box.setText932(text + "more");
    EXPECT_EQ(box.firstVisibleLine(), 0);
    EXPECT_EQ(scrolled.count(), 0);
}

TEST_F(RichTextBoxTest, AppliedFormatsShowAtTheirPositions)
{
    struct Case
    {
        const char *name;
        RichTextBox::CharFormat format;
        bool bold, italic, underline;
        QColor color;
    };
    // Members left out of a format are unset and leave that attribute alone. The last case holds
    // that a link is drawn blue even over a colour given in the same call.
    const Case cases[] = {
        { "bold", { .bold = true }, true, false, false, QColor() },
        { "italic", { .italic = true }, false, true, false, QColor() },
        { "colour", { .color = QColor(200, 0, 0) }, false, false, false, QColor(200, 0, 0) },
        { "link", { .link = true }, false, false, true, QColor(Qt::blue) },
        { "black link stays blue", { .bold = true, .link = true, .color = QColor(0, 0, 0) }, true, false,
            true, QColor(Qt::blue) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        box.setText932("ab\x82\xA0"
                       "cd");
        box.applyFormat(1, 4, c.format); // "b" and "あ"
        // Bytes 1 to 3 are "b" and the two bytes of あ, which are widget positions 1 and 2;
        // positions 0 and 3 are the neighbours that must stay untouched.
        for (int p : { 1, 2 }) {
            const QTextCharFormat f = formatAt(p);
            EXPECT_EQ(f.fontWeight() == QFont::Bold, c.bold) << "position " << p;
            EXPECT_EQ(f.fontItalic(), c.italic);
            EXPECT_EQ(f.fontUnderline(), c.underline);
            // Without an expected colour this compares the value with itself; the next line is
            // what then checks that no colour was set at all.
            EXPECT_EQ(f.foreground().color(), c.color.isValid() ? c.color : f.foreground().color());
            EXPECT_EQ(f.hasProperty(QTextFormat::ForegroundBrush), c.color.isValid());
        }
        for (int p : { 0, 3 }) {
            // Looks for the property itself, as a weight explicitly set to normal would read the
            // same as one never set.
            EXPECT_FALSE(formatAt(p).hasProperty(QTextFormat::FontWeight)) << "position " << p;
            EXPECT_FALSE(formatAt(p).hasProperty(QTextFormat::ForegroundBrush));
        }
    }
}

TEST_F(RichTextBoxTest, UnlinkingShowsThePlainColourAgain)
{
    box.setText932("abcd");
    box.applyFormat(0, 4, { .color = QColor(0, 128, 0) });
    box.applyFormat(1, 3, { .link = true });
    EXPECT_EQ(formatAt(1).foreground().color(), QColor(Qt::blue));
    // The link's blue lies over the green and does not replace it: the box has to remember the
    // plain colour for as long as the link lasts. Unlinking over a wider range than was linked
    // does no harm to the characters around it.
    box.applyFormat(0, 4, { .link = false });
    EXPECT_EQ(formatAt(1).foreground().color(), QColor(0, 128, 0));
    EXPECT_FALSE(formatAt(1).fontUnderline());
    EXPECT_EQ(box.linkSpanAt(1), std::nullopt);
}

TEST_F(RichTextBoxTest, TouchingLinkMarksFormOneSpan)
{
    box.setText932("xa\x82\xA0"
                   "bcy");
    // The two marks meet at byte 4 and differ in bold, so the document holds them as separate
    // runs. The span looks at the link attribute alone and joins them to 1 to 6, with the end
    // exclusive: byte 6 is already outside.
    box.applyFormat(1, 4, { .bold = true, .link = true });
    box.applyFormat(4, 6, { .bold = false, .link = true });
    const std::pair<std::size_t, std::size_t> span { 1, 6 };
    for (std::size_t b : { 1u, 2u, 3u, 4u, 5u })
        EXPECT_EQ(box.linkSpanAt(b), span) << "byte " << b;
    EXPECT_EQ(box.linkSpanAt(0), std::nullopt);
    EXPECT_EQ(box.linkSpanAt(6), std::nullopt);
    EXPECT_EQ(box.linkSpanAt(100), std::nullopt);
}

TEST_F(RichTextBoxTest, ClearFormatsAndNewTextStartPlain)
{
    box.setText932("abcdef");
    box.applyFormat(0, 6, { .bold = true, .italic = true, .link = true });
    box.clearFormats();
    for (int p = 0; p < 6; ++p) {
        EXPECT_EQ(formatAt(p).fontWeight(), QFont::Normal) << "position " << p;
        EXPECT_FALSE(formatAt(p).fontItalic());
        EXPECT_FALSE(formatAt(p).fontUnderline());
        EXPECT_EQ(box.linkSpanAt(static_cast<std::size_t>(p)), std::nullopt);
    }

    // The next text has the same length, so marks left over from this one would still fit it and
    // show up.
    box.applyFormat(0, 6, { .bold = true, .link = true });
    box.setSelection932(6, 6); // a cursor inside formatted text must not carry its format over
    box.setText932("ghijkl");
    EXPECT_FALSE(formatAt(0).fontUnderline());
    EXPECT_EQ(formatAt(5).fontWeight(), QFont::Normal);
    EXPECT_EQ(box.linkSpanAt(0), std::nullopt);
}

TEST_F(RichTextBoxTest, DisplayFontKeepsTheFormats)
{
    std::string text;
    for (int i = 0; i < 12; ++i)
        text += "name" + std::to_string(i) + " ";
    box.setText932(text);
    box.applyFormat(0, 5, { .bold = true, .link = true });
    const int linesBefore = box.lineCount();

    // The size goes into the document's default font, which lies beneath the character formats.
    // That is why bold, underline and colour survive, while the larger glyphs wrap into more
    // lines.
    box.setDisplayFont(QFont(QStringLiteral("Monospace"), 24));
    EXPECT_EQ(box.document()->defaultFont().pointSize(), 24);
    EXPECT_GT(box.lineCount(), linesBefore);
    EXPECT_EQ(formatAt(0).fontWeight(), QFont::Bold);
    EXPECT_TRUE(formatAt(4).fontUnderline());
    EXPECT_EQ(formatAt(4).foreground().color(), QColor(Qt::blue));
    EXPECT_EQ(box.linkSpanAt(2), (std::pair<std::size_t, std::size_t> { 0, 5 }));
}

TEST_F(RichTextBoxTest, PressOnALinkReportsItsSpan)
{
    // In bytes, "see " is 0 to 3, 心臓 4 to 7, "link" 8 to 11 and " here" 12 to 16, so the reported
    // span is 4 to 12.
    box.setText932("see \x90\x53\x91\x9F"
                   "link here");
    box.applyFormat(4, 8, { .link = true });
    box.applyFormat(8, 12, { .link = true }); // 心臓 + "link": one span
    std::vector<std::tuple<std::size_t, std::size_t, Qt::MouseButton>> presses;
    QObject::connect(&box, &RichTextBox::linkPressed, &box,
        [&](std::size_t start, std::size_t end, Qt::MouseButton button) {
            presses.emplace_back(start, end, button);
        });

    struct Case
    {
        const char *name;
        QPoint point;
        Qt::MouseButton button;
        bool reported;
    };
    // The points are worked out once, before the first click, and hold for all cases because
    // neither text nor layout changes in between.
    const Case cases[] = {
        // Widget positions: "see " 0-3, 心臓 4-5, "link" 6-9, " here" 10-14.
        { "left on the double-byte part", pointOf(4), Qt::LeftButton, true },
        { "left on the ascii part", pointOf(7), Qt::LeftButton, true },
        { "left before the span", pointOf(3), Qt::LeftButton, false },
        { "left after the span", pointOf(10), Qt::LeftButton, false },
        { "left beyond the line end", QPoint(box.viewport()->width() - 5, pointOf(0).y()), Qt::LeftButton,
            false },
        { "middle on the span", pointOf(5), Qt::MiddleButton, false },
        { "right on the span", pointOf(5), Qt::RightButton, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        presses.clear();
        // A scroll area receives its mouse events on the viewport, and pointOf gives viewport
        // coordinates.
        QTest::mouseClick(box.viewport(), c.button, {}, c.point);
        // Comparing the whole list also catches a press that is reported twice, or again on
        // release.
        if (c.reported)
            EXPECT_EQ(presses, (decltype(presses) { { 4, 12, c.button } }));
        else
            EXPECT_TRUE(presses.empty());
    }
}

// The left button follows a link on its release, so that a drag can select text; the right one reports
// the press itself, which the window's popup menu reads.
TEST_F(RichTextBoxTest, ALeftClickIsReportedAtItsReleaseARightPressAtOnce)
{
    box.setText932("see link here");
    box.applyFormat(4, 8, { .link = true });
    int reported = 0;
    QObject::connect(&box, &RichTextBox::linkPressed, &box, [&] { ++reported; });
    QTest::mousePress(box.viewport(), Qt::LeftButton, {}, pointOf(5));
    EXPECT_EQ(reported, 0);
    QTest::mouseRelease(box.viewport(), Qt::LeftButton, {}, pointOf(5));
    EXPECT_EQ(reported, 1);
    QTest::mousePress(box.viewport(), Qt::RightButton, {}, pointOf(5));
    EXPECT_EQ(reported, 2);
    QTest::mouseRelease(box.viewport(), Qt::RightButton, {}, pointOf(5));
    EXPECT_EQ(reported, 2);
    // A drag from plain text that ends on the link selects and reports nothing.
    QTest::mousePress(box.viewport(), Qt::LeftButton, {}, pointOf(1));
    QTest::mouseMove(box.viewport(), pointOf(6));
    QTest::mouseRelease(box.viewport(), Qt::LeftButton, {}, pointOf(6));
    EXPECT_EQ(reported, 2);
    EXPECT_NE(box.selectedText932().find(" li"), std::string::npos);
}

// Highlights are painted for the lines in view only, however many there are, and the current one with a
// background of its own; the selection is left alone, and a new text drops them.
TEST_F(RichTextBoxTest, HighlightsArePaintedWhereTheyAreInView)
{
    std::string text;
    RichTextBox::ByteRanges ranges;
    for (int line = 0; line < 3000; ++line) {
        ranges.emplace_back(text.size() + 2, text.size() + 4); // the "\x90\x53" of each line
        text += "a \x90\x53 b\r\n";
    }
    ranges.emplace_back(text.size() - 1, text.size() + 10); // runs past the end: clipped
    box.setText932(text);
    box.setSelection932(0, 1);
    box.setHighlights932(ranges, 2);
    const auto paintedRanges = [&] {
        box.viewport()->repaint();
        std::vector<std::pair<int, int>> out;
        for (const QTextEdit::ExtraSelection &selection : box.extraSelections())
            out.emplace_back(selection.cursor.selectionStart(), selection.cursor.selectionEnd());
        return out;
    };
    const int shownLines = static_cast<int>(paintedRanges().size());
    EXPECT_GT(shownLines, 2);
    EXPECT_LT(shownLines, 20); // a box of 120 pixels shows about eight lines
    const auto selections = box.extraSelections();
    // Each line is "a 心 b" and its line break, six positions.
    EXPECT_EQ(paintedRanges().front(), std::make_pair(2, 3));
    EXPECT_NE(selections[2].format.background(), selections[1].format.background());
    EXPECT_EQ(selections[0].format.background(), selections[1].format.background());
    EXPECT_EQ(box.selection932(), std::make_pair(std::size_t(0), std::size_t(1)));

    // At the end of the text, the last lines' highlights, and the clipped one up to the end.
    box.scrollToLine(box.lineCount());
    const auto atEnd = paintedRanges();
    ASSERT_FALSE(atEnd.empty());
    EXPECT_EQ(atEnd.back(),
        std::make_pair(box.toWidgetPosition(text.size() - 1), box.toWidgetPosition(text.size())));
    EXPECT_LT(atEnd.size(), 20u);
    EXPECT_EQ(box.highlights932().size(), ranges.size());

    box.setText932(text);
    EXPECT_TRUE(box.highlights932().empty());
    EXPECT_TRUE(paintedRanges().empty());
}

TEST_F(RichTextBoxTest, NoQtContextMenuOverALink)
{
    box.setText932("plain link");
    box.applyFormat(6, 10, { .link = true });
    struct Case
    {
        const char *name;
        int position;
        bool menu;
    };
    const Case cases[] = { { "over the link", 7, false }, { "over plain text", 2, true } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // If a menu opens it runs its own loop; the timer closes it there and records that it opened.
        bool menuOpened = false;
        // The timer must be started before the request is sent, since an open menu would not
        // return control to this function.
        QTimer::singleShot(0, &box, [&] {
            if (QWidget *popup = QApplication::activePopupWidget()) {
                menuOpened = true;
                popup->close();
            }
        });
        // QTest delivers mouse events to the widget directly, so the menu request that the window system
        // makes of a right press is sent here as it would arrive.
        const QPoint point = pointOf(c.position);
        QContextMenuEvent request(QContextMenuEvent::Mouse, point, box.viewport()->mapToGlobal(point));
        QApplication::sendEvent(box.viewport(), &request);
        // If no menu opened, the timer has not fired yet. It refers to menuOpened, which ends with
        // this round of the loop, so it has to run here.
        QCoreApplication::processEvents();
        EXPECT_EQ(menuOpened, c.menu);
    }
}

// The literal model of the formats: one style per character, each range applied character by character.
struct ModelStyle
{
    bool bold = false, italic = false, link = false;
    // Kept apart from the link flag, so that a link hides the colour but does not lose it. nullopt
    // means that no mark has set a colour.
    std::optional<QColor> color;
};

struct ModelText
{
    std::string bytes;
    std::vector<std::size_t> charStarts; // of each character, then the end
    // One entry per character, so its size is the number of characters, one less than that of
    // charStarts.
    std::vector<bool> lineBreak;

    // Finds the last character that starts at or before the byte. For "aあ" the starts are 0, 1, 3:
    // byte 2 gives the entry 3 at index 2, less one is character 1. A byte at or past the end
    // gives the number of characters.
    int characterAt(std::size_t byte) const
    {
        if (byte >= bytes.size())
            return static_cast<int>(lineBreak.size());
        return static_cast<int>(
                   std::upper_bound(charStarts.begin(), charStarts.end(), byte) - charStarts.begin())
            - 1;
    }
};

ModelText randomText(std::mt19937 &random, int characters)
{
    // No piece is a lone "\r". Followed by a "\n" piece it would be one line break to the box but
    // two characters to this model.
    static const char *const pieces[] = { "a", "b", " ", "\x82\xA0", "\x90\x53", "\r\n", "\n" };
    ModelText text;
    for (int i = 0; i < characters; ++i) {
        const std::string piece = pieces[random() % std::size(pieces)];
        text.charStarts.push_back(text.bytes.size());
        text.lineBreak.push_back(piece == "\r\n" || piece == "\n");
        text.bytes += piece;
    }
    text.charStarts.push_back(text.bytes.size());
    return text;
}

TEST_F(RichTextBoxTest, BatchGivesWhatTheCallsOneByOneGive)
{
    const QColor colours[] = { QColor(200, 0, 0), QColor(0, 0, 0), QColor(0, 128, 0) };
    // The seed is fixed and the sequence of mt19937 is set by the standard, so a failing run comes
    // back with the same texts and marks.
    std::mt19937 random(7);
    // Leaves out the value about half the time, which gives formats that set some attributes and
    // leave the others as they are.
    const auto maybe = [&random](auto value) -> std::optional<decltype(value)> {
        if (random() % 2)
            return std::nullopt;
        return value;
    };
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        const ModelText text = randomText(random, 150);
        struct Mark
        {
            std::size_t start, end;
            RichTextBox::CharFormat format;
        };
        std::vector<Mark> marks;
        for (int i = 0; i < 40; ++i) {
            // Offsets fall anywhere: inside double-byte characters and "\r\n", and past the end.
            const std::size_t a = random() % (text.bytes.size() + 4);
            const std::size_t b = random() % (text.bytes.size() + 4);
            marks.push_back({ std::min(a, b), std::max(a, b),
                { .bold = maybe(random() % 2 == 0),
                    .italic = maybe(random() % 2 == 0),
                    .link = maybe(random() % 3 != 0),
                    .color = maybe(colours[random() % std::size(colours)]) } });
        }
        const std::size_t clearAfter = random() % marks.size(); // a clearFormats() among the marks

        std::vector<ModelStyle> model(text.lineBreak.size());
        // clearFormats() wipes what was marked up to and including clearAfter, so the model simply
        // starts with the mark after it. If that was the last mark, the whole model stays plain.
        for (std::size_t i = clearAfter + 1; i < marks.size(); ++i) {
            const Mark &mark = marks[i];
            // Start and end both fall back to the character they lie in, and the end is exclusive.
            // A mark whose ends lie within one double-byte character therefore covers nothing.
            for (int c = text.characterAt(mark.start); c < text.characterAt(mark.end); ++c) {
                ModelStyle &style = model[static_cast<std::size_t>(c)];
                style.bold = mark.format.bold.value_or(style.bold);
                style.italic = mark.format.italic.value_or(style.italic);
                style.link = mark.format.link.value_or(style.link);
                if (mark.format.color)
                    style.color = mark.format.color;
            }
        }

        box.setText932(text.bytes);
        for (std::size_t i = 0; i < marks.size(); ++i) {
            box.applyFormat(marks[i].start, marks[i].end, marks[i].format);
            if (i == clearAfter)
                box.clearFormats();
        }
        const auto oneByOneFormats = documentFormats(box);
        const auto oneByOneSpans = linkSpans(box);

        // Another text in between, then the same one again, so that the batch starts from a newly
        // set text and not from the marks of the first pass.
        box.setText932(text.bytes + "z");
        box.setText932(text.bytes);
        {
            // The inner braces end the batch, and with it the drawing, before the document is read
            // for the comparison.
            const RichTextBox::FormatBatch batch(box);
            for (std::size_t i = 0; i < marks.size(); ++i) {
                box.applyFormat(marks[i].start, marks[i].end, marks[i].format);
                if (i == clearAfter)
                    box.clearFormats();
            }
        }
        const auto batchFormats = documentFormats(box);
        EXPECT_EQ(batchFormats, oneByOneFormats);
        EXPECT_EQ(linkSpans(box), oneByOneSpans);

        for (std::size_t c = 0; c < model.size(); ++c) {
            // Line breaks belong to no fragment, so the document has no format to compare for
            // them; their link state is checked through the spans below.
            if (text.lineBreak[c])
                continue;
            SCOPED_TRACE(c);
            const ModelStyle &want = model[c];
            const QTextCharFormat shown = batchFormats[c].value_or(QTextCharFormat());
            EXPECT_EQ(shown.fontWeight() == QFont::Bold, want.bold);
            EXPECT_EQ(shown.fontItalic(), want.italic);
            EXPECT_EQ(shown.fontUnderline(), want.link);
            // A link has a foreground even without a colour of its own, namely blue; a character
            // with neither must not have the property at all.
            EXPECT_EQ(shown.hasProperty(QTextFormat::ForegroundBrush), want.link || want.color.has_value());
            if (want.link || want.color) {
                EXPECT_EQ(shown.foreground().color(), want.link ? QColor(Qt::blue) : *want.color);
            }
        }
        // A link span is the run of link characters around the byte, line breaks included.
        for (std::size_t b = 0; b < text.bytes.size(); ++b) {
            const auto c = static_cast<std::size_t>(text.characterAt(b));
            std::optional<std::pair<std::size_t, std::size_t>> want;
            if (model[c].link) {
                std::size_t first = c, last = c + 1;
                while (first > 0 && model[first - 1].link)
                    --first;
                while (last < model.size() && model[last].link)
                    ++last;
                // `last` may be the number of characters, for which charStarts has its closing
                // entry, the end of the text.
                want = std::pair { text.charStarts[first], text.charStarts[last] };
            }
            EXPECT_EQ(box.linkSpanAt(b), want) << "byte " << b;
        }
    }
}

TEST_F(RichTextBoxTest, BatchDrawsOnlyWhatChanged)
{
    std::string text;
    for (int i = 0; i < 50; ++i)
        text += "name" + std::to_string(i) + " \x90\x53\x91\x9F\r\n";
    const RichTextBox::CharFormat leaf { .bold = true, .italic = false, .link = true, .color = Qt::black };
    // Clears and marks the first four characters of each line anew, as one batch. The line that
    // starts at `moved` is marked from its second character on; npos matches no line.
    const auto markAll = [&](std::size_t moved) {
        const RichTextBox::FormatBatch batch(box);
        box.clearFormats();
        // Relies on the text ending with a break: the last find then leads to text.size() and ends
        // the loop. Without that break find would give npos, and npos + 2 wraps round to 1, so the
        // loop would start over.
        for (std::size_t start = 0; start < text.size(); start = text.find("\r\n", start) + 2)
            box.applyFormat(start == moved ? start + 1 : start, start + 4, leaf);
    };
    box.setText932(text);
    markAll(RichTextBox::npos);
    const auto marked = documentFormats(box);

    std::vector<std::pair<int, int>> changes; // position and length of each change the document reports
    QObject::connect(
        box.document(), &QTextDocument::contentsChange, &box, [&](int position, int removed, int added) {
            EXPECT_EQ(removed, added) << "formats only";
            changes.emplace_back(position, added);
        });
    // clearFormats() and the marks cancel out inside the batch; only a comparison with what the
    // document already shows can keep this silent.
    markAll(RichTextBox::npos);
    EXPECT_TRUE(changes.empty()) << "the same marks again change nothing";
    EXPECT_EQ(documentFormats(box), marked);

    // Moving one mark changes its first character only, in one edit.
    const std::size_t line7 = box.lineStartOffset(7);
    markAll(line7);
    const int first = box.toWidgetPosition(line7);
    // Only the character that lost its mark is redrawn. The other three of that line, cleared and
    // marked again in the same batch, count as unchanged.
    EXPECT_EQ(changes, (std::vector<std::pair<int, int>> { { first, 1 } }));
    EXPECT_FALSE(documentFormats(box)[static_cast<std::size_t>(first)]->fontUnderline());
    EXPECT_TRUE(documentFormats(box)[static_cast<std::size_t>(first) + 1]->fontUnderline());
}

TEST_F(RichTextBoxTest, NestedBatchesDrawWhenTheOutermostEnds)
{
    box.setText932("plain link text");
    {
        const RichTextBox::FormatBatch outer(box);
        {
            const RichTextBox::FormatBatch inner(box);
            box.applyFormat(6, 10, { .link = true });
        }
        // linkSpanAt() answers from the box's own record, which each call updates at once, whereas
        // formatAt() reads the document, which waits for the outer batch.
        EXPECT_EQ(box.linkSpanAt(7), (std::pair<std::size_t, std::size_t> { 6, 10 }))
            << "the record is current";
        EXPECT_FALSE(formatAt(7).fontUnderline()) << "the inner batch does not draw";
        box.applyFormat(0, 5, { .bold = true });
    }
    EXPECT_TRUE(formatAt(7).fontUnderline());
    EXPECT_EQ(formatAt(2).fontWeight(), QFont::Bold);
    box.applyFormat(11, 15, { .italic = true });
    EXPECT_TRUE(formatAt(12).fontItalic()) << "outside a batch a call draws at once";
}

TEST_F(RichTextBoxTest, BlankLinesAreEmptyLines)
{
    struct Case
    {
        const char *name;
        std::string text;
        std::vector<std::string> lines;
    };
    // Only a carriage return followed by a line feed is one break. In "a\n\n\rb" the order is the
    // other way round, so there are three breaks and four lines. An empty text still has one line.
    const Case cases[] = {
        { "crlf", "a\r\n\r\nb", { "a", "", "b" } },
        { "lf and cr", "a\n\n\rb", { "a", "", "", "b" } },
        { "break at the end", "a\r\n", { "a", "" } },
        { "break alone", "\r\n", { "", "" } },
        { "empty text", "", { "" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        box.setText932(c.text);
        std::vector<std::string> lines;
        // Walks by hasLine() before lineCount() is asked, so the lines are found without the full
        // count, which is then compared.
        for (int line = 0; box.hasLine(line); ++line)
            lines.push_back(box.lineText932(line));
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(box.lineCount(), static_cast<int>(c.lines.size()));
        EXPECT_FALSE(box.hasLine(-1));
    }
}

TEST_F(RichTextBoxTest, LinesReadLazilyAgreeWithAFullLayout)
{
    std::string text;
    for (int i = 0; i < 1500; ++i) {
        text += "entry " + std::to_string(i) + "\r\n";
        if (i % 3 == 0)
            text += "\r\n"; // a blank line
        if (i % 5 == 0) {
            for (int w = 0; w < 12; ++w)
                text += "word" + std::to_string(w) + " \x90\x53\x91\x9F "; // wraps over several lines
            text += "\r\n";
        }
    }
    // Same size and font as `box`, so both wrap alike; this one is laid out completely first and
    // serves as the reference.
    RichTextBox full;
    showBox(full);

    box.setText932(text);
    ASSERT_TRUE(box.hasLine(20));
    // A block that has not been laid out has no lines in its layout, which shows how far the
    // layout has come.
    EXPECT_EQ(box.document()->lastBlock().layout()->lineCount(), 0) << "the end is not laid out for line 20";
    std::vector<std::pair<std::size_t, std::string>> lazy;
    for (int line = 0; box.hasLine(line); ++line)
        lazy.emplace_back(box.lineStartOffset(line), box.lineText932(line));

    full.setText932(text);
    const int count = full.lineCount();
    ASSERT_GT(count, 3000);
    std::vector<std::pair<std::size_t, std::string>> laidOut;
    for (int line = 0; line < count; ++line)
        laidOut.emplace_back(full.lineStartOffset(line), full.lineText932(line));
    EXPECT_EQ(lazy, laidOut);

    // Offsets asked for from the top lay out only through their paragraph each time.
    box.setText932(text + "!");
    full.setText932(text + "!");
    // Called for its effect: it lays out the whole reference text before the comparison.
    full.lineCount();
    for (std::size_t b = 0; b <= text.size() + 1; b += 5) {
        ASSERT_EQ(box.lineFromOffset(b), full.lineFromOffset(b)) << "byte " << b;
        // b grows in steps of 5, so it does hit 500. By then only offsets near the top have been
        // asked for.
        if (b == 500) {
            EXPECT_EQ(box.document()->lastBlock().layout()->lineCount(), 0) << "the end is not laid out yet";
        }
    }
    EXPECT_EQ(box.lineCount(), full.lineCount());
}

TEST_F(RichTextBoxTest, ScrollRightAfterANewTextGoesAllTheWay)
{
    std::string text;
    for (int i = 0; i < 15000; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    struct Case
    {
        const char *name;
        int line;
        bool toTheEnd; // the line is on the last page: the box scrolls as far as it can
    };
    const Case cases[] = {
        { "deep in the text", 14900, false },
        { "on the last page", 14998, true },
        { "past the end", 20000, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        box.setText932(text + c.name); // a new text each time, laid out only as far as Qt's first step
        box.scrollToLine(c.line);
        // Both values are taken before anything forces the full layout, as they are what the later
        // scroll is compared with.
        const int reached = box.firstVisibleLine();
        const int value = box.verticalScrollBar()->value();
        if (!c.toTheEnd) {
            EXPECT_EQ(reached, c.line);
        }

        // Where the same scroll goes once Qt has laid out everything and set its own scroll range.
        box.lineCount();
        // Lets pending events run, so that the scroll bar's range matches the finished layout
        // before it is read.
        QCoreApplication::processEvents();
        const int height = qRound(box.document()->documentLayout()->documentSize().height());
        EXPECT_EQ(box.verticalScrollBar()->maximum(), height - box.viewport()->height());
        if (c.toTheEnd) {
            EXPECT_EQ(value, box.verticalScrollBar()->maximum()) << "the last page stays full";
        }
        // Goes to the top first, so that the second call has to scroll the whole way again and
        // cannot pass by staying put.
        box.scrollToLine(0);
        box.scrollToLine(c.line);
        EXPECT_EQ(box.firstVisibleLine(), reached);
        EXPECT_EQ(box.verticalScrollBar()->value(), value);
    }
}

TEST_F(RichTextBoxTest, ScrollingBeforeTheFirstLineGoesToTheTopAfterAChange)
{
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    box.setText932(text);
    box.scrollToLine(20);
    box.applyFormat(0, 4, { .bold = true }); // the lines are read again after a change
    box.scrollToLine(-5);
    EXPECT_EQ(box.firstVisibleLine(), 0);
    EXPECT_EQ(box.verticalScrollBar()->value(), 0);
}

TEST_F(RichTextBoxTest, TheSameTextAgainStartsPlainAtTheTop)
{
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    box.setText932(text);
    box.applyFormat(0, 12, { .bold = true, .link = true });
    box.scrollToLine(10);
    box.setSelection932(20, 30);
    std::vector<std::string> events;
    QObject::connect(&box, &RichTextBox::updated, &box, [&] { events.push_back("updated"); });
    QObject::connect(&box, &RichTextBox::changed, &box, [&] { events.push_back("changed"); });
    QObject::connect(&box, &RichTextBox::scrolled, &box, [&] { events.push_back("scrolled"); });

    // A copy, so equal contents arrive in another buffer.
    box.setText932(std::string(text));
    EXPECT_EQ(events, (std::vector<std::string> { "updated", "changed" }));
    EXPECT_EQ(box.text932(), text);
    EXPECT_EQ(box.firstVisibleLine(), 0);
    EXPECT_EQ(box.verticalScrollBar()->value(), 0);
    EXPECT_EQ(box.selection932(), (std::pair<std::size_t, std::size_t> { 0, 0 }));
    EXPECT_EQ(box.linkSpanAt(3), std::nullopt);
    // An equal, empty format means that no property is left behind, not even one set to its normal
    // value.
    EXPECT_EQ(documentFormats(box)[3], QTextCharFormat());
    EXPECT_EQ(formatAt(3).fontWeight(), QFont::Normal);
}

TEST_F(RichTextBoxTest, LongParagraphsAreCutButKeepTheirBytes)
{
    std::string paragraph;
    // Mixes single-byte and double-byte characters without any line break, so the cuts are the
    // box's own and must not split a pair.
    for (int i = 0; paragraph.size() < 200000; ++i)
        paragraph += i % 4 == 0 ? "\x90\x53\x91\x9F" : "word" + std::to_string(i) + " ";
    const std::string text = "top\r\n" + paragraph + "\r\nend";
    box.setText932(text);
    EXPECT_EQ(box.text932(), text);
    box.selectAll();
    EXPECT_EQ(box.selectedText932(), text);

    // The paragraph breaks the text does not have are the cuts.
    std::vector<int> cuts;
    for (QTextBlock block = box.document()->begin(); block.next().isValid(); block = block.next()) {
        // The position of the separator that ends the block. At a real break the byte there is
        // "\r" or "\n"; at a cut, which has no bytes, it is the first byte of the text that goes
        // on behind it.
        const int end = block.position() + block.length() - 1;
        const char byte = text[box.toByteOffset(end)];
        if (byte != '\r' && byte != '\n')
            cuts.push_back(end);
    }
    ASSERT_FALSE(cuts.empty());
    for (const int cut : cuts) {
        SCOPED_TRACE(cut);
        const std::size_t after = box.toByteOffset(cut);
        EXPECT_EQ(box.toByteOffset(cut + 1), after) << "a cut has no bytes";
        // The positions cut and cut + 1 share one byte offset. Going back from that byte has to
        // choose the second, where the character is, and the byte before it belongs to the
        // position in front of the cut.
        EXPECT_EQ(box.toWidgetPosition(after), cut + 1);
        EXPECT_EQ(box.toWidgetPosition(after - 1), cut - 1);
        EXPECT_EQ(box.lineStartOffset(box.lineFromOffset(after)), after) << "the text wraps at a cut";
        // A mark across the cut is one span; its ends fall back to the starts of their characters.
        box.applyFormat(after - 6, after + 6, { .link = true });
        // after - 6 and after + 6 may hit the second byte of a pair; a round trip through the
        // widget position gives the start of that character, as the span reports it.
        const auto characterStart = [&](std::size_t b) { return box.toByteOffset(box.toWidgetPosition(b)); };
        EXPECT_EQ(
            box.linkSpanAt(after - 1), (std::pair { characterStart(after - 6), characterStart(after + 6) }));
    }
    // Every byte still maps to the character it belongs to.
    for (std::size_t b = 0; b < text.size(); b += 3) {
        // Characters are one or two bytes long, so the start found is either b itself or the byte
        // before it.
        const std::size_t start = box.toByteOffset(box.toWidgetPosition(b));
        EXPECT_TRUE(start == b || start + 1 == b) << "byte " << b;
    }
    std::string joined;
    // Ends at the line that reads "end", which no piece of the paragraph can produce by itself.
    // The cuts add nothing to the joined text.
    for (int line = 1; box.lineText932(line) != "end"; ++line)
        joined += box.lineText932(line);
    EXPECT_EQ(joined, paragraph);
}

} // namespace

TEST_F(RichTextBoxTest, MarksDrawnByTheChangeHandlerArriveWithTheText)
{
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    // The handler of changed() marks the text as the window does; the document then takes the text and
    // the marks as one change (after the one that cleared the old text), not as a text laid out and then
    // changed again.
    const auto connection = QObject::connect(&box, &RichTextBox::changed, [&] {
        // The batch holds back the marks until the handler ends, and all of them then reach the
        // document together.
        const RichTextBox::FormatBatch batch(box);
        for (std::size_t at = 0; at + 4 < text.size(); at += 97)
            box.applyFormat(at, at + 4, { .link = true });
        box.scrollToLine(0);
    });
    // Created after the fixture's set-up and before the new text, so it counts just the changes of
    // this one call.
    QSignalSpy changes(box.document(), &QTextDocument::contentsChange);
    box.setText932(text);
    // The handler refers to the local text, while the box belongs to the fixture and lives on
    // after this function has returned.
    QObject::disconnect(connection);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_TRUE(box.linkSpanAt(97).has_value());
    EXPECT_TRUE(formatAt(box.toWidgetPosition(97)).fontUnderline());
    EXPECT_EQ(box.document()->lastBlock().layout()->lineCount(), 0) << "laid out only from the top";
}

TEST_F(RichTextBoxTest, SelectingFromCodeLeavesTheView)
{
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    box.setText932(text);
    box.scrollToLine(100);
    QSignalSpy scrolls(&box, &RichTextBox::scrolled);
    // Moving a text edit's cursor normally scrolls it into view. Here one selection lies far above
    // the visible lines and the next far below, and neither may move the view or report a scroll.
    box.setSelection932(0, 4);
    EXPECT_EQ(box.firstVisibleLine(), 100);
    EXPECT_EQ(box.selectedText932(), "line");
    box.setSelection932(text.size() - 5, text.size());
    EXPECT_EQ(box.firstVisibleLine(), 100);
    EXPECT_EQ(scrolls.count(), 0);
}

namespace {

// A text of `paragraphs` paragraphs of a few hundred characters and one of `longest` characters, with
// every kind of character the position table tells apart, as a model of its characters.
ModelText mixedText(std::mt19937 &random, int paragraphs, int longest)
{
    static const char *const pieces[] = { "a", " ", "\x82\xA0", "\x90\x53", "\x90\x5C", "\r", "\n", "\r\n" };
    ModelText text;
    const auto add = [&text](std::string_view piece) {
        text.charStarts.push_back(text.bytes.size());
        text.lineBreak.push_back(piece == "\r\n" || piece == "\r" || piece == "\n");
        text.bytes += piece;
    };
    for (int p = 0; p < paragraphs; ++p) {
        const int length = p == paragraphs / 2 ? longest : static_cast<int>(random() % 400);
        for (int i = 0; i < length; ++i) {
            std::string piece = pieces[random() % 5];
            if (random() % 1000 == 0)
                piece = std::string(1, '\0');
            add(piece);
        }
        add(pieces[5 + random() % 3]);
    }
    add("\x82"); // a lone lead byte at the end
    text.charStarts.push_back(text.bytes.size());
    return text;
}

} // namespace

TEST_F(RichTextBoxTest, EveryByteMapsToItsCharacterAcrossChunksAndCuts)
{
    std::mt19937 random(11);
    const ModelText text = mixedText(random, 300, 130000);
    box.setText932(text.bytes);
    box.lineCount(); // the document holds the whole text once it has been fed all of it

    // The widget positions the model gives: one per character, and one per cut, which comes before the
    // character that would make a paragraph longer than 50,000 characters.
    std::vector<std::size_t> positionStarts; // byte offset of each widget position, then the end
    std::vector<int> characterPosition;
    int inParagraph = 0;
    for (std::size_t c = 0; c + 1 < text.charStarts.size(); ++c) {
        if (!text.lineBreak[c] && inParagraph == 50000) {
            positionStarts.push_back(text.charStarts[c]);
            inParagraph = 0;
        }
        inParagraph = text.lineBreak[c] ? 0 : inParagraph + 1;
        characterPosition.push_back(static_cast<int>(positionStarts.size()));
        positionStarts.push_back(text.charStarts[c]);
    }
    positionStarts.push_back(text.bytes.size());
    ASSERT_EQ(box.document()->characterCount(), static_cast<int>(positionStarts.size()));
    ASSERT_GE(box.document()->blockCount(), 300 + 2) << "the long paragraph is cut twice";

    for (int p = 0; p < static_cast<int>(positionStarts.size()); ++p)
        ASSERT_EQ(box.toByteOffset(p), positionStarts[static_cast<std::size_t>(p)]) << "position " << p;
    for (std::size_t b = 0; b <= text.bytes.size() + 1; ++b) {
        const int c = text.characterAt(b);
        const int want = c < static_cast<int>(characterPosition.size())
            ? characterPosition[static_cast<std::size_t>(c)]
            : static_cast<int>(positionStarts.size()) - 1;
        ASSERT_EQ(box.toWidgetPosition(b), want) << "byte " << b;
    }
}

// The format the document holds for widget position p, read from its fragment (a cursor would lay the
// document out through p to find it).
QTextCharFormat drawnFormat(const RichTextBox &box, int p)
{
    const QTextBlock block = box.document()->findBlock(p);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.position() <= p && p < fragment.position() + fragment.length())
            return fragment.charFormat();
    }
    return {};
}

TEST_F(RichTextBoxTest, ALongTextsFormatsAreDrawnAsItsLinesAreLaidOut)
{
    // 100 paragraphs of about 1,000 characters, the second half of each bold: bold text is wider, so a
    // paragraph laid out before its formats arrive would wrap elsewhere.
    std::string text;
    std::vector<std::size_t> boldStarts;
    for (int p = 0; p < 100; ++p) {
        std::string paragraph;
        for (int w = 0; paragraph.size() < 1000; ++w)
            paragraph += (w % 3 ? "word" : "\x90\x53\x91\x9F") + std::to_string(w % 7) + " ";
        boldStarts.push_back(text.size() + paragraph.size() / 2);
        text += paragraph + "\r\n";
    }
    const auto mark = [&](RichTextBox &target) {
        const RichTextBox::FormatBatch batch(target);
        for (const std::size_t start : boldStarts)
            target.applyFormat(start, text.find("\r\n", start), { .bold = true, .link = true });
    };
    const auto connection = QObject::connect(&box, &RichTextBox::changed, [&] { mark(box); });
    box.setText932(text);
    QObject::disconnect(connection);

    // Only the start went to the widget with the text; the record has every mark at once.
    const int lastMark = box.toWidgetPosition(boldStarts.back());
    EXPECT_FALSE(drawnFormat(box, lastMark).fontUnderline());
    EXPECT_EQ(box.document()->lastBlock().layout()->lineCount(), 0);
    EXPECT_EQ(box.linkSpanAt(boldStarts.back()),
        (std::pair { boldStarts.back(), text.find("\r\n", boldStarts.back()) }));

    // Lines read as far as they are needed: what was laid out has its formats.
    const std::size_t middle = boldStarts[70];
    const int middleLine = box.lineFromOffset(middle);
    EXPECT_TRUE(drawnFormat(box, box.toWidgetPosition(middle)).fontUnderline());
    EXPECT_FALSE(drawnFormat(box, lastMark).fontUnderline()) << "not laid out yet";
    std::vector<std::size_t> lazy;
    for (int line = 0; box.hasLine(line); ++line)
        lazy.push_back(box.lineStartOffset(line));

    // The same text with every format drawn before any layout: the box's formats in full, laid out once
    // the width is set.
    RichTextBox full;
    full.setDisplayFont(QFont(QStringLiteral("Monospace"), 10));
    full.setText932(text);
    mark(full);
    full.lineCount();
    full.resize(240, 120);
    full.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&full));
    std::vector<std::size_t> laidOut;
    for (int line = 0; full.hasLine(line); ++line)
        laidOut.push_back(full.lineStartOffset(line));
    EXPECT_EQ(lazy, laidOut);
    EXPECT_EQ(full.lineFromOffset(middle), middleLine);

    // Between events the rest is drawn ahead of the layout, until all of it is.
    box.setText932(text + "!");
    mark(box);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return drawnFormat(box, box.toWidgetPosition(boldStarts.back())).fontUnderline(); }));
    for (const std::size_t start : boldStarts)
        ASSERT_TRUE(drawnFormat(box, box.toWidgetPosition(start)).fontUnderline()) << "byte " << start;
}

TEST_F(RichTextBoxTest, ANewTextAfterLinesWereReadStartsTheLinesAnew)
{
    // The lines read so far end at a paragraph of the old text, which the new text takes away (a text of
    // a megabyte, so that the old paragraphs' memory is given back to the system at once).
    std::string text;
    for (int i = 0; i < 15000; ++i)
        text += "line " + std::to_string(i) + " of a text long enough to be given back to the system\r\n";
    box.setText932(text);
    ASSERT_EQ(box.firstVisibleLine(), 0);
    ASSERT_TRUE(box.hasLine(20));
    box.setText932("a new text\r\nof two lines");
    EXPECT_EQ(box.lineText932(1), "of two lines");
    EXPECT_FALSE(box.hasLine(2));
}

TEST_F(RichTextBoxTest, AScreenReaderGetsTheWholeText)
{
    // A screen reader takes the widget's text as a C string: a NUL would end it.
    const std::string text("before\0after\r\nnext line", 23);
    box.setText932(text);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&box);
    ASSERT_NE(accessible, nullptr);
    QAccessibleTextInterface *textInterface = accessible->textInterface();
    ASSERT_NE(textInterface, nullptr);
    const QString read = textInterface->text(0, textInterface->characterCount());
    EXPECT_EQ(read.size(), 22);
    EXPECT_FALSE(read.contains(QChar(u'\0')));
    EXPECT_TRUE(read.startsWith(QString::fromUtf16(u"before\uFFFDafter")));
    EXPECT_TRUE(read.endsWith(QStringLiteral("next line")));
    EXPECT_EQ(box.text932(), text) << "the bytes keep the NUL";
}

TEST_F(RichTextBoxTest, CopyingGivesTheSelectedBytesWithoutTheCuts)
{
    const std::string paragraph(60000, 'x');
    const std::string text = std::string("a\0b\r\n", 5) + paragraph + "\r\nend";
    box.setText932(text);
    box.selectAll();
    box.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromLatin1(text.data(), qsizetype(text.size())));
    EXPECT_NE(box.toPlainText().count(QChar(u'\n')), 2) << "the widget shows the cuts";
}

namespace {

// A long text as CP932 bytes and as the widget shows it: lines of ASCII words and kanji of 10 to 200
// characters ending in CR LF, LF or a lone CR, with a paragraph of 40,000 characters (more than a slice)
// and one of 70,000 (cut once, after 50,000) among them.
struct LongText
{
    std::string bytes;
    QString shown;
    int longestParagraph = 0;
};

LongText longText(std::mt19937 &random, std::size_t bytes)
{
    LongText text;
    static const char *const breaks[] = { "\r\n", "\n", "\r" };
    const auto paragraph = [&](int characters) {
        int inParagraph = 0;
        for (int i = 0; i < characters; ++i) {
            if (inParagraph == 50000) {
                text.shown += QChar(u'\n');
                inParagraph = 0;
            }
            ++inParagraph;
            if (random() % 4 == 0) {
                text.bytes += "\x90\x53"; // 心
                text.shown += QChar(u'\u5FC3');
            } else {
                const char c = random() % 6 == 0 ? ' ' : static_cast<char>('a' + random() % 26);
                text.bytes += c;
                text.shown += QChar::fromLatin1(c);
            }
        }
        text.longestParagraph = std::max(text.longestParagraph, std::min(characters, 50000) + 1);
        text.bytes += breaks[random() % 3];
        text.shown += QChar(u'\n');
    };
    while (text.bytes.size() < bytes) {
        if (text.bytes.size() > bytes / 3 && text.longestParagraph < 40000)
            paragraph(40000);
        else if (text.bytes.size() > bytes / 2 && text.longestParagraph < 50001)
            paragraph(70000);
        else
            paragraph(10 + static_cast<int>(random() % 190));
    }
    return text;
}

} // namespace

TEST_F(RichTextBoxTest, ALongTextReachesTheDocumentInBoundedSlicesBetweenEvents)
{
    std::mt19937 random(5);
    const LongText text = longText(random, 1'500'000);
    struct Change
    {
        int at, removed, added;
    };
    std::vector<Change> slices;
    QObject::connect(
        box.document(), &QTextDocument::contentsChange, &box, [&](int at, int removed, int added) {
            slices.push_back({ at, removed, added });
        });
    box.setText932(text.bytes);
    ASSERT_EQ(slices.size(), 2u) << "the old text cleared, the first slice in";
    EXPECT_LE(box.document()->characterCount() - 1, RichTextBox::FirstSlice);
    EXPECT_FALSE(holdsAll(box));
    slices.clear();

    // At every turn of the event loop until the whole text is in: the document holds at most a slice that
    // is not laid out (the work Qt's own layout has waiting), and the turn appended at most TurnLimit
    // positions or one paragraph more.
    int laidOutFrom = 0;
    int turns = 0;
    while (!holdsAll(box)) {
        ASSERT_LT(++turns, 100000);
        const int before = box.document()->characterCount();
        QCoreApplication::processEvents();
        EXPECT_LE(box.document()->characterCount() - before, RichTextBox::TurnLimit + text.longestParagraph);
        EXPECT_LE(notLaidOut(box, laidOutFrom), RichTextBox::SliceLimit);
    }
    EXPECT_GT(turns, 20);

    // Each slice went in at the end of what the document held, ended at a paragraph's end, and held at
    // most SliceLimit positions or a single paragraph.
    const QString shown = box.document()->toPlainText();
    int end = slices.front().at;
    for (const auto &[at, removed, length] : slices) {
        SCOPED_TRACE(at);
        EXPECT_EQ(removed, 0) << "a slice only adds";
        EXPECT_EQ(at, end);
        end = at + length;
        const QString slice = shown.mid(at, length);
        EXPECT_TRUE(end == shown.size() || slice.endsWith(QChar(u'\n')));
        EXPECT_TRUE(length <= RichTextBox::SliceLimit || slice.count(QChar(u'\n')) <= 1);
    }
    EXPECT_EQ(shown.size(), text.shown.size());
    EXPECT_TRUE(shown == text.shown) << "the document holds the text, slice after slice";
}

TEST_F(RichTextBoxTest, TheFormatsOfEverySliceEqualThoseOfTheWholeTextMarkedAtOnce)
{
    std::mt19937 random(9);
    const LongText text = longText(random, 400'000);
    // Marks inside lines, as a source of formats gives them stretch by stretch; some touch, some overlap.
    struct Mark
    {
        std::size_t start, end;
        RichTextBox::CharFormat format;
    };
    const RichTextBox::CharFormat kinds[] = { { .bold = true, .link = true, .color = Qt::black },
        { .bold = false, .link = true, .color = Qt::black }, { .italic = true },
        { .color = QColor(0, 128, 0) } };
    std::vector<Mark> marks;
    for (std::size_t at = 0; at + 40 < text.bytes.size(); at += 5 + random() % 300) {
        const std::size_t end = std::min(at + 1 + random() % 30, text.bytes.find_first_of("\r\n", at));
        if (at < end)
            marks.push_back({ at, end, kinds[random() % std::size(kinds)] });
    }
    const auto markAll = [&](RichTextBox &target) {
        const RichTextBox::FormatBatch batch(target);
        for (const Mark &mark : marks)
            target.applyFormat(mark.start, mark.end, mark.format);
    };

    // The whole text laid out, then every mark drawn over it.
    RichTextBox whole;
    showBox(whole);
    whole.setText932(text.bytes);
    whole.lineCount();
    markAll(whole);
    const auto wholeFormats = documentFormats(whole);
    std::vector<std::size_t> wholeLines;
    for (int line = 0; whole.hasLine(line); ++line)
        wholeLines.push_back(whole.lineStartOffset(line));

    // The same marks applied by the handler of changed(), and given by a source line by line.
    struct Case
    {
        const char *name;
        bool source;
    };
    for (const Case c : { Case { "marked at once", false }, Case { "from a source", true } }) {
        SCOPED_TRACE(c.name);
        RichTextBox fed;
        showBox(fed);
        std::size_t asked = 0;
        const auto connection = QObject::connect(&fed, &RichTextBox::changed, &fed, [&] {
            if (!c.source) {
                markAll(fed);
                return;
            }
            fed.setFormatSource([&](std::size_t from, std::size_t to) {
                EXPECT_EQ(from, asked) << "stretches follow each other";
                EXPECT_TRUE(
                    to == text.bytes.size() || text.bytes[to - 1] == '\n' || text.bytes[to - 1] == '\r');
                asked = to;
                for (const Mark &mark : marks) {
                    if (mark.start >= from && mark.start < to)
                        fed.applyFormat(mark.start, mark.end, mark.format);
                }
                return to;
            });
        });
        fed.setText932(text.bytes);
        QObject::disconnect(connection);
        // While the text goes in, what the document holds has its formats.
        for (int moment = 0; !holdsAll(fed); ++moment) {
            QCoreApplication::processEvents();
            if (moment % 20 != 0)
                continue;
            const auto formats = documentFormats(fed);
            for (std::size_t p = 0; p + 1 < formats.size(); ++p)
                ASSERT_EQ(formats[p], wholeFormats[p]) << "position " << p << " at moment " << moment;
        }
        EXPECT_EQ(documentFormats(fed), wholeFormats);
        EXPECT_EQ(linkSpans(fed), linkSpans(whole));
        std::vector<std::size_t> lines;
        for (int line = 0; fed.hasLine(line); ++line)
            lines.push_back(fed.lineStartOffset(line));
        EXPECT_EQ(lines, wholeLines);
        if (c.source) {
            EXPECT_EQ(asked, text.bytes.size());
        }
    }
}

// Formats laid over a source's go over what it has marked at once and over the rest stretch by stretch,
// right after it: the source is not made to mark the whole text first, and the result is that of the
// source marking everything and the new formats then marked over the whole text.
TEST_F(RichTextBoxTest, FormatsLaidOverASourceWaitForItsStretches)
{
    std::string text;
    for (int i = 0; i < 40000; ++i)
        text += "word" + std::to_string(i % 7) + " line\r\n";
    // The source makes every "word" bold; the formats laid over it make every "word3" a link, not bold.
    const auto source = [&](RichTextBox &b, std::size_t *asked) {
        b.setFormatSource([&b, &text, asked](std::size_t from, std::size_t to) {
            for (std::size_t at = text.find("word", from); at < to; at = text.find("word", at + 1))
                b.applyFormat(at, at + 4, { .bold = true });
            if (asked)
                *asked = to;
            return to;
        });
    };
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (std::size_t at = text.find("word3"); at != std::string::npos; at = text.find("word3", at + 1))
        ranges.emplace_back(at, at + 5);
    const RichTextBox::CharFormat over { .bold = false, .link = true };
    const auto extra = [&](RichTextBox &b) {
        return [&b, &ranges, over](std::size_t from, std::size_t to) {
            for (const auto &[start, end] : ranges) {
                if (end > from && start < to)
                    b.applyFormat(std::max(start, from), std::min(end, to), over);
            }
        };
    };

    RichTextBox whole;
    showBox(whole);
    whole.setText932(text);
    source(whole, nullptr);
    for (const auto &[start, end] : ranges)
        whole.applyFormat(start, end, over);
    ASSERT_TRUE(QTest::qWaitFor([&] { return holdsAll(whole); }, 20000));

    std::size_t asked = 0;
    box.setText932(text);
    source(box, &asked);
    box.addFormatSource(extra(box));
    EXPECT_LT(asked, text.size() / 4) << "the source marked what the document holds only";
    EXPECT_FALSE(holdsAll(box));
    const std::size_t late = ranges.back().first;
    EXPECT_EQ(box.linkSpanAt(late), (std::pair { late, late + 5 })) << "asked for, it is there";
    ASSERT_TRUE(QTest::qWaitFor([&] { return holdsAll(box); }, 20000));
    EXPECT_EQ(asked, text.size());
    EXPECT_TRUE(documentFormats(box) == documentFormats(whole));
    EXPECT_TRUE(linkSpans(box) == linkSpans(whole));
    EXPECT_FALSE(formatAt(box.toWidgetPosition(late)).fontWeight() == QFont::Bold);
}

TEST_F(RichTextBoxTest, AQueryBeyondWhatTheDocumentHoldsSeesTheWholeText)
{
    std::mt19937 random(3);
    const LongText text = longText(random, 600'000);
    RichTextBox whole;
    showBox(whole);
    whole.setText932(text.bytes);
    const int count = whole.lineCount();
    const int far = count * 3 / 4;
    const std::size_t farOffset = whole.lineStartOffset(far) + 3;

    struct Case
    {
        const char *name;
        std::function<std::string(RichTextBox &)> query;
        bool feedsAll;
    };
    const auto str = [](auto value) { return std::to_string(value); };
    const Case cases[] = {
        { "line of an offset", [&](RichTextBox &b) { return str(b.lineFromOffset(farOffset)); }, false },
        { "text of a line", [&](RichTextBox &b) { return b.lineText932(far); }, false },
        { "start of a line", [&](RichTextBox &b) { return str(b.lineStartOffset(far)); }, false },
        { "the last line and none after",
            [&](RichTextBox &b) { return str(b.hasLine(count - 1)) + str(b.hasLine(count)); }, true },
        { "scrolled to a line",
            [&](RichTextBox &b) {
                b.scrollToLine(far);
                return str(b.firstVisibleLine()) + " " + str(b.verticalScrollBar()->value());
            },
            false },
        { "a selection there",
            [&](RichTextBox &b) {
                b.setSelection932(farOffset - 20, farOffset);
                return b.selectedText932();
            },
            false },
        { "the line count", [&](RichTextBox &b) { return str(b.lineCount()); }, true },
        { "select all",
            [&](RichTextBox &b) {
                b.selectAll();
                return str(b.selectedText932() == text.bytes);
            },
            true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        box.setText932(c.name); // the text anew each time
        box.setText932(text.bytes);
        ASSERT_FALSE(holdsAll(box));
        EXPECT_EQ(c.query(box), c.query(whole));
        // Fed as far as the query needed, laid out with the lines it gave.
        EXPECT_EQ(holdsAll(box), c.feedsAll);
        int laidOutFrom = 0;
        EXPECT_LE(notLaidOut(box, laidOutFrom), RichTextBox::SliceLimit);
    }
}

TEST_F(RichTextBoxTest, ANewTextWhileALongOneGoesInDropsTheOldOne)
{
    std::mt19937 random(4);
    const LongText first = longText(random, 800'000);
    int firstAsked = 0;
    const auto connection = QObject::connect(&box, &RichTextBox::changed, &box, [&] {
        box.setFormatSource([&](std::size_t, std::size_t to) {
            ++firstAsked;
            return to;
        });
    });
    box.setText932(first.bytes);
    QObject::disconnect(connection);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return box.document()->characterCount() > RichTextBox::FirstSlice + 1; }));
    ASSERT_FALSE(holdsAll(box));
    const int askedBefore = firstAsked;

    struct Case
    {
        const char *name;
        std::string text;
    };
    const Case cases[] = { { "a short text", "short\r\ntext \x90\x53" },
        { "a long text", longText(random, 300'000).bytes } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        box.setText932(c.text);
        box.applyFormat(0, 5, { .link = true });
        EXPECT_TRUE(QTest::qWaitFor([&] { return holdsAll(box); }));
        QTest::qWait(30); // turns enough for the old text to go on, were it still going in
        EXPECT_EQ(firstAsked, askedBefore) << "the old text's source is not asked again";
        RichTextBox alone;
        showBox(alone);
        alone.setText932(c.text);
        alone.applyFormat(0, 5, { .link = true });
        alone.lineCount();
        EXPECT_EQ(box.toPlainText(), alone.toPlainText());
        EXPECT_EQ(documentFormats(box), documentFormats(alone));
        EXPECT_EQ(linkSpans(box), linkSpans(alone));
        EXPECT_EQ(box.lineCount(), alone.lineCount());
        EXPECT_EQ(box.lineText932(box.lineCount() - 1), alone.lineText932(alone.lineCount() - 1));
    }
}

TEST_F(RichTextBoxTest, ASourceGivesWhatMarkingTheWholeTextThenGives)
{
    // Lines of "ab ab ab": the source marks each "ab" bold; a later plain link over the middle of the text
    // and a link span across many lines are read before and after the source reached them.
    std::string text;
    for (int i = 0; i < 30000; ++i)
        text += "ab ab ab\r\n";
    int calls = 0;
    const auto connection = QObject::connect(&box, &RichTextBox::changed, &box, [&] {
        box.setFormatSource([&](std::size_t from, std::size_t to) {
            ++calls;
            for (std::size_t at = text.find("ab", from); at < to; at = text.find("ab", at + 2))
                box.applyFormat(at, at + 2, { .bold = true, .link = true });
            return to;
        });
    });
    box.setText932(text);
    QObject::disconnect(connection);
    const int callsAfterSet = calls;
    EXPECT_GE(callsAfterSet, 1);
    EXPECT_LT(callsAfterSet, 3) << "only the first stretches are marked at once";

    // A span is read from the record the source gives, wherever it lies.
    const std::size_t late = text.size() - 7; // the second "ab" of the last line
    EXPECT_EQ(box.linkSpanAt(late), (std::pair<std::size_t, std::size_t> { late, late + 2 }));
    // A format applied from outside comes after all of the source's: it overrides the bold.
    box.applyFormat(text.size() / 2, text.size(), { .bold = false });
    EXPECT_TRUE(QTest::qWaitFor([&] { return holdsAll(box); }));
    const int middle = box.toWidgetPosition(text.size() / 2 + 10 * 100);
    EXPECT_TRUE(documentFormats(box)[static_cast<std::size_t>(middle)]->fontUnderline());
    EXPECT_NE(documentFormats(box)[static_cast<std::size_t>(middle)]->fontWeight(), QFont::Bold);
    EXPECT_EQ(documentFormats(box)[10]->fontWeight(), QFont::Bold);
    const int callsAtEnd = calls;

    // Clearing the formats drops a source that has not marked everything.
    box.setText932(text + "x");
    box.setFormatSource([&](std::size_t, std::size_t to) {
        ++calls;
        return to;
    });
    box.clearFormats();
    EXPECT_TRUE(QTest::qWaitFor([&] { return holdsAll(box); }));
    EXPECT_EQ(calls, callsAtEnd + 1) << "asked for what the document held, then dropped";
    EXPECT_EQ(box.linkSpanAt(late), std::nullopt);
}

TEST_F(RichTextBoxTest, TheCaretAndTheKeysReachPastWhatTheDocumentHolds)
{
    std::string text;
    for (int i = 0; i < 40000; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    box.setFocus();
    struct Case
    {
        const char *name;
        QKeySequence::StandardKey key;
        bool fromTheStart; // the selection starts at the start of the text, or it is the caret at the end
    };
    const Case cases[] = {
        { "select all", QKeySequence::SelectAll, true },
        { "to the end", QKeySequence::MoveToEndOfDocument, false },
        { "select to the end", QKeySequence::SelectEndOfDocument, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shown = text + c.name;
        box.setText932(shown);
        QTest::keySequence(&box, QKeySequence(c.key));
        EXPECT_EQ(box.selection932(), (std::pair { c.fromTheStart ? 0 : shown.size(), shown.size() }));
    }

    // Qt's own menu selects the whole text too.
    box.setText932(text);
    QTimer::singleShot(0, &box, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            if (QAction *all = menu->findChild<QAction *>(QStringLiteral("select-all")))
                all->trigger();
            menu->close();
        }
    });
    QContextMenuEvent request(
        QContextMenuEvent::Mouse, QPoint(5, 5), box.viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(box.viewport(), &request);
    QCoreApplication::processEvents();
    EXPECT_EQ(box.selection932(), (std::pair { std::size_t { 0 }, text.size() }));

    // A caret at the end of what the document holds stays where it is as the next slice goes in.
    box.setText932("");
    box.setText932(text);
    const int held = box.document()->characterCount() - 1;
    const std::size_t end = box.toByteOffset(held);
    box.setSelection932(end - 6, end);
    EXPECT_TRUE(QTest::qWaitFor([&] { return box.document()->characterCount() - 1 > held; }));
    EXPECT_EQ(box.selection932(), (std::pair { end - 6, end }));
}

// A selection beyond what the document holds needs only its bytes: the box reports and copies it at once
// and leaves the rest of the text to come in between events; the widget's selection grows with the
// slices until it is the whole one. A key that moves from it takes it in first; a click drops it.
TEST_F(RichTextBoxTest, ASelectionBeyondWhatTheDocumentHoldsIsHeldUntilItIsIn)
{
    std::string text;
    for (int i = 0; i < 40000; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    const auto holdsLittle
        = [&] { return box.document()->characterCount() < box.toWidgetPosition(text.size()) / 4; };
    box.setFocus();
    struct Case
    {
        const char *name;
        std::function<void()> select;
        std::size_t start, end;
    };
    const std::size_t far = text.find("line 20000");
    const Case cases[] = {
        { "the select-all key", [&] { QTest::keySequence(&box, QKeySequence(QKeySequence::SelectAll)); }, 0,
            text.size() },
        { "from code, from the start", [&] { box.setSelection932(0, RichTextBox::npos); }, 0, text.size() },
        { "from code, wholly beyond, backwards", [&] { box.setSelection932(far + 10, far); }, far, far + 10 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        box.setText932(c.name);
        box.setText932(text);
        c.select();
        EXPECT_EQ(box.selection932(), (std::pair { c.start, c.end }));
        const std::string selected = text.substr(c.start, c.end - c.start);
        EXPECT_TRUE(box.selectedText932() == selected);
        EXPECT_TRUE(holdsLittle());
        QGuiApplication::clipboard()->clear();
        QTest::keySequence(&box, QKeySequence(QKeySequence::Copy));
        EXPECT_TRUE(QGuiApplication::clipboard()->text().toStdString() == selected) << "copied";
        EXPECT_EQ(box.firstVisibleLine(), 0);
        // The widget's selection is what the document holds of it, and all of it once all is in.
        const QTextCursor shown = box.textCursor();
        EXPECT_EQ(shown.selectionStart(),
            std::min(box.toWidgetPosition(c.start), box.document()->characterCount() - 1));
        EXPECT_TRUE(QTest::qWaitFor([&] { return holdsAll(box); }, 20000));
        EXPECT_EQ(box.selection932(), (std::pair { c.start, c.end }));
        EXPECT_EQ(box.textCursor().selectionStart(), box.toWidgetPosition(c.start));
        EXPECT_EQ(box.textCursor().selectionEnd(), box.toWidgetPosition(c.end));
    }

    // A key that moves the caret works from the whole selection: Shift+Up from the end of the text.
    box.setText932("");
    box.setText932(text);
    box.setSelection932(0, RichTextBox::npos);
    QTest::keyClick(&box, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(box.selection932().first, 0u);
    EXPECT_EQ(box.selection932().second, text.size() - std::string("line 39999\r\n").size());

    // A click drops a held selection: the box reports the widget's.
    box.setText932("");
    box.setText932(text);
    box.setSelection932(0, RichTextBox::npos);
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, QPoint(2, 4));
    EXPECT_EQ(box.selection932(), (std::pair { std::size_t { 0 }, std::size_t { 0 } }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return holdsAll(box); }, 20000));
    EXPECT_EQ(box.selection932(), (std::pair { std::size_t { 0 }, std::size_t { 0 } }));
}

TEST_F(RichTextBoxTest, ANewFontWhileALongTextGoesInLaysItAllOutForTheNewFont)
{
    // Qt lays out again what the document holds; the slices after it are laid out for the new font too.
    std::mt19937 random(6);
    const LongText text = longText(random, 500'000);
    box.setText932(text.bytes);
    box.applyFormat(0, text.bytes.size(), { .bold = true });
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return box.document()->characterCount() > RichTextBox::FirstSlice + 1; }));
    ASSERT_FALSE(holdsAll(box));
    const QFont larger(QStringLiteral("Monospace"), 14);
    box.setDisplayFont(larger);
    EXPECT_TRUE(QTest::qWaitFor([&] { return holdsAll(box); }, 20000));

    RichTextBox whole;
    showBox(whole);
    whole.setDisplayFont(larger);
    whole.setText932(text.bytes);
    whole.applyFormat(0, text.bytes.size(), { .bold = true });
    ASSERT_EQ(box.lineCount(), whole.lineCount());
    for (int line = 0; line < whole.lineCount(); line += 97)
        ASSERT_EQ(box.lineStartOffset(line), whole.lineStartOffset(line)) << "line " << line;
    box.scrollToLine(whole.lineCount() / 2);
    whole.scrollToLine(whole.lineCount() / 2);
    EXPECT_EQ(box.verticalScrollBar()->value(), whole.verticalScrollBar()->value());
}
