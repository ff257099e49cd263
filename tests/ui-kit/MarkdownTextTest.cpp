// The Markdown block parser, inline rendering and link safety.
#include "ui-kit/MarkdownInline.h"
#include "ui-kit/MarkdownText.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace tolvik;
using Kind = MarkdownText::Kind;

namespace {
std::vector<Kind> kinds(const char* md) {
    std::vector<Kind> out;
    int expectedId = 0;
    for (const auto& b : MarkdownText::parse(QString::fromUtf8(md))) {
        EXPECT_EQ(b.id, expectedId++);
        out.push_back(b.kind);
    }
    return out;
}
QString q(const char* s) { return QString::fromUtf8(s); }

// A text and the rich text it reads as, inside the label's span.
struct Rendering {
    QString md;
    QString html;
};
void expectRendered(const Rendering& r) {
    const QString html = markdownInlineHtml(r.md, QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(html, q("<span style=\"white-space:pre-wrap\">") + r.html + q("</span>")) << r.md.toStdString();
}

// U+0000 to U+001F and U+007F.
std::vector<char16_t> asciiControls() {
    std::vector<char16_t> out;
    for (char16_t c = 0; c < 0x20; ++c) out.push_back(c);
    out.push_back(0x7F);
    return out;
}

struct LineEnding {
    const char* name;
    const char* text;
};
constexpr LineEnding kLineEndings[] = {{"LF", "\n"}, {"CR", "\r"}, {"CR LF", "\r\n"}};
} // namespace

TEST(MarkdownParse, Blocks) {
    struct Case {
        const char* md;
        std::vector<Kind> blocks;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"# Title", {Kind::heading(1, q("Title"))}},
        {"##  Two", {Kind::heading(2, q(" Two"))}},
        {"### Three\n#### Four", {Kind::heading(3, q("Three")), Kind::paragraph(q("#### Four"))}},
        {"#NoSpace", {Kind::paragraph(q("#NoSpace"))}},
        {"one\ntwo", {Kind::paragraph(q("one two"))}},
        {"  indented\nnext", {Kind::paragraph(q("  indented next"))}},
        {"text\n- item", {Kind::paragraph(q("text")), Kind::list({q("item")}, false)}},
        {"text\n# head", {Kind::paragraph(q("text")), Kind::heading(1, q("head"))}},
        {"- a\n* b\n\n- c", {Kind::list({q("a"), q("b")}, false), Kind::list({q("c")}, false)}},
        {"- a\n1. b", {Kind::list({q("a")}, false), Kind::list({q("b")}, true)}},
        {"3. x\n7. y\n9. z", {Kind::list({q("x"), q("y"), q("z")}, true)}},
        {"- a\n    - nested", {Kind::list({q("a"), q("nested")}, false)}},
        {"-  \nx", {Kind::paragraph(q("-   x"))}},
        {"+ plus", {Kind::paragraph(q("+ plus"))}},
        {"```yaml\n# not a head\n- nor item\n```\nafter",
         {Kind::code(q("# not a head\n- nor item")), Kind::paragraph(q("after"))}},
        {"```\nopen\n  kept", {Kind::code(q("open\n  kept"))}},
        {"text\n```", {Kind::paragraph(q("text")), Kind::code(QString())}},
        {"```\ncode\n``` trailing\nx", {Kind::code(q("code")), Kind::paragraph(q("x"))}},
        {"# a\r\n- b", {Kind::heading(1, q("a\r\n- b"))}},
        {"text\n", {Kind::paragraph(q("text"))}},
        {"\n\n", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(kinds(c.md), c.blocks) << c.md;
}

// Inline text is read for inline syntax only: block markers anywhere in it stay text, and
// every piece reaches the rich text escaped.
TEST(MarkdownInline, OnlyInlineSyntaxIsRead) {
    const QString code = QStringLiteral("<code style=\"font-family:'JetBrains Mono','DejaVu Sans Mono',monospace\">");
    const QString link = QStringLiteral("<a href=\"%1\"><span style=\"color:#123456\">%2</span></a>");
    struct Case {
        const char* md;
        QString html;
    };
    const Case cases[] = {
        // Block syntax is text.
        {"+ plus", q("+ plus")},
        {"- dash", q("- dash")},
        {"* star item", q("* star item")},
        {"1. one", q("1. one")},
        {"2) two", q("2) two")},
        {"# not a heading", q("# not a heading")},
        {"> quote", q("&gt; quote")},
        {"---", q("---")},
        {"***", q("***")},
        {"    four spaces, no code block", q("    four spaces, no code block")},
        {"```not a fence```", code + q("not a fence</code>")},
        {"| a | b |", q("| a | b |")},
        {"[ref]: https://example.com", q("[ref]: https://example.com")},
        {"a\r\n- b", q("a<br/>- b")},
        {"a\n=== ", q("a<br/>=== ")},
        {"two  spaces\tand a tab", q("two  spaces\tand a tab")},
        // Inline syntax.
        {"**bold** and __bold__", q("<b>bold</b> and <b>bold</b>")},
        {"*em* and _em_", q("<i>em</i> and <i>em</i>")},
        {"***both***", q("<i><b>both</b></i>")},
        {"**nested *em* inside**", q("<b>nested <i>em</i> inside</b>")},
        {"~~gone~~", q("<s>gone</s>")},
        {"snake_case_name", q("snake_case_name")},
        {"2 * 3 * 4", q("2 * 3 * 4")},
        {"**unclosed", q("**unclosed")},
        {"\\*not em\\* \\# \\\\", q("*not em* # \\")},
        {"`a * b` `` x ` y `` `open", code + q("a * b</code> ") + code + q("x ` y</code> `open")},
        {"[site](https://example.com)", link.arg(q("https://example.com"), q("site"))},
        {"[**strong** site](<https://example.com/a b> \"title\")", link.arg(q("https://example.com/a b"), q("<b>strong</b> site"))},
        {"[outer [inner](u) text](v)", q("[outer ") + link.arg(q("u"), q("inner")) + q(" text](v)")},
        {"[no link] (x)", q("[no link] (x)")},
        {"<https://kubernetes.io/docs>", link.arg(q("https://kubernetes.io/docs"), q("https://kubernetes.io/docs"))},
        {"![the mascot](mascot.png)", q("the mascot")},
        {"&amp; &copy; &#65; &#x42; &bogus;", q("&amp; \u00A9 A B &amp;bogus;")},
        // Raw HTML and quotes stay text.
        {"<b>raw</b> <img src=\"file:///etc/passwd\">", q("&lt;b&gt;raw&lt;/b&gt; &lt;img src=&quot;file:///etc/passwd&quot;&gt;")},
        {"[x](javascript:alert(\"1\"))", link.arg(q("javascript:alert(&quot;1&quot;)"), q("x"))},
        {"[x](a\"onmouseover=b)", link.arg(q("a&quot;onmouseover=b"), q("x"))},
        {"", QString()},
    };
    for (const Case& c : cases) {
        const QString html = markdownInlineHtml(q(c.md), QColor(0x12, 0x34, 0x56));
        EXPECT_EQ(html, q("<span style=\"white-space:pre-wrap\">") + c.html + q("</span>")) << c.md;
    }
}

// Long texts full of delimiter runs read as their short forms do, pair by pair: many short
// pairs, closers that find no opener past many openers of another kind, pairs nested as deep
// as 64 KB of text takes them, runs that cannot pair by the rule of three. (How fast:
// bench_markdown_inline.)
TEST(MarkdownInline, LongRunsOfEmphasisPairAsShortOnesDo) {
    struct Case {
        const char* name;
        QString md;
        QString html;
    };
    const int n = 16000;      // 64 KB of "*a* "
    const int depth = 10900;  // 64 KB of "*a " and "a* "
    const QString nested = q("<i>a ").repeated(depth) + q("a</i>") + q(" a</i>").repeated(depth - 1) + q(" ");
    const Case cases[] = {
        {"short pairs", q("*a* ").repeated(n), q("<i>a</i> ").repeated(n)},
        {"strong pairs", q("**a** ").repeated(n / 2), q("<b>a</b> ").repeated(n / 2)},
        {"closers of another kind", q("*a ").repeated(n) + q("a_ ").repeated(n), q("*a ").repeated(n) + q("a_ ").repeated(n)},
        {"closers alone", q("a* b~~ ").repeated(n / 2), q("a* b~~ ").repeated(n / 2)},
        {"nested", q("*a ").repeated(depth) + q("a* ").repeated(depth), nested},
        // A "**" between words can open and close: it never closes the lone "*" (1 + 2 is a
        // multiple of three), but the next "**" and, at the end, the last "*".
        {"rule of three", q("*a") + q("**b**b").repeated(n / 2) + q("*"), q("<i>a") + q("<b>b</b>b").repeated(n / 2) + q("</i>")},
    };
    for (const Case& c : cases) {
        const QString html = markdownInlineHtml(c.md, QColor(0x12, 0x34, 0x56));
        EXPECT_TRUE(html == q("<span style=\"white-space:pre-wrap\">") + c.html + q("</span>")) << c.name;
    }
}

// A link title or a backtick run that never closes is text, and what follows it reads as
// it would alone: a later link, a later code span closed by a run of its own length. A
// title ends at its first closer that no backslash escapes, wherever the title starts.
// Long texts of such openers read the same. (How fast: bench_markdown_inline.)
TEST(MarkdownInline, OpenersThatNeverCloseLeaveTheRestAsItIs) {
    const QString code = QStringLiteral("<code style=\"font-family:'JetBrains Mono','DejaVu Sans Mono',monospace\">");
    const QString link = QStringLiteral("<a href=\"%1\"><span style=\"color:#123456\">%2</span></a>");
    struct Case {
        QString md;
        QString html;
    };
    const int n = 11000;  // 64 KB of "[](x ("
    const Case cases[] = {
        {q("[a](x (t [b](y)"), q("[a](x (t ") + link.arg(q("y"), q("b"))},
        {q("![a](x (t ![b](y)"), q("![a](x (t b")},
        {q("[a](x \"t) [b](y \"u\")"), q("[a](x &quot;t) ") + link.arg(q("y"), q("b"))},
        {q("[a](x \"t\\\" u\")"), link.arg(q("x"), q("a"))},
        {q("[a](x \"t\\\\\" u\")"), q("[a](x &quot;t\\&quot; u&quot;)")},
        {q("[a](x (t\\) u))"), link.arg(q("x"), q("a"))},
        {q("[](x (").repeated(n) + q("[b](y)"), q("[](x (").repeated(n) + link.arg(q("y"), q("b"))},
        {q("![](x (").repeated(n) + q("![b](y)"), q("![](x (").repeated(n) + q("b")},
        {q("` `` a ``"), q("` ") + code + q("a</code>")},
        {q("``a`b```c`` `"), code + q("a`b```c</code> `")},
        // The run of three meets a run of two before the last one of two.
        {q("` ``` `` ``` `` ``"), q("` ") + code + q("``</code> ") + code + q(" </code>")},
        {q("\\``a`"), q("`") + code + q("a</code>")},
        {q("\\``").repeated(n) + q(" ``a``"), q("``").repeated(n) + q(" ") + code + q("a</code>")},
    };
    for (const Case& c : cases) {
        const QString html = markdownInlineHtml(c.md, QColor(0x12, 0x34, 0x56));
        EXPECT_TRUE(html == q("<span style=\"white-space:pre-wrap\">") + c.html + q("</span>")) << c.md.left(40).toStdString();
    }
}

// Autolinks and character references are read from their first character to their last:
// at their length limits, at the text's end, inside a link destination and next to a
// surrogate that is not one of a pair, each reads by itself, whatever the text holds after
// it. (How fast a text full of '<' and '&' reads: bench_markdown_inline.)
TEST(MarkdownInline, AutolinksAndReferencesReadOnlyTheirOwnCharacters) {
    const QString link = QStringLiteral("<a href=\"%1\"><span style=\"color:#123456\">%1</span></a>");
    const QString lone = QString(QChar(0xD800));
    const QString scheme32 = QString(32, u'a');
    struct Case {
        QString md;
        QString html;
    };
    const Case cases[] = {
        // A scheme takes 2 to 32 characters; the rest may be empty and holds no ASCII white
        // space, '<' or '>'.
        {q("<ab:x>"), link.arg(q("ab:x"))},
        {q("<a:x>"), q("&lt;a:x&gt;")},
        {q("<") + scheme32 + q(":x>"), link.arg(scheme32 + q(":x"))},
        {q("<a") + scheme32 + q(":x>"), q("&lt;a") + scheme32 + q(":x&gt;")},
        {q("<a+.-9:>"), link.arg(q("a+.-9:"))},
        {q("<ab:x y> <ab:x\ty> <ab:x\vy>"), q("&lt;ab:x y&gt; &lt;ab:x\ty&gt; &lt;ab:x\vy&gt;")},
        {q("<ab:x\u00A0y\u3000z>"), link.arg(q("ab:x\u00A0y\u3000z"))},
        {q("<ab:<ab:x>"), q("&lt;ab:") + link.arg(q("ab:x"))},
        // At the text's end.
        {q("<"), q("&lt;")},
        {q("<ab"), q("&lt;ab")},
        {q("<ab:"), q("&lt;ab:")},
        {q("<ab:x"), q("&lt;ab:x")},
        {q("&"), q("&amp;")},
        {q("&amp"), q("&amp;amp")},
        {q("&#"), q("&amp;#")},
        {q("&#x4"), q("&amp;#x4")},
        // Codes of 1 to 7 decimal or 1 to 6 hexadecimal digits; one that is no character
        // stands for U+FFFD.
        {q("&#0000065;&#x00004A;"), q("AJ")},
        {q("&#00000065;&#x000004A;"), q("&amp;#00000065;&amp;#x000004A;")},
        {q("&#1114111;&#X10FFFF;"), q("\U0010FFFF\U0010FFFF")},
        {q("&#1114112;&#0;&#xD800;&#9999999;"), q("\uFFFD\uFFFD\uFFFD\uFFFD")},
        {q("&#; &#x; &#a; &#xg; &a; &copy"), q("&amp;#; &amp;#x; &amp;#a; &amp;#xg; &amp;a; &amp;copy")},
        {q("&&amp;&#&#65;"), q("&amp;&amp;&amp;#A")},
        // In a link destination a reference ends inside it.
        {q("[a](x&amp;y&#65;)"), QStringLiteral("<a href=\"x&amp;yA\"><span style=\"color:#123456\">a</span></a>")},
        {q("[a](x&amp)"), QStringLiteral("<a href=\"x&amp;amp\"><span style=\"color:#123456\">a</span></a>")},
        // A surrogate that is not one of a pair ends no autolink or reference but its own:
        // inside one, it is not one; beside one, the one reads.
        {q("<ab:x") + lone + q(">"), q("&lt;ab:x") + lone + q("&gt;")},
        {q("<ab:x") + QChar(0xDC00) + q("y>"), q("&lt;ab:x") + QChar(0xDC00) + q("y&gt;")},
        {q("<ab:\U0001F600>"), link.arg(q("ab:\U0001F600"))},
        {lone + q("<ab:x>") + lone, lone + link.arg(q("ab:x")) + lone},
        {q("&amp;") + lone + q("&#65;") + lone, q("&amp;") + lone + q("A") + lone},
        {q("&") + lone + q("amp;"), q("&amp;") + lone + q("amp;")},
        {q("[a](x&amp;)") + lone, QStringLiteral("<a href=\"x&amp;\"><span style=\"color:#123456\">a</span></a>") + lone},
    };
    for (const Case& c : cases) {
        const QString html = markdownInlineHtml(c.md, QColor(0x12, 0x34, 0x56));
        EXPECT_EQ(html, q("<span style=\"white-space:pre-wrap\">") + c.html + q("</span>")) << c.md.toStdString();
    }
}

// An autolink's address holds no ASCII control character: with any of U+0000 to U+001F or
// U+007F inside the brackets the text stays as written (an escape character never reaches a
// link's address); the same character before or after the brackets leaves the link whole.
TEST(MarkdownInline, AnAutolinkHoldingAControlCharacterIsText) {
    const QString link = QStringLiteral("<a href=\"%1\"><span style=\"color:#123456\">%1</span></a>");
    std::vector<char16_t> controls;
    for (char16_t c = 0; c < 0x20; ++c) controls.push_back(c);
    controls.push_back(0x7F);
    for (const char16_t code : controls) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << int(code));
        const QString c(QChar{code});
        // The text shows a line break (CR, LF) as one.
        const QString shown = code == u'\n' || code == u'\r' ? q("<br/>") : c;
        struct Case {
            QString md;
            QString html;
        };
        const Case cases[] = {
            {q("<http://a") + c + q("b>"), q("&lt;http://a") + shown + q("b&gt;")},
            {q("<http://") + c + q(">"), q("&lt;http://") + shown + q("&gt;")},
            {q("<http:") + c + q("b>"), q("&lt;http:") + shown + q("b&gt;")},
            {q("<http://a") + c + q("b> <http://c>"), q("&lt;http://a") + shown + q("b&gt; ") + link.arg(q("http://c"))},
            {c + q("<http://a>") + c, shown + link.arg(q("http://a")) + shown},
        };
        for (const Case& k : cases) {
            const QString html = markdownInlineHtml(k.md, QColor(0x12, 0x34, 0x56));
            EXPECT_EQ(html, q("<span style=\"white-space:pre-wrap\">") + k.html + q("</span>")) << k.md.toStdString();
        }
    }
}

