// How the detail pane sets its texts in little room: the tab chips' fit, where the title
// breaks a long name, how the line under it shares its width between the kind and the
// namespace, and where the JSON overview wraps a long line; and what its chips show of a text
// given to them.
#include "app/actions/MetadataLine.h"
#include "app/detail/JSONTextView.h"
#include "app/common/PaneControls.h"
#include "app/forms/FormKit.h"
#include "tests/support/MarkPlate.h"
#include "tests/support/PaintedInk.h"

#include "ui-kit/KitStyle.h"
#include "ui-kit/VisibleLine.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <cmath>

namespace tolvik {
namespace {

using Labels = TabStrip::Labels;

TEST(TabStripFit, LabelsGiveUpPaddingThenTheUnselectedOnesShowSymbols) {
    // Five labels 60 wide, 14-point symbols, 4 between chips (16 in all).
    const std::vector<qreal> five(5, 60.0);
    struct Case {
        int room;
        int selected;
        TabStrip::Fit fit;
    };
    const Case cases[] = {
        {600, 0, {11, Labels::all}},            // room to spare: the full padding
        {300 + 16 + 110, 2, {11, Labels::all}}, // exactly the full padding
        {300 + 16 + 109, 2, {10, Labels::all}}, // a pixel less: one less on each side
        {300 + 16 + 50, 2, {5, Labels::all}},   // the narrowest padding
        {300 + 16 + 49, 2, {11, Labels::selectedOnly}}, // 60 + 4 × 14 + 110 = 226 fits with room
        {60 + 56 + 16 + 50, 4, {5, Labels::selectedOnly}},
        {60 + 56 + 16 + 49, 4, {9, Labels::none}},  // symbols alone, with what padding fits
        {60 + 56 + 16 + 49, -1, {9, Labels::none}}, // no chip selected: symbols at once
        {70 + 16 + 49, 0, {5, Labels::none}},       // not even that: the narrowest padding
        {300, -1, {11, Labels::none}},
    };
    for (const Case& c : cases) {
        const TabStrip::Fit fit = TabStrip::choose(five, c.selected, 14, c.room, 4);
        EXPECT_EQ(fit.padding, c.fit.padding) << c.room << " " << c.selected;
        EXPECT_EQ(fit.labels, c.fit.labels) << c.room << " " << c.selected;
    }
    // Labels of other widths: the wide selected one still fits beside the symbols.
    EXPECT_EQ(TabStrip::choose({79, 97, 35, 35, 59}, 1, 15, 256, 4), (TabStrip::Fit{8, Labels::selectedOnly}));
    EXPECT_EQ(TabStrip::choose({79, 97, 35, 35, 59}, 1, 15, 420, 4), (TabStrip::Fit{9, Labels::all}));
}

// A tab chip and a mode chip show any text they are given with every character: hidden and
// blank-looking ones as escapes in the mark colour, in the order written; a text that spells
// an escape out shows it in the chip's own colour.
TEST(PaneChips, TabAndModeChipsShowEveryCharacterOfTheirText) {
    for (const test::ClusterTextCase& c : test::clusterNameCases()) {
        SCOPED_TRACE(c.name);
        TabChip tab(c.text, QStringLiteral("doc.text"));
        ModeChip mode(c.text);
        for (QAbstractButton* chip : {static_cast<QAbstractButton*>(&tab), static_cast<QAbstractButton*>(&mode)}) {
            chip->resize(chip->sizeHint());
            EXPECT_EQ(test::paintedShown(chip), c.shown) << chip->metaObject()->className();
            EXPECT_EQ(test::inkMismatch(test::paintedInk(chip), c.text), "") << chip->metaObject()->className();
            EXPECT_EQ(test::showsMarkPlate(test::pictureOf(chip)), c.text != c.shown) << chip->metaObject()->className();
        }
        EXPECT_EQ(tab.shownText(), c.shown);
    }
}

// The title breaks a name that needs two lines after a hyphen, a dot or a space.
TEST(NameLabelLines, ANameBreaksAfterItsLastHyphenOrDotThatFits) {
    NameLabel label;
    const QFontMetricsF fm(KitFonts::system(14, QFont::DemiBold));
    // The room: as wide as `fits` drawn in the title's face.
    const auto room = [&](const char* fits) { return int(std::ceil(fm.horizontalAdvance(QString::fromUtf8(fits)))) + 1; };
    struct Case {
        const char* name;
        const char* fits;
        QStringList lines; // an empty last line: the second line is elided (checked apart)
    };
    const Case cases[] = {
        {"coredns-5f87594d6d-8ksv4", "coredns-5f87594d6d-8k", {"coredns-5f87594d6d-", "8ksv4"}},
        {"coredns-5f87594d6d-8ksv4", "coredns-5f87594d6d-8ksv4", {"coredns-5f87594d6d-8ksv4"}},
        {"api.shop.example.com", "api.shop.exam", {"api.shop.", "example.com"}},
        {"release notes 2024.1", "release notes 20", {"release notes ", "2024.1"}},
        {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnop", {"abcdefghijklmnop", "qrstuvwxyz"}},
        {"walk-west-payments-reconciler-7f9c8d6b5-kq2lz", "walk-west-pay", {"walk-west-", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        label.setText(QString::fromUtf8(c.name));
        const QStringList lines = label.lines(room(c.fits));
        ASSERT_EQ(lines.size(), c.lines.size()) << lines.join(QStringLiteral(" / ")).toStdString();
        EXPECT_EQ(lines.first(), c.lines.first());
        if (c.lines.size() < 2) continue;
        if (c.lines.last().isEmpty()) {
            EXPECT_TRUE(lines.last().endsWith(QStringLiteral("\u2026"))) << lines.last().toStdString();
        } else {
            EXPECT_EQ(lines.last(), c.lines.last());
        }
    }
}

// The line under the name, at every width from its whole one down to nothing: the namespace
// gives way first, down to its first characters and "…", then the kind's label, down to its
// own; so neither shows a bare "…" (or nothing) while the other shows more than its first
// characters, and while the line has room for both starts, both show at least that much.
TEST(HeaderMetadataLine, TheNamespaceGivesWayFirstAndNeitherPieceIsLeftBareBesideTheOther) {
    struct Case {
        const char* kind;
        const char* ns;
    };
    const Case cases[] = {
        {"ObservabilityPipelineConfigurationSnapshot", "tenant-analytics-observability-eu-west"},
        {"Volume Claims", "tenant-analytics-observability-eu-west"},
        {"ObservabilityPipelineConfigurationSnapshot", "ops"},
        {"Pods", "kube-system"},
        // A hidden character among the first ones counts as one, shown as its escape.
        {"\u200bWidgetPolicyBinding", "te\u202enant-analytics-observability"},
    };
    const QString ellipsis(QChar(0x2026));
    for (const Case& c : cases) {
        const QString kind = QString::fromUtf8(c.kind);
        const QString ns = QString::fromUtf8(c.ns);
        SCOPED_TRACE(kind.toStdString() + " / " + ns.toStdString());
        MetadataLine line;
        line.setTexts(kind, ns, QStringLiteral("3d"));
        line.resize(line.sizeHint());
        line.show();
        ElidedLine* kindPiece = line.kindPiece();
        ElidedLine* nsPiece = line.namespacePiece();
        // A piece's first characters and "…" (or the whole when that is no wider), as shown.
        const QFontMetricsF fm(KitFonts::system(11));
        const auto least = [&](const QString& text) {
            const QString whole = visibleText(text).text;
            const QString start = visibleTextStart(visibleText(text), ElidedLine::leastCharacters).text;
            return fm.horizontalAdvance(start) < fm.horizontalAdvance(whole) ? start : whole;
        };
        // How much of its text a piece shows: the length of its shown start.
        const auto held = [&](ElidedLine* piece) {
            const QString shown = piece->shownText();
            return piece->isCut() ? shown.size() - (shown.endsWith(ellipsis) ? 1 : 0) : visibleText(piece->fullText()).text.size();
        };
        const auto heldAtLeast = [&](ElidedLine* piece) {
            const QString start = least(piece->fullText());
            return start.size() - (start.endsWith(ellipsis) ? 1 : 0);
        };
        const auto bare = [&](ElidedLine* piece) { return held(piece) == 0; };
        // The width the symbol, the dots, the age and the gaps take, and the two starts.
        const int others = line.sizeHint().width() - kindPiece->naturalWidth() - nsPiece->naturalWidth();
        const qreal bothStarts = fm.horizontalAdvance(least(kind)) + fm.horizontalAdvance(least(ns));
        for (int width = line.sizeHint().width() + 4; width >= 0; --width) {
            SCOPED_TRACE(width);
            line.resize(width, line.height());
            const std::string shown = kindPiece->shownText().toStdString() + " / " + nsPiece->shownText().toStdString();
            // The namespace is cut first, down to its start, before the label is cut.
            EXPECT_TRUE(!kindPiece->isCut() || held(nsPiece) <= heldAtLeast(nsPiece)) << shown;
            // Neither left bare beside more than the other's start.
            EXPECT_TRUE(!bare(kindPiece) || held(nsPiece) <= heldAtLeast(nsPiece)) << shown;
            EXPECT_TRUE(!bare(nsPiece) || held(kindPiece) <= heldAtLeast(kindPiece)) << shown;
            // Room for both starts: both show theirs.
            if (width >= others + std::ceil(bothStarts) + 2) {
                EXPECT_GE(held(kindPiece), heldAtLeast(kindPiece)) << shown;
                EXPECT_GE(held(nsPiece), heldAtLeast(nsPiece)) << shown;
            }
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// The JSON overview wraps a long line after a space or a punctuation mark, its continuation
// under the line's text.
TEST(JSONTextWrap, ALongLineWrapsAtAWordOrAMarkUnderItsText) {
    JSONTextView view;
    view.resize(400, 300);
    view.show();
    QCoreApplication::processEvents();
    const qreal column = QFontMetricsF(view.document()->defaultFont()).horizontalAdvance(QLatin1Char('0'));
    // Give the text exactly `columns` characters of room.
    const auto setColumns = [&](int columns) {
        const qreal room = view.viewport()->width() - 2 * view.document()->documentMargin();
        view.resize(view.width() + int(std::ceil(columns * column + 0.5 - room)), 300);
        QCoreApplication::processEvents();
    };
    struct Case {
        const char* line;
        int columns;
        QStringList lines;
        int indent; // columns of the continuation's indentation
    };
    const Case cases[] = {
        // After the escaped slash, not between "\" and "/"; the rest under the key.
        {R"(    "image" : "registry.example.com\/shop\/checkout-api:2.14.1",)", 44,
         {R"(    "image" : "registry.example.com\/shop\/)", R"(checkout-api:2.14.1",)"}, 4},
        // After a space when no mark comes later on the line.
        {R"(      "message" : "Back-off restarting failed container")", 48,
         {R"(      "message" : "Back-off restarting failed )", R"(container")"}, 6},
        // A line that fits is one line.
        {R"(  "kind" : "Pod",)", 44, {R"(  "kind" : "Pod",)"}, 0},
        // A stretch without a break wider than the room is cut where the line is full.
        {R"(  "token" : "ZXlKaGJHY2lPaUpTVXpJMU5pSXNJbXRwWkNJNkltRmlZeUo5")", 30,
         {R"(  "token" : )", R"("ZXlKaGJHY2lPaUpTVXpJMU5pSXN)", R"(JbXRwWkNJNkltRmlZeUo5")"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        setColumns(c.columns);
        view.setContent(QStringLiteral("{\n%1\n}").arg(QString::fromUtf8(c.line)));
        const std::vector<JSONTextView::DrawnLine> drawn = view.drawnLines(1);
        QStringList texts;
        for (const auto& line : drawn) texts << line.text;
        EXPECT_EQ(texts, c.lines) << texts.join(QStringLiteral(" / ")).toStdString();
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_NEAR(drawn[i].x, i == 0 ? 0 : c.indent * column, 0.5) << i;
        }
        // The text is still the line: wrapping changed nothing of it.
        EXPECT_EQ(texts.join(QString()), QString::fromUtf8(c.line));
    }
}

} // namespace
} // namespace tolvik
