// Every board the program makes must read back, and write the same bytes once read: boards from
// newBoard with all sorts of options, and version-1 boards full of odd values converted.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "board/board.h"
#include "board/board_file.h"
#include "core/json_write.h"

using namespace corvane::board;
using corvane::json::Array;
using corvane::json::Object;
using corvane::json::Value;

namespace {

// A small deterministic generator (splitmix64), the same on every platform.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : s_(seed) {}
    // Each call moves the state on by a fixed step, and the unsigned arithmetic wraps modulo 2^64
    // as the language defines. Since each draw depends on the number of draws before it, adding or
    // removing one anywhere changes all later values for the same seed.
    std::uint64_t next() {
        std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // n must be positive: zero would divide by zero, and a negative n would turn into a huge
    // unsigned divisor. The result lies in 0 to n - 1.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    bool chance(int percent) { return below(100) < percent; }
    // The shift keeps the top 53 bits, as many as a double holds exactly, and the factor is 2^-53.
    // The result is at least 0 and stays below 1.
    double fraction() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }

    // Taking the array by reference lets the compiler deduce N, so a table can grow without a
    // count to update. The reference returned points into that table.
    template <typename T, std::size_t N>
    const T& pick(const T (&options)[N]) {
        return options[below(static_cast<int>(N))];
    }

private:
    std::uint64_t s_;
};

// Besides plain words there are texts that look like numbers, characters JSON must escape, and
// bytes that are not valid UTF-8: a lead byte without its continuation and an encoded surrogate.
// 1e400 is beyond the range of a double.
const char* const kTexts[] = {"",         "2.7",          " 3 ",      "0x2",        "1e1",   "abc",
                              "-1",       "\"q\"",        "\\",       "line\nnext", "Süd",   "\xF0\x9F\x98\x80",
                              "\xC3\x28", "\xED\xA0\x80", "\x01",     "H",          "inf",   "armour",
                              "pl",       "#c8372d",      "Infinity", "9999999999", "1e400", "  "};
// These strain the writing of numbers: a negative zero, the smallest positive double, values that
// need an exponent and fractions with no exact binary form.
const double kNumbers[] = {0,      -0.0, 1,    2.7,   -3.5, 7,     1e21, 1e-7,   5e-324,        1e300,
                           -1e300, 8650, 2950, 10000, 7000, -7000, 0.1,  100000, 123456789.123, 20037508.342789244};

// Containers can open at depths 0, 1 and 2. From depth 3 the switch has only its four scalar
// cases, which ends the recursion.
Value oddValue(Rng& r, int depth = 0) {
    switch (r.below(depth > 2 ? 4 : 6)) {
        case 0: return Value();
        case 1: return Value(r.chance(50));
        // The computed branch gives -20000 up to, but not including, 20000.
        case 2: return Value(r.chance(50) ? r.pick(kNumbers) : (r.fraction() - 0.5) * 40000);
        case 3: return Value(r.pick(kTexts));
        case 4: {
            Array a;
            for (int i = r.below(4); i > 0; --i) a.push_back(oddValue(r, depth + 1));
            return Value(std::move(a));
        }
        default: {
            Object o;
            // Keys are drawn independently, so an object can hold the same key twice. The braces
            // fix the order of the two draws, key before value; as plain function arguments their
            // order would be up to the compiler.
            for (int i = r.below(3); i > 0; --i) o.push_back({r.pick(kTexts), oddValue(r, depth + 1)});
            return Value(std::move(o));
        }
    }
}

// Mostly a pair with x in 0 to 10000 and y in 0 to 7000. Each coordinate has one chance in five of
// being an extreme number instead, and 15 in 100 results need not be a pair at all.
Value metres(Rng& r) {
    if (r.chance(15)) return oddValue(r);
    return Value(Array{Value(r.chance(80) ? r.fraction() * 10000 : r.pick(kNumbers)),
                       Value(r.chance(80) ? r.fraction() * 7000 : r.pick(kNumbers))});
}

// One time in ten the list itself is an odd value. Otherwise it has 0 to 5 entries, some of which
// may still not be points, because metres can return anything.
Value pointList(Rng& r) {
    if (r.chance(10)) return oddValue(r);
    Array pts;
    for (int i = r.below(6); i > 0; --i) pts.push_back(metres(r));
    return Value(std::move(pts));
}

