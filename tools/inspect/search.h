#pragma once
// The search command of ostrel-inspect: the candidates the term box or the full-text button would list.
//
// args are [--fold LIST] FOLDER MODE LIMIT TERM: LIST the search options of the settings window that are
// on, a comma-separated subset of kana, width, case, marks and kanji (without --fold: none, the byte
// search), with FOLDER's kanji table read as the window reads it; FOLDER the program folder (loaded as at
// start-up), MODE "prefix", "partial" or "fulltext", LIMIT the candidate limit (a positive number or -1
// for none; read but ignored by fulltext), TERM the searched text. With `raw` (or --raw after LIST) TERM
// is taken byte for byte as CP932 and titles are printed as escaped bytes; without it TERM is UTF-8 and
// titles are shown as UTF-8.
//
// The term list is sorted and de-duplicated first, as the term search does. Prints "candidate<TAB>title"
// per listed title in list order, then "count<TAB>N"; a prefix search over an empty term list prints
// the single record "nodictionary" instead. For prefix and partial, "exact<TAB>title" follows when the
// list holds the term alone (the search makes it a visit; with folding, the title listed when it folds as
// the term does). Returns 0, or 2 with a reason on standard error when the arguments are not understood.

#include <ostream>
#include <string>
#include <vector>

namespace ostrel::inspect {

int search(std::vector<std::string> args, bool raw, std::ostream &out);

} // namespace ostrel::inspect
