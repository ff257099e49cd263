/*
 * Restyles an area's vertical scroll bar through a style sheet set on that bar alone; the
 * horizontal one is left as it is.
 */
#include "app/workspace/ThinScrollBar.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

namespace tolvik {

void useThinScrollBar(QAbstractScrollArea* area) {
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The minimum height keeps the handle big enough to grab however long the content is;
    // zero-height line parts take away the arrow buttons.
    area->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 1px 2px 1px; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 46); border-radius: 3px; min-height: 28px; }"
        "QScrollBar::handle:vertical:hover { background: rgba(255, 255, 255, 82); }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; border: none; background: none; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
}

} // namespace tolvik
