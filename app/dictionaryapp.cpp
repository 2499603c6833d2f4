#include "app/dictionaryapp.h"

#include "app/maindialog.h"

namespace ostrel::app {

DictionaryApp::DictionaryApp(QApplication &qt, std::string programPath, RunFolders folders)
    : m_qt(qt)
    , m_programPath(std::move(programPath))
    , m_folders(std::move(folders))
    , m_settingsLock(m_folders.settingsFile)
{
}

int DictionaryApp::InitInstance()
{
    // The settings file is fixed before anything else: a portable copy started elsewhere uses its own.
    settings::SettingsFile settings(m_folders.settingsFile);
    // Typed terms and the other working values are written at most once a second; the links at once.
    settings.setDeferredWrites(true);
    // A second copy ends silently: no window, no message. The settings file's own lock comes first, so
    // that copies with different runtime folders (and so different single-instance locks) still never
    // write one file; where it cannot be had at all, the run goes on as it always has.
    if (m_settingsLock.tryLock() == platform::SettingsFileLock::Result::HeldElsewhere)
        return 0;
    if (!m_lock.tryLock())
        return 0;
    platform::registerFontSubstitutions();
    m_qt.setFont(platform::dialogFont());
    auto shell = platform::makeDesktopShell();
    auto clipboard = platform::makeSystemClipboard();
    auto keys = platform::makeKeyboardState(m_qt);
    MainDialog dialog(MainDialogServices { m_store, settings, m_links, *shell, *clipboard, *keys,
        m_folders.programFolder, m_programPath,
        [this] {
            m_lock.release();
            m_settingsLock.release();
        },
        [](std::string_view text) { platform::showMessage(nullptr, text); } });
    dialog.show();
    dialog.exec();
    m_lock.release();
    m_settingsLock.release();
    return 0;
}

} // namespace ostrel::app
