#include "app/onboarding/TourParts.h"

#include "app/common/ClusterEnvironment.h"
#include "app/landing/LandingParts.h"
#include "app/landing/MascotPieces.h"
#include "app/landing/TolvikMascot.h"
#include "ui-kit/Brand.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/Motion.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/SpringAnimator.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/VisibleLine.h"
#include "ui-kit/VisibleTextLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tolvik {

namespace {
QColor withAlpha(QColor c, double a) {
    c.setAlphaF(float(a));
    return c;
}
} // namespace

QColor tourWhite(double opacity) { return QColor(255, 255, 255, int(std::lround(opacity * 255))); }

QLabel* tourLabel(QWidget* parent, const QFont& font, const QColor& color, Qt::Alignment alignment, bool wrap) {
    auto* l = new PlainLabel(parent);
    l->setFont(font);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
    l->setAlignment(alignment);
    l->setWordWrap(wrap);
    return l;
}

QHBoxLayout* centredRow(QWidget* widget, int maxWidth) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    widget->setMaximumWidth(maxWidth);
    row->addStretch(0);
    row->addWidget(widget, 1);
    row->addStretch(0);
    return row;
}

// ---- middle-elided text ----

MiddleElidedText::MiddleElidedText(QFont font, QColor color, QWidget* parent)
    : QWidget(parent), m_font(std::move(font)), m_color(std::move(color)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void MiddleElidedText::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    setToolTip(plainToolTip(visibleText(text).text));
    setAccessibleName(text);
    updateGeometry();
    update();
}

void MiddleElidedText::setColor(const QColor& color) {
    m_color = color;
    update();
}

void MiddleElidedText::setFont(const QFont& font) {
    m_font = font;
    updateGeometry();
    update();
}

QString MiddleElidedText::shownText() const {
    return elidedVisibleText(visibleText(m_text), m_font, width(), Qt::ElideMiddle).text;
}

QSize MiddleElidedText::sizeHint() const {
    const QFontMetricsF m(m_font);
    return {int(std::ceil(m.horizontalAdvance(visibleText(m_text).text))) + 1, int(std::ceil(m.height()))};
}

QSize MiddleElidedText::minimumSizeHint() const { return {24, sizeHint().height()}; }

void MiddleElidedText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(m_color);
    drawVisibleLine(p, QRectF(rect()), visibleText(m_text), m_font, Qt::AlignLeft, Qt::ElideMiddle);
}

// ---- mascot ring ----

HighFiveButton* tourMascotButton(QWidget* parent) {
    HighFiveButton::Geometry ring;
    ring.ring = 192;
    ring.margin = 0;
    ring.mascot = 136;
    ring.disc = 164;
    ring.dashed = 188;
    ring.dash = {4, 8};
    ring.dashOpacity = 0.25;
    auto* button = new HighFiveButton(ring, parent);
    button->setFocusPolicy(Qt::TabFocus); // a click is a high five, not a move of the keyboard focus
    return button;
}

// ---- speech bubble ----

namespace {
constexpr QSizeF kBubbleText(220, 56);
QFont bubbleFont(double scale) { return KitFonts::system(14 * scale, QFont::DemiBold, FontDesign::rounded); }

// The lines `text` takes in `width` with `font`, as the bubble shows it.
int lineCount(const QString& text, const QFont& font, qreal width) {
    QTextLayout layout;
    layOutVisibleText(layout, visibleText(text), font, width, Qt::AlignHCenter);
    return layout.lineCount();
}
} // namespace

TourBubble::TourBubble(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_swap = new SpringAnimator(this, 1.0, [this] { update(); });
}

QFont TourBubble::fittingFont(const QString& text) {
    for (int step = 0; step <= 3; ++step) {
        const QFont font = bubbleFont(1.0 - 0.05 * step);
        const QFontMetricsF m(font);
        const int lines = lineCount(text, font, kBubbleText.width());
        if (lines <= 3 && lines * m.lineSpacing() <= kBubbleText.height() + 1) return font;
    }
    return bubbleFont(0.85);
}

void TourBubble::setBubble(const QString& text, const QString& identity, const Spring* spring) {
    const bool replaced = identity != m_identity;
    m_previous = m_text;
    m_text = text;
    m_identity = identity;
    setAccessibleName(text);
    if (replaced && spring && !m_previous.isEmpty()) {
        m_fadeOnly = ReduceMotion::enabled();
        m_swap->setValue(0.0);
        // The bubble's own choice: with reduce motion the swap still fades, without scaling.
        m_swap->animateTo(1.0, *spring, 0, /*honourReduceMotion=*/false);
    } else {
        m_swap->setValue(1.0);
    }
    update();
}

