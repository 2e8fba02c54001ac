#pragma once
// A parsed style (MapLibre style version 8, the subset the program's styles use):
// sources and layers with their paint and layout values kept as JSON and evaluated on demand.

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "map/engine/colour.h"
#include "map/engine/expression.h"

namespace corvane::map::engine {

enum class SourceType { Vector, Raster, RasterDem, GeoJson, Image, Unknown };
enum class LayerType { Background, Fill, Line, Circle, Symbol, Raster, Hillshade, Unknown };

struct SourceSpec {
    std::string id;
    SourceType type = SourceType::Unknown;
    std::vector<std::string> tiles;  // address templates with {z}, {x}, {y}
    std::string url;                 // pmtiles:// archive, image address
    int minZoom = 0;
    int maxZoom = 22;
    int tileSize = 512;               // layout pixels of one tile
    bool sparse = false;              // a missing tile means: draw its parent instead
    std::string encoding = "mapbox";  // raster-dem: "terrarium" or "mapbox"
    std::array<double, 4> bounds{-180, -85.0511287798066, 180, 85.0511287798066};
    json::Value data;                                    // geojson: the inline data or its address
    int buffer = 128;                                    // geojson: tile buffer in layout pixels (of 512)
    std::array<std::array<double, 2>, 4> coordinates{};  // image: TL, TR, BR, BL [lon, lat]
};

// A paint or layout value with what it reads known up front.
struct Property {
    json::Value value;
    bool readsFeature = false;
};

struct LayerSpec {
    std::string id;
    LayerType type = LayerType::Unknown;
    std::string typeName;
    std::string source;
    std::string sourceLayer;
    double minZoom = 0;
    double maxZoom = 24;
    json::Value filter;
    bool visible = true;
    std::map<std::string, Property, std::less<>> paint;
    std::map<std::string, Property, std::less<>> layout;

    bool showsAt(double zoom) const { return visible && zoom >= minZoom && zoom < maxZoom; }
    const Property* find(std::string_view name) const;
};

struct Style {
    json::Value root;
    std::string name;
    std::vector<SourceSpec> sources;
    std::vector<LayerSpec> layers;
    std::string sprite;
    std::optional<std::array<double, 2>> centre;
    std::optional<double> zoom;
    std::optional<double> pitch;
    std::optional<std::string> terrainSource;
    double terrainExaggeration = 1;

    const SourceSpec* source(std::string_view id) const;
    int sourceIndex(std::string_view id) const;
};

// Parses a style. Fails only when the value is not a style at all; layers and sources it cannot
// use are left out with a warning each.
std::shared_ptr<Style> parseStyle(const json::Value& root, std::vector<std::string>& warnings, std::string* error);

// Evaluates a property value: expressions, legacy {stops} functions and constants.
json::Value evaluateProperty(const json::Value& value, const EvalContext& ctx);

// Typed reads of a layer's paint or layout property, with its default.
double numberProp(const LayerSpec& l, std::string_view name, const EvalContext& ctx, double fallback);
Rgba colourProp(const LayerSpec& l, std::string_view name, const EvalContext& ctx, Rgba fallback);
std::string textProp(const LayerSpec& l, std::string_view name, const EvalContext& ctx, std::string fallback);
bool boolProp(const LayerSpec& l, std::string_view name, const EvalContext& ctx, bool fallback);
std::vector<double> numbersProp(const LayerSpec& l, std::string_view name, const EvalContext& ctx);
std::vector<std::string> textsProp(const LayerSpec& l, std::string_view name, const EvalContext& ctx);

// "{name} road" token texts of legacy text-field values.
std::string replaceTokens(const std::string& text, const FeatureAccess* feature);

}  // namespace corvane::map::engine
