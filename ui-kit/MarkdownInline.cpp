#include "ui-kit/MarkdownInline.h"

#include "ui-kit/KitStyle.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>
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

// One entry of the list the scan builds: a finished node, or a run of '*', '_' or '~'
// that may still open or close emphasis (its node then holds the characters left of it).
// Entries stay where they were put: the list runs through `prev` and `next`, and the runs
// that may still pair, in the order of the text, through `prevRun` and `nextRun`.
struct Item {
    Node node;
    QChar delimiter;  // null: a finished node
    int count = 0;    // characters of the run not yet used
    int length = 0;   // characters of the run as written
    bool canOpen = false;
    bool canClose = false;
    int prev = -1, next = -1;
    int prevRun = -1, nextRun = -1;
};

// Closers whose searches for an opener go alike: which runs open for a closer depends on
// the closer only through its class (its character, and for '*' and '_' whether it can
// open and its length modulo 3, for '~' its length), and on the opener only through what
// never changes of it. So a run passed over for one closer is passed over for every later
// closer of its class.
constexpr int kCloserClasses = 15;
int closerClass(const Item& closer) {
    if (closer.delimiter == u'~') return closer.count;  // 1 or 2: '~' runs pair whole
    return (closer.delimiter == u'*' ? 3 : 9) + 2 * (closer.length % 3) + (closer.canOpen ? 1 : 0);
}

// Whether `opener` opens for `closer`.
bool opens(const Item& opener, const Item& closer) {
    if (opener.delimiter != closer.delimiter || !opener.canOpen) return false;
    if (closer.delimiter == u'~') return opener.count == closer.count;
    // A run that can both open and close pairs with one whose length makes a multiple of
    // three with its own only when both lengths are multiples of three.
    return !((opener.canClose || closer.canOpen) && (opener.length + closer.length) % 3 == 0 &&
             !(opener.length % 3 == 0 && closer.length % 3 == 0));
}

// Adds `node` to `nodes`: an empty text is dropped, a text after a text joins it.
void appendNode(std::vector<Node>& nodes, Node&& node) {
    if (node.type == NodeType::text) {
        if (node.text.isEmpty()) return;
        if (!nodes.empty() && nodes.back().type == NodeType::text) {
            nodes.back().text += node.text;
            return;
        }
    }
    nodes.push_back(std::move(node));
}

bool isSpace(QChar c) { return c.isSpace(); }
bool isPunctuation(QChar c) { return c.isPunct() || c.isSymbol(); }
bool isAsciiPunctuation(QChar c) { return c.unicode() < 128 && c.isPrint() && !c.isLetterOrNumber() && c != u' '; }

// Autolinks and character references are read by hand, each from its first character to its
// last and no further: a reader that checked the rest of the text at each '<' or '&' would
// make a text full of them cost the square of its length.

bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isAsciiHexDigit(QChar c) { return isAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
bool isAsciiLetterOrDigit(QChar c) { return isAsciiLetter(c) || isAsciiDigit(c); }
bool isSchemeCharacter(QChar c) { return isAsciiLetterOrDigit(c) || c == u'+' || c == u'.' || c == u'-'; }
// An ASCII control character: U+0000 to U+001F (tab and the line endings among them) and
// U+007F.
bool isAsciiControl(QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; }
bool isLineEnding(QChar c) { return c == u'\n' || c == u'\r'; }
// What an autolink's address never holds: an ASCII control character, space, '<' and '>'.
bool endsAutolink(QChar c) { return isAsciiControl(c) || c == u' ' || c == u'<' || c == u'>'; }

QChar charAt(const QString& s, qsizetype i) { return i < s.size() ? s.at(i) : QChar(); }

// How many characters from `from` on `accepts` takes in a row, counting no further than
// `most` + 1: a run longer than `most` shows as `most` + 1.
template <class Accepts>
qsizetype runOf(const QString& s, qsizetype from, qsizetype most, Accepts accepts) {
    qsizetype end = from;
    while (end < s.size() && end - from <= most && accepts(s.at(end))) ++end;
    return end - from;
}

// The length of the autolink at `at` ("<scheme:rest>", '<' and '>' included), 0 when there
// is none there. A scheme is a letter and 1 to 31 letters, digits, '+', '.' or '-'; the rest
// holds no ASCII control character, space, '<' or '>'. A link holding a surrogate that is
// not one of a pair is not one: its text is not a valid address.
qsizetype autolinkLength(const QString& s, qsizetype at) {
    if (!isAsciiLetter(charAt(s, at + 1))) return 0;
    const qsizetype scheme = runOf(s, at + 2, 31, isSchemeCharacter);
    if (scheme == 0 || scheme > 31 || charAt(s, at + 2 + scheme) != u':') return 0;
    qsizetype q = at + 3 + scheme;
    while (q < s.size() && !endsAutolink(s.at(q))) {
        const QChar c = s.at(q);
        if (c.isHighSurrogate() && charAt(s, q + 1).isLowSurrogate()) q += 2;
        else if (c.isSurrogate()) return 0;
        else ++q;
    }
    return charAt(s, q) == u'>' ? q + 1 - at : 0;
}

struct Reference {
    QString text;      // the character it stands for
    qsizetype length;  // '&' to ';' included
};

// The character reference at `at`, when it is one this reader knows: "&#" and 1 to 7
// decimal digits, "&#x" (or "&#X") and 1 to 6 hexadecimal digits, or '&' and a name of 2 to
// 32 letters and digits that starts with a letter; then ';'. A code that is no character
// stands for U+FFFD.
std::optional<Reference> referenceAt(const QString& s, qsizetype at) {
    if (charAt(s, at + 1) == u'#') {
        const bool hex = charAt(s, at + 2) == u'x' || charAt(s, at + 2) == u'X';
        const qsizetype first = at + (hex ? 3 : 2);
        const qsizetype most = hex ? 6 : 7;
        const qsizetype digits = hex ? runOf(s, first, most, isAsciiHexDigit) : runOf(s, first, most, isAsciiDigit);
        if (digits == 0 || digits > most || charAt(s, first + digits) != u';') return std::nullopt;
        uint code = QStringView(s).mid(first, digits).toUInt(nullptr, hex ? 16 : 10);
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
        const char32_t c = code;
        return Reference{QString::fromUcs4(&c, 1), first + digits + 1 - at};
    }
    if (!isAsciiLetter(charAt(s, at + 1))) return std::nullopt;
    const qsizetype rest = runOf(s, at + 2, 31, isAsciiLetterOrDigit);
    if (rest == 0 || rest > 31 || charAt(s, at + 2 + rest) != u';') return std::nullopt;
    static const std::pair<const char*, char16_t> named[] = {
        {"amp", u'&'},       {"lt", u'<'},        {"gt", u'>'},       {"quot", u'"'},       {"apos", u'\''},
        {"nbsp", u'\u00A0'}, {"copy", u'\u00A9'}, {"reg", u'\u00AE'}, {"trade", u'\u2122'}, {"hellip", u'\u2026'},
        {"mdash", u'\u2014'}, {"ndash", u'\u2013'}, {"middot", u'\u00B7'},
    };
    const QStringView name = QStringView(s).mid(at + 1, 1 + rest);
    for (const auto& [key, c] : named) {
        if (name == QLatin1String(key)) return Reference{QString(QChar(c)), rest + 3};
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
        return takeNodes(m_head, -1);
    }

private:
    struct Bracket {
        int item;     // the item holding "[" or "!["
        bool image;
        bool active;  // a link inside a link is not one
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

    Item& at(int index) { return m_items[std::size_t(index)]; }

    // Puts `item` at the end of the list; its index.
    int append(Item item) {
        const int index = int(m_items.size());
        item.prev = m_tail;
        item.next = -1;
        m_items.push_back(std::move(item));
        (m_tail >= 0 ? at(m_tail).next : m_head) = index;
        m_tail = index;
        return index;
    }
    void unlink(int index) {
        const Item& item = at(index);
        (item.prev >= 0 ? at(item.prev).next : m_head) = item.next;
        (item.next >= 0 ? at(item.next).prev : m_tail) = item.prev;
    }
    void unlinkRun(int index) {
        Item& run = at(index);
        if (run.prevRun >= 0) at(run.prevRun).nextRun = run.nextRun;
        (run.nextRun >= 0 ? at(run.nextRun).prevRun : m_lastRun) = run.prevRun;
        run.prevRun = run.nextRun = -1;
    }

    // The nodes of the items from `first` up to `end` (not included; -1: the list's end),
    // moved out of them: runs left over are text, neighbouring texts one node.
    std::vector<Node> takeNodes(int first, int end) {
        std::vector<Node> out;
        for (int i = first; i != end; i = at(i).next) appendNode(out, std::move(at(i).node));
        return out;
    }

    void flushText() {
        if (m_text.isEmpty()) return;
        append(Item{Node{NodeType::text, m_text, {}, {}}});
        m_text.clear();
    }
    void push(Node node) {
        flushText();
        append(Item{std::move(node)});
    }

    qsizetype runLength(qsizetype at, QChar c) const {
        qsizetype end = at;
        while (end < m_s.size() && m_s.at(end) == c) ++end;
        return end - at;
    }

    // A code span runs to the next run of exactly as many backticks; without one the
    // backticks are text. A search starts where a run ends, so it meets whole runs, the
    // same runs every search past that point meets; once one search has gone to the end,
    // where each length's last run starts answers every later search without a closer.
    void codeSpan() {
        const qsizetype n = runLength(m_pos, u'`');
        qsizetype j = m_pos + n;
        if (m_backticksToEnd) {
            const auto last = m_lastBacktickRun.find(n);
            if (last == m_lastBacktickRun.end() || last->second < j) j = m_s.size();
        }
        while (j < m_s.size()) {
            if (m_s.at(j) != u'`') {
                ++j;
                continue;
            }
            const qsizetype k = runLength(j, u'`');
            qsizetype& last = m_lastBacktickRun[k];
            last = std::max(last, j);
            if (k == n) break;
            j += k;
        }
        if (j >= m_s.size()) {
            m_backticksToEnd = true;
            m_text += m_s.mid(m_pos, n);
            m_pos += n;
            return;
        }
        // Each line ending (LF, CR, or CR LF as one) is a space; then one space goes from
        // each end when both ends are one and the code is not spaces only.
        QString code = m_s.mid(m_pos + n, j - m_pos - n);
        code.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        code.replace(u'\n', u' ');
        code.replace(u'\r', u' ');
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
        const bool pairs = item.canOpen || item.canClose;
        const int index = append(std::move(item));
        if (pairs) {
            at(index).prevRun = m_lastRun;
            if (m_lastRun >= 0) at(m_lastRun).nextRun = index;
            m_lastRun = index;
        }
        m_pos += n;
    }

    void openBracket(bool image) {
        push(Node{NodeType::text, image ? QStringLiteral("![") : QStringLiteral("["), {}, {}});
        m_brackets.push_back({m_tail, image, true});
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
        processEmphasis(bracket.item);
        // The bracket's item becomes the link, holding everything after it.
        Node link{bracket.image ? NodeType::image : NodeType::link, {}, destination->href,
                  takeNodes(at(bracket.item).next, -1)};
        at(bracket.item).node = std::move(link);
        at(bracket.item).next = -1;
        m_tail = bracket.item;
        if (!bracket.image) {
            // A link holds no link: the link brackets before it go inactive. Below one that
            // is inactive already, the earlier ones are too (only this turns them off), so
            // the walk stops there and stays linear over many links.
            for (auto it = m_brackets.rbegin(); it != m_brackets.rend(); ++it) {
                if (it->image) continue;
                if (!it->active) break;
                it->active = false;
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
                if (const std::optional<Reference> r = referenceAt(text, i)) {
                    out += r->text;
                    i += r->length - 1;
                    continue;
                }
            }
            out += c;
        }
        return out;
    }

    // Where a title whose text starts at `from` ends: the first `close` at or after it that
    // no backslash escapes. The character before `from` opens the title and is no
    // backslash, so a character there is escaped when an odd run of backslashes stands
    // right before it, whatever the title's start: one list of the closers, made once,
    // serves every title, and titles that never close cost no more than one.
    std::optional<qsizetype> titleEnd(qsizetype from, QChar close) {
        if (m_titleClosers.empty()) {
            m_titleClosers.resize(3);
            bool escaped = false;
            for (qsizetype i = 0; i < m_s.size(); ++i) {
                const QChar c = m_s.at(i);
                if (!escaped && (c == u'"' || c == u'\'' || c == u')')) m_titleClosers[titleCloserIndex(c)].push_back(i);
                escaped = !escaped && c == u'\\';
            }
        }
        const std::vector<qsizetype>& closers = m_titleClosers[titleCloserIndex(close)];
        const auto found = std::lower_bound(closers.begin(), closers.end(), from);
        if (found == closers.end()) return std::nullopt;
        return *found;
    }
    static std::size_t titleCloserIndex(QChar close) { return close == u'"' ? 0 : close == u'\'' ? 1 : 2; }

    // "(destination)" or "(destination "title")" at `at`; the title is read and left out.
    // A destination in angle brackets holds no line ending and no '<' or '>' that no
    // backslash escapes; one without them holds no ASCII control character or white space.
    std::optional<Destination> linkDestination(qsizetype at) {
        if (at >= m_s.size() || m_s.at(at) != u'(') return std::nullopt;
        qsizetype q = at + 1;
        const auto skipSpace = [&] {
            while (q < m_s.size() && isSpace(m_s.at(q))) ++q;
        };
        skipSpace();
        QString href;
        if (q < m_s.size() && m_s.at(q) == u'<') {
            const qsizetype start = ++q;
            while (q < m_s.size() && m_s.at(q) != u'>' && m_s.at(q) != u'<' && !isLineEnding(m_s.at(q))) {
                q += m_s.at(q) == u'\\' && q + 1 < m_s.size() && isAsciiPunctuation(m_s.at(q + 1)) ? 2 : 1;
            }
            if (q >= m_s.size() || m_s.at(q) != u'>') return std::nullopt;
            href = unescaped(m_s.mid(start, q - start));
            ++q;
        } else {
            const qsizetype start = q;
            int depth = 0;
            while (q < m_s.size()) {
                const QChar c = m_s.at(q);
                if (isSpace(c) || isAsciiControl(c)) break;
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
            const std::optional<qsizetype> end = titleEnd(q + 1, m_s.at(q) == u'(' ? QChar(u')') : m_s.at(q));
            if (!end) return std::nullopt;
            q = *end + 1;
            skipSpace();
        }
        if (q >= m_s.size() || m_s.at(q) != u')') return std::nullopt;
        return Destination{href, q + 1};
    }

    bool autolink() {
        const qsizetype length = autolinkLength(m_s, m_pos);
        if (length == 0) return false;
        const QString uri = m_s.mid(m_pos + 1, length - 2);
        push(Node{NodeType::link, {}, uri, {Node{NodeType::text, uri, {}, {}}}});
        m_pos += length;
        return true;
    }

    bool reference() {
        const std::optional<Reference> r = referenceAt(m_s, m_pos);
        if (!r) return false;
        m_text += r->text;
        m_pos += r->length;
        return true;
    }

    // Pairs the delimiter runs after the item `bottom` (-1: all of them) into emphasis,
    // strong emphasis and strikethrough, closers from left to right, each with the nearest
    // opener that fits; then none of them pairs any more. A closer's search stops at the
    // lowest run that may still open for its class, so each run is passed over at most
    // once per class, and what a pair encloses is moved into its node, never copied.
    void processEmphasis(int bottom) {
        int closer = -1;
        for (int run = m_lastRun; run > bottom; run = at(run).prevRun) closer = run;
        std::array<int, kCloserClasses> lowest;
        lowest.fill(bottom + 1);
        while (closer >= 0) {
            if (!at(closer).canClose) {
                closer = at(closer).nextRun;
                continue;
            }
            const int cls = closerClass(at(closer));
            int opener = at(closer).prevRun;
            while (opener >= lowest[std::size_t(cls)] && !opens(at(opener), at(closer))) opener = at(opener).prevRun;
            if (opener < lowest[std::size_t(cls)]) {
                lowest[std::size_t(cls)] = closer;
                Item& c = at(closer);
                const int next = c.nextRun;
                if (!c.canOpen) {  // neither opens nor closes: text
                    c.delimiter = QChar();
                    unlinkRun(closer);
                }
                closer = next;
                continue;
            }
            Item& op = at(opener);
            Item& c = at(closer);
            const int use = c.delimiter == u'~' ? c.count : (op.count >= 2 && c.count >= 2 ? 2 : 1);
            const NodeType type = c.delimiter == u'~' ? NodeType::strike : use == 2 ? NodeType::strong : NodeType::emphasis;
            op.count -= use;
            op.node.text.chop(use);
            c.count -= use;
            c.node.text.chop(use);
            // The runs between them pair no more: they are inside the new node.
            op.nextRun = closer;
            c.prevRun = opener;
            Item wrapped{Node{type, {}, {}, takeNodes(op.next, closer)}};
            wrapped.prev = opener;
            wrapped.next = closer;
            const int index = int(m_items.size());
            m_items.push_back(std::move(wrapped));
            at(opener).next = index;
            at(closer).prev = index;
            if (at(opener).count == 0) {
                unlinkRun(opener);
                unlink(opener);
            }
            if (at(closer).count == 0) {
                const int next = at(closer).nextRun;
                unlinkRun(closer);
                unlink(closer);
                closer = next;
            }
        }
        // Runs after the bottom left unpaired stay as text.
        while (m_lastRun > bottom) {
            const int run = m_lastRun;
            m_lastRun = at(run).prevRun;
            at(run).prevRun = -1;
        }
        if (m_lastRun >= 0) at(m_lastRun).nextRun = -1;
    }

    const QString& m_s;
    qsizetype m_pos = 0;
    QString m_text;  // text not yet pushed
    std::vector<Item> m_items;
    int m_head = -1, m_tail = -1;  // the list's ends
    int m_lastRun = -1;            // the last run that may still pair
    std::vector<Bracket> m_brackets;
    // Code spans: whether a search has gone to the end, and where the last run of each
    // length that searches met starts (the furthest one: searches may meet a run again).
    bool m_backticksToEnd = false;
    std::unordered_map<qsizetype, qsizetype> m_lastBacktickRun;
    // Link titles: the positions of '"', '\'' and ')' that close one, in order (made when
    // the first title is read).
    std::vector<std::vector<qsizetype>> m_titleClosers;
};

// Text as rich text: escaped, every line break kept.
QString escapedText(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br/>"));
}

// Emphasis may nest as deep as the text is long: the trees are walked with stacks of their
// own, never by recursion.

// A list of nodes, and the place in it a walk has come to.
struct Cursor {
    const std::vector<Node>* nodes;
    std::size_t next = 0;
};

QString plainText(const std::vector<Node>& nodes) {
    QString out;
    std::vector<Cursor> stack{{&nodes}};
    while (!stack.empty()) {
        Cursor& at = stack.back();
        if (at.next == at.nodes->size()) {
            stack.pop_back();
            continue;
        }
        const Node& n = (*at.nodes)[at.next++];
        if (n.type == NodeType::text || n.type == NodeType::code) out += n.text;
        else stack.push_back({&n.children});
    }
    return out;
}

// Frees a tree a level at a time: each node's children are taken out of it before it goes,
// so no destructor goes down the tree.
void freeTree(std::vector<Node> nodes) {
    std::vector<std::vector<Node>> pending;
    pending.push_back(std::move(nodes));
    while (!pending.empty()) {
        std::vector<Node> level = std::move(pending.back());
        pending.pop_back();
        for (Node& n : level) {
            if (!n.children.empty()) pending.push_back(std::move(n.children));
        }
    }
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
    struct Level {
        Cursor at;
        QString close;  // written once the level's nodes are
    };
    std::vector<Level> stack{{{&nodes}, {}}};
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.at.next == level.at.nodes->size()) {
            out += level.close;
            stack.pop_back();
            continue;
        }
        const Node& n = (*level.at.nodes)[level.at.next++];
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
            stack.push_back({{&n.children}, QStringLiteral("</%1>").arg(tag)});
            break;
        }
        case NodeType::link:
            out += QStringLiteral("<a href=\"%1\"><span style=\"color:%2\">").arg(n.href.toHtmlEscaped(), linkColour);
            stack.push_back({{&n.children}, QStringLiteral("</span></a>")});
            break;
        case NodeType::image: out += escapedText(plainText(n.children)); break;  // its description
        }
    }
}

} // namespace

QString markdownInlineHtml(const QString& markdown, const QColor& linkColour) {
    QString out = QStringLiteral("<span style=\"white-space:pre-wrap\">");
    std::vector<Node> tree = InlineParser(markdown).parse();
    render(tree, linkColour.name(QColor::HexRgb), out);
    freeTree(std::move(tree));
    out += QStringLiteral("</span>");
    return out;
}

} // namespace tolvik
