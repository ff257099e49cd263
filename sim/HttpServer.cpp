/*
 * Serves HTTP/1.1 on the loopback address, plain or over TLS, and gives each parsed request to one
 * handler. Bytes read collect in the connection's m_buffer, parse() cuts out one request at a
 * time, dispatch() strips the path prefix, and the handler answers through a Responder, at most
 * once. Answers and stream chunks queue in m_outgoing, from which pump() feeds the socket. m_busy,
 * m_streaming and m_upgraded hold parse() back until the current answer ends, which keeps
 * pipelined answers in order. Connection, stream and responder refer to each other weakly, since
 * any of them may go first.
 */
#include "sim/HttpServer.h"

#include <QDateTime>
#include <QLocale>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUuid>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <charconv>
#include <deque>

namespace tolvik::sim {

namespace {
// 1 MiB: once more than this has arrived without the blank line that ends a head, parse() answers
// 431.
constexpr std::size_t kMaxHead = 1 << 20;
// A stream with this much pending is flushed at once instead of on the next turn of the event
// loop.
constexpr std::size_t kFlushThreshold = 256 * 1024;
// Answers go to the socket in pieces of this size, and only while the socket holds fewer
// unsent bytes than the window: one write of many megabytes makes the TLS layer grow and
// copy its buffers over and over.
constexpr std::size_t kWritePiece = 64 * 1024;
// 128 KiB. pump() checks it before each piece, so a plain socket can end up holding just under 192
// KiB.
constexpr qint64 kWriteWindow = 2 * static_cast<qint64>(kWritePiece);

// The C locale keeps day and month names English, as HTTP dates require, whatever the system
// language. The time is taken in UTC because "GMT" is a fixed text here.
std::string httpDate() {
    return QLocale::c()
        .toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"))
        .toStdString();
}

std::string trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return std::string(s.substr(b, e - b));
}

// Lower-case digits without a prefix, as a chunk size line needs: 255 gives "ff". A 64-bit value
// has at most 16 digits, so the buffer suffices and the error code can be ignored.
std::string hex(std::size_t n) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n, 16);
    (void)ec;
    return std::string(buf, end);
}
} // namespace

