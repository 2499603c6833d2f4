#pragma once
// The application object: opens the settings file of the run's folders (app/runfolders.h), makes sure
// only one copy runs, owns the dictionary, the settings file and the link lists for the whole
// run, and shows the main window until it closes.

#include "links/linkstore.h"
#include "platform/services.h"
#include "settings/settingsfile.h"
#include "store/dictionarystore.h"
#include "app/runfolders.h"

#include <QApplication>

#include <memory>
#include <string>

namespace ostrel::app {

class DictionaryApp
{
public:
    DictionaryApp(QApplication &qt, std::string programPath, RunFolders folders);

    // Runs the whole program; returns the process exit code. A second copy returns 0 at once.
    int InitInstance();

private:
    QApplication &m_qt;
    std::string m_programPath;
    RunFolders m_folders;
    platform::SingleInstanceLock m_lock;
    store::DictionaryStore m_store;
    links::LinkStore m_links;
};

} // namespace ostrel::app
