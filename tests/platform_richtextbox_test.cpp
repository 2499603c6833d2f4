// The rich-text box driven as the main window drives it: CP932 texts and byte offsets in, what the widget
// shows and reports out.
#include "platform/richtextbox.h"

#include <QApplication>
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

#include <string>
#include <vector>

using ostrel::platform::RichTextBox;

namespace {

// A shown box of a fixed size, so that word wrap and scrolling do not depend on the platform's defaults.
class RichTextBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        box.resize(240, 120);
        box.setDisplayFont(QFont(QStringLiteral("Monospace"), 10));
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    }

    // The format the widget draws the character at widget position p with.
    QTextCharFormat formatAt(int p) const
    {
        QTextCursor cursor(box.document());
        cursor.setPosition(p + 1);
        return cursor.charFormat();
    }

    // The middle of the glyph at widget position p, in viewport coordinates.
    QPoint pointOf(int p) const
    {
        QTextCursor cursor(box.document());
        cursor.setPosition(p);
        const QRect left = box.cursorRect(cursor);
        cursor.setPosition(p + 1);
        const QRect right = box.cursorRect(cursor);
        return QPoint((left.left() + right.left()) / 2, left.center().y());
    }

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
        { "control characters", std::string("a\0b\t\f", 5), { 0, 1, 2, 3, 4, 5 },
            QString::fromUtf16(u"a\0b\t\f", 5) },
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
    const std::string text = "\x85\x40\x82\xA0\r\nz\r\x82";
    box.setText932(text);
    EXPECT_EQ(box.text932(), text);
    box.selectAll();
    EXPECT_EQ(box.selectedText932(), text);
}

TEST_F(RichTextBoxTest, SettingTheSameTextRunsUpdateThenChange)
{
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
    EXPECT_EQ(events, (std::vector<std::string> { "updated xyz", "changed xyz" }));
}

TEST_F(RichTextBoxTest, SelectionIsInBytes)
{
    box.setText932("a\x82\xA0"
                   "b\r\nc");
    box.setSelection932(1, 3);
    EXPECT_EQ(box.selection932(), (std::pair<std::size_t, std::size_t> { 1, 3 }));
    EXPECT_EQ(box.selectedText932(), "\x82\xA0");
    EXPECT_EQ(box.textCursor().selectionStart(), 1);
    EXPECT_EQ(box.textCursor().selectionEnd(), 2);

    // An end inside the line break falls back to its start; npos runs to the end.
    box.setSelection932(2, 5);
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
        joined += box.lineText932(line);
    }
    EXPECT_EQ(joined, paragraph);
    EXPECT_EQ(box.lineStartOffset(count), RichTextBox::npos);
    EXPECT_EQ(box.lineText932(-1), "");

    // A wider box needs fewer lines for the same text.
    box.resize(480, 120);
    EXPECT_LT(box.lineCount(), count);
}

TEST_F(RichTextBoxTest, ScrollsByWholeLines)
{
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
        for (int p : { 1, 2 }) {
            const QTextCharFormat f = formatAt(p);
            EXPECT_EQ(f.fontWeight() == QFont::Bold, c.bold) << "position " << p;
            EXPECT_EQ(f.fontItalic(), c.italic);
            EXPECT_EQ(f.fontUnderline(), c.underline);
            EXPECT_EQ(f.foreground().color(), c.color.isValid() ? c.color : f.foreground().color());
            EXPECT_EQ(f.hasProperty(QTextFormat::ForegroundBrush), c.color.isValid());
        }
        for (int p : { 0, 3 }) {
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
    box.applyFormat(0, 4, { .link = false });
    EXPECT_EQ(formatAt(1).foreground().color(), QColor(0, 128, 0));
    EXPECT_FALSE(formatAt(1).fontUnderline());
    EXPECT_EQ(box.linkSpanAt(1), std::nullopt);
}

TEST_F(RichTextBoxTest, TouchingLinkMarksFormOneSpan)
{
    box.setText932("xa\x82\xA0"
                   "bcy");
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
        QTest::mouseClick(box.viewport(), c.button, {}, c.point);
        if (c.reported)
            EXPECT_EQ(presses, (decltype(presses) { { 4, 12, c.button } }));
        else
            EXPECT_TRUE(presses.empty());
    }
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
        QCoreApplication::processEvents();
        EXPECT_EQ(menuOpened, c.menu);
    }
}

} // namespace
