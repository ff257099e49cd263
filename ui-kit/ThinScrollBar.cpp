#include "ui-kit/ThinScrollBar.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

namespace tolvik {

namespace {

const QString& thinSheet() {
    static const QString sheet = QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 1px 2px 1px; }"
        "QScrollBar:horizontal { background: transparent; height: 8px; margin: 1px 2px 1px 2px; }"
        "QScrollBar::handle { background: rgba(255, 255, 255, 46); border-radius: 3px; }"
        "QScrollBar::handle:vertical { min-height: 28px; }"
        "QScrollBar::handle:horizontal { min-width: 28px; }"
        "QScrollBar::handle:hover { background: rgba(255, 255, 255, 82); }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; background: none; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: none; }");
    return sheet;
}

} // namespace

void styleThinScrollBar(QScrollBar* bar) {
    bar->setStyleSheet(thinSheet());
}

void useThinScrollBar(QAbstractScrollArea* area, Qt::Orientations orientations) {
    area->setVerticalScrollBarPolicy(orientations & Qt::Vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(orientations & Qt::Horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    styleThinScrollBar(area->verticalScrollBar());
    styleThinScrollBar(area->horizontalScrollBar());
}

} // namespace tolvik
