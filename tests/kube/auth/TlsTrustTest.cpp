// Server certificate validation: the trust rules as a decision, the host check, and the
// rules wired into real TLS connections (HTTPS through QNetworkAccessManager, WebSocket),
// with and without a client identity.
#include "kube/auth/TLSDelegate.h"
#include "tests/kube/auth/TestPki.h"
#include "tests/support/RunTask.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestScripts.h"
#include "tests/support/TlsTestServer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::test;

namespace {

const TestPki& testPki() { return TestPki::get(); }

std::optional<QByteArray> caOf(const pki::Issued& ca) { return bytes(ca.certPem); }

// Makes `ca` the only authority of the system's trust store for the life of the object.
class SystemTrust {
public:
    // SSL_CERT_DIR points at a path that nothing here creates, so the machine's own certificate
    // directory adds no authorities beside the one in the file.
    explicit SystemTrust(const std::string& caPem)
        : m_file(writeFile(m_dir.filePath(QStringLiteral("system-ca.pem")), bytes(caPem))),
          m_fileEnv("SSL_CERT_FILE", m_file.toUtf8()),
          m_dirEnv("SSL_CERT_DIR", m_dir.filePath(QStringLiteral("empty")).toUtf8()) {}

private:
    // The order of these members matters. The directory must exist before the file is written into
    // it, and the path must be known before the variable is set to it. Destruction runs in
    // reverse, so both variables are dealt with before the directory is deleted.
    QTemporaryDir m_dir;
    QString m_file;
    ScopedEnv m_fileEnv;
    ScopedEnv m_dirEnv;
};

} // namespace

