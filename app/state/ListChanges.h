// ListChanges: the fine-grained change notices of a live object list, for list views that
// update rows without a reset.
//
// Emitted after the change: `inserted(i)` means the row is now at i; `removed(i)` that the
// row that was at i is gone; `replaced(i)` that row i holds a new version of its object;
// `resorted()` that the same rows are in a new order; `reset()` that everything changed.
//
//   connect(&session->objectChanges(), &ListChanges::inserted, model, &PodModel::rowInserted);
#pragma once

#include <QObject>

namespace tolvik {

class ListChanges final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void inserted(int index);
    void replaced(int index);
    void removed(int index);
    void resorted();
    void reset();
};

} // namespace tolvik
