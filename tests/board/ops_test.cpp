/*
 * Runs the operations that edit a board (items, darvs, phases and presets) and checks the boards
 * they return. An operation leaves its input board as it was, so one test can start several edits
 * from the same board and compare them. Small cases start from the fixture's sampleBoard or from
 * JSON text put through boardWith, and look at fields, order and ids. An edit that is refused or
 * changes nothing is checked with sameAs against its input, and many results also go through
 * readsBack. The last test chains pseudo-random operations and parses the board after every step.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "board/board_file.h"
#include "board/darv_ops.h"
#include "board/item_ops.h"
#include "core/json_parse.h"
#include "ops_fixture.h"

using namespace corvane::board;
using corvane::board::testing::readsBack;
using corvane::board::testing::sampleBoard;
using corvane::json::Value;
namespace json = corvane::json;

namespace {

// The id must be on the board: findItem gives nullptr for an unknown id and this dereferences it
// unchecked. The reference must not outlive the board it came from.
const Value& item(const Board& b, std::string_view id) { return *findItem(b, id); }
// Puts a space after each id, the last one too, so expected strings such as "u1 k1 " end in a
// space.
std::string ids(const json::List& list) {
    std::string s;
    for (const Value& v : list) s += std::string(v.get("id").stringOr({})) + " ";
    return s;
}
// Longitude comes first, then latitude, the order in which the board stores a position.
Value pos(double lon, double lat) { return Value(json::Array{Value(lon), Value(lat)}); }

// A board with units, graphics and phases in given shapes: p0..p(n-1), items from JSON text.
Board boardWith(int phases, std::string_view itemsJson) {
    // Phase ids and names count from 0, so boardWith(3, ...) has p0, p1 and p2, named Phase 0 to
    // Phase 2.
    std::string ph;
    for (int i = 0; i < phases; ++i) {
        if (i) ph += ",";
        ph += R"({"id":"p)" + std::to_string(i) + R"(","name":"Phase )" + std::to_string(i) + R"(","note":""})";
    }
    // The text goes through parseBoard, so a test starts from what the reader makes of the items.
    // The single darv t1 is both shown and active; items that are to sit on a known darv must name
    // t1.
    return parseBoard(std::string_view(R"({"v":2,"id":"b","created":"","modified":"","basemap":{"kind":"training-area"},)"
                                       R"("darvs":[{"id":"t1","name":"Darv","on":true}],"active":"t1","phases":[)" +
                                       ph + "],\"items\":" + std::string(itemsJson) + "}"));
}

}  // namespace

// Each case pairs a description with an edit that must be refused or have no effect. The result
// has to satisfy sameAs with the input, so a caller can tell from that alone that nothing
// happened.
TEST(ItemOps, OperationsThatChangeNothingReturnTheVeryBoard) {
    const Board b = sampleBoard();
    const std::vector<std::pair<const char*, std::function<Board(const Board&)>>> cases = {
        {"add an existing id", [](const Board& x) { return addItem(x, item(x, "u1")); }},
        {"add a non-record", [](const Board& x) { return addItem(x, Value(3)); }},
        {"unit on an unknown phase",
         [](const Board& x) {
             return addUnit(x, {"10031000141211000000", {1, 1}, std::nullopt, "p9"});
         }},
        {"unit without a code",
         [](const Board& x) {
             return addUnit(x, {"", {1, 1}});
         }},
        {"unit at a non-finite place",
         [](const Board& x) {
             // A NaN cannot be wrapped or clamped into range as 181 or 95 can, so the whole unit
             // is refused.
             return addUnit(x, {"1003", {NAN, 1}});
         }},
        {"graphic on an unknown darv",
         [](const Board& x) {
             NewGraphic g;
             g.type = "axis";
             g.darv = "t9";
             return addGraphic(x, g);
         }},
        {"graphic shown backwards",
         [](const Board& x) {
             NewGraphic g;
             g.type = "axis";
             // On this board p2 comes after p0, so the graphic would end before it begins and
             // could show in no phase.
             g.from = "p2";
             g.until = "p0";
             return addGraphic(x, g);
         }},
        {"label of infinite size",
         [](const Board& x) {
             NewLabel l;
             l.text = "a";
             l.size = INFINITY;
             return addLabel(x, l);
         }},
        {"update an unknown item",
         [](const Board& x) {
             return updateItem(x, "nope", Patch{{"name", Value("x")}});
         }},
        {"update to the same values",
         [](const Board& x) {
             // These values are built afresh but equal g1's own, so the case passes only if the
             // update compares contents.
             return updateItem(x, "g1", Patch{{"name", Value("RED")}, {"pts", Value(json::Array{pos(0, 0), pos(1, 1)})}});
         }},
        {"update id and kind only",
         [](const Board& x) {
             // An item's id and kind are fixed once it exists. Both fields are left out of the
             // patch, and nothing is left to change.
             return updateItem(x, "g1", Patch{{"id", Value("z")}, {"kind", Value("unit")}});
         }},
        {"update to a shape that does not read",
         [](const Board& x) {
             // The code of a unit has to be a string. A patch whose result the reader would reject
             // is refused as a whole.
             return updateItem(x, "u1", Patch{{"sidc", Value(5)}});
         }},
        {"update to a non-finite width",
         [](const Board& x) {
             return updateItem(x, "k1", Patch{{"width", Value(NAN)}});
         }},
        {"remove a field that is absent",
         [](const Board& x) {
             // Removing a field that g1 does not have must not count as a change.
             return updateItem(x, "g1", Patch{{"style", kRemove}});
         }},
        {"update unit on a graphic",
         [](const Board& x) {
             // The name "x" would be a real change to g1, so it is the kind check of updateUnit
             // that has to stop this.
             return updateUnit(x, "g1", Patch{{"name", Value("x")}});
         }},
        {"update ink on a label",
         [](const Board& x) {
             return updateInk(x, "l1", Patch{{"text", Value("x")}});
         }},
        {"set the same position",
         [](const Board& x) {
             // u1 already stands at {1, 2} in p0, so writing the same entry again is no change.
             return setUnitPosition(x, "u1", "p0", {1, 2});
         }},
        {"set position of a graphic",
         [](const Board& x) {
             return setUnitPosition(x, "g1", "p0", {1, 2});
         }},
        {"set position in an unknown phase",
         [](const Board& x) {
             return setUnitPosition(x, "u1", "p7", {1, 2});
         }},
        {"remove where already null", [](const Board& x) { return removeUnitInPhase(x, "u1", "p1"); }},
        {"clear an absent entry", [](const Board& x) { return clearUnitPhaseEntry(x, "u1", "p2"); }},
        {"same points",
         [](const Board& x) {
             return setItemPoints(x, "g1", {{0, 0}, {1, 1}});
         }},
        {"points of a label",
         [](const Board& x) {
             // A label has a single position in "at" and no list of points, so there is nothing
             // here to replace.
             return setItemPoints(x, "l1", {{0, 0}});
         }},
        {"move a unit that is off the map", [](const Board& x) { return moveItemBy(x, "u1", 1, 1, "p1"); }},
        {"move by nothing", [](const Board& x) { return moveItemBy(x, "g1", 0, 0, "p0"); }},
        {"move by NaN", [](const Board& x) { return moveItemBy(x, "g1", NAN, 0, "p0"); }},
        {"delete unknown ids",
         [](const Board& x) {
             return deleteItems(x, {"x", "y"});
         }},
        {"delete nothing", [](const Board& x) { return deleteItems(x, {}); }},
        {"darv shown already", [](const Board& x) { return setDarvShown(x, "t1", true); }},
        {"only darv shown already", [](const Board& x) { return showOnlyDarv(showOnlyDarv(x, "t3"), "t3"); }},
        {"move darv to its place", [](const Board& x) { return moveDarv(x, "t1", -5); }},
        {"activate unknown darv", [](const Board& x) { return setActiveDarv(x, "t9"); }},
        {"activate active darv", [](const Board& x) { return setActiveDarv(x, "t1"); }},
        {"add darv with a used id", [](const Board& x) { return addDarv(x, std::string("t2")); }},
        {"update darv with a wrong type",
         [](const Board& x) {
             // A value of the wrong type refuses the patch, while a field the darv does not know
             // is merely dropped, as AddDeleteMoveAndShow checks.
             return updateDarv(x, "t1", Patch{{"on", Value("yes")}});
         }},
        {"add phase with a used id",
         [](const Board& x) {
             NewPhase p;
             p.id = "p1";
             return addPhase(x, p);
         }},
        {"update phase note the same",
         [](const Board& x) {
             return updatePhase(x, "p1", Patch{{"note", Value("")}});
         }},
        {"move phase to its place", [](const Board& x) { return movePhase(x, "p2", 9); }},
        {"delete unknown phase", [](const Board& x) { return deletePhase(x, "p9"); }},
        {"apply unknown preset", [](const Board& x) { return applyPreset(x, "Nonsense"); }},
        {"remove a preset not recorded", [](const Board& x) { return removePreset(x, "Logistics"); }},
    };
    for (const auto& [what, op] : cases) {
        const Board before = op == nullptr ? b : b;
        const Board out = op(before);
        // "only darv shown already" builds on a changed board: compare with its own input there.
        if (std::string_view(what) == "only darv shown already") {
            const Board once = showOnlyDarv(b, "t3");
            EXPECT_TRUE(showOnlyDarv(once, "t3").sameAs(once)) << what;
            continue;
        }
        // The description goes into the failure message, and EXPECT lets the remaining cases run
        // after one fails.
        EXPECT_TRUE(out.sameAs(b)) << what;
    }
    // The last darv and the last phase are never deleted.
    const Board single = boardWith(1, "[]");
    EXPECT_TRUE(deleteDarv(single, "t1").sameAs(single));
    EXPECT_TRUE(deletePhase(single, "p0").sameAs(single));
    // The one darv is on already, so showing all of them changes nothing.
    EXPECT_TRUE(showAllDarvs(single).sameAs(single));
}

TEST(ItemOps, AddingShowsTheDarvAndFillsDefaults) {
    const Board b = sampleBoard();
    NewUnit u;
    u.sidc = "10061000141211000000";
    u.at = {181.00000004, 95};  // wrapped and clamped
    u.id = "u2";
    u.darv = "t2";
    const Board added = addUnit(b, u);
    const Value& unit = item(added, "u2");
    // 181.00000004 wraps to -178.99999996, which is -179 at 7 decimals, and 95 is clamped to 90.
    // No phase was given, so the position is written under the first one, p0.
    EXPECT_EQ(unit.get("pos"), Value::object({{"p0", pos(-179.0, 90)}}));
    // Adding to a darv must leave it shown, or the new unit would not be seen.
    EXPECT_TRUE(DarvView(*findDarv(added, "t2")).on());
    // New items go to the end, and the order of the others stays.
    EXPECT_EQ(ids(BoardView(added).items()), "u1 g1 k1 l1 u2 ");

    NewGraphic g;
    g.type = "phase-line";
    g.pts = {{0, 0}, {2, 2}};
    // g1 already has the name RED, so the next suggestion, BLUE, has to be taken.
    g.suggestedNames = {"RED", "BLUE"};
    const Board withLine = addGraphic(b, g);
    const Value& line = BoardView(withLine).items().back();
    EXPECT_EQ(line.get("name"), Value("BLUE"));
    // The graphic named no darv, so it lands on the active one.
    EXPECT_EQ(line.get("darv"), Value("t1"));
    // No id was given either. A made id is the letter i followed by ten more characters.
    EXPECT_EQ(line.get("id").asString().size(), 11u);
    EXPECT_EQ(line.get("id").asString()[0], 'i');
    EXPECT_TRUE(readsBack(withLine));
}

// A free suggestion wins; otherwise the name is a number. Counting starts at one more than the
// number of graphics of that type and skips names in use. Names are compared across types, while
// the start depends on the type alone.
TEST(ItemOps, DefaultGraphicNames) {
    const Board b = boardWith(1, R"([
      {"id":"a","kind":"graphic","darv":"t1","type":"axis","name":"2","pts":[]},
      {"id":"c","kind":"graphic","darv":"t1","type":"axis","name":"3","pts":[]},
      {"id":"d","kind":"graphic","darv":"t1","type":"boundary","name":"RED","pts":[]}])");
    EXPECT_EQ(defaultGraphicName(b, "axis"), "4");  // from 3, taken; then 4
    // There is no objective yet, so counting starts at 1, and no graphic has that name.
    EXPECT_EQ(defaultGraphicName(b, "objective"), "1");
    // RED belongs to a boundary and is still taken for a phase line, so BLUE is next.
    EXPECT_EQ(defaultGraphicName(b, "phase-line", {"RED", "BLUE"}), "BLUE");
    EXPECT_EQ(defaultGraphicName(b, "boundary", {"RED"}), "4");  // one of its type: from 2, but 2 and 3 are taken
}

// A phase entry is one of three things: a position, a null that takes the unit off the map, or
// absent, in which case the phase before decides. Hold, clear and remove each treat these
// differently.
TEST(ItemOps, UnitPositionsPerPhase) {
    const Board b = boardWith(4, R"([{"id":"u","kind":"unit","darv":"t1","sidc":"1","pos":{"p0":[1,1],"p1":null}},
                                     {"id":"solo","kind":"unit","darv":"t1","sidc":"1","pos":{"p2":[5,5]}}])");
    // Hold searches back past the null and the absent entry.
    const Board held = holdUnitPosition(b, "u", "p3", {9, 9});
    // From p3 the search passes p2 (absent) and p1 (null) and finds [1,1] in p0. The {9, 9} handed
    // in goes unused.
    EXPECT_EQ(item(held, "u").get("pos").get("p3"), pos(1, 1));
    // The search starts before the given phase, so solo's own [5,5] in p2 does not count. Neither
    // p0 nor p1 has an entry, and the fallback {9, 9} replaces it.
    const Board fallback = holdUnitPosition(b, "solo", "p2", {9, 9});
    EXPECT_EQ(item(fallback, "solo").get("pos").get("p2"), pos(9, 9));
    // This is the unit's last entry. Clearing it would leave the unit without a position in any
    // phase, so the board stays as it is.
    EXPECT_TRUE(clearUnitPhaseEntry(b, "solo", "p2").sameAs(b));
    const Board cleared = clearUnitPhaseEntry(b, "u", "p1");
    // Clearing takes the key away, so in p1 the unit follows p0 again instead of being off the
    // map.
    EXPECT_EQ(item(cleared, "u").get("pos"), Value::object({{"p0", pos(1, 1)}}));
    const Board gone = removeUnitInPhase(b, "solo", "p3");
    EXPECT_TRUE(item(gone, "solo").get("pos").get("p3").isNull());
    // The key itself has to be there: a null takes the unit off the map, whereas a missing key
    // would let it follow p2.
    EXPECT_TRUE(item(gone, "solo").get("pos").has("p3"));
}

// A mark moves as one: the same offset for every point, written within ±180 point by point, and
// stopped at the pole rather than squashed against it.
TEST(ItemOps, AMarkMovesAsOneAcrossTheAntimeridianAndTowardsThePole) {
    // The points of pl lie on both sides of the antimeridian, so one offset can wrap some of them
    // and not others. The points of k lie close to the pole at different latitudes, so clamping
    // them one by one would change the shape.
    const Board b = boardWith(1, R"([
      {"id":"pl","kind":"graphic","darv":"t1","type":"phase-line","pts":[[179.9,10],[179.97,10.05],[-179.95,10.1]]},
      {"id":"k","kind":"ink","darv":"t1","pts":[[1,88],[2,89],[3,87]]}])");
    // A full turn drops out of dLon: 360.05 acts as 0.05, so 179.9 becomes 179.95 and 179.97
    // becomes 180.02, written -179.98. The dLat of -200 is cut to -177, where the lowest point,
    // 87, reaches -90; the others keep their distance and end at -89 and -88.
    struct Case {
        const char* id;
        double dLon, dLat;
        std::vector<std::array<double, 2>> pts;
    } cases[] = {
        {"pl", 0.2, 0, {{-179.9, 10}, {-179.83, 10.05}, {-179.75, 10.1}}},
        {"pl", -0.1, 0, {{179.8, 10}, {179.87, 10.05}, {179.95, 10.1}}},
        {"pl", 360.05, 1, {{179.95, 11}, {-179.98, 11.05}, {-179.9, 11.1}}},
        {"k", 0, 5, {{1, 89}, {2, 90}, {3, 88}}},  // stops where the top point reaches 90
        {"k", 0, -200, {{1, -89}, {2, -88}, {3, -90}}},
    };
    for (const auto& c : cases) {
        // Kept by value, because the board returned by moveItemBy is a temporary that is gone
        // after this statement.
        const Value moved = item(moveItemBy(b, c.id, c.dLon, c.dLat, "p0"), c.id).get("pts");
        // A fatal check, since the loop below indexes both lists by the expected length.
        ASSERT_EQ(moved.size(), c.pts.size()) << c.id << " " << c.dLon;
        for (std::size_t i = 0; i < c.pts.size(); ++i) {
            // The tolerance covers binary rounding and is still finer than the 7 decimals the
            // board keeps, so a wrong last decimal fails.
            EXPECT_NEAR(moved[i][0].asNumber(), c.pts[i][0], 1e-9) << c.id << " " << c.dLon << " point " << i;
            EXPECT_NEAR(moved[i][1].asNumber(), c.pts[i][1], 1e-9) << c.id << " " << c.dLon << " point " << i;
        }
    }
    EXPECT_TRUE(readsBack(moveItemBy(b, "pl", 0.2, 0, "p0")));
}

TEST(ItemOps, MovingRoundsWrapsAndWritesThePhaseEntry) {
    const Board b = sampleBoard();
    // 0.1 + 0.2 is 0.30000000000000004 in binary; the board keeps 7 decimals.
    const Board moved = moveItemBy(b, "g1", 0.1, 0.2, "p0");
    EXPECT_EQ(item(moved, "g1").get("pts"), Value(json::Array{pos(0.1, 0.2), pos(1.1, 1.2)}));
    const Board wrapped = moveItemBy(b, "k1", 0.0000002, 1, "p0");
    // The longitude goes from 179.9999999 to 180.0000001 and is written as -179.9999999, so the
    // smallest step the board can store still wraps properly.
    EXPECT_EQ(item(wrapped, "k1").get("pts")[0], pos(-179.9999999, 90));
    // A unit moves from where it resolves in that phase, written as that phase's entry.
    const Board b3 = boardWith(3, R"([{"id":"u","kind":"unit","darv":"t1","sidc":"1","pos":{"p0":[1,1]}}])");
    const Board m = moveItemBy(b3, "u", 1, -1, "p2");
    // In p2 the unit resolves to [1,1] from p0. Moved by (1, -1) that is [2,0], written under p2
    // alone; p0 keeps its entry, so the earlier phases look as before.
    EXPECT_EQ(item(m, "u").get("pos"), Value::object({{"p0", pos(1, 1)}, {"p2", pos(2, 0)}}));
    const Board label = moveItemBy(b, "l1", -1, -1, "p0");
    // A label moves through "at" and not through "pts": (3, 4) becomes (2, 3).
    EXPECT_EQ(item(label, "l1").get("at"), pos(2, 3));
    EXPECT_TRUE(readsBack(moved) && readsBack(wrapped) && readsBack(m) && readsBack(label));
}

TEST(ItemOps, UpdatingMergesDropsAndShowsTheNewDarv) {
    const Board b = sampleBoard();
    // One patch sets, removes and renames together. The value kRemove drops a field, which is not
    // the same as storing a null in it.
    const Board out = updateItem(b, "g1", Patch{{"darv", Value("t2")}, {"until", kRemove}, {"name", Value("AMBER")}});
    const Value& g = item(out, "g1");
    EXPECT_EQ(g.get("name"), Value("AMBER"));
    EXPECT_FALSE(g.has("until"));
    EXPECT_TRUE(DarvView(*findDarv(out, "t2")).on());
    // Positions in a patch are made fit, and a non-position refuses the patch.
    const Board fitted = updateItem(b, "l1", Patch{{"at", pos(200, -100)}});
    // Longitude wraps, 200 - 360 = -160, while latitude is clamped, -100 to -90.
    EXPECT_EQ(item(fitted, "l1").get("at"), pos(-160, -90));
    EXPECT_TRUE(updateItem(b, "l1", Patch{{"at", Value("here")}}).sameAs(b));
    // The unknown id zz is passed over and does not stop the two known items from being deleted.
    const Board deleted = deleteItems(b, {"g1", "zz", "l1"});
    EXPECT_EQ(ids(BoardView(deleted).items()), "u1 k1 ");
}

TEST(DarvOps, AddDeleteMoveAndShow) {
    const Board b = sampleBoard();
    const Board added = addDarv(b);
    // The sample has four darvs, so the new one is called Darv 5. It goes last and becomes the
    // active one.
    EXPECT_EQ(DarvView(BoardView(added).darvs().back()).name(), "Darv 5");
    EXPECT_EQ(BoardView(added).active(), DarvView(BoardView(added).darvs().back()).id());

    const Board deleted = deleteDarv(b, "t1");  // the active one, with the unit on it
    // The active id must name a darv on the board, so it passes to t2, the next in order.
    EXPECT_EQ(BoardView(deleted).active(), "t2");
    // Deleting a darv takes the items on it along, while g1, on another darv, stays.
    EXPECT_EQ(findItem(deleted, "u1"), nullptr);
    EXPECT_NE(findItem(deleted, "g1"), nullptr);

    // A target past the end is clamped to the last place, just as -5 was clamped to the first.
    EXPECT_EQ(ids(BoardView(moveDarv(b, "t1", 99)).darvs()), "t2 t3 t4 t1 ");
    // The target is the index in the finished order: t4 ends up at index 1 and the darvs from
    // there on shift back by one.
    EXPECT_EQ(ids(BoardView(moveDarv(b, "t4", 1)).darvs()), "t1 t4 t2 t3 ");
    const Board only = showOnlyDarv(b, "t2");
    for (const Value& d : BoardView(only).darvs()) EXPECT_EQ(DarvView(d).on(), DarvView(d).id() == "t2");
    const Board all = showAllDarvs(only);
    for (const Value& d : BoardView(all).darvs()) EXPECT_TRUE(DarvView(d).on());
    EXPECT_FALSE(DarvView(*findDarv(setDarvShown(b, "t1"), "t1")).on());  // toggles

    const Board dim = updateDarv(b, "t1", Patch{{"opacity", Value(1.7)}, {"locked", Value(true)}, {"x", Value(1)}});
    // Opacity is clamped into 0 to 1, so 1.7 gives 1 here and -3 gives 0 below.
    EXPECT_EQ(findDarv(dim, "t1")->get("opacity"), Value(1));
    EXPECT_FALSE(findDarv(dim, "t1")->has("x"));
    EXPECT_EQ(updateDarv(b, "t1", Patch{{"opacity", Value(-3)}}).value().get("darvs")[0].get("opacity"), Value(0));
    EXPECT_TRUE(updateDarv(b, "t1", Patch{{"name", kRemove}}).sameAs(b));  // the reader needs a name
}

// Darvs are matched to forces and to kinds of mark by their names, so renaming one can change
// where new marks go.
TEST(DarvOps, DarvsForAffiliationAndNewMarks) {
    Board b = sampleBoard();
    EXPECT_EQ(darvForAffiliation(b, "H"), std::optional<std::string>("t2"));
    EXPECT_EQ(darvForAffiliation(b, "F"), std::optional<std::string>("t1"));
    // When nothing fits, the answer is nullopt and not the active darv; the caller has to choose a
    // fallback.
    EXPECT_EQ(darvForAffiliation(b, "N"), std::nullopt);
    // The active t1 is a darv for forces, so new marks go elsewhere: ink to t4 and graphics to t3.
    EXPECT_EQ(darvForNewMark(b, "ink"), "t4");
    EXPECT_EQ(darvForNewMark(b, "graphic"), "t3");
    b = setActiveDarv(b, "t4");
    EXPECT_EQ(darvForNewMark(b, "graphic"), "t4");  // an active darv not named for forces is kept
    // The only darv is now named for forces, so it is no natural place for ink, yet it has to
    // serve.
    const Board opfor = updateDarv(boardWith(1, "[]"), "t1", Patch{{"name", Value("OPFOR")}});
    EXPECT_EQ(darvForNewMark(opfor, "ink"), "t1");  // no darv for notes: the active one
}

TEST(PhaseOps, AddAndMove) {
    const Board b = boardWith(2, R"([{"id":"g","kind":"graphic","darv":"t1","type":"axis","pts":[],"from":"p0","until":"p2"}])");
    NewPhase p;
    p.id = "px";
    p.after = "p0";
    const Board added = addPhase(b, p);
    EXPECT_EQ(ids(BoardView(added).phases()), "p0 px p1 ");
    EXPECT_EQ(PhaseView(BoardView(added).phases()[1]).name(), "Phase 1");  // shares the name with p1
    // An offset that was not given is left out of the phase and not written as null.
    EXPECT_FALSE(BoardView(added).phases()[1].has("offsetMin"));
    NewPhase end;
    end.id = "pe";
    // Unlike an unknown darv for a graphic, an unknown phase here does not refuse the call: the
    // new phase goes to the end.
    end.after = "nowhere";
    end.offsetMin = -30;
    EXPECT_EQ(ids(BoardView(addPhase(b, end)).phases()), "p0 p1 pe ");

    const Board three =
        boardWith(3, R"([{"id":"g","kind":"graphic","darv":"t1","type":"axis","pts":[],"from":"p0","until":"p2"}])");
    const Board movedUp = movePhase(three, "p2", 0);
    EXPECT_EQ(ids(BoardView(movedUp).phases()), "p2 p0 p1 ");
    // g ran from p0 until p2. In the new order p2 comes before p0, so the bounds are exchanged;
    // otherwise the graphic would run backwards.
    EXPECT_EQ(item(movedUp, "g").get("from"), Value("p2"));
    EXPECT_EQ(item(movedUp, "g").get("until"), Value("p0"));
}

// A position in the deleted phase moves to the next phase unless that one has its own entry. A
// "from" moves to the next phase and an "until" to the one before. An item that can then show in
// no phase is deleted.
TEST(PhaseOps, DeletePhaseMovesEntriesAndDropsWhatCannotShow) {
    struct Case {
        const char* what;
        int phases;
        const char* deleted;
        const char* item;
        const char* expect;  // the item's JSON afterwards, or "" when it is deleted
    };
    // With "from" and "until" both on p1 of three phases, they would move to p2 and p0, which is
    // backwards, so the graphic goes. In the null case p1 keeps its own null when p0 is deleted;
    // no position remains and the unit goes. An item of a kind the board does not know stays as it
    // is.
    const Case cases[] = {
        {"entry moves on", 3, "p1", R"({"id":"u","kind":"unit","darv":"t1","sidc":"1","pos":{"p0":[1,1],"p1":[2,2]}})",
         R"({"id":"u","kind":"unit","darv":"t1","sidc":"1","designation":"","higher":"","note":"","pos":{"p0":[1,1],"p2":[2,2]}})"},
        {"next keeps its own", 3, "p1",
         R"({"id":"u","kind":"unit","darv":"t1","sidc":"1","pos":{"p0":[1,1],"p1":[2,2],"p2":[3,3]}})",
         R"({"id":"u","kind":"unit","darv":"t1","sidc":"1","designation":"","higher":"","note":"","pos":{"p0":[1,1],"p2":[3,3]}})"},
        {"only in the last phase", 3, "p2", R"({"id":"u","kind":"unit","darv":"t1","sidc":"1","pos":{"p2":[2,2]}})", ""},
        {"null is all that is left", 2, "p0", R"({"id":"u","kind":"unit","darv":"t1","sidc":"1","pos":{"p0":[1,1],"p1":null}})",
         ""},
        {"from and until on it", 3, "p1",
         R"({"id":"g","kind":"graphic","darv":"t1","type":"axis","name":"","pts":[],"from":"p1","until":"p1"})", ""},
        {"until on the first", 3, "p0", R"({"id":"l","kind":"label","darv":"t1","text":"","at":[0,0],"until":"p0"})", ""},
        {"from on the last", 3, "p2", R"({"id":"l","kind":"label","darv":"t1","text":"","at":[0,0],"from":"p2"})", ""},
        {"bounds move to neighbours", 4, "p1",
         R"({"id":"g","kind":"graphic","darv":"t1","type":"axis","name":"","pts":[],"from":"p1","until":"p3"})",
         R"({"id":"g","kind":"graphic","darv":"t1","type":"axis","name":"","pts":[],"from":"p2","until":"p3"})"},
        {"until moves back", 4, "p2", R"({"id":"k","kind":"ink","darv":"t1","pts":[],"from":"p0","until":"p2"})",
         R"({"id":"k","kind":"ink","darv":"t1","pts":[],"from":"p0","until":"p1"})"},
        {"other marks untouched", 3, "p1", R"({"id":"c","kind":"circle","r":5})", R"({"id":"c","kind":"circle","r":5})"},
    };
    for (const Case& c : cases) {
        const Board b = boardWith(c.phases, std::string("[") + c.item + "]");
        const Board out = deletePhase(b, c.deleted);
        EXPECT_EQ(findPhase(out, c.deleted), nullptr) << c.what;
        const auto& items = BoardView(out).items();
        if (std::string_view(c.expect).empty()) {
            EXPECT_TRUE(items.empty()) << c.what;
        } else {
            ASSERT_EQ(items.size(), 1u) << c.what;
            // Compares the whole item, so an unexpected extra or missing field fails too. For
            // units the expected text therefore spells out the empty designation, higher and note.
            EXPECT_EQ(items[0], *json::parse(c.expect)) << c.what;
        }
        EXPECT_TRUE(readsBack(out)) << c.what;
    }
}

// Applying a second preset reuses a darv of the same name instead of adding another, and the board
// records which darvs belong to which preset.
TEST(Presets, ApplyingSharesDarvsAndKeepsTheActiveOne) {
    NewBoardOptions o;
    o.id = "b";
    o.now = std::string("2026-06-01T08:00:00.000Z");
    const Board standard = newBoardFromPreset(defaultDarvPreset(""), o);
    ASSERT_EQ(boardPresets(standard).size(), 1u);
    const Board terrain = applyPreset(standard, "Terrain study");
    std::vector<std::string> names;
    for (const Value& d : BoardView(terrain).darvs()) names.emplace_back(DarvView(d).name());
    // Terrain study has six darvs, but Chinagraph is on the board already, so five are added to
    // the four, after them.
    EXPECT_EQ(names, (std::vector<std::string>{"Own forces", "Enemy", "Control measures", "Chinagraph", "Ground", "Water",
                                               "Obstacles", "Routes", "Key terrain"}));
    EXPECT_EQ(BoardView(terrain).active(), "t1");
    const auto claims = boardPresets(terrain);
    ASSERT_EQ(claims.size(), 2u);
    EXPECT_EQ(claims[1].first, "Terrain study");
    // The claim counts the shared darv too: t4 and the five new ones.
    EXPECT_EQ(claims[1].second.size(), 6u);
    EXPECT_EQ(claims[1].second.front(), "t4");  // the shared Chinagraph, in board order
    // Holds as many entries as there are darvs, nine.
    EXPECT_EQ(BoardView(terrain).ext().get("darvPresetNames").size(), 9u);
    EXPECT_TRUE(applyPreset(terrain, "Terrain study").sameAs(terrain));
    EXPECT_TRUE(readsBack(terrain));

    // Removing it again takes only its own darvs; the shared Chinagraph stays.
    const auto plan = planPresetRemoval(terrain, "Terrain study");
    ASSERT_TRUE(plan);
    // Chinagraph is still claimed by the other preset, so the plan lists five darvs and not six.
    EXPECT_EQ(plan->darvs.size(), 5u);
    // None of these darvs was edited or holds a mark, so nothing would be lost without asking.
    EXPECT_FALSE(plan->needsConfirmation());
    const Board back = removePreset(terrain, "Terrain study");
    EXPECT_EQ(BoardView(back).darvs().size(), 4u);
    EXPECT_EQ(boardPresets(back).size(), 1u);
}

// A board needs at least one darv, so removing the only preset leaves a blank one behind, which
// the next preset is to take away again.
TEST(Presets, RemovingTheLastLeavesAPlaceholderThatTheNextPresetReplaces) {
    NewBoardOptions o;
    o.id = "b";
    const Board standard = newBoardFromPreset(*findDarvPreset("Standard"), o);
    const Board bare = removePreset(standard, "Standard");
    ASSERT_EQ(BoardView(bare).darvs().size(), 1u);
    const Value& placeholder = BoardView(bare).darvs()[0];
    EXPECT_EQ(DarvView(placeholder).name(), "Darv 1");
    EXPECT_EQ(BoardView(bare).active(), DarvView(placeholder).id());
    // The id of the blank darv is recorded, which is how the next applyPreset tells it from a darv
    // the user added.
    EXPECT_EQ(BoardView(bare).ext().get("darvPresetBlank"), placeholder.get("id"));
    EXPECT_TRUE(boardPresets(bare).empty());
    EXPECT_TRUE(readsBack(bare));

    const Board logistics = applyPreset(bare, "Logistics");
    EXPECT_EQ(BoardView(logistics).darvs().size(), 6u);
    // The placeholder was replaced and not kept as a seventh darv, and its record goes with it.
    EXPECT_EQ(findDarv(logistics, DarvView(placeholder).id()), nullptr);
    EXPECT_FALSE(BoardView(logistics).ext().has("darvPresetBlank"));
    // The active darv was the placeholder, so the first darv of the new preset takes over.
    EXPECT_EQ(BoardView(logistics).active(), DarvView(BoardView(logistics).darvs()[0]).id());
}

// A darv counts as edited when it holds marks, was renamed or had a setting changed. Here t2, t3
// and t4 each show one of these, and the untouched t1 is not listed.
TEST(Presets, EditedDarvsNeedAQuestion) {
    NewBoardOptions o;
    o.id = "b";
    Board b = newBoardFromPreset(*findDarvPreset("Standard"), o);
    NewLabel l;
    l.text = "x";
    l.darv = "t2";
    // The label carries no id, so adding it twice makes two separate marks on t2.
    b = addLabel(b, l);
    b = addLabel(b, l);
    b = updateDarv(b, "t3", Patch{{"name", Value("Graphics")}});
    b = updateDarv(b, "t4", Patch{{"locked", Value(true)}});
    const auto plan = planPresetRemoval(b, "Standard");
    ASSERT_TRUE(plan);
    // Names are given as they are now, so t3 appears as Graphics and not under the name from the
    // preset.
    EXPECT_EQ(plan->editedNames, (std::vector<std::string>{"Enemy", "Graphics", "Chinagraph"}));
    const PresetQuestion q = presetRemovalQuestion("Standard", *plan);
    EXPECT_EQ(q.title, "Remove Standard?");
    // Counts all the darvs that would go, edited or not, and the marks on them.
    EXPECT_EQ(q.text, "This will delete 4 darvs and 2 marks from this board.");
    EXPECT_EQ(q.edited, "Enemy, Graphics, Chinagraph");
    // Filled in by hand to check the singular wording.
    PresetRemoval one;
    one.darvs = {"t1"};
    one.marks = 1;
    EXPECT_EQ(presetRemovalQuestion("Logistics", one).text, "This will delete 1 darv and 1 mark from this board.");
    // Moving a darv out of the preset's order counts as an edit too.
    const Board reordered = moveDarv(newBoardFromPreset(*findDarvPreset("Standard"), o), "t1", 3);
    EXPECT_TRUE(planPresetRemoval(reordered, "Standard")->needsConfirmation());
    // Adding a darv counts as a change to the board for this purpose; a new title does not.
    EXPECT_TRUE(boardChangedForPreset(b, addDarv(b)));
    EXPECT_FALSE(boardChangedForPreset(b, Board(b.value().with("title", Value("T")))));
}

// Without any record of presets, the claim is worked out from the darv names.
TEST(Presets, OldBoardsAreRecognisedByTheirDarvNames) {
    const Board old = sampleBoard();  // the four standard names, no bookkeeping
    const auto claims = boardPresets(old);
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_EQ(claims[0].first, "Standard");
    EXPECT_EQ(claims[0].second, (std::vector<std::string>{"t1", "t2", "t3", "t4"}));
}

// Every operation, on boards of different shapes, gives a board the reader accepts.
TEST(OpsProperty, EveryResultReadsBack) {
    // The third board puts odd data in place from the start: a unit at the corner of the map that
    // stands in the last phase alone, a graphic on a darv that does not exist, and an item of an
    // unknown kind.
    std::vector<Board> boards{sampleBoard(), boardWith(1, "[]"),
                              boardWith(4, R"([{"id":"u","kind":"unit","darv":"t1","sidc":"1","pos":{"p3":[180,-90]}},
                                               {"id":"g","kind":"graphic","darv":"gone","type":"x","pts":[[-180,90]],"from":"p3","until":"p3"},
                                               {"id":"c","kind":"circle"}])")};
    NewBoardOptions o;
    o.id = "fresh";
    boards.push_back(newBoardFromPreset(*findDarvPreset("Exercise planning"), o));
    // Starts from a board that holds nothing but the placeholder. The argument is used up before
    // push_back can move the vector's elements.
    boards.push_back(removePreset(boards.back(), "Exercise planning"));

    // A fixed seed repeats the same operations on every run, so a failure can be reproduced.
    std::uint64_t seed = 7;
    // Keeps the top 53 bits and scales them by 2^-53, which gives a value from 0 up to but not
    // including 1, so random() * size() stays a valid index. The seed is captured by reference, so
    // copies handed to the operations advance the same sequence.
    auto random = [&] {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(seed >> 11) * (1.0 / 9007199254740992.0);
    };
    // Gives -250 up to 250, so longitudes have to be wrapped and latitudes clamped.
    auto coord = [&] { return (random() - 0.5) * 500; };  // beyond the valid range on purpose
    for (const Board& start : boards) {
        Board b = start;
        for (int round = 0; round < 60; ++round) {
            // These refer into b, so they are fetched anew each round, after b has been replaced.
            // The ids picked below are copied into strings.
            const auto& items = BoardView(b).items();
            const auto& phases = BoardView(b).phases();
            const auto& darvs = BoardView(b).darvs();
            // Deletions can empty the item list; "none" then serves as an unknown id. Phases and
            // darvs need no such guard, since the last of each is never deleted.
            const std::string anyItem =
                items.empty() ? "none"
                              : std::string(items[static_cast<std::size_t>(random() * items.size())].get("id").stringOr({}));
            const std::string anyPhase = std::string(PhaseView(phases[static_cast<std::size_t>(random() * phases.size())]).id());
            const std::string anyDarv = std::string(DarvView(darvs[static_cast<std::size_t>(random() * darvs.size())]).id());
            // Gives 0 to 26: cases 0 to 25, and 26 falls to default.
            const int which = static_cast<int>(random() * 27);
            Board next = b;
            switch (which) {
                case 0:
                    // The members are set by position, so this list has to follow the order of
                    // their declaration.
                    next = addUnit(b, {"10031000141211000000",
                                       {coord(), coord()},
                                       std::nullopt,
                                       anyPhase,
                                       anyDarv,
                                       "",
                                       "",
                                       "",
                                       std::nullopt,
                                       std::nullopt,
                                       random});
                    break;
                case 1: {
                    NewGraphic g;
                    g.type = "phase-line";
                    g.pts = {{coord(), coord()}, {coord(), coord()}};
                    g.from = anyPhase;
                    g.random = random;
                    next = addGraphic(b, g);
                    break;
                }
                case 2: {
                    NewInk k;
                    k.pts = {{coord(), coord()}};
                    k.pressure = std::vector<double>{2.0};
                    k.width = 4;
                    k.random = random;
                    next = addInk(b, k);
                    break;
                }
                case 3: {
                    NewLabel l;
                    l.text = "T";
                    l.at = {coord(), coord()};
                    l.rot = 45;
                    l.until = anyPhase;
                    l.random = random;
                    next = addLabel(b, l);
                    break;
                }
                case 4: next = updateItem(b, anyItem, Patch{{"darv", Value(anyDarv)}, {"note", Value("n")}}); break;
                case 5: next = setUnitPosition(b, anyItem, anyPhase, {coord(), coord()}); break;
                case 6: next = removeUnitInPhase(b, anyItem, anyPhase); break;
                case 7: next = holdUnitPosition(b, anyItem, anyPhase, {coord(), coord()}); break;
                case 8: next = clearUnitPhaseEntry(b, anyItem, anyPhase); break;
                case 9: next = setItemPoints(b, anyItem, {{coord(), coord()}}); break;
                case 10: next = moveItemBy(b, anyItem, coord(), coord(), anyPhase); break;
                case 11: next = deleteItems(b, {anyItem}); break;
                case 12: next = addDarv(b, std::nullopt, std::nullopt, random); break;
                case 13:
                    next = updateDarv(b, anyDarv, Patch{{"opacity", Value(coord())}, {"locked", Value(random() < 0.5)}});
                    break;
                case 14: next = setDarvShown(b, anyDarv); break;
                case 15: next = showOnlyDarv(b, anyDarv); break;
                case 16: next = showAllDarvs(b); break;
                // The target can be negative or far past the end, so the clamping is exercised
                // both ways.
                case 17: next = moveDarv(b, anyDarv, static_cast<long long>(coord())); break;
                case 18: next = setActiveDarv(b, anyDarv); break;
                case 19: next = deleteDarv(b, anyDarv); break;
                case 20: {
                    NewPhase p;
                    p.after = anyPhase;
                    p.offsetMin = coord();
                    p.random = random;
                    next = addPhase(b, p);
                    break;
                }
                // JSON has no NaN, so this offset must not reach the board.
                case 21: next = updatePhase(b, anyPhase, Patch{{"name", Value("N")}, {"offsetMin", Value(NAN)}}); break;
                case 22: next = movePhase(b, anyPhase, static_cast<long long>(random() * 5)); break;
                case 23: next = deletePhase(b, anyPhase); break;
                // Picks index 0 to 3, so the preset table must have at least four entries.
                case 24: next = applyPreset(b, darvPresetTable()[static_cast<std::size_t>(random() * 4)].name, random); break;
                case 25: next = removePreset(b, darvPresetTable()[static_cast<std::size_t>(random() * 4)].name, random); break;
                default:
                    // Sends points and a position to whichever item was picked, so fields that do
                    // not suit its kind are tried as well.
                    next = updateItem(b, anyItem,
                                      Patch{{"pts", Value(json::Array{pos(coord(), coord())})}, {"at", pos(coord(), coord())}});
                    break;
            }
            const auto parsed = tryParseBoard(next.value());
            // Stops here on failure, because the checks below dereference the parsed board.
            ASSERT_TRUE(parsed.ok()) << "operation " << which << ": " << parsed.error->message();
            // Nothing needed repair on reading (an active darv that went would be mended silently).
            EXPECT_EQ(BoardView(*parsed.board).active(), BoardView(next).active()) << "operation " << which;
            // A reader that silently left out a bad item would show up as a smaller count.
            EXPECT_EQ(BoardView(*parsed.board).items().size(), BoardView(next).items().size());
            // The next operation builds on this result, so each of the five boards goes through a
            // chain of 60 edits.
            b = next;
        }
    }
}
