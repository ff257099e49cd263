/*
 * Keeps a JSON value in a small slot, and what does not fit there in one reference-counted block.
 * ValueBuilder gathers finished children in a pending list; endArray() and endObject() fold them
 * into a flat buffer and leave one pending entry, and finish() copies the buffer into a block.
 * AnyCodable reads that block in place: nested values find their data by offsets from their own
 * address, so copying one out rebuilds it through a new builder. Object keys are ids in a
 * lock-free process-wide table or text inside the block, sorted so that ObjectView can search and
 * compare them.
 */
#include "kube/core/model/AnyCodable.h"

#include "kube/core/model/BlockArena.h"
#include "kube/core/model/ValueBuilder.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace tolvik {
namespace detail {

namespace {

// ---- The process-wide table of object keys ----------------------------------------------
// Keys get dense ids in the order they are first seen; records are found by id in one
// small array, and by text through an open-addressing index of ids. A slot or record,
// once set, never changes, so readers need no lock. Records are never freed: there are
// at most 64k keys of at most 64 bytes.

constexpr std::size_t kSharedSlots = std::size_t{1} << 17;
// Half the number of slots, so at least half the index stays empty and a probe for an absent key
// always meets an empty slot and ends.
constexpr std::uint32_t kSharedMaxKeys = std::uint32_t{1} << 16;

std::atomic<std::uint32_t> g_slots[kSharedSlots];  // id + 1; 0 is empty
std::atomic<const KeyRecord*> g_records[kSharedMaxKeys];
// Counts the ids handed out, including those lost to a race or a failed allocation, so it can run
// past the number of keys in the index.
std::atomic<std::uint32_t> g_nextId{0};

// Up to 16 bytes the length and the print alone decide, so keyPrint() must give different prints
// to different texts of one such length. Longer keys also compare their bytes.
bool sameKey(const KeyRecord* record, std::string_view text, const KeyPrint& print) {
    return record->length == text.size() && record->a == print.a && record->b == print.b &&
           (text.size() <= 16 || std::memcmp(record + 1, text.data(), text.size()) == 0);
}

// The text sits directly behind the record in the same allocation, which is why `record + 1` is
// its address.
KeyRecord* newKeyRecord(std::string_view text, const KeyPrint& print) {
    void* memory = ::operator new(sizeof(KeyRecord) + text.size());
    auto* record = new (memory) KeyRecord{static_cast<std::uint32_t>(text.size()), 0, print.a, print.b};
    if (!text.empty()) std::memcpy(record + 1, text.data(), text.size());
    return record;
}

// The id of the key, -1 when it is not in the table; with `insert`, a key not there yet
// is added (unless the table is full).
std::int32_t sharedId(std::string_view text, const KeyPrint& print, std::uint64_t hash, bool insert) noexcept {
    // A shift by 47 leaves a value below 2^17, which is exactly the range of g_slots.
    std::size_t slot = hash >> 47;  // top 17 bits
    for (;;) {
        std::uint32_t entry = g_slots[slot].load(std::memory_order_acquire);
        if (entry == 0) {
            if (!insert) return -1;
            const std::uint32_t id = g_nextId.fetch_add(1, std::memory_order_relaxed);
            if (id >= kSharedMaxKeys) return -1;
            try {
                // The record must be in place before its id appears in g_slots: a reader that sees
                // the slot's entry dereferences the record at once.
                g_records[id].store(newKeyRecord(text, print), std::memory_order_release);
            } catch (const std::bad_alloc&) {
                return -1;
            }
            std::uint32_t expected = 0;
            if (g_slots[slot].compare_exchange_strong(expected, id + 1, std::memory_order_acq_rel)) return static_cast<std::int32_t>(id);
            entry = expected;  // another thread took the slot first; this id stays unused
        }
        // After a lost race this also checks the winner's key. If it is the same text, its id is
        // returned, so two threads adding one key agree on the id; otherwise the probe moves on.
        if (sameKey(g_records[entry - 1].load(std::memory_order_acquire), text, print)) return static_cast<std::int32_t>(entry - 1);
        // Linear probing with wrap-around: after slot 131071 comes slot 0.
        slot = (slot + 1) & (kSharedSlots - 1);
    }
}

void remember(std::string_view text, const KeyPrint& print, std::uint64_t hash, std::int32_t id) {
    // The newest key takes the set's first way; the oldest one leaves.
    CachedKey* set = keyCacheSet(hash);
    // Source and target overlap, so this must be memmove; the last way is overwritten.
    std::memmove(set + 1, set, (kKeyCacheWays - 1) * sizeof(CachedKey));
    set[0] = CachedKey{print.a, print.b, static_cast<std::uint32_t>(text.size()), id + 1};
}

} // namespace

// Keys this thread has met once and not shared, by a hash: a key is shared on its second
// sighting. Keys that name one object's own values (managed fields' list keys carry a pod's
// IP or uid) would otherwise fill the table and push the keys that repeat out of the cache.
namespace {
constexpr std::size_t kSeenBits = 12;
thread_local std::uint32_t t_seenOnce[std::size_t{1} << kSeenBits];
} // namespace

// Gives -1 on a first sighting, when the table is full or when memory runs out; the caller then
// has to keep the key's text itself. The length is not checked here, unlike in findSharedKey().
std::int32_t internKeyShared(std::string_view text, const KeyPrint& print, std::uint64_t hash) noexcept {
    // internKey() has looked in the cache already.
    std::int32_t id = sharedId(text, print, hash, false);
    if (id < 0) {
        // Bits 20 to 31 of the hash choose one of 4096 cells. Another key falling into the same
        // cell replaces the mark, which only delays sharing: the key must then be seen twice again
        // without such a clash.
        std::uint32_t& seen = t_seenOnce[(hash >> 20) & ((std::size_t{1} << kSeenBits) - 1)];
        // The low bit is forced on so that a mark is never 0, the value of an untouched cell;
        // otherwise a key could pass as seen on its first sighting.
        const std::uint32_t mark = static_cast<std::uint32_t>(hash) | 1;
        if (seen != mark) {
            seen = mark;
            return -1;
        }
        id = sharedId(text, print, hash, true);
    }
    if (id >= 0) remember(text, print, hash, id);
    return id;
}

// Looks up without inserting, so asking objects for names that do not occur never uses up table
// space.
std::int32_t findSharedKey(std::string_view text) noexcept {
    if (text.size() > kSharedKeyMaxLength) return -1;
    const KeyPrint print = keyPrint(text);
    const std::uint64_t hash = keyHash(text, print);
    if (const std::int32_t cached = cachedKey(text, print, hash); cached >= 0) return cached;
    const std::int32_t id = sharedId(text, print, hash, false);
    if (id >= 0) remember(text, print, hash, id);
    return id;
}

// `id` must come from the table: there is no range check, and an id without a record gives null.
const KeyRecord* sharedKey(std::uint32_t id) noexcept {
    return g_records[id].load(std::memory_order_acquire);
}

// ---- ValueBuilder ----------------------------------------------------------------------

void ValueBuilder::grow(std::size_t need) {
    // The limit keeps key offsets within 32 bits: they are stored doubled, and a distance of -2^30
    // doubled is -2^31, the lowest std::int32_t. Below it the capacity doubles until it fits: from
    // zero, a need of 5000 gives 8192.
    if (need > (std::size_t{1} << 30)) throw std::length_error("JSON value too large");
    std::size_t capacity = std::max<std::size_t>(m_capacity * 2, 1024);
    while (capacity < need) capacity *= 2;
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (m_used != 0) std::memcpy(grown.get(), m_buffer.get(), m_used);
    // Pointers and views into the old buffer die here, including those from pendingKeyText().
    // Pending entries therefore hold offsets.
    m_buffer = std::move(grown);
    m_capacity = capacity;
}

void ValueBuilder::growFrames() {
    const std::size_t capacity = std::max<std::size_t>(m_frameCapacity * 2, 16);
    auto grown = std::make_unique_for_overwrite<Frame[]>(capacity);
    std::copy(m_frames.get(), m_frames.get() + m_depth, grown.get());
    m_frames = std::move(grown);
    m_frameCapacity = capacity;
}

void ValueBuilder::growTrace() {
    // At kTraceLimit the capacity no longer grows, so the caller must stop adding there.
    const std::size_t capacity = std::min(std::max<std::size_t>(m_traceCapacity * 2, 64), kTraceLimit);
    auto grown = std::make_unique_for_overwrite<TracedKey[]>(capacity);
    std::copy(m_trace.get(), m_trace.get() + m_traceSize, grown.get());
    m_trace = std::move(grown);
    m_traceCapacity = capacity;
}

void ValueBuilder::growPending() {
    const std::size_t capacity = std::max<std::size_t>(m_pendingCapacity * 2, 64);
    auto grown = std::make_unique_for_overwrite<Pending[]>(capacity);
    std::copy(m_pending.get(), m_pending.get() + m_pendingSize, grown.get());
    m_pending = std::move(grown);
    m_pendingCapacity = capacity;
}

// An odd key is a shared id, an even one a buffer offset, both shifted left by one: 13 is id 6, 80
// is offset 40. At the offset lies a 4-byte length followed by the text. The view holds only until
// the buffer grows.
std::string_view ValueBuilder::pendingKeyText(std::int64_t key) const {
    if (key & 1) return sharedKey(static_cast<std::uint32_t>(key >> 1))->text();
    const char* at = m_buffer.get() + (key >> 1);
    std::uint32_t length;
    std::memcpy(&length, at, sizeof length);
    return {at + sizeof length, length};
}

// The array's items are the pending entries from its frame's start onwards. They move into the
// buffer side by side, so ArrayView can index them, and one entry for the array takes their place.
void ValueBuilder::endArray() {
    const std::size_t start = m_frames[--m_depth].start;
    const std::size_t count = m_pendingSize - start;
    if (count == 0) {
        push(tagOf(JsonKind::Array, Store::Inline), 0);
        return;
    }
    const std::size_t at = append(nullptr, count * sizeof(Slot), 4);
    for (std::size_t i = 0; i < count; ++i) writeSlot(at + i * sizeof(Slot), m_pending[start + i]);
    // The items must leave the pending list before the array is pushed, or it would land behind
    // its own items instead of in their place.
    m_pendingSize = start;
    pushOutOfLine(JsonKind::Array, count, at);
}

void ValueBuilder::endObject() {
    const std::size_t start = m_frames[--m_depth].start;
    std::size_t count = m_pendingSize - start;
    if (count == 0) {
        push(tagOf(JsonKind::Object, Store::Inline), 0);
        return;
    }
    Pending* first = m_pending.get() + start;
    Pending* last = first + count;
    // `order` is compared first and the text only on a tie. The two must agree with compareBytes()
    // on the whole key, since ObjectView::find() searches by compareBytes() alone.
    auto less = [this](const Pending& x, const Pending& y) {
        if (x.order != y.order) return x.order < y.order;
        return compareBytes(pendingKeyText(x.key), pendingKeyText(y.key)) < 0;
    };
    // Equal neighbours also count as unordered, so an object that passes is strictly ascending and
    // needs neither the sort nor the removal of repeated keys.
    bool ordered = true;
    for (Pending* it = first + 1; it < last; ++it) {
        if (!less(it[-1], it[0])) {
            ordered = false;
            break;
        }
    }
    if (!ordered) {
        // Both sorts must be stable: repeated keys have to stay in input order for the last one to
        // win. {"b":1,"a":2,"b":3} sorts to a:2, b:1, b:3 and is then cut down to a:2, b:3.
        if (count <= 32) {
            // Insertion sort: stable, no allocation, fast for the small objects of a manifest.
            for (Pending* it = first + 1; it < last; ++it) {
                const Pending moving = *it;
                Pending* hole = it;
                while (hole > first && less(moving, hole[-1])) {
                    *hole = hole[-1];
                    --hole;
                }
                *hole = moving;
            }
        } else {
            std::stable_sort(first, last, less);
        }
        // A repeated key keeps its last value: of each run of equal keys keep the last one.
        Pending* out = first;
        for (Pending* it = first; it < last; ++it) {
            // After sorting, "not less than the next" can only mean equal to it, so this entry is
            // superseded.
            if (it + 1 < last && !less(it[0], it[1])) continue;
            *out++ = *it;
        }
        count = static_cast<std::size_t>(out - first);
    }
    constexpr std::size_t entrySize = sizeof(ObjectView::Entry);
    static_assert(entrySize == 16);
    const std::size_t at = append(nullptr, count * entrySize, 4);
    for (std::size_t i = 0; i < count; ++i) {
        const Pending& p = m_pending[start + i];
        const std::size_t entryAt = at + i * entrySize;
        std::int64_t key = p.key;
        // A text key changes from a buffer offset to a distance from its own entry, so it survives
        // the copy into a block. Text at 40 with its entry at 100 gives (40 - 100) * 2 = -120,
        // which keyText() halves to -60. The result stays even, so it cannot pass for a shared id.
        if (!(key & 1)) key = ((key >> 1) - static_cast<std::int64_t>(entryAt)) * 2;
        const auto key32 = static_cast<std::int32_t>(key);
        std::memcpy(m_buffer.get() + entryAt, &key32, sizeof key32);
        writeSlot(entryAt + 4, p);
    }
    m_pendingSize = start;
    pushOutOfLine(JsonKind::Object, count, at);
}

// Replays a finished value through the builder, so the copy shares no storage with `v`. Arrays and
// objects recurse, one call per nesting level.
void ValueBuilder::value(const AnyCodable& v) {
    switch (v.kind()) {
    case JsonKind::String: string(v.asString()); return;
    case JsonKind::Int: integer(v.asInt()); return;
    case JsonKind::Double: real(v.asDouble()); return;
    case JsonKind::Bool: boolean(v.asBool()); return;
    case JsonKind::Null: null(); return;
    case JsonKind::Array:
        beginArray();
        for (const AnyCodable& item : v.asArray()) value(item);
        endArray();
        return;
    case JsonKind::Object:
        beginObject();
        for (const ObjectMember member : v.asObject()) {
            key(member.key);
            value(member.value);
        }
        endObject();
        return;
    }
}

AnyCodable ValueBuilder::finish() {
    AnyCodable result;
    // Exactly one complete value must be pending. Nothing added, several roots or a collection
    // still open gives a default value, and the builder is reset either way.
    if (m_pendingSize != 1 || m_depth != 0) {
        reset();
        return result;
    }
    Slot root;
    // A pending entry holds the slot in two pieces, its first 8 bytes and its last 4.
    std::memcpy(static_cast<void*>(&root), &m_pending[0].first, 8);
    std::memcpy(static_cast<char*>(static_cast<void*>(&root)) + 8, &m_pending[0].last, 4);
    if (storeOf(root) == Store::Frozen) {
        // A large list's trees come from memory faulted in ahead (see BlockArena).
        void* memory = BlockArena::allocate(sizeof(Block) + m_used);
        // The flag records which allocator supplied the block, because release() has to return it
        // to the same one.
        const std::uint32_t where = memory ? kInArena : 0;
        if (!memory) memory = ::operator new(sizeof(Block) + m_used);
        // The root's offset and count move into the block header, since the block's address is
        // about to overwrite both `lo` and `hi`. The reference count starts at 1 for `result`.
        auto* block = new (memory) Block{{1}, root.hi, root.lo, where};
        std::memcpy(reinterpret_cast<char*>(block) + sizeof(Block), m_buffer.get(), m_used);
        root.tag = tagOf(static_cast<JsonKind>(root.tag & 7), Store::Owned);
        const auto address = reinterpret_cast<std::uintptr_t>(block);
        std::memcpy(&root.lo, &address, sizeof address);
    }
    Access::slot(result) = root;
    reset();
    return result;
}

} // namespace detail

