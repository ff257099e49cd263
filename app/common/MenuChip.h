// MenuChip: a toolbar button that opens a menu under itself: an optional leading symbol,
// a text on one line and a small chevron, in one colour, optionally on a capsule. The text
// (a container's name) shows with every character visible, hidden ones as marked escapes.
//
// The chip asks for its ideal size and, with its fixed policy, keeps it. Given less (a
// squeezed row, or a caller that lets it shrink to its least, e.g. with a Maximum policy),
// it cuts its text at the end with "…", down to the symbols and the "…" alone. The menu
// belongs to the caller (usually a child of the same parent) and is shown without blocking.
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

    // The container chip of the tabs' toolbars: "cube", the name at 11 points medium and a
    // 7-point chevron in white at 0.7, padded 9 by 5 on a capsule.
    [[nodiscard]] static Look containerLook();

    explicit MenuChip(Look look, QWidget* parent = nullptr);

    void setMenu(QMenu* menu) { m_menu = menu; }
    [[nodiscard]] QMenu* menu() const { return m_menu; }

    [[nodiscard]] QSize sizeHint() const override;
    // The symbols and a "…" in place of the text.
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void showMenu();
    [[nodiscard]] QSize sizeFor(qreal textWidth) const;

    Look m_look;
    QPointer<QMenu> m_menu; // not owned
};

} // namespace tolvik