// One accepted connection: parses requests and writes the answers in order.
class HttpConnection : public QObject {
public:
    HttpConnection(HttpServer* server, QTcpSocket* socket, std::uint64_t id, bool tls, std::string clientUser)
        : m_server(server), m_socket(socket), m_id(id), m_tls(tls), m_clientUser(std::move(clientUser)) {
        // As a child the socket is deleted with the connection; giveUp() undoes this before
        // handing it on.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this] { pump(); });
        // unsent() also counts encrypted bytes, so with TLS the window can open again when these
        // leave, not only when plain bytes are taken up.
        if (auto* ssl = qobject_cast<QSslSocket*>(socket))
            connect(ssl, &QSslSocket::encryptedBytesWritten, this, [this] { pump(); });
        connect(socket, &QTcpSocket::disconnected, this, [this] { onGone(); });
        // A remote close reported while the socket is still connected is left to the disconnected
        // signal; other errors end the connection here.
        connect(socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            if (error != QAbstractSocket::RemoteHostClosedError || m_socket->state() != QAbstractSocket::ConnectedState)
                onGone();
        });
    }

    // Covers a connection deleted without onGone(), for instance as a child of the server. After
    // onGone() the pointer is empty and nothing is reported twice.
    ~HttpConnection() override {
        if (auto stream = m_stream.lock()) stream->connectionGone();
    }

    // Bytes may have arrived before readyRead was connected, and no signal would come for them
    // again.
    void start() {
        if (m_socket->bytesAvailable() > 0) onReadyRead();
    }

    // Queues bytes behind everything written before; they reach the socket piece by piece.
    void writeRaw(std::string data) {
        if (data.empty() || !connected()) return;
        m_outgoing.push_back(std::move(data));
        pump();
    }

    std::string head(int status, std::string_view contentType, const std::vector<HttpHeader>& extra,
                     std::optional<std::size_t> length) {
        std::string h;
        h.reserve(256);
        h += "HTTP/1.1 ";
        h += std::to_string(status);
        h += ' ';
        h += reasonPhrase(status);
        h += "\r\nAudit-Id: ";
        h += QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        h += "\r\nCache-Control: no-cache, private\r\n";
        if (!contentType.empty()) {
            h += "Content-Type: ";
            h += contentType;
            h += "\r\n";
        }
        h += "Date: " + httpDate() + "\r\n";
        for (const auto& e : extra) h += e.name + ": " + e.value + "\r\n";
        // Without a length the body is chunked, because the client must see where it ends on a
        // connection that stays open.
        if (length) {
            h += "Content-Length: " + std::to_string(*length) + "\r\n";
        } else {
            h += "Transfer-Encoding: chunked\r\n";
        }
        // m_closeAfter must be settled before the head is built: parse() sets it before
        // dispatching, fail() before calling head().
        if (m_closeAfter) h += "Connection: close\r\n";
        h += "\r\n";
        return h;
    }

    void sendWhole(int status, std::string_view contentType, std::string body, const std::vector<HttpHeader>& extra) {
        // A HEAD answer still states the length the body would have, but sends none. The size is
        // read before the body is moved away.
        writeRaw(head(status, contentType, extra, body.size()));
        if (m_requestMethod != "HEAD") writeRaw(std::move(body));
        responseDone();
    }

    void beginStream(int status, std::string_view contentType, const std::vector<HttpHeader>& extra,
                     const StreamPtr& stream) {
        writeRaw(head(status, contentType, extra, std::nullopt));
        // Sends the head right away, so the client sees the stream open even if no event follows
        // for a long time.
        m_socket->flush();
        m_stream = stream;
        m_streaming = true;
    }

    // "hello" becomes "5", CRLF, "hello", CRLF. Empty data must not get through, since a chunk of
    // size 0 ends the body.
    void streamChunk(std::string_view data) {
        if (data.empty()) return;
        std::string out = hex(data.size());
        out.reserve(out.size() + data.size() + 4);
        out += "\r\n";
        out.append(data.data(), data.size());
        out += "\r\n";
        writeRaw(std::move(out));
    }

    // Writes the closing chunk, then lets go of the stream, so a later loss of the connection is
    // no longer reported to it.
    void streamFinished() {
        writeRaw("0\r\n\r\n");
        m_stream.reset();
        m_streaming = false;
        responseDone();
    }

    // Queued data is thrown away. abort() can already reach onGone() through the disconnected
    // signal; m_gone makes the second call do nothing.
    void abortConnection() {
        m_outgoing.clear();
        if (m_socket) m_socket->abort();
        onGone();
    }

    // Ends the connection after what is already queued (a body cut short, not a lost one).
    void closeAfterPending() {
        // No closing chunk is written, so the client can tell that the body was cut. The second
        // flag makes pump() wait for the socket to drain, as onGone() then deletes it.
        m_closeWhenWritten = true;
        m_goneWhenWritten = true;
        pump();
    }

    // Hands the socket to the caller, who then owns it, and retires this connection. The result is
    // empty if the socket was already given away.
    UpgradedSocket giveUp() {
        UpgradedSocket up;
        if (!m_socket) return up;
        // What is still queued goes first, in order, before the socket changes hands.
        for (std::string& data : m_outgoing) {
            // Only the first queued string can be partly written, so the offset counts once and is
            // then zero.
            m_socket->write(data.data() + m_outgoingOffset, static_cast<qint64>(data.size() - m_outgoingOffset));
            m_outgoingOffset = 0;
        }
        m_outgoing.clear();
        // Otherwise onReadyRead() would go on taking bytes meant for the new owner.
        disconnect(m_socket, nullptr, this, nullptr);
        m_socket->setParent(nullptr);
        up.socket = m_socket;
        // The client may have sent bytes right behind the upgrade request; they were already read
        // and must travel with the socket.
        up.buffered = std::move(m_buffer);
        m_buffer.clear();
        m_socket = nullptr;
        m_upgraded = true;
        // Deferred, because the handler may upgrade from inside parse(), whose loop still looks at
        // m_upgraded and m_socket afterwards.
        deleteLater();
        return up;
    }

    std::uint64_t id() const { return m_id; }

