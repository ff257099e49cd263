// MenuChip: a toolbar button that opens a menu under itself: an optional leading symbol,
// a text on one line and a small chevron, in one colour, optionally on a capsule. The text
// (a container's name) shows with every character visible, hidden ones as marked escapes.
//
// The chip keeps its ideal size; the menu belongs to the caller (usually a child of the
// same parent) and is shown without blocking.
//
//   MenuChip::Look look{.leadingSymbol = "cube", .font = KitFonts::system(11, QFont::Medium)};
//   auto* chip = new MenuChip(look, toolbar);
//   chip->setText(name);
//   chip->setMenu(menu);
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QMarginsF>
#include <QPointer>

#include <QMenu>

namespace tolvik {

class MenuChip : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        QString leadingSymbol;       // none when empty
        qreal leadingSymbolSize = 9; // points
        QFont font;
        qreal chevronSize = 7;       // points
        QColor color = QColor(255, 255, 255, 178);
        qreal spacing = 5;
        QMarginsF padding;           // around the row
        bool capsule = false;        // white at 0.06 behind the row
    };

    explicit MenuChip(Look look, QWidget* parent = nullptr);

    void setMenu(QMenu* menu) { m_menu = menu; }
    [[nodiscard]] QMenu* menu() const { return m_menu; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void showMenu();

    Look m_look;
    QPointer<QMenu> m_menu; // not owned
};

} // namespace tolvik