bool TourBubble::isReplacing() const { return m_swap->isAnimating(); }

void TourBubble::paintBubble(QPainter& p, const QString& text, double presence) const {
    if (presence <= 0.001) return;
    p.save();
    p.setOpacity(std::clamp(presence, 0.0, 1.0));
    const QRectF body(0, 8, 240, 68);
    if (!m_fadeOnly) {
        const double scale = 0.85 + 0.15 * std::clamp(presence, 0.0, 1.1); // from 85 %, at the top edge
        p.translate(body.center().x(), body.top());
        p.scale(scale, scale);
        p.translate(-body.center().x(), -body.top());
    }
    const QPainterPath shape = SpeechBubble::path(body.adjusted(0.4, 0.4, -0.4, -0.4), true);
    p.fillPath(shape, tourWhite(0.09));
    p.strokePath(shape, QPen(tourWhite(0.16), 0.8));
    const QRectF frame(10, 8 + 6, kBubbleText.width(), kBubbleText.height());
    QTextLayout layout;
    const qreal height = layOutVisibleText(layout, visibleText(text), fittingFont(text), frame.width(), Qt::AlignHCenter);
    p.setPen(Qt::white);
    p.setClipRect(frame.adjusted(-2, -1, 2, 1));
    layout.draw(&p, QPointF(frame.left(), frame.center().y() - height / 2));
    p.restore();
}

void TourBubble::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double v = m_swap->value();
    if (m_swap->isAnimating()) paintBubble(p, m_previous, 1.0 - v);
    paintBubble(p, m_text, v);
}

// ---- checklist row ----

namespace {
constexpr int kRowPadH = 12, kRowPadV = 7, kBadge = 24;
}

ChecklistRow::ChecklistRow(int index, QWidget* parent) : QAbstractButton(parent), m_index(index) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCheckable(true); // the current chapter reads as the checked one
    setFocusPolicy(Qt::TabFocus);
}

QFont ChecklistRow::titleFont() const {
    QFont f = KitFonts::system(12, m_relation == ChapterRelation::current ? QFont::Bold : QFont::Medium);
    return f;
}

void ChecklistRow::setRelation(ChapterRelation relation) {
    m_relation = relation;
    setChecked(relation == ChapterRelation::current);
    update();
}

QSize ChecklistRow::sizeHint() const {
    const QFontMetricsF m(titleFont());
    return {int(std::ceil(2 * kRowPadH + kBadge + 12 + m.horizontalAdvance(text()) + 12 + 11)), kBadge + 2 * kRowPadV};
}

QSize ChecklistRow::minimumSizeHint() const { return {2 * kRowPadH + kBadge + 40, kBadge + 2 * kRowPadV}; }

void ChecklistRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool current = m_relation == ChapterRelation::current;
    const bool done = m_relation == ChapterRelation::done;
    const QColor green = systemColor(SystemColor::green);
    const QColor ink = current ? Qt::white : tourWhite(0.55);
    const QRectF all(rect());
    if (current) p.fillPath(KitPaint::continuousRect(all, 12), withAlpha(Brand::accent(), 0.12));

    const QRectF badge(kRowPadH, (height() - kBadge) / 2.0, kBadge, kBadge);
    const QColor badgeFill = current ? Brand::accent() : done ? withAlpha(green, 0.18) : tourWhite(0.07);
    p.fillPath(KitPaint::continuousRect(badge, 7), badgeFill);
    if (done) {
        Symbols::paint(p, QRectF(badge.center().x() - 5, badge.center().y() - 5, 10, 10), QStringLiteral("checkmark"),
                       green);
    } else {
        p.setFont(KitFonts::system(11, QFont::Bold, FontDesign::rounded));
        p.setPen(ink);
        p.drawText(badge, Qt::AlignCenter, ownText(QString::number(m_index + 1)));
    }

    const qreal x = badge.right() + 12;
    const qreal arrowRoom = current ? 11 + 12 : 0;
    const QRectF title(x, 0, std::max<qreal>(0, width() - kRowPadH - arrowRoom - x), height());
    const QFont font = titleFont();
    const QFontMetricsF m(font);
    const QString shown = m.elidedText(text(), Qt::ElideRight, title.width());
    p.setFont(font);
    p.setPen(ink);
    p.drawText(title, Qt::AlignLeft | Qt::AlignVCenter, ownText(shown)); // a chapter's title
    if (done) {
        const qreal y = std::round(height() / 2.0) + 0.5;
        p.setPen(QPen(tourWhite(0.35), 1));
        p.drawLine(QPointF(x, y), QPointF(x + m.horizontalAdvance(shown), y));
    }
    if (current) {
        Symbols::paint(p, QRectF(width() - kRowPadH - 11, (height() - 11) / 2.0, 11, 11), QStringLiteral("arrow.right"),
                       ink);
    }
    if (hasFocus()) {
        p.setPen(QPen(withAlpha(Brand::accent(), 0.8), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawPath(KitPaint::continuousRect(all.adjusted(1, 1, -1, -1), 11));
    }
}

// ---- tour card ----

TourCardSurface::TourCardSurface(QWidget* parent) : QWidget(parent) {}

void TourCardSurface::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = KitPaint::continuousRect(r, 28);
    p.fillPath(shape, tourWhite(0.035));
    p.save();
    p.setClipPath(shape);
    Pinstripes::paint(p, r);
    p.restore();
    p.strokePath(shape, QPen(tourWhite(0.09), 1));
}

