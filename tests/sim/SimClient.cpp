/*
 * Sends HTTP/1.1 requests over Qt sockets and parses the answers by hand, on the calling thread.
 * Socket signals append bytes to a connection's buffer and run the parser, which sets flags such
 * as headDone, complete and closed. The blocking calls sit in spin(), which runs a nested event
 * loop until a condition on such state holds or time runs out. request() keeps one connection
 * between calls and must clear its parser state before writing, while stream() opens a separate
 * connection and has the parser copy its results into a StreamReply.
 */
#include "tests/sim/SimClient.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>

#include <charconv>
#include <stdexcept>

namespace tolvik::sim::test {

// One socket with an incremental HTTP/1.1 response parser.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    std::unique_ptr<QTcpSocket> socket;
    std::string buffer;
    bool closed = false;

    // Current response.
    int status = 0;
    std::map<std::string, std::string> headers;
    bool headDone = false;
    bool chunked = false;
    std::optional<std::size_t> length;
    std::string body;
    bool complete = false;
    StreamReply* stream = nullptr;

    // Takes ownership of the socket. The object must already be held by a shared_ptr, or
    // shared_from_this() throws. The handlers hold weak pointers, so a signal that comes after the
    // connection is gone does nothing.
    void attach(QTcpSocket* s) {
        socket.reset(s);
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        std::weak_ptr<Connection> weak = shared_from_this();
        QObject::connect(s, &QTcpSocket::readyRead, [weak] {
            if (auto c = weak.lock()) c->feed();
        });
        QObject::connect(s, &QTcpSocket::disconnected, [weak] {
            if (auto c = weak.lock()) {
                c->closed = true;
                // A stream that already ended keeps dropped at false, so a close after the last
                // chunk does not count as a lost connection.
                if (c->stream && !c->stream->ended) c->stream->dropped = true;
            }
        });
    }

    // Clears the state of one response but keeps buffer, closed and stream. A closed connection
    // therefore stays closed, and request() replaces it.
    void reset() {
        status = 0;
        headers.clear();
        headDone = false;
        chunked = false;
        length.reset();
        body.clear();
        complete = false;
    }

    void feed() {
        if (!socket) return;
        QByteArray data = socket->readAll();
        buffer.append(data.constData(), static_cast<std::size_t>(data.size()));
        parse();
    }

    // Resumable: when a part is still incomplete it returns and leaves the bytes in buffer, and
    // the next feed() tries again from the same place.
    void parse() {
        if (!headDone) {
            auto end = buffer.find("\r\n\r\n");
            if (end == std::string::npos) return;
            std::string head = buffer.substr(0, end);
            buffer.erase(0, end + 4);
            auto lineEnd = head.find("\r\n");
            std::string statusLine = head.substr(0, lineEnd);
            auto sp = statusLine.find(' ');
            // For "HTTP/1.1 200 OK" the first space is at 8, so the three characters from 9 give
            // 200.
            status = std::stoi(statusLine.substr(sp + 1, 3));
            // A head with a status line and no headers has no line break left, so pos starts at
            // the end and the loop is skipped.
            std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
            while (pos < head.size()) {
                auto e = head.find("\r\n", pos);
                if (e == std::string::npos) e = head.size();
                std::string line = head.substr(pos, e - pos);
                auto colon = line.find(':');
                if (colon != std::string::npos) {
                    std::string name = line.substr(0, colon);
                    // The cast to unsigned char is needed because tolower() is undefined for
                    // negative values. Lower-case names are what the lookups below and
                    // Reply::header() expect.
                    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                    std::string value = line.substr(colon + 1);
                    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
                    // A repeated header is joined into one value: "a" and then "b" become "a, b".
                    if (headers.count(name)) headers[name] += ", " + value;
                    else headers[name] = value;
                }
                pos = e + 2;
            }
            headDone = true;
            chunked = headers.count("transfer-encoding") && headers["transfer-encoding"].find("chunked") != std::string::npos;
            if (headers.count("content-length")) length = std::stoul(headers["content-length"]);
            // After 101 the bytes belong to another protocol, so they stay in buffer and are not
            // read as a body.
            if (status == 101) complete = true;
            if (stream) {
                stream->status = status;
                stream->headers = headers;
            }
        }
        if (complete) return;
        if (chunked) {
            while (true) {
                auto e = buffer.find("\r\n");
                if (e == std::string::npos) return;
                std::size_t size = 0;
                // Reads the hexadecimal size and stops at the first other character, so a chunk
                // extension after ';' is left out.
                std::from_chars(buffer.data(), buffer.data() + e, size, 16);
                if (size == 0) {
                    // The last chunk is "0\r\n\r\n": e is 1, so 5 bytes must be there before it is
                    // taken off.
                    if (buffer.size() < e + 4) return;
                    buffer.erase(0, e + 4);
                    complete = true;
                    if (stream) stream->ended = true;
                    return;
                }
                // Waits for the whole chunk with its closing line break. For "5\r\nhello\r\n", e
                // is 1 and 1 + 2 + 5 + 2 = 10 bytes are needed.
                if (buffer.size() < e + 2 + size + 2) return;
                std::string piece = buffer.substr(e + 2, size);
                body += piece;
                if (stream) stream->body += piece;
                buffer.erase(0, e + 2 + size + 2);
            }
        }
        std::size_t want = length.value_or(0);
        if (!length && !chunked) {
            // Neither: the body runs to the end of the connection (not used by the server).
            body += buffer;
            buffer.clear();
            return;
        }
        // A body of known length is handed over in one piece once it has fully arrived, also to a
        // stream. A length of 0 completes at once.
        if (buffer.size() >= want) {
            body += buffer.substr(0, want);
            buffer.erase(0, want);
            complete = true;
            if (stream) {
                stream->body = body;
                stream->ended = true;
            }
        }
    }
};

