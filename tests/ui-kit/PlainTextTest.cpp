// The kit's plain label and plain tooltip: text from outside the program is shown exactly as
// written, where a label or a tooltip left to guess would render it as HTML.
#include "ui-kit/PlainText.h"

#include "tests/support/ShownText.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::test;

TEST(PlainText, ALabelShowsItsTextAsWritten) {
    for (const QString& text : hostileTexts()) {
        SCOPED_TRACE(text.toStdString());
        PlainLabel label(text);
        EXPECT_EQ(label.textFormat(), Qt::PlainText);
        EXPECT_EQ(shownText(&label), text);
        // Selectable text is laid out in a document of its own: still the same characters.
        label.setTextInteractionFlags(Qt::TextSelectableByMouse);
        EXPECT_EQ(shownText(&label), text);
    }
    // What the check would see of a label left to guess.
    QLabel guessing(QStringLiteral("true '<b>x</b>'; cat x <!-- ; echo PWNED > F ; echo -->/dev/null"));
    EXPECT_EQ(shownText(&guessing), "true 'x'; cat x /dev/null");
}

TEST(PlainText, ATooltipShowsItsTextAsWritten) {
    QWidget widget;
    widget.resize(200, 40);
    widget.show();
    QStringList texts = hostileTexts();
    texts << "web-1" << "two  spaces,\ta tab" << "line\nbreak" << "a <tag-like> word after the first\nline";
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        widget.setToolTip(plainToolTip(text));
        EXPECT_EQ(shownToolTip(&widget), text);
        // Text Qt shows as plain anyway stays as it is.
        if (!Qt::mightBeRichText(text)) {
            EXPECT_EQ(widget.toolTip(), text);
        }
    }
    EXPECT_EQ(plainToolTip(QString()), QString()) << "no text, no tooltip";
    // What the check would see of a tooltip left to guess.
    widget.setToolTip(QStringLiteral("<b>x</b> and more"));
    EXPECT_EQ(shownToolTip(&widget), "x and more");
}
