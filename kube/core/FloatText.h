// FloatText: reading a floating-point number from text as the C library's strtod does in the
// C locale, whatever the process locale is, for every parser of the core that reads numbers
// which travel (YAML scalars, quantities).
//
//   double v = 0;
//   tolvik::floatFromChars(text.data(), text.data() + text.size(), v);  // "1e-400" gives 0
#pragma once

#include <charconv>

namespace tolvik {

// std::from_chars for a double, except that a number beyond the double's range is no error:
// one too small reads as zero and one too large as infinity, each with the text's sign, as
// strtod has it (result_out_of_range never comes back). `format` is general or hex (hex text
// without its 0x). Other failures are from_chars's own: invalid_argument, `value` untouched.
std::from_chars_result floatFromChars(const char* first, const char* last, double& value,
                                      std::chars_format format = std::chars_format::general);

}  // namespace tolvik
