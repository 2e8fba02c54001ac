/*
 * Implements an immutable JSON value whose edits return a new value and leave the old one
 * untouched. Strings, lists and objects sit in shared read-only nodes, so versions share what an
 * edit did not change. A short list is one vector; a longer one is a table of pieces, and most
 * edits copy one piece plus that table. List edits read the old list through asArray, build a flat
 * or chunked node with the detail helpers and wrap it with listValue. Pieces also carry a filter
 * of their elements' ids, which indexOfId uses to skip pieces.
 */
#include "core/json.h"

#include <algorithm>
#include <cmath>

namespace corvane::json {

namespace {

struct StringNode {
    std::string text;
};
struct ObjectNode {
    Object members;
};

// The static gives asString something to return by reference when the value is not a string.
const std::string& emptyString() {
    static const std::string s;
    return s;
}
const Array& emptyArray() noexcept {
    static const Array a;
    return a;
}
const Object& emptyObject() {
    static const Object o;
    return o;
}
}  // namespace

// ---- lists -------------------------------------------------------------------------------------

namespace detail {

// A new list node: the elements' vector, or a table of pieces.
struct BuiltList {
    // The pointee type is erased, so `pieces` must say how to cast it back: an Array when false, a
    // ListChunks when true. The shared pointer still destroys the right type.
    std::shared_ptr<const void> node;
    bool pieces = false;
};

const Value& nullValue() noexcept {
    static const Value v;
    return v;
}

namespace {

constexpr std::size_t K = kListChunk;

using Chunks = std::vector<ListChunk>;

// An empty table of ends means the regular shape, where division finds the piece. Otherwise the
// first end greater than index marks it: with ends 3, 7, 9, index 3 falls in piece 1. Past the
// last element the result names no piece, so callers check the index first.
std::size_t chunkOf(const ListChunks& c, std::size_t index) noexcept {
    if (c.ends.empty()) return index / K;
    return static_cast<std::size_t>(std::upper_bound(c.ends.begin(), c.ends.end(), index) - c.ends.begin());
}

// Ends are exclusive, so piece k starts where piece k - 1 ends: with ends 3, 7, 9, piece 2 starts
// at 7.
std::size_t chunkStart(const ListChunks& c, std::size_t k) noexcept {
    if (c.ends.empty()) return k * K;
    return k ? c.ends[k - 1] : 0;
}

ListChunk chunk(Array a) { return std::make_shared<const ListPiece>(std::move(a)); }

BuiltList flatNode(Array a) { return {std::make_shared<const Array>(std::move(a)), false}; }

BuiltList chunkedNode(ListChunks c) { return {std::make_shared<const ListChunks>(std::move(c)), true}; }

// A short list stays one vector; a long one is cut into pieces of K.
BuiltList makeList(Array a) {
    // Exactly K elements still stay flat, the same limit that fromChunks applies.
    if (a.size() <= K) return flatNode(std::move(a));
    ListChunks c;
    c.size = a.size();
    // Rounds up: 2K + 1 elements need three pieces.
    c.chunks.reserve((a.size() + K - 1) / K);
    for (std::size_t i = 0; i < a.size(); i += K) {
        const std::size_t end = std::min(a.size(), i + K);
        c.chunks.push_back(chunk(Array(std::make_move_iterator(a.begin() + static_cast<std::ptrdiff_t>(i)),
                                       std::make_move_iterator(a.begin() + static_cast<std::ptrdiff_t>(end)))));
    }
    return chunkedNode(std::move(c));
}

// A list of these pieces (none empty): flat again when short, with a table of ends unless the
// pieces have the regular shape.
BuiltList fromChunks(Chunks chunks) {
    // Regular means K elements in each piece but the last, and at most K in the last. chunkOf
    // relies on that when it divides, so one odd piece anywhere forces the table of ends.
    std::size_t size = 0;
    bool regular = true;
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        const std::size_t s = chunks[k]->items.size();
        size += s;
        if (k + 1 < chunks.size() ? s != K : s > K) regular = false;
    }
    if (size <= K) {
        Array flat;
        flat.reserve(size);
        // Elements are copied, not moved, because other versions of the list may share these
        // pieces.
        for (const auto& c : chunks) flat.insert(flat.end(), c->items.begin(), c->items.end());
        return flatNode(std::move(flat));
    }
    ListChunks c;
    c.size = size;
    if (!regular) {
        c.ends.reserve(chunks.size());
        std::size_t end = 0;
        // Running totals: pieces of 3, 4 and 2 elements give ends 3, 7, 9.
        for (const auto& piece : chunks) c.ends.push_back(end += piece->items.size());
    }
    c.chunks = std::move(chunks);
    return chunkedNode(std::move(c));
}

// The pieces of a list; a flat one becomes a single piece.
Chunks chunksOf(const Array* flat, const ListChunks* chunked) {
    // Copies the table of pointers, not the elements. An empty flat list yields no pieces at all,
    // so a caller that uses back() has to rule that case out.
    if (chunked) return chunked->chunks;
    Chunks out;
    if (!flat->empty()) out.push_back(chunk(*flat));
    return out;
}

// Replaces piece k by `piece`, splitting it when it grew past 2K and merging it into a neighbour
// when it fell below K/2, so that pieces stay between K/2 and 2K elements.
Chunks replacedChunk(Chunks chunks, std::size_t k, Array piece) {
    // Merges with the right neighbour, or the left one when k is last. The result may itself be
    // too long, so it goes round again: with K = 8, a piece of 3 beside one of 16 makes 19, which
    // is then split into 9 and 10. Each merge removes a piece, so the recursion ends.
    if (piece.size() < K / 2 && chunks.size() > 1) {
        const std::size_t other = k + 1 < chunks.size() ? k + 1 : k - 1;
        const std::size_t lo = std::min(k, other);
        // `first` is whichever piece comes earlier in the list, so the merge keeps the element
        // order.
        const Array& first = lo == k ? piece : chunks[other]->items;
        const Array& second = lo == k ? chunks[other]->items : piece;
        Array merged;
        merged.reserve(first.size() + second.size());
        merged.insert(merged.end(), first.begin(), first.end());
        merged.insert(merged.end(), second.begin(), second.end());
        // Drops the later of the two pieces; the recursive call overwrites the earlier one at lo.
        // Both have been copied into `merged` by now, so releasing the piece is harmless.
        chunks.erase(chunks.begin() + static_cast<std::ptrdiff_t>(lo + 1));
        return replacedChunk(std::move(chunks), lo, std::move(merged));
    }
    // Reached with an empty piece when it was the sole one, since an empty piece with a neighbour
    // is merged above. fromChunks requires that no empty piece remains.
    if (piece.empty()) {
        chunks.erase(chunks.begin() + static_cast<std::ptrdiff_t>(k));
    } else if (piece.size() > 2 * K) {
        // An odd count leaves the extra element in the tail: 2K + 1 splits into K and K + 1.
        const auto half = static_cast<std::ptrdiff_t>(piece.size() / 2);
        Array tail(std::make_move_iterator(piece.begin() + half), std::make_move_iterator(piece.end()));
        piece.resize(static_cast<std::size_t>(half));
        chunks[k] = chunk(std::move(piece));
        chunks.insert(chunks.begin() + static_cast<std::ptrdiff_t>(k) + 1, chunk(std::move(tail)));
    } else {
        chunks[k] = chunk(std::move(piece));
    }
    return chunks;
}

// `old` with `v` inserted before position at (at == size appends).
Array insertedInto(const Array& old, std::size_t at, Value v) {
    Array out;
    out.reserve(old.size() + 1);
    out.insert(out.end(), old.begin(), old.begin() + static_cast<std::ptrdiff_t>(at));
    out.push_back(std::move(v));
    out.insert(out.end(), old.begin() + static_cast<std::ptrdiff_t>(at), old.end());
    return out;
}

// Needs at < old.size(); on an empty array the reserve below would wrap round to a huge count.
Array erasedFrom(const Array& old, std::size_t at) {
    Array out;
    out.reserve(old.size() - 1);
    out.insert(out.end(), old.begin(), old.begin() + static_cast<std::ptrdiff_t>(at));
    out.insert(out.end(), old.begin() + static_cast<std::ptrdiff_t>(at) + 1, old.end());
    return out;
}

}  // namespace

namespace {

// FNV-1a, then a finaliser that spreads it over all 64 bits.
std::uint64_t idHash(std::string_view s) noexcept {
    // ListPiece takes its filter bits from the low 30 bits of the hash, and the shifts fold the
    // high bits down into them. Filter building and lookup must both use this function, or
    // indexOfId would skip pieces that hold the id.
    std::uint64_t h = 14695981039346656037ULL;
    for (unsigned char ch : s) h = (h ^ ch) * 1099511628211ULL;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return h;
}

// An id counts when the element is an object whose "id" member is a string; a numeric id is
// ignored. The pointer leads into the element's own node and lasts as long as that node does.
const std::string* idOf(const Value& v) noexcept {
    if (!v.isObject()) return nullptr;
    const Value* id = v.find("id");
    return id && id->isString() ? &id->asString() : nullptr;
}

}  // namespace

// Reads `items`, since `a` has been moved from. The filter is computed once here and stays right
// because pieces are held as const.
ListPiece::ListPiece(Array a) : items(std::move(a)) {
    for (const Value& v : items) {
        const std::string* id = idOf(v);
        if (!id) continue;
        const std::uint64_t h = idHash(*id);
        for (int i = 0; i < 3; ++i) {
            // Three 10-bit slices of the hash each choose one of 1024 bits: slice value 200 sets
            // bit 8 of word 3, as 200 = 3 * 64 + 8.
            const unsigned bit = static_cast<unsigned>(h >> (10 * i)) & 1023u;
            idFilter[bit >> 6] |= 1ULL << (bit & 63);
        }
    }
}

// False proves that no element has the id. True may be a coincidence of bits set by other ids, so
// the caller still has to scan the piece.
bool ListPiece::mayHoldId(std::uint64_t h) const noexcept {
    for (int i = 0; i < 3; ++i) {
        const unsigned bit = static_cast<unsigned>(h >> (10 * i)) & 1023u;
        if (!(idFilter[bit >> 6] & (1ULL << (bit & 63)))) return false;
    }
    return true;
}

// The range check must come first, because chunkOf gives no usable piece for an index past the
// end.
const Value& chunkedAt(const ListChunks& c, std::size_t index) noexcept {
    if (index >= c.size) return nullValue();
    const std::size_t k = chunkOf(c, index);
    return c.chunks[k]->items[index - chunkStart(c, k)];
}

}  // namespace detail

