/*
 * Serves exec, attach and port-forward sessions over WebSocket, where the first byte of each
 * message names a channel. A request is checked against the pod first, while an error can still be
 * an HTTP answer; then the connection is upgraded and a session object takes over. Exec sessions
 * feed stdin to a simulated script or shell and send back output and an exit status, while
 * port-forward sessions relay bytes between the client and local TCP sockets, or answer from a
 * built-in page. The WebSocket's callbacks own the session, and timers, log listeners and pod
 * sockets refer to it weakly. Outgoing messages pass through one framer, which can also apply a
 * configured fault.
 */
#include "sim/ws/ChannelServer.h"

#include "sim/Faults.h"
#include "sim/Json.h"
#include "sim/Logs.h"
#include "sim/Resources.h"
#include "sim/Store.h"
#include "sim/ws/ContainerFs.h"
#include "sim/ws/Shell.h"
#include "sim/ws/WebSocket.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

#include <sys/socket.h>

namespace tolvik::sim {

namespace {

// Payload bytes per message, not counting the channel byte. Reads from a pod connection use the
// same size, so one read fits one message.
constexpr std::size_t kChunk = 32 * 1024;
// Unsent bytes a port-forward relay lets pile up for one side before the other waits.
constexpr qint64 kBacklog = 256 * 1024;
// How long a pod connection whose client has gone may take to close after its last bytes.
constexpr std::chrono::seconds kBackendLinger{30};

const std::vector<std::string>& execProtocols() {
    static const std::vector<std::string> p = {"v5.channel.k8s.io", "v4.channel.k8s.io", "v3.channel.k8s.io",
                                               "v2.channel.k8s.io", "channel.k8s.io"};
    return p;
}

const std::vector<std::string>& portForwardProtocols() {
    static const std::vector<std::string> p = {"v4.channel.k8s.io", "channel.k8s.io"};
    return p;
}

// A name that is not listed, including an empty one, counts as version 1. The version decides the
// form of the exit status (JSON from 4 on) and whether stdin can be closed by message (from 5 on).
int protocolVersion(const std::string& protocol) {
    if (protocol == "v5.channel.k8s.io") return 5;
    if (protocol == "v4.channel.k8s.io") return 4;
    if (protocol == "v3.channel.k8s.io") return 3;
    if (protocol == "v2.channel.k8s.io") return 2;
    return 1;
}

// Joins the items the way Go prints a slice: ls and -l give [ls -l].
std::string goList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? " " : "") + items[i];
    return out + "]";
}

// An absent parameter takes the fallback; one that is present goes by its value, so stdout=false
// can switch off a stream that is on by default.
bool flag(const HttpRequest& request, const char* name, bool fallback) {
    auto v = request.queryValue(name);
    if (!v) return fallback;
    return request.queryFlag(name);
}

// The result points into the pod's JSON and is valid only as long as that object is.
const Json* containerStatus(const Json& pod, const std::string& name) {
    if (const Json* statuses = at(pod, {"status", "containerStatuses"}); statuses && statuses->is_array())
        for (const auto& s : *statuses)
            if (str(s, {"name"}) == name) return &s;
    return nullptr;
}

// The annotation is returned without checking that such a container exists; exec does that check
// for named and default containers alike.
std::string defaultContainer(const Json& pod) {
    std::string preferred = str(pod, {"metadata", "annotations", "kubectl.kubernetes.io/default-container"});
    if (!preferred.empty()) return preferred;
    if (const Json* cs = at(pod, {"spec", "containers"}); cs && cs->is_array() && !cs->empty())
        return str((*cs)[0], {"name"});
    return {};
}

std::string imageOf(const Json& pod, const std::string& container) {
    if (const Json* cs = at(pod, {"spec", "containers"}); cs && cs->is_array())
        for (const auto& c : *cs)
            if (str(c, {"name"}) == container) return str(c, {"image"});
    return {};
}

// A message writer that applies a channel fault to what it sends.
struct Framer {
    // Turns null when the socket object is deleted, so a late send or close becomes a no-op.
    QPointer<WebSocket> ws;
    ChannelFault fault;
    bool emptySent = false;
    bool cut = false;

    bool alive() const { return ws && ws->isOpen() && !cut; }

