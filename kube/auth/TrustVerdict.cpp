/*
 * Maps the stored reason to one fixed English sentence, empty when trusted; only the host mismatch
 * inserts data. The switch has no default: the plain untrusted reason breaks out of it to the
 * general sentence at the end.
 */
#include "kube/auth/TrustVerdict.h"

namespace tolvik {

QString TrustVerdict::description() const {
    switch (m_reason) {
    case Reason::trusted:
        return {};
    case Reason::unknownAuthority:
        return QStringLiteral("The server's certificate was not issued by a trusted certificate authority.");
    case Reason::notValidForHost:
        return QStringLiteral("The server's certificate is not valid for %1.").arg(m_host);
    case Reason::expired:
        return QStringLiteral("The server's certificate has expired.");
    case Reason::notYetValid:
        return QStringLiteral("The server's certificate is not valid yet.");
    case Reason::untrusted:
        break;
    }
    return QStringLiteral("The server's certificate is not trusted.");
}

} // namespace tolvik
