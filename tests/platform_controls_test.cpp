// The edit, list box and combo box wrappers driven like a user drives them: key clicks, mouse clicks,
// focus moves, with every notification recorded in the order it arrives.
#include "platform/combobox.h"
#include "platform/lineedit.h"
#include "platform/listbox.h"
#include "testtext.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

using namespace ostrel::platform;
using ostrel::testing::sjis;

namespace {

// "あ", "ア", "検索": characters whose bytes must come back unchanged; 0x85 0x40 is a lead byte with a second
// byte that CP932 leaves undefined, so it shows as U+FFFD.
constexpr const char *Hiragana = "\x82\xA0";
constexpr const char *Undefined = "\x85\x40";

// A top-level window the controls live in, shown and active, so that focus and mouse clicks behave as on a
// desktop. A plain QLineEdit after the control under test gives the Tab key somewhere to go.
class Window
{
public:
    Window()
        : m_window(std::make_unique<QWidget>())
    {
        m_window->resize(400, 300);
    }

    template<typename T> T *add(int y, int height = 24)
    {
        auto *control = new T(m_window.get());
        control->setGeometry(10, y, 300, height);
        return control;
    }

    QLineEdit *showWithNeighbour()
    {
        auto *neighbour = add<QLineEdit>(260);
        m_window->show();
        m_window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
        return neighbour;
    }

    // A combo box with `items`, shown in the window and holding the focus.
    ComboBox *showCombo(bool editable, std::initializer_list<const char *> items)
    {
        auto *combo = add<ComboBox>(10);
        combo->setEditable(editable);
        for (const char *item : items)
            combo->addString932(item);
        showWithNeighbour();
        combo->setFocus();
        EXPECT_TRUE(combo->hasFocus());
        return combo;
    }

private:
    std::unique_ptr<QWidget> m_window;
};

// --- LineEdit ---------------------------------------------------------------------------------------

// Records "updated:<text>" and "changed:<text>" with the text each handler reads.
void recordEdit(LineEdit &edit, std::vector<std::string> &log)
{
    QObject::connect(&edit, &LineEdit::updated, &edit, [&] { log.push_back("updated:" + edit.text932()); });
    QObject::connect(&edit, &LineEdit::changed, &edit, [&] { log.push_back("changed:" + edit.text932()); });
}

TEST(LineEdit, TypingEmitsUpdatedThenChangedOncePerKeystroke)
{
    LineEdit edit;
    std::vector<std::string> log;
    recordEdit(edit, log);

    QTest::keyClicks(&edit, "ab");
    QTest::keyClick(&edit, Qt::Key_Backspace);

    const std::vector<std::string> expected { "updated:a", "changed:a", "updated:ab", "changed:ab",
        "updated:a", "changed:a" };
    EXPECT_EQ(log, expected);
}

TEST(LineEdit, SettingTextFromCodeEmitsBothBeforeReturningEvenWhenUnchanged)
{
    struct Case
    {
        const char *before;
        const char *after;
    };
    const Case cases[]
        = { { "", "abc" }, { "abc", "abc" }, { "abc", "" }, { "", "" }, { Undefined, Undefined } };
    for (const Case &c : cases) {
        LineEdit edit;
        edit.setText932(c.before);
        std::vector<std::string> log;
        recordEdit(edit, log);

        edit.setText932(c.after);

        const std::vector<std::string> expected { std::string("updated:") + c.after,
            std::string("changed:") + c.after };
        EXPECT_EQ(log, expected) << "from \"" << c.before << "\" to \"" << c.after << "\"";
    }
}

TEST(LineEdit, HandlerMaySetTheTextAgain)
{
    LineEdit edit;
    std::vector<std::string> log;
    recordEdit(edit, log);
    QObject::connect(&edit, &LineEdit::changed, &edit, [&] {
        if (edit.text932() == "x")
            edit.setText932("y");
    });

    QTest::keyClicks(&edit, "x");

    const std::vector<std::string> expected { "updated:x", "changed:x", "updated:y", "changed:y" };
    EXPECT_EQ(log, expected);
    EXPECT_EQ(edit.text(), QStringLiteral("y"));
}

struct RoundTrip
{
    std::string bytes;
    std::u16string shown;
};

const RoundTrip RoundTrips[] = {
    { "abc", u"abc" },
    { Hiragana, u"\u3042" },
    { Undefined, u"\uFFFD" },
    { std::string("A") + Undefined + Hiragana, u"A\uFFFD\u3042" },
};

TEST(LineEdit, KeepsTheBytesSetFromCode)
{
    for (const RoundTrip &c : RoundTrips) {
        LineEdit edit;
        edit.setText932(c.bytes);
        EXPECT_EQ(edit.text().toStdU16String(), c.shown);
        EXPECT_EQ(edit.text932(), c.bytes);
    }
}

TEST(LineEdit, UserEditIsReadFromWhatIsShown)
{
    LineEdit edit;
    edit.setText932(Undefined);
    edit.end(false);
    QTest::keyClicks(&edit, "a");
    // The undefined character cannot be typed back, so the edit reads the "?" CP932 gives U+FFFD.
    EXPECT_EQ(edit.text932(), "?a");
}

TEST(LineEdit, TabbingAwayEmitsKillFocusOnce)
{
    Window window;
    auto *edit = window.add<LineEdit>(10);
    window.showWithNeighbour();
    edit->setFocus();
    ASSERT_TRUE(edit->hasFocus());
    QSignalSpy killFocus(edit, &LineEdit::killFocus);

    QTest::keyClick(edit, Qt::Key_Tab);

    EXPECT_FALSE(edit->hasFocus());
    EXPECT_EQ(killFocus.count(), 1);
}

// Puts `text` on the clipboard, and on the mouse selection where the platform has one, for the length of
// a test, and puts back what was there.
class ClipboardText
{
public:
    explicit ClipboardText(const QString &text)
        : m_clipboard(QGuiApplication::clipboard()->text())
        , m_selection(QGuiApplication::clipboard()->text(QClipboard::Selection))
    {
        put(text, text);
    }
    ~ClipboardText() { put(m_clipboard, m_selection); }

private:
    static void put(const QString &clipboard, const QString &selection)
    {
        QGuiApplication::clipboard()->setText(clipboard);
        if (QGuiApplication::clipboard()->supportsSelection())
            QGuiApplication::clipboard()->setText(selection, QClipboard::Selection);
    }

