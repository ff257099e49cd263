/*
 * Holds an object list's decisions apart from its widgets: which objects pass the search, whether
 * rows or a placeholder show, and how empty lists and confirmations are worded. ObjectFilter
 * lower-cases the search text once and then tests object after object; the other functions work
 * from their arguments alone.
 */
#include "app/workspace/ObjectListRules.h"

#include "ui-kit/L10nText.h"

#include <algorithm>

namespace tolvik {

namespace {
QString fromUtf8(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

bool isAscii(std::string_view s) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // as ASCII.
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}
} // namespace

// m_needle is made from m_lower, so the class must declare m_lower first.
ObjectFilter::ObjectFilter(const QString& text) : m_text(text), m_lower(text.toLower()), m_needle(m_lower.toStdString()) {}

bool ObjectFilter::contains(std::string_view haystack) const {
    if (isAscii(haystack)) {
        // Names are nearly always ASCII: compare lower-cased bytes without building a text.
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        // The needle is lower-cased already, so only the haystack's side is folded: "Web-1"
        // contains "web".
        return std::search(haystack.begin(), haystack.end(), m_needle.begin(), m_needle.end(),
                           [&](char a, char b) { return lower(a) == b; }) != haystack.end();
    }
    return fromUtf8(haystack).toLower().contains(m_lower);
}

bool ObjectFilter::passes(const K8sObject& object) const {
    if (m_needle.empty()) return true;
    if (contains(object.name())) return true;
    // An object without a namespace can pass by its name only.
    const auto ns = object.namespaceName();
    return ns && contains(*ns);
}

// The order of the tests ranks the outcomes. An error wins even over rows, and loading shows only
// while there are no objects, so a reload keeps its rows. With 5 objects of which the search
// leaves 0, the result is empty, even during a reload.
ListContent listContent(bool hasError, bool isLoading, std::size_t objectCount, std::size_t shownCount) {
    if (hasError) return ListContent::failure;
    if (isLoading && objectCount == 0) return ListContent::loading;
    if (shownCount > 0) return ListContent::rows;
    return ListContent::empty;
}

QString emptyMessage(const QString& search, const std::string& kindLabel, const std::optional<std::string>& namespaceFilter) {
    if (!search.isEmpty()) return l10n("Nothing matches \u201c%@\u201d", search);
    if (!namespaceFilter) return l10n("No %@ found in this cluster", kindLabel);
    return l10n("No %@ found in %@", kindLabel, *namespaceFilter);
}

ListConfirmation deleteConfirmation(const K8sObject& object, const ResourceRef& ref, bool restart) {
    const std::string name(object.name());
    ListConfirmation c;
    c.title = restart ? l10n("Restart %@?", name) : l10n("Delete %@?", name);
    // A restart is tested first, so its text ignores ref and owner. Otherwise a ref that is not
    // the built-in pods kind, or has no built-in kind, gets the general warning; only pods are
    // told apart by their controller.
    if (restart) {
        c.message = l10n("The pod is deleted and its controller schedules a replacement.");
    } else if (!(ref.builtin && *ref.builtin == ResourceKind::pods)) {
        c.message = l10n("This deletes the object from the cluster. There is no undo.");
    } else if (object.hasOwnerController()) {
        c.message = l10n("The pod is deleted; its controller will schedule a replacement.");
    } else {
        c.message = l10n("This standalone pod has no controller \u2014 it will be gone for good.");
    }
    c.confirmButton = restart ? l10n("Restart") : l10n("Delete");
    return c;
}

ListConfirmation drainConfirmation(const K8sObject& node) {
    return {l10n("Drain %@?", std::string(node.name())),
            l10n("Cordons the node and evicts its pods. DaemonSet and mirror pods are left in place; workloads "
                 "reschedule onto other nodes."),
            l10n("Drain")};
}

} // namespace tolvik
