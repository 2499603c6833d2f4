#pragma once
// Listings of titles outside the term search: the titles of one category, every text title, and which
// category selector item shows a title's category.
//
// Contract:
// - Titles, category keys and selector items are CP932 bytes; keys match byte for byte.
// - Listed titles are views of the store's text, valid for its lifetime; no limit applies. An unknown
//   key or an empty list gives an empty listing.
// - listCategoryTitles keeps load order within the category; listTextTitles sorts and de-duplicates the
//   store's textTitleList in place (once: later calls find it sorted) and lists it in byte order.
// - categorySelectorIndex reads the category stored last for the title and gives the first selector item
//   equal to it, ASCII letters compared without case (a double-byte character only as a whole). None when
//   the title has no category or no item matches: the selector then shows no selection.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace ostrel::store {
class DictionaryStore;
}

namespace ostrel::lookup {

std::vector<std::string_view> listCategoryTitles(
    const store::DictionaryStore &store, std::string_view categoryKey);

std::vector<std::string_view> listTextTitles(store::DictionaryStore &store);

std::optional<std::size_t> categorySelectorIndex(const store::DictionaryStore &store, std::string_view title,
    std::span<const std::string_view> selectorItems);

} // namespace ostrel::lookup
