// TourFixture: what the tour's view tests share: the hand-driven kit clock, settings and
// a kubeconfig of their own, clusters that are in-memory fakes (a context whose name holds
// "down" fails its ping, one holding "slow" is pinged until `pings` opens), and a folder
// of stand-in AI tools that detection finds.
//
//   writeKubeconfig(kubeconfigWith({"payments-prod", "my-cluster"}));
//   installTool("claude");                    // detection will find <dir>/bin/claude
//   AppState state(env());
//   waitForDetection(state);
#pragma once

#include "app/state/AppState.h"
#include "kube/core/l10n/L10n.h"
#include "tests/app/state/FakeClusterApi.h"
#include "tests/support/Gate.h"
#include "tests/support/ManualKitClock.h"
#include "tests/support/RunTask.h"
#include "tests/support/ScopedEnv.h"
#include "ui-kit/Motion.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <initializer_list>

namespace tolvik::test {

struct TourFixture : KitClockFixture {
    QTemporaryDir dir;
    ScopedEnv kubeconfig{"KUBECONFIG", dir.filePath(QStringLiteral("kubeconfig")).toUtf8()};
    std::shared_ptr<QSettings> settings =
        std::make_shared<QSettings>(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    PrefsStore prefs{QStringLiteral("tolvik"), settings};
    std::shared_ptr<Gate> pings = std::make_shared<Gate>();

    void TearDown() override {
        L10n::setLanguage("en", "");
        ReduceMotion::setEnabled(false);
        KitClockFixture::TearDown();
    }

    AppState::Environment env() const {
        AppState::Environment e;
        e.prefs = prefs;
        // No login shell answers: detection finds what lies in the fixture's tool folder.
        e.detector = {QStringLiteral("/bin/false"), {dir.filePath(QStringLiteral("bin"))}};
        e.makeApi = [gate = pings](const ResolvedContext& c, const AuthResolver&) -> std::shared_ptr<ClusterApi> {
            auto api = std::make_shared<FakeClusterApi>();
            if (c.name.contains(QLatin1String("down"))) api->versionError = "connection refused";
            if (c.name.contains(QLatin1String("slow"))) api->versionGate = gate;
            return api;
        };
        return e;
    }

    void writeKubeconfig(const QByteArray& text) {
        QFile f(dir.filePath(QStringLiteral("kubeconfig")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    // Contexts of the given names on one cluster, with a token user.
    static QByteArray kubeconfigWith(std::initializer_list<const char*> names) {
        QByteArray text = "clusters:\n- name: c\n  cluster: {server: \"https://127.0.0.1:1\"}\n"
                          "users:\n- name: u\n  user: {token: t}\ncontexts:\n";
        for (const char* name : names) text += QByteArray("- name: ") + name + "\n  context: {cluster: c, user: u}\n";
        return text;
    }

    // An executable stand-in for an AI tool, found by detection.
    void installTool(const char* name) {
        QDir().mkpath(dir.filePath(QStringLiteral("bin")));
        QFile f(dir.filePath(QStringLiteral("bin/") + QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nexit 0\n");
        f.close();
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }
    [[nodiscard]] QString toolPath(const char* name) const {
        return dir.filePath(QStringLiteral("bin/") + QLatin1String(name));
    }

    // Waits for the state's tool detections (they run off the main thread) to be applied.
    static void waitForDetection(const AppState& state) {
        ASSERT_TRUE(waitUntil([&] { return !state.isDetectingAIProviders(); }));
    }

    static void switchLanguage(QWidget& w, const char* language) {
        L10n::setLanguage(language, "");
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(&w, &change);
    }
};

} // namespace tolvik::test
