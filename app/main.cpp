// Ostrel: a desktop dictionary of medical terms.
#include "app/commandline.h"
#include "app/dictionaryapp.h"
#include "app/programlocation.h"
#include "app/runfolders.h"
#include "platform/instancechannel.h"
#include "platform/services.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include <malloc.h>

int main(int argc, char **argv)
{
    // The loader threads' blocks up to 32 MB come from malloc's heaps rather than a mapping each, every
    // change of which stalls the page faults of all threads (a long run's threshold ends there anyway).
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    QCoreApplication::setApplicationName(QStringLiteral("Ostrel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(OSTREL_VERSION));
    // Matches the window to its launcher where the desktop asks (Wayland).
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.ostrel.ostrel"));
    // Before the window system is reached, so that --help and --version work without a display.
    const ostrel::app::CommandLine line = ostrel::app::parseCommandLine(argc, argv);
    if (line.exitCode)
        return *line.exitCode;

    // The executable's path and the current directory are taken as bytes: through QString a folder name
    // that is not UTF-8 would come back empty or changed.
    const std::string programPath = ostrel::app::programFilePath(argc > 0 ? argv[0] : nullptr);
    const ostrel::app::RunFolders folders = ostrel::app::chooseRunFolders(programPath, line.folders,
        ostrel::app::currentDirectory(), [](const char *name) { return std::getenv(name); });
    if (line.help) {
        std::fputs(ostrel::app::helpText(folders, line.qtOptionsHelp).c_str(), stdout);
        return 0;
    }
    // The compositor's activation token of this start, read before Qt may take it for a window of its own:
    // a second start hands it to the running copy, whose window it then lets come forward.
    ostrel::platform::InstanceRequest request = line.request;
    if (const char *token = std::getenv("XDG_ACTIVATION_TOKEN"))
        request.activationToken = token;
    const auto problem = ostrel::app::prepareRunFolders(folders);
    if (problem)
        std::fprintf(stderr, "ostrel: %s\n", ostrel::app::describeFolderProblem(*problem).c_str());
    QApplication qt(argc, argv);
    // Qt's own menus and dialogs (the edit boxes' context menus, the print dialog, the buttons of a message
    // box) speak Japanese, as the window does.
    ostrel::platform::installQtTranslations(qt);
    if (problem) {
        ostrel::platform::showMessage(nullptr, ostrel::app::folderProblemText932(*problem));
        return 1;
    }
    ostrel::app::DictionaryApp app(qt, programPath, folders, std::move(request));
    return app.InitInstance();
}