// Sets a member to an odd value, or leaves it out.
void maybe(Rng& r, Object& o, const char* key, Value v) {
    // The caller has already built v, so its draws are spent whether or not the member is kept.
    if (r.chance(75)) o.push_back({key, std::move(v)});
}

Value version1Item(Rng& r, int phases) {
    static const char* const kKinds[] = {"unit", "line", "axis", "area", "ink", "circle"};
    const std::string kind = r.pick(kKinds);
    Object o;
    // Ids come from a limited range and are not checked against earlier ones, so two items may
    // share one.
    o.push_back({"id", Value(numbered("i", static_cast<long long>(r.next() % 100000)))});
    o.push_back({"kind", Value(kind)});
    o.push_back({"darv", Value("d1")});
    if (kind == "unit") {
        static const char* const kA[] = {"F", "H", "N", "U", "X", ""};
        static const char* const kFn[] = {"inf", "armour", "log", "tank", ""};
        static const char* const kEch[] = {"sec", "bde", "div", ""};
        maybe(r, o, "a", r.chance(70) ? Value(r.pick(kA)) : oddValue(r));
        maybe(r, o, "fn", r.chance(70) ? Value(r.pick(kFn)) : oddValue(r));
        maybe(r, o, "ech", r.chance(70) ? Value(r.pick(kEch)) : oddValue(r));
        maybe(r, o, "hq", oddValue(r));
        maybe(r, o, "planned", oddValue(r));
        maybe(r, o, "des", oddValue(r));
        maybe(r, o, "higher", oddValue(r));
        maybe(r, o, "note", oddValue(r));
        Object pos;
        for (int i = r.below(5); i > 0; --i) {
            // The range runs two past the last phase index: with phases = 1 the keys are "0", "1"
            // or "2", and only "0" belongs to a phase. Keys may also repeat or not be numbers.
            std::string key = r.chance(70) ? std::to_string(r.below(phases + 2)) : r.pick(kTexts);
            pos.push_back({key, r.chance(80) ? metres(r) : Value()});
        }
        // In the remaining tenth pos is an odd value or missing altogether.
        if (r.chance(90)) o.push_back({"pos", Value(std::move(pos))});
        else maybe(r, o, "pos", oddValue(r));
    } else if (kind != "circle") {
        maybe(r, o, "type", oddValue(r));
        maybe(r, o, "name", oddValue(r));
        o.push_back({"pts", pointList(r)});
        maybe(r, o, "from", oddValue(r));
        maybe(r, o, "color", oddValue(r));
        // Version 1 had no style; one that is a record gains the colour.
        if (r.chance(20)) o.push_back({"style", Value::object({{"width", Value(2)}})});
    } else {
        o.push_back({"r", oddValue(r)});
    }
    return Value(std::move(o));
}

// The phase count is drawn first because the items need it for their position keys. Names and
// notes of phases are texts or absent, while most top-level members can be of any type.
Value version1Board(Rng& r) {
    const int phases = 1 + r.below(5);
    Object b;
    // Half the boards carry no version, and the test below still demands that each one converts.
    if (r.chance(50)) b.push_back({"v", Value(1)});
    maybe(r, b, "id", r.chance(50) ? Value("b-old") : oddValue(r));
    maybe(r, b, "title", oddValue(r));
    maybe(r, b, "sub", oddValue(r));
    maybe(r, b, "created", oddValue(r));
    maybe(r, b, "modified", oddValue(r));
    maybe(r, b, "active", oddValue(r));
    maybe(r, b, "basemap", oddValue(r));
    maybe(r, b, "extra", oddValue(r));
    Array darvs;
    // Counting down to 1 means the list always includes the darv numbered 1, whichever length is
    // drawn.
    for (int i = 1 + r.below(3); i > 0; --i) darvs.push_back(Value::object({{"id", Value(numbered("d", i))}}));
    b.push_back({"darvs", Value(std::move(darvs))});
    Array ph;
    for (int i = 0; i < phases; ++i) {
        Object p;
        maybe(r, p, "id", oddValue(r));  // ignored by the conversion
        if (r.chance(50)) p.push_back({"name", Value(r.pick(kTexts))});
        if (r.chance(50)) p.push_back({"note", Value(r.pick(kTexts))});
        ph.push_back(Value(std::move(p)));
    }
    b.push_back({"phases", Value(std::move(ph))});
    Array items;
    for (int i = r.below(8); i > 0; --i) items.push_back(version1Item(r, phases));
    b.push_back({"items", Value(std::move(items))});
    return Value(std::move(b));
}

