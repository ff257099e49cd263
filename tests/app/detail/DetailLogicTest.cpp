// The detail pane's decisions, without a window: tabs and action controls per kind,
// confirmation texts, masking, the scale preset and stepper, ages, and the JSON texts.
#include "app/common/DetailActions.h"
#include "app/detail/DetailTabs.h"
#include "app/detail/ObjectJSON.h"

#include "kube/core/model/Json.h"
#include "kube/core/model/K8sYAML.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tolvik {
namespace {

using K = ResourceKind;

// Feeds literal kinds, JSON objects and counts to DetailTabs, DetailActions and ObjectJSON and
// compares what they return with expected values. The helpers turn a JSON literal into an object
// and flatten lists into comma-separated strings, so that one table row can pin both the members
// and their order. object() dereferences the parse result, so its literal has to be one that
// K8sObject accepts. The tests share no state and can run in any order.
K8sObject object(const std::string& json) { return *K8sObject::fromJson(parseJson(json)); }

// A kind outside the ResourceKind enum, used to check the fallback for kinds that have no row of
// their own. Group and version combine to the apiVersion example.com/v1, as the copySource test
// shows.
ResourceRef customRef() { return CRDInfo{"example.com", "v1", "widgets", "Widget", true}.ref(); }

// Puts the comma in only once something has been written, so an empty list gives an empty string
// and two tabs give "Overview,Events".
std::string join(const std::vector<DetailTab>& tabs) {
    std::string out;
    for (DetailTab t : tabs) out += (out.empty() ? "" : ",") + std::string(DetailTabs::rawValue(t));
    return out;
}

// Four tab sets cover every kind but events, which has the Overview alone. The strings are
// compared whole, so a changed tab order fails as well as a missing tab.
TEST(DetailTabsTest, TabsFollowTheListKind) {
    const std::string all = "Overview,Related,Logs,Exec,Events";
    const std::string workload = "Overview,Related,Logs,Events";
    const std::string linked = "Overview,Related,Events";
    const std::string plain = "Overview,Events";
    const std::vector<std::pair<K, std::string>> table = {
        {K::pods, all},           {K::deployments, workload}, {K::replicaSets, workload}, {K::statefulSets, workload},
        {K::daemonSets, workload}, {K::jobs, workload},        {K::services, workload},    {K::ingresses, linked},
        {K::nodes, linked},        {K::cronJobs, plain},       {K::configMaps, plain},     {K::secrets, plain},
        {K::persistentVolumeClaims, plain}, {K::persistentVolumes, plain}, {K::storageClasses, plain},
        {K::networkPolicies, plain}, {K::horizontalPodAutoscalers, plain}, {K::namespaces, plain},
        {K::events, "Overview"},
    };
    // The table has 19 rows, one per kind. The size check makes a newly added kind fail here until
    // a row states its tabs.
    ASSERT_EQ(table.size(), ResourceKinds::allCases().size());
    for (const auto& [kind, tabs] : table) {
        EXPECT_EQ(join(DetailTabs::available(ResourceKinds::ref(kind))), tabs) << ResourceKinds::rawValue(kind);
    }
    // A custom kind gets the same two tabs as a ConfigMap.
    EXPECT_EQ(join(DetailTabs::available(customRef())), plain);
}

TEST(DetailTabsTest, RawValuesAndContentOfEachTab) {
    for (std::string_view raw : {"Overview", "Related", "Logs", "Exec", "Events"}) {
        ASSERT_TRUE(DetailTabs::fromRawValue(raw).has_value()) << raw;
        EXPECT_EQ(DetailTabs::rawValue(*DetailTabs::fromRawValue(raw)), raw);
    }
    // Matching is exact: another case, a trailing space, an empty string or an unknown name gives
    // no tab.
    for (std::string_view raw : {"overview", "EVENTS", "", "Yaml", "Logs "}) EXPECT_FALSE(DetailTabs::fromRawValue(raw)) << raw;

    struct Case {
        DetailTab tab;
        K kind;
        TabContent content;
    };
    // The same tab can lead to different content: Logs is podLogs for a pod but workloadLogs for a
    // service or deployment. A tab that the kind does not offer falls back to the overview, as
    // Related does on configMaps, whose list is only "Overview,Events".
    const std::vector<Case> cases = {
        {DetailTab::logs, K::pods, TabContent::podLogs},
        {DetailTab::logs, K::services, TabContent::workloadLogs},
        {DetailTab::logs, K::deployments, TabContent::workloadLogs},
        {DetailTab::exec, K::pods, TabContent::exec},
        {DetailTab::exec, K::deployments, TabContent::overview}, // not offered: Overview
        {DetailTab::related, K::configMaps, TabContent::overview},
        {DetailTab::related, K::nodes, TabContent::related},
        {DetailTab::events, K::events, TabContent::overview},
        {DetailTab::events, K::secrets, TabContent::events},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DetailTabs::content(c.tab, ResourceKinds::ref(c.kind)), c.content)
            << DetailTabs::rawValue(c.tab) << " on " << ResourceKinds::rawValue(c.kind);
    }
    EXPECT_EQ(DetailTabs::content(DetailTab::logs, customRef()), TabContent::overview);
}