    // Splits the payload into messages that each repeat the channel byte: 70000 bytes go out as
    // 32768, 32768 and 4464. An empty payload still makes one message with just the channel byte,
    // because the loop tests at its end.
    void send(int channel, std::string_view payload) {
        if (!alive()) return;
        // Sent once per session, and without even a channel byte.
        if (fault.emptyMessageFirst && !emptySent) {
            emptySent = true;
            ws->sendFrame(0x2, {}, true);
        }
        const char channelByte = static_cast<char>(channel);
        std::size_t offset = 0;
        do {
            std::size_t n = std::min(kChunk, payload.size() - offset);
            if (fault.closeMidMessage) {
                // Half of the message as a first fragment, then the connection ends.
                std::string message(1, channelByte);
                message.append(payload.substr(offset, n));
                ws->sendFrame(fault.textMessages ? 0x1 : 0x2, std::string_view(message).substr(0, (message.size() + 1) / 2),
                              false);
                // From here on send and close do nothing, so no close frame follows the broken
                // message.
                cut = true;
                ws->abort();
                return;
            }
            ws->sendFrame(fault.textMessages ? 0x1 : 0x2, std::string_view(&channelByte, 1), payload.substr(offset, n), true);
            offset += n;
        } while (offset < payload.size());
    }

    // Without a fault the code is 1000, a normal closure.
    void close() {
        if (!ws || cut) return;
        ws->close(fault.closeCode.value_or(1000));
    }
};

} // namespace

// ---- exec and attach ----

struct ExecSession : std::enable_shared_from_this<ExecSession> {
    ChannelServer* server = nullptr;
    std::string ns, pod, container;
    Framer framer;
    int version = 4;
    bool tty = false;
    bool wantStdout = true;
    bool wantStderr = true;
    std::vector<std::string> command;
    // The script and the shell are built on this context. It is declared before them and therefore
    // destroyed after them.
    std::unique_ptr<ShellContext> context;
    std::unique_ptr<ShellScript> script;
    std::unique_ptr<InteractiveShell> shell;
    // Stdin that the script has not used yet; closed marks its end.
    StdinBuffer input;
    bool done = false;
    bool starting = false; // the process has not started yet
    // attach without a tty: the container's output
    LogService* logs = nullptr;
    int listener = 0;
    std::unique_ptr<QTimer> generator;

    // Listener 0 means that none was added. Removing it here keeps the log service from holding
    // callbacks of finished sessions.
    ~ExecSession() {
        if (logs && listener) logs->removeListener(listener);
    }

    // Drops the streams the client did not ask for. Empty data is dropped as well, since the
    // framer would turn it into a message without content.
    void output(int channel, const std::string& data) {
        if (data.empty()) return;
        if (channel == 1 && !wantStdout) return;
        if (channel == 2 && !wantStderr) return;
        framer.send(channel, data);
    }

    std::string statusMessage(int code) const {
        if (code == 0) return Json{{"metadata", Json::object()}, {"status", "Success"}}.dump();
        return Json{{"metadata", Json::object()},
                    {"status", "Failure"},
                    {"message", "command terminated with non-zero exit code: error executing command " + goList(command) +
                                    ", exit code " + std::to_string(code)},
                    {"reason", "NonZeroExitCode"},
                    {"details", {{"causes", Json::array({{{"reason", "ExitCode"}, {"message", std::to_string(code)}}})}}}}
            .dump();
    }

    // From version 4 on a status is sent for success too. Older clients get plain text, and only
    // on failure, so for them a close with nothing on channel 3 means exit code 0.
    void sendStatus(int code) {
        if (version >= 4) {
            framer.send(3, statusMessage(code));
        } else if (code != 0) {
            framer.send(3, "command terminated with non-zero exit code: error executing command " + goList(command) +
                               ", exit code " + std::to_string(code));
        }
    }

    // Reports the failure on the status channel and ends the session. It reads command[0], so it
    // needs a non-empty command, which exec enforces for anything that runs as a script.
    void notFound() {
        std::string message = "error executing command in container: failed to exec in container: failed to start "
                              "exec \"" + newUid() + "\": OCI runtime exec failed: exec failed: unable to start "
                              "container process: exec: \"" + command[0] + "\": executable file not found in $PATH: "
                              "unknown";
        if (version >= 4) {
            Json status = {{"metadata", Json::object()},
                           {"status", "Failure"},
                           {"message", "Internal error occurred: " + message},
                           {"reason", "InternalError"},
                           {"details", {{"causes", Json::array({{{"message", message}}})}}},
                           {"code", 500}};
            framer.send(3, status.dump());
        } else {
            framer.send(3, message);
        }
        framer.close();
        done = true;
    }

