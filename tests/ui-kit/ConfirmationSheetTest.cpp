// The kit's confirmation: a sheet of the window that answers once, by its buttons or keys.
#include "ui-kit/ConfirmationSheet.h"

#include "tests/support/ClusterTextCases.h"
#include "tests/support/PaintedText.h"
#include "ui-kit/Components.h"
#include "ui-kit/VisibleTextLabel.h"
#include "ui-kit/Sheet.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace tolvik {
namespace {

// Checks, through real mouse clicks and key events on a shown window, that a confirmation sheet
// displays its text, sits inside the window and answers. The fixture shows a window with a pane in
// it; ask() presents a sheet over that pane, and a SheetHost found from the pane becomes the
// sheet's parent and shows or hides the backdrop. Tests watch the finished signal, whose bool is
// true for a confirm and false for a cancel. An answered sheet is deleted by a deferred delete, so
// tests that check this hold it in a QPointer and flush those deletes themselves.
struct ConfirmationSheetTest : ::testing::Test {
    QWidget window;
    // Owned by the window, which deletes it unless a test has deleted it first.
    QWidget* pane = new QWidget(&window);
    void SetUp() override {
        window.resize(980, 640);
        pane->setGeometry(600, 40, 360, 560);
        window.show();
        // A fatal failure in SetUp skips the test body, so no test sends keys or clicks to a
        // window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // The caller does not own the returned sheet: it is gone once it has been answered and
    // deferred deletes have run.
    ConfirmationSheet* ask(bool confirmIsDefault = false) {
        auto* sheet = new ConfirmationSheet(QStringLiteral("Delete web?"),
                                            QStringLiteral("This deletes the object from the cluster. There is no undo."),
                                            QStringLiteral("Delete"));
        sheet->setConfirmIsDefault(confirmIsDefault);
        sheet->present(pane);
        return sheet;
    }
};

// The title and the message quote names: every character shows in the order written, a
// hidden one as a mark in the mark colour, so that a name holding U+200B does not look like
// one holding the characters "⟨U+200B⟩".
TEST(ConfirmationSheetText, QuotedNamesShowMarked) {
    // Kept across all the cases, because the look of one title can only be judged against the
    // others after the loop.
    std::vector<std::pair<QString, QImage>> titles; // shown title, its picture
    for (const test::ClusterTextCase& c : test::clusterNameCases()) {
        SCOPED_TRACE(c.name);
        ConfirmationSheet sheet(QStringLiteral("Delete ") + c.text + QStringLiteral("?"),
                                QStringLiteral("Pods of ") + c.text + QStringLiteral(" stop."), QStringLiteral("Delete"));
        sheet.resize(sheet.sizeHint());
        EXPECT_EQ(sheet.title(), QStringLiteral("Delete ") + c.text + QStringLiteral("?"));
        const QStringList painted = test::withoutOwnOverrides(test::paintedTexts(&sheet));
        // Joining the painted pieces and dropping spaces makes the check independent of where the
        // text wraps or is split. The expected strings lose their spaces too: a name shown as
        // "web" is looked for as "Deleteweb?" and "Podsofwebstop.".
        const QString joined = painted.join(QString()).remove(QLatin1Char(' '));
        EXPECT_TRUE(joined.contains(QString(QStringLiteral("Delete") + c.shown + QStringLiteral("?")).remove(QLatin1Char(' '))))
            << joined.toStdString();
        EXPECT_TRUE(joined.contains(QString(QStringLiteral("Podsof") + c.shown + QStringLiteral("stop.")).remove(QLatin1Char(' '))))
            << joined.toStdString();
        for (const QString& text : painted) EXPECT_EQ(test::unmarkedHidden(text), "") << text.toStdString();
        // Takes the first label found as the title, so the title has to come before any other
        // VisibleTextLabel among the children. value(0) gives null on an empty list, which the
        // next check reports.
        auto* title = sheet.findChildren<VisibleTextLabel*>().value(0);
        ASSERT_NE(title, nullptr);
        titles.emplace_back(title->shownText(), test::pictureOf(title));
    }
    // The same shown characters, once a mark and once typed out, look different.
    int alike = 0;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        // Starting at i + 1 compares each pair once and no title with itself: three titles give
        // (0,1), (0,2) and (1,2).
        for (std::size_t j = i + 1; j < titles.size(); ++j) {
            if (titles[i].first != titles[j].first) continue;
            ++alike;
            EXPECT_NE(titles[i].second, titles[j].second) << titles[i].first.toStdString();
        }
    }
    // Without a pair that reads alike, the loop above would compare nothing and pass.
    EXPECT_GT(alike, 0) << "the cases hold a name that shows like another";
}

TEST_F(ConfirmationSheetTest, IsASheetOfTheWindowNotAWindowOfItsOwn) {
    // Taken while the fixture's window is already shown, so a sheet opening its own window would
    // raise the count by one.
    const QWidgetList before = QApplication::topLevelWidgets();
    QPointer<ConfirmationSheet> sheet = ask();
    EXPECT_FALSE(sheet->isWindow());
    EXPECT_EQ(sheet->window(), &window);
    SheetHost* host = SheetHost::of(pane);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(sheet->parentWidget(), host);
    EXPECT_TRUE(host->isVisible()) << "the dimmed backdrop is up";
    // geometry() is relative to the host, so this comparison relies on the host starting at the
    // window's top left corner.
    EXPECT_TRUE(window.rect().contains(sheet->geometry()));
    EXPECT_EQ(QApplication::topLevelWidgets().size(), before.size()) << "no new top-level window";
    EXPECT_EQ(sheet->confirmButton()->text(), "Delete");
    EXPECT_EQ(sheet->cancelButton()->text(), "Cancel");
    EXPECT_TRUE(sheet->isAncestorOf(QApplication::focusWidget()));
    // A cast to a reference throws std::bad_cast if the button has another style, which fails the
    // test.
    const auto& red = dynamic_cast<const BorderedButtonStyle&>(sheet->confirmButton()->buttonStyle());
    EXPECT_EQ(red.tone(), BorderedButtonStyle::Tone::destructive);
}

// Each way of answering gives one outcome, once, and takes the sheet away.
TEST_F(ConfirmationSheetTest, EachWayOfAnsweringGivesItsOutcomeOnce) {
    struct Case {
        const char* name;
        bool confirmIsDefault;
        std::function<void(ConfirmationSheet*)> act;
        // Both the value finished must carry and whether the confirmed signal fires at all.
        bool confirmed;
    };
    // Two rows expect a cancel although confirm is the default, which shows that Escape and
    // cancel() do not follow the default button.
    const Case cases[] = {
        {"Cancel button", false, [](ConfirmationSheet* s) { QTest::mouseClick(s->cancelButton(), Qt::LeftButton); }, false},
        {"confirm button", false, [](ConfirmationSheet* s) { QTest::mouseClick(s->confirmButton(), Qt::LeftButton); }, true},
        {"Escape", false, [](ConfirmationSheet*) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }, false},
        {"Escape with the confirm default", true,
         [](ConfirmationSheet*) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }, false},
        {"Return presses Cancel, the default", false,
         [](ConfirmationSheet*) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); }, false},
        {"Return presses the confirm default", true,
         [](ConfirmationSheet*) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); }, true},
        {"Enter on the keypad", true,
         [](ConfirmationSheet*) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier); }, true},
        {"the host's dismissal", false, [](ConfirmationSheet* s) { SheetHost::of(s)->dismissAll(); }, false},
        {"cancel()", true, [](ConfirmationSheet* s) { s->cancel(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<ConfirmationSheet> sheet = ask(c.confirmIsDefault);
        ASSERT_TRUE(sheet->isAncestorOf(QApplication::focusWidget()));
        // Both spies must exist before the action, since the outcome is expected by the time the
        // action returns, with no event loop run in between.
        QSignalSpy confirmed(sheet.data(), &ConfirmationSheet::confirmed);
        QSignalSpy finished(sheet.data(), &ConfirmationSheet::finished);
        c.act(sheet);
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished.at(0).at(0).toBool(), c.confirmed);
        EXPECT_EQ(confirmed.count(), c.confirmed ? 1 : 0);
        EXPECT_FALSE(sheet && sheet->isVisible());
        // A second answer changes nothing.
        if (sheet) sheet->confirm();
        // The second answer is a confirm in every row, so after a cancel it is the opposite answer
        // and would show up as another signal.
        EXPECT_EQ(finished.count(), 1);
        // No event loop runs here to carry out a deferred delete, so it is delivered by hand; the
        // null receiver means every object's.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(sheet.isNull()) << "deleted once off screen";
        EXPECT_FALSE(SheetHost::of(pane)->isVisible()) << "the backdrop goes with the last sheet";
    }
}

