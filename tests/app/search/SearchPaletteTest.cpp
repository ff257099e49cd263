// The search palette: its debounced, superseding run (with a fake search and a manual
// clock) and the sheet against the local API server.
#include "app/search/SearchPaletteView.h"

#include "app/state/K8sClusterApi.h"
#include "kube/core/l10n/L10n.h"
#include "tests/app/workspace/WorkspaceFixtures.h"
#include "tests/sim/SimFixtures.h"
#include "tests/support/ClusterTextCases.h"
#include "tests/support/Gallery.h"
#include "tests/support/MarkPlate.h"
#include "tests/support/PaintedInk.h"
#include "tests/support/PaintedText.h"
#include "tests/support/Gate.h"
#include "tests/support/ManualClock.h"
#include "tests/support/RunTask.h"
#include "tests/support/SimCluster.h"
#include "ui-kit/DarkLook.h"
#include "ui-kit/Sheet.h"
#include "ui-kit/VisibleTextLabel.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::test;
using namespace std::chrono_literals;

namespace {

// A search that records its calls and answers when the test opens the call's gate.
struct FakeSearch {
    struct Call {
        QString query;
        bool allNamespaces;
        std::shared_ptr<Gate> answer = std::make_shared<Gate>();
        std::vector<SearchRun::Result> hits;
    };
    std::vector<std::shared_ptr<Call>> calls;

    SearchRun::SearchFunction function() {
        return [this](QString query, bool all, CancelToken token) -> QCoro::Task<std::vector<SearchRun::Result>> {
            auto call = std::make_shared<Call>(Call{query, all});
            calls.push_back(call);
            try {
                co_await call->answer->wait(token);
            } catch (const CancellationError&) {
                co_return std::vector<SearchRun::Result>{};  // a cancelled search ends with what it has
            }
            co_return call->hits;
        };
    }
};

SearchRun::Result hit(const std::string& name) {
    auto object = std::make_shared<const K8sObject>(name, name, std::string("default"), std::nullopt, std::nullopt, AnyCodable());
    return {ResourceKinds::ref(ResourceKind::pods), object};
}

struct SearchRunTest : ::testing::Test {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    FakeSearch search;
    SearchRun run{search.function(), clock};
};

TEST_F(SearchRunTest, TypingWithinTheDebounceSendsOneSearchForTheLastText) {
    run.start();
    EXPECT_EQ(run.content(), SearchRun::Content::empty);
    run.setQuery("w");
    clock->advance(150ms);
    run.setQuery("we");
    clock->advance(150ms);
    run.setQuery("web");
    EXPECT_TRUE(search.calls.empty());
    clock->advance(200ms);
    ASSERT_EQ(search.calls.size(), 1u);
    EXPECT_EQ(search.calls[0]->query, "web");
    EXPECT_TRUE(search.calls[0]->allNamespaces);
    EXPECT_TRUE(run.searching());
    EXPECT_EQ(run.content(), SearchRun::Content::results);  // an empty list while the first request runs
    search.calls[0]->hits = {hit("web-1"), hit("web-2")};
    search.calls[0]->answer->open();
    EXPECT_FALSE(run.searching());
    EXPECT_EQ(run.results().size(), 2u);
    EXPECT_EQ(run.identity(), "web#true");
}

TEST_F(SearchRunTest, AnOutdatedAnswerIsDroppedAndTheOldRowsStayUntilTheNewOne) {
    run.setQuery("web");
    clock->advance(200ms);
    search.calls[0]->hits = {hit("web-1")};
    search.calls[0]->answer->open();
    ASSERT_EQ(run.results().size(), 1u);

    run.setQuery("webx");
    clock->advance(200ms);
    ASSERT_EQ(search.calls.size(), 2u);
    run.setAllNamespaces(false);  // supersedes the running "webx" search
    search.calls[1]->hits = {hit("stale")};
    search.calls[1]->answer->open();
    EXPECT_EQ(run.results().size(), 1u);
    EXPECT_EQ(run.results()[0].object->name(), "web-1");
    clock->advance(200ms);
    ASSERT_EQ(search.calls.size(), 3u);
    EXPECT_EQ(search.calls[2]->query, "webx");
    EXPECT_FALSE(search.calls[2]->allNamespaces);
    search.calls[2]->answer->open();
    EXPECT_TRUE(run.results().empty());
    EXPECT_EQ(run.content(), SearchRun::Content::noMatch);
}

TEST_F(SearchRunTest, EmptyingTheFieldClearsAtOnceEvenWithASearchInFlight) {
    run.setQuery("web");
    clock->advance(200ms);
    ASSERT_TRUE(run.searching());
    run.setQuery("");
    EXPECT_EQ(run.content(), SearchRun::Content::empty);
    EXPECT_FALSE(run.searching());
    EXPECT_TRUE(run.results().empty());
    EXPECT_EQ(search.calls.size(), 1u);
}

TEST_F(SearchRunTest, BlanksAreAQuery) {
    run.setQuery("  ");
    clock->advance(200ms);
    ASSERT_EQ(search.calls.size(), 1u);
    EXPECT_EQ(search.calls[0]->query, "  ");
    search.calls[0]->answer->open();
    EXPECT_EQ(run.content(), SearchRun::Content::noMatch);
}

// ---- the sheet against the local cluster

struct PaletteSimTest : ::testing::Test {
    static sim::ServerOptions options() {
        sim::ServerOptions o;
        o.controllers = false;
        return o;
    }
    SimCluster cluster{options()};
    AuthResolver auth;
    std::unique_ptr<ClusterSession> session =
        std::make_unique<ClusterSession>(cluster.context(), auth, K8sClusterApi::factory());
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    QWidget window;
    SheetHost* host = new SheetHost(&window);
    std::vector<std::string> chosen;
    SearchPaletteView* palette = nullptr;

