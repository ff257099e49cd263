#include "app/state/ObjectPick.h"

#include "app/state/ClusterSession.h"

namespace tolvik {

void openPickedObject(ClusterSession& session, const ResourceRef& ref, const K8sObject& object) {
    // Copies first: `object` may be a row of the list that the reload below drops.
    std::string id = object.id();
    const std::optional<std::string_view> ns = object.namespaceName();
    const std::optional<std::string>& filter = session.namespaceFilter();
    if (ref.isNamespaced && filter && ns && !ns->empty() && *filter != *ns) {
        session.setNamespaceFilter(std::string(*ns));
        if (ref == session.selectedRef()) {
            // The kind stays: select() would keep the list of the old namespace.
            session.setShowingIssues(false);
            session.reload();
        } else {
            session.select(ref); // another kind always loads anew
        }
    } else {
        session.select(ref);
    }
    session.setSelectedObjectID(std::move(id));
}

} // namespace tolvik
