#include "ui-kit/MarkdownInline.h"

#include "ui-kit/KitStyle.h"

#include <QRegularExpression>
#include <QStringList>

#include <optional>
#include <vector>

namespace tolvik {

namespace {

enum class NodeType { text, code, emphasis, strong, strike, link, image };

struct Node {
    NodeType type = NodeType::text;
    QString text;                // text, code
    QString href;                // link, image
    std::vector<Node> children;  // emphasis, strong, strike, link, image
};

// One entry of the flat list the scan builds: a finished node, or a run of '*', '_' or '~'
// that may still open or close emphasis (its node then holds the characters left of it).
struct Item {
    Node node;
    QChar delimiter;  // null: a finished node
    int count = 0;    // characters of the run not yet used
    int length = 0;   // characters of the run as written
    bool canOpen = false;
    bool canClose = false;
};

bool isSpace(QChar c) { return c.isSpace(); }
bool isPunctuation(QChar c) { return c.isPunct() || c.isSymbol(); }
bool isAsciiPunctuation(QChar c) { return c.unicode() < 128 && c.isPrint() && !c.isLetterOrNumber() && c != u' '; }

const QRegularExpression& autolinkPattern() {
    static const QRegularExpression re(QStringLiteral("<([A-Za-z][A-Za-z0-9+.\\-]{1,31}:[^\\s<>]*)>"));
    return re;
}

const QRegularExpression& referencePattern() {
    static const QRegularExpression re(QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[A-Za-z][A-Za-z0-9]{1,31});"));
    return re;
}

// The character a reference stands for, when it is one this reader knows.
std::optional<QString> referenceText(const QString& name) {
    if (name.startsWith(u'#')) {
        const bool hex = name.size() > 1 && (name.at(1) == u'x' || name.at(1) == u'X');
        bool ok = false;
        uint code = name.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
        const char32_t c = code;
        return QString::fromUcs4(&c, 1);
    }
    static const std::pair<const char*, char16_t> named[] = {
        {"amp", u'&'},       {"lt", u'<'},        {"gt", u'>'},       {"quot", u'"'},       {"apos", u'\''},
        {"nbsp", u'\u00A0'}, {"copy", u'\u00A9'}, {"reg", u'\u00AE'}, {"trade", u'\u2122'}, {"hellip", u'\u2026'},
        {"mdash", u'\u2014'}, {"ndash", u'\u2013'}, {"middot", u'\u00B7'},
    };
    for (const auto& [key, c] : named) {
        if (name == QLatin1String(key)) return QString(QChar(c));
    }
    return std::nullopt;
}

class InlineParser {
public:
    explicit InlineParser(const QString& source) : m_s(source) {}

    std::vector<Node> parse() {
        while (m_pos < m_s.size()) step();
        flushText();
        processEmphasis(-1);
        return nodes(0, m_items.size());
    }

private:
    struct Bracket {
        std::size_t item;  // the item holding "[" or "!["
        bool image;
        bool active;       // a link inside a link is not one
    };
    struct Destination {
        QString href;
        qsizetype end;  // past the closing parenthesis
    };

    void step() {
        const QChar c = m_s.at(m_pos);
        const QChar next = m_pos + 1 < m_s.size() ? m_s.at(m_pos + 1) : QChar();
        switch (c.unicode()) {
        case u'\\':
            if (isAsciiPunctuation(next)) {
                m_text += next;
                m_pos += 2;
            } else {
                m_text += c;
                ++m_pos;
            }
            return;
        case u'`': codeSpan(); return;
        case u'*':
        case u'_':
        case u'~': delimiterRun(c); return;
        case u'[': openBracket(false); return;
        case u'!':
            if (next == u'[') {
                openBracket(true);
                return;
            }
            break;
        case u']': closeBracket(); return;
        case u'<':
            if (autolink()) return;
            break;
        case u'&':
            if (reference()) return;
            break;
        default: break;
        }
        m_text += c;
        ++m_pos;
    }

    void flushText() {
        if (m_text.isEmpty()) return;
        m_items.push_back(Item{Node{NodeType::text, m_text, {}, {}}, QChar(), 0, 0, false, false});
        m_text.clear();
    }
    void push(Node node) {
        flushText();
        m_items.push_back(Item{std::move(node), QChar(), 0, 0, false, false});
    }

