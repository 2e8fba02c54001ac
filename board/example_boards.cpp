/*
 * Turns version 1 records into boards by passing each through parseBoard, with an id and time
 * supplied on every call. Two of the records are JSON literals, and the third is put together in
 * code around a grid of eight symbols. One literal is also edited as JSON after its conversion and
 * then parsed again, because the edits refer to phase ids and a type name that the older format
 * does not hold. The list for the library screen stores only texts and functions, so no board
 * exists until an entry's `make` is called.
 */
#include "board/example_boards.h"

#include "board/board_file.h"
#include "core/json_parse.h"

namespace corvane::board {

namespace {

// Positions are training-area metres ([x east, y south]) and phases are indexes: the converter
// turns them into degrees and phase ids, and composes the symbol codes.
const char* const kIronKestrel = R"({
 "v": 1,
 "title": "Exercise IRON KESTREL",
 "sub": "B Coy group attack · Training Area 4",
 "active": "t1",
 "darvs": [
  {"id": "t1", "name": "Own forces", "on": true},
  {"id": "t2", "name": "Enemy", "on": true},
  {"id": "t3", "name": "Control measures", "on": true},
  {"id": "t4", "name": "Chinagraph", "on": true}
 ],
 "phases": [
  {"name": "Assembly", "note": "B Coy group forms up in Ashcombe. The recce section screens forward towards Long Ridge."},
  {"name": "Cross the SL", "note": "H-hour 0600. Platoons cross the start line and advance along Axis KESTREL to PL RED."},
  {"name": "Seize OBJ FALCON", "note": "1 and 2 Platoon clear Millbrook and secure the bridge. 3 Platoon gives fire support from the south bank."},
  {"name": "Exploit to OBJ HAWK", "note": "2 and 3 Platoon push onto Hartley Down. Expect enemy tanks from Fenwick: anti-tank section covers the road."}
 ],
 "items": [
  {"id": "s1", "kind": "area", "darv": "t3", "name": "FALCON", "from": 0, "pts": [[4950,3050],[5500,2950],[5800,3250],[5650,3650],[5150,3700],[4850,3400]]},
  {"id": "s2", "kind": "area", "darv": "t3", "name": "HAWK", "from": 0, "pts": [[6300,2050],[6900,1850],[7400,2150],[7300,2700],[6700,2850],[6250,2500]]},
  {"id": "s3", "kind": "line", "type": "sl", "darv": "t3", "name": "", "from": 0, "pts": [[2750,3850],[2850,4800],[2950,5900]]},
  {"id": "s4", "kind": "line", "type": "pl", "darv": "t3", "name": "RED", "from": 0, "pts": [[4150,2500],[4300,4000],[4450,5000],[4550,6000]]},
  {"id": "s5", "kind": "line", "type": "pl", "darv": "t3", "name": "BLUE", "from": 0, "pts": [[5950,1300],[6050,2900],[6150,4100],[6300,5200]]},
  {"id": "s6", "kind": "axis", "darv": "t3", "name": "KESTREL", "from": 0, "pts": [[2250,4950],[3400,4500],[4700,3800],[6050,3000],[6700,2500]]},
  {"id": "s7", "kind": "ink", "darv": "t4", "color": "#c8372d", "from": 0, "pts": [[5120,3260],[5200,3180],[5330,3170],[5440,3240],[5480,3370],[5430,3500],[5310,3560],[5180,3530],[5110,3420],[5100,3300],[5140,3230]]},
  {"id": "s8", "kind": "unit", "darv": "t1", "a": "F", "fn": "mech", "ech": "coy", "hq": true, "des": "B", "higher": "1 KESTREL", "pos": {"0": [1250,5150], "1": [3000,4650], "2": [4450,4250], "3": [5600,3750]}},
  {"id": "s9", "kind": "unit", "darv": "t1", "a": "F", "fn": "mech", "ech": "pl", "des": "1", "higher": "B Coy", "pos": {"0": [1850,4950], "1": [3600,4150], "2": [5050,3300], "3": [5450,3150]}},
  {"id": "s10", "kind": "unit", "darv": "t1", "a": "F", "fn": "mech", "ech": "pl", "des": "2", "higher": "B Coy", "pos": {"0": [2250,5250], "1": [3800,4600], "2": [5450,3500], "3": [6650,2450]}},
  {"id": "s11", "kind": "unit", "darv": "t1", "a": "F", "fn": "mech", "ech": "pl", "des": "3", "higher": "B Coy", "pos": {"0": [1700,5500], "1": [3350,5050], "2": [4800,4150], "3": [7050,2700]}},
  {"id": "s12", "kind": "unit", "darv": "t1", "a": "F", "fn": "recce", "ech": "sec", "des": "R", "higher": "B Coy", "pos": {"0": [3550,5050], "1": [4900,4500], "2": [5950,3950], "3": [7700,3200]}},
  {"id": "s13", "kind": "unit", "darv": "t1", "a": "F", "fn": "eng", "ech": "sec", "des": "E", "higher": "B Coy", "pos": {"0": [2450,5700], "1": [3200,5300], "2": [5250,3600], "3": [5300,3450]}},
  {"id": "s14", "kind": "unit", "darv": "t1", "a": "F", "fn": "at", "ech": "sec", "des": "AT", "higher": "B Coy", "pos": {"0": [1050,5600], "2": [5700,3900], "3": [6400,3100]}},
  {"id": "s15", "kind": "unit", "darv": "t1", "a": "F", "fn": "arty", "ech": "coy", "des": "C", "higher": "4 RA", "pos": {"0": [600,6250]}},
  {"id": "s16", "kind": "unit", "darv": "t1", "a": "F", "fn": "med", "ech": "sec", "des": "M", "higher": "B Coy", "pos": {"0": [900,4850], "2": [3500,4600]}},
  {"id": "s17", "kind": "unit", "darv": "t2", "a": "H", "fn": "inf", "ech": "pl", "pos": {"0": [5650,3150], "2": [6600,2250], "3": null}},
  {"id": "s18", "kind": "unit", "darv": "t2", "a": "H", "fn": "inf", "ech": "pl", "pos": {"0": [6950,2350], "3": null}},
  {"id": "s19", "kind": "unit", "darv": "t2", "a": "H", "fn": "armour", "ech": "pl", "pos": {"0": [8650,2950], "3": [7750,2750]}},
  {"id": "s20", "kind": "unit", "darv": "t2", "a": "H", "fn": "recce", "ech": "sec", "pos": {"0": [4250,5450], "1": null}},
  {"id": "s21", "kind": "unit", "darv": "t2", "a": "H", "fn": "arty", "ech": "coy", "planned": true, "pos": {"0": [9400,1300]}}
 ]
})";

