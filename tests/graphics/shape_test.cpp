/*
 * Checks the geometry behind the graphics before any styling: buildShape takes a type, a name,
 * view points and a size unit k, and returns paths and labels. The shape tests compare those with
 * worked coordinates and bound their number for huge input. graphicGeometry is then checked for
 * the same families in longitude and latitude. The range ring tests cover the property keys r1, r2
 * and so on, from reading radii through handles, dragging and removal to sectors and saved
 * presets. View y grows downwards, so "above" a line means a smaller y.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/geo_output.h"
#include "graphics/range_rings.h"
#include "graphics/shape.h"
#include "graphics/vec.h"

using namespace corvane::graphics;
using corvane::json::Value;

namespace {
// A type that does not build is reported under its name and yields an empty Shape, so tests that
// index into the result rely on the build succeeding.
Shape build(const char* type, std::vector<Point> pts, double k = 1, const char* name = "") {
    auto s = buildShape(type, name, pts, k);
    EXPECT_TRUE(s) << type;
    return s.value_or(Shape{});
}
// Adding the bool counts 1 for each firm path; firm marks the decorations, as opposed to a base
// line.
std::size_t firmCount(const Shape& s) {
    std::size_t n = 0;
    for (const auto& p : s.paths) n += p.firm;
    return n;
}
}  // namespace

TEST(Shape, EveryFamilyDrawsFromItsCompletedClicks) {
    for (const CatalogueEntry& e : catalogue()) {
        // Types without a shape name have nothing for buildShape to draw.
        if (e.shape.empty()) continue;
        std::vector<Point> clicks{{0, 0}, {200, -20}, {220, 120}, {10, 130}};
        // Areas get four points; other rules get their own click count, but at least two.
        clicks.resize(static_cast<std::size_t>(std::max(e.ruleInfo().clicks, e.rule == Rule::Area ? 4 : 2)));
        // completePoints supplies the points that the rule derives from the clicks, so the builder
        // sees a full set.
        auto s = buildShape(e.type, "ALPHA", completePoints(e, clicks), 1);
        ASSERT_TRUE(s) << e.type;
        EXPECT_FALSE(s->paths.empty()) << e.type;
        for (const auto& p : s->paths)
            for (const Point& q : p.d) ASSERT_TRUE(std::isfinite(q[0]) && std::isfinite(q[1])) << e.type;
    }
    EXPECT_FALSE(buildShape("task-block", "", {{0, 0}}, 1));
    // Unlike the block above, which lacks a point, a checkpoint has its one point and still builds
    // no shape.
    EXPECT_FALSE(buildShape("checkpoint", "", {{0, 0}}, 1));
}

TEST(Shape, LineDecorations) {
    const std::vector<Point> ltr{{0, 0}, {200, 0}};
    const Shape wire = build("wire", ltr);
    EXPECT_EQ(firmCount(wire), wire.paths.size()) << "wire is crosses only, no base line";
    EXPECT_TRUE(wire.labels.empty());

    const Shape single = build("single-concertina", ltr);
    // Path 0 is the base line and is not firm; the loops start at index 1.
    EXPECT_FALSE(single.paths[0].firm);
    for (std::size_t i = 1; i < single.paths.size(); ++i)
        for (const Point& q : single.paths[i].d) EXPECT_LT(q[1], 0.01) << "loops sit on the upper side";
    const Shape triple = build("triple-concertina", ltr);
    EXPECT_NEAR(triple.paths[1].d[0][1], -8, 1e-9);

    // Bumps face the side above a left-to-right line, so drawn right to left they face down.
    const Shape flotLtr = build("flot", ltr), flotRtl = build("flot", {{200, 0}, {0, 0}});
    // Starting from 0, the y of the line itself, each extreme moves only if the bumps reach that
    // side.
    double minY = 0, maxY = 0;
    for (const Point& q : flotLtr.paths[0].d) minY = std::min(minY, q[1]);
    for (const Point& q : flotRtl.paths[0].d) maxY = std::max(maxY, q[1]);
    EXPECT_LT(minY, -5);
    EXPECT_GT(maxY, 5);

    // A line shorter than one tooth spacing still gets one tooth.
    EXPECT_EQ(build("obstacle-line", {{0, 0}, {5, 0}}).paths.size(), 2u);
}

TEST(Shape, LabelsAlongLines) {
    const Shape pl = build("phase-line", {{0, 0}, {100, 0}}, 1, "RED");
    ASSERT_EQ(pl.labels.size(), 2u);
    EXPECT_EQ(pl.labels[0].text, "PL RED");
    // The label sits 16 beyond the start of the line, on its extension, at k = 1.
    EXPECT_EQ(pl.labels[0].at, (Point{-16, 0}));
    const Shape feba = build("feba", {{0, 0}, {300, 0}});
    ASSERT_EQ(feba.labels.size(), 2u);
    // An inset of 14 plus 3.6 for each of four characters puts the centre at 28.4, so longer text
    // moves further in.
    EXPECT_NEAR(feba.labels[0].at[0], 14 + 3.6 * 4, 1e-9);
    EXPECT_NEAR(feba.labels[0].at[1], -10, 1e-9);
    // Drawn right to left on purpose: the text must still read upright, with rotation 0 instead of
    // 180, and stay above the line.
    const Shape msr = build("main-supply-route", {{100, 0}, {0, 0}}, 1, "AVON");
    ASSERT_EQ(msr.labels.size(), 1u);
    EXPECT_EQ(*msr.labels[0].rot, 0);
    EXPECT_NEAR(msr.labels[0].at[1], -10, 1e-9);
}

TEST(Shape, BarAxisAndAreaConstructions) {
    // A bar of two points takes half its length as depth on the perp side.
    const Shape block = build("task-block", {{0, 0}, {100, 0}});
    // The bar is 100 long, so the stem ends at a depth of 50, towards larger y for a left-to-right
    // bar.
    EXPECT_NEAR(block.paths[1].d[1][1], 50, 1e-9);

    // Width point in front of the tip: minimum head; on the line: half-width 2k.
    const Shape axis = build("axis-supporting", {{0, 0}, {100, 0}, {120, 0}}, 2);
    const auto& d = axis.paths[0].d;
    double cornerY = 0;
    for (const Point& q : d) cornerY = std::max(cornerY, q[1]);
    // With k = 2 the smallest half-width, 2k, is 4, and no point of the outline lies further out.
    EXPECT_NEAR(cornerY, 4, 1e-9);
    // The head must begin 8 behind the tip, at x = 92. The outline is searched because the test
    // does not depend on where that point stands in it.
    bool headAt = false;
    for (const Point& q : d) headAt = headAt || std::fabs(q[0] - (100 - std::min(8.0, 8.0))) < 1e-9;
    EXPECT_TRUE(headAt);

    // An objective of three points is a smooth closed curve; an area without smooth keeps its sides.
    EXPECT_EQ(build("objective", {{0, 0}, {100, 0}, {50, 80}}).paths[0].d.size(), 24u);
    EXPECT_EQ(build("area-of-operations", {{0, 0}, {100, 0}, {50, 80}}).paths[0].d.size(), 3u);

    // M labels: eight points give four round the outline, five give one per side.
    std::vector<Point> eight, five;
    // Steps of 0.785 and 1.2566 radians are close to an eighth and a fifth of a turn, giving
    // regular polygons of radius 100.
    for (int i = 0; i < 8; ++i) eight.push_back({100 * std::cos(i * 0.785), 100 * std::sin(i * 0.785)});
    for (int i = 0; i < 5; ++i) five.push_back({100 * std::cos(i * 1.2566), 100 * std::sin(i * 1.2566)});
    EXPECT_EQ(build("mined-area", eight).labels.size(), 4u);
    EXPECT_EQ(build("mined-area", five).labels.size(), 5u);

    // FFA over ALPHA, 15k apart about the centroid.
    const Shape ffa = build("free-fire-area", {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 2, "ALPHA");
    ASSERT_EQ(ffa.labels.size(), 2u);
    EXPECT_EQ(ffa.labels[0].text, "FFA");
    // The centroid is at y = 50 and 15k is 30 at k = 2, so each label stands 15 from it.
    EXPECT_NEAR(ffa.labels[0].at[1], 50 - 15, 1e-9);
    EXPECT_NEAR(ffa.labels[1].at[1], 50 + 15, 1e-9);
}

TEST(Shape, CapsHoldForHugeGraphicsAtCloseZoom) {
    // A long thin sliver many kilometres across at a tiny size unit: every pattern stays bounded.
    const std::vector<Point> sliver{{0, 0}, {4e6, 1}, {4e6, 4e6}, {3.9e6, 4e6}};
    for (const char* type : {"mined-area", "no-fire-area", "obstacle-restricted-zone", "fortified-area", "strong-point"}) {
        const Shape s = build(type, sliver, 0.8);
        // Patterns spaced by k alone would grow with the 4e6 extent, so the count needs a fixed
        // ceiling.
        EXPECT_LT(s.paths.size(), 21000u) << type;
    }
    // The ceiling is 300 x 9, or 2700 points, in the single path that carries the bumps.
    EXPECT_LE(build("flot", {{0, 0}, {1e7, 0}}, 0.8).paths[0].d.size(), 300u * 9);
    EXPECT_LE(build("wire", {{0, 0}, {1e7, 0}}, 0.8).paths.size(), 800u);
    EXPECT_LE(shapes::hatchLines({{0, 0}, {1e7, 0}, {1e7, 1e7}}, 0.5).size(), 600u * 2);
}

TEST(GeoOutput, MapsFamiliesToPositionsAndPointsToCodes) {
    const std::vector<Position> pts{{-1.8, 51.2}, {-1.7, 51.2}};
    auto g = graphicGeometry("phase-line", "RED", pts, Value::object({{"side", "hostile"}}));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->side, "hostile");
    EXPECT_NEAR(g->paths[0].d[1][0], -1.7, 1e-9);
    EXPECT_NEAR(g->paths[0].d[1][1], 51.2, 1e-9);
    auto point = graphicGeometry("checkpoint", "", {{0, 0}}, Value());
    ASSERT_TRUE(point);
    // A point type has no paths to draw; the symbol code stands in for them.
    EXPECT_TRUE(point->paths.empty());
    EXPECT_EQ(point->sidc, "10032500001303000000");
    EXPECT_FALSE(graphicGeometry("not-a-type", "", pts, Value()));
    EXPECT_TRUE(graphicGeometry("area-target", "", {{0, 0}, {0.01, 0}, {0, 0.01}}, Value())->solid);
}

TEST(RangeRings, RingsAndLabels) {
    // The zero radius of r2 is skipped, and the rings after it are still read.
    const Value props = Value::object({{"r1", 300}, {"r2", 0}, {"r3", 600}});
    EXPECT_EQ(ringRadii(props), (std::vector<double>{300, 600}));
    const GeoGeometry g = ringGeometry({10, 50}, ringRadii(props), "ALPHA");
    ASSERT_EQ(g.paths.size(), 2u);
    EXPECT_EQ(g.paths[0].d.size(), 96u);
    EXPECT_EQ(g.labels[0].text, "ALPHA 300 m");
    EXPECT_EQ(g.labels[1].text, "ALPHA 600 m");
    EXPECT_NEAR(g.labels[0].at[0], 10, 1e-9);
    // Each label sits due north of the centre: same longitude, greater latitude.
    EXPECT_GT(g.labels[0].at[1], 50);
    // Without a name the label has no leading space, and 1500 m is written in kilometres with two
    // decimals.
    EXPECT_EQ(ringGeometry({0, 0}, {1500}, "").labels[0].text, "1.50 km");

    // A ring across the antimeridian stays one piece: no jump of nearly 360° between points.
    const GeoGeometry wrap = ringGeometry({179.99, 0}, {5000}, "");
    const auto& d = wrap.paths[0].d;
    for (std::size_t i = 1; i < d.size(); ++i) EXPECT_LT(std::fabs(d[i][0] - d[i - 1][0]), 1) << i;
}

TEST(RangeRings, RingHandlesKeepAtLeastOneRing) {
    const Value three = Value::object({{"r1", 100}, {"r2", 200}, {"r3", 300}});
    auto handles = ringHandles({0, 0}, three);
    // Three ring handles plus a small one, with index 4, that offers a further ring.
    ASSERT_EQ(handles.size(), 4u);
    EXPECT_TRUE(handles[3].midpoint);
    EXPECT_EQ(handles[3].index, 4);
    auto grown = ringDrag({0, 0}, three, 4, {0.01, 0});
    ASSERT_TRUE(grown);
    // Dragging index 4 creates r4 from the distance to the centre: 0.01 degrees along the equator
    // is about 1113 m.
    EXPECT_NEAR(*grown->get("r4").number(), 1113, 1);
    EXPECT_EQ(ringHandles({0, 0}, *grown).size(), 4u) << "four rings: no small handle";

    EXPECT_FALSE(ringRemove(Value::object({{"r1", 500}}), 1)) << "the only ring stays";
    // A key beyond the counted range does not count as a ring left behind.
    EXPECT_FALSE(ringRemove(Value::object({{"r1", 3e7}, {"r2", 500}}), 2));
    EXPECT_TRUE(ringRemove(three, 2));
    // Dragged to the antipode a ring stays countable.
    auto far = ringDrag({0, 0}, Value::object({{"r1", 500}}), 1, {180, 0});
    EXPECT_EQ(ringRadii(*far).size(), 1u);
}

TEST(RangeRings, Arcs) {
    const Position w{0, 0};
    // A point 1000 m from the centre on the given bearing, to serve as a sector limit.
    auto limit = [&](double bearing) { return corvane::geo::destination(w, bearing, 1000); };
    auto s = readSector({w, limit(350), limit(10)}, Value());
    ASSERT_TRUE(s);
    // The width is measured clockwise from the first limit, so 350 to 10 passes north and gives
    // 20, not 340.
    EXPECT_NEAR(s->width, 20, 1e-6);
    // Equal limits mean a full circle, not an empty sector.
    EXPECT_EQ(readSector({w, limit(45), limit(45)}, Value())->width, 360);
    // An inner radius that reaches the outer one, here 1000 of 1000, is reset to 0.
    EXPECT_EQ(readSector({w, limit(0), limit(90)}, Value::object({{"min", 1000}}))->min, 0);
    const GeoGeometry pie = sectorGeometry(*readSector({w, limit(0), limit(90)}, Value::object({{"min", 2000}})), "");
    // With that reset the outline starts at the centre, as a pie does, instead of on an inner arc.
    EXPECT_EQ(pie.paths[0].d[0], w);
    EXPECT_EQ(limitText(90), "090\u00b0 1600 mils");
    EXPECT_EQ(limitRotation(90), 0);
    // Rounding gives 360 degrees and 6400 mils, and both must wrap to zero.
    EXPECT_EQ(limitText(359.99), "000\u00b0 0000 mils");
}

TEST(RangeRings, Presets) {
    // A bare number is in metres, and the result is sorted upwards.
    EXPECT_EQ(parseRadiiText("1.5km, 800 m, 300"), (std::vector<double>{300, 800, 1500}));
    // Sorting comes before the cut to four, so the largest radius is dropped, not the last one
    // typed.
    EXPECT_EQ(parseRadiiText("5, 4, 3, 2, 1"), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(rangePresets(std::string("not json")), defaultRangePresets());
    EXPECT_EQ(rangePresets(std::nullopt).size(), 3u);
    const auto read = rangePresets(std::string(R"([{"name":"Mortar","radii":[5000,-1,300]},{"name":1},{"x":2}])"));
    // Presets without a usable name and radii are left out, and the good one loses its negative
    // radius.
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].radii, (std::vector<double>{300, 5000}));
    EXPECT_EQ(rangePresets(saveRangePresets(defaultRangePresets())), defaultRangePresets());
}
