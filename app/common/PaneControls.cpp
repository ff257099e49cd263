/*
 * Builds the small controls of a pane: icon buttons, a strip of tab chips, a status pill, a
 * two-line name label and a spinner. The strip's layout drives its chips: each layout pass calls
 * fitChips(), which measures the full labels, lets choose() pick a padding and which labels show,
 * and pushes the result into the chips before they are placed. The painted texts go through their
 * visible form both when measured and when drawn, so that sizes match what appears. Setters return
 * early when nothing changes, which also keeps layout passes from triggering each other without
 * end.
 */
#include "app/common/PaneControls.h"

#include "app/common/ObjectRowCells.h"

#include "ui-kit/Brand.h"
#include "ui-kit/Components.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/TextTrim.h"
#include "ui-kit/Ticker.h"
#include "ui-kit/VisibleLine.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <optional>

namespace tolvik {

namespace {
QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, float(opacity)); }
} // namespace

// ---- icon buttons

KitButton* paneIconButton(const QString& symbol, QWidget* parent) {
    auto* button = new KitButton(QString(), std::make_shared<PressableStyle>(), parent);
    button->setSymbol(symbol);
    button->setFont(KitFonts::system(11));
    button->setLabelColor(white(0.5));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// An icon button has no text, so its help doubles as the name that assistive technology reads;
// call this again whenever the help changes.
void setPaneIconHelp(KitButton* button, const QString& help) {
    button->setToolTip(plainToolTip(help));
    button->setAccessibleName(help);
}

// ---- tab chips

TabChip::TabChip(const QString& text, const QString& symbol, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol) {
    setText(text);
    // The strip gives every chip the width it asks for; it fits the chips by their padding
    // and by showing symbols.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void TabChip::setSelected(bool on) {
    if (on == m_selected) return;
    m_selected = on;
    // Asks the strip for a new layout pass, in which fitChips() decides again which chip carries
    // the label.
    updateGeometry();
    update();
}

void TabChip::setPadding(int padding) {
    padding = std::clamp(padding, kNarrowPadding, kPadding);
    // fitChips() calls this during a layout pass, and updateGeometry() requests another one. The
    // second pass arrives at the same padding and stops here.
    if (padding == m_padding) return;
    m_padding = padding;
    updateGeometry();
    update();
}

void TabChip::setCompact(bool on) {
    if (on == m_compact) return;
    m_compact = on;
    // Switching to the symbol hides the text, so the tooltip has to take over the name at once.
    syncTip();
    updateGeometry();
    update();
}

QFont TabChip::chipFont() const { return KitFonts::system(11, m_selected ? QFont::DemiBold : QFont::Normal); }

// Measured in the bold face even for an unselected chip, so that selecting a chip does not change
// its width and shift its neighbours.
qreal TabChip::labelWidth(const QString& text) {
    return QFontMetricsF(KitFonts::system(11, QFont::DemiBold)).horizontalAdvance(visibleText(text).text);
}

// The line height of the chip font, rounded, so a symbol takes about as much room as a line of
// text is high.
int TabChip::symbolSide() { return int(std::lround(QFontMetricsF(KitFonts::system(11)).height())); }

QSize TabChip::sizeHint() const {
    const QFontMetricsF fm(KitFonts::system(11, QFont::DemiBold));
    // The content is rounded up on its own before the padding is added; choose() rounds each label
    // the same way, so its sums agree with the sizes requested here.
    const qreal content = m_compact ? symbolSide() : labelWidth(text());
    return QSize(int(std::ceil(content)) + 2 * m_padding, int(std::ceil(fm.height() + 10)));
}

QString TabChip::shownText() const { return shownLabel().text; }

VisibleText TabChip::shownLabel() const {
    if (m_compact) return {};
    // Cuts against the narrowest padding rather than the current one: a chip squeezed below its
    // hint gives up padding first and letters only after that.
    return elidedVisibleText(visibleText(text()), chipFont(), width() - 2 * kNarrowPadding, Qt::ElideRight);
}

void TabChip::syncTip() {
    setAccessibleName(text());
    const QString whole = visibleText(text()).text;
    // The tooltip appears only when it adds something: the whole name while the chip is cut or
    // compact (the shown text is then empty), none while the name is fully visible.
    setToolTip(plainToolTip(shownText() != whole ? whole : QString()));
}

// A new width can cut the label or make it whole again, so the tooltip is decided anew.
void TabChip::resizeEvent(QResizeEvent*) { syncTip(); }

void TabChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_selected) {
        QColor fill = Brand::accent();
        fill.setAlphaF(0.18f);
        p.fillPath(KitPaint::capsule(QRectF(rect())), fill);
    }
    const QColor ink = white(m_selected ? 0.95 : 0.55);
    if (m_compact) {
        const qreal side = symbolSide() * 0.85;
        Symbols::paint(p, QRectF((width() - side) / 2, (height() - side) / 2, side, side), m_symbol, ink);
        return;
    }
    p.setPen(ink);
    drawVisibleLine(p, QRectF(rect()), shownLabel(), chipFont(), Qt::AlignHCenter);
}

