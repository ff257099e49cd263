// The YAML layer: a small value tree over libyaml, with the YAML 1.1 type resolution that
// libyaml itself leaves to its users. Plain C++ (no Qt); every function is pure and may run
// on any thread. Trees are values: the caller owns what load returns and what it passes to
// dump.
//
//   auto doc = tolvik::yaml::loadOne("mode: 0644\nname: web\n");   // Int 420, String "web"
//   if (doc && doc->find("name")) ...
//   std::string text = tolvik::yaml::dump(*doc);                    // "mode: 420\nname: web\n"
//
// Loading
// - Plain scalars resolve by the YAML 1.1 types: null (~, null, Null, NULL, empty), bool
//   (true/false, yes/no, on/off in lower, capitalised or upper case; the single letters
//   y/n stay strings), int (decimal, 0b binary, 0 octal, 0x hex, base 60 such as 1:30,
//   `_` separators), float (a dot is required; exponent, base 60, .inf, .nan), timestamp
//   (2024-01-31, 2024-01-31T10:00:00Z and the other 1.1 forms with valid field ranges);
//   everything else is a String. Quoted and block scalars are Strings.
// - Explicit tags are honoured: !!str, !!int, !!float, !!bool, !!null, !!timestamp,
//   !!binary (the text must be Base64) and the non-specific "!" (a String). A value that
//   does not fit its tag is a YamlError. Other tags are ignored: the scalar resolves as if
//   untagged.
// - An integer outside int64 becomes a Float holding the nearest double; `text` keeps its
//   exact digits, so nothing is lost from the tree. A number beyond the double's range
//   reads as strtod has it: 0 when too small (0.000…1 with 400 zeros), infinity when too
//   large (an integer of 401 digits).
// - Every scalar keeps its text as libyaml read it in `text` (for Timestamp and Binary it
//   is the value itself).
// - Mapping keys keep their types (`1: a` has an Int key). `<<` merge keys are applied:
//   the merged entries take the place of the `<<` entry, keys written in the mapping
//   itself win, and in a merged list the earlier mapping wins.
// - A key given twice in one mapping (by value: `16` and `0x10` are the same key) is a
//   YamlError "found duplicate key": silently keeping one of them would lose data. Keys
//   are found by hash, so a mapping with many keys of any type loads in linear time.
// - Aliases are expanded into copies; an anchor itself copies nothing. A document may copy
//   at most kMaxAliasNodes nodes and kMaxAliasBytes bytes of scalar text through aliases,
//   and nest at most kMaxDepth levels, counting what aliases copy where they copy it;
//   beyond that (a "billion laughs" document) the load fails with a YamlError.
//
// Errors
// - YamlError::description() reads "<problem> (line L, column C)", or
//   "<context>, <problem> (line L, column C)" when libyaml gives a context, e.g.
//   "expected a single document in the stream, but found another document (line 3, column 1)".
//   Line and column are 1-based (libyaml's zero-based mark plus one); 0 when unknown.
//
// Dumping
// - Whatever loads dumps: the same kMaxDepth levels of collections (scalars inside the
//   deepest are no level of their own); a deeper tree is a YamlError.
// - Indent 2, preferred width 80, line feeds, no document markers, no anchors or aliases,
//   block or flow style and quoting chosen by libyaml, non-ASCII escaped inside double
//   quotes (\xXX, \uXXXX, \UXXXXXXXX; U+0085, U+00A0, U+2028 and U+2029 use YAML's own
//   escapes \N, \_, \L, \P, which load back as the same characters).
// - A String whose plain form would read back as another type, here or in any YAML 1.1
//   reader (true, 123, 0644, null, ~, 2024-01-01, "", 1e3, y, <<, 0x_), is single-quoted.
// - A String value (not a key) with a line break is a literal block (`|`, with the
//   indentation and chomping indicators its text needs), one line of YAML per line of the
//   text, unless it holds what a block cannot: a character written escaped (a tab, a
//   carriage return, any other control character, non-ASCII), or a space before a line
//   break or at its end; then it is quoted as libyaml chooses.
// - Mapping keys are sorted ascending at every level: String keys by the bytes of their
//   UTF-8 (code-point order); non-String scalar keys come first, grouped by kind (null,
//   bool, int, float, timestamp, binary) and ordered by value within a kind; sequence and
//   mapping keys come last in their original order.
// - Floats are written in their shortest exact form with a dot (1.0, 1.5e+20, .inf, .nan);
//   Timestamp and Binary nodes write their text (Binary with its !!binary tag; a Timestamp
//   with a tab, which cannot be written plain, quoted with its !!timestamp tag).
// - A String that is not valid UTF-8 cannot be written: YamlError.
#pragma once

