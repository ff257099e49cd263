/*
 * Gives the application a dark look: a proxy over Qt's Fusion style that draws menus, tooltips and
 * pop-up lists its own way, plus a palette and fonts, all installed by applyDarkLook(). A menu row
 * passes through two steps that must agree: sizeFromContents() reserves its width, then
 * drawControl() hands it to paintMenuItem(), which lays it out with the same insets, icon column
 * and tab split. In both, menuTitle() first resolves the ampersands and visibleText() then gives
 * the characters to show. A row turns red through a property that markDestructive() leaves on its
 * QAction and the painter reads back.
 */
#include "ui-kit/DarkLook.h"

#include "ui-kit/Brand.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/Sheet.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/VisibleLine.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextLayout>
#include <QToolTip>

#include <cmath>

namespace tolvik {

namespace {

// Key of the dynamic property shared by markDestructive() and isDestructive().
constexpr const char* kDestructive = "tolvikDestructive";
constexpr qreal kMenuCorner = 10;
constexpr qreal kTipCorner = 7;
// The least height of a row: sizeFromContents() takes the larger of this and the font height plus
// 10, so a font taller than 16 pixels makes the row grow.
constexpr int kItemHeight = 26;
constexpr int kSeparatorHeight = 9;
constexpr int kItemInsetH = 5;   // the lit row's inset from the panel's sides
constexpr int kTextIndent = 10;  // from the lit row's edge to the icon or text
constexpr int kIconSize = 14;
const QColor kPanel(30, 30, 37, 246);
const QColor kRim(255, 255, 255, 36);
const QColor kDivider(255, 255, 255, 46);

// A window-like surface the kit draws itself: menus, tooltips, pop-up lists.
bool isPopupSurface(const QWidget* w) {
    // The tooltip and combo box container classes are private to Qt, so they can only be
    // recognised by class name.
    return qobject_cast<const QMenu*>(w) || w->inherits("QTipLabel") || w->inherits("QComboBoxPrivateContainer");
}

void paintPanel(QPainter* p, const QRectF& rect, qreal corner) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards puts the 1-pixel rim on pixel centres: a rect from 0 to 100 is stroked
    // along 0.5 and 99.5, and the line stays sharp and inside the rect.
    const QRectF r = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    // Source mode replaces pixels, so this fill really clears the rect, corners included. Under
    // SourceOver a transparent fill would change nothing, and whatever lay in the corners would
    // remain.
    p->setCompositionMode(QPainter::CompositionMode_Source);
    p->fillRect(rect, Qt::transparent);
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    p->fillPath(KitPaint::continuousRect(r, corner), kPanel);
    p->setPen(QPen(kRim, 1));
    p->drawPath(KitPaint::continuousRect(r, corner));
    p->restore();
}

// A menu item's title as Qt writes it: "&&" stands for one "&"; a single "&" marks the
// character after it as the item's mnemonic and is not shown (of several, the first
// counts, as for Qt's keyboard handling); a lone "&" at the end shows nothing.
struct MenuTitle {
    QString text;                 // the characters the title stands for
    qsizetype mnemonic = -1;      // where the mnemonic starts in `text`; -1: none
    qsizetype mnemonicLength = 0; // one character: a surrogate pair counts whole
};

// Resolves the ampersands in one pass. "Save && E&xit" gives the text "Save & Exit" with the
// mnemonic at 8, the position of the "x" in the resulting text rather than in the written one.
MenuTitle menuTitle(QStringView written) {
    MenuTitle title;
    title.text.reserve(written.size());
    for (qsizetype i = 0; i < written.size(); ++i) {
        if (written[i] == u'&') {
            if (++i == written.size()) break;
            if (written[i] != u'&' && title.mnemonic < 0) {
                title.mnemonic = title.text.size();
                // Measured here because the loop appends one UTF-16 unit at a time: the second
                // half of a surrogate pair is only added by the next pass.
                title.mnemonicLength = codePointAt(written, i).second;
            }
        }
        title.text += written[i];
    }
    return title;
}

// Paints `title` as a menu shows its text: every character visible (drawVisibleLine()), cut
// to `cell`; with `underline`, the mnemonic underlined, as Qt's menus on Linux draw it,
// unless the cut leaves it out.
void drawMenuTitle(QPainter& p, const QRectF& cell, const MenuTitle& title, const QFont& font, bool underline) {
    const VisibleText shown = visibleText(title.text);
    if (!underline || title.mnemonic < 0) {
        drawVisibleLine(p, cell, shown, font, Qt::AlignLeft);
        return;
    }
    // The mnemonic among the shown characters: an escape where it is one that draws nothing.
    const qsizetype from = visibleText(QStringView(title.text).left(title.mnemonic)).text.size();
    // The length of a converted prefix serves as an offset into the shown text. If one character
    // before the mnemonic is shown as six, both ends of the underline move five places to the
    // right.
    const qsizetype to = visibleText(QStringView(title.text).left(title.mnemonic + title.mnemonicLength)).text.size();
    const VisibleText cut = elidedVisibleText(shown, font, cell.width());
    QTextLayout layout;
    layOutVisibleText(layout, cut, font);
    if (layout.lineCount() == 0) return;
    const QTextLine line = layout.lineAt(0);
    const QPointF origin(cell.left(), cell.center().y() - line.height() / 2);
    layout.draw(&p, origin);
    // A cut keeps the start of the title and ends in "…".
    const bool kept = cut == shown || (to < cut.text.size() && QStringView(cut.text).left(to) == QStringView(shown.text).left(to));
    // `to` must be less than the length of the cut because its last character is the "…": in a cut
    // of six characters a mnemonic ending at 5 is still there, one ending at 6 is not.
    if (!kept) return;
    const int shift = int(layout.text().size() - cut.text.size()); // the layout's own override, if any
    const qreal left = line.cursorToX(int(from) + shift), right = line.cursorToX(int(to) + shift);
    const QFontMetricsF metrics(font);
    // In right-to-left text the cursor's x falls as the position rises, so the two edges can come
    // in either order; min() and abs() give a proper rectangle both ways.
    p.fillRect(QRectF(origin.x() + std::min(left, right), origin.y() + line.ascent() + metrics.underlinePos(),
                      std::abs(right - left), std::max<qreal>(1, metrics.lineWidth())),
               p.pen().color());
}

// Whatever an override does not handle goes on to the base style, so ordinary controls keep their
// Fusion look. A change to a menu measure has to be made in both sizeFromContents() and
// paintMenuItem().
class KitLookStyle final : public QProxyStyle {
public:
    // QProxyStyle takes ownership of `base`.
    explicit KitLookStyle(QStyle* base) : QProxyStyle(base) {}

