/*
 * Works out where a run finds its dictionaries and its settings file, then makes those places
 * ready. chooseRunFolders derives the paths from the executable's path, the options and the
 * environment, and changes nothing on disk. Its result goes to prepareRunFolders, which checks or
 * creates the folders and returns the first problem it reports, for describeFolderProblem to word.
 * Paths are joined by plain concatenation, so each folder string must keep its closing slash.
 */
#include "app/runfolders.h"

#include <filesystem>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

namespace ostrel::app {

namespace fs = std::filesystem;

namespace {

std::string withSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// Keeps the closing slash: "/usr/bin/ostrel" gives "/usr/bin/". A bare name gives "./".
std::string parentFolder(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// An empty HOME counts as unset; the user database is asked next, and "/" is the last resort.
std::string homeFolder(const Environment &environment)
{
    if (const char *home = environment("HOME"); home && *home)
        return home;
    if (const passwd *user = ::getpwuid(::getuid()); user && user->pw_dir)
        return user->pw_dir;
    return "/";
}

// An XDG base folder: the variable when it names an absolute path, the default under the home otherwise.
std::string baseFolder(const Environment &environment, const char *variable, const char *underHome)
{
    // An empty value fails this test too, its first character being the terminator.
    if (const char *value = environment(variable); value && value[0] == '/')
        return withSlash(value);
    return withSlash(homeFolder(environment)) + underHome;
}

bool isFolder(const std::string &path)
{
    // With an error code the check does not throw: a path that is missing or cannot be examined is
    // simply no folder.
    std::error_code failed;
    return fs::is_directory(fs::path(path), failed);
}

} // namespace

RunFolders chooseRunFolders(const std::string &programPath, const FolderOptions &options,
    const std::string &currentDirectory, const Environment &environment)
{
    RunFolders folders;
    // Ends in a slash, which is cut below before going up a level: parentFolder("/usr/bin/") would
    // return the same folder, while "/usr/bin" gives "/usr/".
    const std::string programFolder = parentFolder(programPath);
    // Judged beside the executable even when a folder is given, so a portable copy run with
    // --folder still keeps ost.ini in the current directory.
    folders.portable = isFolder(programFolder + "dic");
    folders.folderGiven = options.folder.has_value();
    // <prefix>/bin/ostrel → <prefix>/share/ostrel/sample/
    folders.sampleFolder
        = parentFolder(programFolder.substr(0, programFolder.size() - 1)) + "share/ostrel/sample/";
    if (options.folder)
        folders.programFolder = withSlash(*options.folder);
    else if (folders.portable)
        folders.programFolder = programFolder;
    else
        folders.programFolder = baseFolder(environment, "XDG_DATA_HOME", ".local/share/") + "ostrel/";
    if (options.settings)
        folders.settingsFile = *options.settings;
    else if (folders.portable)
        folders.settingsFile = withSlash(currentDirectory) + "ost.ini";
    else
        folders.settingsFile = baseFolder(environment, "XDG_CONFIG_HOME", ".config/") + "ostrel/ost.ini";
    return folders;
}

std::optional<FolderProblem> prepareRunFolders(const RunFolders &folders)
{
    // Checked before anything is made, so a mistyped folder leaves no new settings folder behind.
    if (folders.folderGiven) {
        if (!isFolder(folders.programFolder))
            return FolderProblem { FolderProblem::Kind::NoSuchFolder, folders.programFolder, {} };
        if (!isFolder(folders.programFolder + "dic"))
            return FolderProblem { FolderProblem::Kind::NoDictionary, folders.programFolder, {} };
    }
    std::error_code failed;
    if (!folders.portable) {
        // Empty for a bare file name such as "my.ini", which needs no folder made.
        const fs::path settingsFolder = fs::path(folders.settingsFile).parent_path();
        // create_directories also returns false when the folder already exists; only the error
        // code tells that from a failure.
        if (!settingsFolder.empty() && !fs::create_directories(settingsFolder, failed) && failed)
            return FolderProblem { FolderProblem::Kind::CannotMake, settingsFolder.string(),
                failed.message() };
    }
    if (folders.portable || folders.folderGiven || isFolder(folders.programFolder + "dic"))
        return std::nullopt;
    // An installed copy's first start: the user's own folders, with the sample to begin with.
    if (!fs::create_directories(fs::path(folders.programFolder), failed) && failed)
        return FolderProblem { FolderProblem::Kind::CannotMake, folders.programFolder, failed.message() };
    if (isFolder(folders.sampleFolder)) {
        // skip_existing keeps the user's own files where the sample has the same names.
        fs::copy(fs::path(folders.sampleFolder), fs::path(folders.programFolder),
            fs::copy_options::recursive | fs::copy_options::skip_existing, failed);
        if (failed)
            return FolderProblem { FolderProblem::Kind::SampleNotCopied, folders.programFolder,
                failed.message() };
    }
    // Adds whichever of these the sample did not bring; existing ones stay as they are.
    for (const char *sub : { "dic", "dic_ext", "auto_link", "manual_link" })
        fs::create_directories(fs::path(folders.programFolder + sub), failed);
    return std::nullopt;
}

std::string describeFolderProblem(const FolderProblem &problem)
{
    switch (problem.kind) {
    case FolderProblem::Kind::NoSuchFolder:
        return problem.path + ": no such folder";
    case FolderProblem::Kind::NoDictionary:
        return problem.path + ": holds no dic folder, so there is no dictionary to read";
    case FolderProblem::Kind::CannotMake:
        return problem.path + ": cannot be made (" + problem.reason + ")";
    case FolderProblem::Kind::SampleNotCopied:
        return problem.path + ": the sample could not be copied (" + problem.reason + ")";
    }
    return problem.path;
}

} // namespace ostrel::app