// A bare link destination holds no ASCII control character: with any of U+0000 to U+001F
// or U+007F inside it the text stays as written. In angle brackets only a line ending (or
// an unescaped '<' or '>') ends a destination, so U+007F there is kept; in the link's text
// or title, or escaped by nothing (a backslash escapes punctuation only), it changes
// nothing of the above.
TEST(MarkdownInline, ABareLinkDestinationHoldingAControlCharacterIsText) {
    const QString link = QStringLiteral("<a href=\"%1\"><span style=\"color:#123456\">%2</span></a>");
    for (const char16_t code : asciiControls()) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << int(code));
        const QString c(QChar{code});
        const QString shown = code == u'\n' || code == u'\r' ? q("<br/>") : c;
        expectRendered({q("[a](x") + c + q("y)"), q("[a](x") + shown + q("y)")});
        expectRendered({q("[a](x") + c + q("y \"t\") [b](z)"), q("[a](x") + shown + q("y &quot;t&quot;) ") + link.arg(q("z"), q("b"))});
    }
    const QString del(QChar{u'\x7F'});
    const Rendering cases[] = {
        {q("[a](") + del + q("x)"), q("[a](") + del + q("x)")},
        {q("[a](x") + del + q(")"), q("[a](x") + del + q(")")},
        {q("[a](x\\") + del + q(")"), q("[a](x\\") + del + q(")")},
        {q("[a](<x") + del + q("y>)"), link.arg(q("x") + del + q("y"), q("a"))},
        {q("[a") + del + q("b](x)"), link.arg(q("x"), q("a") + del + q("b"))},
        {q("[a](x \"t") + del + q("\")"), link.arg(q("x"), q("a"))},
    };
    for (const Rendering& c : cases) expectRendered(c);
}

