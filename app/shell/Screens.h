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
class MainWindow;
class ToastCenter;

// Sets every factory of the window's root view and of the screens it builds.
void installScreens(MainWindow& window);

// The detail pane with its tabs, forward chips and action forms.
[[nodiscard]] QWidget* makeDetailPane(ClusterSession& session, ToastCenter& toasts);

// The API client behind a session, for the views that stream from it; null for a session
// over another ClusterApi (tests).
[[nodiscard]] std::shared_ptr<K8sClient> clientOf(ClusterSession& session);

} // namespace tolvik
