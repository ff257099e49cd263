// ApiServer: the local, in-memory Kubernetes API server that tests and the demo run
// against, over HTTPS (or plain HTTP) and WebSocket on 127.0.0.1, in this process, on the
// main thread's event loop.
//
//   ApiServer server;                                    // TLS, token "test-token", controllers on
//   server.start();                                      // ephemeral port
//   QUrl url = server.url();                             // https://127.0.0.1:PORT[/prefix]
//   std::string ca = server.caPem();                     // trust anchor for the client
//   auto cert = server.issueClientCertificate("alice");  // client certificate + key (PEM)
//   server.put(json::parse(R"({"apiVersion":"v1","kind":"ConfigMap",...})"));
//   server.faults().script({"GET", "/api/v1/pods"}, {{.status = 500}});
//   for (const auto& r : server.requests()) ...          // every request, as sent
//
// The server owns everything it creates; destroying it closes every connection.
#pragma once

#include "sim/Faults.h"
#include "sim/HttpTypes.h"
#include "sim/Json.h"

#include <QObject>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvik::sim {

class ResourceRegistry;
class Store;
class ObjectService;
class WatchHub;
class LogService;
class MetricsService;
class Controllers;
class HttpServer;
class RestApi;
class ChannelServer;

struct ServerOptions {
    bool tls = true;
    quint16 port = 0;                 // 0: an ephemeral port
    std::string pathPrefix;           // e.g. "/k8s/clusters/c1"
    std::map<std::string, std::string> tokens = {{"test-token", "admin"}};  // bearer token -> user
    bool allowAnonymous = false;      // requests without credentials act as system:anonymous
    bool recordRequests = true;
    bool controllers = true;          // Deployments, ReplicaSets, DaemonSets, Jobs ... act
    bool systemNamespaces = true;     // default, kube-system, kube-public, kube-node-lease
    std::size_t historyLimit = 100000;                // watch history kept (events)
    std::chrono::milliseconds bookmarkInterval{60000};
    std::chrono::milliseconds watchTimeout{0};        // watches without timeoutSeconds (0: never end)
    std::chrono::milliseconds logInterval{1000};      // a followed log gains a line this often
    std::chrono::milliseconds podTerminationDelay{0};  // deleted pods stay Terminating this long
    std::chrono::milliseconds podStartDelay{0};       // new pods stay Pending/ContainerCreating this long
    std::chrono::milliseconds jobRunTime{1000};       // a Job's pod runs this long before it succeeds
    std::int64_t burstReplicas = 500;                 // pods a ReplicaSet's pass creates or deletes at most
    bool expiredWatchAsHttpStatus = false;            // a too-old watch gets HTTP 410 instead of an ERROR event
};

struct ClientCertificate {
    std::string certPem;
    std::string keyPem;
};

class ApiServer : public QObject {
    Q_OBJECT
public:
    explicit ApiServer(ServerOptions options = {}, QObject* parent = nullptr);
    ~ApiServer() override;

    // Listens on 127.0.0.1 and publishes the default/kubernetes Service (port 443 → this
    // server's port) with its endpoints; false when the port cannot be bound.
    bool start();
    void stop();

    [[nodiscard]] QUrl url() const;           // scheme, 127.0.0.1, port and path prefix
    [[nodiscard]] std::string urlText() const;
    [[nodiscard]] quint16 port() const;
    [[nodiscard]] const ServerOptions& options() const { return m_options; }
    // PEM of the CA that signed the server certificate (and client certificates).
    [[nodiscard]] const std::string& caPem() const;
    [[nodiscard]] const std::string& caKeyPem() const;
    // A client certificate for `user` (CN) in `groups` (O), signed by the CA.
    [[nodiscard]] ClientCertificate issueClientCertificate(const std::string& user,
                                                           const std::vector<std::string>& groups = {"system:masters"}) const;
    void addToken(const std::string& token, const std::string& user);
    void removeToken(const std::string& token);

