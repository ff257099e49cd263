/*
 * Turns a history of replica sets into display rows, one for each and in the same order.
 * rolloutRows fills each row through revisionImage and compactAge, and a missing revision or image
 * becomes a dash.
 */
#include "app/detail/RolloutRows.h"

namespace tolvik {

namespace {

const QString kDash = QStringLiteral("—");

QString text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

} // namespace

// Reads only the first container; a missing or empty list, or an image that is not a string, gives
// the dash.
QString revisionImage(const K8sObject& replicaSet) {
    const AnyCodable* containers = replicaSet.value({"spec", "template", "spec", "containers"});
    const std::optional<ArrayView> items = containers ? containers->arrayValue() : std::nullopt;
    if (!items || items->empty()) return kDash;
    const AnyCodable* image = (*items)[0]["image"];
    const std::optional<std::string_view> name = image ? image->stringValue() : std::nullopt;
    return name ? text(*name) : kDash;
}

QString compactAge(std::chrono::system_clock::time_point since, std::chrono::system_clock::time_point now) {
    const std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(now - since).count();
    if (seconds < 0) return QStringLiteral("0s");
    if (seconds < 60) return QString::number(seconds) + u's';
    if (seconds < 3600) return QString::number(seconds / 60) + u'm';
    // Hours run on to two days: 90000 seconds reads 25h, 172799 reads 47h and 172800 reads 2d.
    // Each unit is cut, not rounded.
    if (seconds < 48 * 3600) return QString::number(seconds / 3600) + u'h';
    return QString::number(seconds / 86400) + u'd';
}

std::vector<RolloutRow> rolloutRows(const std::vector<K8sObject>& history, std::chrono::system_clock::time_point now) {
    std::vector<RolloutRow> rows;
    rows.reserve(history.size());
    for (const K8sObject& rs : history) {
        RolloutRow row;
        row.id = QString::fromStdString(rs.id());
        row.revision = rs.revisionAnnotation() ? QString::fromStdString(*rs.revisionAnnotation()) : kDash;
        row.image = revisionImage(rs);
        if (auto created = rs.creationTimestamp()) row.age = compactAge(*created, now);
        // True for the first row alone, so the order of `history` decides which revision is marked
        // current.
        row.current = rows.empty();
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace tolvik
