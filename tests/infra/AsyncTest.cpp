// Cancellation, sleep, streams, the concurrency runner and the task slot.
#include "infra/async/Await.h"
#include "infra/async/Concurrent.h"
#include "infra/async/ReplyAbort.h"
#include "infra/async/Stream.h"
#include "infra/async/TaskSlot.h"
#include "tests/support/Gate.h"
#include "tests/support/ManualClock.h"
#include "tests/support/RunTask.h"
#include "tests/support/TlsTestServer.h"
#include "sim/pki/CertFactory.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace tolvik;
using tolvik::test::runTask;
using tolvik::test::waitUntil;

namespace {

// The flag is set only past the co_await, so it tells whether the body went on after the sleep. A
// null flag is skipped, for tests that look at the exception alone.
QCoro::Task<int> sleepThenReturn(std::chrono::milliseconds d, CancelToken token, bool* after) {
    co_await sleepFor(d, token);
    if (after) *after = true;
    co_return 7;
}

} // namespace

TEST(Cancel, HooksRunOnceAndRegistrationRemovesThem) {
    CancelSource source;
    int first = 0, second = 0;
    // The registration has to be held: the hook stays attached only as long as this object lives.
    auto keep = source.token().onCancel([&] { ++first; });
    {
        // This registration dies at the closing brace, before the cancel, which is why its counter
        // must stay at 0.
        auto dropped = source.token().onCancel([&] { ++second; });
    }
    source.cancel();
    // A repeated cancel must not run the hooks again, so the first counter stays at 1.
    source.cancel();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    int late = 0;
    auto after = source.token().onCancel([&] { ++late; });
    EXPECT_EQ(late, 1) << "a hook registered after cancel runs at once";
}

// Cancellation travels one way, from parent to child. Two separate pairs are used because a
// cancelled source would spoil the check of the other direction.
TEST(Cancel, ChildSourceFollowsParent) {
    CancelSource parent;
    CancelSource child(parent.token());
    EXPECT_FALSE(child.isCancelled());
    parent.cancel();
    EXPECT_TRUE(child.isCancelled());
    CancelSource other;
    CancelSource otherChild(other.token());
    otherChild.cancel();
    EXPECT_FALSE(other.isCancelled()) << "cancelling a child leaves its parent alone";
}

// Only CancellationError counts as a cancellation. Callers that drop cancellations silently rely
// on this, or real failures would vanish with them. The description of a TolvikError is its bare
// message, with no prefix.
TEST(Cancel, CancellationIsToldApartFromOtherErrors) {
    EXPECT_TRUE(isCancellation(std::make_exception_ptr(CancellationError())));
    EXPECT_FALSE(isCancellation(std::make_exception_ptr(TolvikError("boom"))));
    EXPECT_FALSE(isCancellation(std::make_exception_ptr(std::runtime_error("x"))));
    EXPECT_EQ(describe(std::make_exception_ptr(TolvikError("Invalid server URL: x"))), "Invalid server URL: x");
}

TEST(Sleep, CancelWakesAtOnceAndNothingRunsAfter) {
    CancelSource source;
    bool after = false;
    // The sleep outlasts the test's deadline: only the cancellation can end it.
    QTimer::singleShot(0, [&] { source.cancel(); });
    // A QCoro task starts running when it is called, so it already sleeps here. The zero timer
    // fires once the event loop turns, which makes the cancel hit a sleep in progress and not one
    // about to begin.
    EXPECT_THROW(runTask(sleepThenReturn(1h, source.token(), &after)), CancellationError);
    EXPECT_FALSE(after);
}

TEST(Sleep, CompletesWhenNotCancelled) {
    CancelSource source;
    bool after = false;
    EXPECT_EQ(runTask(sleepThenReturn(5ms, source.token(), &after)), 7);
    EXPECT_TRUE(after);
}

// The token is cancelled before the sleep starts, so no later cancel signal will come: the sleep
// has to look at the token's state itself. The 1s limit is shorter than the 10s sleep, so waiting
// it out would fail the test.
TEST(Sleep, AlreadyCancelledTokenThrowsWithoutWaiting) {
    CancelSource source;
    source.cancel();
    EXPECT_THROW(runTask(sleepThenReturn(10s, source.token(), nullptr), 1s), CancellationError);
}

