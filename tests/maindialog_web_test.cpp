// The web-search list of the main window, filled from the term box, the candidate list and the content
// box, and the search that hands its query to the browser.
#include "windowtest.h"

#include "modal.h"
#include "testtext.h"
#include "websearch/webquery.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

using namespace ostrel;
using ostrel::testing::sjis;

namespace {

// Fixture for the web list tests over a dictionary of two titles, fever and 心不全. SetUp only writes
// the files, so a test can add more of its own before it calls open(); the helpers that look up a
// control need the window, and so come after open().
class WebListTest : public ostrel::testing::WindowTest
{
protected:
    void SetUp() override
    {
        // The first line of a file is the title and the rest its content. The word fever stands
        // twice so that the content starts with it too: the box holds fever, a blank line, an
        // indented cough and rash, which gives the selection test each kind of line to split.
        m_folder.write("dic/fever.txt", "fever\r\nfever\r\n\r\n  cough\r\nrash\r\n");
        m_folder.write("dic/heart.txt", sjis("心不全\r\n息切れ\r\n"));
    }

    platform::ListBox *webList() { return find<platform::ListBox>("webSearchList"); }
    platform::RichTextBox *contentBox() { return find<platform::RichTextBox>("contentBox"); }
    platform::ComboBox *kind() { return find<platform::ComboBox>("webSearchKindSelector"); }
    void click(const char *button) { QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton); }

    // Copies the list from top to bottom in its CP932 bytes, so Japanese items are compared with
    // sjis() text.
    std::vector<std::string> items()
    {
        std::vector<std::string> texts;
        for (int i = 0; i < webList()->count(); ++i)
            texts.push_back(webList()->text932(i));
        return texts;
    }
    // Fills the list directly, without the term box or the buttons, and replaces what an earlier
    // step left there. Japanese texts must be passed in CP932, through sjis().
    void setItems(const std::vector<std::string> &texts)
    {
        webList()->resetContent();
        for (const std::string &text : texts)
            webList()->addString932(text);
    }
    // typeText adds to what the box holds, so the old term is selected and deleted first; without
    // that, B typed after A would search for AB.
    void typeTerm(const char *utf8)
    {
        term()->selectAll();
        QTest::keyClick(term(), Qt::Key_Delete);
        typeText(utf8);
    }
};

TEST_F(WebListTest, TermAndCandidateButtonsAppendInOrderAndShiftCopiesTheTitle)
{
    open();
    // The second A shows that a term already in the list is added again, and that the items stay
    // in the order of the clicks.
    for (const char *text : { "A", "B", "A" }) {
        typeTerm(text);
        click("termToWebButton");
    }
    EXPECT_EQ(items(), (std::vector<std::string> { "A", "B", "A" }));

    webList()->resetContent();
    // The term stays fe while the chosen candidate is fever, so the item expected below can only
    // come from the candidate list.
    typeTerm("fe");
    clickCandidate(0);
    click("candidateToWebButton");
    EXPECT_EQ(items(), (std::vector<std::string> { "fever" }));
    // With Shift down the same button copies the title to the clipboard instead, so the list still
    // holds the one item from the click before.
    m_keys.shift = true;
    click("candidateToWebButton");
    EXPECT_EQ(items(), (std::vector<std::string> { "fever" }));
    EXPECT_EQ(m_clipboard.texts, (std::vector<std::string> { "fever" }));
}

