#include "ui-kit/ExactTextEdit.h"

#include "ui-kit/LineSlice.h"
#include "ui-kit/VisibleText.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPlainTextDocumentLayout>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <utility>

namespace tolvik {

namespace {

// A held character is one object character of this type, its code point in kHeldCharacter.
constexpr int kHeldObject = QTextFormat::UserObject + 1;
constexpr int kHeldCharacter = QTextFormat::UserProperty + 1;
// Set on a block break's own character format (the block character format of the block
// after it): the break stands for CR LF rather than a line feed.
constexpr int kCRLFBreak = QTextFormat::UserProperty + 2;


QString codePointText(char32_t c) {
    // A lone surrogate stays the one unit it was.
    if (c < 0x10000) return QString(QChar(char16_t(c)));
    return QString::fromUcs4(&c, 1);
}

// Whether the bidirectional algorithm lays `c` out right to left, turning the neutral
// characters around it with it.
bool turnsRightToLeft(char32_t c) {
    if (c < 0x590) return false;
    const QChar::Direction d = QChar::direction(c);
    return d == QChar::DirR || d == QChar::DirAL || d == QChar::DirAN;
}

QTextCharFormat heldFormat(char32_t c) {
    QTextCharFormat format;
    format.setObjectType(kHeldObject);
    format.setProperty(kHeldCharacter, int(c));
    return format;
}

char32_t heldCharacter(const QTextFormat& format) { return char32_t(format.intProperty(kHeldCharacter)); }

QTextCharFormat breakFormat(bool crlf) {
    QTextCharFormat format;
    if (crlf) format.setProperty(kCRLFBreak, true);
    return format;
}

// The line end of the break before `block` (not the first block).
QString lineEndBefore(const QTextBlock& block) {
    return block.charFormat().boolProperty(kCRLFBreak) ? QStringLiteral("\r\n") : QStringLiteral("\n");
}

// A typed line break ends like the break after its line, or, on the last line, the one before.
bool typedBreakIsCRLF(const QTextBlock& block) {
    if (const QTextBlock next = block.next(); next.isValid()) return next.charFormat().boolProperty(kCRLFBreak);
    if (block.previous().isValid()) return block.charFormat().boolProperty(kCRLFBreak);
    return false;
}

// The exact text of `block`'s characters [from, to), counted from the block's start.
QString blockText(const QTextBlock& block, int from, int to) {
    QString text = block.text();
    if (from > 0 || to < text.size()) text = text.mid(from, to - from);
    if (!text.contains(QChar::ObjectReplacementCharacter)) return text;
    QString out;
    const int start = block.position();
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const int a = std::max(from, fragment.position() - start);
        const int z = std::min(to, fragment.position() - start + fragment.length());
        if (a >= z) continue;
        const QString part = fragment.text().mid(a - (fragment.position() - start), z - a);
        const QTextCharFormat format = fragment.charFormat();
        if (format.objectType() != kHeldObject) {
            out += part;
            continue;
        }
        // Held characters of one kind may share a fragment: each object stands for one.
        const QString held = codePointText(heldCharacter(format));
        for (const QChar c : part) {
            if (c == QChar::ObjectReplacementCharacter) out += held;
            else out += c;
        }
    }
    return out;
}

// Calls `visit(c, i)` for each code point `c` of `text` (at `i`) that may be held: all but
// printable ASCII, tab and line feed, the common case. Stops at the first call that returns
// true, and returns whether one did.
template <typename Visit>
bool visitUncommon(QStringView text, Visit&& visit) {
    for (qsizetype i = 0; i < text.size();) {
        const char16_t u = text[i].unicode();
        if ((u >= 0x20 && u < 0x7F) || u == u'\n' || u == u'\t') {
            ++i;
            continue;
        }
        const auto [c, units] = codePointAt(text, i);
        if (visit(c, i)) return true;
        i += units;
    }
    return false;
}

bool needsHolding(QStringView text) {
    return visitUncommon(text, [](char32_t c, qsizetype) { return ExactTextEdit::isHeld(c); });
}

// The text a key types, or nothing: a key whose text is a control character (Return,
// Backspace, Escape, Delete) gives a command, and a Control chord a shortcut, unless it types
// a format character (as some layouts type the direction marks).
QString typedText(const QKeyEvent& e) {
    const QString text = e.text();
    if (text.isEmpty()) return {};
    const QChar::Category first = QChar::category(codePointAt(text, 0).first);
    if (first == QChar::Other_Control && text.front() != u'\t') return {};
    const bool chord = (e.modifiers() & (Qt::ControlModifier | Qt::AltModifier)) == Qt::ControlModifier;
    if (chord && first != QChar::Other_Format) return {};
    return text;
}

} // namespace