// Points at a shared empty array rather than null, so code that finds c_ null can dereference
// flat_ without a further check.
List::List() noexcept : flat_(&emptyArray()), c_(nullptr) {}

Array List::toVector() const {
    Array out;
    out.reserve(size());
    out.insert(out.end(), begin(), end());
    return out;
}

// Returns the first match when ids repeat, or npos. A flat list is scanned directly, without
// hashing.
std::size_t List::indexOfId(std::string_view id) const noexcept {
    auto scan = [&](const Array& items, std::size_t start) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            const std::string* s = detail::idOf(items[i]);
            if (s && *s == id) return start + i;
        }
        return npos;
    };
    if (!c_) return scan(*flat_, 0);
    const std::uint64_t h = detail::idHash(id);
    std::size_t start = 0;
    for (const detail::ListChunk& c : c_->chunks) {
        if (c->mayHoldId(h)) {
            const std::size_t found = scan(c->items, start);
            if (found != npos) return found;
        }
        // Skipped pieces must advance `start` too, or later matches would be reported at too low
        // an index.
        start += c->items.size();
    }
    return npos;
}

bool operator==(const List& a, const List& b) noexcept {
    if (a.flat_ == b.flat_ && a.c_ == b.c_) return true;
    if (a.size() != b.size()) return false;
    const detail::ListChunks* x = a.c_;
    const detail::ListChunks* y = b.c_;
    // Versions of one long list share most pieces: equal shapes compare piece by piece.
    if (x && y && x->chunks.size() == y->chunks.size() && x->ends == y->ends) {
        // Equal sizes and equal ends mean that piece k covers the same indexes on both sides.
        // Pieces shared by both lists are recognised by address and not read.
        for (std::size_t k = 0; k < x->chunks.size(); ++k) {
            const Array& p = x->chunks[k]->items;
            const Array& q = y->chunks[k]->items;
            if (&p != &q && !std::equal(p.begin(), p.end(), q.begin(), q.end())) return false;
        }
        return true;
    }
    // Equal lists can be cut differently after different edits, so unequal shapes need the walk
    // over elements.
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// Accepts JavaScript array indexes: decimal digits, no leading zero, below 4294967295. "0" and
// "4294967294" pass; "01" and "4294967295" do not. The limit of 10 characters keeps the sum far
// from overflowing 64 bits.
bool isIndexKey(std::string_view key) noexcept {
    if (key.empty() || key.size() > 10) return false;
    if (key[0] == '0') return key.size() == 1;
    std::uint64_t n = 0;
    for (char c : key) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n < 4294967295ULL;
}

namespace {
// Expects a key that isIndexKey accepted; it checks no characters itself.
std::uint64_t indexOf(std::string_view key) {
    std::uint64_t n = 0;
    for (char c : key) n = n * 10 + static_cast<std::uint64_t>(c - '0');
    return n;
}
}  // namespace

// Puts members in JavaScript's key order: index keys first by number, then the others as they
// came. Keys b, 10, a, 2 become 2, 10, b, a. The sort must be stable to keep b before a, and the
// scan beforehand spares objects without index keys the sort.
void orderMembers(Object& members) {
    bool any = false;
    for (const auto& m : members) {
        if (!m.key.empty() && m.key[0] >= '0' && m.key[0] <= '9' && isIndexKey(m.key)) {
            any = true;
            break;
        }
    }
    if (!any) return;
    std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
        const bool ai = isIndexKey(a.key);
        const bool bi = isIndexKey(b.key);
        if (ai && bi) return indexOf(a.key) < indexOf(b.key);
        return ai && !bi;
    });
}

