// PEM blocks, DER elements, private keys and client identities (TLSDelegate's static
// helpers, PrivateKey, ClientIdentity, PKCS12Identity).
#include "kube/auth/TLSDelegate.h"

#include "kube/auth/OpenSslHandles.h"
#include "kube/auth/StrictBase64.h"
#include "infra/StrictUtf8.h"

#include <QSslConfiguration>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>

#include <mutex>

namespace tolvik {

namespace {


bool isLineBreak(QChar c) {
    switch (c.unicode()) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029: return true;
    default: return false;
    }
}

constexpr std::uint8_t kSequence = 0x30;
constexpr std::uint8_t kInteger = 0x02;
constexpr std::uint8_t kOctetString = 0x04;
constexpr std::uint8_t kObjectIdentifier = 0x06;
constexpr std::uint8_t kBitString = 0x03;
constexpr std::uint8_t kContext1 = 0xA1;

const QByteArray kRsaEncryption = QByteArray::fromHex("2A864886F70D010101");
const QByteArray kEcPublicKey = QByteArray::fromHex("2A8648CE3D0201");

std::optional<TLSDelegate::DerElement> readTagged(TLSDelegate::DerCursor& cursor, std::uint8_t tag) {
    auto element = TLSDelegate::readDERElement(cursor);
    if (!element || element->tag != tag) return std::nullopt;
    return element;
}

const char* curveForCoordinateSize(qsizetype n) {
    switch (n) {
    case 32: return "prime256v1";
    case 48: return "secp384r1";
    case 66: return "secp521r1";
    default: return nullptr;
    }
}

// An EC private key from its uncompressed public point (04 || X || Y) and its scalar
// padded to the coordinate size: the ANSI X9.63 form, curve from the point's length.
std::optional<PrivateKey> ecKeyFromX963(const QByteArray& publicPoint, const QByteArray& scalar) {
    const qsizetype n = (publicPoint.size() - 1) / 2;
    const char* curve = curveForCoordinateSize(n);
    if (!curve || publicPoint.size() != 1 + 2 * n || scalar.size() != n) return std::nullopt;

    ssl::BignumPtr priv(BN_bin2bn(reinterpret_cast<const unsigned char*>(scalar.constData()),
                                  static_cast<int>(scalar.size()), nullptr));
    ssl::ParamBuildPtr build(OSSL_PARAM_BLD_new());
    if (!priv || !build) return std::nullopt;
    if (!OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, curve, 0) ||
        !OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, publicPoint.constData(),
                                          static_cast<size_t>(publicPoint.size())) ||
        !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PRIV_KEY, priv.get()))
        return std::nullopt;
    ssl::ParamsPtr params(OSSL_PARAM_BLD_to_param(build.get()));
    ssl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0) return std::nullopt;
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_KEYPAIR, params.get()) <= 0 || !raw) return std::nullopt;
    PrivateKey key(raw);
    // The public point must be the scalar's own.
    ssl::PkeyCtxPtr check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!check || EVP_PKEY_pairwise_check(check.get()) != 1) return std::nullopt;
    return key;
}

// Certificate DER that is exactly one X.509 certificate.
ssl::X509Ptr parseCertificate(const QByteArray& der) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    ssl::X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (!cert || p != reinterpret_cast<const unsigned char*>(der.constData()) + der.size()) return nullptr;
    return cert;
}

struct IdentitySlot {
    std::mutex lock;
    std::optional<std::vector<ClientIdentity>> identities; // the slot; empty until first use
};

IdentitySlot& identitySlot() {
    static IdentitySlot slot;
    return slot;
}

} // namespace

// --- PrivateKey ---

PrivateKey::PrivateKey(EVP_PKEY* key) : m_key(key, EVP_PKEY_free) {}

QSsl::KeyAlgorithm PrivateKey::algorithm() const {
    if (EVP_PKEY_is_a(m_key.get(), "RSA")) return QSsl::Rsa;
    if (EVP_PKEY_is_a(m_key.get(), "EC")) return QSsl::Ec;
    return QSsl::Opaque;
}

int PrivateKey::bits() const { return EVP_PKEY_get_bits(m_key.get()); }

QSslKey PrivateKey::toQSslKey() const {
    // Qt's OpenSSL backend takes over one reference of the handle.
    EVP_PKEY_up_ref(m_key.get());
    return QSslKey(reinterpret_cast<Qt::HANDLE>(m_key.get()), QSsl::PrivateKey);
}

