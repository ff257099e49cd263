// Tasks over a Stream for runTask(): the next item, or every item to the end.
//
//   auto first = runTask(nextItem(&events));                 // std::optional<WatchEvent>
//   std::vector<QString> lines = runTask(collectAll(&logs));  // rethrows the stream's error
#pragma once

#include "infra/async/Stream.h"

#include <optional>
#include <vector>

namespace tolvik::test {

template <typename T>
QCoro::Task<std::optional<T>> nextItem(Stream<T>* stream, CancelToken token = {}) {
    co_return co_await stream->next(token);
}

template <typename T>
QCoro::Task<std::vector<T>> collectAll(Stream<T>* stream) {
    std::vector<T> items;
    while (auto item = co_await stream->next()) items.push_back(std::move(*item));
    co_return items;
}

} // namespace tolvik::test
