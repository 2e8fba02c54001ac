#pragma once
// The position read-out at the foot of the map, its grid-reference menu captions, its scale bar,
// and the kilometre grid lines drawn over real maps: all as data a widget draws.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/geo.h"
#include "map/coordinate_format.h"

namespace corvane::map {

struct Readout {
    std::string text;      // "MGRS 30U XC 1234 5678", "Lat 51.07000  Lon -1.80000", "Outside map"
    std::string formatId;  // the format the text is written in
    // Present when the chosen format could not write the position and another one was used:
    // "Outside OS coverage · showing MGRS".
    std::optional<std::string> fallbackCaption;
    // The position alone, as the search box and every other reader of formatId read it back
    // ("30U XC 1234 5678", "51.07000, -1.80000", "4530 3370"); empty when nothing can be written.
    std::string reference;
};

// mapFormat: the open map's own format; chosen: the `map.coordinates` setting.
Readout readout(std::string_view mapFormat, std::string_view chosen, const Position& at);

// The grid-reference menu's caption while grid lines are on.
std::string gridCaption(double metresPerPixel, bool tilted);

// Grid spacing in metres for a ground resolution: 10 km above 18 m per pixel, 100 m below 1.7,
// else 1 km. Lines are drawn only up to kMaxGridMetresPerPixel.
double gridSpacing(double metresPerPixel);
inline constexpr double kMaxGridMetresPerPixel = 120;

struct GridLine {
    std::string axis;  // "easting" or "northing"
    double value = 0;  // grid metres
    geo::Point from;   // view pixels
    geo::Point to;
    std::string label;                  // "45", "453"
    std::optional<geo::Point> labelAt;  // view pixels; nothing when the label is off the edge
};

struct GridLines {
    std::string grid;  // "bng" or "utm"
    int zone = 0;      // UTM zone (0 for the British grid)
    bool north = true;
    double spacing = 0;  // metres
    std::vector<GridLine> lines;
    // How they are drawn.
    std::string colour = "#234872";
    double opacity = 0.45;
    double labelSize = 11;  // pixels
    int labelWeight = 600;
    std::string haloColour = "#ffffff";
    double haloWidth = 3;  // pixels
};

// The lines for a flat north-up view; nothing when the view shows more than 120 m per pixel, no
// geodesy is installed, or the chosen grid cannot write the view's centre.
// chosen: the `map.coordinates` setting (the British grid only when it is `bng`).
std::optional<GridLines> gridLines(const geo::Viewport& view, std::string_view chosen);

}  // namespace corvane::map