    // Runs the script on the input that is there and sends what it wrote. It is called at the
    // start and again after each piece of stdin, until the script is done. An interactive shell is
    // driven from onMessage instead.
    void pump() {
        if (done || starting) return;
        if (shell) return;
        std::string out, err;
        auto state = script->run(input, out, err);
        if (script->notFound()) {
            notFound();
            return;
        }
        // A terminal has one output stream with CRLF line ends, so stderr is appended to stdout
        // and "a\n" becomes "a\r\n".
        if (tty) {
            std::string merged;
            for (char c : out + err) {
                if (c == '\n') merged += "\r\n";
                else merged.push_back(c);
            }
            out = std::move(merged);
            err.clear();
        }
        if (state == ShellScript::State::Done) {
            // Set before anything is sent, so that further input is ignored while the session
            // closes.
            done = true;
            // Normally the status follows the output, so a client that stops reading at the status
            // has the whole output; this fault swaps the two.
            if (framer.fault.statusBeforeOutput) {
                sendStatus(script->exitCode());
                output(1, out);
                output(2, err);
            } else {
                output(1, out);
                output(2, err);
                sendStatus(script->exitCode());
            }
            framer.close();
            return;
        }
        // The script is waiting for more input. What it wrote so far goes out now, so a prompt
        // shows before the answer is typed.
        output(1, out);
        output(2, err);
    }

    void onMessage(std::string_view data) {
        if (data.empty() || done) return;
        auto channel = static_cast<unsigned char>(data[0]);
        std::string payload(data.substr(1));
        // Version 5 signals the end of a stream on channel 255, with the stream's number as
        // payload. Only stdin (0) matters here, and pump runs again so the script can see the end
        // of its input.
        if (channel == 255 && version >= 5) {
            if (!payload.empty() && payload[0] == 0) {
                input.closed = true;
                pump();
            }
            return;
        }
        // Terminal resize, for example {"Width":80,"Height":24}. Parsing does not throw: malformed
        // JSON gives a value that is no object, and the message is ignored.
        if (channel == 4) {
            Json size = Json::parse(payload, nullptr, false);
            if (size.is_object()) {
                int width = static_cast<int>(integer(size, {"Width"}));
                int height = static_cast<int>(integer(size, {"Height"}));
                server->m_resizes.push_back({ns, pod, container, width, height});
                context->columns = width;
                context->rows = height;
            }
            return;
        }
        if (channel != 0) return;
        if (shell) {
            std::string shown = shell->feed(payload);
            output(1, shown);
            if (shell->exited()) {
                done = true;
                sendStatus(shell->exitCode());
                framer.close();
            }
            return;
        }
        // During the start delay the data is only collected, because pump returns at once. An
        // attach without a shell has no script, so its stdin is dropped.
        if (script) {
            input.data += payload;
            pump();
        }
    }
};

ChannelServer::ChannelServer(ResourceRegistry& registry, Store& store, LogService& logs, Faults& faults)
    : m_registry(registry), m_store(store), m_logs(logs), m_faults(faults) {}

// The callbacks capture this server and the sessions, so they are cleared before abort; otherwise
// closing a socket could call back into a server that is being destroyed.
ChannelServer::~ChannelServer() {
    for (auto& ws : m_sockets) {
        if (!ws) continue;
        ws->onClosed(nullptr);
        ws->onCloseReceived(nullptr);
        ws->onMessage(nullptr);
        ws->onBytesWritten(nullptr);
        ws->abort();
    }
}

// Files live as long as the pod's uid: a later exec into the same pod finds them, while a pod
// recreated under the same name starts afresh. A pod that is not in the store is keyed by
// namespace and name.
ContainerFs& ChannelServer::filesystem(const std::string& ns, const std::string& pod, const std::string& container) {
    std::string uid = ns + "/" + pod;
    if (const ResourceType* pods = m_registry.find("", "v1", "pods"))
        if (ObjectPtr object = m_store.get(*pods, ns, pod)) uid = str(object->json(), {"metadata", "uid"});
    std::string key = uid + "/" + container;
    auto it = m_filesystems.find(key);
    if (it == m_filesystems.end())
        it = m_filesystems.emplace(key, std::make_unique<ContainerFs>(pod, container)).first;
    return *it->second;
}