TEST(TlsTrust, DecisionWithTheKubeconfigsAuthority) {
    const auto& p = testPki();
    struct Case {
        const char* name;
        // No value stands for a kubeconfig without a CA, which leaves the decision to the system's
        // store.
        std::optional<QByteArray> ca;
        bool insecure;
        // PEM text with the leaf first; empty text parses to an empty chain.
        std::string chain;
        const char* host;
        bool accept;
    };
    // Rows differ from an accepted one in as few points as possible, so a wrong verdict points at
    // one rule. `clientUsage` has the names of `server` and is still accepted when its alternative
    // names cover the host, while `expired` has the same names and is refused. Insecure mode skips
    // the checks of authority and host, but it still needs a certificate: the empty chain is
    // refused there too.
    const std::vector<Case> cases = {
        {"insecure with a CA accepts anything", caOf(p.ca), true, p.foreignServer.certPem, "elsewhere", true},
        {"insecure without a CA", std::nullopt, true, p.cnOnly.certPem, "localhost", true},
        {"DNS name", caOf(p.ca), false, p.server.certPem, "localhost", true},
        {"second DNS name", caOf(p.ca), false, p.server.certPem, "api.example.test", true},
        {"host in capitals", caOf(p.ca), false, p.server.certPem, "API.Example.TEST", true},
        {"name in capitals", caOf(p.ca), false, p.upperCaseName.certPem, "api.upper.test", true},
        {"IP address", caOf(p.ca), false, p.server.certPem, "127.0.0.1", true},
        {"host not named", caOf(p.ca), false, p.server.certPem, "other.example.test", false},
        {"IP not named", caOf(p.ca), false, p.server.certPem, "127.0.0.2", false},
        {"chain with the CA appended", caOf(p.ca), false, p.server.certPem + p.ca.certPem, "localhost", true},
        {"common name only", caOf(p.ca), false, p.cnOnly.certPem, "localhost", false},
        {"server usage missing, name covered: basic policy and SAN match",
         caOf(p.ca), false, p.clientUsage.certPem, "api.example.test", true},
        {"server usage missing, IP covered", caOf(p.ca), false, p.clientUsage.certPem, "127.0.0.1", true},
        {"server usage missing, name not covered", caOf(p.ca), false, p.clientUsage.certPem, "nope.example.test", false},
        {"expired", caOf(p.ca), false, p.expired.certPem, "localhost", false},
        {"other authority", caOf(p.ca), false, p.foreignServer.certPem, "localhost", false},
        {"other authority with its CA in the chain", caOf(p.ca), false, p.foreignServer.certPem + p.foreignCa.certPem,
         "localhost", false},
        {"wildcard, one label", caOf(p.ca), false, p.wildcard.certPem, "web.apps.example.test", true},
        {"wildcard, bare suffix", caOf(p.ca), false, p.wildcard.certPem, "apps.example.test", false},
        {"wildcard, two labels", caOf(p.ca), false, p.wildcard.certPem, "a.web.apps.example.test", false},
        {"the leaf itself as the anchor", bytes(p.server.certPem), false, p.server.certPem, "localhost", true},
        {"bundle of two authorities", bytes(p.foreignCa.certPem + p.ca.certPem), false, p.server.certPem, "localhost", true},
        {"no chain", caOf(p.ca), false, "", "localhost", false},
        {"no chain, insecure", caOf(p.ca), true, "", "localhost", false},
        {"empty host", caOf(p.ca), false, p.server.certPem, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expectation below doesn't stop the loop, so one run reports every wrong row, each
        // under its traced name.
        const TLSDelegate tls(c.ca, c.insecure, std::nullopt);
        EXPECT_EQ(tls.evaluateServerTrust(chainOf(c.chain), QString::fromLatin1(c.host)), c.accept);
    }
}

// A given CA replaces the system's store instead of adding to it. Both delegates see the same
// chain and host while the store trusts the foreign CA, so the CA argument alone makes the
// difference.
TEST(TlsTrust, OnlyTheGivenAuthoritiesCount) {
    const auto& p = testPki();
    // The foreign CA stands for a public authority the system trusts.
    SystemTrust system(p.foreignCa.certPem);
    const TLSDelegate withCa(caOf(p.ca), false, std::nullopt);
    EXPECT_FALSE(withCa.evaluateServerTrust(chainOf(p.foreignServer.certPem), QStringLiteral("localhost")));
    const TLSDelegate withoutCa(std::nullopt, false, std::nullopt);
    // Also proves the setup: the store did load the foreign CA, so the refusal above isn't due to
    // an empty store.
    EXPECT_TRUE(withoutCa.evaluateServerTrust(chainOf(p.foreignServer.certPem), QStringLiteral("localhost")));
}

// A CA entry that yields no certificate counts as no CA: the delegate turns to the system's store
// instead of refusing everything.
TEST(TlsTrust, WithoutAUsableAuthorityTheSystemDecides) {
    const auto& p = testPki();
    struct Case {
        const char* name;
        std::optional<QByteArray> ca;
    };
    const std::vector<Case> noUsableCa = {
        {"no CA", std::nullopt},
        {"CA text without a certificate", QByteArray("not a certificate")},
        {"CA bytes that are not UTF-8", QByteArray("\xff\xfe")},
    };
    for (const auto& c : noUsableCa) {
        SCOPED_TRACE(c.name);
        // Built before the store is replaced, yet expected to change its verdict afterwards. The
        // store therefore has to be read at each evaluation; a delegate that kept the authorities
        // it found at construction would fail the second expectation.
        const TLSDelegate tls(c.ca, false, std::nullopt);
        // The test authority is not in the system's store.
        EXPECT_FALSE(tls.evaluateServerTrust(chainOf(p.server.certPem), QStringLiteral("localhost")));
        // Lives until the end of this pass of the loop, so the next row starts again with a store
        // that lacks the test authority.
        SystemTrust system(p.ca.certPem);
        EXPECT_TRUE(tls.evaluateServerTrust(chainOf(p.server.certPem), QStringLiteral("localhost")));
        EXPECT_FALSE(tls.evaluateServerTrust(chainOf(p.server.certPem), QStringLiteral("other.example.test")));
        // The system's evaluation never falls back to the common name, nor to the basic policy.
        EXPECT_FALSE(tls.evaluateServerTrust(chainOf(p.cnOnly.certPem), QStringLiteral("localhost")));
        // With the kubeconfig's CA the same certificate is accepted for a covered name; that
        // leniency ends where the system decides.
        EXPECT_FALSE(tls.evaluateServerTrust(chainOf(p.clientUsage.certPem), QStringLiteral("localhost")));
    }
}

// Checks the name comparison alone: no authority, validity or usage plays a part, so any
// certificate with the right names will do.
TEST(TlsTrust, HostMatchesSubjectAltNames) {
    const auto& p = testPki();
    struct Case {
        // Points into the shared set, which lives until the process ends, so the table copies no
        // PEM text.
        const std::string* cert;
        const char* host;
        bool match;
    };
    // A "*" stands for exactly one label that isn't empty. "x.apps.example.test" fits;
    // ".apps.example.test" has an empty first label, "apps.example.test" has none to spare, and
    // "y.x.apps.example.test" has one too many. A trailing dot in the host is not stripped, so
    // "localhost." differs from "localhost".
    const std::vector<Case> cases = {
        {&p.server.certPem, "localhost", true},
        {&p.server.certPem, "LOCALHOST", true},
        {&p.server.certPem, "127.0.0.1", true},
        {&p.server.certPem, "localhost.", false},
        {&p.server.certPem, "apiserver", false}, // the common name
        {&p.cnOnly.certPem, "localhost", false},
        {&p.upperCaseName.certPem, "API.upper.test", true},
        {&p.wildcard.certPem, "x.apps.example.test", true},
        {&p.wildcard.certPem, "X.APPS.EXAMPLE.TEST", true},
        {&p.wildcard.certPem, ".apps.example.test", false},
        {&p.wildcard.certPem, "apps.example.test", false},
        {&p.wildcard.certPem, "y.x.apps.example.test", false},
        {&p.wildcard.certPem, "*.apps.example.test", true}, // equal to the name itself
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TLSDelegate::hostMatchesSubjectAltNames(chainOf(*c.cert).at(0), QString::fromLatin1(c.host)), c.match)
            << c.host;
    }
    // A "*" that is not the whole first label matches only by equality.
    const auto partial = pki::CertFactory::issue(p.ca, {.commonName = "p", .dnsNames = {"web*.example.test"}, .ipAddresses = {"::1"}});
    EXPECT_FALSE(TLSDelegate::hostMatchesSubjectAltNames(chainOf(partial.certPem).at(0), QStringLiteral("web1.example.test")));
    EXPECT_TRUE(TLSDelegate::hostMatchesSubjectAltNames(chainOf(partial.certPem).at(0), QStringLiteral("web*.example.test")));
    // The address sits in the certificate as an IP entry, not as a DNS name, so this covers the
    // IPv6 side of the comparison.
    EXPECT_TRUE(TLSDelegate::hostMatchesSubjectAltNames(chainOf(partial.certPem).at(0), QStringLiteral("::1")));
}

