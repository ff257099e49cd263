// The desktop's settings: KDE config files, gsettings output, the tool run as a process
// with its time limit, and which desktop answers.
#include "infra/DesktopSettings.h"

#include "tests/support/FakeDesktopSettings.h"
#include "tests/support/RunTask.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestScripts.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace tolvik;
using namespace tolvik::test;

TEST(KdeConfigValue, FindsTheKeyInItsGroupOnly) {
    struct Case {
        const char* name;
        QByteArray text;
        std::optional<QString> value;
    };
    // Two outcomes must stay apart: std::nullopt means the group has no such key, while an empty
    // QString means the key is there with nothing after its equals sign. Qt treats null and empty
    // strings as equal, so QString() stands for either form of empty text. A bracketed suffix
    // counts as a flag only when it starts with a dollar sign: [$i] is ignored, [de] makes it a
    // different key.
    const Case cases[] = {
        {"plain", "[KDE]\nAnimationDurationFactor=0\n", QStringLiteral("0")},
        {"blanks around", "  [KDE]  \r\n  AnimationDurationFactor =  0.5 \r\n", QStringLiteral("0.5")},
        {"other group", "[General]\nAnimationDurationFactor=0\n[KDE]\nSingleClick=false\n", std::nullopt},
        {"nested group is another group", "[KDE][Sub]\nAnimationDurationFactor=0\n", std::nullopt},
        {"flags on group and key", "[KDE][$i]\nAnimationDurationFactor[$i]=0\n", QStringLiteral("0")},
        {"a localised key is another key", "[KDE]\nAnimationDurationFactor[de]=0\n", std::nullopt},
        {"the last entry wins", "[KDE]\nAnimationDurationFactor=1\nAnimationDurationFactor=0\n", QStringLiteral("0")},
        {"comments and junk", "# [KDE]\n[KDE]\n#AnimationDurationFactor=0\nno equals sign\n=0\n", std::nullopt},
        {"empty value", "[KDE]\nAnimationDurationFactor=\n", QString()},
        {"group reopened later", "[KDE]\nA=1\n[Other]\n[KDE]\nAnimationDurationFactor=0.25\n", QStringLiteral("0.25")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tolvik::detail::kdeConfigValue(c.text, QStringLiteral("KDE"), QStringLiteral("AnimationDurationFactor")),
                  c.value);
    }
}

TEST(PrintedGSettingsValue, QuotesComeOffStrings) {
    // Only a matching pair of outer quotes is removed: the apostrophe inside "it's" stays, and so
    // does a lone opening quote. A pair of quotes with nothing between is an empty value, whereas
    // a blank line is no value at all.
    const std::pair<QString, std::optional<QString>> cases[] = {
        {QStringLiteral("'toggle-maximize'\n"), QStringLiteral("toggle-maximize")},
        {QStringLiteral("\"it's\"\n"), QStringLiteral("it's")},
        {QStringLiteral("false\n"), QStringLiteral("false")},
        {QStringLiteral("''\n"), QString()},
        {QStringLiteral("'unbalanced\n"), QStringLiteral("'unbalanced")},
        {QStringLiteral("\n"), std::nullopt},
    };
    for (const auto& [printed, value] : cases) EXPECT_EQ(tolvik::detail::printedGSettingsValue(printed), value) << printed.toStdString();
}

