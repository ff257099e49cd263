/*
 * Builds an in-process API server from a type registry, an object store and the services around
 * them, and answers HTTP requests through these parts. The constructor wires the parts in
 * dependency order, and start() has to bind the port before the default/kubernetes Service can be
 * published, because that Service names the real port. A request goes through authenticate(), then
 * the scripted faults, then RestApi. The put, create, modify and remove calls skip that path but
 * write through the same ObjectService and Store, so the controllers see those changes too.
 */
#include "sim/ApiServer.h"

#include "sim/Controllers.h"
#include "sim/HttpServer.h"
#include "sim/Logs.h"
#include "sim/Metrics.h"
#include "sim/Objects.h"
#include "sim/Resources.h"
#include "sim/RestApi.h"
#include "sim/Store.h"
#include "sim/Watches.h"
#include "sim/pki/CertFactory.h"
#include "sim/ws/ChannelServer.h"

#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTimer>

namespace tolvik::sim {

namespace {

// One CA and one server certificate per process: generating them is the slow part of a start.
struct Credentials {
    pki::Issued ca;
    pki::Issued server;
};

// The function-local static is built on the first call and kept until the process ends. The
// ApiServer constructor asks for the CA even when TLS is off, so the first server made pays for
// the key generation and later ones reuse the result.
const Credentials& credentials() {
    static const Credentials c = [] {
        Credentials out;
        out.ca = pki::CertFactory::makeCA("tolvik-sim-ca");
        pki::LeafOptions leaf;
        leaf.commonName = "kube-apiserver";
        leaf.dnsNames = {"localhost", "kubernetes", "kubernetes.default", "kubernetes.default.svc"};
        leaf.ipAddresses = {"127.0.0.1", "::1"};
        leaf.serverAuth = true;
        leaf.clientAuth = false;
        out.server = pki::CertFactory::issue(out.ca, leaf);
        return out;
    }();
    return c;
}

// Returns an empty text both for a missing header and for one of another scheme; authenticate()
// tells the two apart by looking at the header again. The scheme is matched without regard to
// case, and extra spaces before the token are dropped, so "bearer   abc" gives "abc".
std::string bearerToken(const HttpRequest& request) {
    const std::string* header = request.header("Authorization");
    if (!header) return {};
    if (header->size() < 7 || !equalsIgnoreCase(header->substr(0, 7), "Bearer ")) return {};
    std::string token = header->substr(7);
    while (!token.empty() && token.front() == ' ') token.erase(0, 1);
    return token;
}

} // namespace

ApiServer::ApiServer(ServerOptions options, QObject* parent)
    : QObject(parent),
      m_options(std::move(options)),
      m_registry(std::make_unique<ResourceRegistry>()),
      m_store(std::make_unique<Store>()) {
    m_store->setHistoryLimit(m_options.historyLimit);
    m_objects = std::make_unique<ObjectService>(*m_registry, *m_store);
    m_objects->setPodTerminationDelay(m_options.podTerminationDelay);
    m_watches = std::make_unique<WatchHub>(*m_store);
    m_watches->setBookmarkInterval(m_options.bookmarkInterval);
    m_watches->setDefaultTimeout(m_options.watchTimeout);
    m_watches->setExpiredAsHttpStatus(m_options.expiredWatchAsHttpStatus);
    m_logs = std::make_unique<LogService>(*m_store);
    m_logs->setFollowInterval(m_options.logInterval);
    m_metrics = std::make_unique<MetricsService>(*m_registry, *m_store);
    if (m_options.controllers) {
        ControllerOptions controllerOptions;
        controllerOptions.podStartDelay = m_options.podStartDelay;
        controllerOptions.jobRunTime = m_options.jobRunTime;
        controllerOptions.burstReplicas = m_options.burstReplicas;
        // The controllers publish this CA in each new namespace's kube-root-ca.crt ConfigMap, so
        // it must be the one that signed the server certificate.
        controllerOptions.caPem = credentials().ca.certPem;
        m_controllers = std::make_unique<Controllers>(*m_objects, controllerOptions);
    }
    RestServices services;
    services.registry = m_registry.get();
    services.store = m_store.get();
    services.objects = m_objects.get();
    services.watches = m_watches.get();
    services.logs = m_logs.get();
    services.metrics = m_metrics.get();
    services.faults = &m_faults;
    // Evaluated when asked, not here: with port 0 the real port is unknown until listen() has
    // bound the socket.
    services.serverAddress = [this] { return "127.0.0.1:" + std::to_string(port()); };
    m_channels = std::make_unique<ChannelServer>(*m_registry, *m_store, *m_logs, m_faults);
    services.channels = m_channels.get();
    m_rest = std::make_unique<RestApi>(services);
    m_http = new HttpServer(this);
    m_http->setPathPrefix(m_options.pathPrefix);
    m_http->setClientCaPem(credentials().ca.certPem);
    m_http->setHandler([this](HttpRequest& request, const ResponderPtr& responder) { handle(request, responder); });
    // The controllers, when enabled, have subscribed to the store by now, so these namespaces are
    // queued like later ones and get their default ServiceAccount and CA ConfigMap.
    if (m_options.systemNamespaces) {
        for (const char* ns : {"default", "kube-system", "kube-public", "kube-node-lease"})
            put({{"apiVersion", "v1"}, {"kind", "Namespace"}, {"metadata", {{"name", ns}}}});
    }
}

ApiServer::~ApiServer() {
    // The HttpServer is a QObject child, so it is deleted only after this class's members are
    // gone, while its handler still uses them. Closing it first stops requests from reaching
    // destroyed parts.
    if (m_http) m_http->close();
    // ChannelServer holds a reference to m_faults, which is declared later and therefore destroyed
    // earlier. Resetting the channels here ends them while the faults still exist.
    m_channels.reset();
}

// The order matters: publishApiService() writes port() into the Service and its endpoints, and an
// ephemeral port is known only after listen(). When binding fails nothing is published.
bool ApiServer::start() {
    if (!listen()) return false;
    publishApiService();
    return true;
}

bool ApiServer::listen() {
    if (!m_options.tls) return m_http->listenPlain(m_options.port);
    const Credentials& c = credentials();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(QSslCertificate(QByteArray::fromStdString(c.server.certPem), QSsl::Pem));
    config.setPrivateKey(QSslKey(QByteArray::fromStdString(c.server.keyPem), QSsl::Ec, QSsl::Pem));
    config.setCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(c.ca.certPem), QSsl::Pem));
    // QueryPeer asks the client for a certificate but lets the handshake go on without one, so
    // clients that use bearer tokens or no credentials can still connect over TLS.
    config.setPeerVerifyMode(QSslSocket::QueryPeer);
    config.setAllowedNextProtocols({QByteArrayLiteral("http/1.1")});
    return m_http->listenTls(config, m_options.port);
}