// The mended fault: names were lower-cased with Unicode rules, so a certificate for
// "\u212Aube" (the Kelvin sign lower-cases to "k") was trusted for "kube".
TEST(TlsTrust, NamesCompareIgnoringAsciiCaseOnlyAndOtherBytesMatchOnlyThemselves) {
    const auto& p = testPki();
    const std::string kelvin = "\xe2\x84\xaa" "ube.example.test";  // U+212A KELVIN SIGN
    const std::string aUmlaut = "\xc3\x84pi.example.test";          // U+00C4, lower case U+00E4
    // The common name stays the same for all of them, so the single DNS name is the only thing
    // that varies.
    const auto issued = [&](const std::string& name) {
        return pki::CertFactory::issue(p.ca, {.commonName = "apiserver", .dnsNames = {name}});
    };
    const auto kelvinCert = issued(kelvin);
    const auto plainCert = issued("kube.example.test");
    const auto umlautCert = issued(aUmlaut);
    const auto wildcardKelvin = issued("*." + kelvin);
    struct Case {
        const char* name;
        const pki::Issued* cert;
        std::string host;
        bool match;
    };
    // A name with a non-ASCII byte has to equal the host byte for byte, so even its ASCII letters
    // don't match in another case: the umlaut name ending in "pi" refuses the host with "PI". A
    // wildcard over such a suffix matches nothing, although the suffix bytes are equal. Only a
    // purely ASCII name ignores case, as the last row shows.
    const std::vector<Case> cases = {
        {"Kelvin sign in the name, plain host", &kelvinCert, "kube.example.test", false},
        {"Kelvin sign in the name, host in capitals", &kelvinCert, "KUBE.example.test", false},
        {"Kelvin sign in the host, plain name", &plainCert, kelvin, false},
        {"the same non-ASCII bytes", &kelvinCert, kelvin, true},
        {"non-ASCII letter in another case", &umlautCert, "\xc3\xa4pi.example.test", false},
        {"non-ASCII name, ASCII part in another case", &umlautCert, "\xc3\x84PI.example.test", false},
        {"wildcard over a non-ASCII suffix", &wildcardKelvin, "a." + kelvin, false},
        {"ASCII in another case", &plainCert, "Kube.Example.TEST", true},
    };
    // The same rows go through the bare name check, the kubeconfig's authority and the system's
    // store. All three have to agree, or a name refused on one path could be accepted on another.
    const TLSDelegate anchored(caOf(p.ca), false, std::nullopt);
    const TLSDelegate bySystem(std::nullopt, false, std::nullopt);
    SystemTrust system(p.ca.certPem);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The host holds UTF-8 bytes. Latin-1 decoding, as used for the ASCII hosts elsewhere,
        // would turn each byte into a character of its own and compare a different name.
        const QString host = QString::fromStdString(c.host);
        const auto chain = chainOf(c.cert->certPem);
        EXPECT_EQ(TLSDelegate::hostMatchesSubjectAltNames(chain.at(0), host), c.match);
        EXPECT_EQ(anchored.evaluateServerTrust(chain, host), c.match) << "the kubeconfig's authority";
        EXPECT_EQ(bySystem.evaluateServerTrust(chain, host), c.match) << "the system's store";
    }
}

