// TerminalSession: one interactive terminal session into a container, shown in a
// TerminalView: an exec of "/bin/sh" with a terminal, or an attachment to the container's
// main process, over the Kubernetes channel WebSocket.
//
// What the container writes on channels 1 and 2 reaches the terminal as raw bytes, status
// messages (channel 3) as a red line. A session without a terminal on the remote side (an
// attachment to a container without tty) has no output processing there: its line feeds
// become CR LF on the way in, as a terminal's would make them, so each line starts at the
// left edge; a session with a terminal passes its bytes unchanged. keystrokes, pastes and the terminal's replies go out
// on channel 0, one message per notification, and the grid size on channel 4 when the
// socket opens and on every change. The session writes its own connecting, end and error
// lines into the terminal. It never reconnects by itself: a new session (a new
// TerminalPane) is made for every change of container or mode and every reconnect request.
//
// Ownership: the session's parent (the TerminalPane) owns it; it observes the view
// (QPointer) and shares the client, so its task may finish after the view has gone. The
// session task is the session's own: disconnect() (also run by the destructor) cancels it
// and the socket; a cancelled session writes nothing.
//
//   auto* session = new TerminalSession(client, pod, QStringLiteral("app"), TerminalMode::shell, view, pane);
//   session->connect();   // "connecting…", then the shell
#pragma once

#include "app/terminal/LineFeedTranslator.h"
#include "kube/core/model/K8sObject.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace tolvik {

class K8sClient;
class TerminalView;

// An interactive "/bin/sh" with a terminal, or the container's main process.
enum class TerminalMode { shell, attach };
inline constexpr TerminalMode kTerminalModes[] = {TerminalMode::shell, TerminalMode::attach};
// "shell" or "attach".
[[nodiscard]] QString rawValue(TerminalMode mode);

namespace detail {
struct TerminalRun;
}

class TerminalSession : public QObject {
    Q_OBJECT
public:
    enum class State { idle, connecting, open, ended, failed };

    TerminalSession(std::shared_ptr<K8sClient> client, K8sObject pod, std::optional<QString> container,
                    TerminalMode mode, TerminalView* terminal, QObject* parent = nullptr);
    ~TerminalSession() override;

    // Ends any session of this object and starts a new one (the connecting line first).
    void connect();
    // Cancels the session task and the socket; nothing more is written.
    void disconnect();
    // Sends the terminal's current grid size on channel 4 (nothing without a socket).
    void sendResize();
    // Sends bytes on channel 0; without a socket they are dropped, not queued.
    void sendInput(const QByteArray& bytes);

    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] bool hasSocket() const;
    [[nodiscard]] TerminalMode mode() const { return m_mode; }
    [[nodiscard]] const std::optional<QString>& container() const { return m_container; }

    // The lines the session writes into the terminal (texts through the localisation).
    [[nodiscard]] static QByteArray connectingLine();
    [[nodiscard]] static QByteArray statusLine(const QByteArray& payload);
    [[nodiscard]] static QByteArray errorLine(const QString& description);
    [[nodiscard]] static QByteArray endLine();
    // What one received message writes into the terminal: the payload of channels 1 and 2
    // unchanged, the status line for a non-empty status (channel 3); nothing for any other
    // channel or an empty message.
    [[nodiscard]] static std::optional<QByteArray> terminalBytes(const QByteArray& message);

signals:
    void stateChanged(TerminalSession::State state);

private:
    static QCoro::Task<void> pump(std::shared_ptr<detail::TerminalRun> run, std::shared_ptr<K8sClient> client,
                                  QString pod, QString namespaceName, std::optional<QString> container,
                                  TerminalMode mode, bool tty);
    void setState(State state);
    void write(const QByteArray& bytes);
    void copyToClipboard(const QByteArray& bytes);

    std::shared_ptr<K8sClient> m_client;
    K8sObject m_pod;
    std::optional<QString> m_container;
    TerminalMode m_mode;
    QPointer<TerminalView> m_terminal; // not owned
    std::shared_ptr<detail::TerminalRun> m_pump;
    State m_state = State::idle;
    std::optional<LineFeedTranslator> m_lineFeeds; // for a session without a terminal: everything written passes it
};

} // namespace tolvik
