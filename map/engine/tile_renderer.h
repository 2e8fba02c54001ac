#pragma once
// Drawing one view tile: every non-symbol layer of the style over one square of the world at
// the camera's zoom, into a picture, on a worker thread. Symbol layers give label candidates
// that the frame places and draws across tiles.

#include <array>
#include <QImage>
#include <QPointF>
#include <QRectF>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "map/engine/dem.h"
#include "map/engine/mvt.h"
#include "map/engine/style.h"

namespace corvane::map::engine {

// The decoded data of one source tile.
struct SourceTile {
    int source = -1;
    int z = 0, x = 0, y = 0;              // the address asked for
    int dataZ = 0, dataX = 0, dataY = 0;  // the tile the data belongs to (a parent for sparse sources)
    std::shared_ptr<const VectorTile> vector;
    QImage raster;
    std::shared_ptr<const DemTile> dem;
    // The elevation tiles around `dem` (as in DemNeighbourhood; any may be missing).
    std::array<std::shared_ptr<const DemTile>, 9> demAround;
    bool failed = false;
    std::string error;

    // Hillshade pictures, drawn once per look and kept with the elevation tile.
    QImage shade(const HillshadeStyle& style, const std::string& key) const;

private:
    mutable std::mutex shadeMutex_;
    mutable std::map<std::string, QImage> shades_;
};

struct LabelCandidate {
    int layer = 0;  // style layer index
    double sortKey = 0;
    int order = 0;              // feature order within the tile
    bool line = false;          // placed along `path`
    QPointF anchor;             // tile layout pixels (point placement)
    std::vector<QPointF> path;  // tile layout pixels (line placement)
    QRectF tileBox;             // anchors must fall in this (the tile square), tile layout pixels
    std::string text;
    std::string icon;
    // Text look, all in layout pixels or ems as the style gives them.
    std::string font = "Geist Medium";
    double size = 16;
    double maxWidth = 10;      // ems
    double lineHeight = 1.2;   // ems
    double letterSpacing = 0;  // ems
    std::string anchorName = "center";
    std::string justify = "center";
    double offsetX = 0, offsetY = 0;  // ems
    double rotate = 0;                // degrees
    double padding = 2;
    double spacing = 250;
    double maxAngle = 45;
    bool centreOnly = false;  // line-center placement
    bool keepUpright = true;
    bool allowOverlap = false, ignorePlacement = false, optional = false;
    bool iconAllowOverlap = false, iconIgnorePlacement = false, iconOptional = false;
    double iconSize = 1;
    std::string iconAnchor = "center";
    double iconOffsetX = 0, iconOffsetY = 0;
    Rgba colour{0, 0, 0, 1};
    Rgba halo{0, 0, 0, 0};
    double haloWidth = 0;
    double opacity = 1;
    double iconOpacity = 1;
    std::string shapeKey;  // see labelShapeKey
    // The feature behind the label, for rendered-feature queries.
    std::shared_ptr<const SourceTile> tile;
    int vectorLayer = 0;
    int feature = 0;
};

struct QueryItem {
    int layer = 0;
    QRectF box;  // tile layout pixels
    std::shared_ptr<const SourceTile> tile;
    int vectorLayer = 0;
    int feature = 0;
};

struct RenderedTile {
    int z = 0, x = 0, y = 0;
    double zoom = 0, ratio = 1;
    double layoutSize = 512;  // layout pixels per side at this zoom
    QImage image;             // device pixels, at least layoutSize * ratio per side
    bool complete = true;     // false when some source tiles were missing or broken
    bool opaque = false;      // every pixel opaque (the picture is RGB32)
    std::vector<LabelCandidate> labels;
    std::vector<QueryItem> items;
};

struct RenderInput {
    std::shared_ptr<const Style> style;
    int z = 0, x = 0, y = 0;
    double zoom = 0;
    double ratio = 1;
    // Per style source: the source tiles that cover this view tile.
    std::vector<std::vector<std::shared_ptr<const SourceTile>>> tiles;
    bool queryable = true;  // keep what is needed to answer rendered-feature queries
};

std::shared_ptr<RenderedTile> renderTile(const RenderInput& input, const std::atomic<bool>* aborted);

// Adapts a decoded vector-tile feature for expressions.
class TileFeature final : public FeatureAccess {
public:
    TileFeature(const Layer& l, const Feature& f) : layer_(l), feature_(f) {}
    const json::Value* property(std::string_view key) const override { return layer_.property(feature_, key); }
    GeometryType geometryType() const override { return feature_.type; }
    std::optional<double> id() const override {
        return feature_.id ? std::optional<double>(static_cast<double>(*feature_.id)) : std::nullopt;
    }

private:
    const Layer& layer_;
    const Feature& feature_;
};

}  // namespace corvane::map::engine