private:
    bool connected() const { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }

    // Bytes the socket holds and has not sent yet (for TLS, before and after encryption).
    qint64 unsent() const {
        qint64 n = m_socket->bytesToWrite();
        if (auto* ssl = qobject_cast<QSslSocket*>(m_socket)) n += ssl->encryptedBytesToWrite();
        return n;
    }

    // Hands queued bytes to the socket while it holds less than the window; runs again
    // whenever the socket has sent some. Closes the connection once all is handed over
    // when that was asked for.
    void pump() {
        // A socket may report progress from inside a write or flush: one pass at a time.
        if (!m_socket || m_pumping) return;
        m_pumping = true;
        // With an idle socket that sends nothing meanwhile, a 150000-byte string goes out as 65536
        // and 65536 bytes. The window is then full, and the last 18928 follow once a signal
        // reports progress.
        while (!m_outgoing.empty() && connected() && unsent() < kWriteWindow) {
            const std::string& front = m_outgoing.front();
            const std::size_t n = std::min(kWritePiece, front.size() - m_outgoingOffset);
            m_socket->write(front.data() + m_outgoingOffset, static_cast<qint64>(n));
            m_outgoingOffset += n;
            if (m_outgoingOffset == front.size()) {
                m_outgoing.pop_front();
                m_outgoingOffset = 0;
            }
        }
        m_pumping = false;
        if (!m_closeWhenWritten || m_closing) return;
        // With the peer gone the queue can never be sent; dropping it lets the close go ahead.
        if (!connected()) {
            m_outgoing.clear();
        } else if (!m_outgoing.empty() || (m_goneWhenWritten && unsent() > 0)) {
            return; // the connection ends once the socket has sent it all: deleting it drops what it holds
        }
        // Set before flush() and disconnectFromHost(), which can signal back into pump() and would
        // start the close again.
        m_closing = true;
        m_socket->flush();
        m_socket->disconnectFromHost();
        if (m_goneWhenWritten) onGone();
    }

    // Closes the connection once everything queued has been handed to the socket.
    void closeWhenWritten() {
        m_closeWhenWritten = true;
        pump();
    }

    // Reached from several signals and calls, but acts once. The stream is released before it is
    // told, and deletion is deferred because the caller may be a signal of the socket being
    // deleted.
    void onGone() {
        if (m_gone) return;
        m_gone = true;
        if (auto stream = m_stream.lock()) {
            m_stream.reset();
            stream->connectionGone();
        }
        deleteLater();
    }

    // When the handler answers inside dispatch(), the loop in parse() goes on by itself. The timer
    // serves answers given later, and keeps parse() from being entered recursively from within a
    // send.
    void responseDone() {
        m_busy = false;
        if (m_closeAfter) {
            closeWhenWritten();
            return;
        }
        // Serve a request that is already waiting, on the next turn of the loop.
        if (!m_buffer.empty()) {
            QPointer<HttpConnection> self(this);
            QTimer::singleShot(0, this, [self] {
                if (self) self->parse();
            });
        }
    }

    void onReadyRead() {
        if (!m_socket) return;
        QByteArray data = m_socket->readAll();
        m_buffer.append(data.constData(), static_cast<std::size_t>(data.size()));
        parse();
    }

    // Ends the connection after an unreadable request, since the start of the next one is unknown.
    // m_busy stays true so nothing more is parsed. Clearing m_buffer invalidates the views parse()
    // holds into it, so callers must return at once.
    void fail(int status) {
        m_closeAfter = true;
        std::string body = std::string(reasonPhrase(status));
        writeRaw(head(status, "text/plain; charset=utf-8", {}, body.size()) + body);
        closeWhenWritten();
        m_buffer.clear();
        m_busy = true;
    }

    // Returns true when a whole chunked body was decoded from m_buffer at `pos`.
    bool decodeChunked(std::size_t pos, std::string& body, std::size_t& consumed) {
        // False means more bytes are needed; m_buffer is untouched and decoding starts over on the
        // next read. For "5", "hello", "0" and an empty line, each ended by CRLF, pos goes 3, 10,
        // 13, and consumed is 15.
        body.clear();
        while (true) {
            auto lineEnd = m_buffer.find("\r\n", pos);
            if (lineEnd == std::string::npos) return false;
            std::string sizeText = m_buffer.substr(pos, lineEnd - pos);
            // Chunk extensions after a semicolon are ignored.
            auto semi = sizeText.find(';');
            if (semi != std::string::npos) sizeText.resize(semi);
            std::size_t size = 0;
            auto [p, ec] = std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size, 16);
            (void)p;
            if (ec != std::errc()) {
                size = 0;
            }
            pos = lineEnd + 2;
            if (size == 0) {
                // Trailers end with an empty line.
                while (true) {
                    auto end = m_buffer.find("\r\n", pos);
                    if (end == std::string::npos) return false;
                    bool empty = end == pos;
                    pos = end + 2;
                    if (empty) break;
                }
                consumed = pos;
                return true;
            }
            // The 2 is the CRLF behind the chunk's data, which must have arrived too.
            if (m_buffer.size() < pos + size + 2) return false;
            body.append(m_buffer, pos, size);
            pos += size + 2;
        }
    }

    void parse() {
        // Runs once per complete request. An incomplete one returns without consuming anything,
        // and its head is parsed again when more bytes come.
        while (!m_busy && !m_streaming && !m_upgraded && m_socket) {
            auto headEnd = m_buffer.find("\r\n\r\n");
            if (headEnd == std::string::npos) {
                if (m_buffer.size() > kMaxHead) fail(431);
                return;
            }
            HttpRequest request;
            // These views point into m_buffer and hold only until the erase below, so whatever
            // outlives it is copied into the request.
            std::string_view headText(m_buffer.data(), headEnd);
            auto firstEnd = headText.find("\r\n");
            std::string_view requestLine = headText.substr(0, firstEnd);
            auto sp1 = requestLine.find(' ');
            // Splitting at the first and last space leaves any spaces between them in the target.
            // A line with no space or just one gets 400.
            auto sp2 = requestLine.rfind(' ');
            if (sp1 == std::string_view::npos || sp2 == sp1) {
                fail(400);
                return;
            }
            request.method = std::string(requestLine.substr(0, sp1));
            request.target = std::string(requestLine.substr(sp1 + 1, sp2 - sp1 - 1));
            std::string_view version = requestLine.substr(sp2 + 1);
            bool http10 = version == "HTTP/1.0";
            std::size_t lineStart = firstEnd == std::string_view::npos ? headText.size() : firstEnd + 2;
            while (lineStart < headText.size()) {
                auto lineEnd = headText.find("\r\n", lineStart);
                if (lineEnd == std::string_view::npos) lineEnd = headText.size();
                std::string_view line = headText.substr(lineStart, lineEnd - lineStart);
                auto colon = line.find(':');
                // Header lines without a colon are skipped, not refused.
                if (colon != std::string_view::npos) {
                    request.headers.push_back({std::string(line.substr(0, colon)), trim(line.substr(colon + 1))});
                }
                lineStart = lineEnd + 2;
            }
            std::size_t bodyStart = headEnd + 4;
            std::size_t consumed = bodyStart;
            // Chunked encoding takes precedence over Content-Length. With neither header the body
            // is empty and the request ends at the blank line.
            const std::string* te = request.header("Transfer-Encoding");
            if (te && te->find("chunked") != std::string::npos) {
                if (!decodeChunked(bodyStart, request.body, consumed)) return;
            } else if (const std::string* cl = request.header("Content-Length")) {
                std::size_t length = 0;
                auto [p, ec] = std::from_chars(cl->data(), cl->data() + cl->size(), length);
                (void)p;
                if (ec != std::errc()) {
                    fail(400);
                    return;
                }
                if (m_buffer.size() < bodyStart + length) return;
                request.body = m_buffer.substr(bodyStart, length);
                consumed = bodyStart + length;
            }
            // Must come before dispatch(): the handler may upgrade, and giveUp() passes on what is
            // left in m_buffer as the new owner's data.
            m_buffer.erase(0, consumed);

            const std::string* connection = request.header("Connection");
            // HTTP/1.1 keeps the connection unless told "close"; HTTP/1.0 closes it unless told
            // "keep-alive".
            m_closeAfter = http10 ? !(connection && equalsIgnoreCase(*connection, "keep-alive"))
                                  : (connection && equalsIgnoreCase(*connection, "close"));
            // The query is cut off before decoding, so an encoded question mark (%3F) stays part
            // of the path.
            auto q = request.target.find('?');
            std::string rawPath = q == std::string::npos ? request.target : request.target.substr(0, q);
            request.rawQuery = q == std::string::npos ? std::string() : request.target.substr(q + 1);
            // An absolute-form target (proxies) carries scheme and authority first.
            if (rawPath.rfind("http://", 0) == 0 || rawPath.rfind("https://", 0) == 0) {
                auto slash = rawPath.find('/', rawPath.find("//") + 2);
                rawPath = slash == std::string::npos ? "/" : rawPath.substr(slash);
            }
            request.path = percentDecode(rawPath, false);
            request.query = parseQuery(request.rawQuery);
            request.connectionId = m_id;
            request.tls = m_tls;
            request.clientCertificateUser = m_clientUser;
            request.sequence = m_server ? m_server->m_nextSequence++ : 0;
            m_requestMethod = request.method;
            // Set before dispatching, because a handler that answers at once clears it in
            // responseDone(). Setting it afterwards would block the connection for good.
            m_busy = true;
            // Shared, so the handler can keep it and answer after this call has returned; until
            // then m_busy ends the loop.
            auto responder = std::make_shared<Responder>(QPointer<HttpConnection>(this));
            if (m_server) m_server->dispatch(request, responder);
        }
    }

    QPointer<HttpServer> m_server;
    // Null once giveUp() has passed the socket on.
    QTcpSocket* m_socket;
    std::uint64_t m_id;
    bool m_tls;
    std::string m_clientUser;
    // Unparsed input, beginning at the start of the next request.
    std::string m_buffer;
    std::deque<std::string> m_outgoing;  // answers not yet handed to the socket, in order
    std::size_t m_outgoingOffset = 0;     // bytes of the first already handed over
    bool m_closeWhenWritten = false;
    bool m_goneWhenWritten = false;       // and the connection ends with it
    bool m_closing = false;
    bool m_pumping = false;
    std::string m_requestMethod;
    // Weak: the handler's side keeps the stream alive, not the connection.
    std::weak_ptr<ResponseStream> m_stream;
    // True from dispatching a request until its answer is complete.
    bool m_busy = false;
    bool m_streaming = false;
    bool m_upgraded = false;
    // Decided anew for each request.
    bool m_closeAfter = false;
    bool m_gone = false;

    friend class ResponseStream;
    friend class Responder;
};

