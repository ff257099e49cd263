#include "kube/core/model/SecretValueFinder.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <optional>
#include <string>

namespace tolvik {

namespace {

// Symbols: the 256 bytes, and the two word boundaries.
constexpr std::uint16_t kWordStart = 256;  // before a letter or digit that follows none
constexpr std::uint16_t kWordEnd = 257;    // after a letter or digit that no other follows
// Forms this long or longer are looked up by the hashes of their first kPrefix symbols, then
// of twice as many, and so on while a form that long begins so.
constexpr std::uint32_t kPrefix = 8;
constexpr std::uint64_t kBase = 0x9E3779B97F4A7C15ull;  // odd: every power of it is a unit

// Escape levels read beyond the text as written. Each level of JSON held as text in JSON
// doubles the backslashes before a quote, so twenty levels take more than a megabyte.
constexpr int kMaxEscapeLevels = 20;

bool isWordCharacter(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Appends the symbols of `text`: its bytes, with a word start before and a word end after
// every word, so that a value matches only where its own boundaries stand in the text too.
void appendSymbols(std::string_view text, std::vector<std::uint16_t>& symbols) {
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const bool word = isWordCharacter(text[i]);
        if (word && (i == 0 || !isWordCharacter(text[i - 1]))) symbols.push_back(kWordStart);
        symbols.push_back(static_cast<unsigned char>(text[i]));
        if (word && (i + 1 == n || !isWordCharacter(text[i + 1]))) symbols.push_back(kWordEnd);
    }
}

// `text` without the blanks that open its lines after a line break; nothing when it has none.
std::optional<std::string> foldedLines(std::string_view text) {
    std::size_t at = text.find('\n');
    while (at != std::string_view::npos && (at + 1 == text.size() || !isBlank(text[at + 1]))) at = text.find('\n', at + 1);
    if (at == std::string_view::npos) return std::nullopt;
    std::string out;
    out.reserve(text.size());
    out.append(text.substr(0, at));
    bool lineStart = false;
    for (std::size_t i = at; i < text.size(); ++i) {
        if (lineStart && isBlank(text[i])) continue;
        lineStart = text[i] == '\n';
        out.push_back(text[i]);
    }
    return out;
}

// A value's form as texts are read: without its leading blanks and its lines' indentation.
std::string canonicalForm(std::string_view value) {
    while (!value.empty() && isBlank(value.front())) value.remove_prefix(1);
    std::optional<std::string> folded = foldedLines(value);
    return folded ? std::move(*folded) : std::string(value);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The UTF-16 unit of the \uXXXX escape at `at`, or nothing.
std::optional<std::uint32_t> unicodeEscape(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
    std::uint32_t unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const int digit = hexDigit(text[i]);
        if (digit < 0) return std::nullopt;
        unit = unit << 4 | static_cast<std::uint32_t>(digit);
    }
    return unit;
}

void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | c >> 12));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | c >> 18));
        out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Decodes the escape at `at` (a backslash) into `out`: the characters it took, 0 for no
// valid escape (a lone surrogate included).
std::size_t decodeEscape(std::string_view text, std::size_t at, std::string& out) {
    if (at + 1 >= text.size()) return 0;
    switch (text[at + 1]) {
    case '"': out.push_back('"'); return 2;
    case '\\': out.push_back('\\'); return 2;
    case '/': out.push_back('/'); return 2;
    case 'b': out.push_back('\b'); return 2;
    case 'f': out.push_back('\f'); return 2;
    case 'n': out.push_back('\n'); return 2;
    case 'r': out.push_back('\r'); return 2;
    case 't': out.push_back('\t'); return 2;
    case 'u': break;
    default: return 0;
    }
    const std::optional<std::uint32_t> unit = unicodeEscape(text, at);
    if (!unit || (*unit >= 0xDC00 && *unit <= 0xDFFF)) return 0;
    if (*unit < 0xD800 || *unit > 0xDBFF) {
        appendUtf8(out, *unit);
        return 6;
    }
    const std::optional<std::uint32_t> low = unicodeEscape(text, at + 6);
    if (!low || *low < 0xDC00 || *low > 0xDFFF) return 0;
    appendUtf8(out, 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00));
    return 12;
}

// `text` with each JSON string escape in it decoded once; nothing when it holds none.
std::optional<std::string> unescapedOnce(std::string_view text) {
    std::size_t at = text.find('\\');
    if (at == std::string_view::npos) return std::nullopt;
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    bool decoded = false;
    while (at != std::string_view::npos) {
        out.append(text.substr(from, at - from));
        const std::size_t used = decodeEscape(text, at, out);
        if (used == 0) {
            out.push_back('\\');
            from = at + 1;
        } else {
            decoded = true;
            from = at + used;
        }
        at = text.find('\\', from);
    }
    if (!decoded) return std::nullopt;
    out.append(text.substr(from));
    return out;
}

