#include "app/onboarding/AboutCard.h"

#include "app/landing/MascotPieces.h"
#include "app/landing/TolvikMascot.h"
#include "app/onboarding/AboutSettings.h"
#include "ui-kit/KitClock.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/Motion.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/Ticker.h"
#include "ui-kit/VisibleLine.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tolvik {

namespace {

QColor white(double a) { return QColor::fromRgbF(1, 1, 1, float(a)); }

QFont spaced(QFont font, qreal tracking) {
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

QFont italic(QFont font) {
    font.setItalic(true);
    return font;
}

QLabel* label(QWidget* parent, const QFont& font, const QColor& color, bool wrap = false) {
    auto* l = new PlainLabel(parent);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color);
    l->setPalette(palette);
    l->setWordWrap(wrap);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

QFont infoLabelFont() { return spaced(KitFonts::system(8.5, QFont::Bold), 1); }
QFont infoValueFont() { return KitFonts::system(11, QFont::Normal, FontDesign::monospaced); }
QFont mottoFont() { return italic(KitFonts::system(15, QFont::Normal, FontDesign::serif)); }
QFont establishedFont() { return spaced(KitFonts::system(8.5, QFont::Bold), 1.2); }
const QString established = QStringLiteral("EST. 2026");

constexpr int mascotSize = 104;
constexpr int facePadding = 24;  // the front face's leading and trailing padding
constexpr int mascotSpacing = 20;

// The front face: draws the flip hint in its bottom trailing corner.
class FrontFace final : public QWidget {
public:
    explicit FrontFace(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double side = 10;
        Symbols::paint(p, QRectF(width() - 14 - side, height() - 14 - side, side, side),
                       QStringLiteral("arrow.trianglehead.2.clockwise.rotate.90"), AboutCard::gold(0.5));
    }
};

// A one-point gold rule, 44 wide.
class GoldRule final : public QWidget {
public:
    explicit GoldRule(QWidget* parent) : QWidget(parent) { setFixedSize(44, 1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), AboutCard::gold(0.6)); }
};

} // namespace

QColor AboutCard::gold(double opacity) { return QColor::fromRgbF(0.93f, 0.78f, 0.45f, float(opacity)); }

// ---- information row ----

AboutInfoRowView::AboutInfoRowView(QString value, QWidget* parent) : QWidget(parent), m_value(std::move(value)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void AboutInfoRowView::setLabel(const QString& label) {
    m_label = label;
    setAccessibleName(m_label + QStringLiteral(": ") + m_value);
    update();
}

// The value may be the kubeconfig's path: every character shows.
QString AboutInfoRowView::shownValue() const {
    const double room = std::max(0, width() - labelWidth - 8);
    return elidedVisibleText(visibleText(m_value), infoValueFont(), room, Qt::ElideMiddle).text;
}

QSize AboutInfoRowView::sizeHint() const {
    const QFontMetricsF value(infoValueFont());
    return {int(std::ceil(labelWidth + 8 + value.horizontalAdvance(visibleText(m_value).text))), int(std::ceil(value.height()))};
}

QSize AboutInfoRowView::minimumSizeHint() const { return {labelWidth + 8, sizeHint().height()}; }

void AboutInfoRowView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFontMetricsF valueMetrics(infoValueFont());
    const double baseline = valueMetrics.ascent();
    p.setFont(infoLabelFont());
    p.setPen(AboutCard::gold(0.75));
    const QString shownLabel = QFontMetricsF(infoLabelFont()).elidedText(m_label, Qt::ElideRight, labelWidth);
    p.drawText(QPointF(0, baseline), ownText(shownLabel));
    p.setPen(white(0.8));
    const double room = std::max(0, width() - labelWidth - 8);
    drawVisibleLine(p, QRectF(labelWidth + 8, 0, room, valueMetrics.height()), visibleText(m_value), infoValueFont(), Qt::AlignLeft,
                    Qt::ElideMiddle);
}

// ---- sign-off ----

AboutSignOff::AboutSignOff(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void AboutSignOff::setMotto(const QString& motto) {
    m_motto = motto;
    setAccessibleName(m_motto + QStringLiteral(" ") + established);
    updateGeometry();
    update();
}

QSize AboutSignOff::sizeHint() const {
    const QFontMetricsF motto(mottoFont());
    const QFontMetricsF est(establishedFont());
    return {int(std::ceil(motto.horizontalAdvance(m_motto) + 8 + est.horizontalAdvance(established))),
            int(std::ceil(motto.height()))};
}

void AboutSignOff::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double baseline = QFontMetricsF(mottoFont()).ascent();
    p.setFont(mottoFont());
    p.setPen(AboutCard::gold());
    p.drawText(QPointF(0, baseline), ownText(m_motto));
    p.setFont(establishedFont());
    p.setPen(AboutCard::gold(0.6));
    const double w = QFontMetricsF(establishedFont()).horizontalAdvance(established);
    p.drawText(QPointF(width() - w, baseline), ownText(established));
}

