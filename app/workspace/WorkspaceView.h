// WorkspaceView: the window's content while clusters are open: the strip of cluster tabs,
// a faint line, and the cluster pane of the selected tab (empty space when no tab is
// selected).
//
// Keeps no state of the app: tabs and selection are AppState's. There is one ClusterPane,
// made with a detail width of 420 and handed the selected tab's session whenever the
// selection or the sessions change, so its detail width carries over from tab to tab; the
// pane keeps each open tab's own list and detail pane, and a closed tab's views are
// dropped while its session still stands (AppState emits sessionsChanged first). The
// views of other screens that the pane hosts (the object list, the detail pane) come from
// factories set here. The state and the toast centre outlive the view.
//
//   auto* workspace = new WorkspaceView(state, toasts, root);
//   workspace->setObjectListFactory([](ClusterSession& s, ToastCenter& t) { return new ObjectList(s, t); });
//   workspace->setDetailPaneFactory([](ClusterSession& s, ToastCenter& t) { return new DetailPane(s, t); });
#pragma once

#include "app/workspace/ClusterPane.h"

#include <QWidget>

namespace tolvik {

class AppState;
class ClusterTabBar;
class ToastCenter;

class WorkspaceView : public QWidget {
    Q_OBJECT
public:
    WorkspaceView(AppState& state, ToastCenter& toasts, QWidget* parent = nullptr);

    void setObjectListFactory(PaneContentFactory factory);
    void setDetailPaneFactory(PaneContentFactory factory);
    // The width the object list wants for a session (ClusterPane::setListRoom).
    void setListRoom(std::function<double(const ClusterSession&)> room);

    [[nodiscard]] ClusterTabBar* tabBar() const { return m_tabBar; }
    // The pane, hidden while no tab is selected.
    [[nodiscard]] ClusterPane* pane() const { return m_pane; }

private:
    void showActiveSession();
    void dropClosedSessions();

    AppState& m_state;
    ClusterTabBar* m_tabBar; // child
    ClusterPane* m_pane;     // child
};

} // namespace tolvik
