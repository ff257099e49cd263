#include "app/shell/MainWindow.h"

#include "app/shell/RootSwitchTransition.h"
#include "app/shell/RootView.h"
#include "app/common/WindowOps.h"
#include "app/common/WindowStrip.h"
#include "app/state/AppState.h"
#include "ui-kit/CachedLayer.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/Sheet.h"
#include "ui-kit/ThinScrollBar.h"
#include "ui-kit/Toast.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWindow>

namespace tolvik {

namespace {
const QString onboardedKey = QStringLiteral("onboarded");
const QKeySequence searchShortcut(Qt::CTRL | Qt::Key_K);

// The platform's Quit key; where the platform names none (the offscreen and minimal
// platforms), Ctrl+Q, the one the Linux desktops name.
QList<QKeySequence> quitKeys() {
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Quit);
    if (keys.isEmpty()) keys.append(QKeySequence(Qt::CTRL | Qt::Key_Q));
    return keys;
}

bool isSearchShortcut(const QKeyEvent& e) {
    return e.key() == Qt::Key_K && (e.modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
}

Qt::CursorShape cursorFor(Qt::Edges edges) {
    const bool h = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool v = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (h && v) {
        const bool falling = bool(edges & Qt::LeftEdge) == bool(edges & Qt::TopEdge);
        return falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    }
    return h ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}
} // namespace

MainWindow::MainWindow(AppState& state, Updater* updater, PrefsStore prefs, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      m_state(state),
      m_updater(updater),
      m_prefs(std::move(prefs)),
      m_root(new RootView(state, this)),
      m_strip(new WindowStrip(this)),
      m_menu(new QMenu(this)),
      m_about(new QAction(this)),
      m_checkUpdates(new QAction(this)),
      m_search(new QAction(this)),
      m_apply(new QAction(this)),
      m_quit(new QAction(this)),
      m_switch(new RootSwitchTransition(this)) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Tolvik"));
    setMinimumSize(minimumContentSize);
    resize(defaultSize);

    m_search->setShortcut(searchShortcut);
    m_search->setShortcutContext(Qt::WindowShortcut);
    addAction(m_search); // the shortcut works while the menu is closed
    m_menu->addAction(m_about);
    m_menu->addAction(m_checkUpdates);
    m_menu->addSeparator();
    m_menu->addAction(m_search);
    m_menu->addAction(m_apply);
    m_strip->setMenu(m_menu);
    // The platform's Quit key closes the window as its close button does, which ends the app.
    // A focused text field does not claim the key; the terminal does (it sends every control
    // key to the pod) and keeps it.
    m_quit->setShortcuts(quitKeys());
    m_quit->setShortcutContext(Qt::WindowShortcut);
    addAction(m_quit);
    // Over the landing's moving backdrop the window buttons are redrawn as one image.
    CachedLayer::install(m_strip);

    connect(m_about, &QAction::triggered, this, [this] { m_root->presentAbout(); });
    connect(m_checkUpdates, &QAction::triggered, this, [this] {
        if (m_updater && m_updater->canCheckForUpdates()) m_updater->checkForUpdates();
    });
    connect(m_search, &QAction::triggered, this, [this] { searchEverything(m_state); });
    connect(m_apply, &QAction::triggered, this, [this] {
        if (m_state.activeSession()) m_state.setShowingApplyManifest(true);
    });
    connect(m_quit, &QAction::triggered, this, [this] { WindowOps::current().close(this); });
    connect(m_menu, &QMenu::aboutToShow, this, &MainWindow::refreshMenu);
    connect(&m_state, &AppState::selectedContextChanged, this, &MainWindow::refreshMenu);
    connect(&m_state, &AppState::sessionsChanged, this, &MainWindow::refreshMenu);
    if (m_updater) {
        connect(m_updater, &Updater::canCheckChanged, this, &MainWindow::refreshMenu);
        connect(m_updater, &Updater::checkFinished, this, &MainWindow::showUpdateResult);
    }
    connect(m_root, &RootView::screenChanged, this, &MainWindow::placeStrip);
    connect(&m_root->sheets(), &SheetHost::countChanged, this, &MainWindow::refreshMenu);
    connect(m_root, &RootView::replayOnboardingRequested, this, [this] {
        setOnboarded(false);
        showRootSwitch();
    });

    qApp->installEventFilter(this);
    retranslate();
    showRootSwitch();
}

MainWindow::~MainWindow() {
    if (m_cursorEdges) QGuiApplication::restoreOverrideCursor();
}

bool MainWindow::onboarded() const {
    return m_prefs.boolValue(onboardedKey, false);
}

void MainWindow::setOnboarded(bool on) {
    m_prefs.set(onboardedKey, on);
}

void MainWindow::setTourFactory(TourFactory factory) {
    m_tourFactory = std::move(factory);
    showRootSwitch();
}

void MainWindow::showRootSwitch() {
    if (!onboarded() && m_tourFactory) {
        if (!m_tour) {
            QPointer<MainWindow> self(this);
            QWidget* tour = m_tourFactory(m_state, [self] {
                if (!self) return;
                self->setOnboarded(true);
                self->showRootSwitch();
            });
            if (tour) {
                tour->setParent(this);
                tour->setGeometry(rect());
                m_tour = tour;
                // The root view gives way to the tour, which comes scaling down from 1.01.
                m_switch->start({m_root, RootSwitchTransition::Look::fade},
                                {tour, RootSwitchTransition::Look::fadeAndScale});
            }
        }
        if (m_tour) {
            placeStrip();
            refreshMenu();
            return;
        }
    }
    m_root->setGeometry(rect());
    if (m_tour) {
        // The tour leaves growing to 1.01 while the root view fades in.
        QWidget* tour = m_tour;
        m_tour = nullptr;
        m_switch->start({tour, RootSwitchTransition::Look::fadeAndScale, /*discard=*/true},
                        {m_root, RootSwitchTransition::Look::fade});
    } else {
        m_root->show();
    }
    placeStrip();
    refreshMenu();
}

void MainWindow::searchEverything(AppState& state) {
    if (state.activeSession() && !state.showingPicker()) {
        state.setShowingSearchPalette(true);
        return;
    }
    state.setShowingPicker(true);
    state.setFocusPickerSearch(true);
}

bool MainWindow::takesAllKeys(const QWidget* focus) {
    for (const QWidget* w = focus; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if (w->property("tolvikTakesAllKeys").toBool()) return true;
    }
    return false;
}

void MainWindow::refreshMenu() {
    // A sheet that holds the window (an action awaiting approval) keeps every other screen
    // from opening over it, through the menu or its shortcuts.
    const bool held = m_root->sheets().holdsWindow();
    m_about->setEnabled(!isShowingTour() && !held);
    m_checkUpdates->setEnabled(m_updater && m_updater->canCheckForUpdates());
    m_search->setEnabled(!held);
    m_apply->setEnabled(m_state.activeSession() != nullptr && !held);
}

void MainWindow::retranslate() {
    m_about->setText(l10n("About Tolvik Kube"));
    m_checkUpdates->setText(l10n("Check for Updates…"));
    m_search->setText(l10n("Search Everything…"));
    m_apply->setText(l10n("Apply Manifest…"));
}

void MainWindow::showUpdateResult(const Updater::Result& result, bool userInitiated) {
    ToastCenter& toasts = m_root->toasts();
    switch (result.outcome) {
    case Updater::Result::Outcome::updateAvailable:
        toasts.info(l10n("Tolvik Kube %@ is available.", result.version));
        break;
    case Updater::Result::Outcome::upToDate:
        if (userInitiated) toasts.info(l10n("Tolvik Kube is up to date."));
        break;
    case Updater::Result::Outcome::failed:
        // The check at start stays quiet when the feed cannot be read.
        if (userInitiated) toasts.error(result.error);
        break;
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == this && isSearchShortcut(*key)) {
            // Accepting keeps the key for the widget; ignoring lets the shortcut fire
            // instead of a text field's own Ctrl+K.
            if (takesAllKeys(widget)) key->accept();
            else key->ignore();
            return true;
        }
        return false;
    }
    if (watched == windowHandle()) return handleEdgeResize(event);
    return false;
}

