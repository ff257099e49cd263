#include "kube/client/FetchThread.h"

#include "infra/async/ReplyAbort.h"
#include "kube/client/BodyBuffer.h"
#include "kube/client/ClientError.h"
#include "kube/client/ObserverSlot.h"
#include "kube/client/ReplyReader.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <coroutine>
#include <utility>

namespace tolvik {

namespace {

constexpr qint64 kPieceSize = 64 * 1024;
// Qt's network thread hands the body over in pieces no larger than this buffer, small
// enough for its allocator to reuse them: unbounded, it takes whatever the socket holds,
// megabytes at a time in fresh memory.
constexpr qint64 kReadBufferSize = 4 * kPieceSize;
// A body's buffer is reserved whole up to this size from its Content-Length (address space:
// pages cost only once written); beyond it, it grows as bytes arrive, so that a wrong header
// cannot reserve without bound. Growing a buffer of hundreds of megabytes moves it, which
// costs far more than reserving: measured here, 50k pods (389 MB) took 1.7x the time per
// pod with a 256 MB limit than with this one.
constexpr qint64 kLargestReservation = qint64{1} << 30;

const QString& closedText() {
    static const QString text = QStringLiteral("The connection was closed.");
    return text;
}

ObserverSlot<void(qsizetype)>& bodyReadObserver() {
    static ObserverSlot<void(qsizetype)> slot;
    return slot;
}

// What lives on the fetch thread: the manager, made there with the first request.
class Home final : public QObject {
public:
    explicit Home(TLSDelegate tls) : m_tls(std::move(tls)) {}

    QNetworkAccessManager* manager() {
        if (!m_manager) {
            m_manager = new QNetworkAccessManager(this);
            m_manager->setAutoDeleteReplies(false);
            // Redirects stay on the same scheme, host and port (bearer tokens must not
            // follow them elsewhere); the request attribute says so again for every request.
            m_manager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
            m_tls.attach(m_manager);
        }
        return m_manager;
    }

    // Deletes the manager and with it every reply.
    void release() {
        delete m_manager;
        m_manager = nullptr;
    }

private:
    TLSDelegate m_tls;
    QNetworkAccessManager* m_manager = nullptr;
};

struct Transfer;

// The threads of the live fetchers, stopped at the application's end at the latest: a
// manager that outlived it would run into the teardown of Qt's TLS backends.
std::vector<FetchThread*>& running() {
    static std::vector<FetchThread*> fetchers;
    return fetchers;
}

} // namespace

struct FetchThread::Flight {
    // The calling thread's side.
    std::coroutine_handle<> waiter;
    bool landed = false; // answered, failed or cancelled: resumed (or never to wait)
    std::optional<HttpAnswer> answer;
    std::exception_ptr error;
    CancelRegistration registration;
    // Set on the calling thread, read on the fetch thread.
    std::atomic<bool> cancelled{false};
    // The fetch thread's side.
    std::weak_ptr<Transfer> transfer;
};

namespace {

using Flight = FetchThread::Flight;

// On the calling thread: the fetch's outcome; resumes the waiting coroutine once.
void land(const std::shared_ptr<Flight>& flight, std::optional<HttpAnswer> answer, std::exception_ptr error) {
    if (flight->landed) return;
    flight->landed = true;
    flight->answer = std::move(answer);
    flight->error = std::move(error);
    flight->registration.reset();
    if (auto waiter = std::exchange(flight->waiter, {})) waiter.resume();
}

// From any thread: lands the outcome on the main thread, unless the fetch was cancelled.
void post(const std::shared_ptr<Flight>& flight, std::optional<HttpAnswer> answer, std::exception_ptr error) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || flight->cancelled.load()) return;
    QMetaObject::invokeMethod(
        app, [flight, answer = std::move(answer), error = std::move(error)]() mutable { land(flight, std::move(answer), error); },
        Qt::QueuedConnection);
}

struct Landing {
    std::shared_ptr<Flight> flight;
    bool await_ready() const noexcept { return flight->landed; }
    void await_suspend(std::coroutine_handle<> h) noexcept { flight->waiter = h; }
    void await_resume() const noexcept {}
};

// One request on the fetch thread: reads the body as it arrives, then posts the answer.
struct Transfer {
    QNetworkReply* reply = nullptr;
    std::shared_ptr<Flight> flight;
    std::optional<BodyBuffer> body;
    bool ended = false;

    void pump() {
        if (ended) return;
        for (qint64 available = reply->bytesAvailable(); available > 0; available = reply->bytesAvailable()) {
            if (!body) body.emplace(plainContentLength(*reply), FetchThread::kBodyPadding, kLargestReservation);
            const qint64 piece = std::min(available, kPieceSize);
            char* at = body->prepare(qsizetype(piece));
            const qint64 got = reply->read(at, piece);
            body->commit(qsizetype(got));
            if (got <= 0) {
                std::exception_ptr error = isTransportFailure(*reply)
                                               ? transportErrorOf(*reply, false)
                                               : std::make_exception_ptr(TransportError(QNetworkReply::UnknownNetworkError, closedText()));
                end(std::nullopt, std::move(error));
                return;
            }
            bodyReadObserver()(qsizetype(got));
        }
        if (reply->isFinished()) finish();
    }

