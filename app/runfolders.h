#pragma once
// Which folders a run uses: the program folder (dic, dic_ext, auto_link, manual_link) and the settings
// file, for a copy run from its own folder and for an installed one.
//
// Contract:
// - All paths are on-disk bytes; folder paths end in "/".
// - Portable: with a dic folder beside the executable, the program folder is the executable's folder and
//   ost.ini lies in the current directory, as they always have.
// - Installed: otherwise the program folder is $XDG_DATA_HOME/ostrel/ (~/.local/share/ostrel/ when the
//   variable is unset, empty or not absolute) and ost.ini lies in $XDG_CONFIG_HOME/ostrel/ (~/.config/ostrel/
//   likewise). The bundled sample is looked for at <prefix>/share/ostrel/sample/ for an executable in
//   <prefix>/bin.
// - A folder given on the command line replaces the program folder in either case; a settings file given
//   replaces ost.ini's place. Neither is checked here.
// - prepareRunFolders makes an installed run's folders: the folder of the settings file, and, when the
//   program folder holds no dic folder yet, the program folder with the sample copied into it (files that
//   already exist are kept). It also checks a folder given on the command line. It returns what went
//   wrong, or nothing; describeFolderProblem words it in English for the terminal.

#include <functional>
#include <optional>
#include <string>

namespace ostrel::app {

struct RunFolders
{
    std::string programFolder;
    std::string settingsFile;
    std::string sampleFolder; // where an installed copy finds its sample (it may not exist)
    bool portable = false;
    bool folderGiven = false;
};

struct FolderOptions
{
    std::optional<std::string> folder; // --folder
    std::optional<std::string> settings; // --settings
};

using Environment = std::function<const char *(const char *name)>;

RunFolders chooseRunFolders(const std::string &programPath, const FolderOptions &options,
    const std::string &currentDirectory, const Environment &environment);

struct FolderProblem
{
    enum class Kind {
        NoSuchFolder, // the folder given does not exist
        NoDictionary, // the folder given holds no dic folder
        CannotMake, // a folder of an installed copy could not be made
        SampleNotCopied,
    };
    Kind kind;
    std::string path; // on-disk bytes
    std::string reason; // the system's own words, for CannotMake and SampleNotCopied
    bool operator==(const FolderProblem &) const = default;
};

std::optional<FolderProblem> prepareRunFolders(const RunFolders &folders);
std::string describeFolderProblem(const FolderProblem &problem);

} // namespace ostrel::app
