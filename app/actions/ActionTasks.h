// ActionTasks: the detail pane's object actions (scale, delete or restart, cordon or
// uncordon), each a task that calls the session once and ends in exactly one toast.
//
// A task is started and not stored: nothing cancels it, and closing the popover, the pane,
// the selection or even the cluster tab does not stop it. It holds a copy of the object
// and, once started, nothing of the session (the session's calls keep their own handle on
// the cluster); the toast centre is reached through a guard, so a task that ends after the
// window is gone shows nothing. Success shows the translated text with the object's name;
// a failure shows the error's description unchanged; a cancellation shows nothing.
//
//   ActionTasks::scale(session, toasts, object, 3);   // later: "Scaled web to 3"
#pragma once

#include "kube/core/model/K8sObject.h"

#include <cstdint>

namespace tolvik {

class ClusterSession;
class ToastCenter;

namespace ActionTasks {

void scale(ClusterSession& session, ToastCenter& toasts, const K8sObject& object, std::int64_t replicas);
// A restart is this delete; only its toast differs ("Restarted %@" / "Deleted %@").
void deleteObject(ClusterSession& session, ToastCenter& toasts, const K8sObject& object, bool restart);
// unschedulable true cordons ("Cordoned %@"), false uncordons ("Uncordoned %@").
void setCordon(ClusterSession& session, ToastCenter& toasts, const K8sObject& node, bool unschedulable);

} // namespace ActionTasks

} // namespace tolvik
