/*
 * Builds and paints the small controls of the detail pane: icon buttons, tab chips, a status pill,
 * a name of at most two lines and a turning busy ring. Each widget measures its text with the font
 * it paints with, or with a wider one, so size hints and painting have to change together. Setters
 * that find nothing new return at once; otherwise they store the value, call updateGeometry()
 * because the hints may depend on it, and then update(). What a control cuts for lack of room is
 * offered whole in its tooltip, worked out again on resize.
 */
#include "app/detail/PaneControls.h"

#include "app/objectlist/ObjectRowCells.h"

#include "ui-kit/Brand.h"
#include "ui-kit/Components.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/Ticker.h"

#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace tolvik {

namespace {
QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, float(opacity)); }
} // namespace

// ---- icon buttons

KitButton* paneIconButton(const QString& symbol, QWidget* parent) {
    // The label is empty, so the button has no accessible name until setPaneIconHelp gives it one.
    // The parent owns the button.
    auto* button = new KitButton(QString(), std::make_shared<PressableStyle>(), parent);
    button->setSymbol(symbol);
    button->setFont(KitFonts::system(11));
    button->setLabelColor(white(0.5));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

void setPaneIconHelp(KitButton* button, const QString& help) {
    // Qt shows a tooltip that looks like markup as rich text, so the help passes through
    // plainToolTip; the accessible name takes it unchanged.
    button->setToolTip(plainToolTip(help));
    button->setAccessibleName(help);
}

// ---- tab chips

TabChip::TabChip(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    // A tab bar too narrow for every chip takes from their padding, then from their texts.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void TabChip::setSelected(bool on) {
    if (on == m_selected) return;
    m_selected = on;
    updateGeometry();
    update();
}

QFont TabChip::chipFont() const { return KitFonts::system(11, m_selected ? QFont::DemiBold : QFont::Normal); }

QSize TabChip::sizeHint() const {
    // Sized for the semibold face, so selecting a chip never moves its neighbours.
    const QFontMetricsF fm(KitFonts::system(11, QFont::DemiBold));
    // The 22 is the horizontal padding of both sides together: a text 50 wide asks for 72.
    // Rounding up keeps a fractional advance from losing its last pixel.
    return QSize(int(std::ceil(fm.horizontalAdvance(text()) + 22)), int(std::ceil(fm.height() + 10)));
}

QSize TabChip::minimumSizeHint() const {
    // The narrowest padding around a few letters and "…".
    const QFontMetricsF fm(KitFonts::system(11, QFont::DemiBold));
    // The smaller of the two, so a chip whose text is shorter than the sample is not forced wider
    // than that text needs.
    const qreal shortest = std::min(fm.horizontalAdvance(text()), fm.horizontalAdvance(QStringLiteral("Abc\u2026")));
    return QSize(int(std::ceil(shortest + 2 * kNarrowPadding)), sizeHint().height());
}

// Measured in the face being painted, not the semibold one of the size hints. Padding gives way
// first, down to kNarrowPadding on each side; only when the text is wider than what remains is its
// end replaced by an ellipsis.
QString TabChip::shownText() const {
    const QFontMetricsF fm(chipFont());
    const qreal room = width() - 2 * kNarrowPadding;
    return fm.horizontalAdvance(text()) <= room ? text() : fm.elidedText(text(), Qt::ElideRight, room);
}

void TabChip::resizeEvent(QResizeEvent*) { setToolTip(plainToolTip(shownText() != text() ? text() : QString())); }

void TabChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_selected) {
        QColor fill = Brand::accent();
        fill.setAlphaF(0.18f);
        p.fillPath(KitPaint::capsule(QRectF(rect())), fill);
    }
    p.setFont(chipFont());
    p.setPen(white(m_selected ? 0.95 : 0.55));
    p.drawText(rect(), Qt::AlignCenter, shownText());
}

// ---- status pill

namespace {
constexpr int kPillPadH = 9, kPillPadV = 4, kPillSpacing = 6, kDot = 6;
} // namespace

StatusPill::StatusPill(QWidget* parent) : QWidget(parent), m_dot(new StatusDot(dotColor(m_tone), kDot, this)) {}

QFont StatusPill::textFont() { return KitFonts::system(11, QFont::Medium); }

// The list's row colours: a pill and its row say the same status alike.
QColor StatusPill::dotColor(ObjectSummary::Tone tone) { return toneDotColor(tone); }

QColor StatusPill::textColor(ObjectSummary::Tone tone) { return toneTextColor(tone); }

