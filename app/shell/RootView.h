// RootView: the content of the window once the first-run tour is done.
//
// It shows one of two screens with its backdrop, read from AppState alone: the landing
// screen over the animated aurora while no cluster is open or the picker is asked for,
// else the workspace over the still aurora. Switching discards the screen that goes (its
// view state with it), hidden at once and deleted once control is back in the event loop;
// tabs and sessions live in AppState and stay. The screens come
// from factories the app sets; without one the backdrop shows alone.
//
// It owns the window's toast centre, with the toast overlay kept above everything, and
// the window's sheet host. It presents the What's New sheet while AppState holds an
// entry, the search palette and the apply-manifest sheet while their flags are up, each
// built anew on every presentation (the last two as an empty sheet while no session is
// active or their screen is missing; release notes without their screen show nothing),
// and clears the entry or flag when the sheet leaves by any means. It also presents the About card on request; when the card asked for the
// release notes, they follow once it has closed. The release-note check runs the first
// time the view comes on screen, never again.
//
//   RootView root(state);
//   root.setLandingFactory([](AppState& s, ToastCenter& t) { return new ClusterPickerView(s, t); });
//   root.setSearchPaletteFactory([](ClusterSession& s, RootView::SelectAction select) { ... });
#pragma once

#include "app/common/AboutActions.h"
#include "app/state/WhatsNew.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>

namespace tolvik {

class AppState;
class ClusterSession;
class K8sObject;
struct ResourceRef;
class SheetHost;
class ToastCenter;
class ToastOverlay;

class RootView : public QWidget {
    Q_OBJECT
public:
    enum class Screen { landing, workspace };
    enum class Sheet { whatsNew, searchPalette, applyManifest, about };

    // A screen: the landing screen or the workspace, built over the app's state and the
    // window's toast centre. The root view takes ownership.
    using ScreenFactory = std::function<QWidget*(AppState&, ToastCenter&)>;
    // What the search palette calls with a chosen result (then it dismisses itself).
    using SelectAction = std::function<void(const ResourceRef&, const K8sObject&)>;
    using WhatsNewFactory = std::function<QWidget*(const WhatsNewEntry&)>;
    using SearchPaletteFactory = std::function<QWidget*(ClusterSession&, SelectAction)>;
    using ApplyManifestFactory = std::function<QWidget*(ClusterSession&, ToastCenter&)>;
    using AboutActions = tolvik::AboutActions;
    using AboutFactory = std::function<QWidget*(AppState&, ToastCenter&, AboutActions)>;

    explicit RootView(AppState& state, QWidget* parent = nullptr);
    ~RootView() override;

    void setLandingFactory(ScreenFactory factory);
    void setWorkspaceFactory(ScreenFactory factory);
    void setWhatsNewFactory(WhatsNewFactory factory);
    void setSearchPaletteFactory(SearchPaletteFactory factory);
    void setApplyManifestFactory(ApplyManifestFactory factory);
    void setAboutFactory(AboutFactory factory);

    [[nodiscard]] Screen screen() const { return m_screen; }
    // The screen in front (null without a factory) and its backdrop.
    [[nodiscard]] QWidget* screenWidget() const { return m_screenWidget; }
    [[nodiscard]] QWidget* backdrop() const { return m_backdrop; }
    [[nodiscard]] ToastCenter& toasts() const { return *m_toasts; }
    [[nodiscard]] SheetHost& sheets() const { return *m_sheets; }
    // The presented sheet of a kind, or null.
    [[nodiscard]] QWidget* presented(Sheet kind) const { return m_presented[index(kind)]; }

    // Shows the About card (nothing when it is already up).
    void presentAbout();

    // The select action for palettes built over `session`: selects the object's kind and
    // then the object (moving a namespace filter that would hide it), so the detail pane
    // opens for it.
    [[nodiscard]] static SelectAction selectAction(ClusterSession& session);

signals:
    // The About card asked to replay the first-run tour.
    void replayOnboardingRequested();
    // Another screen (or none) came to the front.
    void screenChanged();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    static constexpr std::size_t index(Sheet kind) { return static_cast<std::size_t>(kind); }
    void refreshScreen();
    void refreshSheet(Sheet kind);
    void sheetDismissed(QWidget* sheet);
    // What a sheet's going means for the state: its flag lowered (the release notes cleared).
    void lowerFlag(Sheet kind);
    void layoutChildren();
    void raiseOverlays();
    [[nodiscard]] QWidget* buildSheet(Sheet kind);

    AppState& m_state;
    ToastCenter* m_toasts;       // child
    SheetHost* m_sheets;         // child
    ToastOverlay* m_toastLayer;  // child
    Screen m_screen = Screen::landing;
    bool m_built = false;
    QPointer<QWidget> m_backdrop;
    QPointer<QWidget> m_screenWidget;
    bool m_checkedWhatsNew = false;
    bool m_whatsNewAfterAbout = false;
    QString m_presentedWhatsNew;  // the version of the presented release notes
    bool m_replacing = false;     // a sheet leaves to make room for a newer one of its kind

    ScreenFactory m_landingFactory;
    ScreenFactory m_workspaceFactory;
    WhatsNewFactory m_whatsNewFactory;
    SearchPaletteFactory m_searchFactory;
    ApplyManifestFactory m_applyFactory;
    AboutFactory m_aboutFactory;
    std::array<QPointer<QWidget>, 4> m_presented;
};

} // namespace tolvik
