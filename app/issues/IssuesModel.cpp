/*
 * Keeps a Qt list model in step with a session's issues by applying differences. The constructor
 * copies the current issues, and each issuesChanged signal runs update: vanished rows go first,
 * then the survivors' order is checked, then new rows are inserted and changed ones replaced. The
 * later steps rely on the earlier ones, so their order matters. Structural changes to m_rows
 * happen between Qt's begin and end calls, which keeps attached views consistent.
 */
#include "app/issues/IssuesModel.h"

#include <QSet>

namespace tolvik {

std::optional<QString> IssueRow::subtitle(const ClusterSession::Issue& issue) {
    if (issue.ref.builtin != ResourceKind::pods) return std::nullopt;
    QStringList parts;
    if (auto ns = issue.object->namespaceName()) parts << QString::fromUtf8(ns->data(), qsizetype(ns->size()));
    if (auto node = issue.object->string({"spec", "nodeName"})) parts << QString::fromUtf8(node->data(), qsizetype(node->size()));
    return parts.join(QStringLiteral(" · "));
}

IssuesModel::IssuesModel(ClusterSession* session, QObject* parent) : QAbstractListModel(parent), m_session(session) {
    if (!session) return;
    m_rows = session->issues();
    connect(session, &ClusterSession::issuesChanged, this, [this] {
        if (m_session) update(m_session->issues());
    });
}

// The list is flat, so a valid parent, which is itself a row, has no children.
int IssuesModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant IssuesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(m_rows.size())) return {};
    const ClusterSession::Issue& issue = m_rows[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case nameRole: {
        const std::string_view name = issue.object->name();
        return QString::fromUtf8(name.data(), qsizetype(name.size()));
    }
    case subtitleRole: {
        const std::optional<QString> line = IssueRow::subtitle(issue);
        // An invalid QVariant tells the row delegate to leave out the second line; an empty text
        // is still valid and keeps its line.
        return line ? QVariant(*line) : QVariant();
    }
    case reasonRole: return issue.reason;
    case symbolRole: return QString::fromStdString(issue.ref.symbol);
    case idRole: return issue.id();
    default: return {};
    }
}

void IssuesModel::update(const std::vector<ClusterSession::Issue>& issues) {
    QSet<QString> incoming;
    incoming.reserve(qsizetype(issues.size()));
    for (const auto& issue : issues) incoming.insert(issue.id());

    // Remove the rows that are gone, one run at a time from the end.
    for (int end = int(m_rows.size()); end > 0;) {
        if (incoming.contains(m_rows[std::size_t(end - 1)].id())) {
            --end;
            continue;
        }
        // Grows the run downwards: with rows A, B, C, D and only A and D incoming, begin ends at 1
        // and rows 1 to 2 go in one step. Rows below the run keep their indexes.
        int begin = end - 1;
        while (begin > 0 && !incoming.contains(m_rows[std::size_t(begin - 1)].id())) --begin;
        beginRemoveRows({}, begin, end - 1);
        m_rows.erase(m_rows.begin() + begin, m_rows.begin() + end);
        endRemoveRows();
        end = begin;
    }

    // The rows left must come in the new list's order; otherwise start over.
    QSet<QString> kept;
    kept.reserve(qsizetype(m_rows.size()));
    for (const auto& row : m_rows) kept.insert(row.id());
    std::size_t k = 0;
    for (const auto& issue : issues) {
        // Only issues that already have a row advance k. Rows A, C against A, B, C pass, while C,
        // A fails at k = 0 and resets.
        if (k < m_rows.size() && kept.contains(issue.id())) {
            if (m_rows[k].id() != issue.id()) {
                beginResetModel();
                m_rows = issues;
                endResetModel();
                return;
            }
            ++k;
        }
    }

    // Insert the new rows in runs and replace changed ones in place.
    for (std::size_t i = 0; i < issues.size();) {
        if (i < m_rows.size() && m_rows[i].id() == issues[i].id()) {
            // Same identity but different content: the row stays where it is and views just
            // repaint it.
            if (!(m_rows[i] == issues[i])) {
                m_rows[i] = issues[i];
                emit dataChanged(index(int(i)), index(int(i)));
            }
            ++i;
            continue;
        }
        // The order check means a mismatch at i is a new issue. With rows A, C and issues A, X, Y,
        // C, the run from 1 ends before 3, and C is then found at 3.
        std::size_t end = i + 1;
        while (end < issues.size() && !kept.contains(issues[end].id())) ++end;
        beginInsertRows({}, int(i), int(end - 1));
        m_rows.insert(m_rows.begin() + std::ptrdiff_t(i), issues.begin() + std::ptrdiff_t(i),
                      issues.begin() + std::ptrdiff_t(end));
        endInsertRows();
        i = end;
    }
}

} // namespace tolvik
