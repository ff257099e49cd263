// SimThread: the local API server on a thread of its own, so that a benchmark's client
// (main thread) and server do not share an event loop.
//
//   SimThread sim;                                          // HTTPS, token "test-token"
//   sim.call([](sim::ApiServer& s) { s.put(object); });     // runs on the server's thread
//   auto client = K8sClient::create(sim.context(), AuthResolver());
#pragma once

#include "kube/auth/Kubeconfig.h"
#include "sim/ApiServer.h"

#include <QMetaObject>
#include <QThread>

#include <functional>
#include <future>
#include <memory>

namespace bench {

class SimThread : public QThread {
public:
    explicit SimThread(tolvik::sim::ServerOptions options = {}) : m_options(std::move(options)) {
        start();
        auto ready = m_ready.get_future();
        ready.wait();
    }
    ~SimThread() override {
        quit();
        wait();
    }

    // Runs `work` on the server's thread and waits for it to return.
    void call(const std::function<void(tolvik::sim::ApiServer&)>& work) {
        tolvik::sim::ApiServer* server = m_server;
        QMetaObject::invokeMethod(server, [server, &work] { work(*server); }, Qt::BlockingQueuedConnection);
    }

    [[nodiscard]] const std::string& urlText() const { return m_url; }
    [[nodiscard]] const std::string& caPem() const { return m_ca; }

    [[nodiscard]] tolvik::ResolvedContext context() const {
        tolvik::ResolvedContext c;
        c.name = QStringLiteral("bench");
        c.namespace_ = QStringLiteral("default");
        c.cluster.server = QString::fromStdString(m_url);
        c.cluster.certificateAuthorityPEM = QByteArray::fromStdString(m_ca);
        c.user.token = QStringLiteral("test-token");
        return c;
    }

protected:
    void run() override {
        tolvik::sim::ApiServer server(m_options);
        server.start();
        m_server = &server;
        m_url = server.urlText();
        m_ca = server.caPem();
        m_ready.set_value();
        exec();
        m_server = nullptr;
    }

private:
    tolvik::sim::ServerOptions m_options;
    tolvik::sim::ApiServer* m_server = nullptr;
    std::string m_url;
    std::string m_ca;
    std::promise<void> m_ready;
};

} // namespace bench
