// The desktop services, driven through Qt on the offscreen platform. Shell requests are caught by URL
// handlers of the test, so nothing is ever opened on the desktop.
#include "platform/services.h"
#include "platform/settingslock.h"

#include "smalldisk.h"
#include "tempfolder.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTranslator>
#include <QUrl>

#include <gtest/gtest.h>

#include <QAbstractButton>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace ostrel::platform {
namespace {

using ostrel::testing::TempFolder;

// Goes through UTF-8, as QString::fromStdString does. The single-instance lock takes a folder as a
// QString, while the settings lock further down takes the settings file's path as a std::string.
QString folderOf(const TempFolder &folder)
{
    return QString::fromStdString(folder.path());
}

// Both locks live in one process, so the refusal has to work between two objects and not only
// between two processes.
TEST(SingleInstanceLock, SecondHolderIsRefusedUntilTheFirstReleases)
{
    TempFolder folder;
    SingleInstanceLock first(folderOf(folder));
    SingleInstanceLock second(folderOf(folder));

    EXPECT_TRUE(first.tryLock());
    // Asking again while already holding succeeds; a repeated tryLock is not taken for a second
    // holder.
    EXPECT_TRUE(first.tryLock());
    EXPECT_FALSE(second.tryLock());
    first.release();
    EXPECT_TRUE(second.tryLock());
    // After release() the first object is an ordinary contender again: its earlier success gives
    // it no claim while the second one holds the lock.
    EXPECT_FALSE(first.tryLock());
}

// The inner block ends the first lock's life without a call to release(), so the second can
// succeed only if the destructor gave the lock up.
TEST(SingleInstanceLock, DestructorReleases)
{
    TempFolder folder;
    {
        SingleInstanceLock first(folderOf(folder));
        ASSERT_TRUE(first.tryLock());
    }
    SingleInstanceLock second(folderOf(folder));
    EXPECT_TRUE(second.tryLock());
}

TEST(SingleInstanceLock, LockOfADeadProcessIsTakenOver)
{
    TempFolder folder;
    const QString path = folderOf(folder);
    // A child takes the lock and dies without releasing it, as a crashed copy would.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Nothing deletes this object, and _exit runs neither destructors nor exit handlers. The
        // lock is therefore never given up by its own code, and the child leaves the parent's
        // temporary folder alone. The exit status tells the parent whether the lock was taken at
        // all.
        auto *abandoned = new SingleInstanceLock(path);
        ::_exit(abandoned->tryLock() ? 0 : 1);
    }
    int status = 0;
    // Reaping the child matters: until it is waited for, a dead process keeps its process id and
    // could still pass for a living holder.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // Checks the premise of the test. With an empty folder the next tryLock would succeed without
    // having to take anything over.
    ASSERT_FALSE(QDir(path).isEmpty()) << "the dead holder's lock file is left behind";

    SingleInstanceLock next(path);
    EXPECT_TRUE(next.tryLock());
}

using LockResult = SettingsFileLock::Result;

// Two copies started with different runtime folders hold different single-instance locks; the lock beside
// the settings file is the one they share.
TEST(SettingsFileLock, OneHolderAtATimeWhateverTheRuntimeFolder)
{
    // The settings file's folder is separate from both runtime folders, so nothing but the path of
    // the settings file links the two locks tried below.
    TempFolder folder;
    const std::string ini = (folder / "ost.ini").string();
    TempFolder runtimeA, runtimeB;
    SingleInstanceLock instanceA(folderOf(runtimeA)), instanceB(folderOf(runtimeB));
    ASSERT_TRUE(instanceA.tryLock());
    ASSERT_TRUE(instanceB.tryLock()) << "two runtime folders: two single-instance locks";

    SettingsFileLock first(ini), second(ini);
    EXPECT_EQ(first.tryLock(), LockResult::Locked);
    EXPECT_EQ(first.tryLock(), LockResult::Locked);
    // A refusal is told apart from Unavailable: HeldElsewhere means another lock object has it,
    // here one in the same process.
    EXPECT_EQ(second.tryLock(), LockResult::HeldElsewhere);
    // The lock file's name is the whole settings file name with ".lock" added, so ost.ini gives
    // ost.ini.lock.
    EXPECT_TRUE(std::filesystem::exists(folder / "ost.ini.lock"));
    EXPECT_FALSE(std::filesystem::exists(folder / "ost.ini")) << "the settings file is not made by the lock";
    first.release();
    EXPECT_EQ(second.tryLock(), LockResult::Locked);
    EXPECT_EQ(first.tryLock(), LockResult::HeldElsewhere);
    {
        // Made while the second lock still holds the file: constructing a lock takes nothing, only
        // tryLock does. The third then leaves the block still holding, which puts its destructor
        // to the test in the check after it.
        SettingsFileLock third(ini);
        second.release();
        EXPECT_EQ(third.tryLock(), LockResult::Locked);
    }
    EXPECT_EQ(first.tryLock(), LockResult::Locked) << "the destructor releases";
}

