#include "kube/client/ClientError.h"

#include "kube/client/Utf8Text.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace tolvik {

namespace {
constexpr int kDescribedBodyCharacters = 200;
}

ClientError::ClientError(Kind kind, int status, QString body, QString serverText)
    : m_kind(kind), m_status(status), m_body(std::move(body)), m_serverText(std::move(serverText)) {
    if (m_kind == Kind::badServerURL) {
        setDescription("Invalid server URL: " + m_serverText.toStdString());
    } else {
        setDescription("apiserver returned " + std::to_string(m_status) + ": " +
                       graphemePrefix(m_body, kDescribedBodyCharacters).toStdString());
    }
}

QString ClientError::statusMessage() const {
    const QJsonDocument status = QJsonDocument::fromJson(m_body.toUtf8());
    if (!status.isObject()) return {};
    const QJsonValue message = status.object().value(QStringLiteral("message"));
    return message.isString() ? message.toString() : QString();
}

ClientError ClientError::badServerURL(const QString& serverText) {
    return ClientError(Kind::badServerURL, 0, {}, serverText);
}

ClientError ClientError::http(int status, const QString& body) { return ClientError(Kind::http, status, body, {}); }

TransportError::TransportError(int code, const QString& message) : TolvikError(message.toStdString()), m_code(code) {}

WatchExpiredError::WatchExpiredError()
    : TolvikError("The watch's resource version has expired; the list must be loaded again.") {}

} // namespace tolvik
