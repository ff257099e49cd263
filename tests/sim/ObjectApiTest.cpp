// The local API server's object API over HTTPS: writes and their errors, conflicts,
// selectors, paging, patches, server-side apply, status and managedFields, and the Base64 of
// a Secret's data.
#include "tests/sim/SimClient.h"

#include <gtest/gtest.h>

#include <set>

using namespace tolvik::sim;
using namespace tolvik::sim::test;

namespace {

// Core kinds sit under /api/v1 and grouped kinds under /apis/<group>/<version>. The error texts
// follow the same split: configmaps stands bare, while the other is named deployments.apps. Tests
// reach one object by appending "/name" and pass options by appending "?...".
const std::string kConfigMaps = "/api/v1/namespaces/default/configmaps";
const std::string kDeployments = "/apis/apps/v1/namespaces/default/deployments";

// Builds a body without a namespace, because a POST takes it from the URL. Tests that hand the
// body straight to server->put must set metadata.namespace themselves.
Json configMap(const std::string& name, Json labels = Json::object()) {
    return {{"apiVersion", "v1"},
            {"kind", "ConfigMap"},
            {"metadata", {{"name", name}, {"labels", labels}}},
            {"data", {{"k", "v"}}}};
}

// Several tests lean on these fixed values. Replicas is 2, which the dry run and status tests look
// for afterwards, and the container is called "web" whatever the deployment's name is, which the
// strategic patch and the managedFields key rely on.
Json deployment(const std::string& name, const std::string& image = "nginx:1.25") {
    return {{"apiVersion", "apps/v1"},
            {"kind", "Deployment"},
            {"metadata", {{"name", name}}},
            {"spec",
             {{"replicas", 2},
              {"selector", {{"matchLabels", {{"app", name}}}}},
              {"template",
               {{"metadata", {{"labels", {{"app", name}}}}},
                {"spec", {{"containers", Json::array({{{"name", "web"}, {"image", image}}})}}}}}}}};
}

// GoogleTest builds a new fixture for each test and each parameter row, so every one starts with
// its own server. That is why the same names ("cfg", "web") can be reused and why list sizes and
// resource versions can be compared exactly.
class ObjectApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ServerOptions options;
        // Tests compare resource versions exactly around their own requests, so nothing else
        // should be writing to the store meanwhile. The namespace test shows that content is still
        // removed from a deleted namespace with this off.
        options.controllers = false;
        server = std::make_unique<ApiServer>(options);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // server that did not start or with a null client.
        ASSERT_TRUE(server->start());
        client = std::make_unique<SimClient>(*server);
    }
    // Members are destroyed in reverse order of declaration, so the client goes before the server
    // it was built from. Keep this order.
    std::unique_ptr<ApiServer> server;
    std::unique_ptr<SimClient> client;
};

TEST_F(ObjectApiTest, CreateSetsServerMetadataAndGetCarriesKind) {
    auto created = client->post(kDeployments, deployment("web"));
    // This has to be fatal: on an error reply the metadata below would be missing, and reading a
    // missing uid as a string throws instead of reporting a failed check.
    ASSERT_EQ(created.status, 201) << created.body;
    Json obj = created.json();
    EXPECT_FALSE(obj["metadata"]["uid"].get<std::string>().empty());
    EXPECT_FALSE(obj["metadata"]["creationTimestamp"].get<std::string>().empty());
    EXPECT_EQ(obj["metadata"]["generation"], 1);
    EXPECT_EQ(obj["metadata"]["namespace"], "default");
    // The create was the last write, so the object's version must equal the server's current one.
    // The JSON field is a string and the server's counter a number, hence the conversion.
    EXPECT_EQ(obj["metadata"]["resourceVersion"], std::to_string(server->resourceVersion()));
    // Defaults as the API server writes them.
    EXPECT_EQ(obj["spec"]["strategy"]["type"], "RollingUpdate");
    // The default depends on the image tag: "nginx:1.25" has a fixed tag and gets IfNotPresent,
    // whereas Kubernetes gives Always to a "latest" or untagged image. Changing the tag in
    // deployment() can therefore change this value.
    EXPECT_EQ(obj["spec"]["template"]["spec"]["containers"][0]["imagePullPolicy"], "IfNotPresent");
    auto got = client->get(kDeployments + "/web").json();
    EXPECT_EQ(got["kind"], "Deployment");
    EXPECT_EQ(got["apiVersion"], "apps/v1");
    auto list = client->get(kDeployments).json();
    EXPECT_EQ(list["kind"], "DeploymentList");
    ASSERT_EQ(list["items"].size(), 1u);
    EXPECT_FALSE(list["items"][0].contains("kind"));  // list items carry no type, as on a real server
}

// One refused request and the Status it must produce. The name becomes part of the GoogleTest
// name, so it must be unique and made of letters and digits.
struct ErrorCase {
    const char* name;
    std::string method;
    std::string target;
    // Null stands for a request without a body, as in the GET and DELETE rows.
    Json body;
    int code;
    std::string reason;
    std::string message;
};

// The fixture itself is not parameterised, so the parameter comes in through WithParamInterface.
// SetUp still runs afresh for each row.
class WriteErrorTest : public ObjectApiTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(WriteErrorTest, AnswersWithTheServersStatus) {
    // The rows count on these two objects: "Exists" and "ExistsInGroup" collide with them, and
    // "StaleReplace" and "NameMismatch" address cfg. Both creates must succeed, or a row could
    // fail for the wrong reason.
    ASSERT_EQ(client->post(kConfigMaps, configMap("cfg")).status, 201);
    ASSERT_EQ(client->post(kDeployments, deployment("web")).status, 201);
    const ErrorCase& c = GetParam();
    // A null Json would dump as the four letters "null", so it is turned into an empty body here.
    auto reply = client->request(c.method, c.target, c.body.is_null() ? "" : c.body.dump(), SimClient::json());
    EXPECT_EQ(reply.status, c.code) << reply.body;
    Json status = reply.json();
    EXPECT_EQ(status["kind"], "Status");
    EXPECT_EQ(status["status"], "Failure");
    EXPECT_EQ(status["reason"], c.reason);
    EXPECT_EQ(status["message"], c.message);
    EXPECT_EQ(status["code"], c.code);
}

