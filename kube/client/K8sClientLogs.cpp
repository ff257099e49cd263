// Log streams: one request per stream, read line by line; never reconnects.
#include "kube/client/K8sClient.h"

#include "kube/client/LineSplitter.h"
#include "kube/client/ReplyReader.h"
#include "kube/client/Utf8Text.h"

namespace tolvik {

namespace {
constexpr int kFollowTimeoutMs = 86'400'000;  // a followed log may stay quiet for a day
// Serves both as the cap on the read and as the sign of a cut: a body of exactly 4096 bytes is
// treated as cut, a shorter one as complete.
constexpr qsizetype kErrorBodyLimit = 4096;
} // namespace

// On a 2xx status this returns without reading, so the whole body is left for the caller. Any
// other status ends in a ClientError that carries the status and the start of the body.
QCoro::Task<void> K8sClient::checkStreamResponse(ReplyReader& reader, CancelToken token) {
    const int status = reader.status();
    if (status >= 200 && status <= 299) co_return;
    const QByteArray body = co_await reader.readUpTo(kErrorBodyLimit, token);
    // A body cut at the limit may end inside a character: the text keeps the whole ones.
    const QByteArrayView read = body.size() == kErrorBodyLimit ? wholeUtf8Characters(body) : QByteArrayView(body);
    throw ClientError::http(status, strictUtf8(read));
}

QCoro::Task<QNetworkRequest> K8sClient::logRequest(QString pod, QString namespaceName, LogOptions options) {
    const auto self = shared_from_this();
    // The log of a previous container cannot grow, so previous wins over follow: with both set,
    // the request says follow=false and keeps its ordinary timeout.
    const bool following = options.follow && !options.previous;
    // tailLines and follow are sent with every request; the items below only when they are set.
    std::vector<QueryItem> items = {{QStringLiteral("tailLines"), QString::number(options.tailLines)},
                                    {QStringLiteral("follow"), following ? QStringLiteral("true") : QStringLiteral("false")}};
    if (options.previous) items.push_back({QStringLiteral("previous"), QStringLiteral("true")});
    if (options.timestamps) items.push_back({QStringLiteral("timestamps"), QStringLiteral("true")});
    if (options.container) items.push_back({QStringLiteral("container"), *options.container});
    const QString path = QStringLiteral("/api/v1/namespaces/") + namespaceName + QStringLiteral("/pods/") + pod +
                         QStringLiteral("/log");
    QNetworkRequest request = co_await makeRequest(path, encodeQueryComponents(items));
    // Qt aborts a transfer that stays silent for longer than its timeout, which a followed log may
    // well do. Other requests keep what makeRequest gave them.
    if (following) request.setTransferTimeout(kFollowTimeoutMs);
    co_return request;
}

// The parameters are values because the coroutine outlives the call that starts it: they live in
// its frame, and self keeps the client alive until the stream ends.
QCoro::Task<void> K8sClient::logLoop(std::shared_ptr<K8sClient> self, QString pod, QString namespaceName,
                                     LogOptions options, Stream<QString>::Writer out) {
    const CancelToken token = out.token();
    try {
        QNetworkRequest request = co_await self->logRequest(pod, namespaceName, options);
        auto reader = co_await self->transport().openStream(std::move(request), token);
        // Has to come before the first read, or the text of an error answer would be delivered as
        // log lines.
        co_await checkStreamResponse(*reader, token);
        LineSplitter splitter;
        bool stopped = false;
        // Runs once per line, and one chunk can hold many lines, so cancellation is checked here
        // and not only between reads. Once stopped is set, the remaining lines of the chunk are
        // skipped and the read loop ends.
        const auto deliver = [&](QByteArrayView line) {
            // The consumer has gone: stop reading, deliver nothing more.
            if (stopped || token.isCancelled()) {
                stopped = true;
                return;
            }
            out.yield(lossyUtf8(line));
        };
        while (!stopped) {
            auto chunk = co_await reader->read(token);
            if (!chunk) break;
            splitter.feed(*chunk, deliver);
        }
        // A log may end without a newline, and its last line comes out here. After a stop, deliver
        // drops it.
        if (auto last = splitter.finish()) deliver(*last);
    } catch (const ClientError& e) {
        // A rejected token: the next stream asks the plugin again. No retry here.
        if (isHttpStatus(e, 401)) self->dropPluginToken();
        throw;
    }
}

Stream<QString> K8sClient::podLogs(QString pod, QString namespaceName, LogOptions options) {
    auto self = shared_from_this();
    Stream<QString>::Producer producer = [=](Stream<QString>::Writer out) {
        // The lambda is no coroutine itself: it copies its captures into logLoop's parameters, so
        // the running loop does not depend on the lambda's lifetime.
        return logLoop(self, pod, namespaceName, options, std::move(out));
    };
    return Stream<QString>::create(std::move(producer));
}

} // namespace tolvik
