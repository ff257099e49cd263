// AttributedText: a text with coloured runs, what the highlighters return.
//
// Runs cover stretches of `text` in UTF-16 positions, in order, without overlap; a
// stretch no run covers carries no attribute. formats() turns the runs into the format
// ranges a QTextLayout or QSyntaxHighlighter paints with.
#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QTextLayout>

#include <optional>
#include <vector>

namespace tolvik {

struct AttributedRun {
    qsizetype start = 0;
    qsizetype length = 0;
    std::optional<QColor> foreground;
    std::optional<QColor> background;
    friend bool operator==(const AttributedRun&, const AttributedRun&) = default;
};

struct AttributedText {
    QString text;
    std::vector<AttributedRun> runs;

    // The run covering UTF-16 position `pos`, if any.
    [[nodiscard]] const AttributedRun* runAt(qsizetype pos) const;
    [[nodiscard]] QList<QTextLayout::FormatRange> formats() const;
    // Appends `piece` with the given colours, merging with the last run when they match.
    void append(const QString& piece, std::optional<QColor> fg = std::nullopt, std::optional<QColor> bg = std::nullopt);
};

} // namespace tolvik
