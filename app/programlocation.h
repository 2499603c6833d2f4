#pragma once
// Where the program runs from, as on-disk bytes: the path of its own executable and the current directory.
//
// Contract:
// - Both are the bytes the kernel reports, never converted, so a folder whose name is not valid UTF-8 (a
//   CP932 name from an unpacked archive) is given exactly; there is no length limit.
// - programFilePath reads /proc/self/exe. Where that cannot be read it falls back to `argv0` when it names
//   a file by a path (made absolute against the current directory), and otherwise gives "".
// - currentDirectory gives "." when the directory cannot be told (removed while the program runs), so a
//   path built from it still names a file in the current directory.

#include <string>

namespace ostrel::app {

std::string programFilePath(const char *argv0);
std::string currentDirectory();

} // namespace ostrel::app
