#pragma once
// Placing and drawing labels across the view tiles of a frame: text shaped with Qt in the
// style's fonts (Geist from resources), haloes, point and line placement, a collision index.
// Shaped labels and glyphs are kept as small pictures, so a pan only places and blits them.

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRectF>

#include <functional>
#include <list>
#include <optional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/json.h"
#include "map/engine/tile_renderer.h"

namespace corvane::map::engine {

struct PlacedLabel {
    const LabelCandidate* candidate = nullptr;
    QRectF box;  // view layout pixels
};

struct TileOnScreen {
    const RenderedTile* tile = nullptr;
    QPointF origin;    // view layout pixels of the tile's top-left corner
    double scale = 1;  // view layout pixels per tile layout pixel
};

// Where a point of the flat view lands in a tilted one; nullopt when it cannot be seen.
using ViewProjection = std::function<std::optional<QPointF>(const QPointF&)>;

class LabelPainter {
public:
    LabelPainter();
    // The sprite sheet for icon-image: a picture and its JSON index, drawn at `pixelRatio`.
    void setSprite(QImage sheet, json::Value index, double pixelRatio);

    // Places and draws the labels of the given tiles. `painter` draws in device pixels of a
    // frame of view size * ratio. With `project`, tile positions are first placed on the flat
    // view and then carried into the tilted one; labels stay upright to the viewer. Returns what
    // was drawn, topmost first.
    std::vector<PlacedLabel> draw(QPainter& painter, const std::vector<TileOnScreen>& tiles, const QRectF& view, double ratio,
                                  int layerCount, const ViewProjection* project = nullptr);

private:
    struct Shaped {
        QImage image;      // device pixels
        QPointF origin;    // layout offset of the picture's top-left from the block's top-left
        double width = 0;  // the text block, layout pixels
        double height = 0;
    };
    struct GlyphRun {
        std::vector<QString> glyphs;
        std::vector<double> centres;  // layout pixels from the start of the line
        std::vector<std::shared_ptr<Shaped>> pictures;
        double width = 0;
        double height = 0;
    };
    std::shared_ptr<Shaped> shapeBlock(const LabelCandidate& c, double ratio);
    std::shared_ptr<GlyphRun> shapeRun(const LabelCandidate& c, double ratio);
    std::shared_ptr<Shaped> shapeText(const QString& text, const LabelCandidate& c, double ratio, bool wrap);
    void trimCaches();

    QImage sprite_;
    json::Value spriteIndex_;
    double spriteRatio_ = 1;
    std::unordered_map<std::string, std::shared_ptr<Shaped>> blocks_;
    std::unordered_map<std::string, std::shared_ptr<GlyphRun>> runs_;
    std::unordered_map<std::string, std::shared_ptr<Shaped>> glyphs_;
};

// The cache key of a label's shaped text at a pixel ratio; made on the worker that draws the
// tile, so that a frame only looks it up.
std::string labelShapeKey(const LabelCandidate& c, double ratio);

// A font for a style font name such as "Geist SemiBold Italic" at a size in pixels.
QFont fontForStack(const std::string& name, double pixelSize);
// Loads the program's Geist faces once (safe to call from any thread after a QGuiApplication).
void loadEngineFonts();

}  // namespace corvane::map::engine
