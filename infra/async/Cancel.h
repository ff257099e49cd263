// Cancellation handles for coroutine tasks.
//
// QCoro tasks cannot be stopped by destroying them: the coroutine runs on, detached.
// So cancellation is explicit. Whoever starts a task owns a CancelSource and hands its
// CancelToken to the coroutine; every awaiting operation (reply, socket, process, sleep)
// registers a hook on the token that aborts the operation, and after resuming the
// coroutine calls token.throwIfCancelled(), which throws tolvik::CancellationError.
//
//   CancelSource source;
//   auto task = fetch(source.token());   // fetch awaits through the token
//   source.cancel();                     // aborts the reply; fetch ends with CancellationError
//
// Tokens are cheap shared handles; a default token is never cancelled.
// Everything here lives on one thread (the main thread), so there are no locks.
#pragma once

#include "base/TolvikError.h"

#include <functional>
#include <map>
#include <memory>

namespace tolvik {

namespace detail {
struct CancelState {
    bool cancelled = false;
    int nextId = 0;
    std::map<int, std::function<void()>> hooks;
    void cancel();
};
} // namespace detail

class CancelRegistration;

class CancelToken {
public:
    CancelToken() = default; // never cancelled

    [[nodiscard]] bool isCancelled() const { return m_state && m_state->cancelled; }
    void throwIfCancelled() const {
        if (isCancelled()) throw CancellationError();
    }

    // Runs hook once when the token is cancelled (at once if it already is).
    // The hook is removed when the returned registration is destroyed: keep it alive
    // exactly as long as the operation it aborts.
    [[nodiscard]] CancelRegistration onCancel(std::function<void()> hook) const;

private:
    friend class CancelSource;
    explicit CancelToken(std::shared_ptr<detail::CancelState> s) : m_state(std::move(s)) {}
    std::shared_ptr<detail::CancelState> m_state;
};

// RAII: removes its hook on destruction. Movable, not copyable.
class CancelRegistration {
public:
    CancelRegistration() = default;
    CancelRegistration(CancelRegistration&& o) noexcept : m_state(std::move(o.m_state)), m_id(o.m_id) { o.m_id = -1; }
    CancelRegistration& operator=(CancelRegistration&& o) noexcept {
        if (this != &o) {
            reset();
            m_state = std::move(o.m_state);
            m_id = o.m_id;
            o.m_id = -1;
        }
        return *this;
    }
    CancelRegistration(const CancelRegistration&) = delete;
    CancelRegistration& operator=(const CancelRegistration&) = delete;
    ~CancelRegistration() { reset(); }

    void reset() {
        if (auto s = m_state.lock(); s && m_id >= 0) s->hooks.erase(m_id);
        m_state.reset();
        m_id = -1;
    }

private:
    friend class CancelToken;
    CancelRegistration(std::weak_ptr<detail::CancelState> s, int id) : m_state(std::move(s)), m_id(id) {}
    std::weak_ptr<detail::CancelState> m_state;
    int m_id = -1;
};

// Owns the right to cancel. Destroying a source does not cancel; call cancel().
class CancelSource {
public:
    CancelSource() : m_state(std::make_shared<detail::CancelState>()) {}

    // A source whose cancellation also follows the parent's (a child scope).
    explicit CancelSource(const CancelToken& parent);

    [[nodiscard]] CancelToken token() const { return CancelToken(m_state); }
    [[nodiscard]] bool isCancelled() const { return m_state->cancelled; }
    // Idempotent. Hooks run synchronously, in registration order.
    void cancel() { m_state->cancel(); }

private:
    std::shared_ptr<detail::CancelState> m_state;
    CancelRegistration m_parentLink;
};

inline void detail::CancelState::cancel() {
    if (cancelled) return;
    cancelled = true;
    // Hooks may remove other hooks (an aborted reply ends another operation), so take them out first.
    auto pending = std::move(hooks);
    hooks.clear();
    for (auto& [id, hook] : pending) {
        if (hook) hook();
    }
}

inline CancelRegistration CancelToken::onCancel(std::function<void()> hook) const {
    if (!m_state) return {};
    if (m_state->cancelled) {
        hook();
        return {};
    }
    const int id = m_state->nextId++;
    m_state->hooks.emplace(id, std::move(hook));
    return CancelRegistration(m_state, id);
}

inline CancelSource::CancelSource(const CancelToken& parent) : CancelSource() {
    std::weak_ptr<detail::CancelState> weak = m_state;
    m_parentLink = parent.onCancel([weak] {
        if (auto s = weak.lock()) s->cancel();
    });
}

} // namespace tolvik
