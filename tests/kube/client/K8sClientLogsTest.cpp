// Log streams against the local API server: query items and time-outs, line cutting and
// decoding, error bodies, 401 without retry, and cancellation.
#include "kube/client/K8sClient.h"
#include "sim/Logs.h"
#include "tests/support/SimCluster.h"
#include "tests/kube/client/StreamTasks.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

using namespace tolvik;
using namespace std::chrono_literals;
using tolvik::test::collectAll;
using tolvik::test::nextItem;
using tolvik::test::runTask;
using tolvik::test::SimCluster;
using tolvik::test::waitUntil;

namespace {

// Serves both as the expected request path and as the route for scripted answers, so it has to
// agree with the pod web-1 in shop that the tests create.
const std::string kLogPath = "/api/v1/namespaces/shop/pods/web-1/log";

// The container is called main in the spec and in the status, and the tests store their log lines
// under that same name. Change all of them together.
sim::Json runningPod(const std::string& name, const std::string& ns) {
    return {{"apiVersion", "v1"},
            {"kind", "Pod"},
            {"metadata", {{"name", name}, {"namespace", ns}}},
            {"spec", {{"containers", sim::Json::array({{{"name", "main"}, {"image", "busybox:1.36"}}})}}},
            {"status",
             {{"phase", "Running"},
              {"containerStatuses",
               sim::Json::array({{{"name", "main"}, {"ready", true}, {"restartCount", 0},
                                  {"state", {{"running", {{"startedAt", "2024-05-01T12:00:00Z"}}}}}}})}}}};
}

// Three different lines are enough to tell a tail of 1 or 2 from the whole log. The cluster is
// declared before the client, so the client is destroyed first, while its server still exists.
struct LogCluster {
    SimCluster cluster;
    std::shared_ptr<K8sClient> client;
    LogCluster() {
        cluster.put(runningPod("web-1", "shop"));
        cluster->logs().setFollowInterval(0ms);
        cluster->logs().setLines("shop", "web-1", "main", {"one", "two", "three"});
        client = cluster.client();
    }
};

// Decodes from UTF-8, so the bytes ef bf bd in an expected text become the single replacement
// character U+FFFD.
std::vector<QString> lines(std::initializer_list<const char*> texts) {
    std::vector<QString> out;
    for (const char* t : texts) out.push_back(QString::fromUtf8(t));
    return out;
}

} // namespace