void ApiServer::publishApiService() {
    // Without the default namespace there is nowhere to put the three objects. That is the case
    // when systemNamespaces is off, or when the namespace was removed before start().
    if (!m_options.systemNamespaces || !get("v1", "Namespace", "", "default")) return;
    const std::string manager = "kube-apiserver";
    const int target = port();
    // The Service has no selector, so the endpoints controller leaves its Endpoints and
    // EndpointSlice alone and the two written below stay as they are. A client that follows port
    // 443 ends up at the port this server listens on.
    put({{"apiVersion", "v1"},
         {"kind", "Service"},
         {"metadata", {{"name", "kubernetes"}, {"namespace", "default"},
                       {"labels", {{"component", "apiserver"}, {"provider", "kubernetes"}}}}},
         {"spec", {{"type", "ClusterIP"},
                   {"clusterIP", "10.96.0.1"},
                   {"clusterIPs", Json::array({"10.96.0.1"})},
                   {"ports", Json::array({{{"name", "https"}, {"port", 443}, {"protocol", "TCP"}, {"targetPort", target}}})}}}},
        manager);
    Json ports = Json::array({{{"name", "https"}, {"port", target}, {"protocol", "TCP"}}});
    put({{"apiVersion", "v1"},
         {"kind", "Endpoints"},
         {"metadata", {{"name", "kubernetes"}, {"namespace", "default"},
                       {"labels", {{"endpointslice.kubernetes.io/skip-mirror", "true"}}}}},
         {"subsets", Json::array({{{"addresses", Json::array({{{"ip", "127.0.0.1"}}})}, {"ports", ports}}})}},
        manager);
    put({{"apiVersion", "discovery.k8s.io/v1"},
         {"kind", "EndpointSlice"},
         {"metadata", {{"name", "kubernetes"}, {"namespace", "default"},
                       {"labels", {{"kubernetes.io/service-name", "kubernetes"}}}}},
         {"addressType", "IPv4"},
         {"endpoints", Json::array({{{"addresses", Json::array({"127.0.0.1"})},
                                     {"conditions", {{"ready", true}, {"serving", true}, {"terminating", false}}}}})},
         {"ports", ports}},
        manager);
}

