// WebSocket: the server side of RFC 6455 on a socket the HTTP layer gave up.
//
// It answers the opening handshake (choosing a subprotocol from the client's list, in the
// client's order), reads masked client frames (fragments joined, pings answered with pongs,
// close answered), and writes unmasked frames. For fault injection it can also write a
// single fragment, frames of any opcode, or drop the connection without a close.
//
// Frames are unmasked where they were read and handed out from there: a message's bytes
// are valid only during the callback.
//
//   auto ws = WebSocket::accept(upgraded, request, {"v5.channel.k8s.io", "v4.channel.k8s.io"}, responder);
//   ws->onMessage([](std::string_view data, bool binary) { ... });
//   ws->sendBinary(message);
//   ws->close(1000);
//
// The WebSocket owns its socket and deletes itself (deleteLater) once closed.
#pragma once

#include "sim/HttpServer.h"

#include <QObject>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QSocketNotifier;
class QTcpSocket;

namespace tolvik::sim {

class WebSocket : public QObject {
public:
    // Completes the handshake for `request` (already parsed by the HTTP layer) and returns the
    // open WebSocket, or answers the request with 400 and returns null. An empty list of
    // client protocols selects "" (no Sec-WebSocket-Protocol in the answer).
    static WebSocket* accept(const HttpRequest& request, const ResponderPtr& responder,
                             const std::vector<std::string>& supported);
    // True when the request asks for a WebSocket upgrade.
    static bool isUpgrade(const HttpRequest& request);
    // The Sec-WebSocket-Accept value for a key.
    static std::string acceptKey(const std::string& key);

    [[nodiscard]] const std::string& protocol() const { return m_protocol; }
    [[nodiscard]] bool isOpen() const { return m_socket && !m_closeSent && !m_gone; }

    void onMessage(std::function<void(std::string_view data, bool binary)> callback) { m_onMessage = std::move(callback); }
    // Called once when the connection ends (close handshake, peer gone, abort).
    void onClosed(std::function<void()> callback) { m_onClosed = std::move(callback); }
    // Called when the peer's close message arrives, with its code (1005 when it has none),
    // after every message that came before it.
    void onCloseReceived(std::function<void(int code)> callback) { m_onCloseReceived = std::move(callback); }
    // Off: the peer's close message is neither answered nor followed by the end of the
    // connection (fault injection).
    void setAnswersClose(bool answers) { m_answersClose = answers; }

    // Bytes written and not yet sent (for TLS, before and after encryption).
    [[nodiscard]] qint64 bytesToWrite() const;
    // Called whenever some written bytes have been sent.
    void onBytesWritten(std::function<void()> callback) { m_onBytesWritten = std::move(callback); }
    // While paused no message is handed out, and the socket stops reading once its bounded
    // buffer is full: the client then waits on TCP flow control. A client that resets the
    // connection meanwhile ends it, as when it is read.
    void setPaused(bool paused);

    void sendBinary(std::string_view data);
    void sendText(std::string_view data);
    // One frame with the given opcode and FIN bit, as it is (fault injection).
    void sendFrame(int opcode, std::string_view payload, bool fin);
    // One whole frame whose payload is `head` followed by `body` (a channel byte and its data).
    void sendFrame(int opcode, std::string_view head, std::string_view body, bool fin);
    void close(int code = 1000, std::string_view reason = {});
    // Ends the TCP connection without a close frame.
    void abort();

    ~WebSocket() override;

private:
    WebSocket(QTcpSocket* socket, std::string buffered, std::string protocol);
    // A socket that reads nothing learns of a reset only when it reads again: watched while paused.
    void watchForReset(bool on);
    void onReadyRead();
    // Appends what the socket holds (at least `missing` bytes when it has them) to the
    // buffer; false when it holds nothing.
    bool fill(std::size_t missing);
    void parse();
    void finish();

    QTcpSocket* m_socket;
    std::string m_buffer;         // storage of received bytes, kept between reads
    std::size_t m_end = 0;        // received bytes in it; those before m_parsed are handled
    std::size_t m_parsed = 0;
    bool m_parsing = false;       // inside parse(): a nested read waits for its loop
    bool m_paused = false;
    int m_resetWatch = -1;        // an epoll set holding the socket, asking for no events
    QSocketNotifier* m_resetNotifier = nullptr; // a child, on m_resetWatch
    std::string m_protocol;
    std::string m_message;        // fragments of the message being joined
    int m_messageOpcode = 0;
    std::string m_frame;          // reused buffer of the frame being written
    bool m_closeSent = false;
    bool m_answersClose = true;
    bool m_gone = false;
    std::function<void(std::string_view, bool)> m_onMessage;
    std::function<void()> m_onClosed;
    std::function<void(int)> m_onCloseReceived;
    std::function<void()> m_onBytesWritten;
};

} // namespace tolvik::sim