// The board reads back, and once read writes the same bytes again, compact and indented.
void expectReadsBack(const Board& board, const std::string& what) {
    // The second text is compared with the third, not with the first, because the first read may
    // still normalise something. ASSERT_TRUE leaves only this helper, so the caller goes on to its
    // next board.
    for (int indent : {1, 0}) {
        const std::string once = serialiseBoard(board, indent);
        auto first = tryParseBoard(std::string_view(once));
        ASSERT_TRUE(first.ok()) << what << ": " << first.error->message() << "\n" << once;
        const std::string twice = serialiseBoard(*first.board, indent);
        auto second = tryParseBoard(std::string_view(twice));
        ASSERT_TRUE(second.ok()) << what;
        EXPECT_EQ(serialiseBoard(*second.board, indent), twice) << what;
    }
}

}  // namespace

TEST(BoardProperty, NewBoardsReadBack) {
    Rng r(20260601);
    for (int n = 0; n < 300; ++n) {
        NewBoardOptions o;
        // Half the boards get a text as their time, a quarter a time point from 1970 up to the
        // year 2223, and the last quarter no time at all.
        if (r.chance(50)) o.now = std::string(r.pick(kTexts));
        else if (r.chance(50)) o.now = TimePoint(std::chrono::milliseconds(static_cast<long long>(r.next() % 8000000000000ULL)));
        if (r.chance(50)) o.id = std::string(r.pick(kTexts));
        if (r.chance(50)) o.title = std::string(r.pick(kTexts));
        if (r.chance(50)) o.sub = std::string(r.pick(kTexts));
        if (r.chance(50)) o.basemap = oddValue(r);
        // This replaces any odd basemap chosen above. The corners come from metres, so some are
        // not valid positions and newBoard has to cope with them.
        if (r.chance(20))
            o.basemap = Value::object({{"kind", Value("image")},
                                       {"src", Value("data:")},
                                       {"corners", Value(Array{metres(r), metres(r), metres(r), metres(r)})}});
        for (int i = r.below(4); i > 0; --i) o.darvs.push_back(r.pick(kTexts));
        for (int i = r.below(4); i > 0; --i) o.phases.push_back(r.pick(kTexts));
        const Board b = newBoard(o);
        // Already in its read form: reading it gives back the very same value.
        auto read = tryParseBoard(b.value());
        ASSERT_TRUE(read.ok()) << n << ": " << read.error->message();
        // sameAs is stricter than equal content: a rebuilt record with equal fields would fail, so
        // the parser must hand back the record it was given.
        EXPECT_TRUE(read.board->sameAs(b)) << n;
        expectReadsBack(b, numbered("new board ", n));
    }
}

TEST(BoardProperty, ConvertedVersion1BoardsReadBack) {
    Rng r(7);
    ParseBoardOptions o;
    // A fixed time instead of the clock gives the parser the same input on each run.
    o.now = std::string("2026-06-01T08:00:00.000Z");
    for (int n = 0; n < 500; ++n) {
        const Value old = version1Board(r);
        auto converted = tryParseBoard(old, o);
        ASSERT_TRUE(converted.ok()) << n << ": " << converted.error->message() << "\n" << corvane::json::write(old);
        expectReadsBack(*converted.board, numbered("converted board ", n));
        // Converted positions are on the globe and carry at most 7 decimals.
        for (const auto& item : BoardView(*converted.board).items()) {
            // Points of drawn items and positions of units go into one list, so both get the same
            // checks. Entries that hold no position, such as null, are skipped.
            std::vector<Position> pts = positionsOf(item.get("pts"));
            for (const auto& m : item.get("pos").asObject())
                if (auto p = positionOf(m.value)) pts.push_back(*p);
            for (const auto& p : pts) {
                EXPECT_TRUE(p[0] >= -180 && p[0] <= 180 && p[1] >= -90 && p[1] <= 90);
                // Rounding again must change nothing. A longitude of 1.23456789 would become
                // 1.2345679 and fail.
                EXPECT_EQ(p[0], std::round(p[0] * 1e7) / 1e7);
            }
        }
    }
}
