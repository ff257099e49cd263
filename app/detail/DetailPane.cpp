/*
 * Shows the object selected in a ClusterSession and runs the actions offered for it. Selection and
 * list signals go to scheduleSync(), which queues one sync(); that picks the empty page or calls
 * showObject(), and updateContent() then puts the overview, an editor or a factory-built tab view
 * on screen. Actions come from the bar through perform() or from the session through
 * handleRequestedAction(), and both use the same requestForm() and openScale(). m_shown and
 * m_shownId are set and cleared together; the code that reads one relies on the other.
 */
#include "app/detail/DetailPane.h"

#include <utility>

#include "app/actions/ActionBar.h"
#include "app/actions/ActionTasks.h"
#include "app/actions/DetailHeader.h"
#include "app/detail/JSONOverview.h"
#include "app/detail/ObjectJSON.h"
#include "app/common/PaneControls.h"
#include "app/forms/ScalePopover.h"
#include "app/state/ClusterSession.h"
#include "base/TolvikError.h"
#include "kube/core/model/K8sYAML.h"
#include "ui-kit/Components.h"
#include "ui-kit/Desktop.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/Toast.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace tolvik {

namespace {

// Decodes by explicit length, so the view needs no terminating null.
QString qtext(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// False for a kind without a builtin value, since an empty optional equals no kind.
bool isSecrets(const ResourceRef& ref) { return ref.builtin == ResourceKind::secrets; }

} // namespace

// Ends with a direct sync(), so the pages, header, tab row and content stack all have to exist by
// then.
DetailPane::DetailPane(ClusterSession& session, ToastCenter& toasts, QWidget* parent)
    : QWidget(parent), m_session(session), m_toasts(toasts), m_pages(new QStackedWidget(this)),
      m_emptyClose(paneIconButton(QStringLiteral("xmark"))), m_emptyText(new PlainLabel), m_header(new DetailHeader),
      m_tabBar(new TabStrip), m_tabLayout(m_tabBar->row()), m_content(nullptr),
      m_overview(new JSONOverview) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_pages);

    // Empty state: centred symbol and text, the close button at the top-trailing corner.
    auto* empty = new QWidget;
    auto* emptyGrid = new QGridLayout(empty);
    emptyGrid->setContentsMargins(14, 14, 14, 14);
    auto* centre = new QVBoxLayout;
    centre->setSpacing(8);
    auto* symbol = new PlainLabel;
    const int symbolSize = QFontMetrics(KitFonts::system(26)).height();
    // Drawn at the widget's pixel ratio so that the symbol stays sharp on a scaled display.
    symbol->setPixmap(Symbols::pixmap(QStringLiteral("doc.text.magnifyingglass"), symbolSize,
                                      QColor::fromRgbF(1, 1, 1, 0.25f), devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignHCenter);
    m_emptyText->setFont(KitFonts::system(12));
    m_emptyText->setStyleSheet(QStringLiteral("color: rgba(255,255,255,102); background: transparent;"));
    m_emptyText->setAlignment(Qt::AlignHCenter);
    centre->addStretch(1);
    centre->addWidget(symbol);
    centre->addWidget(m_emptyText);
    centre->addStretch(1);
    emptyGrid->addLayout(centre, 0, 0);
    // Same cell as the centred column: the button overlays the corner and does not push the text
    // off centre.
    emptyGrid->addWidget(m_emptyClose, 0, 0, Qt::AlignTop | Qt::AlignRight);
    connect(m_emptyClose, &QAbstractButton::clicked, this, &DetailPane::closeDetail);
    // This becomes page 0 and the object page 1. sync(), showObject() and showsEmptyState() use
    // these numbers, so the order of the two addWidget calls matters.
    m_pages->addWidget(empty);

    // The object: header block, tab bar, divider, tab content.
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* headerBlock = new QWidget;
    auto* headerLayout = new QVBoxLayout(headerBlock);
    headerLayout->setContentsMargins(14, 14, 14, 14);
    headerLayout->addWidget(m_header);
    column->addWidget(headerBlock);
    m_tabLayout->setContentsMargins(12, 0, 12, 8);
    m_tabLayout->setSpacing(4);
    // rebuildTabBar() inserts the chips from index 0 upwards, in front of this stretch, which
    // keeps them together at the leading end.
    m_tabLayout->addStretch(1);
    column->addWidget(m_tabBar);
    auto* divider = new QFrame;
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,15); border: none;"));
    column->addWidget(divider);
    auto* contentHost = new QWidget;
    m_content = new QStackedLayout(contentHost);
    // The overview stays in this stack for the pane's life; editors and tab views are added and
    // removed beside it.
    m_content->addWidget(m_overview);
    column->addWidget(contentHost, 1);
    m_pages->addWidget(page);

    ActionBar* bar = m_header->actionBar();
    bar->setHandler([this](const ActionControl& control) { perform(control); });
    bar->setCloseHandler([this] { closeDetail(); });

    connect(&m_session, &ClusterSession::selectedObjectIDChanged, this, &DetailPane::scheduleSync);
    connect(&m_session, &ClusterSession::selectedRefChanged, this, &DetailPane::scheduleSync);
    ListChanges& changes = m_session.objectChanges();
    // The braced list needs signals of one signature. Their arguments are ignored: sync() reads
    // the selected object afresh whatever changed in the list.
    for (auto signal : {&ListChanges::inserted, &ListChanges::replaced, &ListChanges::removed}) {
        connect(&changes, signal, this, &DetailPane::scheduleSync);
    }
    connect(&changes, &ListChanges::resorted, this, &DetailPane::scheduleSync);
    connect(&changes, &ListChanges::reset, this, &DetailPane::scheduleSync);
    connect(&m_session, &ClusterSession::requestedActionChanged, this, &DetailPane::handleRequestedAction);

    retranslate();
    // Called directly, so the pane starts on the right page without waiting for the event loop.
    // m_chipTabs is still empty, while any kind offers at least the Overview, so an object shown
    // now counts as a kind change and gets its tab bar built.
    sync();
}

