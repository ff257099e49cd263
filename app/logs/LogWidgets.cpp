/*
 * Draws the toolbar controls, messages and log page of a log view, and arranges the controls in
 * rows. LogToolbarLayout asks its items for their size hints and least widths, packs them into
 * rows in layoutRows(), and uses those rows both to report a height and to place the items, so
 * measuring and placing agree. Controls whose label changes call updateGeometry() only when their
 * measured size changes, since that is what sets the layout going again. LogArea::update() picks
 * between a placeholder and the text view and hands the lines on in either case. Text is measured
 * and painted through visibleText(), so the two must use the same font.
 */
#include "app/logs/LogWidgets.h"

#include "app/logs/LogTextView.h"

#include "ui-kit/Brand.h"
#include "ui-kit/KitClock.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/Ticker.h"
#include "ui-kit/Underlay.h"
#include "ui-kit/VisibleLine.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedLayout>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tolvik {

namespace {
// The chips and the filter field share the padding: LogFilterField takes its margins and the place
// of its glass from kChipPadX.
constexpr qreal kChipPadX = 9, kChipPadY = 5, kChipGap = 5, kChipSymbol = 9;

// Used by both sizeHint() and paintEvent() of LogChip; a font changed in one place alone would
// make the text miss its measured width.
QFont chipFont() { return KitFonts::system(11, QFont::Medium); }
} // namespace

QColor whiteAt(double opacity) { return QColor::fromRgbF(1, 1, 1, float(opacity)); }

// ---- LogChip

LogChip::LogChip(QString symbol, QString text, QWidget* parent)
    : QAbstractButton(parent), m_symbol(std::move(symbol)) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The hint is taken before and after the change because it is computed from the current text. An
// equal label returns early and costs neither a layout nor a repaint.
void LogChip::setLabel(const QString& text) {
    if (text == this->text()) return;
    const QSize before = sizeHint();
    setText(text);
    if (sizeHint() != before) updateGeometry();  // the toolbar is laid out again only for a new size
    update();
}

// A repaint is enough here: the state changes colours, and sizeHint() does not depend on it.
void LogChip::setOn(bool on) {
    if (m_on == on) return;
    m_on = on;
    update();
}

QColor LogChip::foreground() const { return m_on ? Brand::accent() : whiteAt(0.7); }

// Measures what paintEvent() draws, from the same visibleText() form. A symbol adds 9 + 5 = 14 to
// the width, so text 40 wide gives 18 + 40 = 58 without a symbol and 72 with one. Both sizes are
// rounded up so that a fraction is not cut off.
QSize LogChip::sizeHint() const {
    const QFontMetricsF m(chipFont());
    qreal w = kChipPadX * 2 + m.horizontalAdvance(visibleText(text()).text);
    if (!m_symbol.isEmpty()) w += kChipSymbol + kChipGap;
    return {int(std::ceil(w)), int(std::ceil(m.height() + 2 * kChipPadY))};
}

void LogChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_on ? Brand::accent() : QColor(Qt::white);
    // Hovering brightens a chip only while it is off; one that is on keeps 0.18 either way.
    fill.setAlphaF(m_on ? 0.18f : (underMouse() ? 0.09f : 0.06f));
    p.fillPath(KitPaint::capsule(QRectF(rect())), fill);
    const QColor fg = foreground();
    qreal x = kChipPadX;
    const qreal cy = height() / 2.0;
    if (!m_symbol.isEmpty()) {
        Symbols::paint(p, QRectF(x, cy - kChipSymbol / 2, kChipSymbol, kChipSymbol), m_symbol, fg);
        x += kChipSymbol + kChipGap;
    }
    // A container's name is the cluster's text: every character shows, in its order.
    p.setPen(fg);
    const VisibleText shown = visibleText(text());
    const qreal textWidth = QFontMetricsF(chipFont()).horizontalAdvance(shown.text);
    drawVisibleLine(p, QRectF(x, 0, textWidth + 1, height()), shown, chipFont(), Qt::AlignLeft);
}

// ---- LogIconButton

LogIconButton::LogIconButton(QString symbol, QWidget* parent) : QAbstractButton(parent), m_symbol(std::move(symbol)) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void LogIconButton::setColor(const QColor& color) {
    if (m_color == color) return;
    m_color = color;
    update();
}

void LogIconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor c = m_color;
    // Hovering adds 0.25 to the opacity, capped at 1: 0.5 becomes 0.75 and 0.8 becomes 1. A colour
    // already at 0.9 or more stays as it is.
    if (underMouse() && c.alphaF() < 0.9f) c.setAlphaF(std::min(1.0f, c.alphaF() + 0.25f));
    const qreal s = 13;  // an 11-point symbol's glyph box
    Symbols::paint(p, QRectF((width() - s) / 2, (height() - s) / 2, s, s), m_symbol, c);
}

// ---- LogFilterField

LogFilterField::LogFilterField(int maxWidth, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    // The left margin is 9 + 10 + 6 = 25: the padding, the glass that paintEvent() draws 10 wide,
    // and a gap. A change to the glass there needs the same change here, or it runs into the text.
    row->setContentsMargins(int(kChipPadX) + 10 + 6, 3, int(kChipPadX), 3);  // room for the glass
    row->setSpacing(0);
    row->setSizeConstraint(QLayout::SetNoConstraint);  // the least width is the placeholder's (minimumSizeHint)
    m_edit = new QLineEdit(this);
    m_edit->setFrame(false);
    m_edit->setFont(KitFonts::system(11));
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette pal = m_edit->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, whiteAt(0.9));
    pal.setColor(QPalette::PlaceholderText, whiteAt(0.35));
    m_edit->setPalette(pal);
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    m_edit->setMinimumWidth(0);
    row->addWidget(m_edit);
    setMaximumWidth(maxWidth);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// The width is kept because minimumSizeHint() is built on it; updateGeometry() then makes the
// surrounding layout ask for the new least width.
void LogFilterField::setPlaceholder(const QString& text) {
    m_edit->setPlaceholderText(ownText(text)); // a translation
    m_placeholderWidth = QFontMetricsF(m_edit->font()).horizontalAdvance(text);  // the font is the field's own
    updateGeometry();
}

QSize LogFilterField::minimumSizeHint() const {
    // The placeholder whole: the field's margins, the line edit's own 2 on each side and
    // room for the cursor.
    const QMargins margins = layout()->contentsMargins();
    // With a placeholder 80.2 wide this is 25 + 9 + 81 + 4 + 2 = 121. The maximum width wins over
    // a longer placeholder, so the least width never exceeds the greatest.
    const int width = margins.left() + margins.right() + int(std::ceil(m_placeholderWidth)) + 2 * 2 + 2;
    return {std::min(width, maximumWidth()), QWidget::sizeHint().height()};
}

// Asks for the full maximum, but LogToolbarLayout does not size a field by this width: it works
// from the minimum and maximum and reads only the height here.
QSize LogFilterField::sizeHint() const { return {maximumWidth(), minimumSizeHint().height()}; }

void LogFilterField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(KitPaint::capsule(QRectF(rect())), whiteAt(0.06));
    const qreal s = 10;
    Symbols::paint(p, QRectF(kChipPadX, (height() - s) / 2, s, s), QStringLiteral("magnifyingglass"), whiteAt(0.4));
}

// ---- LogToolbarLayout

LogToolbarLayout::LogToolbarLayout(QWidget* parent) : QLayout(parent) {
    // The layout's own margins stay at zero because padX and padY are added by hand in the
    // measuring and placing code; margins set here would not be counted there.
    setContentsMargins(0, 0, 0, 0);
    setSpacing(gap);
}

// Deletes the layout items, which belong to the layout. The widgets belong to their parent widget
// and are not deleted with them.
LogToolbarLayout::~LogToolbarLayout() {
    for (const Entry& entry : m_items) delete entry.item;
}

// addChildWidget() gives the widget its parent, which a custom layout has to do itself. The group
// decides how the item is treated when room is short and at which end of a row it stands.
void LogToolbarLayout::addWidget(QWidget* widget, Group group) {
    addChildWidget(widget);
    m_items.push_back({new QWidgetItem(widget), group});
    invalidate();
}

// Qt's generic way in carries no group, so such an item counts as a label and is among the first
// to give way in a narrow row.
void LogToolbarLayout::addItem(QLayoutItem* item) { m_items.push_back({item, Group::label}); }

// Qt walks a layout by raising the index until it gets null, so an index out of range must give
// null.
QLayoutItem* LogToolbarLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? m_items[std::size_t(index)].item : nullptr;
}

// The item passes to the caller, who must delete it; the destructor no longer sees it.
QLayoutItem* LogToolbarLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = m_items[std::size_t(index)].item;
    m_items.erase(m_items.begin() + index);
    return item;
}