bool PrivateKey::sameKeyAs(const PrivateKey& other) const { return EVP_PKEY_eq(m_key.get(), other.m_key.get()) == 1; }

// --- ClientIdentity and its slot ---

void ClientIdentity::applyTo(QSslConfiguration& configuration) const {
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(privateKey);
}

std::optional<ClientIdentity> PKCS12Identity::makeIdentity(const QByteArray& certificateDer, const PrivateKey& key) {
    const ssl::X509Ptr cert = parseCertificate(certificateDer);
    if (!cert || X509_check_private_key(cert.get(), key.get()) != 1) return std::nullopt;
    ClientIdentity identity{QSslCertificate(certificateDer, QSsl::Der), key.toQSslKey()};
    if (identity.certificate.isNull() || identity.privateKey.isNull()) return std::nullopt;

    IdentitySlot& slot = identitySlot();
    std::lock_guard guard(slot.lock);
    if (!slot.identities) slot.identities.emplace();
    for (const ClientIdentity& stored : *slot.identities) {
        if (stored == identity) return stored;
    }
    slot.identities->push_back(identity);
    return identity;
}

void PKCS12Identity::cleanup() {
    IdentitySlot& slot = identitySlot();
    std::lock_guard guard(slot.lock);
    slot.identities.reset();
}

std::size_t PKCS12Identity::identityCount() {
    IdentitySlot& slot = identitySlot();
    std::lock_guard guard(slot.lock);
    return slot.identities ? slot.identities->size() : 0;
}

// --- PEM ---

std::vector<QByteArray> TLSDelegate::pemBlocks(const QString& text, const QString& label) {
    const QString begin = QLatin1String("-----BEGIN ") + label + QLatin1String("-----");
    const QString end = QLatin1String("-----END ") + label + QLatin1String("-----");
    std::vector<QByteArray> out;
    qsizetype from = 0;
    while (true) {
        const qsizetype open = text.indexOf(begin, from);
        if (open < 0) break;
        const qsizetype bodyStart = open + begin.size();
        const qsizetype close = text.indexOf(end, bodyStart);
        if (close < 0) break;
        QString body;
        body.reserve(close - bodyStart);
        for (qsizetype i = bodyStart; i < close; ++i) {
            if (!isLineBreak(text[i])) body += text[i];
        }
        if (auto decoded = decodeStrictBase64(body.toUtf8())) out.push_back(std::move(*decoded));
        from = close + end.size();
    }
    return out;
}

std::optional<QList<QSslCertificate>> TLSDelegate::certificatesFromPEM(const QByteArray& pem) {
    const auto text = decodeStrictUtf8(pem);
    if (!text) return std::nullopt;
    QList<QSslCertificate> certificates;
    for (const QByteArray& der : pemBlocks(*text, QStringLiteral("CERTIFICATE"))) {
        if (!parseCertificate(der)) continue;
        QSslCertificate certificate(der, QSsl::Der);
        if (!certificate.isNull()) certificates.append(certificate);
    }
    if (certificates.isEmpty()) return std::nullopt;
    return certificates;
}

// --- DER and keys ---

std::optional<TLSDelegate::DerElement> TLSDelegate::readDERElement(DerCursor& cursor) {
    const QByteArrayView bytes = cursor.bytes;
    qsizetype pos = cursor.position;
    if (pos >= bytes.size()) return std::nullopt;
    const auto tag = static_cast<std::uint8_t>(bytes[pos++]);
    if (pos >= bytes.size()) return std::nullopt;
    const auto first = static_cast<std::uint8_t>(bytes[pos++]);
    std::uint64_t length = first;
    if (first >= 0x80) {
        const int count = first & 0x7F;
        if (count > 4 || count > bytes.size() - pos) return std::nullopt;
        length = 0;
        for (int i = 0; i < count; ++i) length = (length << 8) | static_cast<std::uint8_t>(bytes[pos++]);
    }
    if (length > static_cast<std::uint64_t>(bytes.size() - pos)) return std::nullopt;
    DerElement element{tag, bytes.sliced(pos, static_cast<qsizetype>(length)).toByteArray()};
    cursor.position = pos + static_cast<qsizetype>(length);
    return element;
}