TEST(K8sClientLogs, QueryItemsAndTimeOutsFollowTheFlags) {
    LogCluster c;
    struct Case {
        std::optional<QString> container;
        int tail;
        bool follow, previous, timestamps;
        QString query;
        int timeoutMs;
    };
    // The second case asks for follow and previous together: previous wins, follow is sent as
    // false and the short time-out applies. Only a stream that really follows gets 86,400,000 ms
    // (24 hours); the others get 60 seconds. A missing container leaves the item out, whereas an
    // empty one is still sent as "container=". A tail of 0 is sent too, not treated as unset.
    const std::vector<Case> cases = {
        {QStringLiteral("main"), 200, true, false, true, "tailLines=200&follow=true&timestamps=true&container=main", 86'400'000},
        {std::nullopt, 100, true, true, false, "tailLines=100&follow=false&previous=true", 60'000},
        {std::nullopt, 0, false, false, false, "tailLines=0&follow=false", 60'000},
        {QString(), 5, false, false, false, "tailLines=5&follow=false&container=", 60'000},
    };
    for (const auto& k : cases) {
        const QNetworkRequest request = runTask(c.client->logRequest(
            "web-1", "shop",
            {.container = k.container, .tailLines = k.tail, .follow = k.follow, .previous = k.previous, .timestamps = k.timestamps}));
        EXPECT_EQ(request.url().path(), QString::fromStdString(kLogPath));
        EXPECT_EQ(request.url().query(QUrl::FullyEncoded), k.query);
        EXPECT_EQ(request.transferTimeout(), k.timeoutMs) << k.query.toStdString();
    }
    auto logs = c.client->podLogs("web-1", "shop", {.tailLines = 2});
    EXPECT_EQ(runTask(collectAll(&logs)), lines({"two", "three"})) << "follow false ends after the last line";
    // This is the first request the server saw on this path, which also shows that the four
    // logRequest calls above only built requests and sent none.
    EXPECT_EQ(c.cluster.requestsTo("GET", kLogPath).at(0).rawQuery, "tailLines=2&follow=false");
}

TEST(K8sClientLogs, LinesAreCutAtEveryBreakAndDecodedLossily) {
    LogCluster c;
    // Scripted answers are used up one per request, in order. In the first, \r\n counts as one
    // break and the unterminated "c" is still delivered. In the second, the empty line between two
    // breaks is kept, the invalid byte ff becomes U+FFFD, and the closing \r neither stays on "z"
    // nor adds an empty line.
    c.cluster->faults().script({"GET", kLogPath}, {{.status = 200, .body = "a\r\nb\nc", .contentType = "text/plain"},
                                                   {.status = 200, .body = "x\n\ny\xff" "z\r", .contentType = "text/plain"}});
    auto first = c.client->podLogs("web-1", "shop", {.tailLines = 10});
    EXPECT_EQ(runTask(collectAll(&first)), lines({"a", "b", "c"}));
    auto second = c.client->podLogs("web-1", "shop", {.tailLines = 10});
    EXPECT_EQ(runTask(collectAll(&second)), lines({"x", "", "y\xef\xbf\xbdz"}));
}

TEST(K8sClientLogs, AFailedAnswerEndsTheStreamWithAtMost4096BytesOfItsBody) {
    LogCluster c;
    const std::string big(10'000, 'e');
    c.cluster->faults().script({"GET", kLogPath}, {{.status = 400, .body = big}});
    auto logs = c.client->podLogs("web-1", "shop", {.tailLines = 10, .follow = true});
    try {
        runTask(collectAll(&logs));
        ADD_FAILURE() << "the stream ends with the error";
    } catch (const ClientError& e) {
        EXPECT_EQ(e.status(), 400);
        // The body is a QString, whose size counts UTF-16 units. It equals the byte limit here
        // only because the text is all ASCII.
        EXPECT_EQ(e.body().size(), 4096);
    }
    // The call itself must not throw, as it stands outside the check: the error arrives when the
    // stream is read.
    auto waiting = c.client->podLogs("missing", "shop", {.container = QStringLiteral("main"), .tailLines = 10});
    EXPECT_THROW(runTask(collectAll(&waiting)), ClientError);
}

// The mended fault: a body cut at the limit inside a character lost its whole text.
TEST(K8sClientLogs, AnErrorBodyCutInsideACharacterKeepsItsWholeCharacters) {
    // The limit is 4096 bytes, so 4092 fillers leave room for exactly four more. Each case shifts
    // its character against the limit by adding further fillers.
    const std::string e4092(4092, 'e');
    struct Case {
        const char* name;
        std::string body;
        std::string kept;
    };
    // With "eee" the fillers reach byte 4095, so the 2-byte character covers bytes 4096 and 4097
    // and loses its second half: only the 4095 fillers stay. With no extra filler the 4-byte
    // character ends exactly at 4096 and is kept. Only a character split by the limit is forgiven.
    // The 13-byte body was never cut, so its dangling c3 is a real encoding error and the text is
    // empty, as it is for ff near the start.
    const std::vector<Case> cases = {
        {"limit inside a 2-byte character", e4092 + "eee\xc3\xa9 and more", e4092 + "eee"},
        {"limit inside a 3-byte character", e4092 + "ee\xe2\x82\xac and more", e4092 + "ee"},
        {"limit inside a 4-byte character", e4092 + "e\xf0\x9f\x98\x80 and more", e4092 + "e"},
        {"limit right after a 4-byte character", e4092 + "\xf0\x9f\x98\x80 and more", e4092 + "\xf0\x9f\x98\x80"},
        {"short body ending in a cut character: not UTF-8", "bad request \xc3", ""},
        {"invalid byte before the limit", "bad \xff" + e4092, ""},
    };
    LogCluster c;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        c.cluster->faults().script({"GET", kLogPath}, {{.status = 400, .body = k.body}});
        const K8sClient::LogOptions options{.tailLines = 10};
        auto logs = c.client->podLogs("web-1", "shop", options);
        try {
            runTask(collectAll(&logs));
            ADD_FAILURE() << "the stream ends with the error";
        } catch (const ClientError& e) {
            EXPECT_EQ(e.body(), QString::fromStdString(k.kept));
            // The description quotes at most 200 characters of the body. Cutting by bytes gives
            // the same result here because the first 200 are ASCII or the text is empty.
            EXPECT_EQ(e.description(), "apiserver returned 400: " + k.kept.substr(0, 200));
        }
    }
    tolvik::test::settle();
}

TEST(K8sClientLogs, A401EndsTheStreamAfterOneRequestAndTheNextStreamRunsThePluginAgain) {
    SimCluster cluster;
    cluster.put(runningPod("web-1", "shop"));
    cluster->logs().setLines("shop", "web-1", "main", {"hello"});
    tolvik::test::CountingPlugin plugin;
    // The server accepts this token, yet the first stream is still refused; the second gets
    // through once the plugin has run again.
    cluster->addToken("tok-2", "admin");
    auto client = K8sClient::create(plugin.context(cluster), plugin.resolver());
    auto first = client->podLogs("web-1", "shop", {.tailLines = 10});
    try {
        runTask(collectAll(&first));
        ADD_FAILURE() << "401 ends the stream";
    } catch (const ClientError& e) {
        EXPECT_EQ(e.status(), 401);
    }
    EXPECT_EQ(cluster.requestsTo("GET", kLogPath).size(), 1u) << "no retry";
    auto second = client->podLogs("web-1", "shop", {.tailLines = 10});
    EXPECT_EQ(runTask(collectAll(&second)), lines({"hello"}));
    // Two runs mean that the 401 discarded the credential. Had it been kept, the plugin would have
    // run once and the second stream would have been refused as well.
    EXPECT_EQ(plugin.runs(), 2);
}

TEST(K8sClientLogs, AFollowedLogDeliversLinesAsTheyComeAndStopsWithItsConsumer) {
    LogCluster c;
    // Held in an optional so that the test can destroy the stream midway and then watch the
    // server.
    std::optional<Stream<QString>> logs = c.client->podLogs("web-1", "shop", {.tailLines = 1, .follow = true});
    EXPECT_EQ(runTask(nextItem(&*logs)), QStringLiteral("three"));
    c.cluster->logs().append("shop", "web-1", "main", "four");
    EXPECT_EQ(runTask(nextItem(&*logs)), QStringLiteral("four"));
    // Confirms an open follower first; otherwise the wait for zero below could pass without the
    // reset having closed anything.
    ASSERT_EQ(c.cluster->logs().activeFollowers(), 1u);
    logs.reset();
    EXPECT_TRUE(waitUntil([&] { return c.cluster->logs().activeFollowers() == 0; })) << "the connection is closed";
}
