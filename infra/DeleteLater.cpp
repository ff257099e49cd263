#include "infra/DeleteLater.h"

#include <QProcess>

#include <csignal>
#include <unistd.h>

namespace tolvik {

void killProcessGroup(qint64 pid) {
    if (pid > 0) (void)::kill(-pid_t(pid), SIGKILL);
}

void killWithItsGroup(QProcess* process) {
    if (process->state() == QProcess::NotRunning) return;
    killProcessGroup(process->processId());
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
