// PrivateKey: an OpenSSL private key (RSA or EC) made by the key parsers of TLSDelegate.
//
// A cheap shared handle; copies refer to the same key. Empty keys do not exist: the
// parsers return std::optional<PrivateKey> and give nothing on any failure.
#pragma once

#include <QByteArray>
#include <QSsl>

#include <memory>

typedef struct evp_pkey_st EVP_PKEY;
class QSslKey;

namespace tolvik {

class PrivateKey {
public:
    // Takes over one reference of `key` (not null).
    explicit PrivateKey(EVP_PKEY* key);

    [[nodiscard]] EVP_PKEY* get() const { return m_key.get(); }
    [[nodiscard]] QSsl::KeyAlgorithm algorithm() const;
    // Bits of the key (2048 for RSA-2048, 256 for P-256).
    [[nodiscard]] int bits() const;
    // The key as Qt's TLS stack takes it.
    [[nodiscard]] QSslKey toQSslKey() const;
    // Same key material.
    [[nodiscard]] bool sameKeyAs(const PrivateKey& other) const;

private:
    std::shared_ptr<EVP_PKEY> m_key;
};

} // namespace tolvik