// ---- AnyCodable ------------------------------------------------------------------------

using detail::Block;
using detail::Slot;
using detail::Store;

namespace {

// Only meaningful for an Owned slot; in other stores these 8 bytes are a number, text, or a count
// and an offset.
Block* blockOf(const Slot& slot) {
    std::uintptr_t address;
    std::memcpy(&address, &slot.lo, sizeof address);
    return reinterpret_cast<Block*>(address);
}

} // namespace

AnyCodable::AnyCodable(bool value) noexcept {
    m_slot.tag = detail::tagOf(Kind::Bool, Store::Inline);
    m_slot.lo = value ? 1 : 0;
}

AnyCodable::AnyCodable(double value) noexcept {
    setDouble(value);
}

void AnyCodable::setInt(std::int64_t value) noexcept {
    m_slot.tag = detail::tagOf(Kind::Int, Store::Inline);
    std::memcpy(&m_slot.lo, &value, 8);
}

void AnyCodable::setDouble(double value) noexcept {
    m_slot.tag = detail::tagOf(Kind::Double, Store::Inline);
    std::memcpy(&m_slot.lo, &value, 8);
}

AnyCodable::AnyCodable(std::string_view text) {
    if (text.size() <= detail::kInlineCapacity) {
        m_slot.tag = detail::tagOf(Kind::String, Store::Inline);
        // Byte 0 is the tag, byte 1 the length, and the text starts at byte 2, where data() looks
        // for it.
        m_slot.small = static_cast<std::uint8_t>(text.size());
        if (!text.empty()) std::memcpy(reinterpret_cast<char*>(&m_slot) + 2, text.data(), text.size());
        return;
    }
    detail::ValueBuilder builder;
    builder.string(text);
    *this = builder.finish();
}

