/*
 * Turns a small block-level Markdown dialect into a column of widgets. The constructor runs the
 * source through parse once, which sorts its lines into headings, paragraphs, lists and fenced
 * code, then adds one widget per block to a vertical layout in source order. Heading, paragraph
 * and list text goes on through inlineHtml into rich-text labels, while code is shown as it was
 * read. A clicked link either opens through the desktop services or is reported by the linkRefused
 * signal, as isOpenable decides.
 */
#include "ui-kit/MarkdownText.h"

#include "ui-kit/Brand.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/MarkdownInline.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/TextTrim.h"

#include "ui-kit/Desktop.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace tolvik {

namespace {

// Splits at line feeds only; a carriage return before a line feed belongs to the line's
// last character, so "\r\n" does not end a line.
QStringList splitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('\n')) continue;
        if (i > 0 && text.at(i - 1) == QLatin1Char('\r')) continue;
        lines.append(text.mid(start, i - start));
        start = i + 1;
    }
    // The rest after the last break is added even when empty, so "a\n" gives "a" and "", and an
    // empty text gives one empty line.
    lines.append(text.mid(start));
    return lines;
}

// Three backticks at the start are enough, so "```cpp" opens a block and would also close one.
bool isFence(const QString& t) { return t.startsWith(QLatin1String("```")); }

// The level equals the number of hashes, which parse relies on to cut the prefix. The space is
// required, so "#tag" and "#### x" return 0 and are read as paragraph text.
int headingLevel(const QString& t) {
    if (t.startsWith(QLatin1String("### "))) return 3;
    if (t.startsWith(QLatin1String("## "))) return 2;
    if (t.startsWith(QLatin1String("# "))) return 1;
    return 0;
}

