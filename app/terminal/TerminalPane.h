// TerminalPane: one terminal session shown in its terminal view, for the exec tab.
//
// Made for one client, pod, container and mode; it builds the view with the terminal's
// colours (background red 0.05, green 0.045, blue 0.085; foreground white at 0.92) and
// font (monospaced, 12 points), and connects at once. It is never updated: a new
// container, mode or reconnect request is a new pane. Destroying the pane disconnects its
// session.
//
//   auto* pane = new TerminalPane(client, pod, QStringLiteral("app"), TerminalMode::shell, parent);
#pragma once

#include "app/terminal/TerminalSession.h"

#include <QWidget>

namespace tolvik {

class TerminalView;

class TerminalPane : public QWidget {
    Q_OBJECT
public:
    TerminalPane(std::shared_ptr<K8sClient> client, K8sObject pod, std::optional<QString> container, TerminalMode mode,
                 QWidget* parent = nullptr);
    ~TerminalPane() override;

    [[nodiscard]] TerminalView& terminal() const { return *m_terminal; }
    [[nodiscard]] TerminalSession& session() const { return *m_session; }

    [[nodiscard]] static QColor backgroundColor();
    [[nodiscard]] static QColor foregroundColor();

private:
    TerminalView* m_terminal;    // child
    TerminalSession* m_session;  // child
};

} // namespace tolvik