namespace {

// The width an item asks for in a toolbar of several rows: the field its least (its
// placeholder whole), every other item its whole text.
int wholeWidth(const QLayoutItem* item, bool field) { return field ? item->minimumSize().width() : item->sizeHint().width(); }

// The least width of a control: its minimum when it cuts its text to fit, else its whole text.
int leastWidth(const QLayoutItem* control) { return std::min(control->sizeHint().width(), control->minimumSize().width()); }

// The field's width in a single row: its least and room to type, within its maximum.
int typingWidth(const QLayoutItem* field) {
    // With a least width of 80 and a maximum of 200 this gives 110; with a least of 150 it gives
    // 174, which is 24 more to type in. A maximum below the least width is ignored and the least
    // is returned.
    const int least = field->minimumSize().width();
    return std::min(std::max(least, field->maximumSize().width()), std::max(least + 24, 110));
}

} // namespace

// Splits the visible items into rows for a full width, padding included. Buttons are gathered
// apart and come last, whatever order they were added in. The rows hold pointers into m_items, so
// they must be used before that list changes.
std::vector<LogToolbarLayout::Row> LogToolbarLayout::layoutRows(int width) const {
    Row all, buttons;
    // Starting one gap short lets the loop add a gap with each item: three items end with two gaps
    // between them. The other sums that start at minus a gap work the same way.
    int single = 2 * padX - gap;
    for (const Entry& entry : m_items) {
        if (entry.item->isEmpty()) continue;
        (entry.group == Group::button ? buttons : all).push_back(&entry);
        single += gap + (entry.group == Group::field ? typingWidth(entry.item) : entry.item->sizeHint().width());
    }
    if (all.empty() && buttons.empty()) return {};
    // One row is tried first, with the field at its typing width. The flow below uses the field's
    // smaller least width instead, so it can share a row with more items.
    if (single <= width) {
        all.insert(all.end(), buttons.begin(), buttons.end());
        return {all};
    }
    // Flow: the buttons go as one piece.
    int buttonsWidth = -gap;
    for (const Entry* button : buttons) buttonsWidth += gap + button->item->sizeHint().width();
    const int inner = width - 2 * padX;
    std::vector<Row> rows(1);
    int used = 0;
    // Adds a piece to the last row or opens a new one. With inner 300, a gap of 10 and 200 used, a
    // piece of 100 needs 310 and starts a new row. A piece wider than inner still goes into an
    // empty row, so no row is left empty.
    const auto place = [&](const Row& piece, int pieceWidth) {
        if (!rows.back().empty() && used + gap + pieceWidth > inner) {
            rows.emplace_back();
            used = 0;
        }
        used += (rows.back().empty() ? 0 : gap) + pieceWidth;
        rows.back().insert(rows.back().end(), piece.begin(), piece.end());
    };
    for (const Entry* entry : all) {
        int pieceWidth = wholeWidth(entry->item, entry->group == Group::field);
        // A control that cuts its text takes at most a row.
        if (entry->group == Group::control) pieceWidth = std::max(leastWidth(entry->item), std::min(pieceWidth, inner));
        place({entry}, pieceWidth);
    }
    if (!buttons.empty()) place(buttons, buttonsWidth);
    return rows;
}

int LogToolbarLayout::rowHeight(const Row& row) {
    int height = 0;
    for (const Entry* entry : row) height = std::max(height, entry->item->sizeHint().height());
    return height;
}

// Sums the row heights with a rowGap between them and padY above and below. A toolbar with no
// visible item takes no height at all, not even its padding.
int LogToolbarLayout::heightForWidth(int width) const {
    const std::vector<Row> rows = layoutRows(width);
    int height = 2 * padY - rowGap;
    for (const Row& row : rows) height += rowGap + rowHeight(row);
    return rows.empty() ? 0 : height;
}

// The width is the same sum that layoutRows() compares as its single row, so at this width the
// toolbar fits on one row. Both sums must change together, or the hint would ask for a width at
// which the items wrap.
QSize LogToolbarLayout::sizeHint() const {
    int width = 2 * padX - gap;
    for (const Entry& entry : m_items) {
        if (entry.item->isEmpty()) continue;
        width += gap + (entry.group == Group::field ? typingWidth(entry.item) : entry.item->sizeHint().width());
    }
    return {width, heightForWidth(width)};
}

