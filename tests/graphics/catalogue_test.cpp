/*
 * Checks the catalogue of map graphics: first rules that hold across the whole table, then
 * lookups, labels, symbol codes, the geometry of points and the inspector's fields. The geometry
 * tests work in screen coordinates, where y grows downwards, so a point above a level bar has a
 * negative y. completePoints adds the points that the user did not click, and constrainPoints puts
 * the dependent ones right after an edit. The tests share nothing but the catalogue, so their
 * order doesn't matter.
 */
#include <gtest/gtest.h>

#include <set>

#include "graphics/catalogue.h"
#include "graphics/vec.h"

using namespace corvane::graphics;
using corvane::json::Value;

TEST(Catalogue, EveryTypeOnceWithItsRules) {
    std::set<std::string> seen;
    for (const CatalogueEntry& e : catalogue()) {
        // insert() reports false for a type already in the set, so a duplicate fails here by name.
        EXPECT_TRUE(seen.insert(e.type).second) << e.type;
        EXPECT_FALSE(e.description.empty()) << e.type;
        // Rings and sectors have neither a symbol code nor a shape. Point types have a
        // six-character code but no shape, and all the rest have both.
        const bool range = e.rule == Rule::Ring || e.rule == Rule::Sector;
        EXPECT_EQ(e.code.size(), range ? 0u : 6u) << e.type;
        EXPECT_EQ(e.shape.empty(), range || e.rule == Rule::Point) << e.type;
        EXPECT_NE(graphicType(e.type), nullptr) << e.type;
        if (e.group == "obstacles") {
            EXPECT_EQ(e.colour, "#1f7a3a") << e.type;
        }
    }
    // The number of types in the catalogue: adding or removing one must change it too.
    EXPECT_EQ(seen.size(), 117u);
    EXPECT_NE(graphicType("polyline"), nullptr);
    EXPECT_EQ(graphicType("polygon")->geometry, "area");
    // An unknown type gives null, not the fallback record, so a caller has to ask for the fallback
    // itself.
    EXPECT_EQ(graphicType("no-such-type"), nullptr);
    EXPECT_EQ(fallbackGraphicType().name, "Graphic");
}

TEST(Catalogue, BuiltInTypesKeepTheirOwnRecords) {
    EXPECT_EQ(graphicType("boundary")->dash, (std::vector<double>{14, 5, 3, 5}));
    EXPECT_EQ(graphicType("objective")->names.front(), "FALCON");
    EXPECT_EQ(catalogueEntry("objective")->description, graphicType("objective")->description);
    EXPECT_EQ(catalogueEntry("axis")->prompt(), "Click from the start of the axis to its tip. Double-click or Enter to finish.");
    EXPECT_EQ(catalogueEntry("task-seize")->prompt(), "Click the unit, then the ground to seize.");
    EXPECT_EQ(catalogueEntry("feba")->prompt(), "Click to add points. Double-click or Enter to finish.");
    EXPECT_EQ(catalogueEntry("main-supply-route")->names[1], "TAMAR");
}

// An empty name is not treated alike everywhere: a phase line keeps the space after its prefix,
// while a start line drops it. The airspace area puts its name on a second line, and a type with
// no prefix, known or not, shows the name alone.
TEST(Catalogue, Labels) {
    struct Case {
        const char* type;
        const char* name;
        const char* label;
    } cases[] = {
        {"phase-line", "RED", "PL RED"},
        {"phase-line", "", "PL "},
        {"start-line", "", "SL"},
        {"start-line", "BLUE", "SL BLUE"},
        {"boundary", "", "BDY"},
        {"airspace-coordination-area", "", "ACA"},
        {"airspace-coordination-area", "ALPHA", "ACA\nALPHA"},
        {"release-line", "", "RL"},
        {"assembly-area", "OAK", "AA OAK"},
        {"general-area", "ELM", "ELM"},
        {"unknown-kind", "X", "X"},
    };
    for (const Case& c : cases) EXPECT_EQ(graphicLabel(c.type, c.name), c.label) << c.type << " " << c.name;
}

TEST(Catalogue, PointCodes) {
    // Side and status each change one digit of the code: the fourth is 6 for hostile and 3 by
    // default, the seventh is 1 for planned and 0 by default. Digits 11 to 16, here 130300, are
    // the same in both results.
    const Value enemyPlanned = Value::object({{"side", "hostile"}, {"status", "planned"}});
    EXPECT_EQ(pointGraphicSidc("checkpoint", enemyPlanned), "10062510001303000000");
    EXPECT_EQ(pointGraphicSidc("checkpoint", Value()), "10032500001303000000");
    EXPECT_FALSE(pointGraphicSidc("range-ring", Value()));
    // A point target's name is not passed on as the symbol's designation, while a checkpoint's is.
    EXPECT_EQ(pointGraphicSymbol("point-target", "ZT0001", Value())->designation, "");
    EXPECT_EQ(pointGraphicSymbol("checkpoint", "7", Value())->designation, "7");
    EXPECT_FALSE(pointGraphicSymbol("phase-line", "", Value()));
}

namespace {
// The minus sign turns "up the screen" into a positive depth: {50, -70} over a bar at y = 0 gives
// 70.
double depthAbove(const std::vector<Point>& p) {
    // Offset of the third point up the screen from the middle of the first two.
    return -(p[2][1] - (p[0][1] + p[1][1]) / 2);
}
}  // namespace

