// The content view of the main window: link marks, the scroll position and top-line label, back and
// forward, the paragraph and Index steps, the font size, and the "♪" and "open" buttons.
#include "windowtest.h"

#include "app/linkformats.h"
#include "boxfeeding.h"
#include "lookup/linkspans.h"
#include "platform/widgettext.h"
#include "testtext.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <random>
#include <span>
#include <tuple>

using namespace ostrel;
using ostrel::testing::holdsAll;
using ostrel::testing::notLaidOut;
using ostrel::testing::numberedLines;
using ostrel::testing::sjis;

namespace {

class ContentViewTest : public ostrel::testing::WindowTest
{
protected:
    void SetUp() override
    {
        // Text contents: the title is the first line, the folder the category.
        m_folder.write(
            "dic/内科/循環器/angina.txt", sjis("狭心症\r\n心筋梗塞心電図の所見\r\n安定狭心症と心筋梗塞\r\n"));
        m_folder.write("dic/内科/循環器/mi.txt", sjis("心筋梗塞\r\n冠動脈が詰まる。\r\n"));
        for (const char *name : { "hA", "hB", "hC", "hD" })
            m_folder.write(std::string("dic/hist/") + name + ".txt",
                std::string(name) + "\r\n" + numberedLines(name, 80));
        // Paragraphs start on lines 0, 4 and 9 (blank lines 3 and 8), then on 13 after two blank lines and
        // on 28 near the end, too near to be brought to the top.
        std::string paragraphs
            = "para\r\np1\r\na\r\nb\r\n\r\np2\r\nc\r\nd\r\ne\r\n\r\np3\r\nf\r\n\r\n\r\np4\r\n";
        paragraphs += numberedLines("g", 13) + "\r\np5\r\nz\r\n";
        m_folder.write("dic/para.txt", paragraphs);
        m_folder.write("dic/drugs.csv", "aspirin,antiplatelet\r\n");
        m_folder.write("dic_ext/labs.txt", "name\tvalue\r\nAST\t13-30\r\n");
        m_folder.write("auto_link/心筋梗塞.txt", "file");
        m_folder.write("auto_link/心電図.pdf", "file");
    }

    platform::RichTextBox *contentBox() { return find<platform::RichTextBox>("contentBox"); }
    platform::RichTextBox *indexBox() { return find<platform::RichTextBox>("indexBox"); }
    void click(const char *button) { QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton); }

    // Lists the titles beginning with `prefix` and chooses `title` among them, as a user does.
    void choose(const char *prefix, const std::string &title)
    {
        term()->selectAll();
        typeText(prefix);
        const auto texts = candidateTexts();
        const auto found = std::find(texts.begin(), texts.end(), title);
        ASSERT_NE(found, texts.end()) << title;
        clickCandidate(static_cast<int>(found - texts.begin()));
    }

    // The character format the widget shows for the character at `byte` of `box`.
    static QTextCharFormat shownFormat(platform::RichTextBox *box, std::size_t byte)
    {
        QTextCursor cursor(box->document());
        cursor.setPosition(box->toWidgetPosition(byte) + 1);
        return cursor.charFormat();
    }
};

} // namespace