namespace {

template <class Items>
AnyCodable arrayOf(const Items& items) {
    detail::ValueBuilder builder;
    builder.beginArray();
    for (const AnyCodable& item : items) builder.value(item);
    builder.endArray();
    return builder.finish();
}

// Members may come in any order and repeat: endObject() sorts them, and the last of equal keys
// wins.
template <class Members>
AnyCodable objectOf(const Members& members) {
    detail::ValueBuilder builder;
    builder.beginObject();
    for (const auto& [key, value] : members) {
        builder.key(key);
        builder.value(value);
    }
    builder.endObject();
    return builder.finish();
}

} // namespace

AnyCodable AnyCodable::array(std::initializer_list<AnyCodable> items) { return arrayOf(items); }
AnyCodable AnyCodable::array(const std::vector<AnyCodable>& items) { return arrayOf(items); }
AnyCodable AnyCodable::object(std::initializer_list<std::pair<std::string_view, AnyCodable>> members) { return objectOf(members); }
AnyCodable AnyCodable::object(const std::vector<std::pair<std::string, AnyCodable>>& members) { return objectOf(members); }

AnyCodable::AnyCodable(const AnyCodable& other) {
    switch (detail::storeOf(other.m_slot)) {
    case Store::Inline:
        m_slot = other.m_slot;
        return;
    case Store::Owned:
        m_slot = other.m_slot;
        // Relaxed is enough to add a reference, as `other` already holds one and the block cannot
        // go away meanwhile.
        blockOf(m_slot)->refs.fetch_add(1, std::memory_order_relaxed);
        return;
    case Store::Frozen: {
        // A value inside another tree: copy it out into a tree of its own.
        detail::ValueBuilder builder;
        builder.value(other);
        AnyCodable built = builder.finish();
        m_slot = built.m_slot;
        // Blanking the slot hands the reference over; otherwise the destructor of `built` would
        // release the block now used here.
        built.m_slot = Slot{};
        return;
    }
    }
}

