#include "kube/client/HttpTransport.h"

#include "kube/client/ReplyReader.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <algorithm>
#include <utility>
#include <vector>

namespace tolvik {

namespace {

// Managers given up with deleteLater() whose deletion has not come yet.
std::vector<QNetworkAccessManager*>& retiring() {
    static std::vector<QNetworkAccessManager*> managers;
    return managers;
}

// Runs when the application object goes. A manager still waiting for its deferred
// deletion then would never get it (the event loop does not turn again), and its network
// thread would run on into the application's destruction, where Qt's TLS backends are
// already gone: warnings, then crashes at exit. Deleting it here stops that thread first.
void deleteRetiring() {
    for (QNetworkAccessManager* manager : std::exchange(retiring(), {})) delete manager;
}

// Deleted later: a reply of the manager may be emitting the signal that ended its owner.
// The application's end deletes it at the latest.
void retire(QNetworkAccessManager* manager) {
    static const bool registered = (qAddPostRoutine(deleteRetiring), true);
    (void)registered;
    retiring().push_back(manager);
    QObject::connect(manager, &QObject::destroyed, [manager] { std::erase(retiring(), manager); });
    manager->deleteLater();
}

} // namespace

HttpTransport::HttpTransport(TLSDelegate tls)
    : m_tls(std::move(tls)), m_sslConfiguration(m_tls.sslConfiguration()), m_fetcher(m_tls) {}

HttpTransport::~HttpTransport() {
    *m_alive = false;
    for (auto& s : m_streamManagers) retire(s.manager);
}

QNetworkAccessManager* HttpTransport::newManager() {
    auto* manager = new QNetworkAccessManager();
    manager->setAutoDeleteReplies(false);
    // Redirects stay on the same scheme, host and port (bearer tokens must not follow
    // them elsewhere); the request attribute below says so again for every request.
    manager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    m_tls.attach(manager);
    return manager;
}

void HttpTransport::prepare(QNetworkRequest& request) const {
    request.setSslConfiguration(m_sslConfiguration);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
}

QCoro::Task<HttpAnswer> HttpTransport::fetch(QNetworkRequest request, QByteArray verb, std::optional<QByteArray> body,
                                             CancelToken token) {
    token.throwIfCancelled();
    prepare(request);
    co_return co_await m_fetcher.fetch(std::move(request), std::move(verb), std::move(body), std::move(token));
}

QNetworkAccessManager* HttpTransport::acquireStreamManager() {
    auto it = std::find_if(m_streamManagers.begin(), m_streamManagers.end(),
                           [](const StreamManager& s) { return s.openStreams < kStreamsPerManager; });
    if (it == m_streamManagers.end()) {
        m_streamManagers.push_back({newManager(), 0});
        it = std::prev(m_streamManagers.end());
    }
    ++it->openStreams;
    return it->manager;
}

void HttpTransport::releaseStreamManager(QNetworkAccessManager* manager) {
    auto it = std::find_if(m_streamManagers.begin(), m_streamManagers.end(),
                           [manager](const StreamManager& s) { return s.manager == manager; });
    if (it == m_streamManagers.end()) return;
    --it->openStreams;
    // Keep one idle manager (and its connections) for the next stream; release the rest.
    const auto idle = std::count_if(m_streamManagers.begin(), m_streamManagers.end(),
                                    [](const StreamManager& s) { return s.openStreams == 0; });
    if (it->openStreams == 0 && idle > 1) {
        retire(it->manager);
        m_streamManagers.erase(it);
    }
}

QCoro::Task<std::unique_ptr<ReplyReader>> HttpTransport::openStream(QNetworkRequest request, CancelToken token) {
    token.throwIfCancelled();
    prepare(request);
    QNetworkAccessManager* manager = acquireStreamManager();
    QNetworkReply* raw = manager->get(request);
    // The stream's slot is given back when its reply is gone (finished or not).
    std::weak_ptr<bool> alive = m_alive;
    QObject::connect(raw, &QObject::destroyed, [this, alive, manager] {
        if (auto a = alive.lock(); a && *a) releaseStreamManager(manager);
    });
    auto reader = std::make_unique<ReplyReader>(raw);
    co_await reader->waitForHead(token);
    co_return reader;
}

} // namespace tolvik