TEST(Catalogue, CompletePoints) {
    // The bar is 100 long, so each depth below also reads as a percentage of its length.
    const std::vector<Point> bar{{0, 0}, {100, 0}};
    EXPECT_NEAR(depthAbove(completePoints(*catalogueEntry("task-clear"), bar)), 70, 1e-9);
    EXPECT_NEAR(depthAbove(completePoints(*catalogueEntry("attack-by-fire"), bar)), 90, 1e-9);
    EXPECT_NEAR(depthAbove(completePoints(*catalogueEntry("infiltration-lane"), bar)), 14, 1e-9);
    EXPECT_EQ(completePoints(*catalogueEntry("obstacle-effect-turn"), bar)[2][1], -0.2071 * 100);
    // Coincident first points, or too few, come back unchanged.
    const std::vector<Point> same{{5, 5}, {5, 5}};
    // Two equal points give no direction, so there is no perpendicular to place a third point
    // along.
    EXPECT_EQ(completePoints(*catalogueEntry("task-block"), same), same);
    EXPECT_EQ(completePoints(*catalogueEntry("task-block"), {{1, 1}}).size(), 1u);
    // Two clicks grow to four points here, and to three for the main axis.
    EXPECT_EQ(completePoints(*catalogueEntry("support-by-fire"), bar).size(), 4u);
    EXPECT_EQ(completePoints(*catalogueEntry("axis-main"), bar).size(), 3u);
}

// The last argument is the index of the point that moved, and -1 is passed when a point was
// removed instead. Which point moved decides what is kept: moving an end keeps the stem's length,
// while moving the stem's end sets a new one.
TEST(Catalogue, ConstrainKeepsDependentPoints) {
    const CatalogueEntry& block = *catalogueEntry("task-block");
    const std::vector<Point> before{{0, 0}, {100, 0}, {50, -70}};
    // Moving an end keeps the stem's length.
    std::vector<Point> after = before;
    // The bar now runs from {0, 0} to {100, 100}, so the stem must start from the new middle, {50,
    // 50}, and still be 70 long.
    after[1] = {100, 100};
    auto fixed = constrainPoints(block, before, after, 1);
    EXPECT_NEAR(corvane::graphics::vlen(fixed[2] - Point{50, 50}), 70, 1e-9);
    // Moving the stem end along the bar only changes its length.
    after = before;
    // The drag goes 30 sideways and shortens the stem from 70 to 40. Only the 40 across the bar
    // counts, so x returns to the middle, 50.
    after[2] = {80, -40};
    fixed = constrainPoints(block, before, after, 2);
    EXPECT_NEAR(fixed[2][0], 50, 1e-9);
    EXPECT_NEAR(fixed[2][1], -40, 1e-9);

    const CatalogueEntry& turn = *catalogueEntry("obstacle-effect-turn");
    const std::vector<Point> t0{{0, 0}, {100, 0}, {50, -20.71}};
    std::vector<Point> t1 = t0;
    // The height stays at 0.2071 of the bar's length, 20.71 here. The drag chooses nothing but the
    // side.
    t1[2] = {50, 30};  // dragged across: flips
    EXPECT_NEAR(constrainPoints(turn, t0, t1, 2)[2][1], 20.71, 1e-9);
    t1[2] = {60, -5};  // along its side: back to the fixed height
    EXPECT_NEAR(constrainPoints(turn, t0, t1, 2)[2][1], -20.71, 1e-9);

    // The axis width point keeps its place relative to the tip when a shaft point goes.
    const CatalogueEntry& axis = *catalogueEntry("axis-main");
    const std::vector<Point> a0{{0, 0}, {100, 0}, {200, 0}, {180, 15}};
    const std::vector<Point> a1{{0, 0}, {200, 0}, {180, 15}};
    // The width point was 20 behind the tip and 15 to one side of the shaft. With the shaft now
    // running down to {0, 200}, 20 behind the tip is y = 180, and the same side is x = -15.
    auto kept = constrainPoints(axis, a0, {{0, 0}, {0, 200}, {180, 15}}, 1);
    EXPECT_NEAR(kept[2][0], -15, 1e-9);
    EXPECT_NEAR(kept[2][1], 180, 1e-9);
    // Here the tip and the direction of the shaft are unchanged, so the width point must not move
    // at all.
    EXPECT_EQ(constrainPoints(axis, a0, a1, -1)[2], (Point{180, 15}));

    const CatalogueEntry& seize = *catalogueEntry("task-seize");
    // Moving the first point by {10, 10} carries the third along by the same amount.
    auto moved = constrainPoints(seize, {{0, 0}, {100, 0}, {-20, 0}}, {{10, 10}, {100, 0}, {-20, 0}}, 0);
    EXPECT_EQ(moved[2], (Point{-10, 10}));
}

TEST(Catalogue, InspectorFields) {
    EXPECT_EQ(inspectorFields("phase-line").front().label, "Kind");
    EXPECT_EQ(inspectorFields("polygon").size(), 1u);
    EXPECT_EQ(inspectorFields("range-ring")[2].label, "Ring 2 (metres, 0 for none)");
    EXPECT_EQ(inspectorFields("wire").size(), 3u);
}
