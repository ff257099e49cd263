// The desktop's reduce-motion and title-bar settings: where each comes from, how its values
// read, and how the app keeps them: read at start and on activation, the double click
// acting on the last value read.
#include "app/common/DesktopPreferences.h"

#include "app/shell/MainWindow.h"
#include "app/common/TitlebarProxy.h"
#include "app/shell/TolvikApp.h"
#include "app/common/WindowOps.h"
#include "tests/app/shell/ShellFixture.h"
#include "tests/support/FakeDesktopSettings.h"
#include "tests/support/OwnProgram.h"
#include "tests/support/RunTask.h"
#include "ui-kit/Aurora.h"
#include "ui-kit/Motion.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::test;

namespace {

const QString animationsKey = QStringLiteral("org.gnome.desktop.interface enable-animations");
const QString titlebarKey = QStringLiteral("org.gnome.desktop.wm.preferences action-double-click-titlebar");

// TolvikApp also sets reduce motion from the desktop: the test process gets it back off.
struct KeepsNamesAndMotion : KeepsApplicationNames {
    ~KeepsNamesAndMotion() { ReduceMotion::setEnabled(false); }
};

} // namespace

TEST(DesktopReduceMotion, ReadFromTheVariableTheKdeFactorOrGnome) {
    struct Case {
        const char* name;
        std::optional<QString> variable;
        std::optional<QString> currentDesktop;
        QByteArray kdeglobals;
        std::optional<QString> gnome;
        bool reduce;
        bool asksGnome;
    };
    const Case cases[] = {
        {"nothing set", std::nullopt, std::nullopt, "", std::nullopt, false, true},
        {"GNOME animations off", std::nullopt, QStringLiteral("GNOME"), "", QStringLiteral("false\n"), true, true},
        {"GNOME animations on", std::nullopt, QStringLiteral("GNOME"), "[KDE]\nAnimationDurationFactor=0\n",
         QStringLiteral("true\n"), false, true},
        {"KDE factor 0", std::nullopt, QStringLiteral("KDE"), "[KDE]\nAnimationDurationFactor=0\n",
         QStringLiteral("true\n"), true, false},
        {"KDE factor 0.0", std::nullopt, QStringLiteral("KDE"), "[KDE]\nAnimationDurationFactor=0.0\n", std::nullopt, true,
         false},
        {"KDE factor slowed", std::nullopt, QStringLiteral("KDE"), "[KDE]\nAnimationDurationFactor=0.5\n", std::nullopt,
         false, false},
        {"KDE factor unreadable", std::nullopt, QStringLiteral("KDE"), "[KDE]\nAnimationDurationFactor=none\n",
         std::nullopt, false, false},
        {"no gsettings: the KDE file", std::nullopt, QStringLiteral("X-Cinnamon"), "[KDE]\nAnimationDurationFactor=0\n",
         std::nullopt, true, true},
        {"forced on", QStringLiteral("1"), QStringLiteral("GNOME"), "", QStringLiteral("true\n"), true, false},
        {"forced off", QStringLiteral("0"), QStringLiteral("KDE"), "[KDE]\nAnimationDurationFactor=0\n", std::nullopt,
         false, false},
        {"another value forces nothing", QStringLiteral("yes"), QStringLiteral("GNOME"), "", QStringLiteral("false\n"),
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDesktopSettings fake;
        if (c.variable) fake.environment[QStringLiteral("TOLVIK_REDUCE_MOTION")] = *c.variable;
        if (c.currentDesktop) fake.environment[QStringLiteral("XDG_CURRENT_DESKTOP")] = *c.currentDesktop;
        fake.writeConfig(QStringLiteral("kdeglobals"), c.kdeglobals);
        if (c.gnome) fake.gsettings[animationsKey] = *c.gnome;
        EXPECT_EQ(runTask(DesktopPreferences::readReduceMotion(DesktopSettings(fake.sources()), {})), c.reduce);
        EXPECT_EQ(fake.asked.contains(animationsKey), c.asksGnome);
    }
}

TEST(DesktopTitlebarDoubleClick, DesktopValuesInTheWordsOfWindowOps) {
    struct Case {
        const char* desktop;
        const char* value; // null: not set
        std::optional<QString> setting;
        DoubleClickAction action;
    };
    const Case cases[] = {
        {"GNOME", "'toggle-maximize'", QStringLiteral("Maximize"), DoubleClickAction::zoom},
        {"GNOME", "'toggle-maximize-vertically'", QStringLiteral("Maximize"), DoubleClickAction::zoom},
        {"GNOME", "'minimize'", QStringLiteral("Minimize"), DoubleClickAction::minimize},
        {"GNOME", "'none'", QStringLiteral("None"), DoubleClickAction::none},
        {"GNOME", "'toggle-shade'", QStringLiteral("toggle-shade"), DoubleClickAction::zoom},
        {"GNOME", nullptr, std::nullopt, DoubleClickAction::zoom},
        {"KDE", "Maximize", QStringLiteral("Maximize"), DoubleClickAction::zoom},
        {"KDE", "Maximize (vertical only)", QStringLiteral("Maximize"), DoubleClickAction::zoom},
        {"KDE", "Minimize", QStringLiteral("Minimize"), DoubleClickAction::minimize},
        {"KDE", "Nothing", QStringLiteral("None"), DoubleClickAction::none},
        {"KDE", "Shade", QStringLiteral("Shade"), DoubleClickAction::zoom},
        {"KDE", nullptr, std::nullopt, DoubleClickAction::zoom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.desktop) + " " + (c.value ? c.value : "(unset)"));
        FakeDesktopSettings fake;
        fake.environment[QStringLiteral("XDG_CURRENT_DESKTOP")] = QString::fromLatin1(c.desktop);
        if (c.value && QLatin1String(c.desktop) == QLatin1String("KDE")) {
            fake.writeConfig(QStringLiteral("kwinrc"), QByteArray("[Windows]\nTitlebarDoubleClickCommand=") + c.value + "\n");
        } else if (c.value) {
            fake.gsettings[titlebarKey] = QString::fromLatin1(c.value) + u'\n';
        }
        const std::optional<QString> setting =
            runTask(DesktopPreferences::readTitlebarDoubleClick(DesktopSettings(fake.sources()), {}));
        EXPECT_EQ(setting, c.setting);
        EXPECT_EQ(doubleClickAction(setting), c.action);
    }
}