    QString m_clipboard;
    QString m_selection;
};

// Opens the edit's context menu as a right click does and chooses the item with `mnemonic`.
void chooseFromContextMenu(LineEdit &edit, Qt::Key mnemonic)
{
    const QPoint centre = edit.rect().center();
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, centre, edit.mapToGlobal(centre));
    QApplication::sendEvent(&edit, &menuEvent);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QTest::keyClick(menu, mnemonic);
    EXPECT_FALSE(menu->isVisible());
}

// The ways a user pastes into an edit, each done as the user does it, at the end of the text. A drop
// brings `text` itself; the others take the clipboard or the mouse selection, which exists only on some
// platforms (X11, not the offscreen one).
struct PasteWay
{
    const char *name;
    bool needsSelection;
    void (*paste)(LineEdit &edit, const QString &text);
};

const PasteWay PasteWays[] = {
    { "Ctrl+V", false,
        [](LineEdit &edit, const QString &) { QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier); } },
    { "Shift+Insert", false,
        [](LineEdit &edit, const QString &) { QTest::keyClick(&edit, Qt::Key_Insert, Qt::ShiftModifier); } },
    { "context menu", false,
        [](LineEdit &edit, const QString &) { chooseFromContextMenu(edit, Qt::Key_P); } },
    { "drop", false,
        [](LineEdit &edit, const QString &text) {
            QMimeData data;
            data.setText(text);
            // A drag comes in, then drops at the far right.
            const QPoint end(edit.width() - 2, edit.height() / 2);
            QDragEnterEvent enter(end, Qt::CopyAction, &data, Qt::LeftButton, {});
            QApplication::sendEvent(&edit, &enter);
            QDropEvent drop(end, Qt::CopyAction, &data, Qt::LeftButton, {});
            QApplication::sendEvent(&edit, &drop);
        } },
    { "middle click", true,
        [](LineEdit &edit, const QString &) {
            QTest::mouseClick(&edit, Qt::MiddleButton, {}, QPoint(edit.width() - 2, edit.height() / 2));
        } },
    { "Ctrl+Shift+Insert", true,
        [](LineEdit &edit, const QString &) {
            QTest::keyClick(&edit, Qt::Key_Insert, Qt::ControlModifier | Qt::ShiftModifier);
        } },
};

