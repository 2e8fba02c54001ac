#pragma once
// Decoding Mapbox Vector Tiles (version 2.x) into layers of features with tile-space geometry.
// Malformed tiles are refused as a whole with an error, never half-read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace corvane::map::engine {

struct TilePoint {
    float x = 0, y = 0;
};

enum class GeometryType : std::uint8_t { Unknown = 0, Point = 1, LineString = 2, Polygon = 3 };

struct Feature {
    std::optional<std::uint64_t> id;
    GeometryType type = GeometryType::Unknown;
    // Pairs of (key index, value index) into the layer's tables.
    std::vector<std::uint32_t> tags;
    // Points: one part per point (or one part holding a multipoint); lines: one part per line;
    // polygons: one part per ring, outer rings and holes in the tile's order.
    std::vector<std::vector<TilePoint>> geometry;
};

struct Layer {
    std::string name;
    std::uint32_t extent = 4096;
    std::vector<std::string> keys;
    std::vector<json::Value> values;
    std::vector<Feature> features;

    // The value of a feature's property, or nullptr.
    const json::Value* property(const Feature& f, std::string_view key) const;
};

struct VectorTile {
    std::vector<Layer> layers;
    const Layer* layer(std::string_view name) const;
};

// Decodes the raw (already inflated) tile bytes.
bool decodeVectorTile(std::string_view bytes, VectorTile& out, std::string* error);

// Encoding, for the tiles the engine generates itself (contours) and for test fixtures.
struct EncodeFeature {
    GeometryType type = GeometryType::LineString;
    std::vector<std::vector<TilePoint>> geometry;  // integer tile coordinates expected
    std::vector<std::pair<std::string, json::Value>> properties;
    std::optional<std::uint64_t> id;
};
struct EncodeLayer {
    std::string name;
    std::uint32_t extent = 4096;
    std::vector<EncodeFeature> features;
};
std::string encodeVectorTile(const std::vector<EncodeLayer>& layers);

}  // namespace corvane::map::engine
