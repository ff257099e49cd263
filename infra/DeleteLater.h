// DeleteLater: a deleter for std::unique_ptr that hands the object to deleteLater(), for
// objects owned by a coroutine that resumes inside their own signals (a process, a reply):
// they are deleted once control is back in the event loop.
//
// A process is deleted only once it has ended: one still running is killed and goes when
// its end has been reaped, so Qt's destructor never kills it again and waits for it on the
// calling thread.
//
//   std::unique_ptr<QProcess, tolvik::DeleteLater> process(new QProcess);
#pragma once

#include <QObject>

class QProcess;

namespace tolvik {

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
