#include "app/onboarding/WhatsNewParts.h"

#include "app/landing/MascotPieces.h"
#include "app/landing/TolvikMascot.h"
#include "app/onboarding/TicketCard.h"
#include "app/onboarding/TicketMascot.h"
#include "app/onboarding/TicketPieces.h"
#include "ui-kit/Aurora.h"
#include "ui-kit/Brand.h"
#include "ui-kit/KitClock.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/Motion.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/SpringAnimator.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/Ticker.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tolvik {

namespace {

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

QLabel* textLabel(QWidget* parent, const QFont& font, const QColor& color, bool wrap = false) {
    auto* l = new PlainLabel(parent);
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    l->setWordWrap(wrap);
    l->setAttribute(Qt::WA_TranslucentBackground);
    return l;
}

} // namespace

// ---- WhatsNewBackdrop ----

WhatsNewBackdrop::WhatsNewBackdrop(QWidget* parent) : QWidget(parent), m_renderer(std::make_unique<AuroraRenderer>()) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The discs drift over many seconds: 30 frames a second show every step of it.
    m_sub = new TickerSubscription(this, 1.0 / 30, [this](double) { update(); });
    // With reduce motion on it holds still; the setting is read again on each paint, and
    // the application's state changes (when the desktop's settings are read) repaint it.
    m_sub->setEnabled(!ReduceMotion::enabled());
    if (qGuiApp) connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this] { update(); });
}

WhatsNewBackdrop::~WhatsNewBackdrop() = default;

void WhatsNewBackdrop::setBands(int headerHeight, int footerHeight) {
    if (m_header == headerHeight && m_footer == footerHeight) return;
    m_header = headerHeight;
    m_footer = footerHeight;
    update();
}

