/*
 * Runs a command in a pod over one channel socket and gathers what comes back. execOnce goes
 * through execRaw, which builds path and query, awaits the opener and hands the socket to runExec;
 * that sends the input as framed messages, then feeds an ExecCollector until the stream ends. The
 * first byte of a message names its channel in both directions. Whether a status message came
 * decides if a result is complete, and execOnceText throws without one.
 */
#include "kube/client/ChannelExec.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace tolvik {

namespace {

void addContainer(QueryItems& items, const std::optional<QString>& container) {
    // Left out altogether when absent, since an item without a value would still be sent as
    // "container=".
    if (container) items.push_back({QStringLiteral("container"), *container});
}

void addCommand(QueryItems& items, const QStringList& command) {
    // One item per argument, in order, so an argument with spaces stays whole: {"ls", "/"} becomes
    // command=ls&command=%2F once encodeQuery has run.
    for (const QString& argument : command) items.push_back({QStringLiteral("command"), argument});
}

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

QString podSubresourcePath(const QString& namespaceName, const QString& pod, const QString& subresource) {
    // Nothing is percent-encoded here because apiUrl takes the path as decoded text; encoding a
    // name here would encode it twice.
    return QStringLiteral("/api/v1/namespaces/") + namespaceName + QStringLiteral("/pods/") + pod + QLatin1Char('/') +
           subresource;
}

QueryItems execQuery(const std::optional<QString>& container, const QStringList& command, bool withStdin) {
    QueryItems items{{"stdout", "true"}, {"stderr", "true"}, {"stdin", flag(withStdin)}, {"tty", "false"}};
    addContainer(items, container);
    addCommand(items, command);
    return items;
}

QueryItems execInteractiveQuery(const std::optional<QString>& container, const QStringList& command) {
    QueryItems items{{"stdin", "true"}, {"stdout", "true"}, {"stderr", "false"}, {"tty", "true"}};
    addContainer(items, container);
    addCommand(items, command);
    return items;
}

QueryItems attachQuery(const std::optional<QString>& container, bool tty) {
    // A terminal merges both outputs into one stream, so stderr is requested only when tty is off.
    QueryItems items{{"stdin", "true"}, {"stdout", "true"}, {"stderr", flag(!tty)}, {"tty", flag(tty)}};
    addContainer(items, container);
    return items;
}

QueryItems portForwardQuery(std::int64_t port) { return QueryItems{{"ports", QString::number(port)}}; }

QList<QByteArray> stdinMessages(const QByteArray& input) {
    QList<QByteArray> messages;
    for (qsizetype offset = 0; offset < input.size();) {
        // 40,000 bytes of input leave as payloads of 16,383, 16,383 and 7,234 bytes, each message
        // one byte longer for its channel.
        const qsizetype take = std::min(channel::kMaxStdinChunk, input.size() - offset);
        QByteArray message;
        message.reserve(take + 1);
        message.append(channel::kStdin);
        message.append(input.constData() + offset, take);
        messages.push_back(std::move(message));
        offset += take;
    }
    return messages;
}

QByteArray resizeMessage(int columns, int rows) {
    // QJsonObject sorts its keys, so 80 columns by 24 rows is byte 4 followed by
    // {"Height":24,"Width":80}.
    QJsonObject size{{"Width", columns}, {"Height", rows}};
    return QByteArray(1, channel::kResize) + QJsonDocument(size).toJson(QJsonDocument::Compact);
}

void ExecCollector::add(const QByteArray& message) {
    if (message.isEmpty()) return;
    const char channelByte = message.at(0);
    const QByteArrayView payload = QByteArrayView(message).sliced(1);
    switch (channelByte) {
    case channel::kStdout:
        m_stdout.append(payload);
        break;
    case channel::kStderr:
        m_stderr.append(payload);
        break;
    case channel::kStatus: {
        // Set before parsing: a status that is not a JSON object still counts as arrived, and
        // leaves an earlier failure as it was.
        m_complete = true;
        const QJsonDocument status = QJsonDocument::fromJson(payload.toByteArray());
        if (!status.isObject()) break;
        const QJsonObject object = status.object();
        const QJsonValue state = object.value(QStringLiteral("status"));
        if (state.isString() && state.toString() == QLatin1String("Failure")) {
            const QJsonValue message = object.value(QStringLiteral("message"));
            m_failure = message.isString() ? message.toString() : QStringLiteral("command failed");
        }
        break;
    }
    default:
        break; // channels 0, 4 and above carry nothing for us
    }
}

namespace {

// Reads to the end of the stream into `collector`. A receive error after some output or
// the status ends the reading quietly; before it, the error is thrown.
QCoro::Task<void> collectOutput(ChannelSocket* socket, ExecCollector* collector) {
    // The raw pointers stay valid because runExec holds both objects in its own frame while it
    // awaits this task.
    for (;;) {
        std::optional<QByteArray> message;
        try {
            message = co_await socket->receive();
        } catch (const ChannelSocket::SocketError&) {
            // A stream cut after output but before the status still leaves complete() false, so
            // the caller can tell.
            if (!collector->hasOutput()) throw;
            co_return;
        }
        if (!message) co_return;
        collector->add(*message);
    }
}

} // namespace

QCoro::Task<ExecResult> runExec(std::unique_ptr<ChannelSocket> socket, std::optional<QByteArray> input) {
    ExecCollector collector;
    std::exception_ptr sendError;
    if (input) {
        for (QByteArray& message : stdinMessages(*input)) {
            try {
                co_await socket->send(std::move(message));
            } catch (...) {
                // Kept for later because a handler cannot contain co_await; the reading has to
                // happen after the catch.
                sendError = std::current_exception();
                break;
            }
        }
    }
    if (sendError) {
        // A command that ends before it has read all its input (an upload into a missing
        // folder) closes the stream under our feet: its status, already received, is the
        // answer. Without a status the send failure stands.
        try {
            co_await collectOutput(socket.get(), &collector);
        } catch (...) {
        }
        socket->cancel();
        if (!collector.result().complete()) std::rethrow_exception(sendError);
        co_return collector.result();
    }
    try {
        co_await collectOutput(socket.get(), &collector);
    } catch (...) {
        socket->cancel();
        throw;
    }
    socket->cancel();
    // A normal end of stream does not imply a status, so callers must check complete() themselves.
    co_return collector.result();
}

// Parameters are taken by value so that they live in the coroutine frame; references could dangle
// once it suspends.
QCoro::Task<ExecResult> execRaw(ChannelOpener open, QString pod, QString namespaceName, std::optional<QString> container,
                                QStringList command, std::optional<QByteArray> input) {
    const QString path = podSubresourcePath(namespaceName, pod, QStringLiteral("exec"));
    // Read before input is moved below. Present but empty input still asks for stdin, though no
    // message follows.
    const QueryItems query = execQuery(container, command, input.has_value());
    auto socket = co_await open(path, query);
    co_return co_await runExec(std::move(socket), std::move(input));
}

QCoro::Task<QString> execOnce(ChannelOpener open, QString pod, QString namespaceName, std::optional<QString> container,
                              QStringList command) {
    const ExecResult result = co_await execRaw(std::move(open), std::move(pod), std::move(namespaceName),
                                               std::move(container), std::move(command), std::nullopt);
    co_return execOnceText(result);
}

QString execOnceText(const ExecResult& result) {
    if (!result.complete()) throw ChannelSocket::SocketError::closed("Connection lost mid-command.");
    // Payloads were joined as bytes, so a character split between two messages decodes whole here.
    QString text = QString::fromUtf8(result.standardOutput() + result.standardError());
    if (result.failure()) {
        if (!text.isEmpty()) text += QLatin1Char('\n');
        text += *result.failure();
    }
    return text;
}

QString webSocketScheme(const QString& scheme) {
    return scheme == QLatin1String("http") ? QStringLiteral("ws") : QStringLiteral("wss");
}

std::optional<QUrl> channelSocketUrl(const QUrl& base, const QString& path, const QueryItems& query) {
    if (!base.isValid()) return std::nullopt;
    QUrl url = apiUrl(base, path, encodeQuery(query));
    url.setScheme(webSocketScheme(base.scheme()));
    // A base such as "localhost" parses as a valid relative URL without a host, and is turned away
    // here.
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    return url;
}

} // namespace tolvik

