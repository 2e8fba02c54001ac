/*
 * Builds the catalogue of map graphics from a compiled-in table and, on top of it, a registry of
 * records with each type's geometry, label and suggested names. Both are made at first use and
 * then kept; the catalogue stays fixed, while the registry can gain or replace types at run time.
 * Looking up a record therefore builds the registry, which in turn builds the catalogue. The point
 * functions work on catalogue entries: completePoints adds the handles that the user didn't click,
 * and constrainPoints keeps those handles in a valid place while a graphic is dragged.
 */
#include "graphics/catalogue.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "graphics/vec.h"

namespace corvane::graphics {

namespace {

// ruleInfo uses the numeric value of a Rule as the index into this table, so the rows must stand
// in the order of the enum. The prompt is what a type shows when kHints has nothing for it.
constexpr RuleInfo kRules[] = {
    {Rule::Line, "line", 2, 2, true, false, 0, "Click to add points. Double-click or Enter to finish."},
    {Rule::Area, "area", 3, 3, true, true, 0, "Click around the edge. Double-click or Enter to close it."},
    {Rule::Axis, "axis", 2, 3, true, false, 1, "Click from the start of the axis to its tip. Double-click or Enter to finish."},
    {Rule::Bar, "bar", 2, 3, false, false, 0, "Click the two ends."},
    {Rule::Hook, "hook", 2, 3, false, false, 0, "Click the arrow tip, then where it turns. Drag the third dot to set the hook."},
    {Rule::Two, "two", 2, 2, false, false, 0, "Click the two ends."},
    {Rule::Fan, "fan", 2, 3, false, false, 0, "Click the two ends."},
    {Rule::Four, "four", 2, 4, false, false, 0, "Click the two ends."},
    {Rule::Flanks, "flanks", 2, 4, false, false, 0, "Click the two ends."},
    {Rule::Turn, "turn", 2, 3, false, false, 0, "Click the two ends."},
    {Rule::Seize, "seize", 2, 3, false, false, 0, "Click the two ends."},
    {Rule::Point, "point", 1, 1, false, false, 0, "Click to place it."},
    {Rule::Ring, "ring", 1, 1, false, false, 0, "Click the two ends."},
    {Rule::Sector, "sector", 3, 3, false, false, 0, "Click the two ends."},
};

// One catalogue row as plain text, turned into a CatalogueEntry by buildCatalogue. The options and
// other columns hold words separated by blanks, rule holds an id from kRules, and names holds a
// nameList id or an empty string; none of them may be null.
struct Row {
    const char *type, *name, *group, *rule, *code, *shape, *options, *prefix, *names, *other, *also, *description;
};

constexpr Row kRows[] = {
#include "graphics/catalogue_table.inc"
};

// A prompt for one or more types, listed in types with blanks between them and matched as whole
// words.
struct Hint {
    const char* types;
    const char* prompt;
};

// buildCatalogue goes through all the hints without stopping at a match, so if a type stood in two
// rows the later prompt would win.
constexpr Hint kHints[] = {
    {"axis", "Click from the start of the axis to its tip. Double-click or Enter to finish."},
    {"attack-by-fire", "Click each end of the firing line. Drag the third dot to aim the arrow."},
    {"support-by-fire", "Click each end of the firing line. Drag the arrow tips to set the arc."},
    {"ambush", "Click each end of the ambush position. Drag the third dot to aim it."},
    {"infiltration-lane", "Click each end of the lane. Drag the third dot to set its width."},
    {"principal-direction-of-fire", "Click the weapon, then the end of one limit. Drag the dots to set both."},
    {"search-area", "Click where the search starts, then the end of one limit. Drag the dots to set both."},
    {"linear-target", "Click each end of the target."},
    {"final-protective-fire", "Click each end of the line of fire."},
    {"circular-target task-isolate task-occupy task-secure", "Click the centre, then the edge."},
    {"range-ring", "Click the centre. Drag the dot on a ring to resize it."},
    {"range-sector", "Click the weapon, then the end of the left limit, then the right."},
    {"lane", "Click where the lane enters the obstacle, then where it leaves."},
    {"gap", "Click each end of one side. Drag the third dot to set the width."},
    {"ford", "Click each end of one bank. Drag the third dot to set the width."},
    {"roadblock roadblock-planned", "Click either side of the road."},
    {"obstacle-effect-block task-block", "Click each end of the bar. Drag the third dot to set the stem."},
    {"obstacle-effect-disrupt task-disrupt", "Click each end of the spine. Drag the third dot to set the arrows."},
    {"obstacle-effect-fix task-follow-and-assume task-follow-and-support", "Click the tail, then the tip."},
    {"obstacle-effect-turn", "Click the tail, then the tip. Drag the third dot to flip the curve."},
    {"bypass-easy bypass-difficult bypass-impossible", "Click the two arrow tips. Drag the third dot to set the depth."},
    {"task-breach task-bypass task-canalise", "Click the two ends. Drag the third dot to set the depth."},
    {"task-clear", "Click each end of the line to clear up to. Drag the third dot to set the arrows."},
    {"task-fix", "Click the tail, then the tip at the enemy."},
    {"task-penetrate", "Click each end of the line to break through. Drag the third dot to set the arrow."},
    {"task-screen task-guard task-cover", "Click the two outer ends. Drag the inner dots to fit round the unit."},
    {"task-seize", "Click the unit, then the ground to seize."},
};

constexpr Group kGroups[] = {{"lines", "Lines"},         {"areas", "Areas"}, {"manoeuvre", "Manoeuvre"}, {"fires", "Fires"},
                             {"obstacles", "Obstacles"}, {"tasks", "Tasks"}, {"points", "Points"}};

// Split on blanks by hand: a string stream per catalogue row made building the catalogue the
// slowest step of the viewer file's first frame.
std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && blank(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !blank(text[i])) ++i;
        // Trailing blanks leave start at the end of the text with nothing after it; this test
        // keeps that from becoming an empty word. The text " a  b " gives "a" and "b".
        if (i > start) out.emplace_back(text.substr(start, i - start));
    }
    return out;
}

