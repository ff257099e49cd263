// openScreensWindow: the app's window with every screen installed, as the app runs it, over
// an app state whose settings live in the test's folder (tour done, release notes seen, no
// AI tool detected), shown at 1360×860. The caller destroys the window before the state.
//
//   openScreensWindow(dir, state, language, window);
//   ASSERT_TRUE(waitUntil([&] { return window->rootView().findChild<LandingView*>(); }));
#pragma once

#include "app/shell/MainWindow.h"
#include "app/shell/Screens.h"
#include "app/state/AppState.h"
#include "app/state/LanguageSettings.h"
#include "ui-kit/DarkLook.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace tolvik::test {

inline void openScreensWindow(const QTemporaryDir& dir, std::unique_ptr<AppState>& state,
                              std::unique_ptr<LanguageSettings>& language, std::unique_ptr<MainWindow>& window) {
    applyDarkLook(*qApp);
    AppState::Environment env;
    env.prefs = PrefsStore(QStringLiteral("tolvik"),
                           std::make_shared<QSettings>(dir.filePath("s.ini"), QSettings::IniFormat));
    env.prefs.set(QStringLiteral("lastSeenVersion"), currentVersion());
    env.prefs.set(QStringLiteral("onboarded"), true);
    env.detector = {QStringLiteral("/bin/false"), {}};
    state = std::make_unique<AppState>(env);
    window = std::make_unique<MainWindow>(*state, nullptr, env.prefs);
    language = std::make_unique<LanguageSettings>(
        std::make_shared<QSettings>(dir.filePath("lang.ini"), QSettings::IniFormat),
        [] { return QStringList{QStringLiteral("en")}; });
    installScreens(*window, *language, nullptr);
    window->resize(1360, 860);
    window->show();
}

} // namespace tolvik::test