// Standard Base64 with padding, as a Secret's data holds it; nothing for any other text or
// an empty result.
std::optional<std::string> decodeBase64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    const auto sextet = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int held = 0;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        const int value = sextet(text[i]);
        if (value < 0) return std::nullopt;
        bits = (bits << 6) | std::uint32_t(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(char((bits >> held) & 0xFF));
        }
    }
    if (out.empty()) return std::nullopt;
    return out;
}

// The hash of a run of symbols: a polynomial in kBase, wrapping at 2^64.
std::uint64_t hashOf(const std::uint16_t* symbols, std::size_t size) {
    std::uint64_t hash = 0;
    for (std::size_t i = 0; i < size; ++i) hash = hash * kBase + symbols[i] + 1;
    return hash;
}

std::uint64_t power(std::uint64_t exponent) {
    std::uint64_t result = 1, base = kBase;
    for (; exponent; exponent >>= 1, base *= base) {
        if (exponent & 1) result *= base;
    }
    return result;
}

// A table slot from a hash whose low bits alone spread poorly.
std::uint64_t mixed(std::uint64_t hash) {
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 33;
    return hash;
}

// A value's forms as texts are read: the value, and the value without its last line break.
template <class Add>
void forEachForm(std::string_view value, Add&& add) {
    add(canonicalForm(value));
    if (value.ends_with("\r\n")) add(canonicalForm(value.substr(0, value.size() - 2)));
    else if (value.ends_with('\n')) add(canonicalForm(value.substr(0, value.size() - 1)));
}

} // namespace

SecretValueFinder::SecretValueFinder() = default;

SecretValueFinder::SecretValueFinder(const std::vector<std::string_view>& values) {
    std::size_t bytes = 0;
    for (std::string_view value : values) bytes += value.size();
    m_symbols.reserve(bytes * 2 + bytes / 2);  // as written and decoded, with word boundaries
    std::vector<Form> forms;
    forms.reserve(values.size() * 2);
    const auto add = [this, &forms](const std::string& form) { this->add(form, forms); };
    for (std::string_view value : values) {
        forEachForm(value, add);
        if (std::optional<std::string> decoded = decodeBase64(value)) forEachForm(*decoded, add);
    }
    if (forms.empty()) return;

    // Each form once, by its size and hash.
    m_forms.resize(std::bit_ceil(forms.size() * 2));
    std::vector<Form> distinct;
    distinct.reserve(forms.size());
    for (const Form& form : forms) {
        const std::uint16_t* symbols = m_symbols.data() + form.at;
        if (holds(form.hash, form.size, symbols)) continue;
        std::size_t slot = mixed(form.hash ^ form.size) & (m_forms.size() - 1);
        while (m_forms[slot].size != 0) slot = (slot + 1) & (m_forms.size() - 1);
        m_forms[slot] = form;
        distinct.push_back(form);
    }
    addPrefixes(distinct);
}

void SecretValueFinder::addPrefixes(const std::vector<Form>& forms) {
    std::vector<std::uint32_t> shortSizes;
    struct Entry {
        std::uint32_t level;
        std::uint64_t prefix;
        std::uint32_t size;  // 0: a form that goes on to the next level
        auto operator<=>(const Entry&) const = default;
    };
    std::vector<Entry> entries;
    for (const Form& form : forms) {
        if (form.size < kPrefix) {
            shortSizes.push_back(form.size);
            continue;
        }
        const std::uint16_t* symbols = m_symbols.data() + form.at;
        std::uint64_t hash = 0;
        std::uint32_t hashed = 0;
        for (std::uint64_t level = kPrefix; level <= form.size; level *= 2) {
            for (; hashed < level; ++hashed) hash = hash * kBase + symbols[hashed] + 1;
            entries.push_back({static_cast<std::uint32_t>(level), hash, form.size < 2 * level ? form.size : 0});
        }
    }
    std::sort(shortSizes.begin(), shortSizes.end());
    shortSizes.erase(std::unique(shortSizes.begin(), shortSizes.end()), shortSizes.end());
    for (std::uint32_t size : shortSizes) m_short.push_back({size, power(size)});

    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    std::size_t prefixes = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        prefixes += i == 0 || entries[i].level != entries[i - 1].level || entries[i].prefix != entries[i - 1].prefix;
    }
    m_prefixes.resize(std::bit_ceil(std::max<std::size_t>(prefixes * 2, 2)));
    m_sizes.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size();) {
        Prefix added{entries[i].prefix, entries[i].level, static_cast<std::uint32_t>(m_sizes.size()), 0};
        for (; i < entries.size() && entries[i].level == added.level && entries[i].prefix == added.prefix; ++i) {
            if (entries[i].size != 0) m_sizes.push_back({entries[i].size, power(entries[i].size)});
        }
        added.end = static_cast<std::uint32_t>(m_sizes.size());
        std::size_t slot = mixed(added.prefix ^ added.level) & (m_prefixes.size() - 1);
        while (m_prefixes[slot].level != 0) slot = (slot + 1) & (m_prefixes.size() - 1);
        m_prefixes[slot] = added;
    }
    for (std::uint64_t level = kPrefix; level <= std::numeric_limits<std::uint32_t>::max(); level *= 2) m_powers.push_back(power(level));
}

