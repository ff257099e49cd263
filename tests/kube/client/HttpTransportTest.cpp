// The HTTP transport against a scripted HTTPS server: answers, streams, cancellation, TLS
// decisions, redirects, time-outs, and buffered requests never queued behind streams.
#include "kube/client/ClientError.h"
#include "kube/client/HttpTransport.h"
#include "kube/client/ReplyReader.h"
#include "sim/pki/CertFactory.h"
#include "tests/kube/client/RawHttpsServer.h"
#include "tests/support/RunTask.h"

#include <QNetworkReply>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace std::chrono_literals;
using tolvik::test::RawConnection;
using tolvik::test::RawHttpsServer;
using tolvik::test::RawRequest;
using tolvik::test::runTask;
using tolvik::test::waitUntil;

namespace {

// The cluster's trust rules with the scripted server's CA as the only anchor.
TLSDelegate clusterTls() { return TLSDelegate(RawHttpsServer::caPem(), false, std::nullopt); }

// The transfer time-out counts time without progress, in milliseconds, so 60 s is far beyond what
// a healthy exchange here needs. A test that wants a quick time-out sets its own value on the
// returned request.
QNetworkRequest requestFor(const QUrl& url) {
    QNetworkRequest request(url);
    request.setTransferTimeout(60000);
    return request;
}

// Collects a stream's whole body. The status is stored through the pointer before the first read,
// so a test can wait on `*status` to learn that the stream is open while its body is still coming.
// `url` and `token` are taken by value because the coroutine outlives the call; `transport` and
// `status` must stay alive until it ends.
QCoro::Task<QByteArray> readStream(HttpTransport* transport, QUrl url, CancelToken token, int* status) {
    auto reader = co_await transport->openStream(requestFor(url), token);
    *status = reader->status();
    QByteArray all;
    while (auto chunk = co_await reader->read(token)) all += *chunk;
    co_return all;
}

// Opens a stream, counts it in `*opened`, then reads and drops its chunks so that it stays open
// until the server ends it or the token is cancelled. A failed open throws before the count, so
// `*opened` counts only streams that really opened.
QCoro::Task<int> openAndHold(HttpTransport* transport, QUrl url, CancelToken token, int* opened) {
    auto reader = co_await transport->openStream(requestFor(url), token);
    ++*opened;
    while (co_await reader->read(token)) {
    }
    co_return reader->status();
}

} // namespace

TEST(HttpTransport, FetchReturnsStatusAndWholeBodyForEveryStatus) {
    RawHttpsServer server;
    // The two 401 answers differ in the challenge header, which makes Qt take its authentication
    // path; the body must come through either way. `/post` echoes method, content type and body,
    // so its answer proves what was sent.
    server.setHandler([](const RawRequest& rq, RawConnection* c) {
        if (rq.target == "/ok") c->respond(200, "{\"kind\":\"PodList\"}");
        else if (rq.target == "/missing") c->respond(404, "not here");
        else if (rq.target == "/unauth") c->respond(401, "{\"code\":401}");
        else if (rq.target == "/unauth-challenge")
            c->respond(401, "{\"code\":401,\"n\":2}", "application/json", {{"WWW-Authenticate", "Basic realm=\"kubernetes-master\""}});
        else if (rq.target == "/post") c->respond(201, rq.method + ":" + rq.header("content-type") + ":" + rq.body);
    });
    HttpTransport transport(clusterTls());
    struct Case {
        QString path;
        QByteArray verb;
        // An absent body also leaves out the Content-Type header in the loop below.
        std::optional<QByteArray> body;
        int status;
        QByteArray answer;
    };
    const std::vector<Case> cases = {
        {"/ok", "GET", std::nullopt, 200, "{\"kind\":\"PodList\"}"},
        {"/missing", "GET", std::nullopt, 404, "not here"},
        {"/unauth", "GET", std::nullopt, 401, "{\"code\":401}"},
        {"/unauth-challenge", "GET", std::nullopt, 401, "{\"code\":401,\"n\":2}"},
        {"/post", "PATCH", QByteArray("{\"a\":1}"), 201, "PATCH:application/merge-patch+json:{\"a\":1}"},
    };
    // One transport serves all the cases in turn, so an error status must not spoil the requests
    // after it: the PATCH row still expects 201 following two 401s.
    for (const auto& c : cases) {
        QNetworkRequest request = requestFor(server.url(c.path));
        if (c.body) request.setRawHeader("Content-Type", "application/merge-patch+json");
        const HttpAnswer answer = runTask(transport.fetch(request, c.verb, c.body, {}));
        EXPECT_EQ(answer.status, c.status) << c.path.toStdString();
        EXPECT_EQ(answer.body, c.answer) << c.path.toStdString();
    }
}

