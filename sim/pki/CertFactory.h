// CertFactory: certificate authorities and leaf certificates for the local API server,
// the demo and TLS tests. P-256 keys; everything is returned as PEM text.
//
//   auto ca = CertFactory::makeCA("tolvik-test-ca");
//   auto server = CertFactory::issue(ca, {.commonName = "apiserver",
//                                         .dnsNames = {"localhost"}, .ipAddresses = {"127.0.0.1"}});
//   auto client = CertFactory::issue(ca, {.commonName = "alice", .serverAuth = false, .clientAuth = true});
//
// Keys are generated once per role and process (generation is cheap for P-256, but tests
// create many certificates); every call still gets a fresh serial number.
#pragma once

#include <string>
#include <vector>

namespace tolvik::pki {

struct Issued {
    std::string certPem;
    std::string keyPem; // PKCS#8 ("BEGIN PRIVATE KEY")
};

struct LeafOptions {
    std::string commonName;
    std::vector<std::string> dnsNames;
    std::vector<std::string> ipAddresses;
    bool serverAuth = true;
    bool clientAuth = false;
    // Without it the leaf carries no extended key usage at all (any purpose).
    bool withExtendedKeyUsage = true;
    int validDays = 365;
    // Negative: the certificate's validity started this many days ago and has ended.
    int notBeforeDaysAgo = 1;
    std::vector<std::string> organizations;
    // A fresh key instead of the shared leaf key.
    bool freshKey = false;
    // Non-empty: the leaf's key as PEM (any algorithm OpenSSL reads, e.g. RSA), used
    // instead of the shared or fresh one; returned as given.
    std::string keyPem;
};

class CertFactory {
public:
    // A self-signed CA (basic constraints CA:TRUE, key usage certSign/cRLSign).
    static Issued makeCA(const std::string& commonName);
    // A certificate signed by `ca`.
    static Issued issue(const Issued& ca, const LeafOptions& options);
    // A new P-256 key as PKCS#8 PEM.
    static std::string newKeyPem();
};

} // namespace tolvik::pki
