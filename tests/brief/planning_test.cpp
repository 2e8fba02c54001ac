/*
 * Checks the planning data kept in a board (the order of battle, the task matrix, phase times and
 * notes) and the tables and route cards derived from it. Boards are built from JSON text, edited
 * through functions that return a new board, and compared as written JSON, so the order of keys
 * matters too. An edit that is refused or changes nothing has to return the very same board, which
 * sameAs tests. Data in a shape the reader doesn't recognise must survive untouched.
 */
#include "brief/planning.h"

#include <gtest/gtest.h>

#include <cmath>

#include "board/darv_ops.h"
#include "core/json_write.h"
#include "tests/brief/fixture.h"

namespace corvane::brief {
namespace {

using board::Board;
using test::boardOf;

// Gives the same title for any symbol, so the numbers after "Infantry" come from the naming rule
// alone.
const SymbolTitleFn kTitle = [](const json::Value&) { return std::string("Infantry"); };

// Covers the ways a unit gets its name: u1 has a designation and a higher unit, u3 only a higher
// unit, and u2 and u4 have neither, so they fall back to the symbol's title and a number.
std::string units() {
    return R"([{"kind":"unit","id":"u1","darv":"t1","sidc":"10031000001211000000","designation":"1 Coy","higher":"1 BN","pos":{"p0":[0,0]}},
               {"kind":"unit","id":"u2","darv":"t1","sidc":"10031000001211000000","pos":{"p0":[0,0]}},
               {"kind":"unit","id":"u3","darv":"t1","sidc":"10031000001211000000","higher":"2 BN","pos":{"p0":[0,0]}},
               {"kind":"unit","id":"u4","darv":"t1","sidc":"10031000001211000000","pos":{"p0":[0,0]}}])";
}

// The text goes in after the items array, hence the comma in front; orbat must itself be valid
// JSON or boardOf throws.
Board withOrbat(const std::string& orbat) { return boardOf(test::threePhases(",\"orbat\":" + orbat, units())); }

// Reduces the rows to id and depth in display order, enough to check the shape of the tree in one
// comparison.
std::vector<std::pair<std::string, int>> walk(const Board& b) {
    std::vector<std::pair<std::string, int>> out;
    for (const auto& r : orbatRows(b, kTitle)) out.emplace_back(r.id, r.depth);
    return out;
}

// Groups come before units among rows at the same level. With group:a and unit:u1 both under
// group:b, the walk is b, then its children a and u1 one level down, then the remaining units at
// the top.
TEST(Orbat, RowsNamesAndWalk) {
    const Board b = withOrbat(R"({"version":1,"groups":[{"id":"group:a","name":"A Sqn"},{"id":"group:b","name":"B Sqn"}],
        "parents":{"unit:u1":"group:b","group:a":"group:b","unit:u4":"unit:missing"}})");
    const auto rows = orbatRows(b, kTitle);
    // Asserted because the checks below index the rows.
    ASSERT_EQ(rows.size(), 6u);
    using P = std::pair<std::string, int>;
    EXPECT_EQ(walk(b),
              (std::vector<P>{{"group:b", 0}, {"group:a", 1}, {"unit:u1", 1}, {"unit:u2", 0}, {"unit:u3", 0}, {"unit:u4", 0}}));
    EXPECT_EQ(rows[2].name, "1 Coy · 1 BN");
    EXPECT_EQ(rows[3].name, "Infantry 1");  // unnamed units count from 1
    // A higher unit alone is name enough, so u3 uses up no number and the next unnamed unit is
    // "Infantry 2", not 3.
    EXPECT_EQ(rows[4].name, "2 BN");
    EXPECT_EQ(rows[5].name, "Infantry 2");
    EXPECT_EQ(rows[5].parent, "");  // a parent that names no row reads as top level
}

