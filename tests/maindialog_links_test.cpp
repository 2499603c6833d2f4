// The user's links in the main window: the popup menu and the link dialog on a right press in the content
// box, creating, modifying and deleting a link, and following links with a left click in both boxes.
#include "windowtest.h"

#include "app/linkdialog.h"
#include "links/linkstore.h"
#include "modal.h"
#include "smalldisk.h"
#include "testtext.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTextCursor>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ostrel;
using ostrel::testing::sjis;

namespace {

// One item serves for both creating and modifying: a link already under the press is modified,
// otherwise a new one is made.
const QString CreateItem = QString::fromUtf8("リンクの作成・修正");
const QString DeleteItem = QString::fromUtf8("リンクを削除");

class LinksTest : public ostrel::testing::WindowTest
{
protected:
    void SetUp() override
    {
        // The first line of a text file is its title and the rest its content. The content holds
        // カルテ twice: once with 処方 directly behind it, and once followed by plain text. That gives
        // a press with two auto_link names side by side and a press with a single one.
        m_folder.write("dic/内科/循環器/angina.txt",
            sjis("狭心症\r\n心筋梗塞の既往。\r\nカルテ処方を確認。\r\nカルテを見る。\r\n"));
        // The title 心筋梗塞症 is one character longer than the word 心筋梗塞 in the angina text, so the
        // source and the target of a link cannot be mistaken for each other in a record.
        m_folder.write("dic/内科/循環器/mi.txt", sjis("心筋梗塞症\r\n冠動脈の閉塞。\r\n"));
        // Two categories whose leaf names are equal: a--x and b--x.
        m_folder.write("dic/a/x/one.txt", "ax\r\none\r\n");
        m_folder.write("dic/b/x/two.txt", "bx\r\ntwo\r\n");
        // The names without their extensions, カルテ and 処方, both occur in the angina text, which is
        // what makes a press there open them.
        m_folder.write("auto_link/カルテ.txt", "file");
        m_folder.write("auto_link/処方.pdf", "file");
        m_folder.write("manual_link/a.pdf", "file");
        // As the program runs it: settings kept in memory, links written at once.
        m_settings->setDeferredWrites(true);
    }

    // A record is title, source and target separated by tabs. Keys are numbered from 0, and count
    // is written last with the number of records. A shorter list stored after a longer one leaves
    // the higher numbered keys in place, so count has to be rewritten with it. The callers do this
    // before openAngina.
    void storeLinks(std::initializer_list<const char *> records)
    {
        int i = 0;
        for (const char *record : records)
            m_settings->WriteProfileString(
                "Link_Data", "List for Link_Data" + std::to_string(i++), sjis(record));
        m_settings->WriteProfileInt("Link_Data", "count", i);
    }

    platform::RichTextBox *contentBox() { return find<platform::RichTextBox>("contentBox"); }
    platform::RichTextBox *indexBox() { return find<platform::RichTextBox>("indexBox"); }

    // Opens the window on 狭心症, chosen from the candidate list as a user does.
    void openAngina()
    {
        open();
        typeText("狭");
        // 狭 is the beginning of a single title, so the wanted candidate is at index 0. Choosing it
        // shows the content but does not complete the term, which stays 狭.
        clickCandidate(0);
        ASSERT_EQ(term()->text932(), sjis("狭"));
        ASSERT_NE(content().find(sjis("心筋梗塞の既往")), std::string::npos);
    }

    // Gives an offset in CP932 bytes, not characters, as press and setSelection932 expect. The
    // title is not part of the content: 心筋梗塞 is at 0, and 既往 is at 10, after five characters of
    // two bytes.
    std::size_t offsetOf(const char *utf8, std::size_t from = 0)
    {
        const std::size_t at = content().find(sjis(utf8), from);
        // EXPECT rather than ASSERT, because an ASSERT macro cannot be used in a function that
        // returns a value. On a miss the caller gets npos.
        EXPECT_NE(at, std::string::npos) << utf8;
        return at;
    }

    // The middle of the character at byte `offset` of `box`, in its viewport.
    static QPoint pointOf(platform::RichTextBox *box, std::size_t offset)
    {
        QTextCursor cursor(box->document());
        const int at = box->toWidgetPosition(offset);
        cursor.setPosition(at);
        const QRect left = box->cursorRect(cursor);
        cursor.setPosition(at + 1);
        const QRect right = box->cursorRect(cursor);
        return { (left.left() + right.left()) / 2, left.center().y() };
    }

    // Presses (and releases) `button` on the character at byte `offset` of `box`, then lets the commands
    // queued by the press run.
    void press(platform::RichTextBox *box, std::size_t offset, Qt::MouseButton button)
    {
        const QPoint point = pointOf(box, offset);
        QTest::mousePress(box->viewport(), button, {}, point);
        QTest::mouseRelease(box->viewport(), button, {}, point);
        QCoreApplication::processEvents();
    }

