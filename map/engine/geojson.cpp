/*
 * Turns inline GeoJSON into vector tiles. Parsing projects each readable position to world units
 * and flattens nested geometries into features that carry a bounding box. Cutting a tile then uses
 * that box to skip, copy or clip a feature before scaling it to tile coordinates. Cutting only
 * reads the parsed data, so one parse can serve many tiles. World units grow eastwards and
 * southwards, and a stored part is never empty; the cutting code relies on both.
 */
#include "map/engine/geojson.h"
#include "core/geo.h"

#include <algorithm>
#include <cmath>

namespace corvane::map::engine {

namespace {

using json::Value;

// Takes longitude first, as GeoJSON orders a position, and ignores what follows the second number,
// such as a height. `out` may already be written when this returns false, so callers use it only
// on success.
bool readPosition(const Value& p, WorldPoint& out) {
    if (!p.isArray() || p.size() < 2 || !p[0].isNumber() || !p[1].isNumber()) return false;
    out = lonLatToWorld(p[0].asNumber(), p[1].asNumber());
    return std::isfinite(out.x) && std::isfinite(out.y);
}

// A bad position is dropped and its neighbours are joined directly; the line itself is not
// rejected.
std::vector<WorldPoint> readLine(const Value& coords) {
    std::vector<WorldPoint> out;
    for (const auto& p : coords.asArray()) {
        WorldPoint w;
        if (readPosition(p, w)) out.push_back(w);
    }
    return out;
}

void addGeometry(const Value& g, const Value& props, const Value& id, GeoJsonData& data, int depth) {
    // The depth limit ends the recursion through nested collections: the outermost geometry is
    // depth 0, and whatever sits at depth 9 is ignored.
    if (!g.isObject() || depth > 8) return;
    std::string_view type = g.get("type").stringOr("");
    const Value& c = g.get("coordinates");
    GeoFeature f;
    f.properties = props;
    if (id.isNumber()) f.id = id.asNumber();
    if (type == "Point") {
        f.type = GeometryType::Point;
        WorldPoint w;
        // One part per position, which lets geoJsonTile test p[0] alone for points.
        if (readPosition(c, w)) f.parts.push_back({w});
    } else if (type == "MultiPoint") {
        f.type = GeometryType::Point;
        for (const auto& p : c.asArray()) {
            WorldPoint w;
            if (readPosition(p, w)) f.parts.push_back({w});
        }
    } else if (type == "LineString") {
        f.type = GeometryType::LineString;
        f.parts.push_back(readLine(c));
    } else if (type == "MultiLineString") {
        f.type = GeometryType::LineString;
        for (const auto& l : c.asArray()) f.parts.push_back(readLine(l));
    } else if (type == "Polygon") {
        f.type = GeometryType::Polygon;
        for (const auto& r : c.asArray()) f.parts.push_back(readLine(r));
    } else if (type == "MultiPolygon") {
        f.type = GeometryType::Polygon;
        // The rings of all the polygons go into one flat list in their order; no mark of where a
        // polygon begins is kept.
        for (const auto& poly : c.asArray())
            for (const auto& r : poly.asArray()) f.parts.push_back(readLine(r));
    } else if (type == "GeometryCollection") {
        // Each member becomes a feature of its own with the same properties and id.
        for (const auto& sub : g.get("geometries").asArray()) addGeometry(sub, props, id, data, depth + 1);
        return;
    } else {
        return;
    }
    // Has to happen before the feature is stored, because geoJsonTile reads p[0] of a point part
    // without checking its size.
    std::erase_if(f.parts, [](const auto& p) { return p.empty(); });
    if (f.parts.empty()) return;
    for (const auto& part : f.parts)
        for (const auto& p : part) {
            // The box starts inverted (min 1, max 0), so a first point at x = 0.3 sets both minX
            // and maxX to 0.3.
            f.minX = std::min(f.minX, p.x);
            f.minY = std::min(f.minY, p.y);
            f.maxX = std::max(f.maxX, p.x);
            f.maxY = std::max(f.maxY, p.y);
        }
    data.features.push_back(std::move(f));
}

void addFeature(const Value& f, GeoJsonData& data) { addGeometry(f.get("geometry"), f.get("properties"), f.get("id"), data, 0); }

// Sutherland-Hodgman against one axis-aligned edge.
template <typename Inside, typename Cross>
std::vector<WorldPoint> clipEdge(const std::vector<WorldPoint>& in, Inside inside, Cross cross) {
    std::vector<WorldPoint> out;
    if (in.empty()) return out;
    // Starting from the last vertex handles the closing edge, whether or not the ring repeats its
    // first point.
    WorldPoint prev = in.back();
    bool prevIn = inside(prev);
    for (const auto& p : in) {
        bool pin = inside(p);
        // The crossing is computed only when the two ends lie on different sides, so the divisor
        // in atX and atY cannot be zero.
        if (pin != prevIn) out.push_back(cross(prev, p));
        if (pin) out.push_back(p);
        prev = p;
        prevIn = pin;
    }
    return out;
}

std::vector<WorldPoint> clipRing(std::vector<WorldPoint> ring, double x0, double y0, double x1, double y1) {
    auto atX = [](double x) {
        return [x](const WorldPoint& a, const WorldPoint& b) {
            double t = (x - a.x) / (b.x - a.x);
            return WorldPoint{x, a.y + (b.y - a.y) * t};
        };
    };
    auto atY = [](double y) {
        return [y](const WorldPoint& a, const WorldPoint& b) {
            double t = (y - a.y) / (b.y - a.y);
            return WorldPoint{a.x + (b.x - a.x) * t, y};
        };
    };
    // Each pass cuts the result of the one before. The order of the four edges is free, but every
    // pass needs the full ring that the last one returned.
    ring = clipEdge(
        ring, [x0](const WorldPoint& p) { return p.x >= x0; }, atX(x0));
    ring = clipEdge(
        ring, [x1](const WorldPoint& p) { return p.x <= x1; }, atX(x1));
    ring = clipEdge(
        ring, [y0](const WorldPoint& p) { return p.y >= y0; }, atY(y0));
    ring = clipEdge(
        ring, [y1](const WorldPoint& p) { return p.y <= y1; }, atY(y1));
    return ring;
}

// Liang-Barsky on each segment; a line leaving and re-entering the box becomes several lines.
void clipLine(const std::vector<WorldPoint>& line, double x0, double y0, double x1, double y1,
              std::vector<std::vector<WorldPoint>>& out) {
    std::vector<WorldPoint> cur;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        WorldPoint a = line[i], b = line[i + 1];
        // t0 and t1 bound the visible share of the segment. For x from 0 to 10 and a box from 2 to
        // 5, the left edge raises t0 to 0.2 and the right edge lowers t1 to 0.5.
        double t0 = 0, t1 = 1, dx = b.x - a.x, dy = b.y - a.y;
        bool visible = true;
        auto edge = [&](double p, double q) {
            // The segment runs parallel to this edge, so it is wholly on one side and no division
            // is possible.
            if (p == 0) {
                if (q < 0) visible = false;
                return;
            }
            double r = q / p;
            // A negative p means the segment is entering through this edge, a positive one that it
            // is leaving. Entering after it has left means nothing is visible.
            if (p < 0) {
                if (r > t1) visible = false;
                else if (r > t0) t0 = r;
            } else {
                if (r < t0) visible = false;
                else if (r < t1) t1 = r;
            }
        };
        edge(-dx, a.x - x0);
        edge(dx, x1 - a.x);
        edge(-dy, a.y - y0);
        edge(dy, y1 - a.y);
        if (!visible) {
            if (cur.size() > 1) out.push_back(std::move(cur));
            cur.clear();
            continue;
        }
        WorldPoint ca{a.x + t0 * dx, a.y + t0 * dy}, cb{a.x + t1 * dx, a.y + t1 * dy};
        // With t0 above 0 the segment enters from outside, so it cannot continue the piece before
        // it.
        if (cur.empty() || t0 > 0) {
            if (cur.size() > 1) out.push_back(std::move(cur));
            cur.clear();
            cur.push_back(ca);
        }
        cur.push_back(cb);
        // The segment ends outside the box; closing the piece here keeps the next entry from being
        // joined to this exit by a false line.
        if (t1 < 1) {
            if (cur.size() > 1) out.push_back(std::move(cur));
            cur.clear();
        }
    }
    if (cur.size() > 1) out.push_back(std::move(cur));
}

}  // namespace

