// A cluster tab shows its context's name (anyone's text, from the kubeconfig) with every
// character that hides or turns text around as an escape in the mark colour, whole or cut
// in the middle, and a name written with the escape's own characters in the text's colour.
#include "app/workspace/ClusterTab.h"
// Before the test helpers: a helper namespace shares its name with the kit's.
#include "ui-kit/L10nText.h"
#include "tests/support/ClusterTextCases.h"
#include "tests/support/PaintedInk.h"
#include "tests/support/PaintedText.h"
#include "ui-kit/VisibleText.h"

#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::test;

namespace {

TEST(ClusterTabText, TheNameShowsEveryCharacterMarkedWholeOrCut) {
    for (const ClusterTextCase& c : clusterNameCases()) {
        SCOPED_TRACE(c.name);
        ClusterTab tab(c.text);
        tab.resize(tab.sizeHint());
        tab.show();
        EXPECT_EQ(tab.shownName(), c.shown);
        const std::vector<InkRun> ink = paintedInk(&tab);
        EXPECT_EQ(inkMismatch(ink, c.text), "");
        for (const InkRun& run : ink) EXPECT_EQ(unmarkedHidden(run.text), "") << run.text.toStdString();
        EXPECT_EQ(tab.nameLabel()->toolTip(), c.shown);

        // A long name cut in the middle keeps the marks of what is left of it.
        const QString longName = c.text + QString(60, QLatin1Char('x')) + c.text;
        ClusterTab cut(longName);
        cut.resize(cut.sizeHint());
        cut.show();
        const QString shown = cut.shownName();
        ASSERT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(c.shown.left(8))) << shown.toStdString();
        for (const InkRun& run : paintedInk(&cut)) EXPECT_EQ(unmarkedHidden(run.text), "") << run.text.toStdString();
    }
}

} // namespace