TEST_F(ContentViewTest, MarksAutoLinkNamesBoldAndUserLinksPlainWithUserLinksLast)
{
    // A user link made in 狭心症 on 心電図, which is an auto_link name too.
    m_settings->WriteProfileInt("Link_Data", "count", 1);
    m_settings->WriteProfileString("Link_Data", "List for Link_Data0", sjis("狭心症\t心電図\t不整脈"));
    open();
    choose("狭", sjis("狭心症"));
    platform::RichTextBox *box = contentBox();
    const std::string text = box->text932();
    const std::size_t mi = text.find(sjis("心筋梗塞"));
    const std::size_t ecg = text.find(sjis("心電図"));
    ASSERT_EQ(ecg, mi + sjis("心筋梗塞").size());

    // The two names side by side form one span.
    EXPECT_EQ(box->linkSpanAt(mi), (std::pair { mi, ecg + sjis("心電図").size() }));
    EXPECT_EQ(shownFormat(box, mi).fontWeight(), QFont::Bold);
    EXPECT_NE(shownFormat(box, ecg).fontWeight(), QFont::Bold);
    EXPECT_TRUE(shownFormat(box, ecg).fontUnderline());
    // Plain text between the marks, and the second 心筋梗塞 marked again.
    EXPECT_FALSE(box->linkSpanAt(text.find(sjis("所見"))).has_value());
    const std::size_t second = text.find(sjis("心筋梗塞"), mi + 1);
    EXPECT_EQ(shownFormat(box, second).fontWeight(), QFont::Bold);
    // Nothing is left selected, and the shown links reached the settings file.
    EXPECT_EQ(box->selection932().first, box->selection932().second);
    EXPECT_EQ(m_settings->GetProfileInt("Get_Data", "Lk_Lt_Sz", 0), 1);
    EXPECT_EQ(m_settings->GetProfileString("Get_Data", "Data_Moto0", ""), sjis("心電図"));
}

TEST_F(ContentViewTest, AutoLinkButtonFollowsTheChosenCandidate)
{
    open();
    choose("心", sjis("心筋梗塞"));
    EXPECT_TRUE(find<QPushButton>("autoLinkButton")->isEnabled());
    click("autoLinkButton");
    EXPECT_EQ(m_shell.opened, (std::vector<std::string> { m_folder.path() + "auto_link/心筋梗塞.txt" }));
    choose("狭", sjis("狭心症"));
    EXPECT_FALSE(find<QPushButton>("autoLinkButton")->isEnabled());
    // Clearing the term shows a new content while 心筋梗塞 is still selected, so "♪" stays on; Backspace
    // turns it off also when the focus is in the term box already and there is nothing to delete.
    choose("心", sjis("心筋梗塞"));
    term()->setFocus();
    term()->selectAll();
    QTest::keyClick(term(), Qt::Key_Delete);
    EXPECT_TRUE(find<QPushButton>("autoLinkButton")->isEnabled());
    QTest::keyClick(term(), Qt::Key_Backspace);
    EXPECT_FALSE(find<QPushButton>("autoLinkButton")->isEnabled());
}

TEST_F(ContentViewTest, TopLineLabelAndScrollPosition)
{
    app::MainDialog &dialog = open();
    choose("h", "hA");
    platform::RichTextBox *box = contentBox();
    box->scrollToLine(40);
    EXPECT_EQ(dialog.viewState().topLine, 40);
    EXPECT_EQ(find<QLabel>("topLineLabel")->text(), QString::fromUtf8("一番上の行は41行目です"));
    // Any other change opens the new text at its first line.
    choose("h", "hB");
    EXPECT_EQ(box->firstVisibleLine(), 0);
    EXPECT_EQ(dialog.viewState().topLine, 0);
    EXPECT_EQ(find<QLabel>("topLineLabel")->text(), QString::fromUtf8("一番上の行は1行目です"));
}

TEST_F(ContentViewTest, BackAndForwardReplayTheVisitsAtTheirLines)
{
    app::MainDialog &dialog = open();
    platform::RichTextBox *box = contentBox();
    choose("h", "hA");
    box->scrollToLine(40);
    choose("h", "hB");
    box->scrollToLine(10);
    choose("h", "hC");

    struct Step
    {
        const char *button;
        const char *shown;
        int firstLine;
        int position;
        bool back;
        bool forward;
    };
    const Step steps[] = {
        { "backButton", "hB", 10, 1, true, true },
        { "backButton", "hA", 40, 0, false, true },
        { "forwardButton", "hB", 10, 1, true, true },
        { "forwardButton", "hC", 0, 2, true, false },
    };
    for (const Step &step : steps) {
        click(step.button);
        SCOPED_TRACE(step.button + std::string(" to ") + step.shown);
        EXPECT_EQ(term()->text932(), step.shown);
        EXPECT_EQ(box->text932().substr(0, 3), std::string(step.shown) + "0");
        EXPECT_EQ(box->firstVisibleLine(), step.firstLine);
        EXPECT_EQ(m_settings->GetProfileInt("His", "Times", -1), step.position);
        EXPECT_EQ(find<QPushButton>("backButton")->isEnabled(), step.back);
        EXPECT_EQ(find<QPushButton>("forwardButton")->isEnabled(), step.forward);
    }

    // A title chosen while stepped back goes to the end of the log; Back from it shows the title that was
    // at the end before.
    click("backButton");
    click("backButton");
    choose("h", "hD");
    EXPECT_EQ(dialog.viewState().historyTitles, (std::vector<std::string> { "hA", "hB", "hC", "hD" }));
    click("backButton");
    EXPECT_EQ(term()->text932(), "hC");
}