// riverRelayExample edits this record by item id and phase position. Renaming "willow", "lead",
// "pair" or "aid", or reordering the phases, means changing the edits there as well.
const char* const kRiverRelay = R"({
 "v": 1,
 "title": "Exercise RIVER RELAY",
 "sub": "Planning a training walk",
 "active": "t1",
 "darvs": [
  {"id": "t1", "name": "Own forces", "on": true},
  {"id": "t2", "name": "Enemy", "on": true},
  {"id": "t3", "name": "Control measures", "on": true},
  {"id": "t4", "name": "Chinagraph", "on": true}
 ],
 "phases": [
  {"name": "Meet", "note": "Check in at the start. Compare the times in the sync matrix."},
  {"name": "Walk", "note": "Follow the marked course in pairs. Open the route card to check the length of each leg."},
  {"name": "Finish", "note": "Meet at the finish and compare actual times against the route card."}
 ],
 "items": [
  {"id": "willow", "kind": "line", "type": "pl", "darv": "t3", "name": "WILLOW", "from": 0, "pts": [[1500,5100],[2700,4200],[4800,3950],[5400,3150],[7100,2900],[8000,2250]]},
  {"id": "lead", "kind": "unit", "darv": "t1", "a": "F", "fn": "log", "ech": "coy", "hq": true, "des": "Control", "pos": {"0": [1100,4200]}},
  {"id": "pair", "kind": "unit", "darv": "t1", "a": "F", "fn": "inf", "ech": "sec", "des": "Walkers", "pos": {"0": [1500,5100], "1": [4800,3950], "2": [8000,2250]}},
  {"id": "aid", "kind": "unit", "darv": "t1", "a": "F", "fn": "med", "ech": "sec", "des": "First aid", "pos": {"0": [8150,2900]}}
 ]
})";