    // ---- objects, bypassing HTTP ----
    // Stores the object as it is (created or replaced), with server metadata filled in.
    Json put(const Json& object, const std::string& manager = "tolvik-sim");
    // Creates through the API's create rules (defaults, validation); throws ApiError.
    Json create(const Json& object, const std::string& manager = "tolvik-sim");
    [[nodiscard]] std::optional<Json> get(const std::string& apiVersion, const std::string& kind,
                                          const std::string& ns, const std::string& name) const;
    // Changes a stored object in place; nullopt when it does not exist.
    std::optional<Json> modify(const std::string& apiVersion, const std::string& kind, const std::string& ns,
                               const std::string& name, const std::function<void(Json&)>& change);
    // Deletes as a DELETE request with default options would; false when absent.
    bool remove(const std::string& apiVersion, const std::string& kind, const std::string& ns,
                const std::string& name);
    [[nodiscard]] std::vector<Json> list(const std::string& apiVersion, const std::string& kind,
                                         const std::string& ns = {}) const;
    // Restarts a container of a stored pod as the kubelet does once the container exited
    // with `exitCode` for `reason` (none when empty): the run so far becomes
    // lastState.terminated, restartCount grows by one and the container runs again from now.
    // Its followed logs end and the log it wrote becomes the previous run's. nullopt when the
    // pod or the container's status is missing.
    std::optional<Json> restartContainer(const std::string& ns, const std::string& pod, const std::string& container,
                                         int exitCode, const std::string& reason);
    [[nodiscard]] std::uint64_t resourceVersion() const;
    // Drops the kept watch history, so every older resourceVersion is expired.
    void compactHistory();

    // ---- requests ----
    [[nodiscard]] const std::vector<HttpRequest>& requests() const { return m_requests; }
    [[nodiscard]] std::vector<HttpRequest> requestsTo(const std::string& method, const std::string& pathPrefix) const;
    void clearRequests() { m_requests.clear(); }

    // ---- faults and streams ----
    [[nodiscard]] Faults& faults() { return m_faults; }
    // Answers the requests whose scripted reply is held, in the order they came (an answer
    // to a connection that has gone meanwhile goes nowhere). Returns how many there were.
    std::size_t releaseHeldReplies();
    [[nodiscard]] std::size_t heldReplies() const { return m_held.size(); }
    // Ends every open watch cleanly; drops every connection.
    void finishWatches();
    void dropConnections();
    void sendBookmarks();
    [[nodiscard]] std::size_t activeWatches() const;

    // ---- parts ----
    [[nodiscard]] ResourceRegistry& registry();
    [[nodiscard]] Store& store();
    [[nodiscard]] ObjectService& objects();
    [[nodiscard]] LogService& logs();
    [[nodiscard]] MetricsService& metrics();
    [[nodiscard]] Controllers* controllers();
    [[nodiscard]] ChannelServer& channels();

private:
    bool listen();
    void publishApiService();
    void handle(HttpRequest& request, const std::shared_ptr<class Responder>& responder);
    bool authenticate(HttpRequest& request) const;
    const struct ResourceType* typeFor(const std::string& apiVersion, const std::string& kind) const;

    ServerOptions m_options;
    std::unique_ptr<ResourceRegistry> m_registry;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<ObjectService> m_objects;
    std::unique_ptr<WatchHub> m_watches;
    std::unique_ptr<LogService> m_logs;
    std::unique_ptr<MetricsService> m_metrics;
    std::unique_ptr<Controllers> m_controllers;
    std::unique_ptr<ChannelServer> m_channels;
    std::unique_ptr<RestApi> m_rest;
    HttpServer* m_http = nullptr;
    Faults m_faults;
    std::vector<std::function<void()>> m_held; // the answers of held replies
    std::vector<HttpRequest> m_requests;
};

} // namespace tolvik::sim
