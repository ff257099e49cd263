// AnyCodable: the schemaless JSON value every Kubernetes object is kept in.
//
// A value is a string, a 64-bit integer, a double, a Boolean, an array, an object (keys
// unique, no order kept) or null. Values are immutable: copying one shares its storage
// (an atomic reference count), so copies are independent in every observable way and
// may move between threads freely.
//
// Storage is compact because lists of thousands of objects stay in memory: a value is
// 12 bytes, strings of up to 10 bytes live inside it, and a whole tree (an object as
// decoded from JSON) sits in one block of memory with object keys shared process-wide.
// A value read out of a tree (`*obj["spec"]`) is a reference into that block, valid as
// long as the tree it came from; copying it makes a standalone value.
//
//   AnyCodable v = AnyCodable::object({{"spec", AnyCodable::object({{"replicas", 3}})}});
//   if (const AnyCodable* spec = v["spec"]) if (auto n = (*spec)["replicas"]->intValue()) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tolvik {

class ObjectView;
class ArrayView;

namespace yaml {
struct Node;
}

namespace detail {

// The 12 bytes of a value. Byte 0: the kind (bits 0-2) and where the payload is stored
// (bits 3-4). An inline string keeps its length in byte 1 and its bytes in 2..11; other
// values keep their payload in bytes 4..11 (see Store).
struct alignas(4) Slot {
    std::uint8_t tag = 6;  // null
    std::uint8_t small = 0;
    std::uint8_t pad[2] = {0, 0};
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;
};
static_assert(sizeof(Slot) == 12);

struct Access;
class ValueBuilder;

} // namespace detail

// Kinds, in the order the data model lists them.
enum class JsonKind : std::uint8_t { String = 0, Int = 1, Double = 2, Bool = 3, Array = 4, Object = 5, Null = 6 };

class AnyCodable {
public:
    using Kind = JsonKind;

    AnyCodable() noexcept = default;  // null
    AnyCodable(std::nullptr_t) noexcept {}
    AnyCodable(bool value) noexcept;
    AnyCodable(double value) noexcept;
    AnyCodable(float value) noexcept : AnyCodable(static_cast<double>(value)) {}
    // Any integer type. Unsigned values above the signed 64-bit range become the nearest double.
    template <class T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
    AnyCodable(T value) noexcept {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
            if (value > static_cast<std::uint64_t>(INT64_MAX)) {
                setDouble(static_cast<double>(value));
                return;
            }
        }
        setInt(static_cast<std::int64_t>(value));
    }
    AnyCodable(std::string_view text);
    AnyCodable(const char* text) : AnyCodable(std::string_view(text)) {}
    AnyCodable(const std::string& text) : AnyCodable(std::string_view(text)) {}

    // Arrays and objects. A repeated key keeps its last value.
    static AnyCodable array(std::initializer_list<AnyCodable> items);
    static AnyCodable array(const std::vector<AnyCodable>& items);
    static AnyCodable object(std::initializer_list<std::pair<std::string_view, AnyCodable>> members);
    static AnyCodable object(const std::vector<std::pair<std::string, AnyCodable>>& members);

    // A value from the YAML layer's tree: each scalar keeps its YAML type (an integral
    // float stays a double); a timestamp, binary data, or a mapping with any key that is
    // not a string becomes null. (AnyCodableYaml.cpp)
    static AnyCodable fromYaml(const yaml::Node& node);
    // The plain value tree for the YAML writer: strings, integers, doubles, Booleans,
    // sequences, string-keyed mappings and null. (AnyCodableYaml.cpp)
    [[nodiscard]] yaml::Node foundationValue() const;

    // A value read out of a tree (reachable only through const, so that std::move of one
    // selects the copy) is copied out into a standalone tree: that allocates and may throw
    // std::bad_alloc, and the source stays in its tree. Any other value moves without
    // allocating and leaves null behind. The moves are not noexcept because a value inside a
    // tree holds no handle to the tree that a move could share. An assignment that throws
    // leaves its target as it was.
    AnyCodable(const AnyCodable& other);
    AnyCodable(AnyCodable&& other);
    AnyCodable& operator=(const AnyCodable& other);
    AnyCodable& operator=(AnyCodable&& other);
    ~AnyCodable();

    [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(m_slot.tag & 7); }
    [[nodiscard]] bool isNull() const noexcept { return kind() == Kind::Null; }
    [[nodiscard]] bool isString() const noexcept { return kind() == Kind::String; }
    [[nodiscard]] bool isObject() const noexcept { return kind() == Kind::Object; }
    [[nodiscard]] bool isArray() const noexcept { return kind() == Kind::Array; }

    // The member of an object value with that key (a present null included); nothing when
    // the key is missing or this is not an object. The pointer lives as long as this value.
    [[nodiscard]] const AnyCodable* operator[](std::string_view key) const noexcept;

    // The payload of the matching kind, else nothing. Numbers are never text, text is
    // never a number or a Boolean. intValue truncates a double toward zero and gives
    // nothing for a double that is not finite or lies outside the 64-bit range.
    [[nodiscard]] std::optional<std::string_view> stringValue() const noexcept;
    [[nodiscard]] std::optional<ObjectView> objectValue() const noexcept;
    [[nodiscard]] std::optional<ArrayView> arrayValue() const noexcept;
    [[nodiscard]] std::optional<bool> boolValue() const noexcept;
    [[nodiscard]] std::optional<std::int64_t> intValue() const noexcept;

    // Unchecked payload reads: the caller has checked kind().
    [[nodiscard]] std::string_view asString() const noexcept;
    [[nodiscard]] std::int64_t asInt() const noexcept;
    [[nodiscard]] double asDouble() const noexcept;
    [[nodiscard]] bool asBool() const noexcept { return m_slot.lo != 0; }
    [[nodiscard]] ObjectView asObject() const noexcept;
    [[nodiscard]] ArrayView asArray() const noexcept;

    // Same kind and equal payloads: doubles by floating-point comparison, objects as maps.
    friend bool operator==(const AnyCodable& a, const AnyCodable& b) noexcept;