// The stash has to run here, while the editor and m_content still exist; the base destructor
// deletes the child widgets afterwards.
DetailPane::~DetailPane() {
    // The pane goes away: an editor keeps its unsaved draft first.
    endEditing(true);
}

// ---- hosted pieces

void DetailPane::setTabViewFactory(TabContent content, ViewFactory factory, ViewUpdate update) {
    m_factories[static_cast<std::size_t>(content)] = std::move(factory);
    m_updates[static_cast<std::size_t>(content)] = std::move(update);
    // A view built by the former factory must not stay; updateContent() builds a new one if the
    // selected tab needs it.
    dropTabView();
    updateContent();
}

void DetailPane::setForwardChipsFactory(ViewFactory factory) {
    m_chipsFactory = std::move(factory);
    // An object already on screen gets its chips at once; for later objects showObject() builds
    // them.
    m_header->setForwardChips(m_chipsFactory && m_shown ? m_chipsFactory(m_session, *m_shown) : nullptr);
}

// Takes ownership of the editor even when no object is shown: it is then deleted at once. A former
// editor is ended without keeping its draft. Passing the current editor again changes nothing, so
// its first stash callback stays in force.
void DetailPane::setOverviewEditor(QWidget* editor, std::function<void()> stashUnsaved) {
    if (editor == m_editor) return;
    endEditing(false);
    if (!editor || !m_shown) {
        delete editor;
        updateContent();
        return;
    }
    m_editor = editor;
    m_stashEditor = std::move(stashUnsaved);
    m_content->addWidget(editor);
    // The editor takes the Overview's place, so it would stay hidden behind another selected tab.
    selectTab(DetailTab::overview);
    updateContent();
}

// Takes the editor out of the pane, stashing its draft first if asked. It does not choose what to
// show next; callers that keep the object on screen call updateContent() afterwards.
void DetailPane::endEditing(bool stash) {
    if (!m_editor) return;
    // Moved out of the member before the call: if the callback closes the editor and this method
    // is entered again, no callback is left and the draft is not stashed twice.
    const std::function<void()> stashEditor = std::exchange(m_stashEditor, nullptr);
    if (stash && stashEditor) stashEditor();
    // Keeping the draft may close the editor, which ends the editing from its own signal.
    if (!m_editor) return;
    QWidget* editor = m_editor;
    m_editor = nullptr;
    if (m_content) m_content->removeWidget(editor);
    editor->hide();
    // Deferred, because the call may come from one of the editor's own signals.
    editor->deleteLater();
}