// ---- tab strip

TabStrip::Fit TabStrip::choose(const std::vector<qreal>& labelWidths, int selected, int symbolSide, int room,
                               int spacing) {
    const int n = int(labelWidths.size());
    // Without chips there is nothing to fit, and the division by 2n below would be by zero.
    if (n == 0) return {TabChip::kPadding, Labels::all};
    const qreal free = room - spacing * (n - 1);
    // The widest padding in [narrow, full] at which `content` and 2 × padding per chip fit.
    const auto padding = [&](qreal content) -> std::optional<int> {
        // Three chips in a room of 200 with spacing 4 leave 192 free. Labels totalling 150 give
        // (192 - 150) / 6 = 7 per side. The result is capped at the full padding, and refused when
        // below the narrow one so that the next, shorter arrangement is tried.
        const int p = std::min(TabChip::kPadding, int(std::floor((free - content) / (2 * n))));
        if (p < TabChip::kNarrowPadding) return std::nullopt;
        return p;
    };
    qreal labels = 0;
    for (qreal w : labelWidths) labels += std::ceil(w);
    if (auto p = padding(labels)) return {*p, Labels::all};
    if (selected >= 0 && selected < n) {
        // One label and n - 1 symbols: a label of 60 with two symbols of 14 needs 88, so of 192
        // free units (192 - 88) / 6 leaves 17 per side before the cap. A `selected` of -1 skips
        // this arrangement.
        if (auto p = padding(std::ceil(labelWidths[std::size_t(selected)]) + qreal(symbolSide) * (n - 1)))
            return {*p, Labels::selectedOnly};
    }
    // The last resort has no refusal: when even bare symbols don't fit, the chips keep the
    // narrowest padding and ask for more than the room.
    return {padding(qreal(symbolSide) * n).value_or(TabChip::kNarrowPadding), Labels::none};
}

// Fits the chips to the width it is given, then places them: one pass, at their fitted
// sizes, whether the strip was resized or a chip changed.
class TabStrip::Row final : public QHBoxLayout {
public:
    explicit Row(TabStrip* strip) : QHBoxLayout(strip), m_strip(strip) {}
    void setGeometry(const QRect& r) override {
        // Must come before the base call, which reads the chips' size hints and would otherwise
        // place them at their previous sizes.
        m_strip->fitChips(r.width());
        QHBoxLayout::setGeometry(r);
    }

private:
    TabStrip* m_strip;
};

TabStrip::TabStrip(QWidget* parent) : QWidget(parent), m_row(new Row(this)) {}

// The chips have a fixed width policy, so their sum would normally be the strip's minimum. A
// minimum width of 0 lets the strip be squeezed, and fitChips() then sees the smaller width and
// adapts.
QSize TabStrip::minimumSizeHint() const { return {0, QWidget::minimumSizeHint().height()}; }

void TabStrip::leaveEvent(QEvent* e) {
    // Invalidating queues a layout pass; it runs once the pointer is out, so fitChips() no longer
    // holds on to the old label.
    m_row->invalidate(); // the label goes to the selected chip
    QWidget::leaveEvent(e);
}

void TabStrip::fitChips(int width) {
    std::vector<TabChip*> chips;
    // Spacers and other widgets in the row give a null cast and are skipped, so indices into
    // `chips` can differ from positions in the row.
    for (int i = 0; i < m_row->count(); ++i)
        if (auto* chip = qobject_cast<TabChip*>(m_row->itemAt(i)->widget())) chips.push_back(chip);
    std::vector<qreal> widths;
    TabChip* selected = nullptr;
    for (TabChip* chip : chips) {
        if (chip->isSelected()) selected = chip;
        widths.push_back(TabChip::labelWidth(chip->text()));
    }
    // A selection made under the pointer leaves the label where it was: the chips keep
    // their places until the pointer leaves the strip.
    const bool keep = underMouse() && std::find(chips.begin(), chips.end(), m_labelled.data()) != chips.end();
    // A labelled chip that has left the row is not found above, so even under the pointer the
    // label then moves to the selected chip.
    if (!keep) m_labelled = selected;
    const auto at = std::find(chips.begin(), chips.end(), m_labelled.data());
    // With no chip to label this is -1, which makes choose() go from all labels straight to
    // symbols only.
    const int labelled = at == chips.end() ? -1 : int(at - chips.begin());
    const QMargins m = m_row->contentsMargins();
    const Fit fit = choose(widths, labelled, TabChip::symbolSide(), width - m.left() - m.right(), m_row->spacing());
    for (std::size_t i = 0; i < chips.size(); ++i) {
        chips[i]->setPadding(fit.padding);
        chips[i]->setCompact(fit.labels == Labels::none || (fit.labels == Labels::selectedOnly && int(i) != labelled));
        // Needed even when both setters returned early, because the chip's text may have changed
        // while its padding and form did not.
        chips[i]->syncTip();
    }
}