// A refusal says why: the reason the kubeconfig's authority or the system's store found.
TEST(TlsTrust, ARefusalNamesItsReason) {
    const auto& p = testPki();
    using Reason = TrustVerdict::Reason;
    // A negative "days ago" lies ahead: the validity starts in 5 days.
    const auto notYetValid = pki::CertFactory::issue(
        p.ca, {.commonName = "apiserver", .dnsNames = {"localhost"}, .validDays = 10, .notBeforeDaysAgo = -5});
    struct Case {
        const char* name;
        std::optional<QByteArray> ca;
        std::string chain;
        const char* host;
        // The expected reason, with the host only where the reason is notValidForHost; the other
        // refusals carry none.
        TrustVerdict verdict;
    };
    // Some reasons are easy to mix up. A missing server usage is not reported as such: when the
    // name isn't covered either, the host is the reason. A foreign CA sent along in the chain
    // doesn't change unknownAuthority, since a server can't vouch for its own anchor. An empty
    // chain is plain untrusted, as there is no issuer to call unknown.
    const std::vector<Case> cases = {
        {"trusted", caOf(p.ca), p.server.certPem, "localhost", TrustVerdict::accepted()},
        {"other authority", caOf(p.ca), p.foreignServer.certPem, "localhost", TrustVerdict::refused(Reason::unknownAuthority)},
        {"other authority with its CA in the chain", caOf(p.ca), p.foreignServer.certPem + p.foreignCa.certPem,
         "localhost", TrustVerdict::refused(Reason::unknownAuthority)},
        {"host not named", caOf(p.ca), p.server.certPem, "other.example.test",
         TrustVerdict::refused(Reason::notValidForHost, QStringLiteral("other.example.test"))},
        {"IP not named", caOf(p.ca), p.server.certPem, "127.0.0.2",
         TrustVerdict::refused(Reason::notValidForHost, QStringLiteral("127.0.0.2"))},
        {"common name only", caOf(p.ca), p.cnOnly.certPem, "localhost",
         TrustVerdict::refused(Reason::notValidForHost, QStringLiteral("localhost"))},
        {"server usage missing, name not covered", caOf(p.ca), p.clientUsage.certPem, "nope.example.test",
         TrustVerdict::refused(Reason::notValidForHost, QStringLiteral("nope.example.test"))},
        {"expired", caOf(p.ca), p.expired.certPem, "localhost", TrustVerdict::refused(Reason::expired)},
        {"not yet valid", caOf(p.ca), notYetValid.certPem, "localhost", TrustVerdict::refused(Reason::notYetValid)},
        {"no chain", caOf(p.ca), "", "localhost", TrustVerdict::refused(Reason::untrusted)},
        // The system's store (it holds the test authority below).
        {"system: other authority", std::nullopt, p.foreignServer.certPem, "localhost",
         TrustVerdict::refused(Reason::unknownAuthority)},
        {"system: host not named", std::nullopt, p.server.certPem, "other.example.test",
         TrustVerdict::refused(Reason::notValidForHost, QStringLiteral("other.example.test"))},
        {"system: expired", std::nullopt, p.expired.certPem, "localhost", TrustVerdict::refused(Reason::expired)},
    };
    // In force for every row, but it matters only to those without a CA of their own.
    SystemTrust system(p.ca.certPem);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TrustVerdict verdict = TLSDelegate(c.ca, false, std::nullopt).evaluate(chainOf(c.chain), QString::fromLatin1(c.host));
        // Reason and host are compared one by one, so a failure shows which half of the verdict is
        // off.
        EXPECT_EQ(verdict.reason(), c.verdict.reason());
        EXPECT_EQ(verdict.host(), c.verdict.host());
    }
}