// The closing lambda names each test after its row, giving for example
// Cases/WriteErrorTest.AnswersWithTheServersStatus/StaleReplace. Targets are already
// percent-encoded: "a%20b" reaches the selector parser as "a b", which stops at 'b' because it
// expects an operator there. "StaleReplace" sends version "1", which is not the version cfg was
// stored with. "NameMismatch" carries no version, so the name is the sole thing wrong with it.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteErrorTest,
    ::testing::Values(
        ErrorCase{"Exists", "POST", kConfigMaps, configMap("cfg"), 409, "AlreadyExists",
                  "configmaps \"cfg\" already exists"},
        ErrorCase{"ExistsInGroup", "POST", kDeployments, deployment("web"), 409, "AlreadyExists",
                  "deployments.apps \"web\" already exists"},
        ErrorCase{"Missing", "GET", kConfigMaps + "/nope", nullptr, 404, "NotFound", "configmaps \"nope\" not found"},
        ErrorCase{"MissingInGroup", "DELETE", kDeployments + "/nope", nullptr, 404, "NotFound",
                  "deployments.apps \"nope\" not found"},
        ErrorCase{"NoNamespace", "POST", "/api/v1/namespaces/ghost/configmaps", configMap("x"), 404, "NotFound",
                  "namespaces \"ghost\" not found"},
        ErrorCase{"CreateAcrossNamespaces", "POST", "/api/v1/configmaps", configMap("x"), 405, "MethodNotAllowed",
                  "the server does not allow this method on the requested resource"},
        ErrorCase{"StaleReplace", "PUT", kConfigMaps + "/cfg",
                  Json{{"apiVersion", "v1"}, {"kind", "ConfigMap"},
                       {"metadata", {{"name", "cfg"}, {"resourceVersion", "1"}}}},
                  409, "Conflict",
                  "Operation cannot be fulfilled on configmaps \"cfg\": the object has been modified; please apply "
                  "your changes to the latest version and try again"},
        ErrorCase{"BadName", "POST", kConfigMaps, configMap("Bad_Name"), 422, "Invalid",
                  "The ConfigMap \"Bad_Name\" is invalid: metadata.name: Invalid value: \"Bad_Name\": a lowercase "
                  "RFC 1123 subdomain must consist of lower case alphanumeric characters, '-' or '.', and must start "
                  "and end with an alphanumeric character (e.g. 'example.com', regex used for validation is "
                  "'[a-z0-9]([-a-z0-9]*[a-z0-9])?(\\.[a-z0-9]([-a-z0-9]*[a-z0-9])?)*')"},
        ErrorCase{"NoImage", "POST", "/api/v1/namespaces/default/pods",
                  Json{{"apiVersion", "v1"}, {"kind", "Pod"}, {"metadata", {{"name", "p"}}},
                       {"spec", {{"containers", Json::array({{{"name", "c"}}})}}}},
                  422, "Invalid", "The Pod \"p\" is invalid: spec.containers[0].image: Required value"},
        ErrorCase{"NameMismatch", "PUT", kConfigMaps + "/cfg", configMap("other"), 400, "BadRequest",
                  "the name of the object (other) does not match the name on the URL (cfg)"},
        ErrorCase{"UnknownFieldStrict", "POST", kConfigMaps + "?fieldValidation=Strict",
                  Json{{"apiVersion", "v1"}, {"kind", "ConfigMap"}, {"metadata", {{"name", "s"}}}, {"dta", {}}},
                  400, "BadRequest", "strict decoding error: unknown field \"dta\""},
        ErrorCase{"BadLabelSelector", "GET", kConfigMaps + "?labelSelector=a%20b", nullptr, 400, "BadRequest",
                  "found 'b', expected: in, notin, =, ==, !=, gt, lt"},
        ErrorCase{"UnsupportedField", "GET", kConfigMaps + "?fieldSelector=spec.nodeName%3Dn1", nullptr, 400,
                  "BadRequest", "field label not supported: spec.nodeName"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ObjectApiTest, ReplaceChecksResourceVersionOnlyWhenGiven) {
    Json created = client->post(kConfigMaps, configMap("cfg")).json();
    std::string rv = created["metadata"]["resourceVersion"];
    // The copy keeps everything the server filled in, including the resourceVersion of the create,
    // and that version is what makes the first two PUTs conditional.
    Json next = created;
    next["data"]["k"] = "v2";
    auto ok = client->put(kConfigMaps + "/cfg", next);
    ASSERT_EQ(ok.status, 200) << ok.body;
    EXPECT_NE(ok.json()["metadata"]["resourceVersion"], rv);
    // The same body again carries the old resourceVersion: a conflict.
    EXPECT_EQ(client->put(kConfigMaps + "/cfg", next).status, 409);
    // Without a resourceVersion the write is unconditional.
    next["metadata"].erase("resourceVersion");
    // A new value is needed, since "v2" is already stored and writing it again would change
    // nothing.
    next["data"]["k"] = "v3";
    EXPECT_EQ(client->put(kConfigMaps + "/cfg", next).status, 200);
    EXPECT_EQ(server->get("v1", "ConfigMap", "default", "cfg")->at("data")["k"], "v3");
}

TEST_F(ObjectApiTest, UnchangedWriteKeepsTheResourceVersion) {
    Json created = client->post(kConfigMaps, configMap("cfg")).json();
    // Read after the create, so a difference at the end can come from the PUT alone.
    auto before = server->resourceVersion();
    // The body is the server's own reply sent back: its version is current, so there is no
    // conflict, and its content equals what is stored. Such a write must succeed without counting
    // as a change, which is checked both on the object and on the server's counter.
    auto reply = client->put(kConfigMaps + "/cfg", created);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json()["metadata"]["resourceVersion"], created["metadata"]["resourceVersion"]);
    EXPECT_EQ(server->resourceVersion(), before);
}

