/*
 * Holds the port-forward form's decisions as functions without state: reading a typed port,
 * choosing rows and captions for an object, matching a session record to an object, and composing
 * the texts and URL of a chip. The popover's fields pass through validPort(), which builds on
 * parsePort(); the chips use belongsTo() to pick their records.
 */
#include "app/forms/PortForwardLogic.h"

#include <algorithm>
#include <charconv>

namespace tolvik::ForwardRules {

std::optional<std::int64_t> parsePort(const QString& text) {
    // In UTF-8 a non-ASCII digit becomes bytes outside '0' to '9', so the digit test below refuses
    // it.
    const QByteArray bytes = text.toUtf8();
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    bool negative = false;
    if (begin != end && (*begin == '+' || *begin == '-')) {
        negative = *begin == '-';
        ++begin;
    }
    if (begin == end || !std::all_of(begin, end, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    // Digits are read as a magnitude; "-9223372036854775808" is the one value whose
    // magnitude exceeds the positive range.
    std::uint64_t magnitude = 0;
    // The sign is already consumed, since from_chars accepts no plus and no minus for an unsigned
    // type. Digits beyond 64 bits set ec and give nothing.
    const auto [ptr, ec] = std::from_chars(begin, end, magnitude);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    constexpr std::uint64_t maxPositive = std::uint64_t(INT64_MAX);
    if (!negative && magnitude > maxPositive) return std::nullopt;
    if (negative && magnitude > maxPositive + 1) return std::nullopt;
    // The minimum is returned by name because negating it as a signed value would overflow.
    if (negative) return magnitude == maxPositive + 1 ? INT64_MIN : -std::int64_t(magnitude);
    return std::int64_t(magnitude);
}

// Signs and leading zeros pass: "+080" gives 80, while "-5" parses but fails the range. The range
// also makes the narrowing to int lossless.
std::optional<int> validPort(const QString& text) {
    const std::optional<std::int64_t> port = parsePort(text);
    if (!port || !isValidPort(*port)) return std::nullopt;
    return int(*port);
}

std::vector<std::int64_t> podRowPorts(const K8sObject& pod) {
    std::vector<std::int64_t> ports = pod.containerPorts();
    std::sort(ports.begin(), ports.end());
    // std::unique drops adjacent repeats only, hence the sort before it: 8080, 80, 8080 becomes
    // 80, 8080.
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    return ports;
}

QString firstDeclaredPort(const K8sObject& object) {
    const std::vector<std::int64_t> ports = object.containerPorts();
    return ports.empty() ? QString() : QString::number(ports.front());
}

QString serviceRowLabel(const ServicePort& port) {
    if (!port.name) return QString::number(port.port);
    return QString::fromStdString(*port.name) + QStringLiteral(" · ") + QString::number(port.port);
}

bool belongsTo(const ActiveForward& forward, const K8sObject& object) {
    const std::string_view name = object.name();
    const std::string_view ns = object.namespaceName().value_or("default");
    return forward.ownerLabel == QString::fromUtf8(name.data(), qsizetype(name.size())) &&
           forward.namespace_ == QString::fromUtf8(ns.data(), qsizetype(ns.size()));
}

QString chipText(const ActiveForward& forward) {
    return QStringLiteral("localhost:") + QString::number(forward.localPort) + QStringLiteral(" → :") +
           QString::number(forward.remotePort);
}

QString chipLocalText(const ActiveForward& forward) { return QStringLiteral("localhost:") + QString::number(forward.localPort); }

QUrl browserUrl(const ActiveForward& forward) {
    return QUrl(QStringLiteral("http://localhost:") + QString::number(forward.localPort));
}

} // namespace tolvik::ForwardRules
