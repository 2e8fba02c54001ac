/*
 * Implements the JSON value: scalars sit inside the value, while texts, lists and objects live in
 * shared const nodes that reads cast back according to the type tag. Edits copy one container,
 * change the copy and wrap it in a new node, or hand back the same value when nothing changes.
 * Objects are put in key order when they are built, and lookups and structural equality then work
 * on that stored order.
 */
#include "board/json.h"

#include <algorithm>
#include <cmath>

namespace corvane::json {

namespace {

// Nodes are held as shared_ptr<const void>, so the type tag alone says which struct a node is. The
// deleter made by make_shared still destroys the right one.
struct StringNode {
    std::string text;
};
struct ArrayNode {
    Array items;
};
struct ObjectNode {
    Object members;
};

// These function-local statics let the accessors return a reference even when the type is wrong or
// a member is absent; the reference never points to a temporary.
const std::string& emptyString() {
    static const std::string s;
    return s;
}
const Array& emptyArray() {
    static const Array a;
    return a;
}
const Object& emptyObject() {
    static const Object o;
    return o;
}
const Value& nullValue() {
    static const Value v;
    return v;
}

}  // namespace

bool isIndexKey(std::string_view key) noexcept {
    // Ten digits at most keeps the sum far inside 64 bits.
    if (key.empty() || key.size() > 10) return false;
    // "0" passes, "07" does not.
    if (key[0] == '0') return key.size() == 1;
    std::uint64_t n = 0;
    for (char c : key) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // "4294967294" is the largest key accepted.
    return n < 4294967295ULL;
}

namespace {
// Expects a key that isIndexKey accepted; digits are not checked again here.
std::uint64_t indexOf(std::string_view key) {
    std::uint64_t n = 0;
    for (char c : key) n = n * 10 + static_cast<std::uint64_t>(c - '0');
    return n;
}
}  // namespace

void orderMembers(Object& members) {
    bool any = false;
    for (const auto& m : members) {
        if (!m.key.empty() && m.key[0] >= '0' && m.key[0] <= '9' && isIndexKey(m.key)) {
            any = true;
            break;
        }
    }
    if (!any) return;
    // Keys "b", "10", "a", "2" become "2", "10", "b", "a". Index keys compare as numbers, since as
    // text "10" would come before "2". Two other keys tie, so the sort must be stable to keep
    // their insertion order.
    std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
        const bool ai = isIndexKey(a.key);
        const bool bi = isIndexKey(b.key);
        if (ai && bi) return indexOf(a.key) < indexOf(b.key);
        return ai && !bi;
    });
}

Value::Value(std::string s)
    : type_(Type::String), node_(std::make_shared<const StringNode>(StringNode{std::move(s)})) {}

Value::Value(Array a)
    : type_(Type::Array), node_(std::make_shared<const ArrayNode>(ArrayNode{std::move(a)})) {}

Value::Value(Object o) : type_(Type::Object) {
    // Must happen before the node is made, because members are const from then on.
    orderMembers(o);
    node_ = std::make_shared<const ObjectNode>(ObjectNode{std::move(o)});
}

Value Value::object(std::initializer_list<std::pair<std::string_view, Value>> members) {
    Object o;
    o.reserve(members.size());
    for (const auto& [k, v] : members) o.push_back(Member{std::string(k), v});
    return Value(std::move(o));
}

const std::string& Value::asString() const noexcept {
    return type_ == Type::String ? static_cast<const StringNode*>(node_.get())->text : emptyString();
}

const Array& Value::asArray() const noexcept {
    return type_ == Type::Array ? static_cast<const ArrayNode*>(node_.get())->items : emptyArray();
}

const Object& Value::asObject() const noexcept {
    return type_ == Type::Object ? static_cast<const ObjectNode*>(node_.get())->members
                                 : emptyObject();
}

std::string_view Value::stringOr(std::string_view fallback) const noexcept {
    return type_ == Type::String ? std::string_view(asString()) : fallback;
}

std::size_t Value::size() const noexcept {
    if (type_ == Type::Array) return asArray().size();
    if (type_ == Type::Object) return asObject().size();
    return 0;
}

const Value& Value::operator[](std::size_t index) const noexcept {
    const Array& a = asArray();
    return index < a.size() ? a[index] : nullValue();
}