// Qt's own verification must not be able to settle the matter. The configuration is checked here
// field by field; the connection tests below show the effect.
TEST(TlsTrust, ConfigurationLeavesTheDecisionToTheDelegate) {
    const auto& p = testPki();
    // The CA is appended as a kubeconfig may have it, to show further down that it isn't passed
    // on.
    const auto identity = TLSDelegate::makeClientIdentity(bytes(p.client.certPem + p.ca.certPem), bytes(p.client.keyPem));
    ASSERT_TRUE(identity.has_value());
    const TLSDelegate tls(caOf(p.ca), false, identity);
    const QSslConfiguration config = tls.sslConfiguration();
    // With no authority in the list Qt can't find a chain trusted by itself, so acceptance has to
    // come from the delegate.
    EXPECT_TRUE(config.caCertificates().isEmpty());
    // VerifyNone would let the handshake finish whatever the certificate, and the delegate's
    // refusal would have no error to act on.
    EXPECT_EQ(config.peerVerifyMode(), QSslSocket::VerifyPeer);
    // A resumed session would present no certificate to judge.
    EXPECT_TRUE(config.testSslOption(QSsl::SslOptionDisableSessionSharing));
    // One certificate only: the appended CA is left out of what the client presents.
    EXPECT_EQ(config.localCertificateChain(), QList<QSslCertificate>{identity->certificate});
    EXPECT_EQ(config.privateKey(), identity->privateKey);
    // Without an identity neither half may be set, or a certificate or key from elsewhere could
    // reach the server.
    const QSslConfiguration anonymous = TLSDelegate(caOf(p.ca), false, std::nullopt).sslConfiguration();
    EXPECT_TRUE(anonymous.localCertificate().isNull());
    EXPECT_TRUE(anonymous.privateKey().isNull());
}

