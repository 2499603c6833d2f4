#pragma once
// The file operations under SettingsFile, private to the settings library: reading the whole settings
// file safely and storing new bytes in it. Paths are byte strings as the system takes them.
//
// Contract:
// - readSettingsFile never opens anything but a regular file (symbolic links are followed), never blocks
//   on open, and never reads more than SettingsFile::MaxFileSize bytes. A missing file (or a missing
//   folder on the way) is Problem::None with *exists false and no bytes.
// - writeSettingsFile stores the bytes as the whole file or leaves the file as it was, reporting why; on
//   success *written is the status of the file as written. See the contract in settingsfile.h for how
//   (temporary file, symbolic links, in-place fallback).

#include "settings/settingsfile.h"

#include <string>
#include <string_view>

#include <sys/stat.h>

namespace ostrel::settings {

SettingsFile::Problem readSettingsFile(
    const std::string &path, std::string *bytes, struct stat *status, bool *exists);
SettingsFile::Problem writeSettingsFile(
    const std::string &path, std::string_view bytes, struct stat *written);

} // namespace ostrel::settings
