// searchAcross: look for objects by name in every kind at once.
//
// Lists each kind (at most 5 lists in flight), keeps the objects whose lower-cased name
// contains the lower-cased query, ranks the hits and keeps the best 50. A kind whose list
// fails, for any reason, contributes nothing. Never throws except by cancellation of the
// caller's token.
//
//   auto hits = co_await searchAcross<ResourceRef, K8sObject>(kinds, query, listKind, nameOf, rank, token);
#pragma once

#include "infra/async/Concurrent.h"

#include <QString>

#include <memory>
#include <vector>

namespace tolvik {

inline constexpr std::size_t searchConcurrency = 5;
inline constexpr std::size_t searchResultLimit = 50;

template <class Ref, class Obj>
struct SearchHit {
    Ref ref;
    std::shared_ptr<const Obj> object;
};

template <class Ref, class Obj>
struct SearchPlan {
    using Ptr = std::shared_ptr<const Obj>;
    // Lists every object of one kind (the namespace choice is the caller's).
    std::function<QCoro::Task<std::vector<Ptr>>(Ref, CancelToken)> listKind;
    std::function<QString(const Obj&)> nameOf;
    // Orders the hits by relevance to the lower-cased query.
    std::function<void(std::vector<SearchHit<Ref, Obj>>&, const QString& query)> rank;
};

namespace detail {
template <class Ref, class Obj>
QCoro::Task<std::vector<SearchHit<Ref, Obj>>> searchOneKind(SearchPlan<Ref, Obj> plan, Ref ref, QString query,
                                                            CancelToken token) {
    std::vector<SearchHit<Ref, Obj>> hits;
    std::vector<std::shared_ptr<const Obj>> items;
    try {
        items = co_await plan.listKind(ref, token);
    } catch (...) {
        co_return hits; // a kind that cannot be listed has no hits
    }
    for (auto& item : items) {
        if (plan.nameOf(*item).toLower().contains(query)) hits.push_back({ref, std::move(item)});
    }
    co_return hits;
}
} // namespace detail

template <class Ref, class Obj>
QCoro::Task<std::vector<SearchHit<Ref, Obj>>> searchAcross(std::vector<Ref> kinds, QString query,
                                                           SearchPlan<Ref, Obj> plan, CancelToken token) {
    using Hits = std::vector<SearchHit<Ref, Obj>>;
    Hits collected;
    if (query.isEmpty()) co_return collected;
    const QString needle = query.toLower();
    std::vector<Job<Hits>> jobs;
    jobs.reserve(kinds.size());
    for (const Ref& ref : kinds) {
        jobs.push_back([plan, ref, needle](CancelToken t) { return detail::searchOneKind(plan, ref, needle, t); });
    }
    Stream<Hits> results = runConcurrently(searchConcurrency, std::move(jobs), token);
    try {
        while (auto hits = co_await results.next(token)) {
            for (auto& hit : *hits) collected.push_back(std::move(hit));
        }
    } catch (const CancellationError&) {
        // A cancelled search ends with what it has: the kinds not yet listed add nothing.
    }
    plan.rank(collected, needle);
    if (collected.size() > searchResultLimit) collected.erase(collected.begin() + searchResultLimit, collected.end());
    co_return collected;
}

} // namespace tolvik
