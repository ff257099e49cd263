#include "kube/client/LocalConnection.h"

#include "kube/client/WakeList.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvik::detail {

struct LocalConnectionState {
    int fd = -1;
    bool cancelled = false;
    std::unique_ptr<QSocketNotifier> readable;
    std::unique_ptr<QSocketNotifier> writable;
    WakeList readWaiters;
    WakeList writeWaiters;
};

namespace {

[[noreturn]] void throwErrno(const char* what, int error) {
    throw TolvikError(std::string(what) + ": " + std::strerror(error));
}

[[noreturn]] void throwCancelled() { throw TolvikError("The local connection was closed."); }

} // namespace

LocalConnection::LocalConnection(qintptr descriptor) : m_state(std::make_shared<LocalConnectionState>()) {
    auto& s = *m_state;
    s.fd = int(descriptor);
    ::fcntl(s.fd, F_SETFL, ::fcntl(s.fd, F_GETFL) | O_NONBLOCK);
    s.readable = std::make_unique<QSocketNotifier>(s.fd, QSocketNotifier::Read);
    s.writable = std::make_unique<QSocketNotifier>(s.fd, QSocketNotifier::Write);
    s.readable->setEnabled(false);
    s.writable->setEnabled(false);
    LocalConnectionState* raw = m_state.get(); // the notifiers die with the state
    QObject::connect(s.readable.get(), &QSocketNotifier::activated, s.readable.get(), [raw] {
        raw->readable->setEnabled(false);
        raw->readWaiters.wake();
    });
    QObject::connect(s.writable.get(), &QSocketNotifier::activated, s.writable.get(), [raw] {
        raw->writable->setEnabled(false);
        raw->writeWaiters.wake();
    });
}

LocalConnection::~LocalConnection() { cancel(); }

QCoro::Task<qsizetype> LocalConnection::read(char* data, qsizetype maxBytes) {
    auto state = m_state;
    for (;;) {
        if (state->cancelled) throwCancelled();
        const ssize_t n = ::recv(state->fd, data, size_t(maxBytes), 0);
        if (n >= 0) co_return qsizetype(n);
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) throwErrno("read", errno);
        state->readable->setEnabled(true);
        co_await state->readWaiters.wait();
    }
}

QCoro::Task<void> LocalConnection::write(QByteArray data, qsizetype offset) {
    auto state = m_state;
    while (offset < data.size()) {
        if (state->cancelled) throwCancelled();
        const ssize_t n = ::send(state->fd, data.constData() + offset, size_t(data.size() - offset), MSG_NOSIGNAL);
        if (n >= 0) {
            offset += n;
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) throwErrno("write", errno);
        state->writable->setEnabled(true);
        co_await state->writeWaiters.wait();
    }
    if (state->cancelled) throwCancelled();
}

void LocalConnection::cancel() {
    auto& s = *m_state;
    if (s.cancelled) return;
    s.cancelled = true;
    s.readable->setEnabled(false);
    s.writable->setEnabled(false);
    ::shutdown(s.fd, SHUT_RDWR);
    ::close(s.fd);
    s.readWaiters.wake();
    s.writeWaiters.wake();
}

} // namespace tolvik::detail