Value::Value(std::string s) : type_(Type::String), node_(std::make_shared<const StringNode>(StringNode{std::move(s)})) {}

Value::Value(Array a) : type_(Type::Array) {
    detail::BuiltList built = detail::makeList(std::move(a));
    pieces_ = built.pieces;
    node_ = std::move(built.node);
}

// Ordering happens before the node is built, as its members are const afterwards. Repeated keys
// are kept, and find then sees the first of them.
Value::Value(Object o) : type_(Type::Object) {
    orderMembers(o);
    node_ = std::make_shared<const ObjectNode>(ObjectNode{std::move(o)});
}

Value Value::object(Object o) { return Value(std::move(o)); }

Value Value::object(std::initializer_list<std::pair<std::string_view, Value>> members) {
    Object o;
    o.reserve(members.size());
    for (const auto& [k, v] : members) o.push_back(Member{std::string(k), v});
    return Value(std::move(o));
}

const std::string& Value::asString() const noexcept {
    return type_ == Type::String ? static_cast<const StringNode*>(node_.get())->text : emptyString();
}

// The list is a view with plain pointers into the node and takes no share in it, so a value
// holding that node must outlive the view. Any other type reads as an empty list.
List Value::asArray() const noexcept {
    if (type_ != Type::Array) return List();
    if (pieces_) return List(nullptr, static_cast<const detail::ListChunks*>(node_.get()));
    return List(static_cast<const Array*>(node_.get()), nullptr);
}