TEST_F(ConfirmationSheetTest, StacksOverASheetAndLeavesWithIt) {
    SheetHost* host = new SheetHost(&window);
    auto* beneath = new QWidget;
    beneath->setMinimumSize(400, 300);
    host->present(beneath);
    auto* sheet = new ConfirmationSheet(QStringLiteral("Apply 2 object(s) to kind-dev?"), QString(),
                                        QStringLiteral("Apply"));
    QSignalSpy finished(sheet, &ConfirmationSheet::finished);
    // Presented over the lower sheet rather than the pane, it must join the host that already
    // holds that sheet, giving a count of 2.
    sheet->present(beneath);
    EXPECT_EQ(host->topSheet(), sheet);
    EXPECT_EQ(host->count(), 2);
    // Only the lower sheet is dismissed, yet the confirmation above it must answer too, as a
    // cancel.
    host->dismiss(beneath);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_FALSE(finished.at(0).at(0).toBool());
}

TEST_F(ConfirmationSheetTest, AnswersCancelWhenWhatItWasAskedOverGoes) {
    QPointer<ConfirmationSheet> sheet = ask();
    QSignalSpy finished(sheet.data(), &ConfirmationSheet::finished);
    // The sheet is a child of the host, not of the pane, so it is not destroyed along with the
    // pane and has to answer instead.
    delete pane;
    pane = nullptr;
    ASSERT_EQ(finished.count(), 1);
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheet.isNull());
}

TEST_F(ConfirmationSheetTest, LongTextsWrapInsideTheSmallWindow) {
    auto* sheet = new ConfirmationSheet(
        QStringLiteral("Drain a-node-with-a-rather-long-name-in-the-eu-west-zone?"),
        QStringLiteral("Cordons the node and evicts its pods. DaemonSet and mirror pods are left in place; "
                       "workloads reschedule onto other nodes."),
        QStringLiteral("Drain"));
    sheet->present(pane);
    // Lets pending layout work finish before sizes and positions are read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.rect().contains(sheet->geometry()));
    EXPECT_LE(sheet->width(), ConfirmationSheet::sheetWidth);
    EXPECT_TRUE(sheet->rect().contains(sheet->confirmButton()->geometry()));
    sheet->cancel();
}

} // namespace
} // namespace tolvik
