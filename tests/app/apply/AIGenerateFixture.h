// AIGenerateFixture: a project folder and a fake Claude Code that the tests script turn by
// turn, for the AI generation state and sheet tests.
//
// The fake answers its n-th run with the JSON object Claude Code prints
// ({"session_id": "s1", "result": <reply n>}), records its arguments, and exits with the
// chosen status (stderr text for a failure). A gated run waits, in the tool, until the test
// opens its gate, so the test decides when the tool is "thinking" and when it answers.
//
//   AIGenerateFixture f;
//   f.reply(1, R"({"action": "run_command", "command": "ls"})");
//   f.reply(2, R"({"action": "done", "yaml": "kind: Pod"})");
//   state.startAgent(AIProviderKind::claude, f.tool);
#pragma once

#include "tests/support/RunTask.h"
#include "tests/support/TestScripts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tolvik::test {

struct AIGenerateFixture {
    QTemporaryDir tmp;
    QString project = tmp.filePath("project");
    QString control = tmp.filePath("control");
    QString tool;

    AIGenerateFixture() {
        QDir().mkpath(project);
        QDir().mkpath(control);
        writeFile(project + "/Dockerfile", "FROM scratch\n");
        const QByteArray dir = control.toUtf8();
        tool = writeScript(tmp.filePath("claude"),
                           "d='" + dir + "'\n"
                           "n=$(cat \"$d/count\" 2>/dev/null || echo 0); n=$((n+1)); echo $n > \"$d/count\"\n"
                           "printf '%s\\0' \"$@\" > \"$d/args.$n\"\n"
                           "if [ -f \"$d/gate.$n\" ]; then\n"
                           "  touch \"$d/waiting.$n\"\n"
                           "  while [ ! -f \"$d/open.$n\" ]; do sleep 0.02; done\n"
                           "fi\n"
                           "if [ -f \"$d/stderr.$n\" ]; then cat \"$d/stderr.$n\" >&2; fi\n"
                           "if [ -f \"$d/reply.$n\" ]; then cat \"$d/reply.$n\"; fi\n"
                           "exit $(cat \"$d/exit.$n\" 2>/dev/null || echo 0)\n");
    }

    // Run n answers with this result text (as Claude Code wraps it).
    void reply(int n, const QString& result) {
        const QJsonObject object{{"session_id", "s1"}, {"result", result}};
        writeFile(control + QString("/reply.%1").arg(n), QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    // Run n fails with this status and standard error.
    void fail(int n, int status, const QByteArray& standardError) {
        writeFile(control + QString("/exit.%1").arg(n), QByteArray::number(status));
        writeFile(control + QString("/stderr.%1").arg(n), standardError);
    }
    // Run n waits until open(n).
    void gate(int n) { writeFile(control + QString("/gate.%1").arg(n), ""); }
    void open(int n) { writeFile(control + QString("/open.%1").arg(n), ""); }
    [[nodiscard]] bool waiting(int n) const { return QFileInfo::exists(control + QString("/waiting.%1").arg(n)); }

    // How many times the tool was started.
    [[nodiscard]] int runs() const {
        QFile file(control + "/count");
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
    }
    // The arguments of run n.
    [[nodiscard]] QStringList args(int n) const {
        QFile file(control + QString("/args.%1").arg(n));
        if (!file.open(QIODevice::ReadOnly)) return {};
        QStringList out;
        for (const QByteArray& piece : file.readAll().split('\0')) out << QString::fromUtf8(piece);
        if (!out.isEmpty()) out.removeLast();
        return out;
    }
    // The prompt of run n ("-p" <prompt> ...).
    [[nodiscard]] QString prompt(int n) const {
        const QStringList a = args(n);
        return a.size() > 1 ? a[1] : QString();
    }
};

} // namespace tolvik::test