TEST_F(ObjectApiTest, DeleteAnswersStatusOrObjectAndTheObjectIsGone) {
    client->post(kConfigMaps, configMap("cfg"));
    // Sent through request() because this DELETE carries options in its body; the pod below is
    // deleted with del(), which takes just the path.
    auto reply = client->request("DELETE", kConfigMaps + "/cfg", R"({"propagationPolicy":"Background"})",
                                 SimClient::json());
    ASSERT_EQ(reply.status, 200);
    Json status = reply.json();
    EXPECT_EQ(status["kind"], "Status");
    EXPECT_EQ(status["status"], "Success");
    EXPECT_EQ(status["details"]["name"], "cfg");
    // The details give the resource name, configmaps, and not the kind ConfigMap.
    EXPECT_EQ(status["details"]["kind"], "configmaps");
    EXPECT_EQ(client->get(kConfigMaps + "/cfg").status, 404);

    Json pod = {{"apiVersion", "v1"}, {"kind", "Pod"}, {"metadata", {{"name", "p"}}},
                {"spec", {{"containers", Json::array({{{"name", "c"}, {"image", "busybox"}}})}}}};
    client->post("/api/v1/namespaces/default/pods", pod);
    auto podReply = client->del("/api/v1/namespaces/default/pods/p");
    EXPECT_EQ(podReply.status, 200);
    // The reply's shape depends on the resource: deleting a ConfigMap answers with a Status,
    // deleting a Pod answers with the Pod itself.
    EXPECT_EQ(podReply.json()["kind"], "Pod");
}

TEST_F(ObjectApiTest, DryRunWritesAnswerButStoreNothing) {
    // Both maps start with set=x, so the label query of the collection delete matches them both,
    // and the replace row, which sends set=y, would leave a visible trace if it were stored.
    for (const char* name : {"a", "b"}) client->post(kConfigMaps, configMap(name, {{"set", "x"}}));
    Json pod = {{"apiVersion", "v1"}, {"kind", "Pod"}, {"metadata", {{"name", "p"}}},
                {"spec", {{"containers", Json::array({{{"name", "c"}, {"image", "busybox"}}})}}}};
    client->post("/api/v1/namespaces/default/pods", pod);
    client->post(kDeployments, deployment("web"));
    const std::string kPods = "/api/v1/namespaces/default/pods";
    // An eviction can ask for a dry run inside its deleteOptions or in the query string; the table
    // has a row for each way.
    Json eviction = {{"apiVersion", "policy/v1"}, {"kind", "Eviction"}, {"metadata", {{"name", "p"}}},
                     {"deleteOptions", {{"dryRun", Json::array({"All"})}}}};
    // The 9 is a marker. If the status row were stored, the final check on web would find
    // status.replicas.
    Json withStatus = deployment("web");
    withStatus["status"] = {{"replicas", 9}};
    // A request and the HTTP status it must get; the name appears in failure messages to tell the
    // rows apart.
    struct Case {
        const char* name;
        std::string method;
        std::string target;
        std::string body;
        int status;
    };
    std::vector<Case> cases = {
        {"create", "POST", kConfigMaps + "?dryRun=All", configMap("c").dump(), 201},
        {"replace", "PUT", kConfigMaps + "/a?dryRun=All", configMap("a", {{"set", "y"}}).dump(), 200},
        {"delete by query", "DELETE", kConfigMaps + "/a?dryRun=All", "", 200},
        {"delete by options", "DELETE", kConfigMaps + "/a", R"({"dryRun":["All"]})", 200},
        {"delete collection by query", "DELETE", kConfigMaps + "?labelSelector=set%3Dx&dryRun=All", "", 200},
        {"delete collection by options", "DELETE", kConfigMaps, R"({"dryRun":["All"]})", 200},
        {"eviction", "POST", kPods + "/p/eviction", eviction.dump(), 201},
        {"eviction by query", "POST", kPods + "/p/eviction?dryRun=All",
         Json{{"apiVersion", "policy/v1"}, {"kind", "Eviction"}, {"metadata", {{"name", "p"}}}}.dump(), 201},
        {"scale", "PUT", kDeployments + "/web/scale?dryRun=All",
         R"({"kind":"Scale","apiVersion":"autoscaling/v1","metadata":{"name":"web"},"spec":{"replicas":5}})", 200},
        {"status", "PUT", kDeployments + "/web/status?dryRun=All",
         withStatus.dump(), 200},
        // A value the API does not know is refused, never taken for a real write.
        {"unknown value", "DELETE", kConfigMaps + "/a?dryRun=Yes", "", 400},
        {"unknown option value", "DELETE", kConfigMaps + "/b", R"({"dryRun":["Server"]})", 400},
    };
    // Taken after the setup writes, because from here on no row may move the version. The rows
    // share the same objects and work in sequence for that very reason: "a" is deleted twice in
    // dry run and must still be there for the next row.
    std::uint64_t before = server->resourceVersion();
    for (const auto& c : cases) {
        auto reply = client->request(c.method, c.target, c.body, SimClient::json());
        EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
        // Every row is compared with the same starting value, so one real write makes that row and
        // all later ones fail. The first name reported is the one to look at.
        EXPECT_EQ(server->resourceVersion(), before) << c.name;
    }
    // Two is the number created above: a stored "c" would make it three, and a real delete would
    // make it fewer.
    EXPECT_EQ(server->list("v1", "ConfigMap", "default").size(), 2u);
    EXPECT_EQ((*server->get("v1", "ConfigMap", "default", "a"))["metadata"]["labels"]["set"], "x");
    EXPECT_TRUE(server->get("v1", "Pod", "default", "p"));
    Json web = *server->get("apps/v1", "Deployment", "default", "web");
    // Still the 2 from deployment(), not the 5 sent by the scale row.
    EXPECT_EQ(integer(web, {"spec", "replicas"}), 2);
    // A missing status and a status without replicas are both accepted. contains() comes first
    // because operator[] on a non-const Json would insert the key it looks for.
    EXPECT_FALSE(web.contains("status") && web["status"].contains("replicas"));
    // The collection's dry run answers with what it would have deleted.
    auto collection = client->request("DELETE", kConfigMaps + "?dryRun=All");
    // No selector is given, so both "a" and "b" are in the answer.
    EXPECT_EQ(collection.json()["items"].size(), 2u);
}

