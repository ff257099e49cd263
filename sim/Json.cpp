/*
 * Reads and builds loosely typed JSON, with helpers for times, numbers and random names. at and
 * atDotted walk nested objects; str, integer and boolean build on at and fall back when a value is
 * missing or has another type. ensure is the writing counterpart, creating the path it walks.
 * ApiError::status and successStatus build the failure and success forms of a Status object.
 */
#include "sim/Json.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QUuid>

#include <charconv>
#include <ctime>

namespace tolvik::sim {

// The result points into value and is valid only as long as that element is. Arrays are not
// indexed and yield nullptr, but a JSON null stored at the end of the path is found. An empty path
// returns value itself.
const Json* at(const Json& value, std::initializer_list<std::string_view> path) {
    const Json* current = &value;
    for (auto key : path) {
        if (!current->is_object()) return nullptr;
        auto it = current->find(key);
        if (it == current->end()) return nullptr;
        current = &*it;
    }
    return current;
}

std::string str(const Json& value, std::initializer_list<std::string_view> path, std::string fallback) {
    const Json* v = at(value, path);
    return v && v->is_string() ? v->get<std::string>() : fallback;
}

std::int64_t integer(const Json& value, std::initializer_list<std::string_view> path, std::int64_t fallback) {
    const Json* v = at(value, path);
    if (v && v->is_number_integer()) return v->get<std::int64_t>();
    // The cast drops the fraction, so 2.9 becomes 2 and -2.9 becomes -2.
    if (v && v->is_number_float()) return static_cast<std::int64_t>(v->get<double>());
    return fallback;
}

bool boolean(const Json& value, std::initializer_list<std::string_view> path, bool fallback) {
    const Json* v = at(value, path);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

// Anything along the path that is not an object, the last element included, is replaced by an
// empty object and its old content is lost. With {"a": 5} and the path a, b, the 5 gives way to
// {"b": {}}.
Json& ensure(Json& value, std::initializer_list<std::string_view> path) {
    Json* current = &value;
    for (auto key : path) {
        if (!current->is_object()) *current = Json::object();
        Json& next = (*current)[std::string(key)];
        if (!next.is_object()) next = Json::object();
        current = &next;
    }
    return *current;
}

// Every dot separates keys, so a key that itself contains a dot cannot be reached. An empty text
// looks up the empty key, where at with an empty path returns the value.
const Json* atDotted(const Json& value, std::string_view dotted) {
    const Json* current = &value;
    std::size_t start = 0;
    while (start <= dotted.size()) {
        auto end = dotted.find('.', start);
        if (end == std::string_view::npos) end = dotted.size();
        auto key = dotted.substr(start, end - start);
        if (!current->is_object()) return nullptr;
        auto it = current->find(key);
        if (it == current->end()) return nullptr;
        current = &*it;
        start = end + 1;
    }
    return current;
}

std::string rfc3339(std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // Converts in UTC, which the literal Z in the format relies on; 0 gives 1970-01-01T00:00:00Z.
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::string nowRfc3339() {
    return rfc3339(QDateTime::currentSecsSinceEpoch());
}

std::optional<std::int64_t> parseRfc3339(std::string_view text) {
    auto dt = QDateTime::fromString(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), Qt::ISODate);
    if (!dt.isValid()) {
        dt = QDateTime::fromString(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                                   Qt::ISODateWithMs);
    }
    if (!dt.isValid()) return std::nullopt;
    // Only whole seconds are returned, so a fraction in the text is lost.
    return dt.toSecsSinceEpoch();
}

std::optional<std::int64_t> parseInteger(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be consumed, so 12a fails although 12 was read. A value beyond 64 bits
    // fails through ec.
    if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
    return v;
}

std::string newUid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

std::string randomSuffix(std::size_t length) {
    static const char alphabet[] = "bcdfghjklmnpqrstvwxz2456789";
    std::string out;
    // The alphabet has 27 characters, so the index runs from 0 to 26 and never picks the
    // terminating null.
    for (std::size_t i = 0; i < length; ++i) out.push_back(alphabet[QRandomGenerator::global()->bounded(27)]);
    return out;
}

ApiError::ApiError(int c, std::string r, std::string m, Json d)
    : code(c), reason(std::move(r)), message(std::move(m)), details(std::move(d)) {}

Json ApiError::status() const {
    Json s = {{"kind", "Status"}, {"apiVersion", "v1"}, {"metadata", Json::object()}, {"status", "Failure"},
              {"message", message}};
    // An empty reason, and null or empty details, are left out of the object rather than sent
    // blank.
    if (!reason.empty()) s["reason"] = reason;
    if (!details.is_null() && !details.empty()) s["details"] = details;
    s["code"] = code;
    return s;
}

ApiError ApiError::badRequest(std::string message) {
    return ApiError(400, "BadRequest", std::move(message));
}

ApiError ApiError::methodNotAllowed(std::string message) {
    return ApiError(405, "MethodNotAllowed", std::move(message));
}

ApiError ApiError::notAcceptable(std::string message) {
    return ApiError(406, "NotAcceptable", std::move(message));
}

ApiError ApiError::unsupportedMediaType(std::string message) {
    return ApiError(415, "UnsupportedMediaType", std::move(message));
}

ApiError ApiError::internal(std::string message) {
    return ApiError(500, "InternalError", std::move(message));
}

Json successStatus(int code, Json details) {
    Json s = {{"kind", "Status"}, {"apiVersion", "v1"}, {"metadata", Json::object()}, {"status", "Success"}};
    // Null details count as empty, so they are left out as well.
    if (!details.empty()) s["details"] = details;
    s["code"] = code;
    return s;
}

} // namespace tolvik::sim
