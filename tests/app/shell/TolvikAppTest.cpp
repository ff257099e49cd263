// The app's set-up: kit, icon, window, updater presence, the one settings file, and the cleanup at quit.
#include "app/shell/TolvikApp.h"
#include "app/onboarding/OnboardingView.h"

#include "app/landing/TolvikMascot.h"
#include "app/shell/MainWindow.h"
#include "app/common/WindowStrip.h"
#include "app/state/LanguageSettings.h"
#include "infra/ChildProcesses.h"
#include "kube/auth/ClientIdentity.h"
#include "kube/auth/TLSDelegate.h"
#include "sim/pki/CertFactory.h"
#include "tests/app/shell/ShellFixture.h"
#include "tests/app/state/PingWait.h"
#include "tests/support/ManualClock.h"
#include "tests/support/OwnProgram.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestScripts.h"
#include "ui-kit/Brand.h"
#include "ui-kit/Components.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QIcon>
#include <QPainter>
#include <QProxyStyle>
#include <QSettings>
#include <QStyle>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvik;
using namespace tolvik::test;

namespace {

// Every file below `folder`, relative to it.
QStringList filesBelow(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) files << QDir(folder).relativeFilePath(it.next());
    return files;
}

// The app's environment over its own settings store, with the shell's fake clusters.
AppState::Environment ownSettings(const ShellCluster& cluster) {
    AppState::Environment env = cluster.env();
    env.prefs = PrefsStore(QStringLiteral("tolvik"));
    return env;
}

// Notes the first paint of a window's widgets, and what the cascades in it look like then.
class FirstPaintRecorder : public QObject {
public:
    FirstPaintRecorder(QWidget& window, std::vector<std::string>& order) : m_window(window), m_order(order) {
        qApp->installEventFilter(this);
    }
    ~FirstPaintRecorder() override { qApp->removeEventFilter(this); }
    int entrancesUnderWay = 0; // cascades on screen at the first paint that had left their start
    bool iconAtFirstPaint = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() != QEvent::Paint || m_seen || !widget || widget->window() != &m_window) return false;
        m_seen = true;
        m_order.push_back("paint");
        iconAtFirstPaint = !QApplication::windowIcon().isNull();
        for (const CascadeModifier* c : m_window.findChildren<CascadeModifier*>()) {
            if (c->isVisible() && c->progress() > 0) ++entrancesUnderWay;
        }
        return false;
    }

private:
    QWidget& m_window;
    std::vector<std::string>& m_order;
    bool m_seen = false;
};

// A named pipe that stand-in tools read from: each blocks until the gate opens, which its
// end does at the latest (a tool still waiting then reads the end of the pipe and exits).
class FifoGate {
public:
    explicit FifoGate(QString path) : m_path(std::move(path)) { ::mkfifo(QFile::encodeName(m_path).constData(), 0600); }
    ~FifoGate() {
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    }
    FifoGate(const FifoGate&) = delete;
    FifoGate& operator=(const FifoGate&) = delete;
    [[nodiscard]] const QString& path() const { return m_path; }

private:
    QString m_path;
};

// A stand-in tool that notes its process id in `pids` and then waits on `gate`.
QString writeWaitingTool(const QString& path, const QString& pids, const FifoGate& gate) {
    return writeScript(path, "echo $$ >> '" + pids.toUtf8() + "'\nread line < '" + gate.path().toUtf8() + "'\n");
}

// Counts the frames of a command runner's task that have not ended yet.
QCoro::Task<std::optional<QString>> countedRun(DesktopSettings::CommandRunner run, std::shared_ptr<int> frames,
                                               QString program, QStringList arguments, CancelToken token) {
    ++*frames;
    struct Ends {
        std::shared_ptr<int> frames;
        ~Ends() { --*frames; }
    } const ends{frames};
    co_return co_await run(std::move(program), std::move(arguments), std::move(token));
}

} // namespace

