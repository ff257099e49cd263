// LocalConnection: one accepted local TCP connection of the port forwarder, driven by
// coroutines over its raw descriptor.
//
// Unlike QTcpSocket, it keeps a half-closed connection usable: when the local peer ends
// its sending, read() reports the end while write() still delivers data to it.
// Owned by its relay; cancel() (or destruction) shuts the connection down and ends any
// pending read or write with an error.
//
//   LocalConnection conn(fd);
//   QByteArray chunk = co_await conn.read(65536);  // empty: the peer finished sending
//   co_await conn.write(answer);
#pragma once

#include "base/TolvikError.h"

#include <QByteArray>
#include <qcoro/qcorotask.h>

#include <memory>

namespace tolvik::detail {

struct LocalConnectionState;

class LocalConnection final {
public:
    // Takes ownership of a connected stream socket descriptor.
    explicit LocalConnection(qintptr descriptor);
    LocalConnection(const LocalConnection&) = delete;
    LocalConnection& operator=(const LocalConnection&) = delete;
    ~LocalConnection();

    // At least 1 and at most `maxBytes` bytes, or empty once the peer has finished sending.
    // The bytes follow `headroom` zero bytes (room for a header, saving a copy).
    // Throws TolvikError on a failure or after cancel().
    QCoro::Task<QByteArray> read(qint64 maxBytes, qsizetype headroom = 0);
    // Writes data from `offset` on; returns once every byte has been handed to the system.
    // Throws TolvikError on a failure or after cancel().
    QCoro::Task<void> write(QByteArray data, qsizetype offset = 0);
    // Closes the connection; pending and later reads and writes fail. Harmless when repeated.
    void cancel();

private:
    std::shared_ptr<LocalConnectionState> m_state;
};

} // namespace tolvik::detail