// A server that accepts connections and never answers: the reply waits until aborted.
TEST(Reply, CancelAbortsTheInFlightReply) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    // Accepted sockets are kept open and unanswered, so the request neither completes nor fails by
    // itself. One newConnection signal may stand for several pending connections, hence the loop
    // that drains them.
    QList<QTcpSocket*> held;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (auto* s = server.nextPendingConnection()) held << s;
    });
    QNetworkAccessManager nam;
    QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(QString("http://127.0.0.1:%1/").arg(server.serverPort()))));
    CancelSource source;
    bool after = false;
    // The lambda captures nothing and takes all it needs as parameters, which are copied into the
    // coroutine's frame. The closure itself is a temporary that is gone after this statement, so
    // captures would dangle once the task resumed.
    auto task = [](QNetworkReply* r, CancelToken t, bool* a) -> QCoro::Task<void> {
        co_await awaitFinished(r, t);
        *a = true;
    }(reply, source.token(), &after);
    // Cancelling before the server holds the connection would test a request that had not gone out
    // yet.
    ASSERT_TRUE(waitUntil([&] { return !held.isEmpty(); }));
    source.cancel();
    EXPECT_THROW(runTask(std::move(task), 1s), CancellationError) << "resumed at once";
    EXPECT_FALSE(after);
    // The awaiting task may resume before the reply itself has finished, so the reply's end is
    // waited for separately. OperationCanceledError is what QNetworkReply reports after an abort.
    EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
    reply->deleteLater();
}

// Cancelling one awaited reply while a new manager's first TLS connection is still being
// set up leaves the other requests waiting for that connection going.
TEST(Reply, CancellingOneDuringTheFirstHandshakeLeavesTheOthersGoing) {
    // The client trusts just this CA, and the leaf names "localhost", the host the request uses.
    // Both must agree or the handshake fails and the surviving requests end with an SSL error.
    const pki::Issued ca = pki::CertFactory::makeCA("await-test-ca");
    const pki::Issued leaf = pki::CertFactory::issue(ca, {.commonName = "server", .dnsNames = {"localhost"}});
    test::TlsTestServer server({.chainPem = leaf.certPem, .keyPem = leaf.keyPem});
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(ca.certPem)));
    QNetworkRequest request(server.url(QStringLiteral("localhost")));
    request.setSslConfiguration(tls);

    auto await = [](QNetworkReply* r, CancelToken t) -> QCoro::Task<void> { co_await awaitFinished(r, t); };
    QNetworkAccessManager nam;
    CancelSource source;
    // A QPointer turns null when the reply is deleted, which lets the end of the test see the
    // deletion without touching a dead object.
    QPointer<QNetworkReply> cancelled = nam.get(request);
    auto cancelledTask = await(cancelled, source.token());
    std::vector<QNetworkReply*> others{nam.get(request), nam.get(request)};
    std::vector<QCoro::Task<void>> tasks;
    // These requests get a default token that no source here can cancel, so whatever ends them
    // early comes from the shared connection.
    for (QNetworkReply* reply : others) tasks.push_back(await(reply, CancelToken()));
    // No event loop has run since the requests were made, so the handshake cannot have finished.
    // Should this fail, the cancel below would come too late to test the setup phase.
    ASSERT_EQ(server.handshakeCount(), 0) << "still setting up the first connection";
    source.cancel();
    EXPECT_THROW(runTask(std::move(cancelledTask)), CancellationError);
    // The reply is not deleted outright: its connection is still being set up, and the other
    // requests depend on it. The last check waits for the deletion to happen.
    deleteWhenSafe(cancelled);

    for (std::size_t i = 0; i < others.size(); ++i) {
        EXPECT_NO_THROW(runTask(std::move(tasks[i]))) << i;
        EXPECT_EQ(others[i]->error(), QNetworkReply::NoError) << i;
        EXPECT_EQ(others[i]->readAll(), "ok") << i;
        others[i]->deleteLater();
    }
    EXPECT_TRUE(waitUntil([&] { return cancelled.isNull(); })) << "the cancelled reply goes once it ended";
}

