// ShellFixture: an AppState over a small kubeconfig ("dev", "prod") whose clusters are
// in-memory fakes, with settings of its own, for the shell's window and view tests.
#pragma once

#include "app/state/AppState.h"
#include "kube/core/l10n/L10n.h"
#include "tests/app/state/FakeClusterApi.h"
#include "tests/support/ScopedEnv.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tolvik::test {

// TolvikApp names the application; the test process keeps its own names.
struct KeepsApplicationNames {
    QString organisation = QCoreApplication::organizationName();
    QString application = QCoreApplication::applicationName();
    ~KeepsApplicationNames() {
        QCoreApplication::setOrganizationName(organisation);
        QCoreApplication::setApplicationName(application);
    }
};

struct ShellCluster {
    QTemporaryDir dir;
    ScopedEnv kubeconfig{"KUBECONFIG", dir.filePath(QStringLiteral("kubeconfig")).toUtf8()};
    std::shared_ptr<QSettings> settings =
        std::make_shared<QSettings>(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    PrefsStore prefs{QStringLiteral("tolvik"), settings};

    ShellCluster() {
        QFile f(dir.filePath(QStringLiteral("kubeconfig")));
        f.open(QIODevice::WriteOnly);
        f.write("clusters:\n- name: c\n  cluster: {server: \"https://127.0.0.1:1\"}\n"
                "users:\n- name: u\n  user: {token: t}\n"
                "contexts:\n- name: dev\n  context: {cluster: c, user: u}\n"
                "- name: prod\n  context: {cluster: c, user: u}\n");
    }

    AppState::Environment env() const {
        AppState::Environment e;
        e.prefs = prefs;
        e.detector = {QStringLiteral("/bin/false"), {}};
        e.makeApi = [](const ResolvedContext&, const AuthResolver&) -> std::shared_ptr<ClusterApi> {
            return std::make_shared<FakeClusterApi>();
        };
        return e;
    }

    static const ResolvedContext& context(const AppState& state, const QString& name) {
        for (const auto& c : state.availableContexts())
            if (c.name == name) return c;
        throw std::runtime_error("no such context");
    }
};

// Puts English back after a test that switched the language.
struct EnglishAfter {
    ~EnglishAfter() { L10n::setLanguage("en", ""); }
};

} // namespace tolvik::test
