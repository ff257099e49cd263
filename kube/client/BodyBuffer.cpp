#include "kube/client/BodyBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace tolvik {

namespace {

// A buffer this large or larger lives in fresh pages (smaller ones come from memory the
// allocator reuses): it takes the large-page hint and maps its pages ahead of the writes.
constexpr qsizetype kLargeBuffer = qsizetype{128} << 10;
// Pages of a large buffer are mapped in runs of this size just before bytes are written.
constexpr qsizetype kMapAhead = qsizetype{1} << 20;
// The first reservation of a body that announced no length, and the one it jumps to once
// it outgrows that (doubling from 64 KiB would move a large body a dozen times).
constexpr qsizetype kFirstUnannounced = qsizetype{64} << 10;
constexpr qsizetype kLargeUnannounced = qsizetype{4} << 20;

// The first write to a fresh page is expensive on virtual machines: measured here, copying
// 75 MB into fresh 4 KB pages takes 0.3-0.8 s (the hypervisor fills its own tables page by
// page), into fresh 2 MB pages 30-60 ms, into pages already used a few milliseconds. So a
// large buffer asks for large pages and maps its pages in bulk ahead of the copies. The
// contents never change; both are hints that kernels without them ignore.
std::pair<std::uintptr_t, std::uintptr_t> pageRange(const char* begin, const char* end) {
    static const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    return {std::uintptr_t(begin) & ~(page - 1), (std::uintptr_t(end) + page - 1) & ~(page - 1)};
}

// Only the whole 2 MB pages inside the buffer: a hint on a smaller range would split the
// heap's mappings for nothing.
void preferLargePages(const char* begin, const char* end) {
    constexpr std::uintptr_t large = std::uintptr_t{2} << 20;
    const std::uintptr_t first = (std::uintptr_t(begin) + large - 1) & ~(large - 1);
    const std::uintptr_t last = std::uintptr_t(end) & ~(large - 1);
    if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void mapPages(const char* begin, const char* end) {
#ifdef MADV_POPULATE_WRITE
    const auto [first, last] = pageRange(begin, end);
    if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
    (void)begin;
    (void)end;
#endif
}

} // namespace

BodyBuffer::BodyBuffer(std::optional<qint64> expectedSize, qsizetype padding, qint64 largestReservation)
    : m_expectedSize(expectedSize), m_padding(padding), m_largestReservation(largestReservation) {}

char* BodyBuffer::prepare(qsizetype size) {
    const qsizetype used = m_body.size();
    const qsizetype needed = used + size + m_padding;
    if (needed > m_body.capacity()) {
        qsizetype want = std::max(m_body.capacity() * 2, needed);
        if (m_body.capacity() == 0) {
            const qint64 first = std::min<qint64>(m_expectedSize.value_or(kFirstUnannounced), m_largestReservation);
            want = std::max(needed, qsizetype(first) + m_padding);
        } else if (!m_expectedSize && want < kLargeUnannounced) {
            want = std::max(needed, kLargeUnannounced + m_padding);
        }
        m_body.reserve(want);
        if (m_body.capacity() >= kLargeBuffer) preferLargePages(m_body.constData(), m_body.constData() + m_body.capacity());
        m_mapped = std::min(m_mapped, used); // the buffer may have moved
    }
    if (m_body.capacity() >= kLargeBuffer && used + size > m_mapped) {
        const qsizetype to = std::min(m_body.capacity(), std::max(used + size, m_mapped + kMapAhead));
        mapPages(m_body.constData() + m_mapped, m_body.constData() + to);
        m_mapped = to;
    }
    m_prepared = used;
    m_body.resize(used + size); // within the capacity: no new memory, nothing written
    return m_body.data() + used;
}

void BodyBuffer::commit(qsizetype written) { m_body.resize(m_prepared + std::max<qsizetype>(written, 0)); }

QByteArray BodyBuffer::take() {
    if (m_body.capacity() - m_body.size() < m_padding) m_body.reserve(m_body.size() + m_padding);
    m_mapped = 0;
    return std::exchange(m_body, QByteArray());
}

} // namespace tolvik
