// ValueBuilder: writes one AnyCodable tree into a single block of memory.
//
// Machinery of the model's readers (JSON, YAML) and of AnyCodable itself; screens never
// use it. Values arrive in document order: scalars as they come, a container between
// begin and end, each object member as key() then its value. finish() returns the tree
// as one standalone value. A builder is reused: its scratch memory stays between trees.
//
//   detail::ValueBuilder b;
//   b.beginObject(); b.key("a"); b.integer(1); b.endObject();
//   AnyCodable v = b.finish();
//
// Layout of a block: every value is a 12-byte slot; a string longer than 10 bytes, an
// array's slots and an object's 16-byte entries (key, slot; sorted by key bytes) live
// in the block, addressed by 32-bit offsets relative to the slot that refers to them, so
// the finished block is one memcpy of the scratch buffer. Object keys of up to 64 bytes
// that repeat are shared process-wide through a lock-free table and cost 4 bytes per entry.
#pragma once

#include "kube/core/model/AnyCodable.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tolvik::detail {

enum class Store : std::uint8_t {
    Inline = 0,  // scalars, strings of up to 10 bytes, empty arrays and objects
    Frozen = 1,  // inside a block: lo is the count, hi the offset from the slot to its data
    Owned = 2,   // the root of a block: bytes 4..11 point to the Block, kept alive by it
};

constexpr std::size_t kInlineCapacity = 10;

constexpr std::uint8_t tagOf(JsonKind kind, Store store) {
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(kind) | (static_cast<std::uint8_t>(store) << 3));
}
inline Store storeOf(const Slot& slot) { return static_cast<Store>((slot.tag >> 3) & 3); }

constexpr std::uint32_t kInArena = 1;

// A shared, immutable block holding one value tree; the data follows the header.
struct alignas(8) Block {
    std::atomic<std::uint32_t> refs;
    std::uint32_t rootOffset;  // where the root's own data starts, from data()
    std::uint32_t rootCount;   // the root's count: string length, items or members
    std::uint32_t flags;       // kInArena: the memory came from BlockArena
    [[nodiscard]] const char* data() const { return reinterpret_cast<const char*>(this + 1); }
};
static_assert(sizeof(Block) == 16);

// A shared key: its length and fingerprint (the first 8 bytes, and for longer keys the
// last 8, zero-padded), then its bytes.
struct alignas(8) KeyRecord {
    std::uint32_t length;
    std::uint32_t reserved;
    std::uint64_t a;
    std::uint64_t b;
    [[nodiscard]] std::string_view text() const { return {reinterpret_cast<const char*>(this + 1), length}; }
};

struct KeyPrint {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
};

// The fingerprint of a key, read without touching bytes past its end. For keys of up to
// 16 bytes the length and fingerprint determine the text.
inline KeyPrint keyPrint(std::string_view text) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    KeyPrint print;
    if (n >= 8) {
        std::memcpy(&print.a, p, 8);
        if (n > 8) std::memcpy(&print.b, p + n - 8, 8);
    } else if (n >= 4) {
        std::uint32_t x, y;
        std::memcpy(&x, p, 4);
        std::memcpy(&y, p + n - 4, 4);
        print.a = x | (static_cast<std::uint64_t>(y) << (8 * (n - 4)));
    } else if (n > 0) {
        print.a = p[0] | (static_cast<std::uint64_t>(p[n / 2]) << (8 * (n / 2))) | (static_cast<std::uint64_t>(p[n - 1]) << (8 * (n - 1)));
    }
    return print;
}

const KeyRecord* sharedKey(std::uint32_t index) noexcept;

inline constexpr std::size_t kSharedKeyMaxLength = 64;

