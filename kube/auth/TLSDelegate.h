// TLSDelegate: the server trust rules of one cluster, and the PEM, key and identity
// helpers they build on.
//
// Trust is always decided here, never by Qt: sslConfiguration() gives Qt no CA list of
// its own and resumes no earlier TLS session, so every handshake, also each reconnection,
// stops in the sslErrors signal before a byte of the request is sent; attach() connects
// that signal to evaluate() and ignores exactly the errors judged, only when the rules
// accept; on a refusal it leaves the reason on the reply (refusalOf). The rules,
// fixed at construction from the cluster entry:
//   - insecure-skip-tls-verify: accepted unchecked;
//   - a CA PEM that yields certificates: the chain must lead to one of them (they are the
//     only anchors; a partial chain is fine) under the TLS server policy with the host
//     name or IP address checked against the subject alternative names; failing that,
//     the chain is checked under the basic X.509 policy (no host, no server usage) and
//     the host matched against the leaf's alternative names by hostMatchesSubjectAltNames;
//   - otherwise: the system's trust store under the TLS server policy for the host.
// The subject's common name never counts. Names compare ignoring the case of ASCII
// letters only; a name with any other byte matches nothing but the same bytes. A refusal
// names its reason: an unknown authority, a certificate not valid for the host, expired or
// not yet valid. A delegate is a cheap shared value; copies judge alike and it may be used
// from any thread.
//
// Wiring it up (the API client and the channel WebSocket):
//
//   TLSDelegate tls(context.cluster.certificateAuthorityPEM, context.cluster.insecureSkipTLSVerify,
//                   TLSDelegate::makeClientIdentity(context.user.clientCertificatePEM,
//                                                   context.user.clientKeyPEM));
//   QNetworkAccessManager* nam = ...;
//   tls.attach(nam);                                   // judges every reply of the manager
//   QNetworkRequest request(url);
//   request.setSslConfiguration(tls.sslConfiguration());
//
//   QWebSocket* socket = ...;
//   socket->setSslConfiguration(tls.sslConfiguration());
//   tls.attach(socket);                                // before socket->open(...)
//
// Or, with a peer chain in hand (leaf first): TrustVerdict v = tls.evaluate(chain, host);
#pragma once

#include "kube/auth/ClientIdentity.h"
#include "kube/auth/PrivateKey.h"
#include "kube/auth/TrustVerdict.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;
class QSslCertificate;
class QSslConfiguration;
class QWebSocket;

namespace tolvik {

class TLSDelegate {
public:
    TLSDelegate(std::optional<QByteArray> caPEM, bool insecure, std::optional<ClientIdentity> clientIdentity);

    [[nodiscard]] const std::optional<QByteArray>& caPEM() const;
    [[nodiscard]] bool insecure() const;
    [[nodiscard]] const std::optional<ClientIdentity>& clientIdentity() const;

    // Qt's TLS settings for this cluster: peer verification on, no CA certificates and no
    // session shared between connections (so the decision of every handshake comes to
    // evaluateServerTrust), and the client identity, if any, as the local certificate
    // (without intermediates) and key.
    [[nodiscard]] QSslConfiguration sslConfiguration() const;

    // The server trust rules for a presented chain (leaf first) and the host the client
    // connected to (a name or an IP address). An empty chain is refused.
    [[nodiscard]] TrustVerdict evaluate(const QList<QSslCertificate>& peerChain, const QString& host) const;
    // evaluate(...).trusted()
    [[nodiscard]] bool evaluateServerTrust(const QList<QSslCertificate>& peerChain, const QString& host) const;

    // Judges every TLS handshake of the manager's replies (host: the reply's URL host),
    // ignoring on the reply exactly the errors judged, and only when the rules accept; a
    // refusal stands also where an earlier handshake of the same certificate was
    // accepted. One delegate per manager: a manager serves one cluster.
    void attach(QNetworkAccessManager* manager) const;
    // The description of the refusal attach() recorded on a reply whose server the rules
    // refused; empty for any other reply.
    [[nodiscard]] static QString refusalOf(const QNetworkReply& reply);
    // The same for a WebSocket (host: the request URL's host). Connect before opening.
    void attach(QWebSocket* socket) const;

    // --- PEM, DER and keys. Failure gives nothing; nothing here throws or logs. ---

    // The decoded bodies of every `label` block of the text, in order; blocks whose body
    // is not strict Base64 (after removing line breaks) are skipped; an unclosed block
    // ends the search.
    [[nodiscard]] static std::vector<QByteArray> pemBlocks(const QString& text, const QString& label);
    // Every CERTIFICATE block that is a DER certificate, in order; nothing when the bytes
    // are not UTF-8 or no certificate results.
    [[nodiscard]] static std::optional<QList<QSslCertificate>> certificatesFromPEM(const QByteArray& pem);

    struct DerCursor {
        QByteArrayView bytes;
        qsizetype position = 0;
    };
    struct DerElement {
        std::uint8_t tag;
        QByteArray content;
    };
    // One DER element at the cursor (single-byte tags, lengths of up to four bytes).
    [[nodiscard]] static std::optional<DerElement> readDERElement(DerCursor& cursor);

    // PKCS#1 RSAPrivateKey, SEC1 ECPrivateKey (P-256/384/521, with its public key), and
    // PKCS#8 PrivateKeyInfo holding either.
    [[nodiscard]] static std::optional<PrivateKey> importRSAPrivateKey(QByteArrayView der);
    [[nodiscard]] static std::optional<PrivateKey> importECPrivateKey(QByteArrayView der);
    [[nodiscard]] static std::optional<PrivateKey> importPKCS8PrivateKey(QByteArrayView der);
    // The first label present decides: "RSA PRIVATE KEY", else "EC PRIVATE KEY", else
    // "PRIVATE KEY"; only that label's first block is parsed.
    [[nodiscard]] static std::optional<PrivateKey> importPrivateKeyPEM(const QString& text);

    // The identity of the first certificate of `certificatePEM` and the key of `keyPEM`;
    // nothing when either is missing or unusable or the key does not belong to the certificate.
    [[nodiscard]] static std::optional<ClientIdentity> makeClientIdentity(const std::optional<QByteArray>& certificatePEM,
                                                                          const std::optional<QByteArray>& keyPEM);

    // Whether one of the certificate's subject alternative names (any kind with a text
    // value: DNS, IP address in its usual notation, e-mail, URI) covers the host: equal
    // ignoring the case of ASCII letters, or "*.suffix" covering exactly one further label;
    // a name or host with a byte outside ASCII only when both are the same bytes. Never
    // the common name.
    [[nodiscard]] static bool hostMatchesSubjectAltNames(const QSslCertificate& certificate, const QString& host);

    struct Impl;

private:
    std::shared_ptr<const Impl> m_impl;
};

} // namespace tolvik