// The plain layout, but for a very long line that its ruler holds: while the editor defers
// (types into that line, or draws it), a change within the line measures the pieces it
// touched again instead of laying the line out, and the line, left unlaid, has the ruler's
// rectangle. Asked for the line at any other time, it lays the line out as the plain layout
// does.
class LongLineLayout final : public QPlainTextDocumentLayout {
public:
    LongLineLayout(QTextDocument* document, SliceObjects objects)
        : QPlainTextDocumentLayout(document), ruler(objects), m_blockCount(document->blockCount()) {}

    LineRuler ruler;
    int deferring = 0;  // while above 0, the line the ruler holds is left unlaid

    // Whether `block` is the ruler's, unlaid, and stays so for now.
    [[nodiscard]] bool defers(const QTextBlock& block) const {
        return deferring > 0 && unlaid(block);
    }
    // Whether `block` is the ruler's and not laid out since it last changed.
    [[nodiscard]] bool unlaid(const QTextBlock& block) const {
        return block.isValid() && block.layout()->lineCount() == 0 && ruler.holds(block);
    }

    void documentChanged(int from, int removed, int added) override {
        QTextDocument* doc = document();
        const int before = m_blockCount;
        m_blockCount = doc->blockCount();
        const QTextBlock start = doc->findBlock(from);
        const QTextBlock end = doc->findBlock(std::max(0, from + removed + added - 1));
        const bool inLine =
            m_blockCount == before && start == end && ruler.holdsAny() && start == ruler.block();
        if (inLine) {
            if (!ruler.update(start, from - start.position(), removed, added)) ruler.forget();
        } else if (ruler.holdsAny()) {
            // Lines came or went, or the change reaches over the line: measured anew when asked.
            const int line = ruler.block().blockNumber();
            if (m_blockCount != before || (start.blockNumber() <= line && line <= end.blockNumber())) {
                ruler.forget();
            }
        }
        if (inLine && deferring > 0 && ruler.holds(start) && start.isVisible()) {
            // The line stays unlaid until something other than the typing asks for it (a
            // changed block keeps its old lines until laid out again: they go).
            QTextBlock(start).clearLayout();
            emit updateBlock(start);
            return;
        }
        QPlainTextDocumentLayout::documentChanged(from, removed, added);
    }

    QRectF blockBoundingRect(const QTextBlock& block) const override {
        if (defers(block) && block.isVisible()) return ruler.blockRect();
        return QPlainTextDocumentLayout::blockBoundingRect(block);
    }

    QSizeF documentSize() const override {
        QSizeF size = QPlainTextDocumentLayout::documentSize();
        if (unlaid(ruler.block())) size.setWidth(std::max(size.width(), ruler.documentWidth()));
        return size;
    }

private:
    int m_blockCount;
};

// Leaves the very long line the ruler holds unlaid while it lasts.
class Deferral {
public:
    explicit Deferral(LongLineLayout* layout) : m_layout(layout) {
        if (m_layout) ++m_layout->deferring;
    }
    ~Deferral() {
        if (m_layout) --m_layout->deferring;
    }
    Deferral(const Deferral&) = delete;
    Deferral& operator=(const Deferral&) = delete;

private:
    LongLineLayout* m_layout;
};

