// The object list driven offscreen with QTest over a session on an in-memory cluster:
// selection by clicks and by identity, the row menu's requests and confirmations, the
// drain target, the toolbar, header, empty, loading and failure states, and a language
// switch. (ObjectListSimTest drives it against the local API server.)
#include "app/objectlist/ObjectListView.h"

#include "app/objectlist/ObjectListColumns.h"
#include "app/objectlist/ObjectRowDelegate.h"

#include "app/objectlist/ObjectListHeader.h"
#include "app/objectlist/ObjectListModel.h"
#include "app/objectlist/ObjectListSkeleton.h"
#include "app/objectlist/ObjectListToolbar.h"
#include "app/objectlist/ObjectRowsView.h"
#include "kube/core/l10n/L10n.h"
#include "tests/app/state/FakeClusterApi.h"
#include "tests/app/objectlist/ObjectListDriver.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/ManualClock.h"
#include "tests/support/ManualKitClock.h"
#include "tests/support/PaintProbe.h"
#include "tests/support/Pointer.h"
#include "tests/support/PulseStep.h"
#include "tests/support/RunTask.h"
#include "ui-kit/Components.h"
#include "ui-kit/DarkLook.h"
#include "ui-kit/DotPulse.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/Motion.h"
#include "ui-kit/Ticker.h"
#include "ui-kit/Underlay.h"
#include "ui-kit/Toast.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPaintEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::test;
using ET = WatchEvent::EventType;

namespace {

const ResourceRef kPodsRef = ResourceKinds::ref(ResourceKind::pods);
const ResourceRef kNodesRef = ResourceKinds::ref(ResourceKind::nodes);
const std::string kPods = kPodsRef.id();
const std::string kNodes = kNodesRef.id();

struct Fixture {
    std::shared_ptr<FakeClusterApi> api = std::make_shared<FakeClusterApi>();
    AuthResolver auth;
    std::unique_ptr<ClusterSession> session;
    ToastCenter toasts;
    std::unique_ptr<ObjectListView> view;

    // The session's sleeps (the metrics poll) run on `clock`.
    explicit Fixture(std::shared_ptr<Clock> clock = Clock::system()) {
        api->objects[kPods] = {pod("shop", "api"), pod("shop", "cart"), pod("kube-system", "dns"), pod("shop", "web")};
        api->objects[kNodes] = {node("node-a", true),
                                object(R"({"metadata":{"uid":"node-b","name":"node-b"},"spec":{"unschedulable":true},)"
                                       R"("status":{"conditions":[{"type":"Ready","status":"True"}]}})")};
        ResolvedContext context;
        context.name = "fake";
        api->objects[ResourceKinds::ref(ResourceKind::namespaces).id()] = {
            object(R"({"metadata":{"uid":"ns-shop","name":"shop"}})"),
            object(R"({"metadata":{"uid":"ns-kube","name":"kube-system"}})")};
        session = std::make_unique<ClusterSession>(context, auth, factoryOf(api), std::move(clock));
        session->loadNamespaces();
        EXPECT_TRUE(waitUntil([&] { return session->namespaces().size() == 2; }));
    }
    void open(const ResourceRef& ref = kPodsRef) {
        session->select(ref);
        EXPECT_TRUE(waitUntil([&] { return !session->isLoading() && api->watchOf(ref.id()) != nullptr; }));
        view = std::make_unique<ObjectListView>(*session, toasts);
        view->resize(900, 520);
        view->show();
        settle();
    }
    ObjectRowsView& rows() const { return *view->rows(); }
    ObjectListDriver driver() const { return {*view}; }
    int rowOf(const std::string& name) const { return driver().rowOf(name); }
    QPoint centreOf(const std::string& name) const { return driver().centreOf(name); }
    void click(const std::string& name) const { driver().click(name); }
    QMenu* openMenu(const std::string& name) const { return driver().openMenu(name); }
    std::optional<std::string> shownSelection() const {
        const QModelIndexList selected = rows().selectionModel()->selectedIndexes();
        if (selected.isEmpty()) return std::nullopt;
        return std::string(view->model().objectAt(selected.first().row())->name());
    }
};

QStringList menuTitles(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("---") : a->text());
    return out;
}

void trigger(QMenu* menu, const QString& title) { choose(menu, title); }

} // namespace

