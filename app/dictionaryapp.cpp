#include "app/dictionaryapp.h"

#include "app/maindialog.h"

#include <QDir>

#include <unistd.h>

namespace ostrel::app {

namespace {

std::string CurrentDirectory()
{
    return QDir::currentPath().toStdString();
}

} // namespace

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
    settings::SettingsFile settings(CurrentDirectory() + "/ost.ini");
    // A second copy ends silently: no window, no message.
    if (!m_lock.TryLock())
        return 0;
    platform::RegisterFontSubstitutions();
    m_qt.setFont(platform::DialogFont());
    auto shell = platform::MakeDesktopShell();
    auto clipboard = platform::MakeSystemClipboard();
    auto keys = platform::MakeKeyboardState(m_qt);
    MainDialog dialog(MainDialogServices { m_store, settings, m_links, *shell, *clipboard, *keys,
        m_programFolder, m_programPath, [this] { m_lock.Release(); },
        [](std::string_view text) { platform::ShowMessage(nullptr, text); } });
    dialog.show();
    dialog.exec();
    m_lock.Release();
    return 0;
}

} // namespace ostrel::app
