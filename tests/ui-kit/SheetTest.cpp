#include "ui-kit/Sheet.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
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
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, beneath->geometry().center());
    EXPECT_EQ(clicked.count(), 0);

    // A window smaller than the sheet keeps the sheet inside its margins.
    window.resize(300, 250);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.rect().contains(sheet->geometry()));
}

// A sheet of a fixed size (the apply sheet's 640 by 620) in the smallest window (980 by
// 640) stays whole inside it: the margin gives way, not the window's edge.
TEST_F(SheetHostTest, AFixedSizeSheetTallerThanTheMarginsAllowStaysInsideTheWindow) {
    for (const QSize window_ : {QSize(980, 640), QSize(1360, 860)}) {
        window.resize(window_);
        QCoreApplication::processEvents();
        auto* sheet = new QWidget;
        sheet->setFixedSize(640, 620);
        host->present(sheet);
        EXPECT_TRUE(window.rect().contains(sheet->geometry())) << window_.width() << "x" << window_.height();
        EXPECT_EQ(sheet->geometry().center().y(), window.rect().center().y());
        host->dismiss(sheet);
    }
}

// A sheet presented over another (a confirmation over the apply sheet) dims the one
// beneath and shows on its own panel, and the one beneath takes no clicks meanwhile.
TEST_F(SheetHostTest, AStackedSheetDimsTheOneBeneathAndKeepsItsClicks) {
    auto* lower = new QWidget;
    lower->setFixedSize(600, 500);
    lower->setAutoFillBackground(true);
    QPalette pal = lower->palette();
    pal.setColor(QPalette::Window, QColor(200, 200, 200));
    lower->setPalette(pal);
    auto* lowerButton = new QPushButton(QStringLiteral("beneath"), lower);
    lowerButton->setGeometry(10, 10, 100, 30);
    host->present(lower);
    QCoreApplication::processEvents();
    const QPoint probe = lower->geometry().topLeft() + QPoint(300, 480);
    const int alone = window.grab().toImage().pixelColor(probe).lightness();

    auto* top = new QWidget;
    top->setFixedSize(300, 120);
    top->setAttribute(Qt::WA_TranslucentBackground);
    host->present(top);
    QCoreApplication::processEvents();
    const QImage stacked = window.grab().toImage();
    EXPECT_LT(stacked.pixelColor(probe).lightness(), alone - 40) << "the lower sheet is dimmed";
    const QColor panel = stacked.pixelColor(top->geometry().center());
    EXPECT_LT(panel.lightness(), 60) << "the top sheet shows on its dark panel, not on the sheet beneath";

    QSignalSpy clicked(lowerButton, &QPushButton::clicked);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, lowerButton->mapTo(&window, lowerButton->rect().center()));
    EXPECT_EQ(clicked.count(), 0);
    host->dismiss(top);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.grab().toImage().pixelColor(probe).lightness(), alone) << "undimmed once it is alone again";
}

// A see-through sheet (as the kit's aurora sheets are in parts) whose content is bright,
// with a footer button at its lower right.
class SeeThroughSheet final : public QWidget {
public:
    SeeThroughSheet(QSize size, bool bright) : m_bright(bright) {
        setFixedSize(size);
        setAttribute(Qt::WA_TranslucentBackground);
        button = new QPushButton(QStringLiteral("Apply"), this);
        button->setGeometry(size.width() - 120, size.height() - 50, 100, 30);
        field = new QLineEdit(this);
        field->setGeometry(20, 20, 200, 30);
    }
    QPushButton* button;
    QLineEdit* field;

protected:
    void paintEvent(QPaintEvent*) override {
        if (!m_bright) return;
        QPainter p(this);
        p.fillRect(rect().adjusted(0, 60, 0, -60), Qt::white);
    }

private:
    bool m_bright;
};

