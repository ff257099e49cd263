#include "app/detail/JSONTextView.h"

#include "ui-kit/KitStyle.h"
#include "ui-kit/ThinScrollBar.h"

#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>

namespace tolvik {

// Paints the runs of one AttributedText over the blocks of the document that holds its text.
class RunHighlighter final : public QSyntaxHighlighter {
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

    void setRuns(std::vector<AttributedRun> runs) { m_runs = std::move(runs); }
    [[nodiscard]] bool hasRuns() const { return !m_runs.empty(); }

protected:
    void highlightBlock(const QString& text) override {
        if (m_runs.empty()) return;
        const qsizetype blockStart = currentBlock().position();
        const qsizetype blockEnd = blockStart + text.size();
        auto it = std::upper_bound(m_runs.begin(), m_runs.end(), blockStart,
                                   [](qsizetype p, const AttributedRun& r) { return p < r.start + r.length; });
        for (; it != m_runs.end() && it->start < blockEnd; ++it) {
            if (!it->foreground) continue;
            const qsizetype from = std::max(it->start, blockStart);
            const qsizetype to = std::min(it->start + it->length, blockEnd);
            if (to > from) setFormat(int(from - blockStart), int(to - from), *it->foreground);
        }
    }

private:
    std::vector<AttributedRun> m_runs; // in order, without overlap
};

QColor JSONTextView::plainColour() { return QColor::fromRgbF(1, 1, 1, 0.85f); }

JSONTextView::JSONTextView(QWidget* parent) : QPlainTextEdit(parent), m_highlighter(new RunHighlighter(document())) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    useThinScrollBar(this);
    QFont mono = KitFonts::system(11, QFont::Normal, FontDesign::monospaced);
    mono.setStyleStrategy(QFont::PreferNoShaping);
    setFont(mono);
    document()->setDefaultFont(mono);
    // Text inset: 10 at the sides, 12 at top and bottom.
    document()->setDocumentMargin(10);
    setViewportMargins(0, 2, 0, 2);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Window, Qt::transparent);
    pal.setColor(QPalette::Text, plainColour());
    setPalette(pal);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
}

JSONTextView::~JSONTextView() = default;

bool JSONTextView::isColoured() const { return m_highlighter->hasRuns(); }

void JSONTextView::setContent(const QString& text, const std::optional<AttributedText>& coloured) {
    if (text == m_text && m_changes > 0) return;
    // Where the reader is, by line and column: a change of values keeps the lines.
    const auto lineColumn = [this](int pos) {
        const QTextBlock block = document()->findBlock(pos);
        return std::pair{block.blockNumber(), pos - block.position()};
    };
    const int scroll = verticalScrollBar()->value();
    const QTextCursor before = textCursor();
    const auto anchor = lineColumn(before.anchor()), position = lineColumn(before.position());

    m_text = text;
    ++m_changes;
    m_highlighter->setRuns(coloured ? coloured->runs : std::vector<AttributedRun>{});
    setPlainText(text); // the highlighter paints the new blocks as they are laid out
    if (m_changes == 1) return;

    const auto at = [this](std::pair<int, int> place) {
        const QTextBlock block = document()->findBlockByNumber(place.first);
        if (!block.isValid()) return document()->characterCount() - 1;
        return block.position() + std::min(place.second, block.length() - 1);
    };
    QTextCursor after(document());
    after.setPosition(at(anchor));
    after.setPosition(at(position), QTextCursor::KeepAnchor);
    setTextCursor(after);
    verticalScrollBar()->setValue(scroll);
}

QColor JSONTextView::colourAt(qsizetype pos) const {
    const QTextBlock block = document()->findBlock(int(pos));
    if (!block.isValid() || block.layout() == nullptr) return plainColour();
    const int offset = int(pos) - block.position();
    for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
        if (offset >= range.start && offset < range.start + range.length &&
            range.format.hasProperty(QTextFormat::ForegroundBrush)) {
            return range.format.foreground().color();
        }
    }
    return plainColour();
}

} // namespace tolvik
