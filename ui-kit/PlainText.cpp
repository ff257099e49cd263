#include "ui-kit/PlainText.h"

#include <QTextDocument>

namespace tolvik {

PlainLabel::PlainLabel(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

PlainLabel::PlainLabel(const QString& text, QWidget* parent) : PlainLabel(parent) { setText(text); }

QString plainToolTip(const QString& text) {
    // QToolTip decides with Qt::mightBeRichText, as a label with Qt::AutoText does.
    if (!Qt::mightBeRichText(text)) return text;
    // pre-wrap keeps line breaks and runs of spaces, and still wraps a long line.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace tolvik