TEST(LineEdit, PasteKeepsOnlyTheTextBeforeTheFirstLineBreak)
{
    struct Case
    {
        const char *pasted; // UTF-8
        const char *kept;
    };
    const Case cases[] = {
        { "心筋梗塞\n", "心筋梗塞" }, // a line copied from an editor or a browser
        { "心筋梗塞\r\n", "心筋梗塞" },
        { "心筋梗塞\r", "心筋梗塞" },
        { "心筋梗塞\n次の行", "心筋梗塞" },
        { "心筋梗塞\r\n次の行\r\n", "心筋梗塞" },
        { "\n次の行", "" },
        { "心筋 梗塞\t", "心筋 梗塞\t" }, // spaces and tabs are not line breaks
        { "心筋梗塞", "心筋梗塞" },
    };
    Window window;
    auto *edit = window.add<LineEdit>(10);
    window.showWithNeighbour();
    edit->setFocus();
    for (const PasteWay &way : PasteWays) {
        if (way.needsSelection && !QGuiApplication::clipboard()->supportsSelection())
            continue;
        for (const Case &c : cases) {
            const QString pasted = QString::fromUtf8(c.pasted);
            const ClipboardText clipboard(pasted);
            edit->setText932("A");
            edit->end(false);
            QObject recorder;
            std::vector<std::string> log;
            QObject::connect(edit, &LineEdit::changed, &recorder, [&] { log.push_back(edit->text932()); });

            way.paste(*edit, pasted);

            const std::string expected = "A" + sjis(c.kept);
            EXPECT_EQ(edit->text932(), expected) << way.name << ": " << c.pasted;
            // One change, none when nothing is kept.
            EXPECT_EQ(log, *c.kept ? std::vector<std::string> { expected } : std::vector<std::string> {})
                << way.name << ": " << c.pasted;
        }
    }
}

TEST(LineEdit, PasteWithALineBreakUndoesLikeAnyPaste)
{
    // What Ctrl+Z gives step by step; the paste of "cd" with a line break must undo as the paste of "cd".
    struct Case
    {
        const char *name;
        void (*before)(LineEdit &edit);
        std::vector<std::string> undoSteps;
    };
    const Case cases[] = {
        { "after typing", [](LineEdit &edit) { QTest::keyClicks(&edit, "ab"); },
            { "abcde", "abcd", "ab", "" } },
        { "over a selection",
            [](LineEdit &edit) {
                edit.setText932("axb");
                edit.setSelection(1, 1);
            },
            { "acdeb", "acdb", "axb" } },
    };
    for (const Case &c : cases) {
        for (const char *clip : { "cd", "cd\n", "cd\r\nef" }) {
            LineEdit edit;
            const ClipboardText clipboard(QString::fromLatin1(clip));
            c.before(edit);
            QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
            QTest::keyClicks(&edit, "e");

            std::vector<std::string> steps { edit.text().toStdString() };
            while (edit.isUndoAvailable() && steps.size() < 10) {
                QTest::keyClick(&edit, Qt::Key_Z, Qt::ControlModifier);
                steps.push_back(edit.text().toStdString());
            }
            EXPECT_EQ(steps, c.undoSteps)
                << c.name << ", pasting " << QByteArray(clip).toPercentEncoding().constData();
        }
    }
}