TEST(ManualClockTest, SleepersWakeInDeadlineOrderOnlyWhenDue) {
    test::ManualClock clock;
    std::vector<int> woke;
    CancelSource source;
    // The clock and the result list are taken by reference, so both must outlive the sleeping
    // tasks. They do here, being declared before them.
    auto sleeper = [](test::ManualClock& c, std::chrono::milliseconds d, int tag, std::vector<int>& out,
                      CancelToken t) -> QCoro::Task<void> {
        co_await c.sleep(d, t);
        out.push_back(tag);
    };
    auto a = sleeper(clock, 500ms, 1, woke, source.token());
    auto b = sleeper(clock, 250ms, 2, woke, source.token());
    // The second sleeper is due at 250ms. At 249ms nobody wakes; one more millisecond reaches the
    // deadline exactly, which counts as due. The 10s step then passes the first sleeper's 500ms.
    clock.advance(249ms);
    EXPECT_TRUE(woke.empty());
    clock.advance(1ms);
    EXPECT_EQ(woke, std::vector<int>{2});
    clock.advance(10s);
    EXPECT_EQ(woke, (std::vector<int>{2, 1}));
    // The clock lists sleeps in the order they were asked for, not in the order they ended.
    EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::milliseconds>{500ms, 250ms}));
}

TEST(ManualClockTest, CancelEndsASleeper) {
    test::ManualClock clock;
    CancelSource source;
    auto task = clock.sleep(1h, source.token());
    EXPECT_EQ(clock.pendingSleeps(), 1u);
    source.cancel();
    // The cancelled sleep leaves the pending list during cancel() itself, before the event loop
    // runs or the task is awaited.
    EXPECT_EQ(clock.pendingSleeps(), 0u);
    EXPECT_THROW(runTask(std::move(task), 1s), CancellationError);
}

namespace {
// Reads until next() gives an empty optional, the mark of a normal end. An error or a cancellation
// leaves as an exception instead, and the items gathered so far are lost with it. The stream is
// held by reference and must outlive the task.
QCoro::Task<std::vector<int>> collect(Stream<int>& stream, CancelToken token = {}) {
    std::vector<int> out;
    while (auto v = co_await stream.next(token)) out.push_back(*v);
    co_return out;
}
} // namespace

// Covers both ways an item can arrive: 0, 1 and 2 are waiting in the buffer, while 3 comes after
// the sleep. The producer's return is what ends the stream.
TEST(StreamTest, DeliversBufferedItemsThenEnds) {
    auto stream = Stream<int>::create([](Stream<int>::Writer out) -> QCoro::Task<void> {
        for (int i = 0; i < 3; ++i) out.yield(i); // produced before anyone reads: buffered
        co_await sleepFor(5ms, out.token());
        out.yield(3);
    });
    EXPECT_EQ(runTask(collect(stream)), (std::vector<int>{0, 1, 2, 3}));
}

TEST(StreamTest, ErrorArrivesAfterTheItemsBeforeIt) {
    auto stream = Stream<int>::create([](Stream<int>::Writer out) -> QCoro::Task<void> {
        out.yield(1);
        co_await sleepFor(1ms, out.token());
        throw TolvikError("stream broke");
    });
    // The items go into a list outside the coroutine because collect() would lose its own when the
    // error is thrown, and the test has to show that item 1 was delivered first.
    std::vector<int> seen;
    auto consume = [](Stream<int>& s, std::vector<int>& seen) -> QCoro::Task<void> {
        while (auto v = co_await s.next()) seen.push_back(*v);
    };
    try {
        runTask(consume(stream, seen));
        FAIL() << "expected the stream's error";
    } catch (const TolvikError& e) {
        EXPECT_EQ(e.description(), "stream broke");
    }
    EXPECT_EQ(seen, std::vector<int>{1});
}

// The flags are checked right after the scope closes with no event loop in between, so destroying
// the stream must resume the producer at once, not merely schedule its cancellation.
TEST(StreamTest, DestroyingTheConsumerCancelsTheProducer) {
    bool producerCancelled = false;
    bool ranAfterCancel = false;
    {
        auto stream = Stream<int>::create([&](Stream<int>::Writer out) -> QCoro::Task<void> {
            try {
                co_await sleepFor(10s, out.token());
                ranAfterCancel = true;
            } catch (const CancellationError&) {
                producerCancelled = true;
                // The cancellation is passed on after being noted, so that the producer ends as
                // cancelled and not as a normal finish.
                throw;
            }
        });
    }
    EXPECT_TRUE(producerCancelled);
    EXPECT_FALSE(ranAfterCancel);
}

