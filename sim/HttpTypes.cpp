/*
 * Splits and decodes the text of an HTTP request and answers lookups on the result. parseQuery
 * cuts a raw query into pairs and runs each side through percentDecode; the query lookups scan
 * such pairs by exact name, while header lookups ignore case. No state is kept between calls.
 */
#include "sim/HttpTypes.h"

#include <cctype>

namespace tolvik::sim {

// The casts matter because std::tolower is undefined for negative values, which a plain char can
// hold for bytes above 127.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The first match wins when a header is repeated. The pointer refers into the headers vector, so
// changing that vector can leave it dangling.
const std::string* HttpRequest::header(std::string_view name) const {
    for (const auto& h : headers) {
        if (equalsIgnoreCase(h.name, name)) return &h.value;
    }
    return nullptr;
}

// A header sent with an empty value counts as present and yields that empty string, not the
// fallback.
std::string HttpRequest::headerOr(std::string_view name, std::string fallback) const {
    const auto* value = header(name);
    return value ? *value : fallback;
}

std::optional<std::string> HttpRequest::queryValue(std::string_view name) const {
    for (const auto& [key, value] : query) {
        if (key == name) return value;
    }
    return std::nullopt;
}

std::vector<std::string> HttpRequest::queryValues(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [key, value] : query) {
        if (key == name) values.push_back(value);
    }
    return values;
}

// Only the first occurrence counts, so watch=0&watch=1 is false. A bare name has an empty value
// and is false too.
bool HttpRequest::queryFlag(std::string_view name) const {
    auto value = queryValue(name);
    if (!value) return false;
    return *value == "true" || *value == "1" || *value == "True" || *value == "TRUE" || *value == "t" ||
           *value == "T";
}

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

std::string percentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A cut-off or malformed escape such as %4 or %zz falls through and is copied literally.
        // For %2F the digits are 2 and 15, giving 47, the slash.
        if (c == '%' && i + 2 < text.size()) {
            int hi = hexValue(text[i + 1]);
            int lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                // Skipping the plus check keeps a decoded %2B a plus instead of a space.
                continue;
            }
        }
        if (c == '+' && plusIsSpace) {
            out.push_back(' ');
            continue;
        }
        out.push_back(c);
    }
    return out;
}

// Splitting comes before decoding, so an encoded %26 or %3D stays inside its name or value. The
// text a=1;b&c=x=y gives (a, 1), (b, empty) and (c, x=y), since only the first equals sign divides
// a piece.
std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view raw) {
    std::vector<std::pair<std::string, std::string>> items;
    std::size_t start = 0;
    while (start <= raw.size()) {
        std::size_t end = raw.find_first_of("&;", start);
        if (end == std::string_view::npos) end = raw.size();
        std::string_view piece = raw.substr(start, end - start);
        if (!piece.empty()) {
            std::size_t eq = piece.find('=');
            if (eq == std::string_view::npos) {
                items.emplace_back(percentDecode(piece, true), std::string());
            } else {
                items.emplace_back(percentDecode(piece.substr(0, eq), true),
                                   percentDecode(piece.substr(eq + 1), true));
            }
        }
        start = end + 1;
    }
    return items;
}

const char* reasonPhrase(int status) {
    switch (status) {
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Request Entity Too Large";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // Unlisted codes still get a non-empty phrase.
    default: return "Status";
    }
}

} // namespace tolvik::sim
