// ChunkedList: a sequence indexed by position whose inserts and erases stay cheap at tens
// of thousands of elements.
//
// The elements live in a run of chunks of at most `MaxChunk` each; an insert or erase
// shifts the elements of one chunk and updates one end position per chunk, instead of
// shifting everything after the position as one vector would. Reading by position finds
// the chunk by binary search over the chunks' end positions. A full chunk is split in
// two; an emptied one goes.
//
//   ChunkedList<int> list;
//   list.assign({1, 3, 5});
//   list.insert(list.partitionPoint([](int e) { return e < 4; }), 4);   // 1 3 4 5
//   list.erase(0);                                                      // 3 4 5
//   for (int e : list) ...
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

namespace tolvik {

template <class T, std::size_t MaxChunk = 512>
class ChunkedList {
    static_assert(MaxChunk >= 2);

public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;
        reference operator*() const { return (*m_chunks)[m_chunk][m_offset]; }
        pointer operator->() const { return &**this; }
        const_iterator& operator++() {
            if (++m_offset == (*m_chunks)[m_chunk].size()) {
                ++m_chunk;
                m_offset = 0;
            }
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.m_chunk == b.m_chunk && a.m_offset == b.m_offset;
        }

    private:
        friend class ChunkedList;
        const_iterator(const std::vector<std::vector<T>>* chunks, std::size_t chunk)
            : m_chunks(chunks), m_chunk(chunk) {}

        const std::vector<std::vector<T>>* m_chunks = nullptr;
        std::size_t m_chunk = 0;
        std::size_t m_offset = 0;
    };

    ChunkedList() = default;
    explicit ChunkedList(std::vector<T> items) { assign(std::move(items)); }

    [[nodiscard]] std::size_t size() const { return m_ends.empty() ? 0 : m_ends.back(); }
    [[nodiscard]] bool empty() const { return size() == 0; }

    [[nodiscard]] const T& operator[](std::size_t index) const {
        const auto [chunk, offset] = locate(index);
        return m_chunks[chunk][offset];
    }
    [[nodiscard]] const T& front() const { return m_chunks.front().front(); }
    [[nodiscard]] const T& back() const { return m_chunks.back().back(); }

    [[nodiscard]] const_iterator begin() const { return {&m_chunks, 0}; }
    [[nodiscard]] const_iterator end() const { return {&m_chunks, m_chunks.size()}; }

    // Replaces every element, keeping their order.
    void assign(std::vector<T> items) {
        m_chunks.clear();
        m_ends.clear();
        // Half-full chunks: the inserts that follow a fresh list split none at first.
        constexpr std::size_t fill = MaxChunk / 2;
        m_chunks.reserve((items.size() + fill - 1) / fill);
        for (std::size_t at = 0; at < items.size(); at += fill) {
            const std::size_t count = std::min(fill, items.size() - at);
            std::vector<T> chunk;
            chunk.reserve(MaxChunk);
            chunk.insert(chunk.end(), std::make_move_iterator(items.begin() + std::ptrdiff_t(at)),
                         std::make_move_iterator(items.begin() + std::ptrdiff_t(at + count)));
            m_chunks.push_back(std::move(chunk));
        }
        recountFrom(0);
    }

    void clear() { assign({}); }

    [[nodiscard]] std::vector<T> toVector() const {
        std::vector<T> out;
        out.reserve(size());
        for (const std::vector<T>& chunk : m_chunks) out.insert(out.end(), chunk.begin(), chunk.end());
        return out;
    }

    // Puts `value` at `index` (0..size()); the elements from there on move one place up.
    void insert(std::size_t index, T value) {
        assert(index <= size());
        if (m_chunks.empty()) {
            m_chunks.emplace_back().reserve(MaxChunk);
            m_ends.push_back(0);
        }
        // The end of the list belongs to the last chunk; any other position to the chunk
        // holding the element now there.
        const auto [chunk, offset] = index == size() ? std::pair{m_chunks.size() - 1, m_chunks.back().size()} : locate(index);
        std::vector<T>& into = m_chunks[chunk];
        into.insert(into.begin() + std::ptrdiff_t(offset), std::move(value));
        if (into.size() > MaxChunk) {
            std::vector<T> upper;
            upper.reserve(MaxChunk);
            const auto half = into.begin() + std::ptrdiff_t(into.size() / 2);
            upper.insert(upper.end(), std::make_move_iterator(half), std::make_move_iterator(into.end()));
            into.erase(half, into.end());
            m_chunks.insert(m_chunks.begin() + std::ptrdiff_t(chunk) + 1, std::move(upper));
            m_ends.insert(m_ends.begin() + std::ptrdiff_t(chunk) + 1, 0);
        }
        recountFrom(chunk);
    }

    // Removes the element at `index` (< size()); the elements after it move one place down.
    void erase(std::size_t index) {
        const auto [chunk, offset] = locate(index);
        std::vector<T>& from = m_chunks[chunk];
        from.erase(from.begin() + std::ptrdiff_t(offset));
        if (from.empty()) {
            m_chunks.erase(m_chunks.begin() + std::ptrdiff_t(chunk));
            m_ends.erase(m_ends.begin() + std::ptrdiff_t(chunk));
        }
        recountFrom(chunk);
    }

    // Puts `value` in place of the element at `index`.
    void replace(std::size_t index, T value) {
        const auto [chunk, offset] = locate(index);
        m_chunks[chunk][offset] = std::move(value);
    }

    // For a list partitioned by `pred` (every element for which it holds comes before every
    // element for which it does not): the position of the first element for which it does
    // not hold, size() when none. Probes the same positions as std::partition_point over a
    // vector of the same elements, so it gives the same answer even for a list that is not
    // partitioned. Logarithmic in the size.
    template <class Pred>
    [[nodiscard]] std::size_t partitionPoint(Pred pred) const {
        std::size_t first = 0;
        std::size_t length = size();
        while (length > 0) {
            const std::size_t half = length / 2;
            if (pred((*this)[first + half])) {
                first += half + 1;
                length -= half + 1;
            } else {
                length = half;
            }
        }
        return first;
    }

private:
    // The chunk holding position `index` (< size()) and the offset in it.
    [[nodiscard]] std::pair<std::size_t, std::size_t> locate(std::size_t index) const {
        assert(index < size());
        const std::size_t chunk = std::size_t(std::upper_bound(m_ends.begin(), m_ends.end(), index) - m_ends.begin());
        return {chunk, index - (chunk == 0 ? 0 : m_ends[chunk - 1])};
    }

    void recountFrom(std::size_t chunk) {
        m_ends.resize(m_chunks.size());
        std::size_t end = chunk == 0 ? 0 : m_ends[chunk - 1];
        for (std::size_t c = chunk; c < m_chunks.size(); ++c) {
            end += m_chunks[c].size();
            m_ends[c] = end;
        }
    }

    std::vector<std::vector<T>> m_chunks; // none empty
    std::vector<std::size_t> m_ends;      // per chunk: the position after its last element
};

} // namespace tolvik