// ---- ResponseStream ----

ResponseStream::ResponseStream(QPointer<HttpConnection> connection) : m_connection(std::move(connection)) {}

// Neither ends the response nor sends what is pending. The holder must call finish() or abort()
// first, or the connection stays in streaming mode.
ResponseStream::~ResponseStream() {
    *m_alive = false;
}

// False tells the producer to stop: the stream is closed or a fault has just cut it. A silenced
// stream swallows the data but returns true, so the producer notices nothing.
bool ResponseStream::write(std::string_view data) {
    if (m_done || !m_connection) return false;
    if (m_silenced) return true;
    std::string_view piece = data;
    bool trip = false;
    if (m_hasFault && m_fault.afterBytes > 0) {
        // With afterBytes 10 and 8 bytes already written, a piece of 5 is cut to 2 and the fault
        // trips.
        std::size_t remaining = m_fault.afterBytes > m_bytes ? m_fault.afterBytes - m_bytes : 0;
        if (piece.size() >= remaining) {
            piece = piece.substr(0, remaining);
            trip = true;
        }
    }
    m_pending.append(piece.data(), piece.size());
    m_bytes += piece.size();
    ++m_events;
    // Each write counts as one event, and the one that trips the fault is still sent: with
    // afterEvents 3 the client gets three.
    if (m_hasFault && m_fault.afterEvents > 0 && m_events >= m_fault.afterEvents) trip = true;
    if (trip) {
        // Sends what is pending before the cut, so the client receives exactly the scripted
        // amount.
        flush();
        if (m_fault.action == StreamFault::Action::Abort) {
            abort();
            return false;
        }
        m_silenced = true;
        return true;
    }
    if (m_pending.size() >= kFlushThreshold) {
        flush();
    } else if (!m_flushQueued) {
        m_flushQueued = true;
        // Writes made within one turn of the loop leave as one chunk. The timer belongs to the
        // connection and may outlive the stream, hence the check before touching `this`.
        std::weak_ptr<bool> alive = m_alive;
        QTimer::singleShot(0, m_connection.data(), [this, alive] {
            if (alive.expired()) return;
            m_flushQueued = false;
            flush();
        });
    }
    return true;
}

