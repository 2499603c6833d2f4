#pragma once
// The dump and stats commands of ostrel-inspect. Each loads the program folder exactly as Ostrel does at
// start-up and writes to `out`; the return value is the process exit code. A load stopped for want of
// memory writes nothing to `out`, tells `err` and gives NoMemoryStatus.

#include "store/dictionarystore.h"
#include "store/loaddictionary.h"
#include "store/loadreport.h"

#include <iostream>
#include <ostream>
#include <string>

namespace ostrel::inspect {

constexpr int NoMemoryStatus = 3;

// Loads `folder` as Ostrel does; false, with a line on `err`, when the load stopped for want of memory.
bool loadFolder(store::DictionaryStore &store, const std::string &folder, store::LoadReport *report,
    std::ostream &err, const store::LoadOptions &options = {});

int dumpRaw(const std::string &folder, std::ostream &out, std::ostream &err = std::cerr,
    const store::LoadOptions &options = {});
int dumpReadable(const std::string &folder, std::ostream &out, std::ostream &err = std::cerr,
    const store::LoadOptions &options = {});
int stats(const std::string &folder, std::ostream &out, std::ostream &err = std::cerr,
    const store::LoadOptions &options = {});

} // namespace ostrel::inspect
