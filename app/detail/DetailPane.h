// DetailPane: the right-hand pane of a cluster: the object selected in the session's list,
// its header with the action bar, the tabs its kind offers and the selected tab's content.
//
// The workspace creates one while the session's detailOpen is true and deletes it when that
// turns false; all view state (tab, reveal, scale count, open popover and confirmation)
// lives and dies with it. The pane follows the session one turn of the event loop after it
// changes (so that it never sees a kind together with the list or selection of the kind
// before it, while the session switches kinds): a new version of the selected
// object updates header, bar and tabs in place; another object resets the reveal (and an
// open editor, without keeping its draft) and restarts the hosted tab views; a selection
// that matches nothing in the list shows the empty state. Requests posted by the object list
// (requestedAction) are carried out when the pane appears and whenever they change, then
// cleared. Kind decisions read the session's selected reference, never the object's "kind".
//
// Owned here: the header, the action bar, the Overview JSON, the scale popover, the restart /
// delete / drain confirmations, the copies and the reveal; scale, restart, delete, cordon and
// uncordon run as ActionTasks (they outlive the pane). Hosted, through setters the app wires:
//   - tab views (TabContent::related, podLogs, workloadLogs, exec, events), each built by a
//     factory for the session and the object, rebuilt for every other object shown and
//     deleted when its tab is left; a tab without a factory shows the Overview. Every newer
//     version of the shown object goes to the view through the update given with its factory;
//   - forms of the object actions built elsewhere (forward, files, edit, rollout history,
//     drain): the pane hands a FormRequest to the form opener;
//   - the forward chips after the status pill, built per object;
//   - an editor in place of the Overview JSON (setOverviewEditor).
//
//   auto* pane = new DetailPane(*session, toasts, splitter);
//   pane->setTabViewFactory(TabContent::events, [](ClusterSession& s, const K8sObject& o) { return ...; });
//   pane->setFormOpener([](const DetailPane::FormRequest& r) { ... });
#pragma once

#include "app/common/DetailActions.h"
#include "app/detail/DetailTabs.h"
#include "kube/core/model/K8sObject.h"
#include "ui-kit/ConfirmationSheet.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QHBoxLayout;
class QLabel;
class QStackedLayout;
class QStackedWidget;

namespace tolvik {

class ActionBar;
class ClusterSession;
class DetailHeader;
class JSONOverview;
class KitButton;
class ScalePopover;
class TabChip;
class TabStrip;
class ToastCenter;

class DetailPane final : public QWidget {
    Q_OBJECT
public:
    using ViewFactory = std::function<QWidget*(ClusterSession&, const K8sObject&)>;
    // Hands a newer version of the shown object to the tab view its factory built.
    using ViewUpdate = std::function<void(QWidget*, const K8sObject&)>;

    // Forms of object actions that the pane asks the app to open.
    enum class Form { forward, files, edit, rolloutHistory, drain };
    struct FormRequest {
        Form form;
        K8sObject object;
        QWidget* anchor = nullptr; // the control the form belongs to (a popover opens below it)
        QString remotePort;        // forward: the first declared container port, or empty
        QString localPort;         // forward: the same
    };
    using FormOpener = std::function<void(const FormRequest&)>;

    DetailPane(ClusterSession& session, ToastCenter& toasts, QWidget* parent = nullptr);
    ~DetailPane() override;

    void setTabViewFactory(TabContent content, ViewFactory factory, ViewUpdate update = {});
    void setFormOpener(FormOpener opener) { m_formOpener = std::move(opener); }
    void setForwardChipsFactory(ViewFactory factory);
    // Shows `editor` in place of the Overview JSON for the shown object and selects Overview.
    // The pane deletes it when another object is shown; when the selection becomes none or the
    // pane goes away it first calls `stashUnsaved` (which keeps a changed draft). Null ends editing.
    void setOverviewEditor(QWidget* editor, std::function<void()> stashUnsaved = {});