    // Overriding this overload hides those for QPalette and QApplication; the using-declaration
    // after it brings them back.
    void polish(QWidget* w) override {
        QProxyStyle::polish(w);
        if (!isPopupSurface(w)) return;
        // Rounded corners need a see-through window around the panel.
        w->setAttribute(Qt::WA_TranslucentBackground);
    }
    using QProxyStyle::polish;

    int pixelMetric(PixelMetric m, const QStyleOption* opt, const QWidget* w) const override {
        switch (m) {
        case PM_MenuPanelWidth: return 1;
        case PM_MenuHMargin: return 0;
        case PM_MenuVMargin: return 5;
        case PM_ToolTipLabelFrameWidth: return 6;
        // Only menus get the small icon; other widgets asking for this metric keep the base
        // style's size.
        case PM_SmallIconSize:
            if (qobject_cast<const QMenu*>(w)) return kIconSize;
            break;
        default: break;
        }
        return QProxyStyle::pixelMetric(m, opt, w);
    }

    int styleHint(StyleHint h, const QStyleOption* opt, const QWidget* w, QStyleHintReturn* ret) const override {
        // Pop-up lists drop down as the menus do, drawn by the same code.
        if (h == SH_ComboBox_Popup) return 1;
        // A menu too tall for the screen scrolls instead of spreading over several columns.
        if (h == SH_Menu_Scrollable) return 1;
        return QProxyStyle::styleHint(h, opt, w, ret);
    }

    // Must reserve at least what paintMenuItem() uses. A title 100 pixels wide needs 10 + 20 + 100
    // + 6 = 136; an icon column adds 22, a shortcut 40 wide adds 64, and a submenu arrow 18. The
    // size Qt passes in is kept if it is wider.
    QSize sizeFromContents(ContentsType t, const QStyleOption* opt, const QSize& size, const QWidget* w) const override {
        if (t == CT_MenuItem) {
            if (const auto* mi = qstyleoption_cast<const QStyleOptionMenuItem*>(opt)) {
                if (mi->menuItemType == QStyleOptionMenuItem::Separator) return {size.width(), kSeparatorHeight};
                const QFontMetrics fm(mi->font);
                QString label = mi->text;
                QString shortcut;
                // Qt hands over title and shortcut as one string with a tab between them. They are
                // split before measuring because only the title has ampersands to resolve.
                if (const qsizetype tab = label.indexOf(QLatin1Char('\t')); tab >= 0) {
                    shortcut = label.mid(tab + 1);
                    label.truncate(tab);
                }
                // A few pixels to spare: the text is measured again when drawn, rounded down.
                int width = 2 * kItemInsetH + 2 * kTextIndent + fm.horizontalAdvance(visibleText(menuTitle(label).text).text) + 6;
                // maxIconWidth belongs to the whole menu, so one item with an icon gives every row
                // the column and the titles stay aligned.
                if (mi->maxIconWidth > 0 || mi->checkType != QStyleOptionMenuItem::NotCheckable)
                    width += kIconSize + 8;
                if (!shortcut.isEmpty()) width += 24 + fm.horizontalAdvance(shortcut);
                if (mi->menuItemType == QStyleOptionMenuItem::SubMenu) width += 18;
                return {std::max(width, size.width()), std::max(kItemHeight, fm.height() + 10)};
            }
        }
        return QProxyStyle::sizeFromContents(t, opt, size, w);
    }

