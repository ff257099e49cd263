// Writes (create, replace, delete, scale, roll back, cordon), eviction and drain.
#include "kube/client/K8sClient.h"

#include "kube/client/Backoff.h"
#include "kube/core/model/Json.h"

using namespace std::chrono_literals;

namespace tolvik {

namespace {

// Turns each change to a cluster object into one HTTP request: a method builds the path and JSON
// body, and performWrite passes them to send along with a factory that makes the request. Draining
// builds on the same writes: it cordons the node, lists its pods, then evicts them one at a time,
// retrying while the server answers 429. Progress goes to a callback, which the stream variant
// forwards to its writer. A cancel token travels through every step.
QCoro::Task<QNetworkRequest> writeRequest(std::shared_ptr<K8sClient> client, QString path, QByteArray verb,
                                          std::optional<QByteArray> contentType) {
    QNetworkRequest request = co_await client->makeRequest(path);
    if (contentType) request.setRawHeader("Content-Type", *contentType);
    Q_UNUSED(verb);
    co_return request;
}

// Copies the text, since the std::string it came from ends with this function.
QByteArray jsonBytes(const AnyCodable& value) {
    const std::string text = writeJson(value);
    return QByteArray(text.data(), qsizetype(text.size()));
}

QString objectPath(const ResourceRef& ref, const std::optional<QString>& namespaceName, const QString& name) {
    return K8sClient::collectionPath(ref, namespaceName) + u'/' + name;
}

const QByteArray kJson = "application/json";
// With a merge patch the server changes just the keys present in the body, so a small object is
// enough; a list in it replaces the old list whole.
const QByteArray kMergePatch = "application/merge-patch+json";

} // namespace

QCoro::Task<void> K8sClient::performWrite(QByteArray verb, QString path, std::optional<QByteArray> contentType,
                                          std::optional<QByteArray> body, CancelToken token) {
    // The coroutine frame holds only a raw `this`; this reference, taken before the first
    // suspension, keeps the client alive until the write ends. The methods below do the same.
    const auto self = shared_from_this();
    // The lambda is no coroutine itself: writeRequest takes its arguments by value, so a running
    // request does not depend on the lambda's captures.
    RequestFactory factory = [self, path, verb, contentType]() { return writeRequest(self, path, verb, contentType); };
    co_await send(factory, verb, body, token);
}

// PUT replaces the stored object, so `body` must be the complete object, not only the changed
// fields.
QCoro::Task<void> K8sClient::update(ResourceRef ref, QString name, std::optional<QString> namespaceName, QByteArray body,
                                    CancelToken token) {
    const auto self = shared_from_this();
    co_await performWrite("PUT", objectPath(ref, namespaceName, name), kJson, body, token);
}

// POST goes to the collection, so the object's name comes from the body.
QCoro::Task<void> K8sClient::create(ResourceRef ref, std::optional<QString> namespaceName, QByteArray body,
                                    CancelToken token) {
    const auto self = shared_from_this();
    co_await performWrite("POST", collectionPath(ref, namespaceName), kJson, body, token);
}

// Sends no body, which leaves grace period and propagation to the server's defaults.
QCoro::Task<void> K8sClient::deleteObject(ResourceRef ref, QString name, std::optional<QString> namespaceName,
                                          CancelToken token) {
    const auto self = shared_from_this();
    co_await performWrite("DELETE", objectPath(ref, namespaceName, name), std::nullopt, std::nullopt, token);
}

QCoro::Task<void> K8sClient::scale(ResourceRef ref, QString name, std::optional<QString> namespaceName, std::int64_t replicas,
                                   CancelToken token) {
    const auto self = shared_from_this();
    // For 3 replicas the body is {"spec":{"replicas":3}}.
    const QByteArray body = jsonBytes(AnyCodable::object({{"spec", AnyCodable::object({{"replicas", replicas}})}}));
    co_await performWrite("PATCH", objectPath(ref, namespaceName, name) + QStringLiteral("/scale"), kMergePatch, body, token);
}

QCoro::Task<void> K8sClient::rollback(ResourceRef ref, QString name, std::optional<QString> namespaceName,
                                      AnyCodable podTemplate, CancelToken token) {
    const auto self = shared_from_this();
    const QByteArray body = jsonBytes(AnyCodable::object({{"spec", AnyCodable::object({{"template", podTemplate}})}}));
    co_await performWrite("PATCH", objectPath(ref, namespaceName, name), kMergePatch, body, token);
}

// Serves both directions: true cordons, false lifts it. Nodes belong to no namespace, hence the
// nullopt in the path.
QCoro::Task<void> K8sClient::setCordon(QString node, bool unschedulable, CancelToken token) {
    const auto self = shared_from_this();
    const QByteArray body = jsonBytes(AnyCodable::object({{"spec", AnyCodable::object({{"unschedulable", unschedulable}})}}));
    co_await performWrite("PATCH", objectPath(ResourceKinds::ref(ResourceKind::nodes), std::nullopt, node), kMergePatch, body, token);
}

// ---- Eviction and drain ----------------------------------------------------------------

QCoro::Task<void> K8sClient::evictPod(QString name, QString namespaceName, CancelToken token) {
    const auto self = shared_from_this();
    const std::string podName = name.toStdString();
    const std::string podNamespace = namespaceName.toStdString();
    const QByteArray body = jsonBytes(AnyCodable::object({
        {"apiVersion", "policy/v1"},
        {"kind", "Eviction"},
        {"metadata", AnyCodable::object({{"name", podName}, {"namespace", podNamespace}})},
    }));
    // Posting to the eviction subresource, unlike a DELETE, makes the server honour disruption
    // budgets.
    co_await performWrite("POST", objectPath(ResourceKinds::ref(ResourceKind::pods), namespaceName, name) + QStringLiteral("/eviction"), kJson, body,
                          token);
}

QCoro::Task<void> K8sClient::evictWithRetry(QString name, QString namespaceName, CancelToken token,
                                            std::function<void(const QString& reason)> onRefused) {
    const auto self = shared_from_this();
    token.throwIfCancelled();
    Backoff pause(1s, 60s);
    // There is no limit on tries: the loop ends on success, on 404, on another error or on
    // cancellation.
    for (;;) {
        // Carries the reason out of the handler, because co_await is not allowed inside a catch
        // block.
        std::optional<QString> refusal;
        try {
            co_await evictPod(name, namespaceName, token);
            co_return;
        } catch (const ClientError& e) {
            if (isHttpStatus(e, 404)) co_return; // already gone
            if (!isHttpStatus(e, 429)) throw;    // 429: a disruption budget blocks it for now
            const QString message = e.statusMessage();
            refusal = message.isEmpty() ? QString::fromStdString(e.description()) : message;
        }
        if (refusal) {
            if (onRefused) onRefused(*refusal);
            co_await clock().sleep(pause.next(), token);
            token.throwIfCancelled();
        }
    }
}

QCoro::Task<void> K8sClient::drain(QString node, std::function<void(const DrainProgress&)> onProgress, CancelToken token) {
    const auto self = shared_from_this();
    // Cordon before listing, so the scheduler places no replacements here while pods are evicted.
    // Nothing lifts the cordon if a later step throws.
    co_await setCordon(node, true, token);
    const std::vector<QueryItem> query = {{QStringLiteral("fieldSelector"), QStringLiteral("spec.nodeName=") + node}};
    const HttpAnswer answer = co_await getCollection(ResourceKinds::ref(ResourceKind::pods), std::nullopt, encodeQuery(query), token);
    const ListResult listed = co_await decodeListAnswer(answer.body);
    // These pointers refer into `listed`, which must stay unchanged and alive until the loop ends.
    std::vector<const K8sObject*> evict;
    for (const K8sObject& pod : listed.items) {
        // A DaemonSet pod would be recreated on this node despite the cordon, a mirror pod only
        // reflects one the kubelet runs itself, and a terminated pod has nothing left to stop.
        if (pod.isDaemonSetPod() || pod.isMirrorPod() || pod.isTerminated()) continue;
        evict.push_back(&pod);
    }
    const int total = int(evict.size());
    // With 10 pods listed and 3 passed over, total is 7 and skipped is 3.
    const int skipped = int(listed.items.size()) - total;
    const auto report = [&](int evicted, std::optional<QString> current, std::optional<QString> refusal = std::nullopt) {
        if (onProgress) onProgress(DrainProgress{total, evicted, std::move(current), skipped, std::move(refusal)});
    };
    report(0, std::nullopt);
    for (int i = 0; i < total; ++i) {
        token.throwIfCancelled();
        const K8sObject& pod = *evict[std::size_t(i)];
        const QString name = QString::fromUtf8(pod.name().data(), qsizetype(pod.name().size()));
        const auto ns = pod.namespaceName();
        const QString namespaceName = ns ? QString::fromUtf8(ns->data(), qsizetype(ns->size())) : QStringLiteral("default");
        // For pods a and b the counts run 0 (none), 0 (a), 1 (none), 1 (b), 2 (none), with
        // refusals in between.
        report(i, name);
        // Each new reason the eviction is refused for is reported once, with the pod.
        std::optional<QString> lastRefusal;
        std::function<void(const QString&)> onRefused = [&, i, name](const QString& reason) {
            // Compares with the previous reason only: A, A, B, A is reported as A, B, A.
            if (reason == lastRefusal) return;
            lastRefusal = reason;
            report(i, name, reason);
        };
        co_await evictWithRetry(name, namespaceName, token, onRefused);
        // A pod that was already gone (404) counts as evicted too.
        report(i + 1, std::nullopt);
    }
}

Stream<K8sClient::DrainProgress> K8sClient::drainStream(QString node) {
    auto self = shared_from_this();
    // Capturing `self` keeps the client alive as long as the producer exists; drainInto then holds
    // its own copies in its frame.
    Stream<DrainProgress>::Producer producer = [self, node](Stream<DrainProgress>::Writer out) {
        return drainInto(self, node, std::move(out));
    };
    return Stream<DrainProgress>::create(std::move(producer));
}

QCoro::Task<void> K8sClient::drainInto(std::shared_ptr<K8sClient> self, QString node, Stream<DrainProgress>::Writer out) {
    std::function<void(const DrainProgress&)> onProgress = [out](const DrainProgress& p) { out.yield(p); };
    // The writer's token is the drain's token, so cancelling it stops the evictions and the pauses
    // between tries.
    co_await self->drain(node, onProgress, out.token());
}

} // namespace tolvik