// Here the token belongs to the reader: collect() hands it to each next(), and the wait for an
// item throws although the producer has neither yielded nor ended.
TEST(StreamTest, ConsumerTokenCancelsAPendingNext) {
    auto stream = Stream<int>::create([](Stream<int>::Writer out) -> QCoro::Task<void> {
        co_await sleepFor(1h, out.token()); // outlasts the test: only the cancellation ends it
    });
    CancelSource consumer;
    QTimer::singleShot(0, [&] { consumer.cancel(); });
    EXPECT_THROW(runTask(collect(stream, consumer.token())), CancellationError);
}

// The parent token is given to the stream, not to the reader, which passes none. The reader must
// still get CancellationError: an empty optional would make a cancelled stream look like a
// complete one.
TEST(StreamTest, ParentTokenCancelsProducerAndEndsStreamWithCancellation) {
    CancelSource parent;
    auto stream = Stream<int>::create(
        [](Stream<int>::Writer out) -> QCoro::Task<void> { co_await sleepFor(1h, out.token()); },
        parent.token());
    QTimer::singleShot(0, [&] { parent.cancel(); });
    EXPECT_THROW(runTask(collect(stream)), CancellationError);
}

namespace {
// Wrapping next() in a task starts the wait immediately, so a test can have a reader waiting
// before it yields anything.
QCoro::Task<std::optional<int>> nextOf(Stream<int>& stream) {
    co_return co_await stream.next();
}
// Called only from the death test below, whose call is compiled out when NDEBUG is set; the
// attribute keeps that build free of an unused-function warning.
[[maybe_unused]] void awaitTwoNextsAtOnce() {
    auto [stream, writer] = Stream<int>::channel();
    QCoro::Task<std::optional<int>> first = nextOf(stream); // waits
    // The channel is empty and the first reader still waits, so this second next() is the one that
    // trips the assertion.
    QCoro::Task<std::optional<int>> second = nextOf(stream);
}
} // namespace

// One consumer at a time: a second next() must not take the place of one already waiting,
// which would then wait forever.
TEST(StreamDeathTest, ASecondNextWhileOneWaitsStopsTheProgram) {
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out of this build";
#else
    // In this style the death test's child process runs the test program anew instead of going on
    // from a plain fork, which matters when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(awaitTwoNextsAtOnce(), "another next\\(\\) of the same stream waits");
#endif
}

TEST(StreamTest, OneNextAfterAnotherTakesItemsInOrder) {
    auto [stream, writer] = Stream<int>::channel();
    // Each reader here waits before its item is yielded, unlike the buffered case. Awaiting the
    // first to its end before starting the second keeps to the rule of one waiting next() at a
    // time.
    QCoro::Task<std::optional<int>> first = nextOf(stream);
    writer.yield(1);
    EXPECT_EQ(runTask(std::move(first)), std::optional<int>(1));
    QCoro::Task<std::optional<int>> second = nextOf(stream);
    writer.yield(2);
    // Finishing right after the yield must not swallow the item: the reader gets 2 first, and only
    // the following next() sees the end.
    writer.finish();
    EXPECT_EQ(runTask(std::move(second)), std::optional<int>(2));
    EXPECT_EQ(runTask(nextOf(stream)), std::nullopt);
}

// The return value of yield() is how a producer that never awaits learns that nobody reads any
// more; isCancelled() tells it the same without an item to offer.
TEST(StreamTest, YieldAfterConsumerGoneReportsFalse) {
    auto [stream, writer] = Stream<int>::channel();
    EXPECT_TRUE(writer.yield(1));
    stream.cancel();
    EXPECT_FALSE(writer.yield(2));
    EXPECT_TRUE(writer.isCancelled());
}

TEST(Concurrent, NeverMoreThanLimitInFlightAndAllResultsDelivered) {
    struct Counter {
        int inFlight = 0;
        int peak = 0;
    } counter;
    std::vector<Job<int>> jobs;
    for (int i = 0; i < 17; ++i) {
        // Shorter jobs later so finishing order differs from starting order.
        jobs.push_back([i, &counter](CancelToken t) -> QCoro::Task<int> {
            ++counter.inFlight;
            counter.peak = std::max(counter.peak, counter.inFlight);
            // The remainder is taken before the multiplication, so the durations cycle: jobs 0 to
            // 4 sleep 8, 5, 2, 14 and 11ms, and job 5 sleeps 8ms again.
            co_await sleepFor(std::chrono::milliseconds(2 + (17 - i) % 5 * 3), t);
            --counter.inFlight;
            co_return i;
        });
    }
    auto results = runConcurrently<int>(5, std::move(jobs));
    auto got = runTask(collect(results));
    EXPECT_LE(counter.peak, 5);
    // The bound above would also hold for jobs run one by one; this shows that the runner really
    // fills all five places.
    EXPECT_EQ(counter.peak, 5);
    ASSERT_EQ(got.size(), 17u);
    // Results arrive as jobs finish, so they are sorted first. With 17 sorted values, each equal
    // to its index, no result is missing or doubled.
    std::sort(got.begin(), got.end());
    for (int i = 0; i < 17; ++i) EXPECT_EQ(got[i], i);
}

