#pragma once
// Inline GeoJSON sources: features kept in Web Mercator units (0..1 across the world) and cut
// into vector tiles on demand, clipped to the tile with a buffer.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "map/engine/mvt.h"

namespace corvane::map::engine {

struct WorldPoint {
    double x = 0, y = 0;  // Web Mercator, 0..1 from the north-west corner of the world
};

struct GeoFeature {
    GeometryType type = GeometryType::Unknown;
    std::vector<std::vector<WorldPoint>> parts;  // points, lines or rings
    json::Value properties;                      // an object, or null
    std::optional<double> id;
    double minX = 1, minY = 1, maxX = 0, maxY = 0;
};

struct GeoJsonData {
    std::vector<GeoFeature> features;
};

// Reads a FeatureCollection, Feature or bare geometry. Unknown parts are skipped.
std::shared_ptr<GeoJsonData> parseGeoJson(const json::Value& value, std::string* error);

// The features that touch tile z/x/y, clipped and in tile coordinates of the given extent, as
// one layer (named "_geojson"; GeoJSON layers ignore source-layer).
VectorTile geoJsonTile(const GeoJsonData& data, int z, int x, int y, std::uint32_t extent, double bufferFraction);

WorldPoint lonLatToWorld(double lon, double lat);
std::array<double, 2> worldToLonLat(double x, double y);

}  // namespace corvane::map::engine
