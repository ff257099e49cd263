/*
 * Builds a row's menu as a flat list, in the order the entries are pushed. Built-in kinds add
 * their own entries, the flags of the ref add others, and the object itself is read only for its
 * cordon state.
 */
#include "app/objectlist/RowMenu.h"

namespace tolvik {

std::vector<RowMenuItem> rowMenuItems(const ResourceRef& ref, const K8sObject& object) {
    // A ref with no built-in kind matches nothing here, so it gets Edit YAML, the divider, Copy
    // Name and whatever its flags add.
    const auto is = [&](ResourceKind kind) { return ref.builtin && *ref.builtin == kind; };
    std::vector<RowMenuItem> items;
    if (is(ResourceKind::pods) || is(ResourceKind::services)) {
        items.push_back({RowAction::forward, "Forward Ports\u2026", "arrow.left.arrow.right"});
    }
    if (is(ResourceKind::pods)) {
        items.push_back({RowAction::files, "Copy Files\u2026", "folder"});
        items.push_back({RowAction::restart, "Restart", "arrow.clockwise"});
    }
    if (ref.isScalable) items.push_back({RowAction::scale, "Scale\u2026", "plus.forwardslash.minus"});
    if (is(ResourceKind::deployments)) {
        items.push_back({RowAction::rolloutHistory, "Rollout History\u2026", "clock.arrow.circlepath"});
    }
    if (ref.isCordonable) {
        // One of the two is offered, by the node's state when the menu is built.
        if (object.isCordoned()) {
            items.push_back({RowAction::uncordon, "Uncordon", "play.circle"});
        } else {
            items.push_back({RowAction::cordon, "Cordon", "pause.circle"});
        }
        items.push_back({RowAction::drain, "Drain\u2026", "arrow.down.to.line.compact", true});
    }
    if (!is(ResourceKind::events)) items.push_back({RowAction::edit, "Edit YAML\u2026", "pencil"});
    items.push_back({RowAction::divider});
    if (ref.isDeletable) items.push_back({RowAction::deleteObject, "Delete\u2026", "trash", true});
    items.push_back({RowAction::copyName, "Copy Name", "doc.on.doc"});
    return items;
}

} // namespace tolvik
