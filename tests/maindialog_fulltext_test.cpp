// The full-text search of the main window and the "↓" / "↑" steps through the hits of the shown content.
#include "windowtest.h"

#include "testtext.h"

#include <QLabel>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>

using namespace ostrel;
using ostrel::testing::lines;
using ostrel::testing::sjis;

namespace {

class FullTextTest : public ostrel::testing::WindowTest
{
protected:
    void SetUp() override
    {
        // "Na" on content lines 0, 0, 5, 5, 5 and 12, with room below to bring line 12 to the top.
        m_folder.write("dic/ex.txt",
            "ex\r\nNa Na\r\n" + lines("x", 4) + "Na Na Na\r\n" + lines("x", 6) + "Na\r\n" + lines("y", 40));
        m_folder.write(
            "dic/Na.txt", "Na\r\n" + lines("z", 3) + "Na\r\n" + lines("z", 3) + "Na\r\n" + lines("z", 40));
        m_folder.write("dic/caps.txt", "caps\r\nNA only\r\n");
        m_folder.write("dic/a.csv", "dup,Na one\r\n");
        m_folder.write("dic/b.csv", "dup,Na two\r\n");
        // 心 is 0x90 0x53: its second byte is an "S".
        m_folder.write(
            "dic/sx.txt", "sx\r\n" + sjis("心臓\r\n心\r\n") + lines("w", 5) + "S\r\n" + lines("w", 40));
    }

    platform::RichTextBox *contentBox() { return find<platform::RichTextBox>("contentBox"); }
    QString hitLabel() { return find<QLabel>("hitLabel")->text(); }
    void click(const char *button) { QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton); }

    void searchFullText(const char *text)
    {
        term()->selectAll();
        typeText(text);
        click("fullTextSearchButton");
    }
    void chooseCandidate(const std::string &title)
    {
        const auto texts = candidateTexts();
        const auto found = std::find(texts.begin(), texts.end(), title);
        ASSERT_NE(found, texts.end()) << title;
        clickCandidate(static_cast<int>(found - texts.begin()));
    }
};

TEST_F(FullTextTest, ListsEveryEntryWhoseContentHoldsTheTermCaseSensitively)
{
    open();
    searchFullText("Na");
    // In title order, a title once per matching entry (the second dup stored with its space); "NA" is no
    // match.
    EXPECT_EQ(candidateTexts(), (std::vector<std::string> { "Na", "dup", "dup ", "ex" }));
    EXPECT_EQ(count(), sjis("4項目"));
    // The listing stays a byte search: 心 holds an "S".
    searchFullText("S");
    EXPECT_EQ(candidateTexts(), (std::vector<std::string> { "sx" }));
}

TEST_F(FullTextTest, StepsDownAndUpThroughTheHitsAsTheLabelTells)
{
    open();
    // The steps do nothing before a full-text search has been made.
    term()->selectAll();
    typeText("ex");
    click("nextHitButton");
    EXPECT_EQ(hitLabel(), QString());

    searchFullText("Na");
    chooseCandidate("ex");
    platform::RichTextBox *box = contentBox();
    const std::string shown = content();
    struct Step
    {
        const char *button;
        const char *label;
        int topLine;
    };
    const Step steps[] = {
        { "nextHitButton", "全文検索結果：1 and 2/6", 0 },
        { "nextHitButton", "全文検索結果：3 and 4 and 5/6", 5 },
        { "nextHitButton", "全文検索結果：6/6", 12 },
        { "nextHitButton", "最後まで検索しました", 12 },
        { "previousHitButton", "全文検索結果：6/6", 12 },
        { "previousHitButton", "全文検索結果：3 and 4 and 5/6", 5 },
        { "previousHitButton", "全文検索結果：1 and 2/6", 0 },
        { "previousHitButton", "文章の先頭です", 0 },
        { "nextHitButton", "全文検索結果：1 and 2/6", 0 },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(std::string(step.button) + " " + step.label);
        click(step.button);
        EXPECT_EQ(hitLabel(), QString::fromUtf8(step.label));
        EXPECT_EQ(box->firstVisibleLine(), step.topLine);
    }
    // Ten line breaks were added once, at the first "↓" after the choice.
    EXPECT_EQ(content(), shown + lines("", 10));

    // Choosing a candidate again empties the label and pads the new text once more.
    chooseCandidate("ex");
    EXPECT_EQ(hitLabel(), QString());
    click("nextHitButton");
    EXPECT_EQ(content(), shown + lines("", 10));
}

