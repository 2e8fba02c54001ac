#pragma once
// Geographic output of a graphic: its paths and labels in [longitude, latitude], for exports and
// for the graphics drawn true to scale. Catalogue families run in a local plane at the first point
// (ground metres, y growing southwards) and are mapped back.

#include <optional>
#include <string>
#include <vector>

#include "core/geo.h"
#include "core/json.h"
#include "graphics/shape.h"

namespace corvane::graphics {

using geo::Position;

struct GeoPath {
    std::vector<Position> d;
    bool closed = false;
    PathFill fill = PathFill::None;
    bool dash = false;
    bool firm = false;
    bool hair = false;
};

struct GeoLabel {
    Position at{0, 0};
    std::string text;
    std::optional<double> rot;
    std::optional<double> size;
    std::optional<int> weight;
};

struct GeoGeometry {
    std::vector<GeoPath> paths;
    std::vector<GeoLabel> labels;
    bool solid = false;
    std::string side = "friendly";
    bool planned = false;
    std::optional<std::string> sidc;
};

// The local plane at an origin: x = (Web Mercator x - x0) c, y = -(Web Mercator y - y0) c with
// c = max(0.01, cos(latitude of the origin)): ground metres, y growing southwards.
class LocalPlane {
public:
    explicit LocalPlane(const Position& origin);
    Point toPlane(const Position& p) const;
    Position toPosition(const Point& p) const;

private:
    Point origin_;
    double c_;
};
inline LocalPlane localPlane(const Position& origin) { return LocalPlane(origin); }

// Nothing for a type without a catalogue entry or family (point and range types do have output).
std::optional<GeoGeometry> graphicGeometry(std::string_view type, std::string_view name, const std::vector<Position>& pts,
                                           const json::Value& props, double metresPerPixel = 5);
// The geometry as JSON, for the command line and exchange writers.
json::Value geometryJson(const GeoGeometry& g);

}  // namespace corvane::graphics
