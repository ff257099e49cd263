// SearchRanking: the order of search results. Names that begin with the query (ignoring
// case) come first; inside each group names are in alphabetical order ignoring case
// (the lower-cased texts by code point); equal names keep their input order. Nothing is
// filtered or cut.
//
//   auto ranked = SearchRanking::sortByRelevance(std::move(hits), "ng",
//                                               [](const Hit& h) -> const std::string& { return h.name; });
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tolvik::SearchRanking {

// The ranked order of `names` as indices into it.
[[nodiscard]] std::vector<std::size_t> rankedOrder(const std::vector<std::string_view>& names, std::string_view query);

// The elements in ranked order. `name` gives an element's name: a text, a view, or a
// reference to a text held by the element.
template <class T, class Name>
[[nodiscard]] std::vector<T> sortByRelevance(std::vector<T> items, std::string_view query, Name&& name) {
    using Result = decltype(name(items.front()));
    std::vector<std::string_view> views;
    views.reserve(items.size());
    std::vector<std::string> owned;  // names returned by value need a home while ranking
    if constexpr (std::is_lvalue_reference_v<Result> || std::is_same_v<std::decay_t<Result>, std::string_view>) {
        for (const T& item : items) views.emplace_back(name(item));
    } else {
        owned.reserve(items.size());
        for (const T& item : items) owned.emplace_back(name(item));
        views.assign(owned.begin(), owned.end());
    }
    std::vector<T> ranked;
    ranked.reserve(items.size());
    for (std::size_t index : rankedOrder(views, query)) ranked.push_back(std::move(items[index]));
    return ranked;
}

} // namespace tolvik::SearchRanking