const Object& Value::asObject() const noexcept {
    return type_ == Type::Object ? static_cast<const ObjectNode*>(node_.get())->members : emptyObject();
}

// The view points into this value's node or at the caller's fallback, and must not outlive either.
std::string_view Value::stringOr(std::string_view fallback) const noexcept {
    return type_ == Type::String ? std::string_view(asString()) : fallback;
}

std::size_t Value::size() const noexcept {
    if (type_ == Type::Array) return asArray().size();
    if (type_ == Type::Object) return asObject().size();
    return 0;
}

const Value& Value::operator[](std::size_t index) const noexcept { return asArray()[index]; }

// A linear search. Null means the key is absent, which differs from a member whose value is JSON
// null; get returns a null value for both.
const Value* Value::find(std::string_view key) const noexcept {
    if (type_ != Type::Object) return nullptr;
    for (const auto& m : asObject())
        if (m.key == key) return &m.value;
    return nullptr;
}

const Value& Value::get(std::string_view key) const noexcept {
    const Value* v = find(key);
    return v ? *v : detail::nullValue();
}

// On a value that is not an object, asObject reads as empty, so the result is a new object with
// this one member.
Value Value::with(std::string_view key, Value v) const {
    const Object& old = asObject();
    for (std::size_t i = 0; i < old.size(); ++i) {
        if (old[i].key == key) {
            // Returning the same node lets later comparisons succeed on the pointer alone.
            if (old[i].value.sameAs(v)) return *this;
            Object o = old;
            o[i].value = std::move(v);
            Value out;
            out.type_ = Type::Object;
            // Replacing a value leaves the keys in place, so the node is built directly, without
            // ordering again.
            out.node_ = std::make_shared<const ObjectNode>(ObjectNode{std::move(o)});
            return out;
        }
    }
    Object o = old;
    o.push_back(Member{std::string(key), std::move(v)});
    // Goes through the constructor because a new index key may have to move forward: adding "2" to
    // keys 10, a gives 2, 10, a.
    return Value(std::move(o));
}

