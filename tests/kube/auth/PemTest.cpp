// PEM blocks, DER elements, private key forms and client identities.
#include "kube/auth/TLSDelegate.h"
#include "kube/auth/StrictBase64.h"
#include "tests/kube/auth/TestPki.h"

#include <QDir>
#include <QFileInfo>
#include <QSslConfiguration>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::test;

namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }
QString text(const QByteArray& s) { return QString::fromUtf8(s); }

// The DER body of the first block of a PEM text.
QByteArray body(const std::string& pem, const char* label) {
    return TLSDelegate::pemBlocks(text(pem), QString::fromLatin1(label)).at(0);
}

// The elements inside a DER SEQUENCE.
std::vector<TLSDelegate::DerElement> elements(const QByteArray& sequenceDer) {
    TLSDelegate::DerCursor outer{sequenceDer};
    auto seq = TLSDelegate::readDERElement(outer);
    std::vector<TLSDelegate::DerElement> out;
    TLSDelegate::DerCursor inner{seq->content};
    while (auto e = TLSDelegate::readDERElement(inner)) out.push_back(*e);
    return out;
}

QByteArray sequence(const std::vector<TLSDelegate::DerElement>& items) {
    QByteArray content;
    for (const auto& e : items) content += der(e.tag, e.content);
    return der(0x30, content);
}

const std::string& ecKey() { return TestPki::get().client.keyPem; } // PKCS#8 P-256

} // namespace

