#include "app/dictionaryapp.h"

#include "app/maindialog.h"

namespace ostrel::app {

DictionaryApp::DictionaryApp(QApplication &qt, std::string programPath, RunFolders folders)
    : m_qt(qt)
    , m_programPath(std::move(programPath))
    , m_folders(std::move(folders))
{
}

int DictionaryApp::InitInstance()
{
    // The settings file is fixed before anything else: a portable copy started elsewhere uses its own.
    settings::SettingsFile settings(m_folders.settingsFile);
    // Typed terms and the other working values are written at most once a second; the links at once.
    settings.setDeferredWrites(true);
    // A second copy ends silently: no window, no message.
    if (!m_lock.tryLock())
        return 0;
    platform::registerFontSubstitutions();
    m_qt.setFont(platform::dialogFont());
    auto shell = platform::makeDesktopShell();
    auto clipboard = platform::makeSystemClipboard();
    auto keys = platform::makeKeyboardState(m_qt);
    MainDialog dialog(MainDialogServices { m_store, settings, m_links, *shell, *clipboard, *keys,
        m_folders.programFolder, m_programPath, [this] { m_lock.release(); },
        [](std::string_view text) { platform::showMessage(nullptr, text); } });
    dialog.show();
    dialog.exec();
    m_lock.release();
    return 0;
}

} // namespace ostrel::app
