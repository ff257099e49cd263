// YamlDiffView: the YAML editor's line diff, one row per line change.
//
// A row is a marker (" ", "+" or "-") and the line in the monospaced face (every hidden or
// blank-looking character shown as its marked escape, visibleText()), tinted by its
// kind (unchanged white, added green, removed red, the changed rows on a faint band of
// their colour); long lines wrap anywhere inside their row, which is as tall as the lines
// its text wraps to, so that every character of a line shows, and an empty line keeps its
// height. Only the lines in view are laid out and painted, so a diff of many thousand
// lines, or one line of many thousand characters, scrolls as lightly as a short one. No
// line numbers.
//
//   view->setChanges(std::make_shared<const YamlDiffView::Changes>(LineDiff::diff(a, b)));
#pragma once

#include "kube/core/model/LineDiff.h"
#include "ui-kit/VisibleText.h"

#include <QAbstractScrollArea>
#include <QFont>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolvik {

class YamlDiffView final : public QAbstractScrollArea {
    Q_OBJECT
public:
    using Changes = std::vector<LineDiff::LineChange>;

    explicit YamlDiffView(QWidget* parent = nullptr);

    void setChanges(std::shared_ptr<const Changes> changes);
    [[nodiscard]] const Changes& changes() const;
    // A row as shown: its marker, a space, and its line as shown.
    [[nodiscard]] QString rowText(std::size_t row) const;
    // The top of each row and, last, the content's height (after the latest layout).
    [[nodiscard]] const std::vector<int>& rowTops() const { return m_tops; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // How the text of one row is cut into the lines it is drawn on at the text width of the
    // latest layout: the one decision that both the row's height and its painting follow.
    struct RowLines {
        // Printable ASCII (every character one monospaced cell, none marked): the line
        // itself, in runs of `columns` characters; nothing is laid out to count them.
        const std::string* ascii = nullptr;
        qsizetype columns = 0;
        // Any other text: the line as shown, and where each of its lines starts in it, as a
        // layout of the whole text wraps it (when it was laid out: one that fits is not).
        VisibleText shown;
        std::vector<qsizetype> starts;
        bool laidOut = false;

        [[nodiscard]] int count() const;
        // Line `i` as shown, with the marks in it.
        [[nodiscard]] VisibleText line(int i) const;
    };

    void relayout();
    [[nodiscard]] int textWidth() const;
    [[nodiscard]] RowLines cut(const LineDiff::LineChange& change) const;

    std::shared_ptr<const Changes> m_changes;
    std::vector<int> m_tops;
    QFont m_font;
    qreal m_cell = 1;           // the advance of the widest printable ASCII character
    int m_width = 1;            // the text width of the latest layout
    qsizetype m_columns = 1;    // characters of a printable ASCII line that fit in it
    // The rows of other text that the latest layout laid out to cut, so that a paint lays
    // out only their lines in view.
    std::unordered_map<std::size_t, RowLines> m_wrapped;
};

} // namespace tolvik
