// The Events and Related tabs: their pure rules by table, and the views against the local
// API server.
#include "app/logs/ObjectEvents.h"
#include "app/logs/ObjectEventsView.h"
#include "app/logs/RelatedView.h"
#include "app/state/ClusterSession.h"
#include "app/state/K8sClusterApi.h"
#include "app/workspace/PaneWidth.h"
#include "kube/core/l10n/L10n.h"
#include "tests/app/logs/LogsFixtures.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/MarkPlate.h"
#include "tests/support/ClusterTextCases.h"
#include "tests/support/PaintedText.h"
#include "tests/support/Pointer.h"
#include "tests/support/RunTask.h"
#include "tests/support/ShownText.h"
#include "tests/support/SimCluster.h"
#include "ui-kit/VisibleTextLabel.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::test;
using namespace std::chrono_literals;

namespace {
// An object with an empty body, for rules that read nothing but the name and the namespace. A
// missing namespace and an empty one are different inputs, hence the optional.
K8sObject named(const std::string& name, std::optional<std::string> ns) {
    return K8sObject("", name, std::move(ns), std::nullopt, std::nullopt, AnyCodable::object({}));
}
// Counts seconds from the epoch, so ages in the tables are plain differences of numbers.
K8sObject::Timestamp at(std::int64_t seconds) { return K8sObject::Timestamp(std::chrono::seconds(seconds)); }
// The text must be a well-formed JSON object, because the parsed result is dereferenced at once.
K8sObject event(const char* json) { return *K8sObject::fromJson(parseJson(json)); }
} // namespace

TEST(ObjectEventsTest, FieldSelectorLeavesOutTermsItCannotWrite) {
    // A comma separates terms and an equals sign splits a term, so a value holding either is left
    // out with its whole term. The remaining term still narrows the list, and when none remains
    // there is no selector rather than an empty one. An absent namespace adds no term, but an
    // empty string is a value and is written out.
    const std::vector<std::pair<K8sObject, std::optional<std::string>>> cases = {
        {named("web-1", "shop"), "involvedObject.name=web-1,involvedObject.namespace=shop"},
        {named("node-a", std::nullopt), "involvedObject.name=node-a"},
        {named("a=b", "shop"), "involvedObject.namespace=shop"},
        {named("web", "a,b"), "involvedObject.name=web"},
        {named("a,b", std::nullopt), std::nullopt},
        {named("", ""), "involvedObject.name=,involvedObject.namespace="},
    };
    for (const auto& [object, selector] : cases) EXPECT_EQ(ObjectEvents::fieldSelector(object), selector) << object.name();
}

TEST(ObjectEventsTest, KeepsOnlyTheObjectsEventsNewestFirstAndUndatedLast) {
    // An event is dropped when it names another object, as "other" does with db. One that names
    // none stays, whether the name is missing (tie-1), the whole reference is missing (tie-2) or
    // it is not an object (undated-2).
    std::vector<K8sObject> items = {
        event(R"({"metadata":{"name":"old","creationTimestamp":"2024-01-01T00:00:00Z"},"involvedObject":{"name":"web"}})"),
        event(R"({"metadata":{"name":"undated-1"},"involvedObject":{"name":"web"}})"),
        event(R"({"metadata":{"name":"other","creationTimestamp":"2024-06-01T00:00:00Z"},"involvedObject":{"name":"db"}})"),
        event(R"({"metadata":{"name":"tie-1","creationTimestamp":"2024-03-01T00:00:00Z"},"involvedObject":{"kind":"Pod"}})"),
        event(R"({"metadata":{"name":"tie-2","creationTimestamp":"2024-03-01T00:00:00Z"}})"),
        event(R"({"metadata":{"name":"undated-2"},"involvedObject":"odd"})"),
        event(R"({"metadata":{"name":"new","creationTimestamp":"2024-05-01T00:00:00Z"},"involvedObject":{"name":"web"}})"),
    };
    std::vector<std::string> order;
    for (const auto& e : ObjectEvents::filterAndSort(items, "web")) order.emplace_back(e.name());
    // Equal times and missing times keep the order of the input, which needs a stable sort: tie-1
    // stays before tie-2, and undated-1 before undated-2.
    EXPECT_EQ(order, (std::vector<std::string>{"new", "tie-1", "tie-2", "old", "undated-1", "undated-2"}));
}

