// Large answers read piece by piece: a list of thousands of objects decodes exactly as the
// same bytes decode in memory, whatever its framing (Content-Length, chunks of any size);
// an answer cut off mid-body fails the request instead of giving part of it; and the local
// API server's own answers, written in pieces, arrive whole and in order. Bodies are read
// on the fetch thread, never the main one; a list cancelled or a transport stopped while an
// answer is on its way delivers nothing and lets its connection go; failures reach the
// caller as the same errors.
#include "kube/client/ClientError.h"
#include "kube/client/K8sClient.h"
#include "kube/core/model/Json.h"
#include "kube/core/model/ObjectDecoding.h"
#include "tests/kube/client/RawHttpsServer.h"
#include "tests/support/SimCluster.h"
#include "tests/sim/SimFixtures.h"
#include "tests/support/RunTask.h"
#include "sim/pki/CertFactory.h"

#include <QNetworkReply>
#include <QScopeGuard>
#include <QThread>

#include <simdjson.h>

#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

using namespace tolvik;
using tolvik::test::RawConnection;
using tolvik::test::RawHttpsServer;
using tolvik::test::RawRequest;
using tolvik::test::runTask;
using tolvik::test::SimCluster;
using tolvik::test::settle;
using tolvik::test::waitUntil;

// simdjson may read this many bytes past the end of its input. The check is made at compile time,
// so a library that needs more room breaks the build and not a parse.
static_assert(FetchThread::kBodyPadding >= qsizetype(simdjson::SIMDJSON_PADDING),
              "a body read whole leaves the JSON parser the room it reads past the end");

namespace {

// A pod list of `count` items of about 1.5 KB each, with escapes and non-ASCII text so that
// a piece boundary falls inside every kind of token somewhere.
QByteArray podList(int count) {
    // In the raw strings the backslashes stay in the text, so the parser meets real JSON escapes,
    // while the text annotation carries its UTF-8 bytes directly. The 1200 letters of filler make
    // up most of an item; 4000 items come to about 6 MB.
    QByteArray body = R"({"kind":"PodList","apiVersion":"v1","metadata":{"resourceVersion":"4242"},"items":[)";
    for (int i = 0; i < count; ++i) {
        if (i) body += ',';
        const QByteArray n = QByteArray::number(i);
        body += R"({"metadata":{"name":"pod-)" + n + R"(","namespace":"ns-)" + QByteArray::number(i % 7) + R"(","uid":"uid-)" + n +
                R"(","labels":{"app":"web","tier":"caf\u00e9 \"quoted\""},"annotations":{"note":")" + QByteArray(1200, 'a' + char(i % 26)) +
                R"(","text":"Grüße – ✓"}},"spec":{"containers":[{"name":"app","image":"nginx:1.)" + n +
                R"("}]},"status":{"phase":"Running","restartCount":)" + n + "}}";
    }
    return body + "]}";
}

// The server's own certificate authority is the trusted one here, so the TLS check passes, and the
// fixed token means that no credential plugin is needed.
ResolvedContext contextFor(const RawHttpsServer& server) {
    ResolvedContext c;
    c.name = QStringLiteral("raw");
    c.cluster.server = server.url().toString();
    c.cluster.certificateAuthorityPEM = RawHttpsServer::caPem();
    c.user.token = QStringLiteral("t");
    return c;
}

// Where answers' bodies were read: bytes read on the main thread and elsewhere, while alive.
struct BodyReads {
    // Atomic, as the observer adds to the counters on the reading thread while the test looks at
    // them from its own.
    std::atomic<qint64> onMain{0};
    std::atomic<qint64> elsewhere{0};
};

// Call this on the main thread, as the caller's thread is taken for the main one. The observer
// stays set after the return, so the tests clear it in a scope guard; its copy of the shared
// pointer keeps the counters alive meanwhile.
std::shared_ptr<BodyReads> watchBodyReads() {
    auto reads = std::make_shared<BodyReads>();
    QThread* const mainThread = QThread::currentThread();
    detail::setBodyReadObserver([reads, mainThread](qsizetype bytes) {
        (QThread::currentThread() == mainThread ? reads->onMain : reads->elsewhere) += bytes;
    });
    return reads;
}

