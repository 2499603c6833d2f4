#pragma once
// The application object: opens the settings file of the run's folders (app/runfolders.h), makes sure
// only one copy runs and that no other copy writes the same settings file, owns the dictionary, the
// settings file and the link lists for the whole run, and shows the main window until it closes.
//
// A second start hands its request (show the window, a term, the selection) to the running copy over the
// channel of platform/instancechannel.h and ends; the running copy serves that channel for its whole run
// and notes the requests it drops on standard error. With no copy running, the request is the new
// window's first.

#include "app/runfolders.h"
#include "links/linkstore.h"
#include "platform/instancechannel.h"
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
    DictionaryApp(QApplication &qt, std::string programPath, RunFolders folders,
        platform::InstanceRequest request = {});

    // Runs the whole program; returns the process exit code. A second copy returns 0 once it has handed
    // its request over, and so does a copy whose settings file another copy holds.
    int InitInstance();

private:
    void handOver() const;

    QApplication &m_qt;
    std::string m_programPath;
    RunFolders m_folders;
    platform::InstanceRequest m_request;
    platform::SingleInstanceLock m_lock;
    platform::SettingsFileLock m_settingsLock;
    store::DictionaryStore m_store;
    links::LinkStore m_links;
};

} // namespace ostrel::app
