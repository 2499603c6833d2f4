#pragma once
// The dump and stats commands of ostrel-inspect. Each loads the program folder exactly as Ostrel does at
// start-up and writes to `out`; the return value is the process exit code.

#include <ostream>
#include <string>

namespace ostrel::inspect {

int dumpRaw(const std::string &folder, std::ostream &out);
int dumpReadable(const std::string &folder, std::ostream &out);
int stats(const std::string &folder, std::ostream &out);

} // namespace ostrel::inspect