namespace {
// Returns whether the condition came true in time. It is tried once before any loop runs, then
// about every millisecond from a timer.
bool spin(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    if (done()) return true;
    QEventLoop loop;
    QTimer poll;
    // A condition that itself waits (a request) runs nested loops: never re-enter it from them,
    // and stop polling before the last look, which may run such a loop too.
    bool evaluating = false;
    bool finished = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (evaluating || finished) return;
        evaluating = true;
        finished = done();
        evaluating = false;
        if (finished) loop.quit();
    });
    poll.start(1);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(timeout);
    loop.exec();
    poll.stop();
    limit.stop();
    // The last look catches a condition that came true between the final poll and the time limit.
    return finished || done();
}
} // namespace

// Returns finished lines only: for "a\nb" the result is just "a", and "b" appears once its newline
// has arrived.
std::vector<std::string> StreamReply::lines() const {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        auto end = body.find('\n', start);
        if (end == std::string::npos) break;
        out.push_back(body.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::vector<Json> StreamReply::events() const {
    std::vector<Json> out;
    // Exceptions are turned off, so a line that is not JSON gives a discarded value and keeps its
    // place in the list.
    for (const auto& l : lines()) out.push_back(Json::parse(l, nullptr, false));
    return out;
}

bool StreamReply::waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    return spin(condition, timeout);
}

bool StreamReply::waitForLines(std::size_t count, std::chrono::milliseconds timeout) {
    return spin([&] { return lines().size() >= count; }, timeout);
}

bool StreamReply::waitForEnd(std::chrono::milliseconds timeout) {
    // A dropped connection also ends the wait, so a caller that needs a clean end must check ended
    // afterwards.
    return spin([&] { return ended || dropped; }, timeout);
}

void StreamReply::close() {
    if (m_connection && m_connection->socket) {
        // Detach before abort(), which can emit disconnected at once: the handler would then mark
        // this reply as dropped. It also leaves the connection without a pointer to a reply being
        // destroyed.
        m_connection->stream = nullptr;
        m_connection->socket->abort();
    }
    m_connection.reset();
}

SimClient::SimClient(ApiServer& server, ClientAuth auth) : m_server(server), m_auth(std::move(auth)) {}

SimClient::~SimClient() {
    disconnect();
}

void SimClient::disconnect() {
    if (m_connection && m_connection->socket) m_connection->socket->abort();
    m_connection.reset();
}

std::shared_ptr<Connection> SimClient::connect() {
    auto c = std::make_shared<Connection>();
    // Counted before the attempt, so a connection that fails is included in connectionsOpened().
    ++m_opened;
    if (m_server.options().tls) {
        auto* ssl = new QSslSocket();
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        // Replaces the default CA list, so the server's own CA is the one its certificate is
        // checked against.
        config.setCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(m_server.caPem()), QSsl::Pem));
        config.setPeerVerifyMode(QSslSocket::VerifyPeer);
        if (m_auth.certificate) {
            config.setLocalCertificate(
                QSslCertificate(QByteArray::fromStdString(m_auth.certificate->certPem), QSsl::Pem));
            config.setPrivateKey(QSslKey(QByteArray::fromStdString(m_auth.certificate->keyPem), QSsl::Ec, QSsl::Pem));
        }
        ssl->setSslConfiguration(config);
        ssl->setPeerVerifyName("127.0.0.1");
        c->attach(ssl);
        ssl->connectToHostEncrypted("127.0.0.1", m_server.port());
        // Falling back to the unconnected state also ends the wait, so a failed handshake is
        // reported without using up the ten seconds. The isEncrypted() check then tells the two
        // outcomes apart.
        if (!spin([ssl] { return ssl->isEncrypted() || ssl->state() == QAbstractSocket::UnconnectedState; },
                  std::chrono::seconds(10)) ||
            !ssl->isEncrypted()) {
            throw std::runtime_error("TLS connection to the local API server failed: " +
                                     ssl->errorString().toStdString());
        }
    } else {
        auto* tcp = new QTcpSocket();
        c->attach(tcp);
        tcp->connectToHost("127.0.0.1", m_server.port());
        if (!spin([tcp] { return tcp->state() == QAbstractSocket::ConnectedState; }, std::chrono::seconds(10)))
            throw std::runtime_error("connection to the local API server failed");
    }
    return c;
}

