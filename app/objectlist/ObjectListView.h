// ObjectListView: the live object list of one open cluster, the middle column of its pane.
//
// Shows the session's objects of the selected kind as they change, narrowed by the filter
// text and in the session's order: toolbar, then the failure text, the loading skeleton,
// the rows under their column header, or the empty state. Choosing a row writes its
// identity into the session's selection (which opens the detail pane); the selection
// shown follows the session's by identity and is never written back by list changes.
//
// Each row's menu (ellipsis button or secondary click) offers the actions of its kind:
// requests for the detail pane end in the session's requestedAction after selecting the
// object; restart, delete and drain ask first (a ConfirmationSheet on the window); a
// confirmed drain ends in the session's drainTarget, for whoever shows the drain sheet;
// deletes and cordon changes run as the session's RowActions, so they finish (with their
// toast) even when this view is gone.
//
// The session and the toast centre must outlive the view.
//
//   auto* list = new ObjectListView(session, toasts, pane);
#pragma once

#include "app/state/ClusterSession.h"
#include "app/objectlist/ObjectListRules.h"
#include "ui-kit/ConfirmationSheet.h"

#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>

class QAbstractButton;
class QLabel;
class QStackedWidget;

namespace tolvik {

class ObjectListHeader;
class ObjectListModel;
class ObjectListSkeleton;
class ObjectListToolbar;
class ObjectRowsView;
class ToastCenter;
class VisibleTextLabel;

class ObjectListView final : public QWidget {
    Q_OBJECT
public:
    ObjectListView(ClusterSession& session, ToastCenter& toasts, QWidget* parent = nullptr);
    ~ObjectListView() override;

    // ---- what is shown
    [[nodiscard]] ListContent content() const { return m_content; }
    [[nodiscard]] ObjectListModel& model() const { return *m_model; }
    [[nodiscard]] ObjectRowsView* rows() const { return m_rows; }
    [[nodiscard]] ObjectListToolbar* toolbar() const { return m_toolbar; }
    [[nodiscard]] ObjectListHeader* header() const { return m_header; }
    [[nodiscard]] ObjectListSkeleton* skeleton() const { return m_skeleton; }
    [[nodiscard]] QString failureText() const;
    [[nodiscard]] QString emptyText() const;
    [[nodiscard]] QAbstractButton* showAllNamespacesButton() const { return m_showAll; }
    // The open confirmation, and the open row menu, if any.
    [[nodiscard]] ConfirmationSheet* alert() const { return m_alert; }
    [[nodiscard]] QMenu* rowMenu() const { return m_rowMenu; }
    // The time the ages are computed against (the clock by default).
    void setNow(std::function<std::chrono::system_clock::time_point()> now);

    // ---- the list's actions
    void setFilterText(const QString& text);
    [[nodiscard]] QString filterText() const;
    void refresh();
    void toggleSort(SortColumn column);
    void chooseNamespace(const std::string& ns);
    void showAllNamespaces();

    // ---- the row menu and its actions
    // The menu of one object as it opens now (the caller owns it).
    [[nodiscard]] QMenu* buildRowMenu(const ClusterSession::ObjectPtr& object, QWidget* parent);
    void showRowMenu(int row, QPoint globalPos);
    void requestAction(const K8sObject& object, RequestedAction action);
    void askDelete(const ClusterSession::ObjectPtr& object, bool restart);
    void askDrain(const ClusterSession::ObjectPtr& node);
    void toggleCordon(const K8sObject& node, bool isCordoned);
    void performDelete(const K8sObject& object, bool restart);
    void copyName(const K8sObject& object);

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateContent();
    void updateEmptyState();
    void removeSkeleton();
    void kindOrColumnsChanged();
    void usageChanged(const UsageChange& change);
    void retranslate();
    void presentAlert(const ListConfirmation& texts, std::function<void()> confirmed, std::function<void()> closed);

    ClusterSession& m_session;
    QPointer<ToastCenter> m_toasts;
    ObjectListModel* m_model;          // child
    ObjectListToolbar* m_toolbar;      // child
    ObjectListHeader* m_header;        // child
    QStackedWidget* m_stack;           // child
    QWidget* m_failure;                // page
    VisibleTextLabel* m_failureLabel;  // child of m_failure: the server's words, every character shown
    QWidget* m_loading;                // page
    ObjectListSkeleton* m_skeleton = nullptr; // child of m_loading, made for each load
    ObjectRowsView* m_rows;            // page
    QWidget* m_empty;                  // page
    QLabel* m_emptyIcon;               // child of m_empty
    VisibleTextLabel* m_emptyLabel;    // child of m_empty: may quote a kind's or a namespace's name
    QAbstractButton* m_showAll;        // child of m_empty
    ListContent m_content = ListContent::empty;
    bool m_contentShown = false;
    bool m_usageShown = false; // the CPU and memory columns, as last laid out

    // The modal steps: the object each confirmation was presented over.
    ClusterSession::ObjectPtr m_deleteTarget;
    bool m_restartMode = false;
    ClusterSession::ObjectPtr m_drainConfirm;
    QPointer<ConfirmationSheet> m_alert;
    QPointer<QMenu> m_rowMenu;
};

} // namespace tolvik
