#include "infra/DeleteLater.h"

#include <QProcess>

#include <csignal>
#include <unistd.h>

namespace tolvik {

void killWithItsGroup(QProcess* process) {
    if (process->state() == QProcess::NotRunning) return;
    const qint64 pid = process->processId();
    // Not yet reaped (the state says so), so the pid is still this process's.
    if (pid > 0 && ::getpgid(pid_t(pid)) == pid_t(pid)) (void)::kill(-pid_t(pid), SIGKILL);
    process->kill();
}

void deleteWhenEnded(QProcess* process) {
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    // NotRunning comes after the end has been reaped, and also after a failed start, which
    // brings no `finished`.
    QObject::connect(process, &QProcess::stateChanged, process, [process](QProcess::ProcessState state) {
        if (state == QProcess::NotRunning) process->deleteLater();
    });
    killWithItsGroup(process);
}

} // namespace tolvik