TEST(SettingsFileLock, AnotherProcessHoldsItUntilItEndsHoweverItEnds)
{
    TempFolder folder;
    const std::string ini = (folder / "ost.ini").string();
    // The child reports through this pipe: ready[0] is the end the parent reads, ready[1] the end
    // the child writes.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto *held = new SettingsFileLock(ini);
        // The answer is sent only after tryLock has returned, so the parent cannot try its own
        // lock before the child's attempt is settled. The child then sleeps in pause() with the
        // lock in hand until it is killed.
        const char answer = held->tryLock() == LockResult::Locked ? 'y' : 'n';
        (void)!::write(ready[1], &answer, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    // The parent has closed its own copy of the write end first. Were the child to die without
    // answering, read would then return 0 and fail the test; with that copy open it would wait
    // forever.
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    // An EXPECT, so that a wrong answer still lets the test go on to kill and reap the child,
    // which would otherwise stay in pause().
    EXPECT_EQ(answer, 'y');
    SettingsFileLock mine(ini);
    EXPECT_EQ(mine.tryLock(), LockResult::HeldElsewhere);
    ::kill(child, SIGKILL);
    int status = 0;
    // SIGKILL is only a request to the system. Waiting for the child makes sure it has ended
    // before the lock is tried again.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(mine.tryLock(), LockResult::Locked) << "a killed holder leaves nothing behind";
}

// A settings file reached through a symbolic link is written in the folder of the file it leads to: its
// lock lies there too, so that the link and the file's own name meet.
TEST(SettingsFileLock, ALinkAndTheFileItLeadsToShareOneLock)
{
    TempFolder folder;
    folder.write("real/ost.ini", "[His]\r\n");
    std::filesystem::create_symlink(folder / "real/ost.ini", folder / "link.ini");
    // The two objects get different path strings for one file. Comparing names alone would give
    // each a lock of its own, and both would succeed.
    SettingsFileLock throughLink((folder / "link.ini").string());
    SettingsFileLock direct((folder / "real/ost.ini").string());
    EXPECT_EQ(throughLink.tryLock(), LockResult::Locked);
    EXPECT_EQ(direct.tryLock(), LockResult::HeldElsewhere);
    // The lock file carries the target's name and lies in the target's folder; nothing is derived
    // from the name link.ini.
    EXPECT_TRUE(std::filesystem::exists(folder / "real/ost.ini.lock"));
}

// Where no lock file can be made, the settings file itself is locked; with neither, the run goes on.
TEST(SettingsFileLock, AFolderThatRefusesNewFilesLocksTheSettingsFileItself)
{
    TempFolder folder;
    ostrel::testing::ReadOnlyFolder closed(folder / "closed");
    if (!closed.possible())
        GTEST_SKIP() << "no folder can be made read-only here";
    // The settings file has to be written before close(), since afterwards the folder takes no new
    // files.
    folder.write("closed/ost.ini", "[His]\r\nTimes=0\r\n");
    closed.close();
    const std::string ini = (folder / "closed/ost.ini").string();
    SettingsFileLock first(ini), second(ini);
    // The same outcome as with a lock file: callers see Locked and HeldElsewhere and need not know
    // which file carries the lock.
    EXPECT_EQ(first.tryLock(), LockResult::Locked);
    EXPECT_EQ(second.tryLock(), LockResult::HeldElsewhere);
    EXPECT_FALSE(std::filesystem::exists(folder / "closed/ost.ini.lock"));

    // This file does not exist and cannot be created in the closed folder, so there is nothing to
    // lock. The result is Unavailable and not HeldElsewhere, which lets a caller tell "no lock
    // possible" from "another copy is running".
    SettingsFileLock none((folder / "closed/none.ini").string());
    EXPECT_EQ(none.tryLock(), LockResult::Unavailable);
}

// The base units as the formula states them, measured independently of the code under test.
QSize baseUnits(const QFont &font)
{
    const QFontMetrics metrics(font);
    // The horizontal unit is an average over the 52 letters A to Z and a to z, measured as two
    // whole strings.
    const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"))
        + metrics.horizontalAdvance(QStringLiteral("abcdefghijklmnopqrstuvwxyz"));
    // The average is rounded before it is used for scaling: letters 338 pixels wide in all give
    // 6.5 and so a base width of 7. The height is ascent plus descent, without the leading between
    // lines.
    return QSize(qRound(letters / 52.0), metrics.ascent() + metrics.descent());
}

// Keeps the dialog font's family but fixes its size in pixels, so the size asked for does not
// depend on the screen's resolution.
QFont pixelFont(int pixels)
{
    QFont font = dialogFont();
    font.setPixelSize(pixels);
    return font;
}

TEST(DialogUnits, EachCoordinateIsScaledAndRounded)
{
    // Each row is x, y, width and height in dialog units. With a base of 6x12 the row 3, 5, 2, 3
    // gives 4.5, 7.5, 3 and 4.5, rounded to 5, 8, 3 and 5. Width and height are rounded on their
    // own, not derived from rounded edges: the row 1, 1, 1, 1 gives x 2 and width 2, so it ends at
    // 4, though two units scaled at once make 3.
    const QRect table[]
        = { { 0, 0, 0, 0 }, { 1, 1, 1, 1 }, { 3, 5, 2, 3 }, { 7, 7, 50, 14 }, { 462, 206, 61, 10 } };
    for (const QFont &font : { dialogFont(), pixelFont(12), pixelFont(17) }) {
        const QSize base = baseUnits(font);
        // A base width of 0 would turn every expected x and width into 0 and make the comparison
        // worthless.
        ASSERT_GT(base.width(), 0);
        for (const QRect &units : table) {
            const QRect expected(qRound(units.x() * base.width() / 4.0),
                qRound(units.y() * base.height() / 8.0), qRound(units.width() * base.width() / 4.0),
                qRound(units.height() * base.height() / 8.0));
            // In the failure text a font of -1 px is dialogFont() itself: it is sized in points,
            // and Qt then reports no pixel size.
            EXPECT_EQ(dialogUnitsToPixels(units, font), expected)
                << "font " << font.pixelSize() << " px, base " << base.width() << "x" << base.height();
        }
    }
}

// The geometries are first set as plain numbers meant as dialog units; applyDialogUnits then
// replaces them in place with pixels. The expected values come from dialogUnitsToPixels, which the
// test before this one checks against independent measurements.
TEST(DialogUnits, ApplyScalesTheControlsAndTheDialog)
{
    const QFont font = pixelFont(12);
    QDialog dialog;
    dialog.resize(200, 100);
    auto *button = new QPushButton(QStringLiteral("OK"), &dialog);
    button->setGeometry(10, 20, 40, 14);
    auto *label = new QLabel(QStringLiteral("label"), &dialog);
    label->setGeometry(62, 7, 61, 10);
    auto *menu = new QMenu(&dialog);
    // The menu is a child widget of the dialog like the button and the label, so a loop over all
    // child widgets would meet it too. Its geometry is noted beforehand to show it stays unscaled.
    const QRect menuGeometry = menu->geometry();

    applyDialogUnits(&dialog, font);

    EXPECT_EQ(button->geometry(), dialogUnitsToPixels(QRect(10, 20, 40, 14), font));
    EXPECT_EQ(label->geometry(), dialogUnitsToPixels(QRect(62, 7, 61, 10), font));
    // Only the size is compared: the dialog's position on the screen is not part of the conversion
    // checked here.
    EXPECT_EQ(dialog.size(), dialogUnitsToPixels(QRect(0, 0, 200, 100), font).size());
    EXPECT_EQ(menu->geometry(), menuGeometry) << "a popup is no control of the dialog";
}

// Counts the tooltip events that get past the switch (installed before it, so it runs after it).
class ToolTipProbe : public QObject
{
public:
    int seen = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The comparison adds 1 for a tooltip event and 0 for any other.
        seen += event->type() == QEvent::ToolTip;
        // Returning false passes the event on, so the probe never hides a tip itself.
        return false;
    }
};

