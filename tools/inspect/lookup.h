#pragma once
// The lookup command of ostrel-inspect: what the window shows for a term typed into its term box, as the
// search starts (prefix search, at most 200 candidates), so that a script or a terminal looks a word up
// without the window.
//
// args are FOLDER TERM: FOLDER the program folder (loaded as at start-up), TERM the typed text (UTF-8;
// with `raw` CP932 bytes), used as given. Prints "candidate<TAB>title" per candidate in list order, then
// "count<TAB>N"; when there is a candidate, the content of the first one follows: without `raw` a line
// "content<TAB>title" and then the content itself as UTF-8 lines (LF line ends), with `raw` the single
// record "content<TAB>title<TAB>content" in the escaped bytes of the --raw format. A term list that is
// empty prints "nodictionary" alone, as the window then shows its message. Returns 0, or 2 with a reason
// on standard error when the arguments are not understood.

#include <ostream>
#include <string>
#include <vector>

namespace ostrel::inspect {

int lookUp(const std::vector<std::string> &args, bool raw, std::ostream &out);

} // namespace ostrel::inspect