// Six names made by adding 1 to 6 to the stem: "ZT100" gives "ZT1001" up to "ZT1006".
std::vector<std::string> series(const char* stem) {
    std::vector<std::string> out;
    for (int i = 1; i <= 6; ++i) out.push_back(std::string(stem) + std::to_string(i));
    return out;
}

// Descriptions of the built-in types, shared with their catalogue rows.
constexpr const char* kPhaseLineText =
    "A line across the ground used to control the attack. Units report when they reach or cross it, so "
    "everyone knows how far the plan has got.";
constexpr const char* kStartLineText = "Where the attack begins. Crossing it at H-hour starts the clock.";
constexpr const char* kBoundaryText = "Divides the ground between two units. Each unit owns what happens on its side.";
constexpr const char* kAxisText =
    "The general direction a unit moves and attacks along. It is a direction, not an exact route: the unit "
    "picks its way within it.";
constexpr const char* kObjectiveText = "Ground that must be taken or held. Named so orders can be short: \"seize OBJ FALCON\".";

// The types tested here must match isBuiltInType: buildCatalogue asks this function, not the
// table, for the text of a built-in type, so one left out here would have an empty description.
std::string builtInDescription(std::string_view type) {
    if (type == "phase-line") return kPhaseLineText;
    if (type == "start-line") return kStartLineText;
    if (type == "boundary") return kBoundaryText;
    if (type == "axis") return kAxisText;
    if (type == "objective") return kObjectiveText;
    return {};
}

