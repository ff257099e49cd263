// AppState's stored settings: pins, release notes, AI tool settings and their detection.
#include "app/state/AppState.h"

#include "tests/app/state/FakeClusterApi.h"
#include "tests/support/QtMessageLog.h"
#include "tests/support/RunTask.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestScripts.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvik;

namespace {

// The body has to bring its own interpreter line, since it is written out unchanged.
void writeExecutable(const QString& path, const QByteArray& body) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(body);
    // Closing writes out the buffered text and gives up the write handle; Linux refuses to execute
    // a file that is still open for writing.
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Settings in a temporary file, a login shell that finds nothing, and a tools folder that
// holds only "claude".
struct Sandbox {
    // Declared first because the members below take their paths from it. It is also destroyed
    // last, after the settings that write into it.
    QTemporaryDir dir;
    std::shared_ptr<QSettings> settings =
        std::make_shared<QSettings>(dir.filePath("settings.ini"), QSettings::IniFormat);
    // Works on the same settings object that the tests hold, so they can seed values before an
    // AppState exists and read back what it stored.
    PrefsStore prefs{QStringLiteral("tolvik"), settings};
    // Names a file that does not exist until writeKubeconfig is called, so a plain sandbox has no
    // contexts and the user's own kubeconfig is not read.
    test::ScopedEnv kubeconfig{"KUBECONFIG", dir.filePath("kubeconfig").toUtf8()};

    Sandbox() {
        // Exit code 1 makes the detector turn to the folders, so the contents of bin decide what
        // is found.
        writeExecutable(dir.filePath("shell"), "#!/bin/sh\nexit 1\n");
        QDir(dir.path()).mkpath("bin");
        writeExecutable(dir.filePath("bin/claude"), "#!/bin/sh\n");
    }

    // The version matters only to the release notes tests; the others take the default.
    AppState::Environment env(QString version = QStringLiteral("0.3.0")) {
        AppState::Environment e;
        e.prefs = prefs;
        e.version = std::move(version);
        // The shell comes first, then the folders to search. With bin as the only folder, tools
        // installed on the machine cannot change the result.
        e.detector = {dir.filePath("shell"), {dir.filePath("bin")}};
        e.makeApi = test::factoryOf(std::make_shared<test::FakeClusterApi>());
        return e;
    }

    void writeKubeconfig(const QByteArray& text) const {
        QFile f(dir.filePath("kubeconfig"));
        // Truncating lets a test replace a longer kubeconfig with a shorter one without leaving
        // old text at the end. The file is closed on return, so a reload right after sees the full
        // text.
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text);
    }

    QJsonArray storedProviders() const {
        // A missing value becomes empty text and then an empty array, so callers check the size
        // before they index.
        return QJsonDocument::fromJson(prefs.string("aiProviders").value_or(QString()).toUtf8()).array();
    }
};

} // namespace

TEST(AppStateSettingsTest, DefaultToolsAreStoredWithTheirDetectedPaths) {
    Sandbox box;
    AppState state(box.env());
    QSignalSpy spy(&state, &AppState::aiProvidersChanged); // detections run in processes: none is back yet
    ASSERT_EQ(state.aiProviders(), AIProviderConfig::defaults());
    EXPECT_FALSE(box.prefs.string("aiProviders").has_value()); // loading stores nothing
    // One signal comes per applied detection, also for codex and opencode, which are not found;
    // waiting for three therefore means that the results are complete.
    ASSERT_TRUE(test::waitUntil([&] { return spy.size() == 3; }));
    const QJsonArray stored = box.storedProviders();
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored[0].toObject().value("resolvedPath").toString(), box.dir.filePath("bin/claude"));
    EXPECT_FALSE(stored[1].toObject().contains("resolvedPath"));
    EXPECT_FALSE(stored[2].toObject().contains("resolvedPath"));
    // Finding a tool does not switch it on: claude has a path by now and is still disabled.
    for (const auto& v : stored) EXPECT_FALSE(v.toObject().value("enabled").toBool());
}

