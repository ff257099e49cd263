// ClusterPane: the selected cluster's three columns below the tab strip: the resource
// sidebar (200 wide), the middle column (the object list, or the Issues view while the
// session shows issues) and, while an object is open, the divider and the detail pane.
//
// The pane owns the detail pane's width: the divider's drags change it within its limits
// (PaneWidth), and a change of the pane's own width only pushes it back inside them, so it
// never drifts back towards its initial value. The object list keeps its least width from
// both (its toolbar with the namespace menu whole). That least width follows the kind, the
// namespace filter and the language, never the objects listed; when it grows past the room
// the list has, the detail pane narrows to leave it that much. Nothing else moves the
// width: the objects the watch brings and takes away leave it where the user put it. Only a
// width the window has laid out counts: a pane shown before its host placed it (a
// workspace rebuilt after the picker) keeps its width until it has its real one. There is
// one pane for whichever tab is selected: setSession() hands it another session and the
// width stays (narrowed only if that session's list needs more room). The sidebar and
// the Issues view are the pane's own; the object list and the detail pane are made by the
// factories the workspace sets (none set: that column stays empty).
//
// Each session keeps its own middle column and detail pane for as long as it is open:
// handing the pane another session hides the views of the one before (hidden views neither
// paint nor animate) and shows those of the new one, made on first need, so coming back to
// a tab shows its filter, scroll position, detail tab and open editor as they were left.
// Views follow their own session while hidden (a closed detail pane goes, a new one is made
// when its session is shown). dropViews() deletes a session's views at once; the workspace
// calls it for a closed tab before the session is destroyed. The sessions are observed,
// not owned; one destroyed without that call still takes its views with it.
//
//   auto* pane = new ClusterPane(&session, 420, toasts, workspace);
//   pane->setObjectListFactory([](ClusterSession& s, ToastCenter& t) { return new ObjectList(s, t); });
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace tolvik {

class ClusterSession;
class PaneDivider;
class ResourceSidebar;
class ToastCenter;

// Builds a view hosted in a cluster pane (the object list, the detail pane) for a session.
// The pane owns the widget and deletes it when it is no longer shown.
using PaneContentFactory = std::function<QWidget*(ClusterSession&, ToastCenter&)>;

class ClusterPane : public QWidget {
    Q_OBJECT
public:
    ClusterPane(ClusterSession* session, double detailWidth, ToastCenter& toasts, QWidget* parent = nullptr);
    ~ClusterPane() override;

    void setSession(ClusterSession* session);
    [[nodiscard]] ClusterSession* session() const { return m_session; }
    // The sessions whose views the pane keeps, and the deletion of one's views (at once:
    // call it before the session goes, never from inside one of those views).
    [[nodiscard]] std::vector<ClusterSession*> sessionsWithViews() const;
    void dropViews(ClusterSession* session);
    void setObjectListFactory(PaneContentFactory factory);
    void setDetailPaneFactory(PaneContentFactory factory);
    // The width the object list wants for a session (its columns with a readable name);
    // a resize narrows the detail pane to leave it that much, or the list's least width
    // (minimumSizeHint) when that is more, down to the pane's smallest width. A drag may
    // take the columns' room, not the least width. Unset: a resize leaves the list its least
    // width, or the usual 320 when that is more.
    void setListRoom(std::function<double(const ClusterSession&)> room) { m_listRoom = std::move(room); }

    [[nodiscard]] double detailWidth() const { return m_detailWidth; }
    // After a divider drag step of `delta` in a container `containerWidth` wide.
    void clampDetailWidth(double delta, double containerWidth);
    // Brings the width inside its limits for `containerWidth`.
    void fitDetailWidth(double containerWidth);

    [[nodiscard]] ResourceSidebar* sidebar() const { return m_sidebar; }
    // The shown session's middle column view (the object list or the Issues view), or null.
    [[nodiscard]] QWidget* middle() const;
    // The shown session's detail pane while an object is open, else null.
    [[nodiscard]] QWidget* detail() const;
    [[nodiscard]] PaneDivider* divider() const { return m_divider; }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    // The middle column and the detail pane made for one session.
    struct SessionViews {
        ClusterSession* session; // observed
        QPointer<QWidget> middle;
        bool middleIsIssues = false;
        QPointer<QWidget> detail;
        std::vector<QMetaObject::Connection> connections;
    };

    [[nodiscard]] SessionViews* viewsOf(const ClusterSession* session) const;
    SessionViews& ensureViews(ClusterSession* session);
    [[nodiscard]] bool isShown(const SessionViews& views) const { return views.session == m_session.data(); }
    void syncMiddle(SessionViews& views);
    void syncDetail(SessionViews& views);
    void setViewsShown(SessionViews& views, bool shown);
    void layoutColumns();
    // Fits the width to the pane's own width, only while that is the width laid out on
    // screen (not yet placed by its host: the columns are laid out and the width kept).
    void fitToLaidOutWidth();
    // Narrows the detail pane, if it must, to leave the middle column its least room (on
    // screen only, as above).
    void keepLeastRoom();
    // The room the middle column cannot do without: the object list's least width, never
    // less than the usual 320; the Issues view's is the usual 320.
    [[nodiscard]] double leastMiddleRoom() const;
    // The room the middle column wants: the list's for its columns, or its least room.
    [[nodiscard]] double middleRoom() const;
    // Hides a hosted view and deletes it once control returns to the event loop (the click
    // that made it go may still be running inside it).
    static void retire(QPointer<QWidget>& view);

    QPointer<ClusterSession> m_session;
    ToastCenter& m_toasts;
    double m_detailWidth;
    PaneContentFactory m_objectListFactory;
    PaneContentFactory m_detailFactory;
    std::function<double(const ClusterSession&)> m_listRoom;
    std::vector<std::unique_ptr<SessionViews>> m_views;  // in the order the sessions were shown
    ResourceSidebar* m_sidebar; // child
    PaneDivider* m_divider;     // child, shown with the detail pane
};

} // namespace tolvik
