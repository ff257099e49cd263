/*
 * Stacks the tab strip, a line and a body holding the single pane, and keeps that pane on
 * AppState's active session. A selection change only hands over another session; a change of the
 * sessions first drops the views of those that are gone. The setters pass their argument straight
 * on to the pane.
 */
#include "app/workspace/WorkspaceView.h"

#include "app/common/WindowStrip.h"
#include "app/state/AppState.h"
#include "app/workspace/ClusterTabBar.h"
#include "app/workspace/PaneWidth.h"

#include <QVBoxLayout>

#include <algorithm>

namespace tolvik {

WorkspaceView::WorkspaceView(AppState& state, ToastCenter& toasts, QWidget* parent)
    : QWidget(parent), m_state(state), m_tabBar(new ClusterTabBar(state, this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_tabBar);
    markTitleRow(this, m_tabBar->sizeHint().height());

    auto* line = new QWidget(this);
    line->setFixedHeight(1);
    // A plain child widget does not paint its palette's Window colour unless this is set.
    line->setAutoFillBackground(true);
    QPalette linePalette = line->palette();
    linePalette.setColor(QPalette::Window, QColor(255, 255, 255, 20)); // 0.08
    line->setPalette(linePalette);
    column->addWidget(line);

    // The pane's place keeps the rest of the window whether or not the pane shows.
    auto* body = new QWidget(this);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_pane = new ClusterPane(nullptr, PaneWidth::initialDetail, toasts, body);
    bodyLayout->addWidget(m_pane);
    column->addWidget(body, 1);

    connect(&state, &AppState::selectedContextChanged, this, &WorkspaceView::showActiveSession);
    connect(&state, &AppState::sessionsChanged, this, [this] {
        // Views of closed sessions go before the pane is handed its next session, so none of them
        // is left using a session that has gone from the state.
        dropClosedSessions();
        showActiveSession();
    });
    showActiveSession();
}

void WorkspaceView::dropClosedSessions() {
    // A closed tab's session has left the state but still stands: its views go first.
    const auto& open = m_state.sessions();
    for (ClusterSession* session : m_pane->sessionsWithViews()) {
        // Sessions are matched by address, not by context name, so a session replaced by a new one
        // under the same name counts as closed.
        const bool stillOpen = std::any_of(open.begin(), open.end(), [session](const auto& entry) {
            return entry.second.get() == session;
        });
        if (!stillOpen) m_pane->dropViews(session);
    }
}

// The constructor has already handed the pane the active session, so a factory set here can reach
// a pane that has one.
void WorkspaceView::setObjectListFactory(PaneContentFactory factory) { m_pane->setObjectListFactory(std::move(factory)); }

void WorkspaceView::setDetailPaneFactory(PaneContentFactory factory) { m_pane->setDetailPaneFactory(std::move(factory)); }

void WorkspaceView::setListRoom(std::function<double(const ClusterSession&)> room) { m_pane->setListRoom(std::move(room)); }

void WorkspaceView::showActiveSession() {
    ClusterSession* session = m_state.activeSession();
    // The pane gets the null session too, not just hidden, so it does not hold on to the previous
    // one.
    m_pane->setSession(session);
    m_pane->setVisible(session != nullptr);
}

} // namespace tolvik
