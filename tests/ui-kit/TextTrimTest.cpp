// Middle elision of names: a cut keeps the name's start and its distinctive end, never
// grows past the width, and leaves a name that fits alone.
#include "ui-kit/KitStyle.h"
#include "ui-kit/TextTrim.h"

#include <gtest/gtest.h>

namespace tolvik {
namespace {

const QString kEllipsis = QStringLiteral("\u2026");

struct Cut {
    QString head, tail;
};

// The parts before and after the ellipsis of a cut text.
Cut split(const QString& shown) {
    const qsizetype at = shown.indexOf(kEllipsis);
    if (at < 0) return {shown, {}};
    return {shown.left(at), shown.mid(at + 1)};
}

QFontMetricsF nameMetrics() { return QFontMetricsF(KitFonts::system(12, QFont::Medium)); }

TEST(ElideMiddle, NamesThatFitAreLeftWhole) {
    const QFontMetricsF fm = nameMetrics();
    for (const QString& name : {QStringLiteral("web-1"), QStringLiteral("frontend-6c9674b8d7-wq5xz"), QString()}) {
        EXPECT_EQ(elideMiddle(fm, name, fm.horizontalAdvance(name)), name);
        EXPECT_EQ(elideMiddle(fm, name, 2000), name);
    }
}

TEST(ElideMiddle, PodsOfOneReplicaSetStayApart) {
    const QFontMetricsF fm = nameMetrics();
    const QStringList pods{"frontend-6c9674b8d7-wq5xz", "frontend-6c9674b8d7-w8k2m", "frontend-6c9674b8d7-wzz9p"};
    const QString tooLong = pods[0];
    for (const qreal width : {fm.horizontalAdvance(tooLong) - 1, 120.0, 90.0, 70.0}) {
        SCOPED_TRACE(width);
        QStringList shown;
        for (const QString& pod : pods) {
            const QString cut = elideMiddle(fm, pod, width);
            EXPECT_LE(fm.horizontalAdvance(cut), width);
            const Cut parts = split(cut);
            ASSERT_TRUE(cut.contains(kEllipsis)) << cut.toStdString();
            EXPECT_TRUE(pod.startsWith(parts.head)) << cut.toStdString();
            EXPECT_GE(parts.head.size(), 3) << cut.toStdString();
            // The random suffix, the part that tells the pods apart, is kept whole.
            EXPECT_TRUE(parts.tail.endsWith(pod.mid(pod.lastIndexOf('-') + 1))) << cut.toStdString();
            shown << cut;
        }
        shown.removeDuplicates();
        EXPECT_EQ(shown.size(), pods.size());
    }
}

TEST(ElideMiddle, CutsAtEveryWidthKeepStartAndEndAndFit) {
    const QFontMetricsF fm = nameMetrics();
    const QString longName = QStringLiteral("walk-west-payments-gateway-reconciler-canary-7f9c8d6b5-x2kq4");
    const QString noSeparator = QStringLiteral("averyveryverylongnamewithoutanyseparatoratall");
    for (const QString& name : {longName, noSeparator}) {
        for (qreal width = fm.horizontalAdvance(name) - 1; width >= 0; width -= 3) {
            SCOPED_TRACE(name.toStdString() + " at " + std::to_string(width));
            const QString cut = elideMiddle(fm, name, width);
            EXPECT_LE(fm.horizontalAdvance(cut), width);
            if (cut.isEmpty()) {
                EXPECT_GT(fm.horizontalAdvance(kEllipsis), width);
                continue;
            }
            const Cut parts = split(cut);
            EXPECT_TRUE(name.startsWith(parts.head));
            EXPECT_TRUE(name.endsWith(parts.tail));
            EXPECT_LT(parts.head.size() + parts.tail.size(), name.size());
            // The room is used: one more character would not have fitted on either side.
            const QString more = name.left(parts.head.size() + 1) + kEllipsis + parts.tail;
            const QString moreTail = parts.head + kEllipsis + name.right(parts.tail.size() + 1);
            EXPECT_TRUE(fm.horizontalAdvance(more) > width || fm.horizontalAdvance(moreTail) > width);
        }
    }
}

TEST(ElideMiddle, AtAFewCharactersBothEndsStay) {
    const QFontMetricsF fm = nameMetrics();
    const QString pod = QStringLiteral("frontend-6c9674b8d7-wq5xz");
    // Room for the ellipsis and about four characters: no room for the kept start and the
    // suffix together, so the cut is even.
    const qreal width = fm.horizontalAdvance(QStringLiteral("fr\u2026xz")) + 0.5;
    const Cut parts = split(elideMiddle(fm, pod, width));
    EXPECT_FALSE(parts.head.isEmpty());
    EXPECT_FALSE(parts.tail.isEmpty());
    EXPECT_TRUE(pod.endsWith(parts.tail));
    EXPECT_EQ(elideMiddle(fm, pod, fm.horizontalAdvance(kEllipsis)), kEllipsis);
    EXPECT_EQ(elideMiddle(fm, pod, fm.horizontalAdvance(kEllipsis) - 0.5), QString());
}

TEST(ElideMiddle, NeverCutsASurrogatePair) {
    const QFontMetricsF fm = nameMetrics();
    const QString name = QStringLiteral("ns-\U0001F600\U0001F600\U0001F600\U0001F600-tail");
    for (qreal width = fm.horizontalAdvance(name) - 1; width > 0; width -= 1) {
        const QString cut = elideMiddle(fm, name, width);
        for (qsizetype i = 0; i < cut.size(); ++i) {
            if (cut.at(i).isHighSurrogate()) {
                ASSERT_TRUE(i + 1 < cut.size() && cut.at(i + 1).isLowSurrogate()) << width;
                ++i;
            } else {
                ASSERT_FALSE(cut.at(i).isLowSurrogate()) << width << " " << cut.toStdString() << " at " << i;
            }
        }
    }
}

// Beside Devanagari or Thai letters Qt's boundary finder reports a boundary inside the
// surrogate pair of an emoji; no cut may fall there.
TEST(CharacterEdges, NoEdgeFallsInsideASurrogatePair) {
    const QString text = QStringLiteral("\u0915\U0001F600\u0915\u0E01\U0001F600\u0E01");
    const CharacterEdges edges(text);
    for (qsizetype at = 0; at <= text.size(); ++at) {
        const bool insidePair = at > 0 && at < text.size() && text[at - 1].isHighSurrogate() && text[at].isLowSurrogate();
        EXPECT_EQ(edges.isEdge(at), !insidePair) << at;
    }
}

} // namespace
} // namespace tolvik
