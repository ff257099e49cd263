#include "kube/core/model/LineDiff.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace tolvik::LineDiff {

namespace {

// The bit rows kept at once. A larger table is recomputed piece by piece, each row about
// log2(table / this) more times, which costs less than fresh memory for the whole table.
constexpr std::size_t kDefaultTableBytes = std::size_t{8} << 20;

using Word = std::uint64_t;
using Kind = LineChange::Kind;

// The common-subsequence lengths of the middle part (after the common prefix and suffix)
// are kept as bit rows: row i describes the suffixes old[i..] against every suffix of
// new, bit t of it standing for new line M-1-t. Bit t is 0 exactly when the length for
// new line M-1-t onward exceeds that for M-t onward by one, so the length for new[j..]
// is the number of zero bits below M-j. Row N (nothing of old) is all ones, and row i
// follows from row i+1 by one bit-parallel step over old line i (Allison-Dix).
class Table {
public:
    Table(const std::vector<std::uint32_t>& oldIds, const std::vector<std::uint32_t>& newIds, std::size_t tableBytes)
        : m_old(oldIds), m_n(oldIds.size()), m_m(newIds.size()), m_words((m_m + 63) / 64), m_budget(tableBytes) {
        // Where each line of new stands, as bit numbers, by line id.
        for (std::size_t j = 0; j < m_m; ++j) m_positions[newIds[j]].push_back(static_cast<std::uint32_t>(m_m - 1 - j));
        m_match.assign(m_words, 0);
    }

    std::size_t words() const { return m_words; }

    // Row i+0 from row i+1 (`below`), written to `out`.
    void step(std::size_t i, const Word* below, Word* out) {
        const auto found = m_positions.find(m_old[i]);
        if (found != m_positions.end()) {
            for (std::uint32_t t : found->second) m_match[t / 64] |= Word{1} << (t % 64);
        }
        unsigned char carry = 0;
        for (std::size_t w = 0; w < m_words; ++w) {
            const Word v = below[w];
            const Word u = v & m_match[w];
            Word sum;
            const bool c1 = __builtin_add_overflow(v, u, &sum);
            const bool c2 = __builtin_add_overflow(sum, static_cast<Word>(carry), &sum);
            carry = c1 || c2;
            out[w] = sum | (v & ~m_match[w]);
        }
        if (found != m_positions.end()) {
            for (std::uint32_t t : found->second) m_match[t / 64] = 0;
        }
    }

    // The common-subsequence length of old[i..] and new[j..] in the middle part, from row i.
    std::size_t length(const Word* row, std::size_t j) const {
        const std::size_t bits = m_m - j;
        std::size_t ones = 0;
        const std::size_t full = bits / 64;
        for (std::size_t w = 0; w < full; ++w) ones += static_cast<std::size_t>(std::popcount(row[w]));
        if (const std::size_t rest = bits % 64; rest != 0) ones += static_cast<std::size_t>(std::popcount(row[full] & ((Word{1} << rest) - 1)));
        return bits - ones;
    }

    std::size_t rowBytes() const { return std::max<std::size_t>(m_words, 1) * sizeof(Word); }
    std::size_t budget() const { return m_budget; }

private:
    const std::vector<std::uint32_t>& m_old;
    std::size_t m_n, m_m, m_words, m_budget;
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> m_positions;
    std::vector<Word> m_match;
};

// The walk over the lines after the common prefix: old' and new' with a common suffix of
// s lines, whose first N and M lines form the middle part.
class Walk {
public:
    Walk(const std::vector<std::string_view>& oldLines, const std::vector<std::string_view>& newLines, const std::vector<std::uint32_t>& oldIds,
         const std::vector<std::uint32_t>& newIds, std::size_t suffix, std::vector<LineChange>& out)
        : m_oldLines(oldLines), m_newLines(newLines), m_oldIds(oldIds), m_newIds(newIds), m_n(oldLines.size()), m_m(newLines.size()),
          m_s(suffix), m_midN(m_n - suffix), m_midM(m_m - suffix), m_out(out) {}

    // Steps while i < iEnd, reading the middle part's rows i and i+1 through `row`.
    template <class Row>
    void run(std::size_t iEnd, const Table& table, Row&& row) {
        while (!m_done && m_i < iEnd) step([&](std::size_t i, std::size_t j) { return lengthAt(i, j, table, row); });
    }

    // Steps until the end, where no rows are needed any more (i has left the middle part).
    void finish(const Table& table) {
        auto noRow = [](std::size_t) -> const Word* { return nullptr; };
        while (!m_done && m_i < m_n) step([&](std::size_t i, std::size_t j) { return lengthAt(i, j, table, noRow); });
        for (; m_j < m_m; ++m_j) emit(Kind::added, m_newLines[m_j]);
    }

    std::size_t i() const { return m_i; }

private:
    template <class Row>
    std::size_t lengthAt(std::size_t i, std::size_t j, const Table& table, Row& row) const {
        if (i <= m_midN && j <= m_midM) {
            // Nothing left of either middle part: no row is needed (and none may exist).
            if (i == m_midN || j == m_midM) return m_s;
            return table.length(row(i), j) + m_s;
        }
        if (j >= m_midM && i <= m_midN) return m_m - j;  // the rest of new is a suffix of old[i..]
        if (i >= m_midN && j <= m_midM) return m_n - i;
        return std::min(m_n - i, m_m - j);
    }