// ---- following the session

std::optional<K8sObject> DetailPane::shownObject() const {
    return m_shown ? std::optional<K8sObject>(*m_shown) : std::nullopt;
}

// Folds the signals of one turn into a single sync(). If five signals arrive together, the first
// sets m_syncPending and queues the call, and the other four return.
void DetailPane::scheduleSync() {
    if (m_syncPending) return;
    m_syncPending = true;
    QMetaObject::invokeMethod(this, [this] {
        // A direct sync() from handleRequestedAction() clears the flag, and the call already
        // queued then does nothing.
        if (m_syncPending) sync();
    }, Qt::QueuedConnection);
}

void DetailPane::sync() {
    // Cleared first, so that a change signalled during this sync queues another one.
    m_syncPending = false;
    // The tab sets are compared too, so a reference that keeps its id but now offers other tabs
    // still gets a new bar.
    const bool kindChanged = m_session.selectedRef().id() != m_refId ||
                             m_chipTabs != DetailTabs::available(m_session.selectedRef());
    const std::shared_ptr<const K8sObject> object = m_session.selectedObject();
    if (!object) {
        if (m_shownId) {
            // The selection became none (or the list no longer holds it): keep an unsaved
            // draft, end editing, mask again.
            endEditing(true);
            setSecretsRevealed(false);
        }
        m_shownId.reset();
        m_shown.reset();
        dropTabView();
        m_header->setForwardChips(nullptr);
        m_pages->setCurrentIndex(0);
        // m_refId and m_chipTabs are left as they were, so a kind change met without an object is
        // still noticed when one is selected.
        return;
    }
    // Compares pointers, not contents: the same snapshot needs no work, while a newer version with
    // the same id goes on to showObject().
    if (object == m_shown && !kindChanged) return;
    showObject(object, kindChanged);
}

// The id tells a refresh from a replacement. A newer version of the same object keeps the reveal,
// the editor and the tab view; another id resets all three.
void DetailPane::showObject(const std::shared_ptr<const K8sObject>& object, bool kindChanged) {
    const std::string id = object->id();
    // With nothing shown m_shownId is empty and differs from any id, so the first object counts as
    // another one.
    const bool another = m_shownId != id;
    if (another && m_shownId) {
        // Another object: end editing without keeping the draft, mask again.
        endEditing(false);
        // Done before m_shown changes, so the new object is drawn with the reveal already off.
        setSecretsRevealed(false);
    }
    m_shown = object;
    m_shownId = id;
    const ResourceRef& ref = m_session.selectedRef();
    if (kindChanged) {
        m_refId = ref.id();
        rebuildTabBar();
    }
    m_header->setObject(*object, ref, object->summary(ref), std::chrono::system_clock::now());
    // Set again for each version, because the controls depend on isCordoned(), which can change
    // while the object stays selected.
    m_header->actionBar()->setControls(DetailActions::controls(ref, object->isCordoned(), m_secretsRevealed));
    if (another) {
        dropTabView();
        m_header->setForwardChips(m_chipsFactory ? m_chipsFactory(m_session, *object) : nullptr);
    } else if (m_tabView) {
        // The same object in a newer version: the tab view keeps its state and takes it.
        if (const ViewUpdate& update = m_updates[static_cast<std::size_t>(m_tabViewContent)]) update(m_tabView, *object);
    }
    updateContent();
    m_pages->setCurrentIndex(1);
}

bool DetailPane::showsEmptyState() const { return m_pages->currentIndex() == 0; }

// ---- tabs

std::vector<DetailTab> DetailPane::availableTabs() const { return DetailTabs::available(m_session.selectedRef()); }

