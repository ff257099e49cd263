#include "app/shell/Screens.h"

#include "app/detail/DetailPane.h"
#include "app/forms/DrainSheet.h"
#include "app/forms/FileCopyLogic.h"
#include "app/forms/FileCopyPopover.h"
#include "app/forms/PortForwardControls.h"
#include "app/forms/RolloutHistorySheet.h"
#include "app/detail/YamlEditor.h"
#include "app/landing/LandingView.h"
#include "app/apply/AIGenerateSheet.h"
#include "app/apply/ApplyManifestSheet.h"
#include "app/logs/ObjectEventsView.h"
#include "app/onboarding/AboutView.h"
#include "app/onboarding/OnboardingView.h"
#include "app/onboarding/WhatsNewView.h"
#include "app/logs/PodLogsView.h"
#include "app/logs/RelatedView.h"
#include "app/logs/WorkloadLogsView.h"
#include "app/shell/MainWindow.h"
#include "app/shell/RootView.h"
#include "app/state/Updater.h"
#include "app/state/K8sClusterApi.h"
#include "app/terminal/ExecTab.h"
#include "app/objectlist/ObjectListColumns.h"
#include "app/objectlist/ObjectListView.h"
#include "app/search/SearchPaletteView.h"
#include "app/workspace/PaneWidth.h"
#include "app/workspace/WorkspaceView.h"
#include "ui-kit/Sheet.h"

#include <QPointer>

