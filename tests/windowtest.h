#pragma once
// The main window on a temporary program folder, driven through its controls as a user would, with
// recording stand-ins for the desktop services. A test writes its dictionary (and ost.ini) into m_folder,
// then open()s the window.

#include "app/maindialog.h"
#include "fakes.h"
#include "platform/combobox.h"
#include "platform/lineedit.h"
#include "platform/listbox.h"
#include "platform/richtextbox.h"
#include "settings/settingsfile.h"
#include "tempfolder.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ostrel::testing {

class WindowTest : public ::testing::Test
{
protected:
    // Opens the window on the program folder as the test has written it so far.

    app::MainDialog &open()
    {
        m_dialog = std::make_unique<app::MainDialog>(
            app::MainDialogServices { m_store, *m_settings, m_links, m_shell, m_clipboard, m_keys,
                m_folder.path(), m_folder.path() + "ostrel", [this] { ++m_locksReleased; },
                [this](std::string_view text) { m_messages.emplace_back(text); }, {}, &m_selection });
        m_dialog->show();
        // Focus moves (and so the kill-focus handlers) need the window to be the active one.
        m_dialog->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(m_dialog.get()));
        return *m_dialog;
    }

    template<typename T> T *find(const char *name)
    {
        T *widget = m_dialog->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    platform::LineEdit *term() { return find<platform::LineEdit>("termEdit"); }
    platform::ListBox *candidates() { return find<platform::ListBox>("candidateList"); }
    platform::ComboBox *categories() { return find<platform::ComboBox>("categorySelector"); }
    std::string count() { return find<platform::LineEdit>("candidateCount")->text932(); }
    std::string content() { return find<platform::RichTextBox>("contentBox")->text932(); }

    std::vector<std::string> candidateTexts()
    {
        std::vector<std::string> texts;
        for (int i = 0; i < candidates()->count(); ++i)
            texts.push_back(candidates()->text932(i));
        return texts;
    }

    // Types as a user does: ASCII through key presses, Japanese as an input method commits it, one
    // character at a time.
    void typeText(const char *utf8)
    {
        term()->setFocus();
        for (const QChar c : QString::fromUtf8(utf8)) {
            if (c.unicode() < 0x80) {
                QTest::keyClick(term(), c.toLatin1());
                continue;
            }
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QApplication::sendEvent(term(), &commit);
        }
    }

    // Clicks item `index` of the candidate list as a user would.
    void clickCandidate(int index)
    {
        ASSERT_LT(index, candidates()->count());
        QTest::mouseClick(
            candidates()->viewport(), Qt::LeftButton, {}, candidates()->itemRect(index).center());
    }

    TempFolder m_folder;
    std::unique_ptr<settings::SettingsFile> m_settings
        = std::make_unique<settings::SettingsFile>((m_folder / "ost.ini").string());
    store::DictionaryStore m_store;
    links::LinkStore m_links;
    ostrel::testing::RecordingShell m_shell;
    ostrel::testing::RecordingClipboard m_clipboard;
    ostrel::testing::FakeKeyState m_keys;
    ostrel::testing::FakeSelection m_selection;
    std::vector<std::string> m_messages;
    int m_locksReleased = 0;
    std::unique_ptr<app::MainDialog> m_dialog;
};

} // namespace ostrel::testing
