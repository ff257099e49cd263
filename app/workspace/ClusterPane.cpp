#include "app/workspace/ClusterPane.h"

#include "app/state/ClusterSession.h"
#include "app/issues/IssuesView.h"
#include "app/workspace/PaneDivider.h"
#include "app/workspace/PaneWidth.h"
#include "app/sidebar/ResourceSidebar.h"

#include <QPainter>

#include <cmath>

namespace tolvik {

ClusterPane::ClusterPane(ClusterSession* session, double detailWidth, ToastCenter& toasts, QWidget* parent)
    : QWidget(parent),
      m_toasts(toasts),
      m_detailWidth(detailWidth),
      m_sidebar(new ResourceSidebar(nullptr, this)),
      m_divider(new PaneDivider([this](double delta) { clampDetailWidth(delta, width()); }, this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    m_divider->hide();
    setSession(session);
}

ClusterPane::~ClusterPane() {
    for (const auto& c : m_connections) disconnect(c);
}

void ClusterPane::setSession(ClusterSession* session) {
    if (session == m_session.data()) return;
    for (const auto& c : m_connections) disconnect(c);
    m_connections.clear();
    m_session = session;
    m_sidebar->setSession(session);
    retire(m_middle);
    retire(m_detail);
    if (session) {
        m_connections.push_back(connect(session, &ClusterSession::showingIssuesChanged, this, &ClusterPane::rebuildMiddle));
        m_connections.push_back(connect(session, &ClusterSession::detailOpenChanged, this, &ClusterPane::rebuildDetail));
        m_connections.push_back(connect(session, &QObject::destroyed, this, &ClusterPane::sessionDestroyed));
        // The list's columns follow the kind and the usage figures: the room it wants with them.
        const auto refit = [this] {
            if (m_listRoom && isVisible()) fitDetailWidth(width());
        };
        m_connections.push_back(connect(session, &ClusterSession::selectedRefChanged, this, refit));
        // Most readings change figures, not columns: the room is the same and so is the fit.
        m_connections.push_back(connect(session, &ClusterSession::usageChanged, this, [this] {
            if (m_listRoom && isVisible() && middleRoom() != m_fittedRoom) fitDetailWidth(width());
        }));
        m_connections.push_back(connect(session, &ClusterSession::metricsAvailableChanged, this, refit));
    }
    rebuildMiddle();
    rebuildDetail();
}

void ClusterPane::setObjectListFactory(PaneContentFactory factory) {
    m_objectListFactory = std::move(factory);
    if (m_middle && !m_middleIsIssues) retire(m_middle);
    rebuildMiddle();
}

void ClusterPane::setDetailPaneFactory(PaneContentFactory factory) {
    m_detailFactory = std::move(factory);
    retire(m_detail);
    rebuildDetail();
}

void ClusterPane::retire(QPointer<QWidget>& view) {
    if (!view) return;
    view->hide();
    view->deleteLater();
    view = nullptr;
}

void ClusterPane::sessionDestroyed() {
    // Whatever was made for the session goes with it, before anything can reach it.
    for (const auto& c : m_connections) disconnect(c);
    m_connections.clear();
    delete m_middle.data();
    delete m_detail.data();
    m_session = nullptr;
    m_sidebar->setSession(nullptr);
    m_divider->hide();
    update();
}

void ClusterPane::rebuildMiddle() {
    const bool issues = m_session && m_session->showingIssues();
    if (m_middle && m_middleIsIssues == issues) return;
    retire(m_middle);
    m_middleIsIssues = issues;
    if (m_session) {
        if (issues) m_middle = new IssuesView(m_session, this);
        else if (m_objectListFactory) m_middle = m_objectListFactory(*m_session, m_toasts);
    }
    if (m_middle) {
        m_middle->setParent(this);
        m_middle->show();
        m_divider->raise();
    }
    layoutColumns();
}

void ClusterPane::rebuildDetail() {
    const bool open = m_session && m_session->detailOpen();
    if (!open) {
        retire(m_detail);
    } else if (!m_detail && m_detailFactory) {
        m_detail = m_detailFactory(*m_session, m_toasts);
        if (m_detail) {
            m_detail->setParent(this);
            m_detail->show();
        }
    }
    m_divider->setVisible(open);
    m_divider->raise();
    layoutColumns();
    update();
}

void ClusterPane::clampDetailWidth(double delta, double containerWidth) {
    m_detailWidth = PaneWidth::clamp(m_detailWidth, delta, containerWidth);
    layoutColumns();
}

double ClusterPane::middleRoom() const {
    const bool list = m_session && !m_session->showingIssues() && m_listRoom;
    return list ? m_listRoom(*m_session) : PaneWidth::middleRoom;
}

void ClusterPane::fitDetailWidth(double containerWidth) {
    m_fittedRoom = middleRoom();
    m_detailWidth = PaneWidth::fit(m_detailWidth, containerWidth, m_fittedRoom);
    layoutColumns();
}

void ClusterPane::layoutColumns() {
    const int w = width(), h = height();
    const int sidebar = int(PaneWidth::sidebar);
    const int line = int(PaneWidth::dividerLine);
    m_sidebar->setGeometry(0, 0, sidebar, h);
    const bool open = m_session && m_session->detailOpen();
    const int detail = int(std::lround(m_detailWidth));
    const int middleLeft = sidebar + line;
    const int middleRight = open ? w - detail - line : w;
    if (m_middle) m_middle->setGeometry(middleLeft, 0, std::max(0, middleRight - middleLeft), h);
    if (open) {
        m_divider->setGeometry(middleRight - PaneDivider::lineOffset, 0, m_divider->width(), h);
        if (m_detail) m_detail->setGeometry(middleRight + line, 0, detail, h);
    }
}

void ClusterPane::resizeEvent(QResizeEvent*) {
    if (isVisible()) fitDetailWidth(width());
    else layoutColumns();
}

void ClusterPane::showEvent(QShowEvent*) { fitDetailWidth(width()); }

void ClusterPane::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(QRect(int(PaneWidth::sidebar), 0, int(PaneWidth::dividerLine), height()), QColor(255, 255, 255, 15));
}

} // namespace tolvik
