// The Markdown block parser, inline rendering and link safety.
#include "ui-kit/MarkdownText.h"

#include <QLabel>
#include <QSignalSpy>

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
