/*
 * Finds a desktop setting either by parsing a KDE config file in place or by awaiting `gsettings`
 * in a child process under a time limit. The public members that return a task pass copies of what
 * they need to free coroutines above, so a suspended read keeps no reference to the object or the
 * keys it was called with. A missing answer travels back as an empty optional, which lets the next
 * place be tried, while the caller's cancellation leaves as an exception.
 */
#include "infra/DesktopSettings.h"

#include "infra/DeleteLater.h"
#include "infra/ShellRunner.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

namespace tolvik {

namespace {

// `text` without the "[$i]"-style flags that may follow a group header or a key.
QString withoutFlags(QString text) {
    // Strips from the end, one bracket pair per turn: "[KDE][$i]" loses "[$i]", then "[KDE]" stays
    // because 'K' follows its bracket. A key such as "Name[de]" is kept whole, so it never passes
    // for "Name".
    while (text.endsWith(u']')) {
        const qsizetype open = text.lastIndexOf(u'[');
        if (open < 0 || open + 1 >= text.size() || text.at(open + 1) != u'$') break;
        text.truncate(open);
    }
    return text;
}

QCoro::Task<std::optional<QString>> runWithLimit(QString program, QStringList arguments, CancelToken token,
                                                 std::chrono::milliseconds limit) {
    // Comes before the lookup, so a cancelled caller gets the exception even when the program is
    // not installed.
    token.throwIfCancelled();
    const QString executable = QStandardPaths::findExecutable(program);
    if (executable.isEmpty()) co_return std::nullopt;
    // Cancelled by the caller's token, or by the timer once the limit has passed.
    auto run = std::make_shared<CancelSource>(token);
    // The timer's own signal may end this coroutine: it goes once control is back in the
    // event loop.
    std::unique_ptr<QTimer, DeleteLater> timer(new QTimer);
    timer->setSingleShot(true);
    // The lambda shares ownership of the source, so it stays valid for as long as the connection
    // exists.
    QObject::connect(timer.get(), &QTimer::timeout, [run] { run->cancel(); });
    timer->start(limit);
    std::optional<ShellRunner::Output> output;
    try {
        ShellRunner::Environment environment = ShellRunner::systemEnvironment();
        CancelToken runToken = run->token();
        output = co_await ShellRunner::run(executable, arguments, std::move(environment), std::move(runToken));
    } catch (const ShellRunner::ShellError&) {
        co_return std::nullopt;
    } catch (const CancellationError&) {
        // Both kinds of cancellation arrive here as the same exception. The caller's own token
        // tells them apart: if it is cancelled this line throws, even when the limit has passed
        // too; otherwise the timer was the cause.
        token.throwIfCancelled();
        co_return std::nullopt; // over the limit
    }
    timer->stop();
    if (!output->ok()) co_return std::nullopt;
    co_return output->standardOutput;
}

QCoro::Task<std::optional<DesktopSettings::Value>> readFrom(DesktopSettings desktop, DesktopSettings::KdeKey kde,
                                                            DesktopSettings::GnomeKey gnome, CancelToken token) {
    using Value = DesktopSettings::Value;
    if (!desktop.isKdeSession()) {
        // Any engaged optional counts as an answer, including an empty text printed as two quotes,
        // and then the KDE file is not read.
        if (auto text = co_await desktop.gnomeValue(gnome, token)) co_return Value{Value::Source::gnome, *text};
    }
    if (auto text = desktop.kdeValue(kde)) co_return Value{Value::Source::kde, *text};
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> gnomeValueWith(DesktopSettings::CommandRunner run, DesktopSettings::GnomeKey key,
                                                   CancelToken token) {
    // Calling an empty std::function would throw, so sources without a runner give no answer
    // instead.
    if (!run) co_return std::nullopt;
    QStringList arguments;
    arguments << QStringLiteral("get") << key.schema << key.key;
    const std::optional<QString> output = co_await run(QStringLiteral("gsettings"), std::move(arguments), token);
    co_return output ? detail::printedGSettingsValue(*output) : std::nullopt;
}

} // namespace

// One pass that remembers whether the current line lies in the wanted group. For group KDE and key
// A, the lines "[KDE]", "A=1", "[Other]", "A=2", "[KDE][$i]", "A=3" give 3: a group may reopen,
// and later entries overwrite `found`.
std::optional<QString> detail::kdeConfigValue(const QByteArray& text, const QString& group, const QString& key) {
    const QString header = u'[' + group + u']';
    bool inGroup = false;
    std::optional<QString> found;
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[')) {
            inGroup = withoutFlags(line) == header;
            continue;
        }
        if (!inGroup) continue;
        const qsizetype equals = line.indexOf(u'=');
        // Skips lines without '=' (-1) and lines with nothing before it (0). Only the first '='
        // separates, so "A=b=c" has the value "b=c".
        if (equals <= 0) continue;
        if (withoutFlags(line.left(equals).trimmed()) != key) continue;
        found = line.mid(equals + 1).trimmed();
    }
    return found;
}

std::optional<QString> detail::printedGSettingsValue(const QString& output) {
    const QString text = output.trimmed();
    if (text.isEmpty()) return std::nullopt;
    // The length check keeps a lone quote character from matching itself as both opening and
    // closing quote.
    if (text.size() >= 2 && (text.front() == u'\'' || text.front() == u'"') && text.back() == text.front()) {
        return text.mid(1, text.size() - 2);
    }
    return text;
}

DesktopSettings::CommandRunner DesktopSettings::processRunner(std::chrono::milliseconds limit) {
    // A plain lambda, not a coroutine: `limit` is copied into the frame of runWithLimit, so the
    // task does not depend on the runner staying alive.
    return [limit](QString program, QStringList arguments, CancelToken token) {
        return runWithLimit(std::move(program), std::move(arguments), std::move(token), limit);
    };
}

DesktopSettings::Sources DesktopSettings::system(std::chrono::milliseconds limit) {
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is not a config folder: fall back to ~/.config.
    if (configHome.isEmpty() || QDir::isRelativePath(configHome)) configHome = QDir::homePath() + QStringLiteral("/.config");
    // Variables are looked up at each call, whereas the config folder is settled once, when the
    // sources are built.
    return Sources{
        .environment = [](const QString& name) -> std::optional<QString> {
            const QByteArray variable = name.toLocal8Bit();
            // Tells unset from empty: a variable set to nothing gives an empty text, not none.
            if (!qEnvironmentVariableIsSet(variable.constData())) return std::nullopt;
            return qEnvironmentVariable(variable.constData());
        },
        .configHome = configHome,
        .run = processRunner(limit),
    };
}

std::optional<QString> DesktopSettings::environment(const QString& name) const {
    return m_sources.environment ? m_sources.environment(name) : std::nullopt;
}

bool DesktopSettings::isKdeSession() const {
    // The variable is a colon-separated list, compared entry by entry: "X-Custom:kde" matches,
    // "KDE-like" does not. Unset, it splits into one empty entry and gives false.
    const QStringList desktops = environment(QStringLiteral("XDG_CURRENT_DESKTOP")).value_or(QString()).split(u':');
    return desktops.contains(QStringLiteral("KDE"), Qt::CaseInsensitive);
}

std::optional<QString> DesktopSettings::kdeValue(const KdeKey& key) const {
    // With an empty folder the file name would be resolved against the current directory.
    if (m_sources.configHome.isEmpty()) return std::nullopt;
    QFile file(QDir(m_sources.configHome).filePath(key.file));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return detail::kdeConfigValue(file.readAll(), key.group, key.key);
}

QCoro::Task<std::optional<QString>> DesktopSettings::gnomeValue(const GnomeKey& key, CancelToken token) const {
    return gnomeValueWith(m_sources.run, key, std::move(token));
}

QCoro::Task<std::optional<DesktopSettings::Value>> DesktopSettings::read(KdeKey kde, GnomeKey gnome,
                                                                         CancelToken token) const {
    return readFrom(*this, std::move(kde), std::move(gnome), std::move(token));
}

} // namespace tolvik
