// A caption that does not fit is cut after its last whole word that fits, with "…", never
// inside a word and never after a word of signs alone; one that fits shows whole.
#include "ui-kit/ElidedCaption.h"
#include "ui-kit/KitStyle.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tolvik;

TEST(ElidedCaptionTest, CutsAfterTheLastWholeWordThatFits) {
    const QFont font = KitFonts::system(10);
    const QFontMetricsF m(font);
    const QString text = QStringLiteral("YAML · status & managedFields are server-owned");
    const auto width = [&](const char* shown) { return m.horizontalAdvance(QString::fromUtf8(shown)); };
    struct Case {
        qreal width;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {m.horizontalAdvance(text) + 20, "YAML · status & managedFields are server-owned"},
        {m.horizontalAdvance(text), "YAML · status & managedFields are server-owned"},
        {m.horizontalAdvance(text) - 1, "YAML · status & managedFields are…"},
        {width("YAML · status & managedFields are…"), "YAML · status & managedFields are…"},
        {width("YAML · status & managedFields are…") - 1, "YAML · status & managedFields…"},
        {width("YAML · status & managedFields…") - 1, "YAML · status…"},  // never "status &…"
        {width("YAML · status…"), "YAML · status…"},
        {width("YAML · status…") - 1, "YAML…"},  // never "YAML ·…"
        {width("YAML…"), "YAML…"},
    };
    for (const Case& c : cases) EXPECT_EQ(elideAtWord(text, m, c.width), QString::fromUtf8(c.shown)) << c.width;
    // Not even the first word fits: nothing rather than a cut word.
    EXPECT_EQ(elideAtWord(text, m, width("YAML…") - 1), QString());
    EXPECT_EQ(elideAtWord(text, m, 2), QString());
}

TEST(ElidedCaptionTest, TheLabelFollowsItsWidthAndTellsTheFullTextWhenCut) {
    ElidedCaption caption;
    caption.setFont(KitFonts::system(10));
    caption.setFullText(QStringLiteral("status y managedFields son gestionados"));
    caption.show();
    const QFontMetricsF m(caption.font());
    caption.resize(int(std::ceil(m.horizontalAdvance(caption.fullText()))) + 2, 20);
    EXPECT_EQ(caption.text(), caption.fullText());
    EXPECT_TRUE(caption.toolTip().isEmpty());
    caption.resize(int(m.horizontalAdvance(QStringLiteral("status y managedFields…"))) + 1, 20);
    EXPECT_EQ(caption.text(), QStringLiteral("status y managedFields…"));
    EXPECT_EQ(caption.toolTip(), caption.fullText());
    EXPECT_EQ(caption.minimumSizeHint().width(), 0);
}