TEST(ObjectEventsTest, CardShowsWarningsRepeatsAndAges) {
    // One million seconds after the epoch is 1970-01-12T13:46:40Z, so the first event, created at
    // 13:45:40, is 60 seconds old and shows "1m".
    const auto now = at(1'000'000);
    struct Case {
        const char* json;
        ObjectEvents::Card card;
    };
    // The type has to be spelled "Warning" exactly; "warning" is shown as normal. A count of 1 is
    // no repeat and gives no number, and a missing reason becomes a dash. In the last row there is
    // no involvedObject, and the card then stays at its blank values although the type and a count
    // of 5 are present.
    const std::vector<Case> cases = {
        {R"({"metadata":{"name":"e","creationTimestamp":"1970-01-12T13:45:40Z"},"involvedObject":{"name":"p"},"type":"Warning","reason":"BackOff","message":"m","count":2})",
         {true, "BackOff", 2, "1m", "m"}},
        {R"({"metadata":{"name":"e"},"involvedObject":{"name":"p"},"type":"warning","reason":"Pulled","count":1})",
         {false, "Pulled", std::nullopt, std::nullopt, ""}},
        {R"({"metadata":{"name":"e"},"involvedObject":{"name":"p"}})", {false, "—", std::nullopt, std::nullopt, ""}},
        {R"({"metadata":{"name":"e"},"type":"Warning","count":5})", {false, "—", std::nullopt, std::nullopt, ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(ObjectEvents::card(event(c.json), now), c.card) << c.json;
}

TEST(ObjectEventsTest, CompactAgeSteps) {
    const std::vector<std::pair<std::int64_t, const char*>> cases = {
        {-5, "0s"}, {0, "0s"}, {59, "59s"}, {60, "1m"}, {3599, "59m"}, {3600, "1h"}, {172799, "47h"}, {172800, "2d"}};
    // The age is the second time minus the first. A creation time in the future counts as 0
    // seconds, and hours go on to 47 before days begin at 48, so "1d" does not occur.
    for (const auto& [seconds, text] : cases) EXPECT_EQ(compactAge(at(1000), at(1000 + seconds)), text) << seconds;
}

TEST(RelatedSectionsTest, GroupsInDisplayOrderAndCutsAtFifty) {
    const auto member = [](RelatedObject::Relation relation, int i) {
        return RelatedObject{ResourceKinds::ref(ResourceKind::pods), named("p" + std::to_string(i), "d"), relation, "pod"};
    };
    std::vector<RelatedObject> related;
    // The children take positions 0 to 119 and the owner comes last at 120, so an owner section in
    // front shows that the order is the display's and not the input's.
    for (int i = 0; i < 120; ++i) related.push_back(member(RelatedObject::Relation::child, i));
    related.push_back(member(RelatedObject::Relation::owner, 500));
    auto sections = relatedSections(related);
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_STREQ(sections[0].title, "Controlled by");
    EXPECT_STREQ(sections[1].title, "Controls");
    EXPECT_EQ(sections[1].members.size(), 50u);
    // Members are positions in the list that was passed in, not copies, so they hold for that list
    // as it was at the time of the call.
    EXPECT_EQ(sections[1].members.front(), 0u);
    EXPECT_TRUE(sections[1].showsFooter);
    EXPECT_FALSE(sections[0].showsFooter);
    // This removes the owner as well, leaving exactly 50 children in a single section. Fifty still
    // fit without a footer; the 51st, added below, brings it.
    related.erase(related.begin() + 50, related.end());
    EXPECT_FALSE(relatedSections(related)[0].showsFooter);
    related.push_back(member(RelatedObject::Relation::child, 50));
    EXPECT_TRUE(relatedSections(related)[0].showsFooter);
    EXPECT_TRUE(relatedSections({}).empty());
}

// ---- against the local server

namespace {
class EventsAndRelatedSimTest : public ::testing::Test {
protected:
    // The test framework builds a new fixture for each test, so objects, recorded requests and
    // scripted faults do not carry over from one to the next. The server also outlives the views
    // and sessions declared in a test's body.
    SimCluster cluster;
};
} // namespace

TEST_F(EventsAndRelatedSimTest, EventsOfThePodShowNewestFirstWithWarnings) {
    // Cut to whole seconds, because the stamps are written without fractions; otherwise the ages
    // could be off by part of a second.
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const auto stamp = [&](std::chrono::seconds ago) {
        return QDateTime::fromSecsSinceEpoch((now - ago).time_since_epoch().count(), Qt::UTC).toString(Qt::ISODate).toStdString();
    };
    K8sObject pod = objectOf(cluster.put(runningPod("web-1")));
    cluster.put(eventFor("e1", "Pod", "web-1", "Normal", "Pulled", "pulled the image", 1, stamp(3600s)));
    cluster.put(eventFor("e2", "Pod", "web-1", "Warning", "BackOff", "back-off restarting", 7, stamp(120s)));
    // This event is the newest of the three but belongs to another pod; if it got through, it
    // would be the first card.
    cluster.put(eventFor("e3", "Pod", "web-2", "Warning", "Other", "not mine", 1, stamp(10s)));
    // The view gets a clock that stands still, so 120 seconds remain "2m" however long the loading
    // takes.
    ObjectEventsView view(cluster.client(), pod, nullptr, [now] { return now; });
    view.resize(600, 400);
    EXPECT_TRUE(view.loading());
    view.show();
    ASSERT_TRUE(waitUntil([&] { return !view.loading(); }));
    ASSERT_EQ(view.cardCount(), 2);
    // The repeat count shows for 7. The second card has no such text, as its event happened once.
    EXPECT_EQ(view.cardTexts(0), QStringList({"BackOff", "×7", "2m", "back-off restarting"}));
    EXPECT_EQ(view.cardTexts(1), QStringList({"Pulled", "1h", "pulled the image"}));
    const auto requests = cluster.requestsTo("GET", "/api/v1/namespaces/default/events");
    // One request is enough for one showing of the view; a second would mean that it loads twice.
    ASSERT_EQ(requests.size(), 1u);
    // The equals signs and the comma inside the selector are percent-encoded, so the server reads
    // the selector as a single query value.
    EXPECT_EQ(requests[0].rawQuery, "fieldSelector=involvedObject.name%3Dweb-1%2CinvolvedObject.namespace%3Ddefault");

    ObjectEventsView empty(cluster.client(), objectOf(cluster.put(runningPod("quiet"))));
    empty.show();
    ASSERT_TRUE(waitUntil([&] { return !empty.loading(); }));
    EXPECT_EQ(empty.emptyText(), "No recent events");
    L10n::setLanguage("es", "");
    QEvent change(QEvent::LanguageChange);
    // sendEvent delivers the event before it returns, so the text can be checked right after it.
    QCoreApplication::sendEvent(&empty, &change);
    // The expected text is looked up while Spanish is still set; after the reset below it would be
    // the English one.
    EXPECT_EQ(empty.emptyText(), QString::fromStdString(L10n::t("No recent events")));
    L10n::setLanguage("en", "");
}

// A message wraps onto as many lines as it needs: every word of it shows at the pane's least
// width, after the pane widens and narrows again, and after a change of language.
TEST_F(EventsAndRelatedSimTest, AnEventsMessageShowsWholeAtEveryWidth) {
    const std::string p = "coredns-5f87594d6d-k6fv9";
    K8sObject pod = objectOf(cluster.put(runningPod(p, {"coredns"}, "kube-dns")));
    const std::vector<std::string> messages = {
        "Successfully assigned kube-system/" + p + " to control-plane-1",
        "Container image \"registry.k8s.io/coredns/coredns:v1.11.3\" already present on machine",
        "0/3 nodes are available: 1 node(s) had untolerated taint {node-role.kubernetes.io/control-plane: }, 2 "
        "Insufficient memory. preemption: 0/3 nodes are available: 1 Preemption is not helpful for scheduling, 2 No "
        "preemption victims found for incoming pod.",
    };
    // The day is one digit appended to "2024-01-0", which makes valid dates for up to nine
    // messages. The last and longest message gets the latest date.
    for (std::size_t i = 0; i < messages.size(); ++i)
        cluster.put(eventFor("e" + std::to_string(i), "Pod", p, i == 2 ? "Warning" : "Normal", "Reason", messages[i], 1,
                             "2024-01-0" + std::to_string(i + 1) + "T00:00:00Z"));
    ObjectEventsView view(cluster.client(), pod);
    view.resize(int(PaneWidth::smallestDetail), 900);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return !view.loading(); }));
    ASSERT_EQ(view.cardCount(), 3);
    // The messages that do not show whole (spaces aside: a wrap point draws none).
    const auto cut = [&] {
        // The layout has to come to rest after a resize or a change of language before the painted
        // text means anything.
        settle();
        const QString shown = shownPaintedTexts(&view).join(QString()).remove(QLatin1Char(' '));
        std::vector<std::string> out;
        for (const std::string& message : messages) {
            if (!shown.contains(QString::fromStdString(message).remove(QLatin1Char(' ')))) out.push_back(message);
        }
        return out;
    };
    EXPECT_EQ(cut(), std::vector<std::string>()) << "at the least width";
    view.resize(560, 900);
    EXPECT_EQ(cut(), std::vector<std::string>()) << "widened";
    // Narrowing after widening checks that the heights are worked out again: a card left at the
    // height it had at 560 would cut off the added lines.
    view.resize(int(PaneWidth::smallestDetail), 900);
    EXPECT_EQ(cut(), std::vector<std::string>()) << "narrowed again";
    for (const char* language : {"pt", "es"}) {
        L10n::setLanguage(language, "");
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(&view, &change);
        EXPECT_EQ(cut(), std::vector<std::string>()) << language;
    }
    L10n::setLanguage("en", "");
}

