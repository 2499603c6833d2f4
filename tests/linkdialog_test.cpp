// The link dialog on its own: what it shows for each record it is handed, and what it leaves in the
// settings file for the command that opened it.
#include "app/linkdialog.h"
#include "modal.h"
#include "platform/combobox.h"
#include "platform/lineedit.h"
#include "settings/settingsfile.h"
#include "tempfolder.h"
#include "testtext.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace ostrel;
using ostrel::testing::sjis;

namespace {

// Each test puts a record in the settings file, calls run with the clicks to make, then checks
// m_shown for what the dialog displayed and the settings keys for what it left behind.
class LinkDialogTest : public ::testing::Test
{
protected:
    // What the dialog showed when it came up, read before the test's answer changes anything.
    struct Shown
    {
        QString caption;
        std::string source;
        std::string target;
        std::vector<std::string> items;
        bool contentNames = false;
        bool fileNames = false;
        bool targetEnabled = false;
    };

    // Runs the dialog on the record in the settings file; `answer` then works the open dialog and closes
    // it. Returns the dialog's result.
    int run(const std::function<void(app::LinkDialog &)> &answer)
    {
        app::LinkDialog dialog(m_settings);
        dialog.contentNamesText = m_contentNames;
        dialog.fileNamesText = m_fileNames;
        // Set up before exec, which blocks until the dialog is closed. The answer runs while the
        // dialog is open, so it must end with a click on OK or Cancel.
        ostrel::testing::answerNext<app::LinkDialog>([&](app::LinkDialog *open) {
            auto *target = open->findChild<platform::ComboBox *>("targetSelector");
            m_shown.caption = open->windowTitle();
            m_shown.source = open->findChild<platform::LineEdit *>("sourceEdit")->text932();
            m_shown.target = target->text932();
            // One test calls run twice on the same fixture, and without this the second list would
            // be added to the first.
            m_shown.items.clear();
            for (int i = 0; i < target->count(); ++i)
                m_shown.items.push_back(target->itemText932(i));
            m_shown.contentNames = open->findChild<QRadioButton *>("contentNamesRadio")->isChecked();
            m_shown.fileNames = open->findChild<QRadioButton *>("fileNamesRadio")->isChecked();
            m_shown.targetEnabled = target->isEnabled();
            answer(*open);
        });
        return dialog.exec();
    }

    // Looks the button up by object name. QAbstractButton is the common base of push buttons and
    // radio buttons, so one helper serves both.
    static void click(app::LinkDialog &dialog, const char *name)
    {
        QTest::mouseClick(dialog.findChild<QAbstractButton *>(name), Qt::LeftButton);
    }
    static platform::ComboBox *target(app::LinkDialog &dialog)
    {
        return dialog.findChild<platform::ComboBox *>("targetSelector");
    }