std::vector<CatalogueEntry> buildCatalogue() {
    std::vector<CatalogueEntry> out;
    out.reserve(std::size(kRows));
    for (const Row& row : kRows) {
        CatalogueEntry e;
        e.type = row.type;
        e.name = row.name;
        e.group = row.group;
        // An id that kRules doesn't have falls back to a line rather than failing.
        e.rule = ruleFromId(row.rule).value_or(Rule::Line);
        e.code = row.code;
        e.shape = row.shape;
        e.prefix = row.prefix;
        e.also = row.also;
        // The description in the table is ignored for built-in types, so that the catalogue and
        // the registry show the same text.
        e.description = isBuiltInType(e.type) ? builtInDescription(e.type) : std::string(row.description);
        for (const std::string& w : words(row.options)) {
            // A word without "=" is a key with an empty value: find gives npos and substr then
            // takes the whole word. So "deco=x" splits into "deco" and "x", while "smooth" is all
            // key. Unknown keys are passed over in silence.
            const auto eq = w.find('=');
            const std::string key = w.substr(0, eq);
            const std::string value = eq == std::string::npos ? std::string() : w.substr(eq + 1);
            FamilyOptions& o = e.options;
            if (key == "deco") o.deco = value;
            else if (key == "labels") o.labels = value;
            else if (key == "head") o.head = value;
            else if (key == "variant") o.variant = value;
            else if (key == "fill") o.fill = value;
            else if (key == "mines") o.mines = value;
            else if (key == "letter") o.letter = value;
            else if (key == "dashed") o.dashed = true;
            else if (key == "smooth") o.smooth = true;
        }
        for (const std::string& w : words(row.other)) {
            if (w == "unnamed") e.unnamed = true;
            else if (w == "named") e.named = true;
            else if (w == "green") e.colour = std::string(kObstacleColour);
            else if (w.rfind("depth=", 0) == 0) e.depth = std::stod(w.substr(6));
        }
        if (*row.names) e.names = nameList(row.names);
        for (const Hint& h : kHints) {
            for (const std::string& t : words(h.types))
                if (t == e.type) e.hint = h.prompt;
        }
        out.push_back(std::move(e));
    }
    return out;
}

// The transparent comparison lets graphicType search with a string_view without making a string.
// Map nodes stay where they are, so a record's address holds while other types are added.
struct Registry {
    std::map<std::string, TypeRecord, std::less<>> records;
};

// Fills the fields that every record needs; the colour, names and smoothing are set by the caller
// where a type has them. Here closed only chooses between "area" and "line".
TypeRecord makeRecord(std::string type, std::string name, std::string description, bool closed, int minPoints,
                      std::function<std::string(std::string_view)> label) {
    TypeRecord r;
    r.type = std::move(type);
    r.name = std::move(name);
    r.description = std::move(description);
    r.geometry = closed ? "area" : "line";
    r.minPoints = minPoints;
    r.label = std::move(label);
    return r;
}

// Adds the built-in types first, then the two imported shapes, then the catalogue. It must not
// call registry() or graphicType, as the static that they use is still being initialised.
Registry buildRegistry() {
    Registry reg;
    // Adding a type that is already there replaces its record, so the last one added wins.
    auto add = [&](TypeRecord r) { reg.records[r.type] = std::move(r); };
    auto plain = [](std::string_view n) { return std::string(n); };

    TypeRecord pl = makeRecord("phase-line", "Phase line", kPhaseLineText, false, 2,
                               [](std::string_view n) { return "PL " + std::string(n); });
    pl.names = nameList("colours");
    add(pl);
    // Without a name the label is just "SL"; with RED it is "SL RED".
    TypeRecord sl = makeRecord("start-line", "Start line", kStartLineText, false, 2,
                               [](std::string_view n) { return n.empty() ? std::string("SL") : "SL " + std::string(n); });
    sl.names = nameList("colours");
    add(sl);
    TypeRecord bdy = makeRecord("boundary", "Boundary", kBoundaryText, false, 2,
                                [](std::string_view n) { return n.empty() ? std::string("BDY") : std::string(n); });
    bdy.names = nameList("colours");
    bdy.dash = {14, 5, 3, 5};
    add(bdy);
    TypeRecord axis = makeRecord("axis", "Axis of advance", kAxisText, false, 2, plain);
    axis.smooth = true;
    axis.names = nameList("axes");
    add(axis);
    TypeRecord obj =
        makeRecord("objective", "Objective", kObjectiveText, true, 3, [](std::string_view n) { return "OBJ " + std::string(n); });
    obj.smooth = true;
    obj.names = {"FALCON", "HAWK", "OSPREY", "MERLIN", "KITE", "HARRIER", "RAVEN"};
    add(obj);

    add(makeRecord("polyline", "Line", "An imported line or track.", false, 2, plain));
    add(makeRecord("polygon", "Area", "An imported outline.", true, 3, plain));

    for (const CatalogueEntry& e : catalogue()) {
        // The built-in types have catalogue rows too. Without this test those rows would overwrite
        // the records made above and lose their own labels and name lists.
        if (isBuiltInType(e.type)) continue;
        const RuleInfo& rule = e.ruleInfo();
        const std::string prefix = e.prefix;
        // The label function holds its own copy of the prefix, so it doesn't depend on the entry
        // it was made from.
        TypeRecord r = makeRecord(e.type, e.name, e.description, rule.closed, rule.points,
                                  [prefix](std::string_view n) { return prefixedLabel(prefix, n); });
        r.smooth = e.options.smooth;
        r.names = e.names;
        r.colour = e.colour;
        add(std::move(r));
    }
    return reg;
}

