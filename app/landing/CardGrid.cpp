/*
 * Lays the landing screen's cards out in columns and shows a speech bubble above the hovered one.
 * A placeholder in the host's layout reports the height the cards need and, when it moves or
 * resizes, takes the grid along and calls relayout(), which builds missing cards near the
 * viewport, places the built ones and hides those filtered out. setContexts() ends in the same
 * pass, so its per-context data must be complete by then. A card's hover signal reaches
 * cardHovered(), which presents or dismisses the bubble. The grid paints the cards' shadows
 * itself, beneath its children.
 */
#include "app/landing/CardGrid.h"

#include "app/landing/ClusterCard.h"
#include "app/common/ClusterEnvironment.h"
#include "app/landing/PickerLogic.h"
#include "app/landing/MascotPieces.h"
#include "ui-kit/CachedLayer.h"
#include "ui-kit/Components.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/Motion.h"
#include "ui-kit/SpringAnimator.h"
#include "ui-kit/StillPointer.h"
#include "ui-kit/VisibleLine.h"
#include "ui-kit/VisibleText.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace tolvik {

namespace {
constexpr qreal kBubbleMargin = 12; // room for the bubble's shadow
constexpr qreal kTail = 7;
QFont quipFont() { return KitFonts::system(11, QFont::DemiBold, FontDesign::rounded); }

constexpr int kQuipLines = 3;

// QuipBubble::lines(), each laid out on its own, stacked from y = 0. The height of them all.
qreal layOutQuip(std::vector<std::unique_ptr<QTextLayout>>& layouts, const QString& text, qreal width) {
    layouts.clear();
    qreal y = 0;
    for (const VisibleText& line : QuipBubble::lines(text, width)) {
        auto layout = std::make_unique<QTextLayout>();
        const qreal h = layOutVisibleText(*layout, line, quipFont());
        layout->setPosition(QPointF(0, y));
        y += h;
        layouts.push_back(std::move(layout));
    }
    return y;
}
} // namespace

// ---- quip bubble ----

QuipBubble::QuipBubble(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    // Hiding waits for the end of the fade-out. The m_presented test keeps a bubble that was
    // presented again at a value near 0 from being hidden by its own first frames.
    m_presence = new SpringAnimator(this, 0.0, [this] {
        if (m_presence->value() <= 0.001 && !m_presented) hide();
        update();
    });
    // Drawn once, then composed over the moving backdrop with each of its frames.
    CachedLayer::install(this);
    hide();
}

// Fills up to kQuipLines lines, paragraph by paragraph. With one-line paragraphs, "a\nb\nc\nd"
// gives a, b and a cut c, because d still follows; "a\nb\nc\n" leaves c whole, since lastWithText
// stops at c.
QList<VisibleText> QuipBubble::lines(const QString& text, qreal width) {
    QList<VisibleText> lines;
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    // Line feeds after the last of the text are nothing cut.
    qsizetype lastWithText = paragraphs.size() - 1;
    while (lastWithText > 0 && paragraphs[lastWithText].isEmpty()) --lastWithText;
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        const VisibleText shown = visibleText(paragraphs[p]);
        QTextLayout layout;
        layOutVisibleText(layout, shown, quipFont(), width);
        // Right-to-left text is laid out behind an override character.
        const qsizetype shift = layout.text().size() - shown.text.size();
        for (int i = 0; i < layout.lineCount(); ++i) {
            if (lines.size() == kQuipLines) return lines;
            const QTextLine line = layout.lineAt(i);
            // Layout positions count the override character, positions in `shown` do not. With a
            // shift of 1, a line starting at 5 in the layout starts at 4 in the text, and the
            // first line's -1 is raised to 0.
            const qsizetype from = std::max<qsizetype>(line.textStart() - shift, 0);
            const bool goesOn = i + 1 < layout.lineCount() || p < lastWithText;
            if (lines.size() + 1 == kQuipLines && goesOn) {
                // The last line there is room for, with all that follows it on its line: cut.
                const VisibleText rest = visibleTextPart(shown, from, shown.text.size());
                lines.append(visibleLineGoingOn(rest, quipFont(), width));
                return lines;
            }
            lines.append(visibleTextPart(shown, from, line.textStart() + line.textLength() - shift));
        }
    }
    return lines;
}