TEST_F(ObjectApiTest, FinalizersHoldDeletionUntilRemoved) {
    Json cm = configMap("held");
    // A braced list holding one string becomes a one-element array, which is the form finalizers
    // needs.
    cm["metadata"]["finalizers"] = {"example.com/hold"};
    client->post(kConfigMaps, cm);
    // With a finalizer present the delete succeeds but just marks the object, which the
    // deletionTimestamp below shows.
    EXPECT_EQ(client->del(kConfigMaps + "/held").status, 200);
    Json held = client->get(kConfigMaps + "/held").json();
    EXPECT_TRUE(held["metadata"].contains("deletionTimestamp"));
    // In a merge patch null removes the member. Once the last finalizer is gone from an object
    // already marked for deletion, the object goes too, with no second DELETE.
    auto reply = client->patch(kConfigMaps + "/held", "application/merge-patch+json",
                               {{"metadata", {{"finalizers", nullptr}}}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(client->get(kConfigMaps + "/held").status, 404);
}

// A selector as a user would write it, not percent-encoded, with the names it must match. A set is
// used because the order of the list is not under test here.
struct SelectorCase {
    const char* selector;
    std::set<std::string> expected;
};

class LabelSelectorListTest : public ObjectApiTest, public ::testing::WithParamInterface<SelectorCase> {};

// Stores four objects directly in the server, lists them over HTTPS with the row's selector and
// compares the names found. The direct put has no URL to supply a namespace, so the body must
// carry it.
TEST_P(LabelSelectorListTest, ListsTheMatchingObjects) {
    for (auto [name, labels] : std::vector<std::pair<std::string, Json>>{
             {"a", {{"app", "web"}, {"tier", "front"}}},
             {"b", {{"app", "web"}, {"tier", "db"}}},
             {"c", {{"app", "api"}}},
             {"d", Json::object()}}) {
        Json cm = configMap(name, labels);
        cm["metadata"]["namespace"] = "default";
        server->put(cm);
    }
    // Selectors contain spaces, commas, parentheses and equals signs, which would break or alter
    // the query string. "app=web" is sent as "app%3Dweb".
    std::string query = QByteArray::fromStdString(GetParam().selector).toPercentEncoding().toStdString();
    auto list = client->get(kConfigMaps + "?labelSelector=" + query);
    ASSERT_EQ(list.status, 200) << list.body;
    std::set<std::string> names;
    // Kept in a local variable because the loop holds a reference into it; looping over a member
    // of a temporary would leave that reference dangling.
    Json body = list.json();
    for (const auto& item : body["items"]) names.insert(item["metadata"]["name"].get<std::string>());
    EXPECT_EQ(names, GetParam().expected);
}

// Negative operators also match objects that lack the key: "app!=web" yields c, whose app is api,
// and d, which has no labels. A comma means both conditions must hold, so "app in (api, web),tier"
// drops c, which has no tier. An empty selector matches everything. The rows get numbers as test
// names, as selectors contain characters GoogleTest does not allow there.
INSTANTIATE_TEST_SUITE_P(Selectors, LabelSelectorListTest,
                         ::testing::Values(SelectorCase{"app=web", {"a", "b"}}, SelectorCase{"app==web", {"a", "b"}},
                                           SelectorCase{"app!=web", {"c", "d"}},
                                           SelectorCase{"app in (api, web),tier", {"a", "b"}},
                                           SelectorCase{"tier notin (db)", {"a", "c", "d"}},
                                           SelectorCase{"!app", {"d"}}, SelectorCase{"app", {"a", "b", "c"}},
                                           SelectorCase{"app=web,tier=db", {"b"}}, SelectorCase{"", {"a", "b", "c", "d"}}));

TEST_F(ObjectApiTest, FieldSelectorsOnPodsAndEvents) {
    // p1 and p3 share node n1 but live in different namespaces, so a filter on the node and a
    // filter on the namespace can be told apart.
    for (auto [name, node] : {std::pair{"p1", "n1"}, std::pair{"p2", "n2"}, std::pair{"p3", "n1"}}) {
        // Put directly into the store because the namespace "other" is not created in this test,
        // and a POST into an unknown namespace answers 404. The name is a plain C string, so it is
        // compared with a std::string to compare text and not pointers.
        server->put({{"apiVersion", "v1"}, {"kind", "Pod"},
                     {"metadata", {{"name", name}, {"namespace", name == std::string("p3") ? "other" : "default"}}},
                     {"spec", {{"nodeName", node}, {"containers", Json::array({{{"name", "c"}, {"image", "x"}}})}}}});
    }
    // Lists the target and reduces the reply to the set of names, so the checks do not depend on
    // order.
    auto names = [&](const std::string& target) {
        std::set<std::string> out;
        Json body = client->get(target).json();
        for (const auto& i : body["items"]) out.insert(i["metadata"]["name"].get<std::string>());
        return out;
    };
    EXPECT_EQ(names("/api/v1/pods?fieldSelector=spec.nodeName%3Dn1"), (std::set<std::string>{"p1", "p3"}));
    // Decoded, this is "spec.nodeName=n1,metadata.namespace!=other". The first term leaves p1 and
    // p3, the second removes p3.
    EXPECT_EQ(names("/api/v1/pods?fieldSelector=spec.nodeName%3Dn1%2Cmetadata.namespace%21%3Dother"),
              (std::set<std::string>{"p1"}));
    // The decoded operator is "==", which must mean the same as a single "=".
    EXPECT_EQ(names("/api/v1/pods?fieldSelector=metadata.name%3D%3Dp2"), (std::set<std::string>{"p2"}));
    server->put({{"apiVersion", "v1"}, {"kind", "Event"}, {"metadata", {{"name", "e1"}, {"namespace", "default"}}},
                 {"involvedObject", {{"kind", "Pod"}, {"name", "p1"}, {"namespace", "default"}}}, {"reason", "Started"}});
    // Events can be selected by the object they are about, and both terms must hold. The following
    // query names p2, which has no event.
    EXPECT_EQ(names("/api/v1/namespaces/default/events?fieldSelector=involvedObject.name%3Dp1%2CinvolvedObject.kind%3DPod"),
              (std::set<std::string>{"e1"}));
    EXPECT_EQ(names("/api/v1/namespaces/default/events?fieldSelector=involvedObject.name%3Dp2"), (std::set<std::string>{}));
}

// Follows the continue token page by page. Five objects with a limit of 2 give pages of 2, 2 and
// 1.
TEST_F(ObjectApiTest, LimitAndContinuePageThroughAList) {
    for (int i = 0; i < 5; ++i) {
        Json cm = configMap("cm-" + std::to_string(i));
        cm["metadata"]["namespace"] = "default";
        server->put(cm);
    }
    std::vector<std::string> seen;
    std::string target = kConfigMaps + "?limit=2";
    std::string firstRv;
    int pages = 0;
    while (true) {
        Json page = client->get(target).json();
        ++pages;
        // An empty firstRv marks the first page. After two of five items, three remain.
        if (firstRv.empty()) {
            firstRv = page["metadata"]["resourceVersion"];
            EXPECT_EQ(page["metadata"]["remainingItemCount"], 3);
        }
        // Later pages must report the version of the first one: the whole walk reads one
        // consistent state, not whatever is newest at each request.
        EXPECT_EQ(page["metadata"]["resourceVersion"], firstRv);
        for (const auto& i : page["items"]) seen.push_back(i["metadata"]["name"]);
        // The absence of the token, not an empty page, marks the end of the list.
        if (!page["metadata"].contains("continue")) break;
        target = kConfigMaps + "?limit=2&continue=" + page["metadata"]["continue"].get<std::string>();
    }
    EXPECT_EQ(pages, 3);
    // A vector and not a set, so a repeated item, a skipped item or a changed order between pages
    // would show.
    EXPECT_EQ(seen, (std::vector<std::string>{"cm-0", "cm-1", "cm-2", "cm-3", "cm-4"}));
    // A list of exactly the limit has no continue token.
    Json exact = client->get(kConfigMaps + "?limit=5").json();
    EXPECT_FALSE(exact["metadata"].contains("continue"));
}

TEST_F(ObjectApiTest, ExpiredContinueTokenAnswers410) {
    for (int i = 0; i < 3; ++i) client->post(kConfigMaps, configMap("cm-" + std::to_string(i)));
    Json page = client->get(kConfigMaps + "?limit=1").json();
    // The order matters. The token is tied to the version of the first page, this write moves the
    // server past that version, and compacting then discards the history the token needs. The
    // client has to start the list again.
    client->post(kConfigMaps, configMap("later"));
    server->compactHistory();
    auto reply = client->get(kConfigMaps + "?limit=1&continue=" + page["metadata"]["continue"].get<std::string>());
    EXPECT_EQ(reply.status, 410);
    EXPECT_EQ(reply.json()["reason"], "Expired");
}

// The patches run one after another on the same deployment and build on each other: the label set
// by the merge patch is the one the JSON patch removes, and the failing "test" operation compares
// against the 3 set just before it.
TEST_F(ObjectApiTest, PatchTypes) {
    client->post(kDeployments, deployment("web"));
    auto merge = client->patch(kDeployments + "/web", "application/merge-patch+json",
                               {{"metadata", {{"labels", {{"team", "a"}}}}}, {"spec", {{"replicas", 0}}}});
    ASSERT_EQ(merge.status, 200) << merge.body;
    // Zero must be kept as a value and not taken for an absent field, which would bring back a
    // default.
    EXPECT_EQ(merge.json()["spec"]["replicas"], 0);
    // The create gave generation 1, and this one write, which changes the spec, raises it by one
    // even though it changes a label as well.
    EXPECT_EQ(merge.json()["metadata"]["generation"], 2);

    auto json = client->patch(kDeployments + "/web", "application/json-patch+json",
                              Json::array({{{"op", "replace"}, {"path", "/spec/replicas"}, {"value", 3}},
                                           {{"op", "remove"}, {"path", "/metadata/labels/team"}}}));
    ASSERT_EQ(json.status, 200) << json.body;
    EXPECT_EQ(json.json()["spec"]["replicas"], 3);
    EXPECT_FALSE(json.json()["metadata"]["labels"].contains("team"));

    // A "test" operation compares without changing anything. The stored value is 3 and not 9, so
    // the whole patch is refused.
    auto failed = client->patch(kDeployments + "/web", "application/json-patch+json",
                                Json::array({{{"op", "test"}, {"path", "/spec/replicas"}, {"value", 9}}}));
    EXPECT_EQ(failed.status, 422);

    // kubectl set image: strategic merge by container name, with the element order directive.
    Json smp = {{"spec",
                 {{"template",
                   {{"spec",
                     {{"$setElementOrder/containers", Json::array({{{"name", "web"}}})},
                      {"containers", Json::array({{{"name", "web"}, {"image", "nginx:1.27"}}})}}}}}}}};
    // A strategic merge matches list entries by their key, here the container name, and changes
    // just the members given. A plain merge patch would replace the whole containers array.
    auto strategic = client->patch(kDeployments + "/web", "application/strategic-merge-patch+json", smp);
    ASSERT_EQ(strategic.status, 200) << strategic.body;
    Json c = strategic.json()["spec"]["template"]["spec"]["containers"];
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0]["image"], "nginx:1.27");
    EXPECT_EQ(c[0]["terminationMessagePath"], "/dev/termination-log");  // other members kept

    // The refusal is about the media type, so the empty body plays no part.
    auto unsupported = client->patch(kDeployments + "/web", "application/vnd.kubernetes.protobuf", Json::object());
    EXPECT_EQ(unsupported.status, 415);
}