TEST(ObjectListView, SelectionFollowsClicksAndSurvivesListChangesByIdentity) {
    Fixture f;
    f.open();
    ASSERT_EQ(f.view->content(), ListContent::rows);
    ASSERT_EQ(f.view->model().rowCount(), 4);
    QSignalSpy writes(f.session.get(), &ClusterSession::selectedObjectIDChanged);

    f.click("cart");
    EXPECT_EQ(f.session->selectedObjectID(), std::optional<std::string>("shop-cart"));
    EXPECT_TRUE(f.session->detailOpen());
    ASSERT_EQ(writes.size(), 1);

    // Rows inserted above, changed, re-sorted: the same object stays selected and the
    // list writes nothing back.
    f.api->push(kPods, ET::added, pod("shop", "aaa"));
    f.api->push(kPods, ET::modified, pod("shop", "cart", "CrashLoopBackOff"));
    EXPECT_EQ(f.shownSelection(), std::optional<std::string>("cart"));
    f.view->toggleSort(SortColumn::name); // name descending
    EXPECT_EQ(f.session->sort(), (ObjectSortOrder{SortColumn::name, false}));
    EXPECT_EQ(f.shownSelection(), std::optional<std::string>("cart"));
    EXPECT_EQ(writes.size(), 1);

    // The filter hides the selected row without touching the session's selection.
    f.view->toolbar()->filterField()->setText(QStringLiteral("WEB"));
    EXPECT_EQ(f.view->model().rowCount(), 1);
    EXPECT_EQ(f.shownSelection(), std::nullopt);
    EXPECT_EQ(f.session->selectedObjectID(), std::optional<std::string>("shop-cart"));
    f.view->toolbar()->filterField()->setText({});
    EXPECT_EQ(f.shownSelection(), std::optional<std::string>("cart"));
    EXPECT_EQ(writes.size(), 1);

    // The session's own changes show; the session clears a deleted selection.
    f.session->setSelectedObjectID(std::string("shop-web"));
    EXPECT_EQ(f.shownSelection(), std::optional<std::string>("web"));
    f.api->push(kPods, ET::deleted, pod("shop", "web"));
    EXPECT_EQ(f.session->selectedObjectID(), std::nullopt);
    EXPECT_EQ(f.shownSelection(), std::nullopt);

    // Keys choose as clicks do.
    f.click("api");
    QTest::keyClick(f.rows().viewport(), Qt::Key_Down);
    EXPECT_EQ(f.session->selectedObjectID(), f.session->objects()[std::size_t(f.rowOf("api") + 1)]->id());
}