TEST_F(EventsAndRelatedSimTest, AFailedEventListShowsTheServersError) {
    // The object is not on the server and need not be, since the refused token already decides the
    // answer.
    ObjectEventsView view(cluster.client("wrong-token"), named("web", "default"));
    view.show();
    ASSERT_TRUE(waitUntil([&] { return !view.loading(); }));
    ASSERT_TRUE(view.error().has_value());
    // Just the start is compared, because the text goes on with what the server answered.
    EXPECT_TRUE(view.error()->startsWith("apiserver returned 401"));
}

TEST_F(EventsAndRelatedSimTest, RelatedRowsMoveTheWorkspaceToTheLinkedObject) {
    ClusterSession session(cluster.context(), AuthResolver(), K8sClusterApi::factory());
    // The session starts on deployments, so that arriving at pods after the click is a real
    // change.
    session.select(ResourceKinds::ref(ResourceKind::deployments));
    cluster.put(runningPod("web-a", {"app"}, "web"));
    cluster.put(runningPod("web-b", {"app"}, "web"));
    K8sObject deployment = objectOf(cluster.put(deploymentOf("web", "web")));
    RelatedView view(session, cluster.client(), deployment, ResourceKinds::ref(ResourceKind::deployments));
    view.resize(600, 400);
    EXPECT_EQ(view.stateText(), "Looking for links…");
    view.show();
    // `related` stays empty until the lookup has finished. A lookup that finds nothing still sets
    // it, which is what lets the lonely pod below be waited for in the same way.
    ASSERT_TRUE(waitUntil([&] { return view.related().has_value(); }));
    ASSERT_EQ(view.rows().size(), 2);
    EXPECT_EQ(view.sectionTexts(), QStringList({"CONTROLS"}));
    EXPECT_EQ(view.rows()[0]->subtitle(), "Pods · pod");
    // The member is copied before the row is activated, so the expected ID does not depend on the
    // row still being there afterwards.
    const RelatedObject clicked = view.rows()[1]->member();
    emit view.rows()[1]->activated();
    EXPECT_EQ(session.selectedRef().plural, "pods");
    EXPECT_EQ(session.selectedObjectID(), clicked.object.id());
    EXPECT_TRUE(session.detailOpen());

    // The pod carries "solo", which no deployment here uses, so the lookup ends with no links and
    // no section heading.
    RelatedView lonely(session, cluster.client(), objectOf(cluster.put(runningPod("solo", {"app"}, "solo"))),
                       ResourceKinds::ref(ResourceKind::pods));
    lonely.show();
    ASSERT_TRUE(waitUntil([&] { return lonely.related().has_value(); }));
    EXPECT_EQ(lonely.stateText(), "Nothing links to this");
    EXPECT_TRUE(lonely.sectionTexts().isEmpty());
    session.stop();
}

