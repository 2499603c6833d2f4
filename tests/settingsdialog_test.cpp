// The settings window and the opt-in search options: opened from the help button's menu, kept in a section
// of their own in ost.ini, and used by the window's searches from then on.
#include "app/settingsdialog.h"
#include "modal.h"
#include "testtext.h"
#include "windowtest.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace ostrel;
using ostrel::testing::sjis;

namespace {

const char *const CheckNames[] = { "kanaCheck", "widthCheck", "caseCheck", "marksCheck", "kanjiCheck" };

class SettingsWindowTest : public ostrel::testing::WindowTest
{
protected:
    void SetUp() override
    {
        m_folder.write("dic/terms.txt",
            sjis("ヒダイ\t心臓が大きい\r\n肥大\t組織が大きい\r\nカテーテル\t細い管\r\n"
                 "ｶﾃｰﾃﾙ検査\t管で調べる\r\n醫學\t古い表記\r\n"));
        m_folder.write("dic/memo.txt", sjis("留置の手順\r\nかてーてるを入れて固定する。\r\n"));
    }

    std::string iniText()
    {
        std::ifstream in(m_folder / "ost.ini", std::ios::binary);
        return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    }

    // Opens the settings window from the help button's menu; `answer` works it and closes it. Returns the
    // boxes' states as the window came up.
    std::vector<bool> useSettingsWindow(const std::function<void(app::SettingsDialog *)> &answer)
    {
        std::vector<bool> shown;
        ostrel::testing::answerNext<QMenu>(
            [](QMenu *menu) { ostrel::testing::chooseMenuItem(menu, QString::fromUtf8("設定(&S)...")); });
        ostrel::testing::answerNext<app::SettingsDialog>([&](app::SettingsDialog *dialog) {
            EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("設定"));
            for (const char *name : CheckNames)
                shown.push_back(dialog->findChild<QCheckBox *>(name)->isChecked());
            answer(dialog);
        });
        find<QPushButton>("helpButton")->showMenu();
        QCoreApplication::processEvents();
        return shown;
    }

    static void click(app::SettingsDialog *dialog, const char *name)
    {
        QTest::mouseClick(dialog->findChild<QAbstractButton *>(name), Qt::LeftButton);
    }
};

const std::vector<bool> AllOff(5, false);

} // namespace

TEST_F(SettingsWindowTest, TheItemStandsAboveTheVersionItem)
{
    open();
    std::vector<QString> items;
    for (QAction *action : find<QPushButton>("helpButton")->menu()->actions())
        items.push_back(action->text());
    EXPECT_EQ(items,
        (std::vector<QString> {
            QString::fromUtf8("設定(&S)..."), QString::fromUtf8("Ostrelのﾊﾞｰｼﾞｮﾝ情報(&A)...") }));
}

TEST_F(SettingsWindowTest, ASettingsFileFromBeforeReadsAsEveryOptionOff)
{
    m_folder.write("ost.ini", "[Link_Data]\r\ncount=0\r\n[His]\r\nTimes=3\r\n[Other]\r\nKana=1\r\n");
    open();
    typeText("ひだい");
    EXPECT_TRUE(candidateTexts().empty());
    EXPECT_EQ(count(), sjis("0項目"));

    // Cancel writes nothing, whatever was checked.
    EXPECT_EQ(useSettingsWindow([](app::SettingsDialog *dialog) {
        click(dialog, "kanaCheck");
        click(dialog, "cancelButton");
    }),
        AllOff);
    m_settings->flush();
    EXPECT_EQ(iniText().find("Search_Folding"), std::string::npos);
    EXPECT_NE(iniText().find("[Other]\r\nKana=1\r\n"), std::string::npos);
    EXPECT_EQ(app::readFoldOptions(*m_settings), lookup::FoldOptions {});
}

