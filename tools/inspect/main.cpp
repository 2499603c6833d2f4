// ostrel-inspect: shows dictionary authors how Ostrel reads a program folder.
#include "tools/inspect/dump.h"

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view Usage = R"(usage: ostrel-inspect COMMAND [ARGS]

  dump [--raw] FOLDER   load FOLDER (the folder holding dic, dic_ext, auto_link, manual_link) as Ostrel
                        does at start-up and print its tables; --raw prints the exact bytes, one record a
                        line, fields separated by TAB
  stats FOLDER          load FOLDER and print counts, the load time and the peak memory
)";

int Fail()
{
    std::cerr << Usage;
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    std::ios::sync_with_stdio(false);
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty())
        return Fail();
    const std::string_view command = args.front();
    args.erase(args.begin());
    bool raw = false;
    if (!args.empty() && args.front() == "--raw") {
        raw = true;
        args.erase(args.begin());
    }
    if (args.size() != 1)
        return Fail();
    const std::string folder(args.front());
    if (command == "dump")
        return raw ? ostrel::inspect::DumpRaw(folder, std::cout)
                   : ostrel::inspect::DumpReadable(folder, std::cout);
    if (command == "stats" && !raw)
        return ostrel::inspect::Stats(folder, std::cout);
    return Fail();
}