void ApiServer::stop() {
    m_http->close();
}

QUrl ApiServer::url() const {
    return QUrl(QString::fromStdString(urlText()));
}

// Contains the port that is bound at the moment of the call, so with an ephemeral port it is of
// use only after start() has succeeded.
std::string ApiServer::urlText() const {
    return std::string(m_options.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port()) +
           m_options.pathPrefix;
}

quint16 ApiServer::port() const {
    return m_http->port();
}

const std::string& ApiServer::caPem() const {
    return credentials().ca.certPem;
}

const std::string& ApiServer::caKeyPem() const {
    return credentials().ca.keyPem;
}

// Signed by the CA that the whole process shares and that every ApiServer hands to its HttpServer
// as the client CA, so one certificate fits all servers of the process.
ClientCertificate ApiServer::issueClientCertificate(const std::string& user,
                                                    const std::vector<std::string>& groups) const {
    pki::LeafOptions leaf;
    leaf.commonName = user;
    leaf.organizations = groups;
    leaf.serverAuth = false;
    leaf.clientAuth = true;
    auto issued = pki::CertFactory::issue(credentials().ca, leaf);
    return {issued.certPem, issued.keyPem};
}

// authenticate() reads this map on each request, so the change counts from the next request on.
// Adding a token that is already known gives it to the new user.
void ApiServer::addToken(const std::string& token, const std::string& user) {
    m_options.tokens[token] = user;
}

void ApiServer::removeToken(const std::string& token) {
    m_options.tokens.erase(token);
}

bool ApiServer::authenticate(HttpRequest& request) const {
    // Client certificates are tried first, then bearer tokens, as the API server's chain does.
    if (!request.clientCertificateUser.empty()) {
        request.user = request.clientCertificateUser;
        request.groups = {"system:authenticated"};
        return true;
    }
    std::string token = bearerToken(request);
    if (!token.empty()) {
        auto it = m_options.tokens.find(token);
        // A wrong token is a failed login, not a missing one, so it is refused even when anonymous
        // access is allowed.
        if (it == m_options.tokens.end()) return false;
        request.user = it->second;
        request.groups = {"system:authenticated"};
        return true;
    }
    // Reached when the header is there but holds no usable bearer token, such as a Basic login. It
    // is refused too; only a request without the header may fall through to anonymous.
    if (request.header("Authorization")) return false;
    if (m_options.allowAnonymous) {
        request.user = "system:anonymous";
        request.groups = {"system:unauthenticated"};
        return true;
    }
    return false;
}

