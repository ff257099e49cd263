// SidebarRow: one row of the resource sidebar (a kind, a custom resource or the Issues
// row) and the sidebar's section header.
//
// The row paints its symbol, its text and, when highlighted, the accent highlight and
// optionally the selection bar; it owns an optional count capsule at its trailing end. A
// click anywhere in the row calls its handler (a capsule with a handler of its own keeps
// its clicks). The row holds no state of the session: the sidebar sets everything.
//
//   auto* row = new SidebarRow(parent);
//   row->setContent("shippingbox", "Pods");
//   row->setHighlighted(true, true);
//   row->onClick([&] { session.select(ref); });
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace tolvik {

class CountCapsule;

class SidebarRow : public QWidget {
public:
    explicit SidebarRow(QWidget* parent = nullptr);

    void setContent(const QString& symbol, const QString& text);
    // Null colour: accent when highlighted, else white at opacity 0.55.
    void setSymbolColor(const QColor& color);
    void setHighlighted(bool highlighted, bool selectionBar);
    // Shows the capsule with `count` (none hides it); `help` is its tooltip.
    void setCount(std::optional<int> count, const QString& help = {});
    void onClick(std::function<void()> handler) { m_onClick = std::move(handler); }

    [[nodiscard]] const QString& symbol() const { return m_symbol; }
    [[nodiscard]] const QString& text() const { return m_text; }
    [[nodiscard]] QColor symbolColor() const;
    [[nodiscard]] bool isHighlighted() const { return m_highlighted; }
    [[nodiscard]] bool hasSelectionBar() const { return m_highlighted && m_selectionBar; }
    // The capsule (hidden when there is no count).
    [[nodiscard]] CountCapsule* capsule() const { return m_capsule; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    [[nodiscard]] QFont textFont() const;
    [[nodiscard]] QRectF rowRect() const;
    void placeCapsule();

    QString m_symbol;
    QString m_text;
    QColor m_symbolColor;
    bool m_highlighted = false;
    bool m_selectionBar = false;
    CountCapsule* m_capsule; // child
    std::function<void()> m_onClick;
};

// A section title in upper case: system font 10 semibold, tracking 0.8, white at 0.35.
class SidebarSectionHeader : public QWidget {
public:
    explicit SidebarSectionHeader(QWidget* parent = nullptr);
    void setTitle(const QString& title);
    [[nodiscard]] const QString& title() const { return m_title; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    [[nodiscard]] static QFont headerFont();
    QString m_title;
};

} // namespace tolvik