TEST_F(WebListTest, TheContentSelectionAddsOneItemPerLine)
{
    open();
    typeTerm("fe");
    clickCandidate(0);
    platform::RichTextBox *box = contentBox();
    const std::string text = box->text932();
    struct Case
    {
        const char *name;
        std::size_t start, end;
        std::vector<std::string> items;
    };
    // Offsets count bytes of the box's text, where each line break is two: fever is 0 to 5, the
    // indented cough starts at 9 and rash at 18. The second case takes 0 to 18, which splits into
    // fever, an empty piece, cough and an empty piece. The third takes 5 to 22 and begins with a
    // break, so its first piece is empty and is the one blank that stays.
    const Case cases[] = {
        { "nothing selected at the start: every non-blank line", 0, 0, { "fever", "cough", "rash" } },
        { "blank lines and indentation dropped, the trailing empty piece too", 0, text.find("rash"),
            { "fever", "cough" } },
        { "a selection that starts with a line break keeps an empty first item", text.find("\r\n"),
            text.find("rash") + 4, { "", "cough", "rash" } },
        { "an empty selection elsewhere adds nothing", 3, 3, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        webList()->resetContent();
        box->setSelection932(c.start, c.end);
        click("selectionToWebButton");
        EXPECT_EQ(items(), c.items);
        // The click leaves the selection empty at the start in each case, also where it added
        // nothing.
        EXPECT_EQ(box->selection932(), (std::pair<std::size_t, std::size_t> { 0, 0 }));
    }
}

// A long content goes into the box in slices between events; taking all of it with nothing selected
// needs its bytes only, so the rest of the text still comes in as it would, and every line is an item.
TEST_F(WebListTest, TheWholeOfALongContentIsTakenWithoutWaitingForTheBox)
{
    std::string content;
    for (int i = 0; i < 20'000; ++i)
        content += "line " + std::to_string(i) + "\r\n";
    m_folder.write("dic/long.txt", "long\r\n" + content);
    open();
    typeTerm("long");
    platform::RichTextBox *box = contentBox();
    // The box reports the whole text, less the final line break, even though its document is still
    // being filled. The empty selection at 0 checked next is what makes the button take every
    // line.
    ASSERT_EQ(box->text932(), content.substr(0, content.size() - 2));
    ASSERT_EQ(box->selection932(), (std::pair<std::size_t, std::size_t> { 0, 0 }));
    click("selectionToWebButton");
    ASSERT_EQ(webList()->count(), 20'000);
    EXPECT_EQ(webList()->text932(0), "line 0");
    EXPECT_EQ(webList()->text932(19'999), "line 19999");
    EXPECT_EQ(box->selection932(), (std::pair<std::size_t, std::size_t> { 0, 0 }));
    // The byte offset is converted to the document's own positions, so both sides count alike. A
    // document under a quarter full after the click shows that the click did not load the rest.
    EXPECT_LT(box->document()->characterCount(), box->toWidgetPosition(content.size()) / 4)
        << "the document holds the first slices only";
}

TEST_F(WebListTest, DeleteTakesTheSelectedItemOrTheLastAndClearTakesAll)
{
    open();
    setItems({ "a", "b", "c" });
    webList()->setCurrentSelection(0);
    click("deleteWebItemButton");
    EXPECT_EQ(items(), (std::vector<std::string> { "b", "c" }));
    // Clears the selection explicitly, so the next click takes the last item, c, whatever the
    // first deletion left selected.
    webList()->setCurrentSelection(-1);
    click("deleteWebItemButton");
    EXPECT_EQ(items(), (std::vector<std::string> { "b" }));
    click("deleteAllWebItemsButton");
    EXPECT_TRUE(items().empty());
    click("deleteWebItemButton"); // an empty list: nothing happens
    EXPECT_TRUE(items().empty());
}

// Adds the expected addresses to the list fixture. They are built with the websearch functions, so
// most checks here are about which query the window sends and when.
class WebSearchTest : public WebListTest
{
protected:
    std::string google(const std::vector<std::string> &list)
    {
        const auto form = websearch::QueryForm::Utf8;
        return websearch::googleAddress(websearch::joinQuery(list, form), form);
    }
    // The period is given as it stands in the address, such as 1+Year, not as the selector shows
    // it.
    std::string pubMed(const std::vector<std::string> &list, const char *period)
    {
        return websearch::pubMedAddress(websearch::joinQuery(list, websearch::QueryForm::Utf8), period);
    }
    // Types into the period selector's edit field and moves the focus on, as a user does.
    void typePeriod(const char *utf8)
    {
        auto *period = find<platform::ComboBox>("pubMedPeriodSelector");
        period->setFocus();
        period->lineEdit()->selectAll();
        QTest::keyClick(period->lineEdit(), Qt::Key_Delete);
        period->lineEdit()->insert(QString::fromUtf8(utf8));
        term()->setFocus();
    }
};

TEST_F(WebSearchTest, SendsTheListToGoogleOrPubMedAndEmptiesIt)
{
    open();
    const std::vector<std::string> japanese { "heart failure", sjis("心不全") };
    setItems(japanese);
    click("webSearchButton");
    EXPECT_EQ(m_shell.opened, (std::vector { google(japanese) }));
    // One address is spelled out, so an error shared by the window and the helper would still
    // show. The items are CP932 in the list but UTF-8 in the query: 心 becomes %E5%BF%83, and a
    // plus sign joins words and items alike.
    EXPECT_EQ(m_shell.opened.back(),
        "https://www.google.co.jp/search?hl=ja&ie=UTF-8&oe=UTF-8&q=heart+failure+%E5%BF%83%E4%B8%8D%E5%85%A8"
        "&btnG=Google+%E6%A4%9C%E7%B4%A2&lr=");
    EXPECT_TRUE(items().empty());

    // PubMed with the period typed by hand; a text that is no period keeps the last one.
    kind()->setCurrentSelection(1);
    typePeriod("1年間");
    // The list is filled again before each search because a search that goes out empties it.
    setItems({ "COVID-19" });
    click("webSearchButton");
    // 3年間 is no period the selector knows, so the second address repeats 1+Year from the first.
    typePeriod("3年間");
    setItems({ "COVID-19" });
    click("webSearchButton");
    EXPECT_EQ(std::vector(m_shell.opened.begin() + 1, m_shell.opened.end()),
        (std::vector { pubMed({ "COVID-19" }, "1+Year"), pubMed({ "COVID-19" }, "1+Year") }));

    // An empty list still searches.
    m_shell.opened.clear();
    click("webSearchButton");
    EXPECT_EQ(m_shell.opened, (std::vector { pubMed({}, "1+Year") }));
}

TEST_F(WebSearchTest, PubMedAsksBeforeSendingTextThatIsNotEnglish)
{
    open();
    const std::vector<std::string> japanese { sjis("心不全") };
    struct Case
    {
        QMessageBox::StandardButton answer;
        std::vector<std::string> opened;
        std::vector<std::string> itemsAfter;
        int kindAfter;
    };
    // Cancel keeps the list and PubMed, and opens nothing. OK sends the same list to Google,
    // empties it and moves the selector to Google, index 0.
    for (const Case &c : { Case { QMessageBox::Cancel, {}, japanese, 1 },
             Case { QMessageBox::Ok, { google(japanese) }, {}, 0 } }) {
        SCOPED_TRACE(c.answer == QMessageBox::Ok ? "OK" : "Cancel");
        m_shell.opened.clear();
        kind()->setCurrentSelection(1);
        setItems(japanese);
        QString caption, text;
        // The answer must be prepared before the click, which does not return while the modal
        // question is open.
        ostrel::testing::answerNext<QMessageBox>([&](QMessageBox *box) {
            caption = box->windowTitle();
            text = box->text();
            box->button(c.answer)->click();
        });
        click("webSearchButton");
        EXPECT_EQ(caption, QStringLiteral("Ostrel"));
        EXPECT_EQ(text, QString::fromUtf8("英文以外はPubMedでは検索できません。\r\nGoogleで検索しますか?"));
        EXPECT_EQ(m_shell.opened, c.opened);
        EXPECT_EQ(items(), c.itemsAfter);
        EXPECT_EQ(kind()->currentSelection(), c.kindAfter);
    }
    EXPECT_EQ(kind()->text932(), sjis("Google検索"));
}

// An address past the length the desktop takes would open nothing and lose the list: the window says so
// and keeps the items, on both ways to an address (Google at once, and Google after PubMed's prompt).
TEST_F(WebSearchTest, AListTooLongForOneAddressIsToldAndKept)
{
    open();
    // Each of the five characters takes three UTF-8 bytes, and each byte three characters once
    // escaped, so an item is 45 characters long. With the joining plus signs, 4100 items make a
    // query of 188,599 characters.
    const std::vector<std::string> many(4100, sjis("心不全です"));
    ASSERT_GT(google(many).size(), websearch::MaxAddressLength);
    for (const int searchKind : { 0, 1 }) {
        SCOPED_TRACE(searchKind == 0 ? "Google" : "PubMed, then OK to Google");
        m_messages.clear();
        kind()->setCurrentSelection(searchKind);
        setItems(many);
        // Only PubMed asks about text that is not English, so only that pass prepares an answer.
        if (searchKind == 1)
            ostrel::testing::answerNext<QMessageBox>(
                [](QMessageBox *box) { box->button(QMessageBox::Ok)->click(); });
        click("webSearchButton");
        EXPECT_EQ(m_messages, (std::vector { std::string(websearch::AddressTooLongMessage) }));
        EXPECT_TRUE(m_shell.opened.empty());
        EXPECT_EQ(items(), many);
    }

    // A list that fits still goes.
    kind()->setCurrentSelection(0);
    // Nothing was opened in the passes above, so this address must be the only one recorded.
    setItems({ "fever" });
    click("webSearchButton");
    EXPECT_EQ(m_shell.opened, (std::vector { google({ "fever" }) }));
}

TEST_F(WebSearchTest, FreeTextInTheKindSelectorSearchesNothing)
{
    open();
    setItems({ "fever" });
    kind()->setFocus();
    kind()->lineEdit()->selectAll();
    // The typed text matches neither kind, and the search must not fall back to the one chosen
    // before: no address is opened and the item stays.
    QTest::keyClicks(kind()->lineEdit(), "Bing");
    click("webSearchButton");
    EXPECT_TRUE(m_shell.opened.empty());
    EXPECT_EQ(items(), (std::vector<std::string> { "fever" }));
}

} // namespace
