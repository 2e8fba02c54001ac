#pragma once
// Control-measure geometry: one constructor per drawing family turns a graphic's points into the
// paths and labels of its picture. Points live in a plane with x to the right and y downwards
// (view pixels, or ground metres with north up); every decoration length is pixels × k, so teeth,
// arrowheads and label offsets keep their screen size at any zoom.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/geo.h"
#include "graphics/catalogue.h"

namespace corvane::graphics {

enum class PathFill { None, Solid, Tint };

struct ShapePath {
    std::vector<Point> d;
    bool closed = false;
    PathFill fill = PathFill::None;
    bool dash = false;  // drawn dashed
    bool firm = false;  // never takes the graphic's dash pattern (arrowheads, teeth, ticks)
    bool hair = false;  // drawn at half width
};

struct ShapeLabel {
    Point at{0, 0};
    std::string text;
    std::optional<double> rot;  // degrees, clockwise on the screen
    std::optional<double> size;
    std::optional<int> weight;
};

struct Shape {
    std::vector<ShapePath> paths;
    std::vector<ShapeLabel> labels;
    bool solid = false;  // exporters write it as a filled shape
};

// Runs a family constructor; nothing for an unknown family or too few points.
std::optional<Shape> buildFamily(std::string_view family, const std::vector<Point>& pts, double k, std::string_view label,
                                 std::string_view name, const FamilyOptions& options);
// Looks up the type's catalogue entry and runs its family with the graphic's label and name.
std::optional<Shape> buildShape(std::string_view type, std::string_view name, const std::vector<Point>& pts, double k);

// The closed outline of a fixed-width axis along an already smoothed line: up one side, out to the
// head corner, to the tip, back and down the other side. `shaft` receives the shaft points.
std::vector<Point> axisFixedOutline(const std::vector<Point>& smoothed, double halfWidth, double headLength, double headHalfWidth,
                                    std::vector<Point>* shaft = nullptr);

// Building blocks, exposed for the other drawing code and for tests.
namespace shapes {

struct Along {
    Point at;
    Point dir;
};

double pathLength(const std::vector<Point>& pts, bool closed = false);
Along pointAt(const std::vector<Point>& pts, double s, bool closed = false);
std::vector<Point> subPath(const std::vector<Point>& pts, double a, double b);
// Samples at (i + 0.5) × length / n, n = max(minimum, min(400, round(length / spacing))).
std::vector<Along> evenSamples(const std::vector<Point>& pts, double spacing, int minimum = 1, bool closed = false);
std::vector<Point> offsetPath(const std::vector<Point>& pts, double o);
std::vector<Point> arc(const Point& c, double r, double fromDeg, double toDeg, int segments = 0);
std::vector<Point> circle(const Point& c, double r, int points);
std::vector<Point> arrowhead(const Point& tip, const Point& dir, double length, double halfWidthRatio);
double headSize(double extent, double k);
std::vector<Point> zigzag(const Point& a, const Point& b, double amplitude, int count);
std::vector<Point> quadCurve(const Point& a, const Point& q, const Point& b, int segments);
double signedArea(const std::vector<Point>& poly);
Point centroid(const std::vector<Point>& poly);
std::vector<std::vector<Point>> hatchLines(const std::vector<Point>& poly, double spacing);
Point upNormal(const Point& d);
double uprightAngle(const Point& d);
// Where an axis of advance carries its name: 45% of the way along its shaft (by length, so a
// two-point axis has it near the middle, not at its tail), with the shaft's direction there.
Along axisNamePoint(const std::vector<Point>& shaft);
// max(lo, min(hi, x)): the upper bound wins when the bounds cross.
inline double clampTo(double x, double lo, double hi) { return x < lo ? (lo > hi ? hi : lo) : (x > hi ? hi : x); }

// Caps that keep a huge graphic at close zoom from producing unbounded geometry.
inline constexpr int kMaxSamples = 400;
inline constexpr int kMaxFlotBumps = 300;
inline constexpr int kMaxBattlementSteps = 600;
inline constexpr int kMaxZoneTeeth = 400;
inline constexpr int kMaxHatchLines = 600;
inline constexpr int kMaxMineCandidates = 20000;

}  // namespace shapes

}  // namespace corvane::graphics
