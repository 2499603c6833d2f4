// The main window driven through its controls, over a small dictionary in a temporary program folder.
#include "app/maindialog.h"

#include "app/controlid.h"
#include "app/dictionaryapp.h"

#include "modal.h"
#include "platform/combobox.h"
#include "platform/lineedit.h"
#include "platform/listbox.h"
#include "platform/richtextbox.h"
#include "platform/settingslock.h"
#include "store/cp932.h"
#include "tempfolder.h"
#include "testtext.h"
#include "windowtest.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>

using namespace ostrel;
using ostrel::testing::sjis;
using ostrel::testing::TempFolder;

namespace {

// A dictionary with a comma file, a list file, text contents in two folders and an auto_link file.
void WriteDictionary(const TempFolder &folder)
{
    // The three ways a dictionary is written: comma lines and tab lines, with a title and its
    // content on each, and text files with the title on the first line. A line file is a category
    // under its own file name, while a text file belongs to its folders joined by two hyphens, as
    // in 内科--循環器.
    folder.write(
        "dic/drugs.csv", sjis("アスピリン,抗血小板薬\r\nアムロジピン,降圧薬\r\nワルファリン,抗凝固薬\r\n"));
    folder.write("dic/abbr.txt", "AMI\tacute myocardial infarction\r\nAF\tatrial fibrillation\r\n");
    folder.write("dic/内科/循環器/mi.txt", sjis("心筋梗塞\r\n冠動脈が詰まる。\r\n"));
    folder.write("dic/内科/循環器/af.txt", sjis("心房細動\r\n不規則な脈。\r\n"));
    folder.write("dic/内科/腎臓/ckd.txt", sjis("慢性腎臓病\r\n腎機能の低下。\r\n"));
    // The file name without its extension equals a title, which is what enables the autoLinkButton
    // when that title is shown.
    folder.write("auto_link/心筋梗塞.txt", "note");
}

class MainDialogTest : public ostrel::testing::WindowTest
{
protected:
    // The window is not opened here, so a test can still add files or settings before it calls
    // open.
    void SetUp() override { WriteDictionary(m_folder); }
};

} // namespace

TEST_F(MainDialogTest, StartsWithTheFixedOptions)
{
    app::MainDialog &dialog = open();
    EXPECT_TRUE(find<QRadioButton>("prefixSearchRadio")->isChecked());
    EXPECT_FALSE(find<QRadioButton>("partialSearchRadio")->isChecked());
    EXPECT_FALSE(find<QPushButton>("autoLinkButton")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("backButton")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("forwardButton")->isEnabled());
    EXPECT_EQ(find<platform::ComboBox>("fontSizeSelector")->text932(), "11");
    EXPECT_EQ(find<platform::ComboBox>("candidateLimitSelector")->text932(), "200");
    EXPECT_EQ(find<platform::ComboBox>("webSearchKindSelector")->text932(), sjis("Google検索"));
    EXPECT_EQ(find<platform::ComboBox>("pubMedPeriodSelector")->text932(), sjis("制限なし"));
    EXPECT_FALSE(find<QCheckBox>("tooltipCheck")->isChecked());
    EXPECT_FALSE(dialog.tooltipsOn());
    EXPECT_FALSE(find<QCheckBox>("simpleDisplayCheck")->isChecked());
    EXPECT_EQ(dialog.viewState().candidateLimit, 200);
    EXPECT_EQ(dialog.viewState().pubMedPeriod, "No+Limit");
    EXPECT_TRUE(dialog.viewState().historyTitles.empty());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Ostrel2.30"));
    // The category selector lists every key once, in key order.
    std::vector<std::string> keys;
    for (int i = 0; i < categories()->count(); ++i)
        keys.push_back(categories()->itemText932(i));
    EXPECT_EQ(keys,
        (std::vector<std::string> { "abbr.txt", "drugs.csv", sjis("内科--循環器"), sjis("内科--腎臓") }));
    // The selector is filled but nothing is chosen: -1 stands for no selection.
    EXPECT_EQ(categories()->currentSelection(), -1);
}