// m_tab is left alone even if the new kind lacks it. Going from a pod on Exec to a deployment
// shows the Overview, because DetailTabs::content() falls back to it; a pod selected after that
// shows Exec again, if it has a factory.
void DetailPane::rebuildTabBar() {
    for (TabChip* chip : m_chips) {
        // Old chips leave the layout at once, so the new ones can be inserted by index, but are
        // deleted later because a chip's click may still be running.
        m_tabLayout->removeWidget(chip);
        chip->hide();
        chip->deleteLater();
    }
    m_chips.clear();
    m_chipTabs = availableTabs();
    for (std::size_t i = 0; i < m_chipTabs.size(); ++i) {
        const DetailTab tab = m_chipTabs[i];
        auto* chip = new TabChip(l10n(DetailTabs::rawValue(tab)), qtext(DetailTabs::symbol(tab)), m_tabBar);
        connect(chip, &QAbstractButton::clicked, this, [this, tab] { selectTab(tab); });
        m_tabLayout->insertWidget(int(i), chip);
        m_chips.push_back(chip);
    }
    // One tab needs no bar: the divider follows the header.
    m_tabBar->setVisible(m_chipTabs.size() >= 2);
    for (std::size_t i = 0; i < m_chips.size(); ++i) m_chips[i]->setSelected(m_chipTabs[i] == m_tab);
}

// m_chips and m_chipTabs have the same length and order, which the shared index relies on. The tab
// is not checked against the kind here; updateContent() copes with one the kind lacks.
void DetailPane::selectTab(DetailTab tab) {
    m_tab = tab;
    for (std::size_t i = 0; i < m_chips.size(); ++i) m_chips[i]->setSelected(m_chipTabs[i] == m_tab);
    updateContent();
}

// m_tabViewContent keeps its old value, which does no harm because it is read only while m_tabView
// is set.
void DetailPane::dropTabView() {
    if (!m_tabView) return;
    QWidget* view = m_tabView;
    m_tabView = nullptr;
    m_tabViewId.clear();
    m_content->removeWidget(view);
    view->hide();
    view->deleteLater(); // its streams and loads stop with it
}

// Can be called after any change: it does nothing without an object, and it rebuilds a hosted view
// only if the content or the object id differs from what the view was built for.
void DetailPane::updateContent() {
    if (!m_shown) return;
    const ResourceRef& ref = m_session.selectedRef();
    TabContent content = DetailTabs::content(m_tab, ref);
    // Without this fallback the factory call below could meet an empty std::function, which
    // throws.
    if (content != TabContent::overview && !m_factories[static_cast<std::size_t>(content)]) content = TabContent::overview;
    if (content == TabContent::overview) {
        dropTabView();
        // While an editor is open the overview behind it gets no new versions.
        // setOverviewEditor(nullptr) calls this method again, which brings it up to date.
        if (m_editor) {
            m_content->setCurrentWidget(m_editor);
            return;
        }
        // Set before it comes on screen, so that it renders this object once.
        m_overview->setObject(*m_shown, !DetailActions::masksSecrets(ref, m_secretsRevealed));
        m_content->setCurrentWidget(m_overview);
        return;
    }
    if (m_tabView && m_tabViewContent == content && m_tabViewId == *m_shownId) return;
    dropTabView();
    QWidget* view = m_factories[static_cast<std::size_t>(content)](m_session, *m_shown);
    // A factory may return null. m_tabView then stays null, so the next call asks the factory
    // again.
    if (!view) return;
    m_tabView = view;
    m_tabViewContent = content;
    m_tabViewId = *m_shownId;
    m_content->addWidget(view);
    m_content->setCurrentWidget(view);
}

// ---- actions

void DetailPane::setSecretsRevealed(bool on) {
    if (on == m_secretsRevealed) return;
    m_secretsRevealed = on;
    if (!m_shown) return;
    const ResourceRef& ref = m_session.selectedRef();
    m_header->actionBar()->setControls(DetailActions::controls(ref, m_shown->isCordoned(), m_secretsRevealed));
    updateContent();
}

ActionBar* DetailPane::actionBar() const { return m_header->actionBar(); }
ScalePopover* DetailPane::scalePopover() const { return m_scalePopover; }
ConfirmationSheet* DetailPane::confirmation() const { return m_confirmation; }

// Falls back to the whole bar when it has no button for the action, as can happen with a request
// from the list.
QWidget* DetailPane::anchorFor(DetailAction action) const {
    if (KitButton* button = m_header->actionBar()->button(action)) return button;
    return m_header->actionBar();
}

