// Small executable scripts written by tests: stand-ins for external tools (exec
// credential plugins, login shells) with chosen output, exit codes and delays.
//
//   QTemporaryDir dir;
//   QString plugin = tolvik::test::writeScript(dir.filePath("plugin"), "echo '{}'\nexit 0\n");
#pragma once

#include <QByteArray>
#include <QString>

namespace tolvik::test {

// Writes `body` under a "#!/bin/sh" line to `path`, makes it executable and returns `path`.
QString writeScript(const QString& path, const QByteArray& body);

// Writes `content` to `path` as it is and returns `path`.
QString writeFile(const QString& path, const QByteArray& content);

} // namespace tolvik::test
