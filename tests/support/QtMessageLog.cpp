/*
 * Collects Qt's messages by installing a static handler, which finds the live object through a
 * file-wide pointer, stores the text there and passes the message on to the handler that was
 * installed before. One mutex guards both the pointer and the list.
 */
#include "tests/support/QtMessageLog.h"

#include <QMutex>
#include <QMutexLocker>

#include <cassert>

namespace tolvik::test {

namespace {
// Messages may come from any thread.
QMutex mutex;
QtMessageLog* current = nullptr;
} // namespace

QtMessageLog::QtMessageLog() {
    QMutexLocker lock(&mutex);
    assert(!current && "one QtMessageLog at a time");
    current = this;
    m_previous = qInstallMessageHandler(&QtMessageLog::record);
}

QtMessageLog::~QtMessageLog() {
    QMutexLocker lock(&mutex);
    qInstallMessageHandler(m_previous);
    current = nullptr;
}

QStringList QtMessageLog::messages() const {
    QMutexLocker lock(&mutex);
    return m_messages;
}

bool QtMessageLog::contains(const QString& text) const {
    QMutexLocker lock(&mutex);
    for (const QString& message : m_messages) {
        if (message.contains(text)) return true;
    }
    return false;
}

void QtMessageLog::record(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // The older handler is called after the lock is released, so a slow one does not hold up other
    // threads that log or read the list.
    QtMessageHandler previous = nullptr;
    {
        QMutexLocker lock(&mutex);
        // A thread can enter the handler and wait for the lock while the destructor runs; it then
        // finds no object, and its message is dropped here.
        if (!current) return;
        current->m_messages.push_back(text);
        previous = current->m_previous;
    }
    // Qt hands back its default handler when none was installed before.
    if (previous) previous(type, context, text);
}

} // namespace tolvik::test