// Builds a shown dialog with one button, a probe on that button and the switch under test.
// GoogleTest makes a fresh fixture for each test, so a switch turned on in one test does not carry
// over to the next.
class TooltipSwitchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dialog.resize(300, 200);
        m_button = new QPushButton(QStringLiteral("button"), &m_dialog);
        m_button->setGeometry(10, 10, 80, 24);
        m_button->setToolTip(QStringLiteral(u"ボタンの説明"));
        // Must come before the switch is made. Qt asks the filter installed last first, so an
        // event the switch swallows never reaches the probe; the other way round the probe would
        // count swallowed events too.
        m_button->installEventFilter(&m_probe);
        m_switch = new TooltipSwitch(&m_dialog);
        m_dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_dialog));
    }
    // The tooltip is shared by the whole application and may fade out after hideText(). Without
    // the wait a tip left by one test could still be visible when the next one checks for none.
    void TearDown() override
    {
        QToolTip::hideText();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
    }

    // Sends the event that Qt would produce after the mouse has rested on the widget, so no test
    // waits for the hover delay. sendEvent returns only after the event filters and the widget
    // have dealt with it, which allows the callers to check the result on the next line.
    void hover(QWidget *widget)
    {
        const QPoint pos(5, 5);
        QHelpEvent event(QEvent::ToolTip, pos, widget->mapToGlobal(pos));
        QApplication::sendEvent(widget, &event);
    }

    QDialog m_dialog;
    // Owned by the dialog as its child and deleted with it.
    QPushButton *m_button = nullptr;
    TooltipSwitch *m_switch = nullptr;
    ToolTipProbe m_probe;
};