enum class Framing { ContentLength, Chunked };

// Writes `body` as the answer, in pieces of `piece` bytes (chunks when chunked); with `cutAt`
// the connection closes after that many body bytes, before the answer is whole.
void answer(RawConnection* c, const QByteArray& body, Framing framing, qsizetype piece, std::optional<qsizetype> cutAt = {}) {
    // piece must be above zero, since the loops advance by it. The last piece is what is left:
    // 10,000 bytes in pieces of 7919 go out as 7919 and 2081. An empty body writes no piece.
    const qsizetype end = cutAt.value_or(body.size());
    if (framing == Framing::ContentLength) {
        // The full size is announced even when the body is cut, and that is how the client can
        // tell that bytes are missing.
        c->writeRaw("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                    "\r\n\r\n");
        for (qsizetype at = 0; at < end; at += piece) c->writeRaw(body.mid(at, std::min(piece, end - at)));
    } else {
        c->startChunked(200);
        for (qsizetype at = 0; at < end; at += piece) c->chunk(body.mid(at, std::min(piece, end - at)));
        // A chunked answer is complete only with its last, empty chunk, so leaving that out marks
        // it as cut even when cutAt equals the whole size.
        if (!cutAt) c->endChunked();
    }
    if (cutAt) c->close();
}

} // namespace

TEST(LargeAnswers, AListOfThousandsDecodesAsItsBytesDoInMemoryWhateverTheFraming) {
    const QByteArray body = podList(4000);
    const ObjectList expected = decodeList(std::string_view(body.constData(), std::size_t(body.size())));
    ASSERT_EQ(expected.items.size(), 4000u);
    struct Case {
        const char* name;
        Framing framing;
        qsizetype piece;
    };
    const std::vector<Case> cases = {
        {"Content-Length, one write", Framing::ContentLength, body.size()},
        {"Content-Length, odd writes", Framing::ContentLength, 7919},
        {"chunked, small chunks", Framing::Chunked, 1000},
        {"chunked, chunks just over a read piece", Framing::Chunked, 64 * 1024 + 1},
        {"chunked, one chunk", Framing::Chunked, body.size()},
    };
    for (const Case& c : cases) {
        RawHttpsServer server;
        server.setHandler([&](const RawRequest&, RawConnection* connection) { answer(connection, body, c.framing, c.piece); });
        auto client = K8sClient::create(contextFor(server), AuthResolver());
        const auto listed = runTask(client->list(ResourceKind::pods));
        EXPECT_EQ(listed.resourceVersion, QStringLiteral("4242")) << c.name;
        ASSERT_EQ(listed.items.size(), expected.items.size()) << c.name;
        EXPECT_TRUE(listed.items == expected.items) << c.name;
    }
}

TEST(LargeAnswers, AnAnswerCutOffMidBodyFailsTheRequestInsteadOfGivingPartOfIt) {
    const QByteArray body = podList(2000);
    struct Case {
        const char* name;
        Framing framing;
        qsizetype cutAt;
    };
    const std::vector<Case> cases = {
        {"Content-Length, cut in the middle", Framing::ContentLength, body.size() / 2},
        {"Content-Length, one byte short", Framing::ContentLength, body.size() - 1},
        {"chunked, cut in the middle", Framing::Chunked, body.size() / 2},
        // Every byte of the JSON text arrives: only the missing last chunk tells.
        {"chunked, the whole text but no last chunk", Framing::Chunked, body.size()},
    };
    for (const Case& c : cases) {
        RawHttpsServer server;
        server.setHandler([&](const RawRequest&, RawConnection* connection) { answer(connection, body, c.framing, 4096, c.cutAt); });
        auto client = K8sClient::create(contextFor(server), AuthResolver());
        // The error must be a TransportError: a decoding error would mean that the cut body had
        // been handed to the decoder as if it were whole.
        EXPECT_THROW(runTask(client->list(ResourceKind::pods)), TransportError) << c.name;
    }
}

