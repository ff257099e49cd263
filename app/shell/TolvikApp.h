// TolvikApp: the app itself: sets up the application, builds the state and the window,
// and cleans up at quit.
//
// Over an existing QApplication, in this order: names and icon of the application, the
// kit's configuration (namespace "tolvik", the app icon as logo, "shippingbox.fill",
// violet), the dark look, the language setting (puts the stored language in effect),
// then AppState (loads the kubeconfig; its pings and tool detections held), the updater when
// the build names a feed, and the one window. start() shows the window. Its first frame
// comes first: the screens' entrances wait for it before they start, and the pings, the
// tool detections and the updater's check start once it is out. At quit the process's
// client identities are dropped. When the app object goes, its tasks are cancelled with
// what owns them, and the child processes they leave are killed, waited for (a few
// seconds at most) and deleted.
//
// The desktop's reduce-motion and title-bar settings (DesktopPreferences) are read at the
// start and again each time the application becomes active; reduce motion goes to the
// kit, the title-bar setting to the real WindowOps.
//
// Benchmarks that run the app as a process ask it through the environment to report its
// first frame, or to take their input and report each answer's frame (see BenchProbe).
//
//   QApplication qapp(argc, argv);
//   TolvikApp app(qapp);
//   app.start();
//   return QApplication::exec();
#pragma once

#include "app/state/Updater.h"
#include "app/state/AppState.h"
#include "infra/DesktopSettings.h"
#include "infra/PrefsStore.h"

#include <QObject>

#include <memory>
#include <optional>

class QApplication;
class QIcon;
class QImage;

namespace tolvik {

class DesktopPreferences;
class LanguageSettings;
class MainWindow;

class TolvikApp : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The state's settings, clock and cluster access; its store also holds the kit's
        // theme and "onboarded".
        AppState::Environment environment;
        // The updater's settings; none: no updater. By default the build's feed, if any.
        std::optional<Updater::Options> updater = defaultUpdater();
        // Where the desktop's own settings are read.
        DesktopSettings::Sources desktop = DesktopSettings::system();
    };

    explicit TolvikApp(QApplication& app);
    TolvikApp(QApplication& app, Options options);
    ~TolvikApp() override;

    [[nodiscard]] AppState& state() const { return *m_state; }
    [[nodiscard]] MainWindow& window() const { return *m_window; }
    [[nodiscard]] LanguageSettings& language() const { return *m_language; }
    [[nodiscard]] Updater* updater() const { return m_updater.get(); }
    [[nodiscard]] DesktopPreferences& desktop() const { return *m_desktop; }

    // Names the application ("Tolvik" as organisation and application) and gives its
    // version. The constructor does it first; main() does it before anything else, so that
    // whatever reads the names (settings, standard paths) sees them from the start.
    static void nameApplication();

    // Shows the window; its first frame starts the rest (see above).
    void start();
    // Drops the process's client identities; runs at quit (and again, harmlessly, later).
    static void shutdown();

    // The application icon, from the app's resources (null when they lack it).
    [[nodiscard]] static QImage appIcon(int size);
    [[nodiscard]] static std::optional<Updater::Options> defaultUpdater();

private:
    // Runs once the window's first frame is out.
    void firstFrameShown();
    void releaseEntrances();

    std::unique_ptr<DesktopPreferences> m_desktop;
    std::unique_ptr<LanguageSettings> m_language;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<Updater> m_updater;
    std::unique_ptr<MainWindow> m_window;
    bool m_holdingEntrances = false;
};

} // namespace tolvik