// Not noexcept: moving out of an enclosing tree is a deep copy and may allocate.
AnyCodable::AnyCodable(AnyCodable&& other) {
    if (detail::storeOf(other.m_slot) == Store::Frozen) {
        // Its storage belongs to the enclosing tree: copy it out, leave it in place.
        new (this) AnyCodable(static_cast<const AnyCodable&>(other));
        return;
    }
    m_slot = other.m_slot;
    other.m_slot = Slot{};
}

AnyCodable& AnyCodable::operator=(const AnyCodable& other) {
    if (this != &other) {
        // Copying first keeps the old value if the copy throws. It also allows assigning a part of
        // a value to the value itself, as in v = *v["spec"], where releasing v's tree first would
        // destroy the source.
        AnyCodable copy(other);
        *this = std::move(copy);
    }
    return *this;
}

AnyCodable& AnyCodable::operator=(AnyCodable&& other) {
    if (this != &other) {
        AnyCodable moved(std::move(other)); // the only step that may throw
        release();
        m_slot = moved.m_slot;
        moved.m_slot = Slot{};
    }
    return *this;
}

AnyCodable::~AnyCodable() {
    release();
}

void AnyCodable::release() noexcept {
    // Inline slots own nothing, and Frozen ones belong to the block around them. Dropping a
    // block's last reference frees its whole tree at once, with no walk over nested values.
    if (detail::storeOf(m_slot) != Store::Owned) return;
    Block* block = blockOf(m_slot);
    if (block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // Read before the block is destroyed, as the flag lives inside it.
        const bool inArena = block->flags & detail::kInArena;
        block->~Block();
        if (inArena) {
            detail::BlockArena::free(block);
        } else {
            ::operator delete(block);
        }
    }
    m_slot = Slot{};
}