// Rows that scroll under a pointer that stays: the hovered row (the one showing its ellipsis
// button) is the one now under the pointer.
TEST(ObjectListView, TheHoveredRowFollowsRowsScrolledUnderAStillPointer) {
    Fixture f;
    for (int i = 0; i < 60; ++i) f.api->objects[kPods].push_back(pod("shop", "pod-" + std::to_string(100 + i)));
    f.open();
    QWidget* viewport = f.rows().viewport();
    QScrollBar* bar = f.rows().verticalScrollBar();
    const int rowHeight = f.rows().visualRect(f.view->model().index(0)).height();
    ASSERT_GT(rowHeight, 0);
    const struct {
        const char* name;
        std::function<void()> move;
    } cases[] = {
        {"the wheel", [&] { turnWheel(viewport, -240); }},
        {"the scroll bar", [&] { bar->setValue(bar->value() + 3 * rowHeight); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bar->setValue(0);
        const QPoint point(viewport->width() / 2, 2 * rowHeight + rowHeight / 2);
        movePointer(viewport, point);
        const int before = f.rows().indexAt(point).row();
        ASSERT_EQ(f.rows().hoveredRow(), before);
        c.move();
        QCoreApplication::processEvents();
        const int after = f.rows().indexAt(point).row();
        ASSERT_NE(after, before);
        EXPECT_EQ(f.rows().hoveredRow(), after);
        EXPECT_TRUE(f.rows().showsMenuButton(after));
        EXPECT_FALSE(f.rows().showsMenuButton(before));
    }
    parkPointer();
}

// The pointer leaves the window and comes back with no move (Qt sends an Enter and no move
// after a popup closes, or when the pointer returns where it left): what it points at shows
// as hovered at once.
TEST(ObjectListView, APointerThatComesBackWithoutAMoveHoversWhatItPointsAt) {
    Fixture f;
    f.open();
    QWidget* viewport = f.rows().viewport();
    ObjectListHeader* header = f.view->header();
    const QPoint cart = f.centreOf("cart"), web = f.centreOf("web");
    const QPoint cell = header->cells().front().rect.center().toPoint();
    const QPoint gap(header->width() - 2, header->height() / 2); // right of every cell
    ASSERT_FALSE(header->cells().back().rect.contains(gap));
    const struct {
        const char* name;
        QWidget* left;   // where the pointer was before it left
        QPoint leftAt;
        QWidget* back;   // where it comes back
        QPoint backAt;
        std::function<bool()> shows;
    } cases[] = {
        {"the row it left", viewport, cart, viewport, cart,
         [&] { return f.rows().hoveredRow() == f.rowOf("cart") && f.rows().showsMenuButton(f.rowOf("cart")); }},
        {"another row (a menu closed over it)", viewport, cart, viewport, web,
         [&] { return f.rows().hoveredRow() == f.rowOf("web") && !f.rows().showsMenuButton(f.rowOf("cart")); }},
        {"a sort header cell", header, gap, header, cell, [&] { return header->cursor().shape() == Qt::PointingHandCursor; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        movePointer(c.left, c.leftAt);
        leaveAndComeBack(c.back, c.backAt);
        EXPECT_TRUE(c.shows());
        parkPointer();
    }
}

TEST(ObjectListView, RowMenuRequestsSelectThenEndInTheSession) {
    Fixture f;
    FakeDesktop desktop;
    f.open();
    f.click("api");
    // The ellipsis button shows on the hovered row only.
    const int cart = f.rowOf("cart");
    EXPECT_FALSE(f.rows().showsMenuButton(cart));
    QTest::mouseMove(f.rows().viewport(), f.centreOf("cart"));
    EXPECT_TRUE(f.rows().showsMenuButton(cart));
    EXPECT_FALSE(f.rows().showsMenuButton(f.rowOf("web")));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(f.rows().viewport(), &leave);
    EXPECT_FALSE(f.rows().showsMenuButton(cart));
    QMenu* menu = f.openMenu("cart");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menuTitles(menu), (QStringList{"Forward Ports\u2026", "Copy Files\u2026", "Restart", "Edit YAML\u2026", "---",
                                             "Delete\u2026", "Copy Name"}));
    EXPECT_EQ(f.session->selectedObjectID(), std::optional<std::string>("shop-api")) << "the button does not select";
    QSignalSpy requests(f.session.get(), &ClusterSession::requestedActionChanged);
    trigger(menu, QStringLiteral("Forward Ports\u2026"));
    EXPECT_EQ(f.session->selectedObjectID(), std::optional<std::string>("shop-cart"));
    EXPECT_TRUE(f.session->detailOpen());
    EXPECT_EQ(f.session->requestedAction(), std::optional<RequestedAction>(RequestedAction::forward));
    EXPECT_EQ(f.shownSelection(), std::optional<std::string>("cart"));

    const struct {
        const char* title;
        RequestedAction action;
    } requestItems[] = {{"Copy Files\u2026", RequestedAction::files}, {"Edit YAML\u2026", RequestedAction::edit}};
    for (const auto& item : requestItems) {
        f.session->setRequestedAction(std::nullopt); // as the detail pane does
        trigger(f.openMenu("web"), QString::fromUtf8(item.title));
        EXPECT_EQ(f.session->selectedObjectID(), std::optional<std::string>("shop-web"));
        EXPECT_EQ(f.session->requestedAction(), std::optional<RequestedAction>(item.action)) << item.title;
    }

    // The context menu offers the same items; Copy Name copies the bare name.
    QContextMenuEvent context(QContextMenuEvent::Mouse, f.centreOf("dns"), f.rows().viewport()->mapToGlobal(f.centreOf("dns")));
    QCoreApplication::sendEvent(f.rows().viewport(), &context);
    ASSERT_NE(f.view->rowMenu(), nullptr);
    EXPECT_EQ(menuTitles(f.view->rowMenu()).size(), 7);
    trigger(f.view->rowMenu(), QStringLiteral("Copy Name"));
    EXPECT_EQ(desktop.clipboard, QStringLiteral("dns"));
    EXPECT_FALSE(f.toasts.current().has_value()) << "copying shows no toast";
}

// The row menu in the app's look: the divider before Delete stands out from the panel and
// Delete's text is red (its icon was red before; now the words are too).
// ---- the dots' pulse and the rows' repaints

namespace {

const auto kFixedNow = std::chrono::sys_days(std::chrono::year(2026) / 12 / 1);

std::vector<K8sObject> manyPods(int n) {
    std::vector<K8sObject> pods;
    for (int i = 0; i < n; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "pod-%03d", i);
        pods.push_back(pod("shop", name, i % 3 == 1 ? "CrashLoopBackOff" : ""));
    }
    return pods;
}

// The viewport as the window shows it: every child painted over a transparent ground.
QImage rendered(QWidget* viewport) {
    QImage image(viewport->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    viewport->render(&image, {}, QRegion(viewport->rect()), QWidget::DrawChildren);
    return image;
}

// `before` with `region` cleared and painted again, as the window's backing store does.
QImage repainted(QWidget* viewport, QImage before, const QRegion& region) {
    {
        QPainter clear(&before);
        clear.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect& r : region) clear.fillRect(r, Qt::transparent);
    }
    // render() puts the region's top left corner at the offset given.
    viewport->render(&before, region.boundingRect().topLeft(), region, QWidget::DrawChildren);
    return before;
}

// The rows as a list made now over the same session, at the same size, paints them.
QImage freshRows(Fixture& f) {
    ObjectListView fresh(*f.session, f.toasts);
    fresh.setNow([] { return kFixedNow; });
    fresh.resize(f.view->size());
    fresh.show();
    settle();
    return rendered(fresh.rows()->viewport());
}

} // namespace

struct ObjectRowsPulse : KitClockFixture {};

namespace {

// The filter field's cursor blinks on real time, painting between the pulse's frames:
// it stays still while the returned guard lives.
auto stillCursorBlink() {
    const int flashTime = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);
    return qScopeGuard([flashTime] { QApplication::setCursorFlashTime(flashTime); });
}

} // namespace

// One pulse repaints one rect spanning every visible row's halo, clear of every text and
// of the rows out of sight; and what it repaints is what a whole paint gives there.
TEST_F(ObjectRowsPulse, RepaintsTheVisibleHalosAloneAndAsAWholePaintWould) {
    applyDarkLook(*qApp);
    Fixture f;
    f.api->objects[kPods] = manyPods(60);
    f.open();
    ObjectRowsView& rows = f.rows();
    QWidget* viewport = rows.viewport();
    f.click("pod-001"); // a selected row's highlight lies under its halo
    f.view->setNow([] { return kFixedNow; });
    QScrollBar* scroll = rows.verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0) << "the rows overflow the view";

    const struct {
        const char* name;
        int scrollTo;
    } positions[] = {{"top", 0}, {"a row cut at the top edge", 101}, {"bottom", scroll->maximum()}};
    for (const auto& at : positions) {
        SCOPED_TRACE(at.name);
        scroll->setValue(at.scrollTo);
        settle();
        const QRect pulse = rows.pulseRect();
        const QRect area = viewport->rect();
        int visible = 0;
        for (int row = 0; row < f.view->model().rowCount(); ++row) {
            const QRect rect = rows.visualRect(f.view->model().index(row));
            const RowCells cells = rowCells(QRectF(rect), f.session->showsRestarts(), f.session->showsUsage());
            // The halo: 15 px square about the dot's centre, 2.5 px into the status cell.
            const QRectF halo(cells.status.left() + 2.5 - 7.5, QRectF(rect).center().y() - 7.5, 15, 15);
            if (rect.intersects(area)) {
                ++visible;
                const QRect shown = halo.toAlignedRect() & area;
                EXPECT_TRUE(shown.isEmpty() || pulse.contains(shown)) << "row " << row;
            } else {
                EXPECT_FALSE(pulse.intersects(rect)) << "row " << row << " is out of sight";
            }
            for (const QRectF& text : {cells.name, cells.status.adjusted(11, 0, 0, 0), cells.restarts, cells.age})
                EXPECT_FALSE(pulse.intersects(text.toAlignedRect() & rect)) << "row " << row;
        }
        EXPECT_GT(visible, 5);
        EXPECT_LE(pulse.width(), 20) << "the halos and a pixel around them";
        // The rows' places are counted from the first row's: they are where the view lays
        // them out, and the visible ones are those crossing the viewport.
        int firstShown = -1, lastShown = -1;
        for (int row = 0; row < f.view->model().rowCount(); ++row) {
            const QRect laid = rows.visualRect(f.view->model().index(row));
            EXPECT_EQ(rows.rowRect(row), laid) << "row " << row;
            if (laid.intersects(area)) {
                if (firstShown < 0) firstShown = row;
                lastShown = row;
            }
        }
        EXPECT_EQ(rows.visibleRows(), std::make_pair(firstShown, lastShown));

        const QImage whole = rendered(viewport);
        EXPECT_EQ(repainted(viewport, whole, pulse), whole);
    }
}

