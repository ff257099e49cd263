// The watch of a collection: one loop that owns the resume point and the back-off, and
// passes that each read one response of the API server line by line.
#include "kube/client/K8sClient.h"

#include "kube/client/Backoff.h"
#include "kube/client/ReplyReader.h"
#include "kube/client/WatchLineDecoder.h"

using namespace std::chrono_literals;

namespace tolvik {

namespace {

// 410: the resume point is gone; relist.
constexpr int kExpired = 410;
// A pass that ends cleanly sooner than this without delivering an event counts as failed:
// a server or proxy that closes every watch at once must meet the back-off, not a request
// loop as fast as the machine can send.
constexpr qint64 kShortestCleanPassMs = 1000;

} // namespace

QCoro::Task<void> K8sClient::watchPass(std::shared_ptr<K8sClient> self, ResourceRef ref,
                                       std::optional<QString> namespaceName, std::optional<QString> resumePoint,
                                       Stream<WatchEvent>::Writer out, PassResult* result) {
    const CancelToken token = out.token();
    std::vector<QueryItem> items = {{QStringLiteral("watch"), QStringLiteral("1")},
                                    {QStringLiteral("allowWatchBookmarks"), QStringLiteral("true")}};
    if (resumePoint) items.push_back({QStringLiteral("resourceVersion"), *resumePoint});
    QNetworkRequest request = co_await self->makeRequest(collectionPath(ref, namespaceName), encodeQueryComponents(items));
    auto reader = co_await self->transport().openStream(std::move(request), token);
    const int status = reader->status();
    if (status < 200 || status > 299) throw ClientError::http(status, QString());

    result->lastResourceVersion = resumePoint;
    const auto deliver = [&](std::vector<WatchLineDecoder::Decoded>& batch) {
        for (auto& decoded : batch) {
            token.throwIfCancelled();
            if (decoded.event.object) {
                if (auto rv = decoded.event.object->resourceVersion()) {
                    result->lastResourceVersion = QString::fromUtf8(rv->data(), qsizetype(rv->size()));
                }
            }
            result->lastErrorCode = decoded.errorCode;
            ++result->events;
            out.yield(std::move(decoded.event));
        }
    };
    // Lines are decoded on the thread pool while the answer arrives; the events come back
    // and are delivered in the answer's order. What was read before a failure is
    // delivered before the failure ends the pass.
    WatchLineDecoder lines;
    std::exception_ptr failure;
    try {
        for (;;) {
            while (lines.hasReadyBatch()) {
                auto batch = co_await lines.nextBatch();
                deliver(batch);
            }
            // Nothing more has arrived: deliver what is being decoded before waiting for
            // the network, so that a quiet stream never holds events back.
            if (lines.hasBatches() && reader->bytesAvailable() == 0) {
                auto batch = co_await lines.nextBatch();
                deliver(batch);
                continue;
            }
            auto chunk = co_await reader->read(token);
            if (!chunk) break;
            lines.feed(*chunk);
        }
        lines.finish();
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    while (lines.hasBatches()) {
        auto batch = co_await lines.nextBatch();
        deliver(batch);
    }
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> K8sClient::watchLoop(std::shared_ptr<K8sClient> self, ResourceRef ref,
                                       std::optional<QString> namespaceName, std::optional<QString> resourceVersion,
                                       Stream<WatchEvent>::Writer out) {
    const CancelToken token = out.token();
    std::optional<QString> resumePoint = std::move(resourceVersion);
    Backoff delay(250ms, 5s);
    for (;;) {
        if (token.isCancelled()) co_return;
        PassResult pass;
        bool failed = false;
        const QDateTime started = self->clock().now();
        try {
            co_await watchPass(self, ref, namespaceName, resumePoint, out, &pass);
        } catch (const CancellationError&) {
            co_return;
        } catch (const ClientError& e) {
            if (isHttpStatus(e, kExpired)) throw WatchExpiredError();
            if (isHttpStatus(e, 401)) self->dropPluginToken();
            failed = true;
        } catch (...) {
            failed = true;
        }
        if (token.isCancelled()) co_return;
        if (pass.lastErrorCode) {
            // A pass the server ended with an ERROR event: 410 means the resume point is
            // gone for good (relist); any other counts as failed so the back-off applies.
            if (*pass.lastErrorCode == kExpired) throw WatchExpiredError();
            failed = true;
        }
        if (!failed && pass.events == 0 && started.msecsTo(self->clock().now()) < kShortestCleanPassMs) failed = true;
        if (!failed) {
            resumePoint = pass.lastResourceVersion;
            delay.reset();
            continue;
        }
        try {
            co_await self->clock().sleep(delay.next(), token);
        } catch (const CancellationError&) {
            co_return;
        }
    }
}

Stream<WatchEvent> K8sClient::watch(ResourceRef ref, std::optional<QString> namespaceName,
                                    std::optional<QString> resourceVersion) {
    auto self = shared_from_this();
    Stream<WatchEvent>::Producer producer = [self, ref, namespaceName, resourceVersion](Stream<WatchEvent>::Writer out) {
        return watchLoop(self, ref, namespaceName, resourceVersion, std::move(out));
    };
    return Stream<WatchEvent>::create(std::move(producer));
}

} // namespace tolvik
