#pragma once
// One map: a style drawn for a camera into a picture. Tiles are fetched, decoded and drawn on the
// instance's worker threads; the frame (tiles, stand-ins and labels) is put together on the thread
// that owns the instance. Nothing animates: the camera is set and the view follows.

#include <QImage>
#include <QObject>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QThreadPool>

#include <array>
#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/json.h"
#include "map/engine/labels.h"
#include "map/engine/perspective.h"
#include "map/engine/style.h"
#include "map/engine/tile_fetcher.h"
#include "map/engine/tile_renderer.h"

namespace corvane::map::engine {

struct GeoJsonData;
namespace pmtiles {
class Archive;
}

struct Camera {
    double lon = 0, lat = 0;  // degrees
    double zoom = 0;
    double pitch = 0;  // degrees from looking straight down
};

struct MapOptions {
    int width = 512, height = 512;  // layout pixels
    double pixelRatio = 1;
    json::Value style;
    std::string baseDirectory;     // for relative file:// and pmtiles:// addresses
    std::optional<Camera> camera;  // else the style's centre, zoom and pitch
    double minZoom = 0, maxZoom = 24;
    double maxPitch = 60;
    int threads = 0;  // worker threads; 0: one per core
    std::size_t tileCacheSize = 384;
};

struct RenderedFeature {
    std::string layer;
    std::string source;
    std::string sourceLayer;
    std::string geometryType;
    std::optional<double> id;
    json::Value properties;
};

class MapInstance : public QObject {
    Q_OBJECT
public:
    explicit MapInstance(MapOptions options, QObject* parent = nullptr);
    // Cancels every request, waits for the workers and releases every tile and picture.
    ~MapInstance() override;

    bool setStyle(const json::Value& style, std::string* error = nullptr);
    std::shared_ptr<const Style> style() const { return style_; }

    void jumpTo(const Camera& camera);
    Camera camera() const { return camera_; }
    void resize(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }
    double pixelRatio() const { return ratio_; }

    // View layout pixels of a position and back. While tilted, the view is a perspective one
    // and, with terrain on, heights are those of the loaded elevation tiles (exaggerated).
    QPointF project(double lon, double lat) const;
    std::array<double, 2> unproject(const QPointF& point) const;
    // The camera that keeps the ground under `point` fixed at a new zoom.
    Camera zoomAround(const QPointF& point, double zoom) const;

    void addProtocol(const std::string& scheme, ProtocolHandler handler);
    void removeProtocol(const std::string& scheme);
    // Sets a source's tile addresses (the same list again reloads its tiles).
    void setSourceTiles(const std::string& sourceId, const std::vector<std::string>& tiles);

    // Terrain from a raster-dem source, or none (nullopt). The ground is drawn in 3D only while
    // the camera is tilted.
    void setTerrain(const std::optional<std::string>& sourceId, double exaggeration = 1);
    std::optional<std::string> terrain() const { return terrainSource_; }

    std::vector<RenderedFeature> queryRenderedFeatures(const QRectF& rect, const std::vector<std::string>& layerIds) const;

    // The last drawn frame (device pixels). With frames on demand, a frame drawn straight into
    // its owner's painter is put together again here when asked for.
    QImage image() const;
    bool isIdle() const { return idle_; }
    // Runs an event loop until the instance is idle or the time is up; true when idle.
    bool waitForIdle(int timeoutMs);
    // Puts the frame together now from what is loaded (normally done on the next event-loop turn).
    void renderFrame();
    // The same, drawn straight into `target` (a painter on a device of the instance's pixel
    // ratio, its transform in layout pixels), so that the owner need not copy the frame in: one
    // pass over the pixels fewer. A tilted frame is still put together first and then copied.
    void renderFrame(QPainter& target);
    // The owner draws every frame with renderFrame(QPainter&): the instance then only announces
    // that a frame is wanted (frameNeeded) instead of putting one together itself.
    void setFramesOnDemand(bool onDemand);
    // While the camera moves (a zoom gesture, a flight), ground already drawn at another zoom is
    // shown scaled instead of being drawn again for every passing zoom; tiles with nothing to
    // stand in for them are still drawn. Ending the motion draws the frame's tiles properly.
    void setMoving(bool moving);
    bool moving() const { return moving_; }

signals:
    // A frame was put together; image() holds it (unless it was drawn into an owner's painter).
    void frameRendered();
    // With frames on demand: something changed and the owner should draw a frame.
    void frameNeeded();
    void idle();
    void moved();
    void resized();
    void styleLoaded();
    void errorOccurred(const QString& message);

private:
    struct SourceRuntime {
        SourceSpec spec;
        std::string tileTemplate;  // first tile address template
        std::shared_ptr<pmtiles::Archive> archive;
        std::shared_ptr<const GeoJsonData> geojson;
        int generation = 0;
    };
    struct NeededTile {
        int z, x, y;
    };
    struct SourceNeed {
        std::string key;
        int source, z, x, y;
    };