void ApiServer::handle(HttpRequest& request, const ResponderPtr& responder) {
    // Done before recording, so the kept copy carries the user and groups that were found.
    // Requests that fail here are recorded as well.
    bool authenticated = authenticate(request);
    if (m_options.recordRequests) m_requests.push_back(request);
    // A scripted reply comes before the 401 check, so a fault can also be played to a client
    // without valid credentials.
    if (auto reply = m_faults.takeReply(request)) {
        // The answer may run long after this call returns, so it captures copies of the request
        // and the reply and shares the responder. The login result is captured too: a token
        // removed during the delay does not change the outcome.
        auto answer = [this, reply = *reply, request, responder, authenticated]() mutable {
            if (reply.dropConnection) {
                responder->dropConnection();
                return;
            }
            // Status 0 means that the script sets no answer of its own: the request is served
            // normally, only later if it was delayed or held.
            if (reply.status == 0) {
                if (!authenticated) {
                    Json status = ApiError(401, "Unauthorized", "Unauthorized").status();
                    responder->send(401, "application/json", status.dump());
                    return;
                }
                m_rest->handle(request, responder);
                return;
            }
            responder->send(reply.status, reply.contentType, reply.body, reply.headers);
        };
        std::function<void()> deliver = std::move(answer);
        // Instead of answering, the delivery now parks the answer in m_held. With a delay as well,
        // the reply joins the held ones only once the delay has passed, so heldReplies() does not
        // count it before that.
        if (reply->held) deliver = [this, answer = std::move(deliver)] { m_held.push_back(answer); };
        if (reply->delay.count() > 0) {
            // Passing this as the context drops the timer when the server is destroyed, so the
            // answer cannot run on a dead object.
            QTimer::singleShot(reply->delay, this, std::move(deliver));
        } else {
            deliver();
        }
        return;
    }
    if (!authenticated) {
        Json status = ApiError(401, "Unauthorized", "Unauthorized").status();
        responder->send(401, "application/json", status.dump());
        return;
    }
    m_rest->handle(request, responder);
}

std::size_t ApiServer::releaseHeldReplies() {
    // The list is emptied before the answers run, so a reply that becomes held meanwhile goes into
    // the fresh list and does not disturb the loop.
    std::vector<std::function<void()>> held = std::exchange(m_held, {});
    for (std::function<void()>& answer : held) answer();
    return held.size();
}

// Throws for an unknown type, so the accessors below that return nullopt or false do so only for
// objects that are missing, not for a mistyped kind.
const ResourceType* ApiServer::typeFor(const std::string& apiVersion, const std::string& kind) const {
    const ResourceType* type = m_registry->findKind(apiVersion, kind);
    if (!type) throw ApiError::badRequest("no type is served for " + apiVersion + " " + kind);
    return type;
}

Json ApiServer::put(const Json& object, const std::string& manager) {
    const ResourceType* type = typeFor(str(object, {"apiVersion"}), str(object, {"kind"}));
    Json copy = object;
    // A namespaced object without a namespace lands in "default", as a client's would. create()
    // does no such filling in and passes on the namespace as given, even when empty.
    if (type->namespaced && str(copy, {"metadata", "namespace"}).empty())
        ensure(copy, {"metadata"})["namespace"] = "default";
    return m_objects->save(*type, std::move(copy), manager)->json();
}

Json ApiServer::create(const Json& object, const std::string& manager) {
    const ResourceType* type = typeFor(str(object, {"apiVersion"}), str(object, {"kind"}));
    WriteOptions options;
    options.manager = manager;
    return m_objects->create(*type, str(object, {"metadata", "namespace"}), object, options)->json();
}

std::optional<Json> ApiServer::get(const std::string& apiVersion, const std::string& kind, const std::string& ns,
                                   const std::string& name) const {
    const ResourceType* type = typeFor(apiVersion, kind);
    ObjectPtr o = m_store->get(*type, ns, name);
    if (!o) return std::nullopt;
    return o->json();
}

std::optional<Json> ApiServer::modify(const std::string& apiVersion, const std::string& kind, const std::string& ns,
                                      const std::string& name, const std::function<void(Json&)>& change) {
    const ResourceType* type = typeFor(apiVersion, kind);
    ObjectPtr o = m_store->get(*type, ns, name);
    if (!o) return std::nullopt;
    // The change works on a copy, so other holders of the stored object see no half-made edit, and
    // a change that throws leaves the store as it was.
    Json copy = o->json();
    change(copy);
    return m_objects->save(*type, std::move(copy), "tolvik-sim")->json();
}