// A destination in angle brackets holds no line ending (LF, CR or CR LF), wherever it
// stands in it and after a backslash too (a backslash escapes punctuation only): the text
// stays as written. Line endings around the brackets leave the link whole.
TEST(MarkdownInline, ALinkDestinationInAngleBracketsHoldingALineEndingIsText) {
    const QString link = QStringLiteral("<a href=\"%1\"><span style=\"color:#123456\">a</span></a>");
    for (const LineEnding& ending : kLineEndings) {
        SCOPED_TRACE(ending.name);
        const QString e = q(ending.text);
        const Rendering cases[] = {
            {q("[a](<x") + e + q("y>)"), q("[a](&lt;x<br/>y&gt;)")},
            {q("[a](<") + e + q("x>)"), q("[a](&lt;<br/>x&gt;)")},
            {q("[a](<x") + e + q(">)"), q("[a](&lt;x<br/>&gt;)")},
            {q("[a](<x\\") + e + q("y>)"), q("[a](&lt;x\\<br/>y&gt;)")},
            {q("[a](<x") + e + q("y> \"t\")"), q("[a](&lt;x<br/>y&gt; &quot;t&quot;)")},
            {q("[a](") + e + q("<x y>") + e + q(")"), link.arg(q("x y"))},
        };
        for (const Rendering& c : cases) expectRendered(c);
    }
}

