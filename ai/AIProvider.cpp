/*
 * Looks up the supported tools, settles on one and runs a prompt through it. The public methods
 * are thin: each copies the lookup, and where needed the stored choice, into a coroutine ending in
 * With. Those coroutines keep the copies in their frames and lend them by reference to the steps
 * ending in In. Every search for a tool goes through lookUp, and both forms of run end in runIn.
 */
#include "ai/AIProvider.h"

#include "ai/AIError.h"
#include "infra/ShellRunner.h"

namespace PandelAI {

using tolvik::CancelToken;
using tolvik::ShellRunner;

// The operations as free coroutines: each entry point owns copies of what it needs, so none
// touches the provider after it was called. The inner steps take references to the
// entry's copies (no temporaries inside a co_await: g++ 12 may destroy them twice).
namespace {

using Lookup = AIProvider::Lookup;

QCoro::Task<std::optional<QString>> lookUp(const Lookup& lookup, AICLI cli) {
    QString binary = cli.binary();
    co_return co_await lookup(std::move(binary));
}

// Looks in allCases order and stops at the first hit, so codex is looked up only when claude was
// not found.
QCoro::Task<std::optional<AICLI>> detectBackendIn(const Lookup& lookup) {
    for (AICLI cli : AICLI::allCases()) {
        if (co_await lookUp(lookup, cli)) co_return cli;
    }
    co_return std::nullopt;
}

// "auto" needs no test of its own: it is no tool's raw value, so fromRawValue gives none and the
// search falls through to detectBackendIn.
QCoro::Task<std::optional<AICLI>> resolveBackendIn(const Lookup& lookup, const QString& stored) {
    if (const std::optional<AICLI> chosen = AICLI::fromRawValue(stored)) {
        if (co_await lookUp(lookup, *chosen)) co_return *chosen;
        // The chosen tool is missing: another installed one serves instead.
    }
    co_return co_await detectBackendIn(lookup);
}

// The blank check comes before the lookup, so an empty prompt starts no process. The errors are
// thrown inside the coroutine and reach the caller when it awaits the task. The trim is only for
// the test: the tool gets the prompt as given.
QCoro::Task<QString> runIn(const Lookup& lookup, const QString& prompt, AICLI cli, const CancelToken& token) {
    if (prompt.trimmed().isEmpty()) throw AIError::emptyInput();
    const std::optional<QString> executable = co_await lookUp(lookup, cli);
    if (!executable) throw AIError::notFound(cli);
    // No environment of our own: the runner's augmented one applies. A launch failure
    // (ShellRunner::ShellError) goes to the caller unchanged.
    QString program = *executable;
    QStringList arguments = cli.arguments(prompt);
    std::optional<ShellRunner::Environment> environment;
    CancelToken runToken = token;
    const ShellRunner::Output out =
        co_await ShellRunner::run(std::move(program), std::move(arguments), std::move(environment), std::move(runToken));
    if (out.ok()) co_return out.standardOutput.trimmed();
    QString message = out.standardError.trimmed();
    // A tool that fails silently still gets a reason: exit code 2 with blank standard error gives
    // "Exited with code 2", shown as "AI CLI failed: Exited with code 2".
    if (message.isEmpty()) message = QStringLiteral("Exited with code ") + QString::number(out.exitCode);
    throw AIError::failed(message);
}

QCoro::Task<QHash<AICLI, QString>> detectWith(Lookup lookup) {
    QHash<AICLI, QString> found;
    for (AICLI cli : AICLI::allCases()) {
        if (std::optional<QString> path = co_await lookUp(lookup, cli)) found.insert(cli, *path);
    }
    co_return found;
}

QCoro::Task<std::optional<AICLI>> detectBackendWith(Lookup lookup) { co_return co_await detectBackendIn(lookup); }

QCoro::Task<std::optional<AICLI>> resolveBackendWith(Lookup lookup, QString stored) {
    co_return co_await resolveBackendIn(lookup, stored);
}

QCoro::Task<QString> runWith(Lookup lookup, QString prompt, AICLI cli, CancelToken token) {
    co_return co_await runIn(lookup, prompt, cli, token);
}

// The tool is looked up a second time in runIn, so one that disappears after being chosen ends in
// notFound rather than noProvider.
QCoro::Task<QString> resolveAndRunWith(Lookup lookup, QString stored, QString prompt, CancelToken token) {
    const std::optional<AICLI> cli = co_await resolveBackendIn(lookup, stored);
    if (!cli) throw AIError::noProvider();
    co_return co_await runIn(lookup, prompt, *cli, token);
}

} // namespace

AIProvider::AIProvider(std::optional<tolvik::PrefsStore> prefs) : AIProvider(std::move(prefs), Lookup(&ShellRunner::resolve)) {}

AIProvider::AIProvider(std::optional<tolvik::PrefsStore> prefs, Lookup lookup)
    : m_prefs(std::move(prefs)), m_lookup(std::move(lookup)) {}

QString AIProvider::storedChoice() const { return m_prefs ? m_prefs->string(backendPrefKey, autoValue) : autoValue; }

QCoro::Task<QHash<AICLI, QString>> AIProvider::detect() const { return detectWith(m_lookup); }

QCoro::Task<std::optional<AICLI>> AIProvider::detectBackend() const { return detectBackendWith(m_lookup); }

// storedChoice runs here, before the coroutine is created, so a later change of the preference
// does not affect a call already made.
QCoro::Task<std::optional<AICLI>> AIProvider::resolveBackend() const { return resolveBackendWith(m_lookup, storedChoice()); }

QCoro::Task<QString> AIProvider::run(QString prompt, AICLI cli, CancelToken token) const {
    return runWith(m_lookup, std::move(prompt), cli, std::move(token));
}

QCoro::Task<QString> AIProvider::run(QString prompt, CancelToken token) const {
    return resolveAndRunWith(m_lookup, storedChoice(), std::move(prompt), std::move(token));
}

} // namespace PandelAI