    void finish() {
        if (isTransportFailure(*reply)) {
            end(std::nullopt, transportErrorOf(*reply, false));
            return;
        }
        if (!body) body.emplace(std::nullopt, FetchThread::kBodyPadding, kLargestReservation);
        QByteArray bytes = body->take();
        if (const auto expected = plainContentLength(*reply); expected && bytes.size() != *expected) {
            end(std::nullopt, std::make_exception_ptr(TransportError(
                                  QNetworkReply::RemoteHostClosedError,
                                  QStringLiteral("The connection closed before the whole answer arrived."))));
            return;
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        end(HttpAnswer{status, std::move(bytes)}, nullptr);
    }

    void end(std::optional<HttpAnswer> answer, std::exception_ptr error) {
        ended = true;
        body.reset();
        deleteWhenSafe(reply);
        post(flight, std::move(answer), std::move(error));
    }

    // After a cancel: the reply goes, its bytes are freed here and nothing is posted.
    void abandon() {
        if (ended) return;
        ended = true;
        body.reset();
        deleteWhenSafe(reply);
    }
};

void begin(Home* home, const std::shared_ptr<Flight>& flight, const QNetworkRequest& request, const QByteArray& verb,
           const std::optional<QByteArray>& body) {
    if (flight->cancelled.load()) return; // nothing sent
    QNetworkAccessManager* manager = home->manager();
    QNetworkReply* reply = body ? manager->sendCustomRequest(request, verb, *body) : manager->sendCustomRequest(request, verb);
    watchConnection(reply);
    reply->setReadBufferSize(kReadBufferSize);
    auto transfer = std::make_shared<Transfer>();
    transfer->reply = reply;
    transfer->flight = flight;
    flight->transfer = transfer;
    // The connections hold the transfer; they go with the reply.
    const auto pump = [transfer] { transfer->pump(); };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, pump);
    QObject::connect(reply, &QNetworkReply::finished, reply, pump);
    // A reply may be done before its signals can reach us (a request Qt refuses at once).
    QMetaObject::invokeMethod(reply, pump, Qt::QueuedConnection);
}

} // namespace

void detail::setBodyReadObserver(BodyReadObserver observer) { bodyReadObserver().set(std::move(observer)); }

FetchThread::FetchThread(TLSDelegate tls) : m_tls(std::move(tls)) {}

FetchThread::~FetchThread() { shutDown(); }

void FetchThread::shutDownAll() {
    for (FetchThread* fetcher : std::vector<FetchThread*>(running())) fetcher->shutDown();
}

void FetchThread::shutDown() {
    if (m_stopped) return;
    m_stopped = true;
    std::erase(running(), this);
    for (const auto& weak : std::exchange(m_flights, {})) {
        const auto flight = weak.lock();
        if (!flight || flight->landed) continue;
        flight->registration.reset();
        post(flight, std::nullopt, std::make_exception_ptr(TransportError(QNetworkReply::OperationCanceledError, closedText())));
        flight->cancelled = true; // nothing from the thread lands after this
    }
    if (!m_thread) return;
    auto* home = static_cast<Home*>(m_home);
    // Blocking: the manager and its replies are gone before the thread stops. The home
    // goes with the thread's end (deferred deletions run then).
    QMetaObject::invokeMethod(
        home,
        [home] {
            home->release();
            home->deleteLater();
        },
        Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_home = nullptr;
}

QCoro::Task<HttpAnswer> FetchThread::fetch(QNetworkRequest request, QByteArray verb, std::optional<QByteArray> body,
                                           CancelToken token) {
    token.throwIfCancelled();
    if (m_stopped) throw TransportError(QNetworkReply::OperationCanceledError, closedText());
    if (!m_thread) {
        static const bool registered = (qAddPostRoutine(shutDownAll), true);
        (void)registered;
        m_thread = new QThread();
        m_thread->setObjectName(QStringLiteral("fetch"));
        m_home = new Home(m_tls);
        m_home->moveToThread(m_thread);
        m_thread->start();
        running().push_back(this);
    }
    auto flight = std::make_shared<Flight>();
    std::erase_if(m_flights, [](const std::weak_ptr<Flight>& weak) {
        const auto f = weak.lock();
        return !f || f->landed;
    });
    m_flights.push_back(flight);
    auto* home = static_cast<Home*>(m_home);
    QMetaObject::invokeMethod(
        home,
        [home, flight, request = std::move(request), verb = std::move(verb), body = std::move(body)] {
            begin(home, flight, request, verb, body);
        },
        Qt::QueuedConnection);
    std::weak_ptr<Flight> weak = flight;
    // Runs only while the fetcher lives: shutDown() removes it with the waiting flights.
    flight->registration = token.onCancel([weak, home] {
        const auto f = weak.lock();
        if (!f || f->landed) return;
        f->cancelled = true;
        QMetaObject::invokeMethod(
            home,
            [f] {
                if (const auto transfer = f->transfer.lock()) transfer->abandon();
            },
            Qt::QueuedConnection);
        land(f, std::nullopt, nullptr);
    });
    Landing landing{flight}; // a named local, never a temporary in the co_await (g++ 12)
    co_await landing;
    token.throwIfCancelled();
    if (flight->error) std::rethrow_exception(flight->error);
    co_return std::move(*flight->answer);
}

} // namespace tolvik
