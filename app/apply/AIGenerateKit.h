// AIGenerateKit: the pieces the AI generation sheet and its approval sheet share: the
// sheet's aurora backdrop, hairline dividers, the borderless text button and symbol labels.
//
//   auto* backdrop = new AISheetBackdrop(sheet);      // lowest child, fills the sheet
//   column->addWidget(new AIHairline(sheet));
#pragma once

#include "ui-kit/Aurora.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

namespace tolvik {

// The non-animated aurora over the whole sheet, inside the sheet's rounded corners.
class AISheetBackdrop final : public QWidget {
    Q_OBJECT
public:
    explicit AISheetBackdrop(QWidget* sheet);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    QImage m_cache;
    QList<QColor> m_cachePalette;
    AuroraRenderer m_renderer;
};

// A one-point divider of white at 0.06.
class AIHairline final : public QWidget {
    Q_OBJECT
public:
    explicit AIHairline(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

namespace AIGenerateKit {
// A flat text button with no plate, its text in `color`.
[[nodiscard]] QPushButton* borderlessButton(const QColor& color, QWidget* parent = nullptr);
// A label showing `symbol` at `size` points in `color`.
[[nodiscard]] QLabel* symbolLabel(const QString& symbol, int size, const QColor& color, QWidget* parent = nullptr);
void setSymbol(QLabel* label, const QString& symbol, int size, const QColor& color);
// The corner radius of presented sheets, which the backdrop follows.
inline constexpr qreal sheetCorner = 16;
} // namespace AIGenerateKit

} // namespace tolvik
