// RelatedView: the Related tab: the objects linked to the focused object, in up to three
// sections ("Controlled by", "Connected to", "Controls"), at most 50 rows each, in the
// order the client found them. Clicking a row moves the workspace to that object: the
// session shows the row's kind and selects the row's object (which opens the detail pane).
//
// Owns its one load (a TaskSlot) of K8sClient::related(), started when the view is first
// shown and cancelled with the view; a cancelled load changes nothing. The session is
// observed, not owned, and must outlive the view (the detail pane lives inside it).
//
//   auto* related = new RelatedView(session, client, deployment, session.selectedRef());
//   auto sections = relatedSections(found);   // the pure grouping, tested without a window
#pragma once

#include "infra/async/TaskSlot.h"
#include "kube/core/model/K8sObject.h"
#include "kube/core/model/ObjectSummary.h"
#include "kube/core/model/RelatedObjects.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QScrollArea;
class QStackedLayout;

namespace tolvik {

class ClusterSession;
class K8sClient;
class StatusDot;

// One section as drawn: its relation, its title (the localisation key), the positions of
// its first (at most 50) members in the client's list, and whether the footer shows.
struct RelatedSection {
    RelatedObject::Relation relation;
    const char* title;
    std::vector<std::size_t> members;
    bool showsFooter = false;  // 51 members or more
};

inline constexpr std::size_t maxMembersPerSection = 50;

// The sections in display order (owner, peer, child); a relation without members gives none.
[[nodiscard]] std::vector<RelatedSection> relatedSections(const std::vector<RelatedObject>& related);

// One linked object: kind symbol, name, kind label and role, status, chevron; hover
// brightens it, a click emits activated().
class RelatedRow final : public QWidget {
    Q_OBJECT
public:
    explicit RelatedRow(RelatedObject member, QWidget* parent = nullptr);
    [[nodiscard]] const RelatedObject& member() const { return m_member; }
    [[nodiscard]] bool hovering() const { return m_hovering; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QString subtitle() const;  // "<label> · <role>"

signals:
    void activated();

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent*) override;

private:
    RelatedObject m_member;
    ObjectSummary m_summary;
    bool m_hovering = false;
    StatusDot* m_dot;
};

class RelatedView final : public QWidget {
    Q_OBJECT
public:
    RelatedView(ClusterSession& session, std::shared_ptr<K8sClient> client, K8sObject object, ResourceRef ref,
                QWidget* parent = nullptr);
    ~RelatedView() override;

    // Absent while loading.
    [[nodiscard]] const std::optional<std::vector<RelatedObject>>& related() const { return m_related; }
    [[nodiscard]] QList<RelatedRow*> rows() const;
    // Texts of the section headers and footers as shown, in order.
    [[nodiscard]] QStringList sectionTexts() const;
    [[nodiscard]] QString stateText() const;  // the loading or empty text while shown
    // What a click on a row does.
    void activate(const RelatedObject& member);

protected:
    void showEvent(QShowEvent*) override;
    void changeEvent(QEvent*) override;

private:
    QCoro::Task<void> load(CancelToken token);
    void rebuild();

    ClusterSession& m_session;
    std::shared_ptr<K8sClient> m_client;
    K8sObject m_object;
    ResourceRef m_ref;
    std::optional<std::vector<RelatedObject>> m_related;
    bool m_started = false;
    TaskSlot m_load;

    QStackedLayout* m_stack;
    QWidget* m_loadingView;
    QWidget* m_emptyView;
    QScrollArea* m_scroll;
    QWidget* m_sections = nullptr;
};

} // namespace tolvik