// The app closes while its desktop reads (`gsettings`) and its tool lookup (the login shell)
// still wait on their processes: the tasks end with it, their processes are killed and
// reaped, and nothing of them is left for an event loop that will not run again.
TEST(TolvikApp, ClosingEndsTheTasksAndReapsTheirProcesses) {
    if (!inProgramOfItsOwn()) return; // the app's end is its close, for good
    KeepsApplicationNames names;
    ShellCluster cluster;
    QTemporaryDir tools;
    const FifoGate gate(tools.filePath(QStringLiteral("gate")));
    const QString desktopPids = tools.filePath(QStringLiteral("gsettings.pids"));
    const QString shellPids = tools.filePath(QStringLiteral("shell.pids"));
    writeWaitingTool(tools.filePath(QStringLiteral("gsettings")), desktopPids, gate);
    const QString shell = writeWaitingTool(tools.filePath(QStringLiteral("login-shell")), shellPids, gate);
    ScopedEnv path("PATH", tools.path().toUtf8() + ":" + qgetenv("PATH"));

    auto frames = std::make_shared<int>(0);
    DesktopSettings::Sources desktop{
        .environment = [](const QString&) -> std::optional<QString> { return std::nullopt; },
        .configHome = tools.path(),
        .run = [real = DesktopSettings::processRunner(std::chrono::hours(1)), frames](
                   QString program, QStringList arguments, CancelToken token) {
            return countedRun(real, frames, std::move(program), std::move(arguments), std::move(token));
        },
    };
    AppState::Environment env = cluster.env();
    auto clock = std::make_shared<ManualClock>();
    env.clock = clock;
    env.detector = {shell, {}};
    const int processesBefore = childProcessCount();

    auto app = std::make_unique<TolvikApp>(
        *qApp, TolvikApp::Options{.environment = env, .updater = std::nullopt, .desktop = std::move(desktop)});
    app->start();
    // The tool lookup waits for the background work, then for a quiet moment on the clock.
    ASSERT_TRUE(waitUntil([&] { return !app->state().isHoldingBackgroundWork(); }));
    clock->advance(std::chrono::seconds(3));
    // Both desktop reads (reduce motion, the title bar) and the lookup have their tools running.
    ASSERT_TRUE(waitUntil([&] { return readPids(desktopPids).size() == 2 && readPids(shellPids).size() == 1; }));
    EXPECT_EQ(*frames, 2);

    app.reset();

    EXPECT_EQ(*frames, 0) << "the reads' tasks have ended";
    for (const qint64 pid : readPids(desktopPids) + readPids(shellPids)) {
        EXPECT_TRUE(processGone(pid)) << pid << " is killed and reaped";
    }
    EXPECT_LE(childProcessCount(), processesBefore) << "their processes are deleted";
}

