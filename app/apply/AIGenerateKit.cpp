/*
 * Paints the shared parts of the AI sheets and builds their small buttons and symbol labels. The
 * backdrop follows its sheet's size through an event filter and fills a rounded rectangle from one
 * kept aurora picture. The helper functions return widgets that belong to the parent they are
 * given.
 */
#include "app/apply/AIGenerateKit.h"

#include "app/forms/FormKit.h"
#include "ui-kit/Brand.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/Symbols.h"

#include <QEvent>
#include <QPainter>

namespace tolvik {

AISheetBackdrop::AISheetBackdrop(QWidget* sheet) : QWidget(sheet) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    sheet->installEventFilter(this);
    setGeometry(sheet->rect());
    // Puts the backdrop under siblings that already exist; the event filter does it again on each
    // resize of the sheet.
    lower();
}

bool AISheetBackdrop::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        lower();
    }
    return QWidget::eventFilter(watched, event);
}

void AISheetBackdrop::paintEvent(QPaintEvent*) {
    const qreal dpr = devicePixelRatioF();
    const QList<QColor> palette = Brand::palette();
    const QSize px = (QSizeF(size()) * dpr).toSize();
    // The aurora is rendered again only when the size in device pixels or the brand palette has
    // changed. A sheet of 640 by 620 at a ratio of 1.5, for example, needs a picture of 960 by
    // 930.
    if (m_cache.size() != px || m_cachePalette != palette) {
        m_cache = m_renderer.staticPicture(size(), dpr);
        m_cachePalette = palette;
    }
    QPainter p(this);
    fillRoundedAurora(p, QRectF(rect()), AIGenerateKit::sheetCorner, m_cache, dpr);
}

AIHairline::AIHairline(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

void AIHairline::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), FormKit::white(0.06));
}

QPushButton* AIGenerateKit::borderlessButton(const QColor& color, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    QPalette pal = button->palette();
    pal.setColor(QPalette::ButtonText, color);
    button->setPalette(pal);
    return button;
}

QLabel* AIGenerateKit::symbolLabel(const QString& symbol, int size, const QColor& color, QWidget* parent) {
    auto* label = new PlainLabel(parent);
    setSymbol(label, symbol, size, color);
    return label;
}

void AIGenerateKit::setSymbol(QLabel* label, const QString& symbol, int size, const QColor& color) {
    // The pixmap is asked for at a fixed ratio of 2.0, not the screen's; scaled contents then fit
    // it to the square of `size` points.
    label->setPixmap(Symbols::pixmap(symbol, size, color, 2.0));
    label->setFixedSize(size, size);
    label->setScaledContents(true);
}

} // namespace tolvik