TEST(StrictBase64, OnlyTheStandardAlphabetWithPadding) {
    struct Case {
        const char* text;
        std::optional<QByteArray> decoded;
    };
    const std::vector<Case> cases = {
        {"", QByteArray()},
        {"Zm9v", QByteArray("foo")},
        {"Zm8=", QByteArray("fo")},
        {"Zg==", QByteArray("f")},
        {"Zg", std::nullopt},
        {"Zg=", std::nullopt},
        {"Z===", std::nullopt},
        {"Zm 9v", std::nullopt},
        {"Zm9v\n", std::nullopt},
        {"Zm-_", std::nullopt},
        {"Zg==Zg==", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeStrictBase64(QByteArrayView(c.text)), c.decoded) << c.text;
}

TEST(PemBlocks, ReadingRules) {
    const QByteArray a = "AAAA", b = "BBBB";
    const QString A = QString::fromLatin1(a.toBase64()), B = QString::fromLatin1(b.toBase64());
    struct Case {
        const char* name;
        QString text;
        std::vector<QByteArray> expected;
    };
    const QString begin = QStringLiteral("-----BEGIN CERTIFICATE-----"), end = QStringLiteral("-----END CERTIFICATE-----");
    const std::vector<Case> cases = {
        {"LF", begin + "\n" + A + "\n" + end + "\n", {a}},
        {"CRLF", begin + "\r\n" + A + "\r\n" + end + "\r\n", {a}},
        {"Unicode line breaks", begin + QChar(0x2028) + A.left(4) + QChar(0x85) + A.mid(4) + QChar(0x2029) + end, {a}},
        {"markers anywhere in a line", "junk" + begin + A + end + "junk" + begin + B + end, {a, b}},
        {"spaces skip the block", begin + "\n " + A + "\n" + end + "\n" + begin + "\n" + B + "\n" + end, {b}},
        {"tabs skip the block", begin + "\n\t" + A + "\n" + end, {}},
        {"a BEGIN inside a body spoils that block", begin + A + end + begin + B + "\n" + begin + A + end, {a}},
        {"BEGIN without END", begin + A + end + "\n" + begin + B + "\n", {a}},
        {"other labels do not count", "-----BEGIN X509 CERTIFICATE-----" + A + "-----END X509 CERTIFICATE-----", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TLSDelegate::pemBlocks(c.text, QStringLiteral("CERTIFICATE")), c.expected);
    }
    // The label must follow "BEGIN " directly.
    const QString encrypted = QStringLiteral("-----BEGIN ENCRYPTED PRIVATE KEY-----\n") + A +
                              QStringLiteral("\n-----END ENCRYPTED PRIVATE KEY-----\n");
    EXPECT_TRUE(TLSDelegate::pemBlocks(encrypted, QStringLiteral("PRIVATE KEY")).empty());
}

TEST(CertificatesFromPEM, BundlesAndFailures) {
    const auto& pki = TestPki::get();
    const QByteArray first = bytes(pki.ca.certPem), third = bytes(pki.foreignCa.certPem);
    const QByteArray corruptDer = pemBlock("CERTIFICATE", QByteArray::fromHex("3003020101"));
    QByteArray crlf = first;
    crlf.replace("\n", "\r\n");

    auto bundle = TLSDelegate::certificatesFromPEM(first + corruptDer + third);
    ASSERT_TRUE(bundle.has_value());
    ASSERT_EQ(bundle->size(), 2);
    EXPECT_EQ(bundle->at(0), chainOf(pki.ca.certPem).at(0));
    EXPECT_EQ(bundle->at(1), chainOf(pki.foreignCa.certPem).at(0));
    EXPECT_EQ(TLSDelegate::certificatesFromPEM(crlf), TLSDelegate::certificatesFromPEM(first));

    EXPECT_EQ(TLSDelegate::certificatesFromPEM(corruptDer), std::nullopt);
    EXPECT_EQ(TLSDelegate::certificatesFromPEM(QByteArray("no pem here")), std::nullopt);
    EXPECT_EQ(TLSDelegate::certificatesFromPEM(QByteArray()), std::nullopt);
    EXPECT_EQ(TLSDelegate::certificatesFromPEM(first + "\xff\xfe"), std::nullopt); // not UTF-8
}

TEST(DerElements, LengthForms) {
    struct Case {
        const char* hex;
        std::optional<std::pair<std::uint8_t, QByteArray>> element;
        qsizetype positionAfter;
    };
    const std::vector<Case> cases = {
        {"020105", std::make_pair(std::uint8_t(0x02), QByteArray::fromHex("05")), 3},
        {"0480", std::make_pair(std::uint8_t(0x04), QByteArray()), 2},
        {"04810201ff", std::make_pair(std::uint8_t(0x04), QByteArray::fromHex("01ff")), 5},
        {"0484000000020a0b", std::make_pair(std::uint8_t(0x04), QByteArray::fromHex("0a0b")), 8},
        {"04850000000001aa", std::nullopt, 0},
        {"0403aabb", std::nullopt, 0},
        {"0482ff", std::nullopt, 0},
        {"04", std::nullopt, 0},
        {"", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        const QByteArray bytes = QByteArray::fromHex(c.hex);
        TLSDelegate::DerCursor cursor{bytes};
        auto e = TLSDelegate::readDERElement(cursor);
        ASSERT_EQ(e.has_value(), c.element.has_value());
        if (e) {
            EXPECT_EQ(e->tag, c.element->first);
            EXPECT_EQ(e->content, c.element->second);
            EXPECT_EQ(cursor.position, c.positionAfter);
        }
    }
}

TEST(PrivateKeys, EveryFormImports) {
    const auto& pki = TestPki::get();
    struct Case {
        const char* name;
        std::string pem;
        QSsl::KeyAlgorithm algorithm;
        int bits;
    };
    const std::vector<Case> cases = {
        {"EC PKCS#8", ecKey(), QSsl::Ec, 256},
        {"EC SEC1", toTraditionalPem(ecKey()), QSsl::Ec, 256},
        {"RSA PKCS#8", pki.rsaClient.keyPem, QSsl::Rsa, 2048},
        {"RSA PKCS#1", toTraditionalPem(pki.rsaClient.keyPem), QSsl::Rsa, 2048},
        {"P-384 SEC1", toTraditionalPem(newKeyPem("EC", "P-384")), QSsl::Ec, 384},
        {"P-521 PKCS#8", newKeyPem("EC", "P-521"), QSsl::Ec, 521},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto key = TLSDelegate::importPrivateKeyPEM(text(c.pem));
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(key->algorithm(), c.algorithm);
        EXPECT_EQ(key->bits(), c.bits);
        EXPECT_FALSE(key->toQSslKey().isNull());
    }
    EXPECT_NE(toTraditionalPem(ecKey()).find("BEGIN EC PRIVATE KEY"), std::string::npos);
    EXPECT_NE(toTraditionalPem(pki.rsaClient.keyPem).find("BEGIN RSA PRIVATE KEY"), std::string::npos);
}

TEST(PrivateKeys, EcScalarWithLeadingZeroImports) {
    const QByteArray sec1 = body(toTraditionalPem(ecKey()), "EC PRIVATE KEY");
    auto items = elements(sec1);
    ASSERT_EQ(items.at(1).tag, 0x04);
    ASSERT_EQ(items.at(1).content.size(), 32);
    items[1].content.prepend('\0'); // 33 bytes, as some encoders write it
    auto padded = TLSDelegate::importECPrivateKey(sequence(items));
    auto original = TLSDelegate::importECPrivateKey(sec1);
    ASSERT_TRUE(padded && original);
    EXPECT_TRUE(padded->sameKeyAs(*original));
    // A scalar longer than the curve's coordinates, once zeros are stripped, is refused.
    items[1].content[0] = '\x01';
    EXPECT_EQ(TLSDelegate::importECPrivateKey(sequence(items)), std::nullopt);
}

TEST(PrivateKeys, KeysThatGiveNothing) {
    const auto& pki = TestPki::get();
    const QByteArray sec1 = body(toTraditionalPem(ecKey()), "EC PRIVATE KEY");
    auto items = elements(sec1);
    std::vector<TLSDelegate::DerElement> withoutPublic;
    for (const auto& e : items) {
        if (e.tag != 0xA1) withoutPublic.push_back(e);
    }
    ASSERT_LT(withoutPublic.size(), items.size());
    const QByteArray sec1NoPublic = sequence(withoutPublic);

    // The same key inside PKCS#8, without its public key.
    const QByteArray pkcs8 = body(ecKey(), "PRIVATE KEY");
    auto info = elements(pkcs8);
    info.back().content = sec1NoPublic;
    const QByteArray pkcs8NoPublic = sequence(info);

    // Another public point: the pair no longer matches.
    auto mismatched = items;
    const QByteArray otherSec1 = body(toTraditionalPem(pki.ca.keyPem), "EC PRIVATE KEY");
    for (const auto& e : elements(otherSec1)) {
        if (e.tag == 0xA1) mismatched.back() = e;
    }

    const std::string rsaPkcs1 = toTraditionalPem(pki.rsaClient.keyPem);
    struct Case {
        const char* name;
        QByteArray pem;
    };
    const std::vector<Case> cases = {
        {"SEC1 without public key", pemBlock("EC PRIVATE KEY", sec1NoPublic)},
        {"PKCS#8 EC without public key", pemBlock("PRIVATE KEY", pkcs8NoPublic)},
        {"public key of another key", pemBlock("EC PRIVATE KEY", sequence(mismatched))},
        {"Ed25519 PKCS#8", bytes(newKeyPem("ED25519", nullptr))},
        {"encrypted legacy key",
         "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00112233445566778899AABBCCDDEEFF\n\n" +
             bytes(rsaPkcs1).split('\n').at(1) + "\n-----END RSA PRIVATE KEY-----\n"},
        {"RSA block decides even when a PKCS#8 block follows",
         pemBlock("RSA PRIVATE KEY", QByteArray::fromHex("300102")) + bytes(ecKey())},
        {"PKCS#1 bytes under the EC label", pemBlock("EC PRIVATE KEY", body(rsaPkcs1, "RSA PRIVATE KEY"))},
        {"trailing bytes after a PKCS#1 key", pemBlock("RSA PRIVATE KEY", body(rsaPkcs1, "RSA PRIVATE KEY") + QByteArray(1, '\0'))},
        {"certificate only", bytes(pki.client.certPem)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TLSDelegate::importPrivateKeyPEM(text(c.pem)), std::nullopt);
    }
    // The RSA block is used alone: a valid one wins over a PKCS#8 EC block.
    auto rsaFirst = TLSDelegate::importPrivateKeyPEM(text(bytes(rsaPkcs1) + bytes(ecKey())));
    ASSERT_TRUE(rsaFirst.has_value());
    EXPECT_EQ(rsaFirst->algorithm(), QSsl::Rsa);
}

TEST(ClientIdentities, BuiltFromCertificateAndMatchingKey) {
    const auto& pki = TestPki::get();
    struct Case {
        const char* name;
        std::optional<QByteArray> cert;
        std::optional<QByteArray> key;
        bool identity;
    };
    const QByteArray badFirst = pemBlock("CERTIFICATE", QByteArray::fromHex("3003020101")) + bytes(pki.client.certPem);
    const std::vector<Case> cases = {
        {"EC certificate, PKCS#8 key", bytes(pki.client.certPem), bytes(pki.client.keyPem), true},
        {"EC certificate, SEC1 key", bytes(pki.client.certPem), bytes(toTraditionalPem(pki.client.keyPem)), true},
        {"RSA certificate, PKCS#1 key", bytes(pki.rsaClient.certPem), bytes(toTraditionalPem(pki.rsaClient.keyPem)), true},
        {"certificate followed by its CA", bytes(pki.client.certPem + pki.ca.certPem), bytes(pki.client.keyPem), true},
        {"key of another certificate", bytes(pki.client.certPem), bytes(pki.rsaClient.keyPem), false},
        {"CA key for the client certificate", bytes(pki.client.certPem), bytes(pki.ca.keyPem), false},
        {"first certificate body is no certificate", badFirst, bytes(pki.client.keyPem), false},
        {"no certificate", std::nullopt, bytes(pki.client.keyPem), false},
        {"no key", bytes(pki.client.certPem), std::nullopt, false},
        {"key text not UTF-8", bytes(pki.client.certPem), bytes(pki.client.keyPem) + "\xc3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto id = TLSDelegate::makeClientIdentity(c.cert, c.key);
        ASSERT_EQ(id.has_value(), c.identity);
        if (id) {
            EXPECT_EQ(id->certificate, chainOf(c.cert->toStdString()).at(0));
        }
    }
}

TEST(ClientIdentities, OneProcessSlotInMemoryOnly) {
    const auto& pki = TestPki::get();
    const QString legacyFolder = QDir::temp().filePath(QStringLiteral("tolvik-identities"));
    ASSERT_FALSE(QFileInfo::exists(legacyFolder));
    PKCS12Identity::cleanup();
    EXPECT_EQ(PKCS12Identity::identityCount(), 0u);

    auto first = TLSDelegate::makeClientIdentity(bytes(pki.client.certPem), bytes(pki.client.keyPem));
    auto second = TLSDelegate::makeClientIdentity(bytes(pki.client.certPem), bytes(pki.client.keyPem));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(PKCS12Identity::identityCount(), 1u);
    ASSERT_TRUE(TLSDelegate::makeClientIdentity(bytes(pki.rsaClient.certPem), bytes(pki.rsaClient.keyPem)));
    EXPECT_EQ(PKCS12Identity::identityCount(), 2u);

    QSslConfiguration config;
    first->applyTo(config);
    EXPECT_EQ(config.localCertificate(), first->certificate);
    EXPECT_EQ(config.localCertificateChain().size(), 1);
    EXPECT_EQ(config.privateKey(), first->privateKey);

    PKCS12Identity::cleanup();
    EXPECT_EQ(PKCS12Identity::identityCount(), 0u);
    EXPECT_FALSE(QFileInfo::exists(legacyFolder));
    // After cleanup a new slot is made on demand.
    EXPECT_TRUE(TLSDelegate::makeClientIdentity(bytes(pki.client.certPem), bytes(pki.client.keyPem)));
    EXPECT_EQ(PKCS12Identity::identityCount(), 1u);
    PKCS12Identity::cleanup();
}