// Joins the symbols in list order, so the rows below fix the position of each control too; the
// next test relies on those positions by index.
std::string names(const std::vector<ActionControl>& controls) {
    std::string out;
    for (const ActionControl& c : controls) out += (out.empty() ? "" : ",") + std::string(c.symbol);
    return out;
}

TEST(DetailActionsTest, ControlsPerListKind) {
    const std::string tail = "doc.on.doc,arrow.down.doc";
    const std::string common = "trash,pencil," + tail;
    // Both flags passed below are false, so these are the controls of an uncordoned node and a
    // hidden Secret. Nodes and namespaces have no trash control, and events keep only the two at
    // the tail. The table covers 13 of the 19 kinds without a size check, so a new kind does not
    // fail here.
    const std::vector<std::pair<K, std::string>> table = {
        {K::pods, "arrow.left.arrow.right,folder,arrow.clockwise,trash,pencil," + tail},
        {K::services, "arrow.left.arrow.right,trash,pencil," + tail},
        {K::deployments, "plus.forwardslash.minus,clock.arrow.circlepath,trash,pencil," + tail},
        {K::replicaSets, "plus.forwardslash.minus," + common},
        {K::statefulSets, "plus.forwardslash.minus," + common},
        {K::daemonSets, common},
        {K::secrets, "trash,pencil,eye," + tail},
        {K::nodes, "pause.circle,arrow.down.to.line.compact,pencil," + tail},
        {K::namespaces, "pencil," + tail},
        {K::events, tail},
        {K::configMaps, common},
        {K::jobs, common},
        {K::persistentVolumes, common},
    };
    for (const auto& [kind, symbols] : table) {
        EXPECT_EQ(names(DetailActions::controls(ResourceKinds::ref(kind), false, false)), symbols)
            << ResourceKinds::rawValue(kind);
    }
    // A custom kind gets the common set: delete, edit and the two at the tail.
    EXPECT_EQ(names(DetailActions::controls(customRef(), false, false)), common);
}

TEST(DetailActionsTest, CordonAndRevealControlsFollowTheirState) {
    const ResourceRef nodes = ResourceKinds::ref(K::nodes);
    // Index 0 is the cordon control, first in the node's row above. The second argument of
    // controls() says whether the node is cordoned, and it swaps the symbol, the help text and the
    // flag together.
    const ActionControl cordon = DetailActions::controls(nodes, false, false)[0];
    EXPECT_EQ(cordon.symbol, "pause.circle");
    EXPECT_EQ(cordon.helpKey, "Cordon — stop new pods scheduling here");
    EXPECT_FALSE(cordon.cordoned);
    const ActionControl uncordon = DetailActions::controls(nodes, true, false)[0];
    EXPECT_EQ(uncordon.symbol, "play.circle");
    EXPECT_EQ(uncordon.helpKey, "Uncordon — allow scheduling again");
    EXPECT_TRUE(uncordon.cordoned);

    const ResourceRef secrets = ResourceKinds::ref(K::secrets);
    // In the Secret's row, index 1 is the pencil and index 2 the eye. While values are hidden,
    // editing has to reveal them first; once the third argument says they are shown, the pencil
    // edits directly and the eye offers to hide.
    const auto hidden = DetailActions::controls(secrets, false, false);
    EXPECT_TRUE(hidden[1].revealsFirst);
    EXPECT_EQ(hidden[1].helpKey, "Reveal secret values before editing");
    EXPECT_EQ(hidden[2].helpKey, "Reveal secret values");
    const auto shown = DetailActions::controls(secrets, false, true);
    EXPECT_FALSE(shown[1].revealsFirst);
    EXPECT_EQ(shown[1].helpKey, "Edit YAML & apply");
    EXPECT_EQ(shown[2].symbol, "eye.slash");
    EXPECT_EQ(shown[2].helpKey, "Hide secret values");
    // Only a Secret's edit reveals first.
    EXPECT_FALSE(DetailActions::controls(ResourceKinds::ref(K::configMaps), false, false)[1].revealsFirst);
}

