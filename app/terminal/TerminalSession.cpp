/*
 * Runs a terminal session as a coroutine that reads messages from a channel socket and writes them
 * into the terminal's model, while the model's signals send keystrokes and grid sizes the other
 * way. connect() makes a new TerminalRun, shared by the session and its pump() task. The task
 * consults that object after a suspension and reaches the session only through it, so it can
 * finish after the session has been cancelled or destroyed.
 */
#include "app/terminal/TerminalSession.h"

#include "app/terminal/TerminalView.h"
#include "kube/client/ChannelExec.h"
#include "kube/client/ChannelSocket.h"
#include "kube/client/K8sClient.h"
#include "ui-kit/Desktop.h"
#include "ui-kit/L10nText.h"

#include <QApplication>
#include <QStringDecoder>

namespace tolvik {

namespace detail {
// One session task's shared state: the task checks it after every suspension.
struct TerminalRun {
    bool cancelled = false;
    // Null until the pump has opened the socket, and again after disconnect(); hasSocket() tests
    // it, so input typed while connecting is dropped.
    std::shared_ptr<ChannelSocket> socket;
    QPointer<TerminalSession> owner;
};
} // namespace detail

namespace {

const QByteArray kFaint = QByteArrayLiteral("\x1b[2m");
const QByteArray kRed = QByteArrayLiteral("\x1b[31m");
const QByteArray kReset = QByteArrayLiteral("\x1b[0m");
const QByteArray kNewLine = QByteArrayLiteral("\r\n");

QString describe(const std::exception& e) {
    if (const auto* error = dynamic_cast<const TolvikError*>(&e)) return QString::fromStdString(error->description());
    return QString::fromUtf8(e.what());
}

// Both parameters are taken by value, so the coroutine frame keeps the socket and the bytes alive
// while the send is suspended. The callers discard the returned task, so nobody would see an
// exception from it.
QCoro::Task<void> sendMessage(std::shared_ptr<ChannelSocket> socket, QByteArray message) {
    try {
        co_await socket->send(std::move(message));
    } catch (...) {
        // A keystroke or size that cannot be sent is dropped without a word.
    }
}

} // namespace

QString rawValue(TerminalMode mode) {
    return mode == TerminalMode::shell ? QStringLiteral("shell") : QStringLiteral("attach");
}

TerminalSession::TerminalSession(std::shared_ptr<K8sClient> client, K8sObject pod, std::optional<QString> container,
                                 TerminalMode mode, TerminalView* terminal, QObject* parent)
    : QObject(parent), m_client(std::move(client)), m_pod(std::move(pod)), m_container(std::move(container)),
      m_mode(mode), m_terminal(terminal) {
    // Without a terminal nothing is wired, and write() and sendResize() do nothing.
    if (!terminal) return;
    TerminalModel& model = terminal->model();
    QObject::connect(&model, &TerminalModel::bytesToSend, this, &TerminalSession::sendInput);
    // The size is read from the view when sending; the reported numbers are not used.
    QObject::connect(&model, &TerminalModel::gridSizeChanged, this, [this] { sendResize(); });
    QObject::connect(&model, &TerminalModel::clipboardCopyRequested, this, &TerminalSession::copyToClipboard);
    QObject::connect(&model, &TerminalModel::bellRang, this, [] { QApplication::beep(); });
}

TerminalSession::~TerminalSession() { disconnect(); }

QByteArray TerminalSession::connectingLine() { return kFaint + l10n("connecting…").toUtf8() + kReset + kNewLine; }

// Decoding and encoding again replaces invalid UTF-8 with U+FFFD, so the reset sequence always
// follows a complete character.
QByteArray TerminalSession::statusLine(const QByteArray& payload) {
    return kNewLine + kRed + QString::fromUtf8(payload).toUtf8() + kReset + kNewLine;
}

QByteArray TerminalSession::errorLine(const QString& description) {
    return kNewLine + kRed + description.toUtf8() + kReset + kNewLine;
}

QByteArray TerminalSession::endLine() {
    return kNewLine + kFaint + l10n("[session ended — hit ⟳ to reconnect]").toUtf8() + kReset + kNewLine;
}

// The first byte names the channel and the rest is the payload. A message of the channel byte
// alone gives an empty array for stdout and stderr, but nullopt for a status.
std::optional<QByteArray> TerminalSession::terminalBytes(const QByteArray& message) {
    if (message.isEmpty()) return std::nullopt;
    const char channelByte = message.at(0);
    const QByteArray payload = message.mid(1);
    if (channelByte == channel::kStdout || channelByte == channel::kStderr) return payload;
    if (channelByte == channel::kStatus && !payload.isEmpty()) return statusLine(payload);
    return std::nullopt;
}

bool TerminalSession::hasSocket() const { return m_pump && m_pump->socket; }

void TerminalSession::connect() {
    disconnect();
    // The string view passed below points into this string, so it must be a named local that
    // outlives the call.
    std::optional<std::string> containerName;
    if (m_container) containerName = m_container->toStdString();
    const bool tty = m_pod.containerTTY(containerName ? std::optional<std::string_view>(*containerName) : std::nullopt);
    // The shell always runs with a terminal; an attachment has one when its container does.
    if (m_mode == TerminalMode::attach && !tty) m_lineFeeds.emplace();
    else m_lineFeeds.reset();
    // m_lineFeeds has to be settled before this, because write() already passes the connecting
    // line through it.
    write(connectingLine());
    auto run = std::make_shared<detail::TerminalRun>();
    run->owner = this;
    // Stored before setState(), so a listener that answers the signal with disconnect() cancels
    // this run and not the previous one.
    m_pump = run;
    setState(State::connecting);
    const QString ns = m_pod.namespaceName() ? QString::fromUtf8(m_pod.namespaceName()->data(), qsizetype(m_pod.namespaceName()->size()))
                                             : QStringLiteral("default");
    const QString name = QString::fromUtf8(m_pod.name().data(), qsizetype(m_pod.name().size()));
    (void)pump(run, m_client, name, ns, m_container, m_mode, tty); // owned through m_pump, cancelled by disconnect()
}

void TerminalSession::disconnect() {
    if (!m_pump) return;
    // The flag is set before the socket is cancelled, so a receive that fails because of the
    // cancel finds it and writes no error line. m_pump stays set and the state keeps its value; a
    // second call, such as the destructor's after TerminalPane's, finds no socket left to cancel.
    m_pump->cancelled = true;
    if (m_pump->socket) m_pump->socket->cancel();
    m_pump->socket.reset();
}

void TerminalSession::sendResize() {
    if (!hasSocket() || !m_terminal) return;
    const TerminalModel& model = m_terminal->model();
    sendMessage(m_pump->socket, resizeMessage(model.columns(), model.rows()));
}

void TerminalSession::sendInput(const QByteArray& bytes) {
    if (!hasSocket()) return;
    // The channel byte goes in front: Ctrl+C, the single byte 3, leaves as the two bytes 0 and 3.
    sendMessage(m_pump->socket, QByteArray(1, channel::kStdin) + bytes);
}

void TerminalSession::write(const QByteArray& bytes) {
    if (!m_terminal) return;
    if (m_lineFeeds) m_terminal->model().feed(m_lineFeeds->translate(bytes));
    else m_terminal->model().feed(bytes);
}

void TerminalSession::setState(State state) {
    if (m_state == state) return;
    m_state = state;
    emit stateChanged(state);
}

void TerminalSession::copyToClipboard(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end count as an error instead of being held for
    // more input. The decoding itself runs in the conversion to QString, so hasError() has to be
    // asked after it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) return; // not UTF-8: the clipboard stays as it was
    DesktopServices::current().setClipboardText(text);
}

QCoro::Task<void> TerminalSession::pump(std::shared_ptr<detail::TerminalRun> run, std::shared_ptr<K8sClient> client,
                                        QString pod, QString namespaceName, std::optional<QString> container,
                                        TerminalMode mode, bool tty) {
    auto fail = [&run](const QString& description) {
        if (run->cancelled || !run->owner) return;
        run->owner->write(errorLine(description));
        run->owner->setState(State::failed);
    };
    std::shared_ptr<ChannelSocket> socket;
    try {
        // Becomes shared below, because each sendMessage() still in flight holds the socket as
        // well.
        std::unique_ptr<ChannelSocket> opened;
        if (mode == TerminalMode::shell) {
            const QStringList command{QStringLiteral("/bin/sh")};
            auto opening = client->execInteractiveSocket(pod, namespaceName, container, command);
            opened = co_await std::move(opening);
        } else {
            auto opening = client->attachSocket(pod, namespaceName, container, tty);
            opened = co_await std::move(opening);
        }
        socket = std::move(opened);
    } catch (const std::exception& e) {
        fail(describe(e));
        co_return;
    }
    // disconnect() could not reach a socket that was still opening, as run->socket was null then,
    // so it is cancelled here.
    if (run->cancelled || !run->owner) {
        socket->cancel();
        co_return;
    }
    // Must precede sendResize(), which sends nothing while hasSocket() is false.
    run->socket = socket;
    run->owner->setState(State::open);
    run->owner->sendResize(); // the server learns the size at once, also one reported while connecting
    for (;;) {
        std::optional<QByteArray> message;
        try {
            auto receiving = socket->receive();
            message = co_await std::move(receiving);
        } catch (const std::exception& e) {
            fail(describe(e));
            co_return;
        }
        if (run->cancelled) co_return;
        // An empty optional is taken as the end of the connection and leads to State::ended; a
        // failure arrives as an exception and leads to State::failed.
        if (!message) {
            if (run->owner) {
                run->owner->write(endLine());
                run->owner->setState(State::ended);
            }
            co_return;
        }
        if (!run->owner) continue; // the view has gone: output is dropped until the connection ends
        if (auto bytes = terminalBytes(*message)) run->owner->write(*bytes);
    }
}

} // namespace tolvik