    qsizetype runLength(qsizetype at, QChar c) const {
        qsizetype end = at;
        while (end < m_s.size() && m_s.at(end) == c) ++end;
        return end - at;
    }

    // A code span runs to the next run of exactly as many backticks; without one the
    // backticks are text.
    void codeSpan() {
        const qsizetype n = runLength(m_pos, u'`');
        qsizetype j = m_pos + n;
        while (j < m_s.size()) {
            if (m_s.at(j) != u'`') {
                ++j;
                continue;
            }
            const qsizetype k = runLength(j, u'`');
            if (k == n) break;
            j += k;
        }
        if (j >= m_s.size()) {
            m_text += m_s.mid(m_pos, n);
            m_pos += n;
            return;
        }
        QString code = m_s.mid(m_pos + n, j - m_pos - n);
        code.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        code.replace(u'\n', u' ');
        if (code.size() >= 2 && code.front() == u' ' && code.back() == u' ' && !code.trimmed().isEmpty()) {
            code = code.mid(1, code.size() - 2);
        }
        push(Node{NodeType::code, code, {}, {}});
        m_pos = j + n;
    }

    void delimiterRun(QChar c) {
        const qsizetype n = runLength(m_pos, c);
        const QChar before = m_pos > 0 ? m_s.at(m_pos - 1) : QChar(u' ');
        const QChar after = m_pos + n < m_s.size() ? m_s.at(m_pos + n) : QChar(u' ');
        const bool left = !isSpace(after) && (!isPunctuation(after) || isSpace(before) || isPunctuation(before));
        const bool right = !isSpace(before) && (!isPunctuation(before) || isSpace(after) || isPunctuation(after));
        Item item{Node{NodeType::text, m_s.mid(m_pos, n), {}, {}}, c, int(n), int(n), false, false};
        if (c == u'_') {
            item.canOpen = left && (!right || isPunctuation(before));
            item.canClose = right && (!left || isPunctuation(after));
        } else {
            item.canOpen = left;
            item.canClose = right;
        }
        if (c == u'~' && n > 2) item.canOpen = item.canClose = false;  // strikethrough takes one or two
        flushText();
        m_items.push_back(std::move(item));
        m_pos += n;
    }

    void openBracket(bool image) {
        push(Node{NodeType::text, image ? QStringLiteral("![") : QStringLiteral("["), {}, {}});
        m_brackets.push_back({m_items.size() - 1, image, true});
        m_pos += image ? 2 : 1;
    }

    void closeBracket() {
        if (m_brackets.empty()) {
            m_text += u']';
            ++m_pos;
            return;
        }
        const Bracket bracket = m_brackets.back();
        m_brackets.pop_back();
        const std::optional<Destination> destination = bracket.active ? linkDestination(m_pos + 1) : std::nullopt;
        if (!destination) {
            m_text += u']';
            ++m_pos;
            return;
        }
        flushText();
        processEmphasis(std::ptrdiff_t(bracket.item));
        Node link{bracket.image ? NodeType::image : NodeType::link, {}, destination->href, nodes(bracket.item + 1, m_items.size())};
        m_items.resize(bracket.item);
        m_items.push_back(Item{std::move(link), QChar(), 0, 0, false, false});
        if (!bracket.image) {
            for (Bracket& earlier : m_brackets) {
                if (!earlier.image) earlier.active = false;
            }
        }
        m_pos = destination->end;
    }

    // Backslash escapes and character references of a link destination.
    static QString unescaped(const QString& text) {
        QString out;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c == u'\\' && i + 1 < text.size() && isAsciiPunctuation(text.at(i + 1))) {
                out += text.at(++i);
                continue;
            }
            if (c == u'&') {
                const QRegularExpressionMatch m =
                    referencePattern().match(text, i, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
                if (m.hasMatch()) {
                    if (const std::optional<QString> r = referenceText(m.captured(1))) {
                        out += *r;
                        i += m.capturedLength() - 1;
                        continue;
                    }
                }
            }
            out += c;
        }
        return out;
    }