// Three sheets stacked (the apply sheet, the AI sheet of its size over it, the smaller
// approval sheet on top): each lies on its own opaque panel, so the bright bottom sheet
// shows neither through the middle one nor through the top one, and only the top sheet's
// controls answer the pointer and Tab.
TEST_F(SheetHostTest, InAStackOnlyTheTopSheetShowsOnItsPanelAndAnswers) {
    auto* bottom = new SeeThroughSheet({640, 620}, true);
    auto* middle = new SeeThroughSheet({640, 620}, false);
    auto* top = new SeeThroughSheet({560, 420}, false);
    host->present(bottom);
    host->present(middle);
    QCoreApplication::processEvents();
    const QPoint besideTop = bottom->geometry().topLeft() + QPoint(20, 80); // under the middle sheet, off the top one
    const QPoint underTop = window.rect().center();
    EXPECT_LT(window.grab().toImage().pixelColor(besideTop).lightness(), 60) << "the middle sheet hides the bottom one";

    host->present(top);
    QCoreApplication::processEvents();
    const QImage stacked = window.grab().toImage();
    for (const QPoint probe : {besideTop, underTop}) {
        EXPECT_LT(stacked.pixelColor(probe).lightness(), 60) << "nothing bright beneath shows at " << probe.x() << "," << probe.y();
    }
    // Not a pixel of the bottom sheet, its "Apply" included, shows inside the middle one.
    bottom->button->setText(QStringLiteral("Cancel"));
    bottom->field->setText(QStringLiteral("changed beneath"));
    QCoreApplication::processEvents();
    EXPECT_EQ(window.grab().toImage().copy(middle->geometry()), stacked.copy(middle->geometry()));

    QSignalSpy bottomClicked(bottom->button, &QPushButton::clicked);
    QSignalSpy middleClicked(middle->button, &QPushButton::clicked);
    QSignalSpy topClicked(top->button, &QPushButton::clicked);
    for (QPushButton* lower : {bottom->button, middle->button, top->button}) {
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, lower->mapTo(&window, lower->rect().center()));
    }
    EXPECT_EQ(bottomClicked.count(), 0);
    EXPECT_EQ(middleClicked.count(), 0);
    EXPECT_EQ(topClicked.count(), 1);

    top->field->setFocus();
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), i % 2 ? Qt::Key_Tab : Qt::Key_Backtab, i % 2 ? Qt::NoModifier : Qt::ShiftModifier);
        EXPECT_TRUE(top->isAncestorOf(QApplication::focusWidget())) << "Tab stays inside the top sheet, step " << i;
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(top->isAncestorOf(QApplication::focusWidget()));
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