// Rows that hang in a loop have no top and would never be reached by a walk from the top level.
// They still have to appear exactly once, after the proper top-level rows.
TEST(Orbat, CyclesAndSelfParentsAreCleared) {
    struct Case {
        const char* name;
        const char* parents;
        std::vector<std::pair<std::string, int>> walk;
    };
    // In the third case a reports to u1, u1 to u2 and u2 to a. The first row of the loop, a, loses
    // its parent and becomes a top: u2 follows at depth 1, then u1 and the tail u3, both children
    // of u2, at depth 2.
    const Case cases[] = {
        {"two-cycle",
         R"({"group:a":"group:b","group:b":"group:a"})",
         {{"unit:u1", 0}, {"unit:u2", 0}, {"unit:u3", 0}, {"unit:u4", 0}, {"group:a", 0}, {"group:b", 1}}},
        {"self",
         R"({"group:a":"group:a","unit:u1":"group:a"})",
         {{"group:b", 0}, {"unit:u2", 0}, {"unit:u3", 0}, {"unit:u4", 0}, {"group:a", 0}, {"unit:u1", 1}}},
        {"three-cycle with a tail",
         R"({"group:a":"unit:u1","unit:u1":"unit:u2","unit:u2":"group:a","unit:u3":"unit:u2"})",
         {{"group:b", 0}, {"unit:u4", 0}, {"group:a", 0}, {"unit:u2", 1}, {"unit:u1", 2}, {"unit:u3", 2}}},
    };
    for (const auto& c : cases) {
        const Board b = withOrbat(
            std::string(R"({"version":1,"groups":[{"id":"group:a","name":"A"},{"id":"group:b","name":"B"}],"parents":)") +
            c.parents + "}");
        EXPECT_EQ(walk(b), c.walk) << c.name;
        const auto rows = orbatRows(b, kTitle);
        // The cleared parent must show in the row as well as in its depth, or a row drawn at the
        // top would still name a superior.
        for (const auto& r : rows)
            if (r.depth == 0) {
                EXPECT_EQ(r.parent, "") << c.name << " " << r.id;
            }
    }
}

// Here group:b is under group:a and unit:u1 under group:b.
TEST(Orbat, CandidatesAndParentChanges) {
    const Board b = withOrbat(R"({"version":1,"groups":[{"id":"group:a","name":"A"},{"id":"group:b","name":"B"}],
        "parents":{"group:b":"group:a","unit:u1":"group:b"}})");
    const auto rows = orbatRows(b, kTitle);
    std::vector<std::string> ids;
    for (const auto& r : reportsToCandidates(rows, "group:a")) ids.push_back(r.id);
    // The possible superiors of group:a leave out the group itself and everything below it, b and
    // u1, since choosing one of those would close a loop.
    EXPECT_EQ(ids, (std::vector<std::string>{"unit:u2", "unit:u3", "unit:u4"}));
    // Into its own subtree: refused, the very same board.
    EXPECT_TRUE(setOrbatParent(b, "group:a", "unit:u1", kTitle).sameAs(b));
    EXPECT_TRUE(setOrbatParent(b, "group:a", "group:a", kTitle).sameAs(b));
    // An id that names no row is refused in the same way.
    EXPECT_TRUE(setOrbatParent(b, "unit:nope", "group:a", kTitle).sameAs(b));
    const Board moved = setOrbatParent(b, "unit:u2", "group:b", kTitle);
    // The new entry is added at the end and the existing ones keep their places.
    EXPECT_EQ(json::write(moved.value().get("orbat").get("parents")),
              R"({"group:b":"group:a","unit:u1":"group:b","unit:u2":"group:b"})");
    const Board top = setOrbatParent(moved, "group:b", "", kTitle);
    // Moving to the top level removes the entry; no empty parent is stored.
    EXPECT_FALSE(top.value().get("orbat").get("parents").has("group:b"));
}

