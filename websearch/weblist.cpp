#include "websearch/weblist.h"

#include "store/cp932.h"

namespace ostrel::websearch {

std::vector<std::string> splitSelectionIntoItems(std::string_view selected)
{
    std::vector<std::string> items;
    std::string rest(selected);
    for (std::size_t lineEnd; (lineEnd = cp932::find(rest, cp932::LineEnd)) != std::string::npos;) {
        items.push_back(rest.substr(0, lineEnd));
        rest.erase(0, lineEnd + 1); // the "\n" goes with the white space that follows it
        cp932::trimLeft(rest, cp932::WhiteSpace);
    }
    if (!rest.empty())
        items.push_back(std::move(rest));
    return items;
}

} // namespace ostrel::websearch
