#include "lookup/titlelisting.h"

#include <algorithm>

#include "store/cp932.h"
#include "store/dictionarystore.h"

namespace ostrel::lookup {

std::vector<std::string_view> listCategoryTitles(
    const store::DictionaryStore &store, std::string_view categoryKey)
{
    const auto byCategory = store.categoryToTitles();
    const auto found = byCategory.equal_range(categoryKey);
    std::vector<std::string_view> titles;
    titles.reserve(found.size());
    for (const std::uint32_t entry : found)
        titles.push_back(byCategory.pair(entry).second);
    return titles;
}

std::vector<std::string_view> listTextTitles(store::DictionaryStore &store)
{
    store.sortAndUniqueTextTitleList();
    return store.textTitleList();
}

std::optional<std::size_t> categorySelectorIndex(const store::DictionaryStore &store, std::string_view title,
    std::span<const std::string_view> selectorItems)
{
    // Selecting once per stored category leaves the selector on the last one's item (or on none, when
    // that one matches no item), so only the category stored last decides.
    // The title's last entry in load order; while the titles are still being sorted after the load, it is
    // found without waiting for the sort.
    std::optional<std::uint32_t> last;
    if (store.titleSortRunning()) {
        if (const auto found
            = store.entriesWithTitle([title](std::string_view other) { return other == title; });
            !found.empty())
            last = found.back();
    } else if (const auto found = store.titleToCategory().equal_range(title); !found.empty()) {
        last = found.back();
    }
    if (!last)
        return std::nullopt;
    const std::string_view category = store.categoryName(store.entries()[*last].category);
    const auto item = std::find_if(selectorItems.begin(), selectorItems.end(),
        [category](std::string_view text) { return cp932::equalIgnoringAsciiCase(text, category); });
    if (item == selectorItems.end())
        return std::nullopt;
    return static_cast<std::size_t>(item - selectorItems.begin());
}

} // namespace ostrel::lookup
