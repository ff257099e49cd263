// YamlDiffView: the YAML editor's line diff, one row per line change.
//
// A row is a marker (" ", "+" or "-") and the line in the monospaced face (every hidden or
// blank-looking character shown as its marked escape, visibleText()), tinted by its
// kind (unchanged white, added green, removed red, the changed rows on a faint band of
// their colour); long lines wrap inside their row and an empty line keeps its height.
// Only the rows in view are laid out and painted, so a diff of many thousand lines
// scrolls as lightly as a short one. No line numbers.
//
//   view->setChanges(std::make_shared<const YamlDiffView::Changes>(LineDiff::diff(a, b)));
#pragma once

#include "kube/core/model/LineDiff.h"

#include <QAbstractScrollArea>
#include <QFont>

#include <memory>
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
    void relayout();
    [[nodiscard]] int textWidth() const;
    [[nodiscard]] int wrappedLines(const LineDiff::LineChange& change, int width) const;

    std::shared_ptr<const Changes> m_changes;
    std::vector<int> m_tops;
    QFont m_font;
};

} // namespace tolvik
