// The settings file behind the window: its pending values written once a second and at exit, and a
// problem with the file told to the user once.
#include "app/maindialog.h"

#include "store/cp932.h"

namespace ostrel::app {

namespace {

using Problem = settings::SettingsFile::Problem;

// What became of the user's links, with the file named. The texts are written here in UTF-8 for reading
// and shown as the CP932 the rest of the window's texts are.
std::string problemText(Problem problem, const std::string &path)
{
    const char *what = "に書き込めませんでした。リンクは保存されていません。";
    switch (problem) {
    case Problem::Unreadable:
    case Problem::NotAFile:
        what = "を読み込めないため、設定とリンクは保存されません。";
        break;
    case Problem::TooLarge:
        what = "は256 MBを超えるため読み込めません。設定とリンクは保存されません。";
        break;
    case Problem::ReadOnly:
        what = "に書き込めないため、設定とリンクは保存されません。";
        break;
    case Problem::WriteFailed:
    case Problem::None:
        break;
    }
    return cp932::fromUtf8("設定ファイル「") + cp932::nameToStoreText(path) + cp932::fromUtf8("」")
        + cp932::fromUtf8(what);
}

} // namespace

void MainDialog::flushSettings()
{
    if (m_services.settings.hasPendingWrites())
        m_services.settings.flush();
    reportSettingsProblem();
}

void MainDialog::reportSettingsProblem(bool now)
{
    // Each problem is told once, and, unless the window is closing, never from inside another handler:
    // the message box then waits for the window's event loop.
    const auto problem = m_services.settings.takeNewProblem();
    if (!problem)
        return;
    const std::string text = problemText(*problem, m_services.settings.path());
    if (now)
        m_services.showMessage(text);
    else
        QMetaObject::invokeMethod(
            this, [this, text] { m_services.showMessage(text); }, Qt::QueuedConnection);
}

} // namespace ostrel::app