    void drawPrimitive(PrimitiveElement e, const QStyleOption* opt, QPainter* p, const QWidget* w) const override {
        switch (e) {
        case PE_PanelMenu:
            paintPanel(p, QRectF(opt->rect), kMenuCorner);
            return;
        case PE_FrameMenu:
            return;  // the panel carries its own rim
        case PE_PanelTipLabel:
            paintPanel(p, QRectF(opt->rect), kTipCorner);
            return;
        case PE_FrameFocusRect:
            // The lit row already shows which item is current, so no focus frame is drawn around
            // it.
            if (w && (w->inherits("QComboBoxListView") || qobject_cast<const QMenu*>(w))) return;
            break;
        default: break;
        }
        QProxyStyle::drawPrimitive(e, opt, p, w);
    }

    void drawControl(ControlElement e, const QStyleOption* opt, QPainter* p, const QWidget* w) const override {
        if (e == CE_MenuItem) {
            if (const auto* mi = qstyleoption_cast<const QStyleOptionMenuItem*>(opt)) {
                // The hint is asked through proxy(), so a style wrapped around this one can still
                // override it.
                paintMenuItem(*mi, p, w, proxy()->styleHint(SH_UnderlineShortcut, mi, w) != 0);
                return;
            }
        }
        // The panel painted for PE_PanelMenu shows through here, so nothing is drawn over it.
        if (e == CE_MenuEmptyArea || e == CE_MenuHMargin || e == CE_MenuVMargin) return;
        QProxyStyle::drawControl(e, opt, p, w);
    }

private:
    // `underlineMnemonic`: the style's hint to underline shortcuts.
    static void paintMenuItem(const QStyleOptionMenuItem& mi, QPainter* p, const QWidget* w, bool underlineMnemonic) {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect r = mi.rect;
        if (mi.menuItemType == QStyleOptionMenuItem::Separator) {
            const int y = r.center().y();
            p->fillRect(QRect(r.left() + kItemInsetH + kTextIndent, y, r.width() - 2 * (kItemInsetH + kTextIndent), 1),
                        kDivider);
            p->restore();
            return;
        }
        const auto* menu = qobject_cast<const QMenu*>(w);
        // The style option does not carry the action, so it is looked up by the row's centre. A
        // pop-up list of a combo box is no QMenu: it yields no action, and its rows are never
        // destructive.
        const QAction* action = menu ? menu->actionAt(r.center()) : nullptr;
        const bool destructive = action && isDestructive(action);
        const bool enabled = mi.state & State_Enabled;
        // A disabled row is never lit, even when it is the selected one.
        const bool lit = enabled && (mi.state & State_Selected);
        const QRectF row = QRectF(r).adjusted(kItemInsetH, 1, -kItemInsetH, -1);
        if (lit) {
            QColor fill = destructive ? systemColor(SystemColor::red) : Brand::accent();
            fill.setAlphaF(0.9);
            p->fillPath(KitPaint::continuousRect(row, 6), fill);
        }
        // Later lines win: a destructive row is red, turns white on the red fill when lit, and is
        // grey when disabled.
        QColor ink = QColor(255, 255, 255, 230);
        if (destructive) ink = systemColor(SystemColor::red);
        if (lit) ink = Qt::white;
        if (!enabled) ink = QColor(255, 255, 255, 90);

        qreal x = row.left() + kTextIndent;
        const bool hasIconColumn = mi.maxIconWidth > 0 || mi.checkType != QStyleOptionMenuItem::NotCheckable;
        if (hasIconColumn) {
            const QRectF iconRect(x, row.center().y() - kIconSize / 2.0, kIconSize, kIconSize);
            if (!mi.icon.isNull()) {
                const QIcon::Mode mode = !enabled ? QIcon::Disabled : QIcon::Normal;
                // A lit row shows its icon in white with the text.
                if (lit) {
                    QPixmap pm = mi.icon.pixmap(QSize(kIconSize, kIconSize), p->device()->devicePixelRatioF(), mode);
                    QPainter tint(&pm);
                    // SourceIn keeps the icon's alpha and replaces its colour, so the white fill
                    // takes the icon's shape. The tint painter has to end before the pixmap is
                    // drawn.
                    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
                    tint.fillRect(pm.rect(), Qt::white);
                    tint.end();
                    p->drawPixmap(iconRect.topLeft(), pm);
                } else {
                    mi.icon.paint(p, iconRect.toAlignedRect(), Qt::AlignCenter, mode);
                }
            } else if (mi.checked) {
                Symbols::paint(*p, iconRect.adjusted(1, 1, -1, -1), QStringLiteral("checkmark"), ink);
            }
            // Moves on even when this row has neither icon nor checkmark, which keeps its title in
            // line with the others.
            x += kIconSize + 8;
        }
        QString label = mi.text;
        QString shortcut;
        if (const qsizetype tab = label.indexOf(QLatin1Char('\t')); tab >= 0) {
            shortcut = label.mid(tab + 1);
            label.truncate(tab);
        }
        p->setFont(mi.font);
        p->setPen(ink);
        // In a row 200 pixels wide starting at 0, the lit part runs from 5 to 195 and the text
        // ends at 185, or at 171 before a submenu arrow. The arrow is 8 wide, which leaves a gap
        // of 6.
        const qreal right = row.right() - kTextIndent - (mi.menuItemType == QStyleOptionMenuItem::SubMenu ? 14 : 0);
        const QRectF textRect(x, row.top(), std::max<qreal>(0, right - x), row.height());
        // Every character visible: a menu may list names from outside the program.
        drawMenuTitle(*p, textRect, menuTitle(label), mi.font, underlineMnemonic);
        if (!shortcut.isEmpty()) {
            QColor faint = ink;
            faint.setAlphaF(ink.alphaF() * 0.55);
            p->setPen(faint);
            // Shares the title's rectangle from the opposite side; the 24 pixels added in
            // sizeFromContents() keep the two apart.
            p->drawText(textRect, Qt::AlignVCenter | Qt::AlignRight | Qt::TextSingleLine, shortcut);
        }
        if (mi.menuItemType == QStyleOptionMenuItem::SubMenu) {
            Symbols::paint(*p, QRectF(row.right() - kTextIndent - 8, row.center().y() - 4, 8, 8),
                           QStringLiteral("chevron.right"), ink);
        }
        p->restore();
    }
};

} // namespace

