// MarkdownText: a short Markdown text shown as a column of blocks: headings of three
// levels, paragraphs, bulleted and numbered lists and fenced code, with emphasis, code
// spans and links inside the text blocks.
//
// parse() is the pure block parser (tested by tables); inlineHtml() turns one block's
// inline Markdown, and only its inline syntax, into the rich text its label shows, built
// from escaped pieces (raw HTML in the source is shown as text). Links open in the browser only for http and https addresses; any other
// scheme is not followed.
//
//   auto* view = new MarkdownText(QStringLiteral("# Title\n\nSome *text*.\n\n- one\n- two"));
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <vector>

namespace tolvik {

class MarkdownText : public QWidget {
    Q_OBJECT
public:
    struct Kind {
        enum class Type { heading, paragraph, list, code };
        Type type = Type::paragraph;
        int level = 0;     // heading: 1, 2 or 3
        QString text;      // heading, paragraph, code
        QStringList items; // list
        bool ordered = false;

        static Kind heading(int level, const QString& text) { return {Type::heading, level, text, {}, false}; }
        static Kind paragraph(const QString& text) { return {Type::paragraph, 0, text, {}, false}; }
        static Kind list(const QStringList& items, bool ordered) { return {Type::list, 0, {}, items, ordered}; }
        static Kind code(const QString& text) { return {Type::code, 0, text, {}, false}; }
        friend bool operator==(const Kind&, const Kind&) = default;
    };
    struct Block {
        int id = 0; // position in the parse result, from 0
        Kind kind;
        friend bool operator==(const Block&, const Block&) = default;
    };

    [[nodiscard]] static std::vector<Block> parse(const QString& markdown);
    // Inline Markdown of one block as rich text (MarkdownInline.h), links in the accent.
    [[nodiscard]] static QString inlineHtml(const QString& markdown);
    // Whether a link may be opened: http and https only.
    [[nodiscard]] static bool isOpenable(const QUrl& url);

    explicit MarkdownText(const QString& text, QWidget* parent = nullptr);
    [[nodiscard]] const QString& text() const { return m_text; }

signals:
    // A link the user activated that isOpenable() refused.
    void linkRefused(const QUrl& url);

private:
    QString m_text;
};

} // namespace tolvik
