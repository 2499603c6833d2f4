#include "websearch/weblist.h"

#include "store/cp932.h"

namespace ostrel::websearch {

std::vector<std::string> splitSelectionIntoItems(std::string_view selected)
{
    // What remains is the text from `rest` on, a character boundary: it is cut from the front by moving
    // `rest`, not by erasing, which made a long text's split quadratic (seconds for a few megabytes).
    std::vector<std::string> items;
    std::size_t rest = 0;
    for (std::size_t lineEnd; (lineEnd = cp932::find(selected, cp932::LineEnd, rest)) != std::string::npos;) {
        items.emplace_back(selected.substr(rest, lineEnd - rest));
        rest = lineEnd + 1; // the "\n" goes with the white space that follows it
        // White space is single bytes, never part of a double-byte character.
        while (rest < selected.size() && cp932::WhiteSpace.find(selected[rest]) != std::string_view::npos)
            ++rest;
    }
    if (rest < selected.size())
        items.emplace_back(selected.substr(rest));
    return items;
}

} // namespace ostrel::websearch
