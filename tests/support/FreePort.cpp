#include "tests/support/FreePort.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>

#include <stdexcept>

namespace tolvik::test {

namespace {

// The lowest port the system hands out by itself (to outgoing connections and to port 0).
int firstEphemeralPort() {
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (!range.open(QIODevice::ReadOnly)) return 0;
    bool ok = false;
    const int low = range.readAll().simplified().split(' ').value(0).toInt(&ok);
    return ok ? low : 0;
}

bool canListen(quint16 port) {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, port);
}

} // namespace

quint16 freePort() {
    constexpr int kLowest = 10'000;
    static const int ceiling = firstEphemeralPort();
    if (ceiling > kLowest + 1'000) {
        for (int attempt = 0; attempt < 200; ++attempt) {
            const auto port = quint16(QRandomGenerator::global()->bounded(kLowest, ceiling));
            if (canListen(port)) return port;
        }
    }
    // No room below the system's range: one it hands out now.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("no free local port");
    return probe.serverPort();
}

bool portTaken(quint16 port) {
    QTcpServer probe;
    if (probe.listen(QHostAddress::LocalHost, port)) return false;
    return probe.serverError() == QAbstractSocket::AddressInUseError;
}

} // namespace tolvik::test