void ResponseStream::flush() {
    if (m_pending.empty() || !m_connection) {
        m_pending.clear();
        return;
    }
    std::string data;
    data.swap(m_pending);
    m_connection->streamChunk(data);
}

void ResponseStream::finish() {
    if (m_done) return;
    // Only abort() or the loss of the connection closes it.
    if (m_silenced) return;  // a silenced stream never ends by itself
    flush();
    m_done = true;
    if (m_connection) m_connection->streamFinished();
    notifyClosed();
}

// Pending data still goes out, but without the closing chunk. It works on a silenced stream too,
// unlike finish().
void ResponseStream::abort() {
    if (m_done) return;
    flush();
    m_done = true;
    if (m_connection) {
        m_connection->m_stream.reset();
        m_connection->closeAfterPending();
    }
    notifyClosed();
}

// A silenced stream still counts as open.
bool ResponseStream::isOpen() const {
    return !m_done && m_connection;
}

// Holds one callback; a second call replaces the first. On a stream that is already closed it is
// never run, so check isOpen() as well.
void ResponseStream::onClosed(std::function<void()> callback) {
    m_onClosed = std::move(callback);
}

void ResponseStream::connectionGone() {
    if (m_done) return;
    m_done = true;
    m_pending.clear();
    notifyClosed();
}