TEST_F(SettingsWindowTest, CheckBoxesAreSavedAndReadBack)
{
    m_folder.write("ost.ini", "[His]\r\nTimes=0\r\n");
    open();
    EXPECT_EQ(useSettingsWindow([](app::SettingsDialog *dialog) {
        click(dialog, "kanaCheck");
        click(dialog, "marksCheck");
        click(dialog, "okButton");
    }),
        AllOff);
    m_settings->flush();
    // A section of its own, after the sections there were; those keep their lines.
    const std::string text = iniText();
    EXPECT_EQ(text.find("[His]\r\nTimes=0\r\n"), 0u);
    EXPECT_NE(text.find("[Search_Folding]\r\nKana=1\r\nWidth=0\r\nCase=0\r\nMarks=1\r\nKanji=0\r\n"),
        std::string::npos);
    settings::SettingsFile again((m_folder / "ost.ini").string());
    EXPECT_EQ(app::readFoldOptions(again), (lookup::FoldOptions { .kana = true, .marks = true }));

    // The window shows them when it opens again, and the searches use them at once.
    EXPECT_EQ(useSettingsWindow([](app::SettingsDialog *dialog) { click(dialog, "cancelButton"); }),
        (std::vector<bool> { true, false, false, true, false }));
    typeText("ひだ");
    EXPECT_EQ(candidateTexts(), (std::vector<std::string> { sjis("ヒダイ") }));

    // Unchecked again, the search is the byte search.
    useSettingsWindow([](app::SettingsDialog *dialog) {
        click(dialog, "kanaCheck");
        click(dialog, "marksCheck");
        click(dialog, "okButton");
    });
    term()->selectAll();
    typeText("ひだ");
    EXPECT_TRUE(candidateTexts().empty());
    EXPECT_EQ(app::readFoldOptions(*m_settings), lookup::FoldOptions {});
}

TEST_F(SettingsWindowTest, AFoldedSingleMatchIsAVisitOfThatTitle)
{
    // Read from ost.ini at start-up: the keys are built after the load, and the first keystrokes do not
    // wait for them.
    m_folder.write("ost.ini", "[Search_Folding]\r\nKana=1\r\nWidth=1\r\nKanji=1\r\n");
    app::MainDialog &dialog = open();
    std::vector<std::string> visited;
    for (const bool prefix : { true, false }) {
        SCOPED_TRACE(prefix ? "prefix" : "partial");
        if (!prefix)
            find<QRadioButton>("partialSearchRadio")->click();
        term()->selectAll();
        typeText("ひだい");
        EXPECT_EQ(candidateTexts(), (std::vector<std::string> { sjis("ヒダイ") }));
        EXPECT_EQ(candidates()->currentSelection(), 0);
        EXPECT_EQ(content(), sjis("心臓が大きい"));
        EXPECT_EQ(m_settings->GetProfileString("Get_Data", "Data_Title", ""), sjis("ヒダイ"));
        EXPECT_EQ(categories()->itemText932(categories()->currentSelection()), "terms.txt");

        term()->selectAll();
        typeText("医学");
        EXPECT_EQ(candidateTexts(), (std::vector<std::string> { sjis("醫學") }));
        EXPECT_EQ(content(), sjis("古い表記"));
        visited.insert(visited.end(), { sjis("ヒダイ"), sjis("醫學") });
    }
    EXPECT_EQ(dialog.viewState().historyTitles, visited);
}

TEST_F(SettingsWindowTest, FullTextSearchAndItsHitsFold)
{
    m_folder.write("ost.ini", "[Search_Folding]\r\nKana=1\r\nWidth=1\r\n");
    open();
    typeText("カテーテル");
    QTest::mouseClick(find<QPushButton>("fullTextSearchButton"), Qt::LeftButton);
    EXPECT_EQ(candidateTexts(), (std::vector<std::string> { sjis("留置の手順") }));
    clickCandidate(0);
    QTest::mouseClick(find<QPushButton>("nextHitButton"), Qt::LeftButton);
    EXPECT_EQ(find<QLabel>("hitLabel")->text(), QString::fromUtf8("全文検索結果：1/1"));
}
