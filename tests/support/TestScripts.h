// Small executable scripts written by tests: stand-ins for external tools (exec
// credential plugins, login shells) with chosen output, exit codes and delays.
//
//   QTemporaryDir dir;
//   QString plugin = tolvik::test::writeScript(dir.filePath("plugin"), "echo '{}'\nexit 0\n");
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace tolvik::test {

// Writes `body` under a "#!/bin/sh" line to `path`, makes it executable and returns `path`.
QString writeScript(const QString& path, const QByteArray& body);

// Writes `content` to `path` as it is and returns `path`.
QString writeFile(const QString& path, const QByteArray& content);

// The process ids a script wrote to `path`, one a line ("echo $$ >> file"); none while the
// file is missing.
QList<qint64> readPids(const QString& path);

// Whether the process is gone for good: ended and reaped (a zombie still counts as there).
bool processGone(qint64 pid);

// Whether the process has ended, reaped or not: an orphan's end is reaped by whoever
// adopts it, and tests cannot wait on that.
bool processEnded(qint64 pid);

// The children of this program that have ended and are not reaped yet (zombies), read from
// /proc alone.
QList<qint64> zombieChildren();

} // namespace tolvik::test