void DetailPane::perform(const ActionControl& control) {
    if (!m_shown) return;
    // A copy, so that the action keeps its object even if m_shown is replaced or cleared while it
    // runs.
    const K8sObject object = *m_shown;
    switch (control.action) {
    case DetailAction::forward: openForwardForm(object); return;
    case DetailAction::files: requestForm(Form::files, object, anchorFor(DetailAction::files)); return;
    case DetailAction::restart: confirm(Confirm::restart); return;
    case DetailAction::scale: openScale(object); return;
    case DetailAction::rolloutHistory:
        requestForm(Form::rolloutHistory, object, anchorFor(DetailAction::rolloutHistory));
        return;
    // The control carries the present state, so the call asks for the opposite: cordoned true
    // gives setCordon(..., false).
    case DetailAction::cordon: ActionTasks::setCordon(m_session, m_toasts, object, !control.cordoned); return;
    case DetailAction::drain: confirm(Confirm::drain); return;
    case DetailAction::deleteObject: confirm(Confirm::deleteObject); return;
    case DetailAction::edit:
        // Such a control only reveals and opens no form; setSecretsRevealed() then sets the
        // controls anew for the revealed state.
        if (control.revealsFirst) {
            setSecretsRevealed(true);
            return;
        }
        requestForm(Form::edit, object, anchorFor(DetailAction::edit));
        return;
    case DetailAction::reveal: toggleSecretsRevealed(); return;
    case DetailAction::copyJSON: copyJSON(object); return;
    case DetailAction::copyYAML: copyApplyReadyYAML(object); return;
    }
}

// Does nothing until an opener is set. For a forward with ports 8080 and 9090 both port fields
// start as "8080"; with no ports both are empty.
void DetailPane::requestForm(Form form, const K8sObject& object, QWidget* anchor) {
    if (!m_formOpener) return;
    FormRequest request{form, object, anchor, {}, {}};
    if (form == Form::forward) {
        const std::vector<std::int64_t> ports = object.containerPorts();
        request.remotePort = ports.empty() ? QString() : QString::number(ports.front());
        request.localPort = request.remotePort;
    }
    m_formOpener(request);
}

// Runs when the session's request changes and once after the pane first shows. m_requestHandled
// keeps one request from being carried out by both.
void DetailPane::handleRequestedAction() {
    const std::optional<RequestedAction> request = m_session.requestedAction();
    if (!request) {
        // The request has been cleared, so the next one counts as new.
        m_requestHandled = false;
        return;
    }
    // A request is acted on once: it stays set until a later turn clears it, and the pane's
    // first appearance asks again (a second edit would replace the editor and its draft).
    if (m_requestHandled) return;
    sync(); // act on the object the session selects now
    if (!m_shown) return; // waits until the pane next appears or the request changes
    m_requestHandled = true;
    const K8sObject object = *m_shown;
    switch (*request) {
    case RequestedAction::forward: openForwardForm(object); break;
    case RequestedAction::files: requestForm(Form::files, object, anchorFor(DetailAction::files)); break;
    case RequestedAction::scale: openScale(object); break;
    case RequestedAction::edit:
        // Unlike the bar's control, a request reveals and opens the form in one step. The reveal
        // comes first because it sets the bar's controls anew, and anchorFor() looks up the button
        // afterwards.
        if (isSecrets(m_session.selectedRef()) && !m_secretsRevealed) setSecretsRevealed(true);
        requestForm(Form::edit, object, anchorFor(DetailAction::edit));
        break;
    case RequestedAction::rolloutHistory:
        requestForm(Form::rolloutHistory, object, anchorFor(DetailAction::rolloutHistory));
        break;
    }
    // Cleared on a later turn of the event loop (also when the pane is gone by then); the
    // change comes back here and finds nothing to do.
    QMetaObject::invokeMethod(
        &m_session, [session = &m_session] { session->setRequestedAction(std::nullopt); }, Qt::QueuedConnection);
}

void DetailPane::openForwardForm(const K8sObject& object) {
    requestForm(Form::forward, object, anchorFor(DetailAction::forward));
}

