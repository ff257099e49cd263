// DeleteLater: a deleter for std::unique_ptr that hands the object to deleteLater(), for
// objects owned by a coroutine that resumes inside their own signals (a process, a reply):
// they are deleted once control is back in the event loop.
//
//   std::unique_ptr<QProcess, tolvik::DeleteLater> process(new QProcess);
#pragma once

#include <QObject>

namespace tolvik {

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

} // namespace tolvik