ExactTextEdit::ExactTextEdit(QWidget* parent) : QPlainTextEdit(parent), m_slicer({kHeldObject, this}) {
    // A document of its own, laid out by the layout that leaves a line typed into unlaid.
    auto* doc = new QTextDocument(this);
    m_layout = new LongLineLayout(doc, {kHeldObject, this});
    doc->setDocumentLayout(m_layout);
    doc->setDefaultFont(font());
    setDocument(doc);
    m_layout->setPaintDevice(viewport());
    document()->documentLayout()->registerHandler(kHeldObject, this);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_settingText) emit exactTextChanged();
    });
    // Told before the document's layout lays the changed blocks out.
    connect(document(), &QTextDocument::contentsChange, this,
            [this](int from, int, int added) {
                m_slicer.forget();
                m_caretHidden = false;
                keepLongLineGlyphs(from, from + added);
            });
    // The caret shows again where it moves to, as the plain editor shows it after a key.
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] { m_caretHidden = false; });
    for (QObject* child : children()) {
        if (child->inherits("QWidgetTextControl")) {
            m_control = child;
            m_control->installEventFilter(this);
            break;
        }
    }
}

bool ExactTextEdit::blinksCaretItself() const {
    const QTextCursor cursor = textCursor();
    // Whether the caret blinks over a selection is the style's; a caret drawn as a block in
    // overwrite mode is drawn by the selections.
    if (cursor.hasSelection() || overwriteMode()) return false;
    const QTextBlock block = cursor.block();
    if (block.length() <= kLongLineLength || !slicedLine(block)) return false;
    // A block with a background of its own is drawn by the plain editor, caret and all.
    for (const QTextBlock& b : {block.previous(), block, block.next()}) {
        if (b.isValid() && b.blockFormat().background() != Qt::NoBrush) return false;
    }
    // The control's other timer ends a triple click's time after a double click.
    if (m_doubleClicked.isValid() && m_doubleClicked.elapsed() < 2 * qint64(QApplication::doubleClickInterval())) {
        return false;
    }
    // The control keeps its caret shown underneath while this editor blinks it.
    return getPaintContext().cursorPosition >= 0;
}

QRect ExactTextEdit::blinkArea() const {
    const QTextCursor cursor = textCursor();
    const QTextBlock block = cursor.block();
    const int position = cursor.position() - block.position();
    QRect area;
    const std::optional<SlicedLine> line = slicedLine(block);
    if (const std::optional<qreal> x = line ? m_slicer.cursorX(*line, position) : std::nullopt) {
        const QPointF offset = blockBoundingGeometry(block).translated(contentOffset()).topLeft();
        area = QRectF(offset.x() + *x, offset.y() + line->y, cursorWidth(), line->height).toAlignedRect();
    } else if (m_layout->unlaid(block)) {
        area = ruledCaretRect(cursor.position()).toAlignedRect();
    } else {
        area = cursorRect(cursor);  // the slice does not hold the caret: the line says
    }
    // The plain editor repaints the caret's rectangle 4 wider on each side, and 1 more.
    return area.adjusted(-5, -1, 5, 1) & viewport()->rect();
}

std::optional<SlicedLine> ExactTextEdit::slicedLine(const QTextBlock& block) const {
    if (std::optional<SlicedLine> laid = SlicedLine::of(block)) return laid;
    const QTextLayout* layout = block.layout();
    if (m_layout->unlaid(block) && layout->preeditAreaText().isEmpty() && layout->formats().isEmpty()) {
        return m_layout->ruler.line();
    }
    return std::nullopt;
}

QRectF ExactTextEdit::ruledCaretRect(int position) const {
    const QTextBlock block = document()->findBlock(position);
    const Deferral deferral(m_layout);
    const QPointF offset = blockBoundingGeometry(block).translated(contentOffset()).topLeft();
    const SlicedLine line = m_layout->ruler.line();
    return {offset.x() + line.cursorToX(position - block.position()), offset.y() + line.y, qreal(cursorWidth()),
            line.height};
}

