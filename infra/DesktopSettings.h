// DesktopSettings: reads settings of the Linux desktop the app runs on, where each desktop
// keeps them: KDE in its config files (kdeglobals, kwinrc…), GNOME and its kin in their
// settings store, asked through the `gsettings` tool.
//
// A value: in a KDE session (XDG_CURRENT_DESKTOP names KDE), the KDE file alone;
// elsewhere GNOME's setting, then the KDE file when `gsettings` has no answer (absent,
// failing, too slow). The tool runs as a process of its own under a time limit and is
// awaited, so the caller's thread never blocks; the small config files are read in place.
// Holds its sources only; copies are cheap and independent.
//
//   DesktopSettings desktop(DesktopSettings::system());
//   std::optional<DesktopSettings::Value> v = co_await desktop.read(
//       {"kdeglobals", "KDE", "AnimationDurationFactor"},
//       {"org.gnome.desktop.interface", "enable-animations"}, token);
#pragma once

#include "infra/async/Cancel.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace tolvik {

class DesktopSettings {
public:
    // Runs `program` (looked up on PATH) with `arguments`: its standard output, or none
    // when it is missing, cannot start, exits non-zero or outlasts the runner's limit.
    // Throws CancellationError when `token` is cancelled (the process is killed).
    using CommandRunner = std::function<QCoro::Task<std::optional<QString>>(QString program, QStringList arguments,
                                                                            CancelToken token)>;

    struct Sources {
        // An environment variable; none when unset.
        std::function<std::optional<QString>(const QString& name)> environment;
        // The folder of the user's KDE config files.
        QString configHome;
        CommandRunner run;
    };

    // The process's environment, $XDG_CONFIG_HOME (else ~/.config), and processes run with
    // a limit of `limit`.
    [[nodiscard]] static Sources system(std::chrono::milliseconds limit = std::chrono::seconds(3));
    [[nodiscard]] static CommandRunner processRunner(std::chrono::milliseconds limit);

    explicit DesktopSettings(Sources sources) : m_sources(std::move(sources)) {}

    struct KdeKey {
        QString file;
        QString group;
        QString key;
    };
    struct GnomeKey {
        QString schema;
        QString key;
    };
    // Where a value came from, and the value as the desktop writes it (GNOME's strings
    // without their quotes).
    struct Value {
        enum class Source { kde, gnome };
        Source source;
        QString text;
        friend bool operator==(const Value&, const Value&) = default;
    };

    [[nodiscard]] std::optional<QString> environment(const QString& name) const;
    [[nodiscard]] bool isKdeSession() const;
    [[nodiscard]] std::optional<QString> kdeValue(const KdeKey& key) const;
    // Throws CancellationError when `token` is cancelled.
    [[nodiscard]] QCoro::Task<std::optional<QString>> gnomeValue(const GnomeKey& key, CancelToken token) const;
    // The desktop's value, by the order in the header. Throws CancellationError when
    // `token` is cancelled.
    [[nodiscard]] QCoro::Task<std::optional<Value>> read(KdeKey kde, GnomeKey gnome, CancelToken token) const;

private:
    Sources m_sources;
};

namespace detail {
// The value of `key` in `group` of a KDE config file's text: the last entry of that key,
// spaces and tabs around it trimmed; flags such as "[$i]" after a group or key are allowed.
[[nodiscard]] std::optional<QString> kdeConfigValue(const QByteArray& text, const QString& group, const QString& key);
// A value as `gsettings get` prints it: a quoted string without its quotes, anything else
// (true, 42) as it stands; none for empty output.
[[nodiscard]] std::optional<QString> printedGSettingsValue(const QString& output);
} // namespace detail

} // namespace tolvik