TEST_F(TooltipSwitchTest, StartsOffAndSwallowsTips)
{
    EXPECT_FALSE(m_switch->isEnabled());
    hover(m_button);
    EXPECT_FALSE(QToolTip::isVisible());
    // The probe separates "swallowed" from "no tip appeared for another reason": a count of 0
    // shows that the event never got past the switch.
    EXPECT_EQ(m_probe.seen, 0);

    QEvent other(QEvent::StatusTip);
    QApplication::sendEvent(m_button, &other);
    EXPECT_TRUE(other.isAccepted()) << "only tooltip events are held back";
}

TEST_F(TooltipSwitchTest, ShowsTipsWhenOnAndStopsWhenOffAgain)
{
    m_switch->setEnabled(true);
    hover(m_button);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral(u"ボタンの説明"));

    // Switching off lets the tip shown fade out as usual; a new hover shows none.
    m_switch->setEnabled(false);
    // The old tip has to be gone before the next hover; otherwise it could be mistaken for a new
    // one in the check that follows.
    ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
    hover(m_button);
    EXPECT_FALSE(QToolTip::isVisible());
}

TEST_F(TooltipSwitchTest, CoversControlsAddedLater)
{
    // Created after the switch, so a switch that only looked through the dialog's children once,
    // when it was made, would miss this button.
    auto *late = new QPushButton(QStringLiteral("late"), &m_dialog);
    late->setToolTip(QStringLiteral("later"));
    // A child added to a dialog already on screen stays hidden until it is shown explicitly.
    late->show();
    hover(late);
    EXPECT_FALSE(QToolTip::isVisible());
    m_switch->setEnabled(true);
    hover(late);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("later"));
}