bool ExactTextEdit::typesQuickly(const QTextCursor& cursor, QStringView typed) {
    const QTextBlock block = cursor.block();
    if (block.length() <= kLongLineLength || overwriteMode() || cursor.hasSelection()) return false;
    const QTextLayout* layout = block.layout();
    if (!layout->preeditAreaText().isEmpty() || !layout->formats().isEmpty()) return false;
    // Typed characters of the line's own font leave its height and ascent as they are.
    const QFontMetricsF metrics(document()->defaultFont());
    for (qsizetype i = 0; i < typed.size();) {
        const auto [c, units] = codePointAt(typed, i);
        if (c == U'\t' || !metrics.inFontUcs4(c)) return false;
        i += units;
    }
    {
        // The plain editor takes a caret it does not find in view for one on a line above or
        // below and scrolls to it, which asks the line's layout: the line must show whole.
        const Deferral deferral(m_layout);
        const QRectF shown = blockBoundingGeometry(block).translated(contentOffset());
        if (shown.top() < 0 || shown.bottom() > viewport()->height()) return false;
        if (m_layout->ruler.holds(block)) return true;
    }
    // Measured while laid out (as it is at rest, drawn), once: a line whose pieces do not add
    // up is typed into as any other line from then on.
    if (m_refusedLine == block) return false;
    m_layout->ensureBlockLayout(block);
    if (m_layout->ruler.measure(block)) return true;
    m_refusedLine = block;
    return false;
}

void ExactTextEdit::placeQuickCursor(const QTextCursor& cursor) {
    // The plain editor scrolls to where it finds the caret, which in an unlaid line is the
    // line's start: the view stays where it was, for revealCaret() to scroll it.
    QScrollBar* bar = horizontalScrollBar();
    const int scroll = bar->value();
    setTextCursor(cursor);
    bar->setValue(scroll);
}

void ExactTextEdit::revealCaret() {
    const QTextCursor cursor = textCursor();
    {
        const Deferral deferral(m_layout);
        if (m_layout->unlaid(cursor.block())) {
            // The width the line asks now, as the plain editor's scroll bars take it.
            QScrollBar* bar = horizontalScrollBar();
            bar->setRange(0, int(m_layout->documentSize().width()) - viewport()->width());
            const QRect caret = ruledCaretRect(cursor.position()).toRect();
            const QRect visible = viewport()->rect();
            if (caret.top() >= visible.top() && caret.bottom() <= visible.bottom()) {
                if (caret.left() < visible.left() || caret.right() > visible.right()) {
                    const int x = caret.center().x() + bar->value() - visible.width() / 2;
                    bar->setValue(isRightToLeft() ? bar->maximum() - x : x);
                }
                return;
            }
        }
    }
    ensureCursorVisible();  // the line out of sight above or below: laid out, and scrolled to
}

QVariant ExactTextEdit::inputMethodQuery(Qt::InputMethodQuery query) const {
    if (query == Qt::ImCursorRectangle || query == Qt::ImAnchorRectangle) {
        const QTextCursor cursor = textCursor();
        const int position = query == Qt::ImCursorRectangle ? cursor.position() : cursor.anchor();
        if (m_layout->unlaid(document()->findBlock(position))) return ruledCaretRect(position);
    }
    return QPlainTextEdit::inputMethodQuery(query);
}

bool ExactTextEdit::eventFilter(QObject* watched, QEvent* e) {
    if (watched == m_control && e->type() == QEvent::Timer) {
        const Deferral deferral(m_layout);  // a line typed into stays unlaid while it blinks
        if (blinksCaretItself()) {
            m_caretHidden = !m_caretHidden;
            const QRect area = blinkArea();
            viewport()->update(area);
            emit updateRequest(area, 0);
            return true;
        }
        // The control blinks its caret again, from shown.
        if (m_caretHidden) {
            m_caretHidden = false;
            viewport()->update(blinkArea());
        }
    }
    return QPlainTextEdit::eventFilter(watched, e);
}