// Going away mid-detection kills the detecting shell; it is deleted once reaped, never
// killed again and waited for in a destructor.
TEST(AppStateSettingsTest, DestroyedMidDetectionItsShellsAreReapedWithoutWaiting) {
    Sandbox box;
    const QString pids = box.dir.filePath("pids");
    // With exec, sleep takes over the process whose id was just written, so that id belongs to the
    // very process that must go away. Without it, sleep would be a child with another id.
    test::writeScript(box.dir.filePath("shell"), "echo $$ >> \"$(dirname \"$0\")/pids\"\nexec sleep 3600\n");
    // Set up before the state, so that messages printed while the state is being destroyed are
    // caught as well.
    test::QtMessageLog log;
    auto state = std::make_unique<AppState>(box.env());
    // The id must be in the file before the state goes; otherwise the loop below would have no
    // process to check.
    ASSERT_TRUE(test::waitUntil([&] { return test::readPids(pids).size() == 1; })) << "one shell for every tool";
    state.reset();
    for (const qint64 pid : test::readPids(pids)) EXPECT_TRUE(test::waitUntil([&] { return test::processGone(pid); }));
    // Qt prints this warning when a QProcess object is deleted while its process is still running.
    EXPECT_FALSE(log.contains("QProcess: Destroyed while process"));
}

TEST(AppStateSettingsTest, AStoredListIsKeptAsItIs) {
    Sandbox box;
    box.prefs.set("aiProviders",
                  QStringLiteral(R"([{"id":"claude","enabled":true,"resolvedPath":"/gone/claude","extraArgs":["-x"]}])"));
    box.settings->sync();
    QFile::remove(box.dir.filePath("bin/claude")); // uninstalled since
    AppState state(box.env());
    ASSERT_EQ(state.aiProviders().size(), 1);
    // Every detection has been applied, the other tools' too (they are not in the list).
    ASSERT_TRUE(test::waitUntil([&] { return !state.isDetectingAIProviders(); }));
    // The stored path is not trusted over a fresh detection: claude is found nowhere, so
    // /gone/claude is cleared.
    EXPECT_FALSE(state.aiProviders()[0].resolvedPath.has_value());
    // Only the path changes; the switch and the extra argument stay as the user stored them.
    EXPECT_EQ(state.aiProviders(), (QList<AIProviderConfig>{{"claude", true, std::nullopt, {"-x"}}}));
    // The tools missing from the stored list are not added to it, though they were looked up.
    EXPECT_EQ(box.storedProviders().size(), 1);

    // Read after the detections, so it already holds the cleared path and a later difference can
    // only come from the two calls below.
    const QString before = box.prefs.string("aiProviders").value();
    state.toggleProvider(AIProviderKind::codex); // not in the list: nothing changes, nothing stored
    state.applyDetection(AIProviderStatus::found("/x/codex"), AIProviderKind::codex);
    EXPECT_EQ(box.prefs.string("aiProviders").value(), before);
    // Claude was stored as enabled, so one toggle turns it off, in memory and in the stored list.
    state.toggleProvider(AIProviderKind::claude);
    EXPECT_FALSE(state.aiProviders()[0].enabled);
    EXPECT_FALSE(box.storedProviders()[0].toObject().value("enabled").toBool());
    // A status of checking is not an answer and gives the entry no path.
    state.applyDetection(AIProviderStatus::checking(), AIProviderKind::claude);
    EXPECT_FALSE(state.aiProviders()[0].resolvedPath.has_value());
}

TEST(AppStateSettingsTest, UndecodableSettingsFallBackToTheDefaults) {
    Sandbox box;
    // The entry lacks extraArgs, which makes the whole list undecodable. It says enabled, while
    // the default is disabled, so the last check proves that no part of it was used.
    box.prefs.set("aiProviders", QStringLiteral(R"([{"id":"claude","enabled":true}])"));
    AppState state(box.env());
    EXPECT_EQ(state.aiProviders().size(), 3);
    EXPECT_FALSE(state.aiProviders()[0].enabled);
}

TEST(AppStateSettingsTest, PinsAreStoredAndRemoved) {
    Sandbox box;
    AppState state(box.env());
    // The name holds colons and a slash, and QSettings treats a slash in a key as a group
    // separator; the pin must still be found under the full name.
    const QString name = QStringLiteral("arn:aws:eks:eu-west-1:1:cluster/prod");
    ResolvedContext context;
    context.name = name;
    state.togglePin(context);
    EXPECT_TRUE(state.pinned().contains(name));
    EXPECT_TRUE(box.prefs.boolValue("pinned." + name, false));
    state.togglePin(context);
    EXPECT_FALSE(state.pinned().contains(name));
    // Unpinning removes the key instead of storing false.
    EXPECT_FALSE(box.prefs.string("pinned." + name).has_value());
}