std::optional<Json> ApiServer::restartContainer(const std::string& ns, const std::string& pod,
                                                const std::string& container, int exitCode, const std::string& reason) {
    const std::optional<Json> current = get("v1", "Pod", ns, pod);
    if (!current) return std::nullopt;
    const Json* statuses = nullptr;
    if (const Json* status = at(*current, {"status"}); status && status->contains("containerStatuses"))
        statuses = &status->at("containerStatuses");
    if (!statuses || !statuses->is_array()) return std::nullopt;
    std::size_t index = 0;
    while (index < statuses->size() && str((*statuses)[index], {"name"}) != container) ++index;
    if (index == statuses->size()) return std::nullopt;
    // The index found above still fits inside modify(), because both reads happen in this one call
    // on the same thread, with no return to the event loop between them.
    return modify("v1", "Pod", ns, pod, [&](Json& p) {
        Json& status = p["status"]["containerStatuses"][index];
        const std::string now = nowRfc3339();
        // Built before the state is overwritten, since the start time of the ended run is read
        // from state.running. A container that was not running has none, and the current time
        // stands in.
        Json terminated = {{"exitCode", exitCode},
                           {"startedAt", str(status, {"state", "running", "startedAt"}, now)},
                           {"finishedAt", now}};
        if (!reason.empty()) terminated["reason"] = reason;
        if (status.contains("containerID")) terminated["containerID"] = status["containerID"];
        status["lastState"] = {{"terminated", terminated}};
        status["restartCount"] = integer(status, {"restartCount"}) + 1;
        status["state"] = {{"running", {{"startedAt", now}}}};
        status["ready"] = true;
        status["started"] = true;
    });
}

bool ApiServer::remove(const std::string& apiVersion, const std::string& kind, const std::string& ns,
                       const std::string& name) {
    const ResourceType* type = typeFor(apiVersion, kind);
    // Only the deletion is guarded: any ApiError from it becomes false, while the type lookup
    // above still throws for a kind that is not served.
    try {
        m_objects->remove(*type, ns, name, {});
        return true;
    } catch (const ApiError&) {
        return false;
    }
}

std::vector<Json> ApiServer::list(const std::string& apiVersion, const std::string& kind, const std::string& ns) const {
    const ResourceType* type = typeFor(apiVersion, kind);
    std::vector<Json> out;
    for (const auto& o : m_store->list(*type, ns)) out.push_back(o->json());
    return out;
}

std::uint64_t ApiServer::resourceVersion() const {
    return m_store->resourceVersion();
}

void ApiServer::compactHistory() {
    m_store->compact();
}

// An empty method matches every method, and the path must begin with the prefix, so "/api/v1/pods"
// also finds "/api/v1/pods/web". The result holds copies and survives clearRequests().
std::vector<HttpRequest> ApiServer::requestsTo(const std::string& method, const std::string& pathPrefix) const {
    std::vector<HttpRequest> out;
    for (const auto& r : m_requests)
        if ((method.empty() || r.method == method) && r.path.rfind(pathPrefix, 0) == 0) out.push_back(r);
    return out;
}

void ApiServer::finishWatches() {
    m_watches->finishAll();
}

void ApiServer::dropConnections() {
    m_http->dropAllConnections();
}

void ApiServer::sendBookmarks() {
    m_watches->sendBookmarks();
}

std::size_t ApiServer::activeWatches() const {
    return m_watches->activeWatches();
}

ResourceRegistry& ApiServer::registry() {
    return *m_registry;
}

Store& ApiServer::store() {
    return *m_store;
}

ObjectService& ApiServer::objects() {
    return *m_objects;
}

LogService& ApiServer::logs() {
    return *m_logs;
}

MetricsService& ApiServer::metrics() {
    return *m_metrics;
}

// Null when the server was built with controllers turned off, so callers have to check it.
Controllers* ApiServer::controllers() {
    return m_controllers.get();
}

ChannelServer& ApiServer::channels() {
    return *m_channels;
}

} // namespace tolvik::sim
