// ChildProcesses: the list of child processes the app has started, which its close kills
// and reaps, the process groups they lead, and the one way a runner starts a process in a
// session of its own.
//
// The runners make their processes with newChildProcess() and own them (a unique_ptr with
// DeleteLater, which hands a process to deleteWhenEnded); the list only observes them, so
// that the app's close can reap whatever is still there (reapChildProcesses): the event loop
// that would have seen their ends may not run again. Main thread only.
//
// A process started in a session of its own leads a process group, and what it starts in the
// background stays in that group after it has ended. Such a group is remembered from its
// leader's start until no process of ours is left in it: the app adopts the orphans of its
// children (it is their subreaper), so a process of the group that outlives its parent stays
// a child of the app and holds the group's id until the app has reaped it. A group is
// signalled only while a process of ours holds it, never once its id may have gone to
// another process.
//
//   std::unique_ptr<QProcess, tolvik::DeleteLater> process(tolvik::newChildProcess());
//   tolvik::startInSessionOfItsOwn(*process);
//   process->start();
#pragma once

#include "infra/async/Clock.h"

#include <QtGlobal>

#include <chrono>
#include <memory>

class QProcess;

namespace tolvik {

// How long stopWithItsGroup() leaves a group to end by itself before it kills what is left.
inline constexpr std::chrono::seconds kStopGrace{5};

// A new process, known to reapChildProcesses() until it is deleted. Main thread only.
[[nodiscard]] QProcess* newChildProcess();

// Makes `process` start in a session of its own (call before start(); it takes the process's
// child modifier). It then has no controlling terminal, so it can neither take the
// terminal of the app that started it nor prompt on it, and it leads a process group that
// holds whatever it starts, so killWithItsGroup() ends those with it. The group is
// remembered until it is empty (see above). Its standard input and signal handling stay as
// set up. `niceness` above 0 lowers its scheduling priority.
void startInSessionOfItsOwn(QProcess& process, int niceness = 0);

// For the app's close, once its tasks are cancelled: kills every process made by
// newChildProcess() that still runs and every remembered group that still holds a process,
// waits for their ends on the calling thread, `limit` at most in all, and deletes at once the
// processes already handed to deleteWhenEnded. A task still awaiting its process sees the end
// as it would in the event loop. True when no process of ours is left running.
bool reapChildProcesses(std::chrono::milliseconds limit);

// How many processes made by newChildProcess() exist (not deleted yet).
[[nodiscard]] int childProcessCount();

// How many remembered groups still hold a process of ours (ended ones are reaped first).
[[nodiscard]] int liveProcessGroupCount();

// Kills the process if it still runs and deletes it (later) once it is no longer running.
void deleteWhenEnded(QProcess* process);

// Kills the remembered process group `pid` led, if a process of ours still holds it; what is
// left of the group goes even after its leader has ended.
void killProcessGroup(qint64 pid);

// Kills a running process and everything else in the group it leads: what a shell started
// goes with the shell instead of running on without it.
void killWithItsGroup(QProcess* process);

// Asks the group `process` led to stop: SIGTERM to each process in it, the leader included,
// which may handle it; what is left of the group once `grace` has passed on `clock` (the
// system clock when none) is killed. Nothing happens when no process of ours holds the group.
void stopWithItsGroup(QProcess* process, std::chrono::milliseconds grace = kStopGrace,
                      std::shared_ptr<Clock> clock = {});

} // namespace tolvik