TEST(Concurrent, ResultsComeInFinishingOrder) {
    // Job i answers when gate i opens; the gates open in another order than the jobs start.
    std::vector<std::shared_ptr<test::Gate>> gates;
    std::vector<Job<int>> jobs;
    for (int i = 0; i < 3; ++i) {
        // The gate is shared between the list, which opens it, and the job, which waits on it, so
        // neither depends on the other's lifetime.
        auto gate = gates.emplace_back(std::make_shared<test::Gate>());
        jobs.push_back([i, gate](CancelToken t) -> QCoro::Task<int> {
            co_await gate->wait(t);
            co_return i;
        });
    }
    // The limit equals the number of jobs, so all three wait at their gates together. A smaller
    // limit would hold one back and let the start order affect the result.
    auto results = runConcurrently<int>(3, std::move(jobs));
    for (int i : {1, 2, 0}) gates[i]->open();
    EXPECT_EQ(runTask(collect(results)), (std::vector<int>{1, 2, 0}));
}

// With no job there is no finishing job to close the stream, so the runner has to end it for an
// empty list too, or the reader would wait until the limit.
TEST(Concurrent, EmptyJobListEndsAtOnce) {
    auto results = runConcurrently<int>(5, {});
    EXPECT_TRUE(runTask(collect(results), 1s).empty());
}

TEST(Concurrent, DestroyingTheStreamCancelsRunningJobsAndStartsNoMore) {
    int started = 0, cancelled = 0;
    {
        std::vector<Job<int>> jobs;
        for (int i = 0; i < 10; ++i) {
            jobs.push_back([&](CancelToken t) -> QCoro::Task<int> {
                ++started;
                try {
                    co_await sleepFor(10s, t);
                } catch (const CancellationError&) {
                    ++cancelled;
                    throw;
                }
                co_return 0;
            });
        }
        // No event loop runs before the stream is destroyed, so the first three jobs start within
        // this call. Cancelling them frees their places, yet none of the other seven may start:
        // the count stays at 3.
        auto results = runConcurrently<int>(3, std::move(jobs));
    }
    EXPECT_EQ(started, 3);
    EXPECT_EQ(cancelled, 3);
}

TEST(TaskSlotTest, CancelOnDestructionAndRestartCancelsThePrevious) {
    int cancelledCount = 0;
    int finished = 0;
    // The body and its counters are declared outside the slot's scope because the slot's
    // destructor resumes the task, which still writes to them.
    auto body = [&](CancelToken t) -> QCoro::Task<void> {
        try {
            co_await sleepFor(10s, t);
            ++finished;
        } catch (const CancellationError&) {
            ++cancelledCount;
            throw;
        }
    };
    {
        TaskSlot slot;
        slot.start(body);
        EXPECT_TRUE(slot.isRunning());
        slot.start(body); // replaces: the first is cancelled
        // The earlier task is cancelled inside start(), so the count is already 1 here. Leaving
        // the scope cancels the second task and makes it 2.
        EXPECT_EQ(cancelledCount, 1);
    }
    EXPECT_EQ(cancelledCount, 2);
    EXPECT_EQ(finished, 0);
}

TEST(TaskSlotTest, IsRunningClearsWhenTheTaskEnds) {
    TaskSlot slot;
    slot.start([](CancelToken t) -> QCoro::Task<void> { co_await sleepFor(1ms, t); });
    EXPECT_TRUE(slot.isRunning());
    // The task ends on a real timer, which needs a turning event loop. Nobody awaits the task, so
    // the slot has to notice its end by itself.
    EXPECT_TRUE(waitUntil([&] { return !slot.isRunning(); }));
}
