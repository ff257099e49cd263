// Escape over the sheets that hold what the user typed (the manifest, the AI tool's
// instruction): the sheet stays up with the text; only its own controls close it.
#include "app/apply/AIGenerateSheet.h"
#include "app/apply/ApplyManifestSheet.h"
#include "app/state/AppState.h"
#include "tests/app/apply/AIGenerateFixture.h"
#include "tests/app/apply/ApplyManifestFixture.h"
#include "tests/app/shell/ShellFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::test;

// Types the same text into two kinds of sheet, presses Escape and checks that the sheet is still
// presented and its text unchanged. A table of callbacks presents each sheet, finds its input
// field and reads the text back, so the loop itself needs no knowledge of the sheet's type. Both
// sheets go up on the one host of the manifest fixture, and each pass ends by dismissing
// everything there.
TEST(TypedSheets, EscapeLeavesTheSheetUpWithItsText) {
    ApplyFakeFixture f;
    ShellCluster cluster;
    AppState appState{cluster.env()};
    AIGenerateFixture tool;
    // Setting the provider list waits for detection to end, so the two cannot overlap.
    ASSERT_TRUE(waitUntil([&] { return !appState.isDetectingAIProviders(); }));
    appState.setAIProviders({AIProviderConfig{"claude", true, tool.tool, {}}});

    const struct {
        const char* name;
        std::function<QWidget*()> present;       // the sheet, presented
        std::function<QWidget*(QWidget*)> field; // where the user types in it
        std::function<QString(QWidget*)> text;
    } cases[] = {
        {"apply manifest", [&]() -> QWidget* { return f.present(); },
         [](QWidget* sheet) -> QWidget* { return static_cast<ApplyManifestSheet*>(sheet)->editor(); },
         [](QWidget* sheet) { return static_cast<ApplyManifestSheet*>(sheet)->editor()->exactText(); }},
        {"AI generation",
         [&]() -> QWidget* {
             auto* sheet = new AIGenerateSheet(appState, [](const QString&) {});
             f.host->present(sheet);
             return sheet;
         },
         [](QWidget* sheet) -> QWidget* { return sheet->findChild<QLineEdit*>(); },
         [](QWidget* sheet) { return sheet->findChild<QLineEdit*>()->text(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* sheet = c.present();
        QWidget* field = c.field(sheet);
        ASSERT_NE(field, nullptr);
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("kind: ConfigMap"));
        // Proves that the keys reached the field; otherwise the comparison after Escape would say
        // nothing.
        ASSERT_EQ(c.text(sheet), QStringLiteral("kind: ConfigMap"));
        QTest::keyClick(field, Qt::Key_Escape);
        // Runs pending events, so that a close queued by the key press would happen before the
        // checks.
        QCoreApplication::processEvents();
        EXPECT_TRUE(f.host->isPresenting(sheet));
        EXPECT_EQ(c.text(sheet), QStringLiteral("kind: ConfigMap"));
        f.host->dismissAll();
    }
}
