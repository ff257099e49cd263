#include "ui-kit/Sheet.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace tolvik {
namespace {

class HintedSheet final : public QWidget {
public:
    explicit HintedSheet(QSize hint) : m_hint(hint) {}
    QSize sizeHint() const override { return m_hint; }
    QSize minimumSizeHint() const override { return {50, 50}; }

private:
    QSize m_hint;
};

QWidget* makeSheet(QSize hint) {
    auto* sheet = new HintedSheet(hint);
    auto* layout = new QVBoxLayout(sheet);
    layout->addWidget(new QLineEdit(sheet));
    return sheet;
}

struct SheetHostTest : ::testing::Test {
    QWidget window;
    QPushButton* beneath = new QPushButton(QStringLiteral("beneath"), &window);
    SheetHost* host = new SheetHost(&window);
    void SetUp() override {
        window.resize(1000, 700);
        beneath->setGeometry(10, 10, 120, 30);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

TEST_F(SheetHostTest, PresentedSheetIsCentredClampedAndTakesTheClicksBeneath) {
    QPointer<QWidget> sheet = makeSheet({400, 300});
    host->present(sheet);
    EXPECT_TRUE(host->isVisible());
    EXPECT_EQ(sheet->geometry().center(), window.rect().center());
    EXPECT_TRUE(sheet->isAncestorOf(QApplication::focusWidget()));

    QSignalSpy clicked(beneath, &QPushButton::clicked);
    QTest::mouseClick(&window, Qt::LeftButton, {}, beneath->geometry().center());
    EXPECT_EQ(clicked.count(), 0);

    // A window smaller than the sheet keeps the sheet inside its margins.
    window.resize(300, 250);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.rect().contains(sheet->geometry()));
}

TEST_F(SheetHostTest, EscapeDismissesOnlyTheTopSheetAndDeletesItLater) {
    QPointer<QWidget> first = makeSheet({300, 200});
    QPointer<QWidget> second = makeSheet({200, 100});
    host->present(first);
    host->present(second);
    QSignalSpy dismissed(host, &SheetHost::dismissed);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_EQ(dismissed.count(), 1);
    EXPECT_EQ(dismissed.at(0).at(0).value<QWidget*>(), second.data());
    EXPECT_EQ(host->topSheet(), first.data());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(second.isNull());
    EXPECT_TRUE(host->isVisible());
}

// A sheet dismissed in the same turn as its window closes is deleted with the host.
TEST(SheetHostLifetime, AHostGoesWithASheetDismissedButNotYetDeleted) {
    auto window = std::make_unique<QWidget>();
    auto* host = new SheetHost(window.get());
    QPointer<QWidget> sheet = makeSheet({200, 100});
    host->present(sheet);
    host->dismiss(sheet);
    window.reset();
    EXPECT_TRUE(sheet.isNull());
}

TEST_F(SheetHostTest, DismissingALowerSheetTakesTheOnesAboveWithItAndHidesTheLayer) {
    QPointer<QWidget> first = makeSheet({300, 200});
    QPointer<QWidget> second = makeSheet({200, 100});
    host->present(first);
    host->present(second);
    host->dismiss(first);
    EXPECT_EQ(host->count(), 0);
    EXPECT_FALSE(host->isVisible());
    EXPECT_EQ(SheetHost::of(beneath), host);
}

TEST_F(SheetHostTest, HostGoesBeforeADismissedSheetIsDeleted) {
    // A window closed in the same turn as a sheet's dismissal: the sheet, waiting for its
    // deferred delete, dies with the host and must not reach back into it.
    QPointer<QWidget> kept = makeSheet({300, 200});
    QPointer<QWidget> dismissed = makeSheet({200, 100});
    host->present(kept);
    host->present(dismissed);
    host->dismiss(dismissed);
    delete host;
    EXPECT_TRUE(kept.isNull());
    EXPECT_TRUE(dismissed.isNull());
}

TEST_F(SheetHostTest, OverlaysKeptAboveStayOverANewSheet) {
    auto* overlay = new QWidget(&window);
    overlay->setGeometry(0, 600, 1000, 100);
    overlay->show();
    host->keepAbove(overlay);
    host->present(makeSheet({300, 200}));
    const QList<QObject*> order = window.children();
    EXPECT_GT(order.indexOf(overlay), order.indexOf(host));
}

TEST(PopoverPlacement, OpensBelowAboveOrInsideTheScreen) {
    const QRect screen(0, 0, 1000, 800);
    struct Case { QRect anchor; QSize size; QPoint expected; };
    const Case cases[] = {
        {{100, 100, 80, 30}, {200, 150}, {100, 136}},  // below, left edges aligned
        {{100, 700, 80, 30}, {200, 150}, {100, 544}},  // no room below: above
        {{950, 100, 40, 30}, {200, 150}, {800, 136}},  // kept inside the right edge
        {{100, 400, 80, 30}, {200, 900}, {100, 0}},    // taller than the screen: from the top
    };
    for (const Case& c : cases) EXPECT_EQ(Popover::placement(c.anchor, c.size, screen), c.expected) << c.anchor.y();
}

TEST(PopoverLifetime, ClosingDeletesItUnlessKept) {
    QWidget anchor;
    anchor.resize(100, 30);
    anchor.show();
    QPointer<Popover> pop = new Popover;
    pop->resize(100, 100);
    QSignalSpy closed(pop.data(), &Popover::closed);
    pop->showBelow(&anchor);
    pop->close();
    EXPECT_EQ(closed.count(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(pop.isNull());

    QPointer<Popover> kept = new Popover;
    kept->setDeleteOnClose(false);
    kept->showBelow(&anchor);
    kept->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(kept.isNull());
    delete kept;

    QPointer<Popover> neverShown = new Popover;
    (void)new QLabel("content", neverShown);
    neverShown->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(neverShown.isNull()) << "closed without ever being shown, it goes all the same";

    QPointer<Popover> keptHidden = new Popover;
    keptHidden->setDeleteOnClose(false);
    keptHidden->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(keptHidden.isNull());
    delete keptHidden;
}

} // namespace
} // namespace tolvik