TEST_F(ContentViewTest, ChoosingTheSameCandidateTwiceRecordsItTwice)
{
    app::MainDialog &dialog = open();
    choose("h", "hA");
    clickCandidate(0);
    EXPECT_EQ(dialog.viewState().historyTitles, (std::vector<std::string> { "hA", "hA" }));
    EXPECT_TRUE(find<QPushButton>("backButton")->isEnabled());
    click("backButton");
    EXPECT_EQ(term()->text932(), "hA");
    EXPECT_EQ(m_settings->GetProfileInt("His", "Times", -1), 0);
}

TEST_F(ContentViewTest, ParagraphButtonsStepBetweenParagraphs)
{
    open();
    choose("p", "para");
    platform::RichTextBox *box = contentBox();
    ASSERT_EQ(box->lineCount(), 30);
    const auto lastTop = [&] {
        box->scrollToLine(box->lineCount());
        const int last = box->firstVisibleLine();
        box->scrollToLine(0);
        return last;
    }();
    ASSERT_LT(lastTop, 28) << "the box must be too short to bring the last paragraph to the top";

    const struct
    {
        const char *button;
        int firstLine;
    } steps[] = {
        { "nextParagraphButton", 4 }, { "nextParagraphButton", 9 },
        { "nextParagraphButton", 13 }, // after two blank lines
        { "nextParagraphButton", lastTop }, // as far as the box scrolls
        { "nextParagraphButton", lastTop }, { "previousParagraphButton", 13 },
        { "previousParagraphButton", 9 }, { "previousParagraphButton", 4 },
        { "previousParagraphButton", 0 }, // no paragraph above: the first line
    };
    for (const auto &step : steps) {
        click(step.button);
        EXPECT_EQ(box->firstVisibleLine(), step.firstLine) << step.button;
    }
}

