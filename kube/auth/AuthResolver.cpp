#include "kube/auth/AuthResolver.h"

#include "infra/ShellRunner.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <coroutine>
#include <exception>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

namespace tolvik {

namespace {

// Everything that decides what a plugin answers: two configurations that differ in their
// environment (a cloud CLI's profile or config folder) or API version may stand for
// different accounts and must never share a token. So does the path a relative command was
// taken as: the same "bin/plugin" in two kubeconfig folders is two plugins.
struct CacheKey {
    QString command;
    std::optional<QString> commandPath;
    QStringList args;
    std::map<QString, QString> env;
    QString apiVersion;

    explicit CacheKey(const ExecConfig& exec)
        : command(exec.command), commandPath(exec.commandPath), args(exec.args), env(exec.env),
          apiVersion(exec.apiVersion) {}
    bool operator<(const CacheKey& o) const {
        return std::tie(command, commandPath, args, env, apiVersion) <
               std::tie(o.command, o.commandPath, o.args, o.env, o.apiVersion);
    }
};

struct CachedToken {
    QString token;
    std::optional<QDateTime> expiresAt;
};

// One run of a plugin, shared by every request that needs its key's token while it runs.
// The run is the resolver's, not the first request's: whatever becomes of a request, the
// run goes on for the others.
struct PluginRun {
    bool ended = false;
    QString token;
    std::exception_ptr error; // the same error for every request that waited
    std::vector<std::coroutine_handle<>> waiters;

    // Resumes every waiting request at once, as the plugin's end would resume a request
    // that ran it itself (the app's close included, which reaps the plugin).
    void end() {
        ended = true;
        for (std::coroutine_handle<> waiter : std::exchange(waiters, {})) waiter.resume();
    }

