// JSONTextView: the read-only, selectable, scrolling text of the Overview tab.
//
// Monospaced 11-point text that wraps at the view's width (nothing scrolls sideways), a
// long line after a space or a punctuation mark (anywhere only when a stretch without one
// is wider than the view) with its continuation under the line's text, drawn over
// whatever is behind it. The text comes from the cluster and shows as a VisibleDocument:
// every character that draws nothing or turns text around as a marked escape, every line
// left to right in the order written; a copy gives the text itself, not what stands for
// it. setContent() with coloured runs (over the shown text) paints each run in its
// colour; without runs every character is white at 0.85; the marks keep their own look
// over either. A content whose text equals the shown one changes nothing (not even its
// colours), so a re-render of an unchanged object keeps the reader's scroll position and
// selection. A changed text keeps them on the same text: each line of the shown text that
// the new one still holds is found there (a line diff), so lines added or removed above the
// reader leave the same text selected and the same line at the top; a place on a changed or
// removed line goes to where that line stood, among the lines around it, at the same column.
// The text of another object (Place::afresh) starts as the first text does, with nothing
// selected.
//
//   view->setContent(rendered.shown, rendered.highlighted);
//   view->setContent(next.shown, next.highlighted, Place::keep, &moves); // lineMoves() off the GUI thread
#pragma once

#include "ui-kit/AttributedText.h"
#include "ui-kit/VisibleDocument.h"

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

    // What a new content does with the reader's scroll position and selection: keeps them
    // (a new version of the object shown) or starts afresh (another object).
    enum class Place { keep, afresh };

    // Where the lines of one shown text stand in the next: for each line of `before`, the
    // number of the same line in the next text, or -1 for a line changed or removed.
    struct LineMoves {
        QString before;
        std::vector<int> lines;
    };
    // A line diff of the two texts: pure, any thread.
    [[nodiscard]] static LineMoves lineMoves(const QString& before, const QString& after);

    // `coloured` colours shown.text. With Place::keep, `moves` (from the shown text to
    // shown.text) spares the diff here; without it, or made from another text, the diff is
    // made here.
    void setContent(const VisibleDocument& shown, const std::optional<AttributedText>& coloured, Place place = Place::keep,
                    const LineMoves* moves = nullptr);
    void setContent(const QString& text) { setContent(visibleDocument(text), std::nullopt); }
    // The text as given, and as the document holds it.
    [[nodiscard]] const QString& text() const { return m_shown.source; }
    [[nodiscard]] const QString& shownText() const { return m_shown.text; }
    // What a copy of the selection gives: the text the selected characters stand for.
    [[nodiscard]] QString selectedText() const;
    [[nodiscard]] bool isColoured() const;
    // How many times a content replaced the shown text.
    [[nodiscard]] int contentChanges() const { return m_changes; }
    // The colour painted at UTF-16 position `pos` of the shown text (the default colour
    // where no run is).
    [[nodiscard]] QColor colourAt(qsizetype pos) const;

    [[nodiscard]] static QColor plainColour();
    // The lines the text of block `blockNumber` is drawn on, at the current width, and how
    // far each starts from the text's left edge.
    struct DrawnLine {
        QString text;
        qreal x;
    };
    [[nodiscard]] std::vector<DrawnLine> drawnLines(int blockNumber) const;

protected:
    QMimeData* createMimeDataFromSelection() const override;

private:
    VisibleDocument m_shown;
    RunHighlighter* m_highlighter; // child
    int m_changes = 0;
};

} // namespace tolvik