// A line ending in a code span (LF, CR, or CR LF as one) is a space; then one space is
// taken from each end when both ends are one and the span is not spaces only.
TEST(MarkdownInline, LineEndingsInACodeSpanAreSpaces) {
    const QString code = QStringLiteral("<code style=\"font-family:'JetBrains Mono','DejaVu Sans Mono',monospace\">%1</code>");
    for (const LineEnding& ending : kLineEndings) {
        SCOPED_TRACE(ending.name);
        const QString e = q(ending.text);
        const Rendering cases[] = {
            {q("`a") + e + q("b`"), code.arg(q("a b"))},
            {q("`") + e + q("a") + e + q("`"), code.arg(q("a"))},
            {q("`") + e + e + q("a") + e + e + q("`"), code.arg(q(" a "))},
            {q("` a") + e + q("`"), code.arg(q("a"))},
            {q("`") + e + q("a`"), code.arg(q(" a"))},
            {q("`a") + e + q("`"), code.arg(q("a "))},
            {q("`") + e + q("`"), code.arg(q(" "))},
            {q("`` ") + e + q(" ``"), code.arg(q("   "))},
            {q("``") + e + q("`") + e + q("``"), code.arg(q("`"))},
        };
        for (const Rendering& c : cases) expectRendered(c);
    }
    // LF CR and CR CR LF are two line endings each.
    const Rendering cases[] = {
        {q("`a\n\rb`"), code.arg(q("a  b"))},
        {q("`a\r\r\nb`"), code.arg(q("a  b"))},
        {q("`\n\r`"), code.arg(q("  "))},
    };
    for (const Rendering& c : cases) expectRendered(c);
}