// Starts from the object's preset count and follows the popover through countChanged, so
// scaleTarget() gives the count being chosen. A popover still open is closed first.
void DetailPane::openScale(const K8sObject& object) {
    m_scaleTarget = DetailActions::scalePreset(object);
    if (m_scalePopover) m_scalePopover->close();
    auto* popover = new ScalePopover(qtext(object.name()), m_scaleTarget, this);
    m_scalePopover = popover;
    connect(popover, &ScalePopover::countChanged, this, [this](std::int64_t n) { m_scaleTarget = n; });
    // The object is captured by value: the count goes to the object the popover was opened for,
    // even if the selection has moved on.
    connect(popover, &ScalePopover::applyRequested, this, [this, object](std::int64_t count) {
        m_scaleTarget = count;
        ActionTasks::scale(m_session, m_toasts, object, count);
    });
    popover->showBelow(anchorFor(DetailAction::scale));
}

// Nothing is carried out until the sheet is confirmed, and then on the object shown when it
// opened, which the handler holds by value. A sheet still open is cancelled first.
void DetailPane::confirm(Confirm which) {
    if (!m_shown) return;
    const K8sObject object = *m_shown;
    const Confirmation texts = DetailActions::confirmation(which, m_session.selectedRef(), object);
    if (m_confirmation) m_confirmation->cancel();
    auto* box = new ConfirmationSheet(l10n(texts.titleFormat, qtext(object.name())), l10n(texts.message),
                                      l10n(texts.confirmLabel));
    connect(box, &ConfirmationSheet::confirmed, this, [this, which, object] {
        switch (which) {
        // Restart and delete run the same task and differ only in the last argument.
        case Confirm::restart: ActionTasks::deleteObject(m_session, m_toasts, object, true); return;
        case Confirm::deleteObject: ActionTasks::deleteObject(m_session, m_toasts, object, false); return;
        // Confirming a drain does not start it; it opens the drain form.
        case Confirm::drain: requestForm(Form::drain, object, anchorFor(DetailAction::drain)); return;
        }
    });
    m_confirmation = box;
    box->present(this);
}

void DetailPane::copyJSON(const K8sObject& object) {
    const ResourceRef& ref = m_session.selectedRef();
    // The same check decides whether the overview is masked, so a copy follows the current reveal.
    const bool redact = DetailActions::masksSecrets(ref, m_secretsRevealed);
    const std::string text = ObjectJSON::copyText(DetailActions::copySource(object, ref), redact);
    DesktopServices::current().setClipboardText(QString::fromStdString(text));
    m_toasts.info(l10n("JSON copied"));
}

void DetailPane::copyApplyReadyYAML(const K8sObject& object) {
    const ResourceRef& ref = m_session.selectedRef();
    const bool redact = DetailActions::masksSecrets(ref, m_secretsRevealed);
    std::string yaml;
    // The conversion can throw. The early return then leaves the clipboard as it was and skips the
    // success message.
    try {
        yaml = K8sYAML::applyReadyManifest(DetailActions::copySource(object, ref), redact);
    } catch (...) {
        m_toasts.error(QString::fromStdString(describe(std::current_exception())));
        return;
    }
    DesktopServices::current().setClipboardText(QString::fromStdString(yaml));
    m_toasts.info(l10n("Apply-ready YAML copied"));
}

void DetailPane::closeDetail() {
    // The pane is not closed here; the cleared selection reaches it through the session's signal.
    m_session.setSelectedObjectID(std::nullopt);
    // A request still waiting for an object would otherwise be carried out by the next pane.
    m_session.setRequestedAction(std::nullopt);
}

// ---- appearing and language

void DetailPane::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Only the first show counts; later ones must not ask for the request again.
    if (m_appeared) return;
    m_appeared = true;
    // On the next turn, once the bar is laid out, so that a popover opens under its control.
    QTimer::singleShot(0, this, &DetailPane::handleRequestedAction);
}

// Called by the constructor, before there are chips or an object, and again on each language
// change.
void DetailPane::retranslate() {
    m_emptyText->setText(l10n("Select an object"));
    setPaneIconHelp(m_emptyClose, l10n("Close the detail pane"));
    for (std::size_t i = 0; i < m_chips.size(); ++i) m_chips[i]->setText(ownText(l10n(DetailTabs::rawValue(m_chipTabs[i]))));
    // The status text is the summary's in the language in effect.
    if (m_shown) {
        const ResourceRef& ref = m_session.selectedRef();
        m_header->setObject(*m_shown, ref, m_shown->summary(ref), std::chrono::system_clock::now());
    }
}

void DetailPane::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(e);
}

} // namespace tolvik