// --- Real connections ---

namespace {

struct HttpResult {
    QNetworkReply::NetworkError error;
    QByteArray body;
};

// Sends one GET and waits for its end. The delegate is attached before the request starts so that
// it is in place when the handshake raises its errors, and the request carries the delegate's
// configuration because attaching and configuring are separate steps.
HttpResult get(const TLSDelegate& tls, const QUrl& url) {
    QNetworkAccessManager nam;
    tls.attach(&nam);
    QNetworkRequest request(url);
    request.setSslConfiguration(tls.sslConfiguration());
    // The manager is the reply's parent. Declared after it, the reply is deleted first and leaves
    // its parent's list, so it isn't deleted twice.
    std::unique_ptr<QNetworkReply> reply(nam.get(request));
    // A timeout is recorded as a failure but doesn't return, so the result below may then describe
    // an unfinished reply.
    EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }, std::chrono::seconds(20)));
    return {reply->error(), reply->readAll()};
}

// With no client CA the server serves clients that show no certificate; with one it turns them
// away, as the identity test expects.
TlsTestServer::Options serving(const pki::Issued& leaf, std::string clientCa = {}) {
    return {.chainPem = leaf.certPem, .keyPem = leaf.keyPem, .clientCaPem = std::move(clientCa), .body = "served"};
}

} // namespace

