#include "infra/async/ReplyAbort.h"

#include <QNetworkReply>
#include <QVariant>

namespace tolvik {

namespace {

// Set on a reply once its connection is watched, and once it shows that it is up.
constexpr char kWatched[] = "tolvik.connectionWatched";
constexpr char kConnectionUp[] = "tolvik.connectionUp";

// Runs `then` on each sign that the reply's connection is up.
template <typename F>
void onConnectionUp(QNetworkReply* reply, const F& then, Qt::ConnectionType type = Qt::AutoConnection) {
    QObject::connect(reply, &QNetworkReply::encrypted, reply, then, type);
    QObject::connect(reply, &QNetworkReply::requestSent, reply, then, type);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, then, type);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, then, type);
}

// Finished, or failed with its end already on the way: aborting it again only makes Qt
// complain that the error was set twice.
bool hasEnded(const QNetworkReply& reply) {
    return reply.isFinished() || reply.error() != QNetworkReply::NoError;
}

// Only a TLS connection negotiates its protocol while the first one is set up; a plain
// one is never shared that way.
bool mayStrandOthers(const QNetworkReply& reply) {
    return reply.url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
           !reply.property(kConnectionUp).toBool();
}

} // namespace

void watchConnection(QNetworkReply* reply) {
    if (reply->property(kWatched).toBool()) return;
    reply->setProperty(kWatched, true);
    onConnectionUp(reply, [reply] { reply->setProperty(kConnectionUp, true); });
}

void abortWhenSafe(QNetworkReply* reply) {
    if (hasEnded(*reply)) return;
    // Queued: news of the reply's end that the network thread already sent (a failed answer
    // read to its end) is taken first, and such a reply is not aborted on top of its failure.
    const auto abortIfRunning = [reply] {
        if (!hasEnded(*reply)) reply->abort();
    };
    if (!mayStrandOthers(*reply)) {
        QMetaObject::invokeMethod(reply, abortIfRunning, Qt::QueuedConnection);
        return;
    }
    onConnectionUp(reply, abortIfRunning, Qt::QueuedConnection);
}

void deleteWhenSafe(QNetworkReply* reply) {
    // Never reply->disconnect(): Qt's own connections carry the abort to the network thread.
    if (reply->isFinished()) {
        reply->deleteLater();
        return;
    }
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    abortWhenSafe(reply);
}

} // namespace tolvik
