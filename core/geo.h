#pragma once
// Positions, distances, bearings and projections on a spherical Earth, plus the small number
// formats and pixel geometry every part of the program shares. Pure functions, no state.
//
// Positions are [longitude, latitude] in degrees (WGS 84). Angles in degrees unless a name says
// otherwise. Pixel points are [x, y] with y growing downwards.

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace corvane::geo {

using Position = std::array<double, 2>;  // [longitude, latitude], degrees
using Point = std::array<double, 2>;     // [x, y]: pixels, or metres where a name says so
using Bounds = std::array<double, 4>;    // [west, south, east, north], degrees

constexpr double kEarthRadius = 6378137.0;                                         // metres
constexpr double kEarthCircumference = 2 * 3.14159265358979323846 * kEarthRadius;  // metres at the equator
constexpr double kMercatorMaxLatitude = 85.0511287798066;                          // degrees
constexpr double kTileSize = 512;                                                  // pixels
constexpr double kMilsPerCircle = 6400;
constexpr int kPositionDecimals = 7;

// JavaScript's Math.round: halves towards +infinity (0.49999999999999994 rounds to 0).
double jsRound(double x);
// Rounds to `decimals` places, halves towards +infinity; -0 becomes 0.
double roundTo(double x, int decimals);
// Number.prototype.toFixed: exact decimal ties go away from zero (1.125 -> "1.13").
std::string toFixed(double x, int decimals);

double normaliseLongitude(double longitude);  // [-180, 180); 180 -> -180
// Longitude moved by whole turns to lie within 180° of a reference, so that a mark crossing the
// antimeridian stays one piece when drawn.
double unwrapLongitude(double longitude, double reference);
double normaliseDegrees(double degrees);  // [0, 360)
double degreesToMils(double degrees);     // not rounded

double distance(const Position& a, const Position& b);            // great circle, metres
double initialBearing(const Position& from, const Position& to);  // true bearing, [0, 360)
Position destination(const Position& start, double bearing, double metres);
Position roundPosition(const Position& p, int decimals = kPositionDecimals);
// A position fit for a board: longitude wrapped into [-180, 180], latitude clamped to [-90, 90],
// rounded to 7 decimals. Returns nothing for non-finite input.
std::optional<Position> normalisePosition(const Position& p);
// A mark's points as drawn: each longitude moved by whole turns to lie within 180° of the point
// before it, so a line stored with points on both sides of the antimeridian is one piece. Boards
// and files hold every point within ±180 (normalisePosition); this is the drawing's view of them.
std::vector<Position> unwrappedPath(std::vector<Position> points);

// Flat approximation about an origin: [east, north] in metres, and its inverse.
Point localOffset(const Position& origin, const Position& p);
Position offsetBy(const Position& origin, double east, double north);

// Web Mercator on the sphere; [x, y] in metres. Latitudes are clamped to the Mercator limit.
Point toWebMercator(const Position& p);
Position fromWebMercator(const Point& xy);

double worldSize(double zoom, double tileSize = kTileSize);  // pixels
Point toWorldPixel(const Position& p, double zoom);          // from the world's top-left corner
Position fromWorldPixel(const Point& px, double zoom);
double metresPerPixel(double latitude, double zoom);
double zoomForMetresPerPixel(double latitude, double metresPerPixel);

// "1.24 km" from 1000 m up, else "999 m".
std::string formatDistance(double metres);
// "027° · 0472 mils"
std::string formatBearing(double degrees);
// Rounded (halves up) to at most `decimals` places, no trailing zeros, never "-0".
std::string formatNumber(double x, int decimals = 1);

// Uniform Catmull-Rom spline through every point.
std::vector<Point> smoothLine(const std::vector<Point>& points, bool closed = false, int samples = 8);
// Picture path text: "M x yLx y...Z".
std::string pathText(const std::vector<Point>& points, bool closed = false, int decimals = 0);

struct View {
    Position centre{0, 0};
    double zoom = 0;
};

// A north-up map of a view at a pixel size; the view's centre sits in the middle.
class Viewport {
public:
    Viewport(const View& view, double width, double height);
    double width() const { return width_; }
    double height() const { return height_; }
    double zoom() const { return view_.zoom; }
    const Position& centre() const { return view_.centre; }
    const View& view() const { return view_; }

    Point project(const Position& p) const;     // position -> viewport pixels
    Position unproject(const Point& px) const;  // viewport pixels -> position
    double metresPerPixel() const;              // at the centre's latitude
    double metresPerPixel(double latitude) const;

    // The view after panning by (dx, dy) pixels.
    View panned(double dx, double dy) const;
    // The view after zooming by `factor` about pixel point `about`, keeping the position under it.
    View zoomedAbout(double factor, const Point& about, double minZoom = -1e9, double maxZoom = 1e9) const;
    Bounds bounds() const;  // [west, south, east, north] of the corners

private:
    View view_;
    double width_;
    double height_;
    Point topLeft_;  // world pixel of the top-left corner at the view's zoom
};

View fitBounds(const Bounds& bounds, double width, double height, double margin = 1.04);

struct ScaleBar {
    double metres = 0;
    double pixels = 0;
    std::string label;
};
ScaleBar scaleBar(double metresPerPixel, double longestPixels = 110);

// Hit-testing geometry in pixels.
double distanceToSegment(const Point& p, const Point& a, const Point& b);
double distanceToPolyline(const Point& p, const std::vector<Point>& points, bool closed = false);
bool pointInPolygon(const Point& p, const std::vector<Point>& ring);
Point midpoint(const Point& a, const Point& b);
// Straight-line distance between two points of the plane (pixels or metres).
double planarDistance(const Point& a, const Point& b);
// The ring closed (first point repeated) and wound counter-clockwise (shoelace sum >= 0).
std::vector<Point> counterClockwiseRing(const std::vector<Point>& points);

}  // namespace corvane::geo