// What the content box paints over its hits: the byte range of each extra selection, and whether it has
// the stronger background of the current hit (the one background that differs from the others').
struct Painted
{
    platform::RichTextBox::ByteRanges ranges;
    std::vector<QColor> backgrounds;
};

Painted painted(platform::RichTextBox *box)
{
    box->viewport()->repaint();
    Painted out;
    for (const QTextEdit::ExtraSelection &selection : box->extraSelections()) {
        out.ranges.emplace_back(box->toByteOffset(selection.cursor.selectionStart()),
            box->toByteOffset(selection.cursor.selectionEnd()));
        out.backgrounds.push_back(selection.format.background().color());
    }
    return out;
}

platform::RichTextBox::ByteRanges occurrences(const std::string &text, const std::string &term)
{
    platform::RichTextBox::ByteRanges ranges;
    for (std::size_t at = text.find(term); at != std::string::npos; at = text.find(term, at + term.size()))
        ranges.emplace_back(at, at + term.size());
    return ranges;
}

// Every hit of the full-text term gets a background in the content chosen, the one a step stands at a
// stronger one; only those in view are painted. A new content or a new term takes them away.
TEST_F(FullTextTest, HitsAreHighlightedTheCurrentOneStronger)
{
    open();
    searchFullText("Na");
    chooseCandidate("ex");
    platform::RichTextBox *box = contentBox();
    const platform::RichTextBox::ByteRanges hits = occurrences(content(), "Na");
    ASSERT_EQ(hits.size(), 6u);
    EXPECT_EQ(box->highlights932(), hits);
    EXPECT_EQ(box->currentHighlight(), platform::RichTextBox::npos);
    // Those in view, told by where the widget draws their first character.
    const auto inView = [box](const platform::RichTextBox::ByteRanges &ranges) {
        platform::RichTextBox::ByteRanges out;
        for (const auto &range : ranges) {
            QTextCursor cursor(box->document());
            cursor.setPosition(box->toWidgetPosition(range.first));
            if (box->viewport()->rect().intersects(box->cursorRect(cursor)))
                out.push_back(range);
        }
        return out;
    };
    Painted shown = painted(box);
    EXPECT_EQ(shown.ranges, inView(hits));
    EXPECT_GE(shown.ranges.size(), 5u);
    EXPECT_EQ(std::count(shown.backgrounds.begin(), shown.backgrounds.end(), shown.backgrounds[0]),
        static_cast<std::ptrdiff_t>(shown.ranges.size()));

    // The worked example: hits on lines 0, 0, 5, 5, 5 and 12; down stands at the first hit of the line it
    // shows, up at the last.
    struct Step
    {
        const char *button;
        std::size_t current; // index of the hit, npos for none
    };
    constexpr std::size_t none = platform::RichTextBox::npos;
    const Step steps[] = {
        { "nextHitButton", 0 },
        { "nextHitButton", 2 },
        { "nextHitButton", 5 },
        { "nextHitButton", none },
        { "previousHitButton", 5 },
        { "previousHitButton", 4 },
        { "previousHitButton", 1 },
        { "previousHitButton", none },
        { "nextHitButton", 0 },
    };
    QColor plain;
    QColor strong;
    for (const Step &step : steps) {
        SCOPED_TRACE(std::string(step.button) + " to hit " + std::to_string(step.current));
        click(step.button);
        // The first step pads the content, a new text: the hits are those of the padded one.
        EXPECT_EQ(box->highlights932(), hits);
        EXPECT_EQ(box->currentHighlight(), step.current);
        shown = painted(box);
        EXPECT_EQ(shown.ranges, inView(hits));
        for (std::size_t i = 0; i < shown.ranges.size(); ++i) {
            const bool current = step.current != none && shown.ranges[i] == hits[step.current];
            QColor &expected = current ? strong : plain;
            if (!expected.isValid())
                expected = shown.backgrounds[i];
            EXPECT_EQ(shown.backgrounds[i], expected) << i;
        }
        // At line 12 the hits above are out of view, and so not painted.
        if (box->firstVisibleLine() == 12) {
            EXPECT_EQ(shown.ranges, platform::RichTextBox::ByteRanges { hits[5] });
        }
    }
    EXPECT_TRUE(plain.isValid() && strong.isValid());
    EXPECT_NE(plain, strong);
    // The highlights are no selection: what "⇒" and the link commands read stays empty.
    EXPECT_EQ(box->selectedText932(), "");

    // The next content chosen shows its own hits, none of the last one's.
    chooseCandidate("Na");
    EXPECT_EQ(box->highlights932(), occurrences(content(), "Na"));
    EXPECT_EQ(box->currentHighlight(), none);
    EXPECT_EQ(painted(box).ranges, inView(occurrences(content(), "Na")));

    // A new term shows a new content, without highlights; the candidates it lists are not the full-text
    // term's, and neither are their contents highlighted.
    term()->selectAll();
    typeText("N");
    EXPECT_TRUE(box->highlights932().empty());
    EXPECT_TRUE(painted(box).ranges.empty());
    chooseCandidate("Na");
    ASSERT_NE(content().find("Na"), std::string::npos);
    EXPECT_TRUE(box->highlights932().empty());
    EXPECT_TRUE(painted(box).ranges.empty());
}