// Doubling each ampersand makes it literal: "R&D" is stored as "R&&D", which menuTitle() reads
// back as "R&D" with no mnemonic. The menu owns the returned action.
QAction* addVisibleTextAction(QMenu* menu, const QString& text) {
    return menu->addAction(QString(text).replace(QLatin1Char('&'), QLatin1String("&&")));
}

void markDestructive(QAction* action) {
    action->setProperty(kDestructive, true);
}

bool isDestructive(const QAction* action) {
    // An action that was never marked has no such property; the invalid QVariant converts to
    // false.
    return action->property(kDestructive).toBool();
}

void applyDarkLook(QApplication& app) {
    // The application takes ownership of the style, which in turn owns its Fusion base.
    app.setStyle(new KitLookStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    const QColor window(22, 22, 28);
    const QColor base(28, 28, 34);
    const QColor text(235, 235, 240);
    const QColor muted(150, 150, 160);
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(34, 34, 42));
    p.setColor(QPalette::ToolTipBase, QColor(30, 30, 37));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, muted);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(44, 44, 52));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, QColor(70, 70, 80));
    p.setColor(QPalette::Midlight, QColor(56, 56, 66));
    p.setColor(QPalette::Mid, QColor(40, 40, 48));
    p.setColor(QPalette::Dark, QColor(16, 16, 20));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, Brand::accent());
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, Brand::accent().lighter(130));
    // Has to follow the calls above: setColor() without a group sets the role in all groups and
    // would overwrite these disabled greys.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(110, 110, 120));
    app.setPalette(p);
    app.setFont(KitFonts::style(TextStyle::body));
    // Tooltips take their palette from QToolTip, not from the application.
    QToolTip::setPalette(p);
    QToolTip::setFont(KitFonts::system(11));
    keepTooltipsInside(app);
}

} // namespace tolvik
