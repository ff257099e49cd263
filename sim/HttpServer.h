// HttpServer: the HTTP/1.1 transport of the local API server, on the main event loop.
//
// It accepts plain TCP or TLS connections on 127.0.0.1, parses requests (keep-alive,
// Content-Length and chunked bodies, the raw request target kept), and hands each one to
// the handler with a Responder. A Responder answers once: a whole body, a chunked stream
// (watch, follow logs), or by giving the socket up to an upgrade handler (WebSocket).
// Requests on one connection are served one after the other.
//
//   HttpServer http;
//   http.setHandler([](HttpRequest& rq, ResponderPtr r) { r->send(200, "text/plain", "ok"); });
//   http.listenPlain();     // or listenTls(sslConfiguration)
//
// Ownership: the server owns its listener and connections; a Responder or stream held past
// its connection's end turns inert (isOpen() false) rather than dangling.
#pragma once

#include "sim/HttpTypes.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QSslConfiguration;
class QSslSocket;

namespace tolvik::sim {

class HttpConnection;

// How a stream misbehaves once it has written enough (fault injection).
struct StreamFault {
    enum class Action { Abort, Silence };
    Action action = Action::Abort;
    std::size_t afterEvents = 0;  // writes (one watch event or log line each); 0: no limit
    std::size_t afterBytes = 0;   // body bytes; 0: no limit
};

// A chunked response body. Writes are coalesced and flushed on the next event-loop turn.
class ResponseStream {
public:
    explicit ResponseStream(QPointer<HttpConnection> connection);
    ~ResponseStream();
    ResponseStream(const ResponseStream&) = delete;
    ResponseStream& operator=(const ResponseStream&) = delete;

    // Queues one piece of the body (one event or line); false once the stream is over.
    bool write(std::string_view data);
    void flush();
    // Ends the body cleanly (last chunk); the connection stays open for the next request.
    void finish();
    // Closes the connection after the data written so far, without ending the body.
    void abort();
    [[nodiscard]] bool isOpen() const;
    // Called once when the stream ends for any reason (finish, abort, peer gone).
    void onClosed(std::function<void()> callback);

    void setFault(const StreamFault& fault) { m_fault = fault; m_hasFault = true; }

private:
    friend class HttpConnection;
    friend class Responder;
    void connectionGone();
    void notifyClosed();

    QPointer<HttpConnection> m_connection;
    std::string m_pending;
    bool m_flushQueued = false;
    bool m_done = false;
    bool m_silenced = false;
    std::size_t m_events = 0;
    std::size_t m_bytes = 0;
    StreamFault m_fault;
    bool m_hasFault = false;
    std::function<void()> m_onClosed;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

using StreamPtr = std::shared_ptr<ResponseStream>;

// The socket of a request that asked to switch protocols, with any bytes that arrived
// after the request head. The receiver owns the socket from then on.
struct UpgradedSocket {
    QTcpSocket* socket = nullptr;
    std::string buffered;
};

class Responder {
public:
    explicit Responder(QPointer<HttpConnection> connection);
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    void send(int status, std::string_view contentType, std::string body,
              const std::vector<HttpHeader>& extraHeaders = {});
    StreamPtr startStream(int status, std::string_view contentType,
                          const std::vector<HttpHeader>& extraHeaders = {});
    // Gives the socket up; null socket when the connection is already gone.
    UpgradedSocket upgrade();
    // Closes the connection without any answer.
    void dropConnection();

    [[nodiscard]] bool answered() const { return m_answered; }
    [[nodiscard]] bool connectionOpen() const;
    void setStreamFault(const StreamFault& fault) { m_fault = fault; m_hasFault = true; }

private:
    QPointer<HttpConnection> m_connection;
    bool m_answered = false;
    StreamFault m_fault;
    bool m_hasFault = false;
};

using ResponderPtr = std::shared_ptr<Responder>;
using RequestHandler = std::function<void(HttpRequest&, const ResponderPtr&)>;

class HttpServer : public QObject {
    Q_OBJECT
public:
    explicit HttpServer(QObject* parent = nullptr);
    ~HttpServer() override;

    void setHandler(RequestHandler handler) { m_handler = std::move(handler); }
    // The path prefix every request must start with (servers behind a proxy path).
    void setPathPrefix(std::string prefix) { m_prefix = std::move(prefix); }
    [[nodiscard]] const std::string& pathPrefix() const { return m_prefix; }

    // Listens on 127.0.0.1 at `port` (0: ephemeral). False when the port is taken.
    bool listenPlain(quint16 port = 0);
    bool listenTls(const QSslConfiguration& configuration, quint16 port = 0);
    // Certificates of the CA that signs acceptable client certificates (PEM).
    void setClientCaPem(std::string pem) { m_clientCaPem = std::move(pem); }

    void close();
    [[nodiscard]] quint16 port() const;
    [[nodiscard]] bool isTls() const { return m_tls; }
    [[nodiscard]] std::size_t openConnections() const;
    // Drops every open connection (streams and idle keep-alive connections alike).
    void dropAllConnections();

private:
    friend class HttpConnection;
    void acceptPending();
    void adopt(QTcpSocket* socket);
    void dispatch(HttpRequest& request, const ResponderPtr& responder);
    std::string verifiedClientUser(QSslSocket* socket) const;

    RequestHandler m_handler;
    std::string m_prefix;
    std::string m_clientCaPem;
    QTcpServer* m_listener = nullptr;
    bool m_tls = false;
    std::uint64_t m_nextConnection = 1;
    std::uint64_t m_nextSequence = 1;
    std::vector<QPointer<HttpConnection>> m_connections;
};

} // namespace tolvik::sim