WorldPoint lonLatToWorld(double lon, double lat) {
    // At the poles the logarithm below would be infinite. Longitude is not wrapped: 190 degrees
    // gives x = 1.028.
    lat = std::clamp(lat, -geo::kMercatorMaxLatitude, geo::kMercatorMaxLatitude);
    double s = std::sin(lat * M_PI / 180);
    // Longitude 0, latitude 0 gives (0.5, 0.5), the middle of the world.
    return {(lon + 180) / 360, 0.5 - std::log((1 + s) / (1 - s)) / (4 * M_PI)};
}

std::array<double, 2> worldToLonLat(double x, double y) {
    double lon = x * 360 - 180;
    // Undoes the projection in lonLatToWorld, except that a latitude clamped there comes back as
    // the limit.
    double lat = std::atan(std::sinh(M_PI * (1 - 2 * y))) * 180 / M_PI;
    return {lon, lat};
}

// Returns null only when there is no type text. A type it does not know gives an empty data set
// and no error.
std::shared_ptr<GeoJsonData> parseGeoJson(const Value& v, std::string* error) {
    auto data = std::make_shared<GeoJsonData>();
    std::string_view type = v.get("type").stringOr("");
    if (type == "FeatureCollection") {
        for (const auto& f : v.get("features").asArray()) addFeature(f, *data);
    } else if (type == "Feature") {
        addFeature(v, *data);
    } else if (!type.empty()) {
        addGeometry(v, Value(), Value(), *data, 0);
    } else {
        if (error) *error = "The GeoJSON data has no type.";
        return nullptr;
    }
    return data;
}