// Related rows scrolled under a pointer that stays: the row now under the pointer is the one
// lit, and the one that moved away is not.
TEST_F(EventsAndRelatedSimTest, TheLitRowFollowsRowsScrolledUnderAStillPointer) {
    ClusterSession session(cluster.context(), AuthResolver(), K8sClusterApi::factory());
    // Counting from 100 gives names of equal length, so sorting them as text or as numbers comes
    // to the same order. Twenty rows in a view 300 pixels high leave something to scroll.
    for (int i = 0; i < 20; ++i) cluster.put(runningPod("web-" + std::to_string(100 + i), {"app"}, "web"));
    K8sObject deployment = objectOf(cluster.put(deploymentOf("web", "web")));
    RelatedView view(session, cluster.client(), deployment, ResourceKinds::ref(ResourceKind::deployments));
    view.resize(600, 300);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.related().has_value(); }));
    auto* scroll = view.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    QWidget* viewport = scroll->viewport();
    // Finds the row by geometry alone and not by its hover state, so it can serve as the
    // independent answer to which row should be lit.
    const auto rowAt = [&](QPoint point) -> RelatedRow* {
        for (RelatedRow* row : view.rows()) {
            if (QRect(row->mapTo(viewport, QPoint(0, 0)), row->size()).contains(point)) return row;
        }
        return nullptr;
    };
    // Returns every lit row, so a row that wrongly stays lit is caught along with one that fails
    // to light up.
    const auto lit = [&] {
        std::vector<RelatedRow*> out;
        for (RelatedRow* row : view.rows()) {
            if (row->hovering()) out.push_back(row);
        }
        return out;
    };
    // value() gives null when there are fewer than three rows, which the next check turns into a
    // plain failure.
    RelatedRow* first = view.rows().value(2);
    ASSERT_NE(first, nullptr);
    // The point is kept in the viewport's coordinates, which stay fixed while the rows move
    // underneath.
    const QPoint point = first->mapTo(viewport, first->rect().center());
    movePointer(viewport, point);
    ASSERT_EQ(lit(), std::vector<RelatedRow*>{first});

    // Three row heights carry the third row's centre above the point, so another row takes its
    // place without any movement of the pointer.
    scroll->verticalScrollBar()->setValue(3 * first->height());
    RelatedRow* now = rowAt(point);
    ASSERT_NE(now, nullptr);
    // Without a different row under the pointer, the old lit row would satisfy the last check and
    // nothing would have been tested.
    ASSERT_NE(now, first);
    // The update may come a moment after the scroll, hence the wait rather than an immediate
    // check.
    EXPECT_TRUE(waitUntil([&] { return lit() == std::vector<RelatedRow*>{now}; }));

    parkPointer();
    EXPECT_TRUE(lit().empty());
    session.stop();
}

