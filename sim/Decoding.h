// Decoding: what the API server's typed decoding refuses in a body that is valid JSON. The
// values of a Secret's `data` are bytes (map[string][]byte), written in Base64 as Go's
// standard encoding reads it: padded, line breaks skipped, nothing else; a value that is
// not a string (or a `data` that is not an object) is a type error. `stringData` is text
// and is not read as Base64. Other kinds decode as they are.
//
// The server answers a failed decoding of a create or an update body with 400 BadRequest
// ("Secret in version "v1" cannot be handled as a Secret: illegal base64 data at input byte
// 4"); a failed decoding of a patched object with 422 Invalid on the field "patch", whose
// value is the patched object (merge and JSON patches) or the patch itself (strategic merge).
//
//   checkBodyDecodes(type, body);                        // throws ApiError 400
//   checkPatchedDecodes(type, next, strategic ? &patch : nullptr);  // throws ApiError 422
#pragma once

#include "sim/Json.h"

#include <optional>
#include <string>
#include <string_view>

namespace tolvik::sim {

struct ResourceType;

// Where Go's base64.StdEncoding.Decode stops on `text` (the offset of its
// CorruptInputError), or none when it reads the whole text.
[[nodiscard]] std::optional<std::size_t> base64ErrorOffset(std::string_view text);

// The text of the first error the typed decoding of `object` meets, or none.
[[nodiscard]] std::optional<std::string> decodeError(const ResourceType& type, const Json& object);

// Throws the server's 400 answer when a create or update body does not decode.
void checkBodyDecodes(const ResourceType& type, const Json& body);

// Throws the server's 422 answer when a patched object does not decode. `strategicPatch`:
// the patch of a strategic merge, which that answer names in place of the patched object.
void checkPatchedDecodes(const ResourceType& type, const Json& patched, const Json* strategicPatch);

} // namespace tolvik::sim
