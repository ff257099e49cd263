// ClusterStatus: the last ping result of one context.
#pragma once

#include <QString>

#include <chrono>
#include <cstdint>

namespace tolvik {

struct ClusterStatus {
    enum class State { online, unreachable, checking };
    State state = State::checking;
    QString version;          // online: the server's gitVersion
    std::int64_t latencyMS = 0; // online: whole milliseconds of one version request
    QString message;          // unreachable: the failure's description

    static ClusterStatus online(QString version, std::int64_t latencyMS) {
        return {State::online, std::move(version), latencyMS, {}};
    }
    static ClusterStatus unreachable(QString message) { return {State::unreachable, {}, 0, std::move(message)}; }
    static ClusterStatus checking() { return {}; }

    friend bool operator==(const ClusterStatus&, const ClusterStatus&) = default;
};

// Whole milliseconds of a measured interval, truncated toward zero (12.9 ms gives 12).
[[nodiscard]] constexpr std::int64_t wholeMilliseconds(std::chrono::nanoseconds elapsed) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

} // namespace tolvik