    // ---- state
    [[nodiscard]] std::optional<K8sObject> shownObject() const;
    [[nodiscard]] DetailTab tab() const { return m_tab; }
    void selectTab(DetailTab tab);
    [[nodiscard]] std::vector<DetailTab> availableTabs() const;
    [[nodiscard]] bool secretsRevealed() const { return m_secretsRevealed; }
    void toggleSecretsRevealed() { setSecretsRevealed(!m_secretsRevealed); }
    [[nodiscard]] std::int64_t scaleTarget() const { return m_scaleTarget; }
    [[nodiscard]] bool showsEmptyState() const;

    // ---- actions (what the bar's controls and the requests do)
    void perform(const ActionControl& control);
    void handleRequestedAction();
    void openScale(const K8sObject& object);
    void openForwardForm(const K8sObject& object);
    void confirm(Confirm which);
    void copyJSON(const K8sObject& object);
    void copyApplyReadyYAML(const K8sObject& object);
    void closeDetail();

    // ---- pieces, for the app's wiring and the tests
    [[nodiscard]] DetailHeader* header() const { return m_header; }
    [[nodiscard]] ActionBar* actionBar() const;
    [[nodiscard]] const std::vector<TabChip*>& tabChips() const { return m_chips; }
    [[nodiscard]] JSONOverview* overview() const { return m_overview; }
    [[nodiscard]] QWidget* tabView() const { return m_tabView; }
    [[nodiscard]] QWidget* overviewEditor() const { return m_editor; }
    [[nodiscard]] ScalePopover* scalePopover() const;
    [[nodiscard]] ConfirmationSheet* confirmation() const;
    [[nodiscard]] KitButton* emptyStateCloseButton() const { return m_emptyClose; }

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void scheduleSync();
    void sync();
    void showObject(const std::shared_ptr<const K8sObject>& object, bool kindChanged);
    void rebuildTabBar();
    void updateContent();
    void dropTabView();
    void endEditing(bool stash);
    void setSecretsRevealed(bool on);
    void requestForm(Form form, const K8sObject& object, QWidget* anchor);
    [[nodiscard]] QWidget* anchorFor(DetailAction action) const;
    void retranslate();

    ClusterSession& m_session;
    ToastCenter& m_toasts;
    std::array<ViewFactory, 6> m_factories; // by TabContent
    std::array<ViewUpdate, 6> m_updates;    // by TabContent
    ViewFactory m_chipsFactory;
    FormOpener m_formOpener;

    // View state.
    DetailTab m_tab = DetailTab::overview;
    bool m_secretsRevealed = false;
    std::int64_t m_scaleTarget = 1;
    std::shared_ptr<const K8sObject> m_shown; // the version on screen
    std::optional<std::string> m_shownId;     // none: the empty state
    std::string m_refId;                      // the kind the tabs and bar were built for
    bool m_appeared = false;
    bool m_requestHandled = false;  // the requested action was acted on; it waits to be cleared
    bool m_syncPending = false;

    QStackedWidget* m_pages;      // child: empty state, object
    KitButton* m_emptyClose;      // in the empty state
    QLabel* m_emptyText;          // in the empty state
    DetailHeader* m_header;       // in the object page
    TabStrip* m_tabBar;           // in the object page
    QHBoxLayout* m_tabLayout;     // of m_tabBar
    std::vector<TabChip*> m_chips;
    std::vector<DetailTab> m_chipTabs;
    QStackedLayout* m_content;    // of the content host
    JSONOverview* m_overview;     // in the content host
    QPointer<QWidget> m_tabView;  // in the content host, for m_tabViewContent and m_tabViewId
    TabContent m_tabViewContent = TabContent::overview;
    std::string m_tabViewId;
    QPointer<QWidget> m_editor;   // in the content host
    std::function<void()> m_stashEditor;
    QPointer<ScalePopover> m_scalePopover;
    QPointer<ConfirmationSheet> m_confirmation;
};

} // namespace tolvik