QuipBubble::~QuipBubble() = default;

// Until the first present() the body width is 0, and a font or language change may already call
// this; the floor of 1 keeps the width positive.
void QuipBubble::layOutLines() {
    // The text box is the body less 11 on either side.
    m_linesHeight = layOutQuip(m_lines, m_quip.text, std::max<qreal>(1, m_bodyWidth - 22));
}

void QuipBubble::present(const CardLogic::Quip& quip, QPointF plateTopLeft, qreal plateWidth) {
    // The body is 12 narrower than the plate, within 60 to 250: a plate of 280 gives 250, one of
    // 200 gives 188.
    const qreal width = std::min<qreal>(250, std::max<qreal>(60, plateWidth - 12));
    const bool relayOut = quip.text != m_quip.text || width != m_bodyWidth;
    m_quip = quip;
    m_presented = true;
    m_bodyWidth = width;
    if (relayOut) layOutLines();
    // The 14 is the text box's inset of 7 above and 7 below, as paintEvent() takes it off again.
    const QSizeF body(width, std::ceil(std::min(m_linesHeight, 3 * QFontMetricsF(quipFont()).lineSpacing())) + 14);
    // Body height and tail are subtracted so that the tail's end lies 3 below the plate's top
    // edge, overlapping the card slightly.
    const QPointF bodyTopLeft(plateTopLeft.x() + 12, plateTopLeft.y() + 3 - kTail - body.height());
    // The widget is larger than the body by the shadow margin all round, the tail, and 4 more at
    // the bottom. paintEvent() works the body out from the widget's size with the same terms, so
    // the two must change together.
    setGeometry(QRectF(bodyTopLeft.x() - kBubbleMargin, bodyTopLeft.y() - kBubbleMargin, body.width() + 2 * kBubbleMargin,
                       body.height() + kTail + 2 * kBubbleMargin + 4)
                    .toAlignedRect());
    raise();
    show();
    m_presence->animateTo(1.0, Animation::pandel::snappy());
    update();
}

void QuipBubble::dismiss() {
    if (!m_presented) return;
    m_presented = false;
    m_presence->animateTo(0.0, Animation::pandel::snappy());
    // If the animator has nothing left to run, no later frame can be counted on to hide the
    // bubble, so it is hidden here.
    if (!m_presence->isAnimating()) hide();
}

void QuipBubble::paintEvent(QPaintEvent*) {
    // The spring may overshoot: up to 1.2 is let through, which scales the bubble to 0.4 + 0.6 ×
    // 1.2 = 1.12, while the opacity stops at 1.
    const double presence = std::clamp(m_presence->value(), 0.0, 1.2);
    if (presence <= 0.001) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(std::min(presence, 1.0));
    const QRectF body(kBubbleMargin, kBubbleMargin, width() - 2 * kBubbleMargin, height() - 2 * kBubbleMargin - kTail - 4);
    if (!ReduceMotion::enabled()) {
        const double scale = 0.4 + 0.6 * presence; // grows from its bottom-leading corner
        const QPointF anchor(body.left(), body.bottom() + kTail);
        p.translate(anchor);
        p.scale(scale, scale);
        p.translate(-anchor);
    }
    const QPainterPath shape = SpeechBubble::path(body, false);
    QColor fill;
    switch (m_quip.tone) {
    case CardLogic::QuipTone::plain: fill = QColor(255, 255, 255, 242); break;
    case CardLogic::QuipTone::blackTie: fill = QColor::fromRgbF(0.92f, 0.26f, 0.30f); break;
    case CardLogic::QuipTone::stoodUp: fill = systemColor(SystemColor::orange); break;
    }
    KitPaint::shadow(p, body, 11, QColor(0, 0, 0, 89), 8, QPointF(0, 4));
    p.fillPath(shape, fill);
    p.setFont(quipFont());
    p.setPen(m_quip.tone == CardLogic::QuipTone::blackTie ? QColor(Qt::white) : QColor(0, 0, 0, 217));
    const QRectF textBox = body.adjusted(11, 7, -11, -7);
    p.setClipRect(textBox);
    for (const auto& line : m_lines) line->draw(&p, textBox.topLeft());
}

