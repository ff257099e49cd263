// SearchRanking: the order of search results. Names that begin with the query (ignoring
// case) come first; inside each group names are in alphabetical order ignoring case
// (the lower-cased texts by code point); equal names keep their input order. Nothing is
// filtered or cut.
//
//   auto ranked = SearchRanking::sortByRelevance(hits, "ng", [](const Hit& h) { return h.name; });
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvik::SearchRanking {

// The ranked order of `names` as indices into it.
[[nodiscard]] std::vector<std::size_t> rankedOrder(const std::vector<std::string_view>& names, std::string_view query);

template <class T, class Name>
[[nodiscard]] std::vector<T> sortByRelevance(const std::vector<T>& items, std::string_view query, Name&& name) {
    std::vector<std::string> texts;
    texts.reserve(items.size());
    for (const T& item : items) texts.emplace_back(name(item));
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    std::vector<T> ranked;
    ranked.reserve(items.size());
    for (std::size_t index : rankedOrder(views, query)) ranked.push_back(items[index]);
    return ranked;
}

} // namespace tolvik::SearchRanking