TEST(LineEdit, ReadOnlyEditShowsTheStartOfTheTextSetFromCode)
{
    Window window;
    auto *edit = window.add<LineEdit>(10);
    edit->resize(60, edit->height());
    edit->setReadOnly(true);
    window.showWithNeighbour();
    // The character position at the left edge of what the box shows; painting places the text.
    const auto firstShown = [&] {
        edit->grab();
        return edit->cursorPositionAt(QPoint(4, edit->height() / 2));
    };

    for (const char *count : { "213280項目", "5項目", "1234567890項目" }) {
        edit->setText932(sjis(count));
        EXPECT_EQ(firstShown(), 0) << count;
    }
    ASSERT_GT(edit->fontMetrics().horizontalAdvance(edit->text()), edit->width()) << "the text must not fit";

    // An editable edit keeps its cursor at the end, where typing goes on.
    edit->setReadOnly(false);
    edit->setText932(sjis("213280項目"));
    EXPECT_EQ(edit->cursorPosition(), edit->text().size());
}

// --- ListBox ----------------------------------------------------------------------------------------

TEST(ListBox, KeepsItemBytesInTheOrderAdded)
{
    for (const bool atOnce : { false, true }) {
        SCOPED_TRACE(atOnce ? "added at once" : "added one by one");
        ListBox list;
        list.addString932("first");
        list.setCurrentSelection(0);
        if (atOnce) {
            std::vector<std::string_view> texts;
            for (const auto &roundTrip : RoundTrips)
                texts.push_back(roundTrip.bytes);
            list.addStrings932(texts);
        } else {
            for (std::size_t i = 0; i < std::size(RoundTrips); ++i)
                EXPECT_EQ(list.addString932(RoundTrips[i].bytes), static_cast<int>(i + 1));
        }
        ASSERT_EQ(list.count(), static_cast<int>(std::size(RoundTrips) + 1));
        for (std::size_t i = 0; i < std::size(RoundTrips); ++i) {
            const int row = static_cast<int>(i + 1);
            EXPECT_EQ(list.model()->index(row, 0).data().toString().toStdU16String(), RoundTrips[i].shown);
            EXPECT_EQ(list.text932(row), RoundTrips[i].bytes);
        }
        EXPECT_EQ(list.currentSelection(), 0); // adding leaves the selection alone
        EXPECT_EQ(list.text932(-1), "");
        EXPECT_EQ(list.text932(list.count()), "");
    }
}

TEST(ListBox, AListFilledAnewIsOneModelReset)
{
    // The views tell assistive technology of every change of their model's rows: a screen reader's bridge
    // announced each of a hundred thousand inserted rows and took minutes. A list filled anew is one
    // reset; items added to a list that has some are one insertion of their rows.
    ListBox list;
    QSignalSpy resets(list.model(), &QAbstractItemModel::modelReset);
    QSignalSpy insertions(list.model(), &QAbstractItemModel::rowsInserted);
    std::vector<std::string> texts(5000);
    for (std::size_t i = 0; i < texts.size(); ++i)
        texts[i] = "title " + std::to_string(i);
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    for (int refill = 0; refill < 2; ++refill) {
        list.resetContent();
        list.addStrings932(views);
    }
    EXPECT_EQ(insertions.count(), 0);
    EXPECT_EQ(resets.count(), 4);
    ASSERT_EQ(list.count(), 5000);
    EXPECT_EQ(list.text932(4999), "title 4999");
    list.addStrings932(std::span(views).first(10));
    EXPECT_EQ(insertions.count(), 1);
    EXPECT_EQ(list.count(), 5010);
}

TEST(ListBox, ChangesFromCodeAreSilent)
{
    ListBox list;
    QSignalSpy selection(&list, &ListBox::selectionChanged);
    for (const char *text : { "a", "b", "c", "d" })
        list.addString932(text);
    EXPECT_EQ(list.currentSelection(), -1);

    list.setCurrentSelection(2);
    EXPECT_EQ(list.currentSelection(), 2);
    list.deleteString(0);
    EXPECT_EQ(list.currentSelection(), 1);
    EXPECT_EQ(list.text932(1), "c");
    list.deleteString(1);
    EXPECT_EQ(list.currentSelection(), -1);
    list.setCurrentSelection(0);
    list.setCurrentSelection(-1);
    EXPECT_EQ(list.currentSelection(), -1);
    list.setCurrentIndex(list.model()->index(1, 0)); // the view's own calls are quiet too
    list.resetContent();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.currentSelection(), -1);

    EXPECT_EQ(selection.count(), 0);
}

