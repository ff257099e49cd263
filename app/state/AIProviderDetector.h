// AIProviderDetector: looks for an AI tool's executable on this machine.
//
// First the user's login shell (from the password database) is asked "command -v <tool>";
// when it gives no absolute path, a fixed list of folders is searched. Never throws and
// never reports; a shell that never exits leaves that one detection pending.
//
//   AIProviderStatus s = co_await AIProviderDetector::detect(AIProviderKind::codex);
#pragma once

#include "app/state/AIProvider.h"
#include "infra/async/Cancel.h"

#include <qcoro/qcorotask.h>

namespace tolvik {

class AIProviderDetector {
public:
    // Where to look. The default: the login shell of the password database, and the
    // folders /opt/homebrew/bin, /usr/local/bin, /usr/bin and ~/.local/bin, in that order.
    struct Setup {
        QString shell;
        QStringList folders;
    };
    [[nodiscard]] static const Setup& defaultSetup();

    // found(path) or notFound; never checking.
    static QCoro::Task<AIProviderStatus> detect(AIProviderKind kind, CancelToken token = {});
    static QCoro::Task<AIProviderStatus> detect(AIProviderKind kind, Setup setup, CancelToken token = {});

    // The last line of the shell's output that begins with "/", each line trimmed of spaces
    // and tabs (invalid UTF-8 repaired); none when no line does.
    [[nodiscard]] static std::optional<QString> pathFromShellOutput(const QByteArray& output);
};

} // namespace tolvik
