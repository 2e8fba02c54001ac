// Long JSON lists are held in shared pieces. These tests check them against a plain vector as the
// model, across the piece boundaries, and check that versions share what an edit did not touch.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/json_parse.h"
#include "core/json_write.h"

using namespace corvane::json;

namespace {

// Piece size taken from the implementation, so the boundary cases below move with it if it
// changes.
constexpr std::size_t K = detail::kListChunk;

// Element i holds base + i, so with base 0 a value also tells its original index.
Value numbers(std::size_t n, int base = 0) {
    Array a;
    for (std::size_t i = 0; i < n; ++i) a.push_back(Value(base + static_cast<int>(i)));
    return Value(std::move(a));
}

std::vector<int> model(std::size_t n, int base = 0) {
    std::vector<int> m;
    for (std::size_t i = 0; i < n; ++i) m.push_back(base + static_cast<int>(i));
    return m;
}

// Every way of reading the list gives the model's elements.
void expectReads(const Value& v, const std::vector<int>& m, const std::string& what) {
    // The trace names the case in failures reported from here. An ASSERT that fails returns from
    // this helper alone; the calling test carries on.
    SCOPED_TRACE(what);
    ASSERT_TRUE(v.isArray());
    const List list = v.asArray();
    ASSERT_EQ(list.size(), m.size());
    ASSERT_EQ(v.size(), m.size());
    EXPECT_EQ(list.empty(), m.empty());
    std::size_t i = 0;
    for (const Value& e : list) {
        // Stops an iterator that runs too far before m[i] would read past the model's end.
        ASSERT_LT(i, m.size());
        EXPECT_EQ(e.asNumber(), m[i]) << "iterated " << i;
        ++i;
    }
    EXPECT_EQ(i, m.size());
    for (std::size_t k = 0; k < m.size(); ++k) {
        EXPECT_EQ(list[k].asNumber(), m[k]) << "index " << k;
        // Indexing through the Value and through the List must reach the same stored element, not
        // two equal copies.
        EXPECT_EQ(&v[k], &list[k]);
    }
    // Reads past the end give null, both one past the last element and at least a whole piece
    // beyond it.
    EXPECT_TRUE(list[m.size()].isNull());
    EXPECT_TRUE(v[m.size() + K].isNull());
    // front() and back() on an empty std::vector are undefined, so the model must not be asked.
    if (!m.empty()) {
        EXPECT_EQ(list.front().asNumber(), m.front());
        EXPECT_EQ(list.back().asNumber(), m.back());
    }
    const Array copy = list.toVector();
    ASSERT_EQ(copy.size(), m.size());
    for (std::size_t k = 0; k < m.size(); ++k) EXPECT_EQ(copy[k].asNumber(), m[k]);
    // Equal to the same elements built in one go, whatever shape the edits left.
    Array flat;
    for (int x : m) flat.push_back(Value(x));
    EXPECT_EQ(v, Value(std::move(flat)));
}

// Small repeatable generator: the same seed gives the same edits, so a failing step can be reached
// again.
struct Lcg {
    std::uint64_t s;
    std::size_t below(std::size_t n) {
        // Unsigned arithmetic wraps modulo 2^64, which the generator relies on. The low bits of
        // such a sequence repeat quickly, so the result is drawn from the high ones. A limit of 0
        // gives 0 instead of dividing by zero, but still advances the state.
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return n ? static_cast<std::size_t>((s >> 33) % n) : 0;
    }
};

}  // namespace

TEST(JsonList, ReadsAtEverySizeAroundThePieceBoundaries) {
    // Covers the empty list, then one below, exactly at and one above one and two full pieces, and
    // finally a longer list that ends in a partly filled piece.
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, K - 1, K, K + 1, 2 * K - 1, 2 * K, 2 * K + 1, 10 * K + 7}) {
        expectReads(numbers(n), model(n), "size " + std::to_string(n));
    }
}

