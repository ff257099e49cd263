#include "infra/ChildProcesses.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSocketNotifier>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvik {

namespace {

// A process group of the app's, led by a process started by startInGroupTheAppEnds().
struct ProcessGroup {
    quint64 serial = 0; // tells this group from a later one of the same id
    pid_t id = 0;
    QPointer<QProcess> leader; // null once deleted
    std::unique_ptr<CancelSource> pendingKill; // the kill that ends a stop's grace
};

// The processes made by newChildProcess(), those of them handed to deleteWhenEnded (nobody
// else holds them), those whose group is the app's, and the remembered groups. Guarded
// pointers: nothing here depends on a connection to a process, which its runner might cut.
// Main thread only; never destroyed, so a process deleted during the program's exit still
// finds them.
struct ChildProcesses {
    std::vector<QPointer<QProcess>> all;
    std::vector<QPointer<QProcess>> released;
    std::vector<QPointer<QProcess>> groupsOfTheApp;
    std::vector<ProcessGroup> groups;
    quint64 lastSerial = 0;
    bool closing = false; // the app's close has begun: nothing starts any more

    void prune() {
        for (std::vector<QPointer<QProcess>>* processes : {&all, &released, &groupsOfTheApp})
            std::erase_if(*processes, [](const QPointer<QProcess>& p) { return p.isNull(); });
    }
    [[nodiscard]] static bool holds(const std::vector<QPointer<QProcess>>& processes, const QProcess* process) {
        return std::any_of(processes.begin(), processes.end(),
                           [process](const QPointer<QProcess>& p) { return p.data() == process; });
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
    if (ChildProcesses::holds(list.all, process) && !ChildProcesses::holds(list.released, process))
        list.released.emplace_back(process);
}

// A process as /proc/<pid>/stat tells it.
struct ProcStat {
    pid_t pid = 0;
    char state = 0; // 'Z': ended, not reaped yet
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
    return ProcStat{pid, fields[0][0], pid_t(fields[2].toInt()), pid_t(fields[3].toInt())};
}

// The processes a QProcess of ours has started and not reaped yet: Qt reaps those itself.
// Whatever the state says: after a failed start Qt reports NotRunning first and reaps the
// child after, and it keeps the id until it has.
std::vector<pid_t> pidsQtReaps() {
    ChildProcesses& list = children();
    list.prune();
    std::vector<pid_t> pids;
    for (const QPointer<QProcess>& process : list.all) {
        if (process->processId() > 0) pids.push_back(pid_t(process->processId()));
    }
    return pids;
}

// The app's children that no QProcess of ours owns: the orphans it has adopted, alive or
// ended. An adopted child ends up in any session (a double fork's, a daemon's own), but never
// in the app's: only a process that stays there could leave it one, and the app starts none,
// so a child there is one Qt started for itself and reaps itself.
std::vector<ProcStat> adoptedChildren() {
    const std::vector<pid_t> qtReaps = pidsQtReaps();
    const pid_t ownSession = ::getsid(0);
    std::vector<ProcStat> adopted;
    // An adopted child goes to any live thread of the app: each thread lists its own.
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        QFile file(QStringLiteral("/proc/self/task/%1/children").arg(task));
        if (!file.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& field : file.readAll().split(' ')) {
            const auto pid = pid_t(field.trimmed().toInt());
            if (pid <= 0 || std::find(qtReaps.begin(), qtReaps.end(), pid) != qtReaps.end()) continue;
            const std::optional<ProcStat> stat = procStat(pid);
            if (stat && stat->session != ownSession) adopted.push_back(*stat);
        }
    }
    return adopted;
}

// Reaps the adopted children that have ended; the ones still running are returned. A child
// read as ended has handed its own children to the app before (the kernel moves them before
// the child turns Z), maybe after the list was read: the list is read again until a reading
// finds none ended, so none of them goes unseen.
std::vector<ProcStat> reapEndedAdoptedChildren() {
    for (;;) {
        std::vector<ProcStat> running = adoptedChildren();
        const std::size_t read = running.size();
        std::erase_if(running, [](const ProcStat& child) {
            return child.state == 'Z' && ::waitpid(child.pid, nullptr, WNOHANG) == child.pid;
        });
        if (running.size() == read) return running;
    }
}

// Whether the group's leader is still alive: started, and neither reaped nor ended.
bool leaderAlive(const ProcessGroup& group) {
    if (!group.leader || group.leader->state() == QProcess::NotRunning) return false;
    const std::optional<ProcStat> stat = procStat(group.id); // still our child: not reaped
    return !stat || stat->state != 'Z';
}

// Whether an adopted child of the app is in the group. Once the leader has ended nothing of
// ours can join the group, so the group is empty for good when no adopted child is left in it.
bool holdsAdopted(const ProcessGroup& group, const std::vector<ProcStat>& adopted) {
    return std::any_of(adopted.begin(), adopted.end(), [&group](const ProcStat& c) { return c.group == group.id; });
}

ProcessGroup* findGroup(quint64 serial) {
    std::vector<ProcessGroup>& groups = children().groups;
    const auto it = std::find_if(groups.begin(), groups.end(), [serial](const ProcessGroup& g) { return g.serial == serial; });
    return it == groups.end() ? nullptr : &*it;
}

ProcessGroup* findGroupLedBy(const QProcess* process) {
    if (!process) return nullptr;
    std::vector<ProcessGroup>& groups = children().groups;
    const auto it =
        std::find_if(groups.begin(), groups.end(), [process](const ProcessGroup& g) { return g.leader.data() == process; });
    return it == groups.end() ? nullptr : &*it;
}

// Drops the groups and cancels their pending kills; last, as a cancelled kill resumes its
// task at once.
void forget(std::vector<ProcessGroup>& groups, const std::function<bool(const ProcessGroup&)>& forgotten) {
    std::vector<std::unique_ptr<CancelSource>> kills;
    std::erase_if(groups, [&](ProcessGroup& group) {
        if (!forgotten(group)) return false;
        kills.push_back(std::move(group.pendingKill));
        return true;
    });
    for (const std::unique_ptr<CancelSource>& kill : kills) {
        if (kill) kill->cancel();
    }
}

// Remembers the group a process of the app's groups leads, once it has started; a group
// remembered before under the same id is gone by then (the id was free for the fork), and is
// forgotten.
void rememberGroup(QProcess* leader) {
    ChildProcesses& list = children();
    const auto id = pid_t(leader->processId());
    if (id <= 0 || leader->state() == QProcess::NotRunning || findGroupLedBy(leader)) return;
    if (!ChildProcesses::holds(list.groupsOfTheApp, leader)) return;
    forget(list.groups, [id](const ProcessGroup& g) { return g.id == id; });
    list.groups.push_back(ProcessGroup{++list.lastSerial, id, leader, nullptr});
}

// Whether another process of ours has taken the group's id since its leader ended: the group
// is gone, and the id is a later group's.
bool idTakenSince(const ProcessGroup& group) {
    if (leaderAlive(group)) return false;
    const std::vector<QPointer<QProcess>>& all = children().all;
    return std::any_of(all.begin(), all.end(), [&group](const QPointer<QProcess>& p) {
        return p && p != group.leader && p->state() != QProcess::NotRunning && p->processId() == group.id;
    });
}

// Reaps the adopted children that have ended and forgets every group no process of ours holds
// any more (its leader ended and no adopted child in it), or whose id a later process of ours
// has taken. Runs on every end of a child of the app, and before each use of the groups.
//
// The leaders are read before the children: a leader read as ended has handed its children
// to the app by then, so the children read after see them. The other way round, a leader
// ending between the two reads would leave its job unseen, and the group and its pending
// kill would be dropped while the job runs.
void sweep() {
    ChildProcesses& list = children();
    list.prune();
    for (const QPointer<QProcess>& process : list.groupsOfTheApp) rememberGroup(process);
    std::vector<quint64> ledByLiveLeader;
    for (const ProcessGroup& group : list.groups) {
        if (leaderAlive(group)) ledByLiveLeader.push_back(group.serial);
    }
    const std::vector<ProcStat> adopted = reapEndedAdoptedChildren();
    forget(list.groups, [&](const ProcessGroup& group) {
        // A live leader holds its id: no other process can have taken it.
        if (std::find(ledByLiveLeader.begin(), ledByLiveLeader.end(), group.serial) != ledByLiveLeader.end()) return false;
        return !holdsAdopted(group, adopted) || idTakenSince(group);
    });
}

// The end of a child of the app (SIGCHLD) wakes the main thread through this counter, whose
// notifier sweeps: the signal handler itself may do no more than write to it.
int g_childEnds = -1;
QSocketNotifier* g_childEndNotifier = nullptr;
struct sigaction g_formerChildEndAction {};

void onChildEnd(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    const eventfd_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_childEnds, &one, sizeof one); // full: a wake is due anyway
    // Whoever watched the signal before (Qt, where it reaps through a handler) still does;
    // only a function is called (SIG_DFL and SIG_IGN share the field, whatever the flags).
    const struct sigaction& former = g_formerChildEndAction;
    if (former.sa_handler == SIG_DFL || former.sa_handler == SIG_IGN) {
        // nothing to call
    } else if (former.sa_flags & SA_SIGINFO) {
        former.sa_sigaction(signal, info, context);
    } else {
        former.sa_handler(signal);
    }
    errno = savedErrno;
}

