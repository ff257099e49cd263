/*
 * Starts a local API server for a test and hands out clients pointed at it. The constructor throws
 * if the server does not start; after that context() copies its URL and CA into a resolved
 * context, client() builds on that context, and requestsTo() filters the requests the server
 * recorded.
 */
#include "tests/client/SimCluster.h"

#include <stdexcept>

namespace tolvik::test {

SimCluster::SimCluster(sim::ServerOptions options) : m_server(std::make_unique<sim::ApiServer>(std::move(options))) {
    if (!m_server->start()) throw std::runtime_error("the local API server did not start");
}

sim::ServerOptions SimCluster::defaultOptions() {
    sim::ServerOptions options;
    options.controllers = false;
    return options;
}

ResolvedContext SimCluster::context(std::optional<QString> token) const {
    ResolvedContext context;
    context.name = QStringLiteral("sim");
    context.namespace_ = QStringLiteral("default");
    context.cluster.server = QString::fromStdString(m_server->urlText());
    context.cluster.certificateAuthorityPEM = QByteArray::fromStdString(m_server->caPem());
    context.user.token = std::move(token);
    return context;
}

std::shared_ptr<K8sClient> SimCluster::client(std::optional<QString> token, std::shared_ptr<Clock> clock) const {
    return K8sClient::create(context(std::move(token)), AuthResolver(), std::move(clock));
}

// An empty method matches every method, and path is matched as a prefix: "/api/v1/pods" also
// returns requests to "/api/v1/pods/x" and "/api/v1/pods?watch=1" if the recorded path holds the
// query.
std::vector<sim::HttpRequest> SimCluster::requestsTo(const std::string& method, const std::string& path) const {
    std::vector<sim::HttpRequest> out;
    for (const auto& r : m_server->requests()) {
        if ((method.empty() || r.method == method) && r.path.rfind(path, 0) == 0) out.push_back(r);
    }
    return out;
}

std::optional<std::string> headerOf(const sim::HttpRequest& request, std::string_view name) {
    if (const std::string* value = request.header(name)) return *value;
    return std::nullopt;
}

} // namespace tolvik::test