// ---- the card ----

AboutCard::AboutCard(const QString& version, const QString& kubeconfigPath, QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("AboutCard"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QStringLiteral("TOLVIK KUBE"));
    buildFront(version, kubeconfigPath);
    buildBack();
    m_back->hide();
    m_tick = new TickerSubscription(this, 1.0 / 60, [this](double) { tick(); });
    m_tick->setEnabled(false);
    connect(this, &QAbstractButton::clicked, this, &AboutCard::flip);
    retranslate();
}

AboutCard::~AboutCard() = default;

void AboutCard::buildFront(const QString& version, const QString& kubeconfigPath) {
    m_front = new FrontFace(this);
    m_mascot = new TolvikMascot(mascotSize, TolvikMascot::Outfit::suited, m_front);
    m_mascotButton = new AboutHitArea(mascotSize / 2.0, gold(0.7), m_front);
    connect(m_mascotButton, &QAbstractButton::clicked, this, [this] {
        if (!m_flipped) highFive();
    });

    m_textColumn = new QWidget(m_front);
    m_textColumn->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* column = new QVBoxLayout(m_textColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    QLabel* name = label(m_textColumn, spaced(KitFonts::system(21, QFont::DemiBold, FontDesign::serif), 2.5), white(1));
    name->setText(QStringLiteral("TOLVIK KUBE"));
    column->addWidget(name);
    m_subtitle = label(m_textColumn, italic(KitFonts::system(12, QFont::Normal, FontDesign::serif)), white(0.65));
    column->addWidget(m_subtitle);
    column->addSpacing(6);
    column->addWidget(new GoldRule(m_textColumn));
    column->addSpacing(6);
    for (const auto& [key, value] : aboutInfoRows(version, kubeconfigPath)) {
        auto* row = new AboutInfoRowView(value, m_textColumn);
        m_infoRows.push_back(row);
        m_infoKeys.push_back(key);
        column->addWidget(row);
    }
}

void AboutCard::buildBack() {
    m_back = new QWidget(this);
    auto* column = new QVBoxLayout(m_back);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(10);
    m_finePrint = label(m_back, spaced(KitFonts::system(9, QFont::ExtraBold, FontDesign::monospaced), 1.4), gold());
    column->addWidget(m_finePrint);
    m_blurb = label(m_back, KitFonts::system(12, QFont::Normal, FontDesign::serif), white(0.8), true);
    column->addWidget(m_blurb);
    m_credit = label(m_back, KitFonts::system(10.5), white(0.5), true);
    column->addWidget(m_credit);
    column->addStretch(1);
    m_signOff = new AboutSignOff(m_back);
    column->addWidget(m_signOff);
}

void AboutCard::retranslate() {
    m_subtitle->setText(l10n("Professional Cluster Wingman"));
    for (std::size_t i = 0; i < m_infoRows.size(); ++i) m_infoRows[i]->setLabel(l10n(m_infoKeys[i]).toUpper());
    m_finePrint->setText(l10n("THE FINE PRINT"));
    m_blurb->setText(l10n("A native, fast and light Kubernetes client that talks straight to the Kubernetes API. "
                          "It does the whole job in tens of MB."));
    m_credit->setText(l10n("Cut from C++ and Qt, hand-stitched to the Kubernetes API. No browser engine anywhere "
                           "in the seams."));
    m_signOff->setMotto(l10n("Suit up."));
    m_mascotButton->setToolTip(l10n("Give Tolvik a high five"));
    m_mascotButton->setAccessibleName(l10n("Give Tolvik a high five"));
    setToolTip(l10n("Flip the card"));
    setAccessibleDescription(l10n("Flip the card"));
    if (m_turning) takeSnapshots();
}

QSize AboutCard::sizeHint() const {
    return QSize(cardWidth, cardHeight).grownBy(shadowRoom);
}

QRect AboutCard::cardRect() const {
    return rect().marginsRemoved(shadowRoom);
}

double AboutCard::flipProgress() const {
    return m_motion.value(KitClock::current().referenceSeconds());
}

void AboutCard::resizeEvent(QResizeEvent*) {
    const QRect card = cardRect();
    m_front->setGeometry(card);
    m_back->setGeometry(card);
    const int slotTop = (card.height() - mascotSize) / 2;
    m_mascotButton->setGeometry(facePadding, slotTop, mascotSize, mascotSize);
    const QSize mascot = m_mascot->sizeHint();
    m_mascot->setGeometry(facePadding + (mascotSize - mascot.width()) / 2, slotTop + (mascotSize - mascot.height()) / 2,
                          mascot.width(), mascot.height());
    m_mascotButton->raise();
    const int textLeft = facePadding + mascotSize + mascotSpacing;
    const int textWidth = card.width() - textLeft - facePadding;
    const int textHeight = m_textColumn->layout()->totalHeightForWidth(textWidth);
    const int columnHeight = textHeight > 0 ? textHeight : m_textColumn->sizeHint().height();
    m_textColumn->setGeometry(textLeft, (card.height() - columnHeight) / 2, textWidth, columnHeight);

    // The card's surface, drawn once per size.
    const qreal dpr = devicePixelRatioF();
    QPixmap background(QSize(card.width(), card.height()) * dpr);
    background.setDevicePixelRatio(dpr);
    background.fill(Qt::transparent);
    QPainter p(&background);
    paintBackground(p, QRectF(0, 0, card.width(), card.height()));
    p.end();
    m_backgroundShot = background;
}

void AboutCard::paintBackground(QPainter& p, const QRectF& rect) const {
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = KitPaint::continuousRect(rect, cornerRadius);
    p.save();
    p.setClipPath(shape);
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0, QColor::fromRgbF(0.14f, 0.14f, 0.17f));
    gradient.setColorAt(1, QColor::fromRgbF(0.06f, 0.06f, 0.08f));
    p.fillRect(rect, gradient);
    Pinstripes::paint(p, rect);
    p.restore();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(gold(0.35), 1));
    p.drawPath(KitPaint::continuousRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius));
    p.setPen(QPen(gold(0.12), 0.5));
    p.drawPath(KitPaint::continuousRect(rect.adjusted(6, 6, -6, -6), 12));
}