void StatusPill::setSummary(const ObjectSummary& summary) {
    const QString text = QString::fromStdString(summary.text);
    // Both parts are compared, since the same text can arrive with another tone and then needs new
    // colours.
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
    // Left to right: padding, dot, spacing, text, padding. resizeEvent and paintEvent place the
    // dot and the text from the same constants, so a change here must be matched there.
    const double w = kPillPadH * 2 + dot.width() + kPillSpacing + fm.horizontalAdvance(m_text);
    const double h = kPillPadV * 2 + std::max<double>(fm.height(), dot.height());
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

void StatusPill::resizeEvent(QResizeEvent*) {
    const QSize dot = m_dot->sizeHint();
    m_dot->setGeometry(kPillPadH, (height() - dot.height()) / 2, dot.width(), dot.height());
}

void StatusPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(KitPaint::capsule(QRectF(rect())), white(0.06));
    p.setFont(textFont());
    p.setPen(textColor(m_tone));
    const int x = kPillPadH + m_dot->sizeHint().width() + kPillSpacing;
    // The extra pixel is slack for the text's rounding. With a dot 6 wide the text starts at 9 + 6
    // + 6 = 21, and a pill of its hinted width leaves it its full advance plus at least one pixel.
    p.drawText(QRect(x, 0, width() - x - kPillPadH + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, m_text);
}

// ---- name label

namespace {
QFont nameFont() { return KitFonts::system(14, QFont::DemiBold); }
} // namespace

NameLabel::NameLabel(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Lets a layout ask heightForWidth, which is how the label grows to a second line when it is
    // narrow.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void NameLabel::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    // A new text need not change the widget's size, so the tip can't wait for resizeEvent.
    updateCutTip();
    update();
}

// Joins the lines without a separator: a wrapped line keeps its trailing space, so an uncut name
// joins back to exactly m_text, while an elided second line does not.
bool NameLabel::isCut() const {
    const QStringList shown = lines(width());
    return shown.join(QString()) != m_text;
}

void NameLabel::updateCutTip() { setToolTip(plainToolTip(isCut() ? m_text : QString())); }

void NameLabel::resizeEvent(QResizeEvent*) { updateCutTip(); }

// Gives none, one or two lines, and is the single source for the height, the painting and the cut
// test, which therefore agree. Empty text or a width of zero or less gives none.
QStringList NameLabel::lines(int width) const {
    QStringList out;
    if (m_text.isEmpty() || width <= 0) return out;
    QTextLayout layout(m_text, nameFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    first.setLineWidth(width);
    // Must follow the first line's setLineWidth, which fixes where this one starts. It is invalid
    // when the first line took the whole text.
    QTextLine second = layout.createLine();
    if (second.isValid()) second.setLineWidth(width);
    layout.endLayout();
    out.append(m_text.mid(first.textStart(), first.textLength()));
    if (second.isValid()) {
        // Everything after the first line, not just what the layout would fit on the second, so
        // that eliding sees the overflow and marks it.
        const QString rest = m_text.mid(second.textStart());
        out.append(QFontMetrics(nameFont()).elidedText(rest, Qt::ElideRight, width));
    }
    return out;
}

QSize NameLabel::sizeHint() const {
    const QFontMetrics fm(nameFont());
    return QSize(fm.horizontalAdvance(m_text) + 1, fm.height());
}

QSize NameLabel::minimumSizeHint() const {
    const QFontMetrics fm(nameFont());
    // About six average characters, or the whole name if that is narrower, so a long name can't
    // hold the pane wide.
    return QSize(std::min(fm.horizontalAdvance(m_text) + 1, fm.averageCharWidth() * 6), fm.height());
}

int NameLabel::heightForWidth(int width) const {
    const QFontMetrics fm(nameFont());
    // At least one line, so an empty name still keeps its row's height.
    return fm.height() * int(std::max<qsizetype>(1, lines(width).size()));
}

void NameLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(nameFont());
    p.setPen(white(0.95));
    const QFontMetrics fm(nameFont());
    // drawText takes the baseline, hence the start at the ascent; the step is the line height
    // heightForWidth multiplies.
    int y = fm.ascent();
    for (const QString& line : lines(width())) {
        p.drawText(0, y, line);
        y += fm.height();
    }
}

// ---- busy indicator

BusyIndicator::BusyIndicator(QWidget* parent)
    : QWidget(parent), m_sub(new TickerSubscription(this, 1.0 / 30, [this](double t) {
          m_time = t;
          update();
      })) {}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is 2 wide and reaches 1 beyond the outline, so the inset keeps the ring inside the
    // widget.
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    p.setPen(QPen(white(0.12), 2));
    p.drawEllipse(r);
    p.setPen(QPen(white(0.55), 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, and one turn takes 1.0 of m_time: 0.25 gives
    // 90 degrees, or 1440. The remainder is taken before the conversion so that a large time can't
    // overflow the int.
    const int start = int(std::fmod(m_time * 360.0, 360.0) * 16);
    // Positive angles run counterclockwise, so the negated start turns the 100 degree arc
    // clockwise.
    p.drawArc(r, -start, 100 * 16);
}

} // namespace tolvik