TEST(JsonList, EditsAtThePieceBoundaries) {
    // The size and position pick out the first or last slot of a piece, where an index calculation
    // that is off by one lands in the wrong piece. With size 3 * K + 5 the last piece holds five
    // elements.
    struct Case {
        const char* what;
        std::size_t size;
        std::size_t at;
    } cases[] = {
        {"first of one piece", K, 0},
        {"last of one piece", K, K - 1},
        {"last of the first piece", 3 * K, K - 1},
        {"first of the second piece", 3 * K, K},
        {"last of all", 3 * K + 5, 3 * K + 4},
        {"first of the short last piece", 3 * K + 5, 3 * K},
        {"single element", 1, 0},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.what) + " (" + std::to_string(c.size) + ", " + std::to_string(c.at) + ")";
        const Value v = numbers(c.size);
        std::vector<int> m = model(c.size);

        // The values -1, -2 and -3 do not occur in the starting list, so a misplaced edit cannot
        // match by chance. Each edit starts from the same v and a fresh copy of the model, so the
        // cases do not build on one another.
        std::vector<int> set = m;
        set[c.at] = -1;
        expectReads(v.withElement(c.at, Value(-1)), set, what + " set");

        std::vector<int> erased = m;
        erased.erase(erased.begin() + static_cast<std::ptrdiff_t>(c.at));
        expectReads(v.withErased(c.at), erased, what + " erased");

        // Inserts before and after the chosen element. For a last element, c.at + 1 equals the
        // size, which is the valid position for adding at the end.
        for (std::size_t at : {c.at, c.at + 1}) {
            std::vector<int> inserted = m;
            inserted.insert(inserted.begin() + static_cast<std::ptrdiff_t>(at), -2);
            expectReads(v.withInserted(at, Value(-2)), inserted, what + " inserted at " + std::to_string(at));
        }

        std::vector<int> pushed = m;
        pushed.push_back(-3);
        expectReads(v.pushed(Value(-3)), pushed, what + " pushed");

        // The target index counts in the list after the element has been taken out: moving 0 to 2
        // in [0, 1, 2] leaves [1, 2], then gives [1, 2, 0]. That makes size - 1 the last valid
        // target.
        for (std::size_t to : {std::size_t{0}, c.size - 1, c.size / 2}) {
            // A move onto itself is tested separately. The single-element case skips all three
            // targets here.
            if (to == c.at) continue;
            std::vector<int> moved = m;
            const int x = moved[c.at];
            moved.erase(moved.begin() + static_cast<std::ptrdiff_t>(c.at));
            moved.insert(moved.begin() + static_cast<std::ptrdiff_t>(to), x);
            expectReads(v.withMoved(c.at, to), moved, what + " moved to " + std::to_string(to));
        }
        // The edits above must have built new versions; v has to read exactly as before.
        expectReads(v, m, what + " original untouched");
    }
}

TEST(JsonList, EditsThatChangeNothingGiveTheSameList) {
    for (std::size_t n : {std::size_t{0}, std::size_t{3}, 5 * K}) {
        const Value v = numbers(n);
        // An edit with an index out of range returns the very same list, not an equal copy.
        // Insertion allows n, the end position, so its first invalid index is n + 1.
        EXPECT_TRUE(v.withElement(n, Value(1)).sameAs(v)) << n;
        EXPECT_TRUE(v.withErased(n).sameAs(v)) << n;
        EXPECT_TRUE(v.withInserted(n + 1, Value(1)).sameAs(v)) << n;
        EXPECT_TRUE(v.withMoved(0, n).sameAs(v)) << n;
        if (n) {
            // Putting back the element already held there also counts as no change, so callers can
            // use sameAs to see whether anything happened.
            EXPECT_TRUE(v.withElement(n - 1, v[n - 1]).sameAs(v)) << n;
            EXPECT_TRUE(v.withMoved(n - 1, n - 1).sameAs(v)) << n;
        }
    }
    // Edits of something that is not a list.
    const Value object = Value::object({{"a", Value(1)}});
    // An object is returned untouched by list edits, but pushing onto a number starts a new list
    // that holds just the pushed value.
    EXPECT_TRUE(object.withElement(0, Value(1)).sameAs(object));
    EXPECT_TRUE(object.withErased(0).sameAs(object));
    EXPECT_EQ(write(Value(3).pushed(Value(1))), "[1]");
}

TEST(JsonList, ErasesSetsOfIndices) {
    // The indices may come in any order, repeat, or lie past the end. They all refer to positions
    // in the original list, not to positions that shift as elements go.
    struct Case {
        const char* what;
        std::size_t size;
        std::vector<std::size_t> indices;
    } cases[] = {
        {"a few from a long list", 20 * K, {5, K, K - 1, 19 * K + 3}},
        {"repeats and out of range", 20 * K, {7, 7, 20 * K, 99 * K, 0}},
        {"most of a long list", 3 * K, {}},
        {"from a short list", 10, {9, 0, 4}},
        {"all of a short list", 3, {2, 1, 0}},
    };
    // Fills the third row with the even indices, which cannot be written as a literal because K
    // sets their number. Keep this row at position 2 if the table is reordered.
    for (std::size_t i = 0; i < 3 * K; i += 2) cases[2].indices.push_back(i);
    for (const auto& c : cases) {
        std::vector<int> m;
        for (std::size_t i = 0; i < c.size; ++i) {
            // Value and index are equal in numbers(), so the model keeps exactly the indices that
            // were not listed.
            if (std::find(c.indices.begin(), c.indices.end(), i) == c.indices.end()) m.push_back(static_cast<int>(i));
        }
        const Value v = numbers(c.size);
        expectReads(v.withErasedAll(c.indices), m, c.what);
    }
    const Value v = numbers(4 * K);
    EXPECT_TRUE(v.withErasedAll({}).sameAs(v));
    // 4 * K is one past the last index, so nothing is erased and the same list must come back.
    EXPECT_TRUE(v.withErasedAll({4 * K, 5 * K}).sameAs(v));
}