// The parse result is dereferenced without a check, so the text must be valid JSON. A slip in one
// of the literals above shows up here, when the example is opened, and not when the program is
// built.
json::Value parseText(const char* text) { return *json::parse(text); }

// The record as the converter makes it, with the id and time of this copy.
Board convert(const char* text, const Now& now) {
    ParseBoardOptions options;
    options.now = now;
    // The literals carry no board id, so each copy gets its own here and two copies of one example
    // stay apart.
    options.id = newId("b");
    return parseBoard(parseText(text), options);
}

// Passes the first item with this id through `edit` and rebuilds the board around the result. The
// argument itself is not modified, so callers must keep the returned value.
json::Value withItem(const json::Value& board, const std::string& id,
                     const std::function<json::Value(const json::Value&)>& edit) {
    const json::List items = board.get("items").asArray();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].get("id").stringOr("") == id) return board.with("items", board.get("items").withElement(i, edit(items[i])));
    // An id that matches no item gives the board back as it was, with no error, so a mistyped id
    // leaves the example silently without its edit.
    return board;
}

// Rebuilds from the inside out: the phase with its new member, then the list, then the board.
// `index` counts from 0 in list order and must lie within the list.
json::Value withPhase(const json::Value& board, std::size_t index, double offsetMin) {
    const json::Value& phases = board.get("phases");
    return board.with("phases", phases.withElement(index, phases[index].with("offsetMin", offsetMin)));
}

// One unit's row of the sync matrix: each key is a phase id and each value the task text for that
// phase.
json::Value tasks(std::initializer_list<std::pair<std::string_view, json::Value>> perPhase) {
    return json::Value::object(perPhase);
}

}  // namespace

// The text is a literal, so the pointer stays valid for the whole run and the caller must not free
// it.
const char* sampleExerciseVersion1() { return kIronKestrel; }

// Unlike the river relay, this board gets no edits after conversion; whatever it shows must come
// from the literal.
Board sampleExercise(const Now& now) { return convert(kIronKestrel, now); }

// Works in three steps whose order matters: convert the older record, edit the resulting JSON,
// then parse that JSON as a board. Edits made before the conversion would be read under the
// version 1 rules, which cannot express them all.
Board riverRelayExample(const Now& now) {
    using json::Value;
    Value b = convert(kRiverRelay, now).value();
    // The route is a main supply route, a type the older format cannot name.
    b = withItem(b, "willow", [](const Value& g) { return g.with("type", "main-supply-route"); });
    b = b.with("hHour", "2026-06-01T08:00:00.000Z");
    b = b.with("marking", Value::object({{"text", "EXERCISE"}}));
    // Offsets go to the phases by position: Meet gets -15, Walk 0 and Finish 120, so they rise in
    // phase order with Walk at zero.
    b = withPhase(b, 0, -15);
    b = withPhase(b, 1, 0);
    b = withPhase(b, 2, 120);
    // Units are named here as "unit:" plus the item id. Each key in `parents` is a child and its
    // value the parent, so both "pair" and "aid" stand under "lead".
    b = b.with("orbat", Value::object({{"version", 1},
                                       {"groups", Value(json::Array{})},
                                       {"parents", Value::object({{"unit:pair", "unit:lead"}, {"unit:aid", "unit:lead"}})}}));
    // Tasks are nested by unit and then by phase id, where p0 to p2 stand for the three phases in
    // order. A phase without a task is left out: "lead" has none for p2, and "aid" has one for p2
    // only.
    b = b.with(
        "sync",
        Value::object(
            {{"version", 1},
             {"tasks",
              Value::object({
                  {"unit:lead", tasks({{"p0", "Take the register"}, {"p1", "Start the clock"}})},
                  {"unit:pair", tasks({{"p0", "Check the route card"}, {"p1", "Record each leg"}, {"p2", "Hand in times"}})},
                  {"unit:aid", tasks({{"p2", "Check everyone in"}})},
              })}}));
    // The edits above are plain JSON changes, so the record goes through the parser once more to
    // become a Board. No id or time is passed this time, because the first conversion already put
    // them in the record.
    return parseBoard(b);
}

