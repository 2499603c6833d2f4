// The keyboard's way through the main window: typing where typing has no use goes to the term box, Down
// and Return choose a candidate and Up goes back, Ctrl+Home and Ctrl+End in the text boxes, Ctrl+L and
// F6; the copy commands of the text boxes' popup menus; and the "open" button's menu of folders.
#include "windowtest.h"

#include "modal.h"
#include "testtext.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTextCursor>

using namespace ostrel;
using ostrel::testing::numberedLines;
using ostrel::testing::sjis;

namespace {

class KeyRouteTest : public ostrel::testing::WindowTest
{
protected:
    void SetUp() override
    {
        m_folder.write("dic/abbr.txt", "ACS\tacute coronary syndrome\r\nAF\tatrial fibrillation\r\n");
        m_folder.write("dic/内科/循環器/mi.txt", sjis("心筋梗塞\r\n冠動脈が詰まる。\r\n"));
        m_folder.write("dic/内科/循環器/af.txt", sjis("心房細動\r\n不規則な脈。\r\n"));
        m_folder.write("dic/内科/循環器/ht.txt", sjis("高血圧\r\n血圧が高い。\r\n"));
        m_folder.write("dic/long.txt", "long\r\n" + numberedLines("line", 300));
        for (int t = 0; t < 30; ++t)
            m_folder.write("dic/T" + std::to_string(t) + "/x.txt", "t" + std::to_string(t) + "\r\ntext\r\n");
        m_folder.write("dic_ext/labs.txt", "name\tvalue\r\nAST\t13-30\r\n");
    }

    platform::RichTextBox *contentBox() { return find<platform::RichTextBox>("contentBox"); }
    platform::RichTextBox *indexBox() { return find<platform::RichTextBox>("indexBox"); }

    // A key pressed where the focus is, as the keyboard delivers it.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
    static void type(const char *ascii)
    {
        for (const char *c = ascii; *c; ++c)
            QTest::keyClick(QApplication::focusWidget(), *c);
    }
    static void commit(const char *utf8)
    {
        QInputMethodEvent input;
        input.setCommitString(QString::fromUtf8(utf8));
        QApplication::sendEvent(QApplication::focusWidget(), &input);
    }

    // A right press (and release) at the middle of the first line of `box`.
    static void rightPress(platform::RichTextBox *box)
    {
        const QPoint point = box->cursorRect(QTextCursor(box->document())).center() + QPoint(4, 0);
        QTest::mousePress(box->viewport(), Qt::RightButton, {}, point);
        QTest::mouseRelease(box->viewport(), Qt::RightButton, {}, point);
        QCoreApplication::processEvents();
    }

    // The items of the next popup menu, a separator as "-", before `choose` is chosen (empty: none).
    static QTimer *readMenu(QStringList &items, const QString &choose = {})
    {
        return ostrel::testing::answerNext<QMenu>([&items, choose](QMenu *menu) {
            for (QAction *action : menu->actions())
                items << (action->isSeparator() ? QStringLiteral("-")
                                                : action->text() + (action->isEnabled() ? "" : " (off)"));
            if (choose.isEmpty())
                menu->close();
            else
                ostrel::testing::chooseMenuItem(menu, choose);
        });
    }
};

} // namespace

// Started and typed at once: the focus is in the Index box, the first control, and the keys reach the
// term box all the same.
TEST_F(KeyRouteTest, KeysTypedAtTheStartGoToTheTermBox)
{
    open();
    ASSERT_EQ(QApplication::focusWidget(), indexBox());
    type("ACS");
    EXPECT_EQ(QApplication::focusWidget(), term());
    EXPECT_EQ(term()->text932(), "ACS");
    EXPECT_EQ(content(), "acute coronary syndrome");
}

