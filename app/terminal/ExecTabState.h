// ExecTabState: the exec tab's own choices (container, mode, reconnect token) and what
// follows from them: the current container and the identity of the terminal pane.
//
// A plain value. Only the user's choices change it; any change of the pane identity means
// a new terminal session.
//
//   ExecTabState state({"app", "sidecar"});
//   state.currentContainer();            // "app" (the first, none chosen yet)
//   state.chooseContainer("app");        // identity "-shell-<token>" becomes "app-shell-<token>"
#pragma once

#include "app/terminal/TerminalSession.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace tolvik {

class ExecTabState {
public:
    // The pod's container names: its containers, then its init containers.
    explicit ExecTabState(QStringList containerNames);

    [[nodiscard]] const QStringList& containerNames() const { return m_names; }
    [[nodiscard]] const std::optional<QString>& container() const { return m_container; }
    [[nodiscard]] TerminalMode mode() const { return m_mode; }
    [[nodiscard]] const QUuid& reconnectToken() const { return m_token; }

    // The chosen container, else the first name, else none.
    [[nodiscard]] std::optional<QString> currentContainer() const;
    // The container menu is offered for two names or more.
    [[nodiscard]] bool showsContainerMenu() const { return m_names.size() >= 2; }
    // The chosen container (empty when none), "-", the mode's raw value, "-", the token.
    [[nodiscard]] QString paneIdentity() const;

    void chooseContainer(const QString& name) { m_container = name; }
    void chooseMode(TerminalMode mode) { m_mode = mode; }
    void reconnect() { m_token = QUuid::createUuid(); }

    // "Shell (/bin/sh)" / "Attach (main process)", translated.
    [[nodiscard]] static QString menuTitle(TerminalMode mode);
    // "/bin/sh · tty" / "attach · pid 1", translated.
    [[nodiscard]] static QString toolbarLabel(TerminalMode mode);

private:
    QStringList m_names;
    std::optional<QString> m_container;
    TerminalMode m_mode = TerminalMode::shell;
    QUuid m_token = QUuid::createUuid();
};

} // namespace tolvik