// The key has the form default/web-0/8080. It is looked up when a port-forward starts, so a change
// does not affect running sessions, and a second call for the same port replaces the first.
void ChannelServer::setPortForwardBackend(const std::string& ns, const std::string& pod, int port, quint16 localPort) {
    m_backends[ns + "/" + pod + "/" + std::to_string(port)] = localPort;
}

void ChannelServer::track(WebSocket* ws, ChannelSessionRecord record, const std::optional<ChannelFault>& fault) {
    m_sockets.emplace_back(ws);
    // The callback keeps an index, not a reference, because the list grows with each session.
    // Records must therefore keep their positions.
    const std::size_t index = m_sessions.size();
    m_sessions.push_back(std::move(record));
    ws->onCloseReceived([this, index](int code) { m_sessions[index].clientCloseCode = code; });
    if (fault && fault->unansweredClose) ws->setAnswersClose(false);
}

void ChannelServer::serve(HttpRequest& request, const ResponderPtr& responder, const ObjectPtr& pod,
                          const std::string& subresource) {
    if (subresource == "portforward") portForward(request, responder, pod);
    else exec(request, responder, pod, subresource == "attach");
}

// The checks throw while the request can still get an HTTP error. After the upgrade, failures
// travel on the status channel instead.
void ChannelServer::exec(HttpRequest& request, const ResponderPtr& responder, const ObjectPtr& podObject, bool attach) {
    const Json& pod = podObject->json();
    std::string podName = podObject->name();
    std::string container = request.queryValue("container").value_or("");
    if (container.empty()) container = defaultContainer(pod);
    // Init and ephemeral containers count as valid names too, not just the regular ones.
    bool known = false;
    for (const char* list : {"containers", "initContainers", "ephemeralContainers"})
        if (const Json* cs = at(pod, {"spec", list}); cs && cs->is_array())
            for (const auto& c : *cs)
                if (str(c, {"name"}) == container) known = true;
    if (!known) throw ApiError::badRequest("container " + container + " is not valid for pod " + podName);
    std::vector<std::string> command = request.queryValues("command");
    if (!attach && command.empty()) throw ApiError::badRequest("you must specify at least 1 command");
    bool tty = flag(request, "tty", false);
    bool wantStdin = flag(request, "stdin", false);
    bool wantStdout = flag(request, "stdout", true);
    // A terminal merges stderr into stdout, so stderr defaults to off with a tty; the session
    // later forces it off even if it was asked for.
    bool wantStderr = flag(request, "stderr", !tty);
    if (!wantStdin && !wantStdout && !wantStderr) {
        throw ApiError::badRequest("you must specify at least 1 of stdin, stdout, stderr");
    }
    std::string phase = str(pod, {"status", "phase"});
    if (phase == "Succeeded" || phase == "Failed") {
        throw ApiError::badRequest("cannot " + std::string(attach ? "attach to" : "exec into") +
                                   " a container in a completed pod; current phase is " + phase);
    }
    if (str(pod, {"spec", "nodeName"}).empty()) {
        throw ApiError::badRequest("pod " + podName + " does not have a host assigned");
    }
    const Json* status = containerStatus(pod, container);
    if (!status || !at(*status, {"state", "running"})) {
        throw ApiError::badRequest("unable to upgrade connection: container not found (\"" + container + "\")");
    }
    // Looked up after the pod checks, so a request that fails those does not reach the fault
    // rules.
    auto fault = m_faults.takeChannelFault(request);
    if (fault && fault->refuseUpgrade) {
        throw ApiError(403, "Forbidden", "pods \"" + podName + "\" is forbidden: the upgrade was refused",
                       Json{{"name", podName}, {"kind", "pods"}});
    }
    if (!WebSocket::isUpgrade(request)) throw ApiError::badRequest("Upgrade request required");
    WebSocket* ws = WebSocket::accept(request, responder, execProtocols());
    if (!ws) return;
    auto session = std::make_shared<ExecSession>();
    session->server = this;
    session->framer.ws = ws;
    if (fault) session->framer.fault = *fault;
    session->version = protocolVersion(ws->protocol());
    session->tty = tty;
    session->wantStdout = wantStdout;
    session->wantStderr = wantStderr && !tty;
    session->command = command;
    // Without stdin the input starts out closed, so a command that reads it meets the end at once
    // and does not wait.
    session->input.closed = !wantStdin;
    ContainerFs& fs = filesystem(podObject->namespaceName(), podName, container);
    session->context = std::make_unique<ShellContext>(&fs, podName);
    session->context->tty = tty;
    session->context->mainProcess = container;
    session->ns = podObject->namespaceName();
    session->pod = podName;
    session->container = container;
    track(ws, {attach ? "attach" : "exec", podObject->namespaceName(), podName, container, command, ws->protocol(), tty},
          fault);
    ++m_open;
    std::weak_ptr<ExecSession> weak = session;
    // This callback and onClosed hold the shared pointers that keep the session alive. The session
    // holds the socket only through a QPointer, so there is no ownership cycle.
    ws->onMessage([session](std::string_view data, bool) { session->onMessage(data); });
    // Balances the increment above. Marking the session done also stops a delayed start, since
    // pump then returns at once.
    ws->onClosed([this, session] {
        --m_open;
        session->done = true;
        if (session->generator) session->generator->stop();
    });
    // Only a bare shell becomes interactive: "sh" with tty and stdin does, while "sh -c ls" runs
    // as a script. An attach with both flags gets the shell as well.
    bool interactiveShell = tty && wantStdin &&
                            (attach || (command.size() == 1 && (command[0] == "sh" || command[0] == "/bin/sh" ||
                                                                command[0] == "bash" || command[0] == "/bin/bash")));
    if (interactiveShell) {
        session->shell = std::make_unique<InteractiveShell>(*session->context);
        session->output(1, session->shell->prompt());
        return;
    }
    if (attach) {
        // The container's main process writes its output; stdin goes nowhere.
        session->logs = &m_logs;
        std::string ns = podObject->namespaceName();
        // The listener outlives this call, so it takes a weak pointer and does not prolong the
        // session.
        session->listener = m_logs.addListener(ns, podName, container, [weak](const std::string& line) {
            if (auto s = weak.lock()) s->output(1, line + "\n");
        });
        // The timer adds lines to the container's log, not to the client directly; the client gets
        // output through the listener above. The timer captures plain values and the log service,
        // so it does not hold the session that owns it.
        if (m_logs.followInterval().count() > 0) {
            session->generator = std::make_unique<QTimer>();
            std::string image = imageOf(pod, container);
            LogService* logs = &m_logs;
            QObject::connect(session->generator.get(), &QTimer::timeout, [logs, ns, podName, container, image] {
                logs->appendGenerated(ns, podName, container, image);
            });
            session->generator->start(m_logs.followInterval());
        }
        return;
    }
    session->script = ShellScript::fromArgv(*session->context, command);
    if (m_execStartDelay.count() > 0) {
        // Input that arrives meanwhile waits for the process.
        session->starting = true;
        // The socket is the timer's context object, so the start is dropped if the socket is
        // deleted first.
        QTimer::singleShot(m_execStartDelay, ws, [weak] {
            if (auto s = weak.lock()) {
                s->starting = false;
                s->pump();
            }
        });
        return;
    }
    session->pump();
}

