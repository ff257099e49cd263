/*
 * Decides what the object list shows and says from the values handed in; the one thing kept is a
 * filter's text. A filter is lower-cased once, when built, into UTF-8 bytes for ASCII names and a
 * QString for the others. Each object is then tried by name first and by namespace second. The
 * confirmation texts come from DetailActions and are put into the current language here.
 */
#include "app/objectlist/ObjectListRules.h"

#include "app/common/DetailActions.h"
#include "ui-kit/L10nText.h"

#include <algorithm>

namespace tolvik {

namespace {
QString fromUtf8(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The confirmation's texts in the language in effect, the title filled with the object's name.
ListConfirmation translated(const Confirmation& texts, const K8sObject& object) {
    return {l10n(texts.titleFormat, std::string(object.name())), l10n(texts.message), l10n(texts.confirmLabel)};
}
} // namespace

// m_needle is made from m_lower, so m_lower must stay declared before it: members are initialised
// in declaration order.
ObjectFilter::ObjectFilter(const QString& text) : m_text(text), m_lower(text.toLower()), m_needle(m_lower.toStdString()) {}

bool ObjectFilter::contains(std::string_view haystack) const {
    if (isAscii(haystack)) {
        // Names are nearly always ASCII: compare lower-cased bytes without building a text.
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        // Only the haystack is lowered here, as m_needle already is: the filter "web" finds
        // "My-Web" at byte 3.
        return std::search(haystack.begin(), haystack.end(), m_needle.begin(), m_needle.end(),
                           [&](char a, char b) { return lower(a) == b; }) != haystack.end();
    }
    return fromUtf8(haystack).toLower().contains(m_lower);
}

bool ObjectFilter::passes(const K8sObject& object) const {
    if (m_needle.empty()) return true;
    if (contains(object.name())) return true;
    const auto ns = object.namespaceName();
    return ns && contains(*ns);
}

ListContent listContent(bool hasError, bool isLoading, std::size_t objectCount, std::size_t shownCount) {
    if (hasError) return ListContent::failure;
    // The skeleton is for a first load only. A reload over 40 objects with 12 shown keeps the
    // rows; with none shown it gives the empty state.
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
    const Confirm which = restart ? Confirm::restart : Confirm::deleteObject;
    return translated(DetailActions::confirmation(which, ref, object), object);
}

ListConfirmation drainConfirmation(const K8sObject& node) {
    return translated(DetailActions::confirmation(Confirm::drain, ResourceKinds::ref(ResourceKind::nodes), node), node);
}

} // namespace tolvik