#include "base/TolvikError.h"

#include <cstddef>
#include <cstdint>
#include "kube/core/NestingLimit.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvik::yaml {

// Limits of one document (see above).
inline constexpr std::size_t kMaxAliasNodes = 100'000;
inline constexpr std::size_t kMaxAliasBytes = 16u * 1024 * 1024;
inline constexpr std::size_t kMaxDepth = kMaxNestingDepth;

struct Node {
    enum class Kind { Null, Bool, Int, Float, String, Timestamp, Binary, Sequence, Mapping };

    Kind kind = Kind::Null;
    bool boolean = false;        // Bool
    std::int64_t integer = 0;    // Int
    double real = 0;             // Float
    std::string text;            // String value; source text of every other scalar
    std::vector<Node> items;     // Sequence
    std::vector<std::pair<Node, Node>> entries; // Mapping: document order, typed keys, merges applied

    // The value of the entry whose key is the String `key`, or nullptr (also for non-mappings).
    [[nodiscard]] const Node* find(std::string_view key) const;

    [[nodiscard]] bool isScalar() const { return kind != Kind::Sequence && kind != Kind::Mapping; }

    // Builders for trees made in code (the kind plus its value; `text` stays empty where
    // only the value counts).
    [[nodiscard]] static Node null() { return {}; }
    [[nodiscard]] static Node ofBool(bool value);
    [[nodiscard]] static Node ofInt(std::int64_t value);
    [[nodiscard]] static Node ofFloat(double value);
    [[nodiscard]] static Node ofString(std::string value);
    [[nodiscard]] static Node sequence(std::vector<Node> items = {});
    [[nodiscard]] static Node mapping(std::vector<std::pair<Node, Node>> entries = {});

    // Equality of values: kind and value (Int/Float by number, text-carrying kinds by text,
    // collections element by element). `text` of Null/Bool/Int/Float is not compared, so
    // 0x10 equals 16.
    friend bool operator==(const Node& a, const Node& b);
};

class YamlError : public TolvikError {
public:
    // `line`/`column` are 1-based; 0 when the position is unknown.
    YamlError(std::string problem, std::string context, int line, int column);

    [[nodiscard]] const std::string& problem() const { return m_problem; }
    [[nodiscard]] const std::string& context() const { return m_context; }
    [[nodiscard]] int line() const { return m_line; }
    [[nodiscard]] int column() const { return m_column; }

private:
    std::string m_problem;
    std::string m_context;
    int m_line = 0;
    int m_column = 0;
};

// The single document of `text`; std::nullopt when the text holds no document or an empty
// one (an explicit `null` gives a Null node). A syntax error, or a second document
// ("expected a single document in the stream" / "but found another document"): YamlError.
[[nodiscard]] std::optional<Node> loadOne(std::string_view text);

// Every document of `text` in order; an empty document gives a Null node. Throws the first
// YamlError met, in whichever document it is.
[[nodiscard]] std::vector<Node> loadAll(std::string_view text);

// The tree as YAML text ending in a line feed (see "Dumping" above). Throws YamlError.
[[nodiscard]] std::string dump(const Node& node);

} // namespace tolvik::yaml
