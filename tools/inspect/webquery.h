#pragma once
// The webquery command of ostrel-inspect: the address the "Web検索" button would open for a list of items.
//
// args are FORM KIND PERIOD ITEM...: FORM "utf8" or "sjis", KIND "google" or "pubmed", PERIOD one of the
// relpubdate values ("No+Limit", "1+Year", ...), then the items in list order (none is an empty list,
// which still makes an address). With `raw` each item is taken byte for byte as CP932; without it, as
// UTF-8 text. Prints "address<TAB>URL", or, when PubMed would first ask about a query that is not
// English-only, "prompt" on a line of its own and then the Google address that OK opens. Returns 0, or 2
// with a reason on standard error when the arguments are not understood.

#include <ostream>
#include <string>
#include <vector>

namespace ostrel::inspect {

int webQuery(const std::vector<std::string> &args, bool raw, std::ostream &out);

} // namespace ostrel::inspect