TEST(TlsConnections, HttpsRequestsFollowTheRules) {
    const auto& p = testPki();
    struct Case {
        const char* name;
        const pki::Issued* leaf;
        std::optional<QByteArray> ca;
        bool insecure;
        const char* host;
        bool accept;
    };
    // A sample of the decision table, enough to show that the verdict really steers the handshake.
    // The last row uses a server that would be refused without the insecure flag.
    const std::vector<Case> cases = {
        {"trusted, by name", &p.server, caOf(p.ca), false, "localhost", true},
        {"trusted, by IP address", &p.server, caOf(p.ca), false, "127.0.0.1", true},
        {"fallback: no server usage, name covered", &p.clientUsage, caOf(p.ca), false, "localhost", true},
        {"common name only", &p.cnOnly, caOf(p.ca), false, "localhost", false},
        {"other authority", &p.foreignServer, caOf(p.ca), false, "localhost", false},
        {"system store without the test authority", &p.server, std::nullopt, false, "localhost", false},
        {"insecure", &p.foreignServer, caOf(p.ca), true, "localhost", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each row starts its request count at zero, so the counts below belong
        // to this row alone.
        TlsTestServer server(serving(*c.leaf));
        const auto result = get(TLSDelegate(c.ca, c.insecure, std::nullopt), server.url(QString::fromLatin1(c.host)));
        if (c.accept) {
            EXPECT_EQ(result.error, QNetworkReply::NoError);
            EXPECT_EQ(result.body, QByteArray("served"));
            EXPECT_EQ(server.requestCount(), 1);
        } else {
            // This exact error sets a refused certificate apart from a server that couldn't be
            // reached.
            EXPECT_EQ(result.error, QNetworkReply::SslHandshakeFailedError);
            // Rejected during the handshake: the request never left the client.
            EXPECT_EQ(server.requestCount(), 0);
        }
    }
}

// The server demands a certificate from the test authority, so being served proves that the
// identity was sent and that its key fits.
TEST(TlsConnections, ClientIdentityIsPresentedWithoutIntermediates) {
    const auto& p = testPki();
    struct Case {
        const char* name;
        const pki::Issued* client;
        // The text as it would stand in the kubeconfig; it may hold more than the leaf.
        std::string certificatePem;
        bool served;
    };
    const std::vector<Case> cases = {
        {"EC identity (CA appended in the kubeconfig)", &p.client, p.client.certPem + p.ca.certPem, true},
        {"RSA identity", &p.rsaClient, p.rsaClient.certPem, true},
        {"no identity", nullptr, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TlsTestServer server(serving(p.server, p.ca.certPem));
        std::optional<ClientIdentity> identity;
        if (c.client) {
            // The shared keys are PKCS#8, so converting them makes the identity code read the
            // type-specific forms, one for EC and one for RSA.
            identity = TLSDelegate::makeClientIdentity(bytes(c.certificatePem), bytes(toTraditionalPem(c.client->keyPem)));
            ASSERT_TRUE(identity.has_value());
        }
        const auto result = get(TLSDelegate(caOf(p.ca), false, identity), server.url(QStringLiteral("localhost")));
        if (c.served) {
            EXPECT_EQ(result.error, QNetworkReply::NoError);
            // Compared with the leaf alone: in the EC row the CA was in the input and must be
            // missing here.
            EXPECT_EQ(server.lastClientChain(), chainOf(c.client->certPem));
        } else {
            // The kind of error is left open. Under TLS 1.3 a client can finish its side of the
            // handshake before the server objects to the missing certificate, so the failure may
            // surface later than a handshake error.
            EXPECT_NE(result.error, QNetworkReply::NoError);
            EXPECT_EQ(server.requestCount(), 0);
        }
    }
}

TEST(TlsConnections, WebSocketFollowsTheRules) {
    const auto& p = testPki();
    struct Case {
        const char* name;
        const pki::Issued* leaf;
        bool accept;
    };
    const std::vector<Case> cases = {
        {"trusted", &p.server, true},
        {"common name only", &p.cnOnly, false},
        {"other authority", &p.foreignServer, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWebSocketServer server(QStringLiteral("test"), QWebSocketServer::SecureMode);
        QSslConfiguration serverConfig = QSslConfiguration::defaultConfiguration();
        serverConfig.setLocalCertificateChain(chainOf(c.leaf->certPem));
        // The key type is fixed to EC, which fits because the leaves in the table have P-256 keys;
        // a row with an RSA leaf would need another type here.
        serverConfig.setPrivateKey(QSslKey(bytes(c.leaf->keyPem), QSsl::Ec, QSsl::Pem));
        serverConfig.setPeerVerifyMode(QSslSocket::VerifyNone);
        server.setSslConfiguration(serverConfig);
        // Port 0 lets the system choose a free one, which the URL below takes from the server.
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        int accepted = 0;
        QObject::connect(&server, &QWebSocketServer::newConnection, [&] {
            ++accepted;
            // Takes the socket off the pending queue and ties its life to the server's.
            server.nextPendingConnection()->setParent(&server);
        });

        const TLSDelegate tls(caOf(p.ca), false, std::nullopt);
        QWebSocket socket;
        // The configuration and the delegate both have to be in place before open(), which starts
        // the handshake.
        socket.setSslConfiguration(tls.sslConfiguration());
        tls.attach(&socket);
        bool connected = false, ended = false;
        QObject::connect(&socket, &QWebSocket::connected, [&] { connected = true; });
        QObject::connect(&socket, &QWebSocket::disconnected, [&] { ended = true; });
        // `error` is also the name of a getter, so the overload that is a signal has to be picked
        // by its argument.
        QObject::connect(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), [&] { ended = true; });
        socket.open(QUrl(QStringLiteral("wss://localhost:%1/").arg(server.serverPort())));
        // Either outcome ends the wait, so a refused connection doesn't have to run into the
        // timeout.
        EXPECT_TRUE(waitUntil([&] { return connected || ended; }));
        EXPECT_EQ(connected, c.accept);
        if (!c.accept) {
            // The server announces a connection only after the WebSocket handshake, which a client
            // that refused the certificate doesn't reach.
            EXPECT_EQ(accepted, 0);
        }
        // The flags are destroyed before the socket. Ending the connection here lets a last signal
        // arrive while the lambdas can still write to them.
        socket.abort();
    }
}
