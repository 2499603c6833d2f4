// ostrel-inspect: shows dictionary authors how Ostrel reads a program folder, searches it and builds
// web queries.
#include "tools/inspect/dump.h"
#include "tools/inspect/lookup.h"
#include "tools/inspect/search.h"
#include "tools/inspect/webquery.h"

#include <iostream>

#include <malloc.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Printed to standard output for --help and to standard error by fail(). The statuses and argument
// forms stated here must be kept in step with main and the commands.
constexpr std::string_view Usage = R"(usage: ostrel-inspect COMMAND [--raw] ARGS
       ostrel-inspect --help | --version

  dump [--raw] FOLDER   load FOLDER (the folder holding dic, dic_ext, auto_link, manual_link) as Ostrel
                        does at start-up and print its tables; --raw prints the exact bytes, one record a
                        line, fields separated by TAB
  stats FOLDER          load FOLDER and print counts, the load time and the peak memory
  search [--raw] [--fold LIST] FOLDER MODE LIMIT TERM
                        the term search as the window runs it: MODE prefix, partial or fulltext, LIMIT
                        the candidate limit (-1 for none; fulltext ignores it); LIST the search options
                        on, a comma-separated subset of kana,width,case,marks,kanji
  lookup [--raw] FOLDER TERM
                        what the window shows for TERM typed into the term box: the candidates of the
                        prefix search (at most 200), then the content of the first candidate
  webquery [--raw] FORM KIND PERIOD ITEM...
                        the web address for ITEMs: FORM utf8 or sjis, KIND google or pubmed, PERIOD a
                        PubMed period value such as No+Limit

Without --raw, text arguments and output are UTF-8; with --raw they are CP932 bytes. The exit status is 3
when FOLDER's dictionary files need more memory than is available (nothing is loaded then).
)";

// Uses standard error, so a script reading standard output gets no usage text mixed into its data.
int fail()
{
    std::cerr << Usage;
    return 2;
}

#ifndef OSTREL_VERSION
// Must be a string literal, because the --version line joins it to its neighbours at compile time.
#define OSTREL_VERSION "unknown"
#endif

} // namespace

int main(int argc, char **argv)
{
    // Has to run before the first input or output on the standard streams; a later call has no
    // dependable effect.
    std::ios::sync_with_stdio(false);
    // As ostrel's main: the loader threads' blocks up to 32 MB come from malloc's heaps rather than a
    // mapping each, every change of which stalls the page faults of all threads.
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return fail();
    const std::string command = args.front();
    args.erase(args.begin());
    // Extra arguments after --help or --version make these tests fail, and the call ends in the
    // usage text with status 2.
    if ((command == "--help" || command == "-h") && args.empty()) {
        std::cout << Usage;
        return std::cout ? 0 : 1;
    }
    if (command == "--version" && args.empty()) {
        std::cout << "ostrel-inspect " OSTREL_VERSION "\n";
        return std::cout ? 0 : 1;
    }
    // --raw counts only directly after the command. In "dump FOLDER --raw" it remains an ordinary
    // argument, which makes two and so leads to fail().
    bool raw = false;
    if (!args.empty() && args.front() == "--raw") {
        raw = true;
        args.erase(args.begin());
    }
    // The command's status is passed on unchanged, so the 3 for too little memory reaches the
    // shell.
    if (command == "dump" && args.size() == 1)
        return raw ? ostrel::inspect::dumpRaw(args[0], std::cout)
                   : ostrel::inspect::dumpReadable(args[0], std::cout);
    // There is no raw form of stats: with --raw this test fails and control falls through to the
    // last line.
    if (command == "stats" && args.size() == 1 && !raw)
        return ostrel::inspect::stats(args[0], std::cout);
    // The number of arguments is left to the command itself. Its 2 means they were not understood,
    // and the usage text then follows; other statuses pass through.
    if (command == "search") {
        const int result = ostrel::inspect::search(args, raw, std::cout);
        return result == 2 ? fail() : result;
    }
    // For a wrong argument count lookUp has already written its own reason, so the usage text
    // appears below that line.
    if (command == "lookup") {
        const int result = ostrel::inspect::lookUp(args, raw, std::cout);
        return result == 2 ? fail() : result;
    }
    if (command == "webquery") {
        const int result = ostrel::inspect::webQuery(args, raw, std::cout);
        return result == 2 ? fail() : result;
    }
    // Reached by an unknown command and by dump or stats with the wrong arguments.
    return fail();
}