TEST(HttpTransport, StreamDeliversChunksAsTheyArrive) {
    RawHttpsServer server;
    // A QPointer turns null once the connection object is deleted, so it can be tested at any
    // time.
    QPointer<RawConnection> stream;
    server.setHandler([&](const RawRequest&, RawConnection* c) {
        stream = c;
        c->startChunked(200);
        // The line ending is split across two chunks: "first\r" now, "\nsecond\n" later. The bytes
        // must come out joined and unchanged.
        c->chunk("first\r");
    });
    HttpTransport transport(clusterTls());
    int status = 0;
    CancelSource source;
    bool done = false;
    QByteArray all;
    // The lambda's captures live in the closure object, not in the coroutine's frame, so it is
    // kept in a named local that outlives the running coroutine.
    auto task = [&]() -> QCoro::Task<void> {
        all = co_await readStream(&transport, server.url("/watch"), source.token(), &status);
        done = true;
    };
    auto running = task();
    // The second chunk is held back until the client has a status, which shows that opening does
    // not wait for the end of the body.
    ASSERT_TRUE(waitUntil([&] { return stream != nullptr && status == 200; }));
    stream->chunk("\nsecond\n");
    stream->endChunked();
    // `done` is set after `all` is assigned, so the comparison below sees the finished result.
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(all, "first\r\nsecond\n");
}

TEST(HttpTransport, CancellingAStreamAbortsItsConnection) {
    RawHttpsServer server;
    QPointer<RawConnection> stream;
    server.setHandler([&](const RawRequest&, RawConnection* c) {
        stream = c;
        c->startChunked(200);
        c->chunk("x\n");
    });
    HttpTransport transport(clusterTls());
    CancelSource source;
    int status = 0;
    std::exception_ptr error;
    auto task = [&]() -> QCoro::Task<void> {
        try {
            co_await readStream(&transport, server.url("/watch"), source.token(), &status);
        } catch (...) {
            // The exception is kept rather than checked here, so the test body can wait for it and
            // then ask whether it is a cancellation.
            error = std::current_exception();
        }
    };
    auto running = task();
    // Waiting for the status makes the cancel hit an open stream, not one still being opened.
    ASSERT_TRUE(waitUntil([&] { return status == 200; }));
    source.cancel();
    ASSERT_TRUE(waitUntil([&] { return error != nullptr; }));
    EXPECT_TRUE(isCancellation(error));
    // A deleted connection object counts as closed, just like one that is no longer open.
    EXPECT_TRUE(waitUntil([&] { return !stream || !stream->isOpen(); })) << "the server sees the connection go";
}

// Qt queues a seventh request behind six open HTTP/1.1 connections of one manager; the
// streams must never hold buffered requests back, however many are open.
TEST(HttpTransport, BufferedRequestsNeverWaitBehindOpenStreams) {
    RawHttpsServer server;
    std::vector<QPointer<RawConnection>> streams;
    server.setHandler([&](const RawRequest& rq, RawConnection* c) {
        if (rq.target == "/list") {
            c->respond(200, "{\"items\":[]}");
        } else {
            streams.push_back(c);
            c->startChunked(200);
            c->chunk("{}\n");
        }
    });
    HttpTransport transport(clusterTls());
    CancelSource source;
    // Ten times the six connections that one manager allows per host, so a single manager could
    // not hold them all.
    constexpr int kStreams = 60;
    int opened = 0;
    std::vector<QCoro::Task<int>> holders;
    // All the streams share one token, so the single cancel at the end of the test ends every one
    // of them.
    for (int i = 0; i < kStreams; ++i) holders.push_back(openAndHold(&transport, server.url("/watch"), source.token(), &opened));
    ASSERT_TRUE(waitUntil([&] { return opened == kStreams; }, 30s)) << "every stream gets a connection: " << opened;

    // None of the streams ends by itself, so a request queued behind them could not finish within
    // the 30 s.
    const HttpAnswer answer = runTask(transport.fetch(requestFor(server.url("/list")), "GET", std::nullopt, {}), 30s);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "{\"items\":[]}");
    // Guards against a false pass in which streams were dropped to make room for the buffered
    // request.
    int open = 0;
    for (const auto& s : streams) open += (s && s->isOpen()) ? 1 : 0;
    EXPECT_EQ(open, kStreams) << "the streams stayed open meanwhile";

    source.cancel();
    EXPECT_TRUE(waitUntil([&] {
        int still = 0;
        for (const auto& s : streams) still += (s && s->isOpen()) ? 1 : 0;
        return still == 0;
    }));
    // Up to one manager may remain; the count falls some time after the cancel, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return transport.streamManagerCount() <= 1; })) << "idle stream managers are released";
}