    void scheduleFrame();
    void markDirty();
    std::vector<NeededTile> coverTiles(int& z) const;
    struct FrameWants {
        std::set<std::string> loads, renders;
        bool complete = true;
    };
    // Tiles nearer a flat view than this pitch (degrees) are drawn flat.
    static constexpr double kFlatPitch = 0.01;
    std::vector<std::vector<SourceNeed>> sourcesFor(int z, int x, int y, double zoom) const;
    std::string renderKey(int z, int x, int y, double zoom) const;
    void startLoad(const SourceNeed& need);
    void startRender(int z, int x, int y, const std::string& key, const std::vector<std::vector<SourceNeed>>& deps, double zoom);
    // The drawn picture of a view tile at a zoom, or nothing yet (its loading and drawing started).
    std::shared_ptr<const RenderedTile> ensureTile(int z, int x, int y, double zoom, FrameWants& wants);
    // Draws the frame with `p`, whose device pixels are the frame's (an identity transform).
    FrameWants renderInto(QPainter& p, const QSize& px);
    void renderFlat(FrameWants& wants, QPainter& p, const QSize& px);
    void renderTilted(FrameWants& wants);
    QSize framePixels() const;
    // Stops awaiting tiles that left the view and reports the frame (and idleness).
    void finishFrame(FrameWants& wants);
    QColor backgroundColour() const;
    // Elevation tiles of the terrain source around the view (those loaded; others requested).
    std::unique_ptr<TerrainGrid> terrainGrid(FrameWants* wants);
    Perspective perspective() const;
    void loadSprite();
    void reportError(const std::string& message);
    QPointF worldToView(double wx, double wy) const;  // world units 0..1 to view layout pixels
    template <typename T>
    struct Lru {
        std::list<std::string> order;
        std::unordered_map<std::string, std::pair<T, std::list<std::string>::iterator>> items;
        std::size_t capacity = 256;
        const T* get(const std::string& k) {
            auto it = items.find(k);
            if (it == items.end()) return nullptr;
            order.splice(order.begin(), order, it->second.second);
            return &it->second.first;
        }
        const T* peek(const std::string& k) const {
            auto it = items.find(k);
            return it == items.end() ? nullptr : &it->second.first;
        }
        void put(const std::string& k, T v) {
            auto it = items.find(k);
            if (it != items.end()) {
                it->second.first = std::move(v);
                order.splice(order.begin(), order, it->second.second);
                return;
            }
            order.push_front(k);
            items.emplace(k, std::make_pair(std::move(v), order.begin()));
            while (items.size() > capacity) {
                items.erase(order.back());
                order.pop_back();
            }
        }
        void clear() {
            order.clear();
            items.clear();
        }
    };

    MapOptions options_;
    int width_, height_;
    double ratio_;
    Camera camera_;
    std::shared_ptr<const Style> style_;
    int styleGeneration_ = 0;
    std::vector<SourceRuntime> sources_;
    std::shared_ptr<TileFetcher> fetcher_;
    QThreadPool pool_;
    Lru<std::shared_ptr<const SourceTile>> sourceTiles_;
    Lru<std::shared_ptr<const RenderedTile>> renderedTiles_;
    bool moving_ = false;
    bool hasStandIn(int z, int x, int y) const;
    std::unordered_map<std::string, std::shared_ptr<std::atomic<bool>>> loading_;
    std::unordered_map<std::string, std::shared_ptr<std::atomic<bool>>> rendering_;
    LabelPainter labels_;
    std::vector<PlacedLabel> placed_;
    struct DrawnTile {
        std::shared_ptr<const RenderedTile> tile;
        QPointF origin;    // flat view layout pixels at the camera's zoom
        double scale = 1;  // flat view layout pixels per tile layout pixel
    };
    std::vector<DrawnTile> drawn_;
    QImage frame_;
    bool frameStale_ = false;  // the last frame went into an owner's painter, not into frame_
    bool onDemand_ = false;
    bool frameWanted_ = false;
    bool frameScheduled_ = false;
    bool idle_ = false;
    bool idleEmitted_ = false;
    bool spritePending_ = false;
    std::optional<std::string> terrainSource_;
    double terrainExaggeration_ = 1;
    bool tiltedFrame_ = false;                    // the last frame was drawn tilted
    std::shared_ptr<const TerrainGrid> terrain_;  // heights used by the last tilted frame
};

}  // namespace corvane::map::engine