// Masking needs both conditions: the kind is secrets and the values are not revealed. Other kinds
// stay unmasked even with the flag off.
TEST(DetailActionsTest, OnlyHiddenSecretsAreMasked) {
    EXPECT_TRUE(DetailActions::masksSecrets(ResourceKinds::ref(K::secrets), false));
    EXPECT_FALSE(DetailActions::masksSecrets(ResourceKinds::ref(K::secrets), true));
    for (K kind : {K::configMaps, K::pods, K::events}) {
        EXPECT_FALSE(DetailActions::masksSecrets(ResourceKinds::ref(kind), false));
    }
    EXPECT_FALSE(DetailActions::masksSecrets(customRef(), false));
}

// Objects read from a list carry no apiVersion and kind; the copies need both to apply.
TEST(DetailActionsTest, TheCopiesObjectCarriesApiVersionAndKind) {
    const K8sObject listed = object(R"({"metadata":{"name":"app-config","namespace":"default","uid":"u1"},"data":{"k":"v"}})");
    const K8sObject copied = DetailActions::copySource(listed, ResourceKinds::ref(K::configMaps));
    // The added apiVersion is plain "v1" because ConfigMap belongs to the core group; a kind with
    // a group gets group/version, as the Widget below does.
    EXPECT_EQ(copied.rawValue(), parseJson(R"({"apiVersion":"v1","kind":"ConfigMap","metadata":{"name":"app-config","namespace":"default","uid":"u1"},"data":{"k":"v"}})"));
    // Adding the two fields must not change the object's identity.
    EXPECT_EQ(copied.id(), listed.id());
    EXPECT_EQ(DetailActions::copySource(object(R"({"metadata":{"name":"w"}})"), customRef()).rawValue(),
              parseJson(R"({"apiVersion":"example.com/v1","kind":"Widget","metadata":{"name":"w"}})"));
    // What the object says of itself stays.
    const K8sObject watched = object(R"({"apiVersion":"apps/v1beta2","kind":"Deployment","metadata":{"name":"web"}})");
    // The object's own apps/v1beta2 wins over the list's apps/v1, so a copy does not claim a
    // version the object was not read in.
    EXPECT_EQ(DetailActions::copySource(watched, ResourceKinds::ref(K::deployments)).rawValue(), watched.rawValue());
    // The two fields are filled in independently: the kind is already there, so only the
    // apiVersion is added.
    const K8sObject halfTyped = object(R"({"kind":"Deployment","metadata":{"name":"web"}})");
    EXPECT_EQ(DetailActions::copySource(halfTyped, ResourceKinds::ref(K::deployments)).rawValue(),
              parseJson(R"({"apiVersion":"apps/v1","kind":"Deployment","metadata":{"name":"web"}})"));
}