TEST_F(MainDialogTest, TypingListsCandidatesAndShowsTheContentOfAnExactTitle)
{
    open();
    // ア begins two of the three drug names. Neither is equal to it, so the content box shows the
    // message for no match although there are candidates.
    typeText("ア");
    EXPECT_EQ(candidateTexts(), (std::vector<std::string> { sjis("アスピリン"), sjis("アムロジピン") }));
    EXPECT_EQ(count(), sjis("2項目"));
    EXPECT_EQ(content(), sjis("該当単語なし"));
    EXPECT_EQ(m_settings->GetProfileString("Get_Data", "Data_Title", ""), sjis("ア"));

    // The text is added to the ア already there and gives アスピリン in full. One candidate is left and
    // equals the term, so it is selected and its content shown.
    typeText("スピリン");
    EXPECT_EQ(candidateTexts(), (std::vector<std::string> { sjis("アスピリン") }));
    EXPECT_EQ(content(), sjis("抗血小板薬"));
    EXPECT_EQ(candidates()->currentSelection(), 0);
}

TEST_F(MainDialogTest, ExactSingleMatchRecordsAVisitAndShowsItsCategory)
{
    app::MainDialog &dialog = open();
    typeText("心筋梗塞");
    EXPECT_EQ(dialog.viewState().historyTitles, (std::vector<std::string> { sjis("心筋梗塞") }));
    EXPECT_EQ(categories()->itemText932(categories()->currentSelection()), sjis("内科--循環器"));
    // Times is the index of the current visit, counted from 0: 0 after the first and 1 after the
    // second. The default -1 would show that the key was not written.
    EXPECT_EQ(m_settings->GetProfileInt("His", "Times", -1), 0);
    // Going back needs an earlier visit, so the button stays disabled until the second title has
    // been shown.
    EXPECT_FALSE(find<QPushButton>("backButton")->isEnabled());

    // Without selecting the old term first, AF would be appended to it and match nothing.
    term()->selectAll();
    typeText("AF");
    EXPECT_EQ(dialog.viewState().historyTitles.size(), 2u);
    EXPECT_TRUE(find<QPushButton>("backButton")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("forwardButton")->isEnabled());
    EXPECT_EQ(m_settings->GetProfileInt("His", "Times", -1), 1);
    // The first keystroke after a visit records the line the content box was scrolled to.
    EXPECT_EQ(dialog.viewState().historyLines, (std::vector<std::string> { "0" }));
}

TEST_F(MainDialogTest, PartialSearchFindsTitlesContainingTheText)
{
    open();
    QTest::mouseClick(find<QRadioButton>("partialSearchRadio"), Qt::LeftButton);
    // リン is at the end of both titles found, so a prefix search would list neither. アムロジピン ends in
    // ピン and stays out.
    typeText("リン");
    EXPECT_EQ(candidateTexts(), (std::vector<std::string> { sjis("アスピリン"), sjis("ワルファリン") }));
}

// A program folder without dictionary files.
class EmptyDictionaryTest : public ostrel::testing::WindowTest
{
};

TEST_F(EmptyDictionaryTest, NoDictionaryMessageOnlyInPrefixMode)
{
    open();
    typeText("a");
    EXPECT_EQ(m_messages, (std::vector<std::string> { std::string(lookup::NoDictionaryMessage) }));
    EXPECT_EQ(candidates()->count(), 0);
    // After the switch the term becomes ab and is searched again, but the number of messages stays
    // at 1.
    QTest::mouseClick(find<QRadioButton>("partialSearchRadio"), Qt::LeftButton);
    typeText("b");
    EXPECT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(count(), sjis("0項目"));
    EXPECT_EQ(find<platform::RichTextBox>("indexBox")->text932(), "");
    EXPECT_EQ(categories()->count(), 0);
}

