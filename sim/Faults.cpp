/*
 * Keeps three lists of scripted faults, for replies, streams and channels, each entry pairing a
 * route with a queue of items. The script functions append entries, and the take functions hand
 * out one item per matching request. An item is used up by being taken, so a fault stops by itself
 * once its queue is empty.
 */
#include "sim/Faults.h"

namespace tolvik::sim {

// The prefix test is plain text: "/api/v1/pod" also matches "/api/v1/pods".
bool Route::matches(const HttpRequest& request) const {
    if (!method.empty() && method != request.method) return false;
    if (prefix ? request.path.rfind(path, 0) != 0 : request.path != path) return false;
    if (!queryContains.empty() && request.rawQuery.find(queryContains) == std::string::npos) return false;
    return true;
}

void Faults::script(Route route, std::vector<ScriptedReply> replies) {
    m_replies.push_back({std::move(route), std::deque<ScriptedReply>(replies.begin(), replies.end())});
}

void Faults::scriptStream(Route route, StreamFault fault, int count) {
    m_streams.push_back({std::move(route), std::deque<StreamFault>(static_cast<std::size_t>(count), fault)});
}

void Faults::scriptChannel(Route route, ChannelFault fault, int count) {
    m_channels.push_back({std::move(route), std::deque<ChannelFault>(static_cast<std::size_t>(count), fault)});
}

void Faults::clear() {
    m_replies.clear();
    m_streams.clear();
    m_channels.clear();
}

namespace {
// Among matching entries the one added first is drained before later ones. The erase invalidates
// `it`, so the loop must return right after it.
template <typename T, typename E>
std::optional<T> take(std::vector<E>& entries, const HttpRequest& request) {
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->items.empty() || !it->route.matches(request)) continue;
        T item = std::move(it->items.front());
        it->items.pop_front();
        if (it->items.empty()) entries.erase(it);
        return item;
    }
    return std::nullopt;
}
} // namespace

std::optional<ScriptedReply> Faults::takeReply(const HttpRequest& request) {
    return take<ScriptedReply>(m_replies, request);
}

std::optional<StreamFault> Faults::takeStreamFault(const HttpRequest& request) {
    return take<StreamFault>(m_streams, request);
}

std::optional<ChannelFault> Faults::takeChannelFault(const HttpRequest& request) {
    return take<ChannelFault>(m_channels, request);
}

} // namespace tolvik::sim
