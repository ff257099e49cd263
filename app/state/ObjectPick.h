// ObjectPick: opening an object picked outside the object list (the search palette, the
// Issues view, the Related tab).
//
// A pick selects the object's kind (ClusterSession::select) and then the object. When the
// session's namespace filter would hide it (a namespaced kind, the object in another
// namespace), the filter first moves to the object's namespace and the list loads again,
// so a pick always ends with the object shown in the detail pane.
//
//   openPickedObject(session, result.ref, *result.object);
#pragma once

namespace tolvik {

class ClusterSession;
class K8sObject;
struct ResourceRef;

void openPickedObject(ClusterSession& session, const ResourceRef& ref, const K8sObject& object);

} // namespace tolvik
