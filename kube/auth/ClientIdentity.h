// ClientIdentity and PKCS12Identity: client certificates bound to their private keys.
//
// A ClientIdentity is what a TLS connection presents when the server asks for a client
// certificate: the leaf certificate alone (no intermediates) and its private key. It is
// built by TLSDelegate::makeClientIdentity from a user's PEM texts and held in memory
// only: no key material is ever written to disk.
//
// PKCS12Identity keeps the identities of the process in one process-wide slot behind a
// lock (clients are built on any thread, several at once); building the same identity
// again returns the stored one. cleanup() empties the slot; the app calls it at exit.
//
//   if (auto id = TLSDelegate::makeClientIdentity(user.clientCertificatePEM, user.clientKeyPEM))
//       id->applyTo(sslConfiguration);
//   ...at exit: PKCS12Identity::cleanup();
#pragma once

#include <QSslCertificate>
#include <QSslKey>

#include <cstddef>
#include <optional>

class QSslConfiguration;

namespace tolvik {

struct ClientIdentity {
    QSslCertificate certificate;
    QSslKey privateKey;

    // Sets the certificate (without any chain) and the key as the local identity.
    void applyTo(QSslConfiguration& configuration) const;

    bool operator==(const ClientIdentity& other) const {
        return certificate == other.certificate && privateKey == other.privateKey;
    }
};

class PrivateKey;

class PKCS12Identity {
public:
    PKCS12Identity() = delete; // a namespace of static functions

    // The identity of `certificateDer` and `key`, from the process's slot (created on first
    // use); nothing when the certificate is no DER certificate or the key does not belong to it.
    [[nodiscard]] static std::optional<ClientIdentity> makeIdentity(const QByteArray& certificateDer,
                                                                    const PrivateKey& key);

    // Empties the slot. A later makeIdentity starts a new one.
    static void cleanup();

    // How many identities the slot holds (0 when there is no slot).
    [[nodiscard]] static std::size_t identityCount();
};

} // namespace tolvik
