// K8sClient: the one object through which the app talks to the API server of one cluster.
//
// One client per open cluster (owned by its ClusterSession), plus a short-lived one per
// reachability probe. It reads, lists, watches, writes, streams logs, reads metrics,
// evicts and drains, and finds related objects. Every request is built afresh with the
// credential valid at that moment (AuthResolver), carries the cluster's TLS rules fixed at
// construction, and follows one send rule: a 401 is retried once after dropping a cached
// plugin token; any other status outside 200-299 throws ClientError.
//
// Ownership: always held by std::shared_ptr (create()); every running operation and
// stream holds the client too, so a client lives until its last operation ends. It lives
// on the main thread. Async members take parameters by value and a CancelToken:
// cancelling aborts the request in flight and the member throws CancellationError.
// Streams (watch, logs, drain) end when their consumer destroys or cancels them, which
// aborts their network reply.
//
//   auto client = K8sClient::create(context, auth);          // throws ClientError (bad URL)
//   const K8sClient::ListOptions shop{.namespaceName = "shop"};  // named: see ListOptions
//   auto pods = co_await client->list(ResourceKind::pods, shop);
//   auto events = client->watch(ref, "shop", pods.resourceVersion);
//   while (auto e = co_await events.next()) apply(*e);       // throws WatchExpiredError only
//
// The channel socket opener builds on baseURL(), bearerToken() and tls().
#pragma once

#include "infra/async/Cancel.h"
#include "infra/async/Clock.h"
#include "infra/async/Stream.h"
#include "kube/auth/AuthResolver.h"
#include "kube/auth/Kubeconfig.h"
#include "kube/auth/TLSDelegate.h"
#include "kube/client/ApiUrl.h"
#include "kube/client/ChannelExec.h"
#include "kube/client/FileCopy.h"
#include "kube/client/ClientError.h"
#include "kube/client/HttpTransport.h"
#include "kube/core/model/AnyCodable.h"
#include "kube/core/model/K8sObject.h"
#include "kube/core/model/RelatedObjects.h"
#include "kube/core/model/ResourceKind.h"
#include "kube/core/model/ResourceUsage.h"
#include "kube/core/model/WatchEvent.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace tolvik {

class ReplyReader;

namespace detail {
// Called on the thread that decodes a list or metrics answer ("list", "podMetrics",
// "nodeMetrics"), just before it decodes: tests check where answers are decoded. Screens
// never set it; an empty function removes it.
using DecodeObserver = std::function<void(std::string_view answer)>;
void setDecodeObserver(DecodeObserver observer);
} // namespace detail

class K8sClient : public std::enable_shared_from_this<K8sClient> {
    struct Private;

public:
    using ClientError = tolvik::ClientError;

    // The answer of /version.
    struct ServerVersion {
        QString gitVersion;
        std::optional<QString> platform;
        bool operator==(const ServerVersion&) const = default;
    };

    // A list answer: the items in the server's order and the list's resourceVersion, from
    // which a watch starts.
    struct ListResult {
        std::vector<K8sObject> items;
        std::optional<QString> resourceVersion;
    };

    // What a list asks for; every field left empty is left out of the query. Inside a
    // coroutine, bind the options to a named local before the co_await: g++ 12 destroys a
    // braced temporary inside a co_await expression twice.
    struct ListOptions {
        std::optional<QString> namespaceName;  // a namespaced kind's namespace; none or empty: every namespace
        std::optional<QString> fieldSelector;
        std::optional<QString> labelSelector;
        std::optional<int> limit;
    };

    // What a log stream asks for: podLogs(pod, ns, {.tailLines = 200, .follow = true}).
    struct LogOptions {
        std::optional<QString> container;  // none: left out (the server takes a pod's only container)
        int tailLines = 0;                 // always sent: the lines from the end to start with
        bool follow = false;               // keep the stream open for new lines (not with `previous`)
        bool previous = false;             // the log of the container's previous run
        bool timestamps = false;           // each line starts with its RFC 3339 time
    };

    // Progress of a drain. `total` and `skipped` stay the same for the whole drain.
    struct DrainProgress {
        int total = 0;                   // pods to evict
        int evicted = 0;                 // evictions finished so far
        std::optional<QString> current;  // pod being evicted now
        int skipped = 0;                 // pods left alone (DaemonSet, mirror, finished)
        // While the eviction of `current` is refused for now (a disruption budget) and
        // waits to be tried again: the server's reason, as it words it.
        std::optional<QString> refusal;
        bool operator==(const DrainProgress&) const = default;
    };

    // Builds a request; may fail with the credential lookup's error.
    using RequestFactory = std::function<QCoro::Task<QNetworkRequest>()>;

    // The limit of the two pod queries of related().
    static constexpr int relatedFetchLimit = 51;

    // Throws ClientError::badServerURL when the context's server text is no URL.
    // `clock` drives the back-off waits and the credential's notion of now.
    [[nodiscard]] static std::shared_ptr<K8sClient> create(ResolvedContext context, AuthResolver auth,
                                                           std::shared_ptr<Clock> clock = Clock::system());
    ~K8sClient();
    K8sClient(const K8sClient&) = delete;
    K8sClient& operator=(const K8sClient&) = delete;

