#pragma once
// An immutable JSON value.
//
// Scalars (null, booleans, numbers) live inside the value; texts, lists and objects are shared,
// never-changing nodes. Copying a value copies one pointer, and an edit builds new nodes only along
// the path it changes, so an unchanged part of a board keeps its identity (`sameAs`). Objects keep
// their members in order (as a JavaScript engine would order them: index-like keys first, ascending,
// then the others in insertion order), which keeps files byte-stable and unknown fields in place.
//
// A long list is held in pieces (`detail::kListChunk` elements each, shared between versions), so
// an edit of one element copies that piece and the table of pieces, not the whole list: replacing
// one item of a 10,000-item board costs a few kilobytes. Reading goes through `List`, a light
// read-only view; `Array` stays the plain vector that lists are built from.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::json {

enum class Type : std::uint8_t { Null, Bool, Number, String, Array, Object };

class Value;
class List;
struct Member;
// The vector a list is built from (and given back by `List::toVector`).
using Array = std::vector<Value>;
using Object = std::vector<Member>;

namespace detail {
struct ListChunks;
struct BuiltList;
}  // namespace detail

class Value {
public:
    Value() noexcept = default;  // null
    Value(std::nullptr_t) noexcept {}
    Value(bool b) noexcept : type_(Type::Bool), bool_(b) {}
    Value(double n) noexcept : type_(Type::Number), num_(n) {}
    Value(int n) noexcept : type_(Type::Number), num_(n) {}
    Value(long n) noexcept : type_(Type::Number), num_(static_cast<double>(n)) {}
    Value(long long n) noexcept : type_(Type::Number), num_(static_cast<double>(n)) {}
    Value(unsigned n) noexcept : type_(Type::Number), num_(n) {}
    Value(unsigned long n) noexcept : type_(Type::Number), num_(static_cast<double>(n)) {}
    Value(const char* s) : Value(std::string(s)) {}
    Value(std::string_view s) : Value(std::string(s)) {}
    Value(std::string s);
    Value(Array a);
    Value(Object o);
    // A pointer is never a boolean here; without this, Value(ptr) would silently pick bool.
    template <typename T>
    Value(T*) = delete;

    static Value array(Array a) { return Value(std::move(a)); }
    // Out of line: Member is incomplete here, and clang instantiates the vector's move in an inline body.
    static Value object(Object o);
    static Value object(std::initializer_list<std::pair<std::string_view, Value>> members);

    Type type() const noexcept { return type_; }
    bool isNull() const noexcept { return type_ == Type::Null; }
    bool isBool() const noexcept { return type_ == Type::Bool; }
    bool isNumber() const noexcept { return type_ == Type::Number; }
    bool isString() const noexcept { return type_ == Type::String; }
    bool isArray() const noexcept { return type_ == Type::Array; }
    bool isObject() const noexcept { return type_ == Type::Object; }

    // Wrong-type reads give a neutral value (false, 0, empty) rather than throwing.
    bool asBool() const noexcept { return type_ == Type::Bool && bool_; }
    double asNumber() const noexcept { return type_ == Type::Number ? num_ : 0.0; }
    const std::string& asString() const noexcept;
    // The elements of a list (empty for anything else). The view borrows this value's node: keep
    // the value alive while using it, as with a reference.
    List asArray() const noexcept;
    const Object& asObject() const noexcept;

    // Text of a string value, or the fallback for any other value.
    std::string_view stringOr(std::string_view fallback) const noexcept;
    std::optional<double> number() const noexcept { return type_ == Type::Number ? std::optional<double>(num_) : std::nullopt; }

    // Lists and objects: number of elements or members; 0 for everything else.
    std::size_t size() const noexcept;
    bool empty() const noexcept { return size() == 0; }
    // List element, or null when out of range or not a list.
    const Value& operator[](std::size_t index) const noexcept;
    // First member with this key, or nullptr when absent or not an object.
    const Value* find(std::string_view key) const noexcept;
    bool has(std::string_view key) const noexcept { return find(key) != nullptr; }
    // Member value, or null when absent.
    const Value& get(std::string_view key) const noexcept;

    // Edits, each a new value sharing everything it did not change; the very same value when the
    // edit changes nothing (the new member or element is `sameAs` the old one).
    Value with(std::string_view key, Value v) const;  // set a member, appended when new
    Value without(std::string_view key) const;        // remove a member
    // List edits. Each copies one piece of a long list and the table of pieces; an index out of
    // range changes nothing (the same value).
    Value withElement(std::size_t index, Value v) const;
    Value pushed(Value v) const;
    Value withInserted(std::size_t index, Value v) const;  // index == size() appends
    Value withErased(std::size_t index) const;
    // Without the elements at these indices (any order; repeats and indices out of range ignored).
    Value withErasedAll(std::vector<std::size_t> indices) const;
    // The element at `from` moved so that it stands at index `to` (both below size()).
    Value withMoved(std::size_t from, std::size_t to) const;

    // Identity: the same scalar, or the same shared node.
    bool sameAs(const Value& other) const noexcept;
    // Structural equality (member order matters, as it does in the file).
    friend bool operator==(const Value& a, const Value& b) noexcept;

    // The address of the shared node (texts, lists, objects); nullptr for scalars. For caches
    // keyed by identity.
    const void* identity() const noexcept { return node_.get(); }

private:
    static Value listValue(detail::BuiltList built);