void ResponseStream::notifyClosed() {
    // Moved out first, so it runs at most once and may release the stream: no member is touched
    // after the call.
    auto callback = std::move(m_onClosed);
    m_onClosed = nullptr;
    if (callback) callback();
}

// ---- Responder ----

Responder::Responder(QPointer<HttpConnection> connection) : m_connection(std::move(connection)) {}

bool Responder::connectionOpen() const {
    return m_connection && m_connection->m_socket;
}

void Responder::send(int status, std::string_view contentType, std::string body,
                     const std::vector<HttpHeader>& extraHeaders) {
    // The first answer wins and later ones are ignored. With the connection gone the answer is
    // dropped silently.
    if (m_answered) return;
    m_answered = true;
    if (!m_connection) return;
    m_connection->sendWhole(status, contentType, std::move(body), extraHeaders);
}

// Never returns null. If there is nobody to answer, the stream comes back already closed: isOpen()
// and write() return false, and no close callback follows.
StreamPtr Responder::startStream(int status, std::string_view contentType,
                                 const std::vector<HttpHeader>& extraHeaders) {
    auto stream = std::make_shared<ResponseStream>(m_connection);
    if (m_hasFault) stream->setFault(m_fault);
    if (m_answered || !m_connection) {
        stream->m_done = true;
        m_answered = true;
        return stream;
    }
    m_answered = true;
    m_connection->beginStream(status, contentType, extraHeaders, stream);
    return stream;
}