    // A right press at `offset` of the content box, the menu item `item` chosen, and the link dialog
    // answered by `answer` (which closes it).
    void linkCommand(std::size_t offset, const QString &item, std::function<void(app::LinkDialog *)> answer)
    {
        // Both answers have to be waiting before the press, since the menu and then the dialog
        // come up while press is still running.
        ostrel::testing::answerNext<QMenu>(
            [item](QMenu *menu) { ostrel::testing::chooseMenuItem(menu, item); });
        ostrel::testing::answerNext<app::LinkDialog>(std::move(answer));
        press(contentBox(), offset, Qt::RightButton);
    }

    static platform::ComboBox *target(app::LinkDialog *dialog)
    {
        return dialog->findChild<platform::ComboBox *>("targetSelector");
    }
    static std::string source(app::LinkDialog *dialog)
    {
        return dialog->findChild<platform::LineEdit *>("sourceEdit")->text932();
    }
    // The title has to be in the list exactly as written. When it is missing, the ASSERT leaves
    // the function before -1 could be set as the selection.
    static void choose(app::LinkDialog *dialog, const char *title)
    {
        const int index = target(dialog)->findStringExact(sjis(title));
        ASSERT_GE(index, 0) << title;
        target(dialog)->setCurrentSelection(index);
    }
    // The signature is that of an answer for linkCommand, so confirm can be passed there directly
    // when nothing in the dialog is to be looked at.
    static void confirm(app::LinkDialog *dialog)
    {
        QTest::mouseClick(dialog->findChild<QAbstractButton *>("okButton"), Qt::LeftButton);
    }
    static void cancel(app::LinkDialog *dialog)
    {
        QTest::mouseClick(dialog->findChild<QAbstractButton *>("cancelButton"), Qt::LeftButton);
    }

    std::vector<std::string> linkList() const { return m_links.linkList; }
    std::string autoLink(const char *name) const { return m_folder.path() + "auto_link/" + name; }
};

TEST_F(LinksTest, CreateModifyAndDeleteALinkFromTheContentBox)
{
    openAngina();
    platform::RichTextBox *box = contentBox();
    const std::size_t mi = offsetOf("心筋梗塞");
    const std::size_t miEnd = mi + sjis("心筋梗塞").size();

    // Create: the selection becomes a link to the title chosen, stored at once.
    box->setSelection932(mi, miEnd);
    std::string shownSource;
    linkCommand(mi + 2, CreateItem, [&](app::LinkDialog *dialog) {
        shownSource = source(dialog);
        EXPECT_EQ(target(dialog)->text932(), "");
        choose(dialog, "心筋梗塞症");
        confirm(dialog);
    });
    EXPECT_EQ(shownSource, sjis("心筋梗塞"));
    EXPECT_EQ(linkList(), (std::vector { sjis("狭心症\t心筋梗塞\t心筋梗塞症") }));
    EXPECT_EQ(m_settings->GetProfileInt("Link_Data", "count", 0), 1);
    EXPECT_EQ(box->linkSpanAt(mi), (std::pair { mi, miEnd }));
    EXPECT_EQ(box->selection932(), (std::pair { mi, miEnd }));
    EXPECT_EQ(m_dialog->focusWidget(), contentBox());

    // The program killed now, without its exit handler: the next start finds the link. It starts on a
    // copy: its start-up resets the hand-over keys, which the window, still running, would take up.
    {
        std::filesystem::copy_file(m_folder / "ost.ini", m_folder / "next-run.ini");
        settings::SettingsFile restarted((m_folder / "next-run.ini").string());
        links::LinkStore reloaded;
        links::LoadLinks(reloaded, restarted);
        EXPECT_EQ(reloaded.linkList, linkList());
    }

    // Modify: a right press on the link starts from its target; another title replaces the record.
    box->setSelection932(0, 0);
    std::string shownTarget;
    linkCommand(mi + 2, CreateItem, [&](app::LinkDialog *dialog) {
        shownTarget = target(dialog)->text932();
        choose(dialog, "狭心症");
        confirm(dialog);
    });
    EXPECT_EQ(shownTarget, sjis("心筋梗塞症"));
    EXPECT_EQ(linkList(), (std::vector { sjis("狭心症\t心筋梗塞\t狭心症") }));

    // Delete: the record goes, the span keeps its look until the content is shown again.
    linkCommand(mi + 2, DeleteItem, [&](app::LinkDialog *dialog) {
        EXPECT_FALSE(target(dialog)->isEnabled());
        EXPECT_EQ(target(dialog)->text932(), sjis("狭心症"));
        confirm(dialog);
    });
    EXPECT_TRUE(linkList().empty());
    EXPECT_TRUE(box->linkSpanAt(mi).has_value());
    clickCandidate(0);
    EXPECT_FALSE(box->linkSpanAt(mi).has_value());
}

// A long content goes into the box in slices between events. A new link's marks go over the text as the
// box takes it in, and the selection on the last one waits for it there: the rest still comes in as it
// would, and every mark is in place once it has.
TEST_F(LinksTest, ALinkMadeOnALongContentLeavesTheRestToComeIn)
{
    std::string content = "Qzlink first\r\n";
    for (int i = 0; i < 40'000; ++i)
        content += "row " + std::to_string(i) + "\r\n";
    content += "Qzlink last\r\n";
    m_folder.write("dic/long.txt", "long\r\n" + content);
    open();
    typeText("long");
    platform::RichTextBox *box = contentBox();
    const std::string text = box->text932();
    const auto holdsAll
        = [&] { return box->document()->characterCount() == box->toWidgetPosition(text.size()) + 1; };
    ASSERT_FALSE(holdsAll());
    box->setSelection932(0, 6);
    linkCommand(2, CreateItem, [&](app::LinkDialog *dialog) {
        choose(dialog, "狭心症");
        confirm(dialog);
    });
    ASSERT_EQ(linkList(), (std::vector { "long\tQzlink\t" + sjis("狭心症") }));
    const std::size_t last = text.rfind("Qzlink");
    EXPECT_EQ(box->selection932(), (std::pair { last, last + 6 })) << "the last one marked";
    EXPECT_EQ(box->linkSpanAt(0), (std::pair<std::size_t, std::size_t> { 0, 6 }));
    EXPECT_EQ(box->linkSpanAt(last), (std::pair { last, last + 6 }));
    EXPECT_LT(box->document()->characterCount(), box->toWidgetPosition(text.size()) / 4);
    EXPECT_EQ(box->firstVisibleLine(), 0);

    QTRY_VERIFY_WITH_TIMEOUT(holdsAll(), 20000);
    EXPECT_EQ(box->selection932(), (std::pair { last, last + 6 }));
    QTextCursor mark(box->document());
    mark.setPosition(box->toWidgetPosition(last) + 1);
    EXPECT_TRUE(mark.charFormat().fontUnderline()) << "drawn as a link";
    EXPECT_EQ(box->textCursor().selectionStart(), box->toWidgetPosition(last));
    EXPECT_EQ(box->textCursor().selectionEnd(), box->toWidgetPosition(last + 6));
}

// Keeps a forked copy of this process from painting: Qt fills large areas on threads of a pool, and a
// fork has none of the parent's threads, so the first paint there would wait for ever. The window works
// as before otherwise; nothing on the link commands' path looks at pixels.
class NoPainting : public QObject
{
protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Expose:
        case QEvent::Paint:
        case QEvent::UpdateRequest:
        case QEvent::UpdateLater:
            return true;
        default:
            return false;
        }
    }
};