TEST_F(TooltipSwitchTest, LongTipsWrapAt200Pixels)
{
    // The text has no spaces, so wrapping only between words would leave it as one long line.
    const QString tip = QStringLiteral(u"候補の一覧です。項目を選ぶと、その意味が下の欄に表示されます。"
                                       u"上下の矢印キーでも選ぶことができます。");
    m_button->setToolTip(tip);
    m_switch->setEnabled(true);
    hover(m_button);

    // The wrapping is visible as line breaks within the tip's own text, which is why splitting at
    // them gives the displayed lines.
    const QStringList lines = QToolTip::text().split(u'\n');
    EXPECT_GT(lines.size(), 1);
    // Joined without a separator the lines must give the original text: wrapping may add line
    // breaks but must not drop, repeat or insert other characters.
    EXPECT_EQ(lines.join(QString()), tip);
    // The limit is in pixels, so the lines are measured in the font the tooltip uses, not in the
    // button's. A line of exactly 200 is allowed.
    const QFontMetrics metrics(QToolTip::font());
    for (const QString &line : lines)
        EXPECT_LE(metrics.horizontalAdvance(line), 200) << line.toStdString();
}

TEST(KeyboardState, EscapeIsHeldFromPressToRelease)
{
    QWidget widget;
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    // The state is given the application object and no widget, so it has to notice keys sent to a
    // widget it was never told about.
    const auto keys = makeKeyboardState(*QCoreApplication::instance());

    EXPECT_FALSE(keys->escape());
    QTest::keyPress(&widget, Qt::Key_Escape);
    EXPECT_TRUE(keys->escape());
    QTest::keyPress(&widget, Qt::Key_A);
    QTest::keyRelease(&widget, Qt::Key_A);
    EXPECT_TRUE(keys->escape()) << "other keys leave the Esc state alone";
    QTest::keyRelease(&widget, Qt::Key_Escape);
    EXPECT_FALSE(keys->escape());
}

TEST(KeyboardState, ModifiersComeFromTheKeyboard)
{
    QWidget widget;
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    const auto keys = makeKeyboardState(*QCoreApplication::instance());
    const struct
    {
        Qt::Key key;
        Qt::KeyboardModifier modifier;
    } table[] = { { Qt::Key_Shift, Qt::ShiftModifier }, { Qt::Key_Alt, Qt::AltModifier },
        { Qt::Key_Control, Qt::ControlModifier } };
    for (const auto &row : table) {
        // The modifier is passed along with the press, so the event reports it as held. The
        // release passes none, which brings the state back to no modifiers before the next row.
        QTest::keyPress(&widget, row.key, row.modifier);
        // Each row checks all three queries, not just its own: in the Alt row alt() must be true
        // while shift() and ctrl() are false.
        EXPECT_EQ(keys->shift(), row.modifier == Qt::ShiftModifier);
        EXPECT_EQ(keys->alt(), row.modifier == Qt::AltModifier);
        EXPECT_EQ(keys->ctrl(), row.modifier == Qt::ControlModifier);
        QTest::keyRelease(&widget, row.key);
        EXPECT_FALSE(keys->shift() || keys->alt() || keys->ctrl());
    }
}

bool hasFamily(const QString &family)
{
    return QFontDatabase::hasFamily(family);
}

TEST(Fonts, WindowsNamesResolveToInstalledJapaneseFonts)
{
    if (!hasFamily(QStringLiteral("IPAGothic")) || !hasFamily(QStringLiteral("IPAPGothic")))
        GTEST_SKIP() << "the IPA Gothic fonts are not installed";
    // A font may be reported under its English or its Japanese family name, so either counts as a
    // match.
    const QStringList gothic { QStringLiteral("IPAGothic"), QStringLiteral(u"IPAゴシック") };
    const QStringList pGothic { QStringLiteral("IPAPGothic"), QStringLiteral(u"IPA Pゴシック") };

    // QFontInfo describes the font that is really used. QFont::family() would only repeat the name
    // asked for, even if that font were missing.
    EXPECT_TRUE(gothic.contains(QFontInfo(displayFont()).family()))
        << QFontInfo(displayFont()).family().toStdString();
    EXPECT_TRUE(pGothic.contains(QFontInfo(dialogFont()).family()))
        << QFontInfo(dialogFont()).family().toStdString();
    EXPECT_EQ(displayFont(14).pointSize(), 14);
    EXPECT_EQ(dialogFont().pointSize(), 9);
}