// Returns the one registry that lookups and registerGraphicType share. Since it is filled at first
// use, a type registered before any lookup still lands on top of the built-in ones.
Registry& registry() {
    static Registry reg = buildRegistry();
    return reg;
}

}  // namespace

const RuleInfo& ruleInfo(Rule rule) { return kRules[static_cast<int>(rule)]; }

std::optional<Rule> ruleFromId(std::string_view id) {
    for (const RuleInfo& r : kRules)
        if (r.id == id) return r.rule;
    return std::nullopt;
}

std::string_view CatalogueEntry::prompt() const { return hint.empty() ? ruleInfo().prompt : hint; }

const std::vector<CatalogueEntry>& catalogue() {
    static const std::vector<CatalogueEntry> entries = buildCatalogue();
    return entries;
}

const CatalogueEntry* catalogueEntry(std::string_view type) {
    // The pointers refer to elements of the catalogue's vector, which is const and never grows, so
    // they stay valid. If two rows had the same type, emplace would keep the first, whereas the
    // registry keeps the last.
    static const std::map<std::string, const CatalogueEntry*, std::less<>> index = [] {
        std::map<std::string, const CatalogueEntry*, std::less<>> m;
        for (const CatalogueEntry& e : catalogue()) m.emplace(e.type, &e);
        return m;
    }();
    auto it = index.find(type);
    return it == index.end() ? nullptr : it->second;
}

const std::vector<Group>& catalogueGroups() {
    static const std::vector<Group> groups(std::begin(kGroups), std::end(kGroups));
    return groups;
}

const TypeRecord* graphicType(std::string_view type) {
    auto& records = registry().records;
    auto it = records.find(type);
    return it == records.end() ? nullptr : &it->second;
}

// May replace a built-in type as well as add a new one. The catalogue isn't touched, so
// catalogueEntry, and with it the point symbols, knows nothing of a type that is only registered
// here.
void registerGraphicType(TypeRecord record) { registry().records[record.type] = std::move(record); }

// Stands outside the registry, so graphicType still returns null for an unknown type and the
// caller has to choose this record itself.
const TypeRecord& fallbackGraphicType() {
    static const TypeRecord fallback =
        makeRecord("", "Graphic", "A graphic from a newer version of Corvane, drawn as a plain line.", false, 2,
                   [](std::string_view n) { return std::string(n); });
    return fallback;
}

// A type named here is skipped when catalogue rows are registered, so it also needs its own record
// in buildRegistry and its text in builtInDescription.
bool isBuiltInType(std::string_view type) {
    return type == "phase-line" || type == "start-line" || type == "boundary" || type == "axis" || type == "objective";
}