// The early return also covers values that are not objects and keeps the reserve below from
// wrapping. Every member with this key goes, and removal cannot upset the order of the rest.
Value Value::without(std::string_view key) const {
    if (!find(key)) return *this;
    Object o;
    o.reserve(asObject().size() - 1);
    for (const auto& m : asObject())
        if (m.key != key) o.push_back(m);
    Value out;
    out.type_ = Type::Object;
    out.node_ = std::make_shared<const ObjectNode>(ObjectNode{std::move(o)});
    return out;
}

Value Value::listValue(detail::BuiltList built) {
    Value out;
    out.type_ = Type::Array;
    out.pieces_ = built.pieces;
    out.node_ = std::move(built.node);
    return out;
}

// An index out of range changes nothing, and neither does storing what is already there.
Value Value::withElement(std::size_t index, Value v) const {
    const List list = asArray();
    if (index >= list.size() || list[index].sameAs(v)) return *this;
    if (!list.c_) {
        Array a = *list.flat_;
        a[index] = std::move(v);
        return listValue(detail::flatNode(std::move(a)));
    }
    const detail::ListChunks& c = *list.c_;
    const std::size_t k = detail::chunkOf(c, index);
    Array piece = c.chunks[k]->items;
    piece[index - detail::chunkStart(c, k)] = std::move(v);
    detail::ListChunks next;
    next.chunks = c.chunks;
    next.chunks[k] = detail::chunk(std::move(piece));
    // The piece keeps its length, so the old ends still hold.
    next.ends = c.ends;
    next.size = c.size;
    return listValue(detail::chunkedNode(std::move(next)));
}

Value Value::withInserted(std::size_t index, Value v) const {
    const List list = asArray();
    const std::size_t size = list.size();
    if (index > size) return *this;
    // Below K the result still fits one vector. A flat list of exactly K elements goes on and
    // becomes chunked.
    if (!list.c_ && size < detail::kListChunk)
        return listValue(detail::flatNode(detail::insertedInto(*list.flat_, index, std::move(v))));
    detail::Chunks chunks = detail::chunksOf(list.flat_, list.c_);
    if (index == size) {
        // Appending fills the last piece, then starts a new one: a list that only grows at its end
        // keeps the regular shape.
        const Array& last = chunks.back()->items;
        if (last.size() >= detail::kListChunk) chunks.push_back(detail::chunk(Array{std::move(v)}));
        else chunks.back() = detail::chunk(detail::insertedInto(last, last.size(), std::move(v)));
        return listValue(detail::fromChunks(std::move(chunks)));
    }
    // A flat list has become a single piece, so piece 0 and the plain index are right for it.
    // Inserting inside K elements leaves one piece of K + 1, which fromChunks marks as irregular.
    std::size_t k = 0, at = index;
    if (list.c_) {
        k = detail::chunkOf(*list.c_, index);
        at = index - detail::chunkStart(*list.c_, k);
    }
    Array piece = detail::insertedInto(chunks[k]->items, at, std::move(v));
    return listValue(detail::fromChunks(detail::replacedChunk(std::move(chunks), k, std::move(piece))));
}

Value Value::pushed(Value v) const {
    // The type is tested first because size() also counts an object's members. A value that is not
    // a list gives way to a new list of one element.
    if (type_ != Type::Array) return Value(Array{std::move(v)});
    return withInserted(size(), std::move(v));
}