TEST_F(FullTextTest, AContentShownByTypingIsSteppedWithoutPadding)
{
    open();
    searchFullText("zz"); // any full-text search makes the steps work from now on
    term()->selectAll();
    typeText("Na");
    const std::string shown = content();
    ASSERT_NE(shown.find("Na"), std::string::npos);
    click("nextHitButton");
    EXPECT_EQ(hitLabel(), QString::fromUtf8("全文検索結果：1/2"));
    EXPECT_EQ(contentBox()->firstVisibleLine(), 3);
    EXPECT_EQ(content(), shown);
}

// The box takes a long text in slices between events; a step near its top needs the lines of the hits
// there only, so it leaves the rest of the text to come in as it would, however many hits lie below (the
// line of the last hit would take in and lay out all of it at once).
TEST_F(FullTextTest, AStepNearTheTopOfALongContentLeavesTheRestToComeIn)
{
    std::string content;
    for (int i = 0; i < 20'000; ++i)
        content += "Qk " + std::to_string(i) + "\r\n";
    m_folder.write("dic/long.txt", "long\r\n" + content);
    open();
    searchFullText("Qk");
    chooseCandidate("long");
    platform::RichTextBox *box = contentBox();
    // The document holds the first slices only: a quarter of the text is several of them.
    const auto holdsLittle = [box] {
        return box->document()->characterCount() < box->toWidgetPosition(box->text932().size()) / 4;
    };
    struct Step
    {
        const char *button;
        const char *label;
        int topLine;
    };
    const Step steps[] = {
        { "nextHitButton", "全文検索結果：1/20000", 0 },
        { "nextHitButton", "全文検索結果：2/20000", 1 },
        { "nextHitButton", "全文検索結果：3/20000", 2 },
        { "previousHitButton", "全文検索結果：2/20000", 1 },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(std::string(step.button) + " " + step.label);
        click(step.button);
        EXPECT_EQ(hitLabel(), QString::fromUtf8(step.label));
        EXPECT_EQ(box->firstVisibleLine(), step.topLine);
        EXPECT_TRUE(holdsLittle());
    }
    EXPECT_EQ(box->highlights932().size(), 20'000u);
    EXPECT_EQ(box->currentHighlight(), 1u);
}

TEST_F(FullTextTest, AByteMatchInsideADoubleByteCharacterIsNoHit)
{
    open();
    searchFullText("S");
    chooseCandidate("sx");
    click("nextHitButton");
    EXPECT_EQ(hitLabel(), QString::fromUtf8("全文検索結果：1/1"));
    EXPECT_EQ(contentBox()->firstVisibleLine(), 7);
}

} // namespace
