/*
 * Makes the certificates and keys that the TLS tests share, and writes keys and raw bytes in PEM
 * and DER form. The whole set is built on the first call of the accessor and handed out by const
 * reference, so tests share one set of keys. The key helpers exchange PEM strings: a key is parsed
 * or generated into an OpenSSL object, written to a memory BIO and copied out as text. A key that
 * can't be parsed or generated throws.
 */
#include "tests/kube/auth/TestPki.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <stdexcept>

namespace tolvik::test {

namespace {

using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// The BIO reads straight from `pem` without a copy, so the string must stay alive until parsing is
// done.
PkeyPtr readKey(const std::string& pem) {
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    PkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    if (!key) throw std::runtime_error("unreadable test key");
    return key;
}

// The pointer leads into the BIO's own buffer, so the text is copied before the caller frees the
// BIO.
std::string bioText(BIO* bio) {
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<size_t>(len));
}

std::string pkcs8Pem(EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    return bioText(bio.get());
}

} // namespace

const TestPki& TestPki::get() {
    // Built once even when threads race for it; if the lambda throws, the next call tries again.
    static const TestPki pki = [] {
        using pki::CertFactory;
        TestPki p;
        p.ca = CertFactory::makeCA("tolvik-test-ca");
        p.foreignCa = CertFactory::makeCA("some-public-authority");
        const std::vector<std::string> dns = {"localhost", "api.example.test"};
        const std::vector<std::string> ips = {"127.0.0.1"};
        p.server = CertFactory::issue(p.ca, {.commonName = "apiserver", .dnsNames = dns, .ipAddresses = ips});
        p.cnOnly = CertFactory::issue(p.ca, {.commonName = "localhost"});
        p.wildcard = CertFactory::issue(p.ca, {.commonName = "apps", .dnsNames = {"*.apps.example.test"}});
        p.upperCaseName = CertFactory::issue(p.ca, {.commonName = "upper", .dnsNames = {"API.UPPER.TEST"}});
        p.clientUsage = CertFactory::issue(
            p.ca, {.commonName = "apiserver", .dnsNames = dns, .ipAddresses = ips, .serverAuth = false, .clientAuth = true});
        // Starting 20 days ago and lasting 10, the validity ended about 10 days ago.
        p.expired = CertFactory::issue(
            p.ca, {.commonName = "apiserver", .dnsNames = dns, .ipAddresses = ips, .validDays = 10, .notBeforeDaysAgo = 20});
        p.foreignServer = CertFactory::issue(p.foreignCa, {.commonName = "apiserver", .dnsNames = dns, .ipAddresses = ips});
        p.client = CertFactory::issue(p.ca, {.commonName = "alice", .serverAuth = false, .clientAuth = true});
        // The bit count is a variadic argument that OpenSSL reads as size_t, so a plain int would
        // be read with the wrong type.
        PkeyPtr rsa(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048}), EVP_PKEY_free);
        if (!rsa) throw std::runtime_error("RSA key generation failed");
        p.rsaClient = CertFactory::issue(
            p.ca, {.commonName = "bob", .serverAuth = false, .clientAuth = true, .keyPem = pkcs8Pem(rsa.get())});
        return p;
    }();
    return pki;
}

QByteArray bytes(const std::string& s) { return QByteArray::fromStdString(s); }

QList<QSslCertificate> chainOf(const std::string& pem) { return QSslCertificate::fromData(bytes(pem)); }

std::string toTraditionalPem(const std::string& keyPem) {
    PkeyPtr key = readKey(keyPem);
    BioPtr bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PrivateKey_traditional(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    return bioText(bio.get());
}

// `parameter` suits a curve name, not RSA's size_t bit count, so the RSA key is generated
// separately in TestPki::get().
std::string newKeyPem(const char* algorithm, const char* parameter) {
    PkeyPtr key(parameter ? EVP_PKEY_Q_keygen(nullptr, nullptr, algorithm, parameter)
                          : EVP_PKEY_Q_keygen(nullptr, nullptr, algorithm),
                EVP_PKEY_free);
    if (!key) throw std::runtime_error("key generation failed");
    return pkcs8Pem(key.get());
}

QByteArray pemBlock(const char* label, const QByteArray& derBytes) {
    QByteArray out = QByteArray("-----BEGIN ") + label + "-----\n";
    const QByteArray b64 = derBytes.toBase64();
    // 100 bytes give 136 base64 characters: lines of 64, 64 and 8.
    for (qsizetype i = 0; i < b64.size(); i += 64) out += b64.mid(i, 64) + "\n";
    return out + "-----END " + label + "-----\n";
}

QByteArray der(std::uint8_t tag, const QByteArray& content) {
    QByteArray out(1, static_cast<char>(tag));
    const qsizetype n = content.size();
    if (n < 0x80) {
        out += static_cast<char>(n);
    } else {
        QByteArray len;
        // Prepending puts the high byte first, and stopping at zero leaves no leading zero byte:
        // 300 becomes 01 2C.
        for (qsizetype v = n; v > 0; v >>= 8) len.prepend(static_cast<char>(v & 0xFF));
        // The first byte holds the count of length bytes with the top bit set, so 300 is written
        // 82 01 2C.
        out += static_cast<char>(0x80 | len.size());
        out += len;
    }
    return out + content;
}

} // namespace tolvik::test