namespace tolvik {

std::shared_ptr<K8sClient> clientOf(ClusterSession& session) {
    const auto api = std::dynamic_pointer_cast<K8sClusterApi>(session.api());
    return api ? api->sharedClient() : nullptr;
}

namespace {

// The form a request of the pane's action bar (or of the object list, through the pane)
// asks for, opened where it belongs: popovers under their control, the editor in place of
// the Overview, sheets over the window.
void openForm(DetailPane* pane, ClusterSession& session, ToastCenter& toasts,
              const std::shared_ptr<FileCopyFields>& fileFields, const std::shared_ptr<YamlDiffRows>& diffRows,
              const DetailPane::FormRequest& request) {
    QWidget* anchor = request.anchor ? request.anchor : pane;
    switch (request.form) {
    case DetailPane::Form::forward: {
        auto* popover = new PortForwardPopover(session, request.object, toasts, pane);
        popover->showBelow(anchor);
        break;
    }
    case DetailPane::Form::files: {
        auto* popover = new FileCopyPopover(session, request.object, toasts, fileFields, pane);
        popover->showBelow(anchor);
        break;
    }
    case DetailPane::Form::edit: {
        YamlEditor* editor = YamlEditor::open(session, request.object, toasts, pane);
        if (!editor) return;
        editor->keepDiffRowsIn(diffRows);
        QPointer<YamlEditor> guard(editor);
        QPointer<DetailPane> host(pane);
        QObject::connect(editor, &YamlEditor::closed, pane, [host, guard](YamlEditor::CloseReason) {
            if (host && guard) host->setOverviewEditor(nullptr);
        });
        pane->setOverviewEditor(editor, [guard] {
            if (guard) guard->closeForReason(YamlEditor::CloseReason::paneClosed);
        });
        break;
    }
    case DetailPane::Form::rolloutHistory:
        if (SheetHost* host = SheetHost::of(pane)) host->present(new RolloutHistorySheet(session, request.object, toasts));
        break;
    case DetailPane::Form::drain:
        if (SheetHost* host = SheetHost::of(pane)) host->present(new DrainSheet(session, request.object, toasts));
        break;
    }
}

} // namespace

QWidget* makeDetailPane(ClusterSession& session, ToastCenter& toasts) {
    auto* pane = new DetailPane(session, toasts);
    // The log views take every newer version of their object: a pod's restarts offer its
    // previous instance, a reload resolves a Service's pods by its current selector. The
    // exec, events and related tabs read only what stays with the object's identity (name,
    // namespace, containers) and load once, so they keep the version they were built with.
    pane->setTabViewFactory(
        TabContent::podLogs,
        [](ClusterSession& s, const K8sObject& o) -> QWidget* {
            auto client = clientOf(s);
            return client ? new PodLogsView(client, o) : nullptr;
        },
        [](QWidget* view, const K8sObject& o) {
            if (auto* logs = qobject_cast<PodLogsView*>(view)) logs->setPod(o);
        });
    pane->setTabViewFactory(
        TabContent::workloadLogs,
        [](ClusterSession& s, const K8sObject& o) -> QWidget* {
            auto client = clientOf(s);
            return client ? new WorkloadLogsView(client, o, s.selectedRef()) : nullptr;
        },
        [](QWidget* view, const K8sObject& o) {
            if (auto* logs = qobject_cast<WorkloadLogsView*>(view)) logs->setObject(o);
        });
    pane->setTabViewFactory(TabContent::exec, [](ClusterSession& s, const K8sObject& o) -> QWidget* {
        auto client = clientOf(s);
        return client ? new ExecTab(client, o) : nullptr;
    });
    pane->setTabViewFactory(TabContent::events, [](ClusterSession& s, const K8sObject& o) -> QWidget* {
        auto client = clientOf(s);
        return client ? new ObjectEventsView(client, o) : nullptr;
    });
    pane->setTabViewFactory(TabContent::related, [](ClusterSession& s, const K8sObject& o) -> QWidget* {
        auto client = clientOf(s);
        return client ? new RelatedView(s, client, o, s.selectedRef()) : nullptr;
    });
    pane->setForwardChipsFactory([](ClusterSession& s, const K8sObject& o) -> QWidget* { return new ForwardChips(s, o); });
    // One set of typed paths for every file copy popover of this pane.
    auto fileFields = std::make_shared<FileCopyFields>();
    // The last diff of the pane's editors, shown by the next editor's Diff until its own.
    auto diffRows = std::make_shared<YamlDiffRows>();
    QPointer<DetailPane> guard(pane);
    QPointer<ClusterSession> target(&session);
    pane->setFormOpener([guard, target, &toasts, fileFields, diffRows](const DetailPane::FormRequest& request) {
        if (guard && target) openForm(guard, *target, toasts, fileFields, diffRows, request);
    });
    return pane;
}

double objectListRoom(const ClusterSession& session) {
    // The rows with every column of the kind and a readable name, the list's scroll bar and
    // the two lines beside the middle column.
    constexpr double scrollBar = 8;
    return rowWidthWanted({session.showsRestarts(), session.showsUsage()}) + scrollBar + 2 * PaneWidth::dividerLine;
}

void installScreens(MainWindow& window, LanguageSettings& language, Updater* updater) {
    RootView& root = window.rootView();
    root.setWhatsNewFactory([](const WhatsNewEntry& entry) -> QWidget* { return new WhatsNewView(entry); });
    QPointer<Updater> feed(updater);
    root.setAboutFactory([&language, feed](AppState& state, ToastCenter&, RootView::AboutActions actions) -> QWidget* {
        return new AboutView(state, language, feed.data(), std::move(actions));
    });
    root.setLandingFactory([](AppState& state, ToastCenter& toasts) -> QWidget* { return new LandingView(state, toasts); });
    root.setWorkspaceFactory([](AppState& state, ToastCenter& toasts) -> QWidget* {
        auto* workspace = new WorkspaceView(state, toasts);
        workspace->setObjectListFactory([](ClusterSession& session, ToastCenter& t) -> QWidget* {
            auto* list = new ObjectListView(session, t);
            // A drain confirmed in the list opens the drain sheet; the target clears when it closes.
            QObject::connect(&session, &ClusterSession::drainTargetChanged, list, [list, &session, &t] {
                const ClusterSession::ObjectPtr node = session.drainTarget();
                SheetHost* host = SheetHost::of(list);
                if (!node || !host) return;
                auto* sheet = new DrainSheet(session, *node, t);
                QPointer<ClusterSession> target(&session);
                QObject::connect(sheet, &QObject::destroyed, &session, [target] {
                    if (target) target->setDrainTarget(nullptr);
                });
                host->present(sheet);
            });
            return list;
        });
        workspace->setDetailPaneFactory(&makeDetailPane);
        workspace->setListRoom(&objectListRoom);
        return workspace;
    });
    // Apply Manifest…: the sheet for the active session, which opens the AI generation sheet
    // on itself; a generated manifest becomes its draft.
    AppState& state = window.appState();
    root.setApplyManifestFactory([&state](ClusterSession& session, ToastCenter& toasts) -> QWidget* {
        auto* sheet = new ApplyManifestSheet(session, toasts);
        sheet->followAIProviders(state);
        sheet->setGenerateFactory([&state](std::function<void(const QString&)> onGenerated) -> QWidget* {
            return new AIGenerateSheet(state, std::move(onGenerated));
        });
        return sheet;
    });
    root.setSearchPaletteFactory([](ClusterSession& session, RootView::SelectAction select) -> QWidget* {
        return new SearchPaletteView(session, std::move(select));
    });
    // The first-run tour stands in for the root view until it is finished; set last, since
    // the window shows it as soon as it has a factory.
    window.setTourFactory([](AppState& appState, std::function<void()> onDone) -> QWidget* {
        return new OnboardingView(appState, std::move(onDone));
    });
}

} // namespace tolvik
