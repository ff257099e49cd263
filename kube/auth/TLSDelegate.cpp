#include "kube/auth/TLSDelegate.h"

#include "kube/auth/OpenSslHandles.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QWebSocket>

#include <openssl/x509_vfy.h>

namespace tolvik {

struct TLSDelegate::Impl {
    std::optional<QByteArray> caPEM;
    bool insecure = false;
    std::optional<ClientIdentity> clientIdentity;
    std::vector<ssl::X509Ptr> anchors; // from caPEM; empty when it yields no certificate
};

namespace {

ssl::X509Ptr toX509(const QSslCertificate& certificate) {
    const QByteArray der = certificate.toDer();
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    return ssl::X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

enum class Policy {
    TlsServer, // server usage and the host checked against the alternative names
    Basic,     // the chain and its validity only
};

// Verifies `leaf` with `untrusted` intermediates against `store`. On success under the
// basic policy, `verifiedLeaf` receives the first certificate of the verified chain.
bool verify(X509_STORE* store, X509* leaf, STACK_OF(X509)* untrusted, Policy policy, const QString& host,
            bool partialChain, ssl::X509Ptr* verifiedLeaf = nullptr) {
    ssl::X509StoreCtxPtr ctx(X509_STORE_CTX_new());
    if (!ctx || X509_STORE_CTX_init(ctx.get(), store, leaf, untrusted) != 1) return false;
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
    if (partialChain) X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
    if (policy == Policy::TlsServer) {
        if (host.isEmpty()) return false;
        X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SSL_SERVER);
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
        const QByteArray name = host.toUtf8();
        if (X509_VERIFY_PARAM_set1_ip_asc(param, name.constData()) != 1) {
            if (X509_VERIFY_PARAM_set1_host(param, name.constData(), static_cast<size_t>(name.size())) != 1) return false;
        }
    }
    if (X509_verify_cert(ctx.get()) != 1) return false;
    if (verifiedLeaf) {
        STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx.get());
        if (!chain || sk_X509_num(chain) == 0) return false;
        X509* first = sk_X509_value(chain, 0);
        X509_up_ref(first);
        verifiedLeaf->reset(first);
    }
    return true;
}

// Every text-valued alternative name, lower-cased, in order.
QStringList subjectAltNames(X509* certificate) {
    QStringList names;
    ssl::GeneralNamesPtr general(
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr)));
    if (!general) return names;
    for (int i = 0; i < sk_GENERAL_NAME_num(general.get()); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(general.get(), i);
        switch (name->type) {
        case GEN_DNS:
        case GEN_EMAIL:
        case GEN_URI: {
            const ASN1_IA5STRING* text = name->d.ia5;
            names << QString::fromUtf8(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                                       ASN1_STRING_length(text))
                         .toLower();
            break;
        }
        case GEN_IPADD: {
            const ASN1_OCTET_STRING* ip = name->d.iPAddress;
            const auto* bytes = ASN1_STRING_get0_data(ip);
            if (ASN1_STRING_length(ip) == 4) {
                names << QHostAddress(quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8 |
                                      quint32(bytes[3]))
                             .toString();
            } else if (ASN1_STRING_length(ip) == 16) {
                names << QHostAddress(bytes).toString().toLower();
            }
            break;
        }
        default:
            break; // no text value
        }
    }
    return names;
}

bool namesCoverHost(const QStringList& names, const QString& host) {
    const QString h = host.toLower();
    for (const QString& name : names) {
        if (name == h) return true;
        if (name.startsWith(QLatin1String("*."))) {
            const QString suffix = name.mid(1);
            if (h.endsWith(suffix)) {
                const QString label = h.left(h.size() - suffix.size());
                if (!label.isEmpty() && !label.contains(QLatin1Char('.'))) return true;
            }
        }
    }
    return false;
}

} // namespace

