#include "lookup/content.h"

#include <algorithm>
#include <vector>

#include "store/cp932.h"
#include "store/dictionarystore.h"

namespace ostrel::lookup {

namespace {

// The distinct contents in display order: the one loaded first, then the rest in byte order, wrapping
// around, so that the dictionary's own main entry stays on top however the others sort.
std::vector<std::string_view> displayOrder(std::vector<std::string_view> contents)
{
    const std::string_view loadedFirst = contents.front();
    std::sort(contents.begin(), contents.end());
    contents.erase(std::unique(contents.begin(), contents.end()), contents.end());
    std::rotate(contents.begin(), std::find(contents.begin(), contents.end(), loadedFirst), contents.end());
    return contents;
}

std::string join(const std::vector<std::string_view> &contents)
{
    std::size_t size = 0;
    for (const std::string_view content : contents)
        size += content.size() + 1;
    std::string joined;
    joined.reserve(size);
    for (const std::string_view content : contents) {
        joined += content;
        joined += ',';
    }
    return joined;
}

// The storage form into display lines. Separators and tabs become line breaks before the markers are
// turned back, so the commas, tabs and quotes the markers stand for stay inside their lines. The quote
// that opened or closed a quoted field goes with the comma beside it.
void toDisplayForm(std::string &text)
{
    cp932::replaceAll(text, ",\"", {});
    cp932::replaceAll(text, "\",", ",");
    cp932::replaceAll(text, ",", cp932::LineEnd);
    cp932::replaceAll(text, cp932::CommaMarker, ",");
    cp932::replaceAll(text, "\t", cp932::LineEnd);
    cp932::replaceAll(text, cp932::TabMarker, "\t");
    cp932::replaceAll(text, cp932::QuoteMarker, "\"");
    cp932::trimLeft(text, "\"");
    cp932::trimRight(text, "\"\r\n");
}

} // namespace

std::string LookupContent(const store::DictionaryStore &store, std::string_view title)
{
    // The entries of the title in load order, the order of equal titles in titleToContent; while the
    // titles are still being sorted after the load, they are found without waiting for the sort.
    std::vector<std::uint32_t> found;
    if (store.titleSortRunning()) {
        found = store.entriesWithTitle([title](std::string_view other) { return other == title; });
    } else {
        const auto range = store.titleToContent().equal_range(title);
        found.assign(range.begin(), range.end());
    }
    if (found.empty())
        return std::string(NoMatchText);

    std::vector<std::string_view> contents;
    contents.reserve(found.size());
    for (const std::uint32_t entry : found)
        contents.push_back(store.entries()[entry].content());
    std::string text = join(displayOrder(std::move(contents)));
    toDisplayForm(text);
    return text;
}

} // namespace ostrel::lookup