// Random edits, checked against the model after every step; every version keeps its elements.
TEST(JsonList, ManyEditsInARowMatchAVector) {
    Lcg r{7};
    Value v = numbers(3 * K);
    std::vector<int> m = model(3 * K);
    std::vector<std::pair<Value, std::vector<int>>> versions;
    // Rises by one after each write, so new elements stay distinct from one another and a
    // misplaced one shows up.
    int next = 100000;
    for (int step = 0; step < 1500; ++step) {
        const std::size_t n = m.size();
        // Biased to grow, then to shrink, so that the list passes through every shape.
        const bool grow = step < 700 ? r.below(10) < 6 : r.below(10) < 3;
        switch (r.below(4)) {
            case 0:
                if (n) {
                    const std::size_t i = r.below(n);
                    // The list takes next first and the model takes it with the increment;
                    // swapping these lines would give the two different values.
                    v = v.withElement(i, Value(next));
                    m[i] = next++;
                }
                break;
            case 1:
                if (grow) {
                    // below(n + 1) can return n, so insertion at the end is included, and an empty
                    // list works too.
                    const std::size_t i = r.below(n + 1);
                    v = v.withInserted(i, Value(next));
                    m.insert(m.begin() + static_cast<std::ptrdiff_t>(i), next++);
                } else {
                    v = v.pushed(Value(next));
                    m.push_back(next++);
                }
                break;
            case 2:
                if (n && !grow) {
                    const std::size_t i = r.below(n);
                    v = v.withErased(i);
                    m.erase(m.begin() + static_cast<std::ptrdiff_t>(i));
                }
                break;
            default:
                if (n) {
                    const std::size_t from = r.below(n), to = r.below(n);
                    v = v.withMoved(from, to);
                    // The value must be read before the erase shifts the elements. The target then
                    // counts in the shortened model, as withMoved counts it.
                    const int x = m[from];
                    m.erase(m.begin() + static_cast<std::ptrdiff_t>(from));
                    m.insert(m.begin() + static_cast<std::ptrdiff_t>(to), x);
                }
                break;
        }
        // The sizes are compared after each edit, while the slower full read runs every 50 steps
        // and leaves 30 kept versions.
        ASSERT_EQ(v.size(), m.size()) << "step " << step;
        if (step % 50 == 0) {
            expectReads(v, m, "step " + std::to_string(step));
            versions.emplace_back(v, m);
        }
    }
    expectReads(v, m, "last step");
    // Reads the kept versions again after all later edits, which would expose an edit that wrote
    // into a shared piece.
    for (std::size_t k = 0; k < versions.size(); ++k)
        expectReads(versions[k].first, versions[k].second, "kept version " + std::to_string(k));
}

// Reading never copies: every read hands out the element where the list node holds it, and a
// version made by an edit holds the untouched pieces at the very same addresses.
TEST(JsonList, ReadsBorrowAndVersionsSharePieces) {
    const Value v = numbers(100 * K);
    // Two separate asArray() calls must lead to the same address, so the List they return does not
    // carry its own copy of the elements.
    EXPECT_EQ(&v.asArray()[5 * K + 3], &v.asArray()[5 * K + 3]);
    EXPECT_EQ(&*std::next(v.asArray().begin(), 7), &v[7]);

    Value edited = v;
    // The 200 edits touch three neighbouring elements in one piece. The last i with i % 3 == 2 is
    // 197, hence the -197 expected below.
    for (int i = 0; i < 200; ++i) edited = edited.withElement(50 * K + static_cast<std::size_t>(i % 3), Value(-i));
    const List before = v.asArray();
    const List after = edited.asArray();
    // These lie in other pieces, including the last element before the edited piece and the first
    // one after it.
    for (std::size_t i : {std::size_t{0}, K, 49 * K + K - 1, 51 * K, 100 * K - 1}) EXPECT_EQ(&before[i], &after[i]) << i;
    EXPECT_NE(&before[50 * K], &after[50 * K]);
    EXPECT_EQ(before[50 * K].asNumber(), 50 * K);
    EXPECT_EQ(after[50 * K + 2].asNumber(), -197);

    // Appending shares every full piece; erasing at the front shares the pieces behind it.
    const Value longer = v.pushed(Value(1));
    EXPECT_EQ(&longer[0], &before[0]);
    EXPECT_EQ(&longer[99 * K - 1], &before[99 * K - 1]);
    const Value shorter = v.withErased(0);
    // Old index 10 * K has moved down by one, yet must still be the same object in memory.
    EXPECT_EQ(&shorter[10 * K - 1], &before[10 * K]);
}