    // Reads the disk and not m_settings, in binary mode, so that a single changed byte or line
    // ending shows up in a comparison.
    std::string fileBytes() const
    {
        std::ifstream in(m_folder / "ost.ini", std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    // Must stay declared before m_settings, whose path is built from it. Members are destroyed in
    // reverse order, so the settings object also goes before the folder does.
    ostrel::testing::TempFolder m_folder;
    settings::SettingsFile m_settings { (m_folder / "ost.ini").string() };
    // Each name ends with CR LF, the last one too, and that final line ending must not produce a
    // fourth, empty item.
    std::string m_contentNames = sjis("心筋梗塞\r\n心筋梗塞症\r\n狭心症\r\n");
    std::string m_fileNames = "a.pdf\r\nb.doc\r\n";
    Shown m_shown;
};

// The record holds title, source and target with a tab between them. Here nothing follows the
// second tab, so the dialog opens with the content names and an empty target. Selecting item 1
// takes the second name, which OK appends as the third field.
TEST_F(LinkDialogTest, NewLinkToAChosenTitle)
{
    m_settings.WriteProfileString("Get_Data", "Data_Title", sjis("狭心症"));
    m_settings.WriteProfileString("Get_Data", "Data_modify", sjis("狭心症\t心筋梗塞\t"));
    EXPECT_EQ(run([](app::LinkDialog &dialog) {
        target(dialog)->setCurrentSelection(1);
        click(dialog, "okButton");
    }),
        QDialog::Accepted);

    EXPECT_EQ(m_shown.caption, QString::fromUtf8("リンクの追加・修正"));
    EXPECT_EQ(m_shown.source, sjis("心筋梗塞"));
    EXPECT_EQ(m_shown.target, "");
    EXPECT_TRUE(m_shown.contentNames);
    EXPECT_FALSE(m_shown.fileNames);
    EXPECT_TRUE(m_shown.targetEnabled);
    // Three names, three items, in the order given.
    EXPECT_EQ(m_shown.items, (std::vector { sjis("心筋梗塞"), sjis("心筋梗塞症"), sjis("狭心症") }));
    EXPECT_EQ(
        m_settings.GetProfileString("Link_Data", "Added_Data", ""), sjis("狭心症\t心筋梗塞\t心筋梗塞症"));
    // The record came without a target, so the result counts as a new link and not as a modified
    // one.
    EXPECT_EQ(m_settings.GetProfileInt("Get_Data", "Data_modified", -1), 0);
    EXPECT_EQ(m_settings.GetProfileInt("Link_Data", "b_Added", 0), 1);
}

// The prefix "c-D+" marks a file link. The dialog shows "a.pdf" without it and puts it back on OK,
// so the stored record comes out byte for byte the same. Since the record already had a target,
// Data_modified is 1.
TEST_F(LinkDialogTest, ExistingFileLinkIsShownWithTheFileNamesAndWrittenBackUnchanged)
{
    m_settings.WriteProfileString("Get_Data", "Data_Title", sjis("狭心症"));
    m_settings.WriteProfileString("Get_Data", "Data_modify", sjis("狭心症\t資料\tc-D+a.pdf"));
    run([](app::LinkDialog &dialog) { click(dialog, "okButton"); });

    EXPECT_EQ(m_shown.source, sjis("資料"));
    EXPECT_EQ(m_shown.target, "a.pdf");
    EXPECT_EQ(m_shown.items, (std::vector<std::string> { "a.pdf", "b.doc" }));
    EXPECT_FALSE(m_shown.contentNames);
    EXPECT_TRUE(m_shown.fileNames);
    EXPECT_EQ(m_settings.GetProfileString("Link_Data", "Added_Data", ""), sjis("狭心症\t資料\tc-D+a.pdf"));
    EXPECT_EQ(m_settings.GetProfileInt("Get_Data", "Data_modified", -1), 1);
}

TEST_F(LinkDialogTest, SwitchingToTheFileNamesClearsTheTargetAndATypedNameBecomesAFileLink)
{
    m_settings.WriteProfileString("Get_Data", "Data_Title", sjis("狭心症"));
    m_settings.WriteProfileString("Get_Data", "Data_modify", sjis("狭心症\t心筋梗塞\t"));
    std::vector<std::string> afterSwitch;
    // Starts with a text the dialog never shows, so an empty result proves that the value was read
    // after the switch.
    std::string textAfterSwitch = "unset";
    run([&](app::LinkDialog &dialog) {
        // Gives the target a text first, otherwise there would be nothing for the switch to clear.
        target(dialog)->setCurrentSelection(0);
        click(dialog, "fileNamesRadio");
        textAfterSwitch = target(dialog)->text932();
        for (int i = 0; i < target(dialog)->count(); ++i)
            afterSwitch.push_back(target(dialog)->itemText932(i));
        QLineEdit *edit = target(dialog)->lineEdit();
        edit->setFocus();
        // A typed name is treated like a selected one: "b.doc" is stored as "c-D+b.doc" because
        // the file names are the active choice.
        QTest::keyClicks(edit, "b.doc");
        click(dialog, "okButton");
    });
    EXPECT_EQ(textAfterSwitch, "");
    EXPECT_EQ(afterSwitch, (std::vector<std::string> { "a.pdf", "b.doc" }));
    EXPECT_EQ(
        m_settings.GetProfileString("Link_Data", "Added_Data", ""), sjis("狭心症\t心筋梗塞\tc-D+b.doc"));
}

// With "title, tab, tab" both source and target are empty. The title stands in for the source and
// is written out as such, so the stored record has the title twice, followed by the chosen target.
TEST_F(LinkDialogTest, ARecordWithoutSourceShowsTheBareTitleAsTheSource)
{
    m_settings.WriteProfileString("Get_Data", "Data_Title", sjis("狭心症"));
    m_settings.WriteProfileString("Get_Data", "Data_modify", sjis("狭心症\t\t"));
    run([](app::LinkDialog &dialog) {
        target(dialog)->setCurrentSelection(0);
        click(dialog, "okButton");
    });
    EXPECT_EQ(m_shown.source, sjis("狭心症"));
    EXPECT_EQ(m_settings.GetProfileString("Link_Data", "Added_Data", ""), sjis("狭心症\t狭心症\t心筋梗塞"));
}

TEST_F(LinkDialogTest, DeleteModeShowsTheLinkDisabledAndConfirmsOnlyTheDeletion)
{
    // A b_DA of 0 selects delete mode, in which the record comes from Data_Delete. The tests above
    // leave the key out and get the create or modify mode, which reads Data_modify.
    m_settings.WriteProfileInt("Get_Data", "b_DA", 0);
    m_settings.WriteProfileString("Get_Data", "Data_Delete", sjis("狭心症\t資料\tc-D+a.pdf"));
    run([](app::LinkDialog &dialog) { click(dialog, "okButton"); });

    EXPECT_EQ(m_shown.caption, QString::fromUtf8("リンクの削除"));
    EXPECT_EQ(m_shown.source, sjis("資料"));
    EXPECT_EQ(m_shown.target, "a.pdf");
    EXPECT_TRUE(m_shown.fileNames);
    EXPECT_FALSE(m_shown.targetEnabled);
    EXPECT_EQ(m_settings.GetProfileInt("Link_Data", "b_Deleted", 0), 1);
    // The default "none" can come back only if the key is absent, so this shows that the deletion
    // did not touch the keys of an added record.
    EXPECT_EQ(m_settings.GetProfileString("Link_Data", "Added_Data", "none"), "none");
    EXPECT_EQ(m_settings.GetProfileString("Link_Data", "b_Added", "none"), "none");
}

TEST_F(LinkDialogTest, CancelWritesNothingInEitherMode)
{
    // Both record keys are filled in each pass, so the dialog has a complete record whichever key
    // its mode reads.
    for (const int mode : { 1, 0 }) {
        SCOPED_TRACE(mode);
        m_settings.WriteProfileInt("Get_Data", "b_DA", mode);
        m_settings.WriteProfileString("Get_Data", "Data_modify", sjis("狭心症\t心筋梗塞\t心筋梗塞症"));
        m_settings.WriteProfileString("Get_Data", "Data_Delete", sjis("狭心症\t心筋梗塞\t心筋梗塞症"));
        // Taken after this pass has written its own keys, so a difference can only come from the
        // dialog.
        const std::string before = fileBytes();
        EXPECT_EQ(run([](app::LinkDialog &dialog) {
            // Item 2 differs from the stored target, which gives Cancel a real change to discard.
            target(dialog)->setCurrentSelection(2);
            click(dialog, "cancelButton");
        }),
            QDialog::Rejected);
        EXPECT_EQ(fileBytes(), before);
    }
}

} // namespace
