// AIProvider: finds the installed AI command-line tools, picks the one to use, and runs one
// prompt through it, giving back the tool's answer as text.
//
// A plain value: it holds the preferences store it reads the user's choice from (or none:
// then the choice is always automatic) and keeps nothing between calls, so every call looks
// the tools up again. Lookups go one after the other through ShellRunner::resolve; runs go
// through ShellRunner::run with the runner's augmented environment. The module never writes
// the choice. Operations may be awaited from any task on the thread that owns the store;
// each takes what it needs from the provider when called, so the provider may go first.
//
//   PandelAI::AIProvider provider(tolvik::PrefsStore(QStringLiteral("tolvik")));
//   QString answer = co_await provider.run(QStringLiteral("Name a pod in one word"));
//   // throws AIError, or ShellRunner::ShellError when the tool cannot be started
#pragma once

#include "ai/AICLI.h"
#include "infra/PrefsStore.h"
#include "infra/async/Cancel.h"

#include <QHash>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace PandelAI {

class AIProvider {
public:
    // The key of the stored choice within the store (which puts its namespace and "." in front).
    static inline const QString backendPrefKey = QStringLiteral("aiProvider");
    // The stored value that asks for automatic choice; any other value is a tool's raw value.
    static inline const QString autoValue = QStringLiteral("auto");

    // How a tool's executable name becomes a path: ShellRunner::resolve by default. Tests
    // give a lookup with a stand-in shell and folders.
    using Lookup = std::function<QCoro::Task<std::optional<QString>>(QString)>;

    explicit AIProvider(std::optional<tolvik::PrefsStore> prefs = std::nullopt);
    AIProvider(std::optional<tolvik::PrefsStore> prefs, Lookup lookup);

    [[nodiscard]] const std::optional<tolvik::PrefsStore>& prefs() const { return m_prefs; }

    // Every supported tool that was found, with its executable's path.
    [[nodiscard]] QCoro::Task<QHash<AICLI, QString>> detect() const;
    // The first tool found, looking for claude, then codex; none when neither is installed.
    [[nodiscard]] QCoro::Task<std::optional<AICLI>> detectBackend() const;
    // The stored choice when that tool is installed; otherwise (no store, "auto", an unknown
    // name, or a chosen tool that is missing) detectBackend().
    [[nodiscard]] QCoro::Task<std::optional<AICLI>> resolveBackend() const;

    // Runs the prompt through `cli` and returns its standard output trimmed of blanks and
    // line breaks (empty when it printed nothing). Throws AIError::emptyInput for a prompt of
    // blanks, AIError::notFound when the tool is not installed, AIError::failed with its
    // standard error (or "Exited with code N") on a non-zero exit, ShellRunner::ShellError
    // unchanged when it cannot be started, and CancellationError (the tool killed) when
    // `token` is cancelled. There is no time limit.
    [[nodiscard]] QCoro::Task<QString> run(QString prompt, AICLI cli, tolvik::CancelToken token = {}) const;
    // resolveBackend(), then run(prompt, cli): AIError::noProvider when no tool is chosen,
    // before the prompt is looked at.
    [[nodiscard]] QCoro::Task<QString> run(QString prompt, tolvik::CancelToken token = {}) const;

private:
    // The stored choice as written; "auto" without a store or a stored value.
    [[nodiscard]] QString storedChoice() const;

    std::optional<tolvik::PrefsStore> m_prefs;
    Lookup m_lookup;
};

} // namespace PandelAI
