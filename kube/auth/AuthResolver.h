// AuthResolver: the credential each request to a cluster carries, and the exec
// credential plugins that produce tokens.
//
// One resolver serves the whole process (the app state creates it and hands it to every
// API client), so its token cache is shared by all clusters. A static token wins; else an
// exec plugin is run (ExecCredential request in KUBERNETES_EXEC_INFO, reply on standard
// output) and its token cached until 60 seconds before it expires, or, without an expiry,
// until invalidated (the API client invalidates after an HTTP 401). Tokens are kept in
// memory only and never appear in an error text.
//
// A plugin runs at most once at a time per configuration: requests that need its token
// while it runs wait for that run and all get its outcome, the token or the same error. A
// failed run leaves the cache as it was, so the next request runs the plugin again.
//
// Lives on the main thread. Copies of the resolver share one cache, and a running
// credential() keeps the cache alive even if the resolver is destroyed meanwhile.
//
//   AuthResolver resolver;
//   AuthResolver::Credential c = co_await resolver.credential(context.user, clock.now());
//   if (c.bearerToken) request.setRawHeader("Authorization", "Bearer " + c.bearerToken->toUtf8());
//   ...on 401: resolver.invalidate(context.user);
#pragma once

#include "base/TolvikError.h"
#include "kube/auth/Kubeconfig.h"

#include <QDateTime>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tolvik {

class AuthResolver {
public:
    struct Credential {
        std::optional<QString> bearerToken;
        std::optional<QByteArray> clientCertPEM;
        std::optional<QByteArray> clientKeyPEM;
        bool operator==(const Credential&) const = default;
    };

    class AuthError : public TolvikError {
    public:
        enum class Kind { ExecFailed, ExecNoToken };
        // "Credential plugin '<command>' failed: <message>"
        [[nodiscard]] static AuthError execFailed(const QString& command, const QString& message);
        // "Credential plugin '<command>' returned no token."
        [[nodiscard]] static AuthError execNoToken(const QString& command);

        [[nodiscard]] Kind kind() const { return m_kind; }
        [[nodiscard]] const QString& command() const { return m_command; } // as the kubeconfig gives it
        [[nodiscard]] const QString& message() const { return m_message; }

    private:
        AuthError(Kind kind, QString command, QString message);
        Kind m_kind;
        QString m_command;
        QString m_message;
    };

    // How a plugin command is looked up: ShellRunner::resolve by default. Tests may use a
    // quicker shell.
    using Lookup = std::function<QCoro::Task<std::optional<QString>>(QString)>;

    AuthResolver();
    explicit AuthResolver(Lookup lookup);

    // The user's credential: a non-empty token alone; else the exec plugin's token with
    // the user's certificate and key; else just the certificate and key. `now` decides
    // whether a cached plugin token is still good. Throws AuthError from the plugin.
    [[nodiscard]] QCoro::Task<Credential> credential(const User& user, const QDateTime& now) const;

    // Drops the cached token of this plugin configuration (nothing when there is none).
    void invalidate(const ExecConfig& exec) const;
    // Drops the cached token of the user's plugin; nothing for a user without one.
    void invalidate(const User& user) const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

namespace detail {
// The ExecCredential request the plugin finds in KUBERNETES_EXEC_INFO.
[[nodiscard]] QString execCredentialRequest(const QString& apiVersion);

// A plugin reply's status; every field optional, a JSON null counts as absent.
struct ExecCredentialStatus {
    std::optional<QString> token;
    std::optional<QString> clientCertificateData;
    std::optional<QString> clientKeyData;
    std::optional<QDateTime> expirationTimestamp;
};
struct ExecCredentialResponse {
    std::optional<ExecCredentialStatus> status;
};
// Nothing when the text is not one JSON object of that shape (a field of the wrong type,
// an expiration that is no RFC 3339 date-time).
[[nodiscard]] std::optional<ExecCredentialResponse> decodeExecCredential(const QString& json);

// An RFC 3339 date-time with a zone ("2024-05-01T12:00:00Z", "...12:00:00.5+02:00").
[[nodiscard]] std::optional<QDateTime> parseInternetDateTime(const QString& text);
} // namespace detail

} // namespace tolvik
