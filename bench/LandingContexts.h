// LandingContexts: an app state over a kubeconfig of `count` contexts whose server is no
// URL (the pings end at once without the network), named team-<n>-prod, -staging, -dev in
// turn, with its settings in a file of its own (the tour done).
//
//   bench::LandingContexts contexts(20);
//   tolvik::LandingView view(*contexts.state, toasts, contexts.prefs);
#pragma once

#include "app/state/AppState.h"
#include "infra/PrefsStore.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace bench {

struct LandingContexts {
    QTemporaryDir dir;
    std::shared_ptr<QSettings> settings = std::make_shared<QSettings>(dir.filePath("s.ini"), QSettings::IniFormat);
    tolvik::PrefsStore prefs{QStringLiteral("tolvik"), settings};
    std::unique_ptr<tolvik::AppState> state;

    explicit LandingContexts(int count) {
        QByteArray text = "clusters:\n- name: c\n  cluster: {server: \"::nope\"}\nusers:\n- name: u\n  user: {token: t}\ncontexts:\n";
        for (int i = 0; i < count; ++i) {
            const char* env = i % 3 == 0 ? "prod" : i % 3 == 1 ? "staging" : "dev";
            text += "- name: team-" + QByteArray::number(i) + "-" + env + "\n  context: {cluster: c, user: u, namespace: apps}\n";
        }
        QFile f(dir.filePath("kubeconfig"));
        f.open(QIODevice::WriteOnly);
        f.write(text);
        f.close();
        qputenv("KUBECONFIG", dir.filePath("kubeconfig").toUtf8());
        prefs.set(QStringLiteral("onboarded"), true);
        tolvik::AppState::Environment env;
        env.prefs = prefs;
        env.detector = {QStringLiteral("/bin/false"), {}};
        state = std::make_unique<tolvik::AppState>(env);
    }
};

} // namespace bench
