/*
 * Presents the session's objects as a flat Qt list model with an optional filter. Without a filter
 * a row is the index in the session's list and m_count is the row count; with one, m_rows holds
 * the session indices of the passing objects. m_rows must stay in ascending order, because
 * firstRowFrom() searches it by bisection. Objects are not copied: reads go through sourceRow() to
 * the session, while its change notices are turned into the matching model signals.
 */
#include "app/objectlist/ObjectListModel.h"

#include <algorithm>

namespace tolvik {

ObjectListModel::ObjectListModel(ClusterSession& session, QObject* parent)
    : QAbstractListModel(parent), m_session(session), m_count(int(session.objects().size())) {
    ListChanges& changes = session.objectChanges();
    connect(&changes, &ListChanges::inserted, this, &ObjectListModel::onInserted);
    connect(&changes, &ListChanges::replaced, this, &ObjectListModel::onReplaced);
    connect(&changes, &ListChanges::removed, this, &ObjectListModel::onRemoved);
    connect(&changes, &ListChanges::resorted, this, &ObjectListModel::onResorted);
    connect(&changes, &ListChanges::reset, this, &ObjectListModel::onReset);
}

// Unfiltered, this returns the model's own m_count and not the session's size: the session changes
// first, and Qt expects the old count until the begin call has been made.
int ObjectListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return m_filter.isEmpty() ? m_count : int(m_rows.size());
}

int ObjectListModel::sourceRow(int row) const {
    if (row < 0 || row >= rowCount()) return -1;
    return m_filter.isEmpty() ? row : m_rows[std::size_t(row)];
}

ClusterSession::ObjectPtr ObjectListModel::objectAt(int row) const {
    const int source = sourceRow(row);
    const auto& objects = m_session.objects();
    // The session may already be shorter than the model when a view asks. With 5 rows and 4
    // objects left, row 4 gives null until the removal notice is handled.
    if (source < 0 || source >= int(objects.size())) return nullptr;
    return objects[std::size_t(source)];
}

QVariant ObjectListModel::data(const QModelIndex& index, int role) const {
    const ClusterSession::ObjectPtr object = objectAt(index.row());
    if (!object) return {};
    switch (role) {
    case Qt::DisplayRole: return QString::fromUtf8(object->name().data(), qsizetype(object->name().size()));
    case IdRole: return QString::fromStdString(object->id());
    default: return {};
    }
}

// A linear search over the shown rows; an object hidden by the filter gives -1, like an unknown
// id.
int ObjectListModel::rowOf(const std::string& id) const {
    const auto& objects = m_session.objects();
    const int rows = rowCount();
    for (int row = 0; row < rows; ++row) {
        const int source = sourceRow(row);
        if (source < int(objects.size()) && objects[std::size_t(source)]->id() == id) return row;
    }
    return -1;
}

// The first row whose session index is not below `index`, or the end. For m_rows {1, 4, 6}, index
// 4 gives 1, index 5 gives 2 and index 7 gives 3.
int ObjectListModel::firstRowFrom(int index) const {
    return int(std::lower_bound(m_rows.begin(), m_rows.end(), index) - m_rows.begin());
}

// The session has already changed when its notices arrive: each handler brackets its own
// bookkeeping (the row count, the filtered rows) so the model is consistent between the
// begin and end calls.

void ObjectListModel::onInserted(int index) {
    if (m_filter.isEmpty()) {
        beginInsertRows({}, index, index);
        ++m_count;
        endInsertRows();
        return;
    }
    const int at = firstRowFrom(index);
    // Later objects have moved up by one in the session, so their stored indices must follow even
    // if the new object is hidden. Inserting at 4 turns {1, 4, 6} into {1, 5, 7}, and into {1, 4,
    // 5, 7} if it passes. m_count is left alone while filtering; rebuildRows() sets it again when
    // the filter is cleared.
    for (auto it = m_rows.begin() + at; it != m_rows.end(); ++it) ++*it;
    if (!m_filter.passes(*m_session.objects()[std::size_t(index)])) return;
    beginInsertRows({}, at, at);
    m_rows.insert(m_rows.begin() + at, index);
    endInsertRows();
}

void ObjectListModel::onReplaced(int index) {
    if (m_filter.isEmpty()) {
        const QModelIndex changed = this->index(index);
        emit dataChanged(changed, changed);
        return;
    }
    // A new version keeps its identity, so usually its name and namespace: it stays shown
    // or hidden as before; the general case costs one insert or remove.
    const int at = firstRowFrom(index);
    const bool shown = at < int(m_rows.size()) && m_rows[std::size_t(at)] == index;
    const bool passes = m_filter.passes(*m_session.objects()[std::size_t(index)]);
    // Four cases from two flags: still shown is a data change, no longer passing a removal, newly
    // passing an insertion, and hidden before and after needs no signal.
    if (shown && passes) {
        const QModelIndex changed = this->index(at);
        emit dataChanged(changed, changed);
    } else if (shown) {
        beginRemoveRows({}, at, at);
        m_rows.erase(m_rows.begin() + at);
        endRemoveRows();
    } else if (passes) {
        beginInsertRows({}, at, at);
        m_rows.insert(m_rows.begin() + at, index);
        endInsertRows();
    }
}

void ObjectListModel::onRemoved(int index) {
    if (m_filter.isEmpty()) {
        if (index < 0 || index >= m_count) return;
        beginRemoveRows({}, index, index);
        --m_count;
        endRemoveRows();
        return;
    }
    const int at = firstRowFrom(index);
    const bool shown = at < int(m_rows.size()) && m_rows[std::size_t(at)] == index;
    if (shown) {
        beginRemoveRows({}, at, at);
        m_rows.erase(m_rows.begin() + at);
        // Closes the gap left in the session: removing 4 from {1, 4, 6} leaves {1, 5}.
        for (auto it = m_rows.begin() + at; it != m_rows.end(); ++it) --*it;
        endRemoveRows();
        return;
    }
    // A hidden object's removal changes no row, only the indices behind them: removing 3 turns {1,
    // 4, 6} into {1, 3, 5}.
    for (auto it = m_rows.begin() + at; it != m_rows.end(); ++it) --*it;
}

void ObjectListModel::onResorted() {
    emit layoutAboutToBeChanged();
    // Unfiltered rows read the session's new order directly; filtered ones hold old positions and
    // must be computed again.
    if (!m_filter.isEmpty()) rebuildRows();
    emit layoutChanged();
    emit rowsReordered();
}

void ObjectListModel::onReset() {
    beginResetModel();
    rebuildRows();
    endResetModel();
    emit rowsReordered();
}

// Setting or clearing a filter changes what a row number refers to, so the model is reset as a
// whole; the same text returns early and spares views that reset.
void ObjectListModel::setFilterText(const QString& text) {
    if (text == m_filter.text()) return;
    beginResetModel();
    m_filter = ObjectFilter(text);
    rebuildRows();
    endResetModel();
    emit rowsReordered();
}

// Walks the objects in session order, which is what keeps m_rows ascending. With an empty filter
// m_rows stays empty and only m_count matters. Callers make the surrounding begin and end calls or
// layout signals.
void ObjectListModel::rebuildRows() {
    const auto& objects = m_session.objects();
    m_count = int(objects.size());
    m_rows.clear();
    if (m_filter.isEmpty()) return;
    int row = 0;
    for (const ClusterSession::ObjectPtr& object : objects) {
        if (m_filter.passes(*object)) m_rows.push_back(row);
        ++row;
    }
}

} // namespace tolvik
