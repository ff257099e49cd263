#include "kube/core/model/SearchRanking.h"

#include "kube/core/model/TextCase.h"
#include "kube/core/model/TextPrefix.h"

#include <algorithm>
#include <cstdint>

namespace tolvik::SearchRanking {

namespace {

struct Ranked {
    detail::TextPrefix prefix;  // of the lower-cased name
    std::uint32_t offset;       // of the lower-cased name in the shared buffer
    std::uint32_t length;
    std::uint32_t index;
    bool matches;  // the name begins with the query
};

} // namespace

std::vector<std::size_t> rankedOrder(const std::vector<std::string_view>& names, std::string_view query) {
    const std::string q = lowercased(query);
    std::string lowered;  // every lower-cased name, one after the other
    std::size_t total = 0;
    for (std::string_view name : names) total += name.size();
    lowered.reserve(total + total / 8);
    std::vector<Ranked> ranked;
    ranked.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::size_t offset = lowered.size();
        appendLowercased(names[i], lowered);
        const std::string_view text(lowered.data() + offset, lowered.size() - offset);
        ranked.push_back(Ranked{detail::TextPrefix(text), static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(text.size()),
                                static_cast<std::uint32_t>(i), text.substr(0, q.size()) == q});
    }
    const char* base = lowered.data();
    // Group, then the lower-cased name by bytes, then input order: a total order, so the
    // result is that of a stable sort by group and name.
    std::sort(ranked.begin(), ranked.end(), [base](const Ranked& a, const Ranked& b) {
        if (a.matches != b.matches) return a.matches;
        const int c = detail::compareText(a.prefix, {base + a.offset, a.length}, b.prefix, {base + b.offset, b.length});
        if (c != 0) return c < 0;
        return a.index < b.index;
    });
    std::vector<std::size_t> order;
    order.reserve(ranked.size());
    for (const Ranked& r : ranked) order.push_back(r.index);
    return order;
}

} // namespace tolvik::SearchRanking
