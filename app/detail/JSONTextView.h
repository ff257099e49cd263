// JSONTextView: the read-only, selectable, scrolling text of the Overview tab.
//
// Monospaced 11-point text that wraps at the view's width (nothing scrolls sideways), a
// long line after a space or a punctuation mark (anywhere only when a stretch without one
// is wider than the view) with its continuation under the line's text, drawn over
// whatever is behind it. setContent() with coloured runs paints each run in its
// colour; without runs every character is white at 0.85. A content whose plain text equals
// the shown text changes nothing (not even its colours), so a re-render of an unchanged
// object keeps the reader's scroll position and selection. A changed text keeps them too,
// by line and column, so a change of values leaves the reader where they were.
//
//   view->setContent(rendered.text, rendered.highlighted);
#pragma once

#include "ui-kit/AttributedText.h"

#include <QPlainTextEdit>

#include <optional>
#include <vector>

namespace tolvik {

class RunHighlighter;

class JSONTextView final : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit JSONTextView(QWidget* parent = nullptr);
    ~JSONTextView() override;

    void setContent(const QString& text, const std::optional<AttributedText>& coloured);
    [[nodiscard]] const QString& shownText() const { return m_text; }
    [[nodiscard]] bool isColoured() const;
    // How many times a content replaced the shown text.
    [[nodiscard]] int contentChanges() const { return m_changes; }
    // The colour painted at UTF-16 position `pos` (the default colour where no run is).
    [[nodiscard]] QColor colourAt(qsizetype pos) const;

    [[nodiscard]] static QColor plainColour();
    // The lines the text of block `blockNumber` is drawn on, at the current width, and how
    // far each starts from the text's left edge.
    struct DrawnLine {
        QString text;
        qreal x;
    };
    [[nodiscard]] std::vector<DrawnLine> drawnLines(int blockNumber) const;

private:
    QString m_text;
    RunHighlighter* m_highlighter; // child
    int m_changes = 0;
};

} // namespace tolvik
