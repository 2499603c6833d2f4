#pragma once
// The command line: --help, --help-all, --version, --folder DIR, --settings FILE, --selection and a TEXT
// to look up, read with QCommandLineParser; Qt's own options (-platform, -style, -reverse, ...) are
// accepted and left to QApplication.
//
// Contract: the two paths are taken as the bytes given on the command line (a folder name that is not
// UTF-8 reaches the file system unchanged); "--name value" and "--name=value" both count, the last one
// given wins, "--" ends the options, and every option may be written with one dash, as Qt's are. The
// words of TEXT (all arguments that are not options) are joined by spaces into one UTF-8 text, of which
// the request keeps the first line (app/termrequest.h); --selection and TEXT exclude each other.
// parseCommandLine prints version and errors itself and then says the run is over, with its exit code.

#include "app/runfolders.h"
#include "platform/instancechannel.h"

#include <optional>
#include <string>

namespace ostrel::app {

struct CommandLine
{
    FolderOptions folders;
    // What the run is asked to show: the window alone, TEXT (kind Term) or the selection. The activation
    // token is the caller's to fill in.
    platform::InstanceRequest request;
    bool help = false;
    bool qtOptionsHelp = false; // --help-all: the help lists Qt's options too
    std::optional<int> exitCode; // set when the run ends here (an error, or --version)
};

CommandLine parseCommandLine(int argc, char **argv);

// The value of --name in argv as bytes, or none.
std::optional<std::string> rawOptionValue(int argc, char **argv, const std::string &name);

// The help text: the options (and with `withQtOptions` Qt's), then where the folders are looked for and
// which ones this run would use.
std::string helpText(const RunFolders &folders, bool withQtOptions = false);

// What went wrong with the run's folders, in Japanese for the window's message box (CP932).
std::string folderProblemText932(const FolderProblem &problem);

} // namespace ostrel::app