// Gives an empty result if an answer was already given or the connection is gone.
UpgradedSocket Responder::upgrade() {
    if (m_answered || !m_connection) return {};
    m_answered = true;
    return m_connection->giveUp();
}

void Responder::dropConnection() {
    if (m_answered) return;
    m_answered = true;
    if (m_connection) m_connection->abortConnection();
}

// ---- HttpServer ----

HttpServer::HttpServer(QObject* parent) : QObject(parent) {}

HttpServer::~HttpServer() {
    close();
}

// Replaces an earlier listener and its connections. With port 0 the system picks a free port,
// which port() then reports.
bool HttpServer::listenPlain(quint16 port) {
    close();
    m_tls = false;
    m_listener = new QTcpServer(this);
    connect(m_listener, &QTcpServer::pendingConnectionAvailable, this, [this] { acceptPending(); });
    return m_listener->listen(QHostAddress::LocalHost, port);
}

bool HttpServer::listenTls(const QSslConfiguration& configuration, quint16 port) {
    close();
    m_tls = true;
    // QSslServer offers a connection only after the TLS handshake, so adopt() can already read the
    // client's certificate chain.
    auto* ssl = new QSslServer(this);
    ssl->setSslConfiguration(configuration);
    // Client certificates are judged by verifiedClientUser(); Qt's own verdict is ignored so
    // that a connection without (or with a bad) certificate can still use a bearer token.
    connect(ssl, &QSslServer::sslErrors, this, [](QSslSocket* socket, const QList<QSslError>&) {
        socket->ignoreSslErrors();
    });
    m_listener = ssl;
    connect(m_listener, &QTcpServer::pendingConnectionAvailable, this, [this] { acceptPending(); });
    return m_listener->listen(QHostAddress::LocalHost, port);
}

void HttpServer::close() {
    if (m_listener) {
        m_listener->close();
        // Deferred, since close() may be called from a handler running inside the listener's own
        // signal.
        m_listener->deleteLater();
        m_listener = nullptr;
    }
    dropAllConnections();
}

void HttpServer::dropAllConnections() {
    // Works on a copy, because aborting runs close callbacks that may come back to this server and
    // its list.
    auto connections = m_connections;
    m_connections.clear();
    for (auto& c : connections) {
        if (c) c->abortConnection();
    }
}

quint16 HttpServer::port() const {
    return m_listener ? m_listener->serverPort() : 0;
}

// An ended connection counts until its deferred deletion has run.
std::size_t HttpServer::openConnections() const {
    return static_cast<std::size_t>(std::count_if(m_connections.begin(), m_connections.end(),
                                                  [](const auto& c) { return !c.isNull(); }));
}

void HttpServer::acceptPending() {
    // One signal may stand for several waiting connections. m_listener is tested each time because
    // adopting one can run the handler, which may close the server.
    while (m_listener && m_listener->hasPendingConnections()) {
        QTcpSocket* socket = m_listener->nextPendingConnection();
        if (socket) adopt(socket);
    }
}