TEST_F(ObjectApiTest, StalePatchResourceVersionConflicts) {
    client->post(kConfigMaps, configMap("cfg"));
    // A patch normally applies to whatever is stored, but a resourceVersion inside its body makes
    // it conditional, as in a PUT. "1" is not the version cfg was created with.
    auto reply = client->patch(kConfigMaps + "/cfg", "application/merge-patch+json",
                               {{"metadata", {{"resourceVersion", "1"}}}, {"data", {{"k", "x"}}}});
    EXPECT_EQ(reply.status, 409);
    EXPECT_EQ(reply.json()["reason"], "Conflict");
}

// Walks one field, data.k, through its owners: kubectl creates it by apply, kubectl-edit changes
// it, kubectl conflicts, then takes it back by force and finally drops it. Each step needs the
// ownership left by the one before.
TEST_F(ObjectApiTest, ServerSideApplyCreatesOwnsAndConflicts) {
    Json config = configMap("applied");
    config["metadata"]["namespace"] = "default";
    // An apply to a name that does not exist creates the object, hence 201 and not 200. The body
    // is JSON, which is accepted under the YAML media type because JSON is also valid YAML.
    auto created = client->patch(kConfigMaps + "/applied?fieldManager=kubectl&fieldValidation=Strict&force=false",
                                 "application/apply-patch+yaml", config);
    ASSERT_EQ(created.status, 201) << created.body;
    Json managed = created.json()["metadata"]["managedFields"];
    ASSERT_EQ(managed.size(), 1u);
    EXPECT_EQ(managed[0]["manager"], "kubectl");
    EXPECT_EQ(managed[0]["operation"], "Apply");
    // In fieldsV1 each field name is prefixed with "f:", so data.k appears as f:data holding f:k.
    EXPECT_TRUE(managed[0]["fieldsV1"]["f:data"].contains("f:k"));

    // Another manager changes the field, then a new apply without force conflicts.
    client->patch(kConfigMaps + "/applied?fieldManager=kubectl-edit", "application/merge-patch+json",
                  {{"data", {{"k", "edited"}}}});
    // The conflict needs a differing value as well as another owner: the store has "edited" and
    // the configuration says "v". Applying an equal value would merely share the ownership.
    auto conflict = client->patch(kConfigMaps + "/applied?fieldManager=kubectl&force=false",
                                  "application/apply-patch+yaml", config);
    EXPECT_EQ(conflict.status, 409) << conflict.body;
    EXPECT_EQ(conflict.json()["message"],
              "Apply failed with 1 conflict: conflict with \"kubectl-edit\" using v1: .data.k");
    // Force overwrites the value and moves the ownership of k back to kubectl, which the last step
    // depends on.
    auto forced = client->patch(kConfigMaps + "/applied?fieldManager=kubectl&force=true",
                                "application/apply-patch+yaml", config);
    ASSERT_EQ(forced.status, 200) << forced.body;
    EXPECT_EQ(forced.json()["data"]["k"], "v");
    // A field dropped from the applied configuration goes away.
    Json smaller = config;
    // The new configuration leaves out k. As kubectl owned it through its previous apply, its
    // absence now means removal; a field owned by others would stay. No force is needed, because
    // nothing here belongs to another manager.
    smaller["data"] = {{"other", "1"}};
    auto dropped = client->patch(kConfigMaps + "/applied?fieldManager=kubectl", "application/apply-patch+yaml", smaller);
    ASSERT_EQ(dropped.status, 200) << dropped.body;
    EXPECT_EQ(dropped.json()["data"], (Json{{"other", "1"}}));
}