void WhatsNewBackdrop::paintEvent(QPaintEvent*) {
    if (width() <= 0 || height() <= 0) return;
    const bool still = ReduceMotion::enabled();
    m_sub->setEnabled(!still);
    const QList<QColor> palette = Brand::palette();
    if (!still || !m_frameStill || m_frame.size() != size() || m_framePalette != palette) {
        if (m_frame.size() != size()) m_frame = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        m_frame.fill(Qt::transparent);
        QPainter ip(&m_frame);
        if (still) {
            ip.fillRect(m_frame.rect(), Qt::black);
            m_renderer->renderStatic(ip, m_frame.rect());
        } else {
            m_renderer->render(ip, m_frame.rect(), KitClock::current().referenceSeconds(), intensity, true);
        }
        m_frameStill = still;
        m_framePalette = palette;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF whole(rect());
    fillRoundedAurora(p, whole, cornerRadius, m_frame);
    const QPainterPath outline = KitPaint::continuousRect(whole, cornerRadius);
    const QColor band(0, 0, 0, int(std::lround(0.18 * 255)));
    if (m_header > 0) {
        QPainterPath top;
        top.addRect(QRectF(0, 0, width(), m_header));
        p.fillPath(outline.intersected(top), band);
    }
    if (m_footer > 0) {
        QPainterPath bottom;
        bottom.addRect(QRectF(0, height() - m_footer, width(), m_footer));
        p.fillPath(outline.intersected(bottom), band);
    }
    p.setPen(QPen(QColor(255, 255, 255, 28), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(KitPaint::continuousRect(whole.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius));
}

// ---- WhatsNewHero ----

// "v" and the version on a faint capsule.
class WhatsNewHero::Pill final : public QWidget {
public:
    explicit Pill(QWidget* parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void setText(const QString& text) {
        m_text = text;
        updateGeometry();
        update();
    }
    [[nodiscard]] const QString& text() const { return m_text; }
    [[nodiscard]] QSize sizeHint() const override {
        const QFontMetricsF fm(font());
        return {int(std::ceil(fm.horizontalAdvance(m_text) + 16)), int(std::ceil(fm.height() + 6))};
    }
    QColor color;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(KitPaint::capsule(QRectF(rect())), QColor::fromRgbF(1, 1, 1, 0.1f));
        p.setPen(color);
        p.setFont(font());
        p.drawText(QRectF(rect()), Qt::AlignCenter, ownText(m_text));
    }

private:
    QString m_text;
};

// The checkmark seal and "You're wearing this one" in green.
class WhatsNewHero::InstalledMark final : public QWidget {
public:
    explicit InstalledMark(QWidget* parent) : QWidget(parent) {
        setFont(KitFonts::system(10.5, QFont::Medium));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void setText(const QString& text) {
        m_text = text;
        setAccessibleName(text);
        updateGeometry();
        update();
    }
    [[nodiscard]] const QString& text() const { return m_text; }
    [[nodiscard]] QSize sizeHint() const override {
        const QFontMetricsF fm(font());
        return {int(std::ceil(iconSide() + kGap + fm.horizontalAdvance(m_text))), int(std::ceil(fm.height()))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor green = systemColor(SystemColor::green);
        const double side = iconSide();
        Symbols::paint(p, QRectF(0, (height() - side) / 2, side, side), QStringLiteral("checkmark.seal.fill"), green);
        p.setPen(green);
        p.setFont(font());
        p.drawText(QRectF(side + kGap, 0, width() - side - kGap, height()), Qt::AlignLeft | Qt::AlignVCenter, ownText(m_text));
    }

private:
    static constexpr double kGap = 5;
    [[nodiscard]] double iconSide() const { return std::ceil(QFontMetricsF(font()).ascent()); }
    QString m_text;
};

WhatsNewHero::WhatsNewHero(QWidget* parent) : QWidget(parent) {
    const QColor eyebrowColour = Brand::palette().value(2);
    QFont eyebrowFont = KitFonts::system(10, QFont::ExtraBold, FontDesign::monospaced);
    eyebrowFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
    m_eyebrow = textLabel(this, eyebrowFont, eyebrowColour);
    m_pill = new Pill(this);
    m_pill->setFont(KitFonts::system(10, QFont::Bold, FontDesign::monospaced));
    m_pill->color = eyebrowColour;
    auto* eyebrow = new QHBoxLayout;
    eyebrow->setSpacing(8);
    eyebrow->addWidget(m_eyebrow, 0, Qt::AlignVCenter);
    eyebrow->addWidget(m_pill, 0, Qt::AlignVCenter);
    eyebrow->addStretch(1);

    m_headline = textLabel(this, KitFonts::system(28, QFont::ExtraBold, FontDesign::rounded), Qt::white, true);
    m_line = textLabel(this, KitFonts::system(12), QColor::fromRgbF(1, 1, 1, 0.6f), true);
    m_installed = new InstalledMark(this);

    // The column keeps its own height, centred beside the taller mascot column.
    auto* text = new QVBoxLayout;
    text->setSpacing(10);
    text->addStretch(1);
    text->addLayout(eyebrow);
    text->addWidget(m_headline);
    text->addWidget(m_line);
    text->addWidget(m_installed);
    text->addStretch(1);

    m_column = new QWidget(this);
    m_highFive = new TicketHighFiveButton(m_column);
    m_bubble = new TicketBubble(m_column);
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(m_highFive, 0, Qt::AlignHCenter);
    column->addWidget(m_bubble, 0, Qt::AlignHCenter);
    m_column->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(20);
    row->addLayout(text, 1);
    row->addWidget(m_column, 0, Qt::AlignVCenter);

    // The mascot stands in the button's circle; it is larger than the circle (its glow and
    // hop) and lets every click through to the button.
    m_mascot = new TolvikMascot(96, TolvikMascot::Outfit::legendary, this);
    m_mascot->raise();
    m_column->installEventFilter(this);
    m_highFive->installEventFilter(this);
    retranslate();
}

void WhatsNewHero::showRelease(const WhatsNewEntry& entry, bool installed) {
    m_entry = entry;
    m_pill->setText(QStringLiteral("v") + entry.version);
    m_installed->setVisible(installed);
    retranslate();
}

QString WhatsNewHero::versionPill() const { return m_pill->text(); }

void WhatsNewHero::retranslate() {
    m_eyebrow->setText(l10n("FRESH FROM THE TAILOR"));
    m_headline->setText(ownText(m_entry.headline.isEmpty() ? QString() : l10n(m_entry.headline.toStdString())));
    m_line->setText(l10n("Tolvik had the suit altered. Here's the ticket."));
    static_cast<InstalledMark*>(m_installed)->setText(l10n("You're wearing this one"));
    m_highFive->retranslate();
    m_bubble->retranslate();
}

bool WhatsNewHero::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == m_column || watched == m_highFive) && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeMascot();
    return QWidget::eventFilter(watched, event);
}

void WhatsNewHero::placeMascot() {
    const QSize s = m_mascot->sizeHint();
    const QPoint centre = m_highFive->mapTo(this, m_highFive->rect().center());
    m_mascot->setGeometry(QRect(QPoint(0, 0), s).translated(centre - QPoint(s.width() / 2, s.height() / 2)));
}

void WhatsNewHero::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    const QPainterPath shape = KitPaint::continuousRect(r, 22);
    const QList<QColor> palette = Brand::palette();
    QLinearGradient fill(r.topLeft(), r.bottomRight());
    fill.setColorAt(0, withAlpha(Brand::accent(), 0.14));
    fill.setColorAt(1, withAlpha(palette.value(2), 0.05));
    p.save();
    p.setClipPath(shape);
    p.fillPath(shape, fill);
    Pinstripes::paint(p, r);
    p.restore();
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.1f), 1));
    p.drawPath(KitPaint::continuousRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 22));
}

// ---- WhatsNewTicketStage ----

WhatsNewTicketStage::WhatsNewTicketStage(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_progress = new SpringAnimator(this, 1.0, [this] { progressed(); });
}

TicketCard* WhatsNewTicketStage::ticket() const { return m_ticket.data(); }

