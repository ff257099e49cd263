#include "infra/ChildProcesses.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <vector>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvik {

namespace {

// How often remembered groups whose leader has ended are looked at again, to reap what of
// them has ended and forget the empty ones.
constexpr std::chrono::seconds kGroupSweepInterval{2};

// A process group led by a process started in a session of its own.
struct ProcessGroup {
    pid_t id = 0;
    QPointer<QProcess> leader; // null or not running once the leader's end has been reaped
    std::unique_ptr<CancelSource> pendingKill; // the kill that ends a stop's grace

    [[nodiscard]] bool leaderRunning() const { return leader && leader->state() != QProcess::NotRunning; }
};

// The processes made by newChildProcess(), those of them handed to deleteWhenEnded (nobody
// else holds them), and the remembered groups. Guarded pointers: a runner may cut every
// connection of its process, so no signal tells these lists that one is gone. Main thread
// only; never destroyed, so a process deleted during the program's exit still finds them.
struct ChildProcesses {
    std::vector<QPointer<QProcess>> all;
    std::vector<QPointer<QProcess>> released;
    std::vector<ProcessGroup> groups;
    QTimer* sweep = nullptr; // made with the first group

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

// The fields of /proc/<pid>/stat this file reads.
struct ProcStat {
    char state = 0;
    pid_t group = 0;
    pid_t session = 0;
};

std::optional<ProcStat> procStat(pid_t pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray line = file.readAll();
    // "pid (comm) state ppid pgrp session ...": the name may hold anything, ")" included.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0) return std::nullopt;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 4 || fields[0].isEmpty()) return std::nullopt;
    return ProcStat{fields[0][0], pid_t(fields[2].toInt()), pid_t(fields[3].toInt())};
}

// Reaps the ended orphans the app has adopted. Qt reaps the processes it started itself; each
// of those either stays in the app's session or leads one of its own (a session changes only
// by setsid(), which makes its caller the leader). A child in another session that it does
// not lead is therefore an adopted orphan, which nobody else reaps.
void reapAdoptedOrphans() {
    const pid_t ownSession = ::getsid(0);
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        QFile file(QStringLiteral("/proc/self/task/%1/children").arg(task));
        if (!file.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& field : file.readAll().split(' ')) {
            const pid_t pid = pid_t(field.trimmed().toInt());
            if (pid <= 0) continue;
            const std::optional<ProcStat> stat = procStat(pid);
            if (stat && stat->state == 'Z' && stat->session != ownSession && stat->session != pid)
                (void)::waitpid(pid, nullptr, WNOHANG);
        }
    }
}

// Whether a process of ours still holds the group, so that its id cannot have gone to
// another: its leader not reaped yet, or a child of the app in it (an orphan adopted, alive
// or ended and not reaped). Reaps the group's ended orphans on the way; only once the
// leader's end has been reaped, so that Qt's own child is never taken from it.
bool holdsOurs(const ProcessGroup& group) {
    if (group.leaderRunning()) return true;
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PGID, id_t(group.id), &info, WEXITED | WNOHANG) != 0) return errno == EINTR;
        if (info.si_pid == 0) return true; // a child of ours in the group still runs
    }
}

// Sends `signal` to the group while a process of ours holds it.
bool signalIfOurs(const ProcessGroup& group, int signal) {
    if (!holdsOurs(group)) return false;
    (void)::kill(-group.id, signal);
    return true;
}

ProcessGroup* findGroup(pid_t id) {
    std::vector<ProcessGroup>& groups = children().groups;
    const auto it = std::find_if(groups.begin(), groups.end(), [id](const ProcessGroup& g) { return g.id == id; });
    return it == groups.end() ? nullptr : &*it;
}

ProcessGroup* findGroupLedBy(const QProcess* process) {
    std::vector<ProcessGroup>& groups = children().groups;
    const auto it =
        std::find_if(groups.begin(), groups.end(), [process](const ProcessGroup& g) { return g.leader == process; });
    return it == groups.end() ? nullptr : &*it;
}

// Reaps what has ended and forgets every group no process of ours holds any more. The sweep
// timer runs while a group outlives its leader.
void sweepGroups() {
    ChildProcesses& list = children();
    reapAdoptedOrphans();
    std::vector<std::unique_ptr<CancelSource>> forgotten;
    std::erase_if(list.groups, [&forgotten](ProcessGroup& group) {
        if (holdsOurs(group)) return false;
        forgotten.push_back(std::move(group.pendingKill));
        return true;
    });
    const bool orphansLeft = std::any_of(list.groups.begin(), list.groups.end(),
                                         [](const ProcessGroup& g) { return !g.leaderRunning(); });
    if (list.sweep) {
        if (orphansLeft && !list.sweep->isActive()) list.sweep->start();
        if (!orphansLeft) list.sweep->stop();
    }
    // Last: a cancelled kill resumes its task at once.
    for (const std::unique_ptr<CancelSource>& kill : forgotten) {
        if (kill) kill->cancel();
    }
}