// ---- symbol tile ----

SymbolTile::SymbolTile(QString symbol, QColor color, int side, qreal radius, qreal symbolSize, double fill,
                       QWidget* parent)
    : QWidget(parent), m_symbol(std::move(symbol)), m_color(std::move(color)), m_radius(radius),
      m_symbolSize(symbolSize), m_fill(fill) {
    setFixedSize(side, side);
}

void SymbolTile::setSymbol(QString symbol, QColor color) {
    m_symbol = std::move(symbol);
    m_color = std::move(color);
    update();
}

void SymbolTile::paint(QPainter& p, const QRectF& rect, const QString& symbol, const QColor& color, qreal radius,
                       qreal symbolSize, double fill) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (fill > 0) {
        if (radius > 0) p.fillPath(KitPaint::continuousRect(rect, radius), withAlpha(color, fill * color.alphaF()));
        else {
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(color, fill * color.alphaF()));
            p.drawEllipse(rect);
        }
    }
    const QPointF c = rect.center();
    Symbols::paint(p, QRectF(c.x() - symbolSize / 2, c.y() - symbolSize / 2, symbolSize, symbolSize), symbol, color);
    p.restore();
}

void SymbolTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(rect()), m_symbol, m_color, m_radius, m_symbolSize, m_fill);
}

// ---- step header ----

namespace {
// The 64-point disc: the colour at 14 % under a 30 % rim.
class IconDisc final : public QWidget {
public:
    IconDisc(QString symbol, QColor color, QWidget* parent)
        : QWidget(parent), m_symbol(std::move(symbol)), m_color(std::move(color)) {
        setFixedSize(64, 64);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        SymbolTile::paint(p, r, m_symbol, m_color, 0, 26, 0.14);
        p.setPen(QPen(withAlpha(m_color, 0.3), 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(r);
    }

private:
    QString m_symbol;
    QColor m_color;
};
} // namespace

StepHeader::StepHeader(QString symbol, QColor color, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new IconDisc(std::move(symbol), std::move(color), this), 0, Qt::AlignHCenter);
    m_title = tourLabel(this, KitFonts::system(28, QFont::Bold, FontDesign::rounded), Qt::white, Qt::AlignHCenter, true);
    column->addWidget(m_title);
    m_subtitle = new VisibleTextLabel(QString(), KitFonts::system(13), tourWhite(0.7), this);
    m_subtitle->setAlignment(Qt::AlignHCenter);
    m_subtitle->setWordWrap(true);
    column->addLayout(centredRow(m_subtitle, 460));
}

void StepHeader::setTexts(const QString& title, const QString& subtitle) {
    m_title->setText(ownText(title));
    m_subtitle->setText(subtitle);
}

// ---- feature bullet ----

FeatureBulletRow::FeatureBulletRow(QString symbol, QColor color, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new SymbolTile(std::move(symbol), std::move(color), 30, 9, 13, 0.14, this), 0, Qt::AlignVCenter);
    m_text = tourLabel(this, KitFonts::system(13), tourWhite(0.85), Qt::AlignLeft | Qt::AlignVCenter, true);
    row->addWidget(m_text, 1);
}

