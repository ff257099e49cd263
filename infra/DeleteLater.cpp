#include "infra/DeleteLater.h"

#include <QProcess>

namespace tolvik {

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
    process->kill();
}

} // namespace tolvik