    void SetUp() override {
        applyDarkLook(*qApp);
        window.resize(1360, 860);
        window.show();
        palette = new SearchPaletteView(
            *session, [this](const ResourceRef& ref, const K8sObject& o) { chosen.push_back(ref.plural + ":" + std::string(o.name())); },
            clock);
        host->present(palette);
    }

    std::size_t listRequests() { return cluster.server().requests().size(); }

    void type(const QString& text) {
        QTest::keyClicks(palette->queryField(), text);
        clock->advance(200ms);
    }
    bool answered() {
        return waitUntil([&] { return !palette->run().searching(); });
    }
};

TEST_F(PaletteSimTest, OpensEmptyWithTheBoxOnAndTheCaretInTheFieldWithoutARequest) {
    const std::size_t before = listRequests();
    settle();
    EXPECT_EQ(palette->shownContent(), SearchRun::Content::empty);
    EXPECT_TRUE(palette->allNamespacesBox()->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), palette->queryField());
    EXPECT_EQ(listRequests(), before);
}

TEST_F(PaletteSimTest, FindsEveryKindHighlightsAndAClickPicksOnceAndCloses) {
    cluster.put(sim::test::pod("web-1"));
    cluster.put(sim::test::pod("api-web", "shop"));
    cluster.put(sim::test::node("web-node"));
    type("WEB");
    ASSERT_TRUE(answered());
    QList<SearchResultRow*> rows = palette->rows();
    ASSERT_EQ(rows.size(), 3);
    // Names beginning with the query first, each group by name.
    EXPECT_EQ(rows[0]->result().object->name(), "web-1");
    EXPECT_EQ(rows[1]->result().object->name(), "web-node");
    EXPECT_EQ(rows[2]->result().object->name(), "api-web");

    // Return and the arrows change nothing.
    QTest::keyClick(palette->queryField(), Qt::Key_Return);
    QTest::keyClick(palette->queryField(), Qt::Key_Down);
    EXPECT_TRUE(chosen.empty());
    EXPECT_EQ(host->topSheet(), palette);

    QTest::mouseClick(rows[1], Qt::LeftButton, {}, QPoint(4, rows[1]->height() / 2));
    EXPECT_EQ(chosen, (std::vector<std::string>{"nodes:web-node"}));
    EXPECT_EQ(host->count(), 0);
}

TEST_F(PaletteSimTest, TheBoxOffKeepsNamespacedKindsToTheSessionsNamespace) {
    cluster.put(sim::test::pod("web-a", "default"));
    cluster.put(sim::test::pod("web-b", "shop"));
    cluster.put(sim::test::node("web-node"));
    session->setNamespaceFilter(std::string("shop"));
    type("web");
    ASSERT_TRUE(answered());
    EXPECT_EQ(palette->rows().size(), 3);
    palette->allNamespacesBox()->click();
    clock->advance(200ms);
    ASSERT_TRUE(answered());
    QStringList names;
    for (SearchResultRow* row : palette->rows()) names << QString::fromUtf8(row->result().object->name().data());
    EXPECT_EQ(names, (QStringList{"web-b", "web-node"}));
}

TEST_F(PaletteSimTest, NoMatchQuotesTheQueryAndEmptyingTheFieldShowsTheEmptyState) {
    cluster.put(sim::test::pod("web-1"));
    type(" zz");
    ASSERT_TRUE(answered());
    EXPECT_EQ(palette->shownContent(), SearchRun::Content::noMatch);
    palette->queryField()->selectAll();
    QTest::keyClick(palette->queryField(), Qt::Key_Backspace);
    EXPECT_EQ(palette->shownContent(), SearchRun::Content::empty);
    EXPECT_TRUE(palette->rows().empty() || palette->run().results().empty());
}

