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
#include "tests/support/ManualKitClock.h"
#include "tests/support/RunTask.h"
#include "ui-kit/DarkLook.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/Toast.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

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

    Fixture() {
        api->objects[kPods] = {pod("shop", "api"), pod("shop", "cart"), pod("kube-system", "dns"), pod("shop", "web")};
        api->objects[kNodes] = {node("node-a", true),
                                object(R"({"metadata":{"uid":"node-b","name":"node-b"},"spec":{"unschedulable":true},)"
                                       R"("status":{"conditions":[{"type":"Ready","status":"True"}]}})")};
        ResolvedContext context;
        context.name = "fake";
        api->objects[ResourceKinds::ref(ResourceKind::namespaces).id()] = {
            object(R"({"metadata":{"uid":"ns-shop","name":"shop"}})"),
            object(R"({"metadata":{"uid":"ns-kube","name":"kube-system"}})")};
        session = std::make_unique<ClusterSession>(context, auth, factoryOf(api));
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
// The dots' pulse repaints a strip that holds every halo and stays clear of the status
// texts, and what it repaints is what a whole paint gives there (no text left out).
struct ObjectRowsPulse : KitClockFixture {};

TEST_F(ObjectRowsPulse, RepaintsTheHalosAloneAndAsAWholePaintWould) {
    applyDarkLook(*qApp);
    Fixture f;
    f.open();
    ObjectRowsView& rows = f.rows();
    QWidget* viewport = rows.viewport();
    const QRectF strip = rows.rowDelegate().dotStrip(viewport->width());
    const QRectF row(0, 0, viewport->width(), 40);
    const RowCells cells = rowCells(row, f.session->showsRestarts(), f.session->showsUsage());
    const qreal centre = cells.status.left() + 2.5;  // the dot's centre; its halo is 15 px wide
    EXPECT_LE(strip.left(), centre - 7.5);
    EXPECT_GE(strip.right(), centre + 7.5);
    EXPECT_LE(strip.right(), cells.status.left() + 11) << "the status text starts 11 px into its cell";
    EXPECT_EQ(strip.left(), std::floor(strip.left()));
    EXPECT_EQ(strip.width(), std::floor(strip.width()));

    QImage whole(viewport->size(), QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::transparent);
    viewport->render(&whole, {}, QRegion(viewport->rect()), QWidget::DrawChildren);
    QImage pulsed = whole;
    const QRect band(int(strip.left()), 0, int(strip.width()), viewport->height());
    {
        // As the window's backing store does: the band is cleared, then painted again.
        QPainter clear(&pulsed);
        clear.setCompositionMode(QPainter::CompositionMode_Source);
        clear.fillRect(band, Qt::transparent);
    }
    viewport->render(&pulsed, band.topLeft(), QRegion(band), QWidget::DrawChildren);
    EXPECT_EQ(pulsed, whole);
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
    EXPECT_EQ(box->message(), QStringLiteral("The pod is deleted and its controller schedules a replacement."));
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