void ExactTextEdit::focusInEvent(QFocusEvent* e) {
    m_caretHidden = false;
    QPlainTextEdit::focusInEvent(e);
}

void ExactTextEdit::mouseDoubleClickEvent(QMouseEvent* e) {
    m_doubleClicked.start();
    QPlainTextEdit::mouseDoubleClickEvent(e);
}

void ExactTextEdit::keepLongLineGlyphs(int from, int to) {
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        if (block.length() > kLongLineLength) block.layout()->setCacheEnabled(true);
    }
}

void ExactTextEdit::paintEvent(QPaintEvent* e) {
    // The plain editor's own painting unless a very long line shows in the paint.
    QRect er = e->rect();
    const QRect viewportRect = viewport()->rect();
    bool longLine = false;
    bool background = false;  // a block with a background of its own: the plain editor fills it
    std::optional<Deferral> deferral(m_layout);  // a line typed into is drawn unlaid, from its ruler
    {
        QPointF offset = contentOffset();
        for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
            const QRectF r = blockBoundingRect(block).translated(offset);
            if (block.isVisible() && r.bottom() >= er.top() && r.top() <= er.bottom()) {
                background = background || block.blockFormat().background() != Qt::NoBrush;
                longLine = longLine || (block.length() > kLongLineLength &&
                                        (block.layout()->lineCount() == 1 || m_layout->unlaid(block)));
            }
            offset.ry() += r.height();
            if (offset.y() > viewportRect.height()) break;
        }
    }
    if (!longLine || background) {
        deferral.reset();  // the plain editor lays out what it draws
        QPlainTextEdit::paintEvent(e);
        return;
    }
    // The plain editor's painting (no block in it has a background of its own), each very
    // long line drawn only where the clip reaches.
    QPainter painter(viewport());
    QPointF offset(contentOffset());
    const bool editable = !isReadOnly();
    QTextBlock block = firstVisibleBlock();
    const qreal maximumWidth = document()->documentLayout()->documentSize().width();
    painter.setBrushOrigin(offset);
    const int maxX = int(offset.x() + std::max<qreal>(viewportRect.width(), maximumWidth) -
                         document()->documentMargin() + cursorWidth());
    er.setRight(std::min(er.right(), maxX));
    painter.setClipRect(er);
    const QAbstractTextDocumentLayout::PaintContext context = getPaintContext();
    painter.setPen(context.palette.text().color());
    while (block.isValid()) {
        const QRectF r = blockBoundingRect(block).translated(offset);
        QTextLayout* layout = block.layout();
        if (!block.isVisible()) {
            offset.ry() += r.height();
            block = block.next();
            continue;
        }
        if (r.bottom() >= er.top() && r.top() <= er.bottom()) {
            QList<QTextLayout::FormatRange> selections;
            const int blpos = block.position();
            const int bllen = block.length();
            for (const QAbstractTextDocumentLayout::Selection& range : context.selections) {
                const int selStart = range.cursor.selectionStart() - blpos;
                const int selEnd = range.cursor.selectionEnd() - blpos;
                if (selStart < bllen && selEnd > 0 && selEnd > selStart) {
                    selections.append({selStart, selEnd - selStart, range.format});
                } else if (!range.cursor.hasSelection() && range.format.hasProperty(QTextFormat::FullWidthSelection) &&
                           block.contains(range.cursor.position())) {
                    // A full-width selection names its line by a position.
                    const QTextLine l = layout->lineForTextPosition(range.cursor.position() - blpos);
                    QTextLayout::FormatRange o{l.textStart(), l.textLength(), range.format};
                    if (o.start + o.length == bllen - 1) ++o.length;  // the line break with it
                    selections.append(o);
                }
            }
            const bool drawCursor = (editable || (textInteractionFlags() & Qt::TextSelectableByKeyboard)) &&
                                    context.cursorPosition >= blpos && context.cursorPosition < blpos + bllen &&
                                    !m_caretHidden;
            bool drawCursorAsBlock = drawCursor && overwriteMode();
            if (drawCursorAsBlock) {
                if (context.cursorPosition == blpos + bllen - 1) {
                    drawCursorAsBlock = false;
                } else {
                    QTextLayout::FormatRange o;
                    o.start = context.cursorPosition - blpos;
                    o.length = 1;
                    o.format.setForeground(palette().base());
                    o.format.setBackground(palette().text());
                    selections.append(o);
                }
            }
            const bool caret = (drawCursor && !drawCursorAsBlock) ||
                               (editable && context.cursorPosition < -1 && !layout->preeditAreaText().isEmpty());
            const std::optional<SlicedLine> line =
                bllen > kLongLineLength && context.cursorPosition >= -1 ? slicedLine(block) : std::nullopt;
            const bool sliced = line && m_slicer.draw(painter, block, *line, offset, selections, er, viewportRect,
                                                      caret ? context.cursorPosition - blpos : -1, cursorWidth());
            if (!sliced) {
                if (layout->lineCount() == 0) m_layout->ensureBlockLayout(block);  // drawn whole, laid out
                layout->draw(&painter, offset, selections, er);
                if (caret) {
                    int cpos = context.cursorPosition;
                    if (cpos < -1) cpos = layout->preeditAreaPosition() - (cpos + 2);
                    else cpos -= blpos;
                    layout->drawCursor(&painter, offset, cpos, cursorWidth());
                }
            }
        }
        offset.ry() += r.height();
        if (offset.y() > viewportRect.height()) break;
        block = block.next();
    }
    if (backgroundVisible() && !block.isValid() && offset.y() <= er.bottom() &&
        (centerOnScroll() || verticalScrollBar()->maximum() == verticalScrollBar()->minimum())) {
        painter.fillRect(QRect(QPoint(int(er.left()), int(offset.y())), er.bottomRight()), palette().window());
    }
}

