/*
 * Turns the command's arguments into one dictionary lookup and writes the result as tab-separated
 * records. Options are taken off the front first, and the four positional arguments are checked
 * before the dictionary is loaded, so a bad argument fails early with nothing on `out`. One
 * Folding object serves both the store and the query calls, and it is attached before the load.
 * Waiting for the title keys and sorting the term list come before either kind of lookup.
 */
#include "tools/inspect/search.h"

#include <charconv>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "lookup/folding.h"
#include "lookup/fulltext.h"
#include "lookup/kanjivariants.h"
#include "lookup/termsearch.h"
#include "store/cp932.h"
#include "store/dictionarystore.h"
#include "store/loaddictionary.h"
#include "tools/inspect/dump.h"
#include "tools/inspect/escape.h"

namespace ostrel::inspect {

namespace {

enum class Mode { Prefix, Partial, FullText };

std::optional<Mode> parseMode(std::string_view text)
{
    if (text == "prefix")
        return Mode::Prefix;
    if (text == "partial")
        return Mode::Partial;
    if (text == "fulltext")
        return Mode::FullText;
    return std::nullopt;
}

// The whole text must be a number that fits an int: "12" gives 12 and "-1" gives -1, while "",
// "12x" and "+5" give nothing.
std::optional<int> parseLimit(std::string_view text)
{
    int limit = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), limit);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return limit;
}

int fail(std::string_view reason)
{
    std::cerr << "search: " << reason << '\n';
    return 2;
}

// The titles are views, so their owner must outlive the call. An empty list still prints a count
// of 0.
void printCandidates(std::span<const std::string_view> titles, bool raw, std::ostream &out)
{
    for (const std::string_view title : titles)
        out << "candidate\t" << (raw ? escapeRaw(title) : showText(title)) << '\n';
    out << "count\t" << titles.size() << '\n';
}

} // namespace

int search(std::vector<std::string> args, bool raw, std::ostream &out)
{
    lookup::FoldOptions fold;
    if (!args.empty() && args.front() == "--fold") {
        // The size check guards args[1]: a lone --fold ends in the same failure as a list that is
        // not understood.
        const auto options = args.size() > 1 ? lookup::foldOptionsFromList(args[1]) : std::nullopt;
        if (!options)
            return fail("--fold takes a comma-separated list of kana, width, case, marks and kanji");
        fold = *options;
        args.erase(args.begin(), args.begin() + 2);
        // Looked for only after LIST has been removed; without --fold, the caller's `raw` stands.
        if (!args.empty() && args.front() == "--raw") {
            raw = true;
            args.erase(args.begin());
        }
    }
    if (args.size() != 4)
        return fail("expected FOLDER MODE LIMIT TERM");
    const auto mode = parseMode(args[1]);
    if (!mode)
        return fail("MODE must be prefix, partial or fulltext");
    const auto limit = parseLimit(args[2]);
    if (!limit)
        return fail("LIMIT must be an integer");
    // Prefix and partial refuse 0, while fulltext lets any integer through because it never uses
    // the limit.
    if (*mode != Mode::FullText && *limit < 1 && *limit != lookup::NoCandidateLimit)
        return fail("LIMIT must be a positive number, or -1 for no limit");
    const std::string term = raw ? args[3] : cp932::fromUtf8(args[3]);

    // As the window: the program folder's kanji table with the shipped one, and the folded keys built
    // after the load (waited for here, so that a run lists what the window lists once they are ready,
    // which is also what it lists before).
    std::string folder = args[0];
    if (!folder.ends_with('/'))
        folder += '/';
    const auto folding = std::make_shared<const lookup::Folding>(
        fold, fold.kanji ? lookup::loadKanjiVariants(folder) : lookup::KanjiVariants());
    store::DictionaryStore store;
    lookup::useFolding(store, folding);
    if (!loadFolder(store, args[0], nullptr, std::cerr))
        return NoMemoryStatus;
    store.waitForTitleKeys();
    store.sortAndUniqueTermList();

    if (*mode == Mode::FullText) {
        printCandidates(lookup::listFullTextTitles(store, term, *folding), raw, out);
        // The stream is tested after the writes, so failed output gives 1, distinct from the 2 of
        // a bad argument.
        return out ? 0 : 1;
    }

    const auto searchMode = *mode == Mode::Prefix ? lookup::SearchMode::Prefix : lookup::SearchMode::Partial;
    const auto result = lookup::searchTerms(store, term, searchMode, *limit, *folding);
    if (result.noDictionary) {
        out << "nodictionary\n";
        return out ? 0 : 1;
    }
    printCandidates(result.candidates, raw, out);
    // The visit is of the title listed, which folding may have found for another typed text.
    if (lookup::isExactSingleMatch(result.candidates, term, *folding)) {
        // front() relies on the match test holding only for a list with a title in it.
        const std::string_view title = result.candidates.front();
        out << "exact\t" << (raw ? escapeRaw(title) : showText(title)) << '\n';
    }
    return out ? 0 : 1;
}

} // namespace ostrel::inspect
