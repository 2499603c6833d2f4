// The settings file behind the window: its pending values written once a second and at exit, a problem
// with the file told to the user once, and at exit the question of what becomes of what it could not
// store.
#include "app/maindialog.h"

#include "settings/settingsfile.h"
#include "store/cp932.h"

#include <optional>
#include <string>
#include <string_view>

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

// Asked at exit while the settings file lacks some of what this run holds.
std::string unsavedQuestion(Problem problem, const std::string &path)
{
    return problemText(problem, path) + cp932::fromUtf8("\r\n保存されていない変更は、破棄すると失われます。");
}

std::string savedElsewhereText(const std::string &path)
{
    return cp932::fromUtf8("設定とリンクを「") + cp932::nameToStoreText(path)
        + cp932::fromUtf8(
            "」に保存しました。\r\n次回は ostrel --settings でこのファイルを指定して起動すると、"
            "保存した設定とリンクが使われます。");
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

void MainDialog::settleUnsavedSettings()
{
    settings::SettingsFile &settings = m_services.settings;
    enum Choice { Retry, SaveElsewhere, Discard };
    const std::string texts[]
        = { cp932::fromUtf8("再試行"), cp932::fromUtf8("別の場所に保存"), cp932::fromUtf8("破棄") };
    const std::string_view buttons[] = { texts[Retry], texts[SaveElsewhere], texts[Discard] };
    while (settings.hasPendingWrites()) {
        // The question tells the problem; it is not told again on its own.
        settings.takeNewProblem();
        const Problem problem
            = settings.problem() == Problem::None ? Problem::WriteFailed : settings.problem();
        // Escape and the window's close button retry: nothing is let go without a word.
        switch (platform::askChoice(this, unsavedQuestion(problem, settings.path()), buttons, Retry)) {
        case Retry:
            settings.flush();
            break;
        case SaveElsewhere:
            if (saveSettingsElsewhere())
                return;
            break;
        default:
            return;
        }
    }
}

bool MainDialog::saveSettingsElsewhere()
{
    const std::optional<std::string> path = platform::askSaveFileName(
        this, cp932::fromUtf8("設定とリンクの保存先"), m_services.settings.path());
    if (!path)
        return false;
    // The whole file as this run holds it, other programs' sections and the comments included.
    if (const Problem problem = m_services.settings.saveAs(*path); problem != Problem::None) {
        m_services.showMessage(problemText(problem, *path));
        return false;
    }
    m_services.showMessage(savedElsewhereText(*path));
    return true;
}

} // namespace ostrel::app