bool ExactTextEdit::isHeld(char32_t c) { return isMarked(c) || turnsRightToLeft(c); }

bool ExactTextEdit::isMarked(char32_t c) {
    // U+FFFC would otherwise be an object that draws nothing.
    return c == QChar::ObjectReplacementCharacter || isHiddenCharacter(c);
}

int ExactTextEdit::markedCount(QStringView text) {
    int count = 0;
    visitUncommon(text, [&](char32_t c, qsizetype i) {
        const bool lineEnd = c == U'\r' && i + 1 < text.size() && text[i + 1] == u'\n';  // of a CR LF pair
        if (!lineEnd && isMarked(c)) ++count;
        return false;
    });
    return count;
}

QString ExactTextEdit::markText(char32_t c) { return visibleEscape(c); }

int ExactTextEdit::markedCharacterCount() const {
    int count = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (!block.text().contains(QChar::ObjectReplacementCharacter)) continue;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            // Held characters of one kind may share a fragment: each object stands for one.
            if (format.objectType() == kHeldObject && isMarked(heldCharacter(format))) {
                count += int(fragment.text().count(QChar::ObjectReplacementCharacter));
            }
        }
    }
    return count;
}

void ExactTextEdit::setExactText(const QString& text) {
    m_refusedLine = QTextBlock();
    {
        const QScopedValueRollback<bool> quiet(m_settingText, true);
        // setPlainText() gives the new text the cursor's character format, which next to a
        // CR LF break would mark every new break as one.
        QTextCursor plain(document());
        plain.setCharFormat(QTextCharFormat());
        setTextCursor(plain);
        if (!needsHolding(text)) {
            setPlainText(text);  // nothing to hold: Qt's way keeps every character
        } else {
            setPlainText(QString());
            QTextDocument* doc = document();
            const bool undo = doc->isUndoRedoEnabled();
            doc->setUndoRedoEnabled(false);
            QTextCursor cursor(doc);
            cursor.beginEditBlock();
            insertExact(cursor, text);
            cursor.endEditBlock();
            doc->setUndoRedoEnabled(undo);
            setTextCursor(QTextCursor(doc));
        }
    }
    emit exactTextChanged();
}

