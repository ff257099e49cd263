/*
 * Reads text back from what Qt has laid out, so that a test can compare it with the string that
 * was set. Tooltips go through the same reader as labels, because Qt shows a tooltip in a label of
 * its own. The remaining helpers find the labels to check and carry a text into a YAML document.
 */
#include "tests/support/ShownText.h"

#include <QApplication>
#include <QTextDocument>
#include <QToolTip>

namespace tolvik::test {

const QStringList& hostileTexts() {
    static const QStringList texts = {
        QStringLiteral("<b>x</b>"),
        QStringLiteral("a <!-- b --> c"),
        QStringLiteral("<img src=x>"),
        QStringLiteral("&amp;"),
        QStringLiteral("&lt;b&gt; is not bold"),
        QStringLiteral("<html>\n<i>second</i> line"),
        QStringLiteral("first line\n<b>second</b> &amp; line"),
        QStringLiteral("true '<b>x</b>'; cat x <!-- ; echo PWNED > F ; echo -->/dev/null"),
    };
    return texts;
}

QString shownText(QLabel* label) {
    (void)label->grab(); // a label fills its document when it paints
    if (const auto* document = label->findChild<QTextDocument*>()) {
        QString text = document->toRawText();
        for (QChar& c : text) {
            // The raw text separates blocks with U+2029 and breaks within a block with U+2028.
            if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) c = QLatin1Char('\n');
        }
        return text;
    }
    return label->text();
}

QString shownToolTip(QWidget* widget) {
    const QString tip = widget->toolTip();
    if (tip.isEmpty()) return {};
    QToolTip::showText(widget->mapToGlobal(QPoint(1, 1)), tip, widget);
    QLabel* shown = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // QTipLabel is private to Qt, so it is found by class name; it derives from QLabel, which
        // makes the cast valid.
        if (top->inherits("QTipLabel") && top->isVisible()) shown = static_cast<QLabel*>(top);
    }
    const QString text = shown ? shownText(shown) : QStringLiteral("(no tooltip shown)");
    QToolTip::hideText();
    delete shown; // the next tooltip starts afresh, and none outlives the test
    return text;
}

std::vector<QLabel*> labelsHolding(QWidget* root, const QString& text) {
    std::vector<QLabel*> labels;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        // Visibility is judged relative to `root`, so labels count even while `root` itself has
        // not been shown.
        if (label->isVisibleTo(root) && label->text().contains(text)) labels.push_back(label);
    }
    return labels;
}

std::string yamlQuoted(const QString& text) {
    std::string out = "\"";
    for (const char c : text.toStdString()) {
        if (c == '"' || c == '\\') out += '\\';
        // A raw line break inside a quoted scalar would be folded into a space, so it is written
        // as backslash and n.
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return out + "\"";
}

} // namespace tolvik::test
