/*
 * Stacks a backdrop, one screen, the sheets and the toasts, and keeps them in step with AppState.
 * State signals lead to refreshScreen(), which swaps landing and workspace, or to refreshSheet(),
 * which presents or dismisses a sheet to match its flag. The way back runs from
 * SheetHost::dismissed through sheetDismissed() to lowerFlag(), so a sheet the user closes also
 * lowers the flag that asked for it. Screens and sheet contents come from factories set from
 * outside; the About sheet has no flag and is opened by presentAbout().
 */
#include "app/shell/RootView.h"

#include "app/state/AppState.h"
#include "app/state/ClusterSession.h"
#include "app/state/ObjectPick.h"
#include "ui-kit/Aurora.h"
#include "ui-kit/Sheet.h"
#include "ui-kit/Toast.h"

#include <QTimer>

namespace tolvik {

namespace {

// The palette or apply sheet asked for while no cluster is active: an empty panel, which
// leaves as every sheet does (Escape) and so lowers its flag.
QWidget* emptySheet() {
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("EmptySheet"));
    sheet->setFixedSize(360, 200);
    // The panel has no child that could take the focus, so it must accept it itself.
    sheet->setFocusPolicy(Qt::StrongFocus);
    return sheet;
}

} // namespace

RootView::RootView(AppState& state, QWidget* parent)
    : QWidget(parent), m_state(state), m_toasts(new ToastCenter(this)), m_sheets(nullptr), m_toastLayer(nullptr) {
    setObjectName(QStringLiteral("RootView"));
    m_sheets = new SheetHost(this);
    m_toastLayer = tolvik::toasts(this, m_toasts);
    m_sheets->keepAbove(m_toastLayer);
    connect(m_sheets, &SheetHost::dismissed, this, &RootView::sheetDismissed);

    connect(&m_state, &AppState::openContextsChanged, this, &RootView::refreshScreen);
    connect(&m_state, &AppState::showingPickerChanged, this, &RootView::refreshScreen);
    connect(&m_state, &AppState::whatsNewChanged, this, [this] { refreshSheet(Sheet::whatsNew); });
    connect(&m_state, &AppState::showingSearchPaletteChanged, this, [this] { refreshSheet(Sheet::searchPalette); });
    connect(&m_state, &AppState::showingApplyManifestChanged, this, [this] { refreshSheet(Sheet::applyManifest); });
    // No factory is set yet, so this first pass puts up a backdrop alone; the screen follows when
    // its factory arrives.
    refreshScreen();
}

RootView::~RootView() {
    // The sheets go first, so their leaving touches no flag of a state that may be gone.
    disconnect(m_sheets, nullptr, this, nullptr);
}

void RootView::setLandingFactory(ScreenFactory factory) {
    m_landingFactory = std::move(factory);
    m_built = false;
    refreshScreen();
}

void RootView::setWorkspaceFactory(ScreenFactory factory) {
    m_workspaceFactory = std::move(factory);
    // Forces a rebuild even though the wanted screen is unchanged. That holds for whichever screen
    // is showing: setting this factory while the landing is up builds the landing anew.
    m_built = false;
    refreshScreen();
}

void RootView::setWhatsNewFactory(WhatsNewFactory factory) {
    // Nothing is refreshed here: the sheet factories are read when a sheet is next built, and one
    // already presented stays as it is.
    m_whatsNewFactory = std::move(factory);
}

void RootView::setSearchPaletteFactory(SearchPaletteFactory factory) {
    m_searchFactory = std::move(factory);
}

void RootView::setApplyManifestFactory(ApplyManifestFactory factory) {
    m_applyFactory = std::move(factory);
}

void RootView::setAboutFactory(AboutFactory factory) {
    m_aboutFactory = std::move(factory);
}

RootView::SelectAction RootView::selectAction(ClusterSession& session) {
    // The returned action can outlive the session, for instance if its cluster closes while the
    // palette is up; a pick then does nothing.
    QPointer<ClusterSession> guard(&session);
    return [guard](const ResourceRef& ref, const K8sObject& object) {
        if (!guard) return;
        openPickedObject(*guard, ref, object);
    };
}

void RootView::refreshScreen() {
    const Screen wanted =
        m_state.openContexts().empty() || m_state.showingPicker() ? Screen::landing : Screen::workspace;
    // Opening a second context with the workspace showing still wants the workspace, so the screen
    // and what it holds are kept. Raising the picker with contexts open does switch to the
    // landing.
    if (m_built && wanted == m_screen) return;
    m_built = true;
    m_screen = wanted;
    // The change may come from a click inside the screen that goes (a tab's close control,
    // a card): it is hidden now and deleted once control is back in the event loop.
    for (QWidget* going : {m_screenWidget.data(), m_backdrop.data()}) {
        if (!going) continue;
        going->hide();
        going->deleteLater();
    }
    // The old widgets live until their deferred deletion, so the pointers are cleared by hand.
    // Without a factory for the new screen, the old one would otherwise be shown again below.
    m_screenWidget = nullptr;
    m_backdrop = nullptr;
    if (wanted == Screen::landing) m_backdrop = new AuroraBackground(1.0, this);
    else m_backdrop = new StaticAuroraBackground(this);
    m_backdrop->setObjectName(wanted == Screen::landing ? QStringLiteral("LandingBackdrop")
                                                        : QStringLiteral("WorkspaceBackdrop"));
    const ScreenFactory& factory = wanted == Screen::landing ? m_landingFactory : m_workspaceFactory;
    if (factory) {
        m_screenWidget = factory(m_state, *m_toasts);
        // Reparenting hides a widget and puts it on top of its siblings, hence the show() and
        // raiseOverlays() that follow.
        if (m_screenWidget) m_screenWidget->setParent(this);
    }
    m_backdrop->lower();
    m_backdrop->show();
    if (m_screenWidget) m_screenWidget->show();
    layoutChildren();
    raiseOverlays();
    // Comes last, so that listeners find the new screen in place and laid out.
    emit screenChanged();
}