TLSDelegate::TLSDelegate(std::optional<QByteArray> caPEM, bool insecure, std::optional<ClientIdentity> clientIdentity) {
    auto impl = std::make_shared<Impl>();
    impl->caPEM = std::move(caPEM);
    impl->insecure = insecure;
    impl->clientIdentity = std::move(clientIdentity);
    if (impl->caPEM) {
        if (auto certificates = certificatesFromPEM(*impl->caPEM)) {
            for (const QSslCertificate& c : *certificates) {
                if (auto x = toX509(c)) impl->anchors.push_back(std::move(x));
            }
        }
    }
    m_impl = std::move(impl);
}

const std::optional<QByteArray>& TLSDelegate::caPEM() const { return m_impl->caPEM; }
bool TLSDelegate::insecure() const { return m_impl->insecure; }
const std::optional<ClientIdentity>& TLSDelegate::clientIdentity() const { return m_impl->clientIdentity; }

QSslConfiguration TLSDelegate::sslConfiguration() const {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // No anchors of Qt's own (this also stops Qt loading the system's on demand): every
    // handshake reports sslErrors, where evaluateServerTrust decides.
    configuration.setCaCertificates({});
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (m_impl->clientIdentity) m_impl->clientIdentity->applyTo(configuration);
    return configuration;
}

bool TLSDelegate::evaluateServerTrust(const QList<QSslCertificate>& peerChain, const QString& host) const {
    if (peerChain.isEmpty()) return false;
    if (m_impl->insecure) return true;

    const ssl::X509Ptr leaf = toX509(peerChain.first());
    if (!leaf) return false;
    ssl::X509StackPtr untrusted(sk_X509_new_null());
    if (!untrusted) return false;
    for (qsizetype i = 1; i < peerChain.size(); ++i) {
        if (auto x = toX509(peerChain[i])) {
            if (sk_X509_push(untrusted.get(), x.get()) > 0) x.release();
        }
    }

    ssl::X509StorePtr store(X509_STORE_new());
    if (!store) return false;
    if (!m_impl->anchors.empty()) {
        for (const auto& anchor : m_impl->anchors) X509_STORE_add_cert(store.get(), anchor.get());
        if (verify(store.get(), leaf.get(), untrusted.get(), Policy::TlsServer, host, true)) return true;
        ssl::X509Ptr verifiedLeaf;
        if (!verify(store.get(), leaf.get(), untrusted.get(), Policy::Basic, host, true, &verifiedLeaf)) return false;
        return namesCoverHost(subjectAltNames(verifiedLeaf.get()), host);
    }
    if (X509_STORE_set_default_paths(store.get()) != 1) return false;
    return verify(store.get(), leaf.get(), untrusted.get(), Policy::TlsServer, host, false);
}

bool TLSDelegate::hostMatchesSubjectAltNames(const QSslCertificate& certificate, const QString& host) {
    const ssl::X509Ptr x = toX509(certificate);
    return x && namesCoverHost(subjectAltNames(x.get()), host);
}

void TLSDelegate::attach(QNetworkAccessManager* manager) const {
    const TLSDelegate self = *this;
    QObject::connect(manager, &QNetworkAccessManager::sslErrors, manager,
                     [self](QNetworkReply* reply, const QList<QSslError>&) {
                         const QList<QSslCertificate> chain = reply->sslConfiguration().peerCertificateChain();
                         if (self.evaluateServerTrust(chain, reply->url().host())) reply->ignoreSslErrors();
                     });
}

void TLSDelegate::attach(QWebSocket* socket) const {
    const TLSDelegate self = *this;
    QObject::connect(socket, &QWebSocket::sslErrors, socket, [self, socket](const QList<QSslError>&) {
        // The socket's own configuration holds our settings; the peer's chain is on the
        // TLS socket underneath.
        const auto* tls = socket->findChild<QSslSocket*>();
        const QList<QSslCertificate> chain = tls ? tls->peerCertificateChain() : QList<QSslCertificate>();
        if (self.evaluateServerTrust(chain, socket->requestUrl().host())) socket->ignoreSslErrors();
    });
}

} // namespace tolvik
