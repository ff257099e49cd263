/*
 * Looks up kubeconfig entries by name and joins a context with the cluster and user it refers to.
 * All lookups share one linear search that returns the first match, and results leave as copies,
 * so they stay valid when the Kubeconfig changes.
 */
#include "kube/auth/Kubeconfig.h"

#include <algorithm>

namespace tolvik {

namespace {
// The pointer goes into the vector, so it must not be kept across a change to it; null means no
// match.
template <typename Named>
auto firstNamed(const std::vector<Named>& entries, const QString& name) -> const Named* {
    auto it = std::find_if(entries.begin(), entries.end(), [&](const Named& e) { return e.name == name; });
    return it == entries.end() ? nullptr : &*it;
}
} // namespace

std::optional<Cluster> Kubeconfig::cluster(const QString& name) const {
    if (const auto* e = firstNamed(clusters, name)) return e->cluster;
    return std::nullopt;
}

std::optional<User> Kubeconfig::user(const QString& name) const {
    if (const auto* e = firstNamed(users, name)) return e->user;
    return std::nullopt;
}

std::optional<Context> Kubeconfig::context(const QString& name) const {
    if (const auto* e = firstNamed(contexts, name)) return e->context;
    return std::nullopt;
}

std::optional<ResolvedContext> Kubeconfig::resolve(const QString& contextName) const {
    const auto* ctx = firstNamed(contexts, contextName);
    if (!ctx) return std::nullopt;
    const auto* cl = firstNamed(clusters, ctx->context.cluster);
    if (!cl) return std::nullopt;
    const auto* us = firstNamed(users, ctx->context.user);
    if (!us) return std::nullopt;
    // value_or replaces only an absent namespace; one that is present is passed on unchanged.
    return ResolvedContext{contextName, ctx->context.namespace_.value_or(QStringLiteral("default")), cl->cluster,
                           us->user};
}

std::vector<ResolvedContext> Kubeconfig::resolvedContexts() const {
    std::vector<ResolvedContext> out;
    // An upper bound, since unresolvable entries are skipped.
    out.reserve(contexts.size());
    for (const auto& entry : contexts) {
        if (auto resolved = resolve(entry.name)) out.push_back(std::move(*resolved));
    }
    return out;
}

} // namespace tolvik
