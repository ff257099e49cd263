// Exec, attach and port-forward over channel sockets: request paths and query items, the
// standard-input framing, and the collection of a command's output and status.
//
// The API client's members (execRaw, execOnce, execInteractiveSocket, attachSocket,
// portForwardSocket) are thin: they pass their socket opener to the functions here.
// An opener turns an API path and query items into a connected ChannelSocket.
//
//   ExecResult r = co_await execRaw(opener, "web-0", "shop", std::nullopt, {"ls", "/"}, std::nullopt);
//   QString text = execOnceText(r);   // throws SocketError::closed when no status came
#pragma once

#include "kube/client/ApiUrl.h"
#include "kube/client/ChannelSocket.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tolvik {

// Query items in order; "command" may repeat.
using QueryItems = std::vector<QueryItem>;

// Opens a connected channel socket for an API path and its query items.
using ChannelOpener = std::function<QCoro::Task<std::unique_ptr<ChannelSocket>>(QString path, QueryItems query)>;

// What an API client knows about reaching its server over a channel socket.
struct ChannelEndpoint {
    QUrl baseUrl; // the cluster's server URL; its own path stays in front of API paths
    // The bearer token for the next request, looked up afresh for every socket (nothing
    // when the credential carries none). Its errors reach the caller unchanged.
    std::function<QCoro::Task<std::optional<QString>>()> bearerToken;
    QSslConfiguration tls;              // client identity; the CA list is our trust's concern
    ChannelSocket::TrustDecision trust; // the cluster's server trust rules
    std::chrono::milliseconds connectTimeout = std::chrono::seconds(30);
};

// The opener of an API client: forms the ws/wss URL (SocketError::badURL when none),
// takes a fresh credential, and connects the socket with the client's TLS rules.
[[nodiscard]] ChannelOpener makeChannelOpener(ChannelEndpoint endpoint);

// The outcome of one command run by execRaw. Built once, never changed.
class ExecResult {
public:
    ExecResult() = default;
    ExecResult(QByteArray out, QByteArray err, std::optional<QString> failure, bool complete)
        : m_stdout(std::move(out)), m_stderr(std::move(err)), m_failure(std::move(failure)), m_complete(complete) {}

    // Every channel-1 payload, in arrival order.
    [[nodiscard]] const QByteArray& standardOutput() const { return m_stdout; }
    // Every channel-2 payload, in arrival order.
    [[nodiscard]] const QByteArray& standardError() const { return m_stderr; }
    // The message of the last status that reported "Failure" ("command failed" without one).
    [[nodiscard]] const std::optional<QString>& failure() const { return m_failure; }
    // True once any status message arrived.
    [[nodiscard]] bool complete() const { return m_complete; }

private:
    QByteArray m_stdout;
    QByteArray m_stderr;
    std::optional<QString> m_failure;
    bool m_complete = false;
};

namespace channel {
inline constexpr char kStdin = 0;
inline constexpr char kStdout = 1;
inline constexpr char kStderr = 2;
inline constexpr char kStatus = 3;
inline constexpr char kResize = 4;
// Largest standard-input payload per message (16,384 bytes with the channel byte).
inline constexpr qsizetype kMaxStdinChunk = 16'383;
} // namespace channel

// "/api/v1/namespaces/<namespace>/pods/<pod>/<subresource>", names inserted as given.
[[nodiscard]] QString podSubresourcePath(const QString& namespaceName, const QString& pod, const QString& subresource);

[[nodiscard]] QueryItems execQuery(const std::optional<QString>& container, const QStringList& command, bool withStdin);
[[nodiscard]] QueryItems execInteractiveQuery(const std::optional<QString>& container, const QStringList& command);
[[nodiscard]] QueryItems attachQuery(const std::optional<QString>& container, bool tty);
[[nodiscard]] QueryItems portForwardQuery(std::int64_t port);

// The channel-0 messages that carry `input` (none for empty input).
[[nodiscard]] QList<QByteArray> stdinMessages(const QByteArray& input);

// A terminal-resize message (channel 4).
[[nodiscard]] QByteArray resizeMessage(int columns, int rows);

// Folds received messages into an ExecResult.
class ExecCollector {
public:
    void add(const QByteArray& message);
    [[nodiscard]] bool hasOutput() const { return m_complete || !m_stdout.isEmpty() || !m_stderr.isEmpty(); }
    [[nodiscard]] ExecResult result() const { return ExecResult(m_stdout, m_stderr, m_failure, m_complete); }

private:
    QByteArray m_stdout;
    QByteArray m_stderr;
    std::optional<QString> m_failure;
    bool m_complete = false;
};

// Sends `input` on an open exec socket and reads to the end of the stream. Cancels the
// socket before returning or throwing.
QCoro::Task<ExecResult> runExec(std::unique_ptr<ChannelSocket> socket, std::optional<QByteArray> input);

// Runs one command: opens an exec socket, sends the optional standard input, collects
// standard output, standard error and the status.
QCoro::Task<ExecResult> execRaw(ChannelOpener open, QString pod, QString namespaceName, std::optional<QString> container,
                                QStringList command, std::optional<QByteArray> input);

// The text of a finished command: stdout then stderr, then the failure message on a line of
// its own. Throws SocketError::closed("Connection lost mid-command.") when no status came.
[[nodiscard]] QString execOnceText(const ExecResult& result);

// execRaw without standard input, as text (execOnceText).
QCoro::Task<QString> execOnce(ChannelOpener open, QString pod, QString namespaceName, std::optional<QString> container,
                              QStringList command);

// Scheme rule for channel sockets: "ws" for "http", "wss" for everything else.
[[nodiscard]] QString webSocketScheme(const QString& scheme);

// The channel-socket URL for an API path under `base` (whose own path stays in front) with
// the query items encoded by encodeQuery; nothing when no URL with a host results.
[[nodiscard]] std::optional<QUrl> channelSocketUrl(const QUrl& base, const QString& path, const QueryItems& query);

} // namespace tolvik
