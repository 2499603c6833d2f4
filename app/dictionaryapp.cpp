#include "app/dictionaryapp.h"

#include "app/maindialog.h"
#include "platform/selection.h"

#include <cstdio>

namespace ostrel::app {

DictionaryApp::DictionaryApp(
    QApplication &qt, std::string programPath, RunFolders folders, platform::InstanceRequest request)
    : m_qt(qt)
    , m_programPath(std::move(programPath))
    , m_folders(std::move(folders))
    , m_request(std::move(request))
    , m_settingsLock(m_folders.settingsFile)
{
}

int DictionaryApp::InitInstance()
{
    // The settings file is fixed before anything else: a portable copy started elsewhere uses its own.
    settings::SettingsFile settings(m_folders.settingsFile);
    // Typed terms and the other working values are written at most once a second; the links at once.
    settings.setDeferredWrites(true);
    // A second copy opens no window of its own. The settings file's own lock comes first, so that copies
    // with different runtime folders (and so different single-instance locks) still never write one file;
    // where it cannot be had at all, the run goes on as it always has.
    if (m_settingsLock.tryLock() == platform::SettingsFileLock::Result::HeldElsewhere) {
        // Only a copy that holds this folder's single-instance lock can be reached over its socket.
        if (!m_lock.tryLock())
            handOver();
        return 0;
    }
    if (!m_lock.tryLock()) {
        m_settingsLock.release();
        handOver();
        return 0;
    }
    platform::registerFontSubstitutions();
    m_qt.setFont(platform::dialogFont());
    auto shell = platform::makeDesktopShell();
    auto clipboard = platform::makeSystemClipboard();
    auto keys = platform::makeKeyboardState(m_qt);
    auto selection = platform::makeSystemSelection();
    platform::InstanceServer server;
    MainDialog dialog(MainDialogServices { m_store, settings, m_links, *shell, *clipboard, *keys,
        m_folders.programFolder, m_programPath,
        [this, &server] {
            // The restarted copy makes the socket anew; closing this one later would remove the new one.
            server.close();
            m_lock.release();
            m_settingsLock.release();
        },
        [](std::string_view text) { platform::showMessage(nullptr, text); }, {}, selection.get() });
    // The lock is held, so a socket left in the folder belongs to a copy that died and is replaced.
    if (!server.listen(platform::instanceFolder()))
        std::fprintf(
            stderr, "ostrel: a second start cannot reach this window: %s\n", qPrintable(server.errorText()));
    QObject::connect(&server, &platform::InstanceServer::requested, &dialog, &MainDialog::OnInstanceRequest);
    QObject::connect(&server, &platform::InstanceServer::dropped, [](const QString &reason) {
        std::fprintf(stderr, "ostrel: a request of a second start was dropped: %s\n", qPrintable(reason));
    });
    dialog.show();
    if (m_request.kind != platform::InstanceRequest::Kind::Show)
        dialog.OnInstanceRequest(m_request);
    dialog.exec();
    m_lock.release();
    m_settingsLock.release();
    return 0;
}

void DictionaryApp::handOver() const
{
    // A plain second start stays silent whatever happens, as it always was; one asked for a term says
    // when the term went nowhere.
    if (!platform::sendInstanceRequest(platform::instanceFolder(), m_request)
        && m_request.kind != platform::InstanceRequest::Kind::Show)
        std::fputs("ostrel: the running Ostrel cannot be reached; the term is not looked up\n", stderr);
}

} // namespace ostrel::app
