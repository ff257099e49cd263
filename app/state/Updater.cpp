/*
 * Fetches the update feed, reads a version out of its JSON and reports how it compares with the
 * running one. Both public checks enter start(), which refuses a second run, rejects an unsuitable
 * address and sends the request. The reply's handlers then cap its size and turn its end into one
 * Result. finish() is the single exit: it frees the slot and announces the outcome. m_reply marks
 * the running check, and handlers compare their reply with it so that a dropped request is
 * ignored.
 */
#include "app/state/Updater.h"

#include "BuildInfo.h"
#include "app/state/WhatsNew.h"
#include "infra/async/ReplyAbort.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>

#include <utility>

namespace tolvik {

Updater::Updater(Options options, QObject* parent) : QObject(parent), m_options(std::move(options)) {
    if (m_options.runningVersion.isEmpty()) m_options.runningVersion = currentVersion();
}

// m_reply is emptied before the abort, so a finished signal raised by the abort fails the
// handler's comparison with m_reply and announces nothing from a dying object.
Updater::~Updater() {
    // The manager, destroyed next, deletes the reply with it.
    if (m_reply) abortWhenSafe(std::exchange(m_reply, nullptr));
}

std::optional<QUrl> Updater::buildFeed() {
    const QString text = QString::fromUtf8(build::updateFeed);
    if (text.isEmpty()) return std::nullopt;
    return QUrl(text);
}

std::optional<QVersionNumber> Updater::parseVersion(const QString& text) {
    // Nine digits at most keep each part within an int: 999999999 fits, while ten digits could
    // overflow.
    static const QRegularExpression dotted(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9})*$"));
    if (!dotted.match(text).hasMatch()) return std::nullopt;
    return QVersionNumber::fromString(text);
}

std::optional<QVersionNumber> Updater::feedVersion(const QByteArray& body) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonValue version = document.object().value(QStringLiteral("version"));
    if (!version.isString()) return std::nullopt;
    return parseVersion(version.toString());
}

bool Updater::canCheckForUpdates() const {
    return m_reply.isNull();
}

void Updater::checkForUpdates() {
    start(true);
}

void Updater::checkInBackground() {
    start(false);
}

void Updater::start(bool userInitiated) {
    if (m_reply) return;
    m_userInitiated = userInitiated;
    m_tooLarge = false;
    if (m_options.feed.scheme() != QStringLiteral("https") || m_options.feed.host().isEmpty()) {
        finish({.error = QStringLiteral("The update feed must be an HTTPS address.")});
        return;
    }
    QNetworkRequest request(m_options.feed);
    request.setTransferTimeout(m_options.timeoutMs);
    request.setRawHeader("Accept", "application/json");
    // Redirects may only stay on HTTPS.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (m_options.anchors) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(*m_options.anchors);
        request.setSslConfiguration(tls);
    }
    QNetworkReply* reply = m_network.get(request);
    m_reply = reply;
    watchConnection(reply);
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64) {
        if (received > maxFeedBytes && reply == m_reply) {
            m_tooLarge = true;
            abortWhenSafe(reply);
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (reply != m_reply) return;
        reply->deleteLater();
        Result result;
        // Tested before the reply's own error, because an aborted reply also reports one, which
        // would hide the real reason.
        if (m_tooLarge) {
            result.error = QStringLiteral("The update feed is larger than 64 KiB.");
        } else if (reply->error() != QNetworkReply::NoError) {
            result.error = QStringLiteral("The update feed could not be read: ") + reply->errorString();
        } else if (const auto latest = feedVersion(reply->read(maxFeedBytes + 1))) {
            // A running version that does not parse becomes the null version, which sorts below
            // whatever the feed names. Parts compare as numbers, so 0.0.11 is newer than 0.0.9.
            const auto running = parseVersion(m_options.runningVersion).value_or(QVersionNumber());
            result.version = latest->toString();
            result.outcome = QVersionNumber::compare(*latest, running) > 0 ? Result::Outcome::updateAvailable
                                                                            : Result::Outcome::upToDate;
        } else {
            result.error = QStringLiteral("The update feed names no version.");
        }
        finish(std::move(result));
    });
    emit canCheckChanged();
}

// m_reply is cleared before the signals, so listeners already see that a check may start. A
// rejected address never set it, so canCheckChanged stays silent then.
void Updater::finish(Result result) {
    const bool wasRunning = m_reply != nullptr;
    m_reply = nullptr;
    if (wasRunning) emit canCheckChanged();
    emit checkFinished(result, m_userInitiated);
}

} // namespace tolvik