QString ExactTextEdit::exactText() const { return exactText(0, document()->characterCount() - 1); }

QString ExactTextEdit::exactText(int from, int to) const {
    const QTextDocument* doc = document();
    from = std::max(from, 0);
    to = std::min(to, doc->characterCount() - 1);
    QString out;
    for (QTextBlock block = doc->findBlock(from); block.isValid() && block.position() < to; block = block.next()) {
        const int start = block.position();
        const int end = start + block.length() - 1;  // the block's break
        const int a = std::max(from, start);
        const int z = std::min(to, end);
        if (z > a) out += blockText(block, a - start, z - start);
        const QTextBlock next = block.next();
        if (next.isValid() && end >= from && end < to) out += lineEndBefore(next);
    }
    return out;
}

void ExactTextEdit::insertExact(QTextCursor& cursor, QStringView text) {
    const QTextCharFormat plain;
    qsizetype runStart = 0;
    const auto flush = [&](qsizetype end) {
        if (end > runStart) cursor.insertText(text.mid(runStart, end - runStart).toString(), plain);
    };
    for (qsizetype i = 0; i < text.size();) {
        const auto [c, units] = codePointAt(text, i);
        const bool crlf = c == U'\r' && i + 1 < text.size() && text[i + 1] == u'\n';
        if (c == U'\n' || crlf) {
            flush(i);
            cursor.insertBlock(cursor.blockFormat(), breakFormat(crlf));
            i += crlf ? 2 : 1;
            runStart = i;
        } else if (isHeld(c)) {
            flush(i);
            cursor.insertText(QString(QChar::ObjectReplacementCharacter), heldFormat(c));
            i += units;
            runStart = i;
        } else {
            i += units;
        }
    }
    flush(text.size());
}

void ExactTextEdit::insertTyped(const QString& text) {
    QTextCursor cursor = textCursor();
    const bool replaces = cursor.hasSelection() || (overwriteMode() && !cursor.atBlockEnd());
    if (!replaces && !needsHolding(text) && !text.contains(u'\n')) {
        // One run of ordinary characters: it joins the typing just before it in one step to
        // undo, as the plain editor's typing does. A very long line it goes into is left unlaid.
        if (typesQuickly(cursor, text)) {
            {
                const Deferral deferral(m_layout);
                cursor.insertText(text, QTextCharFormat());
                placeQuickCursor(cursor);
            }
            revealCaret();
            return;
        }
        cursor.insertText(text, QTextCharFormat());
    } else {
        cursor.beginEditBlock();
        if (overwriteMode() && !cursor.hasSelection() && !cursor.atBlockEnd()) cursor.deleteChar();
        cursor.removeSelectedText();
        insertExact(cursor, text);
        cursor.endEditBlock();
    }
    setTextCursor(cursor);
    ensureCursorVisible();
}