TEST_F(KeyRouteTest, TypingWhereTypingHasNoUseGoesToTheTermBox)
{
    open();
    for (const char *name : { "indexBox", "contentBox", "candidateList", "webSearchList", "candidateCount",
             "categorySelector", "showAllTextTitlesButton", "simpleDisplayCheck", "partialSearchRadio" }) {
        SCOPED_TRACE(name);
        term()->setText932("");
        QWidget *control = find<QWidget>(name);
        control->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), control);
        type("a");
        EXPECT_EQ(QApplication::focusWidget(), term());
        control->setFocus();
        commit("血");
        EXPECT_EQ(QApplication::focusWidget(), term());
        EXPECT_EQ(term()->text932(), sjis("a血"));
    }
    // A space is typed too where it means nothing, as in the text boxes and the lists.
    term()->setText932("");
    contentBox()->setFocus();
    type(" ");
    EXPECT_EQ(term()->text932(), " ");
    EXPECT_FALSE(find<QCheckBox>("simpleDisplayCheck")->isChecked());
    EXPECT_TRUE(find<QRadioButton>("prefixSearchRadio")->isChecked());
}

TEST_F(KeyRouteTest, ButtonsKeepSpaceAndTheEditableBoxesAndCommandKeysKeepTheirMeaning)
{
    open();
    auto *check = find<QCheckBox>("simpleDisplayCheck");
    check->setFocus();
    press(Qt::Key_Space);
    EXPECT_TRUE(check->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), check);
    auto *listAll = find<QPushButton>("showAllTextTitlesButton");
    listAll->setFocus();
    press(Qt::Key_Space);
    EXPECT_EQ(candidates()->count(), 34) << "the button was pressed: every text title";

    auto *limit = find<platform::ComboBox>("candidateLimitSelector");
    limit->setFocus();
    limit->lineEdit()->selectAll();
    type("100");
    EXPECT_EQ(limit->text932(), "100");
    EXPECT_EQ(QApplication::focusWidget(), limit);

    contentBox()->setFocus();
    press(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), contentBox());
    EXPECT_EQ(contentBox()->selectedText932(), content()) << "Ctrl+A selects the content";
    EXPECT_EQ(term()->text932(), "");
}

TEST_F(KeyRouteTest, DownAndReturnChooseACandidateAndUpGoesBack)
{
    app::MainDialog &dialog = open();
    typeText("心");
    ASSERT_EQ(candidateTexts(), (std::vector<std::string> { sjis("心筋梗塞"), sjis("心房細動") }));

    // Return with none selected chooses the first, as a click on it would; the focus stays.
    press(Qt::Key_Return);
    EXPECT_EQ(candidates()->currentSelection(), 0);
    EXPECT_EQ(content(), sjis("冠動脈が詰まる。"));
    EXPECT_EQ(categories()->itemText932(categories()->currentSelection()), sjis("内科--循環器"));
    EXPECT_EQ(dialog.viewState().historyTitles, (std::vector<std::string> { sjis("心筋梗塞") }));
    EXPECT_EQ(QApplication::focusWidget(), term());

    // Down goes to the list and chooses its first item.
    press(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), candidates());
    EXPECT_EQ(candidates()->currentSelection(), 0);
    EXPECT_EQ(dialog.viewState().historyTitles.size(), 2u);
    // In the list the arrows are the list's.
    press(Qt::Key_Down);
    EXPECT_EQ(candidates()->currentSelection(), 1);
    EXPECT_EQ(content(), sjis("不規則な脈。"));
    press(Qt::Key_Up);
    EXPECT_EQ(candidates()->currentSelection(), 0);
    EXPECT_EQ(QApplication::focusWidget(), candidates());
    // Up on the first item goes back to the term box; the term is as typed.
    press(Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), term());
    EXPECT_EQ(term()->text932(), sjis("心"));

    // Return chooses the candidate selected.
    candidates()->setCurrentSelection(1);
    press(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(content(), sjis("不規則な脈。"));
    EXPECT_EQ(dialog.viewState().historyTitles.back(), sjis("心房細動"));

    // Without candidates the keys do nothing, and the window stays open.
    term()->selectAll();
    typeText("zz");
    const std::size_t visits = dialog.viewState().historyTitles.size();
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), term());
    EXPECT_EQ(dialog.viewState().historyTitles.size(), visits);
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(KeyRouteTest, CtrlHomeAndCtrlEndGoToTheStartAndTheEndOfTheTextBoxes)
{
    open();
    typeText("long");
    ASSERT_EQ(content().substr(0, 6), "line0\r");
    for (platform::RichTextBox *box : { contentBox(), indexBox() }) {
        SCOPED_TRACE(box->objectName().toStdString());
        box->setFocus();
        press(Qt::Key_End, Qt::ControlModifier);
        const int top = box->firstVisibleLine();
        EXPECT_GT(top, 0);
        EXPECT_TRUE(box->viewport()->rect().contains(box->cursorRect().center())) << "the end is in view";
        const auto [start, end] = box->selection932();
        EXPECT_EQ(start, box->text932().size());
        EXPECT_EQ(end, box->text932().size());
        box->scrollLines(1);
        EXPECT_EQ(box->firstVisibleLine(), top) << "as far down as the box goes";
        press(Qt::Key_Home, Qt::ControlModifier);
        EXPECT_EQ(box->firstVisibleLine(), 0);
        EXPECT_EQ(box->selection932(), std::make_pair(std::size_t(0), std::size_t(0)));
    }
}