void AboutCard::paintTurned(QPainter& p, const QPixmap& pixmap, double degrees, double opacity) const {
    if (opacity <= 0.001 || pixmap.isNull()) return;
    const QRectF card(cardRect());
    // Edge on, the face is a line: nothing to draw.
    if (std::abs(std::cos(degrees * M_PI / 180.0)) < 0.01) return;
    const QPolygonF target = AboutFlip::turned(card.size(), degrees, AboutFlip::cardPerspective).translated(card.center());
    const QPolygonF source{QPointF(0, 0), QPointF(card.width(), 0), QPointF(card.width(), card.height()),
                           QPointF(0, card.height())};
    QTransform transform;
    if (!QTransform::quadToQuad(source, target, transform)) return;
    p.save();
    p.setOpacity(opacity);
    p.setTransform(transform, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(QRectF(0, 0, card.width(), card.height()), pixmap, QRectF(QPointF(0, 0), pixmap.size()));
    p.restore();
}

void AboutCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AboutFlip::Look look = AboutFlip::look(flipProgress(), ReduceMotion::enabled());
    const QRectF card(cardRect());

    // The shadow narrows with the card as it turns.
    const QPolygonF outline = AboutFlip::turned(card.size(), look.cardAngle, AboutFlip::cardPerspective);
    const double narrowing = outline.boundingRect().width() / card.width();
    if (narrowing > 0.01) {
        p.save();
        p.translate(card.center());
        p.scale(narrowing, 1);
        p.translate(-card.center());
        KitPaint::shadow(p, card, cornerRadius, QColor(0, 0, 0, 115), 18, QPointF(0, 10));
        p.restore();
    }
    paintTurned(p, m_backgroundShot, look.cardAngle, 1.0);
    if (m_turning) {
        paintTurned(p, m_frontShot, look.cardAngle, look.frontOpacity);
        paintTurned(p, m_backShot, look.cardAngle + look.backAngle, look.backOpacity);
    }
}

bool AboutCard::hitButton(const QPoint& pos) const {
    return KitPaint::continuousRect(QRectF(cardRect()), cornerRadius).contains(QPointF(pos));
}

void AboutCard::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) retranslate();
    QAbstractButton::changeEvent(e);
}

void AboutCard::takeSnapshots() {
    m_frontShot = m_front->grab();
    m_backShot = m_back->grab();
}

void AboutCard::flip() {
    m_flipped = !m_flipped;
    const double target = m_flipped ? 1.0 : 0.0;
    if (!isVisible()) {
        m_motion = AboutFlip::Motion(target);
        settle();
        return;
    }
    if (!m_turning) {
        // The faces are drawn from pictures while the card turns.
        m_front->show();
        m_back->show();
        takeSnapshots();
        m_front->hide();
        m_back->hide();
    }
    m_motion.retarget(target, KitClock::current().referenceSeconds(), ReduceMotion::enabled());
    m_turning = true;
    m_tick->setEnabled(true);
    update();
}

void AboutCard::highFive() {
    ++m_boops;
    m_mascot->setBoops(m_boops);
}

void AboutCard::tick() {
    if (m_motion.isSettled(KitClock::current().referenceSeconds())) settle();
    else update();
}

void AboutCard::settle() {
    m_turning = false;
    m_tick->setEnabled(false);
    m_frontShot = QPixmap();
    m_backShot = QPixmap();
    m_front->setVisible(!m_flipped);
    m_back->setVisible(m_flipped);
    update();
}

} // namespace tolvik