Value Value::withErased(std::size_t index) const {
    const List list = asArray();
    if (index >= list.size()) return *this;
    if (!list.c_) return listValue(detail::flatNode(detail::erasedFrom(*list.flat_, index)));
    const detail::ListChunks& c = *list.c_;
    const std::size_t k = detail::chunkOf(c, index);
    const std::size_t at = index - detail::chunkStart(c, k);
    // Refers to a piece that this value keeps alive, so it stays valid while the copied table
    // changes.
    const Array& old = c.chunks[k]->items;
    Array piece = detail::erasedFrom(old, at);
    detail::Chunks chunks = c.chunks;
    // replacedChunk would merge a short last piece: with K = 8, pieces 8, 8, 4 would become 8, 11
    // instead of 8, 8, 3.
    if (k + 1 == chunks.size() && at + 1 == old.size()) {
        // Dropping the very last element keeps a regular shape regular.
        if (piece.empty()) chunks.pop_back();
        else chunks.back() = detail::chunk(std::move(piece));
    } else {
        chunks = detail::replacedChunk(std::move(chunks), k, std::move(piece));
    }
    return listValue(detail::fromChunks(std::move(chunks)));
}

Value Value::withErasedAll(std::vector<std::size_t> indices) const {
    const List list = asArray();
    // Sorted and without repeats, the indices can be trimmed from the back when out of range and
    // matched in one pass below.
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    while (!indices.empty() && indices.back() >= list.size()) indices.pop_back();
    if (indices.empty()) return *this;
    // One erasure copies a piece and the table of pieces; past some count, building the list
    // anew is cheaper.
    const std::size_t perErase = list.size() / detail::kListChunk + detail::kListChunk;
    // With K = 8 and 1000 elements one erasure is reckoned at 125 + 8 = 133, so 7 indices (931) go
    // one by one and 8 (1064) rebuild the list.
    if (indices.size() * perErase < list.size()) {
        Value out = *this;
        // Works from the highest index down, so the indices still to come keep their meaning.
        for (auto it = indices.rbegin(); it != indices.rend(); ++it) out = out.withErased(*it);
        return out;
    }
    Array kept;
    kept.reserve(list.size() - indices.size());
    std::size_t i = 0, next = 0;
    for (const Value& e : list) {
        if (next < indices.size() && indices[next] == i) ++next;
        else kept.push_back(e);
        ++i;
    }
    return Value(std::move(kept));
}

// `to` is the element's index in the finished list: moving 0 to 2 in a, b, c, d gives b, c, a, d.
// The type test matters because size() is also positive for objects.
Value Value::withMoved(std::size_t from, std::size_t to) const {
    const std::size_t n = size();
    if (from >= n || to >= n || from == to || type_ != Type::Array) return *this;
    Value v = (*this)[from];
    return withErased(from).withInserted(to, std::move(v));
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
        // Compares nodes, not contents: equal strings in separate nodes are not the same here. A
        // false answer therefore costs an edit a copy, not a wrong result.
        default: return node_ == other.node_;
    }
}

bool operator==(const Value& a, const Value& b) noexcept {
    if (a.type_ != b.type_) return false;
    switch (a.type_) {
        case Type::Null: return true;
        case Type::Bool: return a.bool_ == b.bool_;
        case Type::Number: return a.num_ == b.num_;
        case Type::String: return a.node_ == b.node_ || a.asString() == b.asString();
        case Type::Array: return a.node_ == b.node_ || a.asArray() == b.asArray();
        case Type::Object: {
            if (a.node_ == b.node_) return true;
            const Object& x = a.asObject();
            const Object& y = b.asObject();
            if (x.size() != y.size()) return false;
            // Order counts: objects with the same members in a different order are unequal.
            for (std::size_t i = 0; i < x.size(); ++i)
                if (x[i].key != y[i].key || !(x[i].value == y[i].value)) return false;
            return true;
        }
    }
    return false;
}

// Follows JavaScript: 0, -0, NaN, the empty string, null and false are falsy, while empty lists
// and objects are truthy.
bool truthy(const Value& v) noexcept {
    switch (v.type()) {
        case Type::Null: return false;
        case Type::Bool: return v.asBool();
        case Type::Number: return v.asNumber() != 0 && !std::isnan(v.asNumber());
        case Type::String: return !v.asString().empty();
        default: return true;
    }
}

// Unlike JavaScript's typeof, null and arrays get names of their own instead of "object".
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
