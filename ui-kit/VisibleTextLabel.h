// VisibleTextLabel: shows a text from outside the program (a command, a path, a reason, a
// reply) with every character visible, as visibleText() makes it: escapes and tab arrows
// in the mark colour, the rest in the label's text colour.
//
// Each line of the text (split at line feeds) is laid out left to right on its own. With
// word wrap on, lines wrap at the label's width, inside a word that is too long for it, so
// the label never asks for more width than a few characters (it has a height for every
// width); with word wrap off, every line is one row and the label asks for the widest.
// Nothing here is rich text and nothing is guessed from the text.
//
// A selectable label lets the user select with the mouse (press and drag, Shift and a
// press to extend), select all and copy with the standard shortcuts while it has focus.
// A copy goes through DesktopServices and holds the selected characters as the text holds
// them (a selected escape copies the character it shows, a tab's arrow the tab).
//
//   auto* command = new VisibleTextLabel(action.command(), monoFont, FormKit::white(0.9), parent);
//   command->setWordWrap(true);
//   if (command->hiddenCount() > 0) note->show();
#pragma once

#include "ui-kit/VisibleText.h"

#include <QColor>
#include <QWidget>

#include <compare>
#include <memory>
#include <utility>
#include <vector>

namespace tolvik {

class VisibleTextLabel : public QWidget {
    Q_OBJECT
public:
    explicit VisibleTextLabel(QWidget* parent = nullptr);
    VisibleTextLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
    ~VisibleTextLabel() override;

    void setText(const QString& text);
    // The text as given.
    [[nodiscard]] const QString& text() const { return m_text; }
    // What is shown: the lines' shown texts joined by line feeds.
    [[nodiscard]] QString shownText() const;
    // Characters of the text shown as escapes.
    [[nodiscard]] int hiddenCount() const { return m_hiddenCount; }

    void setTextColor(const QColor& color);
    [[nodiscard]] const QColor& textColor() const { return m_color; }
    // Horizontal: Qt::AlignLeft (the default) or Qt::AlignHCenter, for wrapped text.
    void setAlignment(Qt::Alignment alignment);
    void setWordWrap(bool on);
    [[nodiscard]] bool wordWrap() const { return m_wrap; }
    void setSelectable(bool on);
    [[nodiscard]] bool isSelectable() const { return m_selectable; }
    void selectAll();
    // The selected part of the text as given; empty without a selection.
    [[nodiscard]] QString selectedText() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return m_wrap; }
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    // A place between two shown characters: the line (of the text's lines) and the offset
    // in that line's shown text.
    struct Position {
        int line = 0;
        qsizetype offset = 0;
        friend auto operator<=>(const Position&, const Position&) = default;
    };
    // The place nearest to `point` in the laid-out lines.
    Position positionAt(QPointF point) const;
    // The selected range of shown line `line`, or none.
    [[nodiscard]] std::pair<qsizetype, qsizetype> selectedInLine(int line) const;
    [[nodiscard]] bool hasSelection() const { return m_anchor != m_cursor; }

    // Lays the lines out for `width` (unwrapped below 0) unless they already are; the height.
    qreal layOut(qreal width) const;
    // The widest line and the height, unwrapped.
    QSizeF naturalSize() const;
    void textChanged();

    QString m_text;
    std::vector<VisibleText> m_lines;
    int m_hiddenCount = 0;
    QColor m_color = Qt::white;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    bool m_wrap = false;
    bool m_selectable = false;
    bool m_selecting = false; // the mouse is selecting
    Position m_anchor;
    Position m_cursor;
    // The layouts of the lines for m_laidOutWidth (a cache: rebuilt by const members).
    mutable std::vector<std::unique_ptr<QTextLayout>> m_layouts;
    mutable qreal m_laidOutWidth = -2;
    mutable qreal m_laidOutHeight = 0;
    mutable QSizeF m_natural{-1, -1};
};

} // namespace tolvik