TEST(Orbat, AddRenameRemove) {
    const Board none = boardOf(test::threePhases({}, units()));
    // The name is trimmed first, so one made of spaces counts as empty and adds nothing.
    EXPECT_TRUE(addFormation(none, "   ", "group:f1").sameAs(none));
    const Board added = addFormation(none, "  A Sqn ", "group:f1");
    // The first formation creates the whole orbat object, including an empty parents map.
    EXPECT_EQ(json::write(added.value().get("orbat")),
              R"({"version":1,"groups":[{"id":"group:f1","name":"A Sqn"}],"parents":{}})");
    // Names are cut at 70 characters; these are single-byte letters, so the byte count is the
    // same.
    EXPECT_EQ(renameFormation(added, "group:f1", std::string(80, 'x'))
                  .value()
                  .get("orbat")
                  .get("groups")[0]
                  .get("name")
                  .asString()
                  .size(),
              70u);

    // Removing a formation lifts its children one level, keeping their own children.
    const Board b = boardOf(test::threePhases(
        R"(,"orbat":{"version":1,"groups":[{"id":"group:a","name":"A"},{"id":"group:b","name":"B"},{"id":"group:c","name":"C"}],
            "parents":{"group:b":"group:a","group:c":"group:b","unit:u1":"group:c","unit:u2":"group:b"}},
           "sync":{"version":1,"tasks":{"group:b":{"p0":"Screen"},"unit:u1":{"p0":"Lead"}}})",
        units()));
    // group:c and u2 reported to b and move up to b's own superior, a. u1 stays with c, since c
    // still exists.
    const Board removed = removeFormation(b, "group:b");
    EXPECT_EQ(json::write(removed.value().get("orbat").get("parents")),
              R"({"group:c":"group:a","unit:u1":"group:c","unit:u2":"group:a"})");
    // The formation's tasks go with it, while those of other rows stay.
    EXPECT_EQ(json::write(removed.value().get("sync").get("tasks")), R"({"unit:u1":{"p0":"Lead"}})");
    EXPECT_EQ(removed.value().get("orbat").get("groups").size(), 2u);
}

TEST(Orbat, UnrecognisedShapesAreKeptAndRefuseEdits) {
    // In turn: another version, a group id without the "group:" prefix, a name that isn't text, a
    // parent that isn't text, and an orbat that isn't an object. One bad entry makes the whole
    // orbat unreadable.
    const char* shapes[] = {
        R"({"version":2,"groups":[],"parents":{}})",
        R"({"version":1,"groups":[{"id":"a","name":"A"}],"parents":{}})",
        R"({"version":1,"groups":[{"id":"group:a","name":5}],"parents":{}})",
        R"({"version":1,"groups":[],"parents":{"unit:u1":3}})",
        R"("text")",
    };
    for (const char* s : shapes) {
        const Board b = withOrbat(s);
        // Reading fails as a whole, so no rows are shown, and the edits below give back the same
        // board instead of overwriting data they can't interpret.
        EXPECT_FALSE(readOrbat(b)) << s;
        EXPECT_TRUE(orbatRows(b, kTitle).empty()) << s;
        EXPECT_TRUE(addFormation(b, "X", "group:x").sameAs(b)) << s;
        EXPECT_TRUE(setOrbatParent(b, "unit:u1", "", kTitle).sameAs(b)) << s;
        EXPECT_TRUE(removeFormation(b, "group:a").sameAs(b)) << s;
        EXPECT_EQ(staleTaskCount(b, kTitle), 0u) << s;
    }
}

TEST(Sync, TasksStaleEntriesAndShapes) {
    Board b = boardOf(test::threePhases({}, units()));
    b = setTask(b, "unit:u1", "p1", "Seize");
    b = setTask(b, "unit:u2", "p0", "Screen");
    EXPECT_EQ(json::write(b.value().get("sync")),
              R"({"version":1,"tasks":{"unit:u1":{"p1":"Seize"},"unit:u2":{"p0":"Screen"}}})");
    // Clearing a cell that was never filled must not create an empty row for the unit.
    EXPECT_TRUE(setTask(b, "unit:u9", "p0", "").sameAs(b));
    // A deleted phase leaves its cells in the file until they are cleared.
    b = board::deletePhase(b, "p1");
    // setTask doesn't check that the row exists, which lets the test store a task for a unit that
    // isn't on the board.
    b = setTask(b, "unit:gone", "p0", "Old");
    // One stale cell is u1's, in the deleted phase p1; the other belongs to unit:gone, which names
    // no row.
    EXPECT_EQ(staleTaskCount(b, kTitle), 2u);
    const Board cleared = clearStaleTasks(b, kTitle);
    // u1 had only the stale cell, so its whole row goes instead of staying behind empty.
    EXPECT_EQ(json::write(cleared.value().get("sync").get("tasks")), R"({"unit:u2":{"p0":"Screen"}})");
    // With nothing stale left, a second call has to return the same board.
    EXPECT_TRUE(clearStaleTasks(cleared, kTitle).sameAs(cleared));

    // A row that isn't an object, a cell that isn't text, and another version.
    for (const char* s : {R"({"version":1,"tasks":{"unit:u1":"x"}})", R"({"version":1,"tasks":{"unit:u1":{"p0":1}}})",
                          R"({"version":3,"tasks":{}})"}) {
        const Board odd = boardOf(test::threePhases(std::string(",\"sync\":") + s, units()));
        EXPECT_FALSE(readSync(odd)) << s;
        EXPECT_TRUE(setTask(odd, "unit:u1", "p0", "x").sameAs(odd)) << s;
        // The matrix's rows are gone with it, but removing a formation keeps the odd matrix as it is.
        EXPECT_EQ(json::write(odd.value().get("sync")), s);
    }
}

