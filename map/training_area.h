#pragma once
// The training area: 10 km x 7 km of invented countryside generated from fixed tables and a seeded
// random sequence, so that every installation draws exactly the same ground and example boards can
// place marks on named features.
//
// Local coordinates are metres [x, y] from the north-west corner, x eastwards, y southwards.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/geo.h"

namespace corvane::map::training {

using geo::Point;
using geo::Position;

inline constexpr std::string_view kName = "Training Area 4";
inline constexpr double kWidth = 10000;        // metres, west to east
inline constexpr double kHeight = 7000;        // metres, north to south
inline constexpr double kEastingMin = 40000;   // grid easting at the west edge, metres
inline constexpr double kNorthingMax = 37000;  // grid northing at the north edge, metres
inline constexpr Position kAnchor{0, 0};       // [lon, lat] of the south-west corner
inline constexpr std::uint32_t kSeed = 7;

// The sequence every installation draws the ground from (Mulberry32).
class Random {
public:
    explicit Random(std::uint32_t seed) : state_(seed) {}
    double next();  // [0, 1)

private:
    std::uint32_t state_;
};

// Conversions between local metres and [lon, lat] (a flat approximation about the anchor).
Position toLonLat(const Point& local);
Point toLocal(const Position& lonLat);
bool inside(const Point& local);
geo::Bounds bounds();  // [west, south, east, north], degrees

// Height above sea in metres at a local point (defined everywhere, meaningful inside).
double height(const Point& local);
// Height at a position, or nothing outside the area.
std::optional<double> heightAt(const Position& lonLat);

struct Segment {
    Point a;
    Point b;
};

struct Contour {
    int level = 0;       // metres
    bool index = false;  // every 50 m
    std::vector<Segment> segments;
};

struct Road {
    std::string kind;  // "main", "minor" or "track"
    std::vector<Point> points;
};

struct Label {
    Point at;
    std::string text;
    std::string kind;           // "town", "farm", "hill", "spot" or "water"
    std::optional<double> rot;  // degrees
};

struct Place {
    std::string name;
    Point at;
};

struct GridLine {
    double at = 0;  // local metres: x for an easting, y for a northing
    std::string label;
};

struct Ground {
    std::vector<std::vector<Point>> woods;  // closed outlines (first point not repeated)
    std::vector<Contour> contours;          // one per level 40..220 m, empty ones included
    std::vector<Point> pond;                // closed outline
    std::vector<Point> river;               // smoothed centre line
    std::vector<Road> roads;
    std::vector<std::vector<Point>> buildings;  // four corners each
    std::vector<Label> labels;
    std::vector<Place> places;
    std::vector<GridLine> eastings;
    std::vector<GridLine> northings;
};

// Builds the ground from scratch. Pure and deterministic; costs some milliseconds.
Ground generate();
// The ground of this process: built on first use (from any thread) and then shared.
const Ground& ground();

// Marching squares over a lattice of heights (row-major, `columns` x `rows`, `step` metres apart,
// the first sample at local (0, 0)) for one level. Exposed for tests of the cell cases.
std::vector<Segment> contourSegments(const std::vector<float>& lattice, int columns, int rows, double step, double level);

// The area's own grid reference: 4, 6 or 8 figures (any other count gives 8), "4530 3363".
// Nothing outside the area.
std::optional<std::string> gridReference(const Point& local, int digits = 8);
// The centre of the referenced square, or nothing when the text is not 4, 6 or 8 figures (blanks
// ignored) or the square's centre lies outside the area.
std::optional<Point> parseGridReference(std::string_view text);

// The six-figure-reference search over the place names.
struct SearchResult {
    std::string name;
    std::string detail;  // "Place · 453 336"
    Position at;
    double zoom = 0;
};
std::vector<SearchResult> search(std::string_view query);

// The area's kilometre grid for the map edges: each easting's longitude and northing's latitude.
struct EdgeGrid {
    struct Easting {
        double lon;
        std::string label;
    };
    struct Northing {
        double lat;
        std::string label;
    };
    std::vector<Easting> eastings;
    std::vector<Northing> northings;
    std::string colour = "#b9c8e2";
    double width = 0.9;
};
EdgeGrid edgeGrid();

// The deepest camera zoom (a pixel covers 0.5 m at the equator) and the zoom of a found place
// (2.6 m per pixel).
double maxZoom();
double placeZoom();

}  // namespace corvane::map::training