TEST(ListBox, MouseClickSelectsAndNotifiesOncePerClickOnAnItem)
{
    Window window;
    auto *list = window.add<ListBox>(10, 200);
    for (const char *text : { "a", "b", "c" })
        list->addString932(text);
    window.showWithNeighbour();
    QSignalSpy selection(list, &ListBox::selectionChanged);
    const auto clickRow = [&](int row) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->itemRect(row).center());
    };

    clickRow(1);
    EXPECT_EQ(list->currentSelection(), 1);
    EXPECT_EQ(selection.count(), 1);

    clickRow(1); // the same item again is chosen again
    EXPECT_EQ(list->currentSelection(), 1);
    EXPECT_EQ(selection.count(), 2);

    clickRow(2);
    EXPECT_EQ(list->currentSelection(), 2);
    EXPECT_EQ(selection.count(), 3);

    // Ctrl+click is a click on the item; a click below the items chooses nothing. Neither takes the
    // selection away.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, list->itemRect(2).center());
    EXPECT_EQ(selection.count(), 4);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(20, list->viewport()->height() - 5));
    EXPECT_EQ(list->currentSelection(), 2);
    EXPECT_EQ(selection.count(), 4);

    // An item selected by the program is chosen by the user's click on it.
    list->setCurrentSelection(0);
    clickRow(0);
    EXPECT_EQ(selection.count(), 5);
}

TEST(ListBox, ArrowKeysSelectAndNotifyOnce)
{
    Window window;
    auto *list = window.add<ListBox>(10, 200);
    for (const char *text : { "a", "b", "c" })
        list->addString932(text);
    window.showWithNeighbour();
    list->setFocus();
    list->setCurrentSelection(0);
    QSignalSpy selection(list, &ListBox::selectionChanged);

    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentSelection(), 1);
    EXPECT_EQ(selection.count(), 1);

    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(list->currentSelection(), 0);
    EXPECT_EQ(selection.count(), 2);

    QTest::keyClick(list, Qt::Key_Up); // already at the top
    EXPECT_EQ(selection.count(), 2);
}

// --- ComboBox ---------------------------------------------------------------------------------------

std::unique_ptr<ComboBox> makeCombo(bool editable, std::initializer_list<std::string> items)
{
    auto combo = std::make_unique<ComboBox>();
    combo->setEditable(editable);
    for (const std::string &item : items)
        combo->addString932(item);
    return combo;
}

TEST(ComboBox, FindStringExactMatchesWholeTextWithAsciiCaseIgnored)
{
    const std::string google = "Google\x8C\x9F\x8D\xF5"; // "Google検索"
    const std::string katakanaA = "\x83\x41"; // "ア": its second byte is 'A'
    const std::string smallYa = "\x83\x61"; // "ャ": the same lead byte with 'a'
    const auto combo = makeCombo(false, { google, "PubMed", "abc", "ABC", katakanaA, "x" + katakanaA });

    struct Case
    {
        std::string text;
        int expected;
    };
    const Case cases[] = {
        { google, 0 },
        { "GOOGLE\x8C\x9F\x8D\xF5", 0 },
        { "pubmed", 1 },
        { "abc", 2 }, // the first of two items that match
        { "ABC", 2 },
        { "aBc", 2 },
        { "ab", -1 }, // a beginning is not the whole text
        { "abcd", -1 },
        { katakanaA, 4 },
        { smallYa, -1 }, // a second byte is never folded
        { "X" + katakanaA, 5 },
        { "x" + smallYa, -1 },
        { "", -1 },
        { "Google", -1 },
    };
    for (const Case &c : cases)
        EXPECT_EQ(combo->findStringExact(c.text), c.expected) << c.text;
}

TEST(ComboBox, SortedItemsGoInByteOrder)
{
    ComboBox combo;
    combo.setEditable(true);
    combo.setSortItems(true);
    struct Step
    {
        std::string text;
        int position;
    };
    const Step steps[]
        = { { "PubMed", 0 }, { "Google", 0 }, { Hiragana, 2 }, { "a", 2 }, { "B", 0 }, { "a", 4 } };
    for (const Step &step : steps)
        EXPECT_EQ(combo.addString932(step.text), step.position) << step.text;

    const std::vector<std::string> expected { "B", "Google", "PubMed", "a", "a", Hiragana };
    std::vector<std::string> items;
    for (int i = 0; i < combo.count(); ++i)
        items.push_back(combo.itemText932(i));
    EXPECT_EQ(items, expected);
}