// Answers the next message box from inside its event loop and records what it showed.
struct BoxSeen
{
    QString caption;
    QString text;
};

// Has to be called before the function that opens the box, because that call blocks until the box
// is answered. The timer fires once the box's own event loop runs. BoxSeen is held by reference
// and must outlive that call.
void answerNextBox(QMessageBox::StandardButton answer, BoxSeen &seen)
{
    QTimer::singleShot(0, [answer, &seen] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // A failed ASSERT leaves only this lambda, not the test; the box then stays unanswered.
        ASSERT_NE(box, nullptr);
        // Recorded before the click, since the click ends the box's event loop and lets the
        // blocked call return.
        seen = { box->windowTitle(), box->text() };
        box->button(answer)->click();
    });
}

TEST(MessageBoxes, CaptionIsOstrelAndTextIsConverted)
{
    BoxSeen seen;
    answerNextBox(QMessageBox::Ok, seen);
    // The ten bytes are CP932, two for each of the five characters. Read as UTF-8 or Latin-1 they
    // would not give the text expected below.
    showMessage(nullptr, "\x83\x81\x83\x82\x83\x8A\x95\x73\x91\xAB"); // メモリ不足
    EXPECT_EQ(seen.caption, QStringLiteral("Ostrel"));
    EXPECT_EQ(seen.text, QStringLiteral(u"メモリ不足"));
}

TEST(QtTranslations, EditMenusAndStandardButtonsSpeakJapanese)
{
    if (!installQtTranslations(*QCoreApplication::instance()))
        GTEST_SKIP() << "Qt's Japanese texts are not installed (qt6-translations-l10n)";
    QLineEdit edit(QStringLiteral("text"));
    // The caller owns the menu Qt creates here. Its texts are fixed when it is made, so the
    // translations must be installed before this line.
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (const QAction *action : menu->actions())
        if (!action->isSeparator())
            texts << action->text();
    QMessageBox box(QMessageBox::Warning, QString(), QString(), QMessageBox::Ok | QMessageBox::Cancel);
    texts << box.button(QMessageBox::Cancel)->text();
    // Leaves the other tests of this program with Qt's own English.
    for (QTranslator *translator : QCoreApplication::instance()->findChildren<QTranslator *>()) {
        // Removal relies on the translators being children of the application object, where
        // findChildren finds them.
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    // The checks wait until the translators are gone, because a failed ASSERT returns from the
    // test at once and would leave them installed for the tests that follow. The minimum count
    // keeps an empty list from passing the loop unnoticed.
    ASSERT_GE(texts.size(), 5);
    for (const QString &text : texts) {
        // U+3040 is where the kana begin, with the common kanji above them. One such character is
        // enough, since menu texts also hold Latin letters for mnemonics and shortcuts; a purely
        // English label has none.
        const bool japanese
            = std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x3040; });
        EXPECT_TRUE(japanese) << text.toStdString();
    }
}

TEST(MessageBoxes, AskOkCancelReportsTheAnswer)
{
    const struct
    {
        QMessageBox::StandardButton answer;
        bool expected;
    } table[] = { { QMessageBox::Ok, true }, { QMessageBox::Cancel, false } };
    for (const auto &row : table) {
        BoxSeen seen;
        // Queued anew for each row, as one timer answers one box.
        answerNextBox(row.answer, seen);
        EXPECT_EQ(askOkCancel(nullptr, "OK?"), row.expected);
        EXPECT_EQ(seen.caption, QStringLiteral("Ostrel"));
        EXPECT_EQ(seen.text, QStringLiteral("OK?"));
    }
}