    Type type_ = Type::Null;
    bool bool_ = false;
    // A list's node is its vector of elements (short lists, as read from files) or, when this
    // is set, its table of pieces.
    bool pieces_ = false;
    double num_ = 0.0;
    std::shared_ptr<const void> node_;
};

struct Member {
    std::string key;
    Value value;
};

namespace detail {

// Elements per piece of a long list. Lists up to this length are one flat vector; longer ones are
// cut into pieces of this size, which inserts and erasures may later grow (to twice this) or shrink.
inline constexpr std::size_t kListChunk = 64;

// One piece of a long list, with a filter of the `id` strings its objects hold. Records are
// looked up by id (a board's items, darvs and phases), and a look-up skips every piece whose filter
// rules the id out; see `List::indexOfId`.
struct ListPiece {
    explicit ListPiece(Array a);
    bool mayHoldId(std::uint64_t hash) const noexcept;
    Array items;
    std::array<std::uint64_t, 16> idFilter{};  // 1,024-bit Bloom filter, three bits per id
};
using ListChunk = std::shared_ptr<const ListPiece>;

// The pieces of a long list.
struct ListChunks {
    std::vector<ListChunk> chunks;  // none empty
    // ends[k] is the number of elements in chunks[0..k]; empty when every piece but the last holds
    // kListChunk (and the last at most that), so that an index finds its piece by division.
    std::vector<std::size_t> ends;
    std::size_t size = 0;
};

const Value& nullValue() noexcept;
const Value& chunkedAt(const ListChunks& c, std::size_t index) noexcept;

}  // namespace detail

// A read-only view of a list's elements, in order. Cheap to copy (two pointers); it borrows the
// list's node, so the value it came from must outlive it.
class List {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Value;
        using difference_type = std::ptrdiff_t;
        using pointer = const Value*;
        using reference = const Value&;

        const_iterator() noexcept = default;
        reference operator*() const noexcept { return *p_; }
        pointer operator->() const noexcept { return p_; }
        const_iterator& operator++() noexcept {
            if (++p_ == end_ && chunk_ != last_) {
                ++chunk_;
                p_ = (*chunk_)->items.data();
                end_ = p_ + (*chunk_)->items.size();
            }
            return *this;
        }
        const_iterator operator++(int) noexcept {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        // Pieces never share memory and are never empty, so the element address alone tells.
        friend bool operator==(const const_iterator& a, const const_iterator& b) noexcept { return a.p_ == b.p_; }

    private:
        friend class List;
        const_iterator(const Value* p, const Value* end, const detail::ListChunk* chunk, const detail::ListChunk* last) noexcept
            : p_(p), end_(end), chunk_(chunk), last_(last) {}
        const Value* p_ = nullptr;
        const Value* end_ = nullptr;
        const detail::ListChunk* chunk_ = nullptr;
        const detail::ListChunk* last_ = nullptr;
    };
    using iterator = const_iterator;
    using value_type = Value;
    using size_type = std::size_t;

    List() noexcept;  // empty

    std::size_t size() const noexcept { return c_ ? c_->size : flat_->size(); }
    bool empty() const noexcept { return size() == 0; }
    // The element, or null when out of range.
    const Value& operator[](std::size_t index) const noexcept {
        const detail::ListChunks* c = c_;
        if (!c) return index < flat_->size() ? (*flat_)[index] : detail::nullValue();
        if (index < c->size && c->ends.empty()) return c->chunks[index / detail::kListChunk]->items[index % detail::kListChunk];
        return detail::chunkedAt(*c, index);
    }
    const Value& front() const noexcept { return (*this)[0]; }
    const Value& back() const noexcept { return (*this)[size() - 1]; }

    const_iterator begin() const noexcept {
        if (!c_) return {flat_->data(), flat_->data() + flat_->size(), nullptr, nullptr};
        const detail::ListChunk* c = c_->chunks.data();
        const Array& first = c[0]->items;
        return {first.data(), first.data() + first.size(), c, c + c_->chunks.size() - 1};
    }
    const_iterator end() const noexcept {
        if (!c_) return {flat_->data() + flat_->size(), nullptr, nullptr, nullptr};
        const detail::ListChunk& c = c_->chunks.back();
        return {c->items.data() + c->items.size(), nullptr, nullptr, nullptr};
    }

    // A copy of the elements as a plain vector, for building a changed list.
    Array toVector() const;

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    // The index of the first element that is an object whose `id` member is this string, or npos.
    // A long list answers without reading most of its elements.
    std::size_t indexOfId(std::string_view id) const noexcept;

    // Structural equality, element by element.
    friend bool operator==(const List& a, const List& b) noexcept;

private:
    friend class Value;
    List(const Array* flat, const detail::ListChunks* chunks) noexcept : flat_(flat), c_(chunks) {}
    const Array* flat_;            // a short list's elements, or nullptr
    const detail::ListChunks* c_;  // a long list's pieces, or nullptr
};

// True for keys a JavaScript engine orders first, ascending: "0" and 1-9 followed by digits,
// below 2^32 - 1.
bool isIndexKey(std::string_view key) noexcept;
// Puts index-like keys first in ascending order, keeping the rest in their order.
void orderMembers(Object& members);

// JavaScript's truthiness: false for null, false, 0, NaN and ""; true for everything else.
bool truthy(const Value& v) noexcept;

// The JSON type words used in messages: "null", "boolean", "number", "string", "array", "object".
std::string_view typeName(Type t) noexcept;

}  // namespace corvane::json