// A hash whose top bits pick the slot in the shared table and in the per-thread cache.
inline std::uint64_t keyHash(std::string_view text, const KeyPrint& print) noexcept {
    std::uint64_t h = (print.a ^ (static_cast<std::uint64_t>(text.size()) * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
    h ^= print.b * 0x94D049BB133111EBull;
    for (std::size_t i = 16; i + 8 <= text.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
    }
    h ^= h >> 31;
    return h * 0xD6E8FEB86659FD93ull;
}

// A small per-thread cache in front of the shared table: the keys of one kind of object
// repeat, and the cache stays in the first-level data cache where the table does not. A
// hash picks a set of four entries, so that the hundred-odd keys of one kind of object
// rarely push each other out.
struct CachedKey {
    std::uint64_t a;
    std::uint64_t b;
    std::uint32_t length;
    std::int32_t index;  // shared id + 1; 0 is an empty slot
};
inline constexpr std::size_t kKeyCacheSetBits = 8;
inline constexpr std::size_t kKeyCacheWays = 4;
inline thread_local CachedKey t_keyCache[kKeyCacheWays << kKeyCacheSetBits];

inline CachedKey* keyCacheSet(std::uint64_t hash) noexcept { return t_keyCache + kKeyCacheWays * (hash >> (64 - kKeyCacheSetBits)); }

std::int32_t internKeyShared(std::string_view text, const KeyPrint& print, std::uint64_t hash) noexcept;
// The id of a key already shared, or -1: never adds a key.
std::int32_t findSharedKey(std::string_view text) noexcept;

// The id the per-thread cache holds for this key, or -1.
inline std::int32_t cachedKey(std::string_view text, const KeyPrint& print, std::uint64_t hash) noexcept {
    const CachedKey* set = keyCacheSet(hash);
    for (std::size_t way = 0; way < kKeyCacheWays; ++way) {
        const CachedKey& cached = set[way];
        if (cached.index != 0 && cached.length == text.size() && cached.a == print.a && cached.b == print.b &&
            (text.size() <= 16 || sharedKey(static_cast<std::uint32_t>(cached.index - 1))->text() == text)) {
            return cached.index - 1;
        }
    }
    return -1;
}

// The id of the shared key with this text, or -1 when it is not shared (over 64 bytes, met
// for the first time by this thread, or the table is full): a new key is added when a
// thread meets it again. Thread-safe and lock-free.
inline std::int32_t internKey(std::string_view text, const KeyPrint& print) noexcept {
    if (text.size() > kSharedKeyMaxLength) return -1;
    const std::uint64_t hash = keyHash(text, print);
    if (const std::int32_t cached = cachedKey(text, print, hash); cached >= 0) return cached;
    return internKeyShared(text, print, hash);
}

// Byte order of UTF-8, which is code point order.
inline int compareBytes(std::string_view a, std::string_view b) noexcept {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    if (n != 0) {
        if (const int c = std::memcmp(a.data(), b.data(), n); c != 0) return c;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

struct Access {
    static const Slot& slot(const AnyCodable& value) { return value.m_slot; }
    static Slot& slot(AnyCodable& value) { return value.m_slot; }
};

class ValueBuilder {
public:
    ValueBuilder() = default;
    // A builder that reads many trees of one kind (a reader's) keeps a trace of their keys.
    explicit ValueBuilder(bool traceKeys) : m_traceKeys(traceKeys) {}
    ValueBuilder(const ValueBuilder&) = delete;
    ValueBuilder& operator=(const ValueBuilder&) = delete;

    void null() { push(tagOf(JsonKind::Null, Store::Inline), 0); }
    void boolean(bool value) { push(head(tagOf(JsonKind::Bool, Store::Inline), value ? 1 : 0), 0); }
    void integer(std::int64_t value) { pushPayload(JsonKind::Int, static_cast<std::uint64_t>(value)); }
    void real(double value) { pushPayload(JsonKind::Double, std::bit_cast<std::uint64_t>(value)); }
    void string(std::string_view text) {
        if (text.size() <= kInlineCapacity) {
            // Bytes 2..11 of the slot, gathered in registers (see push()).
            std::uint64_t first = tagOf(JsonKind::String, Store::Inline) | (static_cast<std::uint64_t>(text.size()) << 8);
            std::uint32_t last = 0;
            const auto* p = reinterpret_cast<const unsigned char*>(text.data());
            for (std::size_t i = 0; i < text.size(); ++i) {
                if (i < 6) first |= static_cast<std::uint64_t>(p[i]) << (8 * (i + 2));
                else last |= static_cast<std::uint32_t>(p[i]) << (8 * (i - 6));
            }
            push(first, last);
            return;
        }
        const std::size_t at = append(text.data(), text.size(), 1);
        pushOutOfLine(JsonKind::String, text.size(), at);
    }
    void beginArray() { pushFrame(false); }
    void beginObject() { pushFrame(true); }
    // The same as a begin and an end with nothing between them.
    void emptyArray() { push(tagOf(JsonKind::Array, Store::Inline), 0); }
    void emptyObject() { push(tagOf(JsonKind::Object, Store::Inline), 0); }
    // Inside an object, before each member's value.
    void key(std::string_view text) {
        Frame& frame = m_frames[m_depth - 1];
        const KeyPrint print = keyPrint(text);
        frame.order = __builtin_bswap64(print.a);
        const std::int32_t shared = tracedKey(text, print);
        if (shared >= 0) {
            frame.key = (static_cast<std::int64_t>(shared) << 1) | 1;
        } else {
            const std::uint32_t length = checkedSize(text.size());
            const std::size_t at = append(&length, sizeof length, 4);
            append(text.data(), text.size(), 1);
            frame.key = static_cast<std::int64_t>(at) << 1;
        }
        frame.hasKey = true;
    }
    void endArray();
    void endObject();
    void value(const AnyCodable& value);  // copies a whole existing value

    // The one finished value; the builder is then empty again.
    [[nodiscard]] AnyCodable finish();
    // Drops everything begun so far (after a failed read).
    void reset() {
        m_traceAt = 0;
        m_used = 0;
        m_pendingSize = 0;
        m_depth = 0;
    }

private:
    // A slot is kept as its first 8 bytes (tag, small, padding, lo) and its last 4 (hi),
    // and always written and read in those two pieces: a read wider than the writes it
    // covers, while they are still on their way to the cache, stalls the processor, and
    // values are read back moments after they were pushed.
    struct Pending {
        std::uint64_t order;  // the key's first 8 bytes, big-endian: the sort's fast path
        std::int64_t key;     // shared id << 1 | 1, or absolute buffer offset << 1
        std::uint64_t first;  // the value's slot, bytes 0..7
        std::uint32_t last;   // bytes 8..11; out-of-line data as an absolute offset
    };
    static_assert(std::endian::native == std::endian::little);
    static constexpr std::uint64_t head(std::uint8_t tag, std::uint32_t lo) { return tag | (static_cast<std::uint64_t>(lo) << 32); }
    struct Frame {
        std::size_t start;
        bool isObject;
        bool hasKey;
        std::uint64_t order;
        std::int64_t key;
    };

    // The shared keys of the trees built so far, in the order they were met: trees of one
    // kind (a list's items) meet their keys in much the same order, so the key at the same
    // place in the trace is tried first, read in order where the cache is read at random.
    // An entry holds the key's length and its bytes 0..7, 8..15 and last 8, which determine
    // a key of up to 24 bytes; a longer one is compared with the shared key's text.
    struct TracedKey {
        std::uint64_t a;
        std::uint64_t b;
        std::uint64_t c;
        std::uint32_t length;
        std::int32_t id;
    };
    static constexpr std::size_t kTraceLimit = 1024;

    static std::uint64_t middleWord(std::string_view text) {
        std::uint64_t c = 0;
        if (text.size() > 16) std::memcpy(&c, text.data() + 8, 8);
        return c;
    }

    // internKey(), through the trace.
    [[gnu::always_inline]] std::int32_t tracedKey(std::string_view text, const KeyPrint& print) {
        if (!m_traceKeys) return internKey(text, print);
        if (text.size() > kSharedKeyMaxLength) return -1;
        const std::uint64_t c = middleWord(text);
        if (m_traceAt < m_traceSize) {
            const TracedKey& t = m_trace[m_traceAt];
            if (t.length == text.size() && t.a == print.a && t.b == print.b && t.c == c &&
                (text.size() <= 24 || sharedKey(static_cast<std::uint32_t>(t.id))->text() == text)) {
                ++m_traceAt;
                return t.id;
            }
        }
        const std::int32_t id = internKey(text, print);
        if (id >= 0 && m_traceAt < kTraceLimit) {
            // The trace follows the newest tree from here on.
            if (m_traceAt == m_traceSize) {
                if (m_traceSize == m_traceCapacity) growTrace();
                ++m_traceSize;
            }
            m_trace[m_traceAt++] = TracedKey{print.a, print.b, c, static_cast<std::uint32_t>(text.size()), id};
        }
        return id;
    }
    void growTrace();

    static std::uint32_t checkedSize(std::size_t n) {
        if (n > 0x3FFFFFFF) throw std::length_error("JSON value too large");
        return static_cast<std::uint32_t>(n);
    }

    void pushPayload(JsonKind kind, std::uint64_t payload) {
        push(head(tagOf(kind, Store::Inline), static_cast<std::uint32_t>(payload)), static_cast<std::uint32_t>(payload >> 32));
    }
    void push(std::uint64_t first, std::uint32_t last) {
        if (m_pendingSize == m_pendingCapacity) growPending();
        Pending& p = m_pending[m_pendingSize++];
        p.first = first;
        p.last = last;
        if (m_depth != 0 && m_frames[m_depth - 1].isObject) {
            Frame& frame = m_frames[m_depth - 1];
            // A member pushed without its key is a caller error; it takes the empty key.
            if (!frame.hasKey) key({});
            p.order = frame.order;
            p.key = frame.key;
            frame.hasKey = false;
        } else {
            p.order = 0;
            p.key = 0;
        }
    }
    void growPending();
    void pushFrame(bool isObject) {
        if (m_depth == m_frameCapacity) growFrames();
        m_frames[m_depth++] = Frame{m_pendingSize, isObject, false, 0, 0};
    }
    void growFrames();
    void pushOutOfLine(JsonKind kind, std::size_t count, std::size_t dataOffset) {
        push(head(tagOf(kind, Store::Frozen), checkedSize(count)), static_cast<std::uint32_t>(dataOffset));
    }
    std::size_t append(const void* bytes, std::size_t size, std::size_t alignment) {
        const std::size_t at = (m_used + alignment - 1) & ~(alignment - 1);
        if (at + size > m_capacity) grow(at + size);
        if (size != 0 && bytes != nullptr) std::memcpy(m_buffer.get() + at, bytes, size);
        m_used = at + size;
        return at;
    }
    void grow(std::size_t need);
    std::string_view pendingKeyText(std::int64_t key) const;
    // The pending value as the slot at `at`: an out-of-line offset becomes relative to it.
    void writeSlot(std::size_t at, const Pending& p) {
        const std::uint64_t first = p.first;
        std::uint32_t last = p.last;
        if (((first >> 3) & 3) == static_cast<std::uint8_t>(Store::Frozen)) last = static_cast<std::uint32_t>(last - at);
        std::memcpy(m_buffer.get() + at, &first, sizeof first);
        std::memcpy(m_buffer.get() + at + sizeof first, &last, sizeof last);
    }

    std::unique_ptr<char[]> m_buffer;
    std::size_t m_capacity = 0;
    std::size_t m_used = 0;
    std::unique_ptr<Pending[]> m_pending;  // values of the open containers, in order
    std::size_t m_pendingSize = 0;
    std::size_t m_pendingCapacity = 0;
    bool m_traceKeys = false;
    std::unique_ptr<TracedKey[]> m_trace;
    std::size_t m_traceSize = 0;
    std::size_t m_traceCapacity = 0;
    std::size_t m_traceAt = 0;  // where the current tree is in the trace
    std::unique_ptr<Frame[]> m_frames;  // the open containers, innermost last
    std::size_t m_depth = 0;
    std::size_t m_frameCapacity = 0;
};

} // namespace tolvik::detail