// Runs `command` in a copy of this process (the window as it stands, with the program's deferred
// settings), which is killed the moment the command has returned: neither the exit handler nor the flush
// timer nor any teardown runs in it.
void killedRightAfter(const std::function<void()> &command)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        qApp->installEventFilter(new NoPainting);
        command();
        const char done = 'y';
        (void)!::write(ready[1], &done, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    pollfd waiting { ready[0], POLLIN, 0 };
    const bool returned = ::poll(&waiting, 1, 20000) == 1;
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(returned) << "the command did not return in the copy";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

// Each link command reaches ost.ini before it returns: a copy killed right after it leaves the file with
// the change, as the next start reads it. The window here then makes the same change, and goes on.
TEST_F(LinksTest, EachLinkCommandIsInTheFileWhenTheProgramIsKilledRightAfterIt)
{
    openAngina();
    const std::size_t at = offsetOf("既往");
    const auto createIt = [&] {
        contentBox()->setSelection932(at, at + sjis("既往").size());
        linkCommand(at, CreateItem, [](app::LinkDialog *dialog) {
            choose(dialog, "心筋梗塞症");
            confirm(dialog);
        });
    };
    const auto modifyIt = [&] {
        linkCommand(at, CreateItem, [](app::LinkDialog *dialog) {
            choose(dialog, "狭心症");
            confirm(dialog);
        });
    };
    const auto deleteIt = [&] { linkCommand(at, DeleteItem, confirm); };
    const struct
    {
        const char *name;
        std::function<void()> command;
        std::vector<std::string> stored;
    } steps[] = {
        { "create", createIt, { sjis("狭心症\t既往\t心筋梗塞症") } },
        { "modify", modifyIt, { sjis("狭心症\t既往\t狭心症") } },
        { "delete", deleteIt, {} },
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        killedRightAfter(step.command);
        // The next start reads a copy: its own start-up writes would otherwise reach this window's file,
        // which the window, still running here, merges.
        std::filesystem::copy_file(m_folder / "ost.ini", m_folder / "next-run.ini",
            std::filesystem::copy_options::overwrite_existing);
        settings::SettingsFile restarted((m_folder / "next-run.ini").string());
        links::LinkStore reloaded;
        links::LoadLinks(reloaded, restarted);
        EXPECT_EQ(reloaded.linkList, step.stored);

        step.command();
        ASSERT_EQ(linkList(), step.stored);
    }
}

TEST_F(LinksTest, TwoLinksWithOneSourceModifyAndDeleteTheLastOne)
{
    // Title and source are equal and the target alone differs, so the order of the records has to
    // decide which one a command means.
    storeLinks({ "狭心症\t既往\thttps://a.example/", "狭心症\t既往\thttps://b.example/" });
    openAngina();
    const std::size_t at = offsetOf("既往");
    std::string shownTarget;
    linkCommand(at, CreateItem, [&](app::LinkDialog *dialog) {
        shownTarget = target(dialog)->text932();
        cancel(dialog);
    });
    // The later record is the one offered. Cancel then leaves both in place.
    EXPECT_EQ(shownTarget, "https://b.example/");
    EXPECT_EQ(linkList().size(), 2u);

    // Deleting goes by the same rule: b.example is removed and the earlier a.example stays.
    linkCommand(at, DeleteItem, confirm);
    EXPECT_EQ(linkList(), (std::vector { sjis("狭心症\t既往\thttps://a.example/") }));
}

TEST_F(LinksTest, CreatingWithNothingSelectedLinksTheBareTitle)
{
    openAngina();
    // An empty selection, and a press on a word that carries no link: neither supplies a source.
    contentBox()->setSelection932(0, 0);
    std::string shownSource;
    linkCommand(offsetOf("確認"), CreateItem, [&](app::LinkDialog *dialog) {
        shownSource = source(dialog);
        choose(dialog, "心筋梗塞症");
        confirm(dialog);
    });
    // The source falls back to the title of the content, not to the word 確認 that was pressed.
    EXPECT_EQ(shownSource, sjis("狭心症"));
    EXPECT_EQ(linkList(), (std::vector { sjis("狭心症\t狭心症\t心筋梗塞症") }));
}

TEST_F(LinksTest, ASelectionAcrossLinesIsRefusedAndNothingIsWritten)
{
    openAngina();
    m_settings->flush();
    const std::size_t from = offsetOf("既往");
    // 既往 starts at byte 10 and カルテ at byte 18. The selection between them takes in the full stop
    // at 14 and the line break at 16 and 17.
    contentBox()->setSelection932(from, offsetOf("カルテ"));
    const std::string modifyBefore = m_settings->GetProfileString("Get_Data", "Data_modify", "");
    ostrel::testing::answerNext<QMenu>(
        [](QMenu *menu) { ostrel::testing::chooseMenuItem(menu, CreateItem); });
    // This answer is meant never to run. Its timer is kept so that it can be deleted after the
    // press and does not go on waiting for a dialog of some later test.
    QTimer *unexpected = ostrel::testing::answerNext<app::LinkDialog>([](app::LinkDialog *dialog) {
        ADD_FAILURE() << "the link dialog opened";
        dialog->reject();
    });
    press(contentBox(), from, Qt::RightButton);
    delete unexpected;
    EXPECT_EQ(m_messages,
        (std::vector { std::string(cp932::fromUtf8("改行を含む文字列にはリンクを作成できません。")) }));
    EXPECT_TRUE(linkList().empty());
    // The refusal comes before the command stores its data, so the key still has its earlier
    // value.
    EXPECT_EQ(m_settings->GetProfileString("Get_Data", "Data_modify", ""), modifyBefore);
}

// The Index box's popup menu offers the copy command alone: no link command is prepared, and the box's own
// menu does not open besides.
TEST_F(LinksTest, ARightPressInTheIndexBoxOffersOnlyCopyAndPreparesNothing)
{
    openAngina();
    m_settings->WriteProfileInt("Get_Data", "Data_modified", 7);
    QStringList items;
    ostrel::testing::answerNext<QMenu>([&](QMenu *menu) {
        for (const QAction *action : menu->actions())
            items << action->text();
        menu->close();
    });
    const std::size_t x = indexBox()->text932().find('x');
    ASSERT_TRUE(indexBox()->linkSpanAt(x).has_value());
    press(indexBox(), x, Qt::RightButton);
    EXPECT_EQ(items, QStringList { QString::fromUtf8("コピー") });

    bool ownMenuOpened = false;
    const QPointer<QTimer> watch = ostrel::testing::answerNext<QMenu>([&](QMenu *menu) {
        ownMenuOpened = true;
        menu->close();
    });
    QContextMenuEvent menuRequest(
        QContextMenuEvent::Mouse, QPoint(5, 5), indexBox()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(indexBox()->viewport(), &menuRequest);
    QCoreApplication::processEvents();
    delete watch.data();
    EXPECT_FALSE(ownMenuOpened);
    EXPECT_EQ(m_settings->GetProfileInt("Get_Data", "Data_modified", 0), 7);
    EXPECT_EQ(m_settings->GetProfileString("Get_Data", "Data_modify", ""), "");
    EXPECT_EQ(m_settings->GetProfileString("Get_Data", "Data_Delete", ""), "");
}

TEST_F(LinksTest, FollowingAUserLinkByItsTarget)
{
    struct Case
    {
        const char *name;
        std::initializer_list<const char *> links;
        std::vector<std::string> opened;
        const char *termAfter; // the term box after the click: a content link types its target there
    };
    const std::string manual = m_folder.path() + "manual_link/";
    // A target starting with c-D+ names a file in manual_link: c-D+a.pdf opens manual_link/a.pdf,
    // and c-D+memo, having no dot, opens manual_link/memo.url. SetUp writes no memo.url: the list
    // checks what the shell is asked to open. A target that is a title goes into the term box
    // instead, even when nothing has that title.
    const Case cases[] = {
        { "two web targets: the second opens",
            { "狭心症\t既往\thttps://a.example/", "狭心症\t既往\thttps://b.example/" },
            { "https://b.example/" }, "狭" },
        { "a file name with a dot", { "狭心症\t既往\tc-D+a.pdf" }, { manual + "a.pdf" }, "狭" },
        { "a file name without a dot gets .url", { "狭心症\t既往\tc-D+memo" }, { manual + "memo.url" },
            "狭" },
        { "a file name leaving the folder opens nothing", { "狭心症\t既往\tc-D+../ost.ini" }, {}, "狭" },
        { "an address without a scheme is not handed over", { "狭心症\t既往\thttp//example.com" }, {}, "狭" },
        { "a content link looks its target up", { "狭心症\t既往\t心筋梗塞症" }, {}, "心筋梗塞症" },
        { "a content link to a title without content", { "狭心症\t既往\t存在しない" }, {}, "存在しない" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The recorders belong to the fixture and live through the whole loop, so what an earlier
        // case opened has to be cleared.
        m_shell.opened.clear();
        m_messages.clear();
        storeLinks(c.links);
        openAngina();
        press(contentBox(), offsetOf("既往"), Qt::LeftButton);
        EXPECT_EQ(m_shell.opened, c.opened);
        EXPECT_EQ(term()->text932(), sjis(c.termAfter));
    }
}

TEST_F(LinksTest, AContentLinkShowsItsTargetWithTheCategoryAndTheFirstCandidate)
{
    storeLinks({ "狭心症\t既往\t心筋梗塞症", "狭心症\t確認\t存在しない" });
    openAngina();
    press(contentBox(), offsetOf("既往"), Qt::LeftButton);
    EXPECT_NE(content().find(sjis("冠動脈の閉塞")), std::string::npos);
    EXPECT_EQ(categories()->text932(), sjis("内科--循環器"));
    EXPECT_EQ(candidates()->currentSelection(), 0);
    EXPECT_EQ(candidateTexts(), (std::vector { sjis("心筋梗塞症") }));

    // No such title: the term is typed as it stands and nothing matches it.
    openAngina();
    press(contentBox(), offsetOf("確認"), Qt::LeftButton);
    EXPECT_EQ(content(), sjis("該当単語なし"));
}

TEST_F(LinksTest, AutoLinkNamesSideBySideOpenBothFilesTheSecondLater)
{
    openAngina();
    press(contentBox(), offsetOf("カルテ処方"), Qt::LeftButton);
    // The second name is recognised by the same press, but its file is not opened yet.
    EXPECT_EQ(m_shell.opened, (std::vector { autoLink("カルテ.txt") }));
    auto *second = m_dialog->findChild<QTimer *>("secondAutoLinkOpen");
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isActive());
    EXPECT_EQ(second->interval(), 5000);
    // The window answers while it waits.
    term()->selectAll();
    typeText("心");
    EXPECT_EQ(candidateTexts(), (std::vector { sjis("心筋梗塞症") }));
    // Restarting the timer with 0 spares the test the five seconds, and qWait runs the event loop
    // so that it can fire. The new term typed meanwhile has not cancelled the second file.
    second->start(0);
    QTest::qWait(20);
    EXPECT_EQ(m_shell.opened, (std::vector { autoLink("カルテ.txt"), autoLink("処方.pdf") }));
}

// A link is followed on a click; a press on it that moves the drag distance before its release selects
// text and opens nothing, wherever the mouse is let go.
TEST_F(LinksTest, ADragFromALinkSelectsTextAndOpensNothing)
{
    m_folder.write("auto_link/心筋梗塞.txt", "file");
    const int distance = QApplication::startDragDistance();
    struct Case
    {
        const char *name;
        QPoint move; // from the press
        const char *moveTo; // or to this text of the content
        bool comeBack; // the mouse returns to the press before the release
        bool opened;
    };
    const Case cases[] = {
        { "a click", {}, nullptr, false, true },
        { "a move short of the drag distance", QPoint(distance - 1, 0), nullptr, false, true },
        { "a drag along the line", {}, "既往", false, false },
        { "a drag down and back to the press", QPoint(0, 3 * distance), nullptr, true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_shell.opened.clear();
        openAngina();
        platform::RichTextBox *box = contentBox();
        const QPoint from = pointOf(box, offsetOf("筋梗塞"));
        QPoint to = c.moveTo ? pointOf(box, offsetOf(c.moveTo)) : from + c.move;
        QTest::mousePress(box->viewport(), Qt::LeftButton, {}, from);
        if (to != from)
            QTest::mouseMove(box->viewport(), to);
        if (c.comeBack) {
            QTest::mouseMove(box->viewport(), from);
            to = from;
        }
        QTest::mouseRelease(box->viewport(), Qt::LeftButton, {}, to);
        QCoreApplication::processEvents();
        const std::vector<std::string> none;
        EXPECT_EQ(m_shell.opened, c.opened ? std::vector { autoLink("心筋梗塞.txt") } : none);
        EXPECT_EQ(term()->text932(), sjis("狭")); // the content shown stays
        if (c.moveTo) {
            EXPECT_NE(box->selectedText932().find(sjis("梗塞の")), std::string::npos);
        }
    }
}

TEST_F(LinksTest, ASingleAutoLinkNameOpensItsFileOnceAtOnce)
{
    // A user link on カルテ to a content leaves the open target as it was: the auto_link file opens too.
    storeLinks({ "狭心症\tカルテ\t心筋梗塞症" });
    openAngina();
    // The longer text を見る picks the second カルテ, which has no other auto_link name beside it.
    press(contentBox(), offsetOf("カルテを見る"), Qt::LeftButton);
    EXPECT_EQ(m_shell.opened, (std::vector { autoLink("カルテ.txt") }));
    // The timer exists from the start, so what shows that no second file is pending is that it is
    // not running.
    EXPECT_FALSE(m_dialog->findChild<QTimer *>("secondAutoLinkOpen")->isActive());
    EXPECT_EQ(term()->text932(), sjis("心筋梗塞症"));
}

// A file the desktop may run (a desktop entry, an executable, a script) opens only after a question that
// names it; documents open at once. The same holds for manual_link files, auto_link names in the content
// and the "♪" button.
TEST_F(LinksTest, AFileThatMayRunAsAProgramOpensOnlyAfterTheUserAgrees)
{
    namespace fs = std::filesystem;
    m_folder.write("manual_link/x.desktop", "[Desktop Entry]\nType=Application\nExec=true\n");
    m_folder.write("manual_link/tool.bin", "\177ELF");
    fs::permissions(m_folder / "manual_link/tool.bin", fs::perms(0755));
    m_folder.write("manual_link/run.txt", "#!/bin/sh\necho\n");
    m_folder.write("manual_link/notes.txt", "plain text\n");
    m_folder.write("auto_link/確認.sh", "#!/bin/sh\n");
    m_folder.write("auto_link/狭心症.desktop", "[Desktop Entry]\n");
    const std::string manual = m_folder.path() + "manual_link/";
    const std::string autoLinks = m_folder.path() + "auto_link/";

    enum class Asked { No, Ok, Cancel };
    enum class Click { Source, AutoLinkName, NoteButton };
    struct Case
    {
        const char *name;
        const char *target; // of the user link on 既往
        Click click;
        Asked asked;
        const char *named; // the file the question names
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        { "a desktop entry, OK", "c-D+x.desktop", Click::Source, Asked::Ok, "x.desktop",
            { manual + "x.desktop" } },
        { "a desktop entry, Cancel", "c-D+x.desktop", Click::Source, Asked::Cancel, "x.desktop", {} },
        { "an executable", "c-D+tool.bin", Click::Source, Asked::Ok, "tool.bin", { manual + "tool.bin" } },
        { "a script by its first line", "c-D+run.txt", Click::Source, Asked::Cancel, "run.txt", {} },
        { "a document", "c-D+a.pdf", Click::Source, Asked::No, "", { manual + "a.pdf" } },
        { "a plain text", "c-D+notes.txt", Click::Source, Asked::No, "", { manual + "notes.txt" } },
        { "a web address", "https://a.example/", Click::Source, Asked::No, "", { "https://a.example/" } },
        { "an auto_link script in the content, Cancel", "", Click::AutoLinkName, Asked::Cancel, "確認.sh",
            {} },
        { "an auto_link script in the content, OK", "", Click::AutoLinkName, Asked::Ok, "確認.sh",
            { autoLinks + "確認.sh" } },
        { "the note button on a desktop entry", "", Click::NoteButton, Asked::Cancel, "狭心症.desktop", {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_shell.opened.clear();
        const std::string link = std::string("狭心症\t既往\t") + c.target;
        if (*c.target)
            storeLinks({ link.c_str() });
        else
            storeLinks({});
        openAngina();
        QString question;
        QTimer *watch = ostrel::testing::answerNext<QMessageBox>([&](QMessageBox *box) {
            question = box->text();
            box->button(c.asked == Asked::Ok ? QMessageBox::Ok : QMessageBox::Cancel)->click();
        });
        switch (c.click) {
        case Click::Source:
            press(contentBox(), offsetOf("既往"), Qt::LeftButton);
            break;
        case Click::AutoLinkName:
            press(contentBox(), offsetOf("確認"), Qt::LeftButton);
            break;
        case Click::NoteButton:
            QTest::mouseClick(find<QPushButton>("autoLinkButton"), Qt::LeftButton);
            break;
        }
        if (c.asked == Asked::No) {
            EXPECT_EQ(question, QString());
            delete watch;
        } else {
            EXPECT_EQ(question,
                QString::fromUtf8("「%1」はプログラムとして実行される可能性があります。開きますか？")
                    .arg(QString::fromUtf8(c.named)));
        }
        EXPECT_EQ(m_shell.opened, c.opened);
    }
}

// The settings file on a disk that does not take it: every link made meanwhile is kept and drawn, the window
// says so once for each new failure, stores it all as soon as it can (at the next command, or within a
// second on its own), and at exit asks what becomes of what is still unsaved.
class UnsavedLinksTest : public LinksTest
{
protected:
    // A fresh start of the program on the settings file `ini`.
    void startOn(const std::filesystem::path &ini)
    {
        m_dialog.reset();
        m_settings = std::make_unique<settings::SettingsFile>(ini.string());
        m_settings->setDeferredWrites(true);
        m_links = {};
        m_messages.clear();
        openAngina();
    }

    // A link from the word `source` of the content shown to the title `target`, made with the link dialog.
    void createLink(const char *source, const char *target)
    {
        const std::size_t at = offsetOf(source);
        contentBox()->setSelection932(at, at + sjis(source).size());
        linkCommand(at, CreateItem, [target](app::LinkDialog *dialog) {
            choose(dialog, target);
            confirm(dialog);
        });
        QCoreApplication::processEvents(); // a failed save's message is queued
    }

    // The records the file holds, read without writing to it.
    static std::vector<std::string> storedRecords(const std::filesystem::path &ini)
    {
        settings::SettingsFile file(ini.string());
        std::vector<std::string> records;
        const int count = file.GetProfileInt("Link_Data", "count", 0);
        for (int i = 0; i < count; ++i)
            records.push_back(
                file.GetProfileString("Link_Data", "List for Link_Data" + std::to_string(i), ""));
        return records;
    }

    struct Answer
    {
        const char *button;
        std::function<void()> before = {}; // done before the button is pressed
        std::optional<std::filesystem::path> saveTo = {}; // the file dialog's answer (none: Cancel)
    };

    static void pressButton(QMessageBox *box, const char *utf8)
    {
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == QString::fromUtf8(utf8)) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << utf8;
        box->close();
    }

    // Presses the exit button and answers the questions it asks in turn; gives the questions asked. A
    // question beyond the answers fails the test and discards.
    std::vector<QString> exitAnswering(const std::vector<Answer> &answers)
    {
        std::vector<QString> questions;
        QPointer<QTimer> waiting;
        std::function<void(std::size_t)> answerFrom = [&](std::size_t i) {
            waiting = ostrel::testing::answerNext<QMessageBox>([&, i](QMessageBox *box) {
                questions.push_back(box->text());
                if (i >= answers.size()) {
                    ADD_FAILURE() << "one question too many";
                    pressButton(box, "破棄");
                    return;
                }
                const Answer &answer = answers[i];
                if (answer.before)
                    answer.before();
                if (std::string_view(answer.button) == "別の場所に保存") {
                    ostrel::testing::answerNext<QFileDialog>([to = answer.saveTo](QFileDialog *dialog) {
                        if (!to) {
                            dialog->reject();
                            return;
                        }
                        dialog->selectFile(QString::fromStdString(to->string()));
                        QMetaObject::invokeMethod(dialog, "accept");
                    });
                }
                answerFrom(i + 1);
                pressButton(box, answer.button);
            });
        };
        answerFrom(0);
        QTest::mouseClick(find<QPushButton>("exitButton"), Qt::LeftButton);
        delete waiting.data();
        return questions;
    }

    // Each answer to the exit question on a settings file that `spoil` makes unwritable and `mend` writable
    // again; `problem` is how the window words the failure.
    void exitQuestionAnsweredEachWay(const std::filesystem::path &ini, const std::function<void()> &spoil,
        const std::function<void()> &mend, const char *problem)
    {
        const std::string link = sjis("狭心症\t既往\t心筋梗塞症");
        const QString question
            = QString::fromUtf8("設定ファイル「%1」%2\r\n保存されていない変更は、破棄すると失われます。")
                  .arg(QString::fromStdString(ini.string()), QString::fromUtf8(problem));
        const auto elsewhere = m_folder / "elsewhere.ini";
        const struct
        {
            const char *name;
            std::vector<Answer> answers;
            std::vector<std::string> stored; // in ost.ini afterwards
            std::vector<std::string> storedElsewhere;
        } cases[] = {
            { "retry, still failing, then retry once it works", { { "再試行" }, { "再試行", mend } },
                { link }, {} },
            { "save elsewhere", { { "別の場所に保存", {}, elsewhere } }, {}, { link } },
            { "save elsewhere cancelled, then discard", { { "別の場所に保存" }, { "破棄" } }, {}, {} },
            { "discard", { { "破棄" } }, {}, {} },
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            mend();
            std::filesystem::remove(elsewhere);
            std::filesystem::remove(ini);
            startOn(ini);
            m_settings->flush();
            spoil();
            createLink("既往", "心筋梗塞症");
            ASSERT_EQ(linkList(), (std::vector { link }));
            ASSERT_TRUE(storedRecords(ini).empty());

            const std::vector<QString> asked = exitAnswering(c.answers);
            EXPECT_EQ(asked, std::vector<QString>(c.answers.size(), question));
            EXPECT_FALSE(m_dialog->isVisible());
            mend();
            EXPECT_EQ(storedRecords(ini), c.stored);
            EXPECT_EQ(storedRecords(elsewhere), c.storedElsewhere);
            if (!c.storedElsewhere.empty()) {
                settings::SettingsFile saved(elsewhere.string());
                EXPECT_EQ(saved.GetProfileString("Get_Data", "Data_Title", "-"), sjis("狭心症"));
                ASSERT_FALSE(m_messages.empty());
                EXPECT_EQ(m_messages.back().find(
                              sjis("設定とリンクを「") + elsewhere.string() + sjis("」に保存しました。")),
                    0u);
            }
        }
    }
};

TEST_F(UnsavedLinksTest, OnAFullDiskLinksAreKeptToldOnceAndStoredOnceThereIsRoom)
{
    ostrel::testing::SmallDisk disk(m_folder / "disk");
    if (!disk.mounted())
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (it needs root)";
    const auto ini = disk.folder() / "ost.ini";
    const std::string full = sjis("設定ファイル「") + ini.string()
        + sjis("」に書き込めませんでした。リンクは保存されていません。");
    startOn(ini);
    m_settings->flush();
    disk.fill();
    createLink("既往", "心筋梗塞症");
    createLink("確認", "狭心症");
    EXPECT_EQ(m_messages, (std::vector { full })) << "told once, not at every link";
    const std::vector made { sjis("狭心症\t確認\t狭心症"), sjis("狭心症\t既往\t心筋梗塞症") };
    EXPECT_EQ(linkList(), made);
    EXPECT_TRUE(contentBox()->linkSpanAt(offsetOf("確認")).has_value());
    EXPECT_TRUE(storedRecords(ini).empty());

    // Room again: the window stores it all on its own, at its next second (waited for with some slack).
    disk.unfill();
    for (int waited = 0; waited < 40 && storedRecords(ini) != made; ++waited)
        QTest::qWait(100);
    EXPECT_EQ(storedRecords(ini), made);
    EXPECT_EQ(m_messages.size(), 1u);

    // Full again: told again; room again: the next link command stores the lot before it returns.
    disk.fill();
    createLink("見る", "心筋梗塞症");
    EXPECT_EQ(m_messages, (std::vector { full, full }));
    EXPECT_EQ(storedRecords(ini), made);
    disk.unfill();
    createLink("心筋梗塞", "心筋梗塞症");
    EXPECT_EQ(storedRecords(ini), linkList());
    EXPECT_EQ(linkList().size(), 4u);
    EXPECT_EQ(m_messages.size(), 2u);
}

TEST_F(UnsavedLinksTest, AtExitOnAFullDiskTheUserRetriesSavesElsewhereOrDiscards)
{
    ostrel::testing::SmallDisk disk(m_folder / "disk");
    if (!disk.mounted())
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (it needs root)";
    exitQuestionAnsweredEachWay(
        disk.folder() / "ost.ini", [&] { disk.fill(); }, [&] { disk.unfill(); },
        "に書き込めませんでした。リンクは保存されていません。");
}

TEST_F(UnsavedLinksTest, AtExitInAReadOnlyFolderTheUserRetriesSavesElsewhereOrDiscards)
{
    ostrel::testing::ReadOnlyFolder folder(m_folder / "closed");
    if (!folder.possible())
        GTEST_SKIP() << "no folder can be made read-only here";
    exitQuestionAnsweredEachWay(
        m_folder / "closed/ost.ini", [&] { folder.close(); }, [&] { folder.open(); },
        "に書き込めないため、設定とリンクは保存されません。");
}

// Both leaves read x, so the name pressed cannot tell the categories apart. The position in the
// index has to.
TEST_F(LinksTest, AnIndexNameListsTheCategoryOfItsOwnLine)
{
    open();
    const std::string index = indexBox()->text932();
    const std::size_t first = index.find('x');
    const std::size_t second = index.find('x', first + 1);
    ASSERT_NE(second, std::string::npos);
    struct Case
    {
        std::size_t at;
        const char *category;
        const char *title;
    };
    // Both presses go to the same window, so the second also shows that a new listing replaces the
    // previous one.
    for (const Case &c : { Case { first, "a--x", "ax" }, Case { second, "b--x", "bx" } }) {
        SCOPED_TRACE(c.category);
        press(indexBox(), c.at, Qt::LeftButton);
        EXPECT_EQ(categories()->text932(), c.category);
        EXPECT_EQ(candidateTexts(), (std::vector<std::string> { c.title }));
        EXPECT_EQ(count(), sjis("1項目"));
        EXPECT_EQ(term()->text932(), "");
    }
}

} // namespace
