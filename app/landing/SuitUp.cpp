/*
 * Offers a shell command as a clickable row and copies it. A click runs copy, which fills the
 * clipboard, marks the row copied and arms a timer that clears the mark again. The m_mark spring
 * drives the change of symbol and m_press the scale of the whole row; both only ask for a repaint,
 * and paintEvent reads their values. The row's width decides whether the command is cut, so a
 * resize rebuilds the tooltip through retranslate, as a language change does.
 */
#include "app/landing/SuitUp.h"

#include "app/landing/CardLogic.h"
#include "app/common/ClusterEnvironment.h"
#include "ui-kit/Components.h"
#include "ui-kit/Desktop.h"
#include "ui-kit/KitClock.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/Motion.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/SpringAnimator.h"
#include "ui-kit/Symbols.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tolvik {

// The table is built on the first call and lives until the program ends, so references to its
// entries stay valid. As id() returns the command, each entry needs a distinct one.
const std::array<SuitUpCommand, 6>& SuitUpCommand::all() {
    static const std::array<SuitUpCommand, 6> table = {{
        {ClusterFlavor::eks, QStringLiteral("aws eks update-kubeconfig --name <cluster>")},
        {ClusterFlavor::gke, QStringLiteral("gcloud container clusters get-credentials <cluster>")},
        {ClusterFlavor::aks, QStringLiteral("az aks get-credentials -g <group> -n <cluster>")},
        {ClusterFlavor::doks, QStringLiteral("doctl kubernetes cluster kubeconfig save <cluster>")},
        {ClusterFlavor::kind, QStringLiteral("kind create cluster")},
        {ClusterFlavor::minikube, QStringLiteral("minikube start")},
    }};
    return table;
}

namespace {
QFont captionFont() { return KitFonts::system(10, QFont::DemiBold); }
QFont commandFont() { return KitFonts::system(11, QFont::Normal, FontDesign::monospaced); }
} // namespace

SuitUpCommandRow::SuitUpCommandRow(SuitUpCommand item, QWidget* parent) : QAbstractButton(parent), m_item(std::move(item)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Both springs start at 1, their resting value: the row at full size and the mark's replace
    // already done.
    m_press = new SpringAnimator(this, 1.0, [this] { update(); });
    connect(this, &QAbstractButton::pressed, this,
            [this] { m_press->animateTo(ButtonStyle::pressedScale, Animation::pandel::snappy()); });
    connect(this, &QAbstractButton::released, this, [this] { m_press->animateTo(1.0, Animation::pandel::snappy()); });
    // Tied to clicked, not released: a press dragged off the row and let go there springs back
    // without copying.
    connect(this, &QAbstractButton::clicked, this, &SuitUpCommandRow::copy);
    m_mark = new SpringAnimator(this, 1.0, [this] { update(); });
    retranslate();
}

// At progress 0.5 both symbols have opacity 0.5 and scale 0.75. At 1.1 the old one is gone and the
// new one, at full opacity, has scale 1.05; the cap of 1.15 limits that pop to 1.075.
SuitUpCommandRow::MarkLook SuitUpCommandRow::markLook(double progress) {
    const double e = std::clamp(progress, 0.0, 1.0);
    // The old symbol shrinks to half as it fades; the new one grows from half (a spring's
    // overshoot shows as a little pop past its size).
    return {1.0 - e, 1.0 - 0.5 * e, e, 0.5 + 0.5 * std::clamp(progress, 0.0, 1.15)};
}

double SuitUpCommandRow::markReplace() const { return m_mark->value(); }

// Defined here because the header only declares KitTimer, and deleting it through the unique_ptr
// needs the full type.
SuitUpCommandRow::~SuitUpCommandRow() = default;

void SuitUpCommandRow::copy() {
    DesktopServices::current().setClipboardText(m_item.command);
    setCopied(true);
    // Replacing m_reset drops an earlier click's timer: clicks at 0 s and 1 s clear the mark once,
    // at 2.6 s.
    m_reset = KitClock::current().singleShot(copiedFor, [this] { setCopied(false); });
}

// A second click while the mark is up changes nothing here, so the checkmark doesn't play again.
// The old state has to be saved before m_copied is overwritten, since paintEvent draws the
// outgoing symbol from it.
void SuitUpCommandRow::setCopied(bool copied) {
    if (copied != m_copied) {
        // The mark's symbol changes: the replace plays from the symbol shown now.
        m_markWasCopied = m_copied;
        m_mark->setValue(0.0);
        m_mark->animateTo(1.0, Animation::pandel::snappy());
    }
    m_copied = copied;
    update();
}

namespace {
// The row's parts across: 10, the tile (30), 10, the text, 10, the copy mark (14), 10.
constexpr qreal kTextX = 10 + 30 + 10;
constexpr qreal kAfterText = 10 + 14 + 10;
// The text gets what the fixed parts leave: a row 300 wide has 300 - 50 - 34 = 216. A row narrower
// than 84 gets 0, not a negative width.
qreal textWidth(int rowWidth) { return std::max<qreal>(0, rowWidth - kTextX - kAfterText); }
} // namespace