std::string prefixedLabel(std::string_view prefix, std::string_view name) {
    if (prefix.empty()) return std::string(name);
    // A prefix ending in a line break puts the name on a second line with no blank between. With
    // the name "7", "X\n" gives "X" above "7" and plain "X" gives "X 7"; without a name both give
    // just "X".
    if (prefix.back() == '\n') {
        if (name.empty()) return std::string(prefix.substr(0, prefix.size() - 1));
        return std::string(prefix) + std::string(name);
    }
    if (name.empty()) return std::string(prefix);
    return std::string(prefix) + " " + std::string(name);
}

std::string graphicLabel(std::string_view type, std::string_view name) {
    const TypeRecord* r = graphicType(type);
    // An unknown type, or a record registered without a label function, shows the bare name;
    // calling an empty function would throw.
    if (!r || !r->label) return std::string(name);
    return r->label(name);
}

// Any value other than "hostile", including a missing one, counts as friendly.
std::string_view graphicSide(const json::Value& props) {
    return props.get("side").stringOr("") == "hostile" ? "hostile" : "friendly";
}

bool graphicPlanned(const json::Value& props) { return props.get("status").stringOr("") == "planned"; }

std::optional<std::string> pointGraphicSidc(std::string_view type, const json::Value& props) {
    const CatalogueEntry* e = catalogueEntry(type);
    // Only a six-character code fills the gap between the fixed parts and brings the result to 20
    // characters. A friendly graphic that isn't planned, with code 131300, gives
    // 10032500001313000000; side sets the fourth digit and status the seventh.
    if (!e || e->code.size() != 6) return std::nullopt;
    std::string s = "100";
    s += graphicSide(props) == "hostile" ? "6" : "3";
    s += "25";
    s += graphicPlanned(props) ? "1" : "0";
    s += "000";
    s += e->code;
    s += "0000";
    return s;
}

std::optional<PointSymbolRecord> pointGraphicSymbol(std::string_view type, std::string_view name, const json::Value& props) {
    const CatalogueEntry* e = catalogueEntry(type);
    if (!e || e->rule != Rule::Point) return std::nullopt;
    auto sidc = pointGraphicSidc(type, props);
    if (!sidc) return std::nullopt;
    // For an entry marked as named, the name passed in is dropped and the symbol gets an empty
    // one.
    return PointSymbolRecord{*sidc, e->named ? std::string() : std::string(name), std::string()};
}

// --- points -------------------------------------------------------------------------------------

namespace {

// left(v) = (v.y, -v.x): for a bar drawn left to right it points up the screen.
Point leftOf(const Point& v) { return {v[1], -v[0]}; }

}  // namespace

// Takes the clicked points and returns them with the remaining handles at default places, scaled
// to the distance between the first two. Fan and Sector keep a third point they are given, whereas
// Bar, Hook, Four, Flanks, Turn and Seize work everything out again from the first two. The
// examples below use clicks at (0,0) and (100,0), with y growing down the screen.
std::vector<Point> completePoints(const CatalogueEntry& entry, const std::vector<Point>& points) {
    if (points.size() < 2) return points;
    const Point r = points[0];
    const Point i = points[1];
    // Two clicks on the same spot have no direction, and the division below would be by zero.
    if (r == i) return points;
    const double s = vlen(i - r);
    const Point a = (i - r) / s;
    const Point la = leftOf(a);
    switch (entry.rule) {
        case Rule::Axis: {
            const Point o = points.back();
            const Point l = points[points.size() - 2];
            const double seg = vlen(o - l);
            if (seg == 0) return points;
            const Point c = (o - l) / seg;
            double u = 0;
            for (std::size_t j = 1; j < points.size(); ++j) u += vlen(points[j] - points[j - 1]);
            // The width point sits behind the tip by 24% of the whole length, but by no more than
            // 70% of the last segment, so it stays beside that segment. A straight 100 gives
            // min(24, 70) = 24 back and 14.4 across; with a last segment of 20 in a total of 100
            // it is min(24, 14) = 14. The point is appended, so the input must hold the shaft
            // points alone.
            const double d = std::min(0.24 * u, 0.7 * seg);
            std::vector<Point> out = points;
            out.push_back(o - c * d + perp(c) * (0.6 * d));
            return out;
        }
        case Rule::Bar: {
            const double depth = entry.depth > 0 ? entry.depth : 0.6;
            // At the default depth of 0.6 the third point is (50,-60), above the middle of the
            // bar.
            return {r, i, lerp(r, i, 0.5) + la * (s * depth)};
        }
        case Rule::Hook: return {r, i, i + la * (0.45 * s)};
        case Rule::Fan:
            if (points.size() >= 3) return {points[0], points[1], points[2]};
            return {r, i, r + rotate(i - r, 55)};
        // Both legs lean outwards: the third point is (-32,-68) and the fourth (132,-68).
        case Rule::Four: return {r, i, r + (la * 0.85 - a * 0.4) * (0.8 * s), i + (la * 0.85 + a * 0.4) * (0.8 * s)};
        case Rule::Flanks: return {r, i, lerp(r, i, 0.38), lerp(r, i, 0.62)};
        // Gives (50,-20.71). constrainPoints uses the same factor and must change with it, or the
        // curve would jump at the first drag.
        case Rule::Turn: return {r, i, lerp(r, i, 0.5) + la * (0.2071 * s)};
        case Rule::Seize: return {r, i, r - a * (0.2 * s)};
        case Rule::Sector:
            if (points.size() >= 3) return {points[0], points[1], points[2]};
            return {r, i, r + rotate(i - r, 45)};
        default: return points;
    }
}

