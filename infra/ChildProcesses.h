// ChildProcesses: the list of child processes the app has started, which its close kills
// and reaps, and the one way a runner starts a process in a session of its own.
//
// The runners make their processes with newChildProcess() and own them (a unique_ptr with
// DeleteLater, which hands a process to deleteWhenEnded); the list only observes them, so
// that the app's close can reap whatever is still there (reapChildProcesses): the event loop
// that would have seen their ends may not run again. Main thread only.
//
//   std::unique_ptr<QProcess, tolvik::DeleteLater> process(tolvik::newChildProcess());
//   tolvik::startInSessionOfItsOwn(*process);
//   process->start();
#pragma once

#include <QtGlobal>

#include <chrono>

class QProcess;

namespace tolvik {

// A new process, known to reapChildProcesses() until it is deleted. Main thread only.
[[nodiscard]] QProcess* newChildProcess();

// Makes `process` start in a session of its own (call before start(); it takes the process's
// child modifier). It then has no controlling terminal, so it can neither take the
// terminal of the app that started it nor prompt on it, and it leads a process group that
// holds whatever it starts, so killWithItsGroup() ends those with it. Its standard input
// and signal handling stay as set up. `niceness` above 0 lowers its scheduling priority.
void startInSessionOfItsOwn(QProcess& process, int niceness = 0);

// For the app's close, once its tasks are cancelled: kills every process made by
// newChildProcess() that still runs (its group with it), waits for their ends on the calling
// thread, `limit` at most in all, and deletes at once those already handed to
// deleteWhenEnded. A task still awaiting its process sees the end as it would in the event
// loop. True when none is left running.
bool reapChildProcesses(std::chrono::milliseconds limit);

// How many processes made by newChildProcess() exist (not deleted yet).
[[nodiscard]] int childProcessCount();

// Kills the process if it still runs and deletes it (later) once it is no longer running.
void deleteWhenEnded(QProcess* process);

// Kills the process group `pid` leads, if it leads one (a process started in a session of
// its own does); what is left of the group goes even after its leader has ended.
void killProcessGroup(qint64 pid);

// Kills a running process and everything else in the group it leads: what a shell started
// goes with the shell instead of running on without it.
void killWithItsGroup(QProcess* process);

} // namespace tolvik
