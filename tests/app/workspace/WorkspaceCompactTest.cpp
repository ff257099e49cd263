// The workspace with the real object list and detail pane at small window sizes: the
// detail pane narrows before the list's optional columns give way, long pod names stay
// told apart (whole or cut in the middle), the namespace menu shows its namespace whole
// while a long kind title gives way, a drag stops where the list keeps its least width and
// the pane keeps its width while the watch changes the list, the detail header's namespace
// gives way before its kind, and the detail pane's action icons keep their size at the
// pane's narrowest.
#include "app/actions/ActionBar.h"
#include "app/actions/DetailHeader.h"
#include "app/actions/MetadataLine.h"
#include "app/detail/DetailPane.h"
#include "app/forms/PortForwardControls.h"
#include "app/common/PaneControls.h"
#include "app/objectlist/ObjectListHeader.h"
#include "app/objectlist/ObjectListModel.h"
#include "app/objectlist/ObjectListToolbar.h"
#include "app/objectlist/ObjectListView.h"
#include "app/objectlist/ObjectRowDelegate.h"
#include "app/objectlist/ObjectRowsView.h"
#include "app/shell/Screens.h"
#include "app/workspace/ClusterPane.h"
#include "app/workspace/WorkspaceView.h"
#include "kube/core/l10n/L10n.h"
#include "tests/app/workspace/WorkspaceFixtures.h"
#include "sim/Metrics.h"
#include "tests/support/ClusterTextCases.h"
#include "tests/support/FreePort.h"
#include "tests/support/Gallery.h"
#include "ui-kit/Aurora.h"
#include "ui-kit/Components.h"
#include "ui-kit/DarkLook.h"
#include "ui-kit/ElidedLine.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nText.h"
// After the kit's headers: its helpers' namespace shares a name with the kit's.
#include "tests/support/PaintedText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace tolvik {
namespace {

using namespace tolvik::test;

const QString kEllipsis = QStringLiteral("\u2026");

const char* const kNamespace = "walk-west-staging";
const char* const kPods[] = {
    "frontend-6c9674b8d7-wq5xz",
    "frontend-6c9674b8d7-w8k2m",
    "frontend-6c9674b8d7-wzz9p",
    "walk-west-ledger-reconciler-5f7d9c8b6-q2x7z",
    "walk-west-payments-gateway-canary-7f9c8d6b5-x2kq4",
};

struct WorkspaceCompactTest : ::testing::Test {
    SimCluster cluster{quietCluster()};
    TestState app;
    ClusterSession* session = nullptr;

    void SetUp() override {
        applyDarkLook(*static_cast<QApplication*>(QCoreApplication::instance()));
        for (const char* pod : kPods) {
            cluster.put(simPod(kNamespace, pod));
            cluster.server().metrics().setContainerUsage(kNamespace, pod, "app", "120m", "180Mi");
        }
        session = app.open(cluster, QStringLiteral("walk-west-eu"));
        ASSERT_TRUE(waitUntil([&] { return !session->isLoading() && session->showsUsage(); }));
    }
    void TearDown() override { L10n::setLanguage("en", ""); }