// Takes the points before and after an edit and the index of the moved one, and returns the new
// points with the dependent handles put back in place. If either list is shorter than the rule
// requires, the edit is returned as it is.
std::vector<Point> constrainPoints(const CatalogueEntry& entry, const std::vector<Point>& before, const std::vector<Point>& after,
                                   int moved) {
    const RuleInfo& rule = entry.ruleInfo();
    const std::size_t need = static_cast<std::size_t>(rule.points);
    if (before.size() < need || after.size() < need) return after;
    std::vector<Point> out = after;
    const bool countChanged = before.size() != after.size();

    if (entry.rule == Rule::Axis) {
        const int last = static_cast<int>(after.size()) - 1;
        // Dragging the width point itself is left free. In every other case, including a shaft
        // point added or removed, it is placed again; the indexes count from the end, so the two
        // lists may differ in length.
        if (!(moved == last && !countChanged)) {
            // The width point keeps its place relative to the tip: L behind it along the last shaft
            // segment, S across it.
            const std::size_t bn = before.size();
            const Point bTip = before[bn - 2];
            const Point bPrev = before[bn - 3];
            const Point bp = unit(bTip - bPrev);
            const Point w = before[bn - 1] - bTip;
            // L is positive behind the tip. With the shaft from (0,0) to (100,0) and the width
            // point at (76,14.4), L is 24 and S is 14.4 in size. If the tip moves to (0,100), the
            // width point goes to 24 behind it, beside (0,76), still 14.4 across on the same side.
            const double L = -dot(w, bp);
            const double S = dot(w, perp(bp));
            const std::size_t an = after.size();
            const Point tip = after[an - 2];
            const Point p = unit(tip - after[an - 3]);
            out[an - 1] = tip - p * L + perp(p) * S;
        }
        return out;
    }
    // For the other rules each index has a fixed role, so lists of different length can't be
    // compared point by point.
    if (countChanged) return out;

    switch (entry.rule) {
        case Rule::Bar:
        case Rule::Hook: {
            const Point p0 = out[0], p1 = out[1];
            // The third point may only move at right angles to the line, from the middle for a bar
            // and from the second point for a hook.
            const Point base = entry.rule == Rule::Bar ? lerp(p0, p1, 0.5) : p1;
            const Point n = leftOf(unit(p1 - p0));
            double offset;
            if (moved == 2) {
                // Only the part of the drag across the line counts. For a bar from (0,0) to
                // (100,0), a drag to (70,-40) gives an offset of 40 and puts the point at
                // (50,-40). A negative offset puts it on the other side.
                offset = dot(after[2] - base, n);
            } else {
                const Point b0 = before[0], b1 = before[1];
                const Point bBase = entry.rule == Rule::Bar ? lerp(b0, b1, 0.5) : b1;
                // When an end moves, the offset is measured on the old line and applied to the new
                // one, so the depth stays the same while the line turns or stretches.
                offset = dot(before[2] - bBase, leftOf(unit(b1 - b0)));
            }
            out[2] = base + n * offset;
            break;
        }
        case Rule::Turn: {
            const Point p0 = out[0], p1 = out[1];
            const Point la = leftOf(unit(p1 - p0));
            const Point m = lerp(p0, p1, 0.5);
            const Point probe = moved == 2 ? after[2] : before[2];
            // The distance is fixed by the length of the line, so dragging the third dot only
            // picks a side. For ends at (0,0) and (100,0), a drag to (60,30) gives -30, hence side
            // -1 and the point (50,20.71). A dot exactly on the line counts as the positive side.
            const double side = dot(probe - m, la) < 0 ? -1 : 1;
            out[2] = m + la * (side * 0.2071 * vlen(p1 - p0));
            break;
        }
        case Rule::Seize:
            // The third point travels with the first by the same step; moving the second or third
            // point changes nothing else.
            if (moved == 0) out[2] = before[2] + (after[0] - before[0]);
            break;
        case Rule::Four:
            // Each end carries its own leg, the first point the third and the second point the
            // fourth, so a leg keeps its length and direction.
            if (moved == 0) out[2] = before[2] + (after[0] - before[0]);
            if (moved == 1) out[3] = before[3] + (after[1] - before[1]);
            break;
        default: break;
    }
    return out;
}

