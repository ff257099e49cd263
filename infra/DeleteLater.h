// DeleteLater: a deleter for std::unique_ptr that hands the object to deleteLater(), for
// objects owned by a coroutine that resumes inside their own signals (a process, a reply):
// they are deleted once control is back in the event loop.
//
// A process is deleted only once it has ended (deleteWhenEnded): one still running is
// killed and goes when its end has been reaped, so Qt's destructor never kills it again and
// waits for it on the calling thread.
//
//   std::unique_ptr<QNetworkReply, tolvik::DeleteLater> reply(manager.get(request));
//   std::unique_ptr<QProcess, tolvik::DeleteLater> process(tolvik::newChildProcess());
#pragma once

#include "infra/ChildProcesses.h"

#include <QObject>

class QProcess;

namespace tolvik {

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
    void operator()(QProcess* process) const { deleteWhenEnded(process); }
};

} // namespace tolvik
