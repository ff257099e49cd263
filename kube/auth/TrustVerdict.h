// TrustVerdict: what a cluster's server trust rules decided about one TLS handshake, and
// when they refused the server, why, in words the user reads.
//
// TLSDelegate::evaluate() gives one; a transport that fails the handshake on a refusal
// reports description() instead of the TLS library's generic text.
//
//   const TrustVerdict verdict = tls.evaluate(chain, host);
//   if (verdict.trusted()) socket->ignoreSslErrors(errors);   // exactly those judged
//   else failWith(verdict.description());   // "The server's certificate has expired."
#pragma once

#include <QString>

#include <concepts>
#include <utility>

namespace tolvik {

class TrustVerdict {
public:
    enum class Reason {
        trusted,
        unknownAuthority,  // the chain leads to none of the anchors
        notValidForHost,   // no alternative name covers the host
        expired,           // a certificate of the chain is past its validity
        notYetValid,       // a certificate of the chain is not valid yet
        untrusted,         // refused for another reason, or by a decision that gives none
    };

    [[nodiscard]] static TrustVerdict accepted() { return TrustVerdict(Reason::trusted, {}); }
    // `host` is named in the description of notValidForHost.
    [[nodiscard]] static TrustVerdict refused(Reason reason, QString host = {}) {
        return TrustVerdict(reason == Reason::trusted ? Reason::untrusted : reason, std::move(host));
    }
    // Implicit, so that a decision that only says yes or no (a test's rule) can stand where
    // a verdict is expected; only a bool converts, never a pointer or a number.
    template <std::same_as<bool> B>
    TrustVerdict(B trusted) : m_reason(trusted ? Reason::trusted : Reason::untrusted) {}

    [[nodiscard]] bool trusted() const { return m_reason == Reason::trusted; }
    [[nodiscard]] Reason reason() const { return m_reason; }
    [[nodiscard]] const QString& host() const { return m_host; }
    // The user-facing reason of a refusal; empty when trusted.
    [[nodiscard]] QString description() const;

    bool operator==(const TrustVerdict&) const = default;

private:
    TrustVerdict(Reason reason, QString host) : m_reason(reason), m_host(std::move(host)) {}

    Reason m_reason;
    QString m_host;
};

} // namespace tolvik
