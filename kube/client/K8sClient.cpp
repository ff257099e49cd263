/*
 * Turns calls for lists, the server version, custom resource definitions and usage metrics into
 * HTTP GETs against one API server, and their JSON answers into typed values. A read builds its
 * path, wraps makeRequest() in a factory and passes that to send(), which asks the factory for a
 * new request on every attempt, so a retry carries a newly looked-up credential. List and metrics
 * bodies then go to a thread pool for decoding, while the smaller version and CRD answers are
 * parsed where the coroutine resumes. Context, credentials, clock, base URL and transport sit in
 * one private struct, filled once in create(). Members that wait hold a shared pointer to the
 * client, so it outlives them.
 */
#include "kube/client/K8sClient.h"

#include "kube/client/ChannelExec.h"
#include "kube/client/ObserverSlot.h"
#include "kube/client/PoolJob.h"
#include "kube/client/ReplyReader.h"
#include "kube/client/Utf8Text.h"
#include "kube/core/model/Json.h"
#include "kube/core/model/ObjectDecoding.h"
#include "kube/core/model/UsageDecoding.h"

#include <QNetworkReply>

#include <algorithm>

namespace tolvik {

namespace {
// Qt counts this as time without transferred bytes, not as the length of the whole request, so a
// slow answer that keeps moving is not cut off. serverVersion() replaces it with its caller's
// limit.
constexpr int kRequestTimeoutMs = 60'000;
}

struct K8sClient::Private {
    ResolvedContext context;
    AuthResolver auth;
    std::shared_ptr<Clock> clock;
    QUrl baseURL;
    std::unique_ptr<HttpTransport> transport;
};

std::shared_ptr<K8sClient> K8sClient::create(ResolvedContext context, AuthResolver auth, std::shared_ptr<Clock> clock) {
    // Strict mode rejects malformed text instead of repairing it. Scheme and host are checked as
    // well because a bare "localhost:6443" can parse as scheme "localhost" with no host, which
    // would give requests nowhere to go.
    const QUrl url(context.cluster.server, QUrl::StrictMode);
    if (context.cluster.server.isEmpty() || !url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        throw ClientError::badServerURL(context.cluster.server);
    }
    auto d = std::make_unique<Private>();
    // The identity is built once, for the life of the client; without one (no PEMs, or
    // unusable ones) the client simply presents no certificate.
    d->transport = std::make_unique<HttpTransport>(
        TLSDelegate(context.cluster.certificateAuthorityPEM, context.cluster.insecureSkipTLSVerify,
                    TLSDelegate::makeClientIdentity(context.user.clientCertificatePEM, context.user.clientKeyPEM)));
    // Moved only now: the transport above still reads the certificates and keys out of the
    // context, and would find emptied strings if this came first.
    d->context = std::move(context);
    d->auth = std::move(auth);
    // The default argument covers only an omitted clock; a caller that passes null explicitly gets
    // the system clock here, so clock() can dereference without a check.
    d->clock = clock ? std::move(clock) : Clock::system();
    d->baseURL = url;
    // std::make_shared cannot reach the private constructor. The shared pointer must exist before
    // any member that calls shared_from_this(), which throws on an object no shared pointer owns.
    return std::shared_ptr<K8sClient>(new K8sClient(std::move(d)));
}

K8sClient::K8sClient(std::unique_ptr<Private> p) : d(std::move(p)) {}
K8sClient::~K8sClient() = default;

const ResolvedContext& K8sClient::context() const { return d->context; }
const QUrl& K8sClient::baseURL() const { return d->baseURL; }
const TLSDelegate& K8sClient::tls() const { return d->transport->tls(); }
HttpTransport& K8sClient::transport() const { return *d->transport; }
Clock& K8sClient::clock() const { return *d->clock; }
void K8sClient::dropPluginToken() const { d->auth.invalidate(d->context.user); }

// With apiRoot "/apis/apps/v1", plural "deployments" and namespace "shop" this gives
// "/apis/apps/v1/namespaces/shop/deployments"; with no namespace or an empty one,
// "/apis/apps/v1/deployments". A namespace given for a cluster-wide reference is ignored.
QString K8sClient::collectionPath(const ResourceRef& ref, const std::optional<QString>& namespaceName) {
    QString path = QString::fromStdString(ref.apiRoot);
    if (ref.isNamespaced && namespaceName && !namespaceName->isEmpty()) path += QStringLiteral("/namespaces/") + *namespaceName;
    return path + u'/' + QString::fromStdString(ref.plural);
}

QCoro::Task<std::optional<QString>> K8sClient::bearerToken() {
    // Lives in the coroutine frame across the await, so the credential lookup cannot outlast the
    // resolver and context it uses, even if the caller drops its last reference meanwhile.
    const auto self = shared_from_this();
    const AuthResolver::Credential credential = co_await d->auth.credential(d->context.user, d->clock->now());
    co_return credential.bearerToken;
}

namespace {
// A free function taking the weak pointer by value, so the coroutine owns its copy and does not
// depend on the closure that started it. Once locked, the client stays alive until the token is
// there.
QCoro::Task<std::optional<QString>> tokenOf(std::weak_ptr<K8sClient> weak) {
    auto client = weak.lock();
    if (!client) throw CancellationError();
    co_return co_await client->bearerToken();
}
} // namespace

ChannelEndpoint K8sClient::channelEndpoint() {
    std::weak_ptr<K8sClient> weak = weak_from_this();
    // A copy, captured by the trust callback below: certificate checks therefore keep working
    // after the client is gone, unlike the token lookup.
    const TLSDelegate trust = tls();
    ChannelEndpoint endpoint;
    endpoint.baseUrl = d->baseURL;
    endpoint.bearerToken = [weak]() { return tokenOf(weak); };
    endpoint.tls = trust.sslConfiguration();
    endpoint.trust = [trust](const QList<QSslCertificate>& chain, const QString& host) {
        return trust.evaluate(chain, host);
    };
    return endpoint;
}

QCoro::Task<QNetworkRequest> K8sClient::makeRequest(QString path, std::optional<QByteArray> encodedQuery) {
    const auto self = shared_from_this();
    QNetworkRequest request(apiUrl(d->baseURL, path, encodedQuery));
    request.setTransferTimeout(kRequestTimeoutMs);
    request.setRawHeader("Accept", "application/json");
    // Looked up on every call, since a token stored with the request could expire before a retry.
    // Without a token the header is left out altogether rather than sent empty.
    if (const auto token = co_await bearerToken()) request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    co_return request;
}

// Makes at most two attempts. A first 401 drops the cached plugin token and goes round again; a
// second 401 falls through to the status check and is thrown like a 403 or 500. Errors thrown by
// the factory or the transport are not caught, so they end the call without a retry.
QCoro::Task<HttpAnswer> K8sClient::send(RequestFactory factory, QByteArray verb, std::optional<QByteArray> body,
                                        CancelToken token) {
    const auto self = shared_from_this();
    for (int attempt = 0;; ++attempt) {
        token.throwIfCancelled();
        // The factory receives no cancel token, so a cancellation during the credential lookup
        // takes effect when fetch() checks the token at its start.
        QNetworkRequest request = co_await factory();
        // Verb, body and token are copied, not moved, because a second attempt needs them again.
        HttpAnswer answer = co_await d->transport->fetch(std::move(request), verb, body, token);
        if (answer.status == 401 && attempt == 0) {
            dropPluginToken();
            continue;
        }
        if (answer.status < 200 || answer.status > 299) throw ClientError::http(answer.status, strictUtf8(answer.body));
        co_return answer;
    }
}

QCoro::Task<HttpAnswer> K8sClient::getCollection(ResourceRef ref, std::optional<QString> namespaceName,
                                                 std::optional<QByteArray> query, CancelToken token) {
    const auto self = shared_from_this();
    const QString path = collectionPath(ref, namespaceName);
    // This lambda is no coroutine itself: it only returns makeRequest()'s task, whose by-value
    // parameters live in that task. The captured self keeps the client alive as long as the
    // factory exists.
    RequestFactory factory = [self, path, query]() { return self->makeRequest(path, query); };
    co_return co_await send(factory, "GET", std::nullopt, token);
}

QCoro::Task<HttpAnswer> K8sClient::getPath(QString path, CancelToken token) {
    const auto self = shared_from_this();
    RequestFactory factory = [self, path]() { return self->makeRequest(path); };
    co_return co_await send(factory, "GET", std::nullopt, token);
}


// ---- Reads ---------------------------------------------------------------------------

namespace {

QCoro::Task<QNetworkRequest> versionRequest(std::shared_ptr<K8sClient> client, int timeoutMs) {
    QNetworkRequest request = co_await client->makeRequest(QStringLiteral("/version"));
    // Overrides the default that makeRequest() has just set, so the order matters.
    request.setTransferTimeout(timeoutMs);
    co_return request;
}

// Only JSON errors become an empty result; any other exception still reaches the caller.
std::optional<AnyCodable> parseOrNothing(const QByteArray& body) {
    try {
        return parseJson(std::string_view(body.constData(), std::size_t(body.size())));
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

QString text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

} // namespace

QCoro::Task<K8sClient::ServerVersion> K8sClient::serverVersion(double timeoutSeconds, CancelToken token) {
    const auto self = shared_from_this();
    // 2.5 seconds become 2500 ms. Zero or a negative value becomes 1 ms, because Qt reads a
    // time-out of 0 as none at all; the upper bound keeps the conversion within int.
    const int timeoutMs = int(std::clamp(timeoutSeconds * 1000.0, 1.0, 2'000'000'000.0));
    RequestFactory factory = [self, timeoutMs]() { return versionRequest(self, timeoutMs); };
    const HttpAnswer answer = co_await send(factory, "GET", std::nullopt, token);
    const auto json = parseOrNothing(answer.body);
    const AnyCodable* git = json && json->isObject() ? (*json)["gitVersion"] : nullptr;
    // Reached after a successful status, hence the 200 in the error. Past this check the JSON is
    // known to be an object, which is what allows the plain dereference for the platform below.
    if (!git || !git->isString()) throw ClientError::http(200, QStringLiteral("unexpected /version payload"));
    ServerVersion version{text(git->asString()), std::nullopt};
    if (const AnyCodable* platform = (*json)["platform"]; platform && platform->isString()) {
        version.platform = text(platform->asString());
    }
    co_return version;
}

QCoro::Task<K8sClient::ListResult> K8sClient::list(ResourceRef ref, ListOptions options, CancelToken token) {
    const auto self = shared_from_this();
    std::vector<QueryItem> items;
    if (options.fieldSelector) items.push_back({QStringLiteral("fieldSelector"), *options.fieldSelector});
    if (options.labelSelector) items.push_back({QStringLiteral("labelSelector"), *options.labelSelector});
    if (options.limit) items.push_back({QStringLiteral("limit"), QString::number(*options.limit)});
    // Stays empty when no selector or limit is set, so the URL gets no query. The namespace is not
    // a query item; it goes into the path.
    std::optional<QByteArray> query;
    if (!items.empty()) query = encodeQuery(items);
    HttpAnswer answer = co_await getCollection(std::move(ref), std::move(options.namespaceName), std::move(query), token);
    co_return co_await decodeListAnswer(std::move(answer.body));
}

QCoro::Task<K8sClient::ListResult> K8sClient::list(ResourceKind kind, ListOptions options, CancelToken token) {
    return list(ResourceKinds::ref(kind), std::move(options), std::move(token));
}

namespace {

ObserverSlot<void(std::string_view)>& decodeObserver() {
    static ObserverSlot<void(std::string_view)> slot;
    return slot;
}

// Decodes an answer's body on the thread pool. The body is released there too: freeing
// hundreds of megabytes is work of its own, and the caller hands over its only reference.
template <class T>
QCoro::Task<T> decodeOnPool(QByteArray body, std::string_view what, std::function<T(const QByteArray&)> decode,
                            QThreadPool* pool = QThreadPool::globalInstance()) {
    // The decoded value must own its data, since the body it was read from is released before the
    // result is returned. The lambda is mutable for that release, and `what` is only a view, so
    // callers must pass text that outlives the job, such as a literal.
    std::function<T()> work = [body = std::move(body), what, decode = std::move(decode)]() mutable {
        decodeObserver()(what);
        T result = decode(body);
        body = QByteArray();
        return result;
    };
    const PoolJob<T> job = PoolJob<T>::start(std::move(work), pool);
    co_return co_await job.result();
}

} // namespace

void detail::setDecodeObserver(DecodeObserver observer) { decodeObserver().set(std::move(observer)); }

QCoro::Task<K8sClient::ListResult> K8sClient::decodeListAnswer(QByteArray body) {
    std::function<ListResult(const QByteArray&)> decode = [](const QByteArray& bytes) {
        ObjectList decoded = decodeList(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        ListResult result;
        result.items = std::move(decoded.items);
        if (decoded.resourceVersion) result.resourceVersion = QString::fromStdString(*decoded.resourceVersion);
        return result;
    };
    co_return co_await decodeOnPool<ListResult>(std::move(body), "list", std::move(decode));
}

namespace {

// Returns nothing for an entry without a string group, plural and kind or without a usable
// version, so the caller can skip it and keep the others.
std::optional<CRDInfo> decodeCRD(const AnyCodable& item) {
    const AnyCodable* spec = item["spec"];
    if (!spec || !spec->isObject()) return std::nullopt;
    const AnyCodable* group = (*spec)["group"];
    const AnyCodable* names = (*spec)["names"];
    if (!group || !group->isString() || !names || !names->isObject()) return std::nullopt;
    const AnyCodable* plural = (*names)["plural"];
    const AnyCodable* kind = (*names)["kind"];
    if (!plural || !plural->isString() || !kind || !kind->isString()) return std::nullopt;
    const AnyCodable* versions = (*spec)["versions"];
    if (!versions || !versions->isArray() || versions->asArray().empty()) return std::nullopt;
    const ArrayView list = versions->asArray();
    for (const AnyCodable& v : list) {
        if (!v.isObject()) return std::nullopt;
    }
    // The first version marked as storage wins, and the first in the list is the fallback. For
    // v1beta1 (storage false) and v1 (storage true) this picks v1; with neither marked, v1beta1.
    const AnyCodable* chosen = &list[0];
    for (const AnyCodable& v : list) {
        if (const AnyCodable* storage = v["storage"]; storage && storage->boolValue() == true) {
            chosen = &v;
            break;
        }
    }
    const AnyCodable* version = (*chosen)["name"];
    if (!version || !version->isString()) return std::nullopt;
    const AnyCodable* scope = (*spec)["scope"];
    // A missing scope, or any text other than exactly "Namespaced", counts as cluster-wide.
    const bool namespaced = scope && scope->isString() && scope->asString() == "Namespaced";
    return CRDInfo{std::string(group->asString()), std::string(version->asString()), std::string(plural->asString()),
                   std::string(kind->asString()), namespaced};
}

} // namespace

QCoro::Task<std::vector<CRDInfo>> K8sClient::customResourceDefinitions(CancelToken token) {
    const auto self = shared_from_this();
    const HttpAnswer answer =
        co_await getPath(QStringLiteral("/apis/apiextensions.k8s.io/v1/customresourcedefinitions"), token);
    std::vector<CRDInfo> crds;
    const auto json = parseOrNothing(answer.body);
    const AnyCodable* items = json && json->isObject() ? (*json)["items"] : nullptr;
    // An answer that is not JSON or has no items array yields an empty list, not an error. Failed
    // statuses have already been thrown by getPath().
    if (!items || !items->isArray()) co_return crds;
    for (const AnyCodable& item : items->asArray()) {
        // One entry that is not an object discards the whole answer, whereas an object with
        // missing fields is merely skipped in the next loop.
        if (!item.isObject()) co_return std::vector<CRDInfo>{};
    }
    for (const AnyCodable& item : items->asArray()) {
        if (auto crd = decodeCRD(item)) crds.push_back(std::move(*crd));
    }
    // Kinds of the same name from different groups keep the server's order among themselves.
    std::stable_sort(crds.begin(), crds.end(), [](const CRDInfo& a, const CRDInfo& b) { return a.kind < b.kind; });
    co_return crds;
}

QCoro::Task<std::vector<ResourceUsage>> K8sClient::podMetrics(std::optional<QString> namespaceName, CancelToken token) {
    const auto self = shared_from_this();
    QString path = QStringLiteral("/apis/metrics.k8s.io/v1beta1");
    // Namespace "shop" gives "/apis/metrics.k8s.io/v1beta1/namespaces/shop/pods"; none or an empty
    // one leaves that segment out and asks for the pods of every namespace.
    if (namespaceName && !namespaceName->isEmpty()) path += QStringLiteral("/namespaces/") + *namespaceName;
    path += QStringLiteral("/pods");
    HttpAnswer answer = co_await getPath(path, token);
    std::function<std::vector<ResourceUsage>(const QByteArray&)> decode = [](const QByteArray& body) {
        return decodeUsage(std::string_view(body.constData(), std::size_t(body.size())), true);
    };
    co_return co_await decodeOnPool<std::vector<ResourceUsage>>(std::move(answer.body), "podMetrics", std::move(decode),
                                                                usagePool());
}

QCoro::Task<std::vector<ResourceUsage>> K8sClient::nodeMetrics(CancelToken token) {
    const auto self = shared_from_this();
    HttpAnswer answer = co_await getPath(QStringLiteral("/apis/metrics.k8s.io/v1beta1/nodes"), token);
    std::function<std::vector<ResourceUsage>(const QByteArray&)> decode = [](const QByteArray& body) {
        // The flag is false here and true in podMetrics(); it is the only difference between the
        // two decoders.
        return decodeUsage(std::string_view(body.constData(), std::size_t(body.size())), false);
    };
    co_return co_await decodeOnPool<std::vector<ResourceUsage>>(std::move(answer.body), "nodeMetrics", std::move(decode),
                                                                usagePool());
}

} // namespace tolvik