TEST_F(MainDialogTest, CandidateLimitAppliesFromTheNextSearch)
{
    std::string list;
    // The titles run from t1000 to t1499, so both t and t1 match all 500 and a change in the
    // number listed can come from the limit alone.
    for (int i = 0; i < 500; ++i)
        list += "t" + std::to_string(1000 + i) + "\tx\r\n";
    m_folder.write("dic/many.txt", list);
    open();
    typeText("t");
    EXPECT_EQ(candidates()->count(), 200);
    auto *limit = find<platform::ComboBox>("candidateLimitSelector");
    limit->setFocus();
    limit->setText932(sjis("無制限"));
    term()->setFocus(); // the selector loses the focus: the limit is read
    // Reading the new limit does not repeat the search: the list keeps its 200 entries until the
    // term changes.
    EXPECT_EQ(candidates()->count(), 200);
    typeText("1");
    EXPECT_EQ(candidates()->count(), 500);
    limit->setFocus();
    limit->setText932("100");
    term()->setFocus();
    // Setting the text from code starts a search just as typing does, and this one uses the limit
    // of 100.
    term()->setText932("t");
    EXPECT_EQ(candidates()->count(), 100);
    EXPECT_EQ(count(), sjis("100項目"));
}

TEST_F(MainDialogTest, ChoosingACandidateShowsItAndRecordsItsLine)
{
    app::MainDialog &dialog = open();
    typeText("心");
    ASSERT_EQ(candidateTexts(), (std::vector<std::string> { sjis("心筋梗塞"), sjis("心房細動") }));
    clickCandidate(0);
    EXPECT_EQ(dialog.viewState().historyTitles, (std::vector<std::string> { sjis("心筋梗塞") }));
    // No keystroke since the last choice: the choice records the line itself.
    EXPECT_EQ(dialog.viewState().historyLines, (std::vector<std::string> { "0" }));
    EXPECT_EQ(m_settings->GetProfileString("Get_Data", "Data_Title", ""), sjis("心筋梗塞"));
    EXPECT_EQ(content(), sjis("冠動脈が詰まる。"));
    // Choosing a candidate changes the content, the category and the history, but the term stays
    // as typed.
    EXPECT_EQ(term()->text932(), sjis("心"));
    EXPECT_EQ(categories()->itemText932(categories()->currentSelection()), sjis("内科--循環器"));
    EXPECT_TRUE(find<QPushButton>("autoLinkButton")->isEnabled()); // auto_link holds 心筋梗塞.txt

    // auto_link has no file named 心房細動, so the button enabled by the first choice must be disabled
    // again.
    clickCandidate(1);
    EXPECT_FALSE(find<QPushButton>("autoLinkButton")->isEnabled());
    EXPECT_EQ(dialog.viewState().historyTitles.size(), 2u);
    EXPECT_EQ(dialog.viewState().historyLines.size(), 2u);
    EXPECT_TRUE(find<QPushButton>("backButton")->isEnabled());
}

TEST_F(MainDialogTest, CategoryAndTextTitleListings)
{
    open();
    // A user's choice of the category 内科--循環器 with the keyboard: its titles in load order, no limit.
    const int index = categories()->findStringExact(sjis("内科--循環器"));
    ASSERT_GE(index, 0);
    categories()->setFocus();
    // Arrow keys are used because this has to count as the user's choice. The selection starts at
    // -1 and moves down one category per key, listing the wanted one last.
    while (categories()->currentSelection() < index)
        QTest::keyClick(categories(), Qt::Key_Down);
    // The load order puts af.txt before mi.txt. A search for 心 lists the same two titles the other
    // way round.
    EXPECT_EQ(candidateTexts(), (std::vector<std::string> { sjis("心房細動"), sjis("心筋梗塞") }));
    EXPECT_EQ(count(), sjis("2項目"));
    EXPECT_EQ(categories()->currentSelection(), index);
    EXPECT_EQ(term()->text932(), "");

    QTest::mouseClick(find<QPushButton>("showAllTextTitlesButton"), Qt::LeftButton);
    // Three titles come from text files of their own. The lines of drugs.csv and abbr.txt are not
    // among them.
    EXPECT_EQ(candidateTexts().size(), 3u);
    EXPECT_EQ(count(), sjis("3項目"));
    // The titles listed now come from two categories, so the selector no longer shows one.
    EXPECT_EQ(categories()->currentSelection(), -1);
}

