// Kubernetes quantity texts (250m, 128Mi, 1.5) as plain numbers and back, in the C
// locale whatever the process locale is.
//
//   K8sQuantity::cpuCores("250m");        // 0.25
//   K8sQuantity::bytes("128Mi");          // 134217728
//   K8sQuantity::formatCPU(0.25);         // "250m"
//   K8sQuantity::formatBytes(1.5 * (1 << 30));   // "1.5Gi"
//
// A quantity is a complete decimal (or hexadecimal) floating-point number with an
// optional sign and exponent, then the suffix: no blank before or after it. "nan",
// "inf" and numbers beyond the double range are no quantities (a NaN would break the
// order of a sort by usage).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvik::K8sQuantity {

// Suffixes n, u and m (nano-, micro-, millicores), or plain cores.
[[nodiscard]] std::optional<double> cpuCores(std::string_view text);
// Suffixes Ki Mi Gi Ti (powers of 1024) and k M G T (powers of 1000), or plain bytes.
[[nodiscard]] std::optional<double> bytes(std::string_view text);
// From 1 core up two significant digits ("1", "1.5", "12", "2.5e+02"); below it whole
// millicores ("250m"), except where no 64-bit count holds them (a negative value beyond
// -9.2e15 cores, NaN, infinity), which take the two-digit form too ("-1e+306", "-inf").
[[nodiscard]] std::string formatCPU(double cores);
// "1.5Gi" from 1 GiB up, else whole MiB ("512Mi"), else whole KiB, halves away from zero
// ("0Ki" below 512 bytes, "1Ki" from 512; a negative count of any size, "-2048Ki"). NaN and
// infinities give "—".
[[nodiscard]] std::string formatBytes(double bytes);

} // namespace tolvik::K8sQuantity
