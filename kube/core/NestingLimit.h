// NestingLimit: how deep a JSON or YAML value may nest, for reading and for writing alike.
//
// Every decoder and encoder of the core stops at this depth with its own error, so that
// hostile input (a list answer, a watch line, a pasted manifest) can never exhaust the
// stack, and whatever one of them reads the others can write back.
#pragma once

#include <cstddef>

namespace tolvik {

// A document's outermost collection is level 1; a value this deep still reads and writes.
inline constexpr std::size_t kMaxNestingDepth = 1000;

}  // namespace tolvik
