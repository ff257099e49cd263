// YamlDiffView: the YAML editor's line diff, one row per line change.
//
// A row is a marker (" ", "+" or "-") and the line in the monospaced face (every hidden or
// blank-looking character shown as its marked escape, visibleText()), tinted by its
// kind (unchanged white, added green, removed red, the changed rows on a faint band of
// their colour); long lines wrap anywhere inside their row, which is as tall as the lines
// its text wraps to, so that every character of a line shows, and an empty line keeps its
// height. Only the lines in view are laid out and painted, so a diff of many thousand
// lines, or one line of many thousand characters, opens, resizes and scrolls as lightly as a
// short one: a row of other text than printable ASCII is cut into lines only once it comes
// into view, its height estimated until then, and the view keeps the text line at its top
// where it is while rows take their real height, through a resize or new changes. No line
// numbers.
//
//   view->setChanges(std::make_shared<const YamlDiffView::Changes>(LineDiff::diff(a, b)));
#pragma once

#include "kube/core/model/LineDiff.h"
#include "ui-kit/VisibleText.h"

#include <QAbstractScrollArea>
#include <QFont>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolvik {

class YamlDiffView final : public QAbstractScrollArea {
    Q_OBJECT
public:
    using Changes = std::vector<LineDiff::LineChange>;

    explicit YamlDiffView(QWidget* parent = nullptr);

    // New changes keep the place in view: the same row, at the same text.
    void setChanges(std::shared_ptr<const Changes> changes);
    [[nodiscard]] const Changes& changes() const;
    // A row as shown: its marker, a space, and its line as shown.
    [[nodiscard]] QString rowText(std::size_t row) const;
    // The top of each row and, last, the content's height: exact for the rows that have been
    // in view at the latest layout's width, estimated for the others.
    [[nodiscard]] const std::vector<int>& rowTops() const { return m_tops; }
    // How many times text has been laid out to find where a line of a row ends, since the
    // view was made: only the rows in view are cut.
    [[nodiscard]] std::size_t lineCuts() const { return m_lineCuts; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // How the text of one row is cut into the lines it is drawn on at the text width of the
    // latest layout: the one decision that both the row's height and its painting follow.
    struct RowLines {
        // Printable ASCII (every character one monospaced cell, none marked): the line
        // itself, in runs of `columns` characters; nothing is laid out to count them.
        const std::string* ascii = nullptr;
        qsizetype columns = 0;
        // Any other text: the line as shown, where each of its lines starts in it, and the end
        // of the last line cut so far. Lines are cut from the start, one at a time, as far as
        // the view has needed them.
        VisibleText shown;
        std::vector<qsizetype> starts;
        qsizetype cutTo = 0;

        [[nodiscard]] bool complete() const { return ascii || cutTo >= shown.text.size(); }
        // The lines known: all of them for ASCII, those cut so far for other text.
        [[nodiscard]] int count() const;
        // Line `i` as shown, with the marks in it.
        [[nodiscard]] VisibleText line(int i) const;
    };
    // What a row's height is estimated from until it is cut: its text's width in ASCII cells
    // (a guess for other text), and whether it is printable ASCII.
    struct RowWidth {
        qsizetype cells = 1;
        bool ascii = true;
    };
    // The place at the top of the view: a row, the first character (as shown) of its line
    // at the top, and how far below that line's top the view begins.
    struct Place {
        std::size_t row = 0;
        qsizetype character = 0;
        int below = 0;
    };

    void relayout(const std::optional<Place>& keep);
    [[nodiscard]] int textWidth() const;
    [[nodiscard]] int lineHeight() const;
    [[nodiscard]] int rowHeight(std::size_t row) const;
    // The row's lines as cut so far (all of them for ASCII); a row of other text starts uncut.
    [[nodiscard]] RowLines& lines(std::size_t row);
    // Cuts the next line of a row of other text.
    void cutLine(RowLines& lines);
    // Cuts the rows in view when the view's top lies at `top`; whether a row's height changed.
    bool cutInView(int top);
    void placeTops();
    // The place at the top of the view, and the view brought back to it.
    [[nodiscard]] Place place() const;
    void scrollTo(const Place& place);
    // Cuts what comes into view with the top of `row` `within` pixels above the view's top,
    // keeping that place while rows grow or shrink.
    void settle(std::size_t row, int within);
    void settle();

    std::shared_ptr<const Changes> m_changes;
    std::vector<RowWidth> m_widths;
    std::vector<int> m_tops;
    QFont m_font;
    qreal m_cell = 1;           // the advance of the widest printable ASCII character
    int m_width = 1;            // the text width of the latest layout
    qsizetype m_columns = 1;    // characters of a printable ASCII line that fit in it
    // The rows of other text cut so far at the latest layout's width.
    std::unordered_map<std::size_t, RowLines> m_cut;
    std::size_t m_lineCuts = 0;
    bool m_settling = false;
};

} // namespace tolvik