TEST_F(ObjectApiTest, ManagedFieldsRecordEachUpdater) {
    auto created = client->post(kDeployments + "?fieldManager=kubectl-client-side-apply", deployment("web"));
    Json mf = created.json()["metadata"]["managedFields"];
    // One write by one manager gives one entry. The size is checked fatally before the entry is
    // read.
    ASSERT_EQ(mf.size(), 1u);
    EXPECT_EQ(mf[0]["manager"], "kubectl-client-side-apply");
    EXPECT_EQ(mf[0]["operation"], "Update");
    EXPECT_EQ(mf[0]["apiVersion"], "apps/v1");
    EXPECT_EQ(mf[0]["fieldsType"], "FieldsV1");
    Json fields = mf[0]["fieldsV1"];
    EXPECT_TRUE(fields["f:spec"].contains("f:replicas"));
    EXPECT_EQ(fields["f:spec"]["f:selector"], Json::object());  // selectors are owned whole
    // Entries of a keyed list are identified by their merge key and not by position: the member
    // name is "k:" followed by the key as JSON text, quotes included.
    EXPECT_TRUE(fields["f:spec"]["f:template"]["f:spec"]["f:containers"].contains("k:{\"name\":\"web\"}"));
    // The "." member records ownership of the map itself, besides that of the labels in it.
    EXPECT_TRUE(fields["f:spec"]["f:template"]["f:metadata"]["f:labels"].contains("."));
    EXPECT_FALSE(fields.contains("f:status"));

    // Scaling goes through a subresource that answers with a Scale object, so the effect on the
    // deployment's managedFields has to be read with a separate GET.
    auto scaled = client->patch(kDeployments + "/web/scale?fieldManager=kubectl", "application/merge-patch+json",
                                {{"spec", {{"replicas", 5}}}});
    ASSERT_EQ(scaled.status, 200) << scaled.body;
    EXPECT_EQ(scaled.json()["kind"], "Scale");
    Json after = client->get(kDeployments + "/web").json()["metadata"]["managedFields"];
    // The creator's entry comes first and the scaler's second. replicas must be in exactly one of
    // them, since the scaler changed it from 2 to 5.
    ASSERT_EQ(after.size(), 2u);
    EXPECT_FALSE(after[0]["fieldsV1"]["f:spec"].contains("f:replicas"));  // taken over by the scaler
    EXPECT_EQ(after[1]["manager"], "kubectl");
    // The entry also records the subresource used, which keeps it apart from a write by the same
    // manager to the main object.
    EXPECT_EQ(after[1]["subresource"], "scale");
    EXPECT_TRUE(after[1]["fieldsV1"]["f:spec"].contains("f:replicas"));
}

TEST_F(ObjectApiTest, StatusIsWrittenOnlyThroughItsSubresource) {
    Json created = client->post(kDeployments, deployment("web")).json();
    Json withStatus = created;
    withStatus["status"] = {{"replicas", 7}};
    // The same body is sent three times, and the status write in between moves the version.
    // Keeping the old resourceVersion would make the later PUT a conflict.
    withStatus["metadata"].erase("resourceVersion");
    Json replaced = client->put(kDeployments + "/web", withStatus).json();
    // A status sent to the main path is dropped without an error, so the replace itself still goes
    // through.
    EXPECT_FALSE(replaced.contains("status"));
    auto statusWrite = client->put(kDeployments + "/web/status", withStatus);
    ASSERT_EQ(statusWrite.status, 200) << statusWrite.body;
    EXPECT_EQ(statusWrite.json()["status"]["replicas"], 7);
    EXPECT_EQ(statusWrite.json()["metadata"]["generation"], 1);  // status writes leave generation alone
    // The reverse of the first check: a spec sent to the status path is ignored, and replicas
    // stays at the 2 from deployment().
    withStatus["spec"]["replicas"] = 9;
    auto ignoredSpec = client->put(kDeployments + "/web/status", withStatus).json();
    EXPECT_EQ(ignoredSpec["spec"]["replicas"], 2);
}

TEST_F(ObjectApiTest, ProtobufBodiesAreRefusedWith415) {
    // The declared Content-Type decides this refusal, giving 415. A body of a supported type that
    // cannot be parsed gets 400, as the broken YAML below shows.
    auto reply = client->request("POST", kConfigMaps, "\x6b\x38\x73\x00", {{"Content-Type", "application/vnd.kubernetes.protobuf"}});
    EXPECT_EQ(reply.status, 415);
    EXPECT_EQ(reply.json()["reason"], "UnsupportedMediaType");
}