// A pulse frame paints no widget beneath the rows and shows what a whole paint of the
// window shows at the same moment, whatever happened to the rows or the window before it.
TEST_F(ObjectRowsPulse, AFrameShowsWhatAWholePaintShows) {
    applyDarkLook(*qApp);
    clock().setReferenceSeconds(100 * M_PI); // the halos on their steepest slope
    GradientBackdrop window;                 // outlives the list put on it
    Fixture f;
    f.api->objects[kPods] = manyPods(60);
    f.open();
    f.view->setNow([] { return kFixedNow; });
    // Two of Qt's own timers run on real time and would paint between the frames: the
    // filter field's blinking cursor, and the scroll to a clicked row a double-click
    // interval after the click. Both are stilled, so that the frames alone paint.
    const auto stilled = stillCursorBlink();
    f.rows().setAutoScroll(false);
    window.resize(940, 560);
    f.view->setParent(&window);
    f.view->move(20, 20);
    f.view->show();
    window.show();
    settle();
    ObjectRowsView& rows = f.rows();
    QWidget* viewport = rows.viewport();
    const auto nextFrame = [&] {
        advanceToNextPulseStep(clock(), std::chrono::milliseconds(200)); // several ticks, one pass
        settle();
    };
    const auto wholePaint = [&] {
        window.repaint();
        return shownPixels(viewport);
    };

    const struct {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"as first shown", [] {}},
        {"a row hovered", [&] { QTest::mouseMove(viewport, f.centreOf("pod-002")); }},
        {"a row selected", [&] { f.click("pod-003"); }},
        {"scrolled", [&] { rows.verticalScrollBar()->setValue(101); }},
        {"a row's status changed", [&] {
             const auto before = f.view->model().objectAt(f.rowOf("pod-006"));
             f.api->push(kPods, ET::modified, pod("shop", "pod-006", "CrashLoopBackOff"));
             ASSERT_TRUE(waitUntil([&] { return f.view->model().objectAt(f.rowOf("pod-006")) != before; }));
         }},
        {"the language changed", [&] {
             L10n::setLanguage("es", "");
             QEvent change(QEvent::LanguageChange);
             QCoreApplication::sendEvent(f.view.get(), &change);
         }},
        {"a row added above the shown ones", [&] {
             const int before = f.view->model().rowCount();
             f.api->push(kPods, ET::added, pod("shop", "a-first", "CrashLoopBackOff"));
             ASSERT_TRUE(waitUntil([&] { return f.view->model().rowCount() == before + 1; }));
         }},
        {"the window resized", [&] { window.resize(900, 500); }},
        {"the list moved in the window", [&] { f.view->move(31, 27); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change(); // no pass between the change and the frame
        nextFrame();
        EXPECT_EQ(shownPixels(viewport), wholePaint()) << "the frame after the change";

        PaintLog beneath(&window), list(f.view.get());
        const int over = rows.underlay().passesOver();
        nextFrame();
        EXPECT_EQ(rows.underlay().passesOver(), over + 1);
        EXPECT_TRUE(beneath.regions.empty() && list.regions.empty()) << "nothing beneath the rows is painted";
        const QImage shown = shownPixels(viewport);
        EXPECT_EQ(shown, wholePaint());
    }
    L10n::setLanguage("en", "");
}

// The pulse runs while some row shows, and stops while none does: no rows, a hidden view,
// another page of the list; and while reduce motion is on, following it as it changes.
TEST_F(ObjectRowsPulse, RunsOnlyWhileSomeRowShows) {
    Fixture f;
    f.api->objects[kPods] = {};
    f.open();
    ObjectRowsView& rows = f.rows();
    EXPECT_EQ(f.view->content(), ListContent::empty);
    EXPECT_FALSE(rows.pulses());
    EXPECT_EQ(Ticker::shared().intervalMs(), 0) << "no timer runs";

    // A row appears: the pulse starts, and its ticks repaint that row's dot.
    f.api->push(kPods, ET::added, pod("shop", "api"));
    ASSERT_TRUE(waitUntil([&] { return f.view->model().rowCount() == 1; }));
    settle();
    EXPECT_TRUE(rows.pulses());
    EXPECT_EQ(Ticker::shared().intervalMs(), 67) << "15 frames a second";
    PaintLog paints(rows.viewport());
    clock().advance(std::chrono::milliseconds(67));
    settle();
    ASSERT_FALSE(paints.regions.empty());
    EXPECT_EQ(paints.all(), QRegion(rows.pulseRect()));

    const struct {
        const char* name;
        std::function<void()> hide, show;
    } covers[] = {
        {"the view hidden", [&] { f.view->hide(); }, [&] { f.view->show(); }},
        {"the filter matches no row", [&] { f.view->setFilterText(QStringLiteral("zz")); },
         [&] { f.view->setFilterText({}); }},
        {"the last row goes", [&] { f.api->push(kPods, ET::deleted, pod("shop", "api")); },
         [&] { f.api->push(kPods, ET::added, pod("shop", "api")); }},
        {"reduce motion turned on", [] { ReduceMotion::setEnabled(true); }, [] { ReduceMotion::setEnabled(false); }},
    };
    for (const auto& c : covers) {
        SCOPED_TRACE(c.name);
        c.hide();
        ASSERT_TRUE(waitUntil([&] { return !rows.pulses(); }));
        EXPECT_EQ(Ticker::shared().intervalMs(), 0);
        c.show();
        ASSERT_TRUE(waitUntil([&] { return rows.pulses(); }));
        EXPECT_EQ(Ticker::shared().intervalMs(), 67);
    }
}

// Over a period of the pulse the rows' dots and another dot of the window (a tab's) are
// painted in the same passes, one pass a frame, and only when the pulse has moved a step:
// about two thirds of the frames a tick of every 67 ms would paint, none of them a jump.
TEST_F(ObjectRowsPulse, TheRowsAndTheTabsDotShareEachFrameAndPaintOnlyAStepOfThePulse) {
    const auto stilled = stillCursorBlink();
    GradientBackdrop window;
    Fixture f;
    f.api->objects[kPods] = manyPods(30);
    f.open();
    window.resize(940, 600);
    f.view->setParent(&window);
    f.view->move(0, 40);
    auto* tabDot = new StatusDot(systemColor(SystemColor::green), 6, &window);
    tabDot->move(12, 12);
    f.view->show();
    window.show();
    settle();
    ObjectRowsView& rows = f.rows();
    ASSERT_TRUE(rows.pulses());

    struct PassCount : QObject {
        int passes = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::UpdateRequest) ++passes;
            return false;
        }
    } count;
    window.installEventFilter(&count);
    constexpr int kTicks = 47; // a period of π seconds
    int frames = 0;
    double shown = StatusDot::haloOpacity(clock().referenceSeconds()), largestJump = 0;
    for (int tick = 0; tick < kTicks; ++tick) {
        SCOPED_TRACE(tick);
        PaintLog dots(rows.viewport()), tab(tabDot);
        const int passes = count.passes;
        clock().advance(std::chrono::milliseconds(67));
        settle();
        EXPECT_EQ(dots.regions.empty(), tab.regions.empty()) << "both dots or neither";
        if (tab.regions.empty()) {
            EXPECT_EQ(count.passes, passes);
            continue;
        }
        EXPECT_EQ(count.passes, passes + 1) << "one pass for both";
        EXPECT_EQ(dots.all(), QRegion(rows.pulseRect()));
        ++frames;
        const double now = StatusDot::haloOpacity(clock().referenceSeconds());
        largestJump = std::max(largestJump, std::abs(now - std::exchange(shown, now)));
    }
    // 14 steps up and 14 down, and the first tick's frame: about 29 of the 47 ticks.
    EXPECT_GE(frames, 25);
    EXPECT_LE(frames, 32);
    EXPECT_LE(largestJump, 0.04) << "the halo moves by two steps at the most";
}