void RootView::raiseOverlays() {
    m_sheets->raise();
    // Raised after the sheets, so toasts stay readable over an open sheet.
    m_toastLayer->raise();
}

void RootView::layoutChildren() {
    if (m_backdrop) m_backdrop->setGeometry(rect());
    if (m_screenWidget) m_screenWidget->setGeometry(rect());
}

void RootView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    layoutChildren();
}

void RootView::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The view is hidden and shown again when the tour is replayed; the check belongs to the first
    // showing alone.
    if (m_checkedWhatsNew) return;
    m_checkedWhatsNew = true;
    // Once the view is on screen: the release notes, if any, present over it.
    QTimer::singleShot(0, this, [this] { m_state.checkWhatsNew(); });
}

// Returns null when the factory is unset or what the sheet needs (an active session, a release
// entry) is absent; the callers decide what that means.
QWidget* RootView::buildSheet(Sheet kind) {
    QWidget* content = nullptr;
    ClusterSession* session = m_state.activeSession();
    switch (kind) {
    case Sheet::whatsNew:
        if (m_whatsNewFactory && m_state.whatsNew()) content = m_whatsNewFactory(*m_state.whatsNew());
        break;
    case Sheet::searchPalette:
        if (m_searchFactory && session) content = m_searchFactory(*session, selectAction(*session));
        break;
    case Sheet::applyManifest:
        if (m_applyFactory && session) content = m_applyFactory(*session, *m_toasts);
        break;
    case Sheet::about:
        if (m_aboutFactory) {
            QPointer<RootView> self(this);
            AboutActions actions{
                .onReplayOnboarding = [self] { if (self) emit self->replayOnboardingRequested(); },
                .onShowWhatsNew = [self] { if (self) self->m_whatsNewAfterAbout = true; },
            };
            content = m_aboutFactory(m_state, *m_toasts, std::move(actions));
        }
        break;
    }
    return content;
}

void RootView::refreshSheet(Sheet kind) {
    QPointer<QWidget>& slot = m_presented[index(kind)];
    bool wanted = false;
    switch (kind) {
    case Sheet::whatsNew: wanted = m_state.whatsNew().has_value(); break;
    case Sheet::searchPalette: wanted = m_state.showingSearchPalette(); break;
    case Sheet::applyManifest: wanted = m_state.showingApplyManifest(); break;
    case Sheet::about: return;
    }
    // Release notes are keyed by their version: another entry replaces the sheet.
    if (kind == Sheet::whatsNew && wanted && slot && m_presentedWhatsNew != m_state.whatsNew()->id()) {
        // Dismissing leads to lowerFlag(), which would clear the very entry about to be shown;
        // this flag holds it back. sheetDismissed() still empties the slot, which lets the block
        // below present the new entry.
        m_replacing = true;
        m_sheets->dismiss(slot);
        m_replacing = false;
    }
    if (wanted && !slot) {
        if (kind == Sheet::whatsNew) m_presentedWhatsNew = m_state.whatsNew()->id();
        QWidget* sheet = buildSheet(kind);
        // Release notes without their screen (not part of this build): no sheet; the request
        // stays until it is lowered. The palette and the apply sheet open empty instead.
        if (!sheet && kind == Sheet::whatsNew) return;
        if (!sheet) sheet = emptySheet();
        // Filled before presenting, so that a further refresh finds the slot taken and does not
        // open a second sheet.
        slot = sheet;
        m_sheets->present(sheet);
    } else if (!wanted && slot) {
        // The slot is left for sheetDismissed() to empty.
        m_sheets->dismiss(slot);
    }
}

void RootView::presentAbout() {
    QPointer<QWidget>& slot = m_presented[index(Sheet::about)];
    if (slot) return;
    // Drops a wish left over from an earlier About sheet.
    m_whatsNewAfterAbout = false;
    QWidget* sheet = buildSheet(Sheet::about);
    if (!sheet) return;
    slot = sheet;
    m_sheets->present(sheet);
}

void RootView::sheetDismissed(QWidget* sheet) {
    for (std::size_t i = 0; i < m_presented.size(); ++i) {
        if (m_presented[i] != sheet) continue;
        // Emptied before the flag is lowered: the state's change signal can lead back into
        // refreshSheet(), which then finds neither a wanted sheet nor a slot and stops. A sheet
        // that someone else presented matches no slot and changes no flag.
        m_presented[i] = nullptr;
        lowerFlag(static_cast<Sheet>(i));
    }
}

void RootView::lowerFlag(Sheet kind) {
    switch (kind) {
    case Sheet::whatsNew:
        if (!m_replacing) m_state.setWhatsNew(std::nullopt);
        break;
    case Sheet::searchPalette: m_state.setShowingSearchPalette(false); break;
    case Sheet::applyManifest: m_state.setShowingApplyManifest(false); break;
    case Sheet::about:
        if (m_whatsNewAfterAbout) {
            m_whatsNewAfterAbout = false;
            // Setting the entry takes the ordinary route through whatsNewChanged and
            // refreshSheet(). If the current version has no entry, nothing opens.
            if (auto entry = WhatsNewEntry::entryForVersion(currentVersion())) m_state.setWhatsNew(std::move(entry));
        }
        break;
    }
}

} // namespace tolvik
