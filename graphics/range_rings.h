#pragma once
// Range rings and arcs: circles and bands drawn true to scale on the ground, their labels and
// editing handles, and the planner's named lists of ring distances (range presets).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/geo.h"
#include "core/json.h"
#include "graphics/geo_output.h"

namespace corvane::graphics {

// Radii that count (finite, above 0, below 20,000,000 m), smallest first.
inline constexpr double kMaxRange = 20000000;  // metres
std::vector<double> ringRadii(const json::Value& props);
// Whether any of r1 to r4 is there at all, counted or not: a ring given radii of 0 has no rings,
// it does not take the default ones.
bool hasRingKeys(const json::Value& props);

struct Sector {
    Position weapon{0, 0};
    double left = 0, right = 0;  // bearings, degrees
    double width = 360;          // (right - left) in 0..360, 0 read as 360
    double max = 0, min = 0;     // metres
};
std::optional<Sector> readSector(const std::vector<Position>& pts, const json::Value& props);

GeoGeometry ringGeometry(const Position& centre, const std::vector<double>& radii, std::string_view name);
GeoGeometry sectorGeometry(const Sector& sector, std::string_view name);

// "090° 1600 mils".
std::string limitText(double bearing);
// The rotation that lays a limit label along its bearing and keeps it upright.
double limitRotation(double bearing);

using geo::unwrapLongitude;

struct RangePreset {
    std::string name;
    std::vector<double> radii;
    friend bool operator==(const RangePreset&, const RangePreset&) = default;
};
const std::vector<RangePreset>& defaultRangePresets();
// The setting's text read as a preset list; the defaults when absent, empty, not JSON or not a list.
std::vector<RangePreset> rangePresets(const std::optional<std::string>& settingText);
// The JSON text stored in the setting.
std::string saveRangePresets(const std::vector<RangePreset>& presets);
// A distances box: every number with an optional unit "km" or "m", positive, rounded to whole
// metres, sorted, the first four.
std::vector<double> parseRadiiText(std::string_view text);
// Radii as "300, 600" for a preset's tip.
std::string radiiText(const std::vector<double>& radii);

// Rings a new range ring takes: the radii of the last preset applied (initially 1000 m). Lives for
// as long as the program runs.
std::vector<double> defaultRings();
void setDefaultRings(std::vector<double> radii);

// Ring editing. Keys r1..r4 hold the radii.
struct RingHandle {
    Position at;
    int index;      // 1..4
    bool midpoint;  // the small "add a ring" handle
};
std::vector<RingHandle> ringHandles(const Position& centre, const json::Value& props);
// props after dragging handle `index` to `to`; nothing when the index is not a ring key.
std::optional<json::Value> ringDrag(const Position& centre, const json::Value& props, int index, const Position& to);
// props without that ring; nothing when it would leave the ring without a counted ring.
std::optional<json::Value> ringRemove(const json::Value& props, int index);

// Arc editing: handle 1 the left limit end, 2 the right, 3 the nearest range.
struct SectorHandle {
    Position at;
    int index;
    bool midpoint;
};
std::vector<SectorHandle> sectorHandles(const std::vector<Position>& pts, const Sector& s);
struct SectorEdit {
    std::vector<Position> pts;
    json::Value props;
};
std::optional<SectorEdit> sectorDrag(const std::vector<Position>& pts, const json::Value& props, int index, const Position& to);
std::optional<json::Value> sectorRemove(const json::Value& props, int index);

}  // namespace corvane::graphics