// A result names the object and its namespace as the cluster holds them: every character
// shows, hidden and blank-looking ones as escapes on the mark's plate, in the order written;
// a name that spells an escape out shows it in the text's own look.
TEST_F(PaletteSimTest, ResultsShowEveryCharacterOfNameAndNamespace) {
    for (const ClusterTextCase& c : clusterNameCases()) {
        SCOPED_TRACE(c.name);
        cluster.put(sim::test::pod(c.text.toStdString(), c.text.toStdString()));
        palette->queryField()->selectAll();
        QTest::keyClick(palette->queryField(), Qt::Key_Backspace);
        type(c.text.left(3));
        ASSERT_TRUE(answered());
        SearchResultRow* row = nullptr;
        for (SearchResultRow* r : palette->rows()) {
            if (QString::fromUtf8(r->result().object->name().data(), qsizetype(r->result().object->name().size())) == c.text)
                row = r;
        }
        ASSERT_NE(row, nullptr);
        const QString joined = paintedShown(row);
        EXPECT_EQ(joined.count(c.shown), 2) << "the name and the namespace: " << joined.toStdString();
        EXPECT_EQ(showsMarkPlate(pictureOf(row)), c.text != c.shown);
    }
}

// A custom kind's label comes from the server's discovery: the row's kind capsule shows every
// character of it, marked as the name and the namespace are.
TEST_F(PaletteSimTest, AKindCapsuleShowsEveryCharacterOfACustomKindsLabel) {
    const auto& cases = clusterNameCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string group = "g" + std::to_string(i) + ".example.com";
        cluster.put(simCrd(group, cases[i].text.toStdString(), "widgets"));
        cluster.put({{"apiVersion", group + "/v1"},
                     {"kind", cases[i].text.toStdString()},
                     {"metadata", {{"name", "widget-" + std::to_string(i)}, {"namespace", "default"}}}});
    }
    session->loadCustomResources();
    ASSERT_TRUE(waitUntil([&] { return session->customResources().size() == cases.size(); }));
    type("widget");
    ASSERT_TRUE(answered());
    ASSERT_EQ(palette->rows().size(), qsizetype(cases.size()));
    for (const ClusterTextCase& c : cases) {
        SCOPED_TRACE(c.name);
        SearchResultRow* row = nullptr;
        for (SearchResultRow* r : palette->rows()) {
            if (QString::fromStdString(r->result().ref.label) == c.text) row = r;
        }
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(paintedShown(row).contains(c.shown));
        EXPECT_EQ(inkMismatch(paintedInk(row), c.text), "");
        // On the capsule's faint fill.
        EXPECT_EQ(showsMarkPlate(pictureOf(row), QColor::fromRgbF(1, 1, 1, 0.06f)), c.text != c.shown);
    }
}

// "No matches for “…”" quotes the query, which may be pasted: every character shows, marked.
TEST_F(PaletteSimTest, NoMatchShowsEveryCharacterOfTheQuery) {
    cluster.put(sim::test::pod("web-1"));
    auto* message = palette->findChild<VisibleTextLabel*>();
    ASSERT_NE(message, nullptr);
    for (const ClusterTextCase& c : clusterNameCases()) {
        SCOPED_TRACE(c.name);
        palette->queryField()->setText(c.text); // as a paste leaves it
        emit palette->queryField()->textEdited(c.text);
        clock->advance(200ms);
        ASSERT_TRUE(answered());
        settle();
        ASSERT_EQ(palette->shownContent(), SearchRun::Content::noMatch);
        EXPECT_EQ(message->text(), QStringLiteral("No matches for “%1”").arg(c.text));
        EXPECT_EQ(paintedShown(message), QStringLiteral("No matches for “%1”").arg(c.shown));
        EXPECT_EQ(inkMismatch(paintedInk(message), c.text), "");
        EXPECT_EQ(showsMarkPlate(pictureOf(message)), c.text != c.shown);
    }
}

TEST_F(PaletteSimTest, AtMostFiftyRows) {
    for (int i = 0; i < 60; ++i) cluster.put(sim::test::pod("job-" + std::to_string(100 + i)));
    type("job");
    ASSERT_TRUE(answered());
    EXPECT_EQ(palette->rows().size(), 50);
}

TEST_F(PaletteSimTest, Gallery) {
    cluster.put(sim::test::pod("web-1"));
    cluster.put(sim::test::pod("web-2", "shop"));
    cluster.put(sim::test::node("web-node"));
    cluster.put(sim::test::pod("frontend-web", "shop"));
    const struct { const char* lang; const char* tag; } languages[] = {{"en", "en"}, {"es", "es"}, {"pt", "pt"}};
    for (const auto& l : languages) {
        L10n::setLanguage(l.lang, "");
        QEvent change(QEvent::LanguageChange);
        QApplication::sendEvent(palette, &change);
        palette->queryField()->clear();
        palette->run().setQuery("");
        settle();
        saveGalleryShot(window, QStringLiteral("palette-empty-%1-1360x860.png").arg(l.tag));
    }
    L10n::setLanguage("en", "");
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(palette, &change);
    type("web");
    ASSERT_TRUE(answered());
    settle();
    saveGalleryShot(window, QStringLiteral("palette-results-en-1360x860.png"));
    window.resize(980, 640);
    settle();
    saveGalleryShot(window, QStringLiteral("palette-results-en-980x640.png"));
    palette->queryField()->clear();
    type("nothing-here");
    ASSERT_TRUE(answered());
    settle();
    saveGalleryShot(window, QStringLiteral("palette-nomatch-en-980x640.png"));
}

} // namespace
