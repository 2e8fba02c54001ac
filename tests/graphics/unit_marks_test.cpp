/*
 * Checks how a unit is drawn, hit-tested and described, using fakes whose numbers are round enough
 * to work out every expected pixel by hand. Most tests build a Fixture, take a RenderContext for
 * one phase from it, adjust that context, and pass it with the unit from the same board to
 * unitMarkKind(). What comes back is checked directly or as SVG text, while the fake symbol source
 * shows which texts the mark asked for. The context points into the fixture, so the fixture has to
 * outlive it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "board/board.h"
#include "core/json_parse.h"
#include "graphics/svg_writer.h"
#include "graphics/unit_marks.h"

using namespace corvane::graphics;
using corvane::json::Value;

namespace {

// One degree is 1000 pixels, north up, about (0, 0).
class TestProjection : public Projection {
public:
    // Latitude is negated because pixel y grows downwards; unproject must stay the exact inverse.
    // A longitude of 0.1 lands at x = 100.
    Point project(const Position& p) const override { return {p[0] * 1000, -p[1] * 1000}; }
    Position unproject(const Point& p) const override { return {p[0] / 1000, -p[1] / 1000}; }
};

// A 40 x 30 picture anchored at its foot; remembers what it was asked to draw.
class RecordingSymbols : public PointSymbolSource {
public:
    // Mutable because unitPicture is const. It holds just the latest request, so read it straight
    // after the render under test.
    mutable corvane::symbols::UnitSymbolInput last;
    SymbolPicture picture(std::string_view, std::string_view) const override { return {"<svg/>", 40, 30, 20, 30}; }
    SymbolPicture unitPicture(const corvane::symbols::UnitSymbolInput& unit) const override {
        last = unit;
        return picture(unit.sidc, unit.designation);
    }
};

// Phases p0..p3; the unit is placed in p2 and moves in p3 by `moveDegrees` of longitude.
Value board(double moveDegrees) {
    // The modifiers cover four cases: a text, a number beyond a full circle, an unlisted name and
    // a boolean. Positions exist for p2 and p3 alone, so p0 and p1 test a unit that has not yet
    // appeared.
    const std::string json = R"({"v":1,"id":"b","darvs":[{"id":"t1","name":"Own"}],"active":"t1",
      "phases":[{"id":"p0"},{"id":"p1"},{"id":"p2"},{"id":"p3"}],
      "items":[{"id":"u1","kind":"unit","darv":"t1","sidc":"10031000141211020000","designation":"2",
                "higher":"B Coy","mods":{"speed":"40 km/h","direction":400,"bogus":"x","quantity":true},
                "pos":{"p2":[0,0],"p3":[)" +
                             std::to_string(moveDegrees) + R"(,0]}}]})";
    return *corvane::json::parse(json);
}

// The result refers into the board passed in, so replacing that board makes it stale.
const Value& unitOf(const Value& b) { return b.get("items")[0]; }

// Contexts hold the addresses of these members, so a later change to the board or selection shows
// through an existing context. Copying a fixture would leave its contexts pointing at the old one.
struct Fixture {
    TestProjection projection;
    RecordingSymbols symbols;
    Value value = board(0.1);
    std::vector<std::string> selection;
    RenderContext ctx(std::string_view phase) const {
        RenderContext c;
        c.projection = &projection;
        c.symbols = &symbols;
        c.board = &value;
        c.phase = phase;
        c.selection = &selection;
        return c;
    }
};

}  // namespace

// Zooming out first drops the modifiers, then the designation and higher formation together, while
// the picture shrinks. Selection brings the texts back at 200 metres per pixel but leaves the
// scale at 0.62.
TEST(UnitMark, LevelOfDetailSetsScaleAndTexts) {
    struct Case {
        double metresPerPixel;
        bool selected;
        double scale;
        bool mods, designation;
    } cases[] = {
        {16, false, 1, true, true},    {32, false, 0.873, false, true}, {128, false, 0.62, false, false},
        {200, true, 0.62, true, true}, {0, false, 1, true, true},  // no map scale: full
    };
    for (const Case& c : cases) {
        Fixture f;
        if (c.selected) f.selection = {"u1"};
        RenderContext ctx = f.ctx("p2");
        ctx.metresPerPixel = c.metresPerPixel;
        const auto list = unitMarkKind().render(unitOf(f.value), ctx);
        ASSERT_TRUE(list) << c.metresPerPixel;
        ASSERT_EQ(list->items.size(), 1u);
        EXPECT_NEAR(list->items[0].picture.scale, c.scale, 1e-9) << c.metresPerPixel;
        EXPECT_EQ(!f.symbols.last.mods.empty(), c.mods) << c.metresPerPixel;
        EXPECT_EQ(!f.symbols.last.designation.empty(), c.designation) << c.metresPerPixel;
        EXPECT_EQ(!f.symbols.last.higher.empty(), c.designation) << c.metresPerPixel;
    }
}

TEST(UnitMark, OnlyListedModifiersWithTextOrNumberReachTheRenderer) {
    const auto in = unitSymbolInput(unitOf(board(0)));
    ASSERT_EQ(in.mods.size(), 2u);
    EXPECT_EQ(in.mods[0].first, "speed");
    EXPECT_EQ(in.mods[1].first, "direction");
    EXPECT_EQ(std::get<double>(in.mods[1].second), 400);
}

TEST(UnitMark, ShowsFromItsFirstPhaseAndTrailsOnlyAfterAMove) {
    struct Case {
        double move;  // degrees of longitude moved into p3 (1000 px each)
        const char* phase;
        bool drawn, trail;
    } cases[] = {
        {0.1, "p0", false, false}, {0.1, "p1", false, false}, {0.1, "p2", true, false},
        {0.1, "p3", true, true},   {0.02, "p3", true, false},  // 20 px: under 30 x scale
        {0.03, "p3", true, true},                              // exactly 30 px
    };
    for (const Case& c : cases) {
        Fixture f;
        // Swap the board before calling unitOf, which would otherwise refer into the old one.
        f.value = board(c.move);
        const RenderContext ctx = f.ctx(c.phase);
        EXPECT_EQ(unitMarkKind().render(unitOf(f.value), ctx).has_value(), c.drawn) << c.phase << " " << c.move;
        const auto extras = unitMarkKind().extras(unitOf(f.value), ctx);
        EXPECT_EQ(!extras.empty(), c.trail) << c.phase << " " << c.move;
        if (!extras.empty()) {
            EXPECT_EQ(extras[0].name, "trail");
            EXPECT_EQ(extras[0].z, 45);
            EXPECT_EQ(extras[0].opacity, 0.75);
        }
    }
}

TEST(UnitMark, TrailIsHiddenWhileAnimatingAndScalesItsThreshold) {
    Fixture f;
    RenderContext ctx = f.ctx("p3");
    ctx.leavingPhase = "p2";
    ctx.transition = 0.5;
    EXPECT_TRUE(unitMarkKind().extras(unitOf(f.value), ctx).empty());
    // Half-way along the move, with the tween's own opacity.
    const auto list = unitMarkKind().render(unitOf(f.value), ctx);
    ASSERT_TRUE(list);
    // The whole move is 0.1 degrees, or 100 px, so a transition of 0.5 puts the picture at x = 50.
    EXPECT_NEAR(list->items[0].picture.x, 50, 0.1);

    // At scale 0.6 the threshold is 18 px: a 20 px move shows.
    EXPECT_FALSE(unitTrail({0, 0}, {20, 0}, 1));
    const auto trail = unitTrail({0, 0}, {20, 0}, 0.6);
    ASSERT_TRUE(trail);
    ASSERT_EQ(trail->items.size(), 3u);  // ring, dots, arrowhead
    EXPECT_EQ(trail->items[1].style.dash, (std::vector<double>{0.1, 5}));
    // The arrow's tip stops 18 px short of the end; its wings sit 9 px further back, 6 px out.
    const auto& head = trail->items[2].path.segs;
    // Point 1 is the tip at 20 - 18 = 2, and the wings lie at 2 - 9 = -7, behind the start. The
    // absolute value lets either wing come first.
    ASSERT_EQ(head.size(), 3u);
    EXPECT_NEAR(head[1].p[0], 2, 1e-9);
    EXPECT_NEAR(head[0].p[0], -7, 1e-9);
    EXPECT_NEAR(std::abs(head[0].p[1]), 6, 1e-9);
}

TEST(UnitMark, BoxHitAndHighlightFollowTheAnchor) {
    Fixture f;
    const RenderContext ctx = f.ctx("p2");
    const Value& u = unitOf(f.value);
    // Picture 40 x 30 anchored at (20, 30) on (0, 0): box [-20, -30, 40, 30], centre (0, -15).
    EXPECT_NEAR(*unitMarkKind().hitTest(u, {0, -15}, 6, ctx), 0, 1e-9);
    // Half of the tolerance 6 widens the box by 3 px, moving its right edge from 20 to 23. The
    // same margin puts the bottom edge at 3, so y = 4 misses.
    EXPECT_TRUE(unitMarkKind().hitTest(u, {22.9, -15}, 6, ctx));  // inside the half tolerance
    EXPECT_FALSE(unitMarkKind().hitTest(u, {23.1, -15}, 6, ctx));
    EXPECT_FALSE(unitMarkKind().hitTest(u, {0, 4}, 6, ctx));
    const std::string svg = svgElements(unitMarkKind().highlight(u, ctx));
    EXPECT_NE(svg.find("#2f62d9"), std::string::npos) << svg;
    const std::string drawn = svgElements(*unitMarkKind().render(u, ctx));
    // SVG applies the rightmost transform first: the anchor moves to the origin, then the picture
    // is scaled, then placed. Scaling before the anchor shift would make the foot drift off the
    // position.
    EXPECT_NE(drawn.find("translate(0 0) scale(1) translate(-20 -30)"), std::string::npos) << drawn;
}

TEST(UnitMark, DescribeAndAnchor) {
    Fixture f;
    const Value& u = unitOf(f.value);
    UnitMarkKind kind;
    // Set on a local kind, not on the one from unitMarkKind() that the other tests use.
    kind.setTitleFunction([](std::string_view) { return std::string("Friendly infantry platoon"); });
    const Description d = kind.describe(u, "Own");
    EXPECT_EQ(d.title, "2 \u00b7 Friendly infantry platoon");
    EXPECT_EQ(d.detail, "B Coy");
    // With no designation the separating dot must go too. The unit itself stays unchanged for the
    // checks below.
    EXPECT_EQ(kind.describe(u.with("designation", Value("")), "").title, "Friendly infantry platoon");
    // Before its first phase the anchor is its first position; in p3 where it moved to.
    EXPECT_EQ(*kind.anchorInPhase(u, f.value, "p0"), (Position{0, 0}));
    EXPECT_EQ(*kind.anchorInPhase(u, f.value, "p3"), (Position{0.1, 0}));
}

TEST(UnitMark, WithoutAPictureSourceDrawsThePlaceholder) {
    Fixture f;
    RenderContext ctx = f.ctx("p2");
    ctx.symbols = nullptr;
    const auto list = unitMarkKind().render(unitOf(f.value), ctx);
    ASSERT_TRUE(list);
    // The fake's picture is 40 wide, so 45 shows that the placeholder was drawn instead.
    EXPECT_EQ(list->items[0].picture.width, 45);
    EXPECT_NE(list->items[0].picture.svg.find("#e8e8eb"), std::string::npos);
}