    // "(destination)" or "(destination "title")" at `at`; the title is read and left out.
    std::optional<Destination> linkDestination(qsizetype at) const {
        if (at >= m_s.size() || m_s.at(at) != u'(') return std::nullopt;
        qsizetype q = at + 1;
        const auto skipSpace = [&] {
            while (q < m_s.size() && isSpace(m_s.at(q))) ++q;
        };
        skipSpace();
        QString href;
        if (q < m_s.size() && m_s.at(q) == u'<') {
            const qsizetype start = ++q;
            while (q < m_s.size() && m_s.at(q) != u'>' && m_s.at(q) != u'<' && m_s.at(q) != u'\n') {
                q += m_s.at(q) == u'\\' && q + 1 < m_s.size() ? 2 : 1;
            }
            if (q >= m_s.size() || m_s.at(q) != u'>') return std::nullopt;
            href = unescaped(m_s.mid(start, q - start));
            ++q;
        } else {
            const qsizetype start = q;
            int depth = 0;
            while (q < m_s.size()) {
                const QChar c = m_s.at(q);
                if (isSpace(c) || c.unicode() < 0x20) break;
                if (c == u'\\' && q + 1 < m_s.size() && isAsciiPunctuation(m_s.at(q + 1))) {
                    q += 2;
                    continue;
                }
                if (c == u'(') {
                    if (++depth > 32) return std::nullopt;
                } else if (c == u')') {
                    if (depth == 0) break;
                    --depth;
                }
                ++q;
            }
            if (depth != 0) return std::nullopt;
            href = unescaped(m_s.mid(start, q - start));
        }
        const qsizetype beforeTitle = q;
        skipSpace();
        if (q < m_s.size() && q > beforeTitle && (m_s.at(q) == u'"' || m_s.at(q) == u'\'' || m_s.at(q) == u'(')) {
            const QChar close = m_s.at(q) == u'(' ? QChar(u')') : m_s.at(q);
            ++q;
            while (q < m_s.size() && m_s.at(q) != close) q += m_s.at(q) == u'\\' && q + 1 < m_s.size() ? 2 : 1;
            if (q >= m_s.size()) return std::nullopt;
            ++q;
            skipSpace();
        }
        if (q >= m_s.size() || m_s.at(q) != u')') return std::nullopt;
        return Destination{href, q + 1};
    }