QSize LogToolbarLayout::minimumSize() const {
    // The widest single piece: an item whole, or the buttons together.
    int widest = 0, buttons = -gap;
    for (const Entry& entry : m_items) {
        if (entry.item->isEmpty()) continue;
        if (entry.group == Group::button) buttons += gap + entry.item->sizeHint().width();
        else if (entry.group == Group::control) widest = std::max(widest, leastWidth(entry.item));
        else if (entry.group == Group::field) widest = std::max(widest, wholeWidth(entry.item, true));
    }
    // Labels do not count towards the least width because placeRow() may cut them down to nothing.
    // The height is that of a single row, taken at an unlimited width; the height for a narrow
    // toolbar comes from heightForWidth().
    return {2 * padX + std::max(widest, buttons), heightForWidth(QWIDGETSIZE_MAX)};
}

namespace {

// Lays one row of toolbar items into `row`: buttons at its right end, the rest from its left;
// the field takes what is left up to its maximum, labels give way from the last one (only
// when a row is narrower than the label alone), then controls that cut their text, down to
// their least.
template <typename Entry, typename Group>
void placeRow(const std::vector<const Entry*>& entries, const QRect& row, int gap) {
    // The field starts at 0 and is given its width once the others are summed. Example: a row of
    // 300 with a gap of 10, a label of 100, a field (least 80, maximum 200) and a button of 90
    // leaves 300 - 20 - 190 = 90 for the field. In a row of 260 only 50 is left, so the field
    // takes its 80, room falls to -30 and the label shrinks to 70.
    std::vector<int> widths;
    int fixed = gap * std::max(0, int(entries.size()) - 1);
    for (const Entry* entry : entries) {
        widths.push_back(entry->group == Group::field ? 0 : entry->item->sizeHint().width());
        fixed += widths.back();
    }
    int room = row.width() - fixed;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i]->group != Group::field) continue;
        const QLayoutItem* field = entries[i]->item;
        // The upper bound is raised to the least width because std::clamp requires that its bounds
        // are not reversed.
        widths[i] = std::clamp(room, field->minimumSize().width(), std::max(field->minimumSize().width(), field->maximumSize().width()));
        room -= widths[i];
    }
    // Negative room is the shortage still to be made up. The loop runs from the last label back
    // and stops as soon as room reaches 0.
    for (std::size_t i = entries.size(); i-- > 0 && room < 0;) {
        if (entries[i]->group != Group::label) continue;
        const int give = std::min(widths[i], -room);
        widths[i] -= give;
        room += give;
    }
    for (std::size_t i = entries.size(); i-- > 0 && room < 0;) {
        if (entries[i]->group != Group::control) continue;
        // A control gives at most what it has above its minimum: one of 120 with a minimum of 80
        // gives 40 of a shortage of 60. The inner min keeps the amount from going negative when
        // the minimum is larger than the width.
        const int give = std::min(widths[i] - std::min(widths[i], entries[i]->item->minimumSize().width()), -room);
        widths[i] -= give;
        room += give;
    }
    // QRect::right() is the last pixel inside the rectangle, so 1 is added to get the edge.
    // Buttons are placed from the last to the first, moving left, which keeps their order on
    // screen.
    int left = row.left(), right = row.right() + 1;
    for (std::size_t i = entries.size(); i-- > 0;) {
        if (entries[i]->group != Group::button) continue;
        right -= widths[i];
        const int h = std::min(row.height(), entries[i]->item->sizeHint().height());
        entries[i]->item->setGeometry(QRect(right, row.top() + (row.height() - h) / 2, widths[i], h));
        right -= gap;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i]->group == Group::button) continue;
        const int h = std::min(row.height(), entries[i]->item->sizeHint().height());
        entries[i]->item->setGeometry(QRect(left, row.top() + (row.height() - h) / 2, widths[i], h));
        left += widths[i] + gap;
    }
}

} // namespace

void LogToolbarLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    // Takes the full width, since layoutRows() subtracts padX itself; passing the inner width
    // would take the padding off twice and could wrap rows that heightForWidth() counted as one.
    const std::vector<Row> rows = layoutRows(rect.width());
    m_rows = std::max(1, int(rows.size()));
    const QRect inner = rect.adjusted(padX, padY, -padX, -padY);
    int top = inner.top();
    for (const Row& row : rows) {
        const int height = rowHeight(row);
        // Group appears in no parameter of placeRow(), so it cannot be deduced and the types are
        // named here.
        placeRow<Entry, Group>(row, QRect(inner.left(), top, inner.width(), height), gap);
        top += height + rowGap;
    }
}

// ---- LogDivider

LogDivider::LogDivider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LogDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), whiteAt(0.06));
}

// ---- LogArea

