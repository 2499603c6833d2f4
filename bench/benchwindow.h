#pragma once
// The main window as the window benchmarks drive it: on a folder of its own, with recording fakes for the
// shell, the clipboard and the keys, shown and exposed before anything is timed.

#include "app/maindialog.h"
#include "fakes.h"
#include "platform/lineedit.h"
#include "platform/richtextbox.h"
#include "tempfolder.h"

#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <string_view>

namespace ostrel::bench {

struct Window
{
    // With deferred writes the settings file is written as the real program writes it, at most once a
    // second, rather than at every value.
    explicit Window(const testing::TempFolder &folder, bool deferredWrites = false)
        : settings(folder.path() + "ost.ini")
        , dialog({ store, settings, links, shell, clipboard, keys, folder.path(), folder.path() + "ostrel",
              {}, [](std::string_view) {} })
    {
        if (deferredWrites)
            settings.setDeferredWrites(true);
        dialog.show();
        if (!QTest::qWaitForWindowExposed(&dialog))
            std::fprintf(stderr, "window not exposed\n");
        box = dialog.findChild<platform::RichTextBox *>(QStringLiteral("contentBox"));
        term = dialog.findChild<platform::LineEdit *>(QStringLiteral("termEdit"));
    }
    void click(const char *name) { dialog.findChild<QPushButton *>(QString::fromLatin1(name))->click(); }

    settings::SettingsFile settings;
    store::DictionaryStore store;
    links::LinkStore links;
    testing::RecordingShell shell;
    testing::RecordingClipboard clipboard;
    testing::FakeKeyState keys;
    app::MainDialog dialog;
    platform::RichTextBox *box = nullptr;
    platform::LineEdit *term = nullptr;
};

} // namespace ostrel::bench