// present() compares only text and width, so it would reuse stale lines after one of these
// changes; they are laid out again here.
void QuipBubble::changeEvent(QEvent* e) {
    // The lines' font, or how the fonts draw, or the language changed: the same text lays
    // out otherwise.
    switch (e->type()) {
    case QEvent::FontChange:
    case QEvent::ApplicationFontChange:
    case QEvent::LanguageChange:
    case QEvent::LocaleChange:
        layOutLines();
        update();
        break;
    default: break;
    }
    QWidget::changeEvent(e);
}

// ---- the slot in the host's layout ----

class CardGrid::Slot final : public QWidget {
public:
    Slot(CardGrid* grid, QWidget* parent) : QWidget(parent), m_grid(grid) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int w) const override { return m_grid->contentHeight(w); }
    [[nodiscard]] QSize sizeHint() const override { return {minColumnWidth, heightForWidth(minColumnWidth * 3)}; }
    [[nodiscard]] QSize minimumSizeHint() const override { return {minColumnWidth, 0}; }
    // The slot and the grid share a parent, so the slot's geometry can be used directly, grown by
    // the overhangs. The grid is not the slot's child and would not move with it, which is why
    // both move and resize events come here.
    void follow() {
        m_grid->setGeometry(geometry().adjusted(-overhangSide, -overhangTop, overhangSide, overhangBottom));
        m_grid->relayout();
    }

protected:
    void resizeEvent(QResizeEvent*) override { follow(); }
    void moveEvent(QMoveEvent*) override { follow(); }

private:
    CardGrid* m_grid;
};

// ---- the grid ----

CardGrid::CardGrid(CardFactory factory, QWidget* parent) : QWidget(parent), m_factory(std::move(factory)) {
    setAttribute(Qt::WA_TranslucentBackground);
    m_slot = new Slot(this, parent);
    m_bubble = new QuipBubble(parent);
    // Lowered beneath its siblings, because the overhangs make it cover parts of them.
    lower(); // beneath the neighbouring sections it spills over
}

QWidget* CardGrid::slot() const { return m_slot; }

// Nothing here watches the viewport scroll: relayout() has to be called afterwards for newly
// revealed rows to be built.
void CardGrid::setViewport(QWidget* viewport) { m_viewport = viewport; }

// n columns need n × 280 + (n - 1) × 18, and adding one spacing to the width turns that into a
// plain division: 578 gives 596 / 298 = 2 columns, 577 gives 1. A narrower width still gets one.
int CardGrid::columns(int width) { return std::max(1, (width + spacing) / (minColumnWidth + spacing)); }

// The columns share what the gaps leave: a width of 900 has 3 columns of (900 - 36) / 3 = 288.
qreal CardGrid::columnWidth(int width) {
    const int n = columns(width);
    return std::max<qreal>(0, (width - qreal(spacing) * (n - 1)) / n);
}

// One production card gives its whole row the production height, so the next row clears it. The
// result has one entry more than there are rows: five cards in three columns give two tops and the
// end, which includes a trailing spacing.
std::vector<qreal> CardGrid::rowTops(int width) const {
    const int n = columns(width);
    std::vector<qreal> tops;
    qreal y = 0;
    for (std::size_t i = 0; i < m_contexts.size(); i += std::size_t(n)) {
        tops.push_back(y);
        bool production = false;
        for (std::size_t j = i; j < std::min(m_contexts.size(), i + std::size_t(n)); ++j) {
            production = production || m_production[j];
        }
        y += ClusterCard::plateHeight(production) + spacing;
    }
    tops.push_back(y); // the end
    return tops;
}

int CardGrid::contentHeight(int width) const {
    // Without cards there is no trailing spacing to take off, and the subtraction would give -18.
    if (m_contexts.empty()) return 0;
    return int(std::ceil(rowTops(width).back() - spacing));
}

