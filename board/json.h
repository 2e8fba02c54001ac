#pragma once
// An immutable JSON value.
//
// Scalars (null, booleans, numbers) live inside the value; texts, lists and objects are shared,
// never-changing nodes. Copying a value copies one pointer, and an edit builds new nodes only along
// the path it changes, so an unchanged part of a board keeps its identity (`sameAs`). Objects keep
// their members in order (as a JavaScript engine would order them: index-like keys first, ascending,
// then the others in insertion order), which keeps files byte-stable and unknown fields in place.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::json {

enum class Type : std::uint8_t { Null, Bool, Number, String, Array, Object };

class Value;
struct Member;
using Array = std::vector<Value>;
using Object = std::vector<Member>;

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
    static Value object(Object o) { return Value(std::move(o)); }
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
    const Array& asArray() const noexcept;
    const Object& asObject() const noexcept;

    // Text of a string value, or the fallback for any other value.
    std::string_view stringOr(std::string_view fallback) const noexcept;
    std::optional<double> number() const noexcept {
        return type_ == Type::Number ? std::optional<double>(num_) : std::nullopt;
    }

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
    Value with(std::string_view key, Value v) const;   // set a member, appended when new
    Value without(std::string_view key) const;         // remove a member
    Value withElement(std::size_t index, Value v) const;
    Value pushed(Value v) const;

    // Identity: the same scalar, or the same shared node.
    bool sameAs(const Value& other) const noexcept;
    // Structural equality (member order matters, as it does in the file).
    friend bool operator==(const Value& a, const Value& b) noexcept;

    // The address of the shared node (texts, lists, objects); nullptr for scalars. For caches
    // keyed by identity.
    const void* identity() const noexcept { return node_.get(); }

private:
    Type type_ = Type::Null;
    bool bool_ = false;
    double num_ = 0.0;
    std::shared_ptr<const void> node_;
};

struct Member {
    std::string key;
    Value value;
};

// True for keys a JavaScript engine orders first, ascending: "0" and 1-9 followed by digits,
// below 2^32 - 1.
bool isIndexKey(std::string_view key) noexcept;
// Puts index-like keys first in ascending order, keeping the rest in their order.
void orderMembers(Object& members);

// The JSON type words used in messages: "null", "boolean", "number", "string", "array", "object".
std::string_view typeName(Type t) noexcept;

}  // namespace corvane::json