std::string SimClient::head(const std::string& method, const std::string& target, const std::string& body,
                            const std::vector<HttpHeader>& headers) const {
    std::string prefix = m_server.options().pathPrefix;
    std::string out = method + " " + prefix + target + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                      std::to_string(m_server.port()) + "\r\nUser-Agent: sim-tests/1.0\r\n";
    bool hasAuth = false;
    for (const auto& h : headers) {
        out += h.name + ": " + h.value + "\r\n";
        // A caller's own Authorization header, in whatever letter case, replaces the bearer token,
        // so a request never carries both.
        if (equalsIgnoreCase(h.name, "Authorization")) hasAuth = true;
    }
    if (!hasAuth && m_auth.token) out += "Authorization: Bearer " + *m_auth.token + "\r\n";
    // POST, PUT and PATCH state their length even when the body is empty, as "Content-Length: 0".
    // A GET or DELETE without a body sends no such header.
    if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH")
        out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += "\r\n";
    out += body;
    return out;
}

Reply SimClient::request(const std::string& method, const std::string& target, const std::string& body,
                         std::vector<HttpHeader> headers) {
    if (!m_connection || m_connection->closed || !m_connection->socket ||
        m_connection->socket->state() != QAbstractSocket::ConnectedState)
        m_connection = connect();
    // The local copy keeps the connection alive during the nested event loop, even if m_connection
    // changes meanwhile.
    auto c = m_connection;
    c->reset();
    std::string text = head(method, target, body, headers);
    c->socket->write(text.data(), static_cast<qint64>(text.size()));
    if (!spin([c] { return c->complete || c->closed; }, std::chrono::seconds(20)) || !c->complete) {
        Reply failed;
        failed.status = 0;
        // Status 0 stands for no complete answer. The connection is given up so that late bytes
        // cannot be taken for the answer to the next request.
        m_connection.reset();
        return failed;
    }
    Reply reply;
    reply.status = c->status;
    reply.headers = c->headers;
    reply.body = c->body;
    reply.chunked = c->chunked;
    if (reply.header("connection") == "close") m_connection.reset();
    return reply;
}

std::unique_ptr<StreamReply> SimClient::stream(const std::string& method, const std::string& target,
                                               std::vector<HttpHeader> headers) {
    auto c = connect();
    auto reply = std::make_unique<StreamReply>();
    // Set before the request is written, so the parser fills the reply from the first byte. The
    // pointer stays valid when the unique_ptr is returned, since the object itself does not move.
    c->stream = reply.get();
    reply->m_connection = c;
    std::string text = head(method, target, {}, headers);
    c->socket->write(text.data(), static_cast<qint64>(text.size()));
    // The result is not checked: without a response head in time, the reply is returned with
    // status 0.
    spin([c] { return c->headDone || c->closed; }, std::chrono::seconds(10));
    return reply;
}

} // namespace tolvik::sim::test
