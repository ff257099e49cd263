// Screens: where the app's screens meet. The root view, the workspace, the cluster pane
// and the detail pane each take the screens they host as factories; this file gives them
// the real ones, so no screen includes another screen's headers.
//
//   installScreens(window);   // once, before the window is shown
#pragma once

#include <memory>

class QWidget;

namespace tolvik {

class ClusterSession;
class K8sClient;
class LanguageSettings;
class MainWindow;
class ToastCenter;
class Updater;

// Sets every factory of the window's root view and of the screens it builds. The About
// card's settings use `language` and `updater` (null when the build names no feed); both
// outlive the window.
void installScreens(MainWindow& window, LanguageSettings& language, Updater* updater);

// The detail pane with its tabs, forward chips and action forms.
[[nodiscard]] QWidget* makeDetailPane(ClusterSession& session, ToastCenter& toasts);

// The width the object list wants beside an open detail pane: every column of the
// session's kind with a readable name (the pane narrows on a resize to leave it).
[[nodiscard]] double objectListRoom(const ClusterSession& session);

// The API client behind a session, for the views that stream from it; null for a session
// over another ClusterApi (tests).
[[nodiscard]] std::shared_ptr<K8sClient> clientOf(ClusterSession& session);

} // namespace tolvik