// askChoice returns the position of the pressed button in the list it was given. Its last
// argument, 1 here, is the position reported when the box is dismissed without a button, be it by
// Esc or by closing the window. The table avoids 1 for the clicked buttons, so the two ways cannot
// be confused.
TEST(MessageBoxes, AskChoiceGivesTheButtonPressedAndEscapeGivesItsOwn)
{
    const std::string_view buttons[] = { "\x8D\xC4\x8E\x8E\x8D\x73", "other", "last" }; // 再試行
    const struct
    {
        const char *name;
        std::function<void(QMessageBox *)> answer;
        int expected;
    } cases[] = {
        { "the first", [](QMessageBox *box) { box->buttons().at(0)->click(); }, 0 },
        { "the last", [](QMessageBox *box) { box->buttons().at(2)->click(); }, 2 },
        { "escape", [](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Escape); }, 1 },
        { "closed", [](QMessageBox *box) { box->close(); }, 1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList texts;
        QString caption;
        // Capturing by reference works because askChoice blocks until the box is answered, so the
        // row, the caption and the texts are still alive when the timer fires.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            caption = box->windowTitle();
            for (const QAbstractButton *button : box->buttons())
                texts << button->text();
            c.answer(box);
        });
        EXPECT_EQ(askChoice(nullptr, "?", buttons, 1), c.expected);
        EXPECT_EQ(caption, QStringLiteral("Ostrel"));
        // Compares the order as well as the wording; the returned positions have a meaning only if
        // the box keeps the buttons in the order given.
        EXPECT_EQ(texts,
            (QStringList { QStringLiteral(u"再試行"), QStringLiteral("other"), QStringLiteral("last") }));
    }
}

// The file dialog hands back the file system's bytes, a Japanese name included.
TEST(FileDialog, SaveFileNameIsTheChosenPathOrNone)
{
    TempFolder folder;
    const std::string start = (folder / "ost.ini").string();
    const std::string chosen = (folder / "保存先.ini").string();
    QString startName;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        // value(0) gives an empty string if nothing is selected, which fails the comparison below
        // instead of reading past the end of the list.
        startName = dialog->selectedFiles().value(0);
        dialog->selectFile(QString::fromStdString(chosen));
        // Called by name through the meta-object, since accept() is protected in QFileDialog.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    EXPECT_EQ(askSaveFileName(nullptr, "save", start), chosen);
    EXPECT_EQ(startName, QString::fromStdString(start));

    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->reject();
    });
    // Cancelling gives no value at all, although a start name was offered: the suggestion must not
    // come back as if it had been chosen.
    EXPECT_EQ(askSaveFileName(nullptr, "save", start), std::nullopt);
}

// Stands in for the desktop's opener: QDesktopServices hands it every address of the schemes it took over.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // The handlers apply to the whole application, not to one shell object. Qt finds the method by
    // the name "open" at run time, so renaming the slot without changing this string would still
    // compile but record nothing.
    UrlRecorder()
    {
        for (const QString &scheme : Schemes)
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    // Gives the schemes back, so that the handlers last no longer than the object they call.
    ~UrlRecorder() override
    {
        for (const QString &scheme : Schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }
    // In the order of opening, which the tests rely on when they compare by index.
    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl &url) { urls << url; }

private:
    // One list serves both registering and unregistering. A scheme missing here would go past the
    // recorder to the desktop's real opener, so a test using a new scheme needs it added first.
    inline static const QStringList Schemes { QStringLiteral("file"), QStringLiteral("http"),
        QStringLiteral("https"), QStringLiteral("mailto"), QStringLiteral("ftp") };
};

TEST(DesktopShell, OpensPathsAsFileAddressesAndKeepsTheirBytes)
{
    UrlRecorder recorder;
    const auto shell = makeDesktopShell();
    shell->open("/tmp/a b/\xE5\x90\x8D.txt"); // 名.txt in UTF-8
    shell->open("/tmp/\x83\x81.txt"); // a name that is not UTF-8
    shell->open("relative/folder");
    shell->open("");

    // Four calls but three addresses: the empty string opens nothing.
    ASSERT_EQ(recorder.urls.size(), 3);
    EXPECT_EQ(recorder.urls[0].toLocalFile(), QStringLiteral(u"/tmp/a b/名.txt"));
    // Compared in encoded form, because the bytes 0x83 0x81 are not valid UTF-8 and would be lost
    // when decoded to a QString. As %83%81 they still name the same file.
    EXPECT_EQ(recorder.urls[1].toEncoded(), QByteArray("file:///tmp/%83%81.txt"));
    // A relative path is completed from the current folder of the process.
    EXPECT_EQ(recorder.urls[2].toLocalFile(), QDir::current().filePath(QStringLiteral("relative/folder")));
}

