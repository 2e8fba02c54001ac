/*
 * Turns a stored graphic into geographic paths and labels, and writes that result as JSON. The
 * catalogue rule picks the route: rings and sectors have builders of their own, point types yield
 * only a symbol code, and the remaining families are projected to a local plane, shaped there and
 * projected back. Side and planned state are added last on each route. Longitudes may pass 180
 * degrees in the geometry and are brought back into range only when the JSON is written.
 */
#include "graphics/geo_output.h"

#include <algorithm>
#include <cmath>

#include "graphics/catalogue.h"
#include "graphics/range_rings.h"
#include "graphics/vec.h"

namespace corvane::graphics {

// The cosine undoes Web Mercator's stretching: at latitude 60 it is 0.5, so 2,000 projected metres
// become 1,000 on the ground. The floor of 0.01 keeps toPosition from dividing by zero at the
// poles.
LocalPlane::LocalPlane(const Position& origin)
    : origin_(geo::toWebMercator(origin)), c_(std::max(0.01, std::cos(radians(origin[1])))) {}

Point LocalPlane::toPlane(const Position& p) const {
    const Point m = geo::toWebMercator(p);
    // Take the shorter way round so a graphic across the antimeridian stays in one piece.
    double dx = m[0] - origin_[0];
    const double world = 2 * std::numbers::pi * geo::kEarthRadius;
    // With the origin at longitude 179 and a point at -179, the raw difference spans -358 degrees;
    // adding one world width turns it into +2.
    if (dx > world / 2) dx -= world;
    if (dx < -world / 2) dx += world;
    return {dx * c_, -(m[1] - origin_[1]) * c_};
}

// Inverse of toPlane apart from the wrap, which is not undone: the point in that example comes
// back as 181, next to its neighbours.
Position LocalPlane::toPosition(const Point& p) const {
    Position out = geo::fromWebMercator({origin_[0] + p[0] / c_, origin_[1] - p[1] / c_});
    return out;
}

std::optional<GeoGeometry> graphicGeometry(std::string_view type, std::string_view name, const std::vector<Position>& pts,
                                           const json::Value& props, double metresPerPixel) {
    const CatalogueEntry* e = catalogueEntry(type);
    if (!e) return std::nullopt;
    GeoGeometry g;
    // The code below reads pts[0], so a graphic without points returns early with just its side
    // and planned state.
    if (pts.empty()) {
        g.side = std::string(graphicSide(props));
        g.planned = graphicPlanned(props);
        return g;
    }
    if (e->rule == Rule::Ring) {
        // The builder replaces the whole of g, which is why side and planned are set after the
        // branches and not before.
        g = ringGeometry(pts[0], ringRadii(props), name);
    } else if (e->rule == Rule::Sector) {
        if (auto s = readSector(pts, props)) g = sectorGeometry(*s, name);
    } else if (e->rule == Rule::Point) {
        g.sidc = pointGraphicSidc(type, props);
    } else {
        // Point and range types have no drawing family, so this test has to come after their
        // branches or it would reject them.
        if (e->shape.empty()) return std::nullopt;
        const LocalPlane plane(pts[0]);
        std::vector<Point> local;
        local.reserve(pts.size());
        for (const Position& p : pts) local.push_back(plane.toPlane(p));
        // A zero, negative, infinite or NaN scale falls back to 5 metres per pixel, the same as
        // the default argument.
        const double k = metresPerPixel > 0 && std::isfinite(metresPerPixel) ? metresPerPixel : 5;
        auto shape = buildShape(type, name, local, k);
        // When no shape can be built, the result is still returned, with empty paths and labels.
        if (shape) {
            g.solid = shape->solid;
            for (const ShapePath& sp : shape->paths) {
                // The values are matched by position, so their order must follow the fields of
                // GeoPath.
                GeoPath gp{{}, sp.closed, sp.fill, sp.dash, sp.firm, sp.hair};
                gp.d.reserve(sp.d.size());
                for (const Point& q : sp.d) gp.d.push_back(plane.toPosition(q));
                g.paths.push_back(std::move(gp));
            }
            for (const ShapeLabel& sl : shape->labels)
                g.labels.push_back({plane.toPosition(sl.at), sl.text, sl.rot, sl.size, sl.weight});
        }
    }
    g.side = std::string(graphicSide(props));
    g.planned = graphicPlanned(props);
    return g;
}

json::Value geometryJson(const GeoGeometry& g) {
    // Shapes near the antimeridian run past ±180 so that they draw as one piece; what is written
    // holds every position within ±180, by the same rule as the board's own points.
    auto pos = [](const Position& p) {
        // A position that cannot be normalised is written unchanged.
        const Position q = geo::normalisePosition(p).value_or(p);
        return json::Value(json::Array{json::Value(q[0]), json::Value(q[1])});
    };
    json::Array paths;
    for (const GeoPath& p : g.paths) {
        json::Array d;
        for (const Position& q : p.d) d.push_back(pos(q));
        json::Object o{{"d", json::Value(std::move(d))}};
        // Flags are written only when true, so a reader must take a missing key as false, or as no
        // fill.
        if (p.closed) o.push_back({"closed", true});
        if (p.fill != PathFill::None) o.push_back({"fill", p.fill == PathFill::Solid ? "solid" : "tint"});
        if (p.dash) o.push_back({"dash", true});
        if (p.firm) o.push_back({"firm", true});
        if (p.hair) o.push_back({"hair", true});
        paths.emplace_back(std::move(o));
    }
    json::Array labels;
    for (const GeoLabel& l : g.labels) {
        json::Object o{{"at", pos(l.at)}, {"text", json::Value(l.text)}};
        // These tests ask whether a value is present, not whether it is non-zero, so a rotation of
        // 0 is still written.
        if (l.rot) o.push_back({"rot", json::Value(geo::roundTo(*l.rot, 1))});
        if (l.size) o.push_back({"size", json::Value(*l.size)});
        if (l.weight) o.push_back({"weight", json::Value(*l.weight)});
        labels.emplace_back(std::move(o));
    }
    json::Object out{{"paths", json::Value(std::move(paths))}, {"labels", json::Value(std::move(labels))}};
    if (g.solid) out.push_back({"solid", true});
    out.push_back({"side", json::Value(g.side)});
    out.push_back({"planned", g.planned});
    if (g.sidc) out.push_back({"sidc", json::Value(*g.sidc)});
    return json::Value(std::move(out));
}

}  // namespace corvane::graphics