// ---- status pill

namespace {
// sizeHint(), resizeEvent() and paintEvent() share these, so the dot and the text land where the
// size was reckoned for them.
constexpr int kPillPadH = 9, kPillPadV = 4, kPillSpacing = 6, kDot = 6;
} // namespace

// The initialiser reads m_tone, so the class has to declare m_tone, with its default, ahead of
// m_dot; members are initialised in declaration order.
StatusPill::StatusPill(QWidget* parent) : QWidget(parent), m_dot(new StatusDot(dotColor(m_tone), kDot, this)) {}

QFont StatusPill::textFont() { return KitFonts::system(11, QFont::Medium); }

// The list's row colours: a pill and its row say the same status alike.
QColor StatusPill::dotColor(ObjectSummary::Tone tone) { return toneDotColor(tone); }

QColor StatusPill::textColor(ObjectSummary::Tone tone) { return toneTextColor(tone); }

void StatusPill::setSummary(const ObjectSummary& summary) {
    const QString text = QString::fromStdString(summary.text);
    // Text and tone are compared together, since the same text can come back with another tone and
    // then needs a new dot colour.
    if (text == m_text && summary.tone == m_tone) return;
    m_text = text;
    m_tone = summary.tone;
    m_dot->setColor(dotColor(m_tone));
    setAccessibleName(m_text);
    updateGeometry();
    update();
}

QSize StatusPill::sizeHint() const {
    const QFontMetricsF fm(textFont());
    const QSize dot = m_dot->sizeHint();
    // With a dot hint 6 wide and a text of 50: 18 + 6 + 6 + 50 = 80.
    const double w = kPillPadH * 2 + dot.width() + kPillSpacing + fm.horizontalAdvance(visibleText(m_text).text);
    const double h = kPillPadV * 2 + std::max<double>(fm.height(), dot.height());
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

void StatusPill::resizeEvent(QResizeEvent*) {
    const QSize dot = m_dot->sizeHint();
    // The dot is a child outside any layout, so it is placed by hand: at the left padding, centred
    // in the height.
    m_dot->setGeometry(kPillPadH, (height() - dot.height()) / 2, dot.width(), dot.height());
}

void StatusPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(KitPaint::capsule(QRectF(rect())), white(0.06));
    p.setFont(textFont());
    p.setPen(textColor(m_tone));
    // The text starts after the dot and one gap, the same sum sizeHint() uses; the two must change
    // together.
    const int x = kPillPadH + m_dot->sizeHint().width() + kPillSpacing;
    // A status text may be the cluster's own (a waiting reason, a phase): every character shows.
    drawVisibleLine(p, QRectF(x, 0, width() - x - kPillPadH + 1, height()), visibleText(m_text), textFont(), Qt::AlignLeft);
}

// ---- name label

namespace {
QFont nameFont() { return KitFonts::system(14, QFont::DemiBold); }
} // namespace

NameLabel::NameLabel(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts ask heightForWidth() only when the policy carries this flag; without it the label
    // would not get the height of its second line.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void NameLabel::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    // Kept because measuring, breaking and painting all work on the visible form; the accessible
    // name below stays the raw text.
    m_shown = visibleText(text);
    setAccessibleName(text);
    updateGeometry();
    updateCutTip();
    update();
}

// Breaking into two lines loses no character, so the joined lines differ from the whole only when
// the second was shortened. At a width of 0 there are no lines, and a non-empty name counts as
// cut.
bool NameLabel::isCut() const {
    QString drawn;
    for (const VisibleText& line : shownLines(width())) drawn += line.text;
    return drawn != m_shown.text;
}

void NameLabel::updateCutTip() { setToolTip(plainToolTip(isCut() ? m_shown.text : QString())); }

void NameLabel::resizeEvent(QResizeEvent*) { updateCutTip(); }