TEST(DesktopShell, OpensWebAddressesAsGiven)
{
    // The first address carries Shift_JIS escapes, with %83X standing for the two bytes 0x83 0x58.
    // Decoding and encoding it anew as UTF-8 would change what the server receives.
    const char *table[] = { "https://www.google.co.jp/search?q=%83%81%83X&ie=Shift_JIS",
        "http://example.org/a%20b", "HTTPS://example.org/?q=%E5%90%8D" };
    UrlRecorder recorder;
    const auto shell = makeDesktopShell();
    for (const char *address : table)
        shell->open(address);

    ASSERT_EQ(recorder.urls.size(), 3);
    EXPECT_EQ(recorder.urls[0].toEncoded(), QByteArray(table[0]));
    EXPECT_EQ(recorder.urls[1].toEncoded(), QByteArray(table[1]));
    // The third address is checked by its parts, since QUrl turns the scheme into lower case and
    // the whole would not match the text given.
    EXPECT_EQ(recorder.urls[2].host(), QStringLiteral("example.org"));
    EXPECT_EQ(recorder.urls[2].query(QUrl::FullyEncoded), QStringLiteral("q=%E5%90%8D"));
}

TEST(DesktopShell, StartsAProgramFromTheBytesOfItsPathInItsFolder)
{
    // 内科 in CP932: a folder name that is not UTF-8, as an archive from Windows unpacks it.
    ostrel::testing::TempFolder folder;
    // folder.path() ends with a slash, so the name is appended directly.
    const std::string program = folder.path() + "\x93\xE0\x89\xC8/restart";
    folder.write("\x93\xE0\x89\xC8/restart", "#!/bin/sh\npwd > started\n");
    // The system starts a script directly only if it has execute permission.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    // The script writes "started" relative to its working folder, so the marker turns up at the
    // expected place only if the second argument really became that folder.
    makeDesktopShell()->startProgram(program, folder.path() + "\x93\xE0\x89\xC8/");

    const std::string marker = folder.path() + "\x93\xE0\x89\xC8/started";
    // The program runs on its own after startProgram, so the test polls for its marker: at most
    // 500 waits of 10 ms, about 5 seconds. If it never appears, the string read below stays empty
    // and the comparison fails.
    for (int i = 0; i < 500 && !std::filesystem::exists(marker); ++i)
        QTest::qWait(10);
    std::ifstream in(marker, std::ios::binary);
    std::string started;
    std::getline(in, started);
    // pwd prints the folder without a slash at the end, so one is added before comparing. The
    // bytes must match exactly, which shows that the name was not converted on its way to the
    // program.
    EXPECT_EQ(started + "/", folder.path() + "\x93\xE0\x89\xC8/");
}

// Addresses with these schemes must not be taken for relative file paths, which is how a text
// without a scheme is treated.
TEST(DesktopShell, OpensTheOtherSchemesAndTypedJapaneseAsAddresses)
{
    UrlRecorder recorder;
    const auto shell = makeDesktopShell();
    shell->open("mailto:doctor@example.org");
    shell->open("ftp://example.org/pub");
    shell->open("https://ja.example.org/wiki/\x90\x53"); // 心 typed in a link, CP932
    ASSERT_EQ(recorder.urls.size(), 3);
    EXPECT_EQ(recorder.urls[0].toEncoded(), QByteArray("mailto:doctor@example.org"));
    EXPECT_EQ(recorder.urls[1].toEncoded(), QByteArray("ftp://example.org/pub"));
    // In a web address raw CP932 bytes are converted: 0x90 0x53 is read as 心 and written as its
    // UTF-8 bytes, %E5%BF%83. A file path differs, its bytes being kept as they are, and so do
    // escapes already present in an address.
    EXPECT_EQ(recorder.urls[2].toEncoded(), QByteArray("https://ja.example.org/wiki/%E5%BF%83"));
}

} // namespace
} // namespace ostrel::platform

#include "platform_services_test.moc"