TEST(JsonList, EqualityAcrossShapes) {
    const std::size_t n = 4 * K + 9;
    const Value whole = numbers(n);
    Value pushed = Value(Array{});
    for (std::size_t i = 0; i < n; ++i) pushed = pushed.pushed(Value(static_cast<int>(i)));
    Value fromFront = Value(Array{});
    // The test comes before the decrement, so the body sees n - 1 down to 0 without the unsigned
    // index wrapping inside it.
    for (std::size_t i = n; i-- > 0;) fromFront = fromFront.withInserted(0, Value(static_cast<int>(i)));
    // Takes out element K + 1 and puts an equal one back, so the content matches while the history
    // differs.
    Value reinserted = whole.withErased(K + 1).withInserted(K + 1, Value(static_cast<int>(K) + 1));
    for (const Value* v : {&pushed, &fromFront, &reinserted}) {
        EXPECT_EQ(*v, whole);
        EXPECT_EQ(whole, *v);
        // Confirms that these are separate lists, so the equality above had to compare elements
        // and could not stop at identity.
        EXPECT_FALSE(v->sameAs(whole));
    }
    // One differing element is found whether the pieces line up or not.
    EXPECT_FALSE(whole.withElement(3 * K, Value(-1)) == whole);
    EXPECT_FALSE(fromFront.withElement(3 * K, Value(-1)) == whole);
    EXPECT_FALSE(whole == numbers(n + 1));
    EXPECT_FALSE(numbers(n, 1) == whole);
    // Nested lists compare by content too.
    EXPECT_EQ(Value(Array{whole, Value("x")}), Value(Array{fromFront, Value("x")}));
}

TEST(JsonList, FindsRecordsById) {
    Array a;
    for (int i = 0; i < 1000; ++i) a.push_back(Value::object({{"kind", Value("label")}, {"id", Value("i" + std::to_string(i))}}));
    // These three land at indices 1000, 1001 and 1002. Searching for "i3" must still give 3, the
    // first match, and "7" must not match the number 7.
    a.push_back(Value::object({{"id", Value(7)}}));     // not a text: never matched
    a.push_back(Value("i3"));                           // not an object
    a.push_back(Value::object({{"id", Value("i3")}}));  // a later duplicate
    const Value list(std::move(a));
    const Value small = Value(Array{Value::object({{"id", Value("a")}}), Value::object({{"id", Value("b")}})});
    struct Case {
        const Value* list;
        const char* id;
        std::size_t index;
    } cases[] = {
        {&list, "i0", 0},          {&list, "i3", 3},        {&list, "i63", 63},
        {&list, "i64", 64},        {&list, "i999", 999},    {&list, "i1000", List::npos},
        {&list, "7", List::npos},  {&list, "", List::npos}, {&small, "b", 1},
        {&small, "c", List::npos},
    };
    for (const auto& c : cases) EXPECT_EQ(c.list->asArray().indexOfId(c.id), c.index) << c.id;
    EXPECT_EQ(Value(1).asArray().indexOfId("x"), List::npos);

    // A new version finds what its edits put in, and the old one still finds what it had.
    const Value renamed = list.withElement(500, Value::object({{"id", Value("moved")}}));
    // The lookup for the new version must not reuse answers worked out for the old one: "i500" is
    // gone here but still at 500 in the original.
    EXPECT_EQ(renamed.asArray().indexOfId("moved"), 500u);
    EXPECT_EQ(renamed.asArray().indexOfId("i500"), List::npos);
    EXPECT_EQ(list.asArray().indexOfId("i500"), 500u);
    // Erasing index 10 moves i999 to 998, and the insertion at the front moves it back to 999.
    const Value shifted = list.withErased(10).withInserted(0, Value::object({{"id", Value("new")}}));
    EXPECT_EQ(shifted.asArray().indexOfId("new"), 0u);
    EXPECT_EQ(shifted.asArray().indexOfId("i999"), 999u);
    EXPECT_EQ(shifted.asArray().indexOfId("i10"), List::npos);
}

TEST(JsonList, LongListsReadAndWriteAsText) {
    std::string text = "[";
    for (std::size_t i = 0; i < 3 * K + 1; ++i)
        text += (i ? "," : "") + std::string("[") + std::to_string(i) + ",{\"id\":\"x" + std::to_string(i) + "\"}]";
    text += "]";
    const auto v = parse(text);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->size(), 3 * K + 1);
    EXPECT_EQ((*v)[2 * K][0].asNumber(), 2 * K);
    EXPECT_EQ(write(*v), text);
    // After an edit the pieces may be split differently, but the text must not show it.
    EXPECT_EQ(write(v->withErased(0).withInserted(0, (*v)[0])), text);
}
