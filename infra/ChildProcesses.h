// ChildProcesses: the list of child processes the app has started, which its close kills
// and reaps, the process groups of the AI tool and of the commands the user approved, and the
// two ways a runner starts a process in a session of its own.
//
// The runners make their processes with newChildProcess() and own them (a unique_ptr with
// DeleteLater, which hands a process to deleteWhenEnded); the list only observes them, so
// that the app's close can reap whatever is still there (reapChildProcesses): the event loop
// that would have seen their ends may not run again. Main thread only.
//
// A process started in a session of its own leads a process group, and what it starts in the
// background stays in that group after it has ended. Whose that is depends on the start:
// - startInSessionOfItsOwn() gives the process a session only so that it has no terminal
//   (exec credential plugins, the login shell that looks tools up, desktop queries). The
//   close ends its group while the process still runs; what it leaves behind once it has
//   ended by itself (a browser a login plugin opened, a credential helper) is the user's, and
//   the app never signals it.
// - startInGroupTheAppEnds() is for the AI tool and the commands the user approved: their
//   group is the app's. It is remembered from its leader's start until no process of ours is
//   left in it, and a stop or the close ends it, leader or not. The app adopts the orphans of
//   its children (it is their subreaper), so a process of the group that outlives its parent
//   stays a child of the app and holds the group's id until the app has reaped it. A group
//   is signalled only while a process of ours holds it, never once its id may have gone to
//   another process.
//
// Once the app is a subreaper, every child it adopts is reaped when it ends, whatever
// session it leads; a child a QProcess of the app has started is left to Qt until Qt has
// reaped it, a failed start included. The reaping follows the children's ends (SIGCHLD):
// while nothing ends, nothing runs for it. Where the app cannot list its children or hear
// their ends, it adopts nothing, and a group of the app's is ended only while its leader
// runs.
//
//   std::unique_ptr<QProcess, tolvik::DeleteLater> process(tolvik::newChildProcess());
//   tolvik::startInGroupTheAppEnds(*process);
//   if (!tolvik::startChildProcess(*process)) return launchFailed(tolvik::kClosingLaunchFailure);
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
// holds whatever it starts, so killWithItsGroup() ends those with it while it runs. Its
// standard input and signal handling stay as set up. `niceness` above 0 lowers its
// scheduling priority. Its group is not remembered: what it leaves once it has ended is not
// the app's.
void startInSessionOfItsOwn(QProcess& process, int niceness = 0);

// As startInSessionOfItsOwn(), for a process whose whole group is the app's (the AI tool, an
// approved command): the group is remembered until it is empty (see above), and the first
// such start makes the app the subreaper of what its children leave.
void startInGroupTheAppEnds(QProcess& process);

// Starts `process` (made by newChildProcess()) unless the app's close has begun: then nothing
// starts, the process stays NotRunning and this returns false; the runner reports a launch
// that failed, with kClosingLaunchFailure as the reason. Call in place of process.start().
[[nodiscard]] bool startChildProcess(QProcess& process);

// The reason a runner gives for a start refused once the app's close has begun, where a
// failed launch gives the system's text.
inline constexpr const char* kClosingLaunchFailure = "The app is closing";

// For the app's close, once its tasks are cancelled. From its first call on, no process of
// the app's starts again (startChildProcess), for good: what the close resumes (a lookup
// whose shell it killed, say) cannot start a process it would not end. Kills every process
// made by newChildProcess() that still runs, with its group, and every remembered group that
// still holds a process; waits for their ends on the calling thread, `limit` at most in all,
// and deletes at once the processes already handed to deleteWhenEnded. A task still awaiting
// its process sees the end as it would in the event loop. True when no process of ours is
// left running.
bool reapChildProcesses(std::chrono::milliseconds limit);

// How many processes made by newChildProcess() exist (not deleted yet).
[[nodiscard]] int childProcessCount();

// How many remembered groups still hold a process of ours (ended ones are reaped first).
[[nodiscard]] int liveProcessGroupCount();

// Kills the process if it still runs and deletes it (later) once it is no longer running.
void deleteWhenEnded(QProcess* process);

// Kills the remembered group that `leader` led, if a process of ours still holds it; what is
// left of the group goes even after its leader has ended. Nothing for a group not remembered.
void killProcessGroup(const QProcess* leader);

// Kills a running process and everything else in the group it leads: what a shell started
// goes with the shell instead of running on without it.
void killWithItsGroup(QProcess* process);

// Asks the remembered group `process` led to stop: SIGTERM to each process in it, the leader
// included, which may handle it; what is left of the group once `grace` has passed on `clock`
// (the system clock when none) is killed. Nothing happens when no process of ours holds the
// group.
void stopWithItsGroup(QProcess* process, std::chrono::milliseconds grace = kStopGrace,
                      std::shared_ptr<Clock> clock = {});

} // namespace tolvik
