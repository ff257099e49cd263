// AppState's stored settings: pins, release notes, AI tool settings and their detection.
#include "app/AppState.h"

#include "tests/support/RunTask.h"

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

void writeExecutable(const QString& path, const QByteArray& body) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(body);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Settings in a temporary file, a login shell that finds nothing, and a tools folder that
// holds only "claude".
struct Sandbox {
    QTemporaryDir dir;
    std::shared_ptr<QSettings> settings =
        std::make_shared<QSettings>(dir.filePath("settings.ini"), QSettings::IniFormat);
    PrefsStore prefs{QStringLiteral("tolvik"), settings};

    Sandbox() {
        writeExecutable(dir.filePath("shell"), "#!/bin/sh\nexit 1\n");
        QDir(dir.path()).mkpath("bin");
        writeExecutable(dir.filePath("bin/claude"), "#!/bin/sh\n");
    }

    AppState::Environment env(QString version = QStringLiteral("0.3.0")) {
        AppState::Environment e;
        e.prefs = prefs;
        e.version = std::move(version);
        e.detector = {dir.filePath("shell"), {dir.filePath("bin")}};
        return e;
    }

    QJsonArray storedProviders() const {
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
    ASSERT_TRUE(test::waitUntil([&] { return spy.size() == 3; }));
    const QJsonArray stored = box.storedProviders();
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored[0].toObject().value("resolvedPath").toString(), box.dir.filePath("bin/claude"));
    EXPECT_FALSE(stored[1].toObject().contains("resolvedPath"));
    EXPECT_FALSE(stored[2].toObject().contains("resolvedPath"));
    for (const auto& v : stored) EXPECT_FALSE(v.toObject().value("enabled").toBool());
}

TEST(AppStateSettingsTest, AStoredListIsKeptAsItIs) {
    Sandbox box;
    box.prefs.set("aiProviders",
                  QStringLiteral(R"([{"id":"claude","enabled":true,"resolvedPath":"/gone/claude","extraArgs":["-x"]}])"));
    box.settings->sync();
    QFile::remove(box.dir.filePath("bin/claude")); // uninstalled since
    AppState state(box.env());
    ASSERT_EQ(state.aiProviders().size(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return !state.aiProviders()[0].resolvedPath.has_value(); }));
    test::waitUntil([] { return false; }, std::chrono::milliseconds(200)); // the other detections end
    EXPECT_EQ(state.aiProviders(), (QList<AIProviderConfig>{{"claude", true, std::nullopt, {"-x"}}}));
    EXPECT_EQ(box.storedProviders().size(), 1);

    const QString before = box.prefs.string("aiProviders").value();
    state.toggleProvider(AIProviderKind::codex); // not in the list: nothing changes, nothing stored
    state.applyDetection(AIProviderStatus::found("/x/codex"), AIProviderKind::codex);
    EXPECT_EQ(box.prefs.string("aiProviders").value(), before);
    state.toggleProvider(AIProviderKind::claude);
    EXPECT_FALSE(state.aiProviders()[0].enabled);
    EXPECT_FALSE(box.storedProviders()[0].toObject().value("enabled").toBool());
    state.applyDetection(AIProviderStatus::checking(), AIProviderKind::claude);
    EXPECT_FALSE(state.aiProviders()[0].resolvedPath.has_value());
}

TEST(AppStateSettingsTest, UndecodableSettingsFallBackToTheDefaults) {
    Sandbox box;
    box.prefs.set("aiProviders", QStringLiteral(R"([{"id":"claude","enabled":true}])"));
    AppState state(box.env());
    EXPECT_EQ(state.aiProviders().size(), 3);
    EXPECT_FALSE(state.aiProviders()[0].enabled);
}

TEST(AppStateSettingsTest, PinsAreStoredAndRemoved) {
    Sandbox box;
    AppState state(box.env());
    const QString name = QStringLiteral("arn:aws:eks:eu-west-1:1:cluster/prod");
    state.togglePin(name);
    EXPECT_TRUE(state.pinned().contains(name));
    EXPECT_TRUE(box.prefs.boolValue("pinned." + name, false));
    state.togglePin(name);
    EXPECT_FALSE(state.pinned().contains(name));
    EXPECT_FALSE(box.prefs.string("pinned." + name).has_value());
}

TEST(AppStateSettingsTest, ReleaseNotesAppearOncePerKnownVersion) {
    struct Case {
        const char* name;
        std::optional<QString> seen;
        QString running;
        bool shows;
    };
    const Case cases[] = {
        {"first launch", std::nullopt, "0.3.0", true},
        {"same version", QString("0.3.0"), "0.3.0", false},
        {"update", QString("0.2.0"), "0.3.0", true},
        {"version without notes", QString("0.2.0"), "0.3.1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        if (c.seen) box.prefs.set("lastSeenVersion", *c.seen);
        AppState state(box.env(c.running));
        state.checkWhatsNew();
        EXPECT_EQ(state.whatsNew().has_value(), c.shows);
        if (c.shows) {
            EXPECT_EQ(state.whatsNew()->version, c.running);
        }
        EXPECT_EQ(box.prefs.string("lastSeenVersion"), c.running);
        state.setWhatsNew(std::nullopt);
        state.checkWhatsNew(); // a second call never shows them again
        EXPECT_FALSE(state.whatsNew().has_value());
    }
}
