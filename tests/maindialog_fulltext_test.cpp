// The full-text search of the main window and the "↓" / "↑" steps through the hits of the shown content.
#include "windowtest.h"

#include "testtext.h"

#include <QLabel>
#include <QPushButton>

using namespace ostrel;
using ostrel::testing::sjis;

namespace {

std::string lines(const char *text, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += std::string(text) + "\r\n";
    return out;
}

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