// With reduce motion on, the dots hold the middle of their pulse: no pulse runs, and the
// rows show the same at any time.
TEST_F(ObjectRowsPulse, ReduceMotionHoldsTheDotsStill) {
    applyDarkLook(*qApp);
    ReduceMotion::setEnabled(true);
    Fixture f;
    f.open();
    f.view->setNow([] { return kFixedNow; });
    ObjectRowsView& rows = f.rows();
    EXPECT_FALSE(rows.pulses());
    EXPECT_EQ(Ticker::shared().intervalMs(), 0) << "no timer runs";
    const QImage first = rendered(rows.viewport());
    for (const auto later : {std::chrono::milliseconds(400), std::chrono::milliseconds(1100)}) {
        clock().advance(later);
        settle();
        EXPECT_EQ(rendered(rows.viewport()), first) << later.count();
    }
    // What shows is the pulse at its middle, as the rows paint it without reduce motion.
    ReduceMotion::setEnabled(false);
    clock().setReferenceSeconds(100 * M_PI); // sin(2t) = 0: the halo at 0.35
    ASSERT_NEAR(StatusDot::haloOpacity(clock().referenceSeconds()), DotPulse::stillHaloOpacity, 1e-9);
    EXPECT_EQ(rendered(rows.viewport()), first);
}

