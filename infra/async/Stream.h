// Stream<T>: an asynchronous sequence with an unbounded buffer, produced by a task.
//
// The producer runs on its own (it does not wait for the consumer); items queue up until
// the consumer takes them. A stream ends normally (next() gives std::nullopt) or with an
// error (next() throws it, after every item that came before it). Destroying the Stream,
// or calling cancel(), cancels the producer's token: whatever the producer awaits is
// aborted and it ends with CancellationError, which is never reported.
//
//   Stream<int> counter = Stream<int>::create([](Stream<int>::Writer out) -> QCoro::Task<void> {
//       for (int i = 0; i < 3; ++i) { co_await sleepFor(10ms, out.token()); out.yield(i); }
//   });
//   while (auto v = co_await counter.next(token)) use(*v);
//
// One consumer, single-threaded: producer and consumer live on the same (main) thread, and
// at most one next() waits at a time. A second next() awaited while one waits is a
// programming error (it would take the first one's place and leave it waiting forever): an
// assertion stops it in builds with assertions.
#pragma once

#include "infra/async/Cancel.h"

#include <qcoro/qcorotask.h>

#include <cassert>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tolvik {

template <typename T>
class Stream {
    struct State {
        std::deque<T> items;
        bool ended = false;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
        bool consumerGone = false;
        CancelSource producer;

        explicit State(const CancelToken& parent) : producer(parent) {}

        void wake() {
            if (auto h = std::exchange(waiter, {})) h.resume();
        }
    };

public:
    // The producer's end. Cheap to copy; every copy writes into the same stream.
    class Writer {
    public:
        // Queues an item. False when the stream has ended or its consumer has gone:
        // the producer should stop.
        bool yield(T value) const {
            if (m_state->ended || m_state->consumerGone) return false;
            m_state->items.push_back(std::move(value));
            m_state->wake();
            return true;
        }
        // Ends the stream normally after the queued items. Later calls do nothing.
        void finish() const {
            if (m_state->ended) return;
            m_state->ended = true;
            m_state->wake();
        }
        // Ends the stream with an error, delivered after the queued items.
        void fail(std::exception_ptr error) const {
            if (m_state->ended) return;
            m_state->ended = true;
            m_state->error = std::move(error);
            m_state->wake();
        }
        // Cancelled when the consumer stops or destroys the stream.
        [[nodiscard]] CancelToken token() const { return m_state->producer.token(); }
        [[nodiscard]] bool isCancelled() const { return m_state->producer.isCancelled(); }

    private:
        friend class Stream;
        explicit Writer(std::shared_ptr<State> s) : m_state(std::move(s)) {}
        std::shared_ptr<State> m_state;
    };

    using Producer = std::function<QCoro::Task<void>(Writer)>;

    // Starts `producer` at once. The stream ends when the producer returns, and with the
    // producer's exception when it throws. `parent` cancels the producer too. Dropping the
    // result cancels the producer at once.
    [[nodiscard]] static Stream create(Producer producer, const CancelToken& parent = {}) {
        auto [stream, writer] = channel(parent);
        (void)drive(std::move(producer), writer);
        return std::move(stream);
    }

    // A stream and its writer, for producers that are not a single task (several tasks,
    // signal handlers). The stream ends only when the writer finishes or fails it.
    static std::pair<Stream, Writer> channel(const CancelToken& parent = {}) {
        auto state = std::make_shared<State>(parent);
        return {Stream(state), Writer(state)};
    }

    Stream(Stream&& other) noexcept : m_state(std::move(other.m_state)) {}
    Stream& operator=(Stream&& other) noexcept {
        if (this != &other) {
            cancel();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream() { cancel(); }

    // Stops consuming: cancels the producer. Queued items are dropped.
    void cancel() {
        if (!m_state) return;
        auto state = std::move(m_state);
        state->consumerGone = true;
        state->items.clear();
        state->producer.cancel();
    }

    class NextAwaiter {
    public:
        NextAwaiter(std::shared_ptr<State> s, CancelToken t) : m_state(std::move(s)), m_token(std::move(t)) {}
        bool await_ready() const { return !m_state->items.empty() || m_state->ended || m_token.isCancelled(); }
        void await_suspend(std::coroutine_handle<> h) {
            assert(!m_state->waiter && "Stream::next() awaited while another next() of the same stream waits");
            m_state->waiter = h;
            std::weak_ptr<State> weak = m_state;
            m_registration = m_token.onCancel([weak] {
                if (auto s = weak.lock()) s->wake();
            });
        }
        std::optional<T> await_resume() {
            m_registration.reset();
            m_token.throwIfCancelled();
            std::optional<T> item;
            if (!m_state->items.empty()) {
                item.emplace(std::move(m_state->items.front()));
                m_state->items.pop_front();
            } else if (m_state->error) {
                std::rethrow_exception(m_state->error);
            }
            return item;
        }

    private:
        std::shared_ptr<State> m_state;
        CancelToken m_token;
        CancelRegistration m_registration;
    };

    // The next item; std::nullopt at the end; throws the stream's error, or
    // CancellationError when `token` is cancelled while waiting.
    [[nodiscard]] NextAwaiter next(CancelToken token = {}) {
        if (!m_state) throw CancellationError();
        return NextAwaiter(m_state, std::move(token));
    }

private:
    explicit Stream(std::shared_ptr<State> s) : m_state(std::move(s)) {}

    static QCoro::Task<void> drive(Producer producer, Writer writer) {
        try {
            co_await producer(writer);
            writer.finish();
        } catch (...) {
            writer.fail(std::current_exception());
        }
    }

    std::shared_ptr<State> m_state;
};

} // namespace tolvik