// The label keeps the text's white space and line breaks as written.
TEST(MarkdownInline, WhiteSpaceAndLineBreaksShowAsWritten) {
    QTextDocument doc;
    doc.setHtml(MarkdownText::inlineHtml(q("+ a  b\r\n    - c **d**")));
    EXPECT_EQ(doc.toPlainText(), q("+ a  b\n    - c d"));
}

TEST(MarkdownInline, EmphasisCodeAndLinksBecomeRichTextAndRawHtmlStaysText) {
    const QString html = MarkdownText::inlineHtml(q("**bold** `code` [site](https://example.com)"));
    EXPECT_TRUE(html.contains(QStringLiteral("font-weight")) || html.contains(QStringLiteral("<b>")));
    EXPECT_TRUE(html.contains(QStringLiteral("href=\"https://example.com\"")));
    EXPECT_FALSE(html.contains(QStringLiteral("**")));
    const QString raw = MarkdownText::inlineHtml(q("<img src=\"file:///etc/passwd\"> text"));
    EXPECT_FALSE(raw.contains(QStringLiteral("<img")));
}

TEST(MarkdownLinks, OnlyWebAddressesOpen) {
    struct Case {
        const char* url;
        bool opens;
    };
    const Case cases[] = {{"https://kubernetes.io/docs", true}, {"http://localhost:8080", true},
                          {"file:///etc/passwd", false},       {"javascript:alert(1)", false},
                          {"ssh://host", false},               {"https://", false}};
    for (const Case& c : cases) EXPECT_EQ(MarkdownText::isOpenable(QUrl(q(c.url))), c.opens) << c.url;
}

TEST(MarkdownView, BuildsOneViewPerBlockWithPositionalMarkers) {
    MarkdownText view(q("# T\n\n9. a\n4. b\n\n```\nx\n```"));
    view.resize(400, 300);
    view.show();
    QStringList markers;
    for (QLabel* l : view.findChildren<QLabel*>())
        if (l->text() == QStringLiteral("1.") || l->text() == QStringLiteral("2.") || l->text() == QStringLiteral("9."))
            markers << l->text();
    EXPECT_EQ(markers, (QStringList{QStringLiteral("1."), QStringLiteral("2.")}));
    EXPECT_FALSE(view.grab().isNull());
}