TEST_F(MainDialogTest, IndexBoxDrawsTheTreeAndLinksEachLeaf)
{
    open();
    auto *index = find<platform::RichTextBox>("indexBox");
    // 内科 is drawn once as the parent of its two folders. The line files stand at the top level as
    // leaves without children.
    EXPECT_EQ(index->text932(), sjis("▼abbr.txt\r\n▼drugs.csv\r\n▼内科\r\n    ├─循環器\r\n    ├─腎臓\r\n"));
    const std::string text = index->text932();
    for (const char *leaf : { "abbr.txt", "drugs.csv", "循環器", "腎臓" }) {
        const std::size_t at = text.find(sjis(leaf));
        ASSERT_NE(at, std::string::npos) << leaf;
        const auto span = index->linkSpanAt(at);
        ASSERT_TRUE(span.has_value()) << leaf;
        // The span is a start and an exclusive end, and must cover the leaf name exactly, without
        // the branch characters before it or the line break after it.
        EXPECT_EQ(text.substr(span->first, span->second - span->first), sjis(leaf));
    }
    // 内科 holds only folders and is no category itself, so there is nothing a link on it could
    // list.
    EXPECT_FALSE(index->linkSpanAt(text.find(sjis("内科"))).has_value());
    EXPECT_EQ(m_store.indexLeafList.size(), 4u);
}