TEST(DesktopPreferences, AnswersLandLaterAndOneReadRunsAtATime) {
    FakeDesktopSettings fake;
    fake.answers = std::make_shared<Gate>();
    fake.gsettings[animationsKey] = QStringLiteral("false\n");
    DesktopPreferences desktop(fake.sources());
    QSignalSpy changed(&desktop, &DesktopPreferences::reduceMotionChanged);
    desktop.refreshReduceMotion();
    desktop.refreshReduceMotion(); // the first read goes on
    EXPECT_EQ(fake.asked.size(), 1);
    EXPECT_FALSE(desktop.reduceMotion());
    fake.answers->open();
    EXPECT_TRUE(desktop.reduceMotion());
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).toBool(), true);
    desktop.refreshReduceMotion(); // the same answer again: no news
    EXPECT_EQ(fake.asked.size(), 2);
    EXPECT_EQ(changed.size(), 1);
}

TEST(DesktopPreferences, DestroyedWhileReadingEndsTheRead) {
    FakeDesktopSettings fake;
    fake.answers = std::make_shared<Gate>();
    auto desktop = std::make_unique<DesktopPreferences>(fake.sources());
    desktop->refresh();
    EXPECT_EQ(fake.answers->waiting(), 2u);
    desktop.reset();
    EXPECT_EQ(fake.answers->waiting(), 0u);
}

namespace {

// Acts on nothing, counts what the double click asks for; the setting is the real one.
class CountingOps final : public WindowOps {
public:
    void minimize(QWidget*) override { ++minimised; }
    void toggleZoom(QWidget*) override { ++zooms; }
    int minimised = 0, zooms = 0;
};

} // namespace

TEST(DesktopPreferences, ADoubleClickActsOnTheLastValueReadAndEachPressReadsAgain) {
    FakeDesktopSettings fake;
    fake.environment[QStringLiteral("XDG_CURRENT_DESKTOP")] = QStringLiteral("GNOME");
    fake.answers = std::make_shared<Gate>();
    DesktopPreferences desktop(fake.sources());
    CountingOps ops;
    ops.followDesktop(&desktop);
    WindowOps::Override use(ops);
    QWidget window;
    window.resize(400, 200);
    auto* bar = new QWidget(&window);
    bar->setGeometry(0, 0, 400, 40);
    new TitlebarProxy(bar);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Through the window, as the system sends it: press, release, then the second press as
    // the double click.
    QWindow* handle = window.windowHandle();
    const QPoint empty(100, 20);
    ASSERT_TRUE(qobject_cast<TitlebarProxy*>(bar->childAt(empty)));

    // Nothing read yet: the double click zooms at once, and its presses ask for the setting.
    fake.gsettings[titlebarKey] = QStringLiteral("'minimize'\n");
    QTest::mouseDClick(handle, Qt::LeftButton, {}, empty);
    EXPECT_EQ(ops.zooms, 1);
    EXPECT_EQ(fake.asked.count(titlebarKey), 1); // the read still running serves the second press
    fake.answers->open();
    EXPECT_EQ(desktop.titlebarDoubleClick(), QStringLiteral("Minimize"));
    QTest::mouseDClick(handle, Qt::LeftButton, {}, empty);
    EXPECT_EQ(ops.minimised, 1);
    EXPECT_EQ(ops.zooms, 1);
    ops.followDesktop(nullptr);
}

