#include "kube/auth/TLSDelegate.h"

#include "infra/async/PoolOnce.h"
#include "kube/auth/OpenSslHandles.h"
#include "kube/auth/TLSDefaults.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QWebSocket>

#include <openssl/x509_vfy.h>

#include <algorithm>

namespace tolvik {

namespace {
// Where attach() leaves the description of a refusal on the reply it refused.
constexpr const char* kRefusalProperty = "tolvik.tlsRefusal";
} // namespace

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

// Verifies `leaf` with `untrusted` intermediates against `store`; gives OpenSSL's
// verification result (X509_V_OK on success, kSetupFailed when the check could not run).
// On success under the basic policy, `verifiedLeaf` receives the first certificate of the
// verified chain.
constexpr int kSetupFailed = -1;

int verify(X509_STORE* store, X509* leaf, STACK_OF(X509)* untrusted, Policy policy, const QString& host,
           bool partialChain, ssl::X509Ptr* verifiedLeaf = nullptr) {
    ssl::X509StoreCtxPtr ctx(X509_STORE_CTX_new());
    if (!ctx || X509_STORE_CTX_init(ctx.get(), store, leaf, untrusted) != 1) return kSetupFailed;
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
    if (partialChain) X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
    if (policy == Policy::TlsServer) {
        if (host.isEmpty()) return X509_V_ERR_HOSTNAME_MISMATCH;
        X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SSL_SERVER);
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
        const QByteArray name = host.toUtf8();
        if (X509_VERIFY_PARAM_set1_ip_asc(param, name.constData()) != 1) {
            if (X509_VERIFY_PARAM_set1_host(param, name.constData(), static_cast<size_t>(name.size())) != 1) {
                return X509_V_ERR_HOSTNAME_MISMATCH;
            }
        }
    }
    if (X509_verify_cert(ctx.get()) != 1) {
        const int error = X509_STORE_CTX_get_error(ctx.get());
        return error == X509_V_OK ? kSetupFailed : error;
    }
    if (verifiedLeaf) {
        STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx.get());
        if (!chain || sk_X509_num(chain) == 0) return kSetupFailed;
        X509* first = sk_X509_value(chain, 0);
        X509_up_ref(first);
        verifiedLeaf->reset(first);
    }
    return X509_V_OK;
}

// The verdict for a failed verification's result.
TrustVerdict refusalFor(int error, const QString& host) {
    using Reason = TrustVerdict::Reason;
    switch (error) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
        return TrustVerdict::refused(Reason::unknownAuthority);
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return TrustVerdict::refused(Reason::notValidForHost, host);
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return TrustVerdict::refused(Reason::expired);
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return TrustVerdict::refused(Reason::notYetValid);
    default:
        return TrustVerdict::refused(Reason::untrusted);
    }
}

// Every text-valued alternative name as its bytes, in order (IP addresses in their usual
// notation, IPv6 in lower case).
QByteArrayList subjectAltNames(X509* certificate) {
    QByteArrayList names;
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
            names << QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)), ASN1_STRING_length(text));
            break;
        }
        case GEN_IPADD: {
            const ASN1_OCTET_STRING* ip = name->d.iPAddress;
            const auto* bytes = ASN1_STRING_get0_data(ip);
            if (ASN1_STRING_length(ip) == 4) {
                names << QHostAddress(quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8 |
                                      quint32(bytes[3]))
                             .toString()
                             .toLatin1();
            } else if (ASN1_STRING_length(ip) == 16) {
                names << QHostAddress(bytes).toString().toLower().toLatin1();
            }
            break;
        }
        default:
            break; // no text value
        }
    }
    return names;
}

bool isAscii(QByteArrayView text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Equal ignoring the case of ASCII letters (both texts are ASCII).
bool equalAsciiCase(QByteArrayView a, QByteArrayView b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return asciiLower(x) == asciiLower(y);
           });
}

// DNS names compare ignoring the case of ASCII letters, and nothing else: a name or host
// with any other byte matches only the same bytes (Unicode case rules would make the
// Kelvin sign stand for "k"). "*.suffix" covers exactly one further label.
bool namesCoverHost(const QByteArrayList& names, const QString& host) {
    const QByteArray h = host.toUtf8();
    const bool asciiHost = isAscii(h);
    for (const QByteArray& name : names) {
        if (name == h) return true;
        if (!asciiHost || !isAscii(name)) continue;
        if (equalAsciiCase(name, h)) return true;
        if (name.startsWith("*.")) {
            const QByteArrayView suffix = QByteArrayView(name).sliced(1);
            if (h.size() > suffix.size() && equalAsciiCase(QByteArrayView(h).last(suffix.size()), suffix)) {
                const QByteArrayView label = QByteArrayView(h).first(h.size() - suffix.size());
                if (!label.contains('.')) return true;
            }
        }
    }
    return false;
}