    struct Awaiter {
        std::shared_ptr<PluginRun> run;
        bool await_ready() const noexcept { return run->ended; }
        void await_suspend(std::coroutine_handle<> h) { run->waiters.push_back(h); }
        void await_resume() const noexcept {}
    };
};

constexpr qint64 kRenewBeforeExpirySeconds = 60;

} // namespace

struct AuthResolver::State {
    Lookup lookup;
    std::map<CacheKey, CachedToken> execCache;
    std::map<CacheKey, std::shared_ptr<PluginRun>> running; // at most one run per key
};

namespace {

// Runs the plugin once and returns its token; throws AuthError.
QCoro::Task<QString> runPlugin(std::shared_ptr<AuthResolver::State> state, ExecConfig exec) {
    // Only an absolute path is ever run: a name the lookup cannot place is never
    // started from wherever the app happens to run. A path needs no lookup (a login shell
    // may take seconds to start): an absolute one as written, a relative one as the
    // kubeconfig reader took it from its folder. A missing file fails as the run's launch.
    std::optional<QString> found;
    if (exec.commandPath) {
        found = exec.commandPath;
    } else if (exec.command.startsWith(QLatin1Char('/'))) {
        found = exec.command;
    } else {
        found = co_await state->lookup(exec.command);
    }
    if (!found || !found->startsWith(QLatin1Char('/'))) {
        // The system's text for ENOENT, fixed in English: error texts are never translated.
        const auto notFound = ShellRunner::ShellError::launchFailed(QStringLiteral("No such file or directory"));
        throw AuthResolver::AuthError::execFailed(exec.command, QString::fromStdString(notFound.description()));
    }

    ShellRunner::Environment env = ShellRunner::augmentedEnvironment();
    for (const auto& [name, value] : exec.env) env[name] = value;
    env[QStringLiteral("KUBERNETES_EXEC_INFO")] = detail::execCredentialRequest(exec.apiVersion);

    ShellRunner::Output out;
    try {
        out = co_await ShellRunner::run(*found, exec.args, std::move(env));
    } catch (const TolvikError& e) {
        throw AuthResolver::AuthError::execFailed(exec.command, QString::fromStdString(e.description()));
    }
    if (!out.ok()) {
        QString message = out.standardError.trimmed();
        if (message.isEmpty()) message = QStringLiteral("exit %1").arg(out.exitCode);
        throw AuthResolver::AuthError::execFailed(exec.command, message);
    }
    const auto reply = detail::decodeExecCredential(out.standardOutput);
    if (!reply || !reply->status || !reply->status->token || reply->status->token->isEmpty()) {
        throw AuthResolver::AuthError::execNoToken(exec.command);
    }
    const QString token = *reply->status->token;
    state->execCache.insert_or_assign(CacheKey(exec), CachedToken{token, reply->status->expirationTimestamp});
    co_return token;
}

// Runs the plugin for `run` and hands its outcome to every request that waits for it. The
// key is free for a new run before they hear it, so a failure is tried again by the next
// request.
QCoro::Task<void> serveRun(std::shared_ptr<AuthResolver::State> state, ExecConfig exec, std::shared_ptr<PluginRun> run) {
    try {
        run->token = co_await runPlugin(state, exec);
    } catch (...) {
        run->error = std::current_exception();
    }
    state->running.erase(CacheKey(exec)); // this run's: a key has a new run only once it is free
    run->end();
}

QCoro::Task<QString> execToken(std::shared_ptr<AuthResolver::State> state, ExecConfig exec, QDateTime now) {
    const CacheKey key(exec);
    if (auto it = state->execCache.find(key); it != state->execCache.end()) {
        const CachedToken& cached = it->second;
        if (!cached.expiresAt || now < cached.expiresAt->addSecs(-kRenewBeforeExpirySeconds)) co_return cached.token;
    }
    std::shared_ptr<PluginRun> run;
    if (const auto it = state->running.find(key); it != state->running.end()) {
        run = it->second;
    } else {
        run = std::make_shared<PluginRun>();
        state->running.emplace(key, run);
        (void)serveRun(state, exec, run); // may end before it returns
    }
    // Named: g++ 12 destroys a brace-initialised temporary inside a co_await twice.
    PluginRun::Awaiter runEnded{run};
    co_await runEnded;
    if (run->error) std::rethrow_exception(run->error);
    // A copy: QCoro's return_value moves from any non-const lvalue, and the others still
    // read this one.
    const QString token = run->token;
    co_return token;
}

QCoro::Task<AuthResolver::Credential> resolveCredential(std::shared_ptr<AuthResolver::State> state, User user,
                                                        QDateTime now) {
    AuthResolver::Credential credential;
    if (user.token && !user.token->isEmpty()) {
        credential.bearerToken = user.token;
        co_return credential;
    }
    if (user.exec) credential.bearerToken = co_await execToken(state, *user.exec, now);
    credential.clientCertPEM = user.clientCertificatePEM;
    credential.clientKeyPEM = user.clientKeyPEM;
    co_return credential;
}

} // namespace

AuthResolver::AuthError::AuthError(Kind kind, QString command, QString message)
    : m_kind(kind), m_command(std::move(command)), m_message(std::move(message)) {
    if (m_kind == Kind::ExecFailed)
        setDescription("Credential plugin '" + m_command.toStdString() + "' failed: " + m_message.toStdString());
    else
        setDescription("Credential plugin '" + m_command.toStdString() + "' returned no token.");
}

AuthResolver::AuthError AuthResolver::AuthError::execFailed(const QString& command, const QString& message) {
    return AuthError(Kind::ExecFailed, command, message);
}

AuthResolver::AuthError AuthResolver::AuthError::execNoToken(const QString& command) {
    return AuthError(Kind::ExecNoToken, command, {});
}

AuthResolver::AuthResolver() : AuthResolver(Lookup(&ShellRunner::resolve)) {}

AuthResolver::AuthResolver(Lookup lookup) : m_state(std::make_shared<State>()) {
    m_state->lookup = std::move(lookup);
}

QCoro::Task<AuthResolver::Credential> AuthResolver::credential(const User& user, const QDateTime& now) const {
    return resolveCredential(m_state, user, now);
}

void AuthResolver::invalidate(const ExecConfig& exec) const { m_state->execCache.erase(CacheKey(exec)); }

void AuthResolver::invalidate(const User& user) const {
    if (user.exec) invalidate(*user.exec);
}

QString detail::execCredentialRequest(const QString& apiVersion) {
    return QLatin1String(R"({"apiVersion":")") + apiVersion +
           QLatin1String(R"(","kind":"ExecCredential","spec":{"interactive":false}})");
}