TEST(DetailActionsTest, ConfirmationTexts) {
    // Only an owner reference with "controller": true counts as a controller. The next object has
    // an owner without that flag and is treated like a pod with no owner at all.
    const K8sObject owned = object(R"({"metadata":{"name":"web-0","ownerReferences":[{"kind":"ReplicaSet","name":"web","controller":true}]}})");
    const K8sObject ownerNotController = object(R"({"metadata":{"name":"p","ownerReferences":[{"kind":"X","name":"x"}]}})");
    const K8sObject bare = object(R"({"metadata":{"name":"solo"}})");
    const std::string controller = "The pod is deleted; its controller will schedule a replacement.";
    const std::string standalone = "This standalone pod has no controller — it will be gone for good.";
    const std::string noUndo = "This deletes the object from the cluster. There is no undo.";
    struct Case {
        ResourceRef ref;
        K8sObject object;
        std::string message;
    };
    const std::vector<Case> cases = {
        {ResourceKinds::ref(K::pods), owned, controller},
        {ResourceKinds::ref(K::pods), ownerNotController, standalone},
        {ResourceKinds::ref(K::pods), bare, standalone},
        {ResourceKinds::ref(K::configMaps), bare, noUndo},
        {ResourceKinds::ref(K::deployments), owned, noUndo},  // the list's kind decides, not the object
        {customRef(), bare, noUndo},
    };
    for (const Case& c : cases) {
        const Confirmation d = DetailActions::confirmation(Confirm::deleteObject, c.ref, c.object);
        // The title comes back as a format with its %@ placeholder still in it; putting the name
        // in is left to the caller.
        EXPECT_EQ(d.titleFormat, "Delete %@?");
        EXPECT_EQ(d.message, c.message) << c.ref.plural;
        EXPECT_EQ(d.confirmLabel, "Delete");
    }
    // A restart is a delete: a pod without a controlling owner is gone for good.
    const std::vector<std::pair<K8sObject, std::string>> restarts = {
        {owned, "The pod is deleted and its controller schedules a replacement."},
        {ownerNotController, standalone},
        {bare, standalone},
    };
    for (const auto& [pod, message] : restarts) {
        const Confirmation restart = DetailActions::confirmation(Confirm::restart, ResourceKinds::ref(K::pods), pod);
        EXPECT_EQ(restart.titleFormat, "Restart %@?");
        EXPECT_EQ(restart.message, message) << pod.name();
        EXPECT_EQ(restart.confirmLabel, "Restart");
    }
    // For a drain only the title and the label are pinned here, not the message.
    const Confirmation drain = DetailActions::confirmation(Confirm::drain, ResourceKinds::ref(K::nodes), bare);
    EXPECT_EQ(drain.titleFormat, "Drain %@?");
    EXPECT_EQ(drain.confirmLabel, "Drain");
}

TEST(DetailActionsTest, ScalePresetIsTheReplicaCountUnclamped) {
    // A fraction is cut towards zero, so 2.7 gives 2 and -2.7 gives -2. A value that is not a
    // number, or is too large for 64 bits such as 1e300, gives 1, and so does a missing one. An
    // explicit 0 stays 0, and 150 stays 150 although the stepper's range ends at 100.
    const std::vector<std::pair<std::string, std::int64_t>> table = {
        {R"({"replicas":3})", 3},
        {R"({"replicas":2.7})", 2},
        {R"({"replicas":-2.7})", -2},
        {R"({"replicas":150})", 150},
        {R"({"replicas":0})", 0},
        {R"({"replicas":"3"})", 1},
        {R"({"replicas":true})", 1},
        {R"({"replicas":null})", 1},
        {R"({"replicas":[3]})", 1},
        {R"({"replicas":1e300})", 1},
        {R"({})", 1},
    };
    for (const auto& [spec, preset] : table) {
        // Splices the row into a whole object, for example
        // {"metadata":{"name":"w"},"spec":{"replicas":3}}.
        EXPECT_EQ(DetailActions::scalePreset(object(R"({"metadata":{"name":"w"},"spec":)" + spec + "}")), preset) << spec;
    }
    EXPECT_EQ(DetailActions::scalePreset(object(R"({"metadata":{"name":"w"}})")), 1);
    EXPECT_EQ(DetailActions::scalePreset(object(R"({"metadata":{"name":"w"},"spec":"x"})")), 1);
}

TEST(DetailActionsTest, StepperStaysInItsRangeAndNeverStepsBackwards) {
    // The range is 0 to 100, but a count may start outside it, since the preset is not clamped.
    // From 150, plus stays at 150 instead of dropping to 100, while minus goes straight to 100.
    // From -3, plus goes to 0 and minus stays at -3.
    const std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> table = {
        // count, after +, after -
        {1, 2, 0}, {0, 1, 0}, {99, 100, 98}, {100, 100, 99}, {150, 150, 100}, {-3, 0, -3},
    };
    for (const auto& [count, up, down] : table) {
        EXPECT_EQ(DetailActions::stepUp(count), up) << count;
        EXPECT_EQ(DetailActions::stepDown(count), down) << count;
    }
    // Only 1 takes the singular key; 0 takes the plural.
    EXPECT_EQ(DetailActions::replicaLabelKey(1), "%d replica");
    EXPECT_EQ(DetailActions::replicaLabelKey(0), "%d replicas");
    EXPECT_EQ(DetailActions::replicaLabelKey(3), "%d replicas");
}

