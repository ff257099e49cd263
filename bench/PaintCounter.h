// Counts the paints a widget receives, as an event filter installed on it.
//
//   bench::PaintCounter counter;
//   view.viewport()->installEventFilter(&counter);   // counter.paints grows with each paint
#pragma once

#include <QEvent>
#include <QObject>

namespace bench {

struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

} // namespace bench