    struct Window {
        QWidget root;
        WorkspaceView* workspace;
        ClusterPane* pane() const { return workspace->pane(); }
        ObjectListView* list() const { return qobject_cast<ObjectListView*>(pane()->middle()); }
        DetailPane* detail() const { return qobject_cast<DetailPane*>(pane()->detail()); }
    };
    std::unique_ptr<Window> window(QSize size) {
        auto w = std::make_unique<Window>();
        w->workspace = workspaceOnBackdrop(w->root, *app.state, app.toasts);
        w->workspace->setObjectListFactory(
            [](ClusterSession& s, ToastCenter& t) -> QWidget* { return new ObjectListView(s, t); });
        w->workspace->setDetailPaneFactory(&makeDetailPane);
        w->workspace->setListRoom(&objectListRoom);
        w->root.resize(size);
        w->root.show();
        settle();
        return w;
    }
    static void settle() {
        // A new name's height reaches the pane's layouts one level per pass.
        for (int pass = 0; pass < 4; ++pass) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    void open(const char* pod) {
        for (const auto& object : session->objects()) {
            if (object->name() == pod) session->setSelectedObjectID(object->id());
        }
        settle();
    }
    static void language(Window& w, const char* code) {
        L10n::setLanguage(code, "");
        QEvent change(QEvent::LanguageChange);
        for (QWidget* widget : w.root.findChildren<QWidget*>()) QCoreApplication::sendEvent(widget, &change);
        settle();
    }
    // Selects a custom kind named `kind` whose one object, "ledger", lives in `ns`.
    void selectCustomKind(const std::string& kind, const std::string& ns) {
        const std::string group = "custom.example.com";
        cluster.put(simCrd(group, kind, QString::fromStdString(kind).toLower().toStdString() + "s"));
        cluster.put({{"apiVersion", group + "/v1"}, {"kind", kind}, {"metadata", {{"name", "ledger"}, {"namespace", ns}}}});
        session->loadCustomResources();
        ASSERT_TRUE(waitUntil([&] { return !session->customResources().empty(); }));
        session->select(session->customResources().front());
        ASSERT_TRUE(waitUntil([&] { return !session->isLoading() && session->objects().size() == 1; }));
    }
    // Opens `object` in a window of each size, then runs `step` in each language with the
    // window and its size as "<width>x<height>".
    template <typename Step>
    void inEachSizeAndLanguage(const char* object, Step step) {
        for (const QSize size : {QSize(1360, 860), QSize(980, 640)}) {
            const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
            session->setSelectedObjectID(std::nullopt);
            auto w = window(size);
            open(object);
            for (const char* code : {"en", "es", "pt"}) {
                SCOPED_TRACE(tag.toStdString() + " " + code);
                language(*w, code);
                step(*w, tag, code);
            }
        }
    }
    static QStringList headerTitles(const ObjectListView& list) {
        QStringList out;
        for (const ObjectListHeader::Cell& cell : list.header()->cells()) out << QString::fromUtf8(cell.column.titleKey);
        return out;
    }
};

TEST_F(WorkspaceCompactTest, ThePaneNarrowsFirstThenTheSecondaryColumnsGiveWay) {
    struct Case {
        int window;
        bool detail;
        double dragLeft; // points the user drags the divider to the left after the resize
        double detailWidth; // -1: as wide as the list's least width lets it be
        QStringList columns;
    };
    const QStringList all{"Name", "Status", "Restarts", "CPU", "Mem", "Age"};
    const QStringList noUsage{"Name", "Status", "Restarts", "Age"};
    const QStringList essential{"Name", "Status", "Age"};
    const Case cases[] = {
        {1360, true, 0, 420, all},       // room for everything at the first width
        {1200, true, 0, 402, all},       // the pane narrows to keep the list whole
        {1100, true, 0, 302, all},
        {1024, true, 0, 280, noUsage},   // the pane at its smallest: CPU and Mem give way first
        {980, true, 0, 280, noUsage},
        {980, false, 0, 0, all},         // without the detail pane the list has room again
        {980, true, 180, -1, essential}, // a pane dragged wide: Restarts goes too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        session->setSelectedObjectID(std::nullopt);
        auto w = window(QSize(c.window, 640));
        if (c.detail) open(kPods[0]);
        if (c.dragLeft != 0) {
            w->pane()->clampDetailWidth(-c.dragLeft, w->pane()->width());
            settle();
        }
        ASSERT_TRUE(w->list());
        if (c.detail) {
            ASSERT_TRUE(w->detail());
            const double expected = c.detailWidth >= 0 ? c.detailWidth : c.window - 202 - w->list()->minimumSizeHint().width();
            EXPECT_DOUBLE_EQ(w->pane()->detailWidth(), expected);
            EXPECT_EQ(w->detail()->width(), int(expected));
        }
        EXPECT_EQ(headerTitles(*w->list()), c.columns);
        // Rows drop the same columns as the header: every shown cell stands under its title,
        // and the name keeps its room.
        ObjectRowsView* rows = w->list()->rows();
        const QRect row = rows->visualRect(rows->model()->index(0, 0));
        const ObjectRowDelegate::NameCell name = rows->rowDelegate().nameCell(0, row);
        EXPECT_EQ(name.rect.width(), w->list()->header()->cells().front().rect.width());
        if (c.columns != essential) {
            EXPECT_GE(name.rect.width(), RowMetrics::nameRoom);
        }
    }
}

TEST_F(WorkspaceCompactTest, At980NamesAreWholeOrCutInTheMiddleInEveryLanguage) {
    auto w = window(QSize(980, 640));
    open(kPods[0]);
    for (const char* code : {"en", "es", "pt"}) {
        SCOPED_TRACE(code);
        language(*w, code);
        ObjectRowsView* rows = w->list()->rows();
        const QFontMetricsF nameMetrics(KitFonts::system(12, QFont::Medium));
        int cut = 0;
        for (int i = 0; i < rows->model()->rowCount(); ++i) {
            const QString full = QString::fromUtf8(std::string(w->list()->model().objectAt(i)->name()));
            const ObjectRowDelegate::NameCell name = rows->rowDelegate().nameCell(i, rows->visualRect(rows->model()->index(i, 0)));
            SCOPED_TRACE(full.toStdString());
            EXPECT_LE(nameMetrics.horizontalAdvance(name.primary), name.rect.width());
            if (name.primary != full) {
                ++cut;
                const qsizetype at = name.primary.indexOf(kEllipsis);
                ASSERT_GT(at, 0);
                EXPECT_TRUE(full.startsWith(name.primary.left(at)));
                // The pod's own suffix is still there to tell it from its siblings.
                const QString tail = name.primary.mid(at + 1);
                EXPECT_TRUE(full.endsWith(tail));
                EXPECT_TRUE(tail.endsWith(full.mid(full.lastIndexOf('-'))));
                EXPECT_EQ(name.cutLines, QStringList{full});
            } else {
                EXPECT_TRUE(name.cutLines.isEmpty());
            }
            // The namespace line is short enough to show whole.
            ASSERT_TRUE(name.secondary);
            EXPECT_EQ(*name.secondary, QString::fromUtf8(kNamespace));
        }
        EXPECT_GT(cut, 0); // the two long names do not fit beside an open pane
        EXPECT_EQ(w->list()->toolbar()->namespaceText(), l10n("All namespaces"));
        EXPECT_TRUE(w->list()->toolbar()->namespaceButton()->toolTip().isEmpty());
    }
}

TEST_F(WorkspaceCompactTest, TheNamespaceMenuShowsItsNamespaceWholeOrCutWithATooltip) {
    struct Case {
        const char* ns;
        double dragLeft;
        bool whole;
    };
    const Case cases[] = {
        {kNamespace, 0, true},
        // Too long for the toolbar beside the narrowest pane.
        {"walk-west-payments-reconciliation-staging", 0, false},
        // A pane dragged to its widest still leaves the toolbar room for a short one.
        {kNamespace, 180, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ns);
        session->setNamespaceFilter(std::string(c.ns));
        session->setSelectedObjectID(std::nullopt);
        auto w = window(QSize(980, 640));
        open(kPods[0]);
        if (c.dragLeft != 0) {
            w->pane()->clampDetailWidth(-c.dragLeft, w->pane()->width());
            settle();
        }
        ObjectListToolbar* toolbar = w->list()->toolbar();
        const QString full = QString::fromUtf8(c.ns);
        const QString shown = toolbar->namespaceText();
        QAbstractButton* button = toolbar->namespaceButton();
        // The button never reaches past the toolbar's other items.
        EXPECT_LE(button->geometry().right(), toolbar->filterField()->parentWidget()->geometry().left());
        if (c.whole) {
            EXPECT_EQ(shown, full);
            EXPECT_EQ(button->width(), button->sizeHint().width());
            EXPECT_TRUE(button->toolTip().isEmpty());
        } else {
            const qsizetype at = shown.indexOf(kEllipsis);
            ASSERT_GT(at, 0) << shown.toStdString();
            EXPECT_TRUE(full.startsWith(shown.left(at)));
            EXPECT_TRUE(full.endsWith(shown.mid(at + 1)));
            EXPECT_EQ(button->toolTip(), full);
        }
    }
    session->setNamespaceFilter(std::nullopt);
}

// A drag of the divider far to the left stops where the list keeps its least width: the
// toolbar shows the namespace menu whole, in every language and window size, and dragging on
// moves nothing. A change of language that needs more room narrows the pane to leave it.
TEST_F(WorkspaceCompactTest, ADragPastTheListsLeastWidthStopsThereWithTheNamespaceMenuWhole) {
    inEachSizeAndLanguage(kPods[0], [&](Window& w, const QString& tag, const char* code) {
        ObjectListToolbar* toolbar = w.list()->toolbar();
        QAbstractButton* menu = toolbar->namespaceButton();
        // A pane left at its widest in the language before still leaves the list its least.
        EXPECT_GE(w.list()->width(), w.list()->minimumSizeHint().width());

        dragDivider(w.pane()->divider(), {10, 2000}); // from its narrowest
        settle();
        ASSERT_DOUBLE_EQ(w.pane()->detailWidth(), 280);
        dragDivider(w.pane()->divider(), {-10, -400, -2000});
        settle();
        const int least = w.list()->minimumSizeHint().width();
        const int widest = w.root.width() - 202 - least;
        EXPECT_EQ(w.list()->width(), least);
        EXPECT_DOUBLE_EQ(w.pane()->detailWidth(), widest);
        EXPECT_EQ(w.detail()->width(), widest);
        EXPECT_GT(widest, 280); // the drag did widen it
        // Dragging on moves nothing.
        dragDivider(w.pane()->divider(), {-10, -100});
        settle();
        EXPECT_DOUBLE_EQ(w.pane()->detailWidth(), widest);

        const QString whole = l10n("All namespaces");
        EXPECT_EQ(toolbar->namespaceText(), whole);
        EXPECT_FALSE(toolbar->namespaceText().contains(kEllipsis));
        EXPECT_EQ(withoutOwnOverrides(paintedTexts(menu)).join(QString()), whole);
        EXPECT_EQ(menu->size(), menu->sizeHint());
        EXPECT_TRUE(menu->toolTip().isEmpty());
        EXPECT_LE(menu->geometry().right(), toolbar->filterField()->parentWidget()->geometry().left());
        EXPECT_TRUE(saveGalleryShot(w.root, QStringLiteral("workspace-dragged-widest-%1-%2.png").arg(code, tag)));
    });
}

// The detail pane dragged as wide as the list lets it stays that wide while the watch adds
// objects to the list and takes them away: the count grows a digit and loses it again, and
// neither the list's least width nor the pane moves.
TEST_F(WorkspaceCompactTest, APaneDraggedToItsWidestKeepsItsWidthWhileTheWatchAddsAndRemovesObjects) {
    // Config maps: their few columns want less room than the toolbar, so the toolbar's least
    // width is all the list asks for.
    auto configMap = [](int i) {
        return sim::Json{{"apiVersion", "v1"},
                         {"kind", "ConfigMap"},
                         {"metadata", {{"name", "settings-" + std::to_string(i)}, {"namespace", kNamespace}}},
                         {"data", {{"mode", "blue"}}}};
    };
    for (int i = 0; i < 8; ++i) cluster.put(configMap(i));
    session->select(ResourceKinds::ref(ResourceKind::configMaps));
    ASSERT_TRUE(waitUntil([&] { return !session->isLoading() && session->objects().size() == 8; }));
    for (const QSize size : {QSize(1360, 860), QSize(980, 640)}) {
        const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        SCOPED_TRACE(tag.toStdString());
        session->setSelectedObjectID(std::nullopt);
        auto w = window(size);
        open("settings-0");
        ASSERT_TRUE(w->detail());
        dragDivider(w->pane()->divider(), {10, 2000}); // from its narrowest to its widest
        settle();
        dragDivider(w->pane()->divider(), {-10, -2000});
        settle();
        const double dragged = w->pane()->detailWidth();
        const int least = w->list()->minimumSizeHint().width();
        ASSERT_GT(dragged, 280);
        EXPECT_EQ(w->list()->width(), least);

        auto expectHeld = [&](std::size_t count) {
            SCOPED_TRACE(count);
            ASSERT_TRUE(waitUntil([&] { return session->objects().size() == count; }));
            settle();
            EXPECT_EQ(w->list()->toolbar()->countText(), QString::number(count));
            EXPECT_EQ(w->list()->minimumSizeHint().width(), least);
            EXPECT_DOUBLE_EQ(w->pane()->detailWidth(), dragged);
            EXPECT_EQ(w->detail()->width(), int(dragged));
            EXPECT_EQ(w->list()->toolbar()->namespaceText(), l10n("All namespaces"));
        };
        // From 8 to 12 one at a time (the count gains its second digit at 10), then back to 8.
        for (int i = 8; i < 12; ++i) {
            cluster.put(configMap(i));
            expectHeld(std::size_t(i) + 1);
        }
        EXPECT_TRUE(saveGalleryShot(w->root, QStringLiteral("workspace-dragged-widest-watch-%1.png").arg(tag)));
        for (int i = 11; i >= 8; --i) {
            ASSERT_TRUE(cluster.server().remove("v1", "ConfigMap", kNamespace, "settings-" + std::to_string(i)));
            expectHeld(std::size_t(i));
        }
    }
}

// At the window's least size with the pane open, a long custom kind in the toolbar gives
// way to the namespace menu, in every language: the menu keeps its size and shows its whole
// text, the title shows a start of the kind's name and "…" in its own place before the
// count.
TEST_F(WorkspaceCompactTest, ALongKindTitleGivesWayToTheWholeNamespaceMenuAt980) {
    const QString kind = QStringLiteral("ObservabilityPipelineConfigurationSnapshot");
    ASSERT_NO_FATAL_FAILURE(selectCustomKind(kind.toStdString(), kNamespace));
    for (const std::optional<std::string>& filter : {std::optional<std::string>(), std::optional<std::string>(kNamespace)}) {
        SCOPED_TRACE(filter.value_or("all namespaces"));
        session->setNamespaceFilter(filter);
        session->setSelectedObjectID(std::nullopt);
        auto w = window(QSize(980, 640));
        open("ledger");
        ASSERT_TRUE(w->detail());
        for (const char* code : {"en", "es", "pt"}) {
            SCOPED_TRACE(code);
            language(*w, code);
            ObjectListToolbar* toolbar = w->list()->toolbar();
            QAbstractButton* menu = toolbar->namespaceButton();
            const QString menuText = filter ? QString::fromStdString(*filter) : l10n("All namespaces");
            EXPECT_EQ(toolbar->namespaceText(), menuText);
            EXPECT_EQ(withoutOwnOverrides(paintedTexts(menu)).join(QString()), menuText);
            EXPECT_EQ(menu->size(), menu->sizeHint());
            EXPECT_TRUE(menu->toolTip().isEmpty());
            EXPECT_LE(menu->geometry().right(), toolbar->filterField()->parentWidget()->geometry().left());

            ASSERT_EQ(toolbar->title(), kind);
            const QString shown = toolbar->shownTitle();
            ASSERT_TRUE(shown.endsWith(kEllipsis)) << shown.toStdString();
            EXPECT_GT(shown.size(), 1);
            EXPECT_TRUE(kind.startsWith(shown.chopped(1))) << shown.toStdString();
            auto* title = toolbar->findChild<ElidedLine*>();
            ASSERT_TRUE(title);
            EXPECT_EQ(withoutOwnOverrides(paintedTexts(title)).join(QString()), shown);
            EXPECT_LE(QFontMetricsF(title->font()).horizontalAdvance(shown), title->width() + 0.5);
            EXPECT_LT(title->geometry().right(), menu->geometry().left());
            EXPECT_EQ(title->toolTip(), kind);
        }
    }
    session->setNamespaceFilter(std::nullopt);
}

// A long custom kind and a long namespace, which the detail header's line cannot show whole
// at the pane's narrower widths.
const QString kLongKind = QStringLiteral("ObservabilityPipelineConfigurationSnapshot");
const QString kLongNamespace = QStringLiteral("tenant-analytics-observability-eu-west");

// At the pane's least width, a long kind and a long namespace share the line under the name:
// the namespace gives way first, down to its first characters and "…"; the kind keeps more
// than that, and neither is a bare "…" beside the other.
TEST_F(WorkspaceCompactTest, TheNamespaceGivesWayBeforeALongKindInTheHeaderAtTheNarrowestPane) {
    const QString& kind = kLongKind;
    const QString& ns = kLongNamespace;
    ASSERT_NO_FATAL_FAILURE(selectCustomKind(kind.toStdString(), ns.toStdString()));
    auto w = window(QSize(980, 640));
    open("ledger");
    w->pane()->clampDetailWidth(1000, w->pane()->width()); // the pane's least width
    settle();
    ASSERT_EQ(w->detail()->width(), 280);
    DetailHeader* header = w->detail()->header();
    ElidedLine* kindPiece = header->kindLabel();
    ElidedLine* nsPiece = header->namespaceLabel();
    const QString kindShown = withoutOwnOverrides(paintedTexts(kindPiece)).join(QString());
    const QString nsShown = withoutOwnOverrides(paintedTexts(nsPiece)).join(QString());
    SCOPED_TRACE(kindShown.toStdString() + " / " + nsShown.toStdString());
    // Both are cut at their end: the namespace to its first characters, the kind to more.
    ASSERT_TRUE(nsShown.endsWith(kEllipsis));
    ASSERT_TRUE(kindShown.endsWith(kEllipsis));
    EXPECT_EQ(nsShown, ns.left(ElidedLine::leastCharacters) + kEllipsis);
    EXPECT_TRUE(kind.startsWith(kindShown.chopped(1)));
    EXPECT_GT(kindShown.size() - 1, ElidedLine::leastCharacters);
    EXPECT_EQ(kindPiece->toolTip(), kind);
    EXPECT_EQ(nsPiece->toolTip(), ns);
    EXPECT_TRUE(saveGalleryShot(*w->detail(), QStringLiteral("detail-header-long-kind-and-namespace-280.png")));
}

TEST_F(WorkspaceCompactTest, ActionIconsKeepTheirSizeAndTabLabelsReadWholeAtTheNarrowestPane) {
    auto w = window(QSize(980, 640));
    open(kPods[4]);
    ASSERT_DOUBLE_EQ(w->pane()->detailWidth(), 280);
    for (const char* code : {"en", "es", "pt"}) {
        SCOPED_TRACE(code);
        language(*w, code);
        ActionBar* bar = w->detail()->header()->actionBar();
        QList<QWidget*> icons;
        for (const ActionControl& control : bar->controls()) icons << bar->button(control.action);
        icons << bar->closeButton();
        ASSERT_EQ(bar->controls().size(), 7u); // a pod's seven controls, then the close button
        const QRect pane = w->detail()->rect();
        QRect previous;
        for (QWidget* icon : icons) {
            const QRect r(icon->mapTo(w->detail(), QPoint(0, 0)), icon->size());
            EXPECT_EQ(icon->size(), icon->sizeHint());
            EXPECT_TRUE(pane.contains(r));
            if (!previous.isNull()) {
                EXPECT_GE(r.left() - previous.right() - 1, 10) << r.left();
            }
            previous = r;
        }
        // The name keeps its room: too narrow a pane for both in one row puts the bar above it.
        DetailHeader* header = w->detail()->header();
        NameLabel* title = header->nameLabel();
        EXPECT_TRUE(header->barAboveName());
        EXPECT_GE(title->width(), DetailHeader::nameRoom);
        const QRect titleRect(title->mapTo(header, QPoint(0, 0)), title->size());
        const QRect barRect(bar->mapTo(header, QPoint(0, 0)), bar->size());
        EXPECT_FALSE(titleRect.intersects(barRect));
        EXPECT_EQ(barRect.right(), header->rect().right()); // still at the right edge

        // The tab chips share the narrow row without overlapping or leaving the pane, and
        // no label is cut: each chip draws its whole label inside its rect, or (no room for
        // every label) its symbol with the label as tooltip; the selected one keeps its label.
        for (DetailTab selected : {DetailTab::overview, DetailTab::related, DetailTab::events}) {
            w->detail()->selectTab(selected);
            settle();
            QRect previousChip;
            const std::vector<TabChip*>& chips = w->detail()->tabChips();
            ASSERT_EQ(chips.size(), 5u);
            for (TabChip* chip : chips) {
                SCOPED_TRACE(chip->text().toStdString());
                const QRect r(chip->mapTo(w->detail(), QPoint(0, 0)), chip->size());
                EXPECT_TRUE(pane.contains(r));
                if (!previousChip.isNull()) {
                    EXPECT_GT(r.left(), previousChip.right());
                }
                previousChip = r;
                EXPECT_EQ(chip->size(), chip->sizeHint());
                if (chip->isCompact()) {
                    EXPECT_FALSE(chip->isSelected());
                    EXPECT_EQ(chip->toolTip(), chip->text());
                    continue;
                }
                EXPECT_EQ(chip->shownText(), chip->text());
                const QFont face = KitFonts::system(11, chip->isSelected() ? QFont::DemiBold : QFont::Normal);
                EXPECT_LE(QFontMetricsF(face).horizontalAdvance(chip->text()), r.width() - 2 * TabChip::kNarrowPadding);
                EXPECT_TRUE(chip->toolTip().isEmpty());
            }
        }
        w->detail()->selectTab(DetailTab::overview);
    }
}

// With symbols for the unselected tabs, a click selects its tab without moving any chip
// while the pointer stays on the strip: the chip under the pointer is still the one
// clicked, and a click where another chip was a moment ago selects that chip (Events, not
// Exec). When the pointer leaves, the label follows the selection.
TEST_F(WorkspaceCompactTest, ASelectionUnderThePointerMovesNoTab) {
    auto w = window(QSize(980, 640));
    open(kPods[4]);
    ASSERT_DOUBLE_EQ(w->pane()->detailWidth(), 280);
    // English labels all fit the narrowest pane; the Spanish and Portuguese ones do not.
    const struct {
        const char* code;
        bool symbols;
    } cases[] = {{"es", true}, {"pt", true}, {"en", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        language(*w, c.code);
        QTest::mouseMove(w->detail()->header(), QPoint(4, 4));
        w->detail()->selectTab(DetailTab::overview);
        settle();
        const std::vector<TabChip*>& chips = w->detail()->tabChips();
        ASSERT_EQ(w->detail()->availableTabs(),
                  (std::vector<DetailTab>{DetailTab::overview, DetailTab::related, DetailTab::logs, DetailTab::exec,
                                          DetailTab::events}));
        QWidget* strip = chips[0]->parentWidget();
        ASSERT_FALSE(chips[0]->isCompact());
        ASSERT_EQ(chips[2]->isCompact(), c.symbols);
        const auto places = [&] {
            std::vector<QRect> out;
            for (TabChip* chip : chips) out.push_back(chip->geometry());
            return out;
        };
        // A click at a point of the strip goes to the widget there, as the pointer's would.
        const auto clickAt = [&](QPoint at) {
            QTest::mouseMove(strip, at);
            QWidget* target = strip->childAt(at);
            ASSERT_NE(target, nullptr);
            QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(strip, at));
            settle();
        };
        const std::vector<QRect> before = places();
        const QPoint logs = before[2].center(), events = before[4].center();

        clickAt(logs);
        EXPECT_EQ(w->detail()->tab(), DetailTab::logs);
        EXPECT_TRUE(chips[2]->isSelected());
        EXPECT_EQ(strip->childAt(logs), chips[2]);
        EXPECT_EQ(places(), before);

        clickAt(events);
        EXPECT_EQ(w->detail()->tab(), DetailTab::events);
        EXPECT_EQ(places(), before);
        EXPECT_TRUE(saveGalleryShot(*w->detail(), QStringLiteral("detail-tabs-under-pointer-%1.png").arg(c.code)));

        // The pointer leaves: the selected tab shows its label, the others their symbols.
        QTest::mouseMove(w->detail()->header(), QPoint(4, 4));
        settle();
        for (TabChip* chip : chips) {
            SCOPED_TRACE(chip->text().toStdString());
            EXPECT_EQ(chip->isCompact(), c.symbols && !chip->isSelected());
            EXPECT_EQ(chip->size(), chip->sizeHint());
        }
        EXPECT_EQ(chips[4]->shownText(), chips[4]->text());
        EXPECT_TRUE(saveGalleryShot(*w->detail(), QStringLiteral("detail-tabs-settled-%1.png").arg(c.code)));
    }
    QTest::mouseMove(w->detail()->header(), QPoint(4, 4));
    w->detail()->selectTab(DetailTab::overview);
}

// A wider pane gives every label back, with the full padding where it fits.
TEST_F(WorkspaceCompactTest, TabLabelsComeBackWhenThePaneWidens) {
    auto w = window(QSize(1360, 860));
    open(kPods[4]);
    for (const char* code : {"en", "es", "pt"}) {
        SCOPED_TRACE(code);
        language(*w, code);
        w->pane()->clampDetailWidth(-(520 - w->pane()->detailWidth()), w->pane()->width());
        settle();
        ASSERT_GE(w->pane()->detailWidth(), 500);
        for (TabChip* chip : w->detail()->tabChips()) {
            EXPECT_FALSE(chip->isCompact()) << chip->text().toStdString();
            EXPECT_EQ(chip->shownText(), chip->text());
        }
    }
}

TEST_F(WorkspaceCompactTest, TheDetailTitleHoldsTheFullNameInItsTooltipWhenCut) {
    auto w = window(QSize(980, 640));
    for (const char* pod : {kPods[0], kPods[4]}) {
        SCOPED_TRACE(pod);
        open(pod);
        NameLabel* title = w->detail()->header()->nameLabel();
        const QString full = QString::fromUtf8(pod);
        ASSERT_EQ(title->text(), full);
        if (title->isCut()) {
            EXPECT_EQ(title->toolTip(), full);
        } else {
            EXPECT_EQ(title->lines(title->width()).join(QString()), full);
            EXPECT_TRUE(title->toolTip().isEmpty());
        }
    }
    // A wider pane leaves the long name whole, and the tooltip goes; the bar is back in
    // the name's row. (At 980 the list's least width keeps the pane narrower than that.)
    w->root.resize(1360, 860);
    settle();
    w->pane()->clampDetailWidth(-180, w->pane()->width());
    settle();
    ASSERT_DOUBLE_EQ(w->pane()->detailWidth(), 460);
    NameLabel* title = w->detail()->header()->nameLabel();
    EXPECT_FALSE(w->detail()->header()->barAboveName());
    EXPECT_FALSE(title->isCut());
    EXPECT_TRUE(title->toolTip().isEmpty());
}

TEST_F(WorkspaceCompactTest, ALongNamespaceInTheDetailHeaderIsCutAtItsEnd) {
    const QString ns = QStringLiteral("walk-west-payments-reconciliation-staging-eu-central-1");
    cluster.put(simPod(ns.toStdString(), "api-0"));
    ASSERT_TRUE(waitUntil([&] { return session->objects().size() == std::size(kPods) + 1; }));
    auto w = window(QSize(980, 640));
    open("api-0");
    DetailHeader* header = w->detail()->header();
    EXPECT_TRUE(header->metadataTexts().contains(ns));
    QWidget* label = nullptr;
    for (QWidget* widget : header->findChildren<QWidget*>()) {
        if (widget->toolTip() == ns) label = widget;
    }
    ASSERT_TRUE(label) << "nothing holds the namespace in its tooltip";
    const QString shown = withoutOwnOverrides(paintedTexts(label)).join(QString());
    ASSERT_TRUE(shown.endsWith(kEllipsis)) << shown.toStdString();
    EXPECT_GT(shown.size(), 1);
    EXPECT_TRUE(ns.startsWith(shown.chopped(1))) << shown.toStdString();
    // The header stays inside the pane.
    EXPECT_LE(header->minimumSizeHint().width(), header->width());
    EXPECT_LE(header->mapTo(w->detail(), QPoint(header->width(), 0)).x(), w->detail()->width());
}

// What the detail header's metadata line draws, piece by piece: every widget under the
// header that paints text, other than the name, the action bar and the status pill, with
// what it paints and its place in the header.
struct DrawnPiece {
    QString painted;
    QRect place; // in the header
    QFont font;
};
std::vector<DrawnPiece> metadataPieces(DetailHeader* header) {
    std::vector<DrawnPiece> out;
    const QWidget* skipped[] = {header->nameLabel(), header->actionBar(), header->statusPill()};
    for (QWidget* widget : header->findChildren<QWidget*>()) {
        if (!widget->isVisible() || widget->width() == 0) continue;
        bool inside = false;
        for (const QWidget* skip : skipped) inside = inside || skip == widget || skip->isAncestorOf(widget);
        // Leaves only: a container paints its children's texts too.
        bool leaf = true;
        for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) leaf = leaf && !child->isVisible();
        if (inside || !leaf) continue;
        const QString painted = withoutOwnOverrides(paintedTexts(widget)).join(QString());
        if (painted.isEmpty()) continue;
        out.push_back({painted, QRect(widget->mapTo(header, QPoint(0, 0)), widget->size()), widget->font()});
    }
    std::sort(out.begin(), out.end(), [](const DrawnPiece& a, const DrawnPiece& b) { return a.place.x() < b.place.x(); });
    return out;
}

// The line under the name, at the pane's least width and after the window is made smaller and
// larger again: each of its texts is drawn whole or as a start of it ending in "…" (never cut
// inside a letter, never a cut in its middle), inside the width the line has under the name.
TEST_F(WorkspaceCompactTest, TheHeadersMetadataLineShowsEachTextWholeOrEndingInAnEllipsis) {
    const std::string kind = "ReconciliationPolicyBinding";
    const std::string ns = "walk-west-payments-reconciliation-staging";
    ASSERT_NO_FATAL_FAILURE(selectCustomKind(kind, ns));

    auto check = [&](Window& w, const char* step) {
        SCOPED_TRACE(step);
        DetailHeader* header = w.detail()->header();
        QStringList texts = header->metadataTexts();
        ASSERT_EQ(texts.value(0), QString::fromStdString(kind));
        ASSERT_EQ(texts.value(2), QString::fromStdString(ns));
        texts.removeAll(QStringLiteral("·"));
        const QRect name(header->nameLabel()->mapTo(header, QPoint(0, 0)), header->nameLabel()->size());
        const std::vector<DrawnPiece> pieces = metadataPieces(header);
        ASSERT_EQ(pieces.size(), 5u); // label, dot, namespace, dot, age
        bool cut = false;
        for (const DrawnPiece& piece : pieces) {
            SCOPED_TRACE(piece.painted.toStdString());
            const bool whole = piece.painted == QStringLiteral("·") || texts.contains(piece.painted);
            bool startEnded = false;
            if (piece.painted.endsWith(kEllipsis) && piece.painted.size() > 1) {
                for (const QString& text : texts) startEnded = startEnded || text.startsWith(piece.painted.chopped(1));
            }
            EXPECT_TRUE(whole || startEnded);
            cut = cut || !whole;
            // Drawn inside its own place, and the place inside the line under the name.
            EXPECT_LE(QFontMetricsF(piece.font).horizontalAdvance(piece.painted), piece.place.width() + 0.5);
            EXPECT_GE(piece.place.left(), name.left());
            EXPECT_LE(piece.place.right(), name.right());
        }
        // A cut leaves no room unused: the line reaches the end of its width, but for less
        // than one more letter and its "…".
        if (cut) {
            const qreal more = QFontMetricsF(pieces.back().font).horizontalAdvance(QStringLiteral("W") + kEllipsis);
            EXPECT_LT(name.right() - pieces.back().place.right(), more);
        }
    };

    {
        auto w = window(QSize(1360, 860));
        open("ledger");
        w->pane()->clampDetailWidth(1000, w->pane()->width()); // the pane's least width
        settle();
        ASSERT_EQ(w->detail()->width(), 280);
        check(*w, "least width");
        EXPECT_TRUE(saveGalleryShot(*w->detail(), QStringLiteral("detail-header-long-kind-280.png")));
    }
    auto w = window(QSize(1360, 860));
    open("ledger");
    check(*w, "1360x860");
    w->root.resize(980, 640);
    settle();
    check(*w, "980x640");
    w->root.resize(1360, 860);
    settle();
    check(*w, "980x640 and back");
    EXPECT_TRUE(saveGalleryShot(w->root, QStringLiteral("workspace-header-long-kind-back-1360x860.png")));
}

// The pane widened a point at a time from its least width: the header never shows less of
// the kind or the namespace than at a narrower width, and the texts of the line under the
// name stand the same distance apart at every width, a cut text as a whole one.
TEST_F(WorkspaceCompactTest, AWiderHeaderNeverShowsLessOfTheKindOrTheNamespace) {
    ASSERT_NO_FATAL_FAILURE(selectCustomKind(kLongKind.toStdString(), kLongNamespace.toStdString()));
    auto w = window(QSize(1360, 860));
    open("ledger");
    DetailHeader* header = w->detail()->header();
    // How much of its text a piece shows: its shown start, without the "…".
    const auto held = [](ElidedLine* piece) {
        const QString shown = withoutOwnOverrides(paintedTexts(piece)).join(QString());
        return shown.size() - (shown.endsWith(kEllipsis) ? 1 : 0);
    };
    qsizetype kindHeld = 0, nsHeld = 0, narrowest = -1;
    for (int width = 280; width <= 420; ++width) {
        w->pane()->clampDetailWidth(w->pane()->detailWidth() - width, w->pane()->width());
        settle();
        ASSERT_EQ(w->detail()->width(), width);
        const std::vector<DrawnPiece> pieces = metadataPieces(header);
        QStringList texts;
        for (const DrawnPiece& piece : pieces) texts << piece.painted;
        SCOPED_TRACE(std::to_string(width) + ": " + texts.join(QStringLiteral(" | ")).toStdString());
        EXPECT_GE(held(header->kindLabel()), kindHeld);
        EXPECT_GE(held(header->namespaceLabel()), nsHeld);
        kindHeld = held(header->kindLabel());
        nsHeld = held(header->namespaceLabel());
        if (narrowest < 0) narrowest = kindHeld + nsHeld;
        // From the end of each text as drawn to the next one: the line's spacing, give or take
        // the rounding of a width up to a whole point.
        ASSERT_EQ(pieces.size(), 5u); // label, dot, namespace, dot, age
        for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
            const qreal end = pieces[i].place.left() + QFontMetricsF(pieces[i].font).horizontalAdvance(pieces[i].painted);
            const qreal gap = pieces[i + 1].place.left() - end;
            EXPECT_GE(gap, MetadataLine::spacing - 0.01) << i;
            EXPECT_LT(gap, MetadataLine::spacing + 1) << i;
        }
        if (::testing::Test::HasFailure()) return;
    }
    // The widest pane of the sweep shows more than the narrowest.
    EXPECT_GT(kindHeld + nsHeld, narrowest);
}