    [[nodiscard]] const ResolvedContext& context() const;
    [[nodiscard]] const QUrl& baseURL() const;
    // The cluster's TLS rules and client identity, fixed at construction.
    [[nodiscard]] const TLSDelegate& tls() const;

    // ---- Reads
    QCoro::Task<ServerVersion> serverVersion(double timeoutSeconds, CancelToken token = {});
    QCoro::Task<ListResult> list(ResourceRef ref, ListOptions options = {}, CancelToken token = {});
    QCoro::Task<ListResult> list(ResourceKind kind, ListOptions options = {}, CancelToken token = {});
    // Sorted by kind (byte order, stable).
    QCoro::Task<std::vector<CRDInfo>> customResourceDefinitions(CancelToken token = {});
    // Metrics answers are decoded on the thread pool, as lists are.
    QCoro::Task<std::vector<ResourceUsage>> podMetrics(std::optional<QString> namespaceName = {}, CancelToken token = {});
    QCoro::Task<std::vector<ResourceUsage>> nodeMetrics(CancelToken token = {});

    // ---- Writes: return nothing; the change arrives through the watches.
    QCoro::Task<void> update(ResourceRef ref, QString name, std::optional<QString> namespaceName, QByteArray body,
                             CancelToken token = {});
    QCoro::Task<void> create(ResourceRef ref, std::optional<QString> namespaceName, QByteArray body, CancelToken token = {});
    // `delete` is a C++ keyword.
    QCoro::Task<void> deleteObject(ResourceRef ref, QString name, std::optional<QString> namespaceName,
                                   CancelToken token = {});
    QCoro::Task<void> scale(ResourceRef ref, QString name, std::optional<QString> namespaceName, std::int64_t replicas,
                            CancelToken token = {});
    // Merges `podTemplate` (a JSON object) into the workload's spec.template.
    QCoro::Task<void> rollback(ResourceRef ref, QString name, std::optional<QString> namespaceName, AnyCodable podTemplate,
                               CancelToken token = {});
    QCoro::Task<void> setCordon(QString node, bool unschedulable, CancelToken token = {});

    // ---- Eviction and drain
    QCoro::Task<void> evictPod(QString name, QString namespaceName, CancelToken token = {});
    // Evicts, retrying a 429 after 1 s, 2 s, 4 s ... at most 60 s; a 404 counts as done.
    // `onRefused` hears each 429's reason (the server's message, else the error's text)
    // before the pause that follows it.
    QCoro::Task<void> evictWithRetry(QString name, QString namespaceName, CancelToken token = {},
                                     std::function<void(const QString& reason)> onRefused = {});
    // Cordons, lists the node's pods, skips DaemonSet, mirror and finished pods and evicts
    // the rest one at a time. `onProgress` is called 1 + 2n times, and once more whenever
    // the reason an eviction is refused for now changes (the report then carries it).
    QCoro::Task<void> drain(QString node, std::function<void(const DrainProgress&)> onProgress, CancelToken token = {});
    // The drain as a stream of progress values; ends with the drain's error when it fails.
    [[nodiscard]] Stream<DrainProgress> drainStream(QString node);

    // ---- Streams
    // The pod's log, line by line, without terminators; invalid UTF-8 becomes U+FFFD.
    // Ends at the end of the log or with the error (a 401 first drops the plugin token).
    [[nodiscard]] Stream<QString> podLogs(QString pod, QString namespaceName, LogOptions options);
    // Every change of the collection from `resourceVersion` on. Reconnects by itself
    // (at once after a clean end, after 250 ms doubling to 5 s after failures; a pass
    // that ends within a second without an event counts as failed) and resumes from the
    // last resourceVersion seen. Ends only when the consumer stops, or
    // with WatchExpiredError when the server no longer knows the resume point.
    [[nodiscard]] Stream<WatchEvent> watch(ResourceRef ref, std::optional<QString> namespaceName = {},
                                           std::optional<QString> resourceVersion = {});

    // ---- Exec, attach, port forwarding and file copy (channel sockets, one per call)
    using ExecResult = tolvik::ExecResult;
    using FileError = tolvik::FileCopyError;
    // A connected port-forward socket to the pod's port; the caller owns and cancels it.
    QCoro::Task<std::unique_ptr<ChannelSocket>> portForwardSocket(QString pod, QString namespaceName, std::int64_t port);
    // Runs a command with optional standard input and collects its output and status.
    QCoro::Task<ExecResult> execRaw(QString pod, QString namespaceName, std::optional<QString> container,
                                    QStringList command, std::optional<QByteArray> stdinData);
    // execRaw without input, as text: stdout, stderr, then the failure message on its own line.
    QCoro::Task<QString> execOnce(QString pod, QString namespaceName, std::optional<QString> container, QStringList command);
    // A file's bytes from the container; up to three attempts after transport failures.
    QCoro::Task<QByteArray> readFile(QString pod, QString namespaceName, std::optional<QString> container, QString path);
    // Replaces a file in the container; up to three attempts after transport failures.
    QCoro::Task<void> writeFile(QString pod, QString namespaceName, std::optional<QString> container, QString path,
                                QByteArray data);
    // Connected sockets for the interactive terminal; the caller owns and cancels them.
    QCoro::Task<std::unique_ptr<ChannelSocket>> attachSocket(QString pod, QString namespaceName,
                                                             std::optional<QString> container, bool tty);
    QCoro::Task<std::unique_ptr<ChannelSocket>> execInteractiveSocket(QString pod, QString namespaceName,
                                                                      std::optional<QString> container, QStringList command);
    // Forms the ws/wss URL for the API path and query, takes a fresh credential and
    // connects with the cluster's TLS rules.
    QCoro::Task<std::unique_ptr<ChannelSocket>> openChannelSocket(QString path, std::vector<QueryItem> query);

