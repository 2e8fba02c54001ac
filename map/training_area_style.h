#pragma once
// The training area as data a map renderer draws: its GeoJSON, its map style (version 8 with the
// GeoJSON inline) and its vector picture for snapshots and exports.

#include <optional>
#include <string>
#include <vector>

#include "core/geo.h"
#include "core/json.h"
#include "map/training_area.h"

namespace corvane::map::training {

// The ground as a GeoJSON FeatureCollection; every feature has a `layer` property. Positions are
// rounded to 7 decimals and polygon rings run counter-clockwise.
json::Value geoJson(const Ground& ground);
// The complete map style with the source `training-area` holding geoJson(ground).
json::Value style(const Ground& ground);
// The same style around an already built GeoJSON value.
json::Value style(const json::Value& geoJson);

// Built once per process from ground().
const json::Value& groundGeoJson();
const json::Value& groundStyle();

struct LabelStyle {
    double size = 0;     // pixels
    int weight = 0;      // 500, 600
    std::string colour;  // "#34353b"
    bool italic = false;
};
LabelStyle labelStyle(const std::string& kind);

struct PictureLabel {
    geo::Position at;
    std::string text;
    std::string kind;
    LabelStyle style;
    std::optional<double> rot;  // degrees
    bool dot = false;           // spot heights carry a dot at the point
};

struct Picture {
    std::string svg;     // view box [0, 0, 10000, 7000], local metres
    geo::Bounds bounds;  // [west, south, east, north]
    std::string background = "#eceef1";
    EdgeGrid grid;
    std::vector<PictureLabel> labels;  // drawn upright at screen size by whoever shows the picture
};
Picture picture(const Ground& ground);
const Picture& groundPicture();

// What the base map kind `training-area` opens into: the fields of the map's BaseMap.
struct BaseMapFields {
    std::string name;                    // "Training Area 4"
    const json::Value* style = nullptr;  // groundStyle()
    geo::Bounds bounds{};
    double maxZoom = 0;
    std::string attribution;  // none
    std::string formatter;    // "training-area"
    EdgeGrid grid;
    // Heights: named "Training Area", 10 m everywhere, nothing outside the area.
    std::string elevationName;
    double elevationResolution = 0;  // metres
    std::optional<double> (*elevation)(const geo::Position&) = nullptr;
    std::vector<SearchResult> (*search)(std::string_view) = nullptr;
    const Picture& (*snapshot)() = nullptr;
};
// Builds the ground on first use: call it off the UI thread the first time.
BaseMapFields baseMapFields();

// A stand-alone look at the ground: the picture with its grid lines and labels drawn in at a
// fixed size, `pixelsWide` wide. For eyes and for the command line, not for exports.
std::string previewSvg(const Ground& ground, int pixelsWide = 2000);

}  // namespace corvane::map::training