namespace tolvik {

namespace {

// A coroutine of its own (not a capturing lambda), so the opener may be dropped while a
// socket is still connecting.
QCoro::Task<std::unique_ptr<ChannelSocket>> openChannel(std::shared_ptr<const ChannelEndpoint> endpoint, QString path,
                                                        QueryItems query) {
    const std::optional<QUrl> url = channelSocketUrl(endpoint->baseUrl, path, query);
    if (!url) throw ChannelSocket::SocketError::badURL();
    ChannelSocket::Settings settings;
    settings.url = *url;
    // Awaited before open(), so the connect timeout handed over below does not cover a slow token
    // lookup.
    if (endpoint->bearerToken) settings.bearerToken = co_await endpoint->bearerToken();
    settings.tls = endpoint->tls;
    settings.trust = endpoint->trust;
    settings.connectTimeout = endpoint->connectTimeout;
    co_return co_await ChannelSocket::open(std::move(settings));
}

} // namespace

ChannelOpener makeChannelOpener(ChannelEndpoint endpoint) {
    auto shared = std::make_shared<const ChannelEndpoint>(std::move(endpoint));
    // This lambda is no coroutine: it passes a copy of the shared pointer into the task, which
    // then keeps the endpoint alive.
    return [shared](QString path, QueryItems query) { return openChannel(shared, std::move(path), std::move(query)); };
}

} // namespace tolvik
