/*
 * Issues certificates from a fresh test CA and reads them back with two independent libraries. Qt
 * parses the PEM text to check names, key and serial numbers, while OpenSSL builds the chain as a
 * TLS client would. The CA object must exist first, as it is passed to each issue call.
 */
#include "sim/pki/CertFactory.h"

#include <QSslCertificate>
#include <QSslCertificateExtension>
#include <QSslKey>

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

using tolvik::pki::CertFactory;

namespace {
// Chain check with `caPem` as the only anchor, TLS server purpose.
bool verifiesAgainst(const std::string& caPem, const std::string& leafPem) {
    // The memory BIO reads the string in place without copying it, so it is freed here while pem
    // is still alive.
    auto read = [](const std::string& pem) {
        BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        return cert;
    };
    X509* ca = read(caPem);
    X509* leaf = read(leafPem);
    X509_STORE* store = X509_STORE_new();
    // The store takes its own reference, so ca still has to be freed separately below.
    X509_STORE_add_cert(store, ca);
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(ctx, store, leaf, nullptr);
    // With this purpose a leaf whose extended key usage leaves out server authentication fails,
    // even if its signature is right.
    X509_STORE_CTX_set_purpose(ctx, X509_PURPOSE_SSL_SERVER);
    const bool ok = X509_verify_cert(ctx) == 1;
    X509_STORE_CTX_free(ctx);
    X509_STORE_free(store);
    X509_free(leaf);
    X509_free(ca);
    return ok;
}
} // namespace

TEST(CertFactory, LeafChainsToItsCaAndCarriesItsNames) {
    auto ca = CertFactory::makeCA("test-ca");
    auto leaf = CertFactory::issue(ca, {.commonName = "apiserver", .dnsNames = {"localhost"}, .ipAddresses = {"127.0.0.1"}});
    auto cert = QSslCertificate(QByteArray::fromStdString(leaf.certPem));
    ASSERT_FALSE(cert.isNull());
    EXPECT_EQ(cert.issuerInfo(QSslCertificate::CommonName), QStringList{"test-ca"});
    EXPECT_EQ(cert.subjectInfo(QSslCertificate::CommonName), QStringList{"apiserver"});
    const auto sans = cert.subjectAlternativeNames();
    EXPECT_TRUE(sans.values(QSsl::DnsEntry).contains("localhost"));
    EXPECT_TRUE(sans.values(QSsl::IpAddressEntry).contains("127.0.0.1"));
    EXPECT_FALSE(QSslKey(QByteArray::fromStdString(leaf.keyPem), QSsl::Ec).isNull());
    EXPECT_TRUE(verifiesAgainst(ca.certPem, leaf.certPem));
    // The counter-check: without it, a helper that accepted every chain would pass too.
    auto otherCa = CertFactory::makeCA("other-ca");
    EXPECT_FALSE(verifiesAgainst(otherCa.certPem, leaf.certPem));
}

// Issuer and subject are the same for both, and X.509 requires serial numbers to be unique per
// issuer.
TEST(CertFactory, SerialNumbersDiffer) {
    auto ca = CertFactory::makeCA("ca");
    auto a = QSslCertificate(QByteArray::fromStdString(CertFactory::issue(ca, {.commonName = "a"}).certPem));
    auto b = QSslCertificate(QByteArray::fromStdString(CertFactory::issue(ca, {.commonName = "a"}).certPem));
    EXPECT_NE(a.serialNumber(), b.serialNumber());
}
