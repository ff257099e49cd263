#include "app/workspace/ClusterPane.h"

#include "app/state/ClusterSession.h"
#include "app/issues/IssuesView.h"
#include "app/workspace/PaneDivider.h"
#include "app/workspace/PaneWidth.h"
#include "app/sidebar/ResourceSidebar.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tolvik {

namespace {

// Whether `widget` is on screen at a width its window laid out. A widget that Qt shows
// before anything placed it (a screen built and shown before its host sets its geometry)
// carries a size made up from its size hint: neither it nor an ancestor below the window
// has been given a geometry then.
bool hasLaidOutWidth(const QWidget& widget) {
    if (!widget.isVisible()) return false;
    for (const QWidget* w = &widget; w && !w->isWindow(); w = w->parentWidget()) {
        if (!w->testAttribute(Qt::WA_Resized)) return false;
    }
    return true;
}

} // namespace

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
    for (const auto& views : m_views) {
        for (const auto& c : views->connections) disconnect(c);
    }
}

ClusterPane::SessionViews* ClusterPane::viewsOf(const ClusterSession* session) const {
    for (const auto& views : m_views) {
        if (views->session == session) return views.get();
    }
    return nullptr;
}

std::vector<ClusterSession*> ClusterPane::sessionsWithViews() const {
    std::vector<ClusterSession*> sessions;
    for (const auto& views : m_views) sessions.push_back(views->session);
    return sessions;
}

QWidget* ClusterPane::middle() const {
    const SessionViews* views = viewsOf(m_session.data());
    return views && m_session ? views->middle.data() : nullptr;
}

QWidget* ClusterPane::detail() const {
    const SessionViews* views = viewsOf(m_session.data());
    return views && m_session ? views->detail.data() : nullptr;
}

ClusterPane::SessionViews& ClusterPane::ensureViews(ClusterSession* session) {
    if (SessionViews* found = viewsOf(session)) return *found;
    auto views = std::make_unique<SessionViews>();
    views->session = session;
    views->middleIsIssues = session->showingIssues();
    // Each session's views follow it, shown or not.
    views->connections.push_back(connect(session, &ClusterSession::showingIssuesChanged, this, [this, session] {
        if (SessionViews* v = viewsOf(session)) syncMiddle(*v);
    }));
    views->connections.push_back(connect(session, &ClusterSession::detailOpenChanged, this, [this, session] {
        if (SessionViews* v = viewsOf(session)) syncDetail(*v);
    }));
    // A session destroyed without dropViews() first: its views go with it, before anything
    // can reach it.
    views->connections.push_back(connect(session, &QObject::destroyed, this, [this, session] { dropViews(session); }));
    m_views.push_back(std::move(views));
    return *m_views.back();
}

void ClusterPane::setSession(ClusterSession* session) {
    if (session == m_session.data()) return;
    if (SessionViews* before = viewsOf(m_session.data())) setViewsShown(*before, false);
    m_session = session;
    m_sidebar->setSession(session);
    if (session) {
        SessionViews& views = ensureViews(session);
        syncMiddle(views);
        syncDetail(views);
        setViewsShown(views, true);
        keepLeastRoom();
    } else {
        m_divider->hide();
        update();
    }
}

void ClusterPane::setViewsShown(SessionViews& views, bool shown) {
    if (shown) layoutColumns(); // placed before they show, so they show where they belong
    for (QWidget* view : {views.middle.data(), views.detail.data()}) {
        if (view) view->setVisible(shown);
    }
    if (shown) m_divider->raise();
}

void ClusterPane::dropViews(ClusterSession* session) {
    auto it = std::find_if(m_views.begin(), m_views.end(), [session](const auto& v) { return v->session == session; });
    if (it == m_views.end()) return;
    const std::unique_ptr<SessionViews> views = std::move(*it);
    m_views.erase(it);
    for (const auto& c : views->connections) disconnect(c);
    // At once: whatever was made for the session goes while the session still stands.
    delete views->middle.data();
    delete views->detail.data();
    if (session == m_session.data() || !m_session) {
        m_session = nullptr;
        m_sidebar->setSession(nullptr);
        m_divider->hide();
        update();
    }
}

void ClusterPane::setObjectListFactory(PaneContentFactory factory) {
    m_objectListFactory = std::move(factory);
    for (const auto& views : m_views) {
        if (views->middle && !views->middleIsIssues) retire(views->middle);
    }
    if (SessionViews* views = viewsOf(m_session.data()); views && m_session) syncMiddle(*views);
}

