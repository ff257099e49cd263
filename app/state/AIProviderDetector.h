// AIProviderDetector: looks for an AI tool's executable on this machine.
//
// First the user's login shell (from the password database) is asked "command -v <tool>";
// when it gives no absolute path, a list of folders is searched: fixed ones, then those of
// the PATH the app was started with (a login profile may set a PATH of its own). Several
// tools are looked up by one shell (a login shell may take seconds of CPU to start). Never
// throws and never reports; a shell that never exits leaves its detections pending.
//
//   AIProviderStatus s = co_await AIProviderDetector::detect(AIProviderKind::codex);
//   std::vector<AIProviderStatus> all = co_await AIProviderDetector::detectAll(allAIProviderKinds(), setup);
#pragma once

#include "app/state/AIProvider.h"
#include "infra/ShellRunner.h"
#include "infra/async/Cancel.h"

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace tolvik {

class AIProviderDetector {
public:
    // Where to look. The default, built once: the login shell of the password database, and
    // searchedFolders() of the home folder and the app's own environment.
    struct Setup {
        QString shell;
        QStringList folders;
    };
    [[nodiscard]] static const Setup& defaultSetup();

    // The folders searched when the shell gives no answer: /opt/homebrew/bin, /usr/local/bin,
    // /usr/bin and `home`/.local/bin, in that order, then the folders of `app`'s PATH in their
    // order (ShellRunner::pathFolders(): never the current folder).
    [[nodiscard]] static QStringList searchedFolders(const QString& home, const ShellRunner::Environment& app);

    // found(path) or notFound; never checking.
    static QCoro::Task<AIProviderStatus> detect(AIProviderKind kind, CancelToken token = {});
    static QCoro::Task<AIProviderStatus> detect(AIProviderKind kind, Setup setup, CancelToken token = {});
    // One status per kind, in the order given, from one login shell.
    static QCoro::Task<std::vector<AIProviderStatus>> detectAll(QList<AIProviderKind> kinds, Setup setup,
                                                                CancelToken token = {});

    // The command text that looks each name up in turn, each answer followed by a line
    // holding only `marker`; and its output cut back into one answer per name (none for a
    // name whose marker line never came).
    [[nodiscard]] static QString lookupScript(const QStringList& names, const QString& marker);
    [[nodiscard]] static std::vector<std::optional<QString>> pathsFromScriptOutput(const QByteArray& output,
                                                                                  const QString& marker,
                                                                                  qsizetype names);

    // The last line of the shell's output that begins with "/", each line trimmed of spaces
    // and tabs (invalid UTF-8 repaired); none when no line does.
    [[nodiscard]] static std::optional<QString> pathFromShellOutput(const QByteArray& output);
};

} // namespace tolvik