// Rows keep their lines shaped; a row, its language or its width changing draws them anew,
// just as a fresh list does.
TEST_F(ObjectRowsPulse, KeptLinesFollowTheRowTheLanguageAndTheWidth) {
    applyDarkLook(*qApp);
    Fixture f;
    f.open();
    f.view->setNow([] { return kFixedNow; });
    // Settled before it is rendered, outside waitUntil only: its poll timer is due again
    // whenever a round of events outlasts it (a sanitized build on a loaded machine), so
    // settle() inside its condition would never find the loop idle.
    const auto paint = [&] {
        settle();
        return rendered(f.rows().viewport());
    };
    ASSERT_EQ(paint(), freshRows(f));

    const struct {
        const char* name;
        std::function<void()> change;
    } changes[] = {
        {"a row's status", [&] { f.api->push(kPods, ET::modified, pod("shop", "cart", "CrashLoopBackOff")); }},
        {"a row's name", [&] {
             f.api->push(kPods, ET::deleted, pod("shop", "web"));
             f.api->push(kPods, ET::added, pod("shop", "web-renamed-to-a-much-longer-name-than-before"));
         }},
        {"the language", [&] {
             L10n::setLanguage("es", "");
             QEvent change(QEvent::LanguageChange);
             QCoreApplication::sendEvent(f.view.get(), &change);
         }},
        {"the width", [&] { f.view->resize(700, 520); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        const QImage before = paint();
        c.change();
        ASSERT_TRUE(waitUntil([&] { return rendered(f.rows().viewport()) != before; }));
        EXPECT_EQ(paint(), freshRows(f));
    }
    L10n::setLanguage("en", "");
}

// A metrics reading repaints the visible rows whose figures changed, and they show the
// new figures; a reading that changes only rows out of sight repaints nothing.
TEST_F(ObjectRowsPulse, UsageRepaintsTheChangedVisibleRowsOnly) {
    applyDarkLook(*qApp);
    auto sessionClock = std::make_shared<ManualClock>();
    Fixture f(sessionClock);
    f.api->objects[kPods] = manyPods(60);
    std::vector<ResourceUsage> usage;
    for (int i = 0; i < 60; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "pod-%03d", i);
        usage.push_back({name, std::string("shop"), 0.1, 64 << 20});
    }
    f.api->podUsage = usage;
    f.open();
    ASSERT_TRUE(waitUntil([&] { return f.session->showsUsage(); }));
    settle();
    f.view->setNow([] { return kFixedNow; });
    ObjectRowsView& rows = f.rows();
    // The dots' pulse runs on the kit's hand-driven clock, which this test leaves still.
    const auto rowOf = [&](const char* name) { return f.rowOf(name); };
    ASSERT_TRUE(rows.visualRect(f.view->model().index(rowOf("pod-059"))).top() > rows.viewport()->height())
        << "the last rows are out of sight";

    const struct {
        const char* name;
        std::vector<const char*> changed;
        std::vector<const char*> repainted;
    } readings[] = {
        {"two visible rows", {"pod-002", "pod-005"}, {"pod-002", "pod-005"}},
        {"a visible and a hidden row", {"pod-003", "pod-058"}, {"pod-003"}},
        {"hidden rows only", {"pod-057", "pod-059"}, {}},
    };
    for (const auto& reading : readings) {
        SCOPED_TRACE(reading.name);
        for (const char* name : reading.changed)
            for (ResourceUsage& u : usage)
                if (u.name == name) u.cpuCores += 1;
        f.api->podUsage = usage;
        settle();
        PaintLog paints(rows.viewport());
        const std::size_t polls = sessionClock->sleeps().size();
        sessionClock->advance(std::chrono::seconds(15));
        ASSERT_TRUE(waitUntil([&] { return sessionClock->sleeps().size() == polls + 1; }));
        settle();
        QRegion expected;
        for (const char* name : reading.repainted)
            expected += rows.visualRect(f.view->model().index(rowOf(name)));
        EXPECT_EQ(paints.all(), expected);
    }
    // The figures shown are the new ones, as a fresh list shows them.
    EXPECT_EQ(rendered(f.rows().viewport()), freshRows(f));
}

TEST(ObjectListView, RowMenuShowsDeleteInRedAfterAVisibleDivider) {
    applyDarkLook(*qApp);
    Fixture f;
    f.open();
    QMenu* menu = f.openMenu("cart");
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QAction* divider = nullptr;
    QAction* del = nullptr;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) divider = a;
        if (a->text() == QStringLiteral("Delete\u2026")) del = a;
        if (a != del && !a->isSeparator()) {
            EXPECT_FALSE(isDestructive(a)) << a->text().toStdString();
        }
    }
    ASSERT_TRUE(divider && del);
    EXPECT_TRUE(isDestructive(del));
    const QImage image = menu->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const qreal dpr = image.devicePixelRatio();
    const auto pixels = [&](const QRect& r, const std::function<bool(const QColor&)>& test) {
        int n = 0;
        for (int y = int(r.top() * dpr); y < int((r.bottom() + 1) * dpr); ++y)
            for (int x = int(r.left() * dpr); x < int((r.right() + 1) * dpr); ++x)
                if (test(image.pixelColor(x, y))) ++n;
        return n;
    };
    // The text area of the Delete row, right of its icon.
    QRect text = menu->actionGeometry(del);
    text.setLeft(text.left() + 40);
    EXPECT_GT(pixels(text, [](const QColor& c) { return c.red() > 150 && c.red() > 2 * c.green(); }), 10);
    const QRect line = menu->actionGeometry(divider);
    EXPECT_GT(pixels(line, [](const QColor& c) { return c.alpha() > 200 && c.lightness() > 60; }), line.width() / 2);
    menu->close();
}