// Linear search. The pointer leads into the shared node, so it is valid only while some value
// still holds that node.
const Value* Value::find(std::string_view key) const noexcept {
    if (type_ != Type::Object) return nullptr;
    for (const auto& m : asObject())
        if (m.key == key) return &m.value;
    return nullptr;
}

const Value& Value::get(std::string_view key) const noexcept {
    const Value* v = find(key);
    return v ? *v : nullValue();
}

// On a value that is not an object this starts from no members and gives an object with just this
// one.
Value Value::with(std::string_view key, Value v) const {
    const Object& old = asObject();
    for (std::size_t i = 0; i < old.size(); ++i) {
        if (old[i].key == key) {
            if (old[i].value.sameAs(v)) return *this;
            Object o = old;
            o[i].value = std::move(v);
            // The keys are unchanged, so their order still holds and the node is built without
            // sorting again.
            Value out;
            out.type_ = Type::Object;
            out.node_ = std::make_shared<const ObjectNode>(ObjectNode{std::move(o)});
            return out;
        }
    }
    Object o = old;
    o.push_back(Member{std::string(key), std::move(v)});
    // Goes through the constructor because a new index-like key has to move ahead of the other
    // members.
    return Value(std::move(o));
}

Value Value::without(std::string_view key) const {
    // Past this check there is at least one member, so the size minus one below cannot wrap
    // around.
    if (!find(key)) return *this;
    Object o;
    o.reserve(asObject().size() - 1);
    // Drops every member with this key, where with() replaces only the first.
    for (const auto& m : asObject())
        if (m.key != key) o.push_back(m);
    Value out;
    out.type_ = Type::Object;
    out.node_ = std::make_shared<const ObjectNode>(ObjectNode{std::move(o)});
    return out;
}

Value Value::withElement(std::size_t index, Value v) const {
    const Array& old = asArray();
    if (index >= old.size()) return *this;
    if (old[index].sameAs(v)) return *this;
    Array a = old;
    a[index] = std::move(v);
    return Value(std::move(a));
}

// Anything other than a list counts as an empty one, so the result then has one element.
Value Value::pushed(Value v) const {
    Array a = asArray();
    a.push_back(std::move(v));
    return Value(std::move(a));
}

bool Value::sameAs(const Value& other) const noexcept {
    if (type_ != other.type_) return false;
    switch (type_) {
        case Type::Null: return true;
        case Type::Bool: return bool_ == other.bool_;
        // Bitwise: 0 and -0 differ, NaN is itself.
        case Type::Number:
            return num_ == other.num_ ? (std::signbit(num_) == std::signbit(other.num_))
                                      : (num_ != num_ && other.num_ != other.num_);
        // Texts, lists and objects compare by node address: two strings built separately from the
        // same text are not the same here, though == finds them equal.
        default: return node_ == other.node_;
    }
}

bool operator==(const Value& a, const Value& b) noexcept {
    if (a.type_ != b.type_) return false;
    switch (a.type_) {
        case Type::Null: return true;
        case Type::Bool: return a.bool_ == b.bool_;
        // Unlike sameAs, 0 equals -0 and NaN differs from itself.
        case Type::Number: return a.num_ == b.num_;
        case Type::String: return a.node_ == b.node_ || a.asString() == b.asString();
        case Type::Array: {
            // A shared node counts as equal without a look inside, so a list holding NaN equals
            // its own copy but not a list rebuilt with the same elements.
            if (a.node_ == b.node_) return true;
            const Array& x = a.asArray();
            const Array& y = b.asArray();
            if (x.size() != y.size()) return false;
            for (std::size_t i = 0; i < x.size(); ++i)
                if (!(x[i] == y[i])) return false;
            return true;
        }
        case Type::Object: {
            if (a.node_ == b.node_) return true;
            const Object& x = a.asObject();
            const Object& y = b.asObject();
            if (x.size() != y.size()) return false;
            for (std::size_t i = 0; i < x.size(); ++i)
                if (x[i].key != y[i].key || !(x[i].value == y[i].value)) return false;
            return true;
        }
    }
    return false;
}

std::string_view typeName(Type t) noexcept {
    switch (t) {
        case Type::Null: return "null";
        case Type::Bool: return "boolean";
        case Type::Number: return "number";
        case Type::String: return "string";
        case Type::Array: return "array";
        case Type::Object: return "object";
    }
    return "unknown";
}

}  // namespace corvane::json
