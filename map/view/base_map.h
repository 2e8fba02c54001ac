#pragma once
// An opened base map: what the rendering engine draws, where the camera may go, how positions on
// it are written, and the services it offers (heights, place search, snapshots). Built by a base
// map kind (base_map_kinds.h) from a board's `basemap` value and owned by the map view until the
// base map changes; `dispose` runs when the view leaves it.
//
// Portable: the style is a JSON value, services are plain functions.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/geo.h"
#include "core/json.h"
#include "map/elevation.h"
#include "map/place_result.h"

namespace corvane::map {

namespace engine {
class MapInstance;
}

// Edge labels of a map's own grid.
struct EdgeGridLabels {
    struct Easting {
        double lon = 0;
        std::string label;
    };
    struct Northing {
        double lat = 0;
        std::string label;
    };
    std::vector<Easting> eastings;
    std::vector<Northing> northings;
    std::string colour = "#b9c8e2";
    double width = 0.9;
};

// A base picture of the map for exports.
struct SnapshotOptions {
    geo::Bounds bounds{};          // the area wanted
    double width = 0, height = 0;  // pixels
    double pixelRatio = 1;
};
// A label of a vector snapshot, drawn upright at screen size over the picture.
struct SnapshotLabel {
    geo::Position at{0, 0};
    std::string text;
    double size = 11;
    int weight = 500;
    std::string colour = "#55565c";
    bool italic = false;
    double rot = 0;    // degrees clockwise about the point
    bool dot = false;  // a spot height: a dot at the point, the text beside it
};
struct BaseSnapshot {
    enum class Kind { Colour, Svg, Image } kind = Kind::Colour;
    std::string background = "#f7f8f7";  // CSS colour under everything
    std::string svg;                     // Kind::Svg: a complete picture covering `bounds`
    std::string dataUrl;                 // Kind::Image: the picture as a data URL
    double width = 0, height = 0;        // the picture's own size in pixels (Svg, Image)
    geo::Bounds bounds{};                // what the picture covers
    std::optional<EdgeGridLabels> grid;  // Svg: grid lines drawn over the picture
    std::vector<SnapshotLabel> labels;   // Svg: names and heights drawn upright over it
    std::string attribution;             // Image: the map's credits, possibly empty
    std::optional<double> maxZoom;       // Image: the deepest zoom at which it still looks sharp
};

// The real-map flavour kept beside a real-map base map: {kind:"topo"} or {kind:"pack", id, name}.
struct RealMapFlavour {
    std::string kind;  // "topo" or "pack"
    std::string id;
    std::string name;
};

struct BaseMap {
    std::string name;      // "Training Area 4", "Real map", a picture's name, "No map"
    json::Value style;     // a MapLibre style object, version 8
    geo::Bounds bounds{};  // the home area Fit shows
    // Read instead of `bounds` when set: a home area that is worked out when asked.
    std::function<geo::Bounds()> boundsNow;
    std::optional<geo::Bounds> extent;  // where the camera may roam; absent: `bounds` limits it
    double maxZoom = 19;
    std::string attribution;           // map credits, possibly empty
    std::string formatter = "latlon";  // coordinate format id: latlon, training-area, picture-local
    std::optional<EdgeGridLabels> grid;
    std::shared_ptr<const ElevationService> elevation;
    std::function<std::string()> status;  // absent: "{name} · works offline"
    std::function<std::vector<PlaceResult>(std::string_view text)> search;
    std::function<BaseSnapshot(const SnapshotOptions&)> snapshot;
    // Registers the tile schemes `style` draws from (darv:// and the like) on an engine instance:
    // the map on screen has them, and so must a second instance that draws a snapshot off screen.
    // Absent: the style needs none.
    std::function<void(engine::MapInstance&)> installSchemes;
    std::function<void()> dispose;
    std::optional<RealMapFlavour> flavour;  // real maps only

    geo::Bounds homeBounds() const { return boundsNow ? boundsNow() : bounds; }
    std::string statusLine() const;
};

using BaseMapPtr = std::shared_ptr<BaseMap>;

}  // namespace corvane::map