TEST(TolvikAppDesktop, ReduceMotionFollowsTheDesktopAtStartAndOnActivation) {
    if (!inProgramOfItsOwn()) return; // the app's end is its close, for good
    KeepsNamesAndMotion names;
    ShellCluster cluster;
    FakeDesktopSettings fake;
    fake.environment[QStringLiteral("XDG_CURRENT_DESKTOP")] = QStringLiteral("KDE");
    fake.writeConfig(QStringLiteral("kdeglobals"), "[KDE]\nAnimationDurationFactor=0\n");
    fake.writeConfig(QStringLiteral("kwinrc"), "[Windows]\nTitlebarDoubleClickCommand=Minimize\n");
    ReduceMotion::setEnabled(false);
    auto app = std::make_unique<TolvikApp>(
        *qApp, TolvikApp::Options{.environment = cluster.env(), .updater = std::nullopt, .desktop = fake.sources()});
    // Read before the window shows.
    EXPECT_TRUE(ReduceMotion::enabled());
    EXPECT_EQ(WindowOps::system().doubleClickSetting(), QStringLiteral("Minimize"));

    // The user turns animations back on; the app reads it once it is active again. The
    // state changes are told as the window system tells them, whatever other windows the
    // test program still has open.
    fake.writeConfig(QStringLiteral("kdeglobals"), "[KDE]\nAnimationDurationFactor=1\n");
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_TRUE(ReduceMotion::enabled());
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(QTest::qWaitFor([] { return !ReduceMotion::enabled(); }));

    app.reset();
    EXPECT_EQ(WindowOps::system().doubleClickSetting(), std::nullopt); // the app's settings went with it
}

// The desktop's answer lands after the app has become active again, and after the backdrop
// has looked at the setting: the backdrop still follows it, to stillness and back to motion.
TEST(TolvikAppDesktop, TheBackdropFollowsReduceMotionWhenTheAnswerLandsLate) {
    if (!inProgramOfItsOwn()) return; // the app's end is its close, for good
    KeepsNamesAndMotion names;
    ShellCluster cluster;
    FakeDesktopSettings fake;
    fake.environment[QStringLiteral("XDG_CURRENT_DESKTOP")] = QStringLiteral("GNOME");
    fake.gsettings[animationsKey] = QStringLiteral("false\n");
    fake.answers = std::make_shared<Gate>();
    ReduceMotion::setEnabled(false);
    auto app = std::make_unique<TolvikApp>(
        *qApp, TolvikApp::Options{.environment = cluster.env(), .updater = std::nullopt, .desktop = fake.sources()});
    auto* backdrop = app->window().findChild<AuroraBackground*>();
    ASSERT_NE(backdrop, nullptr);
    EXPECT_FALSE(backdrop->isStill()) << "nothing read yet";
    fake.answers->open();
    EXPECT_TRUE(ReduceMotion::enabled());
    EXPECT_TRUE(backdrop->isStill());

    // The user turns animations back on, then off again; each time the app, active again,
    // asks, and the answer comes after the backdrop has looked.
    const struct {
        QString printed;
        bool reduce;
    } answers[] = {{QStringLiteral("true\n"), false}, {QStringLiteral("false\n"), true}};
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.printed.toStdString());
        fake.answers->close();
        fake.gsettings[animationsKey] = answer.printed;
        emit qApp->applicationStateChanged(Qt::ApplicationInactive);
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
        ASSERT_EQ(fake.answers->waiting(), 2u) << "both settings are being read";
        EXPECT_EQ(backdrop->isStill(), !answer.reduce) << "as it was: no answer yet";
        fake.answers->open();
        EXPECT_EQ(ReduceMotion::enabled(), answer.reduce);
        EXPECT_EQ(backdrop->isStill(), answer.reduce);
    }
    app.reset();
}

TEST(TolvikAppDesktop, TheVariableForcesReduceMotionWithoutAskingTheDesktop) {
    if (!inProgramOfItsOwn()) return; // the app's end is its close, for good
    ShellCluster cluster;
    FakeDesktopSettings fake;
    fake.environment[QStringLiteral("TOLVIK_REDUCE_MOTION")] = QStringLiteral("1");
    fake.gsettings[animationsKey] = QStringLiteral("true\n");
    const QString organisation = QCoreApplication::organizationName(), application = QCoreApplication::applicationName();
    {
        TolvikApp app(*qApp, {.environment = cluster.env(), .updater = std::nullopt, .desktop = fake.sources()});
        EXPECT_TRUE(ReduceMotion::enabled());
        EXPECT_FALSE(fake.asked.contains(animationsKey));
    }
    ReduceMotion::setEnabled(false);
    QCoreApplication::setOrganizationName(organisation);
    QCoreApplication::setApplicationName(application);
}
