/*
 * Makes X.509 certificates with OpenSSL and hands them out as PEM text together with their private
 * key. Both kinds of certificate take the same path: pick a key, fill in a certificate body with
 * serial, dates and subject, set the issuer, add extensions, and sign last, since the signature
 * covers everything before it. Keys travel between the steps as PEM and are parsed again for each
 * certificate. The two shared keys are the state that calls have in common, and a mutex guards
 * them.
 */
#include "sim/pki/CertFactory.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace tolvik::pki {

namespace {

// These deleters let unique_ptr own the OpenSSL objects, so they are also freed when fail throws
// halfway through.
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string("certificate factory: ") + what); }

PkeyPtr generateKey() {
    PkeyPtr key(EVP_EC_gen("P-256"));
    if (!key) fail("key generation failed");
    return key;
}

// The pointer refers to memory inside the BIO, so the text is copied out before the caller frees
// it.
std::string bioText(BIO* bio) {
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<size_t>(len));
}

std::string keyToPem(EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)) fail("key encoding failed");
    return bioText(bio.get());
}

std::string certToPem(X509* cert) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!PEM_write_bio_X509(bio.get(), cert)) fail("certificate encoding failed");
    return bioText(bio.get());
}

// The BIO only reads from pem without copying it, so pem has to outlive the parse.
PkeyPtr keyFromPem(const std::string& pem) {
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    PkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key) fail("unreadable key");
    return key;
}

X509Ptr certFromPem(const std::string& pem) {
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!cert) fail("unreadable certificate");
    return cert;
}

// One key per role for the whole process: CA keys and leaf keys.
std::string sharedKeyPem(int role) {
    // Role 0 is the CA key and role 1 the leaf key. The lock covers the first generation too, so
    // two threads starting together get the same key.
    static std::mutex mutex;
    static std::string keys[2];
    std::lock_guard lock(mutex);
    if (keys[role].empty()) keys[role] = keyToPem(generateKey().get());
    return keys[role];
}

// Puts the counter above 32 random bits: the fifth certificate gets 5 * 2^32 plus a random part.
// The counter separates certificates of one process, the random part those of different runs, and
// the mask keeps the number positive.
void setSerial(X509* cert) {
    static std::atomic<long> counter{1};
    unsigned char random[8];
    RAND_bytes(random, sizeof random);
    long serial = counter++;
    for (int i = 0; i < 4; ++i) serial = (serial << 8) ^ random[i];
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial & 0x7fffffffffffL);
}

void addName(X509_NAME* name, const char* field, const std::string& value) {
    X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value.c_str()), -1,
                               -1, 0);
}

// The context lets values such as "hash" and "keyid:always" be computed from the subject and
// issuer certificates, so the public key must already be set. X509_add_ext adds a copy, which is
// why ext is freed here.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) fail("bad extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

X509Ptr newCert(EVP_PKEY* key, const std::string& commonName, const std::vector<std::string>& organizations,
                int notBeforeDaysAgo, int validDays) {
    X509Ptr cert(X509_new());
    // Version numbers count from zero: 2 means X.509 v3, the version that has extensions.
    X509_set_version(cert.get(), 2);
    setSerial(cert.get());
    // Both dates are offsets from now, and validDays is the whole span. 365 days begun 1 day ago
    // end in 364 days; 5 days begun 10 days ago ended 5 days ago.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -static_cast<long>(notBeforeDaysAgo) * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()),
                    (static_cast<long>(validDays) - notBeforeDaysAgo) * 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    for (const auto& org : organizations) addName(name, "O", org);
    if (!commonName.empty()) addName(name, "CN", commonName);
    return cert;
}

} // namespace

std::string CertFactory::newKeyPem() { return keyToPem(generateKey().get()); }

Issued CertFactory::makeCA(const std::string& commonName) {
    const std::string keyPem = sharedKeyPem(0);
    PkeyPtr key = keyFromPem(keyPem);
    X509Ptr cert = newCert(key.get(), commonName, {}, 1, 3650);
    // Issuer and subject are the same name, and the certificate signs itself with its own key.
    X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
    addExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign,digitalSignature");
    addExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
    if (!X509_sign(cert.get(), key.get(), EVP_sha256())) fail("signing failed");
    return {certToPem(cert.get()), keyPem};
}

Issued CertFactory::issue(const Issued& ca, const LeafOptions& options) {
    // A supplied key wins over freshKey, and the shared leaf key is the last choice.
    const std::string keyPem = !options.keyPem.empty() ? options.keyPem
                               : options.freshKey      ? newKeyPem()
                                                       : sharedKeyPem(1);
    PkeyPtr key = keyFromPem(keyPem);
    PkeyPtr caKey = keyFromPem(ca.keyPem);
    X509Ptr caCert = certFromPem(ca.certPem);
    X509Ptr cert = newCert(key.get(), options.commonName, options.organizations, options.notBeforeDaysAgo,
                           options.validDays);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(caCert.get()));
    addExtension(cert.get(), caCert.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), caCert.get(), NID_key_usage, "critical,digitalSignature,keyAgreement");
    // Copies the key identifier that makeCA put into the CA certificate; a CA without one makes
    // this step fail.
    addExtension(cert.get(), caCert.get(), NID_authority_key_identifier, "keyid:always");
    if (options.withExtendedKeyUsage) {
        std::string eku;
        if (options.serverAuth) eku += "serverAuth";
        if (options.clientAuth) eku += std::string(eku.empty() ? "" : ",") + "clientAuth";
        if (eku.empty()) eku = "emailProtection"; // present, but good for neither TLS role
        addExtension(cert.get(), caCert.get(), NID_ext_key_usage, eku);
    }
    // Builds a list such as DNS:localhost,IP:127.0.0.1. With no names the extension is left out.
    std::string san;
    for (const auto& dns : options.dnsNames) san += (san.empty() ? "" : ",") + std::string("DNS:") + dns;
    for (const auto& ip : options.ipAddresses) san += (san.empty() ? "" : ",") + std::string("IP:") + ip;
    if (!san.empty()) addExtension(cert.get(), caCert.get(), NID_subject_alt_name, san);
    if (!X509_sign(cert.get(), caKey.get(), EVP_sha256())) fail("signing failed");
    return {certToPem(cert.get()), keyPem};
}

} // namespace tolvik::pki