void FeatureBulletRow::setText(const QString& text) { m_text->setText(ownText(text)); }

// ---- flavor chip ----

namespace {
QFont chipFont() { return KitFonts::system(12, QFont::Medium); }
} // namespace

FlavorChip::FlavorChip(ClusterFlavor flavor, QWidget* parent) : QWidget(parent), m_flavor(flavor) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(flavor.label());
}

QSize FlavorChip::sizeHint() const {
    const QFontMetricsF m(chipFont());
    return {int(std::ceil(11 + 11 + 6 + m.horizontalAdvance(m_flavor.label()) + 11)), int(std::ceil(m.height() + 12))};
}

void FlavorChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    const QPainterPath capsule = KitPaint::capsule(r);
    const QColor color = flavorColor(m_flavor);
    p.fillPath(capsule, tourWhite(0.08));
    p.strokePath(capsule, QPen(withAlpha(color, 0.4), 0.5));
    Symbols::paint(p, QRectF(11, (height() - 11) / 2.0, 11, 11), TourClusters::flavorSymbol(m_flavor), color);
    p.setFont(chipFont());
    p.setPen(Qt::white);
    p.drawText(QRectF(28, 0, width() - 28, height()), Qt::AlignLeft | Qt::AlignVCenter, ownText(m_flavor.label()));
}

// ---- auth badge ----

namespace {
QFont authFont() { return KitFonts::system(10, QFont::Medium); }
} // namespace

AuthBadge::AuthBadge(AuthMethod auth, QWidget* parent) : QWidget(parent), m_auth(std::move(auth)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(m_auth.label());
}

void AuthBadge::setAuth(AuthMethod auth) {
    m_auth = std::move(auth);
    setAccessibleName(m_auth.label());
    updateGeometry();
    update();
}

QSize AuthBadge::sizeHint() const {
    const QFontMetricsF m(authFont());
    return {int(std::ceil(7 + 8 + 4 + m.horizontalAdvance(visibleText(m_auth.label()).text) + 7)), int(std::ceil(m.height() + 6))};
}

void AuthBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(KitPaint::capsule(QRectF(rect())), tourWhite(0.07));
    const QColor ink = tourWhite(0.55);
    Symbols::paint(p, QRectF(7, (height() - 8) / 2.0, 8, 8), TourClusters::authSymbol(m_auth), ink);
    // An exec plugin's label is the kubeconfig's command name: every character shows.
    p.setPen(ink);
    drawVisibleLine(p, QRectF(19, 0, width() - 19, height()), visibleText(m_auth.label()), authFont(), Qt::AlignLeft);
}

// ---- switch ----

TourSwitch::TourSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
    m_knob = new SpringAnimator(this, 0.0, [this] { update(); });
}

void TourSwitch::setOn(bool on) {
    if (on == m_on) return;
    m_on = on;
    m_knob->animateTo(on ? 1.0 : 0.0, Animation::pandel::snappy());
    update();
}

void TourSwitch::changeEvent(QEvent* e) {
    if (e->type() == QEvent::EnabledChange) setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QAbstractButton::changeEvent(e);
}

void TourSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.45);
    const double k = std::clamp(m_knob->value(), 0.0, 1.0);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor off = tourWhite(0.16);
    const QColor on = Brand::accent();
    const QColor fill = QColor::fromRgbF(float(off.redF() + (on.redF() - off.redF()) * k),
                                         float(off.greenF() + (on.greenF() - off.greenF()) * k),
                                         float(off.blueF() + (on.blueF() - off.blueF()) * k),
                                         float(off.alphaF() + (on.alphaF() - off.alphaF()) * k));
    p.fillPath(KitPaint::capsule(track), fill);
    const qreal d = track.height() - 4;
    const qreal x = track.left() + 2 + (track.width() - 4 - d) * k;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
    if (hasFocus()) {
        p.setPen(QPen(withAlpha(Brand::accent(), 0.8), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawPath(KitPaint::capsule(track.adjusted(-1, -1, 1, 1)));
    }
}

// ---- readiness row ----

ReadinessRowView::ReadinessRowView(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_mark = new SymbolTile(QStringLiteral("circle.dashed"), tourWhite(0.4), 15, 0, 15, 0, this);
    row->addWidget(m_mark, 0, Qt::AlignVCenter);
    m_text = new VisibleTextLabel(QString(), KitFonts::system(13, QFont::Medium), tourWhite(0.6), this);
    m_text->setWordWrap(true);
    row->addWidget(m_text, 1);
}

void ReadinessRowView::setRow(const TourReadiness::Row& row) {
    m_row = row;
    m_mark->setSymbol(row.checked ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle.dashed"),
                      row.checked ? systemColor(SystemColor::green) : tourWhite(0.4));
    m_text->setTextColor(tourWhite(row.checked ? 0.9 : 0.6));
    m_text->setText(row.text);
}

// ---- search hint ----

namespace {
QFont hintFont() { return KitFonts::system(11, QFont::Medium); }
} // namespace

SearchHint::SearchHint(QWidget* parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); }

