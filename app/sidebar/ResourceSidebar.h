// ResourceSidebar: the left column of a cluster pane: the Issues row, the five groups of
// built-in kinds and the cluster's custom resources, in a vertical scroll view.
//
// Keeps no state of its own: every row is redrawn from the session whenever it publishes a
// change, and every click goes to the session (a kind through ClusterSession::select, the
// Issues row and the Pods/Nodes count capsules by clearing the selected object and showing
// the Issues view). The session is observed, not owned; the pane hands another one over
// when the selected tab changes (null: nothing to show).
//
//   auto* sidebar = new ResourceSidebar(&session, pane);
//   sidebar->setFixedWidth(200);
#pragma once

#include "kube/core/model/ResourceKind.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class QVBoxLayout;

namespace tolvik {

class ClusterSession;
class SidebarRow;
class SidebarSectionHeader;

class ResourceSidebar : public QWidget {
    Q_OBJECT
public:
    explicit ResourceSidebar(ClusterSession* session, QWidget* parent = nullptr);

    void setSession(ClusterSession* session);
    [[nodiscard]] ClusterSession* session() const { return m_session; }

    // What the sidebar shows, for tests and the gallery.
    [[nodiscard]] SidebarRow* issuesRow() const { return m_issuesRow; }
    // The row of a built-in kind, or of the custom resource with that reference id.
    [[nodiscard]] SidebarRow* rowFor(ResourceKind kind) const;
    [[nodiscard]] SidebarRow* customRowFor(const std::string& refId) const;
    // The section titles as shown (upper case), top to bottom.
    [[nodiscard]] QStringList sectionTitles() const;
    [[nodiscard]] std::vector<SidebarRow*> customRows() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* e) override;

private:
    struct KindRow {
        ResourceKind kind;
        SidebarRow* row;
    };
    struct CustomRow {
        ResourceRef ref;
        SidebarRow* row;
    };

    void refresh();
    void rebuildCustomResources();
    void retranslate();
    void showIssues();

    QPointer<ClusterSession> m_session;
    std::vector<QMetaObject::Connection> m_connections;
    QWidget* m_content;                     // inside the scroll view
    SidebarRow* m_issuesRow;
    std::vector<std::pair<SidebarSectionHeader*, std::string_view>> m_headers;
    std::vector<KindRow> m_kindRows;
    QWidget* m_customSection;               // header and rows; hidden when there are none
    QVBoxLayout* m_customLayout;
    SidebarSectionHeader* m_customHeader;
    std::vector<CustomRow> m_customRows;
};

} // namespace tolvik