TEST(ComboBox, AddingItemsSelectsNothingAndLeavesTheEditField)
{
    for (const bool editable : { false, true }) {
        ComboBox combo;
        combo.setEditable(editable);
        combo.setText932("200");
        QSignalSpy selection(&combo, &ComboBox::selectionChanged);
        combo.addString932("100");
        combo.addString932("300");
        EXPECT_EQ(combo.currentSelection(), -1) << "editable " << editable;
        EXPECT_EQ(combo.text932(), editable ? "200" : "") << "editable " << editable;
        EXPECT_EQ(selection.count(), 0);
    }
}

TEST(ComboBox, SelectionFromCodeIsSilentAndShowsTheItem)
{
    for (const bool editable : { false, true }) {
        const auto combo = makeCombo(editable, { "100", Undefined, "300" });
        QSignalSpy selection(combo.get(), &ComboBox::selectionChanged);

        combo->setCurrentSelection(1);
        EXPECT_EQ(combo->currentSelection(), 1);
        EXPECT_EQ(combo->currentText().toStdU16String(), u"\uFFFD");
        EXPECT_EQ(combo->text932(), Undefined) << "editable " << editable;

        combo->setCurrentSelection(-1);
        EXPECT_EQ(combo->currentSelection(), -1);
        EXPECT_EQ(combo->text932(), "");
        combo->setCurrentIndex(2); // QComboBox's own call is quiet too
        combo->resetContent();
        EXPECT_EQ(combo->count(), 0);
        EXPECT_EQ(combo->text932(), "");

        EXPECT_EQ(selection.count(), 0) << "editable " << editable;
    }
}

TEST(ComboBox, EditFieldKeepsTheBytesSetFromCode)
{
    for (const RoundTrip &c : RoundTrips) {
        const auto combo = makeCombo(true, { "x" });
        QSignalSpy selection(combo.get(), &ComboBox::selectionChanged);
        combo->setText932(c.bytes);
        combo->clearEditSelection();
        EXPECT_EQ(combo->lineEdit()->text().toStdU16String(), c.shown);
        EXPECT_EQ(combo->text932(), c.bytes);
        EXPECT_FALSE(combo->lineEdit()->hasSelectedText());
        EXPECT_EQ(combo->currentSelection(), -1);
        EXPECT_EQ(selection.count(), 0);
    }
}

TEST(ComboBox, ArrowKeyChoiceNotifiesOnce)
{
    for (const bool editable : { false, true }) {
        Window window;
        auto *combo = window.showCombo(editable, { "8", "9", "10" });
        combo->setCurrentSelection(0);
        QSignalSpy selection(combo, &ComboBox::selectionChanged);

        QTest::keyClick(combo, Qt::Key_Down);

        EXPECT_EQ(combo->currentSelection(), 1) << "editable " << editable;
        EXPECT_EQ(combo->text932(), "9");
        EXPECT_EQ(selection.count(), 1);
    }
}

TEST(ComboBox, ChoiceFromTheDropDownListNotifiesOnce)
{
    Window window;
    auto *combo = window.showCombo(false, { "a", "b", "c" });
    combo->setCurrentSelection(0);
    QSignalSpy selection(combo, &ComboBox::selectionChanged);
    QSignalSpy killFocus(combo, &ComboBox::killFocus);
    QAbstractItemView *view = combo->view();

    combo->showPopup();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(combo->text932(), "b");
    EXPECT_EQ(selection.count(), 1);

    combo->showPopup();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
    // The list ignores a release that comes within a double-click interval of its opening (the end of the
    // click that opened it); a user's separate click comes later.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    const QPoint thirdItem = view->visualRect(view->model()->index(2, 0)).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, thirdItem);
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(combo->text932(), "c");
    EXPECT_EQ(selection.count(), 2);

    EXPECT_EQ(killFocus.count(), 0); // dropping the list down is not leaving the combo box
}