TEST(LargeAnswers, TheLocalServerWritesLargeAnswersWholeAndKeepsTheirOrder) {
    SimCluster cluster;
    for (int i = 0; i < 1500; ++i) {
        auto pod = sim::test::pod("pod-" + std::to_string(i), "load");
        pod["metadata"]["annotations"]["note"] = std::string(4000, char('a' + i % 26));
        cluster.put(pod);
    }
    auto client = cluster.client();
    // Two large answers and a small one at once: the buffered requests share connections,
    // so answers written in pieces must never interleave with the next one.
    auto first = client->list(ResourceKind::pods);
    // QCoro tasks start when called, so all three requests are under way before the first is
    // awaited. The namespace default holds no pods, which makes this the small answer that could
    // be caught between the two large ones.
    auto small = client->list(ResourceKind::pods, {.namespaceName = QStringLiteral("default")});
    auto second = client->list(ResourceKind::pods, {.namespaceName = QStringLiteral("load")});
    const auto a = runTask(std::move(first));
    const auto b = runTask(std::move(small));
    const auto c = runTask(std::move(second));
    ASSERT_EQ(a.items.size(), 1500u);
    EXPECT_TRUE(b.items.empty());
    ASSERT_EQ(c.items.size(), 1500u);
    for (const K8sObject& pod : a.items) {
        ASSERT_EQ(pod.string({"metadata", "annotations", "note"}).value_or("").size(), 4000u) << pod.name();
    }
    // Every pod is in load, so the list over all namespaces and the list of that one must be
    // equal, item for item.
    EXPECT_TRUE(a.items == c.items);
}

// Bodies around the size from which they are assembled off the main thread, announced or
// not: every byte arrives in order, with the parser's padding after the last one.
TEST(LargeAnswers, BodiesOfEverySizeArriveWholeWithRoomForTheParser) {
    constexpr qsizetype kPiece = 64 * 1024;
    // The sizes lie on and next to one and two pieces of 64 KiB, where an error of one byte would
    // show, with the empty body at one end and 5 MiB + 3 at the other.
    const std::vector<qsizetype> sizes = {0, 1, kPiece - 1, kPiece, 2 * kPiece - 1, 2 * kPiece, 2 * kPiece + 1,
                                          (qsizetype{5} << 20) + 3};
    struct Case {
        const char* name;
        Framing framing;
        qsizetype piece;
    };
    const std::vector<Case> framings = {{"Content-Length", Framing::ContentLength, 7919},
                                            {"chunked", Framing::Chunked, kPiece + 1}};
    for (const qsizetype size : sizes) {
        QByteArray body(size, Qt::Uninitialized);
        // The i / 4096 term shifts the letters by one more step every 4096 bytes, which helps a
        // swapped or repeated block to show. Byte 0 is a, byte 1 is h, and byte 4096 is v, as
        // (28672 + 1) % 26 is 21.
        for (qsizetype i = 0; i < size; ++i) body[i] = char('a' + (i * 7 + i / 4096) % 26);
        for (const Case& f : framings) {
            SCOPED_TRACE(std::string(f.name) + ", " + std::to_string(size) + " bytes");
            RawHttpsServer server;
            server.setHandler([&](const RawRequest&, RawConnection* connection) { answer(connection, body, f.framing, f.piece); });
            auto client = K8sClient::create(contextFor(server), AuthResolver());
            K8sClient::RequestFactory factory = [client]() { return client->makeRequest(QStringLiteral("/api/v1/pods")); };
            const HttpAnswer got = runTask(client->send(factory));
            ASSERT_EQ(got.body.size(), size);
            EXPECT_TRUE(got.body == body);
            // Capacity beyond the size is the room behind the last byte, where the parser may read
            // without leaving the buffer. The empty body must have it too.
            EXPECT_GE(got.body.capacity() - got.body.size(), FetchThread::kBodyPadding);
        }
    }
}