TEST(AppStateSettingsTest, ReleaseNotesAppearOncePerKnownVersion) {
    struct Case {
        const char* name;
        std::optional<QString> seen;
        QString running;
        bool shows;
    };
    // Notes show when the running version has some and differs from the last one seen. From 0.2.0
    // to 0.3.0 they appear; from 0.2.0 to 0.3.1 they do not, as 0.3.1 has none.
    const Case cases[] = {
        {"first launch", std::nullopt, "0.3.0", true},
        {"same version", QString("0.3.0"), "0.3.0", false},
        {"update", QString("0.2.0"), "0.3.0", true},
        {"version without notes", QString("0.2.0"), "0.3.1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new sandbox per case, so the version recorded by one case is not taken as seen by the
        // next.
        Sandbox box;
        if (c.seen) box.prefs.set("lastSeenVersion", *c.seen);
        AppState state(box.env(c.running));
        state.checkWhatsNew();
        EXPECT_EQ(state.whatsNew().has_value(), c.shows);
        if (c.shows) {
            EXPECT_EQ(state.whatsNew()->version, c.running);
        }
        // The running version is recorded even when there was nothing to show.
        EXPECT_EQ(box.prefs.string("lastSeenVersion"), c.running);
        state.setWhatsNew(std::nullopt);
        state.checkWhatsNew(); // a second call never shows them again
        EXPECT_FALSE(state.whatsNew().has_value());
    }
}

namespace {
// Three contexts, of which two are usable: "dangling" names a cluster that is not defined and is
// left out of the list. The slash in "ctx/one" also tests the keys built from context names.
const QByteArray twoContexts = R"(apiVersion: v1
kind: Config
clusters:
- name: c1
  cluster: {server: "https://127.0.0.1:1"}
users:
- name: u1
  user: {token: abc}
contexts:
- name: ctx/one
  context: {cluster: c1, user: u1}
- name: two
  context: {cluster: c1, user: u1, namespace: apps}
- name: dangling
  context: {cluster: nowhere, user: u1}
)";
// A well-formed file without contexts, which has its own message, unlike a file that is absent or
// cannot be parsed.
const QByteArray noContexts = R"(apiVersion: v1
kind: Config
clusters: []
users: []
contexts: []
)";

// Keeps the order of the contexts, so the comparisons also check that they follow the file.
QStringList namesOf(const AppState& state) {
    QStringList names;
    for (const auto& c : state.availableContexts()) names << c.name;
    return names;
}
} // namespace