// Bytes for a string, items for an array, members for an object. Inline arrays and objects are the
// empty ones, so they give 0, as numbers do.
std::uint32_t AnyCodable::count() const noexcept {
    switch (detail::storeOf(m_slot)) {
    case Store::Frozen: return m_slot.lo;
    case Store::Owned: return blockOf(m_slot)->rootCount;
    case Store::Inline: break;
    }
    return kind() == Kind::String ? m_slot.small : 0;
}

const char* AnyCodable::data() const noexcept {
    switch (detail::storeOf(m_slot)) {
    // The offset counts from this slot's own address and is signed, because children are written
    // to the buffer before the slot that refers to them. A Frozen slot copied bit by bit would
    // point to the wrong place.
    case Store::Frozen: return reinterpret_cast<const char*>(this) + static_cast<std::int32_t>(m_slot.hi);
    case Store::Owned: {
        const Block* block = blockOf(m_slot);
        return block->data() + block->rootOffset;
    }
    case Store::Inline: break;
    }
    return reinterpret_cast<const char*>(&m_slot) + 2;
}

// The caller must have checked the kind. A short string's view points into this object itself, so
// it does not outlive it or follow a move.
std::string_view AnyCodable::asString() const noexcept {
    return {data(), count()};
}

std::int64_t AnyCodable::asInt() const noexcept {
    std::int64_t value;
    std::memcpy(&value, &m_slot.lo, 8);
    return value;
}