TEST_F(MainDialogTest, ReturnAndEscapeDoNotCloseTheWindow)
{
    app::MainDialog &dialog = open();
    term()->setFocus();
    // A plain QDialog would take Return as a click on its default button and Escape as a
    // rejection, and either could end the program while the user types.
    QTest::keyClick(term(), Qt::Key_Return);
    QTest::keyClick(term(), Qt::Key_Escape);
    QTest::keyClick(candidates(), Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    // 0 is also the value of a rejected dialog, so it is the visibility checked above that proves
    // the window was not closed.
    EXPECT_EQ(dialog.result(), 0);
}

TEST_F(MainDialogTest, BackspaceMovesTheFocusToTheTermBox)
{
    open();
    typeText("ア");
    candidates()->setFocus();
    // The button is enabled by hand, since nothing shown so far enables it and its being disabled
    // could not be seen otherwise.
    find<QPushButton>("autoLinkButton")->setEnabled(true);
    QTest::keyClick(candidates(), Qt::Key_Backspace);
    EXPECT_TRUE(term()->hasFocus());
    EXPECT_FALSE(find<QPushButton>("autoLinkButton")->isEnabled());
    // This Backspace just moves the focus. It is not passed on to the term box, where it would
    // delete the ア.
    EXPECT_EQ(term()->text932(), sjis("ア"));
}

TEST_F(MainDialogTest, ExitSavesTheLinksAndShiftRestarts)
{
    // Records 0 and 2 are equal and the order is b, a, b. Saving sorts them and drops the
    // duplicate, which leaves a and b, a count of 2 and a in the first place.
    m_settings->WriteProfileInt("Link_Data", "count", 3);
    m_settings->WriteProfileString("Link_Data", "List for Link_Data0", "b\tx\ty");
    m_settings->WriteProfileString("Link_Data", "List for Link_Data1", "a\tx\ty");
    m_settings->WriteProfileString("Link_Data", "List for Link_Data2", "b\tx\ty");
    app::MainDialog &dialog = open();
    m_keys.shift = true;
    QTest::mouseClick(find<QPushButton>("exitButton"), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(m_settings->GetProfileInt("Link_Data", "count", 0), 2);
    EXPECT_EQ(m_settings->GetProfileString("Link_Data", "List for Link_Data0", ""), "a\tx\ty");
    // A new copy ends at once while another holds the lock, so a restart depends on this copy
    // giving it up.
    EXPECT_EQ(m_locksReleased, 1);
    ASSERT_EQ(m_shell.started.size(), 1u);
    EXPECT_EQ(m_shell.started[0].program, m_folder.path() + "ostrel");
    EXPECT_EQ(m_shell.started[0].workingDirectory, m_folder.path());
}

TEST_F(MainDialogTest, ClosingTheWindowWithoutShiftDoesNotRestart)
{
    app::MainDialog &dialog = open();
    dialog.close();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(m_shell.started.empty());
    // Without Shift no new copy is to follow, so the callback that releases the lock is not
    // called.
    EXPECT_EQ(m_locksReleased, 0);
}

TEST(DictionaryApp, SecondCopyEndsSilently)
{
    // Either this test holds the lock now or a real copy of Ostrel does: a new copy must end either way.
    platform::SingleInstanceLock running;
    running.tryLock();
    auto &qt = *static_cast<QApplication *>(QCoreApplication::instance());
    app::RunFolders folders;
    folders.programFolder = "/nonexistent/";
    folders.settingsFile = "/nonexistent/ost.ini";
    app::DictionaryApp second(qt, "/nonexistent/ostrel", folders);
    EXPECT_EQ(second.InitInstance(), 0);
    for (QWidget *window : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<app::MainDialog *>(window)) << "no window for a second copy";
}

// A copy started with another runtime folder takes another single-instance lock; the lock on the settings
// file still tells it that a copy is writing that file, and it ends as a second copy does.
TEST(DictionaryApp, ACopyOnASettingsFileInUseEndsSilentlyWhateverItsRuntimeFolder)
{
    TempFolder folder;
    WriteDictionary(folder);
    TempFolder runtime; // made private to the user, as a runtime folder is
    const char *savedRuntime = std::getenv("XDG_RUNTIME_DIR");
    const std::string restoreRuntime = savedRuntime ? savedRuntime : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    const QFont savedFont = QApplication::font();

    app::RunFolders folders;
    folders.programFolder = folder.path();
    folders.settingsFile = (folder / "ost.ini").string();
    platform::SettingsFileLock running(folders.settingsFile);
    ASSERT_EQ(running.tryLock(), platform::SettingsFileLock::Result::Locked);

    // A window that opens all the same is counted and closed, so that the test ends either way.
    int windowsShown = 0;
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (qobject_cast<app::MainDialog *>(window) && window->isVisible()) {
                ++windowsShown;
                window->close();
            }
        }
    });
    closer.start();
    auto &qt = *static_cast<QApplication *>(QCoreApplication::instance());
    {
        app::DictionaryApp copy(qt, folder.path() + "ostrel", folders);
        EXPECT_EQ(copy.InitInstance(), 0);
        EXPECT_EQ(windowsShown, 0) << "no window while another copy holds the settings file";
        EXPECT_FALSE(std::filesystem::exists(folder / "ost.ini")) << "nothing written to it";
    }

    // Once it is free, a copy runs, and frees it again at its end.
    running.release();
    {
        app::DictionaryApp copy(qt, folder.path() + "ostrel", folders);
        EXPECT_EQ(copy.InitInstance(), 0);
        EXPECT_EQ(windowsShown, 1);
    }
    EXPECT_EQ(running.tryLock(), platform::SettingsFileLock::Result::Locked);

    QApplication::setFont(savedFont);
    if (savedRuntime)
        ::setenv("XDG_RUNTIME_DIR", restoreRuntime.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(MainDialogTest, TypingBetweenTwoChoicesRecordsTheLineOnce)
{
    app::MainDialog &dialog = open();
    typeText("心");
    clickCandidate(0); // records line "0" itself: nothing was typed since the last choice
    // The term becomes 心房, which leaves 心房細動 as the only candidate. Index 0 below therefore means
    // a different title than it did above.
    typeText("房"); // the first keystroke after the visit records the line
    ASSERT_EQ(dialog.viewState().historyLines.size(), 2u);
    clickCandidate(0); // 心房細動: the edit has recorded the line already
    // One line from the first choice and one from the edit make two. A third would mean that the
    // second choice had recorded the same visit again.
    EXPECT_EQ(dialog.viewState().historyLines.size(), 2u);
    EXPECT_EQ(dialog.viewState().historyTitles.size(), 2u); // 心筋梗塞 and 心房細動, both chosen
    EXPECT_EQ(dialog.viewState().lineRecordedByEdit, 0);
}

TEST_F(MainDialogTest, SimpleDisplayHidesTheWebSearchAreaAndKeepsThePosition)
{
    app::MainDialog &dialog = open();
    const int fullHeight = dialog.height();
    // The window is moved to a place of its own first, so that a jump back to some default
    // position would be noticed.
    dialog.move(40, 30);
    const QPoint position = dialog.pos();
    auto *webList = find<platform::ListBox>("webSearchList");
    QTest::mouseClick(find<QCheckBox>("simpleDisplayCheck"), Qt::LeftButton);
    // The window now ends above the list of web searches, but must still reach below the exit
    // button.
    EXPECT_LE(dialog.height(), webList->geometry().top());
    EXPECT_GT(dialog.height(), find<QPushButton>("exitButton")->geometry().bottom());
    EXPECT_EQ(dialog.pos(), position);
    QTest::mouseClick(find<QCheckBox>("simpleDisplayCheck"), Qt::LeftButton);
    EXPECT_EQ(dialog.height(), fullHeight);
    EXPECT_EQ(dialog.pos(), position);
}

TEST_F(MainDialogTest, TooltipCheckBoxSwitchesTooltips)
{
    app::MainDialog &dialog = open();
    // The text is set although tooltips start switched off: the check box decides whether tooltips
    // are on, not whether a control has one.
    EXPECT_EQ(find<QPushButton>("webSearchButton")->toolTip(),
        QString::fromUtf8("Web検索リストボックスに表示されている項目を検索します"));
    QTest::mouseClick(find<QCheckBox>("tooltipCheck"), Qt::LeftButton);
    EXPECT_TRUE(dialog.tooltipsOn());
    QTest::mouseClick(find<QCheckBox>("tooltipCheck"), Qt::LeftButton);
    EXPECT_FALSE(dialog.tooltipsOn());
}

TEST_F(MainDialogTest, EveryControlIdNamesExactlyOneWidget)
{
    app::MainDialog &dialog = open();
    std::map<int, int> widgetsById;
    for (const QWidget *widget : dialog.findChildren<QWidget *>()) {
        const QVariant id = widget->property("controlId");
        if (id.isValid())
            ++widgetsById[id.toInt()];
    }
    std::map<int, int> expected;
    // Expecting exactly 1 for every known id lets one comparison find three mistakes: an id
    // without a widget, an id used twice and a widget with an id not in the list.
    for (const app::ControlId id : app::AllControlIds)
        expected[app::toInt(id)] = 1;
    EXPECT_EQ(widgetsById, expected);
}

TEST_F(MainDialogTest, DeferredSettingsReachTheFileWithinASecondAndLinksAtOnce)
{
    m_settings->setDeferredWrites(true);
    open();
    typeText("AMI");
    // A new SettingsFile is made for every question, so the answer comes from the disk and not
    // from values m_settings holds in memory. The default - marks a missing key.
    const auto onDisk = [&](const char *section, const char *key) {
        return settings::SettingsFile((m_folder / "ost.ini").string()).GetProfileString(section, key, "-");
    };
    EXPECT_EQ(m_settings->GetProfileString("Get_Data", "Data_Title", ""), "AMI");
    EXPECT_NE(onDisk("Get_Data", "Data_Title"), "AMI") << "a keystroke does not write the file";
    // The wait is a little longer than the second allowed, and it runs the event loop, without
    // which a delayed write could not happen.
    QTest::qWait(1300);
    EXPECT_EQ(onDisk("Get_Data", "Data_Title"), "AMI");

    // A link command is durable before it returns, whatever else waits.
    m_settings->WriteProfileString("Link_Data", "Added_Data", "AMI\tacute\tAF");
    m_settings->WriteProfileInt("Link_Data", "b_Added", 1);
    links::AddLinkRecord(m_links, *m_settings);
    // There is no wait before this check: the record has to be on disk as soon as the call
    // returns, even with deferred writes on.
    EXPECT_EQ(onDisk("Link_Data", "List for Link_Data0"), "AMI\tacute\tAF");
}

TEST_F(MainDialogTest, ASettingsFileThatCannotBeReadIsToldOnceAndLeftAlone)
{
    m_folder.makeFolder("ost.ini"); // a name taken by something that is no file
    open();
    typeText("AMI");
    QTest::qWait(1300);
    QCoreApplication::processEvents();
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_NE(m_messages[0].find(sjis("読み込めない")), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(m_folder / "ost.ini"));
    // At exit the values it never held are not dropped without a word: the user discards them here.
    QString question;
    ostrel::testing::answerNext<QMessageBox>([&](QMessageBox *box) {
        question = box->text();
        for (QAbstractButton *button : box->buttons())
            if (button->text() == QString::fromUtf8("破棄"))
                button->click();
    });
    m_dialog->OnOK();
    EXPECT_NE(question.indexOf(QString::fromUtf8("を読み込めないため")), -1) << question.toStdString();
    EXPECT_EQ(m_messages.size(), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(m_folder / "ost.ini"));
}

// A line copied from an editor or a browser ends in a line break; pasted into the term box it is the term
// without it, and finds its title.
TEST_F(MainDialogTest, PastedLineFindsItsTitle)
{
    app::MainDialog &dialog = open();
    QClipboard *clipboard = QGuiApplication::clipboard();
    // The clipboard may be shared with the desktop, so its text is kept and put back after the
    // loop.
    const QString saved = clipboard->text();
    term()->setFocus();
    // The second text goes on after its line break: the term is what stands before the first
    // break, not the lines joined together.
    for (const char *pasted : { "心筋梗塞\n", "心筋梗塞\r\n次の行" }) {
        clipboard->setText(QString::fromUtf8(pasted));
        term()->selectAll();
        QTest::keyClick(term(), Qt::Key_V, Qt::ControlModifier);

        EXPECT_EQ(term()->text932(), sjis("心筋梗塞")) << pasted;
        EXPECT_EQ(count(), sjis("1項目")) << pasted;
        EXPECT_EQ(content(), sjis("冠動脈が詰まる。")) << pasted;
    }
    clipboard->setText(saved);
    // The same title pasted twice makes two visits. Equal neighbours in the history are not
    // merged.
    EXPECT_EQ(
        dialog.viewState().historyTitles, (std::vector<std::string> { sjis("心筋梗塞"), sjis("心筋梗塞") }));
}

// A count wider than its box is read from its first digit. The box is as wide as seven digits need; a
// box made narrower stands for a desktop whose font is wider than the one it was measured in.
TEST_F(MainDialogTest, CandidateCountShowsTheStartOfALongCount)
{
    std::string list;
    for (int i = 0; i < 100000; ++i)
        list += "t" + std::to_string(100000 + i) + "\tx\r\n";
    m_folder.write("dic/many.txt", list);
    open();
    auto *limit = find<platform::ComboBox>("candidateLimitSelector");
    limit->setFocus();
    limit->setText932(sjis("無制限"));
    auto *box = find<platform::LineEdit>("candidateCount");
    box->resize(box->fontMetrics().horizontalAdvance(QStringLiteral("10000")), box->height());
    typeText("t");

    ASSERT_EQ(box->text932(), sjis("100000項目"));
    ASSERT_GT(box->fontMetrics().horizontalAdvance(box->text()), box->width()) << "the count must not fit";
    box->grab(); // painting places the text in the box
    EXPECT_EQ(box->cursorPositionAt(QPoint(4, box->height() / 2)), 0); // the first character at the left
}

// A wheel turned over the category selector while the user types is not a choice of category: the typed
// term and its category stay.
TEST_F(MainDialogTest, WheelOverTheCategorySelectorLeavesTheTypedTerm)
{
    open();
    typeText("心筋梗塞");
    const int category = categories()->currentSelection();
    ASSERT_EQ(categories()->itemText932(category), sjis("内科--循環器"));

    const QPoint centre = categories()->rect().center();
    // A delta of -120 is one notch of the wheel downwards, which would move an ordinary combo box
    // to its next item.
    QWheelEvent wheel(centre, categories()->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel); // as from the desktop, so Qt may move the focus
    // notify is called directly because sendEvent would clear the spontaneous mark set above.
    QApplication::instance()->notify(categories(), &wheel);

    // Without the focus kept here, the next key typed would go to the selector instead of the term
    // box.
    EXPECT_TRUE(term()->hasFocus());
    EXPECT_EQ(categories()->currentSelection(), category);
    EXPECT_EQ(term()->text932(), sjis("心筋梗塞"));
    EXPECT_EQ(content(), sjis("冠動脈が詰まる。"));
}

// A screen reader names each control by what the accessible tree says: no focusable control may be
// nameless, and the boxes carry the names of their labels.
TEST_F(MainDialogTest, EveryFocusableControlHasAnAccessibleName)
{
    open();
    std::vector<std::string> nameless;
    std::map<std::string, QString> named;
    // A std::function, because the lambda calls itself by name to go down the tree.
    const std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *node) {
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface *child = node->child(i);
            // An accessible parent can return no interface for one of its children, so the pointer
            // is checked before use.
            if (!child)
                continue;
            QWidget *widget = qobject_cast<QWidget *>(child->object());
            const QAccessible::State state = child->state();
            // Entries of the tree that are no widgets, and controls that are invisible or cannot
            // take the focus, are not judged, but the walk still goes on into their children.
            if (widget && state.focusable && !state.invisible) {
                const QString name = child->text(QAccessible::Name);
                // The parent is reported with the name, because an inner widget may have no object
                // name of its own to be found by.
                if (name.trimmed().isEmpty())
                    nameless.push_back(widget->objectName().toStdString() + " in "
                        + (widget->parentWidget() ? widget->parentWidget()->objectName().toStdString() : ""));
                named[widget->objectName().toStdString()] = name;
            }
            walk(child);
        }
    };
    walk(QAccessible::queryAccessibleInterface(m_dialog.get()));

    EXPECT_EQ(nameless, std::vector<std::string> {});
    EXPECT_EQ(named["termEdit"], QString::fromUtf8("用語"));
    EXPECT_EQ(named["candidateList"], QString::fromUtf8("候補"));
    EXPECT_EQ(named["contentBox"], QString::fromUtf8("意味"));
    EXPECT_EQ(named["nextHitButton"], QString::fromUtf8("次の検索位置"));
    // Guards the test itself: a walk that reached nothing would find no nameless control and pass
    // the first check.
    EXPECT_GT(named.size(), 30u);
}

