// Certificates and keys for the TLS and identity tests, made once per test process from
// the certificate factory (P-256 keys; one RSA key for the RSA forms).
#pragma once

#include "sim/pki/CertFactory.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>

#include <string>

namespace tolvik::test {

struct TestPki {
    pki::Issued ca;             // the kubeconfig's CA
    pki::Issued foreignCa;      // another authority
    pki::Issued server;         // DNS localhost, api.example.test; IP 127.0.0.1
    pki::Issued cnOnly;         // CN localhost, no alternative names
    pki::Issued wildcard;       // DNS *.apps.example.test
    pki::Issued upperCaseName;  // DNS API.UPPER.TEST
    pki::Issued clientUsage;    // names of `server`, but client usage only: fails the TLS server policy
    pki::Issued expired;        // names of `server`, validity over
    pki::Issued foreignServer;  // names of `server`, issued by foreignCa
    pki::Issued client;         // client certificate (clientAuth) from ca
    pki::Issued rsaClient;      // client certificate with an RSA-2048 key (keyPem: PKCS#8)

    static const TestPki& get();
};

QByteArray bytes(const std::string& s);
QList<QSslCertificate> chainOf(const std::string& pem);

// The same key in other encodings (PEM text).
std::string toTraditionalPem(const std::string& keyPem); // "RSA PRIVATE KEY" / "EC PRIVATE KEY"
std::string newKeyPem(const char* algorithm, const char* parameter); // e.g. ("EC", "P-384"), ("ED25519", nullptr)

// PEM text of one block.
QByteArray pemBlock(const char* label, const QByteArray& der);
// DER encoding of one element (definite length, minimal form).
QByteArray der(std::uint8_t tag, const QByteArray& content);

} // namespace tolvik::test
