// SymbolIcon: one system symbol drawn in a colour at a point size, as a fixed-size widget
// (the symbol's square, centred in an optional wider frame).
//
//   auto* icon = new SymbolIcon("checkmark.circle", 30, QColor(52, 199, 89, 178));
#pragma once

#include <QColor>
#include <QWidget>

namespace tolvik {

class SymbolIcon : public QWidget {
public:
    SymbolIcon(const QString& symbol, qreal size, const QColor& color, QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    void setColor(const QColor& color);
    [[nodiscard]] const QString& symbol() const { return m_symbol; }
    [[nodiscard]] const QColor& color() const { return m_color; }
    // Widens the widget to `width`, the symbol centred in it.
    void setFrameWidth(int width);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_symbol;
    qreal m_size;
    QColor m_color;
    int m_frameWidth = 0;
};

} // namespace tolvik