// Whether the app can list its children (/proc/<pid>/task/<tid>/children needs a kernel
// built for it): without the list nothing it adopted could be found and reaped.
bool canListChildren() {
    QFile file(QStringLiteral("/proc/self/task/%1/children").arg(::getpid()));
    return file.open(QIODevice::ReadOnly);
}

// Makes the app adopt what its children leave (see the header) and reap it as it ends; done
// once, before the first group of the app's starts, on the main thread. Only when it can
// reap them: it can list its children and hear their ends. Otherwise it adopts nothing, and
// a group of the app's is ended only while its leader runs. The notifier is never deleted:
// children may end until the program's last moment.
void becomeSubreaper() {
    static const bool done = [] {
        if (!canListChildren()) return false;
        g_childEnds = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (g_childEnds < 0) return false;
        g_childEndNotifier = new QSocketNotifier(g_childEnds, QSocketNotifier::Read);
        QObject::connect(g_childEndNotifier, &QSocketNotifier::activated, [] {
            eventfd_t count = 0;
            (void)::eventfd_read(g_childEnds, &count);
            sweep();
        });
        // The former action is read first: the handler may run at once, on any thread.
        (void)::sigaction(SIGCHLD, nullptr, &g_formerChildEndAction);
        struct sigaction action {};
        action.sa_sigaction = onChildEnd;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_RESTART | SA_NOCLDSTOP;
        (void)::sigaction(SIGCHLD, &action, nullptr);
        (void)::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
        return true;
    }();
    (void)done;
}