// An event's reason and message show every character that hides or turns text around as a
// marked escape, left to right in the order written.
TEST_F(EventsAndRelatedSimTest, EventReasonsAndMessagesShowEveryCharacterInOrder) {
    K8sObject pod = objectOf(cluster.put(runningPod("web-1")));
    const auto& cases = clusterTextCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string text = cases[i].text.toStdString();
        // Reason and message get the same text, which is why two labels are looked for in each
        // case further down. The date again has room for nine cases.
        cluster.put(eventFor("e" + std::to_string(i), "Pod", "web-1", "Warning", text, text, 1,
                             "2024-01-0" + std::to_string(i + 1) + "T00:00:00Z"));
    }
    ObjectEventsView view(cluster.client(), pod);
    view.resize(600, 1200);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return !view.loading(); }));
    ASSERT_EQ(view.cardCount(), int(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ClusterTextCase& c = cases[i];
        SCOPED_TRACE(c.name);
        std::vector<VisibleTextLabel*> labels;
        for (VisibleTextLabel* label : view.findChildren<VisibleTextLabel*>()) {
            // Labels are found by text(), the text as the cluster wrote it, while shownText() is
            // what the reader sees with the escapes in place.
            if (label->text() == c.text) labels.push_back(label);
        }
        ASSERT_EQ(labels.size(), 2u) << "the reason and the message";
        for (VisibleTextLabel* label : labels) {
            EXPECT_EQ(label->shownText(), c.shown);
            // Painted as one left-to-right run of the shown text, nothing left unmarked.
            const QStringList painted = withoutOwnOverrides(paintedTexts(label));
            for (const QString& s : painted) EXPECT_EQ(unmarkedHidden(s), "") << s.toStdString();
            // Spaces are left out on both sides, since a line break in a wrapped text draws none.
            EXPECT_EQ(painted.join(QString()).remove(QLatin1Char(' ')), QString(c.shown).remove(QLatin1Char(' ')));
        }
        // The message can be selected, and a copy holds it as the cluster wrote it.
        const auto selectable = std::find_if(labels.begin(), labels.end(), [](auto* l) { return l->isSelectable(); });
        ASSERT_NE(selectable, labels.end());
        VisibleTextLabel* message = *selectable;
        // A new desktop for each case starts with its own clipboard, so a copy from an earlier
        // case cannot pass for this one.
        FakeDesktop desktop;
        message->selectAll();
        QTest::keyClick(message, Qt::Key_C, Qt::ControlModifier);
        // The copy must give back the original characters and not the escapes that are on screen.
        EXPECT_EQ(desktop.clipboard, c.text);
    }
}