void ClusterPane::setDetailPaneFactory(PaneContentFactory factory) {
    m_detailFactory = std::move(factory);
    for (const auto& views : m_views) retire(views->detail);
    if (SessionViews* views = viewsOf(m_session.data()); views && m_session) syncDetail(*views);
}

void ClusterPane::retire(QPointer<QWidget>& view) {
    if (!view) return;
    view->hide();
    view->deleteLater();
    view = nullptr;
}

void ClusterPane::syncMiddle(SessionViews& views) {
    const bool issues = views.session->showingIssues();
    if (views.middle && views.middleIsIssues != issues) retire(views.middle);
    views.middleIsIssues = issues;
    if (!isShown(views)) return; // made when its session is shown
    if (!views.middle) {
        if (issues) views.middle = new IssuesView(views.session, this);
        else if (m_objectListFactory) views.middle = m_objectListFactory(*views.session, m_toasts);
        if (views.middle) {
            views.middle->setParent(this);
            views.middle->show();
            m_divider->raise();
        }
    }
    layoutColumns();
}

void ClusterPane::syncDetail(SessionViews& views) {
    const bool open = views.session->detailOpen();
    if (!open) retire(views.detail);
    if (!isShown(views)) return; // made when its session is shown
    if (open && !views.detail && m_detailFactory) {
        views.detail = m_detailFactory(*views.session, m_toasts);
        if (views.detail) {
            views.detail->setParent(this);
            views.detail->show();
        }
    }
    m_divider->setVisible(open);
    m_divider->raise();
    layoutColumns();
    update();
}

void ClusterPane::clampDetailWidth(double delta, double containerWidth) {
    // A drag may take the room of the list's columns (they give way), not its least width.
    m_detailWidth = PaneWidth::clamp(m_detailWidth, delta, containerWidth, leastMiddleRoom());
    layoutColumns();
}

double ClusterPane::leastMiddleRoom() const {
    const QWidget* view = m_session && !m_session->showingIssues() ? middle() : nullptr;
    const double least = view ? view->minimumSizeHint().width() + 2 * PaneWidth::dividerLine : 0;
    return std::max(least, PaneWidth::middleRoom);
}

double ClusterPane::middleRoom() const {
    const bool list = m_session && !m_session->showingIssues() && m_listRoom;
    return list ? std::max(m_listRoom(*m_session), leastMiddleRoom()) : leastMiddleRoom();
}

void ClusterPane::fitDetailWidth(double containerWidth) {
    m_detailWidth = PaneWidth::fit(m_detailWidth, containerWidth, middleRoom());
    layoutColumns();
}

void ClusterPane::keepLeastRoom() {
    if (!hasLaidOutWidth(*this)) return;
    const double fitted = PaneWidth::fit(m_detailWidth, width(), leastMiddleRoom());
    if (fitted == m_detailWidth) return;
    m_detailWidth = fitted;
    layoutColumns();
}

void ClusterPane::layoutColumns() {
    const int w = width(), h = height();
    const int sidebar = int(PaneWidth::sidebar);
    const int line = int(PaneWidth::dividerLine);
    m_sidebar->setGeometry(0, 0, sidebar, h);
    const bool open = m_session && m_session->detailOpen();
    const int detailWide = int(std::lround(m_detailWidth));
    const int middleLeft = sidebar + line;
    const int middleRight = open ? w - detailWide - line : w;
    if (QWidget* middleView = middle()) middleView->setGeometry(middleLeft, 0, std::max(0, middleRight - middleLeft), h);
    if (open) {
        m_divider->setGeometry(middleRight - PaneDivider::lineOffset, 0, m_divider->width(), h);
        if (QWidget* detailView = detail()) detailView->setGeometry(middleRight + line, 0, detailWide, h);
    }
}

void ClusterPane::fitToLaidOutWidth() {
    // Only a width on screen counts: a fit to a made-up one would stick, since a fit never
    // widens the detail pane again.
    if (hasLaidOutWidth(*this)) fitDetailWidth(width());
    else layoutColumns();
}

void ClusterPane::resizeEvent(QResizeEvent*) { fitToLaidOutWidth(); }

bool ClusterPane::event(QEvent* e) {
    // A hosted view's size hints changed: the list's least width may have grown (with its
    // kind, namespace filter or language). The room its columns want waits for a resize: the
    // width stays where the user put it.
    if (e->type() == QEvent::LayoutRequest) keepLeastRoom();
    return QWidget::event(e);
}

void ClusterPane::showEvent(QShowEvent*) { fitToLaidOutWidth(); }

void ClusterPane::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(QRect(int(PaneWidth::sidebar), 0, int(PaneWidth::dividerLine), height()), QColor(255, 255, 255, 15));
}

} // namespace tolvik