// Writes a version 1 record in code, with one darv, one phase and eight units, and converts it as
// the literals are converted. That way it can use the short unit fields and metre positions of the
// older format.
Board readingSymbolsExample(const Now& now) {
    // Infantry platoons of the four affiliations, then four friendly units of other kinds.
    struct Unit {
        const char* a;
        const char* fn;
        const char* ech;
        bool hq;
    };
    // The order of this table fixes both the place of each unit in the grid and its number. The
    // loop and the row split below count on eight entries with four in the top row.
    const Unit units[8] = {{"F", "inf", "pl", false},  {"H", "inf", "pl", false},  {"N", "inf", "pl", false},
                           {"U", "inf", "pl", false},  {"F", "med", "sec", false}, {"F", "eng", "pl", false},
                           {"F", "log", "coy", false}, {"F", "recce", "bn", true}};
    json::Array items;
    for (int k = 0; k < 8; ++k) {
        // Four columns 2200 m apart and two rows. For k = 5 the column is 5 % 4 = 1, so x = 1700 +
        // 2200 = 3900, and y = 4900 puts it in the lower row; k = 3 gives x = 8300 and y = 2150.
        const int x = 1700 + (k % 4) * 2200;
        const int y = k < 4 ? 2150 : 4900;
        json::Object unit = {{"id", json::Value(newId("i"))},
                             {"kind", "unit"},
                             {"darv", "t1"},
                             {"a", units[k].a},
                             {"fn", units[k].fn},
                             {"ech", units[k].ech}};
        // The member is written only when true, which here is the last unit, k = 7.
        if (units[k].hq) unit.push_back({"hq", true});
        // Numbers start at 1, so k = 0 is labelled "1" and k = 7 "8".
        unit.push_back({"des", json::Value(std::to_string(k + 1))});
        // The key "0" is a phase index, as version 1 expects, and refers to the single "Compare"
        // phase below.
        unit.push_back({"pos", json::Value::object({{"0", json::Value(json::Array{x, y})}})});
        items.push_back(json::Value(std::move(unit)));
    }
    // `v` set to 1 marks the record as the older format. The darv id "t1" has to match both
    // `active` and the `darv` of every unit made above.
    json::Value v1 = json::Value::object({
        {"v", 1},
        {"title", "Reading symbols"},
        {"sub", "Frame, icon and size"},
        {"active", "t1"},
        {"darvs", json::Value(json::Array{json::Value::object({{"id", "t1"}, {"name", "Symbols"}, {"on", true}})})},
        {"phases", json::Value(json::Array{json::Value::object(
                       {{"name", "Compare"},
                        {"note",
                         "Compare the four frames across the top. Below, look for the icon inside each frame and "
                         "the size mark above it. Open Learn mode to test yourself."}})})},
        {"items", json::Value(std::move(items))},
    });
    // The record built above has no id of its own, so the parse options supply one, as in convert.
    ParseBoardOptions options;
    options.now = now;
    options.id = newId("b");
    return parseBoard(v1, options);
}

// The list is built on the first call and shared afterwards, so the reference stays valid for the
// whole run. Every call of an entry's `make` builds a separate board.
const std::vector<ExampleBoard>& exampleBoards() {
    static const std::vector<ExampleBoard> list = {
        {"Exercise RIVER RELAY", "Trace a training walk and compare the route card with the sync matrix.", "route",
         [](const Now& now) { return riverRelayExample(now); }},
        {"Reading symbols", "Compare eight symbols, then test yourself in Learn mode.", "unit",
         [](const Now& now) { return readingSymbolsExample(now); }},
        {"Exercise IRON KESTREL", "Step through four phases of the original demo and practise briefing.", "axis",
         [](const Now& now) { return sampleExercise(now); }},
    };
    return list;
}

}  // namespace corvane::board