bool WhatsNewTicketStage::isTransitioning() const { return m_progress->isAnimating(); }

double WhatsNewTicketStage::incomingOffset() const {
    // The spring's overshoot would lift the paper over the stage's top, where its teeth are cut.
    return std::max(0.0, 1.0 - m_progress->value()) * paperRect().height();
}

double WhatsNewTicketStage::incomingOpacity() const { return std::clamp(m_progress->value(), 0.0, 1.0); }

int WhatsNewTicketStage::heightForWidth(int w) const {
    const int inner = std::max(0, w - 2 * marginH - 2 * padH);
    int ticket = 0;
    if (m_ticket) ticket = m_ticket->hasHeightForWidth() ? m_ticket->heightForWidth(inner) : m_ticket->sizeHint().height();
    return ticket + 2 * padV + marginBottom;
}

QSize WhatsNewTicketStage::sizeHint() const {
    const int w = 532 + 2 * marginH;
    return {w, heightForWidth(w)};
}

QSize WhatsNewTicketStage::minimumSizeHint() const { return {2 * (marginH + padH) + 120, 2 * padV + marginBottom}; }

QRect WhatsNewTicketStage::paperRect() const {
    return QRect(marginH, 0, std::max(0, width() - 2 * marginH), std::max(0, height() - marginBottom));
}

void WhatsNewTicketStage::paintPaper(QPainter& p, const QRectF& paper, double opacity) {
    p.save();
    p.setOpacity(p.opacity() * opacity);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(TicketShape::path(paper, tooth), TicketInk::paper());
    p.restore();
}

void WhatsNewTicketStage::showTicket(TicketCard* card, bool animated) {
    TicketCard* old = m_ticket;
    animated = animated && old && isVisible();
    if (old && animated) {
        // The old ticket leaves as a picture of itself on its paper.
        const QRect paper = paperRect();
        m_leaving = QPixmap(paper.size() * devicePixelRatioF());
        m_leaving.setDevicePixelRatio(devicePixelRatioF());
        m_leaving.fill(Qt::transparent);
        QPainter lp(&m_leaving);
        paintPaper(lp, QRectF(0, 0, paper.width(), paper.height()), 1.0);
        old->render(&lp, QPoint(padH, padV), QRegion(), QWidget::DrawChildren);
        lp.end();
        m_leavingRect = paper;
    } else {
        m_leaving = QPixmap();
    }
    if (old) {
        old->hide();
        old->deleteLater();
    }
    m_ticket = card;
    card->setParent(this);
    card->installEventFilter(this);
    updateGeometry();
    if (animated) {
        auto* fade = new QGraphicsOpacityEffect(card);
        fade->setOpacity(0.0);
        card->setGraphicsEffect(fade);
        m_progress->setValue(0.0);
        m_progress->animateTo(1.0, Animation::pandel::standard());
    } else {
        m_progress->setValue(1.0);
    }
    placeTicket();
    card->show();
    update();
}

void WhatsNewTicketStage::progressed() {
    if (m_ticket) {
        if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(m_ticket->graphicsEffect())) fade->setOpacity(incomingOpacity());
        if (!m_progress->isAnimating()) m_ticket->setGraphicsEffect(nullptr);
    }
    if (!m_progress->isAnimating()) m_leaving = QPixmap();
    placeTicket();
    update();
}

void WhatsNewTicketStage::placeTicket() {
    if (!m_ticket) return;
    const QRect inner = paperRect().adjusted(padH, padV, -padH, -padV);
    m_ticket->setGeometry(inner.translated(0, int(std::lround(incomingOffset()))));
}

void WhatsNewTicketStage::resizeEvent(QResizeEvent*) { placeTicket(); }

bool WhatsNewTicketStage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_ticket && event->type() == QEvent::LayoutRequest) updateGeometry();
    return QWidget::eventFilter(watched, event);
}

void WhatsNewTicketStage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    auto shadow = [&](const QRectF& paper, double opacity) {
        if (opacity <= 0) return;
        p.save();
        p.setOpacity(opacity);
        // Under the paper's valleys, not its points: the pinked edges keep their light.
        KitPaint::shadow(p, paper.adjusted(0, tooth, 0, -tooth), 0, QColor(0, 0, 0, 102), 16, QPointF(0, 10));
        p.restore();
    };
    if (!m_leaving.isNull() && m_progress->isAnimating()) {
        const double gone = std::clamp(m_progress->value(), 0.0, 1.0);
        const QRectF at = QRectF(m_leavingRect).translated(0, gone * m_leavingRect.height());
        shadow(at, 1.0 - gone);
        p.save();
        p.setOpacity(1.0 - gone);
        p.drawPixmap(at.topLeft(), m_leaving);
        p.restore();
    }
    if (!m_ticket) return;
    const QRectF paper = QRectF(paperRect()).translated(0, incomingOffset());
    shadow(paper, incomingOpacity());
    paintPaper(p, paper, incomingOpacity());
}

} // namespace tolvik
