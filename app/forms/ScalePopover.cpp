/*
 * Lets the user step a replica count and hands the chosen number over by signal. A click or an
 * arrow key on the stepper emits a direction, which the popover turns into a new count through
 * DetailActions. setCount stores that count, rewrites the label and announces the change, while
 * Apply closes the popover before it emits the count. The layout is computed by hand, so sizeHint
 * and resizeEvent must add up the same heights in the same order.
 */
#include "app/forms/ScalePopover.h"

#include "app/common/DetailActions.h"
#include "app/forms/FormKit.h"
#include "ui-kit/Components.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/PlainText.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

namespace tolvik {

namespace {
constexpr int kWidth = 220, kInset = 16, kSpacing = 12;
} // namespace

// ---- stepper

ScaleStepper::ScaleStepper(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void ScaleStepper::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-wide outline on pixel centres, so it stays sharp and inside
    // the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = KitPaint::continuousRect(r, 6);
    p.fillPath(shape, QColor::fromRgbF(1, 1, 1, 0.10f));
    // The outline brightens with keyboard focus, the state in which the arrow keys reach the
    // stepper.
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, hasFocus() ? 0.35f : 0.14f), 1));
    p.drawPath(shape);
    const double mid = r.center().x();
    p.drawLine(QPointF(mid, r.top() + 4), QPointF(mid, r.bottom() - 4));
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.85f), 1.6, Qt::SolidLine, Qt::RoundCap));
    const double cy = r.center().y(), half = 4;
    // Each sign sits in the middle of its half: at the fixed width of 58, r runs from 0.5 to 57.5
    // and mid is 29, so the minus is centred at 14.75 and the plus at 43.25.
    const double minusX = (r.left() + mid) / 2, plusX = (mid + r.right()) / 2;
    p.drawLine(QPointF(minusX - half, cy), QPointF(minusX + half, cy));
    p.drawLine(QPointF(plusX - half, cy), QPointF(plusX + half, cy));
    p.drawLine(QPointF(plusX, cy - half), QPointF(plusX, cy + half));
}

void ScaleStepper::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    // The halves meet at width / 2, and that point itself counts as plus: at width 58, x = 28.9
    // gives -1 and x = 29 gives +1.
    emit stepRequested(e->position().x() < width() / 2.0 ? -1 : 1);
}

void ScaleStepper::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Up || e->key() == Qt::Key_Right) return emit stepRequested(1);
    if (e->key() == Qt::Key_Down || e->key() == Qt::Key_Left) return emit stepRequested(-1);
    // The base class ignores keys it has no use for, which lets them travel on to the parent
    // widget.
    QWidget::keyPressEvent(e);
}

// ---- popover

ScalePopover::ScalePopover(const QString& objectName, std::int64_t preset, QWidget* parent)
    : Popover(parent), m_count(preset), m_name(new FormKit::ElidedLabel(this)), m_countLabel(new PlainLabel(this)),
      m_stepper(new ScaleStepper(this)),
      m_apply(new KitButton(QString(), std::make_shared<GradientButtonStyle>(), this)) {
    // The object's name as the cluster holds it: every character shows, in its order.
    m_name->setFont(KitFonts::system(11, QFont::Medium));
    FormKit::setColor(m_name, QColor(255, 255, 255, 140));
    m_name->setAlignment(Qt::AlignHCenter);
    m_name->setElideMode(Qt::ElideMiddle);
    m_name->setFullText(objectName);
    QFont countFont = KitFonts::system(13, QFont::DemiBold);
    m_countLabel->setFont(countFont);
    m_countLabel->setStyleSheet(QStringLiteral("color: rgba(255,255,255,235); background: transparent;"));
    m_countLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    connect(m_stepper, &ScaleStepper::stepRequested, this, [this](int direction) {
        direction > 0 ? stepUp() : stepDown();
    });
    connect(m_apply, &QAbstractButton::clicked, this, &ScalePopover::apply);
    // The count label and the button get their first text here; the popover is not visible yet, so
    // no resize takes place.
    retranslate();
}

// Laid out by hand: the Apply button's widget carries room for its glow around the plate,
// and the plate (not the glow) keeps the 16-point inset and the 12-point spacing.
int ScalePopover::plateHeight() const {
    // Takes the glow's room off the button's height, leaving the plate, which is what sizeHint and
    // resizeEvent stack.
    return m_apply->sizeHint().height() - int(GradientButtonStyle::glowTop + GradientButtonStyle::glowBottom);
}

QSize ScalePopover::sizeHint() const {
    const int nameH = m_name->sizeHint().height();
    const int rowH = std::max(m_countLabel->sizeHint().height(), m_stepper->sizeHint().height());
    return QSize(kWidth, kInset + nameH + kSpacing + rowH + kSpacing + plateHeight() + kInset);
}

void ScalePopover::resizeEvent(QResizeEvent* e) {
    Popover::resizeEvent(e);
    int y = kInset;
    const int nameH = m_name->sizeHint().height();
    m_name->setGeometry(kInset, y, width() - 2 * kInset, nameH);
    y += nameH + kSpacing;
    const int rowH = std::max(m_countLabel->sizeHint().height(), m_stepper->sizeHint().height());
    const QSize stepper = m_stepper->sizeHint();
    const int labelW = m_countLabel->sizeHint().width();
    const int rowW = labelW + 10 + stepper.width();
    // Label, gap and stepper are centred as one group: a label 80 wide gives rowW = 80 + 10 + 58 =
    // 148, so in the 220-wide popover x is 36.
    const int x = (width() - rowW) / 2;
    m_countLabel->setGeometry(x, y, labelW, rowH);
    m_stepper->setGeometry(x + labelW + 10, y + (rowH - stepper.height()) / 2, stepper.width(), stepper.height());
    y += rowH + kSpacing;
    const int glowL = int(GradientButtonStyle::glowLeft), glowT = int(GradientButtonStyle::glowTop);
    const int glowR = int(GradientButtonStyle::glowRight), glowB = int(GradientButtonStyle::glowBottom);
    // The widget is pushed out by the glow on each side, so its plate spans from kInset to width()
    // - kInset and starts at y.
    m_apply->setGeometry(kInset - glowL, y - glowT, width() - 2 * kInset + glowL + glowR, plateHeight() + glowT + glowB);
}

void ScalePopover::setCount(std::int64_t count) {
    // A step that yields the same count stops here, so the label is left alone and countChanged is
    // emitted for real changes only.
    if (count == m_count) return;
    m_count = count;
    retranslate();
    emit countChanged(m_count);
}

void ScalePopover::stepUp() { setCount(DetailActions::stepUp(m_count)); }
void ScalePopover::stepDown() { setCount(DetailActions::stepDown(m_count)); }

void ScalePopover::apply() {
    // Read before close(), so the number reported is the one held when Apply was pressed, whatever
    // closing sets off.
    const std::int64_t count = m_count;
    close();
    emit applyRequested(count);
}

void ScalePopover::retranslate() {
    // The count is used twice: to choose between the singular and plural key, and to fill in the
    // number.
    m_countLabel->setText(ownText(l10n(DetailActions::replicaLabelKey(m_count), m_count)));
    m_apply->setText(l10n("Apply"));
    if (isVisible()) resize(sizeHint()); // the count's width changes with its digits
}

void ScalePopover::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) retranslate();
    Popover::changeEvent(e);
}

} // namespace tolvik