TEST(LargeAnswers, BodiesAreReadOffTheMainThreadAndDecodeTheSame) {
    const QByteArray body = podList(3000);
    const ObjectList expected = decodeList(std::string_view(body.constData(), std::size_t(body.size())));
    const QByteArray empty = R"({"kind":"PodList","metadata":{"resourceVersion":"7"},"items":[]})";
    RawHttpsServer server;
    server.setHandler([&](const RawRequest& rq, RawConnection* c) {
        // A list limited to one namespace has /namespaces/ in its path and gets the short answer;
        // the list over all namespaces gets the large one. A body of some sixty bytes and one of
        // several megabytes thus pass the same thread check.
        if (rq.target.contains("/namespaces/")) c->respond(200, empty);
        else answer(c, body, Framing::ContentLength, 7919);
    });
    const auto reads = watchBodyReads();
    // The guard also runs when an ASSERT leaves the test early, so that the observer does not stay
    // set for later tests.
    const auto unwatch = qScopeGuard([] { detail::setBodyReadObserver({}); });
    auto client = K8sClient::create(contextFor(server), AuthResolver());

    const auto listed = runTask(client->list(ResourceKind::pods));
    ASSERT_EQ(listed.items.size(), expected.items.size());
    EXPECT_TRUE(listed.items == expected.items);
    const K8sClient::ListOptions one{.namespaceName = QStringLiteral("shop")};
    const auto none = runTask(client->list(ResourceKind::pods, one));
    EXPECT_TRUE(none.items.empty());
    EXPECT_EQ(none.resourceVersion, QStringLiteral("7"));

    EXPECT_EQ(reads->onMain.load(), 0);
    EXPECT_EQ(reads->elsewhere.load(), body.size() + empty.size()) << "every byte of both answers, once";
}

