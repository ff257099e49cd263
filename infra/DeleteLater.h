// DeleteLater: a deleter for std::unique_ptr that hands the object to deleteLater(), for
// objects owned by a coroutine that resumes inside their own signals (a process, a reply):
// they are deleted once control is back in the event loop.
//
// A process is deleted only once it has ended: one still running is killed and goes when
// its end has been reaped, so Qt's destructor never kills it again and waits for it on the
// calling thread.
//
// The runners make their processes with newChildProcess(), so that the app's close can
// reap whatever is still there (reapChildProcesses): the event loop that would have seen
// their ends may not run again.
//
//   std::unique_ptr<QProcess, tolvik::DeleteLater> process(tolvik::newChildProcess());
#pragma once

#include <QObject>

#include <chrono>

class QProcess;

namespace tolvik {

// A new process, known to reapChildProcesses() until it is deleted. Main thread only.
[[nodiscard]] QProcess* newChildProcess();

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

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
    void operator()(QProcess* process) const { deleteWhenEnded(process); }
};

} // namespace tolvik