void rememberGroup(QProcess* leader) {
    ChildProcesses& list = children();
    if (!list.sweep) {
        list.sweep = new QTimer;
        list.sweep->setInterval(kGroupSweepInterval);
        QObject::connect(list.sweep, &QTimer::timeout, [] { sweepGroups(); });
    }
    sweepGroups();
    const auto id = pid_t(leader->processId());
    if (id > 0 && !findGroup(id)) list.groups.push_back(ProcessGroup{id, leader, nullptr});
}

// The app adopts what its children leave behind (see the header); set once, before the first
// group starts.
void becomeSubreaper() {
    static const bool done = [] {
        (void)::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
        return true;
    }();
    (void)done;
}

QCoro::Task<void> killAfterGrace(pid_t id, std::chrono::milliseconds grace, std::shared_ptr<Clock> clock,
                                 CancelToken token) {
    try {
        co_await clock->sleep(grace, token);
    } catch (const CancellationError&) {
        co_return; // the group is empty and forgotten
    }
    if (const ProcessGroup* group = findGroup(id)) (void)signalIfOurs(*group, SIGKILL);
}

void sleepBriefly() {
    const timespec pause{0, 2'000'000};
    (void)::nanosleep(&pause, nullptr);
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
    becomeSubreaper();
    process.setChildProcessModifier([niceness] {
        ::setsid();
        if (niceness > 0) (void)::nice(niceness);
    });
    // Remembered before the runner's own wait sees the start (connected first), and looked at
    // again when the leader's end has been reaped.
    QProcess* const leader = &process;
    QObject::connect(leader, &QProcess::stateChanged, leader, [leader](QProcess::ProcessState state) {
        if (state == QProcess::Running) rememberGroup(leader);
        if (state == QProcess::NotRunning) sweepGroups();
    });
}

int childProcessCount() {
    children().prune();
    return int(children().all.size());
}

int liveProcessGroupCount() {
    sweepGroups();
    return int(children().groups.size());
}

void killProcessGroup(qint64 pid) {
    if (const ProcessGroup* group = findGroup(pid_t(pid))) (void)signalIfOurs(*group, SIGKILL);
}

void killWithItsGroup(QProcess* process) {
    if (process->state() == QProcess::NotRunning) return;
    // Still running, or ended and not reaped: the group's id is held either way.
    (void)::kill(-pid_t(process->processId()), SIGKILL);
    process->kill();
}

void stopWithItsGroup(QProcess* process, std::chrono::milliseconds grace, std::shared_ptr<Clock> clock) {
    sweepGroups();
    // Started, though its start has not been seen yet: the group is remembered now.
    if (process->state() != QProcess::NotRunning && !findGroupLedBy(process)) rememberGroup(process);
    ProcessGroup* group = findGroupLedBy(process);
    if (!group) {
        // Not started yet: the process alone is asked.
        if (process->state() != QProcess::NotRunning) process->terminate();
        return;
    }
    if (!holdsOurs(*group)) return;
    // No such group yet: the child has not reached its setsid(), so it is asked alone.
    if (::kill(-group->id, SIGTERM) != 0 && group->leaderRunning()) process->terminate();
    if (group->pendingKill) return; // asked before: the first grace stands
    group->pendingKill = std::make_unique<CancelSource>();
    (void)killAfterGrace(group->id, grace, clock ? std::move(clock) : Clock::system(), group->pendingKill->token());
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
    for (const ProcessGroup& group : children().groups) (void)signalIfOurs(group, SIGKILL);
    bool allEnded = true;
    for (const QPointer<QProcess>& process : running) {
        // Qt reaps the end inside the wait and reports it (stateChanged, finished).
        while (process && process->state() != QProcess::NotRunning) {
            if (!process->waitForFinished(int(deadline.remainingTime())) && deadline.hasExpired()) break;
        }
        if (process && process->state() != QProcess::NotRunning) allEnded = false;
    }
    // What the groups' leaders left behind: killed again while it lasts (a fork may have
    // raced the first kill), until each group is empty and forgotten.
    for (;;) {
        sweepGroups();
        const std::vector<ProcessGroup>& groups = children().groups;
        const bool orphansLeft = std::any_of(groups.begin(), groups.end(), [](const ProcessGroup& g) { return !g.leaderRunning(); });
        if (!orphansLeft) break;
        if (deadline.hasExpired()) {
            allEnded = false;
            break;
        }
        for (const ProcessGroup& group : groups) {
            if (!group.leaderRunning()) (void)signalIfOurs(group, SIGKILL);
        }
        sleepBriefly();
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