// ---- port-forward ----

struct PortForwardSession : std::enable_shared_from_this<PortForwardSession> {
    struct Port {
        int number = 0;
        // Port i uses channel 2*i for data and the next one for errors: the second port has 2 and
        // 3.
        int dataChannel = 0;
        std::unique_ptr<QTcpSocket> backend;
        bool connected = false;
        // Client bytes that arrive before the backend has connected.
        std::string pending;
        bool builtIn = false;
        // Client bytes for the built-in page that do not yet form a complete request head.
        std::string request;
        int served = 0;
    };
    ChannelServer* server = nullptr;
    std::size_t record = 0; // index of the session's record
    Framer framer;
    std::string podName;
    std::string podUid;
    std::vector<Port> ports;
    std::string chunk;  // backend bytes on their way to the client
    bool ended = false;

    // A second pass after onClosed finds no sockets left, because closeBackends moves each one
    // out.
    ~PortForwardSession() { closeBackends(); }

    void closeBackends() {
        for (auto& p : ports) {
            // For a connected backend the waiting bytes were written when it connected, so there
            // are none to hand on.
            if (p.backend) closeBackend(std::move(p.backend), p.connected ? std::string() : std::move(p.pending));
        }
    }

    // What the client sent before its session ended still reaches the pod, as through a
    // kubelet: a backend still connecting gets the bytes that waited for it; then the pod is
    // told that nothing more comes (the sending half closes once the bytes are out), what it
    // still sends is read and dropped, and the connection closes when the pod closes it.
    // Closing it at once would leave the pod's bytes unread, and the reset that follows can
    // drop what is still on its way to the pod.
    static void closeBackend(std::unique_ptr<QTcpSocket> owned, std::string pending) {
        // From here on the socket belongs to no session and deletes itself through the handlers
        // below.
        QTcpSocket* socket = owned.release();
        // Removes the session's handlers first, so the ones added next are the only ones that
        // react to this socket.
        socket->disconnect();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [socket] { socket->deleteLater(); });
        switch (socket->state()) {
        case QAbstractSocket::ConnectedState:
            finishSending(socket);
            return;
        case QAbstractSocket::HostLookupState:
        case QAbstractSocket::ConnectingState:
            QObject::connect(socket, &QTcpSocket::connected, socket, [socket, pending = std::move(pending)] {
                if (!pending.empty()) socket->write(pending.data(), static_cast<qint64>(pending.size()));
                finishSending(socket);
            });
            return;
        default:
            socket->abort();
            socket->deleteLater();
            return;
        }
    }

    // Ends the sending half of a pod connection behind its written bytes and drains it until
    // the pod closes (a pod that never does is cut off after a while).
    static void finishSending(QTcpSocket* socket) {
        const auto drain = [socket] { socket->skip(socket->bytesAvailable()); };
        QObject::connect(socket, &QTcpSocket::readyRead, socket, drain);
        // shutdown acts on the system socket and knows nothing of Qt's own write buffer, so it
        // waits until that buffer is empty; otherwise the bytes still in it could not be sent.
        const auto shutWhenWritten = [socket] {
            if (socket->bytesToWrite() == 0 && socket->state() == QAbstractSocket::ConnectedState)
                ::shutdown(static_cast<int>(socket->socketDescriptor()), SHUT_WR);
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, shutWhenWritten);
        QTimer::singleShot(kBackendLinger, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        // Both run once by hand: bytes that are already buffered may bring no further readyRead,
        // and an empty write buffer brings no bytesWritten.
        drain();
        shutWhenWritten();
    }

    // Only starts the close. The backends are let go in onClosed, and the flag makes repeated
    // calls harmless when several sockets fail.
    void end() {
        if (ended) return;
        ended = true;
        framer.close();
    }

    // The text goes to the port's error channel, but the whole session ends, including its other
    // ports.
    void fail(Port& port, const std::string& why) {
        std::string text = "error forwarding port " + std::to_string(port.number) + " to pod " + podUid +
                           ", uid : failed to execute portforward in network namespace \"/var/run/netns/cni-" +
                           podUid.substr(0, 8) + "\": failed to connect to localhost:" + std::to_string(port.number) +
                           " inside namespace \"" + podUid.substr(0, 12) + "\", IPv4: dial tcp4 127.0.0.1:" +
                           std::to_string(port.number) + ": " + why + " IPv6 dial tcp6 [::1]:" +
                           std::to_string(port.number) + ": " + why + " ";
        framer.send(port.dataChannel + 1, text);
        end();
    }

    // Answers each complete request head in the buffer, so several requests in one message get
    // several answers in order. A partial head stays for the next message.
    void serveBuiltIn(Port& port) {
        while (true) {
            auto end = port.request.find("\r\n\r\n");
            if (end == std::string::npos) return;
            std::string head = port.request.substr(0, end);
            port.request.erase(0, end + 4);
            std::string path = "/";
            auto sp = head.find(' ');
            // The path lies between the first two spaces: "GET /a HTTP/1.1" has them at 3 and 6,
            // which gives the two characters /a.
            if (sp != std::string::npos) path = head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1);
            std::string body = "<!DOCTYPE html>\n<html><head><title>" + podName + "</title></head><body><h1>" + podName +
                               "</h1><p>Served on port " + std::to_string(port.number) + " for " + path +
                               " through the Tolvik local cluster.</p></body></html>\n";
            std::string answer = "HTTP/1.1 200 OK\r\nServer: tolvik-sim\r\nContent-Type: text/html\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n" + body;
            framer.send(port.dataChannel, answer);
            ++port.served;
        }
    }

    void onMessage(std::string_view data) {
        // A message needs a channel byte and at least one byte of data. The error channels are odd
        // numbers and match no data channel, so what a client sends there is ignored.
        if (data.size() < 2 || ended) return;
        int channel = static_cast<unsigned char>(data[0]);
        for (auto& port : ports) {
            if (channel != port.dataChannel) continue;
            std::string_view payload = data.substr(1);
            if (port.builtIn) {
                port.request += payload;
                serveBuiltIn(port);
            } else if (port.connected && port.backend) {
                port.backend->write(payload.data(), static_cast<qint64>(payload.size()));
            } else {
                port.pending += payload;
            }
        }
        // One slow backend pauses the whole socket, since the ports share it. backendWrote lifts
        // the pause once no backend is over the limit.
        if (backendsBehind()) {
            framer.ws->setPaused(true);
            server->m_sessions[record].clientHeldBack = true;
        }
    }

    // Flow control, as an API server copying between the streams has it: the client's
    // messages wait while a backend has much unsent, the backends' bytes while the client has.
    [[nodiscard]] bool backendsBehind() const {
        for (const auto& port : ports)
            if (port.backend && port.backend->bytesToWrite() > kBacklog) return true;
        return false;
    }
    [[nodiscard]] bool clientBehind() const { return framer.ws && framer.ws->bytesToWrite() > kBacklog; }

    // Relays what a backend holds to the client while the client keeps up: one message per
    // read, through one buffer kept for the session.
    void pumpBackend(std::size_t i) {
        chunk.resize(kChunk);
        // Bytes left unread when the client falls behind stay in the backend's socket until
        // clientWrote calls again.
        while (!ended && framer.alive() && !clientBehind()) {
            auto& p = ports[i];
            const qint64 n = p.backend->read(chunk.data(), static_cast<qint64>(kChunk));
            if (n <= 0) break;
            framer.send(p.dataChannel, std::string_view(chunk.data(), static_cast<std::size_t>(n)));
        }
    }

    // Some bytes went out to the client: the backends may go on.
    void clientWrote() {
        // Goes through the ports from the first one and stops as soon as the client's buffer is
        // over the limit again.
        for (std::size_t i = 0; i < ports.size() && !clientBehind(); ++i)
            if (ports[i].backend) pumpBackend(i);
    }

    // Some bytes went out to a backend: the client's messages may go on.
    void backendWrote() {
        if (framer.ws && !backendsBehind()) framer.ws->setPaused(false);
    }
};