void ExactTextEdit::keyPressEvent(QKeyEvent* e) {
    if (isReadOnly()) {
        QPlainTextEdit::keyPressEvent(e);
        return;
    }
    // Shift+Return makes the same line break as Return (the plain editor would type U+2028).
    if (e->matches(QKeySequence::InsertParagraphSeparator) || e->matches(QKeySequence::InsertLineSeparator)) {
        QTextCursor cursor = textCursor();
        cursor.beginEditBlock();
        cursor.removeSelectedText();
        cursor.insertBlock(cursor.blockFormat(), breakFormat(typedBreakIsCRLF(cursor.block())));
        cursor.endEditBlock();
        setTextCursor(cursor);
        ensureCursorVisible();
        e->accept();
        return;
    }
    // Backspace in a very long line takes the character back as the plain editor does, and
    // leaves the line unlaid.
    if (e->key() == Qt::Key_Backspace && !(e->modifiers() & ~Qt::ShiftModifier)) {
        QTextCursor cursor = textCursor();
        if (!cursor.atBlockStart() && typesQuickly(cursor, {})) {
            {
                const Deferral deferral(m_layout);
                cursor.deletePreviousChar();
                placeQuickCursor(cursor);
            }
            revealCaret();
            e->accept();
            return;
        }
    }
    // The plain editor would insert a format character or a character beyond the first plane
    // as it is, and drop one its tables do not know: whatever a key types goes in as a paste
    // does.
    if (const QString typed = typedText(*e); !typed.isEmpty()) {
        insertTyped(typed);
        e->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

void ExactTextEdit::inputMethodEvent(QInputMethodEvent* e) {
    if (isReadOnly() || (e->commitString().isEmpty() && e->replacementLength() <= 0)) {
        // A composition under way: the plain editor shows it, and inserts nothing.
        QPlainTextEdit::inputMethodEvent(e);
        return;
    }
    // The composition shown so far ends first: the commit takes its place (and one that
    // breaks the line would otherwise leave it on the line above).
    if (const QTextLayout* layout = textCursor().block().layout(); layout && !layout->preeditAreaText().isEmpty()) {
        QInputMethodEvent end;
        QPlainTextEdit::inputMethodEvent(&end);
    }
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    // The text replaced lies around the cursor (an input method's correction of what it typed).
    // Both ends of the range it names come from its unclamped start, and only then are kept
    // inside the text: a range reaching before the text deletes only what it names there.
    const qint64 last = document()->characterCount() - 1;
    const qint64 from = qint64(cursor.position()) + e->replacementStart();
    const qint64 to = from + std::max(e->replacementLength(), 0);
    cursor.setPosition(int(std::clamp<qint64>(from, 0, last)));
    cursor.setPosition(int(std::clamp<qint64>(to, 0, last)), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    insertExact(cursor, e->commitString());
    cursor.endEditBlock();
    setTextCursor(cursor);
    // A new composition that came with the commit is shown after it, by the plain editor.
    if (!e->preeditString().isEmpty() || !e->attributes().isEmpty()) {
        QInputMethodEvent next(e->preeditString(), e->attributes());
        QPlainTextEdit::inputMethodEvent(&next);
    }
    ensureCursorVisible();
    e->accept();
}

QMimeData* ExactTextEdit::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    auto* data = new QMimeData();
    data->setText(exactText(cursor.selectionStart(), cursor.selectionEnd()));
    return data;
}

void ExactTextEdit::insertFromMimeData(const QMimeData* source) {
    if (isReadOnly() || !source || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    insertExact(cursor, source->text());
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

QSizeF ExactTextEdit::intrinsicSize(QTextDocument* doc, int, const QTextFormat& format) {
    // As tall as the font's ascent, so the character sits on the baseline without making its
    // line taller; a mark's plate reaches down through the line's descent.
    const QFontMetricsF metrics(doc->defaultFont());
    const char32_t c = heldCharacter(format);
    return {metrics.horizontalAdvance(isMarked(c) ? markText(c) : codePointText(c)), metrics.ascent()};
}

void ExactTextEdit::drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int,
                               const QTextFormat& format) {
    const QFont font = doc->defaultFont();
    const char32_t c = heldCharacter(format);
    // Selected, the character takes the selection's text colour, and a mark loses its plate,
    // as a marked escape laid out in a text does.
    const bool selected = format.hasProperty(QTextFormat::ForegroundBrush);
    if (!isMarked(c)) {
        // A right-to-left character, drawn as itself where it stands.
        painter->save();
        painter->setFont(font);
        if (selected) painter->setPen(format.foreground().color());
        painter->drawText(QPointF(rect.left(), rect.bottom()), codePointText(c));
        painter->restore();
        return;
    }
    // The mark is laid out as the kit lays out a marked escape, its line's baseline on the
    // object's (the object's bottom).
    QTextLayout layout(markText(c), font);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    QTextCharFormat mark = visibleMarkFormat();
    if (selected) {
        mark = QTextCharFormat();
        mark.setForeground(format.foreground());
    }
    layout.setFormats({{0, int(layout.text().size()), mark}});
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    layout.draw(painter, QPointF(rect.left(), rect.bottom() - line.ascent()));
}

} // namespace tolvik
