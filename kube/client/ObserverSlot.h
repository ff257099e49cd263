// ObserverSlot: one function that tests set to watch work done on any thread (where an
// answer is read or decoded). Setting and calling are safe from any thread; a call made
// while another thread replaces the function still runs the one it took.
//
//   ObserverSlot<void(qsizetype)>& slot = ...;   // a function-local static
//   slot.set(observer);                           // empty: none
//   slot(bytes);                                  // calls it, if set
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace tolvik {

template <class Signature>
class ObserverSlot {
public:
    using Function = std::function<Signature>;

    void set(Function observer) {
        auto held = observer ? std::make_shared<const Function>(std::move(observer)) : nullptr;
        const std::lock_guard lock(m_mutex);
        m_observer = std::move(held);
    }

    template <class... Args>
    void operator()(Args&&... args) const {
        std::shared_ptr<const Function> observer;
        {
            const std::lock_guard lock(m_mutex);
            observer = m_observer;
        }
        if (observer) (*observer)(std::forward<Args>(args)...);
    }

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const Function> m_observer;
};

} // namespace tolvik
