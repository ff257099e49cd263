// Related-object queries: one list query per link of the focused object, all started at
// once; answers gathered in the order they finish, repeats removed (first one wins).
#include "kube/client/K8sClient.h"

#include "infra/async/Concurrent.h"
#include "kube/core/model/ObjectDecoding.h"

#include <unordered_set>

namespace tolvik {

namespace {

// The length is passed explicitly because a string_view need not end in a zero byte.
QString text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Whether the service's spec.selector is non-empty and every entry equals the pod's label
// of the same key, both taken as texts (a missing or non-text value counts as absent).
bool selects(const K8sObject& service, const ObjectView& podLabels) {
    const auto selector = service.object({"spec", "selector"});
    // Without this check an empty selector would pass the loop below untested and match every pod.
    if (!selector || selector->empty()) return false;
    for (const ObjectMember member : *selector) {
        const AnyCodable* label = podLabels.find(member.key);
        // Selector {app: web, tier: db} against labels {app: web} fails at tier, where the label
        // is absent. Labels that the selector does not name are never looked at.
        if (member.value.stringValue() != (label ? label->stringValue() : std::nullopt)) return false;
    }
    return true;
}

} // namespace

QCoro::Task<std::vector<RelatedObject>> K8sClient::queryRelated(ResourceRef ref, std::optional<QString> namespaceName,
                                                                std::vector<QueryItem> query,
                                                                RelatedObject::Relation relation, std::string role,
                                                                std::optional<K8sObject> servicesFor, CancelToken token) {
    // Keeps the client alive across the awaits below, whatever happens to the job that started
    // this query.
    const auto self = shared_from_this();
    std::vector<RelatedObject> found;
    try {
        // Stays unset for an empty query, as in the service lookup of a pod, so the collection is
        // listed without parameters.
        std::optional<QByteArray> encoded;
        if (!query.empty()) encoded = encodeQuery(query);
        const HttpAnswer answer = co_await getCollection(ref, namespaceName, encoded, token);
        ListResult listed = co_await decodeListAnswer(answer.body);
        // labels points into servicesFor, which lives in this coroutine's frame; it must not be
        // moved from while the loop still uses podLabels.
        const AnyCodable* labels = servicesFor ? servicesFor->value({"metadata", "labels"}) : nullptr;
        const ObjectView podLabels = labels && labels->isObject() ? labels->asObject() : ObjectView();
        for (K8sObject& object : listed.items) {
            if (servicesFor && !selects(object, podLabels)) continue;
            // The object is moved out of the list, while ref, relation and role are copied because
            // each further match needs them again.
            found.push_back(RelatedObject{ref, std::move(object), relation, role});
        }
    } catch (...) {
        // Each query stands alone: a failed or cancelled one contributes nothing.
        found.clear();
    }
    co_return found;
}

QCoro::Task<std::vector<RelatedObject>> K8sClient::related(K8sObject object, ResourceRef ref, CancelToken token) {
    const auto self = shared_from_this();
    using Relation = RelatedObject::Relation;
    // Unset for a cluster-scoped object.
    const std::optional<QString> ns = object.namespaceName() ? std::optional(text(*object.namespaceName())) : std::nullopt;
    const QString limit = QString::number(relatedFetchLimit);
    std::vector<Job<std::vector<RelatedObject>>> jobs;
    // Only queues a job; nothing is sent until runConcurrently below. The job captures copies,
    // since the arguments are gone by the time it runs, and gets its own token as t.
    const auto add = [&](ResourceRef target, std::optional<QString> namespaceName, std::vector<QueryItem> query,
                         Relation relation, std::string role, std::optional<K8sObject> servicesFor = std::nullopt) {
        jobs.push_back([self, target, namespaceName, query, relation, role, servicesFor](CancelToken t) {
            return self->queryRelated(target, namespaceName, query, relation, role, servicesFor, std::move(t));
        });
    };
    // Asks for one object by way of a list: a name that no longer exists gives an empty list
    // instead of a 404, and every answer can be decoded the same way.
    const auto byName = [](std::string_view name) {
        return std::vector<QueryItem>{{QStringLiteral("fieldSelector"), QStringLiteral("metadata.name=") + text(name)}};
    };

    // A namespaced owner shares the namespace of the object it owns; a cluster-scoped one, such as
    // a node, has to be asked for without a namespace.
    for (const OwnerReference& owner : RelatedObjects::ownerReferences(object)) {
        add(owner.ref, owner.ref.isNamespaced ? ns : std::nullopt, byName(owner.name), Relation::owner, "owner");
    }
    // Stands outside the switch because podSelector decides whether it applies, not the built-in
    // kind.
    if (const auto selector = RelatedObjects::podSelector(object, ref)) {
        add(ResourceKinds::ref(ResourceKind::pods), ns,
            {{QStringLiteral("labelSelector"), QString::fromStdString(*selector)}, {QStringLiteral("limit"), limit}},
            Relation::child, "pod");
    }
    if (ref.builtin) switch (*ref.builtin) {
    case ResourceKind::pods:
        if (const auto node = object.string({"spec", "nodeName"})) {
            add(ResourceKinds::ref(ResourceKind::nodes), std::nullopt, byName(*node), Relation::peer, "runs on");
        }
        // Every service of the namespace, matched against the pod's labels here.
        if (const AnyCodable* labels = object.value({"metadata", "labels"}); ns && labels && labels->isObject()) {
            // Passing the pod as servicesFor turns on the label match in queryRelated. No limit is
            // set, because the server cannot do this match and a shortened list could miss
            // matching services.
            add(ResourceKinds::ref(ResourceKind::services), ns, {}, Relation::peer, "exposed by", object);
        }
        for (const ReferencedConfig& config : object.referencedConfig()) {
            add(ResourceKinds::ref(config.isSecret ? ResourceKind::secrets : ResourceKind::configMaps), ns,
                byName(config.name), Relation::peer, config.isSecret ? "secret" : "config");
        }
        break;
    case ResourceKind::nodes:
        // The pods of a node can be in any namespace, so none is given. For a node named worker-1
        // the selector reads spec.nodeName=worker-1.
        add(ResourceKinds::ref(ResourceKind::pods), std::nullopt,
            {{QStringLiteral("fieldSelector"), QStringLiteral("spec.nodeName=") + text(object.name())}, {QStringLiteral("limit"), limit}},
            Relation::child, "pod");
        break;
    case ResourceKind::ingresses:
        for (const std::string& service : object.ingressBackendServices()) {
            add(ResourceKinds::ref(ResourceKind::services), ns, byName(service), Relation::child, "backend");
        }
        break;
    default:
        break;
    }

    std::vector<RelatedObject> collected;
    if (!jobs.empty()) {
        // Read before the call, because the order in which arguments are evaluated is not fixed
        // and jobs could already be moved from.
        const std::size_t all = jobs.size();
        auto results = runConcurrently(all, std::move(jobs), token);
        // A query that failed arrives as an empty part, so the others still count.
        while (auto part = co_await results.next(token)) {
            for (RelatedObject& r : *part) collected.push_back(std::move(r));
        }
    }
    // Seeded with the focused object, so that it is never listed as related to itself. The key
    // must have the same form as RelatedObject::id(), or the filter below would not recognise it.
    std::unordered_set<std::string> seen = {ref.apiRoot + "/" + ref.plural + "/" + object.id()};
    std::vector<RelatedObject> kept;
    for (RelatedObject& r : collected) {
        // insert reports false for an id already seen. A pod that is owned by the node it runs on
        // finds that node twice, as "owner" and as "runs on"; the answer that finished first
        // stays, so the relation shown can differ between calls.
        if (seen.insert(r.id()).second) kept.push_back(std::move(r));
    }
    co_return kept;
}

} // namespace tolvik