QCoro::Task<void> killAfterGrace(quint64 serial, std::chrono::milliseconds grace, std::shared_ptr<Clock> clock,
                                 CancelToken token) {
    try {
        co_await clock->sleep(grace, token);
    } catch (const CancellationError&) {
        co_return; // the group is empty and forgotten
    }
    sweep(); // what is still remembered then is held by a process of ours
    if (const ProcessGroup* group = findGroup(serial)) (void)::kill(-group->id, SIGKILL);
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

bool startChildProcess(QProcess& process) {
    if (children().closing) return false;
    process.start();
    return true;
}

void startInSessionOfItsOwn(QProcess& process, int niceness) {
    process.setChildProcessModifier([niceness] {
        ::setsid();
        if (niceness > 0) (void)::nice(niceness);
    });
}

void startInGroupTheAppEnds(QProcess& process) {
    becomeSubreaper();
    startInSessionOfItsOwn(process);
    ChildProcesses& list = children();
    list.prune();
    if (!ChildProcesses::holds(list.groupsOfTheApp, &process)) list.groupsOfTheApp.emplace_back(&process);
    // Remembered before the runner's own wait sees the start (connected first); every sweep
    // remembers it as well, should this hook have been cut.
    QProcess* const leader = &process;
    QObject::connect(leader, &QProcess::stateChanged, leader, [leader](QProcess::ProcessState state) {
        if (state == QProcess::Running) rememberGroup(leader);
        if (state == QProcess::NotRunning) sweep();
    });
}

int childProcessCount() {
    children().prune();
    return int(children().all.size());
}

int liveProcessGroupCount() {
    sweep();
    return int(children().groups.size());
}

void killProcessGroup(const QProcess* leader) {
    sweep(); // what is still remembered then is held by a process of ours
    if (const ProcessGroup* group = findGroupLedBy(leader)) (void)::kill(-group->id, SIGKILL);
}

void killWithItsGroup(QProcess* process) {
    if (process->state() == QProcess::NotRunning) return;
    // Still running, or ended and not reaped: the group's id is held either way.
    (void)::kill(-pid_t(process->processId()), SIGKILL);
    process->kill();
}

void stopWithItsGroup(QProcess* process, std::chrono::milliseconds grace, std::shared_ptr<Clock> clock) {
    sweep(); // remembers the group should its start not have been seen yet
    ProcessGroup* group = findGroupLedBy(process);
    if (!group) {
        // Not started yet, or not a group of the app's: the process alone is asked.
        if (process->state() != QProcess::NotRunning) process->terminate();
        return;
    }
    // No such group yet: the child has not reached its setsid(), so it is asked alone.
    if (::kill(-group->id, SIGTERM) != 0 && leaderAlive(*group)) process->terminate();
    if (group->pendingKill) return; // asked before: the first grace stands
    group->pendingKill = std::make_unique<CancelSource>();
    (void)killAfterGrace(group->serial, grace, clock ? std::move(clock) : Clock::system(), group->pendingKill->token());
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
    children().closing = true; // first: the ends below resume tasks, which may try to start more
    children().prune();
    // A copy: the waits emit the processes' signals, and what they resume may make or
    // delete processes.
    const std::vector<QPointer<QProcess>> running = children().all;
    for (const QPointer<QProcess>& process : running) {
        if (process) killWithItsGroup(process);
    }
    sweep(); // what is still remembered then is held by a process of ours
    for (const ProcessGroup& group : children().groups) (void)::kill(-group.id, SIGKILL);
    for (const QPointer<QProcess>& process : running) {
        // Qt reaps the end inside the wait and reports it (stateChanged, finished).
        while (process && process->state() != QProcess::NotRunning) {
            if (!process->waitForFinished(int(deadline.remainingTime())) && deadline.hasExpired()) break;
        }
    }
    bool groupsEmptied = true;
    // What the groups' leaders left behind: killed again while it lasts (a fork may have
    // raced the first kill), until each group is empty and forgotten.
    for (;;) {
        sweep();
        const std::vector<ProcessGroup>& groups = children().groups;
        const bool orphansLeft = std::any_of(groups.begin(), groups.end(), [](const ProcessGroup& g) { return !leaderAlive(g); });
        if (!orphansLeft) break;
        if (deadline.hasExpired()) {
            groupsEmptied = false;
            break;
        }
        for (const ProcessGroup& group : groups) {
            if (!leaderAlive(group)) (void)::kill(-group.id, SIGKILL);
        }
        sleepBriefly();
    }
    children().prune();
    const std::vector<QPointer<QProcess>> released = children().released;
    for (const QPointer<QProcess>& process : released) {
        if (process && process->state() == QProcess::NotRunning) delete process.data();
    }
    children().prune();
    // Every process of ours, not only those running when the close began.
    const std::vector<QPointer<QProcess>>& left = children().all;
    return groupsEmptied && std::none_of(left.begin(), left.end(), [](const QPointer<QProcess>& p) {
               return p->state() != QProcess::NotRunning;
           });
}

} // namespace tolvik