    bool autolink() {
        const QRegularExpressionMatch m =
            autolinkPattern().match(m_s, m_pos, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        if (!m.hasMatch()) return false;
        const QString uri = m.captured(1);
        push(Node{NodeType::link, {}, uri, {Node{NodeType::text, uri, {}, {}}}});
        m_pos += m.capturedLength();
        return true;
    }

    bool reference() {
        const QRegularExpressionMatch m =
            referencePattern().match(m_s, m_pos, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        if (!m.hasMatch()) return false;
        const std::optional<QString> text = referenceText(m.captured(1));
        if (!text) return false;
        m_text += *text;
        m_pos += m.capturedLength();
        return true;
    }

    // Pairs the delimiter runs after `bottom` into emphasis, strong emphasis and
    // strikethrough, closers from left to right, each with the nearest opener that fits.
    void processEmphasis(std::ptrdiff_t bottom) {
        std::ptrdiff_t closer = bottom + 1;
        while (closer < std::ptrdiff_t(m_items.size())) {
            Item& c = m_items[std::size_t(closer)];
            if (c.delimiter.isNull() || !c.canClose || c.count == 0) {
                ++closer;
                continue;
            }
            std::ptrdiff_t opener = -1;
            for (std::ptrdiff_t o = closer - 1; o > bottom; --o) {
                const Item& op = m_items[std::size_t(o)];
                if (op.delimiter != c.delimiter || !op.canOpen || op.count == 0) continue;
                if (c.delimiter == u'~') {
                    if (op.count != c.count) continue;
                } else if ((op.canClose || c.canOpen) && (op.length + c.length) % 3 == 0 &&
                           !(op.length % 3 == 0 && c.length % 3 == 0)) {
                    continue;
                }
                opener = o;
                break;
            }
            if (opener < 0) {
                if (!c.canOpen) c.delimiter = QChar();  // neither opens nor closes: text
                ++closer;
                continue;
            }
            Item& op = m_items[std::size_t(opener)];
            const int use = c.delimiter == u'~' ? c.count : (op.count >= 2 && c.count >= 2 ? 2 : 1);
            const NodeType type = c.delimiter == u'~' ? NodeType::strike : use == 2 ? NodeType::strong : NodeType::emphasis;
            op.count -= use;
            op.node.text.chop(use);
            c.count -= use;
            c.node.text.chop(use);
            Node wrapped{type, {}, {}, nodes(std::size_t(opener + 1), std::size_t(closer))};
            m_items.erase(m_items.begin() + opener + 1, m_items.begin() + closer);
            m_items.insert(m_items.begin() + opener + 1, Item{std::move(wrapped), QChar(), 0, 0, false, false});
            closer = opener + 2;
            if (m_items[std::size_t(opener)].count == 0) {
                m_items.erase(m_items.begin() + opener);
                --closer;
            }
            if (m_items[std::size_t(closer)].count == 0) m_items.erase(m_items.begin() + closer);
        }
    }

    // The items [from, to) as nodes: runs left over are text, neighbouring texts one node.
    std::vector<Node> nodes(std::size_t from, std::size_t to) const {
        std::vector<Node> out;
        for (std::size_t i = from; i < to; ++i) {
            const Node& node = m_items[i].node;
            if (node.type == NodeType::text) {
                if (node.text.isEmpty()) continue;
                if (!out.empty() && out.back().type == NodeType::text) {
                    out.back().text += node.text;
                    continue;
                }
            }
            out.push_back(node);
        }
        return out;
    }

    const QString& m_s;
    qsizetype m_pos = 0;
    QString m_text;  // text not yet pushed
    std::vector<Item> m_items;
    std::vector<Bracket> m_brackets;
};

// Text as rich text: escaped, every line break kept.
QString escapedText(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br/>"));
}

QString plainText(const std::vector<Node>& nodes) {
    QString out;
    for (const Node& n : nodes) out += n.type == NodeType::text || n.type == NodeType::code ? n.text : plainText(n.children);
    return out;
}

// The kit's code font as a CSS family list ("monospace" is CSS's own generic family).
const QString& codeFamilies() {
    static const QString css = [] {
        QStringList names;
        for (const QString& family : KitFonts::system(12, QFont::Normal, FontDesign::monospaced).families())
            names << (family == QLatin1String("monospace") ? family : QLatin1Char('\'') + family + QLatin1Char('\''));
        return names.join(QLatin1Char(','));
    }();
    return css;
}

void render(const std::vector<Node>& nodes, const QString& linkColour, QString& out) {
    for (const Node& n : nodes) {
        switch (n.type) {
        case NodeType::text: out += escapedText(n.text); break;
        case NodeType::code:
            out += QStringLiteral("<code style=\"font-family:%1\">").arg(codeFamilies());
            out += escapedText(n.text);
            out += QStringLiteral("</code>");
            break;
        case NodeType::emphasis:
        case NodeType::strong:
        case NodeType::strike: {
            const QString tag = n.type == NodeType::emphasis ? QStringLiteral("i") : n.type == NodeType::strong ? QStringLiteral("b") : QStringLiteral("s");
            out += QStringLiteral("<%1>").arg(tag);
            render(n.children, linkColour, out);
            out += QStringLiteral("</%1>").arg(tag);
            break;
        }
        case NodeType::link:
            out += QStringLiteral("<a href=\"%1\"><span style=\"color:%2\">").arg(n.href.toHtmlEscaped(), linkColour);
            render(n.children, linkColour, out);
            out += QStringLiteral("</span></a>");
            break;
        case NodeType::image: out += escapedText(plainText(n.children)); break;  // its description
        }
    }
}

} // namespace

QString markdownInlineHtml(const QString& markdown, const QColor& linkColour) {
    QString out = QStringLiteral("<span style=\"white-space:pre-wrap\">");
    render(InlineParser(markdown).parse(), linkColour.name(QColor::HexRgb), out);
    out += QStringLiteral("</span>");
    return out;
}

} // namespace tolvik
