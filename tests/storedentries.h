#pragma once
// The entries a load stored, as (title, content, category name) in load order: what the load tests compare
// between two ways of reading the same files.

#include <string>
#include <tuple>
#include <vector>

#include "store/dictionarystore.h"

namespace ostrel::testing {

using Triple = std::tuple<std::string, std::string, std::string>;

inline std::vector<Triple> storedTriples(const store::DictionaryStore &store)
{
    std::vector<Triple> out;
    for (const auto &e : store.entries())
        out.emplace_back(e.title(), e.content(), store.categoryName(e.category));
    return out;
}

} // namespace ostrel::testing