void HttpServer::adopt(QTcpSocket* socket) {
    // Turns off Nagle's delay, so small stream events are not held back.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    std::string clientUser;
    // Checked once per connection; its requests then all carry this user.
    if (auto* ssl = qobject_cast<QSslSocket*>(socket)) clientUser = verifiedClientUser(ssl);
    auto* connection = new HttpConnection(this, socket, m_nextConnection++, m_tls, std::move(clientUser));
    connection->setParent(this);
    // Entries of deleted connections are cleared out only here, when a new one arrives.
    m_connections.erase(std::remove_if(m_connections.begin(), m_connections.end(),
                                       [](const auto& c) { return c.isNull(); }),
                        m_connections.end());
    // Listed before start(), which may dispatch a request at once.
    m_connections.emplace_back(connection);
    connection->start();
}

void HttpServer::dispatch(HttpRequest& request, const ResponderPtr& responder) {
    if (!m_prefix.empty()) {
        // With prefix "/k8s", "/k8s/api" becomes "/api" and "/k8s" becomes "/", while "/k8sx" gets
        // 404. The prefix must not end in a slash, or the character test fails for the paths below
        // it.
        if (request.path.rfind(m_prefix, 0) != 0 ||
            (request.path.size() > m_prefix.size() && request.path[m_prefix.size()] != '/')) {
            responder->send(404, "text/plain; charset=utf-8", "404 page not found\n");
            return;
        }
        request.path = request.path.substr(m_prefix.size());
        if (request.path.empty()) request.path = "/";
    }
    if (m_handler) {
        m_handler(request, responder);
    } else {
        responder->send(404, "text/plain; charset=utf-8", "404 page not found\n");
    }
}

// Returns the common name of a client certificate that chains to m_clientCaPem, and an empty
// string in any other case, which callers read as no certificate user.
std::string HttpServer::verifiedClientUser(QSslSocket* socket) const {
    const QList<QSslCertificate> chain = socket->peerCertificateChain();
    if (chain.isEmpty() || m_clientCaPem.empty()) return {};
    X509_STORE* store = X509_STORE_new();
    BIO* bio = BIO_new_mem_buf(m_clientCaPem.data(), static_cast<int>(m_clientCaPem.size()));
    // Reads one certificate after another, so the PEM text may hold several authorities. The store
    // takes its own reference, hence the free.
    while (X509* ca = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        X509_STORE_add_cert(store, ca);
        X509_free(ca);
    }
    BIO_free(bio);
    // The last PEM read fails by design ("no start line"); Qt reads OpenSSL's error queue on
    // the same thread and would take that leftover for a failure of this connection.
    ERR_clear_error();
    auto toX509 = [](const QSslCertificate& c) -> X509* {
        QByteArray der = c.toDer();
        const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
        return d2i_X509(nullptr, &p, der.size());
    };
    X509* leaf = toX509(chain.first());
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    // Certificates sent by the client only help to build the chain; trust comes from the store
    // alone.
    for (qsizetype i = 1; i < chain.size(); ++i) {
        if (X509* c = toX509(chain[i])) sk_X509_push(untrusted, c);
    }
    std::string user;
    if (leaf) {
        X509_STORE_CTX* ctx = X509_STORE_CTX_new();
        if (X509_STORE_CTX_init(ctx, store, leaf, untrusted) == 1) {
            // Makes a certificate that is not meant for client authentication fail the check.
            X509_STORE_CTX_set_purpose(ctx, X509_PURPOSE_SSL_CLIENT);
            if (X509_verify_cert(ctx) == 1) {
                char cn[256] = {0};
                // Returns the length without the final zero, or -1 if there is no common name,
                // which leaves the user empty. Names are cut at 255 bytes.
                int n = X509_NAME_get_text_by_NID(X509_get_subject_name(leaf), NID_commonName, cn, sizeof cn);
                if (n > 0) user.assign(cn, static_cast<std::size_t>(n));
            }
        }
        X509_STORE_CTX_free(ctx);
        X509_free(leaf);
    }
    // Frees the certificates along with the stack, as pushing them handed over ownership.
    sk_X509_pop_free(untrusted, X509_free);
    X509_STORE_free(store);
    ERR_clear_error();
    return user;
}

} // namespace tolvik::sim
