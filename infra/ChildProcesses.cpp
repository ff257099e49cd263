#include "infra/ChildProcesses.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QProcess>

#include <algorithm>
#include <vector>

#include <csignal>
#include <unistd.h>

namespace tolvik {

namespace {

// The processes made by newChildProcess(), and those of them handed to deleteWhenEnded
// (nobody else holds them). Guarded pointers: a runner may cut every connection of its
// process, so no signal tells these lists that one is gone. Main thread only; never
// destroyed, so a process deleted during the program's exit still finds them.
struct ChildProcesses {
    std::vector<QPointer<QProcess>> all;
    std::vector<QPointer<QProcess>> released;

    void prune() {
        std::erase_if(all, [](const QPointer<QProcess>& p) { return p.isNull(); });
        std::erase_if(released, [](const QPointer<QProcess>& p) { return p.isNull(); });
    }
    [[nodiscard]] bool isReleased(const QProcess* process) const {
        return std::find(released.begin(), released.end(), process) != released.end();
    }
};

ChildProcesses& children() {
    static auto* const list = new ChildProcesses;
    return *list;
}

// Marks a process made by newChildProcess() as handed over for deletion.
void release(QProcess* process) {
    ChildProcesses& list = children();
    list.prune();
    if (std::find(list.all.begin(), list.all.end(), process) != list.all.end() && !list.isReleased(process))
        list.released.emplace_back(process);
}

} // namespace

QProcess* newChildProcess() {
    auto* process = new QProcess;
    ChildProcesses& list = children();
    list.prune();
    list.all.emplace_back(process);
    return process;
}

void startInSessionOfItsOwn(QProcess& process, int niceness) {
    process.setChildProcessModifier([niceness] {
        ::setsid();
        if (niceness > 0) (void)::nice(niceness);
    });
}

int childProcessCount() {
    children().prune();
    return int(children().all.size());
}

void killProcessGroup(qint64 pid) {
    if (pid > 0) (void)::kill(-pid_t(pid), SIGKILL);
}

void killWithItsGroup(QProcess* process) {
    if (process->state() == QProcess::NotRunning) return;
    killProcessGroup(process->processId());
    process->kill();
}

void deleteWhenEnded(QProcess* process) {
    release(process);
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

bool reapChildProcesses(std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    children().prune();
    // A copy: the waits emit the processes' signals, and what they resume may make or
    // delete processes.
    const std::vector<QPointer<QProcess>> running = children().all;
    for (const QPointer<QProcess>& process : running) {
        if (process) killWithItsGroup(process);
    }
    bool allEnded = true;
    for (const QPointer<QProcess>& process : running) {
        // Qt reaps the end inside the wait and reports it (stateChanged, finished).
        while (process && process->state() != QProcess::NotRunning) {
            if (!process->waitForFinished(int(deadline.remainingTime())) && deadline.hasExpired()) break;
        }
        if (process && process->state() != QProcess::NotRunning) allEnded = false;
    }
    children().prune();
    const std::vector<QPointer<QProcess>> released = children().released;
    for (const QPointer<QProcess>& process : released) {
        if (process && process->state() == QProcess::NotRunning) delete process.data();
    }
    children().prune();
    return allEnded;
}

} // namespace tolvik