// --- inspector and names ------------------------------------------------------------------------

std::vector<InspectorField> inspectorFields(std::string_view type) {
    // The props.side and props.status paths name the same values that graphicSide and
    // graphicPlanned read.
    const InspectorField name{"Name", "name"}, side{"Side", "props.side"}, status{"Status", "props.status"};
    if (type == "phase-line" || type == "start-line" || type == "boundary") return {{"Kind", "type"}, name, side, status};
    if (type == "polyline" || type == "polygon") return {name};
    if (type == "range-ring")
        return {name,
                {"Ring 1 (metres)", "props.r1"},
                {"Ring 2 (metres, 0 for none)", "props.r2"},
                {"Ring 3 (metres, 0 for none)", "props.r3"},
                side,
                status,
                {"Presets", "presets"}};
    if (type == "range-sector") return {name, side, status, {"Arc", "arc"}};
    // The special cases must come before this line, since a catalogue type that reaches it gets
    // only the common fields. A type known only through registerGraphicType gets none.
    if (type == "axis" || type == "objective" || catalogueEntry(type)) return {name, side, status};
    return {};
}

const std::vector<std::string>& nameList(std::string_view id) {
    static const std::map<std::string, std::vector<std::string>, std::less<>> lists = {
        {"colours", {"RED", "BLUE", "GREEN", "BROWN", "GOLD", "GREY", "WHITE", "SILVER"}},
        {"birds", {"HAWK", "OSPREY", "MERLIN", "KITE", "HARRIER", "RAVEN", "FALCON"}},
        {"trees", {"OAK", "ELM", "ASH", "BEECH", "ROWAN", "HAZEL", "YEW"}},
        {"rivers", {"AVON", "TAMAR", "SEVERN", "TRENT", "TYNE", "CLYDE", "TEES"}},
        {"axes", {"KESTREL", "SWIFT", "HERON", "PLOVER", "CURLEW"}},
        {"ZT1", series("ZT100")},
        {"ZT2", series("ZT200")},
        {"ZT3", series("ZT300")},
        {"ZT0", series("ZT000")},
    };
    // Unknown ids share this empty list, so the returned reference is valid for any id.
    static const std::vector<std::string> none;
    auto it = lists.find(id);
    return it == lists.end() ? none : it->second;
}

}  // namespace corvane::graphics