VectorTile geoJsonTile(const GeoJsonData& data, int z, int x, int y, std::uint32_t extent, double buffer) {
    VectorTile tile;
    Layer layer;
    layer.name = "_geojson";
    layer.extent = extent;
    const double n = std::ldexp(1.0, z);
    // The tile's box in world units, widened by `buffer` tiles on each side. At z = 2, x = 1 and a
    // buffer of 0.125 it spans 0.875 / 4 = 0.21875 to 2.125 / 4 = 0.53125.
    const double x0 = (x - buffer) / n, x1 = (x + 1 + buffer) / n, y0 = (y - buffer) / n, y1 = (y + 1 + buffer) / n;
    auto toTile = [&](const WorldPoint& p) {
        // Positions in the buffer land below 0 or above `extent`. For the same tile, x = 0.25
        // becomes 0 and x = 0.5 becomes `extent`.
        return TilePoint{static_cast<float>((p.x * n - x) * extent), static_cast<float>((p.y * n - y) * extent)};
    };
    std::uint32_t index = 0;
    for (const auto& f : data.features) {
        if (f.maxX < x0 || f.minX > x1 || f.maxY < y0 || f.minY > y1) continue;
        Feature out;
        out.type = f.type;
        if (f.id) out.id = static_cast<std::uint64_t>(*f.id);
        // A feature wholly in the box is copied as it is, which spares the clipping.
        bool inside = f.minX >= x0 && f.maxX <= x1 && f.minY >= y0 && f.maxY <= y1;
        std::vector<std::vector<WorldPoint>> parts;
        if (inside || f.type == GeometryType::Point) {
            for (const auto& p : f.parts) {
                if (f.type == GeometryType::Point && (p[0].x < x0 || p[0].x > x1 || p[0].y < y0 || p[0].y > y1)) continue;
                parts.push_back(p);
            }
        } else if (f.type == GeometryType::LineString) {
            for (const auto& p : f.parts) clipLine(p, x0, y0, x1, y1, parts);
        } else {
            for (const auto& p : f.parts) {
                auto r = clipRing(p, x0, y0, x1, y1);
                // Fewer than three points enclose no area, so such a remnant is dropped.
                if (r.size() >= 3) parts.push_back(std::move(r));
            }
        }
        if (parts.empty()) continue;
        for (const auto& p : parts) {
            std::vector<TilePoint> tp;
            tp.reserve(p.size());
            for (const auto& w : p) tp.push_back(toTile(w));
            out.geometry.push_back(std::move(tp));
        }
        if (f.properties.isObject()) {
            for (const auto& m : f.properties.asObject()) {
                // Tags are pairs of key index and value index. Each property gets a new slot in
                // both tables, so one number serves for both, and equal keys are not merged.
                // Features with two and then one property get tags 0,0,1,1 and 2,2.
                layer.keys.push_back(m.key);
                layer.values.push_back(m.value);
                out.tags.push_back(index);
                out.tags.push_back(index);
                ++index;
            }
        }
        layer.features.push_back(std::move(out));
    }
    // The layer is added even when no feature touches the tile, so the result has exactly one
    // layer.
    tile.layers.push_back(std::move(layer));
    return tile;
}

}  // namespace corvane::map::engine
