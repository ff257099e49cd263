/*
 * Turns ReplicaSets into display rows in one pass, keeping their order and putting a dash where
 * the revision or the image is absent.
 */
#include "app/forms/RolloutRows.h"

#include "app/common/ObjectRowCells.h"

namespace tolvik {

namespace {

const QString kDash = QStringLiteral("—");

QString text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

} // namespace

QString revisionImage(const K8sObject& replicaSet) {
    const AnyCodable* containers = replicaSet.value({"spec", "template", "spec", "containers"});
    const std::optional<ArrayView> items = containers ? containers->arrayValue() : std::nullopt;
    // A containers value that is missing, not an array or empty ends here, so element 0 exists on
    // the next line.
    if (!items || items->empty()) return kDash;
    const AnyCodable* image = (*items)[0]["image"];
    const std::optional<std::string_view> name = image ? image->stringValue() : std::nullopt;
    return name ? text(*name) : kDash;
}

std::vector<RolloutRow> rolloutRows(const std::vector<K8sObject>& history, std::chrono::system_clock::time_point now) {
    std::vector<RolloutRow> rows;
    rows.reserve(history.size());
    for (const K8sObject& rs : history) {
        RolloutRow row;
        row.id = QString::fromStdString(rs.id());
        row.revision = rs.revisionAnnotation() ? QString::fromStdString(*rs.revisionAnnotation()) : kDash;
        row.image = revisionImage(rs);
        if (auto created = rs.creationTimestamp()) row.age = QString::fromStdString(compactAge(*created, now));
        // True just for the first row, because nothing has been pushed yet; it must stay ahead of
        // push_back. The flag goes by position, so the history has to arrive newest first.
        row.current = rows.empty();
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace tolvik