LogArea::LogArea(QWidget* parent) : QWidget(parent) {
    m_stack = new QStackedLayout(this);
    m_placeholder = new LogPlaceholder(this);
    m_text = new LogTextView(this);
    m_stack->addWidget(m_placeholder);
    m_stack->addWidget(m_text);
}

bool LogArea::showsLog() const { return m_stack->currentWidget() == m_text; }

// An error takes precedence over everything, then the lack of lines, with the ended message in
// place of the waiting text if there is one. Otherwise the log is shown.
void LogArea::update(const std::optional<QString>& error, bool noLines, const std::optional<QString>& endedMessage,
                     const QList<LogTextLine>& lines, bool follow) {
    if (error) {
        m_placeholder->show(LogPlaceholder::Mode::failure, *error);
        m_stack->setCurrentWidget(m_placeholder);
    } else if (noLines) {
        if (endedMessage) {
            m_placeholder->show(LogPlaceholder::Mode::message, *endedMessage);
        } else {
            m_placeholder->show(LogPlaceholder::Mode::waiting, l10n("Waiting for logs…"));
        }
        m_stack->setCurrentWidget(m_placeholder);
    } else {
        m_stack->setCurrentWidget(m_text);
    }
    // The lines are handed on behind a placeholder too: the hidden view keeps them without laying
    // them out until it is shown. The page is switched first, so the view's visibility is already
    // settled when the lines arrive.
    m_text->setLines(lines, follow);
}

// ---- ElidedLabel

ElidedLabel::ElidedLabel(qreal pointSize, QColor color, QWidget* parent)
    : QWidget(parent), m_color(std::move(color)), m_underlay(new Underlay(this)) {
    setFont(KitFonts::system(pointSize));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    remeasure();
}

// m_text keeps the text as given for the comparison, while m_shown is the form that is measured
// and painted, so it must be set before remeasure().
void ElidedLabel::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    m_shown = visibleText(text);
    remeasure();
    m_underlay->updateOver(rect());  // a count ticking up changes nothing beneath it
}

void ElidedLabel::remeasure() {
    const QFontMetricsF m(font());
    // Each digit is measured at the widest digit's advance, so a count that ticks up keeps its
    // width until it gains a digit (the face's digits may differ in width): laying the
    // toolbar out again reaches every layout of the window.
    if (m_digitAdvances.empty()) {
        for (char d = '0'; d <= '9'; ++d) m_digitAdvances.push_back(m.horizontalAdvance(QLatin1Char(d)));
    }
    const qreal widestDigit = *std::max_element(m_digitAdvances.begin(), m_digitAdvances.end());
    // If the widest digit is 7 wide and a 1 is 5, "11" measures 10 and gets 2 added for each
    // digit, 14 in all, the same as two of the widest digits. An unchanged hint ends the method
    // without a new layout.
    qreal width = m.horizontalAdvance(m_shown.text);
    for (const QChar c : m_shown.text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            width += widestDigit - m_digitAdvances[std::size_t(c.unicode() - '0')];
    }
    const QSize hint(int(std::ceil(width)), int(std::ceil(m.height())));
    if (hint == m_hint) return;
    m_hint = hint;
    updateGeometry();
}

// The cached digit advances belong to the old font, so they must be cleared before measuring
// again; remeasure() fills them only when they are empty.
void ElidedLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        m_digitAdvances.clear();
        remeasure();
    }
    QWidget::changeEvent(event);
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
    m_underlay->beginPaint(*event);
    // A text that fits is shown whole (its measure is at least its width); only a longer one
    // is elided.
    const VisibleText shown =
        m_hint.width() <= width() ? m_shown : elidedVisibleText(m_shown, font(), width());
    if (shown.text != QStringLiteral("…")) {  // otherwise nothing worth showing
        // The painter lives in this inner block so that it has ended before endPaint() is called.
        QPainter p(this);
        p.setPen(m_color);
        drawVisibleLine(p, QRectF(rect()), shown, font(), Qt::AlignLeft);
    }
    m_underlay->endPaint();
}

// ---- SmallSpinner

SmallSpinner::SmallSpinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(16, 16);
    // The tick only asks for a repaint. The angle comes from the clock in paint(), so late or
    // missed ticks do not slow the turn.
    new TickerSubscription(this, 1.0 / 30, [this](double) { update(); });
}

