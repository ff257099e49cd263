// Finding where JSON values end without reading them.
//
// Machinery of the list decoder: it walks the punctuation of a large answer with these
// and hands each item to the parser on its own, so no copy of the whole answer and no
// index of all its tokens is ever made. The scan assumes nothing about the text: on
// malformed input it may end a value at the wrong place, but a value cut there never
// parses, so the caller, which parses every piece, still rejects the text.
//
//   std::size_t end = detail::jsonValueEnd(text, start);   // npos: the text ends first
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvik::detail {

// The first position at or after `at` that is not JSON whitespace (space, tab, LF, CR).
std::size_t skipJsonWhitespace(std::string_view text, std::size_t at) noexcept;

// One past the end of the value starting at `at`: a string (through its closing quote),
// an object or array (through its matching bracket), or a literal or number (up to the
// next delimiter or whitespace). npos when a string or container is not closed.
std::size_t jsonValueEnd(std::string_view text, std::size_t at) noexcept;

} // namespace tolvik::detail