TEST(DetailActionsTest, CompactAge) {
    using namespace std::chrono;
    const sys_seconds created{seconds(1'700'000'000)};
    // The unit changes at 60 seconds, 60 minutes and 48 hours, so 47 h 59 min is still "47h" and
    // 48 h is "2d". Only whole units count: 9 days and 5 hours give "9d". A creation time in the
    // future gives "0s".
    const std::vector<std::pair<seconds, std::string>> table = {
        {seconds(-30), "0s"}, {seconds(0), "0s"},   {seconds(45), "45s"},       {seconds(59), "59s"},
        {seconds(60), "1m"},  {seconds(3599), "59m"}, {seconds(3600), "1h"},    {hours(47) + minutes(59), "47h"},
        {hours(48), "2d"},    {hours(24 * 9 + 5), "9d"},
    };
    for (const auto& [elapsed, text] : table) {
        // The extra 900 ms shows that parts of a second are dropped, not rounded: 59.9 s is still
        // "59s", not "1m".
        EXPECT_EQ(DetailActions::compactAge(created, system_clock::time_point(created + elapsed) + milliseconds(900)), text)
            << elapsed.count();
    }
}

// ---- JSON texts

TEST(ObjectJSONTest, OverviewDropsOnlyManagedFieldsUnderMetadata) {
    // managedFields appears twice on purpose: the one under metadata is removed, the one under
    // status is ordinary data and stays.
    const K8sObject o = object(R"({"metadata":{"name":"a","managedFields":[{"manager":"kubectl"}],"labels":{"x":"y"}},)"
                               R"("status":{"managedFields":1},"apiVersion":"v1"})");
    const std::string text = ObjectJSON::overviewText(o, false);
    // Pins the exact layout: two-space indent, a space on both sides of the colon, and sorted
    // keys, although the input has metadata first and apiVersion last.
    EXPECT_EQ(text, "{\n  \"apiVersion\" : \"v1\",\n  \"metadata\" : {\n    \"labels\" : {\n      \"x\" : \"y\"\n    },\n"
                    "    \"name\" : \"a\"\n  },\n  \"status\" : {\n    \"managedFields\" : 1\n  }\n}");
    // The copy keeps the whole object.
    EXPECT_NE(ObjectJSON::copyText(o, false).find("\"manager\" : \"kubectl\""), std::string::npos);
    // Without an object "metadata" the object is shown whole.
    const AnyCodable odd = AnyCodable::object({{"metadata", "text"}, {"managedFields", 1}});
    EXPECT_EQ(ObjectJSON::withoutManagedFields(odd), odd);
}

TEST(ObjectJSONTest, SlashesAreEscapedAndKeysSorted) {
    const K8sObject o = object(R"({"metadata":{"name":"a","annotations":{"b/c":"http://x/y","a":"1"}},"kind":"Pod"})");
    const std::string text = ObjectJSON::overviewText(o, false);
    // In the raw string the backslashes are literal, so this looks for \/ in the output, in the
    // key as well as in the value.
    EXPECT_NE(text.find(R"("b\/c" : "http:\/\/x\/y")"), std::string::npos) << text;
    // The colon makes the search find the annotation key "a" and not the value of metadata.name,
    // which is also "a".
    EXPECT_LT(text.find("\"a\" :"), text.find("\"b\\/c\""));
    EXPECT_LT(text.find("\"kind\""), text.find("\"metadata\""));
    // Two calls on one object must give identical text.
    EXPECT_EQ(ObjectJSON::copyText(o, false), ObjectJSON::copyText(o, false));
}

TEST(ObjectJSONTest, RedactionMasksDataAndStringDataValues) {
    const std::string mask(K8sYAML::kSecretMask);
    const K8sObject secret = object(R"({"metadata":{"name":"s"},"data":{"user":"YWRtaW4=","pw":"c2VjcmV0"},)"
                                    R"("stringData":{"token":"abc"},"type":"Opaque"})");
    // The overview and the copy are separate functions, so both are checked for the mask. Keys and
    // the Secret's type stay readable; only the values under data and stringData are replaced.
    for (const std::string& text : {ObjectJSON::overviewText(secret, true), ObjectJSON::copyText(secret, true)}) {
        EXPECT_NE(text.find("\"user\" : \"" + mask + "\""), std::string::npos) << text;
        EXPECT_NE(text.find("\"pw\" : \"" + mask + "\""), std::string::npos);
        EXPECT_NE(text.find("\"token\" : \"" + mask + "\""), std::string::npos);
        // Finding the mask is not enough: the original value must also be gone from the whole
        // text.
        EXPECT_EQ(text.find("YWRtaW4="), std::string::npos);
        EXPECT_NE(text.find("\"type\" : \"Opaque\""), std::string::npos);
    }
    // Without redaction the value is there, which shows that its absence above comes from the
    // flag.
    EXPECT_NE(ObjectJSON::overviewText(secret, false).find("YWRtaW4="), std::string::npos);
    // A "data" that is not an object stays as it is.
    const K8sObject odd = object(R"({"metadata":{"name":"s"},"data":"plain"})");
    EXPECT_NE(ObjectJSON::overviewText(odd, true).find("\"data\" : \"plain\""), std::string::npos);
}

TEST(ObjectJSONTest, AnObjectThatCannotBeWrittenShowsItsName) {
    // JSON has no form for NaN, so writing this object fails, and both texts fall back to
    // metadata.name, whatever the redaction flag says.
    const AnyCodable raw = AnyCodable::object(
        {{"metadata", AnyCodable::object({{"name", "broken"}})}, {"spec", std::numeric_limits<double>::quiet_NaN()}});
    const K8sObject o = *K8sObject::fromJson(raw);
    EXPECT_EQ(ObjectJSON::overviewText(o, false), "broken");
    EXPECT_EQ(ObjectJSON::copyText(o, true), "broken");
}

TEST(ObjectJSONTest, HighlightLimitCountsUserPerceivedCharacters) {
    const QString accent = QStringLiteral("e\u0301"); // two code points, one character
    const QString emoji = QString::fromUtf8("\xF0\x9F\x91\x8D"); // one surrogate pair
    struct Case {
        QString text;
        bool coloured;
    };
    // The limit is 40000 characters inclusive, counted as the user sees them and not as UTF-16
    // units. 40000 accented letters are 80000 units and still coloured; one more letter is too
    // many. 39999 letters plus CR LF are 40001 units but 40000 characters.
    const std::vector<Case> cases = {
        {QString(40000, 'a'), true},
        {QString(40001, 'a'), false},
        {accent.repeated(40000), true},
        {accent.repeated(40001), false},
        {emoji.repeated(40000), true},
        {QString(39999, 'a') + QStringLiteral("\r\n"), true}, // CR LF is one character
        {QString(), true},
    };
    for (const Case& c : cases) EXPECT_EQ(ObjectJSON::highlights(c.text), c.coloured) << c.text.size();
    // Three accented letters and one emoji are 3 × 2 + 2 = 8 UTF-16 units but 4 characters.
    EXPECT_EQ(ObjectJSON::graphemeCount(accent.repeated(3) + emoji, 100), 4);
}

TEST(ObjectJSONTest, RenderColoursShortTextsOnly) {
    const K8sObject small = object(R"({"metadata":{"name":"a"}})");
    const ObjectJSON::Rendered r = ObjectJSON::render(small, false, Qt::red, Qt::blue);
    ASSERT_TRUE(r.highlighted.has_value());
    // The coloured runs are found by offset, so the highlighted text has to match the shown text
    // character for character.
    EXPECT_EQ(r.highlighted->text, r.shown.text);
    // The offset found in r.text is used on the highlighted text, which works as long as both are
    // the same up to this key. The first colour passed to render() is the one for keys.
    const qsizetype key = r.text.indexOf(QStringLiteral("\"name\""));
    ASSERT_NE(r.highlighted->runAt(key), nullptr);
    EXPECT_EQ(r.highlighted->runAt(key)->foreground, QColor(Qt::red));

    // The blob alone has 40000 characters, so the JSON around it pushes the text over the limit.
    // Colouring is then skipped, but the text itself is not cut short.
    const K8sObject big = object(R"({"metadata":{"name":"a"},"data":{"blob":")" + std::string(40000, 'x') + R"("}})");
    const ObjectJSON::Rendered plain = ObjectJSON::render(big, false, Qt::red, Qt::blue);
    EXPECT_FALSE(plain.highlighted.has_value());
    EXPECT_GT(plain.text.size(), 40000);
}

} // namespace
} // namespace tolvik
