// Decoding of the API server's answers into objects and watch events.
//
// decodeList reads a list answer (items and the list's resourceVersion); decodeEvent one
// line of a watch stream; decodeObject one already parsed JSON object. They are pure and
// may run on any thread; list decoding is the hot path of every list and is built to
// read hundreds of megabytes per second.
//
//   ObjectList page = decodeList(body);          // throws JsonError when body is no JSON
//   if (auto event = decodeEvent(line)) ...
#pragma once

#include "kube/core/model/K8sObject.h"
#include "kube/core/model/WatchEvent.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvik {

struct ObjectList {
    std::vector<K8sObject> items;                // in the answer's order
    std::optional<std::string> resourceVersion;  // metadata.resourceVersion of the list
};

// Items without metadata.name are left out; a top-level array gives nothing; "items"
// that is not an array of objects gives no items. Throws JsonError when the body does
// not parse (nesting deeper than kMaxNestingDepth included, counted from the answer's
// outermost object). Numbers fold as parseJson's do.
[[nodiscard]] ObjectList decodeList(std::string_view body);

// Reads the elements of a list answer's "items" for readers that want other things of them
// than objects (the metrics answers): each "items" member calls restart(), since of
// repeated members the last holds, and item(text) follows for each of its elements in
// order, unread and unchecked. Everything else is checked as decodeList checks it: throws
// JsonError where that text is no JSON.
class ListItemReader {
public:
    virtual void restart() = 0;
    virtual void item(std::string_view text) = 0;

protected:
    ~ListItemReader() = default;
};
void walkListItems(std::string_view body, ListItemReader& reader);

// Nothing when the line does not parse (nesting too deep included), is not an object,
// or its "type" is not one of the five event types. The object is absent when "object"
// is missing, not an object, or has no string metadata.name.
[[nodiscard]] std::optional<WatchEvent> decodeEvent(std::string_view line);

// An object from parsed JSON: nothing when it has no string metadata.name.
[[nodiscard]] inline std::optional<K8sObject> decodeObject(const AnyCodable& json) { return K8sObject::fromJson(json); }

} // namespace tolvik