bool MainWindow::handleEdgeResize(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->buttons() != Qt::NoButton) return false;
        setEdgeCursor(edgesAt(e->position().toPoint()));
        return false;
    }
    case QEvent::Enter:
        // The pointer came back (from outside, or from a popup that closed) with no move.
        setEdgeCursor(edgesAt(static_cast<QEnterEvent*>(event)->position().toPoint()));
        return false;
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton) return false;
        const Qt::Edges edges = edgesAt(e->position().toPoint());
        if (!edges) return false;
        WindowOps::current().startResize(this, edges, e->globalPosition());
        return true;
    }
    case QEvent::Leave:
        setEdgeCursor({});
        return false;
    default:
        return false;
    }
}

Qt::Edges MainWindow::edgesAt(QPoint pos) const {
    if (isMaximized() || isFullScreen()) return {};
    const Qt::Edges edges = resizeEdges(pos, size(), resizeBorder);
    const bool corner = (edges & (Qt::LeftEdge | Qt::RightEdge)) && (edges & (Qt::TopEdge | Qt::BottomEdge));
    if (!edges || corner) return edges;
    // Along one edge, a scroll bar's handle lying in the band is the scroll bar's: the band
    // beside it (at least the bar's outer margin) still resizes.
    for (QWidget* w = childAt(pos); w && w != this; w = w->parentWidget()) {
        if (const auto* bar = qobject_cast<const QScrollBar*>(w)) {
            if (scrollBarHandleRect(bar).contains(bar->mapFrom(this, pos))) return {};
            break;
        }
    }
    return edges;
}

void MainWindow::setEdgeCursor(Qt::Edges edges) {
    if (edges == m_cursorEdges) return;
    if (m_cursorEdges) QGuiApplication::restoreOverrideCursor();
    m_cursorEdges = edges;
    if (edges) QGuiApplication::setOverrideCursor(cursorFor(edges));
}

void MainWindow::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) retranslate();
    if (e->type() == QEvent::WindowStateChange) m_strip->zoomButton()->update();
    QWidget::changeEvent(e);
}

void MainWindow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    m_root->setGeometry(rect());
    if (m_tour) m_tour->setGeometry(rect());
    if (QWidget* leaving = m_switch->outgoing()) leaving->setGeometry(rect());
    placeStrip();
}

void MainWindow::placeStrip() {
    const QWidget* front = m_tour ? m_tour.data() : m_root->screenWidget();
    m_strip->setGeometry(width() - WindowStrip::width, 0, WindowStrip::width, titleRowHeight(front));
    m_strip->raise();
}

} // namespace tolvik