// The Quit key closes the window as its close button does: the window takes its close
// event and goes, and with it the last window; that ends the app's event loop, and the app's
// end then ends its tasks and reaps their processes (above).
TEST(TolvikApp, TheQuitKeyClosesTheWindowAsItsCloseButtonDoes) {
    if (!inProgramOfItsOwn()) return; // the app's end is its close, for good
    struct CloseSeen final : QObject {
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Close) ++closes;
            return false;
        }
        int closes = 0;
    };
    struct Way {
        const char* what;
        std::function<void(MainWindow&)> close;
    };
    const Way ways[] = {
        {"the close button", [](MainWindow& w) { QTest::mouseClick(w.strip().closeButton(), Qt::LeftButton); }},
        {"the Quit key", [](MainWindow& w) { QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        KeepsApplicationNames names;
        ShellCluster cluster;
        auto app = std::make_unique<TolvikApp>(*qApp, TolvikApp::Options{.environment = cluster.env(), .updater = std::nullopt});
        EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
        app->start();
        MainWindow& window = app->window();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        CloseSeen seen;
        window.installEventFilter(&seen);
        way.close(window);
        ASSERT_TRUE(waitUntil([&] { return seen.closes == 1 && !window.isVisible(); }));
        window.removeEventFilter(&seen);
    }
}

// The first frame comes first: the pings and tool detections start once it is out, and the
// screen's entrances are at their start in it and play after it.
TEST(TolvikApp, TheFirstFrameIsOutBeforePingsDetectionsAndEntrancesStart) {
    if (!inProgramOfItsOwn()) return; // the app's end is its close, for good
    KeepsApplicationNames names;
    ShellCluster cluster;
    std::vector<std::string> order;
    AppState::Environment env = cluster.env();
    env.makeApi = [&order](const ResolvedContext&, const AuthResolver&) -> std::shared_ptr<ClusterApi> {
        order.push_back("probe");
        return std::make_shared<FakeClusterApi>();
    };
    QApplication::setWindowIcon(QIcon());
    TolvikApp app(*qApp, {.environment = env, .updater = std::nullopt});
    EXPECT_TRUE(app.state().isHoldingBackgroundWork());
    EXPECT_TRUE(app.state().isDetectingAIProviders());
    QObject::connect(&app.state(), &AppState::backgroundWorkStarted, &app, [&order] { order.push_back("started"); });
    FirstPaintRecorder recorder(app.window(), order);
    app.start();
    ASSERT_TRUE(waitUntil([&] { return everyContextPinged(app.state()); }));
    // The probes may start inside the release, before its signal, when nothing they need
    // is left to load (as after other tests in this process).
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front(), "paint");
    std::vector<std::string> after(order.begin() + 1, order.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, (std::vector<std::string>{"probe", "probe", "started"}));
    EXPECT_EQ(recorder.entrancesUnderWay, 0);
    EXPECT_FALSE(recorder.iconAtFirstPaint) << "the window's icon waits for the first frame";
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    const QList<CascadeModifier*> cascades = app.window().findChildren<CascadeModifier*>();
    ASSERT_FALSE(cascades.isEmpty());
    for (const CascadeModifier* c : cascades) {
        if (!c->isVisible()) continue;
        EXPECT_TRUE(waitUntil([c] { return !c->isPlaying(); })) << "each entrance plays to its end";
    }
    ASSERT_TRUE(waitUntil([&] { return !app.state().isDetectingAIProviders(); }));
}

TEST(TolvikApp, ConfiguresTheKitAndBuildsOneWindow) {
    if (!inProgramOfItsOwn()) return; // the app's end is its close, for good
    KeepsApplicationNames names;
    ShellCluster cluster;
    QApplication::setWindowIcon(QIcon());
    auto app = std::make_unique<TolvikApp>(*qApp, TolvikApp::Options{.environment = cluster.env(), .updater = std::nullopt});
    EXPECT_FALSE(TolvikApp::appIcon(64).isNull());
    EXPECT_EQ(Brand::fallbackSymbol(), QStringLiteral("shippingbox.fill"));
    EXPECT_EQ(Brand::theme(), AccentTheme::violet);
    EXPECT_TRUE(Brand::logo().has_value());
    // Fusion, under the kit's drawing of menus, pop-up lists and tooltips.
    const auto* kitStyle = qobject_cast<const QProxyStyle*>(QApplication::style());
    ASSERT_NE(kitStyle, nullptr);
    EXPECT_EQ(kitStyle->baseStyle()->name().toLower(), QStringLiteral("fusion"));
    // The kubeconfig is loaded before the window is built.
    EXPECT_EQ(app->state().availableContexts().size(), 2u);
    EXPECT_EQ(app->updater(), nullptr);
    EXPECT_FALSE(app->window().checkForUpdatesAction()->isEnabled());
    app->start();
    EXPECT_TRUE(app->window().isVisible());
    EXPECT_EQ(app->window().size(), QSize(1360, 860));
    EXPECT_TRUE(waitUntil([] { return !QApplication::windowIcon().isNull(); })) << "once the first frame is out";
    app.reset();
}

// The icon the app draws at 256 (the kit's logo, the window's icon) and the mascot's at 512
// come from PNGs rendered at build time: they are the SVG drawn at that size.
TEST(TolvikApp, TheKeptIconsAreTheSvgAtTheirSize) {
    const std::optional<QImage>& mascot = TolvikMascot::appIcon();
    ASSERT_TRUE(mascot.has_value());
    for (const auto& [size, kept] : {std::pair{256, TolvikApp::appIcon(256)}, std::pair{512, *mascot}}) {
        SCOPED_TRACE(size);
        ASSERT_EQ(kept.size(), QSize(size, size));
        QImage drawn(size, size, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        {
            QPainter p(&drawn);
            p.setRenderHint(QPainter::Antialiasing);
            QSvgRenderer(QStringLiteral(TOLVIK_SOURCE_DIR "/resources/AppIcon.svg")).render(&p);
        }
        const QImage k = kept.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        int worst = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const QRgb a = k.pixel(x, y), b = drawn.pixel(x, y);
                for (int d : {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b), qAlpha(a) - qAlpha(b)})
                    worst = std::max(worst, std::abs(d));
            }
        EXPECT_LE(worst, 2);
    }
}