// A sheet marked to stay on Escape (it holds what the user typed) leaves only when asked;
// a sheet above it still goes on Escape.
TEST_F(SheetHostTest, EscapeLeavesASheetThatStaysOnEscape) {
    QPointer<QWidget> typed = makeSheet({300, 200});
    typed->setProperty(SheetHost::staysOnEscapeProperty, true);
    QPointer<QWidget> above = makeSheet({200, 100});
    host->present(typed);
    host->present(above);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(host->isPresenting(above));
    QTest::keyClick(typed->findChild<QLineEdit*>(), Qt::Key_Escape);
    EXPECT_TRUE(host->isPresenting(typed));
    EXPECT_EQ(host->topSheet(), typed.data());
    host->dismiss(typed);
    EXPECT_EQ(host->count(), 0);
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

TEST(PopoverPlacement, OpensBelowAboveOrInsideTheArea) {
    const QRect area(0, 0, 1000, 800);
    struct Case { QRect anchor; QSize size; QPoint expected; };
    const Case cases[] = {
        {{100, 100, 80, 30}, {200, 150}, {100, 136}},  // below, left edges aligned
        {{100, 700, 80, 30}, {200, 150}, {100, 544}},  // no room below: above
        {{950, 100, 40, 30}, {200, 150}, {790, 136}},  // no room on the right: right edges aligned
        {{990, 100, 40, 30}, {200, 150}, {800, 136}},  // anchor past the edge: shifted inside
        {{100, 400, 80, 30}, {200, 900}, {100, 0}},    // taller than the area: from the top
    };
    for (const Case& c : cases) EXPECT_EQ(Popover::placement(c.anchor, c.size, area), c.expected) << c.anchor.x() << "," << c.anchor.y();
}

// Popovers of the detail pane's sizes (port forward 298 wide, file copy 308, scale 252),
// opened from controls near every edge of a window at both window sizes, stay inside it.
TEST(PopoverPlacement, StaysInsideTheWindowFromAnyEdgeAtBothSizes) {
    const QSize sizes[] = {{1360, 860}, {980, 640}};
    const QSize popovers[] = {{298, 240}, {308, 230}, {252, 150}};
    for (const QSize& window : sizes) {
        const QRect area(QPoint(40, 30), window);  // a window somewhere on the desktop
        const QRect anchors[] = {
            {area.left() + 4, area.top() + 4, 28, 28},         // top-left corner
            {area.right() - 31, area.top() + 4, 28, 28},       // top-right corner
            {area.right() - 31, area.bottom() - 31, 28, 28},   // bottom-right corner
            {area.left() + 4, area.bottom() - 31, 28, 28},     // bottom-left corner
            {area.center().x(), area.bottom() - 60, 28, 28},   // low in the middle
            {area.right() - 120, area.center().y(), 28, 28},   // right of centre
        };
        for (const QSize& size : popovers) {
            for (const QRect& anchor : anchors) {
                const QRect placed(Popover::placement(anchor, size, area), size);
                EXPECT_TRUE(area.contains(placed)) << window.width() << " anchor " << anchor.x() << "," << anchor.y()
                                                   << " placed " << placed.x() << "," << placed.y();
                // It never covers its anchor: it opens below or above it.
                EXPECT_FALSE(placed.intersects(anchor)) << anchor.x() << "," << anchor.y();
            }
        }
    }
}

TEST(PopoverPlacement, TheAreaIsTheAnchorsWindow) {
    QWidget window;
    window.setGeometry(20, 20, 600, 400);
    auto* control = new QPushButton(QStringLiteral("x"), &window);
    control->setGeometry(560, 10, 30, 24);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect windowRect(window.mapToGlobal(QPoint(0, 0)), window.size());
    const QRect area = Popover::areaFor(control);
    EXPECT_TRUE(windowRect.contains(area));
    EXPECT_GT(area.width(), windowRect.width() - 40);

    Popover popover(&window);
    popover.setDeleteOnClose(false);
    popover.setFixedSize(280, 160);
    popover.showBelow(control);
    EXPECT_TRUE(windowRect.contains(popover.geometry())) << popover.x() << "," << popover.y();
    popover.close();
}

TEST(PopoverPlacement, AMenuOpenedNearTheWindowsCornerFlipsInsideIt) {
    QWidget window;
    window.setGeometry(20, 20, 600, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect windowRect(window.mapToGlobal(QPoint(0, 0)), window.size());
    QMenu menu(&window);
    for (const char* title : {"Forward Ports…", "Copy Files…", "Restart", "Edit YAML…", "Delete…", "Copy Name"})
        menu.addAction(QString::fromUtf8(title));
    popupInside(&menu, windowRect.bottomRight() - QPoint(5, 5), &window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    EXPECT_TRUE(windowRect.contains(menu.geometry())) << menu.x() << "," << menu.y();
    EXPECT_LT(menu.geometry().right(), windowRect.right() - 5) << "opened to the left of the pointer";
    menu.close();
}

// Qt's own tooltip window, shown for a help event at `pointer` (in `widget`'s coordinates).
QWidget* shownTooltip(QWidget* widget, const QPoint& pointer) {
    QHelpEvent help(QEvent::ToolTip, pointer, widget->mapToGlobal(pointer));
    QApplication::sendEvent(widget, &help);
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->inherits("QTipLabel") && top->isVisible()) return top;
    return nullptr;
}

TEST(TooltipPlacement, ATipOpensInsideTheWindowOfItsWidgetAndWhereQtPutsItWhenThatIsInside) {
    keepTooltipsInside(*qApp);
    // A window inside the screen with room to its right and below, where Qt alone would
    // let a tip hang over the window's edge.
    QWidget window;
    window.setGeometry(20, 20, 460, 300);
    auto* control = new QPushButton(QStringLiteral("x"), &window);
    control->setGeometry(0, 0, 460, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect windowRect(window.mapToGlobal(QPoint(0, 0)), window.size());

    struct Case {
        QPoint pointer;  // in the window
        bool movedByUs;
        bool besidePointer; // flipped to the pointer's left or above it
    };
    const Case cases[] = {{{20, 20}, false, false}, {{440, 20}, true, true}, {{20, 290}, true, true}, {{445, 292}, true, false}};
    for (int i = 0; i < 4; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(testing::Message() << c.pointer.x() << "," << c.pointer.y());
        // Another text each time: Qt leaves a shown tip with the same text where it is.
        control->setToolTip(QStringLiteral("Copy as apply-ready YAML (%1)").arg(i));
        QWidget* tip = shownTooltip(control, c.pointer);
        ASSERT_NE(tip, nullptr);
        EXPECT_TRUE(windowRect.contains(tip->geometry())) << tip->x() << "," << tip->y() << " " << tip->width();
        const QPoint qtSpot = control->mapToGlobal(c.pointer) + QPoint(2, 16);
        if (c.movedByUs) {
            EXPECT_NE(tip->pos(), qtSpot);
            if (c.besidePointer) {
                EXPECT_FALSE(tip->geometry().contains(control->mapToGlobal(c.pointer)));
            }
        } else {
            EXPECT_EQ(tip->pos(), qtSpot);
        }
    }
    QToolTip::hideText();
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