namespace {

// Reads `key` of `object` into `out` when it is a string; false when it is present with
// another type (null counts as absent).
bool readOptionalString(const QJsonObject& object, const QString& key, std::optional<QString>& out) {
    const QJsonValue v = object.value(key);
    if (v.isUndefined() || v.isNull()) return true;
    if (!v.isString()) return false;
    out = v.toString();
    return true;
}

} // namespace

std::optional<detail::ExecCredentialResponse> detail::decodeExecCredential(const QString& json) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    ExecCredentialResponse response;
    const QJsonValue status = doc.object().value(QStringLiteral("status"));
    if (status.isUndefined() || status.isNull()) return response;
    if (!status.isObject()) return std::nullopt;
    const QJsonObject s = status.toObject();
    ExecCredentialStatus out;
    if (!readOptionalString(s, QStringLiteral("token"), out.token) ||
        !readOptionalString(s, QStringLiteral("clientCertificateData"), out.clientCertificateData) ||
        !readOptionalString(s, QStringLiteral("clientKeyData"), out.clientKeyData))
        return std::nullopt;
    std::optional<QString> expiration;
    if (!readOptionalString(s, QStringLiteral("expirationTimestamp"), expiration)) return std::nullopt;
    if (expiration) {
        out.expirationTimestamp = parseInternetDateTime(*expiration);
        if (!out.expirationTimestamp) return std::nullopt;
    }
    response.status = std::move(out);
    return response;
}

std::optional<QDateTime> detail::parseInternetDateTime(const QString& text) {
    // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
    const QString t = text;
    auto digits = [&](int from, int count, int& value) {
        if (from + count > t.size()) return false;
        value = 0;
        for (int i = from; i < from + count; ++i) {
            const QChar c = t[i];
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
            value = value * 10 + (c.unicode() - '0');
        }
        return true;
    };
    auto at = [&](int i, char c) { return i < t.size() && t[i] == QLatin1Char(c); };
    int year, month, day, hour, minute, second;
    if (!digits(0, 4, year) || !at(4, '-') || !digits(5, 2, month) || !at(7, '-') || !digits(8, 2, day)) return std::nullopt;
    if (!(at(10, 'T') || at(10, 't'))) return std::nullopt;
    if (!digits(11, 2, hour) || !at(13, ':') || !digits(14, 2, minute) || !at(16, ':') || !digits(17, 2, second))
        return std::nullopt;
    int pos = 19;
    int millis = 0;
    if (at(pos, '.')) {
        ++pos;
        const int start = pos;
        int scale = 100;
        while (pos < t.size() && t[pos] >= QLatin1Char('0') && t[pos] <= QLatin1Char('9')) {
            millis += (t[pos].unicode() - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == start) return std::nullopt;
    }
    int offsetSeconds = 0;
    if (at(pos, 'Z') || at(pos, 'z')) {
        ++pos;
    } else if (at(pos, '+') || at(pos, '-')) {
        const int sign = at(pos, '-') ? -1 : 1;
        int oh, om;
        if (!digits(pos + 1, 2, oh) || !at(pos + 3, ':') || !digits(pos + 4, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        offsetSeconds = sign * (oh * 3600 + om * 60);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != t.size()) return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, millis);
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

} // namespace tolvik
