/*
 * Fits a caption to its width by cutting at spaces. The widget keeps the full text apart from the
 * label's own, and refresh() derives the shown text from it after a new text, a resize or a font
 * change, so a widened caption regains its words. sizeHint() measures the full text, so a cut does
 * not shrink the width asked for.
 */
#include "ui-kit/ElidedCaption.h"

#include <QEvent>

#include <cmath>

namespace tolvik {

namespace {
const QString kEllipsis = QStringLiteral("…");

bool hasLetterOrDigit(QStringView word) {
    for (QChar c : word)
        if (c.isLetterOrNumber()) return true;
    return false;
}
} // namespace

QString elideAtWord(const QString& text, const QFontMetricsF& metrics, qreal width) {
    if (metrics.horizontalAdvance(text) <= width) return text;
    // Cut before each space, the longest first.
    for (qsizetype space = text.lastIndexOf(QLatin1Char(' ')); space > 0; space = text.lastIndexOf(QLatin1Char(' '), space - 1)) {
        QStringView kept = QStringView(text).left(space).trimmed();
        // Drop trailing words of signs alone ("YAML ·" cuts to "YAML").
        while (!kept.isEmpty()) {
            // In "YAML ·" the last word is "·", so it goes; with one word left, `last` is -1 and
            // mid(0) tests it whole.
            const qsizetype last = kept.lastIndexOf(QLatin1Char(' '));
            if (hasLetterOrDigit(kept.mid(last + 1))) break;
            kept = last < 0 ? QStringView() : kept.left(last).trimmed();
        }
        if (kept.isEmpty()) continue;
        const QString candidate = kept.toString() + kEllipsis;
        if (metrics.horizontalAdvance(candidate) <= width) return candidate;
    }
    return {};  // not even the first word: nothing rather than a cut word
}

ElidedCaption::ElidedCaption(QWidget* parent) : PlainLabel(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ElidedCaption::setFullText(const QString& text) {
    m_full = text;
    updateGeometry();
    refresh();
}

QSize ElidedCaption::sizeHint() const {
    // Rounded up with one pixel to spare, so that rounding alone causes no cut: an advance of 80.2
    // asks for 82.
    return {int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_full))) + 1, QLabel::minimumSizeHint().height()};
}

QSize ElidedCaption::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void ElidedCaption::resizeEvent(QResizeEvent* e) {
    QLabel::resizeEvent(e);
    refresh();
}

void ElidedCaption::changeEvent(QEvent* e) {
    QLabel::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        updateGeometry();
        refresh();
    }
}

void ElidedCaption::refresh() {
    const QString shown = elideAtWord(m_full, QFontMetricsF(font()), contentsRect().width());
    // Skips an unchanged text, as setText() makes the label update its geometry again.
    if (shown != text()) setText(shown);
    setToolTip(plainToolTip(shown == m_full ? QString() : m_full));
}

} // namespace tolvik