TEST(HttpTransport, TheClusterTrustRulesDecideAndARefusedServerGetsNothing) {
    RawHttpsServer server;
    server.setHandler([](const RawRequest&, RawConnection* c) { c->respond(200, "{}"); });
    HttpTransport trusting(clusterTls());
    EXPECT_EQ(runTask(trusting.fetch(requestFor(server.url("/x")), "GET", std::nullopt, {})).status, 200);

    // The server's certificate does not chain to this CA, so the same request that has just
    // succeeded must now fail.
    const auto foreignCa = pki::CertFactory::makeCA("some-other-ca");
    HttpTransport foreign(TLSDelegate(QByteArray::fromStdString(foreignCa.certPem), false, std::nullopt));
    // Forgets the successful request above, which would otherwise make the emptiness check below
    // fail.
    server.clearRequests();
    EXPECT_THROW(runTask(foreign.fetch(requestFor(server.url("/x")), "GET", std::nullopt, {})), TransportError);
    EXPECT_TRUE(server.requests().empty()) << "nothing is sent to a server the rules refuse";
}

TEST(HttpTransport, RedirectsOnlyWithinTheSameOrigin) {
    // Declared before `server`, whose handler refers to it, so it is destroyed after that
    // handler's owner.
    RawHttpsServer other;
    other.setHandler([](const RawRequest&, RawConnection* c) { c->respond(200, "elsewhere"); });
    RawHttpsServer server;
    server.setHandler([&](const RawRequest& rq, RawConnection* c) {
        if (rq.target == "/same") c->respond(302, "", "text/plain", {{"Location", "/target"}});
        else if (rq.target == "/target") c->respond(200, "auth=" + rq.header("authorization"));
        else {
            QUrl away = other.url("/stolen");
            // Only the host name changes; the port remains that of `other`, where a followed
            // redirect would show up among the requests.
            away.setHost("localhost");
            c->respond(302, "", "text/plain", {{"Location", away.toEncoded()}});
        }
    });
    HttpTransport transport(clusterTls());
    QNetworkRequest same = requestFor(server.url("/same"));
    same.setRawHeader("Authorization", "Bearer secret-token");
    const HttpAnswer followed = runTask(transport.fetch(same, "GET", std::nullopt, {}));
    EXPECT_EQ(followed.status, 200);
    // `/target` echoes the header it got, so this shows that a redirect within the origin keeps
    // the credentials.
    EXPECT_EQ(followed.body, "auth=Bearer secret-token");

    QNetworkRequest away = requestFor(server.url("/away"));
    away.setRawHeader("Authorization", "Bearer secret-token");
    // Caught by hand instead of with EXPECT_THROW because the error's text is checked too: it must
    // not repeat the token.
    try {
        runTask(transport.fetch(away, "GET", std::nullopt, {}));
        ADD_FAILURE() << "a redirect to another host is not followed";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.description().find("secret-token"), std::string::npos);
    }
    EXPECT_TRUE(other.requests().empty()) << "the token never reaches the other host";
}

TEST(HttpTransport, SilenceBeyondTheTransferTimeoutAndCutBodiesAreTransportErrors) {
    RawHttpsServer server;
    server.setHandler([](const RawRequest& rq, RawConnection* c) {
        if (rq.target == "/silent") return; // never answers
        // Promises 100 bytes but sends 9 before closing, so the client can tell that the body is
        // cut.
        c->writeRaw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly part");
        c->close();
    });
    HttpTransport transport(clusterTls());
    QNetworkRequest silent = requestFor(server.url("/silent"));
    // Replaces the 60 s from `requestFor`, so the silent case fails after about 300 ms.
    silent.setTransferTimeout(300);
    try {
        runTask(transport.fetch(silent, "GET", std::nullopt, {}));
        ADD_FAILURE() << "expected a time-out";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.description(), "The request timed out.");
    }
    // The 200 status line did arrive, yet the fetch must throw rather than return the partial body
    // as an answer.
    EXPECT_THROW(runTask(transport.fetch(requestFor(server.url("/cut")), "GET", std::nullopt, {})), TransportError);
}

