// JSON text in and out for AnyCodable.
//
// parseJson reads a document whose top level is an object or an array (a bare number,
// text, Boolean or null at the top does not parse) into a standalone value, folding
// numbers as the dynamic value's rules say, the same kind and value for every spelling of
// a number: an integer in the signed 64-bit range is that integer exactly (9007199254740993,
// 9007199254740993.0 and 1e3 included); any other number is the nearest double to its
// text, or the integer that double is when it is one in the range (1e-400 is 0,
// -9223372036854775809 the smallest integer). A double written by writeJson therefore
// reads back as the same double. Containers nest at most kMaxNestingDepth levels (NestingLimit.h);
// a deeper document does not parse.
// writeJson writes keys in ascending byte order, escapes forward slashes unless told not
// to, and refuses NaN and infinite numbers and values nested deeper than the same limit.
//
//   AnyCodable v = parseJson(R"({"a":[1,2.5,null]})");
//   std::string text = writeJson(v, {.pretty = true});
#pragma once

#include "base/TolvikError.h"
#include "kube/core/model/AnyCodable.h"

#include <string>
#include <string_view>

namespace tolvik {

// A text that is not JSON, or a value that has no JSON form.
class JsonError : public TolvikError {
public:
    using TolvikError::TolvikError;
};

[[nodiscard]] AnyCodable parseJson(std::string_view text);

struct JsonWriteOptions {
    bool pretty = false;         // two-space indentation, "key" : value
    bool escapeSlashes = true;   // "/" written as "\/"
};

[[nodiscard]] std::string writeJson(const AnyCodable& value, JsonWriteOptions options = {});

} // namespace tolvik