// A long content goes into the box in slices between events. The next paragraph is found without reading
// the lines below it, so a step leaves the rest of the text to come in, also when there is no paragraph
// below (reading the lines to tell would take in and lay out the whole text at once).
TEST_F(ContentViewTest, ParagraphStepsOnALongContentLeaveTheRestToComeIn)
{
    m_folder.write("dic/long.txt", "long\r\n" + numberedLines("a", 40) + "\r\n" + numberedLines("b", 20'000));
    open();
    typeText("long");
    platform::RichTextBox *box = contentBox();
    ASSERT_EQ(box->lineText932(41), "b0");
    const auto holdsLittle = [box] {
        return box->document()->characterCount() < box->toWidgetPosition(box->text932().size()) / 4;
    };
    const struct
    {
        const char *button;
        int firstLine;
    } steps[] = {
        { "nextParagraphButton", 41 },
        { "nextParagraphButton", 41 }, // no paragraph below
        { "previousParagraphButton", 0 },
        { "nextParagraphButton", 41 },
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.button);
        click(step.button);
        EXPECT_EQ(box->firstVisibleLine(), step.firstLine);
        EXPECT_TRUE(holdsLittle());
    }
}

TEST_F(ContentViewTest, FontSizeKeepsTheIndexNamesBoldLinks)
{
    open();
    platform::ComboBox *sizes = find<platform::ComboBox>("fontSizeSelector");
    sizes->setFocus();
    QTest::keyClick(sizes, Qt::Key_Down); // "11" to "12", as a user chooses it
    EXPECT_EQ(contentBox()->font().pointSize(), 12);
    EXPECT_EQ(indexBox()->font().pointSize(), 12);
    EXPECT_EQ(term()->font().pointSize(), 12);
    EXPECT_EQ(find<QLabel>("termLabel")->font().pointSize(), 11); // the labels keep the start-up font
    const std::string text = indexBox()->text932();
    const std::size_t leaf = text.find(sjis("循環器"));
    EXPECT_TRUE(indexBox()->linkSpanAt(leaf).has_value());
    EXPECT_EQ(shownFormat(indexBox(), leaf).fontWeight(), QFont::Bold);
}

TEST_F(ContentViewTest, OpenButtonOpensTheFolderOfTheKeyHeldOrOfTheCategory)
{
    open();
    const std::string top = m_folder.path();
    struct Case
    {
        const char *name;
        bool alt, shift, ctrl, escape;
        std::string category; // selected in the category selector, empty for none
        std::string opened;
    };
    const Case cases[] = {
        { "Alt", true, false, false, false, "", top + "auto_link/" },
        { "Alt before Shift", true, true, false, false, "", top + "auto_link/" },
        { "Shift", false, true, false, false, "", top + "manual_link/" },
        { "Ctrl", false, false, true, false, "", top + "dic_ext/" },
        { "Esc", false, false, false, true, "", top + "dic/" },
        { "no category", false, false, false, false, "", top + "dic/" },
        { "a folder key", false, false, false, false, sjis("内科--循環器"), top + "dic/内科/循環器" },
        { "a file key", false, false, false, false, "drugs.csv", top + "dic/drugs.csv" },
        { "a dic_ext key", false, false, false, false, " labs.txt", top + "dic_ext/labs.txt" },
    };
    for (const Case &c : cases) {
        m_keys.alt = c.alt;
        m_keys.shift = c.shift;
        m_keys.ctrl = c.ctrl;
        m_keys.escape = c.escape;
        categories()->setCurrentSelection(
            c.category.empty() ? -1 : categories()->findStringExact(c.category));
        m_shell.opened.clear();
        click("openFolderButton");
        EXPECT_EQ(m_shell.opened, (std::vector<std::string> { c.opened })) << c.name;
    }
}

TEST_F(ContentViewTest, IndexButtonsStepByTopCategoryOrWithShiftByFirstLevel)
{
    // Ten top categories of three sub-folders each, one with a deeper level: the Index box must scroll.
    for (int t = 0; t < 10; ++t)
        for (int s = 0; s < 3; ++s)
            m_folder.write("dic/T" + std::to_string(t) + "/S" + std::to_string(s) + "/x.txt",
                "t" + std::to_string(t) + std::to_string(s) + "\r\ntext\r\n");
    m_folder.write("dic/T0/S0/D0/x.txt", "deep\r\ntext\r\n");
    open();
    platform::RichTextBox *box = indexBox();
    const auto lineOf = [&](const std::string &text) {
        for (int i = 0; box->hasLine(i); ++i)
            if (box->lineText932(i) == text)
                return i;
        return -1;
    };
    const int t0 = lineOf(sjis("▼T0"));
    const int t1 = lineOf(sjis("▼T1"));
    const int t2 = lineOf(sjis("▼T2"));
    ASSERT_GE(t0, 0);
    box->scrollToLine(t0);
    click("nextIndexCategoryButton");
    EXPECT_EQ(box->firstVisibleLine(), t1);
    click("nextIndexCategoryButton");
    EXPECT_EQ(box->firstVisibleLine(), t2);
    click("previousIndexCategoryButton");
    EXPECT_EQ(box->firstVisibleLine(), t1);

    // With Shift: the first-level lines, never the deeper ones (T0's S0 has D0 below it).
    m_keys.shift = true;
    box->scrollToLine(t0);
    click("nextIndexCategoryButton");
    EXPECT_EQ(box->lineText932(box->firstVisibleLine()), sjis("    ├─S0"));
    click("nextIndexCategoryButton");
    EXPECT_EQ(box->lineText932(box->firstVisibleLine()), sjis("    ├─S1"));
    box->scrollToLine(t1);
    click("previousIndexCategoryButton");
    EXPECT_EQ(box->lineText932(box->firstVisibleLine()), sjis("    ├─S2"));
}

namespace {

// A long content in lines of twelve words, some of them auto_link names: `names` names "name0" ... and
// 心筋梗塞, 心電図 and 心筋 (which begins 心筋梗塞), so that names nest, touch and overlap.
std::string longContent(std::size_t bytes, int names, unsigned seed)
{
    std::mt19937 random(seed);
    const std::string kanji[] = { sjis("心筋梗塞"), sjis("心電図"), sjis("心筋"), sjis("所見") };
    std::string text;
    while (text.size() < bytes) {
        for (int w = 0; w < 12; ++w) {
            const unsigned pick = random() % 10;
            if (pick < 3)
                text += "name" + std::to_string(random() % static_cast<unsigned>(names));
            else if (pick < 5)
                text += kanji[random() % std::size(kanji)];
            else
                text += "word" + std::to_string(random() % 5000);
            if (random() % 5 != 0)
                text += ' ';
        }
        text += "\r\n";
    }
    return text;
}

// The weight, underline and colour the document holds for each position (line breaks as none).
std::vector<std::tuple<bool, bool, QColor>> looks(const platform::RichTextBox &box)
{
    std::vector<std::tuple<bool, bool, QColor>> shown(
        static_cast<std::size_t>(box.document()->characterCount()));
    for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat f = fragment.charFormat();
            for (int p = fragment.position(); p < fragment.position() + fragment.length(); ++p)
                shown[static_cast<std::size_t>(p)]
                    = { f.fontWeight() == QFont::Bold, f.fontUnderline(), f.foreground().color() };
        }
    }
    return shown;
}