std::optional<PrivateKey> TLSDelegate::importRSAPrivateKey(QByteArrayView der) {
    EVP_PKEY* raw = nullptr;
    ssl::DecoderCtxPtr decoder(OSSL_DECODER_CTX_new_for_pkey(&raw, "DER", "type-specific", "RSA",
                                                             EVP_PKEY_KEYPAIR, nullptr, nullptr));
    if (!decoder) return std::nullopt;
    const auto* data = reinterpret_cast<const unsigned char*>(der.data());
    size_t left = static_cast<size_t>(der.size());
    if (OSSL_DECODER_from_data(decoder.get(), &data, &left) != 1 || !raw) return std::nullopt;
    PrivateKey key(raw);
    if (left != 0) return std::nullopt;
    return key;
}

std::optional<PrivateKey> TLSDelegate::importECPrivateKey(QByteArrayView der) {
    DerCursor outer{der};
    const auto sequence = readTagged(outer, kSequence);
    if (!sequence) return std::nullopt;
    DerCursor inner{sequence->content};
    if (!readTagged(inner, kInteger)) return std::nullopt;
    const auto scalar = readTagged(inner, kOctetString);
    if (!scalar) return std::nullopt;

    std::optional<QByteArray> publicKey;
    while (auto element = readDERElement(inner)) {
        if (element->tag != kContext1) continue;
        DerCursor tagged{element->content};
        auto bits = readDERElement(tagged);
        if (bits && bits->tag == kBitString && bits->content.size() >= 2) publicKey = bits->content.mid(1);
    }
    if (!publicKey || publicKey->size() < 2 || static_cast<std::uint8_t>(publicKey->at(0)) != 0x04) return std::nullopt;
    const qsizetype n = (publicKey->size() - 1) / 2;

    QByteArray s = scalar->content;
    qsizetype zeros = 0;
    while (zeros < s.size() && s[zeros] == '\0') ++zeros;
    s.remove(0, zeros);
    if (s.size() > n) return std::nullopt;
    s.prepend(QByteArray(n - s.size(), '\0'));
    return ecKeyFromX963(*publicKey, s);
}

std::optional<PrivateKey> TLSDelegate::importPKCS8PrivateKey(QByteArrayView der) {
    DerCursor outer{der};
    const auto info = readTagged(outer, kSequence);
    if (!info) return std::nullopt;
    DerCursor inner{info->content};
    if (!readTagged(inner, kInteger)) return std::nullopt;
    const auto algorithm = readTagged(inner, kSequence);
    if (!algorithm) return std::nullopt;
    const auto privateKey = readTagged(inner, kOctetString);
    if (!privateKey) return std::nullopt;
    DerCursor algorithmCursor{algorithm->content};
    const auto oid = readTagged(algorithmCursor, kObjectIdentifier);
    if (!oid) return std::nullopt;
    if (oid->content == kRsaEncryption) return importRSAPrivateKey(privateKey->content);
    if (oid->content == kEcPublicKey) return importECPrivateKey(privateKey->content);
    return std::nullopt;
}

std::optional<PrivateKey> TLSDelegate::importPrivateKeyPEM(const QString& text) {
    if (auto blocks = pemBlocks(text, QStringLiteral("RSA PRIVATE KEY")); !blocks.empty())
        return importRSAPrivateKey(blocks.front());
    if (auto blocks = pemBlocks(text, QStringLiteral("EC PRIVATE KEY")); !blocks.empty())
        return importECPrivateKey(blocks.front());
    if (auto blocks = pemBlocks(text, QStringLiteral("PRIVATE KEY")); !blocks.empty())
        return importPKCS8PrivateKey(blocks.front());
    return std::nullopt;
}

std::optional<ClientIdentity> TLSDelegate::makeClientIdentity(const std::optional<QByteArray>& certificatePEM,
                                                              const std::optional<QByteArray>& keyPEM) {
    if (!certificatePEM || !keyPEM) return std::nullopt;
    const auto certificateText = decodeStrictUtf8(*certificatePEM);
    const auto keyText = decodeStrictUtf8(*keyPEM);
    if (!certificateText || !keyText) return std::nullopt;
    const auto bodies = pemBlocks(*certificateText, QStringLiteral("CERTIFICATE"));
    if (bodies.empty()) return std::nullopt;
    const auto key = importPrivateKeyPEM(*keyText);
    if (!key) return std::nullopt;
    return PKCS12Identity::makeIdentity(bodies.front(), *key);
}

} // namespace tolvik