// A phase without an offset is unscheduled, even when H-hour is known. With an offset, the result
// is a calendar time if H-hour can be read and the sum stays in the calendar, otherwise a time
// relative to H.
TEST(StartText, Table) {
    struct Case {
        std::optional<std::string> hHour;
        std::optional<double> offset;
        const char* text;
    };
    // First row: 08:00 less 15 minutes is 07:45. The very large offsets check that the sum is
    // refused without overflowing and that the number is still printed.
    const Case cases[] = {
        {"2026-06-01T08:00:00.000Z", -15, "2026-06-01 07:45Z"},
        {"2026-06-01T08:00Z", 90, "2026-06-01 09:30Z"},
        {"2026-06-01T08:00:00.000Z", std::nullopt, "Unscheduled"},
        {std::nullopt, -15, "H-15 min"},
        {std::nullopt, 0, "H"},
        {std::nullopt, 30, "H+30 min"},
        {"nonsense", 30, "H+30 min"},
        {"9999-12-31T23:00:00.000Z", 120, "H+120 min"},  // past the calendar's end
        {"2026-06-01T08:00:00.000Z", 1e300, "H+1e+300 min"},
        {"2026-06-01T08:00:00.000Z", -1e18, "H-1000000000000000000 min"},
        {"2026-02-30T08:00:00.000Z", 0, "H"},  // no such day
    };
    for (const auto& c : cases) {
        std::optional<std::string_view> h;
        // The view points into the table's string, which outlives the call.
        if (c.hHour) h = *c.hHour;
        EXPECT_EQ(startText(h, c.offset), c.text) << c.hHour.value_or("-") << " " << c.offset.value_or(-1);
    }
}

TEST(HHourField, ReadsMinutesUpToTheLastOfTheCalendar) {
    // The field holds minutes only; seconds, milliseconds and the UTC mark are filled in.
    EXPECT_EQ(hHourFromField("2026-06-01T08:00"), "2026-06-01T08:00:00.000Z");
    EXPECT_EQ(hHourFromField("9999-12-31T23:59"), "9999-12-31T23:59:00.000Z");
    // Refused for, in turn: no text, month 13, a space instead of the T, hour 24, a signed
    // five-digit year, and a zone mark that the field doesn't carry.
    for (const char* bad :
         {"", "2026-13-01T08:00", "2026-06-01 08:00", "2026-06-01T24:00", "+10000-01-01T00:00", "2026-06-01T08:00Z"})
        EXPECT_FALSE(hHourFromField(bad)) << bad;
    const Board b = setHHour(boardOf(test::threePhases()), "2026-06-01T08:00:00.000Z");
    // The way back drops what was filled in, so the text equals what was typed.
    EXPECT_EQ(hHourFieldText(b), "2026-06-01T08:00");
    // No value removes the key altogether, whereas text that can't be read, below, leaves the
    // board as it is.
    EXPECT_FALSE(setHHour(b, std::nullopt).value().has("hHour"));
    EXPECT_TRUE(setHHour(b, std::string("garbage")).sameAs(b));
}