// A box like `like` (width and font) holding `text` laid out whole, with every mark then drawn over it at
// once: each auto_link name over the whole text, then each user link's source.
std::unique_ptr<platform::RichTextBox> markedAtOnce(const platform::RichTextBox &like,
    const std::string &text, const std::vector<std::string> &autoLinks,
    const std::vector<std::string> &userSources)
{
    auto whole = std::make_unique<platform::RichTextBox>();
    whole->setDisplayFont(like.font());
    whole->resize(like.size());
    whole->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(whole.get()));
    whole->resize(like.width() + like.viewport()->width() - whole->viewport()->width(), like.height());
    whole->setText932(text);
    whole->lineCount();
    const platform::RichTextBox::FormatBatch batch(*whole);
    for (const auto &[names, format] :
        { std::pair { &autoLinks, app::AutoLinkFormat }, std::pair { &userSources, app::UserLinkFormat } }) {
        const lookup::LinkNameSet set { std::span<const std::string>(*names) };
        for (const lookup::ByteRange &range : lookup::mergeLinkSpans(set.markLinkSpans(text)))
            whole->applyFormat(range.begin, range.end, format);
    }
    return whole;
}

} // namespace

TEST_F(ContentViewTest, ALongContentsMarksAndTopLineAreThoseOfTheWholeTextMarkedAtOnce)
{
    // A content of 600 KB, far more than the box takes in at once, with 300 auto_link names and a user
    // link on 心電図 (an auto_link name too) and on "word7 name1" (across a space).
    m_folder.write("dic/big.txt", "big\r\n" + longContent(600'000, 300, 1) + "\r\n");
    for (const char *name : { "心筋", "所見" })
        m_folder.write(std::string("auto_link/") + name + ".txt", "file");
    for (int i = 0; i < 300; ++i)
        m_folder.write("auto_link/name" + std::to_string(i) + ".txt", "file");
    m_settings->WriteProfileInt("Link_Data", "count", 2);
    m_settings->WriteProfileString("Link_Data", "List for Link_Data0", "big\t" + sjis("心電図") + "\tx");
    m_settings->WriteProfileString("Link_Data", "List for Link_Data1", "big\tword7 name1\ty");
    app::MainDialog &dialog = open();
    platform::RichTextBox *box = contentBox();

    // A history step reopens the long content at its line, whatever the box has taken in.
    choose("b", "big");
    box->scrollToLine(9000);
    const std::string line9000 = box->lineText932(9000);
    choose("h", "hA");
    click("backButton");
    EXPECT_EQ(box->firstVisibleLine(), 9000);
    EXPECT_EQ(box->lineText932(9000), line9000);
    ASSERT_FALSE(holdsAll(*box));

    term()->selectAll();
    typeText("big"); // an exact title: the text is set twice, the second time with the user links
    const std::string text = box->text932();
    ASSERT_GT(text.size(), 500'000u);
    ASSERT_FALSE(holdsAll(*box)) << "the box takes a long text in slices";

    const auto wholeBox
        = markedAtOnce(*box, text, m_store.autoLinkTitleList, { sjis("心電図"), "word7 name1" });
    platform::RichTextBox &whole = *wholeBox;

    // The marks at every byte, read while the box takes the text in (the ones far down are worked out
    // when asked for), and the top-line label after scrolls far down and back.
    for (std::size_t b = 0; b < text.size(); ++b)
        ASSERT_EQ(box->linkSpanAt(b), whole.linkSpanAt(b)) << "byte " << b;
    for (const int line : { 2500, 40, 9000, 0, 20000 }) { // the last, past the end: the last page
        SCOPED_TRACE(line);
        box->scrollToLine(line);
        whole.scrollToLine(line);
        const int top = whole.firstVisibleLine();
        EXPECT_EQ(box->firstVisibleLine(), top);
        EXPECT_EQ(box->lineText932(top), whole.lineText932(top));
        EXPECT_EQ(dialog.viewState().topLine, top);
        EXPECT_EQ(find<QLabel>("topLineLabel")->text(),
            QString::fromUtf8("一番上の行は") + QString::number(top + 1) + QString::fromUtf8("行目です"));
    }
    // Once the whole text is in, the document draws every position as the whole text's box does.
    EXPECT_TRUE(QTest::qWaitFor([&] { return holdsAll(*box); }, 20000));
    EXPECT_EQ(looks(*box), looks(whole));
    EXPECT_EQ(box->lineCount(), whole.lineCount());
}

TEST_F(ContentViewTest, ANameAcrossALineEndMarksTheLongContentAsTheWholeTextDoes)
{
    // An auto_link file whose name runs over a line end: it may match across any stretch of lines the box
    // asks for, so the whole text is marked at once; a user link is marked after it.
    m_folder.write("dic/big.txt", "big\r\n" + longContent(300'000, 40, 3) + "\r\n");
    for (int i = 0; i < 40; ++i)
        m_folder.write("auto_link/name" + std::to_string(i) + ".txt", "file");
    m_folder.write("auto_link/図\r\nname1.txt", "file");
    m_settings->WriteProfileInt("Link_Data", "count", 1);
    m_settings->WriteProfileString("Link_Data", "List for Link_Data0", "big\tname1\tx");
    open();
    const std::string across = sjis("図\r\nname1");
    ASSERT_NE(std::find(m_store.autoLinkTitleList.begin(), m_store.autoLinkTitleList.end(), across),
        m_store.autoLinkTitleList.end());
    typeText("big");
    platform::RichTextBox *box = contentBox();
    const std::string text = box->text932();
    ASSERT_NE(text.find(across), std::string::npos);
    ASSERT_FALSE(holdsAll(*box));
    const auto whole = markedAtOnce(*box, text, m_store.autoLinkTitleList, { "name1" });
    for (std::size_t b = 0; b < text.size(); ++b)
        ASSERT_EQ(box->linkSpanAt(b), whole->linkSpanAt(b)) << "byte " << b;
    EXPECT_TRUE(QTest::qWaitFor([&] { return holdsAll(*box); }, 20000));
    EXPECT_EQ(looks(*box), looks(*whole));
}

TEST_F(ContentViewTest, ASixMegabyteContentLeavesTheWindowFreeWhileItGoesIn)
{
    // The bench tree's content: 6 MB of lines of words, 2,000 auto_link names among them.
    std::string content;
    std::mt19937 random(7);
    while (content.size() < 6'000'000) {
        for (int w = 0; w < 12; ++w)
            content += (random() % 10 < 3 ? "name" + std::to_string(random() % 2000)
                                          : "word" + std::to_string(random() % 5000))
                + " ";
        content += "\r\n";
    }
    m_folder.write("dic/big.txt", "bigcontent\r\n" + content);
    for (int i = 0; i < 2000; ++i)
        m_folder.write("auto_link/name" + std::to_string(i) + ".txt", "");
    open();
    typeText("bigcontent");
    platform::RichTextBox *box = contentBox();
    ASSERT_EQ(box->text932().size(), content.size() - 2);
    EXPECT_EQ(box->lineText932(0), content.substr(0, box->lineText932(0).size()));
    ASSERT_FALSE(holdsAll(*box));
    box->repaint();

    // At ten moments while the text goes in (each time another tenth of it is in): the document holds at
    // most a slice that is not laid out (what Qt's own layout has waiting for the next turn), an event
    // posted now is handled by the next pass of the event loop, and that pass takes at most TurnLimit
    // positions more in: the work waiting for the next turn is bounded, whatever is left of the text.
    const int total = box->toWidgetPosition(box->text932().size());
    int laidOutFrom = 0;
    int moments = 0;
    int turns = 0;
    while (!holdsAll(*box)) {
        ASSERT_LT(++turns, 100000);
        const int held = box->document()->characterCount() - 1;
        if (held >= total / 10 * (moments + 1)) {
            ++moments;
            SCOPED_TRACE(moments);
            EXPECT_LE(notLaidOut(*box, laidOutFrom), platform::RichTextBox::SliceLimit);
            bool handled = false;
            QTimer::singleShot(0, box, [&] { handled = true; });
            QCoreApplication::processEvents();
            EXPECT_TRUE(handled);
            EXPECT_LE(box->document()->characterCount() - 1 - held, platform::RichTextBox::TurnLimit);
            continue;
        }
        QCoreApplication::processEvents();
    }
    EXPECT_GE(moments, 9);
    EXPECT_GT(turns, 50) << "the text went in over many turns";
    EXPECT_EQ(box->document()->characterCount() - 1, total);
}

TEST_F(ContentViewTest, ANewTermTypedWhileALongContentGoesInShowsItsOwnText)
{
    m_folder.write("dic/big.txt", "big\r\n" + longContent(1'000'000, 50, 2) + "\r\n");
    for (int i = 0; i < 50; ++i)
        m_folder.write("auto_link/name" + std::to_string(i) + ".txt", "file");
    open();
    typeText("big");
    platform::RichTextBox *box = contentBox();
    const std::string big = box->text932();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return box->document()->characterCount() > platform::RichTextBox::FirstSlice + 1; }));
    ASSERT_FALSE(holdsAll(*box));

    // Back to "b" (no such title), then a short content: the long one is gone from the document.
    QTest::keyClick(term(), Qt::Key_Backspace);
    QTest::keyClick(term(), Qt::Key_Backspace);
    choose("狭", sjis("狭心症"));
    const std::string angina = box->text932();
    EXPECT_EQ(angina, sjis("心筋梗塞心電図の所見\r\n安定狭心症と心筋梗塞"));
    QTest::qWait(30); // turns enough for the long one to go on, were it still going in
    EXPECT_EQ(box->toPlainText(), platform::toQString(sjis("心筋梗塞心電図の所見\n安定狭心症と心筋梗塞")));
    EXPECT_EQ(box->linkSpanAt(0), (std::pair<std::size_t, std::size_t> { 0, sjis("心筋梗塞心電図").size() }));
    EXPECT_EQ(box->lineCount(), 2);

    // The long one again: marked anew, from its start, as if it had never been shown.
    term()->selectAll();
    typeText("big");
    EXPECT_EQ(box->text932(), big);
    const lookup::LinkNameSet set(std::span<const std::string>(m_store.autoLinkTitleList));
    const auto ranges = lookup::mergeLinkSpans(set.markLinkSpans(big));
    ASSERT_FALSE(ranges.empty());
    for (const lookup::ByteRange &range : { ranges.front(), ranges[ranges.size() / 2], ranges.back() })
        EXPECT_EQ(box->linkSpanAt(range.begin), (std::pair { range.begin, range.end }));
}
