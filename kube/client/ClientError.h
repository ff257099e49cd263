// Errors of the Kubernetes API client.
//
// ClientError is what the client throws for a server text that is no URL and for an answer
// outside 200 to 299 (K8sClient::ClientError names it). TransportError carries a failure of
// the connection itself (refused, TLS rejected, timed out, cut mid-body). WatchExpiredError
// is the one error a watch stream ends with: its resume point is gone and the consumer must
// list again.
//
//   try { co_await client->list(ref); }
//   catch (const ClientError& e) { if (e.status() == 403) ...; show(e.description()); }
//
// Descriptions never carry a credential: they are built from the status, the answer body
// and the transport's own message only.
#pragma once

#include "base/TolvikError.h"

#include <QString>

namespace tolvik {

class ClientError final : public TolvikError {
public:
    enum class Kind { badServerURL, http };

    // "Invalid server URL: " followed by the server text.
    [[nodiscard]] static ClientError badServerURL(const QString& serverText);
    // "apiserver returned <status>: " followed by the first 200 characters of the body.
    // The error keeps the whole body.
    [[nodiscard]] static ClientError http(int status, const QString& body);

    [[nodiscard]] Kind kind() const { return m_kind; }
    // The HTTP status (0 for badServerURL).
    [[nodiscard]] int status() const { return m_status; }
    // The answer body as text (empty when it was not valid UTF-8).
    [[nodiscard]] const QString& body() const { return m_body; }
    // The server's own words: the "message" of the Status object the body holds; empty
    // when the body is no JSON object with a text message.
    [[nodiscard]] QString statusMessage() const;
    // The server text of badServerURL.
    [[nodiscard]] const QString& serverText() const { return m_serverText; }

private:
    ClientError(Kind kind, int status, QString body, QString serverText);

    Kind m_kind;
    int m_status = 0;
    QString m_body;
    QString m_serverText;
};

// True for an HTTP answer with the given status.
[[nodiscard]] inline bool isHttpStatus(const ClientError& error, int status) {
    return error.kind() == ClientError::Kind::http && error.status() == status;
}

// A failure below HTTP: no connection, TLS rejection, time-out, a body cut short, a
// redirect to another origin. The description is the network layer's own message, except
// for a server the cluster's trust rules refused: then it is the reason they found.
class TransportError final : public TolvikError {
public:
    // `code` is the QNetworkReply::NetworkError value.
    TransportError(int code, const QString& message);
    [[nodiscard]] int code() const { return m_code; }

private:
    int m_code;
};

// The watch's resume point has expired (HTTP 410, or an ERROR event of code 410): the
// consumer lists the collection again and starts a new watch from the new list.
class WatchExpiredError final : public TolvikError {
public:
    WatchExpiredError();
};

} // namespace tolvik