TEST_F(EventsAndRelatedSimTest, EventsAndTheirErrorsShowAsWritten) {
    K8sObject pod = objectOf(cluster.put(runningPod("web-1")));
    int n = 0;
    for (const QString& text : hostileTexts()) {
        ++n;
        // Odd and even numbers alternate between Warning and Normal, so both looks of a card are
        // covered by the list of texts.
        cluster.put(eventFor("e" + std::to_string(n), "Pod", "web-1", n % 2 ? "Warning" : "Normal", text.toStdString(),
                             text.toStdString(), 1, "2024-01-01T00:00:00Z"));
    }
    ObjectEventsView view(cluster.client(), pod);
    view.resize(600, 2000);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return !view.loading(); }));
    ASSERT_EQ(view.cardCount(), n);
    for (const QString& text : hostileTexts()) {
        SCOPED_TRACE(text.toStdString());
        // Its reason and its message, each shown by the kit's label for outside text, as written.
        int shown = 0;
        for (VisibleTextLabel* label : view.findChildren<VisibleTextLabel*>()) {
            if (label->text() != text) continue;
            ++shown;
            // Here the shown text equals the written one: these texts may look like markup or
            // commands to something else, but they pass through the label unchanged.
            EXPECT_EQ(label->shownText(), text);
        }
        EXPECT_EQ(shown, 2);
    }

    // A proxy in front of the server answers with its own page.
    const std::string page = "<html><body><h1>502 Bad Gateway</h1></body></html>";
    // The reply is scripted after the first view has loaded, so that the next request for events,
    // made by the view below, receives it.
    cluster->faults().script({"GET", "/api/v1/namespaces/default/events"},
                             {{.status = 502, .body = page, .contentType = "text/html"}});
    ObjectEventsView failed(cluster.client(), pod);
    failed.show();
    ASSERT_TRUE(waitUntil([&] { return !failed.loading(); }));
    // The page is quoted whole after the status, tags included; it is neither parsed nor replaced
    // by a general message.
    ASSERT_EQ(failed.error(), "apiserver returned 502: " + QString::fromStdString(page));
    std::vector<VisibleTextLabel*> error;
    for (VisibleTextLabel* label : failed.findChildren<VisibleTextLabel*>()) {
        // Visibility is asked relative to the view, so a label that holds the error but is hidden
        // inside the view does not count.
        if (label->text() == *failed.error() && label->isVisibleTo(&failed)) error.push_back(label);
    }
    ASSERT_EQ(error.size(), 1u);
    EXPECT_EQ(error.front()->shownText(), *failed.error());
}