// A running forward's chip in the detail header, at the pane's widths from the widest window
// to the narrowest, in each language: it reads "localhost:<local> → :<remote>" whole, or
// "localhost:<local>…" with the whole text in its tooltip; never a cut local port, and
// never clipped by the pane's edge.
TEST_F(WorkspaceCompactTest, AForwardChipShowsBothPortsOrItsWholeLocalPortAndAnEllipsis) {
    const K8sObject pod = [&] {
        for (const auto& object : session->objects()) {
            if (object->name() == kPods[0]) return *object;
        }
        throw std::runtime_error("no pod");
    }();
    const quint16 local = onFreePort([&](quint16 port) {
        session->startForward(pod, 8080, port);
        return port;
    });
    const QString whole = QStringLiteral("localhost:%1 → :8080").arg(local);
    const QString cut = QStringLiteral("localhost:%1").arg(local) + kEllipsis;
    bool sawWhole = false;
    for (const int width : {1360, 1200, 1100, 980}) {
        session->setSelectedObjectID(std::nullopt);
        auto w = window(QSize(width, 640));
        open(kPods[0]);
        for (const char* code : {"en", "es", "pt"}) {
            SCOPED_TRACE(std::to_string(width) + " " + code);
            language(*w, code);
            auto* chips = w->detail()->findChild<ForwardChips*>();
            ASSERT_NE(chips, nullptr);
            ASSERT_EQ(chips->shown().size(), 1);
            QWidget* chip = chips->chip(0);
            const QString painted = paintedTexts(chip).join(QString());
            EXPECT_EQ(painted, chips->chipText(0));
            if (painted == whole) {
                sawWhole = true;
                EXPECT_EQ(chip->toolTip(), QString());
            } else {
                EXPECT_EQ(painted, cut);
                EXPECT_EQ(chip->toolTip(), whole);
            }
            // The whole chip inside the pane's header.
            DetailHeader* header = w->detail()->header();
            const QRect inHeader(chip->mapTo(header, QPoint(0, 0)), chip->size());
            EXPECT_TRUE(header->rect().contains(inHeader)) << inHeader.x() << "+" << inHeader.width() << " in " << header->width();
            EXPECT_LE(header->mapTo(w->detail(), QPoint(header->width(), 0)).x(), w->detail()->width());
        }
    }
    EXPECT_TRUE(sawWhole) << "the widest pane shows both ports";
}

