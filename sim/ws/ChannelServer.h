// ChannelServer: exec, attach and port-forward of the local API server over the Kubernetes
// channel WebSocket protocols (v5/v4/v3/v2 "channel.k8s.io"; port-forward v4 and v1).
//
// Messages start with their channel byte: 0 stdin, 1 stdout, 2 stderr, 3 status, 4 resize
// (255 closes a channel in v5). Exec runs the command in the container's in-memory shell
// and ends with the status on channel 3 (Success, or Failure with NonZeroExitCode and the
// exit code) and a normal close. A tty session gets an interactive shell; resizes are
// recorded. Attach shows the container's output (or its shell with a tty). Port-forward
// sends the 2-byte port on each channel first, then relays channel 0 to a TCP backend on
// 127.0.0.1 that a test registers (or to a built-in web page), errors on channel 1. When a
// port-forward session ends, what the client sent still reaches the backend, which is then
// told that nothing more comes. Each session's record keeps the code of the client's close.
// Channel faults from Faults change the framing of the next session of a route.
//
//   server.channels().setPortForwardBackend("default", "web-1", 8080, echo.serverPort());
//   ContainerFs& fs = server.channels().filesystem("default", "web-1", "app");
#pragma once

#include "sim/RestApi.h"

#include <QPointer>
#include <QtGlobal>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvik::sim {

class ContainerFs;
class WebSocket;
class Faults;
struct ChannelFault;
class LogService;
class Store;
class ResourceRegistry;

struct ResizeRecord {
    std::string ns;
    std::string pod;
    std::string container;
    int width = 0;
    int height = 0;
};

// One channel session as it was opened (for tests).
struct ChannelSessionRecord {
    std::string subresource;   // exec, attach, portforward
    std::string ns;
    std::string pod;
    std::string container;
    std::vector<std::string> command;
    std::string protocol;      // the negotiated subprotocol
    bool tty = false;
    std::optional<int> clientCloseCode; // the code of the client's close message, once it came
    bool clientHeldBack = false;        // port-forward: the client's messages once waited for a pod
};

class ChannelServer : public ChannelEndpoint {
public:
    ChannelServer(ResourceRegistry& registry, Store& store, LogService& logs, Faults& faults);
    ~ChannelServer() override;

    void serve(HttpRequest& request, const ResponderPtr& responder, const ObjectPtr& pod,
               const std::string& subresource) override;

    // The file system of a container of a pod (made on first use; a new pod starts afresh).
    ContainerFs& filesystem(const std::string& ns, const std::string& pod, const std::string& container);
    void setPortForwardBackend(const std::string& ns, const std::string& pod, int port, quint16 localPort);
    // Without a backend, forwarded ports answer HTTP with a small page of their own (demo).
    void setBuiltInWebServer(bool on) { m_builtInWeb = on; }
    // A command's process starts this long after the upgrade, as a container runtime takes
    // a moment to; a client that sets up its streams only after connecting needs it.
    void setExecStartDelay(std::chrono::milliseconds delay) { m_execStartDelay = delay; }

    [[nodiscard]] const std::vector<ResizeRecord>& resizes() const { return m_resizes; }
    [[nodiscard]] const std::vector<ChannelSessionRecord>& sessions() const { return m_sessions; }
    [[nodiscard]] std::size_t openSessions() const { return m_open; }

private:
    friend struct ExecSession;
    friend struct PortForwardSession;
    void exec(HttpRequest& request, const ResponderPtr& responder, const ObjectPtr& pod, bool attach);
    void portForward(HttpRequest& request, const ResponderPtr& responder, const ObjectPtr& pod);
    // Keeps the session's record, with the client's close when it comes, and applies the
    // fault's closing behaviour.
    void track(WebSocket* ws, ChannelSessionRecord record, const std::optional<ChannelFault>& fault);

    ResourceRegistry& m_registry;
    Store& m_store;
    LogService& m_logs;
    Faults& m_faults;
    std::map<std::string, std::unique_ptr<ContainerFs>> m_filesystems;  // "uid/container"
    std::map<std::string, quint16> m_backends;                          // "ns/pod/port"
    bool m_builtInWeb = false;
    std::chrono::milliseconds m_execStartDelay{0};
    std::vector<ResizeRecord> m_resizes;
    std::vector<ChannelSessionRecord> m_sessions;
    std::size_t m_open = 0;
    std::vector<QPointer<WebSocket>> m_sockets;
};

} // namespace tolvik::sim