TEST(TolvikApp, UpdaterOnlyWithAFeed) {
    if (!inProgramOfItsOwn()) return; // the app's end is its close, for good
    KeepsApplicationNames names;
    ShellCluster cluster;
    TolvikApp app(*qApp, {.environment = cluster.env(),
                          .updater = Updater::Options{.feed = QUrl(QStringLiteral("https://127.0.0.1:1/feed.json"))}});
    ASSERT_NE(app.updater(), nullptr);
    EXPECT_TRUE(app.window().checkForUpdatesAction()->isEnabled());
}

TEST(TolvikApp, QuitClearsTheIdentityStore) {
    const auto ca = pki::CertFactory::makeCA("identity-ca");
    const auto client = pki::CertFactory::issue(ca, {.commonName = "alice", .serverAuth = false, .clientAuth = true});
    const auto identity = TLSDelegate::makeClientIdentity(QByteArray::fromStdString(client.certPem),
                                                          QByteArray::fromStdString(client.keyPem));
    ASSERT_TRUE(identity.has_value());
    ASSERT_GT(PKCS12Identity::identityCount(), 0u);
    TolvikApp::shutdown();
    EXPECT_EQ(PKCS12Identity::identityCount(), 0u);
}

// The stores are built before and after the app names itself (the state's store comes with
// the options); all of them must use one file, named after the app.
TEST(TolvikApp, KeepsEverySettingInOneFileNamedAfterTheApp) {
    if (!inProgramOfItsOwn()) return; // the app's end is its close, for good
    KeepsApplicationNames names;
    EnglishAfter english;
    QTemporaryDir config;
    ScopedEnv folder("XDG_CONFIG_HOME", config.path().toUtf8()); // the user's config folder
    ShellCluster cluster;
    {
        auto app = std::make_unique<TolvikApp>(*qApp, TolvikApp::Options{.environment = ownSettings(cluster), .updater = std::nullopt});
        EXPECT_TRUE(app->window().isShowingTour());
        // The real tour, finished from its last page as a user does.
        auto* tour = app->window().findChild<OnboardingView*>();
        ASSERT_NE(tour, nullptr);
        tour->skip();
        tour->primary();
        EXPECT_FALSE(app->window().isShowingTour());
        app->state().togglePin(ShellCluster::context(app->state(), QStringLiteral("dev")));
        app->language().setLanguage(AppLanguage::pt);
    }

    EXPECT_EQ(filesBelow(config.path()), QStringList{QStringLiteral("Tolvik/Tolvik.conf")});
    EXPECT_EQ(PrefsStore::settingsFilePath(), config.filePath(QStringLiteral("Tolvik/Tolvik.conf")));
    QSettings file(config.filePath(QStringLiteral("Tolvik/Tolvik.conf")), QSettings::IniFormat);
    EXPECT_EQ(file.value(QStringLiteral("tolvik.onboarded")).toString(), QStringLiteral("true"));
    EXPECT_EQ(file.value(QStringLiteral("tolvik.pinned.dev")).toString(), QStringLiteral("true"));
    EXPECT_EQ(file.value(QStringLiteral("tolvik.language")).toString(), QStringLiteral("pt"));

    // The next start reads them back: no tour, the pin kept.
    auto again = std::make_unique<TolvikApp>(*qApp, TolvikApp::Options{.environment = ownSettings(cluster), .updater = std::nullopt});
    EXPECT_FALSE(again->window().isShowingTour());
    EXPECT_TRUE(again->state().pinned().contains(QStringLiteral("dev")));
    EXPECT_EQ(again->language().language(), AppLanguage::pt);
}