TEST_F(WorkspaceCompactTest, ForwardChipGallery) {
    for (const auto& object : session->objects()) {
        if (object->name() != kPods[0]) continue;
        const K8sObject pod = *object;
        onFreePort([&](quint16 port) {
            session->startForward(pod, 8080, portTaken(18080) ? port : 18080);
            return 0;
        });
    }
    inEachSizeAndLanguage(kPods[0], [](Window& w, const QString& tag, const char* code) {
        EXPECT_TRUE(saveGalleryShot(*w.detail(), QStringLiteral("detail-forward-chip-%1-%2.png").arg(code, tag)));
    });
}

// A custom kind with a long name in a namespace with a long name, the pane open: the list's
// toolbar and the detail header, in each language and window size, once with every
// namespace and once with the object's own chosen.
TEST_F(WorkspaceCompactTest, LongKindGallery) {
    const std::string ns = "tenant-analytics-observability-eu-west";
    ASSERT_NO_FATAL_FAILURE(selectCustomKind("ObservabilityPipelineConfigurationSnapshot", ns));
    for (const std::optional<std::string>& filter : {std::optional<std::string>(), std::optional<std::string>(ns)}) {
        session->setNamespaceFilter(filter);
        for (const QSize size : {QSize(1360, 860), QSize(980, 640)}) {
            const QString tag = QStringLiteral("%1x%2%3").arg(size.width()).arg(size.height()).arg(filter ? "-namespace" : "");
            session->setSelectedObjectID(std::nullopt);
            auto w = window(size);
            open("ledger");
            for (const char* code : {"en", "es", "pt"}) {
                language(*w, code);
                EXPECT_TRUE(saveGalleryShot(w->root, QStringLiteral("workspace-long-kind-%1-%2.png").arg(code, tag)));
            }
        }
    }
    session->setNamespaceFilter(std::nullopt);
}

TEST_F(WorkspaceCompactTest, Gallery) {
    for (const QSize size : {QSize(1360, 860), QSize(980, 640)}) {
        const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        session->setSelectedObjectID(std::nullopt);
        auto w = window(size);
        for (const char* code : {"en", "es", "pt"}) {
            language(*w, code);
            session->setSelectedObjectID(std::nullopt);
            settle();
            EXPECT_TRUE(saveGalleryShot(w->root, QStringLiteral("workspace-long-names-%1-%2.png").arg(code, tag)));
            open(kPods[0]);
            EXPECT_TRUE(saveGalleryShot(w->root, QStringLiteral("workspace-long-names-detail-%1-%2.png").arg(code, tag)));
            open(kPods[4]);
            EXPECT_TRUE(saveGalleryShot(*w->detail(), QStringLiteral("detail-long-name-%1-%2.png").arg(code, tag)));
        }
    }
}

} // namespace
} // namespace tolvik