// The server sends half of a large answer and holds the rest back (the gate never opens).
TEST(LargeAnswers, AListCancelledMidBodyDeliversNothingAndItsConnectionGoes) {
    const QByteArray body = podList(2000);
    RawHttpsServer server;
    // The pointer turns null when the connection object is deleted, so a null pointer and a closed
    // connection both mean that it is gone.
    QPointer<RawConnection> held;
    server.setHandler([&](const RawRequest&, RawConnection* c) {
        held = c;
        // The full length is announced with half of the body, so the client goes on waiting until
        // it is cancelled.
        c->writeRaw("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                    "\r\n\r\n" + body.left(body.size() / 2));
    });
    const auto reads = watchBodyReads();
    std::atomic<int> decodes{0};
    detail::setDecodeObserver([&decodes](std::string_view) { ++decodes; });
    // The decode observer refers to the local decodes, so it must be cleared before that goes out
    // of scope; being declared later, the guard runs first.
    const auto unwatch = qScopeGuard([] {
        detail::setBodyReadObserver({});
        detail::setDecodeObserver({});
    });
    auto client = K8sClient::create(contextFor(server), AuthResolver());
    CancelSource source;
    auto listing = client->list(ResourceKind::pods, {}, source.token());
    // Cancelling only after some body bytes were read makes sure that the cancel falls mid-body
    // and not before the answer has begun.
    ASSERT_TRUE(waitUntil([&] { return reads->elsewhere.load() > 0; })) << "part of the body arrived";

    source.cancel();
    EXPECT_THROW(runTask(std::move(listing)), CancellationError);
    EXPECT_TRUE(waitUntil([&] { return !held || !held->isOpen(); })) << "the server sees the connection go";
    settle();
    EXPECT_EQ(decodes.load(), 0) << "nothing of the cancelled answer is decoded";

    // The client goes on: the next list is answered whole.
    server.setHandler([&](const RawRequest&, RawConnection* c) { answer(c, body, Framing::Chunked, 50'000); });
    // The same client is used again, which shows that the cancelled request has not left it unable
    // to list.
    EXPECT_EQ(runTask(client->list(ResourceKind::pods)).items.size(), 2000u);
}

// The transport goes (its client stopped) while the server holds the answer back.
TEST(LargeAnswers, StoppingTheTransportEndsAFetchInFlightAndLetsItsConnectionGo) {
    RawHttpsServer server;
    QPointer<RawConnection> held;
    server.setHandler([&](const RawRequest&, RawConnection* c) { held = c; });
    auto transport = std::make_unique<HttpTransport>(TLSDelegate(RawHttpsServer::caPem(), false, std::nullopt));
    QNetworkRequest request(server.url("/api/v1/pods"));
    std::exception_ptr error;
    bool ended = false;
    // A coroutine lambda's captures live in the lambda object and not in the coroutine's frame.
    // fetching must therefore stay a named object that outlives the running task, and not become a
    // lambda called on the spot.
    auto fetching = [&]() -> QCoro::Task<void> {
        try {
            co_await transport->fetch(request, "GET", std::nullopt, {});
        } catch (...) {
            error = std::current_exception();
        }
        ended = true;
    };
    auto running = fetching();
    ASSERT_TRUE(waitUntil([&] { return held != nullptr; })) << "the request reached the server";

    // The fetch is still waiting for its answer at this point. Destroying the transport has to end
    // it with an error, or ended would never become true.
    transport.reset();
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    try {
        std::rethrow_exception(error);
    } catch (const TransportError& e) {
        EXPECT_EQ(e.description(), "The connection was closed.");
    } catch (...) {
        ADD_FAILURE() << "a transport error";
    }
    EXPECT_TRUE(waitUntil([&] { return !held || !held->isOpen(); })) << "the server sees the connection go";
}

TEST(LargeAnswers, FailedListsReachTheCallerAsTheSameErrors) {
    const QByteArray bigBody = "{\"message\":\"" + QByteArray(300'000, 'x') + "\"}";
    const QByteArray list = podList(500);
    const auto foreignCa = pki::CertFactory::makeCA("another-ca");
    struct Case {
        const char* name;
        std::function<void(RawConnection*)> respond;
        bool foreignAuthority;
        std::optional<int> status;  // a ClientError with this status, else a TransportError
        std::string text;
    };
    // The large body shows that a description quotes the first 200 characters: the opening up to
    // the message's first letter is 12 long, and 188 of the 300,000 letters follow.
    const std::vector<Case> cases = {
        {"401 twice", [](RawConnection* c) { c->respond(401, "{\"code\":401}"); }, false, 401,
         "apiserver returned 401: {\"code\":401}"},
        {"403", [](RawConnection* c) { c->respond(403, "forbidden here"); }, false, 403, "apiserver returned 403: forbidden here"},
        {"404", [](RawConnection* c) { c->respond(404, "not here"); }, false, 404, "apiserver returned 404: not here"},
        {"500 with a large body", [&](RawConnection* c) { c->respond(500, bigBody); }, false, 500,
         "apiserver returned 500: {\"message\":\"" + std::string(188, 'x')},
        {"the connection cut mid-body", [&](RawConnection* c) { answer(c, list, Framing::Chunked, 4096, list.size() / 2); },
         false, std::nullopt, ""},
        {"a server the trust rules refuse", [](RawConnection* c) { c->respond(200, "{}"); }, true, std::nullopt,
         "The server's certificate was not issued by a trusted certificate authority."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpsServer server;
        server.setHandler([&](const RawRequest&, RawConnection* connection) { c.respond(connection); });
        ResolvedContext context = contextFor(server);
        // The server keeps its certificate while the client is told to trust another authority, so
        // the connection fails before this case's 200 could be delivered.
        if (c.foreignAuthority) context.cluster.certificateAuthorityPEM = QByteArray::fromStdString(foreignCa.certPem);
        auto client = K8sClient::create(context, AuthResolver());
        try {
            runTask(client->list(ResourceKind::pods));
            ADD_FAILURE() << "the list fails";
        } catch (const ClientError& e) {
            ASSERT_TRUE(c.status);
            EXPECT_EQ(e.status(), *c.status);
            EXPECT_EQ(e.description(), c.text);
        } catch (const TransportError& e) {
            ASSERT_FALSE(c.status);
            // An empty text in the table leaves the wording open: the error then only has to
            // describe itself somehow.
            if (!c.text.empty()) EXPECT_EQ(e.description(), c.text);
            else EXPECT_FALSE(e.description().empty());
        }
    }
}