double AnyCodable::asDouble() const noexcept {
    double value;
    std::memcpy(&value, &m_slot.lo, 8);
    return value;
}

ObjectView AnyCodable::asObject() const noexcept {
    const std::uint32_t n = count();
    // An empty object is inline, and data() would then point at the slot's own bytes rather than
    // at entries.
    if (n == 0) return {};
    return {reinterpret_cast<const ObjectView::Entry*>(data()), n};
}

ArrayView AnyCodable::asArray() const noexcept {
    const std::uint32_t n = count();
    if (n == 0) return {};
    return {reinterpret_cast<const AnyCodable*>(data()), n};
}

// Null means "not an object" or "no such key"; a member whose value is JSON null still gives a
// pointer. The pointer leads into this value's tree and lives only as long as that tree.
const AnyCodable* AnyCodable::operator[](std::string_view key) const noexcept {
    if (kind() != Kind::Object) return nullptr;
    return asObject().find(key);
}

std::optional<std::string_view> AnyCodable::stringValue() const noexcept {
    if (kind() != Kind::String) return std::nullopt;
    return asString();
}

std::optional<ObjectView> AnyCodable::objectValue() const noexcept {
    if (kind() != Kind::Object) return std::nullopt;
    return asObject();
}

std::optional<ArrayView> AnyCodable::arrayValue() const noexcept {
    if (kind() != Kind::Array) return std::nullopt;
    return asArray();
}

