// ObjectListRules: the object list's decisions that need no widget: which objects the
// filter text lets through, which content the list shows, the empty-state message and
// the texts of the restart, delete and drain confirmations.
//
//   ObjectFilter filter(QStringLiteral("kube"));
//   if (filter.passes(object)) ...                 // name or namespace, any case
//   ListContent c = listContent(session.error().has_value(), session.isLoading(), total, shown);
#pragma once

#include "kube/core/model/K8sObject.h"
#include "kube/core/model/ResourceKind.h"

#include <QString>

#include <optional>
#include <string>

namespace tolvik {

// The text filter: an object passes when its lower-cased name, or its lower-cased
// namespace when it has one, contains the lower-cased filter text (untrimmed; a single
// blank is a filter too). An empty text lets everything through.
class ObjectFilter {
public:
    ObjectFilter() = default;
    explicit ObjectFilter(const QString& text);

    [[nodiscard]] bool isEmpty() const { return m_needle.empty(); }
    [[nodiscard]] const QString& text() const { return m_text; }
    [[nodiscard]] bool passes(const K8sObject& object) const;

private:
    [[nodiscard]] bool contains(std::string_view haystack) const;

    QString m_text;
    QString m_lower;
    std::string m_needle; // m_lower in UTF-8
};

// What the list shows below its toolbar, first match wins: the failure text; the
// skeleton while the first answer is awaited; the rows; the empty state.
enum class ListContent { failure, loading, rows, empty };
[[nodiscard]] ListContent listContent(bool hasError, bool isLoading, std::size_t objectCount, std::size_t shownCount);

// The empty state's message: "Nothing matches “…”" while a filter text is typed, else
// "No <kind> found in this cluster" or "… in <namespace>".
[[nodiscard]] QString emptyMessage(const QString& search, const std::string& kindLabel,
                                   const std::optional<std::string>& namespaceFilter);

struct ListConfirmation {
    QString title;
    QString message;
    QString confirmButton; // the destructive button
};

// The restart or delete confirmation of `object`, listed as `ref`.
[[nodiscard]] ListConfirmation deleteConfirmation(const K8sObject& object, const ResourceRef& ref, bool restart);
[[nodiscard]] ListConfirmation drainConfirmation(const K8sObject& node);

} // namespace tolvik