private:
    friend struct detail::Access;

    void setInt(std::int64_t value) noexcept;
    void setDouble(double value) noexcept;
    [[nodiscard]] std::uint32_t count() const noexcept;
    [[nodiscard]] const char* data() const noexcept;
    void release() noexcept;

    detail::Slot m_slot;
};
static_assert(sizeof(AnyCodable) == 12);

// One member of an object as seen through a view.
struct ObjectMember {
    std::string_view key;
    const AnyCodable& value;
};

// A read-only view of an object's members, in ascending byte order of their keys. Valid
// as long as the value it was taken from.
class ObjectView {
public:
    struct Entry {
        std::int32_t key;  // a shared key (id << 1 | 1) or the offset << 1 to a key record
        AnyCodable value;
        [[nodiscard]] std::string_view keyText() const noexcept;
    };

    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ObjectMember;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        explicit iterator(const Entry* entry) : m_entry(entry) {}
        ObjectMember operator*() const { return {m_entry->keyText(), m_entry->value}; }
        iterator& operator++() { ++m_entry; return *this; }
        iterator operator++(int) { auto old = *this; ++m_entry; return old; }
        bool operator==(const iterator& other) const = default;
    private:
        const Entry* m_entry = nullptr;
    };

    ObjectView() = default;
    ObjectView(const Entry* entries, std::uint32_t count) : m_entries(entries), m_count(count) {}

    [[nodiscard]] std::size_t size() const noexcept { return m_count; }
    [[nodiscard]] bool empty() const noexcept { return m_count == 0; }
    [[nodiscard]] const AnyCodable* find(std::string_view key) const noexcept;
    [[nodiscard]] bool contains(std::string_view key) const noexcept { return find(key) != nullptr; }
    [[nodiscard]] iterator begin() const { return iterator(m_entries); }
    [[nodiscard]] iterator end() const { return iterator(m_entries + m_count); }

    // Same keys, each with equal values.
    friend bool operator==(const ObjectView& a, const ObjectView& b) noexcept;

private:
    const Entry* m_entries = nullptr;
    std::uint32_t m_count = 0;
};

// A read-only view of an array's items, in order.
class ArrayView {
public:
    ArrayView() = default;
    ArrayView(const AnyCodable* items, std::uint32_t count) : m_items(items), m_count(count) {}
    [[nodiscard]] std::size_t size() const noexcept { return m_count; }
    [[nodiscard]] bool empty() const noexcept { return m_count == 0; }
    [[nodiscard]] const AnyCodable& operator[](std::size_t index) const { return m_items[index]; }
    [[nodiscard]] const AnyCodable* begin() const { return m_items; }
    [[nodiscard]] const AnyCodable* end() const { return m_items + m_count; }

private:
    const AnyCodable* m_items = nullptr;
    std::uint32_t m_count = 0;
};

} // namespace tolvik
