// CardGrid: the landing screen's cards in columns, built lazily as they scroll into view.
//
// Columns are at least 280 wide with 18 between columns and rows; the grid reflows as
// its width changes. Cards are made by the host's factory the first time their row
// comes near the visible part of the scroll area, each wrapped in the kit's entrance
// cascade (which therefore plays once per card, however often the card is filtered out
// and back); a card keeps its identity, hover and hop by context name while it moves.
// The grid paints the cards' soft shadows beneath them, and the host's quip bubble
// follows the hovered card.
//
// Its widget spills over its slot in the host's layout (CardGrid::Slot): 18 above the
// first row and to the right of the last column, for the stamps and bow ties that stick
// out, and further still for the shadows.
//
//   auto* grid = new CardGrid([this](const ResolvedContext& c) { return makeCard(c); }, column);
//   layout->addWidget(grid->slot());
//   grid->setViewport(scroll->viewport());
//   grid->setContexts(PickerLogic::filteredContexts(...));
#pragma once

#include "app/landing/CardLogic.h"
#include "kube/auth/Kubeconfig.h"
#include "ui-kit/VisibleText.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QTextLayout;

namespace tolvik {

class CascadeModifier;
class ClusterCard;
class SpringAnimator;

// The hover quip: a speech bubble with its tail at the bottom left, over everything. Its
// lines are laid out when it is presented, and again only when its text, its width, the
// fonts or the language change; the bubble is painted into a picture (CachedLayer) while
// it appears or leaves, so a frame of the backdrop beneath only composes that picture.
class QuipBubble : public QWidget {
    Q_OBJECT
public:
    explicit QuipBubble(QWidget* parent);
    ~QuipBubble() override;
    // Shows `quip` with its bottom-left tail just above `cardTopLeft` (parent coordinates),
    // at most `maxWidth` wide.
    void present(const CardLogic::Quip& quip, QPointF plateTopLeft, qreal plateWidth);
    void dismiss();
    [[nodiscard]] const CardLogic::Quip& quip() const { return m_quip; }
    [[nodiscard]] bool isPresented() const { return m_presented; }
    // The lines shown of a text in a frame `width` wide: each of its paragraphs wrapped, three
    // lines at most; a text that goes on past the third ends it in "…". Every character shows
    // (visibleText()).
    [[nodiscard]] static QList<VisibleText> lines(const QString& text, qreal width);

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* e) override;

private:
    // Lays the quip's lines out for the body's width.
    void layOutLines();

    CardLogic::Quip m_quip{{}, CardLogic::QuipTone::plain};
    qreal m_bodyWidth = 0;
    std::vector<std::unique_ptr<QTextLayout>> m_lines; // laid out for m_quip.text and m_bodyWidth
    qreal m_linesHeight = 0;
    bool m_presented = false;
    SpringAnimator* m_presence; // child
};

class CardGrid : public QWidget {
    Q_OBJECT
public:
    using CardFactory = std::function<ClusterCard*(const ResolvedContext&)>;

    static constexpr int minColumnWidth = 280;
    static constexpr int spacing = 18;
    // How far the widget reaches past its slot: up and right for stamps, around for shadows.
    static constexpr int overhangTop = 18, overhangSide = 34, overhangBottom = 40;

    // `parent` is the widget the slot is laid out in; the grid and the bubble are its
    // children too.
    CardGrid(CardFactory factory, QWidget* parent);

    // The placeholder to put in the host's layout; the grid follows its geometry.
    [[nodiscard]] QWidget* slot() const;
    // The scroll area's viewport: cards are built for what it shows (and a screen more).
    void setViewport(QWidget* viewport);
    // The cards to show, in display order.
    void setContexts(std::vector<ResolvedContext> contexts);
    [[nodiscard]] const std::vector<ResolvedContext>& contexts() const { return m_contexts; }

    // The card of a context, when it has been built.
    [[nodiscard]] ClusterCard* card(const QString& name) const;
    // Every built card, in no particular order.
    [[nodiscard]] std::vector<ClusterCard*> cards() const;
    [[nodiscard]] QuipBubble* bubble() const { return m_bubble; }
    [[nodiscard]] CascadeModifier* wrapper(const QString& name) const;

    // Column count and the plate rect of position `index` for a content width.
    [[nodiscard]] static int columns(int width);
    [[nodiscard]] static qreal columnWidth(int width);
    [[nodiscard]] int contentHeight(int width) const;
    [[nodiscard]] QRectF plateRect(std::size_t index, int width) const;

    // Builds the cards near the visible part and places every built one.
    void relayout();

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Slot;
    [[nodiscard]] std::vector<qreal> rowTops(int width) const;
    CascadeModifier* build(const ResolvedContext& context, std::size_t offset);
    void cardHovered(ClusterCard* card, bool on);

    CardFactory m_factory;
    Slot* m_slot;          // not owned: a sibling in the host's layout
    QuipBubble* m_bubble;  // not owned: a sibling, raised above everything
    QPointer<QWidget> m_viewport;
    std::vector<ResolvedContext> m_contexts;
    std::vector<bool> m_production; // per context: a production card is taller
    std::map<QString, CascadeModifier*> m_built; // children, by context name
    QPointer<ClusterCard> m_hovered;
};

} // namespace tolvik