void SecretValueFinder::add(std::string_view form, std::vector<Form>& forms) {
    if (form.empty()) return;
    const auto at = static_cast<std::uint32_t>(m_symbols.size());
    appendSymbols(form, m_symbols);
    const auto size = static_cast<std::uint32_t>(m_symbols.size() - at);
    forms.push_back({hashOf(m_symbols.data() + at, size), size, at});
}

bool SecretValueFinder::holds(std::uint64_t hash, std::uint32_t size, const std::uint16_t* symbols) const {
    for (std::size_t slot = mixed(hash ^ size) & (m_forms.size() - 1); m_forms[slot].size != 0; slot = (slot + 1) & (m_forms.size() - 1)) {
        const Form& form = m_forms[slot];
        if (form.size == size && form.hash == hash && std::equal(symbols, symbols + size, m_symbols.data() + form.at)) return true;
    }
    return false;
}

const SecretValueFinder::Prefix* SecretValueFinder::prefix(std::uint32_t level, std::uint64_t hash) const {
    for (std::size_t slot = mixed(hash ^ level) & (m_prefixes.size() - 1); m_prefixes[slot].level != 0;
         slot = (slot + 1) & (m_prefixes.size() - 1)) {
        if (m_prefixes[slot].level == level && m_prefixes[slot].prefix == hash) return &m_prefixes[slot];
    }
    return nullptr;
}

bool SecretValueFinder::matches(std::string_view text) const {
    std::vector<std::uint16_t> symbols;
    symbols.reserve(text.size() + text.size() / 4 + 2);
    appendSymbols(text, symbols);
    const std::size_t n = symbols.size();
    // hashes[i]: the hash of the first i symbols; a window's hash comes from two of them.
    std::vector<std::uint64_t> hashes(n + 1);
    for (std::size_t i = 0; i < n; ++i) hashes[i + 1] = hashes[i] * kBase + symbols[i] + 1;
    const auto found = [&](std::size_t i, const Size& size) {
        if (i + size.size > n) return false;
        return holds(hashes[i + size.size] - hashes[i] * size.power, size.size, symbols.data() + i);
    };
    for (std::size_t i = 0; i < n; ++i) {
        // A form begins with a word start or a character outside a word.
        const std::uint16_t first = symbols[i];
        if (first == kWordEnd || (first < 256 && isWordCharacter(static_cast<char>(first)))) continue;
        for (const Size& size : m_short) {
            if (found(i, size)) return true;
        }
        std::size_t step = 0;
        for (std::uint64_t level = kPrefix; i + level <= n; level *= 2, ++step) {
            const Prefix* shared = prefix(static_cast<std::uint32_t>(level), hashes[i + level] - hashes[i] * m_powers[step]);
            if (!shared) break;
            for (std::uint32_t k = shared->begin; k < shared->end; ++k) {
                if (found(i, m_sizes[k])) return true;
            }
        }
    }
    return false;
}

bool SecretValueFinder::foundIn(std::string_view text) const {
    if (m_forms.empty()) return false;
    std::string held;  // the layer read, when it is no longer `text`
    std::string_view layer = text;
    if (std::optional<std::string> folded = foldedLines(text)) layer = held = std::move(*folded);
    for (int level = 0;; ++level) {
        if (matches(layer)) return true;
        if (level == kMaxEscapeLevels) return false;
        std::optional<std::string> unescaped = unescapedOnce(layer);
        if (!unescaped) return false;
        std::optional<std::string> folded = foldedLines(*unescaped);
        held = folded ? std::move(*folded) : std::move(*unescaped);
        layer = held;
    }
}

} // namespace tolvik
