// SecretValueFinder: whether a text holds one of a Secret's values, in any spelling a writer
// may have given it. The masking of annotations asks it of every text it keeps.
//
// - Each value counts as written, as the text its Base64 decodes to, and each of those with
//   its last line break dropped (a PEM copied without its final "\n").
// - A text is read as written, and again after each level of JSON string escapes in it
//   (\" \\ \/ \b \f \n \r \t, \uXXXX in either case, surrogate pairs), so a value spelt by
//   any JSON writer (Go's \u0026, Python's \u00e4), at any depth of JSON held as text inside
//   JSON, reads as itself. Invalid escapes stay as written.
// - Blanks after a line break are ignored on both sides, so the lines of a value kept in an
//   indented YAML block read as the value.
// - A value counts only as a whole word: one that begins (or ends) with a letter or digit
//   does not count where a letter or digit stands right before (or after) it. Empty values,
//   and values of blanks only, count nowhere.
//
// The forms are kept by hash, with word boundaries as symbols of their own, and looked up
// at once at every place a form may begin in a text (a boundary or a character outside a
// word), by the hash of the text's next few symbols: building costs time and memory linear
// in the values' size, never their square, and a search is linear in the text's size for
// each escape level it holds. Once built, a finder does not change and may be shared
// between threads.
//
//   const SecretValueFinder finder({"aHVudGVyMg=="});     // "hunter2", in Base64
//   finder.foundIn(R"({"note":"pw \u0026 hunter2"})");   // true
//   finder.foundIn("hunter2x");                            // false: inside a longer word
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tolvik {

class SecretValueFinder {
public:
    SecretValueFinder();  // finds nothing
    explicit SecretValueFinder(const std::vector<std::string_view>& values);

    [[nodiscard]] bool foundIn(std::string_view text) const;

private:
    struct Form {
        std::uint64_t hash = 0;
        std::uint32_t size = 0;  // in symbols; 0: an empty slot
        std::uint32_t at = 0;    // where its symbols begin in m_symbols
    };
    struct Size {
        std::uint32_t size = 0;
        std::uint64_t power = 0;  // of the hash's base, to take a window's hash
    };
    // A beginning that forms share: their first `level` symbols (a power of two from
    // kPrefix on) hash to `prefix`. The forms whose size is at least `level` but under twice
    // it have the sizes [begin, end) of m_sizes; longer ones go on to the next level.
    struct Prefix {
        std::uint64_t prefix = 0;
        std::uint32_t level = 0;  // 0: an empty slot
        std::uint32_t begin = 0, end = 0;
    };

    void add(std::string_view form, std::vector<Form>& forms);
    void addPrefixes(const std::vector<Form>& forms);
    [[nodiscard]] bool matches(std::string_view text) const;
    [[nodiscard]] bool holds(std::uint64_t hash, std::uint32_t size, const std::uint16_t* symbols) const;
    [[nodiscard]] const Prefix* prefix(std::uint32_t level, std::uint64_t hash) const;

    std::vector<std::uint16_t> m_symbols;  // every form's symbols, one after another
    std::vector<Form> m_forms;             // open addressing by (size, hash); empty: nothing to find
    std::vector<Size> m_short;             // the sizes of the forms shorter than the prefix
    std::vector<Prefix> m_prefixes;        // open addressing by (level, prefix)
    std::vector<Size> m_sizes;             // each prefix's sizes, in order
    std::vector<std::uint64_t> m_powers;   // of the hash's base, by level
};

} // namespace tolvik