TEST(ObjectListView, RestartAndDeleteAskFirstThenDeleteWithTheirToasts) {
    Fixture f;
    f.open();
    trigger(f.openMenu("cart"), QStringLiteral("Restart"));
    ConfirmationSheet* box = f.view->alert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->title(), QStringLiteral("Restart cart?"));
    // "cart" has no controller: its restart says so.
    EXPECT_EQ(box->message(), QStringLiteral("This standalone pod has no controller \u2014 it will be gone for good."));
    EXPECT_FALSE(box->isWindow()) << "a sheet of the window, not a window of its own";
    EXPECT_EQ(box->window(), f.view->window());
    press(box, QStringLiteral("Cancel"));
    settle();
    EXPECT_TRUE(f.api->actions.empty());
    EXPECT_EQ(f.view->alert(), nullptr);

    trigger(f.openMenu("cart"), QStringLiteral("Restart"));
    press(f.view->alert(), QStringLiteral("Restart"));
    ASSERT_TRUE(waitUntil([&] { return f.toasts.current().has_value(); }));
    EXPECT_EQ(f.api->actions, (std::vector<std::string>{"delete pods shop/cart"}));
    EXPECT_EQ(f.toasts.current()->message, QStringLiteral("Restarted cart"));
    EXPECT_EQ(f.toasts.current()->kind, ToastCenter::Kind::success);

    trigger(f.openMenu("web"), QStringLiteral("Delete\u2026"));
    EXPECT_EQ(f.view->alert()->title(), QStringLiteral("Delete web?"));
    EXPECT_EQ(f.view->alert()->message(),
              QStringLiteral("This standalone pod has no controller \u2014 it will be gone for good."));
    press(f.view->alert(), QStringLiteral("Delete"));
    ASSERT_TRUE(waitUntil([&] { return f.api->actions.size() == 2 && f.toasts.current()->message == "Deleted web"; }));
    EXPECT_EQ(f.api->actions[1], "delete pods shop/web");
    // The watch, not the list, removes the row.
    EXPECT_NE(f.rowOf("web"), -1);

    // A list closed while its confirmation is open deletes nothing.
    trigger(f.openMenu("api"), QStringLiteral("Delete…"));
    ASSERT_NE(f.view->alert(), nullptr);
    f.view.reset();
    settle();
    EXPECT_EQ(f.api->actions.size(), 2u);
}

TEST(ObjectListView, NodesCordonAtOnceAndDrainEndsAtTheDrainTarget) {
    Fixture f;
    f.open(kNodesRef);
    EXPECT_FALSE(f.view->toolbar()->namespaceButton()->isVisible()) << "nodes are cluster-scoped";
    QMenu* menu = f.openMenu("node-a");
    EXPECT_EQ(menuTitles(menu), (QStringList{"Cordon", "Drain\u2026", "Edit YAML\u2026", "---", "Copy Name"}));
    trigger(menu, QStringLiteral("Cordon"));
    ASSERT_TRUE(waitUntil([&] { return f.toasts.current().has_value(); }));
    EXPECT_EQ(f.api->actions, (std::vector<std::string>{"cordon node-a"}));
    EXPECT_EQ(f.toasts.current()->message, QStringLiteral("Cordoned node-a"));
    EXPECT_EQ(f.view->alert(), nullptr) << "no confirmation";

    menu = f.openMenu("node-b");
    EXPECT_EQ(menuTitles(menu)[0], QStringLiteral("Uncordon"));
    trigger(menu, QStringLiteral("Uncordon"));
    ASSERT_TRUE(waitUntil([&] { return f.toasts.current()->message == "Uncordoned node-b"; }));
    EXPECT_EQ(f.api->actions.back(), "uncordon node-b");

    QSignalSpy drains(f.session.get(), &ClusterSession::drainTargetChanged);
    trigger(f.openMenu("node-a"), QStringLiteral("Drain\u2026"));
    EXPECT_EQ(f.view->alert()->title(), QStringLiteral("Drain node-a?"));
    press(f.view->alert(), QStringLiteral("Cancel"));
    settle();
    EXPECT_EQ(f.session->drainTarget(), nullptr);
    trigger(f.openMenu("node-a"), QStringLiteral("Drain\u2026"));
    press(f.view->alert(), QStringLiteral("Drain"));
    ASSERT_NE(f.session->drainTarget(), nullptr);
    EXPECT_EQ(f.session->drainTarget()->name(), "node-a");
    EXPECT_EQ(drains.size(), 1);
    EXPECT_EQ(f.api->actions.size(), 2u) << "the drain itself is the sheet's";
}

