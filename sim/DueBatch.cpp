#include "sim/DueBatch.h"

#include <QTimer>

#include <algorithm>

namespace tolvik::sim {

DueBatch::DueBatch() : m_timer(std::make_unique<QTimer>()) {
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [this] { runDue(); });
}

DueBatch::~DueBatch() = default;

void DueBatch::add(std::chrono::milliseconds delay, std::function<void()> action) {
    auto due = std::chrono::steady_clock::now() + delay;
    auto added = m_actions.emplace(due, std::move(action));
    if (!m_timer->isActive() || added == m_actions.begin()) arm();
}

void DueBatch::runDue() {
    // Each action is taken out before it runs: it may add more (due later, they wait for the
    // timer). A long batch stops after its time slice and goes on in a later pass of the
    // event loop, so that requests are answered in between.
    const auto start = std::chrono::steady_clock::now();
    const auto slice = start + std::chrono::milliseconds(20);
    while (!m_actions.empty() && m_actions.begin()->first <= start) {
        auto action = std::move(m_actions.begin()->second);
        m_actions.erase(m_actions.begin());
        action();
        if (std::chrono::steady_clock::now() > slice) break;
    }
    arm();
}

void DueBatch::arm() {
    if (m_actions.empty()) {
        m_timer->stop();
        return;
    }
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(m_actions.begin()->first - std::chrono::steady_clock::now());
    m_timer->start(std::max(wait, std::chrono::milliseconds(0)));
}

} // namespace tolvik::sim
