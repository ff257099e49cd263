// The shell in the screen gallery: the window with its strip over the root view (stand-in
// screens and sheets, as the real ones come from their own folders), a toast and a sheet,
// at the default and the minimum size, and the menu in each language.
#include "app/onboarding/OnboardingView.h"
#include "app/shell/MainWindow.h"
#include "app/shell/RootSwitchTransition.h"
#include "app/shell/RootView.h"
#include "app/shell/Screens.h"
#include "app/state/LanguageSettings.h"
#include "app/common/WindowStrip.h"
#include "tests/app/shell/ShellFixture.h"
#include "tests/support/Gallery.h"
#include "tests/support/ManualKitClock.h"
#include "ui-kit/DarkLook.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/Sheet.h"
#include "ui-kit/Toast.h"

#include <QApplication>
#include <QLabel>
#include <QSettings>
#include <QMenu>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::test;
using namespace std::chrono_literals;

namespace {

// The label comes back without a parent, so whoever receives it has to adopt it, as the layout in
// standInSheet does.
QLabel* standIn(const QString& text, TextStyle style = TextStyle::title2) {
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(KitFonts::style(style));
    label->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.85); background: transparent;"));
    return label;
}

QWidget* standInSheet() {
    auto* sheet = new QWidget;
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(28, 24, 28, 24);
    column->addWidget(standIn(QStringLiteral("Sheet"), TextStyle::title3));
    column->addWidget(standIn(QStringLiteral("stand-in content"), TextStyle::body));
    sheet->setFixedSize(520, 300);
    return sheet;
}

// Each test gets one AppState, and every window it makes runs over that state. What one window
// leaves open or switched on is there for the next unless the test resets it.
class ShellGallery : public KitClockFixture {
protected:
    void SetUp() override {
        KitClockFixture::SetUp();
        applyDarkLook(*qApp);
        cluster.prefs.set(QStringLiteral("lastSeenVersion"), currentVersion());
    }
    // The language is set for the whole process, so English goes back before the next test runs.
    void TearDown() override {
        L10n::setLanguage("en", "");
        KitClockFixture::TearDown();
    }
    std::unique_ptr<MainWindow> window() {
        auto w = std::make_unique<MainWindow>(state, nullptr, cluster.prefs);
        w->rootView().setLandingFactory([](AppState&, ToastCenter&) { return standIn(QStringLiteral("Landing screen")); });
        w->rootView().setWorkspaceFactory([](AppState&, ToastCenter&) { return standIn(QStringLiteral("Workspace")); });
        w->rootView().setApplyManifestFactory([](ClusterSession&, ToastCenter&) { return standInSheet(); });
        w->show();
        return w;
    }
    // Moves the manual clock on by 1.5 s in one step, without real waiting, then runs the events
    // this left queued.
    void settle() {
        clock().advance(1500ms);
        QCoreApplication::processEvents();
    }

    // Declared before state, which is built from its env(). Destruction runs the other way, so the
    // state goes before the settings, the KUBECONFIG override and the folder.
    ShellCluster cluster;
    AppState state{cluster.env()};
};

} // namespace

