// IssuesView: what is broken in the open cluster right now: every NotReady node and every
// unhealthy pod, in all namespaces, live from the session's health watches.
//
// The cluster pane shows it in place of the object list while the session shows issues.
// A header with the count and a note, then the list, or "Nothing broken" while there is
// none. A click on a row opens its object as a pick in the search palette does
// (openPickedObject): the kind is selected (which leaves this view), the list's namespace
// filter moves to the object's when it would hide it, and the object is selected (which
// opens the detail pane).
// The session is observed, not owned.
//
//   auto* issues = new IssuesView(&session, pane);
#pragma once

#include "app/state/ClusterSession.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QListView;
class QStackedLayout;

namespace tolvik {

class CountCapsule;
class IssuesModel;
class SymbolIcon;

class IssuesView : public QWidget {
    Q_OBJECT
public:
    explicit IssuesView(ClusterSession* session, QWidget* parent = nullptr);

    // Leaves the Issues view for the issue's kind and opens its object in the list and the
    // detail pane.
    void open(const ClusterSession::Issue& issue);

    // What the view shows, for tests and the gallery.
    [[nodiscard]] bool showsEmptyState() const;
    [[nodiscard]] IssuesModel* model() const { return m_model; }
    [[nodiscard]] QListView* list() const { return m_list; }
    [[nodiscard]] CountCapsule* countCapsule() const { return m_count; }
    [[nodiscard]] SymbolIcon* headerIcon() const { return m_headerIcon; }

protected:
    void changeEvent(QEvent* e) override;

private:
    void refresh();
    void retranslate();

    QPointer<ClusterSession> m_session;
    IssuesModel* m_model; // child
    SymbolIcon* m_headerIcon;
    QLabel* m_title;
    CountCapsule* m_count;
    QLabel* m_note;
    QStackedLayout* m_body;
    QWidget* m_empty;
    QLabel* m_emptyTitle;
    QLabel* m_emptyText;
    QListView* m_list;
};

} // namespace tolvik
