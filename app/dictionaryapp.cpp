#include "app/dictionaryapp.h"

#include "app/maindialog.h"
#include "store/programlocation.h"

namespace ostrel::app {

DictionaryApp::DictionaryApp(QApplication &qt, std::string programPath)
    : m_qt(qt)
    , m_programPath(std::move(programPath))
{
    const auto slash = m_programPath.rfind('/');
    m_programFolder = slash == std::string::npos ? std::string("./") : m_programPath.substr(0, slash + 1);
}

int DictionaryApp::InitInstance()
{
    // The settings file is fixed before anything else: a copy started elsewhere uses its own.
    // The directory's bytes as they are: a name that is not UTF-8 must not lose the file to a mangled path.
    settings::SettingsFile settings(store::currentDirectory() + "/ost.ini");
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
        m_programFolder, m_programPath, [this] { m_lock.release(); },
        [](std::string_view text) { platform::showMessage(nullptr, text); } });
    dialog.show();
    dialog.exec();
    m_lock.release();
    return 0;
}

} // namespace ostrel::app
