#pragma once
// The web-search list's additions from the content box: a selected text becomes one item per line.
//
// Contract: the text is CP932 with "\r\n" line breaks. Each line is an item; after a line break, white
// space is dropped before the next item starts, so blank lines and indentation vanish, while the first
// line keeps its leading white space and every line its trailing white space. An empty last piece (a
// selection that ends with a line break, or an empty selection) is no item; an empty first piece (a
// selection that starts with a line break) is one.

#include <string>
#include <string_view>
#include <vector>

namespace ostrel::websearch {

std::vector<std::string> splitSelectionIntoItems(std::string_view selected);

} // namespace ostrel::websearch
