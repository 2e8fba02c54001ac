/*
 * Checks the board model by example: timestamps and ids, new boards, look-ups, phases, patches,
 * drawing order, view defaults and the tween between phases. Most tests write their items as JSON,
 * let boardWith wrap them in a fixed board and run that through the real parser, then compare
 * results with values worked out by hand. The darvs and phases of that fixed board are shared by
 * these tests, so changing its flags, opacity or phase ids alters what many of them expect. Where
 * the outcome depends on the phase, a table of cases covers the phases one by one.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <regex>
#include <string>

#include "board/board.h"
#include "board/board_file.h"
#include "core/json_parse.h"
#include "core/json_write.h"

using namespace corvane::board;
using corvane::json::Value;

namespace {

// A parse failure is recorded and a null value returned, because gtest's ASSERT macros cannot be
// used in a function that returns a value.
Value json(std::string_view text) {
    auto v = corvane::json::parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v ? *v : Value();
}

TimePoint at(long long ms) { return TimePoint(std::chrono::milliseconds(ms)); }

// A board with three phases, two darvs (the second hidden) and the items a test names.
Board boardWith(std::string_view items) {
    // The phases run from p0 to p3. The title is left out so that its default can be tested, and
    // t2 is off, locked and half opaque so that one darv serves the visibility, editing and
    // opacity tests.
    std::string text = R"({"v":2,"id":"b","created":"","modified":"","basemap":{"kind":"training-area"},
      "darvs":[{"id":"t1","name":"A","on":true},{"id":"t2","name":"B","on":false,"locked":true,"opacity":0.5}],
      "active":"t1","phases":[{"id":"p0"},{"id":"p1"},{"id":"p2"},{"id":"p3"}],"items":)";
    // The argument must be a complete JSON array, brackets included, since it is spliced in just
    // before the closing brace.
    text += items;
    text += "}";
    auto r = tryParseBoard(std::string_view(text));
    EXPECT_TRUE(r.ok()) << (r.error ? r.error->message() : "");
    // After a failed parse the test goes on with an empty board, so later failures in the same
    // test may only follow from this one.
    return r.ok() ? *r.board : Board();
}

// The view is a temporary, so the reference has to point into data the board holds. Keep the board
// alive for as long as the item is used.
const Value& item(const Board& b, std::size_t i) { return BoardView(b).items()[i]; }

}  // namespace

// The -1 case needs rounding down to the previous day and second; cutting towards zero would leave
// a negative millisecond part. 2000 is a leap year because it divides by 400, while 2200 is not
// one.
TEST(Timestamp, WritesIsoTextWithMilliseconds) {
    struct Case {
        long long ms;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1780300800000LL, "2026-06-01T08:00:00.000Z"},
        {1780300800123LL, "2026-06-01T08:00:00.123Z"},
        {951782400000LL, "2000-02-29T00:00:00.000Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
        {7258118400000LL, "2200-01-01T00:00:00.000Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatTimestamp(at(c.ms)), c.text) << c.ms;
    // Sub-millisecond parts are cut, not rounded.
    EXPECT_EQ(formatTimestamp(at(5) + std::chrono::microseconds(999)), "1970-01-01T00:00:00.005Z");
    // A text given as the time passes through unchanged, even if it is no timestamp.
    EXPECT_EQ(timestampOf(std::string("not checked")), "not checked");
}

TEST(NewId, PrefixAndTenBase36Characters) {
    const std::regex form("b[0-9a-z]{10}");
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(std::regex_match(newId("b"), form));
    // The default prefix is one letter, which with ten digits makes 11 characters.
    EXPECT_EQ(newId().size(), 11u);
    EXPECT_EQ(newId().front(), 'i');
    // 0.5 is "i" in base 36: one digit per fraction, so ten fractions are drawn.
    int calls = 0;
    // Each digit is the fraction times 36, cut to a whole number: 0.5 gives 18, and after 0-9 the
    // letter with value 18 is i.
    EXPECT_EQ(newId("t",
                    [&] {
                        ++calls;
                        return 0.5;
                    }),
              "tiiiiiiiiii");
    EXPECT_EQ(calls, 10);
    // Sources that give nothing usable still end.
    EXPECT_EQ(newId("p", [] { return 0.0; }), "p0000000000");
    // NaN and values outside 0 to 1 must end as the digit 0 rather than index past the digits.
    EXPECT_EQ(newId("p", [] { return std::nan(""); }), "p0000000000");
    EXPECT_EQ(newId("p", [] { return 7.0; }), "p0000000000");
}

TEST(NewBoard, DefaultsInFieldOrder) {
    NewBoardOptions o;
    o.now = at(1780300800000LL);
    o.id = "b1";
    const Board b = newBoard(o);
    // Comparing the whole text pins the field order as well as the defaults. Darv ids count from 1
    // and phase ids from 0, and the first darv is the active one.
    EXPECT_EQ(serialiseBoard(b, 0),
              R"({"v":2,"id":"b1","title":"Untitled board","sub":"","created":"2026-06-01T08:00:00.000Z",)"
              R"("modified":"2026-06-01T08:00:00.000Z","basemap":{"kind":"training-area"},"darvs":[)"
              R"({"id":"t1","name":"Own forces","on":true},{"id":"t2","name":"Enemy","on":true},)"
              R"({"id":"t3","name":"Control measures","on":true},{"id":"t4","name":"Chinagraph","on":true}],)"
              R"("active":"t1","phases":[{"id":"p0","name":"Phase 0","note":""}],"items":[]})");
    EXPECT_EQ(BoardView(newBoard()).id().size(), 11u);
}

TEST(NewBoard, Options) {
    NewBoardOptions o;
    o.now = std::string("2026-01-02T03:04:05.006Z");
    o.title = "Exercise";
    o.sub = "Sub";
    // An empty list counts as not given, so the four default darvs are expected below.
    o.darvs = {};
    o.phases = {"A", "B"};
    o.basemap = json(R"({"style":"streets","kind":"world"})");
    const BoardView v(newBoard(o));
    EXPECT_EQ(v.title(), "Exercise");
    EXPECT_EQ(v.created(), "2026-01-02T03:04:05.006Z");
    EXPECT_EQ(v.darvs().size(), 4u);
    ASSERT_EQ(v.phases().size(), 2u);
    EXPECT_EQ(PhaseView(v.phases()[1]).id(), "p1");
    EXPECT_EQ(PhaseView(v.phases()[1]).name(), "B");
    // The basemap is put in record order.
    EXPECT_EQ(corvane::json::write(v.basemap().value()), R"({"kind":"world","style":"streets"})");
    // A basemap that would not read back is replaced by the training area; an empty id by a new one.
    o.basemap = json(R"({"kind":""})");
    // The options are reused, so the title, sub, time and phases set above still apply to the
    // second board.
    o.id = "";
    o.darvs = {"Only"};
    const BoardView w(newBoard(o));
    EXPECT_EQ(w.basemap().kind(), "training-area");
    EXPECT_EQ(w.id().size(), 11u);
    ASSERT_EQ(w.darvs().size(), 1u);
    EXPECT_EQ(DarvView(w.darvs()[0]).name(), "Only");
}

TEST(Board, KindTestsAndLookUps) {
    // Two items share the id u and differ in sidc, which shows which one a look-up returns. The
    // circle is a kind the program does not draw, yet the reader keeps it, so the indexes below
    // count it.
    const Board b = boardWith(R"([{"id":"u","kind":"unit","darv":"t1","sidc":"1","pos":{}},
        {"id":"g","kind":"graphic","darv":"t1","type":"boundary","pts":[]},
        {"id":"k","kind":"ink","darv":"t1","pts":[]},
        {"id":"l","kind":"label","darv":"t1","text":"","at":[0,0]},
        {"id":"c","kind":"circle"},
        {"id":"u","kind":"unit","darv":"t2","sidc":"2","pos":{}}])");
    const auto& items = BoardView(b).items();
    EXPECT_TRUE(isUnit(items[0]) && isGraphic(items[1]) && isInk(items[2]) && isLabel(items[3]));
    // Units are not phased because their positions by phase decide where and when they appear; the
    // other drawn kinds use from and until.
    EXPECT_FALSE(isPhased(items[0]));
    EXPECT_TRUE(isPhased(items[1]) && isPhased(items[2]) && isPhased(items[3]));
    EXPECT_FALSE(isDrawnKind(items[4]));
    EXPECT_TRUE(isImageBasemap(json(R"({"kind":"image"})")));
    // Duplicate ids: the first match.
    EXPECT_EQ(UnitView(*findItem(b, "u")).sidc(), "1");
    // Look-ups by id report a miss as a null pointer, phaseIndex as -1.
    EXPECT_EQ(findItem(b, "nope"), nullptr);
    EXPECT_EQ(DarvView(*findDarv(b, "t2")).name(), "B");
    EXPECT_EQ(phaseIndex(b, "p2"), 2);
    EXPECT_EQ(phaseIndex(b, "p9"), -1);
    EXPECT_NE(findPhase(b, "p3"), nullptr);
}

TEST(Board, ResolvePosition) {
    const Board b = boardWith(R"([
        {"id":"a","kind":"unit","darv":"t1","sidc":"1","pos":{"p1":[1,2]}},
        {"id":"b","kind":"unit","darv":"t1","sidc":"1","pos":{"p0":[1,1],"p2":null,"p3":[3,3]}},
        {"id":"c","kind":"unit","darv":"t1","sidc":"1","pos":{"gone":[1,1]}}])");
    using P = std::optional<Position>;
    // A unit takes the entry of the phase or else of the nearest earlier phase that has one. Unit
    // 0 has only p1, so p0 gives nothing and p3 still gives [1,2]. For unit 1 the null at p2 takes
    // it off the map instead of falling back to p0. Unit 2 has only a key that names no phase, so
    // it is never placed.
    struct Case {
        std::size_t unit;
        const char* phase;
        P expected;
    } cases[] = {
        {0, "p0", std::nullopt},   {0, "p1", Position{1, 2}},    {0, "p3", Position{1, 2}}, {1, "p0", Position{1, 1}},
        {1, "p1", Position{1, 1}}, {1, "p2", std::nullopt},      {1, "p3", Position{3, 3}}, {2, "p0", std::nullopt},
        {2, "p3", std::nullopt},   {0, "nowhere", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(resolvePosition(b, item(b, c.unit), c.phase), c.expected) << c.unit << " " << c.phase;
}

TEST(Board, VisibilityInPhase) {
    const Board b = boardWith(R"([
        {"id":"g1","kind":"graphic","darv":"t1","type":"x","pts":[],"from":"p1","until":"p1"},
        {"id":"g2","kind":"graphic","darv":"t1","type":"x","pts":[],"from":"deleted"},
        {"id":"g3","kind":"ink","darv":"t1","pts":[],"from":"p2"},
        {"id":"g4","kind":"label","darv":"t1","text":"","at":[0,0],"until":"p1"},
        {"id":"h","kind":"graphic","darv":"t2","type":"x","pts":[],"from":"p1"},
        {"id":"u","kind":"unit","darv":"t2","sidc":"1","pos":{"p1":[0,0]}},
        {"id":"n","kind":"graphic","darv":"missing","type":"x","pts":[]},
        {"id":"c","kind":"circle","darv":"t1"}])");
    // Expected visibility in p0..p3, then the same with ignoreDarvs.
    struct Case {
        std::size_t item;
        const char* visible;
        const char* ignoringDarvs;
    } cases[] = {
        {0, "0100", "0100"}, {1, "1111", "1111"}, {2, "0011", "0011"}, {3, "1100", "1100"},
        {4, "0000", "0111"}, {5, "0000", "0111"}, {6, "0000", "1111"}, {7, "0000", "0000"},
    };
    const char* phases[] = {"p0", "p1", "p2", "p3"};
    for (const auto& c : cases)
        for (int p = 0; p < 4; ++p) {
            EXPECT_EQ(isVisibleInPhase(b, item(b, c.item), phases[p]), c.visible[p] == '1') << c.item << " " << phases[p];
            EXPECT_EQ(isVisibleInPhase(b, item(b, c.item), phases[p], {true}), c.ignoringDarvs[p] == '1')
                << c.item << " " << phases[p] << " ignoring darvs";
        }
    // This item has no effective limit, yet an unknown phase shows nothing.
    EXPECT_FALSE(isVisibleInPhase(b, item(b, 1), "p9"));
}

TEST(Board, PhaseMovementAndEase) {
    const Board b = boardWith(R"([{"id":"u","kind":"unit","darv":"t1","sidc":"1",
        "pos":{"p0":[1,1],"p1":[2,2],"p3":null}}])");
    const Value& u = item(b, 0);
    EXPECT_FALSE(phaseMovement(b, u, "p0"));  // the first phase has no move into it
    auto m = phaseMovement(b, u, "p1");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->from, (Position{1, 1}));
    EXPECT_EQ(m->to, (Position{2, 2}));
    // p2 has no entry of its own, so both ends resolve to the [2,2] of p1. A caller must compare
    // from and to if it wants real moves only.
    ASSERT_TRUE(phaseMovement(b, u, "p2"));  // stayed put: from and to the same
    EXPECT_EQ(phaseMovement(b, u, "p2")->from, phaseMovement(b, u, "p2")->to);
    EXPECT_FALSE(phaseMovement(b, u, "p3"));  // left the map
    EXPECT_FALSE(phaseMovement(b, u, "nowhere"));
    // The first half is 4t³, so 0.25 gives 4 × 0.015625 = 0.0625. The second half mirrors it: 0.75
    // gives 1 - 0.0625 = 0.9375.
    EXPECT_DOUBLE_EQ(easeInOutCubic(0.25), 0.0625);
    EXPECT_DOUBLE_EQ(easeInOutCubic(0.5), 0.5);
    EXPECT_DOUBLE_EQ(easeInOutCubic(0.75), 0.9375);
}

TEST(Board, EditableTest) {
    const Board b = boardWith(R"([
        {"id":"a","kind":"graphic","darv":"t1","type":"x","pts":[]},
        {"id":"b","kind":"graphic","darv":"t1","type":"x","pts":[],"locked":true},
        {"id":"c","kind":"graphic","darv":"t2","type":"x","pts":[]},
        {"id":"d","kind":"graphic","darv":"missing","type":"x","pts":[]},
        {"id":"e","kind":"graphic","darv":"t1","type":"x","pts":[],"locked":"yes"}])");
    // b is locked itself, and c lies in t2, which is locked. A missing darv does not block
    // editing, and "yes" does not count as a lock because it is not the boolean true.
    const bool expected[] = {true, false, false, true, true};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(isEditable(b, item(b, i)), expected[i]) << i;
}

TEST(Patch, StripUndefinedAndMerge) {
    Patch p;
    // remove stores a marker in the patch, which mergePatch needs in order to delete the field.
    // stripUndefined drops the marker, so width is absent from the first text.
    p.set("colour", Value("#fff")).remove("width").set("dash", Value(corvane::json::Array{Value(2)}));
    EXPECT_EQ(corvane::json::write(stripUndefined(p)), R"({"colour":"#fff","dash":[2]})");

    const Value style = json(R"({"width":3,"colour":"#000","fill":"red"})");
    const Value merged = mergePatch(style, p);
    // Set in place, removed, and a new field after the existing ones.
    EXPECT_EQ(corvane::json::write(merged), R"({"colour":"#fff","fill":"red","dash":[2]})");
    // Removing what is absent and setting the very same value change nothing: the same record.
    Patch none;
    // The value is taken from the style itself, so it is the identical one and the merge can
    // return the original record. The text "red" built anew below is equal but not identical, and
    // so makes a new record.
    none.remove("missing").set("fill", style.get("fill"));
    EXPECT_TRUE(mergePatch(style, none).sameAs(style));
    EXPECT_FALSE(mergePatch(style, Patch{{"fill", Value("red")}}).sameAs(style));  // equal, but new
}

TEST(Board, DrawingOrderAndOpacity) {
    const Board b = boardWith(R"([
        {"id":"0","kind":"unit","darv":"t1","sidc":"1","pos":{}},
        {"id":"1","kind":"label","darv":"t2","text":"","at":[0,0]},
        {"id":"2","kind":"graphic","darv":"t2","type":"objective","pts":[]},
        {"id":"3","kind":"ink","darv":"t1","pts":[]},
        {"id":"4","kind":"graphic","darv":"t2","type":"boundary","pts":[]},
        {"id":"5","kind":"graphic","darv":"t1","type":"boundary","pts":[]},
        {"id":"6","kind":"circle","darv":"t1"},
        {"id":"7","kind":"graphic","darv":"gone","type":"boundary","pts":[]},
        {"id":"8","kind":"graphic","darv":"t1","type":"point","pts":[]},
        {"id":"9","kind":"unit","darv":"t1","sidc":"1","pos":{}}])");
    // Layers come first: the objective lies under the other graphics, then ink, labels and units.
    // Within a layer the darv order decides before the item order, so 5 and 8 in t1 precede 4 in
    // t2. The circle and the item with a missing darv are left out, but items of the hidden t2
    // stay: visibility is a separate question.
    EXPECT_EQ(drawingOrder(b), (std::vector<std::size_t>{2, 5, 8, 4, 3, 1, 0, 9}));
    GraphicLayerHook hook = [](const Value& g) -> std::optional<int> {
        if (g.get("type").asString() == "point") return 44;
        return std::nullopt;
    };
    // The hook lifts the point to layer 44, between labels and units. Returning nothing leaves the
    // other graphics on their usual layer.
    EXPECT_EQ(drawingOrder(b, hook), (std::vector<std::size_t>{2, 5, 4, 3, 1, 8, 0, 9}));
    EXPECT_EQ(markLayer(item(b, 8), hook), 44);

    EXPECT_DOUBLE_EQ(drawnOpacity(b, item(b, 0)), 1);
    EXPECT_DOUBLE_EQ(drawnOpacity(b, item(b, 1)), 0.5);
    // The extra factor multiplies the opacity of the darv, 0.5 × 0.5 = 0.25, and the calls below
    // show the result held within 0 to 1. A missing darv counts as fully opaque.
    EXPECT_DOUBLE_EQ(drawnOpacity(b, item(b, 1), 0.5), 0.25);
    EXPECT_DOUBLE_EQ(drawnOpacity(b, item(b, 0), 3), 1);
    EXPECT_DOUBLE_EQ(drawnOpacity(b, item(b, 0), -1), 0);
    EXPECT_DOUBLE_EQ(drawnOpacity(b, item(b, 7)), 1);
}

TEST(Board, ViewsReadDefaults) {
    const Board b = boardWith(R"([
        {"id":"k","kind":"ink","darv":"t1","pts":[[1,2],[3,4]],"pressure":[0.5]},
        {"id":"l","kind":"label","darv":"t1","text":"T","at":[5,6],"size":200}])");
    const InkView ink(item(b, 0));
    EXPECT_EQ(ink.colour(), "#c8372d");
    EXPECT_DOUBLE_EQ(ink.width(), 3.2);
    EXPECT_EQ(ink.pts().size(), 2u);
    // One pressure for two points is returned as it stands, so code that pairs the two lists must
    // check their lengths.
    EXPECT_EQ(ink.pressure(), std::vector<double>{0.5});
    const LabelView label(item(b, 1));
    EXPECT_EQ(label.colour(), "#101012");
    // The stored size of 200 is not used for drawing; the drawn size here is 12.
    EXPECT_DOUBLE_EQ(label.drawnSize(), 12);
    EXPECT_EQ(label.at(), (Position{5, 6}));
    const BoardView v(b);
    EXPECT_EQ(v.title(), "Untitled board");
    EXPECT_FALSE(v.view());
    EXPECT_FALSE(DarvView(v.darvs()[1]).on());
    EXPECT_EQ(DarvView(v.darvs()[1]).opacity(), 0.5);
}

TEST(Board, TweenPosition) {
    const Board b = boardWith(R"([{"id":"u","kind":"unit","darv":"t1","sidc":"1",
        "pos":{"p0":[0,0],"p1":[10,60],"p3":null}}])");
    const Value& u = item(b, 0);
    // Halfway lies at the Web Mercator midpoint, north of the midpoint of the degrees.
    auto mid = tweenPosition(b, u, "p0", "p1", 0.5);
    ASSERT_TRUE(mid);
    EXPECT_DOUBLE_EQ(mid->opacity, 1);
    EXPECT_NEAR(mid->at[0], 5, 1e-9);
    // The start lies on the equator, where the projected y is 0, so half of the end's y is the
    // midpoint. That is about 35.3 degrees north, well above the 30 that averaging the degrees
    // would give.
    const double y = corvane::geo::toWebMercator({10, 60})[1] / 2;
    EXPECT_NEAR(mid->at[1], corvane::geo::fromWebMercator({0, y})[1], 1e-9);
    EXPECT_GT(mid->at[1], 30.5);
    // Eased: a quarter of the way in time is 1/16 of the way on the map.
    EXPECT_NEAR(tweenPosition(b, u, "p0", "p1", 0.25)->at[0], 10.0 / 16, 1e-9);
    // t is clamped.
    EXPECT_EQ(tweenPosition(b, u, "p0", "p1", 7)->at, (Position{10, 60}));
    EXPECT_NEAR(tweenPosition(b, u, "p0", "p1", -1)->at[1], 0, 1e-9);
    // Only in the phase entered: fades in there; only in the phase left: fades out.
    const Board late = boardWith(R"([{"id":"u","kind":"unit","darv":"t1","sidc":"1","pos":{"p1":[1,1],"p2":null}}])");
    // This unit is absent in p0, placed in p1 and taken off in p2. While it fades it stays at its
    // one known position, and only the opacity follows the eased time: 0.0625 coming in and 1 -
    // 0.0625 = 0.9375 going out.
    const Value& v = item(late, 0);
    auto in = tweenPosition(late, v, "p0", "p1", 0.25);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->at, (Position{1, 1}));
    EXPECT_DOUBLE_EQ(in->opacity, 0.0625);
    auto out = tweenPosition(late, v, "p1", "p2", 0.25);
    ASSERT_TRUE(out);
    EXPECT_DOUBLE_EQ(out->opacity, 0.9375);
    // The null in p2 carries on into p3, so the unit is absent at both ends and there is nothing
    // to draw.
    EXPECT_FALSE(tweenPosition(late, v, "p2", "p3", 0.5));
    EXPECT_FALSE(tweenPosition(late, v, "p0", "nowhere", 0.5));
}