// The width is rounded up, so a row at its hinted width passes showsWholeCommand. The height is at
// least 10 + 30 + 10 = 50, and more when the two lines of text are taller than the tile.
QSize SuitUpCommandRow::sizeHint() const {
    const QFontMetricsF caption(captionFont()), command(commandFont());
    const qreal height = 10 + std::max<qreal>(30, caption.height() + 2 + command.height()) + 10;
    return {int(std::ceil(kTextX + command.horizontalAdvance(m_item.command) + kAfterText)), int(std::ceil(height))};
}

// Measures with the same font and width that paintEvent elides with, so the tooltip and the
// painted text agree on whether the command is cut.
bool SuitUpCommandRow::showsWholeCommand() const {
    return QFontMetricsF(commandFont()).horizontalAdvance(m_item.command) <= textWidth(width());
}

void SuitUpCommandRow::resizeEvent(QResizeEvent* e) {
    QAbstractButton::resizeEvent(e);
    retranslate();
}

QSize SuitUpCommandRow::minimumSizeHint() const { return {200, sizeHint().height()}; }

void SuitUpCommandRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double scale = m_press->value();
    // Moving the origin to the centre and back makes the row shrink about its middle. Only the
    // painting is scaled; the widget's geometry and click area stay as they are.
    p.translate(width() / 2.0, height() / 2.0);
    p.scale(scale, scale);
    p.translate(-width() / 2.0, -height() / 2.0);

    const QRectF r = QRectF(rect());
    p.fillPath(KitPaint::continuousRect(r, 12), QColor(255, 255, 255, 10));
    const QColor tint = flavorColor(m_item.flavor);
    const QRectF tile(10, (height() - 30) / 2.0, 30, 30);
    QColor tileFill = tint;
    tileFill.setAlphaF(0.14f);
    p.fillPath(KitPaint::continuousRect(tile, 9), tileFill);
    Symbols::paint(p, tile.adjusted(8, 8, -8, -8), CardLogic::providerSymbol(m_item.flavor), tint);

    const QFontMetricsF caption(captionFont()), command(commandFont());
    const qreal textX = kTextX;
    const qreal markW = 14;
    const qreal textW = textWidth(width());
    const qreal blockH = caption.height() + 2 + command.height();
    const qreal top = (height() - blockH) / 2.0;
    const QColor green = systemColor(SystemColor::green);
    p.setFont(captionFont());
    p.setPen(m_copied ? green : QColor(255, 255, 255, 128));
    const QString captionText = m_copied ? l10n("Copied. Paste it in your terminal.") : m_item.flavor.label();
    p.drawText(QRectF(textX, top, textW, caption.height()), Qt::AlignLeft | Qt::AlignVCenter,
               ownText(caption.elidedText(captionText, Qt::ElideRight, textW)));
    p.setFont(commandFont());
    p.setPen(QColor(255, 255, 255, 217));
    p.drawText(QRectF(textX, top + caption.height() + 2, textW, command.height()), Qt::AlignLeft | Qt::AlignVCenter,
               ownText(command.elidedText(m_item.command, Qt::ElideMiddle, textW))); // a fixed command of ours
    const QRectF mark(width() - 10 - markW, (height() - markW) / 2.0, markW, markW);
    const auto paintMark = [&](bool copied, double opacity, double scale) {
        if (opacity <= 0.001) return;
        p.save();
        // Multiplied into the painter's opacity, then undone by restore, so one symbol's fade
        // doesn't carry over to the next.
        p.setOpacity(p.opacity() * opacity);
        p.translate(mark.center());
        p.scale(scale, scale);
        p.translate(-mark.center());
        Symbols::paint(p, mark.adjusted(1.5, 1.5, -1.5, -1.5), copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"),
                       copied ? green : QColor(255, 255, 255, 115));
        p.restore();
    };
    const MarkLook look = markLook(m_mark->value());
    // From 1 on, overshoot included, the old symbol has no opacity left, so only the current one
    // is drawn.
    if (m_mark->value() < 1.0) paintMark(m_markWasCopied, look.oldOpacity, look.oldScale);
    paintMark(m_copied, look.newOpacity, look.newScale);
}

void SuitUpCommandRow::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) {
        retranslate();
        // The caption is translated while painting, not stored, so it needs a repaint to change
        // language.
        update();
    }
    QAbstractButton::changeEvent(e);
}

void SuitUpCommandRow::retranslate() {
    // A row too narrow for its command shows it cut in the middle and whole in the tooltip.
    setToolTip(plainToolTip(showsWholeCommand() ? l10n("Copy command") : m_item.command + QLatin1Char('\n') + l10n("Copy command")));
    // The command is the name in every language; only the description is translated.
    setAccessibleName(m_item.command);
    setAccessibleDescription(l10n("Copy command"));
}

} // namespace tolvik