// Static drawing shared with LogPlaceholder, which shows the same spinner without a child widget.
void SmallSpinner::paint(QPainter& p, QPointF c, qreal diameter) {
    const double t = KitClock::current().referenceSeconds();
    for (int i = 0; i < 8; ++i) {
        // Adding 800, a multiple of 8, leaves the phase unchanged and keeps the fmod() argument
        // from going negative just after zero. At t = 0.25 spoke 2 has phase 0 and opacity 0.6,
        // spoke 1 behind it has 1/8 and about 0.54, and spoke 3 ahead has 7/8 and about 0.21,
        // which makes the fading tail.
        const double phase = std::fmod(t * 8.0 - i + 800.0, 8.0) / 8.0;  // the lit spoke turns once a second
        p.save();
        p.translate(c);
        p.rotate(45.0 * i);
        p.setPen(QPen(whiteAt(0.15 + 0.45 * (1.0 - phase)), 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, -diameter / 2 + 1), QPointF(0, -diameter / 4));
        p.restore();
    }
}

void SmallSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p, QRectF(rect()).center(), 16);
}

// ---- LogPlaceholder

LogPlaceholder::LogPlaceholder(QWidget* parent) : QWidget(parent) {
    m_spin = new TickerSubscription(this, 1.0 / 30, [this](double) { update(); });
}

// Sets the content; which page is visible is decided by the stack in LogArea. The ticker runs only
// while waiting, so a still message is not repainted all the time.
void LogPlaceholder::show(Mode mode, const QString& text) {
    m_mode = mode;
    m_text = text;
    m_spin->setEnabled(mode == Mode::waiting);
    setToolTip(QString());
    update();
}

// Lays out each line of m_text on its own, wrapped to the width, and returns the summed height so
// the caller can centre the block before drawing. An empty text still gives one empty line. The
// width is held at 1 or more because the caller's margins take 40 off, which turns negative in a
// very narrow widget.
qreal LogPlaceholder::layOutLines(std::vector<std::unique_ptr<QTextLayout>>& lines, const QFont& font, qreal width) const {
    qreal height = 0;
    for (const QString& line : m_text.split(QLatin1Char('\n'))) {
        auto layout = std::make_unique<QTextLayout>();
        height += layOutVisibleText(*layout, visibleText(line), font, std::max<qreal>(1, width), Qt::AlignHCenter);
        lines.push_back(std::move(layout));
    }
    return height;
}

void LogPlaceholder::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(20, 20, -20, -20);
    switch (m_mode) {
    case Mode::failure: {
        // The failure may quote the server: every character shows, left to right in its order.
        const QFont font = KitFonts::system(11, QFont::Normal, FontDesign::monospaced);
        std::vector<std::unique_ptr<QTextLayout>> lines;
        const qreal height = layOutLines(lines, font, area.width());
        // Symbol, gap and text are centred as one block: with text 28 high the total is 58 and
        // drawing starts 29 above the centre. The later step of 30 is the same 22 + 8 and must
        // change with it.
        const qreal total = 22 + 8 + height;
        qreal y = area.center().y() - total / 2;
        Symbols::paint(p, QRectF(area.center().x() - 11, y, 22, 22), QStringLiteral("exclamationmark.triangle.fill"),
                       systemColor(SystemColor::orange));
        y += 30;
        p.setPen(whiteAt(0.6));
        for (const auto& line : lines) {
            line->draw(&p, QPointF(area.left(), y));
            y += line->boundingRect().height();
        }
        break;
    }
    case Mode::waiting: {
        const QFont font = KitFonts::system(11);
        const qreal spinner = 16;
        // The same spinner height and gap of 8 go into the total and into the step below, which
        // keeps spinner and text centred together.
        const qreal total = spinner + 8 + QFontMetricsF(font).height();
        qreal y = rect().center().y() - total / 2;
        const QPointF c(rect().center().x(), y + spinner / 2);
        SmallSpinner::paint(p, c, spinner);
        y += spinner + 8;
        p.setPen(whiteAt(0.4));
        drawVisibleLine(p, QRectF(rect().left(), y, width(), QFontMetricsF(font).height() + 2), visibleText(m_text), font,
                        Qt::AlignHCenter);
        break;
    }
    case Mode::message: {
        std::vector<std::unique_ptr<QTextLayout>> lines;
        const qreal height = layOutLines(lines, KitFonts::system(12), area.width());
        qreal y = area.center().y() - height / 2;
        p.setPen(whiteAt(0.4));
        for (const auto& line : lines) {
            line->draw(&p, QPointF(area.left(), y));
            y += line->boundingRect().height();
        }
        break;
    }
    }
}

} // namespace tolvik
