// ObjectListModel: the list model of the object list, over one ClusterSession's objects.
//
// Shows the session's objects that pass the filter text, in the session's order; holds
// no objects of its own, only (while a filter is set) the session rows it shows. It
// follows the session's row-level change notices: an inserted, replaced or removed
// object becomes one inserted, changed or removed row; a re-sort a layout change; only
// a new list (a reload, a relist) or a new filter text resets the model.
//
// The session must outlive the model.
//
//   auto* model = new ObjectListModel(session, view);
//   model->setFilterText(QStringLiteral("web"));
//   ClusterSession::ObjectPtr o = model->objectAt(row);
#pragma once

#include "app/state/ClusterSession.h"
#include "app/objectlist/ObjectListRules.h"

#include <QAbstractListModel>

#include <string>
#include <vector>

namespace tolvik {

class ObjectListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    // Data roles beyond Qt::DisplayRole (the object's name).
    enum Role { IdRole = Qt::UserRole + 1 };

    explicit ObjectListModel(ClusterSession& session, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

    // The object shown at `row`, null outside the rows.
    [[nodiscard]] ClusterSession::ObjectPtr objectAt(int row) const;
    // The row showing the object of this identity, -1 when none does (not listed, or
    // hidden by the filter). A linear scan: for selection, not for every event.
    [[nodiscard]] int rowOf(const std::string& id) const;

    void setFilterText(const QString& text);
    [[nodiscard]] const QString& filterText() const { return m_filter.text(); }

signals:
    // The rows were replaced wholesale (new list, new filter) or re-ordered: views that
    // keep a selection by identity find it again.
    void rowsReordered();

private:
    void onInserted(int index);
    void onReplaced(int index);
    void onRemoved(int index);
    void onResorted();
    void onReset();
    void rebuildRows();
    [[nodiscard]] int sourceRow(int row) const;
    // The first shown row whose session row is at or after `index`.
    [[nodiscard]] int firstRowFrom(int index) const;

    ClusterSession& m_session;
    ObjectFilter m_filter;
    int m_count = 0;         // rows shown without a filter
    std::vector<int> m_rows; // with a filter: the session rows shown, ascending
};

} // namespace tolvik
