#pragma once
// Line preparation shared by the tab and table readers (internal to the store).

#include "store/cp932.h"
#include "store/dictionarystore.h"

#include <string>
#include <string_view>

namespace ostrel::store::detail {

// Quotes are dropped from a line before it is split, except those the source doubled.
inline void unquote(std::string &line)
{
    cp932::replaceAll(line, "\"\"", cp932::QuoteMarker);
    cp932::removeAll(line, '"');
    cp932::replaceAll(line, cp932::QuoteMarker, "\"");
}

// The title is the text before the first tab, with the source's commas given back. Written into `title`
// so that the reader's buffer is reused from line to line.
inline void assignTitle(std::string &title, std::string_view line, std::size_t tab)
{
    title.assign(line.substr(0, tab));
    cp932::replaceAll(title, cp932::CommaMarker, ",");
}

// The end-of-file step of the tab and table readers: the pending content, less its leading white space
// and with its tabs as tab markers, stored under the pending title.
inline void storePendingContent(DictionaryStore &store, std::string_view title, std::string &content,
    std::string_view key, bool makeUnique, bool isText)
{
    cp932::trimLeft(content, cp932::WhiteSpace);
    cp932::replaceAll(content, "\t", cp932::TabMarker);
    store.StoreEntry(title, content, key, makeUnique, isText);
}

} // namespace ostrel::store::detail