TEST(ComboBox, TypingNeitherCompletesNorSelectsNorInserts)
{
    Window window;
    auto *combo = window.showCombo(true, { "100", "200" });
    combo->setCurrentSelection(1);
    QSignalSpy selection(combo, &ComboBox::selectionChanged);

    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo, "1");
    EXPECT_EQ(combo->text932(), "1"); // no inline completion to "100"
    QTest::keyClicks(combo, "00");
    QTest::keyClick(combo, Qt::Key_Return);
    QTest::keyClick(combo, Qt::Key_Tab); // focus loss with a text that equals an item

    EXPECT_FALSE(combo->hasFocus());
    EXPECT_EQ(combo->count(), 2);
    // Typed text selects no item, not even an equal one, and leaves the earlier selection behind.
    EXPECT_EQ(combo->currentSelection(), -1);
    EXPECT_EQ(combo->text932(), "100");
    EXPECT_EQ(selection.count(), 0);
    // Choosing from the list selects again.
    combo->setCurrentSelection(0);
    EXPECT_EQ(combo->currentSelection(), 0);
}

TEST(ComboBox, TabbingAwayEmitsKillFocusOnce)
{
    for (const bool editable : { false, true }) {
        Window window;
        auto *combo = window.showCombo(editable, { "a" });
        QSignalSpy killFocus(combo, &ComboBox::killFocus);

        if (editable)
            QTest::keyClicks(combo, "x"); // the edit field in use
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);

        EXPECT_FALSE(combo->hasFocus()) << "editable " << editable;
        EXPECT_EQ(killFocus.count(), 1) << "editable " << editable;
    }
}

// Turns the mouse wheel one notch towards the user over the middle of `widget`, delivered as the window
// delivers a wheel from the desktop: to the innermost widget under the pointer, as an event from outside
// the program, which Qt passes on to the parents while it is ignored.
void turnWheelDown(QWidget *widget)
{
    const QPoint centre = widget->rect().center();
    QWidget *target = widget->childAt(centre);
    if (!target)
        target = widget;
    const QPointF position = target->mapFrom(widget, centre);
    QWheelEvent wheel(position, target->mapToGlobal(position), QPoint(), QPoint(0, -120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    QApplication::instance()->notify(target, &wheel);
}

TEST(ComboBox, WheelWithTheFocusChoosesTheNextItem)
{
    for (const bool editable : { false, true }) {
        Window window;
        auto *combo = window.showCombo(editable, { "a", "b", "c" });
        combo->setCurrentSelection(0);
        QSignalSpy selection(combo, &ComboBox::selectionChanged);

        turnWheelDown(combo);

        EXPECT_EQ(combo->currentSelection(), 1) << "editable " << editable;
        EXPECT_EQ(combo->text932(), "b");
        EXPECT_EQ(selection.count(), 1);
    }
}

TEST(ComboBox, WheelWithoutTheFocusLeavesItAloneAndScrollsTheParent)
{
    for (const bool editable : { false, true }) {
        Window window;
        auto *area = window.add<QScrollArea>(10, 200);
        auto *page = new QWidget;
        page->resize(250, 1000);
        auto *combo = new ComboBox(page);
        combo->setGeometry(10, 10, 200, 24);
        combo->setEditable(editable);
        for (const char *item : { "a", "b", "c" })
            combo->addString932(item);
        combo->setCurrentSelection(0);
        area->setWidget(page);
        QLineEdit *neighbour = window.showWithNeighbour();
        neighbour->setFocus();
        ASSERT_TRUE(neighbour->hasFocus());
        QSignalSpy selection(combo, &ComboBox::selectionChanged);

        turnWheelDown(combo);

        EXPECT_EQ(combo->currentSelection(), 0) << "editable " << editable;
        EXPECT_EQ(selection.count(), 0);
        EXPECT_TRUE(neighbour->hasFocus()) << "editable " << editable;
        EXPECT_GT(area->verticalScrollBar()->value(), 0) << "editable " << editable;
    }
}

} // namespace