// The history position is read back from ost.ini at every step, where anyone may have changed it: a
// position that names no entry to step to leaves the window as it was, at either end of int.
TEST_F(MainDialogTest, AHistoryPositionFromTheFileBeyondTheHistoryDoesNothing)
{
    app::MainDialog &dialog = open();
    for (const char *title : { "心筋梗塞", "心房細動", "慢性腎臓病" }) {
        term()->selectAll();
        typeText(title);
    }
    ASSERT_EQ(dialog.viewState().historyTitles.size(), 3u);
    QTest::mouseClick(find<QPushButton>("backButton"), Qt::LeftButton);
    ASSERT_EQ(content(), sjis("不規則な脈。"));
    ASSERT_TRUE(find<QPushButton>("forwardButton")->isEnabled());
    ASSERT_TRUE(find<QPushButton>("backButton")->isEnabled());

    for (const int stored : { std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), 1000, -2 }) {
        SCOPED_TRACE(stored);
        // Written by another hand, as an editor would.
        settings::SettingsFile((m_folder / "ost.ini").string()).WriteProfileInt("His", "Times", stored);
        for (const char *button : { "forwardButton", "backButton" }) {
            QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton);
            EXPECT_EQ(content(), sjis("不規則な脈。")) << button;
            EXPECT_EQ(m_settings->GetProfileInt("His", "Times", 0), stored) << button;
        }
        EXPECT_TRUE(find<QPushButton>("forwardButton")->isEnabled());
        EXPECT_TRUE(find<QPushButton>("backButton")->isEnabled());
    }
}
