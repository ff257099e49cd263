// Local ports for code that must be told where to listen (a port forward's local port).
//
// freePort() hands out a port of 127.0.0.1 that nothing listened on a moment ago, chosen
// below the range the system gives to outgoing connections and to listeners on port 0:
// the servers and clients of tests running in parallel, which all bind port 0, never take
// it. Something that names its port itself still can, between the choice and the bind, so
// code that listens goes through onFreePort(), which tries another port when that happened.
// Where the code under test can listen on port 0 itself, let it: that needs neither.
//
//   auto forward = onFreePort([&](quint16 port) { return std::make_unique<PortForwarder>(port, factory); });
//   onFreePort([&](quint16 port) { runTask(session.forwardService(svc, servicePort, port)); });
#pragma once

#include <QtGlobal>

#include <type_traits>

namespace tolvik::test {

// A port of 127.0.0.1 that nothing listened on when this returned.
[[nodiscard]] quint16 freePort();
// True when listening on 127.0.0.1:port fails because something holds the port.
[[nodiscard]] bool portTaken(quint16 port);

// Calls `listen` with a free port and returns what it returns. When it throws and the port
// has been taken meanwhile, it is called again with another port; any other failure is the
// test's result and is rethrown.
template <typename Listen>
std::invoke_result_t<Listen&, quint16> onFreePort(Listen&& listen) {
    for (int attempt = 1;; ++attempt) {
        const quint16 port = freePort();
        try {
            return listen(port);
        } catch (...) {
            if (attempt == 20 || !portTaken(port)) throw;
        }
    }
}

} // namespace tolvik::test