void ChannelServer::portForward(HttpRequest& request, const ResponderPtr& responder, const ObjectPtr& podObject) {
    const Json& pod = podObject->json();
    std::vector<int> numbers;
    for (const auto& value : request.queryValues("ports")) {
        std::size_t start = 0;
        // The comparison includes the end, so a trailing comma as in "80," gives one more, empty
        // piece to parse. Lists and repeated parameters both work: ports=80,443 equals
        // ports=80&ports=443.
        while (start <= value.size()) {
            auto end = value.find(',', start);
            if (end == std::string::npos) end = value.size();
            auto n = parseInteger(value.substr(start, end - start));
            if (!n || *n < 1 || *n > 65535) {
                throw ApiError::badRequest("invalid port \"" + value.substr(start, end - start) + "\"");
            }
            numbers.push_back(static_cast<int>(*n));
            start = end + 1;
        }
    }
    if (numbers.empty()) throw ApiError::badRequest("query parameter \"ports\" is required");
    if (str(pod, {"status", "phase"}) != "Running") {
        throw ApiError::badRequest("unable to do port forwarding: pod " + podObject->name() + " is not running");
    }
    auto fault = m_faults.takeChannelFault(request);
    if (fault && fault->refuseUpgrade) {
        throw ApiError(403, "Forbidden", "pods \"" + podObject->name() + "\" is forbidden: the upgrade was refused",
                       Json{{"name", podObject->name()}, {"kind", "pods"}});
    }
    if (!WebSocket::isUpgrade(request)) throw ApiError::badRequest("Upgrade request required");
    WebSocket* ws = WebSocket::accept(request, responder, portForwardProtocols());
    if (!ws) return;
    auto session = std::make_shared<PortForwardSession>();
    session->server = this;
    session->framer.ws = ws;
    if (fault) session->framer.fault = *fault;
    session->podName = podObject->name();
    session->podUid = str(pod, {"metadata", "uid"});
    track(ws, {"portforward", podObject->namespaceName(), podObject->name(), {}, {}, ws->protocol(), false}, fault);
    // track has just appended this session's record, so it is the last one; nothing may be added
    // in between.
    session->record = m_sessions.size() - 1;
    ++m_open;
    ws->onMessage([session](std::string_view data, bool) { session->onMessage(data); });
    ws->onBytesWritten([weak = std::weak_ptr<PortForwardSession>(session)] {
        if (auto s = weak.lock()) s->clientWrote();
    });
    // ended is set before the sockets are let go, so the session relays nothing more.
    ws->onClosed([this, session] {
        --m_open;
        session->ended = true;
        session->closeBackends();
    });
    // Sized once, before any handler exists: the handlers find their port by index, and fail takes
    // a reference into this vector.
    session->ports.resize(numbers.size());
    // At least 2, because the port number is written into the first two bytes.
    std::size_t headerLength = fault ? std::max<std::size_t>(fault->portHeaderLength, 2) : 2;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        auto& port = session->ports[i];
        port.number = numbers[i];
        port.dataChannel = static_cast<int>(2 * i);
        // Each channel opens with its port number, low byte first: 8080 is 0x1F90 and goes out as
        // 0x90 0x1F. All the headers are sent before the first connection is tried, so an error
        // text always follows its header.
        std::string header(headerLength, '\0');
        header[0] = static_cast<char>(port.number & 0xff);
        header[1] = static_cast<char>((port.number >> 8) & 0xff);
        session->framer.send(port.dataChannel, header);
        session->framer.send(port.dataChannel + 1, header);
    }
    std::weak_ptr<PortForwardSession> weak = session;
    for (std::size_t i = 0; i < session->ports.size(); ++i) {
        auto& port = session->ports[i];
        auto backend = m_backends.find(podObject->namespaceName() + "/" + podObject->name() + "/" + std::to_string(port.number));
        if (backend == m_backends.end()) {
            if (m_builtInWeb) {
                port.builtIn = true;
                continue;
            }
            session->fail(port, "connect: connection refused");
            return;
        }
        port.backend = std::make_unique<QTcpSocket>();
        QTcpSocket* socket = port.backend.get();
        // The session owns the socket, so these handlers hold it weakly; a shared pointer would
        // keep both alive in a cycle. The waiting bytes are written in the same step that sets
        // connected, so later messages cannot overtake them.
        QObject::connect(socket, &QTcpSocket::connected, [weak, i] {
            auto s = weak.lock();
            if (!s) return;
            auto& p = s->ports[i];
            p.connected = true;
            if (!p.pending.empty()) {
                p.backend->write(p.pending.data(), static_cast<qint64>(p.pending.size()));
                p.pending.clear();
            }
        });
        // Bounded, so that a backend waits on TCP flow control while the client is behind.
        socket->setReadBufferSize(kBacklog);
        QObject::connect(socket, &QTcpSocket::readyRead, [weak, i] {
            if (auto s = weak.lock()) s->pumpBackend(i);
        });
        QObject::connect(socket, &QTcpSocket::bytesWritten, [weak] {
            if (auto s = weak.lock()) s->backendWrote();
        });
        // One pod connection closing ends the session for the other ports too.
        QObject::connect(socket, &QTcpSocket::disconnected, [weak] {
            if (auto s = weak.lock()) s->end();
        });
        QObject::connect(socket, &QTcpSocket::errorOccurred, [weak, i](QAbstractSocket::SocketError error) {
            auto s = weak.lock();
            if (!s) return;
            // A refused connection is explained on the error channel. A close by the pod is left
            // to the disconnected handler, and other errors end the session without a text.
            if (error == QAbstractSocket::ConnectionRefusedError) s->fail(s->ports[i], "connect: connection refused");
            else if (error != QAbstractSocket::RemoteHostClosedError) s->end();
        });
        // Started last, when the handlers are in place. The target is the registered local port on
        // the loopback address, not the pod's own port number.
        socket->connectToHost(QHostAddress::LocalHost, backend->second);
    }
}

} // namespace tolvik::sim