// The rect is in the slot's coordinates, without the overhangs. `index` must be below the number
// of contexts; index 4 in three columns is row 1, column 1.
QRectF CardGrid::plateRect(std::size_t index, int width) const {
    const int n = columns(width);
    const qreal w = columnWidth(width);
    const std::vector<qreal> tops = rowTops(width);
    const std::size_t row = index / std::size_t(n);
    const std::size_t col = index % std::size_t(n);
    const bool production = m_production[index];
    return {col * (w + spacing), tops[row], w, ClusterCard::plateHeight(production)};
}

// m_production runs parallel to m_contexts and is rebuilt with it, since row heights read both by
// index. Cards of contexts no longer listed stay in m_built, and relayout() merely hides them, so
// they can return without being built anew.
void CardGrid::setContexts(std::vector<ResolvedContext> contexts) {
    m_contexts = std::move(contexts);
    m_production.clear();
    for (const ResolvedContext& c : m_contexts) {
        m_production.push_back(ClusterEnvironment::detect(c.name) == ClusterEnvironment::production);
    }
    // A context whose details changed under the same name gets a fresh card.
    for (const ResolvedContext& c : m_contexts) {
        auto it = m_built.find(c.name);
        if (it == m_built.end()) continue;
        auto* card = static_cast<ClusterCard*>(it->second->content());
        if (!(card->context() == c)) {
            // Dismissed first, so that relayout() below does not present the bubble again for the
            // card being replaced.
            if (m_hovered == card) m_bubble->dismiss();
            it->second->deleteLater();
            // Deletion waits for the event loop, so the old card is hidden until then; erasing its
            // entry lets relayout() build the new one.
            it->second->hide();
            m_built.erase(it);
        }
    }
    // The slot's height for its width depends on the contexts, so the host's layout must ask
    // again.
    m_slot->updateGeometry();
    relayout();
    update();
}

CascadeModifier* CardGrid::build(const ResolvedContext& context, std::size_t offset) {
    ClusterCard* card = m_factory(context);
    card->installEventFilter(this);
    connect(card, &ClusterCard::hoverChanged, this, [this, card](bool on) { cardHovered(card, on); });
    connect(card, &ClusterCard::lookChanged, this, [this, card] {
        // The shadow is painted by the grid and reaches past the wrapper, so a changed look
        // repaints a wider area of the grid, not just the card.
        if (auto* w = qobject_cast<QWidget*>(card->parent())) update(w->geometry().adjusted(-40, -40, 40, 50));
    });
    CascadeModifier* wrapper = cascade(card, PickerLogic::cascadeDelay(offset), 18);
    wrapper->setKeepsLayer(true); // the backdrop's frames redraw the card as one image
    wrapper->setParent(this);
    m_built.emplace(context.name, wrapper);
    return wrapper;
}