void SearchHint::setText(const QString& text) {
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QSize SearchHint::sizeHint() const {
    const QFontMetricsF m(hintFont());
    return {int(std::ceil(11 + 11 + 6 + m.horizontalAdvance(m_text) + 11)), int(std::ceil(m.height() + 12))};
}

void SearchHint::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor tint = Brand::palette().value(3);
    p.fillPath(KitPaint::capsule(QRectF(rect())), withAlpha(tint, 0.1));
    Symbols::paint(p, QRectF(11, (height() - 11) / 2.0, 11, 11), symbol(), tint);
    p.setFont(hintFont());
    p.setPen(tint);
    p.drawText(QRectF(28, 0, width() - 28, height()), Qt::AlignLeft | Qt::AlignVCenter, ownText(m_text));
}

// ---- page host ----

namespace {
constexpr double kPageShift = 12;
}

TourPageHost::TourPageHost(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_progress = new SpringAnimator(this, 1.0, [this] { progressed(); });
}

void TourPageHost::setPage(QWidget* page, const Spring* spring) {
    const bool animate = spring && m_page && isVisible() && !ReduceMotion::enabled();
    if (m_page) {
        if (animate) m_outgoing = m_page->grab();
        QWidget* old = m_page;
        old->hide();
        old->setParent(nullptr);
        // Deleted later, as it may hold the sender of the click that changes the page; or
        // with this host, if that goes first, so it never outlives what it shows.
        connect(this, &QObject::destroyed, old, [old] { delete old; });
        old->deleteLater();
    }
    m_page = page;
    page->setParent(this);
    if (animate) {
        auto* fade = new QGraphicsOpacityEffect(page);
        fade->setOpacity(0.0);
        page->setGraphicsEffect(fade);
        m_progress->setValue(0.0);
        m_progress->animateTo(1.0, *spring);
    } else {
        m_outgoing = QPixmap();
        m_progress->setValue(1.0);
    }
    placePage();
    page->show();
    updateGeometry();
    update();
}

bool TourPageHost::isTransitioning() const { return m_progress->isAnimating(); }

QSize TourPageHost::sizeHint() const { return m_page ? m_page->sizeHint() : QSize(); }
QSize TourPageHost::minimumSizeHint() const { return m_page ? m_page->minimumSizeHint() : QSize(); }

int TourPageHost::heightForWidth(int w) const {
    if (!m_page) return 0;
    return m_page->hasHeightForWidth() ? m_page->heightForWidth(w) : m_page->sizeHint().height();
}

bool TourPageHost::event(QEvent* e) {
    if (e->type() == QEvent::LayoutRequest) updateGeometry(); // the page's size changed
    return QWidget::event(e);
}

void TourPageHost::resizeEvent(QResizeEvent*) { placePage(); }

void TourPageHost::placePage() {
    if (!m_page) return;
    const double p = std::clamp(m_progress->value(), 0.0, 1.0);
    const int shift = int(std::lround(kPageShift * (1.0 - p)));
    m_page->setGeometry(0, shift, width(), height());
}

void TourPageHost::progressed() {
    const double p = std::clamp(m_progress->value(), 0.0, 1.0);
    if (m_page) {
        if (!m_progress->isAnimating()) {
            m_page->setGraphicsEffect(nullptr);
            m_outgoing = QPixmap();
        } else if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(m_page->graphicsEffect())) {
            fade->setOpacity(p);
        }
    }
    placePage();
    update();
}

void TourPageHost::paintEvent(QPaintEvent*) {
    if (m_outgoing.isNull() || !m_progress->isAnimating()) return;
    const double p = std::clamp(m_progress->value(), 0.0, 1.0);
    QPainter p2(this);
    p2.setOpacity(1.0 - p);
    p2.drawPixmap(QPointF(0, kPageShift * p), m_outgoing);
}

} // namespace tolvik