TEST(PhaseFields, OffsetsAndNotes) {
    const Board b = boardOf(test::threePhases());
    EXPECT_EQ(setPhaseOffset(b, "p1", -15).value().get("phases")[1].get("offsetMin").asNumber(), -15);
    // Offsets are whole minutes within a range: 1.5 fails on the first count, 1e300 on the second.
    EXPECT_TRUE(setPhaseOffset(b, "p1", 1.5).sameAs(b));
    EXPECT_TRUE(setPhaseOffset(b, "p1", 1e300).sameAs(b));
    EXPECT_EQ(parseOffsetField(" -15 "), -15);
    // Too large for a double, so it has to be refused, not read as infinity.
    EXPECT_FALSE(parseOffsetField("1e400"));
    EXPECT_FALSE(parseOffsetField("2.5"));
    EXPECT_FALSE(parseOffsetField("abc"));
    // The limit counts characters: a 400-character note of two-byte letters keeps all 400.
    std::string note;
    for (int i = 0; i < 401; ++i) note += "é";
    const std::string kept = setPhaseNote(b, "p0", note).value().get("phases")[0].get("note").asString();
    // Each é takes two bytes, so 401 of them are 802 bytes; cutting to 400 characters leaves 800.
    // A limit counted in bytes would have kept only half the note.
    EXPECT_EQ(kept.size(), 800u);
    // The euro sign takes three bytes but counts as one character, and the cut never falls inside
    // it.
    EXPECT_EQ(limitCharacters("ab€d", 3), "ab€");
}

// A spreadsheet reads a pasted cell that starts with =, +, - or @ as a formula, so such a cell
// gets an apostrophe in front.
TEST(CopiedTables, EveryCellIsGuarded) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Leading spaces don't hide the sign, while one further in, as in a=b, is left alone. A run of
    // tabs and line breaks becomes one space, since either would split the cell when the table is
    // pasted.
    const Case cases[] = {
        {"=SUM(A1)", "'=SUM(A1)"}, {"  +1", "'  +1"},  {"@x", "'@x"}, {"-15", "'-15"},
        {"a\t\t\r\nb", "a b"},     {"plain", "plain"}, {"", ""},      {"a=b", "a=b"},
    };
    for (const auto& c : cases) EXPECT_EQ(guardCell(c.in), c.out) << c.in;
    // The title row too.
    EXPECT_EQ(tableText({{"=HYPERLINK(\"x\")", "b"}, {"c"}}), "'=HYPERLINK(\"x\")\tb\nc");
}

TEST(CopiedTables, SyncMatrix) {
    Board b = boardOf(test::threePhases(R"(,"hHour":"2026-06-01T08:00:00.000Z")", units()));
    b = setPhaseOffset(b, "p1", 30);
    b = setPhaseNote(b, "p0", "Advance to contact");
    b = setTask(b, "unit:u1", "p1", "=SUM(A1)");
    const std::string text = tableText(syncMatrixTable(b, kTitle));
    // Only p1 has an offset, so only it gets a time, 08:00 plus 30 minutes; the other two read as
    // unscheduled. Empty cells keep their tabs, so that columns stay aligned. Units get their rows
    // even though this board has no orbat.
    EXPECT_EQ(text,
              "Unit or formation\tMove\tCross\tHold\n"
              "Start\tUnscheduled\t2026-06-01 08:30Z\tUnscheduled\n"
              "Brief\tAdvance to contact\t\t\n"
              "1 Coy · 1 BN\t\t'=SUM(A1)\t\n"
              "Infantry 1\t\t\t\n"
              "2 BN\t\t\t\n"
              "Infantry 2\t\t\t");
}