// Built once, on first use. With Unicode properties on, \d and \s also match digits and spaces
// outside ASCII.
const QRegularExpression& orderedPrefix() {
    static const QRegularExpression re(QStringLiteral("^\\d+\\.\\s"), QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

enum class Item { none, unordered, ordered };

// The item kind of a trimmed line, and its text.
Item item(const QString& t, QString* text) {
    if (t.startsWith(QLatin1String("- ")) || t.startsWith(QLatin1String("* "))) {
        if (text) *text = t.mid(2);
        return Item::unordered;
    }
    // The match covers digits, dot and one white space character: "12. x" captures 4 characters
    // and leaves "x". On no match *text keeps its old value.
    const QRegularExpressionMatch m = orderedPrefix().match(t);
    if (m.hasMatch()) {
        if (text) *text = t.mid(m.capturedLength());
        return Item::ordered;
    }
    return Item::none;
}

} // namespace

// Each pass looks at the line at i and must move i forward, or the loop would not end. Fences are
// tested first, so lines inside a code block are never taken for headings or items.
std::vector<MarkdownText::Block> MarkdownText::parse(const QString& markdown) {
    std::vector<Block> blocks;
    if (markdown.isEmpty()) return blocks;
    const QStringList lines = splitLines(markdown);
    // The id is the block's index, since the size is read before the push.
    auto add = [&](Kind k) { blocks.push_back({int(blocks.size()), std::move(k)}); };
    qsizetype i = 0;
    while (i < lines.size()) {
        const QString t = trimSpacesAndTabs(lines.at(i));
        if (isFence(t)) {
            QStringList code;
            qsizetype j = i + 1;
            while (j < lines.size() && !isFence(trimSpacesAndTabs(lines.at(j)))) code.append(lines.at(j++));
            // Code lines are joined untrimmed to keep their indentation; whatever follows the
            // opening backticks is dropped.
            add(Kind::code(code.join(QLatin1Char('\n'))));
            i = j + 1; // past the closing fence, or past the end
            continue;
        }
        if (const int level = headingLevel(t)) {
            // Skips the hashes and the space: "## Title" has level 2, and mid(3) is "Title".
            add(Kind::heading(level, t.mid(level + 1)));
            ++i;
            continue;
        }
        // A list is a run of adjacent lines of one kind. A blank line or a change of kind ends it,
        // so "- a" followed by "1. b" makes two blocks.
        if (const Item kind = item(t, nullptr); kind != Item::none) {
            QStringList items;
            qsizetype j = i;
            QString text;
            while (j < lines.size() && item(trimSpacesAndTabs(lines.at(j)), &text) == kind) {
                items.append(text);
                ++j;
            }
            add(Kind::list(items, kind == Item::ordered));
            i = j;
            continue;
        }
        if (t.isEmpty()) {
            ++i;
            continue;
        }
        QStringList paragraph;
        qsizetype j = i;
        while (j < lines.size()) {
            const QString tj = trimSpacesAndTabs(lines.at(j));
            // These tests must mirror the branches above. The first line has already failed them
            // all, so at least one line is taken and i advances.
            if (tj.isEmpty() || isFence(tj) || headingLevel(tj) || item(tj, nullptr) != Item::none) break;
            paragraph.append(lines.at(j));
            ++j;
        }
        add(Kind::paragraph(paragraph.join(QLatin1Char(' '))));
        i = j;
    }
    return blocks;
}

QString MarkdownText::inlineHtml(const QString& markdown) { return markdownInlineHtml(markdown, Brand::accent()); }

// Needs a host as well as a web scheme, so "https:page" and "mailto:" links are refused.
bool MarkdownText::isOpenable(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

namespace {

// The code block's plate: white 5 % fill, white 8 % rim, radius 8.
class CodePlate : public QWidget {
public:
    explicit CodePlate(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the 1-pixel rim on pixel centres, so it stays sharp and inside
        // the widget.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.fillPath(KitPaint::continuousRect(r, 8), QColor(255, 255, 255, 13));
        p.setPen(QPen(QColor(255, 255, 255, 20), 1));
        p.drawPath(KitPaint::continuousRect(r, 8));
    }
};

// Red, green and blue are written as 0 to 255, alpha as a fraction from 0 to 1.
QString colourCss(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

} // namespace

MarkdownText::MarkdownText(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto textLabel = [this](const QString& markdown, const QFont& font, const QColor& colour) {
        auto* label = new PlainLabel(this);
        label->setTextFormat(Qt::RichText);
        label->setText(inlineHtml(markdown));
        label->setFont(font);
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colourCss(colour)));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
        // Must stay off: otherwise QLabel opens links itself and does not emit linkActivated,
        // bypassing isOpenable.
        label->setOpenExternalLinks(false);
        connect(label, &QLabel::linkActivated, this, [this](const QString& link) {
            const QUrl url(link);
            if (isOpenable(url)) {
                DesktopServices::current().openUrl(url);
            } else {
                emit linkRefused(url);
            }
        });
        return label;
    };
    const QColor accent = Brand::accent();
    for (const Block& block : parse(text)) {
        const Kind& k = block.kind;
        switch (k.type) {
        case Kind::Type::heading: {
            const int size = k.level == 1 ? 19 : k.level == 2 ? 16 : k.level == 3 ? 14 : 13;
            auto* label = textLabel(k.text, KitFonts::system(size, QFont::Bold, FontDesign::rounded),
                                    QColor::fromRgbF(1, 1, 1, 0.92f));
            // Adds to the column spacing of 10, leaving 14 pixels above a heading that follows
            // another block.
            label->setContentsMargins(0, 4, 0, 0);
            column->addWidget(label);
            break;
        }
        case Kind::Type::paragraph:
            column->addWidget(textLabel(k.text, KitFonts::system(13), QColor::fromRgbF(1, 1, 1, 0.88f)));
            break;
        case Kind::Type::list: {
            auto* list = new QWidget(this);
            auto* rows = new QVBoxLayout(list);
            rows->setContentsMargins(0, 0, 0, 0);
            rows->setSpacing(4);
            for (qsizetype n = 0; n < k.items.size(); ++n) {
                auto* row = new QHBoxLayout;
                row->setSpacing(8);
                // Numbers come from the position, not the source: items written "3." and "7." are
                // shown as "1." and "2.".
                auto* marker = new PlainLabel(k.ordered ? QStringLiteral("%1.").arg(n + 1) : QStringLiteral("\u2022"), list);
                marker->setFont(KitFonts::system(13, QFont::DemiBold, FontDesign::rounded));
                marker->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colourCss(accent)));
                // One width for all markers keeps the item texts aligned on the same left edge.
                marker->setFixedWidth(16);
                marker->setAlignment(Qt::AlignRight | Qt::AlignTop);
                row->addWidget(marker, 0, Qt::AlignTop);
                row->addWidget(textLabel(k.items.at(n), KitFonts::system(13), QColor::fromRgbF(1, 1, 1, 0.88f)), 1);
                // Adding the row to the list's layout also makes the item label, created as a
                // child of this widget, a child of list.
                rows->addLayout(row);
            }
            column->addWidget(list);
            break;
        }
        case Kind::Type::code: {
            auto* plate = new CodePlate(this);
            auto* inner = new QVBoxLayout(plate);
            inner->setContentsMargins(10, 10, 10, 10);
            auto* code = new PlainLabel(plate);
            // The text does not pass through inlineHtml, so asterisks and underscores in code are
            // not read as emphasis.
            code->setText(k.text);
            code->setFont(KitFonts::system(12, QFont::Normal, FontDesign::monospaced));
            code->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.9); background: transparent;"));
            code->setTextInteractionFlags(Qt::TextSelectableByMouse);
            inner->addWidget(code);
            column->addWidget(plate);
            break;
        }
        }
    }
}

} // namespace tolvik
