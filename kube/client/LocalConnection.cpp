#include "kube/client/LocalConnection.h"

#include "kube/client/WakeList.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/epoll.h>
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

    // Watch for a hang-up, made on first use: an epoll set holding `fd` with no events asked
    // for reports only what epoll always reports, an error or a hang-up, and it is readable
    // while it has something to report. (The descriptor's own notifiers cannot tell these
    // apart: it stays readable while unread data waits, and a Qt exception notifier also
    // fires on urgent data.)
    int hangUpSet = -1;
    std::unique_ptr<QSocketNotifier> hangUpNotifier;
    bool hungUp = false;
    WakeList hangUpWaiters;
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

QCoro::Task<void> LocalConnection::hungUp() {
    auto state = m_state;
    if (state->cancelled) throwCancelled();
    if (state->hangUpSet < 0) {
        const int set = ::epoll_create1(EPOLL_CLOEXEC);
        if (set < 0) throwErrno("epoll_create1", errno);
        epoll_event watched{};
        watched.events = 0; // EPOLLERR and EPOLLHUP are always reported
        if (::epoll_ctl(set, EPOLL_CTL_ADD, state->fd, &watched) < 0) {
            const int error = errno;
            ::close(set);
            throwErrno("epoll_ctl", error);
        }
        state->hangUpSet = set;
        state->hangUpNotifier = std::make_unique<QSocketNotifier>(state->hangUpSet, QSocketNotifier::Read);
        LocalConnectionState* raw = state.get(); // the notifier dies with the state
        QObject::connect(state->hangUpNotifier.get(), &QSocketNotifier::activated, state->hangUpNotifier.get(), [raw] {
            // Level-triggered and never cleared: one report is all there is.
            raw->hangUpNotifier->setEnabled(false);
            raw->hungUp = true;
            raw->hangUpWaiters.wake();
        });
    }
    while (!state->hungUp) {
        co_await state->hangUpWaiters.wait();
        if (state->cancelled) throwCancelled();
    }
}

void LocalConnection::cancel() {
    auto& s = *m_state;
    if (s.cancelled) return;
    s.cancelled = true;
    s.readable->setEnabled(false);
    s.writable->setEnabled(false);
    if (s.hangUpNotifier) s.hangUpNotifier->setEnabled(false);
    if (s.hangUpSet >= 0) ::close(s.hangUpSet);
    ::shutdown(s.fd, SHUT_RDWR);
    ::close(s.fd);
    s.readWaiters.wake();
    s.writeWaiters.wake();
    s.hangUpWaiters.wake();
}

} // namespace tolvik::detail
