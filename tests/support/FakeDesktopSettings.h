// FakeDesktopSettings: where DesktopSettings reads, for one test: environment variables, a
// folder standing in for the KDE config folder, and what `gsettings get` prints per key.
// Every gsettings run is recorded ("schema key"); with `answers` set, the runs wait for
// that gate before they answer, as a slow tool would.
//
//   FakeDesktopSettings desktop;
//   desktop.gsettings[QStringLiteral("org.gnome.desktop.interface enable-animations")] = "false\n";
//   desktop.writeConfig(QStringLiteral("kdeglobals"), "[KDE]\nAnimationDurationFactor=0\n");
//   DesktopSettings settings(desktop.sources());
#pragma once

#include "infra/DesktopSettings.h"
#include "tests/support/Gate.h"

#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <memory>

namespace tolvik::test {

class FakeDesktopSettings {
public:
    std::map<QString, QString> environment;
    std::map<QString, QString> gsettings; // "schema key" → the tool's output; absent: no answer
    QStringList asked;
    std::shared_ptr<Gate> answers;

    void writeConfig(const QString& file, const QByteArray& text) {
        QFile f(m_dir.filePath(file));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(text);
    }

    [[nodiscard]] DesktopSettings::Sources sources() {
        return {
            .environment = [this](const QString& name) -> std::optional<QString> {
                const auto it = environment.find(name);
                if (it == environment.end()) return std::nullopt;
                return it->second;
            },
            .configHome = m_dir.path(),
            .run = [this](QString program, QStringList arguments, CancelToken token) {
                return answer(this, std::move(program), std::move(arguments), std::move(token));
            },
        };
    }

private:
    static QCoro::Task<std::optional<QString>> answer(FakeDesktopSettings* self, QString program,
                                                      QStringList arguments, CancelToken token) {
        if (program != QLatin1String("gsettings") || arguments.size() != 3 || arguments[0] != QLatin1String("get")) {
            co_return std::nullopt;
        }
        const QString key = arguments[1] + u' ' + arguments[2];
        self->asked << key;
        if (std::shared_ptr<Gate> gate = self->answers) co_await gate->wait(token);
        const auto it = self->gsettings.find(key);
        if (it == self->gsettings.end()) co_return std::nullopt;
        // A copy: `co_return` moves from an lvalue, which would empty the map's entry.
        std::optional<QString> printed = it->second;
        co_return printed;
    }

    QTemporaryDir m_dir;
};

} // namespace tolvik::test