    // ---- Related objects: never throws; a failed query contributes nothing.
    QCoro::Task<std::vector<RelatedObject>> related(K8sObject object, ResourceRef ref, CancelToken token = {});

    // ---- Building blocks
    // A GET for the API path with an already encoded query; carries Accept, the bearer
    // token when there is one, and a 60-second time-out.
    QCoro::Task<QNetworkRequest> makeRequest(QString path, std::optional<QByteArray> encodedQuery = {});
    // Sends under the send rule (one retry after 401; ClientError outside 200-299).
    QCoro::Task<HttpAnswer> send(RequestFactory factory, QByteArray verb = "GET", std::optional<QByteArray> body = {},
                                 CancelToken token = {});
    // The request podLogs sends: the log path, its query items, and a time-out of a day
    // while following (follow without previous), else 60 seconds.
    QCoro::Task<QNetworkRequest> logRequest(QString pod, QString namespaceName, LogOptions options);
    // The bearer token for a request made now (exec plugins run as needed).
    QCoro::Task<std::optional<QString>> bearerToken();
    // What a channel socket needs to reach this cluster: the base URL, a token looked up
    // afresh for every socket, the TLS configuration and the cluster's trust rules. It
    // refers to the client weakly: once the client is gone, the token lookup throws
    // CancellationError.
    [[nodiscard]] ChannelEndpoint channelEndpoint();

    // apiRoot, "/namespaces/<ns>" for a namespaced reference with a non-empty namespace,
    // then "/" and the plural.
    [[nodiscard]] static QString collectionPath(const ResourceRef& ref, const std::optional<QString>& namespaceName);
    [[nodiscard]] static QByteArray encodeQuery(const std::vector<QueryItem>& items) { return tolvik::encodeQuery(items); }

private:
    explicit K8sClient(std::unique_ptr<Private> d);

    // What one watch pass saw: the last resourceVersion of a decoded object, the Status
    // code of the last event when that event was an ERROR, and how many events it delivered.
    struct PassResult {
        std::optional<QString> lastResourceVersion;
        std::optional<std::int64_t> lastErrorCode;
        std::size_t events = 0;
    };

    [[nodiscard]] HttpTransport& transport() const;
    [[nodiscard]] Clock& clock() const;
    // After a 401: drops the user's cached plugin token (nothing without an exec plugin).
    void dropPluginToken() const;
    // A list answer decoded on the thread pool (a list of thousands of objects would
    // otherwise hold the main thread for a noticeable time). Throws JsonError.
    static QCoro::Task<ListResult> decodeListAnswer(QByteArray body);
    QCoro::Task<HttpAnswer> getCollection(ResourceRef ref, std::optional<QString> namespaceName,
                                          std::optional<QByteArray> query, CancelToken token);
    QCoro::Task<HttpAnswer> getPath(QString path, CancelToken token);
    QCoro::Task<void> performWrite(QByteArray verb, QString path, std::optional<QByteArray> contentType,
                                   std::optional<QByteArray> body, CancelToken token);
    // Fails with ClientError (status and at most 4096 bytes of body) outside 200-299.
    static QCoro::Task<void> checkStreamResponse(ReplyReader& reader, CancelToken token);
    QCoro::Task<std::vector<RelatedObject>> queryRelated(ResourceRef ref, std::optional<QString> namespaceName,
                                                         std::vector<QueryItem> query, RelatedObject::Relation relation,
                                                         std::string role, std::optional<K8sObject> servicesFor,
                                                         CancelToken token);

    static QCoro::Task<void> watchPass(std::shared_ptr<K8sClient> self, ResourceRef ref,
                                       std::optional<QString> namespaceName, std::optional<QString> resumePoint,
                                       Stream<WatchEvent>::Writer out, PassResult* result);
    static QCoro::Task<void> watchLoop(std::shared_ptr<K8sClient> self, ResourceRef ref,
                                       std::optional<QString> namespaceName, std::optional<QString> resourceVersion,
                                       Stream<WatchEvent>::Writer out);
    static QCoro::Task<void> logLoop(std::shared_ptr<K8sClient> self, QString pod, QString namespaceName,
                                     LogOptions options, Stream<QString>::Writer out);
    static QCoro::Task<void> drainInto(std::shared_ptr<K8sClient> self, QString node, Stream<DrainProgress>::Writer out);

    std::unique_ptr<Private> d;
};

} // namespace tolvik