TEST_F(ObjectApiTest, GenerateNameMakesAUniqueName) {
    Json cm = configMap("");
    // The name is removed, not left as an empty string, so that generateName alone names the
    // object.
    cm["metadata"].erase("name");
    cm["metadata"]["generateName"] = "gen-";
    Json a = client->post(kConfigMaps, cm).json();
    Json b = client->post(kConfigMaps, cm).json();
    std::string an = a["metadata"]["name"], bn = b["metadata"]["name"];
    // rfind with position 0 can match at the start only, so this is a test for the prefix.
    EXPECT_EQ(an.rfind("gen-", 0), 0u);
    // Four characters of "gen-" plus five generated ones.
    EXPECT_EQ(an.size(), 9u);
    EXPECT_NE(an, bn);
}

// Follows a namespace through deletion with two objects in it: "inside" can go at once, while
// "held" has a finalizer and keeps the namespace alive until it is removed.
TEST_F(ObjectApiTest, NamespaceDeletionRemovesItsContent) {
    client->post("/api/v1/namespaces", {{"apiVersion", "v1"}, {"kind", "Namespace"}, {"metadata", {{"name", "tmp"}}}});
    client->post("/api/v1/namespaces/tmp/configmaps", configMap("inside"));
    Json held = configMap("held");
    held["metadata"]["finalizers"] = {"example.com/hold"};
    client->post("/api/v1/namespaces/tmp/configmaps", held);
    // The reply comes back while the content is still being removed. Later states are therefore
    // waited for and not checked straight away.
    auto reply = client->del("/api/v1/namespaces/tmp");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json()["status"]["phase"], "Terminating");
    // A finalizer keeps the namespace terminating while its other content goes.
    ASSERT_TRUE(StreamReply().waitFor([&] { return !server->get("v1", "ConfigMap", "tmp", "inside").has_value(); }));
    // A terminating namespace still exists but takes no new objects, so the answer is 403 and not
    // the 404 of an unknown namespace.
    auto refused = client->post("/api/v1/namespaces/tmp/configmaps", configMap("late"));
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(client->get("/api/v1/namespaces/tmp").status, 200);
    // Removing the finalizer lets "held" go, and with it the last thing that kept the namespace.
    // The namespace disappears some time after this reply, hence the wait that follows.
    client->patch("/api/v1/namespaces/tmp/configmaps/held", "application/merge-patch+json",
                  {{"metadata", {{"finalizers", nullptr}}}});
    ASSERT_TRUE(StreamReply().waitFor([&] { return client->get("/api/v1/namespaces/tmp").status == 404; }));
    // The default namespace cannot be deleted at all.
    auto protectedNs = client->del("/api/v1/namespaces/default");
    EXPECT_EQ(protectedNs.status, 403) << protectedNs.body;
}

} // namespace

