// MainWindow: the app's one window: frameless, 1360×860 at first, never smaller than
// 980×640. Closing it quits the app.
//
// Its content is the first-run tour until "tolvik.onboarded" is true (when the app has a
// tour), then the root view; the About card can switch back to the tour. Once the window
// shows, each switch is animated (RootSwitchTransition). The front screen's top
// row is the title bar; at its trailing end, above everything, sits the strip
// (WindowStrip) with the window buttons and the menu: About, "Check for Updates…" (enabled while the updater exists and can check),
// "Search Everything…" on Ctrl+K and "Apply Manifest…" (enabled while a cluster session
// is active). The window resizes from its edges and corners through WindowOps, except
// where a scroll bar's handle lies in an edge's band: a press there drags the handle. The
// platform's Quit key (QKeySequence::Quit, Ctrl+Q) closes the window as the close button
// does, the app's end included.
//
// Ctrl+K wins over a focused text field, but not over a widget whose dynamic property
// "tolvikTakesAllKeys" is true (the terminal): that widget gets the key. Ctrl+Q is the
// window's unless the focused widget claims it (the terminal does). While a sheet that
// holds the window is up (SheetHost::holdsWindow), the items that open screens are off.
//
// The window observes the state and the updater it is given; it owns neither.
//
//   MainWindow window(state, updater.get(), PrefsStore(QStringLiteral("tolvik")));
//   window.rootView().setLandingFactory(...);
//   window.setTourFactory(...);
//   window.show();
#pragma once

#include "app/state/Updater.h"
#include "infra/PrefsStore.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QAction;
class QMenu;

namespace tolvik {

class AppState;
class RootSwitchTransition;
class RootView;
class WindowStrip;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize defaultSize{1360, 860};
    static constexpr QSize minimumContentSize{980, 640};
    // The band along the window's edges that resizes it.
    static constexpr int resizeBorder = 6;

    // The first-run tour: calls `onDone` when the user finished it. The window owns it.
    using TourFactory = std::function<QWidget*(AppState&, std::function<void()> onDone)>;

    // `updater` is null when the build names no feed. `prefs` holds "onboarded".
    MainWindow(AppState& state, Updater* updater, PrefsStore prefs, QWidget* parent = nullptr);
    ~MainWindow() override;

    [[nodiscard]] AppState& appState() const { return m_state; }

    [[nodiscard]] RootView& rootView() const { return *m_root; }
    [[nodiscard]] WindowStrip& strip() const { return *m_strip; }
    [[nodiscard]] QMenu* menu() const { return m_menu; }
    [[nodiscard]] QAction* aboutAction() const { return m_about; }
    [[nodiscard]] QAction* checkForUpdatesAction() const { return m_checkUpdates; }
    [[nodiscard]] QAction* searchEverythingAction() const { return m_search; }
    [[nodiscard]] QAction* applyManifestAction() const { return m_apply; }

    // Sets the tour and shows it now when the tour is not done yet.
    void setTourFactory(TourFactory factory);
    [[nodiscard]] bool isShowingTour() const { return m_tour != nullptr; }
    [[nodiscard]] QWidget* tour() const { return m_tour; }
    // The change between the tour and the root view, while it runs and after.
    [[nodiscard]] RootSwitchTransition& rootSwitch() const { return *m_switch; }
    [[nodiscard]] bool onboarded() const;

    // "Search Everything…": the search palette while a cluster is active and the picker is
    // not asked for; otherwise the picker, with its filter focused.
    static void searchEverything(AppState& state);

    // Whether `focus` (or a widget it lies in) takes every key, Ctrl+K included.
    [[nodiscard]] static bool takesAllKeys(const QWidget* focus);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void retranslate();
    void refreshMenu();
    void showRootSwitch();
    void setOnboarded(bool on);
    void showUpdateResult(const Updater::Result& result, bool userInitiated);
    bool handleEdgeResize(QEvent* event);
    // The edges a left press at `pos` resizes from: none on a scroll bar's handle along one
    // edge (a corner always resizes), none while maximised or full screen.
    [[nodiscard]] Qt::Edges edgesAt(QPoint pos) const;
    void setEdgeCursor(Qt::Edges edges);
    // Puts the strip at the trailing end of the front screen's title row, above everything.
    void placeStrip();

    AppState& m_state;
    QPointer<Updater> m_updater;
    PrefsStore m_prefs;
    RootView* m_root;        // child
    WindowStrip* m_strip;    // child
    QMenu* m_menu;           // child
    QAction* m_about;        // child
    QAction* m_checkUpdates; // child
    QAction* m_search;       // child
    QAction* m_apply;        // child
    QAction* m_quit;         // child: the Quit key, not in the menu
    RootSwitchTransition* m_switch; // child
    TourFactory m_tourFactory;
    QPointer<QWidget> m_tour;
    Qt::Edges m_cursorEdges;
};

} // namespace tolvik