    template <class Length>
    void step(Length&& length) {
        if (m_j == m_m) {
            for (; m_i < m_n; ++m_i) emit(Kind::removed, m_oldLines[m_i]);
            m_done = true;
            return;
        }
        if (m_oldIds[m_i] == m_newIds[m_j]) {
            emit(Kind::unchanged, m_oldLines[m_i]);
            ++m_i;
            ++m_j;
        } else if (length(m_i + 1, m_j) < length(m_i, m_j + 1)) {
            emit(Kind::added, m_newLines[m_j]);
            ++m_j;
        } else {
            emit(Kind::removed, m_oldLines[m_i]);
            ++m_i;
        }
    }

    void emit(Kind kind, std::string_view line) { m_out.push_back(LineChange{kind, std::string(line)}); }

    const std::vector<std::string_view>& m_oldLines;
    const std::vector<std::string_view>& m_newLines;
    const std::vector<std::uint32_t>& m_oldIds;
    const std::vector<std::uint32_t>& m_newIds;
    std::size_t m_n, m_m, m_s, m_midN, m_midM;
    std::size_t m_i = 0, m_j = 0;
    bool m_done = false;
    std::vector<LineChange>& m_out;
};

// Walks rows [from, to) of the middle part given row `to` (`last`): stores the rows when
// they fit the budget, else halves the range, keeping only the row at the middle.
void walkRows(std::size_t from, std::size_t to, const std::vector<Word>& last, Table& table, Walk& walk) {
    if (walk.i() >= to) return;
    const std::size_t count = to - from + 1;
    const std::size_t words = table.words();
    if (count <= 2 || count * table.rowBytes() <= table.budget()) {
        const auto rows = std::make_unique_for_overwrite<Word[]>(count * words);
        std::copy(last.begin(), last.end(), rows.get() + (count - 1) * words);
        for (std::size_t i = to; i-- > from;) table.step(i, rows.get() + (i + 1 - from) * words, rows.get() + (i - from) * words);
        walk.run(to, table, [&](std::size_t i) { return rows.get() + (i - from) * words; });
        return;
    }
    const std::size_t mid = from + (to - from) / 2;
    std::vector<Word> middle = last, scratch(words);
    for (std::size_t i = to; i-- > mid;) {
        table.step(i, middle.data(), scratch.data());
        middle.swap(scratch);
    }
    walkRows(from, mid, middle, table, walk);
    middle.clear();
    middle.shrink_to_fit();
    walkRows(mid, to, last, table, walk);
}

} // namespace

namespace detail {

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    if (text.empty()) return lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    lines.push_back(text.substr(start));
    return lines;
}

std::vector<LineChange> diff(std::string_view oldText, std::string_view newText, std::size_t tableBytes) {
    const std::vector<std::string_view> oldAll = splitLines(oldText), newAll = splitLines(newText);
    std::vector<LineChange> out;
    out.reserve(std::max(oldAll.size(), newAll.size()));
    // A common prefix walks as unchanged lines whatever follows.
    std::size_t prefix = 0;
    while (prefix < oldAll.size() && prefix < newAll.size() && oldAll[prefix] == newAll[prefix]) {
        out.push_back(LineChange{Kind::unchanged, std::string(oldAll[prefix])});
        ++prefix;
    }
    const std::vector<std::string_view> oldLines(oldAll.begin() + static_cast<std::ptrdiff_t>(prefix), oldAll.end());
    const std::vector<std::string_view> newLines(newAll.begin() + static_cast<std::ptrdiff_t>(prefix), newAll.end());
    std::size_t suffix = 0;
    while (suffix < oldLines.size() && suffix < newLines.size() && oldLines[oldLines.size() - 1 - suffix] == newLines[newLines.size() - 1 - suffix]) {
        ++suffix;
    }
    // Lines as numbers: equal lines, equal numbers.
    std::unordered_map<std::string_view, std::uint32_t> ids;
    ids.reserve(oldLines.size() + newLines.size());
    auto idsOf = [&ids](const std::vector<std::string_view>& lines) {
        std::vector<std::uint32_t> out;
        out.reserve(lines.size());
        for (std::string_view line : lines) out.push_back(ids.emplace(line, static_cast<std::uint32_t>(ids.size())).first->second);
        return out;
    };
    const std::vector<std::uint32_t> oldIds = idsOf(oldLines), newIds = idsOf(newLines);
    const std::size_t midN = oldLines.size() - suffix, midM = newLines.size() - suffix;
    const std::vector<std::uint32_t> midOld(oldIds.begin(), oldIds.begin() + static_cast<std::ptrdiff_t>(midN));
    const std::vector<std::uint32_t> midNew(newIds.begin(), newIds.begin() + static_cast<std::ptrdiff_t>(midM));

    Table table(midOld, midNew, tableBytes);
    Walk walk(oldLines, newLines, oldIds, newIds, suffix, out);
    if (midN > 0 && midM > 0) {
        const std::vector<Word> empty(table.words(), ~Word{0});  // row N: nothing of old
        walkRows(0, midN, empty, table, walk);
    }
    walk.finish(table);
    return out;
}

} // namespace detail

std::vector<LineChange> diff(std::string_view oldText, std::string_view newText) {
    return detail::diff(oldText, newText, kDefaultTableBytes);
}

} // namespace tolvik::LineDiff
