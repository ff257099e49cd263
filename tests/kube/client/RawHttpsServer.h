// RawHttpsServer: a tiny scripted HTTPS/1.1 server on 127.0.0.1 for wire-level tests of
// the transport (split chunks, invalid UTF-8, silent or cut connections, redirects).
// The end-to-end client tests use the local API server instead.
//
//   RawHttpsServer server;
//   server.setHandler([](const RawRequest& rq, RawConnection* c) { c->respond(200, "{}"); });
//   QUrl url = server.url("/api/v1/pods");
//
// Certificates come from the test CA (`caPem()`); the server certificate names 127.0.0.1
// and localhost.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QUrl>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QSslServer;
class QSslSocket;

namespace tolvik::test {

struct RawRequest {
    QByteArray method;
    QByteArray target;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int connection = 0;

    // Case-insensitive; empty when absent.
    [[nodiscard]] QByteArray header(const QByteArray& name) const;
    [[nodiscard]] bool hasHeader(const QByteArray& name) const;
};

class RawConnection : public QObject {
    Q_OBJECT
public:
    explicit RawConnection(QSslSocket* socket, int id);

    void respond(int status, const QByteArray& body, const QByteArray& contentType = "application/json",
                 const QList<std::pair<QByteArray, QByteArray>>& extraHeaders = {});
    // A chunked answer whose pieces are written and flushed one by one.
    void startChunked(int status, const QByteArray& contentType = "application/json");
    void chunk(const QByteArray& data);
    void endChunked();
    // Writes raw bytes as they are.
    void writeRaw(const QByteArray& bytes);
    void close();
    [[nodiscard]] bool isOpen() const;
    [[nodiscard]] int id() const { return m_id; }

    std::function<void(RawRequest)> onRequest;

private:
    void readMore();

    QPointer<QSslSocket> m_socket;
    QByteArray m_buffer;
    int m_id;
};

class RawHttpsServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const RawRequest&, RawConnection*)>;

    RawHttpsServer();
    ~RawHttpsServer() override;

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    [[nodiscard]] QUrl url(const QString& path = {}) const;
    [[nodiscard]] quint16 port() const;
    // The PEM of the CA that issued the server's certificate.
    [[nodiscard]] static QByteArray caPem();
    [[nodiscard]] const std::vector<RawRequest>& requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }
    [[nodiscard]] int connectionCount() const { return m_nextId - 1; }

private:
    void accept();

    QSslServer* m_server;
    Handler m_handler;
    std::vector<RawRequest> m_requests;
    int m_nextId = 1;
};

} // namespace tolvik::test