QStringList NameLabel::lines(int width) const {
    QStringList out;
    for (const VisibleText& line : shownLines(width)) out.append(line.text);
    return out;
}

// Returns at most two lines: the first is measured, then moved back to a good break, and the rest
// is shortened to fit the second. Height, painting and tooltip all rely on this one result, so
// they agree for a given width.
std::vector<VisibleText> NameLabel::shownLines(int width) const {
    std::vector<VisibleText> out;
    const QString& shown = m_shown.text;
    if (shown.isEmpty() || width <= 0) return out;
    // How much of the name the first line holds, cut anywhere (positions in the layout are
    // past its own override, if it put one first).
    QTextLayout layout;
    layOutVisibleText(layout, m_shown, nameFont());
    // The layout's text can be longer than the shown one by a prefix. With a shift of 1, a first
    // line of 12 layout characters holds 11 of the name.
    const qsizetype shift = layout.text().size() - shown.size();
    QTextOption option = layout.textOption();
    // Wrapping at words would already move the end back by Qt's own rules; this measures the plain
    // capacity of the line, and the break is chosen below.
    option.setWrapMode(QTextOption::WrapAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    first.setLineWidth(width);
    layout.endLayout();
    const qsizetype fitEnd = std::max<qsizetype>(0, first.textStart() + first.textLength() - shift);
    // A name that needs two lines breaks after the last hyphen, dot or space that fits, so
    // a generated suffix such as "-8ksv4" stays whole; one without any is cut where full,
    // but never inside a marked escape.
    qsizetype end = lineEndAtBreak(shown, 0, fitEnd, [](QStringView t, qsizetype i) {
        const QChar c = t.at(i);
        return c == QLatin1Char('-') || c == QLatin1Char('.') || c == QLatin1Char(' ');
    });
    for (const VisibleText::Mark& m : m_shown.marks) {
        // A break at 9 inside an escape covering 5 to 13 moves back to 5. An escape at position 0
        // is left out, as moving to its start would leave the first line empty.
        if (m.start > 0 && m.start < end && end < m.start + m.length) end = m.start;
    }
    out.push_back(visibleTextPart(m_shown, 0, end));
    if (end < shown.size())
        out.push_back(elidedVisibleText(visibleTextPart(m_shown, end, shown.size()), nameFont(), width));
    return out;
}

QSize NameLabel::sizeHint() const {
    const QFontMetrics fm(nameFont());
    // The ideal is the whole name on one line, with one unit of slack for rounding.
    return QSize(fm.horizontalAdvance(m_shown.text) + 1, fm.height());
}

QSize NameLabel::minimumSizeHint() const {
    const QFontMetrics fm(nameFont());
    // Allows shrinking to about six average characters, or to the whole name when that is shorter.
    return QSize(std::min(fm.horizontalAdvance(m_shown.text) + 1, fm.averageCharWidth() * 6), fm.height());
}

int NameLabel::heightForWidth(int width) const {
    const QFontMetrics fm(nameFont());
    // An empty name has no lines but still takes the height of one, so the label does not
    // collapse.
    return fm.height() * int(std::max<std::size_t>(1, shownLines(width).size()));
}

void NameLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(white(0.95));
    const QFontMetrics fm(nameFont());
    int y = 0;
    // The name as the cluster holds it: every character shows, left to right, in its order.
    for (const VisibleText& line : shownLines(width())) {
        drawVisibleLine(p, QRectF(0, y, width(), fm.height()), line, nameFont(), Qt::AlignLeft);
        y += fm.height();
    }
}

// ---- busy indicator

BusyIndicator::BusyIndicator(QWidget* parent)
    : QWidget(parent), m_sub(new TickerSubscription(this, 1.0 / 30, [this](double t) {
          // Only the time is stored; paintEvent() derives the angle from it, so a skipped frame
          // causes no drift.
          m_time = t;
          update();
      })) {}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is 2 wide and reaches 1 beyond its path, so the inset of 2 keeps the ring inside the
    // widget.
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    p.setPen(QPen(white(0.12), 2));
    p.drawEllipse(r);
    p.setPen(QPen(white(0.55), 2, Qt::SolidLine, Qt::RoundCap));
    // QPainter counts angles in sixteenths of a degree, counter-clockwise. One unit of time is one
    // turn: 1.25 gives 450, reduced to 90, then 1440. The negated start below makes the 100-degree
    // arc run clockwise.
    const int start = int(std::fmod(m_time * 360.0, 360.0) * 16);
    p.drawArc(r, -start, 100 * 16);
}

} // namespace tolvik
