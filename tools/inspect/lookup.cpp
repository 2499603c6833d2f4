/*
 * Loads the folder, runs a single prefix search and prints its candidates, followed by the content
 * of the first one. `raw` decides both ends: how the typed term is taken in and how the found
 * texts are written out.
 */
#include "tools/inspect/lookup.h"

#include <iostream>
#include <string_view>

#include "lookup/content.h"
#include "lookup/termsearch.h"
#include "store/cp932.h"
#include "store/dictionarystore.h"
#include "store/loaddictionary.h"
#include "tools/inspect/escape.h"

namespace ostrel::inspect {

namespace {

// The content box's lines (CR LF apart) as UTF-8 lines of the terminal.
void printContent(std::string_view content, std::ostream &out)
{
    std::string text = cp932::toUtf8(content);
    // Removing the CR leaves its LF at `at`, where the next search resumes. A CR without an LF
    // stays.
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
        text.erase(at, 1);
    out << text;
    if (!text.empty() && text.back() != '\n')
        out << '\n';
}

} // namespace

int lookUp(const std::vector<std::string> &args, bool raw, std::ostream &out)
{
    if (args.size() != 2) {
        std::cerr << "lookup: expected FOLDER TERM\n";
        return 2;
    }
    // The search compares with the store's CP932 text, so a UTF-8 term has to be converted first;
    // a raw one is already in that form.
    const std::string term = raw ? args[1] : cp932::fromUtf8(args[1]);
    store::DictionaryStore store;
    store::LoadDictionary(store, args[0]);

    const auto result
        = lookup::searchTerms(store, term, lookup::SearchMode::Prefix, lookup::DefaultCandidateLimit);
    if (result.noDictionary) {
        out << "nodictionary\n";
        return out ? 0 : 1;
    }
    const auto shown = [raw](std::string_view text) { return raw ? escapeRaw(text) : showText(text); };
    for (const std::string_view title : result.candidates)
        out << "candidate\t" << shown(title) << '\n';
    out << "count\t" << result.candidates.size() << '\n';
    // A search without a match ends after "count" and 0; front() below needs at least one
    // candidate.
    if (result.candidates.empty())
        return out ? 0 : 1;
    const std::string_view first = result.candidates.front();
    const std::string content = lookup::LookupContent(store, first);
    if (raw) {
        out << "content\t" << escapeRaw(first) << '\t' << escapeRaw(content) << '\n';
    } else {
        out << "content\t" << showText(first) << '\n';
        printContent(content, out);
    }
    return out ? 0 : 1;
}

} // namespace ostrel::inspect
