/*
 * Writes the files and shell scripts that tests run as outside tools, and tells what became of the
 * processes they start. A script notes its pids in a file, readPids() reads them back, and the two
 * process checks ask the kernel through signal 0 and /proc. zombieChildren() joins both checks
 * over the children of each thread.
 */
#include "tests/support/TestScripts.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <stdexcept>

#include <signal.h>

namespace tolvik::test {

QString writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        throw std::runtime_error("cannot write " + path.toStdString());
    file.close();
    return path;
}

QString writeScript(const QString& path, const QByteArray& body) {
    writeFile(path, "#!/bin/sh\n" + body);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return path;
}

QList<qint64> readPids(const QString& path) {
    QFile file(path);
    QList<qint64> pids;
    if (!file.open(QIODevice::ReadOnly)) return pids;
    for (const QByteArray& line : file.readAll().split('\n')) {
        bool ok = false;
        const qint64 pid = line.trimmed().toLongLong(&ok);
        if (ok && pid > 0) pids.push_back(pid);
    }
    return pids;
}

// Signal 0 delivers nothing and only looks the pid up. EPERM, for another user's process, thus
// counts as still there.
bool processGone(qint64 pid) { return ::kill(pid_t(pid), 0) == -1 && errno == ESRCH; }

bool processEnded(qint64 pid) {
    if (processGone(pid)) return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // Reaped since the check above, the process has no stat file left.
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray line = stat.readAll();
    // The command name in parentheses may itself hold ')', so the last one counts: in "12 (a) b) Z
    // 1" the state follows two places after it.
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.mid(close + 2, 1) == "Z";
}

QList<qint64> zombieChildren() {
    QList<qint64> zombies;
    // A child may belong to any thread of the program: each lists its own.
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        QFile children(QStringLiteral("/proc/self/task/%1/children").arg(task));
        if (!children.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& field : children.readAll().split(' ')) {
            const qint64 pid = field.trimmed().toLongLong();
            if (pid > 0 && !processGone(pid) && processEnded(pid)) zombies << pid;
        }
    }
    return zombies;
}

} // namespace tolvik::test