TEST(DesktopSettingsRead, TheSessionsDesktopAnswersFirst) {
    const DesktopSettings::KdeKey kde{QStringLiteral("kwinrc"), QStringLiteral("Windows"),
                                      QStringLiteral("TitlebarDoubleClickCommand")};
    const DesktopSettings::GnomeKey gnome{QStringLiteral("org.gnome.desktop.wm.preferences"),
                                          QStringLiteral("action-double-click-titlebar")};
    // The fake files its gsettings answers, and the questions it was asked, under the schema and
    // key joined by one space.
    const QString gnomeKey = gnome.schema + u' ' + gnome.key;
    using Source = DesktopSettings::Value::Source;
    struct Case {
        const char* name;
        std::optional<QString> currentDesktop;
        std::optional<QString> gnomeOutput;
        QByteArray kwinrc;
        std::optional<DesktopSettings::Value> value;
        // Whether gsettings was consulted at all. In a KDE session it must not be, even when the
        // KDE file lacks the key and gsettings would have had an answer.
        bool asksGnome;
    };
    // KDE is recognised as one entry of the colon-separated desktop list, in either case: both
    // "ubuntu:KDE" and "kde" count. In the other sessions here gsettings is asked first, and the
    // KDE file is used only when gsettings gives nothing.
    const Case cases[] = {
        {"GNOME answers", QStringLiteral("GNOME"), QStringLiteral("'minimize'\n"), "[Windows]\nTitlebarDoubleClickCommand=Shade\n",
         DesktopSettings::Value{Source::gnome, QStringLiteral("minimize")}, true},
        {"no desktop named: GNOME's store still first", std::nullopt, QStringLiteral("'none'\n"), "",
         DesktopSettings::Value{Source::gnome, QStringLiteral("none")}, true},
        {"no gsettings answer: the KDE file", QStringLiteral("XFCE"), std::nullopt,
         "[Windows]\nTitlebarDoubleClickCommand=Minimize\n", DesktopSettings::Value{Source::kde, QStringLiteral("Minimize")}, true},
        {"KDE session: its file alone", QStringLiteral("ubuntu:KDE"), QStringLiteral("'minimize'\n"),
         "[Windows]\nTitlebarDoubleClickCommand=Nothing\n", DesktopSettings::Value{Source::kde, QStringLiteral("Nothing")}, false},
        {"KDE session without the key", QStringLiteral("kde"), QStringLiteral("'minimize'\n"), "[Windows]\n", std::nullopt, false},
        {"nothing anywhere", QStringLiteral("GNOME"), std::nullopt, "", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDesktopSettings fake;
        // Without a value the variable is left out of the fake environment, which is not the same
        // as setting it to an empty text.
        if (c.currentDesktop) fake.environment[QStringLiteral("XDG_CURRENT_DESKTOP")] = *c.currentDesktop;
        if (c.gnomeOutput) fake.gsettings[gnomeKey] = *c.gnomeOutput;
        // Written even when the text is empty, so "nothing anywhere" meets a file without entries;
        // the missing file has its own test below.
        fake.writeConfig(QStringLiteral("kwinrc"), c.kwinrc);
        const DesktopSettings settings(fake.sources());
        EXPECT_EQ(runTask(settings.read(kde, gnome, {})), c.value);
        EXPECT_EQ(fake.asked.contains(gnomeKey), c.asksGnome);
    }
}

TEST(DesktopSettingsRead, AMissingConfigFolderOrFileIsNoValue) {
    DesktopSettings::Sources sources;
    // Only the config folder is given; the other sources keep their defaults, and with those the
    // gsettings question has to end without a value too.
    sources.configHome = QStringLiteral("/nonexistent/config");
    const DesktopSettings settings(sources);
    EXPECT_EQ(settings.kdeValue({QStringLiteral("kdeglobals"), QStringLiteral("KDE"), QStringLiteral("X")}), std::nullopt);
    EXPECT_EQ(runTask(settings.gnomeValue({QStringLiteral("a.b"), QStringLiteral("c")}, {})), std::nullopt);
}

TEST(DesktopSettingsSystem, ConfigHomeFollowsTheBaseDirectoryVariable) {
    // HOME is fixed so that the fallback path expected below does not depend on who runs the test.
    ScopedEnv home("HOME", QByteArray("/home/someone"));
    {
        ScopedEnv config("XDG_CONFIG_HOME", QByteArray("/elsewhere/config"));
        EXPECT_EQ(DesktopSettings::system().configHome, QStringLiteral("/elsewhere/config"));
    }
    // Unset and relative are handled alike: the base directory rules accept absolute paths only,
    // so both fall back to .config under HOME.
    for (const std::optional<QByteArray>& unusable : {std::optional<QByteArray>(), std::optional(QByteArray("relative/dir"))}) {
        ScopedEnv config("XDG_CONFIG_HOME", unusable);
        EXPECT_EQ(DesktopSettings::system().configHome, QStringLiteral("/home/someone/.config"));
    }
}

// The real runner over a stand-in `gsettings` on PATH.
struct ProcessRunnerTest : ::testing::Test {
    // Must stay declared before path: members are initialised in declaration order, and path reads
    // this folder's name.
    QTemporaryDir dir;
    // PATH holds this one folder, so a gsettings installed on the machine cannot answer. For the
    // same reason the scripts call sleep by its full path; echo is built into the shell.
    ScopedEnv path{"PATH", dir.path().toUtf8()};
    void tool(const QByteArray& body) { writeScript(dir.filePath(QStringLiteral("gsettings")), body); }
    // processRunner(limit) returns a callable, calling it gives the task, and runTask waits for
    // that task's result.
    std::optional<QString> run(std::chrono::milliseconds limit, CancelToken token = {}) {
        QStringList arguments{QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                              QStringLiteral("enable-animations")};
        return runTask(DesktopSettings::processRunner(limit)(QStringLiteral("gsettings"), arguments, std::move(token)));
    }
};

TEST_F(ProcessRunnerTest, GivesTheToolsOutput) {
    // The script answers only if the three arguments arrive in this order and exits with 2
    // otherwise, so the output also proves what was passed. The newline is still there in the
    // result: the runner hands over the raw text and leaves trimming to the parser.
    tool("[ \"$1 $2 $3\" = 'get org.gnome.desktop.interface enable-animations' ] || exit 2\necho false\n");
    EXPECT_EQ(run(20s), QStringLiteral("false\n"));
}

TEST_F(ProcessRunnerTest, NoAnswerWhenTheToolIsMissingFailsOrHangs) {
    EXPECT_EQ(run(20s), std::nullopt); // not on PATH
    // A schema the tool does not know: a message on the error stream and a non-zero exit. The text
    // must not be taken for an answer.
    tool("echo 'No such schema' >&2\nexit 1\n");
    EXPECT_EQ(run(20s), std::nullopt);
    // The limit ends the run: the task finishes without an answer.
    tool("exec /bin/sleep 60\n");
    // The script would sleep for 60 seconds, so with a limit of 50 ms only the limit can end this
    // run.
    EXPECT_EQ(run(50ms), std::nullopt);
}

TEST_F(ProcessRunnerTest, CancellingStopsTheRun) {
    // With exec, sleep takes over the shell's process, so stopping the tool stops the sleep as
    // well and leaves no child behind.
    tool("exec /bin/sleep 60\n");
    CancelSource source;
    QStringList arguments{QStringLiteral("get"), QStringLiteral("a"), QStringLiteral("b")};
    auto task = DesktopSettings::processRunner(20s)(QStringLiteral("gsettings"), arguments, source.token());
    // A zero timer fires only once the event loop runs, which is inside runTask below, so the
    // cancel comes after the task was created. Capturing source by reference is fine because it
    // outlives that wait.
    QTimer::singleShot(0, [&source] { source.cancel(); });
    // Cancelling is reported as an exception, unlike a failed or timed-out run, which gives an
    // empty optional.
    EXPECT_THROW(runTask(std::move(task)), CancellationError);
}
