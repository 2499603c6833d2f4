#pragma once
// Line preparation shared by the tab and table readers (internal to the store).

#include "store/cp932.h"

#include <string>
#include <string_view>

namespace ostrel::store::detail {

// Quotes are dropped from a line before it is split, except those the source doubled.
inline void Unquote(std::string &line)
{
    cp932::ReplaceAll(line, "\"\"", cp932::QuoteMarker);
    cp932::RemoveAll(line, '"');
    cp932::ReplaceAll(line, cp932::QuoteMarker, "\"");
}

// The title is the text before the first tab, with the source's commas given back. Written into `title`
// so that the reader's buffer is reused from line to line.
inline void AssignTitle(std::string &title, std::string_view line, std::size_t tab)
{
    title.assign(line.substr(0, tab));
    cp932::ReplaceAll(title, cp932::CommaMarker, ",");
}

} // namespace ostrel::store::detail