TEST_F(ShellGallery, WindowWithToastAndSheet) {
    // A null language means two things: the shot is in English and it has no toast, so its toast
    // kind is ignored. The fourth row names success and still shows none.
    struct Shot {
        const char* name;
        QSize size;
        bool open;
        bool sheet;
        ToastCenter::Kind toast;
        const char* language;
    };
    const Shot shots[] = {
        {"shell-landing-toast-1360x860-en.png", {1360, 860}, false, false, ToastCenter::Kind::info, "en"},
        {"shell-workspace-sheet-toast-1360x860-es.png", {1360, 860}, true, true, ToastCenter::Kind::error, "es"},
        {"shell-workspace-sheet-toast-980x640-pt.png", {980, 640}, true, true, ToastCenter::Kind::success, "pt"},
        {"shell-landing-980x640-en.png", {980, 640}, false, false, ToastCenter::Kind::success, nullptr},
        // The apply sheet asked for while no cluster is active: an empty panel.
        {"shell-landing-empty-sheet-1360x860-en.png", {1360, 860}, false, true, ToastCenter::Kind::info, nullptr},
        {"shell-landing-empty-sheet-980x640-en.png", {980, 640}, false, true, ToastCenter::Kind::info, nullptr},
    };
    for (const Shot& s : shots) {
        SCOPED_TRACE(s.name);
        L10n::setLanguage(s.language ? s.language : "en", "");
        // Made after the language is set, so texts the window takes while it is built are already
        // in that language.
        auto w = window();
        w->resize(s.size);
        // The cluster opens before the sheet is asked for, because the sheet's factory needs a
        // ClusterSession.
        if (s.open) state.openContext(ShellCluster::context(state, QStringLiteral("dev")));
        if (s.sheet) state.setShowingApplyManifest(true);
        if (s.language) {
            ToastCenter& toasts = w->rootView().toasts();
            switch (s.toast) {
            case ToastCenter::Kind::info: toasts.info(l10n("Search Everything…")); break;
            case ToastCenter::Kind::error: toasts.error(QStringLiteral("apiserver returned 409: conflict")); break;
            case ToastCenter::Kind::success: toasts.success(l10n("Scaled %@ to %d", QStringLiteral("web"), 3)); break;
            }
        }
        settle();
        EXPECT_TRUE(saveGalleryShot(*w, QString::fromUtf8(s.name)));
        // The state outlives this window, so both settings are undone here. With "dev" left open
        // by the third shot, the fourth would not start from the landing screen. A failed EXPECT
        // above still reaches these lines.
        if (s.open) state.closeContext(QStringLiteral("dev"));
        state.setShowingApplyManifest(false);
    }
}

TEST_F(ShellGallery, MenuInEachLanguage) {
    auto w = window();
    state.openContext(ShellCluster::context(state, QStringLiteral("dev")));
    for (const char* language : {"en", "es", "pt"}) {
        L10n::setLanguage(language, "");
        // sendEvent delivers at once, so the window has handled the change before its menu is
        // fetched.
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(w.get(), &change);
        QMenu* menu = w->menu();
        // The menu is pictured without being popped up, so the steps of opening are done by hand:
        // the signal for whatever fills it, then polish, then the size, which depends on the
        // polished style.
        emit menu->aboutToShow();
        menu->ensurePolished();
        menu->adjustSize();
        EXPECT_TRUE(saveGalleryShot(*menu, QStringLiteral("shell-menu-%1.png").arg(QString::fromUtf8(language))));
    }
}

// The tour giving way to the landing screen, a moment in: the real screens, both painted.
TEST_F(ShellGallery, TourGivingWayToTheLandingScreen) {
    struct Shot {
        const char* language;
        QSize size;
    };
    const Shot shots[] = {{"en", {1360, 860}}, {"es", {980, 640}}, {"pt", {1360, 860}}};
    LanguageSettings language(std::make_shared<QSettings>(cluster.dir.filePath(QStringLiteral("lang.ini")), QSettings::IniFormat),
                              [] { return QStringList{QStringLiteral("en")}; });
    for (const Shot& s : shots) {
        SCOPED_TRACE(s.language);
        L10n::setLanguage(s.language, "");
        // Written before each window is built, so every round starts on the tour whatever the
        // round before stored.
        cluster.prefs.set(QStringLiteral("onboarded"), false);
        MainWindow w(state, nullptr, cluster.prefs);
        installScreens(w, language, nullptr);
        w.resize(s.size);
        w.show();
        auto* tour = qobject_cast<OnboardingView*>(w.tour());
        ASSERT_TRUE(tour);
        tour->goTo(OnboardingView::lastStep);
        // Lets the move to the last step finish, so the switch checked below is the one primary()
        // starts.
        settle();
        tour->primary(); // "Suit up"
        ASSERT_TRUE(w.rootSwitch().isRunning());
        // A short step instead of settle(), which would run the switch to its end. The clock is
        // manual, so each run pictures the same moment, 120 ms in.
        clock().advance(120ms);
        EXPECT_TRUE(saveGalleryShot(w, QStringLiteral("shell-tour-to-landing-%1x%2-%3.png")
                                           .arg(s.size.width())
                                           .arg(s.size.height())
                                           .arg(QString::fromUtf8(s.language))));
        settle();
        EXPECT_FALSE(w.rootSwitch().isRunning());
    }
}