TEST(RouteCard, LegsBearingsTimesAndReverse) {
    // The line g1 repeats its second point to make a leg of zero length; g2 is of a type that
    // isn't a route, and g3 has a single point, too few for a leg.
    const std::string items = R"([
        {"kind":"graphic","id":"g1","darv":"t1","type":"phase-line","name":"PL AMBER","pts":[[0,0],[0,0.01],[0,0.01],[0.01,0.01]]},
        {"kind":"graphic","id":"g2","darv":"t1","type":"objective","pts":[[0,0],[1,1],[1,0]]},
        {"kind":"graphic","id":"g3","darv":"t1","type":"boundary","pts":[[0,0]]}])";
    const Board b = boardOf(test::threePhases(R"(,"hHour":"2026-06-01T08:00:00.000Z")", items));
    // With no rule passed in, the graphic's type decides, which leaves only g1.
    const auto cands = routeCandidates(b, {});
    ASSERT_EQ(cands.size(), 1u);
    EXPECT_EQ(routeLineLabel(*cands[0], 0), "1 · PL AMBER");
    // A rule from the catalogue decides over the type.
    EXPECT_EQ(
        routeCandidates(
            b, [](const json::Value& g) { return std::string(board::GraphicView(g).type() == "objective" ? "axis" : "area"); })
            .size(),
        1u);

    // One row per point, the start included, so four points give four rows, not three.
    const auto legs = routeLegs(b, *cands[0], RouteOptions{});
    ASSERT_EQ(legs.size(), 4u);
    EXPECT_EQ(legs[0].point, "Start");
    EXPECT_FALSE(legs[0].bearing);
    // Along a meridian, 0.01 degree is about 1113.2 m at the radius of 6378137 m.
    EXPECT_NEAR(legs[1].legMetres, 1113.2, 0.5);
    EXPECT_NEAR(*legs[1].bearing, 0, 1e-9);
    EXPECT_EQ(legs[2].legMetres, 0);
    EXPECT_FALSE(legs[2].bearing);  // a zero-length leg has no bearing
    EXPECT_NEAR(*legs[3].bearing, 90, 0.01);
    // Minutes are metres / 1000 / 4 km/h × 60, which is metres × 0.06 / 4.
    EXPECT_NEAR(legs[3].elapsedMin, legs[3].totalMetres * 0.06 / 4, 1e-9);

    // Reversed, the route starts at the last point drawn and ends at the first.
    const auto back = routeLegs(b, *cands[0], RouteOptions{4, true, {}});
    EXPECT_EQ(back.front().at, (geo::Position{0.01, 0.01}));
    EXPECT_EQ(back.back().at, (geo::Position{0, 0}));
    // A speed that is too low or not a number gives no legs at all, so no endless or undefined
    // times reach the card.
    EXPECT_TRUE(routeLegs(b, *cands[0], RouteOptions{0.05, false, {}}).empty());
    EXPECT_TRUE(routeLegs(b, *cands[0], RouteOptions{std::nan(""), false, {}}).empty());

    const Board timed = setPhaseOffset(b, "p1", -15);
    // Cuts the latitude to four characters, so 0.01 reads "0.01"; the card must use this text as
    // it comes.
    const PositionFormat fmt{"Lat, lon", [](const geo::Position& p) { return std::to_string(p[1]).substr(0, 4); }};
    const auto table = routeCardTable(timed, *cands[0], RouteOptions{4, false, std::string("p1")}, fmt);
    // A title row, a heading row and the four points.
    ASSERT_EQ(table.size(), 6u);
    EXPECT_EQ(table[0], (std::vector<std::string>{"Exercise", "PL AMBER", "4 km/h", "Forward"}));
    EXPECT_EQ(table[1], (std::vector<std::string>{"Point", "Lat, lon", "True bearing", "Leg", "Total", "Elapsed", "Arrival"}));
    EXPECT_EQ(table[2], (std::vector<std::string>{"Start", "0.00", "—", "0 m", "0 m", "0.0 min", "2026-06-01 07:45Z"}));
    EXPECT_EQ(table[3][3], "1.11 km");
    EXPECT_EQ(table[3][5], "16.7 min");
    // 1113.2 m at 4 km/h takes 16.7 minutes; from the start at 07:45 that is 08:01.7, rounded to
    // the nearest minute.
    EXPECT_EQ(table[3][6], "2026-06-01 08:02Z");
    EXPECT_EQ(table[4][2], "—");
    // Two legs of 1113.2 m and one of zero make 2226.4 m, or 33.4 minutes at 4 km/h.
    EXPECT_EQ(routeSummary(legs), "2.23 km · 33.4 min");
}

}  // namespace
}  // namespace corvane::brief