namespace {

TEST_F(ObjectApiTest, YamlBodiesAreReadWithYaml11Scalars) {
    std::string body = "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: from-yaml\n  labels:\n    enabled: 'yes'\n"
                       "data:\n  port: \"8080\"\n  note: plain text\n";
    // The quotes in the body matter: in YAML 1.1 a bare yes is a boolean and a bare 8080 a number,
    // but both must arrive as strings here.
    auto created = client->request("POST", kConfigMaps, body, {{"Content-Type", "application/yaml"}});
    ASSERT_EQ(created.status, 201) << created.body;
    EXPECT_EQ(created.json()["metadata"]["labels"]["enabled"], "yes");
    EXPECT_EQ(created.json()["data"]["port"], "8080");
    // A YAML apply configuration; an unquoted number where a string belongs is refused by validation
    // on a real server, here it simply arrives as a number.
    std::string apply = "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: applied-yaml\ndata:\n  a: b\n";
    auto applied = client->request("PATCH", kConfigMaps + "/applied-yaml?fieldManager=tests", apply,
                                   {{"Content-Type", "application/apply-patch+yaml"}});
    ASSERT_EQ(applied.status, 201) << applied.body;
    EXPECT_EQ(applied.json()["data"]["a"], "b");
    // The bracket is never closed, so parsing fails. The media type itself is fine, which makes
    // this 400 and not 415.
    auto broken = client->request("POST", kConfigMaps, "a: [1, 2", {{"Content-Type", "application/yaml"}});
    EXPECT_EQ(broken.status, 400);
}

// A Secret's `data` holds bytes in Base64, read as Go's standard encoding reads them: a
// create or a replace whose data does not decode is refused with 400 as the server's decoding
// refuses it, a merge or strategic patch that leaves such data with 422 on the field
// "patch"; nothing is stored. `stringData` is text.
TEST_F(ObjectApiTest, SecretDataThatIsNotBase64IsRefusedAndNotStored) {
    const std::string secrets = "/api/v1/namespaces/default/secrets";
    struct Case {
        const char* name;
        Json data;            // the `data` written
        std::string refusal;  // the decoding's error; empty: stored
    };
    // The byte offsets count from zero. In "not base64" the space is byte 3, and in "c2Vj*mV0" the
    // star is byte 4. "YWRtaW4" has one full group of four, so the incomplete group is reported at
    // its start, 4. "YQ=" ends at 3, where a second "=" belongs. In the key order row "a" decodes
    // and "b" fails at 0, so the error that "c" would give, at 3, is not reached.
    const std::vector<Case> cases = {
        {"valid", {{"password", "c2VjcmV0"}, {"user", "YWRtaW4="}}, ""},
        {"line breaks are skipped", {{"cert", "c2Vj\ncmV0\r\n"}}, ""},
        {"empty", {{"none", ""}}, ""},
        {"a space", {{"password", "not base64"}}, "illegal base64 data at input byte 3"},
        {"a letter outside the alphabet", {{"password", "c2Vj*mV0"}}, "illegal base64 data at input byte 4"},
        {"no padding", {{"password", "YWRtaW4"}}, "illegal base64 data at input byte 4"},
        {"one padding character short", {{"password", "YQ="}}, "illegal base64 data at input byte 3"},
        {"padding too early", {{"password", "Y==="}}, "illegal base64 data at input byte 1"},
        {"letters after the padding", {{"password", "YQ==YQ=="}}, "illegal base64 data at input byte 4"},
        {"the first bad value in key order", {{"a", "c2VjcmV0"}, {"b", "@@@@"}, {"c", "YQ="}},
         "illegal base64 data at input byte 0"},
        {"a number", {{"replicas", 3}}, "json: cannot unmarshal number into Go struct field Secret.data of type []uint8"},
        {"a map", {{"nested", {{"k", "v"}}}},
         "json: cannot unmarshal object into Go struct field Secret.data of type []uint8"},
        {"data as a text", "c2VjcmV0", "json: cannot unmarshal string into Go struct field Secret.data of type map[string][]uint8"},
    };
    // The data is taken as any Json value, so that rows can also send a number, a nested map or a
    // plain text in its place.
    const auto secret = [](const std::string& name, const Json& data) {
        return Json{{"apiVersion", "v1"}, {"kind", "Secret"}, {"metadata", {{"name", name}}}, {"data", data}};
    };
    // Checks a complete failure Status. Failures inside report the lambda's own line, so the
    // SCOPED_TRACE in the loop is what tells which row they belong to.
    const auto expectStatus = [](const Reply& reply, int code, const std::string& reason, const std::string& message) {
        EXPECT_EQ(reply.status, code) << reply.body;
        const Json status = reply.json();
        EXPECT_EQ(status["kind"], "Status");
        EXPECT_EQ(status["apiVersion"], "v1");
        EXPECT_EQ(status["status"], "Failure");
        EXPECT_EQ(status["reason"], reason);
        EXPECT_EQ(status["code"], code);
        EXPECT_EQ(status["message"], message);
    };
    // All rows run against one server, so this counter goes into the object names to keep a row
    // from meeting what an earlier one stored.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool refused = !c.refusal.empty();
        // Create and replace share this wording because both fail while decoding the body. The
        // merge patch fails later and builds its own message below.
        const std::string handled = "Secret in version \"v1\" cannot be handled as a Secret: " + c.refusal;

        // Create.
        const std::string created = "created-" + std::to_string(++n);
        auto create = client->post(secrets, secret(created, c.data));
        if (refused) {
            expectStatus(create, 400, "BadRequest", handled);
            EXPECT_EQ(client->get(secrets + "/" + created).status, 404);
        } else {
            ASSERT_EQ(create.status, 201) << create.body;
            // The text must come back exactly as written. For the row with line breaks this means
            // they are skipped when checking but still there in the stored value.
            EXPECT_EQ(client->get(secrets + "/" + created).json()["data"], c.data);
        }

        // Replace, and a replace of a Secret that does not exist: the body is decoded first.
        const std::string stored = "stored-" + std::to_string(n);
        ASSERT_EQ(client->post(secrets, secret(stored, {{"kept", "a2VwdA=="}})).status, 201);
        auto replace = client->request("PUT", secrets + "/" + stored, secret(stored, c.data).dump(), SimClient::json());
        // With bad data this must answer 400 although the Secret is missing. With valid data the
        // lookup is reached and gives 404, so the two branches together pin down the order.
        auto replaceMissing = client->request("PUT", secrets + "/missing", secret("missing", c.data).dump(), SimClient::json());
        if (refused) {
            expectStatus(replace, 400, "BadRequest", handled);
            expectStatus(replaceMissing, 400, "BadRequest", handled);
        } else {
            EXPECT_EQ(replace.status, 200) << replace.body;
            EXPECT_EQ(replaceMissing.status, 404) << replaceMissing.body;
        }

        // Merge patch: the answer names the patched object.
        const std::string patched = "patched-" + std::to_string(n);
        ASSERT_EQ(client->post(secrets, secret(patched, {{"kept", "a2VwdA=="}})).status, 201);
        // Needed twice: to work out the object that the error message must quote, and to show
        // afterwards that nothing changed.
        const Json before = client->get(secrets + "/" + patched).json();
        auto merge = client->patch(secrets + "/" + patched, "application/merge-patch+json", {{"data", c.data}});
        if (refused) {
            Json next = before;
            // Repeats the server's merge locally. The "kept" entry stays beside the new keys when
            // the row's data is a map, and the whole of data is replaced when the row sends a
            // plain text.
            next.merge_patch({{"data", c.data}});
            std::string quoted;
            // The message holds the object as a quoted string, so quotes and backslashes need a
            // backslash in front: {"a":1} becomes {\"a\":1}. The comparison is exact, so it also
            // depends on the order of keys in dump().
            for (const char ch : next.dump()) quoted += ch == '"' || ch == '\\' ? std::string("\\") + ch : std::string(1, ch);
            const std::string invalid = "Invalid value: \"" + quoted + "\": " + c.refusal;
            // Kind and name are blank in this answer, which is why the text starts with a space
            // and an empty pair of quotes.
            expectStatus(merge, 422, "Invalid", " \"\" is invalid: patch: " + invalid);
            const Json cause = merge.json()["details"]["causes"][0];
            EXPECT_EQ(cause["reason"], "FieldValueInvalid");
            EXPECT_EQ(cause["field"], "patch");
            EXPECT_EQ(cause["message"], invalid);
            // The whole object is compared, resourceVersion included, so a write that left the
            // data alone would be noticed too.
            EXPECT_EQ(client->get(secrets + "/" + patched).json(), before);
        } else {
            EXPECT_EQ(merge.status, 200) << merge.body;
        }
    }

    // A strategic merge names the patch as Go prints it.
    ASSERT_EQ(client->post(secrets, secret("strategic", {{"kept", "a2VwdA=="}})).status, 201);
    // Here the message quotes the patch alone, so "kept" does not appear in it, unlike in the
    // merge patch answer, which quotes the patched object.
    auto strategic = client->patch(secrets + "/strategic", "application/strategic-merge-patch+json",
                                   {{"data", {{"password", "not base64"}}}});
    expectStatus(strategic, 422, "Invalid",
                 " \"\" is invalid: patch: Invalid value: \"map[data:map[password:not base64]]\": error decoding from "
                 "json: illegal base64 data at input byte 3");

    // stringData is text, whatever it holds; it reaches data in Base64.
    auto text = client->post(secrets, Json{{"apiVersion", "v1"}, {"kind", "Secret"}, {"metadata", {{"name", "text"}}},
                                           {"stringData", {{"password", "not base64!"}}}});
    ASSERT_EQ(text.status, 201) << text.body;
    // Eleven characters encode to sixteen with one "=" of padding. The text is not valid Base64
    // itself and would be refused if it were sent in data.
    EXPECT_EQ(text.json()["data"]["password"], "bm58KWWgb6M3BMQ=");
    // stringData is for writing only: its content moves to data, and the field is not returned.
    EXPECT_FALSE(text.json().contains("stringData"));
}

} // namespace
