#include "app/shell/TolvikApp.h"

#include "app/shell/BenchProbe.h"
#include "app/common/DesktopPreferences.h"
#include "app/shell/FirstFrame.h"
#include "app/shell/MainWindow.h"
#include "app/shell/RootView.h"
#include "app/shell/Screens.h"
#include "app/common/WindowOps.h"
#include "app/state/LanguageSettings.h"
#include "app/state/WhatsNew.h"
#include "infra/ChildProcesses.h"
#include "kube/auth/ClientIdentity.h"
#include "ui-kit/Brand.h"
#include "ui-kit/DarkLook.h"
#include "ui-kit/EntranceHold.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/Motion.h"
#include "ui-kit/PandelKit.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>


static void initAppResources() { Q_INIT_RESOURCE(app); }

namespace tolvik {

namespace {

const QString iconPath = QStringLiteral(":/AppIcon.svg");

// How long the close waits, at most, for the ends of the child processes its tasks leave.
constexpr std::chrono::seconds childReapLimit{3};

} // namespace

std::optional<Updater::Options> TolvikApp::defaultUpdater() {
    const auto feed = Updater::buildFeed();
    if (!feed) return std::nullopt;
    return Updater::Options{.feed = *feed};
}

QImage TolvikApp::appIcon(int size) {
    initAppResources();
    // The sizes the app draws are kept as PNGs rendered from the SVG when it was built.
    const QImage kept = KitPaint::readPng(QStringLiteral(":/AppIcon-%1.png").arg(size));
    if (kept.size() == QSize(size, size))
        return kept.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QSvgRenderer renderer(iconPath);
    if (!renderer.isValid()) return {};
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

TolvikApp::TolvikApp(QApplication& app) : TolvikApp(app, Options{}) {}

void TolvikApp::nameApplication() {
    QCoreApplication::setApplicationName(PrefsStore::applicationName());
    QCoreApplication::setOrganizationName(PrefsStore::applicationName());
    QCoreApplication::setApplicationVersion(currentVersion());
}

TolvikApp::TolvikApp(QApplication& app, Options options) : QObject(&app) {
    nameApplication();
    QApplication::setQuitOnLastWindowClosed(true);
    QApplication::setDesktopFileName(QStringLiteral("dev.tolvik.Kube"));

    // The window's icon is set once the first frame is out (handing it to the display
    // server costs more than the frame's own widgets).
    std::optional<QImage> logo;
    if (QImage icon = appIcon(256); !icon.isNull()) logo = std::move(icon);
    // The desktop's settings come first, so the first frame already honours reduce motion
    // whenever it can be read at once.
    m_desktop = std::make_unique<DesktopPreferences>(std::move(options.desktop));
    connect(m_desktop.get(), &DesktopPreferences::reduceMotionChanged, this, [](bool on) { ReduceMotion::setEnabled(on); });
    m_desktop->refresh();
    ReduceMotion::setEnabled(m_desktop->reduceMotion());
    WindowOps::system().followDesktop(m_desktop.get());
    connect(&app, &QGuiApplication::applicationStateChanged, m_desktop.get(), [desktop = m_desktop.get()](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive) desktop->refresh();
    });

    const PrefsStore prefs = options.environment.prefs;
    PandelKit::configure(prefs, logo, QStringLiteral("shippingbox.fill"), AccentTheme::violet);
    applyDarkLook(app);

    m_language = std::make_unique<LanguageSettings>();
    options.environment.holdBackgroundWork = true; // until the first frame is out
    // A click on a cluster card soon after the start is likely: the tool lookup (a login
    // shell, seconds of CPU with some profiles) waits for its first list, or this long.
    options.environment.detectionIdleDelay = std::chrono::seconds(3);
    m_state = std::make_unique<AppState>(std::move(options.environment));
    if (options.updater) m_updater = std::make_unique<Updater>(std::move(*options.updater));
    m_window = std::make_unique<MainWindow>(*m_state, m_updater.get(), prefs);
    installScreens(*m_window, *m_language, m_updater.get());
    connect(&app, &QCoreApplication::aboutToQuit, this, &TolvikApp::shutdown);
}

TolvikApp::~TolvikApp() {
    releaseEntrances(); // the next screens of the process do not wait for a frame of this window
    m_window.reset();
    m_updater.reset();
    m_state.reset();
    WindowOps::system().followDesktop(nullptr);
    m_desktop.reset();
    // The tasks are cancelled and their processes killed; the event loop that would reap
    // them may not run again (the app's own exec has returned by now).
    reapChildProcesses(childReapLimit);
    shutdown();
}

void TolvikApp::start() {
    if (!m_holdingEntrances) {
        m_holdingEntrances = true;
        EntranceHold::hold();
    }
    // Watching before the benchmark's probe: the probe, filtering last, sees the paint first
    // and reports the frame before what the frame starts runs.
    FirstFrame::after(m_window.get(), [this] { firstFrameShown(); });
    BenchProbe::installFromEnvironment(&m_window->rootView());
    // Centred on its screen; a window manager may place it otherwise.
    if (const QScreen* screen = m_window->screen()) {
        const QRect area = screen->availableGeometry();
        QRect frame(QPoint(0, 0), m_window->size());
        frame.moveCenter(area.center());
        m_window->move(std::max(frame.left(), area.left()), std::max(frame.top(), area.top()));
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void TolvikApp::firstFrameShown() {
    if (const std::optional<QImage> icon = Brand::logo()) QApplication::setWindowIcon(QIcon(QPixmap::fromImage(*icon)));
    releaseEntrances();
    m_state->startBackgroundWork();
    if (m_updater) m_updater->checkInBackground();
}

void TolvikApp::releaseEntrances() {
    if (!std::exchange(m_holdingEntrances, false)) return;
    EntranceHold::release();
}

void TolvikApp::shutdown() {
    PKCS12Identity::cleanup();
}

} // namespace tolvik
