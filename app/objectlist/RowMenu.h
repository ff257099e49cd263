// RowMenu: the items of an object row's action menu (behind its ellipsis button and as
// its context menu), worked out from the listed kind's flags and the object.
//
// The order is fixed; an item whose condition fails is left out. Titles are English
// localisation keys; symbols are the kit's symbol names. Pure: the view builds the menu
// from these each time it opens, so the items follow the kind and the node's cordon state.
//
//   for (const RowMenuItem& item : rowMenuItems(session.selectedRef(), *object)) ...
#pragma once

#include "kube/core/model/K8sObject.h"
#include "kube/core/model/ResourceKind.h"

#include <string_view>
#include <vector>

namespace tolvik {

enum class RowAction {
    forward,        // request for the detail pane
    files,          // request for the detail pane
    restart,        // asks first
    scale,          // request for the detail pane
    rolloutHistory, // request for the detail pane
    cordon,         // at once
    uncordon,       // at once
    drain,          // asks first
    edit,           // request for the detail pane
    divider,
    deleteObject,   // asks first
    copyName,
};

struct RowMenuItem {
    RowAction action;
    std::string_view titleKey; // empty for the divider
    std::string_view symbol;
    bool destructive = false;

    friend bool operator==(const RowMenuItem&, const RowMenuItem&) = default;
};

[[nodiscard]] std::vector<RowMenuItem> rowMenuItems(const ResourceRef& ref, const K8sObject& object);

} // namespace tolvik