TEST(AppStateContextsTest, LoadErrorsAndTheirRecovery) {
    Sandbox box;
    {
        AppState missing(box.env());
        EXPECT_TRUE(missing.availableContexts().empty());
        ASSERT_TRUE(missing.loadError().has_value());
        EXPECT_TRUE(missing.loadError()->contains("kubeconfig")) << missing.loadError()->toStdString();
    }
    box.writeKubeconfig(noContexts);
    {
        AppState empty(box.env());
        EXPECT_EQ(empty.loadError(), QString("No contexts found in kubeconfig."));
        EXPECT_TRUE(empty.statuses().empty()); // nothing to probe
    }
    box.writeKubeconfig(twoContexts);
    // The stored values must be in place before the state is built, since the checks below read
    // them without a reload.
    box.prefs.set("pinned.two", true);
    box.prefs.set("lastOpened.ctx/one", QStringLiteral("2026-01-02T03:04:05.000Z"));
    // A date that cannot be parsed leaves the context without an entry, rather than with an
    // invalid date.
    box.prefs.set("lastOpened.two", QStringLiteral("not a date"));
    AppState state(box.env());
    EXPECT_EQ(namesOf(state), (QStringList{"ctx/one", "two"}));
    EXPECT_FALSE(state.loadError().has_value());
    EXPECT_EQ(state.pinned(), (QSet<QString>{"two"}));
    ASSERT_TRUE(state.lastOpened().contains("ctx/one"));
    EXPECT_EQ(state.lastOpened()["ctx/one"], QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
    EXPECT_FALSE(state.lastOpened().contains("two"));

    // The open bracket is never closed, so the YAML does not parse. The contexts loaded before are
    // dropped, not kept beside the error.
    box.writeKubeconfig("clusters: [");
    state.reload();
    EXPECT_TRUE(state.availableContexts().empty());
    EXPECT_TRUE(state.loadError().has_value());
    EXPECT_EQ(state.pinned(), (QSet<QString>{"two"})); // pins and dates stay
    EXPECT_TRUE(state.lastOpened().contains("ctx/one"));

    // A reload of a good file brings the contexts back and clears the error on the same state
    // object.
    box.writeKubeconfig(twoContexts);
    state.reload();
    EXPECT_EQ(namesOf(state), (QStringList{"ctx/one", "two"}));
    EXPECT_FALSE(state.loadError().has_value());
}

TEST(AppStateContextsTest, KubeconfigPathShowsTheHomeFolderAsTilde) {
    Sandbox box;
    test::ScopedEnv home("HOME", QByteArray("/home/al"));
    {
        // KUBECONFIG may list several files; the path shown is the first, with the home folder
        // shortened.
        test::ScopedEnv kubeconfig("KUBECONFIG", QByteArray("/home/al/.kube/dev.yaml:/other"));
        EXPECT_EQ(AppState(box.env()).kubeconfigPath(), "~/.kube/dev.yaml");
    }
    {
        // "/home/alice" begins with the text "/home/al" but is another folder, so only a match on
        // the whole folder name may be shortened.
        test::ScopedEnv kubeconfig("KUBECONFIG", QByteArray("/home/alice/.kube/config"));
        EXPECT_EQ(AppState(box.env()).kubeconfigPath(), "/home/alice/.kube/config");
    }
    {
        // With the variable unset, the standard place under the home folder is shown.
        test::ScopedEnv kubeconfig("KUBECONFIG", std::nullopt);
        EXPECT_EQ(AppState(box.env()).kubeconfigPath(), "~/.kube/config");
    }
}

TEST(AppStateSettingsTest, ARecheckFindsANewlyInstalledToolAndKeepsItsSwitch) {
    Sandbox box;
    AppState state(box.env());
    // The first detections must be over before codex is installed below; otherwise one of them
    // could find it and the recheck would prove nothing.
    ASSERT_TRUE(test::waitUntil([&] { return !state.isDetectingAIProviders(); }));
    ASSERT_FALSE(state.aiProviders()[1].resolvedPath.has_value());
    state.toggleProvider(AIProviderKind::codex); // on, though not installed yet
    writeExecutable(box.dir.filePath("bin/codex"), "#!/bin/sh\n");

    std::vector<std::string> order;
    // Connected after the toggle above, so the list holds only what the recheck causes.
    QObject::connect(&state, &AppState::aiProvidersChanged, [&] { order.push_back("changed"); });
    QObject::connect(&state, &AppState::providerRechecked, [&](AIProviderKind kind) {
        order.push_back("rechecked " + rawValue(kind).toStdString());
    });
    state.recheckProvider(AIProviderKind::codex);
    // The mark is set before the call returns, and for the requested tool alone.
    EXPECT_TRUE(state.isRecheckingProvider(AIProviderKind::codex));
    EXPECT_FALSE(state.isRecheckingProvider(AIProviderKind::claude));
    ASSERT_TRUE(test::waitUntil([&] { return !state.isRecheckingProvider(AIProviderKind::codex); }));
    // The change comes before the end of the recheck, so a listener to the second signal can
    // already read the new path.
    EXPECT_EQ(order, (std::vector<std::string>{"changed", "rechecked codex"}));
    EXPECT_EQ(state.aiProviders()[1].resolvedPath, box.dir.filePath("bin/codex"));
    // The recheck fills in the path and leaves the switch on, as it was set before the tool
    // existed.
    EXPECT_TRUE(state.aiProviders()[1].enabled);
    EXPECT_EQ(box.storedProviders()[1].toObject().value("resolvedPath").toString(), box.dir.filePath("bin/codex"));
}