// The verdict for a leaf OpenSSL accepted for the host under the TLS server policy. OpenSSL
// folds ASCII letters byte by byte and keeps other bytes exact, so "\xc3\x84PI" would
// pass for "\xc3\x84pi": a host with a byte outside ASCII is held to a name of its very bytes.
TrustVerdict acceptedByOpenSsl(X509* leaf, const QString& host) {
    if (isAscii(host.toUtf8()) || namesCoverHost(subjectAltNames(leaf), host)) return TrustVerdict::accepted();
    return TrustVerdict::refused(TrustVerdict::Reason::notValidForHost, host);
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

namespace {
// Qt's defaults with the delegate's own trust settings, made once per process.
PoolOnce<QSslConfiguration>& baseConfiguration() {
    static PoolOnce<QSslConfiguration> base([] {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        // No anchors of Qt's own (this also stops Qt loading the system's on demand): every
        // handshake reports sslErrors, where evaluateServerTrust decides.
        configuration.setCaCertificates({});
        configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
        // A new connection never resumes an earlier one's TLS session: a resumed handshake
        // presents no certificate and reports no sslErrors, so it would pass unjudged.
        configuration.setSslOption(QSsl::SslOptionDisableSessionSharing, true);
        return configuration;
    });
    return base;
}
} // namespace

QCoro::Task<void> TLSDefaults::load() { co_await baseConfiguration().load(); }

bool TLSDefaults::loaded() { return baseConfiguration().isMade(); }

QSslConfiguration TLSDelegate::sslConfiguration() const {
    QSslConfiguration configuration = baseConfiguration().get();
    if (m_impl->clientIdentity) m_impl->clientIdentity->applyTo(configuration);
    return configuration;
}

bool TLSDelegate::evaluateServerTrust(const QList<QSslCertificate>& peerChain, const QString& host) const {
    return evaluate(peerChain, host).trusted();
}

TrustVerdict TLSDelegate::evaluate(const QList<QSslCertificate>& peerChain, const QString& host) const {
    using Reason = TrustVerdict::Reason;
    if (peerChain.isEmpty()) return TrustVerdict::refused(Reason::untrusted);
    if (m_impl->insecure) return TrustVerdict::accepted();

    const ssl::X509Ptr leaf = toX509(peerChain.first());
    if (!leaf) return TrustVerdict::refused(Reason::untrusted);
    ssl::X509StackPtr untrusted(sk_X509_new_null());
    if (!untrusted) return TrustVerdict::refused(Reason::untrusted);
    for (qsizetype i = 1; i < peerChain.size(); ++i) {
        if (auto x = toX509(peerChain[i])) {
            if (sk_X509_push(untrusted.get(), x.get()) > 0) x.release();
        }
    }

    ssl::X509StorePtr store(X509_STORE_new());
    if (!store) return TrustVerdict::refused(Reason::untrusted);
    if (!m_impl->anchors.empty()) {
        for (const auto& anchor : m_impl->anchors) X509_STORE_add_cert(store.get(), anchor.get());
        if (verify(store.get(), leaf.get(), untrusted.get(), Policy::TlsServer, host, true) == X509_V_OK) {
            return acceptedByOpenSsl(leaf.get(), host);
        }
        // The basic policy says what is wrong with the chain itself; with the chain sound,
        // what is left is the host.
        ssl::X509Ptr verifiedLeaf;
        const int basic = verify(store.get(), leaf.get(), untrusted.get(), Policy::Basic, host, true, &verifiedLeaf);
        if (basic != X509_V_OK) return refusalFor(basic, host);
        if (namesCoverHost(subjectAltNames(verifiedLeaf.get()), host)) return TrustVerdict::accepted();
        return TrustVerdict::refused(Reason::notValidForHost, host);
    }
    if (X509_STORE_set_default_paths(store.get()) != 1) return TrustVerdict::refused(Reason::untrusted);
    const int result = verify(store.get(), leaf.get(), untrusted.get(), Policy::TlsServer, host, false);
    return result == X509_V_OK ? acceptedByOpenSsl(leaf.get(), host) : refusalFor(result, host);
}

bool TLSDelegate::hostMatchesSubjectAltNames(const QSslCertificate& certificate, const QString& host) {
    const ssl::X509Ptr x = toX509(certificate);
    return x && namesCoverHost(subjectAltNames(x.get()), host);
}

// Qt keeps what a reply ignores for every connection of the manager to that host and port,
// also for the sockets it opens later, and still reports each of their handshakes here.
// So only the errors just judged are ignored, never all (that would let any later
// certificate through), and a refusal replaces the kept list by one that no error matches
// (else a certificate accepted before would pass on its old errors whatever the rules say now).
void TLSDelegate::attach(QNetworkAccessManager* manager) const {
    const TLSDelegate self = *this;
    QObject::connect(manager, &QNetworkAccessManager::sslErrors, manager,
                     [self](QNetworkReply* reply, const QList<QSslError>& errors) {
                         const QList<QSslCertificate> chain = reply->sslConfiguration().peerCertificateChain();
                         const TrustVerdict verdict = self.evaluate(chain, reply->url().host());
                         if (verdict.trusted()) {
                             reply->ignoreSslErrors(errors);
                         } else {
                             reply->ignoreSslErrors({QSslError()}); // NoError: never reported
                             reply->setProperty(kRefusalProperty, verdict.description());
                         }
                     });
}

QString TLSDelegate::refusalOf(const QNetworkReply& reply) { return reply.property(kRefusalProperty).toString(); }

void TLSDelegate::attach(QWebSocket* socket) const {
    const TLSDelegate self = *this;
    QObject::connect(socket, &QWebSocket::sslErrors, socket, [self, socket](const QList<QSslError>& errors) {
        // The socket's own configuration holds our settings; the peer's chain is on the
        // TLS socket underneath.
        const auto* tls = socket->findChild<QSslSocket*>();
        const QList<QSslCertificate> chain = tls ? tls->peerCertificateChain() : QList<QSslCertificate>();
        if (self.evaluateServerTrust(chain, socket->requestUrl().host())) socket->ignoreSslErrors(errors);
    });
}

} // namespace tolvik