// Does nothing until the slot has a width; the slot's first resize brings it back here.
void CardGrid::relayout() {
    const int width = m_slot->width();
    if (width <= 0) return;
    const int n = columns(width);
    const qreal w = columnWidth(width);
    const std::vector<qreal> tops = rowTops(width);

    // Without a viewport the band is practically endless and all the cards are built.
    qreal bandTop = -1e9, bandBottom = 1e9;
    if (m_viewport) {
        // The viewport's top in the slot's coordinates; mapFrom() needs the viewport to be an
        // ancestor of the slot. For a viewport 800 high scrolled 1000 past the slot's top, the
        // margin is 800 and the band runs from 200 to 2600.
        const QPoint origin = m_slot->mapFrom(m_viewport, QPoint(0, 0));
        const qreal margin = std::max(600, m_viewport->height());
        bandTop = origin.y() - margin;
        bandBottom = origin.y() + m_viewport->height() + margin;
    }

    std::map<QString, bool> shown;
    for (std::size_t i = 0; i < m_contexts.size(); ++i) {
        const ResolvedContext& c = m_contexts[i];
        const std::size_t row = i / std::size_t(n);
        const qreal top = tops[row];
        const bool production = m_production[i];
        const qreal plateH = ClusterCard::plateHeight(production);
        auto it = m_built.find(c.name);
        CascadeModifier* wrapper = it == m_built.end() ? nullptr : it->second;
        if (!wrapper) {
            // Only the building is put off: a card that exists is placed even when it is far
            // outside the band.
            if (top + plateH < bandTop || top > bandBottom) continue; // not near the visible part yet
            wrapper = build(c, i);
        }
        // From slot to grid coordinates: the grid begins overhangSide to the left of the slot and
        // overhangTop above it. The wrapper also starts marginTop above its plate, so the plate
        // itself lands on the row's top.
        const qreal x = overhangSide + qreal(i % std::size_t(n)) * (w + spacing);
        const qreal y = overhangTop + top - ClusterCard::marginTop;
        wrapper->setGeometry(QRectF(x, y, w + ClusterCard::marginRight, ClusterCard::marginTop + plateH).toRect());
        // isVisibleTo() asks about the wrapper's own state, so the answer also holds while the
        // grid itself is hidden.
        if (!wrapper->isVisibleTo(this)) wrapper->show();
        shown[c.name] = true;
    }
    for (auto& [name, wrapper] : m_built) {
        if (!shown.count(name) && wrapper->isVisibleTo(this)) {
            if (m_hovered && m_hovered->context().name == name) m_bubble->dismiss();
            wrapper->hide();
        }
    }
    // Presenting again moves the bubble to the card's new place. A dismissed bubble stays away,
    // even if m_hovered is still set.
    if (m_hovered && m_bubble->isPresented()) cardHovered(m_hovered, true);
    // The cards moved under a pointer that may have stayed: the one now under it is hovered.
    contentMovedUnderPointer(this);
    update();
}

ClusterCard* CardGrid::card(const QString& name) const {
    const auto it = m_built.find(name);
    return it == m_built.end() ? nullptr : static_cast<ClusterCard*>(it->second->content());
}

CascadeModifier* CardGrid::wrapper(const QString& name) const {
    const auto it = m_built.find(name);
    return it == m_built.end() ? nullptr : it->second;
}

std::vector<ClusterCard*> CardGrid::cards() const {
    std::vector<ClusterCard*> all;
    for (const auto& [name, wrapper] : m_built) all.push_back(static_cast<ClusterCard*>(wrapper->content()));
    return all;
}

// The bubble is a child of the grid's parent, hence the mapping to parentWidget(). A leave from a
// card that is no longer the hovered one is ignored, so entering B before A reports its leave
// keeps B's bubble.
void CardGrid::cardHovered(ClusterCard* card, bool on) {
    if (on) {
        m_hovered = card;
        const QRectF plate = card->plateRect();
        const QPoint topLeft = card->mapTo(parentWidget(), plate.topLeft().toPoint());
        m_bubble->present(card->quip(), QPointF(topLeft), plate.width());
    } else if (m_hovered == card) {
        m_hovered = nullptr;
        m_bubble->dismiss();
    }
}

bool CardGrid::eventFilter(QObject* watched, QEvent* event) {
    // A card becomes visible once its entrance has played: its shadow joins it.
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide) update();
    return QWidget::eventFilter(watched, event);
}

void CardGrid::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A card wholly outside the exposed area can still cast its shadow into it, so the area is
    // widened before cards are skipped.
    const QRect dirty = e->rect().adjusted(-50, -50, 50, 50);
    for (const auto& [name, wrapper] : m_built) {
        if (!wrapper->isVisibleTo(this) || !wrapper->geometry().intersects(dirty)) continue;
        auto* card = static_cast<ClusterCard*>(wrapper->content());
        if (!card->isVisibleTo(wrapper)) continue; // still entering: the snapshot has no shadow
        const ClusterCard::ShadowLook look = card->shadowLook();
        // The plate is in the card's coordinates; adding the wrapper's position brings it to the
        // grid's.
        const QRectF plate = card->plateRect().translated(wrapper->pos());
        KitPaint::shadow(p, plate, ClusterCard::cornerRadius, look.color, look.radius, QPointF(0, look.offsetY));
    }
}

} // namespace tolvik