// A long content goes into the box in slices between events, and its last line needs all of it laid out:
// Ctrl+End puts the caret at the end at once and scrolls there once the text is in, the window answering
// meanwhile; Ctrl+Home before then stays at the top.
TEST_F(KeyRouteTest, CtrlEndOnALongContentScrollsThereOnceTheTextIsIn)
{
    m_folder.write("dic/big.txt", "big\r\n" + numberedLines("row", 40'000));
    open();
    typeText("big");
    platform::RichTextBox *box = contentBox();
    const std::size_t size = box->text932().size();
    const auto holdsAll
        = [box, size] { return box->document()->characterCount() == box->toWidgetPosition(size) + 1; };
    box->setFocus();
    press(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(box->selection932(), std::make_pair(size, size));
    EXPECT_LT(box->document()->characterCount(), box->toWidgetPosition(size) / 4);
    EXPECT_EQ(box->firstVisibleLine(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(box->firstVisibleLine() > 0, 20000);
    EXPECT_TRUE(holdsAll());
    const int top = box->firstVisibleLine();
    EXPECT_EQ(box->lineText932(box->lineCount() - 1), "row39999");
    EXPECT_TRUE(box->viewport()->rect().contains(box->cursorRect().center())) << "the end is in view";
    EXPECT_EQ(box->selection932(), std::make_pair(size, size));
    box->scrollLines(1);
    EXPECT_EQ(box->firstVisibleLine(), top) << "as far down as the box goes";
    box->scrollToLine(0);
    box->scrollToLine(box->lineCount() - 1);
    EXPECT_EQ(box->firstVisibleLine(), top) << "where the last line scrolls to";

    // Ctrl+Home while the text goes in: the box stays at the top.
    term()->selectAll();
    typeText("big");
    typeText("x");
    QTest::keyClick(term(), Qt::Key_Backspace);
    ASSERT_FALSE(holdsAll());
    box->setFocus();
    press(Qt::Key_End, Qt::ControlModifier);
    press(Qt::Key_Home, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(holdsAll(), 20000);
    QTest::qWait(50);
    EXPECT_EQ(box->firstVisibleLine(), 0);
    EXPECT_EQ(box->selection932(), std::make_pair(std::size_t(0), std::size_t(0)));
}

TEST_F(KeyRouteTest, CtrlLAndF6SelectTheTermAsAnAddressBarDoes)
{
    open();
    typeText("心筋梗塞");
    for (const auto &[key, modifiers] : std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> {
             { Qt::Key_L, Qt::ControlModifier }, { Qt::Key_F6, {} } }) {
        contentBox()->setFocus();
        press(key, modifiers);
        EXPECT_EQ(QApplication::focusWidget(), term());
        EXPECT_EQ(term()->selectedText(), QString::fromUtf8("心筋梗塞"));
    }
    type("AF");
    EXPECT_EQ(term()->text932(), "AF") << "the next key replaces the term";
}

TEST_F(KeyRouteTest, TheContentMenuHasCopyAndSelectAllBelowTheLinkCommands)
{
    open();
    typeText("long");
    QStringList items;
    readMenu(items);
    rightPress(contentBox());
    EXPECT_EQ(items,
        (QStringList { QString::fromUtf8("リンクの作成・修正"), QString::fromUtf8("リンクを削除"), "-",
            QString::fromUtf8("コピー (off)"), QString::fromUtf8("すべて選択") }))
        << "nothing selected: nothing to copy";

    items.clear();
    readMenu(items, QString::fromUtf8("すべて選択"));
    rightPress(contentBox());
    EXPECT_EQ(contentBox()->selectedText932(), content());

    items.clear();
    readMenu(items, QString::fromUtf8("コピー"));
    rightPress(contentBox());
    EXPECT_EQ(m_clipboard.texts, (std::vector<std::string> { content() }));
}

// A long content goes into the box in slices between events. Selecting all of it and copying it need its
// bytes only: the rest of the text still comes in as it would, and the widget's selection covers it all
// once it is in.
TEST_F(KeyRouteTest, SelectingAndCopyingALongContentLeaveTheRestToComeIn)
{
    m_folder.write("dic/big.txt", "big\r\n" + numberedLines("row", 40'000));
    open();
    typeText("big");
    platform::RichTextBox *box = contentBox();
    const std::string text = content();
    ASSERT_EQ(text.substr(0, 6), "row0\r\n");
    const auto holdsLittle = [box] {
        return box->document()->characterCount() < box->toWidgetPosition(box->text932().size()) / 4;
    };
    box->setFocus();
    press(Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(box->selectedText932() == text) << "Ctrl+A";
    EXPECT_TRUE(holdsLittle());

    box->setSelection932(0, 0);
    QStringList items;
    readMenu(items, QString::fromUtf8("すべて選択"));
    rightPress(box);
    EXPECT_TRUE(box->selectedText932() == text) << "the menu's select-all";
    EXPECT_TRUE(holdsLittle());
    items.clear();
    readMenu(items, QString::fromUtf8("コピー"));
    rightPress(box);
    ASSERT_EQ(m_clipboard.texts.size(), 1u);
    EXPECT_TRUE(m_clipboard.texts[0] == text) << "copied";
    EXPECT_TRUE(holdsLittle());
    EXPECT_EQ(box->firstVisibleLine(), 0);

    QTRY_VERIFY_WITH_TIMEOUT(
        box->document()->characterCount() == box->toWidgetPosition(text.size()) + 1, 20000);
    EXPECT_EQ(box->textCursor().selectionStart(), 0);
    EXPECT_EQ(box->textCursor().selectionEnd(), box->toWidgetPosition(text.size()));
    EXPECT_TRUE(box->selectedText932() == text);
}

TEST_F(KeyRouteTest, TheIndexMenuCopiesTheSelection)
{
    open();
    const std::string text = indexBox()->text932();
    const std::size_t at = text.find("labs.txt");
    ASSERT_NE(at, std::string::npos);
    indexBox()->setSelection932(at, at + 4);
    QStringList items;
    readMenu(items, QString::fromUtf8("コピー"));
    rightPress(indexBox());
    EXPECT_EQ(items, QStringList { QString::fromUtf8("コピー") });
    EXPECT_EQ(m_clipboard.texts, (std::vector<std::string> { "labs" }));
}

// Window managers that move a window on Alt with a click never let Alt+open reach the program: the
// button's menu opens each folder without a key, and the keys held do not change the choice.
TEST_F(KeyRouteTest, TheOpenButtonsMenuOpensEachOfItsFolders)
{
    open();
    categories()->setCurrentSelection(categories()->findStringExact(sjis("内科--循環器")));
    auto *button = find<QPushButton>("openFolderButton");
    const std::string top = m_folder.path();
    const std::pair<const char *, std::string> folders[] = {
        { "表示中のコンテンツのフォルダ", top + "dic/内科/循環器" },
        { "dic", top + "dic/" },
        { "dic_ext", top + "dic_ext/" },
        { "auto_link", top + "auto_link/" },
        { "manual_link", top + "manual_link/" },
    };
    m_keys.shift = true;
    for (const auto &[item, path] : folders) {
        QStringList items;
        readMenu(items, QString::fromUtf8(item));
        QContextMenuEvent request(
            QContextMenuEvent::Mouse, button->rect().center(), button->mapToGlobal(button->rect().center()));
        QApplication::sendEvent(button, &request);
        QCoreApplication::processEvents();
        EXPECT_EQ(items.size(), 5) << item;
        EXPECT_EQ(m_shell.opened, (std::vector<std::string> { path })) << item;
        m_shell.opened.clear();
    }
}
