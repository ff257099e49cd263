// Lower-casing and case-insensitive comparison of UTF-8 text without a locale: the full
// Unicode lower-case mapping (so "Ä" becomes "ä" and "İ" becomes "i" with a combining dot),
// independent of the process locale. Bytes that are not valid UTF-8 are kept as they are.
//
//   lowercased("Ingress") == "ingress";   equalIgnoringCase("Deployment", "deployment")
#pragma once

#include <string>
#include <string_view>

namespace tolvik {

[[nodiscard]] std::string lowercased(std::string_view text);
void appendLowercased(std::string_view text, std::string& out);
[[nodiscard]] bool equalIgnoringCase(std::string_view a, std::string_view b);

} // namespace tolvik