// A failure's text quotes what the server (or a proxy before it) answered: every character
// that hides or turns text around shows as a marked escape, in the order written, and a copy
// holds the text as it came.
TEST_F(EventsAndRelatedSimTest, AFailuresTextShowsEveryCharacterInOrder) {
    K8sObject pod = objectOf(cluster.put(runningPod("web-1")));
    for (const ClusterTextCase& c : clusterTextCases()) {
        SCOPED_TRACE(c.name);
        // Each case scripts its own reply and then creates a new view, whose first load uses it.
        cluster->faults().script({"GET", "/api/v1/namespaces/default/events"},
                                 {{.status = 500, .body = c.text.toStdString(), .contentType = "text/plain"}});
        ObjectEventsView failed(cluster.client(), pod);
        failed.resize(600, 400);
        failed.show();
        ASSERT_TRUE(waitUntil([&] { return !failed.loading(); }));
        // error() holds the raw text; the escapes come in at the label, as the check on
        // shownText() shows.
        ASSERT_EQ(failed.error(), "apiserver returned 500: " + c.text);
        VisibleTextLabel* label = failed.findChild<VisibleTextLabel*>(QStringLiteral("errorText"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->shownText(), "apiserver returned 500: " + c.shown);
        EXPECT_TRUE(paintedShown(&failed).remove(QLatin1Char(' ')).contains(QString(c.shown).remove(QLatin1Char(' '))));
        FakeDesktop desktop;
        label->selectAll();
        QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
        // The copy includes the status in front, not just the server's part, since the whole error
        // is one selectable text.
        EXPECT_EQ(desktop.clipboard, *failed.error());
    }
}

// The Related rows name each linked object and its status as the cluster holds them: every
// character shows, hidden and blank-looking ones as escapes on the mark's plate, in the
// order written; a name that spells an escape out shows it in the text's own look.
TEST_F(EventsAndRelatedSimTest, RelatedRowsShowEveryCharacterOfNamesAndStatuses) {
    ClusterSession session(cluster.context(), AuthResolver(), K8sClusterApi::factory());
    const auto& cases = clusterNameCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        sim::Json pod = runningPod(cases[i].text.toStdString(), {"app"}, "web");
        // Each pod gets a uid of its own, so pods are told apart by identity even where their
        // names look alike.
        pod["metadata"]["uid"] = "uid-" + std::to_string(i);
        // The waiting reason repeats the name, so the row's status carries the same characters.
        // Readiness and phase are changed to match a container that has not started.
        pod["status"]["containerStatuses"][0]["state"] = {{"waiting", {{"reason", cases[i].text.toStdString()}}}};
        pod["status"]["containerStatuses"][0]["ready"] = false;
        pod["status"]["phase"] = "Pending";
        cluster.put(pod);
    }
    K8sObject deployment = objectOf(cluster.put(deploymentOf("web", "web")));
    RelatedView view(session, cluster.client(), deployment, ResourceKinds::ref(ResourceKind::deployments));
    view.resize(900, 600);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.related().has_value(); }));
    ASSERT_EQ(view.rows().size(), qsizetype(cases.size()));
    for (const ClusterTextCase& c : cases) {
        SCOPED_TRACE(c.name);
        RelatedRow* row = nullptr;
        for (RelatedRow* r : view.rows()) {
            // Rows are looked up by their raw name and not by position, as the order in which such
            // names are listed is not what is tested.
            if (QString::fromStdString(std::string(r->member().object.name())) == c.text) row = r;
        }
        ASSERT_NE(row, nullptr);
        const QString joined = paintedShown(row);
        EXPECT_EQ(joined.count(c.shown), 2) << "the name and the status: " << joined.toStdString();
        // The plate appears exactly when showing the text changed it. A name that spells out an
        // escape in ordinary characters is equal to its shown form and gets none, which keeps it
        // apart from a real hidden character.
        EXPECT_EQ(showsMarkPlate(pictureOf(row)), c.text != c.shown);
    }
    session.stop();
}
