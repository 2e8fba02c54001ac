#pragma once
// The control-measure catalogue: every graphic type the program offers, with its drawing rule,
// control-measure code, drawing family and options, label, suggested names, search words, prompt
// and inspector fields; plus the registry through which the rest of the program looks a type up
// (the five built-in types of the oldest boards, the two imported-overlay types, the fallback for
// a type this version does not know).

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/geo.h"
#include "core/json.h"

namespace corvane::graphics {

using geo::Point;
using geo::Position;

enum class Rule { Line, Area, Axis, Bar, Hook, Two, Fan, Four, Flanks, Turn, Seize, Point, Ring, Sector };

struct RuleInfo {
    Rule rule;
    std::string_view id;
    int clicks;
    int points;
    bool open;     // more points can be added
    bool closed;   // the outline joins its last point to its first
    int trailing;  // stored points after the clicked ones (the axis width point)
    std::string_view prompt;
};
const RuleInfo& ruleInfo(Rule rule);
std::optional<Rule> ruleFromId(std::string_view id);

// Family options of a catalogue entry; empty texts mean "not set".
struct FamilyOptions {
    std::string deco, labels, head, variant, fill, mines, letter;
    bool dashed = false;
    bool smooth = false;
};

struct CatalogueEntry {
    std::string type, name, description, group;
    Rule rule = Rule::Line;
    std::string code;   // six-digit entity code in symbol set 25; empty for the range types
    std::string shape;  // drawing family; empty for point and range types
    FamilyOptions options;
    std::string prefix;  // label prefix; may end with a line break
    std::vector<std::string> names;
    bool unnamed = false;
    bool named = false;
    std::string also;  // extra search words
    std::string hint;  // own drawing prompt, empty for the rule's default
    double depth = 0;  // default depth of a bar rule as a fraction of the bar; 0 for none
    std::string colour;

    const RuleInfo& ruleInfo() const { return graphics::ruleInfo(rule); }
    // The type's own prompt, else its rule's.
    std::string_view prompt() const;
};

// The catalogue in palette order (groups, then order within each group).
const std::vector<CatalogueEntry>& catalogue();
const CatalogueEntry* catalogueEntry(std::string_view type);

struct Group {
    std::string_view id, name;
};
const std::vector<Group>& catalogueGroups();

// Registry record: what every part of the program reads about a type.
struct TypeRecord {
    std::string type, name, description;
    std::string geometry = "line";  // "line" or "area"
    int minPoints = 2;
    std::function<std::string(std::string_view name)> label;
    bool smooth = false;
    std::vector<std::string> names;
    std::string colour;        // style colour, empty for the default
    std::vector<double> dash;  // style dash, empty for none
};

const TypeRecord* graphicType(std::string_view type);
// Adds or replaces a record.
void registerGraphicType(TypeRecord record);
// The record drawn for a type this version does not know.
const TypeRecord& fallbackGraphicType();
bool isBuiltInType(std::string_view type);

// The label drawn on the map for a graphic of this type and name; the name itself when the type is
// not registered.
std::string graphicLabel(std::string_view type, std::string_view name);
// A prefix label: "" -> name; "P\n" -> "P\nname" or "P"; "P" -> "P name" or "P".
std::string prefixedLabel(std::string_view prefix, std::string_view name);

// "hostile" when props.side is "hostile", else "friendly".
std::string_view graphicSide(const json::Value& props);
bool graphicPlanned(const json::Value& props);

// 20-digit code of a type with an entity code; nothing otherwise.
std::optional<std::string> pointGraphicSidc(std::string_view type, const json::Value& props);

// The unit-like record a point control measure is drawn with.
struct PointSymbolRecord {
    std::string sidc;
    std::string designation;
    std::string higher;
};
std::optional<PointSymbolRecord> pointGraphicSymbol(std::string_view type, std::string_view name, const json::Value& props);

// Stored points of a new graphic from its clicked points (view pixels, y down).
std::vector<Point> completePoints(const CatalogueEntry& entry, const std::vector<Point>& points);
// Points after an edit with the rule's dependent points kept consistent. `moved` is the index of
// the moved point, -1 for an inserted or removed one.
std::vector<Point> constrainPoints(const CatalogueEntry& entry, const std::vector<Point>& before, const std::vector<Point>& after,
                                   int moved);

// Inspector fields of a type, in order: the label shown and the key edited.
struct InspectorField {
    std::string label;
    std::string key;  // "type", "name", "props.side", "props.status", "props.r1"...; "presets"/"arc"
};
std::vector<InspectorField> inspectorFields(std::string_view type);

// Suggested-name lists.
const std::vector<std::string>& nameList(std::string_view id);

// The colour of every obstacle type and of enemy graphics.
inline constexpr std::string_view kObstacleColour = "#1f7a3a";
inline constexpr std::string_view kEnemyColour = "#c8372d";

}  // namespace corvane::graphics