TEST(ObjectListView, ToolbarHeaderAndEmptyStates) {
    Fixture f;
    f.open();
    ObjectListToolbar& toolbar = *f.view->toolbar();
    EXPECT_EQ(toolbar.title(), QStringLiteral("Pods"));
    EXPECT_EQ(toolbar.countText(), QStringLiteral("4"));
    toolbar.filterField()->setText(QStringLiteral("kube"));
    EXPECT_EQ(toolbar.countText(), QStringLiteral("1")) << "dns, by its namespace";
    toolbar.filterField()->setText(QStringLiteral(" "));
    EXPECT_EQ(f.view->content(), ListContent::empty);
    EXPECT_EQ(f.view->emptyText(), QStringLiteral("Nothing matches \u201c \u201d"));
    EXPECT_FALSE(f.view->showAllNamespacesButton()->isVisible());
    toolbar.filterField()->setText({});

    // Header: pods without usage; a click on Age sorts newest first.
    std::vector<QString> titles;
    for (const auto& cell : f.view->header()->cells()) titles.push_back(l10n(cell.column.titleKey));
    EXPECT_EQ(titles, (std::vector<QString>{"Name", "Status", "Restarts", "Age"}));
    const auto cells = f.view->header()->cells();
    QTest::mouseClick(f.view->header(), Qt::LeftButton, {}, cells.back().rect.center().toPoint());
    EXPECT_EQ(f.session->sort(), (ObjectSortOrder{SortColumn::age, false}));
    // Header cells stand over the rows' cells.
    const RowCells row = rowCells(QRectF(f.rows().visualRect(f.view->model().index(0))), true, false);
    EXPECT_EQ(cells.back().rect.right(), row.age.right());

    // Namespaces: choosing the current one, or All while none is set, does not reload.
    const std::size_t lists = f.api->listCalls.size();
    f.view->showAllNamespaces();
    EXPECT_EQ(f.api->listCalls.size(), lists);
    QMenu* menu = toolbar.buildNamespaceMenu(f.view.get());
    EXPECT_EQ(menuTitles(menu), (QStringList{"All namespaces", "---", "kube-system", "shop"}));
    EXPECT_FALSE(menu->actions()[0]->icon().isNull()) << "All namespaces is checked";
    trigger(menu, QStringLiteral("shop"));
    EXPECT_EQ(f.session->namespaceFilter(), std::optional<std::string>("shop"));
    EXPECT_EQ(f.api->listCalls.size(), lists + 1);
    EXPECT_EQ(f.api->listCalls.back().second, std::optional<std::string>("shop"));
    f.view->chooseNamespace("shop");
    EXPECT_EQ(f.api->listCalls.size(), lists + 1);
    toolbar.refreshButton()->click();
    EXPECT_EQ(f.api->listCalls.size(), lists + 2);
    delete menu;

    // An empty namespace: its message and the way back to all namespaces.
    ASSERT_TRUE(waitUntil([&] { return !f.session->isLoading(); }));
    f.api->objects[kPods].clear();
    f.view->chooseNamespace("kube-system");
    ASSERT_TRUE(waitUntil([&] { return f.view->content() == ListContent::empty; }));
    EXPECT_EQ(f.view->emptyText(), QStringLiteral("No Pods found in kube-system"));
    ASSERT_TRUE(f.view->showAllNamespacesButton()->isVisible());
    f.view->showAllNamespacesButton()->click();
    EXPECT_EQ(f.session->namespaceFilter(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return f.view->content() == ListContent::empty && !f.session->isLoading(); }));
    EXPECT_EQ(f.view->emptyText(), QStringLiteral("No Pods found in this cluster"));
}

TEST(ObjectListView, LoadingShowsTheSkeletonAndFailureWinsOverRows) {
    Fixture f;
    f.open();
    f.api->holdLists = true;
    f.session->reload();
    EXPECT_EQ(f.view->content(), ListContent::loading);
    ASSERT_NE(f.view->skeleton(), nullptr);
    EXPECT_EQ(f.view->skeleton()->rows(), 10);
    EXPECT_TRUE(f.view->skeleton()->showsRestarts());
    EXPECT_TRUE(f.view->header()->isVisible());
    f.session->select(kNodesRef);
    EXPECT_EQ(f.view->content(), ListContent::loading);
    EXPECT_FALSE(f.view->skeleton()->showsRestarts()) << "only pods have the restarts column";
    f.api->holdLists = false;
    ASSERT_TRUE(waitUntil([&] { return f.view->content() == ListContent::rows; }));
    EXPECT_EQ(f.view->skeleton(), nullptr);

    f.api->failingLists.insert(kPods);
    f.session->select(kPodsRef);
    ASSERT_TRUE(waitUntil([&] { return f.view->content() == ListContent::failure; }));
    EXPECT_FALSE(f.view->failureText().isEmpty());
    EXPECT_EQ(f.view->failureText(), *f.session->error());
    EXPECT_FALSE(f.view->header()->isVisible());
}

TEST(ObjectListView, LanguageSwitchRetranslatesInPlace) {
    Fixture f;
    f.open();
    f.view->toolbar()->filterField()->setText(QStringLiteral("zz"));
    const QString englishEmpty = f.view->emptyText();
    const QString englishPlaceholder = f.view->toolbar()->filterField()->placeholderText();
    L10n::setLanguage("pt", "");
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(f.view.get(), &change);
    QCoreApplication::sendEvent(f.view->toolbar(), &change);
    EXPECT_EQ(f.view->emptyText(), l10n("Nothing matches \u201c%@\u201d", QStringLiteral("zz")));
    EXPECT_NE(f.view->emptyText(), englishEmpty);
    EXPECT_NE(f.view->toolbar()->filterField()->placeholderText(), englishPlaceholder);
    EXPECT_EQ(f.view->toolbar()->refreshButton()->toolTip(), l10n("Refresh"));
    EXPECT_EQ(f.view->filterText(), QStringLiteral("zz")) << "state kept";
    L10n::setLanguage("en", "");
    QCoreApplication::sendEvent(f.view.get(), &change);
    QCoreApplication::sendEvent(f.view->toolbar(), &change);
}
