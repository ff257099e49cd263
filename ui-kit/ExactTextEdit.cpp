#include "ui-kit/ExactTextEdit.h"

#include "ui-kit/VisibleText.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace tolvik {

namespace {

// A held character is one object character of this type, its code in kHeldCharacter.
constexpr int kHeldObject = QTextFormat::UserObject + 1;
constexpr int kHeldCharacter = QTextFormat::UserProperty + 1;
// Set on a block break's own character format (the block character format of the block
// after it): the break stands for CR LF rather than a line feed.
constexpr int kCRLFBreak = QTextFormat::UserProperty + 2;

constexpr qreal kMarkPadding = 2;

QTextCharFormat heldFormat(QChar c) {
    QTextCharFormat format;
    format.setObjectType(kHeldObject);
    format.setProperty(kHeldCharacter, int(c.unicode()));
    return format;
}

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
        QString part = fragment.text().mid(a - (fragment.position() - start), z - a);
        const QTextCharFormat format = fragment.charFormat();
        if (format.objectType() == kHeldObject) {
            const QChar held(char16_t(format.intProperty(kHeldCharacter)));
            for (QChar& c : part) {
                if (c == QChar::ObjectReplacementCharacter) c = held;
            }
        }
        out += part;
    }
    return out;
}

bool needsHolding(const QString& text) {
    for (const QChar c : text) {
        if (ExactTextEdit::isHeld(c)) return true;
    }
    return false;
}

} // namespace

ExactTextEdit::ExactTextEdit(QWidget* parent) : QPlainTextEdit(parent) {
    document()->documentLayout()->registerHandler(kHeldObject, this);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_settingText) emit exactTextChanged();
    });
}

bool ExactTextEdit::isHeld(QChar c) {
    switch (c.unicode()) {
    case u'\r':
    case QChar::LineSeparator:
    case QChar::ParagraphSeparator:
    case 0xFDD0:  // the document's own frame marks
    case 0xFDD1:
    case QChar::ObjectReplacementCharacter:  // otherwise an object that draws nothing
        return true;
    default:
        return false;
    }
}

QString ExactTextEdit::markText(QChar c) { return visibleEscape(c.unicode()); }

void ExactTextEdit::setExactText(const QString& text) {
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

void ExactTextEdit::insertExact(QTextCursor& cursor, const QString& text) {
    const QTextCharFormat plain;
    qsizetype runStart = 0;
    const auto flush = [&](qsizetype end) {
        if (end > runStart) cursor.insertText(text.mid(runStart, end - runStart), plain);
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool crlf = c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n';
        if (c == u'\n' || crlf) {
            flush(i);
            cursor.insertBlock(cursor.blockFormat(), breakFormat(crlf));
            if (crlf) ++i;
            runStart = i + 1;
        } else if (isHeld(c)) {
            flush(i);
            cursor.insertText(QString(QChar::ObjectReplacementCharacter), heldFormat(c));
            runStart = i + 1;
        }
    }
    flush(text.size());
}

void ExactTextEdit::keyPressEvent(QKeyEvent* e) {
    if (!isReadOnly() && e->matches(QKeySequence::InsertParagraphSeparator)) {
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
    QPlainTextEdit::keyPressEvent(e);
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
    // As tall as the font's ascent, so the mark sits on the baseline without making its
    // line taller; the drawing reaches down through the descent.
    const QFontMetricsF metrics(doc->defaultFont());
    const QChar c(char16_t(format.intProperty(kHeldCharacter)));
    return {metrics.horizontalAdvance(markText(c)) + 2 * kMarkPadding, metrics.ascent()};
}

void ExactTextEdit::drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int,
                               const QTextFormat& format) {
    const QFont font = doc->defaultFont();
    const QFontMetricsF metrics(font);
    const QChar c(char16_t(format.intProperty(kHeldCharacter)));
    // Selected, the mark takes the selection's text colour.
    const QTextCharFormat mark = visibleMarkFormat();
    const QColor ink = format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color()
                                                                       : mark.foreground().color();
    const QColor fill = mark.background().color();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(QRectF(rect.left() + 0.5, rect.top(), rect.width() - 1, rect.height() + metrics.descent()), 3, 3);
    painter->setPen(ink);
    painter->setFont(font);
    painter->drawText(QPointF(rect.left() + kMarkPadding, rect.bottom()), markText(c));
    painter->restore();
}

} // namespace tolvik