std::optional<bool> AnyCodable::boolValue() const noexcept {
    if (kind() != Kind::Bool) return std::nullopt;
    return asBool();
}

std::optional<std::int64_t> AnyCodable::intValue() const noexcept {
    if (kind() == Kind::Int) return asInt();
    if (kind() != Kind::Double) return std::nullopt;
    // Fractions are cut toward zero: 3.9 gives 3 and -3.9 gives -3.
    const double value = std::trunc(asDouble());
    // [-2^63, 2^63): every double in it converts; NaN fails both tests.
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

bool operator==(const AnyCodable& a, const AnyCodable& b) noexcept {
    // Kinds are not converted, so the integer 1 differs from the double 1.0, although intValue()
    // gives 1 for both.
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case JsonKind::String: return a.asString() == b.asString();
    case JsonKind::Int: return a.asInt() == b.asInt();
    case JsonKind::Double: return a.asDouble() == b.asDouble();
    case JsonKind::Bool: return a.asBool() == b.asBool();
    case JsonKind::Null: return true;
    case JsonKind::Object: return a.asObject() == b.asObject();
    case JsonKind::Array: {
        const ArrayView x = a.asArray(), y = b.asArray();
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (!(x[i] == y[i])) return false;
        }
        return true;
    }
    }
    return false;
}

// ---- ObjectView ------------------------------------------------------------------------

std::string_view ObjectView::Entry::keyText() const noexcept {
    if (key & 1) return detail::sharedKey(static_cast<std::uint32_t>(key) >> 1)->text();
    // The distance counts from this entry's own address, so an entry must be read in place, never
    // from a copy.
    const char* at = reinterpret_cast<const char*>(this) + (key >> 1);
    std::uint32_t length;
    std::memcpy(&length, at, sizeof length);
    return {at + sizeof length, length};
}

const AnyCodable* ObjectView::find(std::string_view key) const noexcept {
    if (m_count <= 32) {
        // Shared keys compare by id: no key text is read.
        const std::int32_t id = detail::findSharedKey(key);
        // One name can be a shared id in one object and plain text in another, as keys are shared
        // only from the second sighting on. An id of -1 rules out the shared entries, but text
        // entries can still match.
        for (std::uint32_t i = 0; i < m_count; ++i) {
            const std::int32_t k = m_entries[i].key;
            if (k & 1) {
                if (id >= 0 && (static_cast<std::uint32_t>(k) >> 1) == static_cast<std::uint32_t>(id)) return &m_entries[i].value;
            } else if (m_entries[i].keyText() == key) {
                return &m_entries[i].value;
            }
        }
        return nullptr;
    }
    // Binary search over [lo, hi), relying on the strictly ascending keys that endObject() leaves.
    std::uint32_t lo = 0, hi = m_count;
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        const int c = detail::compareBytes(m_entries[mid].keyText(), key);
        if (c == 0) return &m_entries[mid].value;
        if (c < 0) lo = mid + 1;
        else hi = mid;
    }
    return nullptr;
}

// Comparing position by position works because both sides are sorted without repeats:
// {"b":1,"a":2} equals {"a":2,"b":1}. Keys compare by text, since the same name may be stored as
// an id on one side only.
bool operator==(const ObjectView& a, const ObjectView& b) noexcept {
    if (a.m_count != b.m_count) return false;
    for (std::uint32_t i = 0; i < a.m_count; ++i) {
        if (a.m_entries[i].keyText() != b.m_entries[i].keyText()) return false;
        if (!(a.m_entries[i].value == b.m_entries[i].value)) return false;
    }
    return true;
}

} // namespace tolvik
