// ExecTab: the detail pane's terminal tab for a pod: a toolbar (container menu when the pod
// lists two or more containers, shell/attach mode menu, reconnect button) over one
// terminal session.
//
// The tab never patches a running session: a change of container, of mode, or a reconnect
// request changes the pane identity, which replaces the TerminalPane (disconnecting the
// old session) with a new one that connects at once. The detail pane builds a fresh tab
// for every pod it shows (and on every return to the tab), so the tab starts with no
// chosen container, a fresh token and the shell mode.
//
//   auto* tab = new ExecTab(client, pod, detailPane);   // connects "/bin/sh" at once
#pragma once

#include "app/terminal/ExecTabState.h"
#include "kube/core/model/K8sObject.h"

#include <QWidget>

#include <memory>

class QAbstractButton;
class QMenu;

namespace tolvik {

class K8sClient;
class MenuChip;
class TerminalPane;

class ExecTab : public QWidget {
    Q_OBJECT
public:
    ExecTab(std::shared_ptr<K8sClient> client, K8sObject pod, QWidget* parent = nullptr);
    ~ExecTab() override;

    [[nodiscard]] const ExecTabState& state() const { return m_state; }
    [[nodiscard]] TerminalPane* pane() const { return m_pane; }

    // The user's choices, as the menus and the button make them.
    void chooseContainer(const QString& name);
    void chooseMode(TerminalMode mode);
    void reconnect();

    // The toolbar's controls (the container menu button is hidden for fewer than two
    // containers).
    [[nodiscard]] MenuChip* containerButton() const { return m_containerButton; }
    [[nodiscard]] MenuChip* modeButton() const { return m_modeButton; }
    [[nodiscard]] QAbstractButton* reconnectButton() const { return m_reconnectButton; }
    [[nodiscard]] QMenu* containerMenu() const { return m_containerMenu; }
    [[nodiscard]] QMenu* modeMenu() const { return m_modeMenu; }

protected:
    void changeEvent(QEvent* e) override;

private:
    void showPane();
    void buildMenus();
    void refreshMenus();
    void retranslate();

    std::shared_ptr<K8sClient> m_client;
    K8sObject m_pod;
    ExecTabState m_state;
    QString m_paneIdentity;
    MenuChip* m_containerButton;        // child
    MenuChip* m_modeButton;             // child
    QAbstractButton* m_reconnectButton; // child
    QMenu* m_containerMenu;             // child
    QMenu* m_modeMenu;                  // child
    TerminalPane* m_pane = nullptr;     // child
};

} // namespace tolvik
