#pragma once
// The application object: opens the settings file of the run's folders (app/runfolders.h), makes sure
// only one copy runs and that no other copy writes the same settings file, owns the dictionary, the
// settings file and the link lists for the whole run, and shows the main window until it closes.

#include "app/runfolders.h"
#include "links/linkstore.h"
#include "platform/services.h"
#include "platform/settingslock.h"
#include "settings/settingsfile.h"
#include "store/dictionarystore.h"

#include <QApplication>

#include <memory>
#include <string>

namespace ostrel::app {

class DictionaryApp
{
public:
    DictionaryApp(QApplication &qt, std::string programPath, RunFolders folders);

    // Runs the whole program; returns the process exit code. A second copy returns 0 at once, and so does a
    // copy whose settings file another copy holds.
    int InitInstance();

private:
    QApplication &m_qt;
    std::string m_programPath;
    RunFolders m_folders;
    platform::SingleInstanceLock m_lock;
    platform::SettingsFileLock m_settingsLock;
    store::DictionaryStore m_store;
    links::LinkStore m_links;
};

} // namespace ostrel::app
