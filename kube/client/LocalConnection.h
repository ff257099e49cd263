// LocalConnection: one accepted local TCP connection of the port forwarder, driven by
// coroutines over its raw descriptor.
//
// Unlike QTcpSocket, it keeps a half-closed connection usable: when the local peer ends
// its sending, read() reports the end while write() still delivers data to it.
// Owned by its relay; cancel() (or destruction) shuts the connection down and ends any
// pending read, write or wait for a hang-up with an error.
//
//   LocalConnection conn(fd);
//   qsizetype n = co_await conn.read(buffer.data(), buffer.size());  // 0: the peer finished sending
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

    // Reads at least 1 and at most `maxBytes` bytes into `data` and returns their count, or 0
    // once the peer has finished sending. `data` must stay valid until the read ends (the
    // caller keeps one buffer for all its reads). Throws TolvikError on a failure or after cancel().
    QCoro::Task<qsizetype> read(char* data, qsizetype maxBytes);
    // Writes data from `offset` on; returns once every byte has been handed to the system.
    // Throws TolvikError on a failure or after cancel().
    QCoro::Task<void> write(QByteArray data, qsizetype offset = 0);
    // Returns once the connection has failed or hung up (the peer reset it): what a read or
    // write would learn, seen without reading or writing, so what the peer sent before is
    // still there to read. A peer that only ended its sending has not hung up. Throws
    // TolvikError after cancel(). One caller at a time.
    QCoro::Task<void> hungUp();
    // Closes the connection; pending and later reads and writes fail. Harmless when repeated.
    void cancel();

private:
    std::shared_ptr<LocalConnectionState> m_state;
};

} // namespace tolvik::detail
