/*
 * Turns a style and a camera into map frames, with tiles loaded and drawn on a thread pool. A
 * frame asks for the view tiles it covers; a miss starts the source loads that tile depends on,
 * and a render job once they are all cached. A finished job posts its result back to the object's
 * thread, which stores it and schedules another frame, until a frame misses nothing and idle is
 * emitted. The two job tables map keys to abort flags, and a posted result counts only while its
 * own flag is still in the table.
 */
#include "map/engine/map_instance.h"
#include "core/geo.h"

#include <functional>
#include <list>

#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QTimer>

#include <cmath>
#include <mutex>
#include <set>
#include <tuple>

#include "core/json_parse.h"
#include "map/engine/contours.h"
#include "map/engine/geojson.h"
#include "map/engine/gzip.h"
#include "map/engine/pmtiles.h"

namespace corvane::map::engine {

namespace {

// The whole world is kTile * 2^zoom layout pixels wide: 512 at zoom 0, 4096 at zoom 3.
constexpr double kTile = 512;  // layout pixels of a tile at its own zoom

// The generation is part of the key, so raising it makes cached tiles and running loads of that
// source unfindable at once. Source 2, generation 0, tile 5/16/11 gives "2/0/5/16/11".
std::string sourceKey(int s, int gen, int z, int x, int y) {
    return std::to_string(s) + "/" + std::to_string(gen) + "/" + std::to_string(z) + "/" + std::to_string(x) + "/" +
           std::to_string(y);
}

// Tile range of a source box at zoom z, to skip tiles outside a source's bounds.
bool tileInBounds(const std::array<double, 4>& b, int z, int x, int y) {
    // The box is west, south, east, north in degrees. World y grows southwards, so the north-west
    // corner is built from b[0] and b[3] and holds the smaller values.
    WorldPoint nw = lonLatToWorld(b[0], b[3]), se = lonLatToWorld(b[2], b[1]);
    double n = std::ldexp(1.0, z);
    // The comparisons are strict: a tile that only touches the box is out. At z 1, tile x 0 ends
    // at 0.5, so a box whose west edge lies at 0.5 skips it.
    return (x + 1) / n > nw.x && x / n < se.x && (y + 1) / n > nw.y && y / n < se.y;
}

// Decoded elevation tiles shared by hillshade, terrain and contour requests, the least recently
// used dropped first. Every shaded or traced tile also reads its eight neighbours, so the cache
// holds a few views' worth.
class DemCache {
public:
    // A hit moves to the front of the order, so even a lookup changes the list and has to hold the
    // lock. Returns null on a miss.
    std::shared_ptr<const DemTile> get(const std::string& k) {
        std::lock_guard lock(m_);
        auto it = map_.find(k);
        if (it == map_.end()) return nullptr;
        // splice relinks the node without copying it, so the iterator stored in the map stays
        // valid.
        order_.splice(order_.begin(), order_, it->second.second);
        return it->second.first;
    }
    // Stores a tile as the most recently used one and evicts from the back once the capacity is
    // passed.
    void put(const std::string& k, std::shared_ptr<const DemTile> d) {
        std::lock_guard lock(m_);
        // A key already present is only updated. A second list entry for it would later be evicted
        // and take the live map entry with it.
        if (auto it = map_.find(k); it != map_.end()) {
            it->second.first = std::move(d);
            order_.splice(order_.begin(), order_, it->second.second);
            return;
        }
        // The list entry comes first because the map entry stores an iterator to it.
        order_.push_front(k);
        map_.emplace(k, std::make_pair(std::move(d), order_.begin()));
        // erase reads its key out of the list's last string, so it has to run before pop_back
        // destroys that string.
        while (map_.size() > kCapacity) {
            map_.erase(order_.back());
            order_.pop_back();
        }
    }

private:
    // Counted in tiles, not bytes. 192 entries hold 21 separate neighbourhoods of nine tiles, and
    // more where neighbourhoods overlap.
    static constexpr std::size_t kCapacity = 192;
    // Guards both containers below, which pool workers use at the same time. They must hold the
    // same keys whenever the lock is released.
    std::mutex m_;
    std::list<std::string> order_;  // most recently used first
    std::unordered_map<std::string, std::pair<std::shared_ptr<const DemTile>, std::list<std::string>::iterator>> map_;
};

// One cache for the whole process, created on first use. Several map instances share it, which is
// why its keys are made of source id and filled template and not of a source index.
DemCache& demCache() {
    static DemCache c;
    return c;
}

// Anything other than "terrarium", an absent value included, is read as the Mapbox encoding.
DemEncoding demEncoding(const SourceSpec& s) { return s.encoding == "terrarium" ? DemEncoding::Terrarium : DemEncoding::Mapbox; }

// Fetches the bytes of one tile of a source, inflating gzip.
TileResponse fetchTile(const TileFetcher& fetcher, const std::string& tmpl, int z, int x, int y,
                       const std::shared_ptr<std::atomic<bool>>& abort) {
    TileRequest req{fillTemplate(tmpl, z, x, y), abort};
    TileResponse r = fetcher.fetch(req);
    // The bytes themselves tell whether they are gzip, so compressed and plain tiles can come from
    // the same source.
    if (r.status == TileResponse::Status::Ok && isGzip(r.bytes)) {
        std::string err;
        auto inflated = inflate(r.bytes, &err);
        // A body that does not inflate counts as a failed fetch, so callers report it as
        // unreadable rather than as a broken tile.
        if (!inflated) return TileResponse::failed(err);
        r.bytes = std::move(*inflated);
    }
    return r;
}

// The outcome of loadDemTile. A tile the source does not have, or a load aborted before its fetch,
// leaves all three members empty, so neither is reported as an error.
struct DemLoad {
    std::shared_ptr<const DemTile> dem;
    std::string broken;      // the bytes came but are no elevation tile
    std::string unreadable;  // the bytes could not be had
};

// An elevation tile from the shared cache, else fetched, decoded and cached.
DemLoad loadDemTile(const TileFetcher& fetcher, const std::string& sourceId, const std::string& tmpl, DemEncoding encoding, int z,
                    int x, int y, const std::shared_ptr<std::atomic<bool>>& abort) {
    DemLoad out;
    // Must be built just as startLoad builds its key for raster-dem tiles; otherwise an elevation
    // tile decoded for one use would be fetched again for the other.
    const std::string key = sourceId + ":" + fillTemplate(tmpl, z, x, y);
    out.dem = demCache().get(key);
    // A cached tile is handed out even when the job is aborted; only the fetch is skipped.
    if (out.dem || abort->load()) return out;
    // The cache is not locked during the fetch, so two workers can miss the same key and both
    // decode the tile. put then keeps the later one.
    TileResponse r = fetchTile(fetcher, tmpl, z, x, y, abort);
    if (r.status == TileResponse::Status::Ok) {
        auto dem = decodeDem(r.bytes, encoding, &out.broken);
        if (dem) {
            demCache().put(key, dem);
            out.dem = std::move(dem);
        }
    } else if (r.status == TileResponse::Status::Failed) {
        out.unreadable = r.error;
    }
    return out;
}

// Fills in the neighbours of elevation tile z/x/y that `wanted` asks for (row and column -1..1),
// so that slopes and contours at its edges come from the real ground next door. The world wraps
// east-west; there is nothing north of the top row or south of the bottom one.
void loadDemNeighbours(DemNeighbourhood& around, const std::function<bool(int row, int col)>& wanted,
                       const std::function<std::shared_ptr<const DemTile>(int x, int y)>& load, int z, int x, int y,
                       const std::shared_ptr<std::atomic<bool>>& abort) {
    // At zoom z the world has 2^z tiles on each side, so valid rows and columns run from 0 to
    // tiles - 1.
    const int tiles = 1 << z;
    for (int row = -1; row <= 1; ++row) {
        for (int col = -1; col <= 1; ++col) {
            // The abort flag is read again before every neighbour, so a cancelled job stops after
            // the fetch it is in instead of finishing all eight.
            if ((row == 0 && col == 0) || abort->load() || !wanted(row, col)) continue;
            const int ty = y + row;
            if (ty < 0 || ty >= tiles) continue;
            // % keeps the sign in C++, hence the added tiles. With 4 tiles, column 0 and col -1
            // give -1, then 3, the easternmost column; column 3 and col 1 give 0.
            const int tx = ((x + col) % tiles + tiles) % tiles;
            // Slots run row by row from the north-west, so row -1, col 1 is slot 2. Slot 4 is the
            // centre and is left alone. A load without a result stores null.
            around.tiles[static_cast<std::size_t>((row + 1) * 3 + col + 1)] = load(tx, ty);
        }
    }
}

}  // namespace

// Brings the options into range, then applies the style and after it the camera. A style that does
// not parse is reported through the error signal and leaves the instance without one, which draws
// transparent frames.
MapInstance::MapInstance(MapOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)), fetcher_(std::make_shared<TileFetcher>()) {
    width_ = std::max(1, options_.width);
    height_ = std::max(1, options_.height);
    // Frame memory grows with the square of the ratio: 4 takes sixteen times the pixels of 1.
    ratio_ = std::clamp(options_.pixelRatio, 0.25, 4.0);
    // Has to precede setStyle, which may already fetch GeoJSON or open archives through this
    // fetcher.
    fetcher_->setBaseDirectory(options_.baseDirectory);
    // Zero or a negative thread count means the machine's ideal number, but at least 2.
    pool_.setMaxThreadCount(options_.threads > 0 ? options_.threads : std::max(2, QThread::idealThreadCount()));
    sourceTiles_.capacity = options_.tileCacheSize;
    // Half the source tile capacity, but at least 64: an option of 100 gives 64, one of 512 gives
    // 256.
    renderedTiles_.capacity = std::max<std::size_t>(64, options_.tileCacheSize / 2);
    loadEngineFonts();
    std::string error;
    // The error is queued, so an owner that connects right after construction still receives it.
    if (!options_.style.isNull() && !setStyle(options_.style, &error)) reportError(error);
    if (options_.camera) jumpTo(*options_.camera);
}

// Jobs capture this, so every one of them has to end before the members go. Raised flags make
// running jobs stop early, clear drops the queued ones and waitForDone blocks for the rest,
// including a sprite load, which has no flag. Results already posted are discarded by Qt together
// with their receiver.
MapInstance::~MapInstance() {
    for (auto& [k, a] : loading_) a->store(true);
    for (auto& [k, a] : rendering_) a->store(true);
    pool_.clear();
    pool_.waitForDone();
}

// The signal goes out from the event loop and not from inside the call that failed, so a slot
// cannot re-enter a half-finished setStyle. The text is captured by value for that reason.
void MapInstance::reportError(const std::string& message) {
    QString m = QString::fromStdString(message);
    QMetaObject::invokeMethod(
        this, [this, m] { emit errorOccurred(m); }, Qt::QueuedConnection);
}

// Parses the style and prepares its sources before touching the running state, so returning false
// leaves the old style on the map. A source that cannot be opened is reported but does not stop
// the style from loading. GeoJSON named by an address is fetched on the calling thread.
bool MapInstance::setStyle(const json::Value& value, std::string* error) {
    std::vector<std::string> warnings;
    auto style = parseStyle(value, warnings, error);
    if (!style) return false;
    for (const auto& w : warnings) qWarning().noquote() << QString::fromStdString(w);
    std::vector<SourceRuntime> runtimes;
    for (auto& spec : style->sources) {
        SourceRuntime rt;
        if (spec.type == SourceType::Vector || spec.type == SourceType::Raster || spec.type == SourceType::RasterDem) {
            // The archive is opened only when the style lists no tile templates; listed ones win.
            if (spec.tiles.empty() && urlScheme(spec.url) == "pmtiles") {
                std::string err;
                rt.archive = fetcher_->archive(spec.url, &err);
                if (!rt.archive) {
                    reportError("The map source " + spec.id + " could not be opened: " + err);
                } else {
                    const auto& h = rt.archive->header();
                    spec.minZoom = h.minZoom;
                    // Keeps the range valid for later clamps: a header with minimum 4 and maximum
                    // 0 becomes 4 to 4.
                    spec.maxZoom = std::max(h.minZoom, h.maxZoom);
                    // A header whose box is empty or inverted does not count, and the source keeps
                    // the bounds it had.
                    if (h.minLon < h.maxLon && h.minLat < h.maxLat) spec.bounds = {h.minLon, h.minLat, h.maxLon, h.maxLat};
                    // With a template of its own the archive is from here on an ordinary tiled
                    // source for sourcesFor and startLoad.
                    spec.tiles = {spec.url + "/{z}/{x}/{y}"};
                }
            } else if (spec.tiles.empty() && !spec.url.empty()) {
                // The template stays empty here, which makes sourcesFor leave the source out of
                // every view tile.
                reportError("The map source " + spec.id + " names a tile description the engine cannot read.");
            }
        }
        if (spec.type == SourceType::GeoJson) {
            std::string err;
            json::Value data = spec.data;
            // A string is where to fetch the data, anything else is the data. A failed fetch or
            // bad JSON turns into null, so it ends in the same check below as unusable inline
            // data.
            if (data.isString()) {
                TileResponse r = fetcher_->fetch({std::string(data.asString()), nullptr});
                auto parsed = r.status == TileResponse::Status::Ok ? json::parse(r.bytes) : std::nullopt;
                data = parsed ? *parsed : json::Value();
            }
            rt.geojson = parseGeoJson(data, &err);
            if (!rt.geojson) {
                reportError("The map source " + spec.id + " has no usable GeoJSON: " + err);
                // An empty set takes the place of unusable data, so the source stays usable and
                // its layers have nothing to draw.
                rt.geojson = std::make_shared<GeoJsonData>();
            }
        }
        // An image has no tile grid: its address acts as the template, and sourcesFor asks for it
        // as the single tile 0/0/0.
        if (spec.type == SourceType::Image && spec.tiles.empty()) spec.tiles = {spec.url};
        rt.spec = spec;
        rt.tileTemplate = spec.tiles.empty() ? std::string() : spec.tiles.front();
        // Each spec yields one runtime, in order, even when its source failed. sourcesFor indexes
        // sources_ with the style's own source index, so skipping one would shift all later
        // sources.
        runtimes.push_back(std::move(rt));
    }
    // Raising the flags stops running jobs, and emptying the tables makes results already posted
    // find no entry of their own.
    for (auto& [k, a] : loading_) a->store(true);
    for (auto& [k, a] : rendering_) a->store(true);
    loading_.clear();
    rendering_.clear();
    // Source keys carry a source's index and generation but nothing of the style, so an old tile
    // could otherwise answer for a different source at the same index.
    sourceTiles_.clear();
    renderedTiles_.clear();
    style_ = style;
    sources_ = std::move(runtimes);
    // Part of every render key and checked by the sprite load, so that nothing drawn or fetched
    // for the old style is taken for the new one.
    ++styleGeneration_;
    // The style's own view applies only when the owner gave no camera in the options.
    if (!options_.camera && style->centre) {
        camera_.lon = (*style->centre)[0];
        camera_.lat = (*style->centre)[1];
    }
    if (!options_.camera && style->zoom) camera_.zoom = *style->zoom;
    if (!options_.camera && style->pitch) camera_.pitch = std::clamp(*style->pitch, 0.0, options_.maxPitch);
    // Replaces whatever setTerrain chose before. The elevation grid is dropped and built again by
    // the next tilted frame.
    terrainSource_ = style->terrainSource;
    terrainExaggeration_ = style->terrainExaggeration;
    terrain_.reset();
    // Removes the old icons at once, so that they are not drawn with the new style while its own
    // sheet loads.
    labels_.setSprite(QImage(), json::Value(), 1);
    // Has to follow the generation step above: the load remembers the number and drops its result
    // when it no longer matches.
    loadSprite();
    QMetaObject::invokeMethod(
        this, [this] { emit styleLoaded(); }, Qt::QueuedConnection);
    markDirty();
    return true;
}

// Fetches the icon index and picture on the pool. Frames go on without icons meanwhile, but
// spritePending_ keeps them from counting as complete, so idle waits for the icons.
void MapInstance::loadSprite() {
    if (!style_ || style_->sprite.empty()) {
        spritePending_ = false;
        return;
    }
    spritePending_ = true;
    // Above a ratio of 1.5 the doubled sheet is used: 1.25 takes the plain one, 2 and 3 take "@2x"
    // drawn at ratio 2.
    const std::string base = style_->sprite + (ratio_ > 1.5 ? "@2x" : "");
    const double ratio = ratio_ > 1.5 ? 2 : 1;
    auto fetcher = fetcher_;
    const int gen = styleGeneration_;
    pool_.start([this, fetcher, base, ratio, gen] {
        TileResponse j = fetcher->fetch({base + ".json", nullptr});
        TileResponse p = fetcher->fetch({base + ".png", nullptr});
        json::Value index;
        QImage sheet;
        std::string problem;
        if (j.status == TileResponse::Status::Ok && p.status == TileResponse::Status::Ok) {
            auto parsed = json::parse(j.bytes);
            // An index that parses but is no object stays null and is reported like an unreadable
            // one.
            if (parsed && parsed->isObject()) index = *parsed;
            sheet.loadFromData(reinterpret_cast<const uchar*>(p.bytes.data()), static_cast<int>(p.bytes.size()));
            if (index.isNull() || sheet.isNull()) problem = "The map icons could not be read.";
        } else {
            problem = "The map icons could not be loaded.";
        }
        QMetaObject::invokeMethod(
            this,
            [this, index, sheet, ratio, gen, problem] {
                // After a style change spritePending_ belongs to the new style, so a late result
                // must change neither the flag nor the icons.
                if (gen != styleGeneration_) return;
                // Cleared on failure as well; a map whose icons cannot be had would otherwise
                // never become idle.
                spritePending_ = false;
                if (!problem.empty()) emit errorOccurred(QString::fromStdString(problem));
                else labels_.setSprite(sheet.convertToFormat(QImage::Format_ARGB32_Premultiplied), index, ratio);
                markDirty();
            },
            Qt::QueuedConnection);
    });
}

// Moves the camera with every value brought into range. Non-finite values become 0 before the
// clamp, because std::clamp passes NaN through. Longitude is clamped and not wrapped: 200 becomes
// 180.
void MapInstance::jumpTo(const Camera& c) {
    Camera n = c;
    n.zoom = std::clamp(std::isfinite(n.zoom) ? n.zoom : 0, options_.minZoom, options_.maxZoom);
    n.lat = std::clamp(std::isfinite(n.lat) ? n.lat : 0, -geo::kMercatorMaxLatitude, geo::kMercatorMaxLatitude);
    n.lon = std::isfinite(n.lon) ? std::clamp(n.lon, -180.0, 180.0) : 0;
    n.pitch = std::clamp(std::isfinite(n.pitch) ? n.pitch : 0, 0.0, options_.maxPitch);
    // Compares the clamped values, so pushing against a limit again and again emits no signal and
    // draws no frame.
    bool changed = n.lon != camera_.lon || n.lat != camera_.lat || n.zoom != camera_.zoom || n.pitch != camera_.pitch;
    camera_ = n;
    if (changed) {
        QMetaObject::invokeMethod(
            this, [this] { emit moved(); }, Qt::QueuedConnection);
        markDirty();
    }
}

void MapInstance::resize(int w, int h) {
    w = std::max(1, w);
    h = std::max(1, h);
    // The same size after the lower limit of 1 is no change: no signal and no frame. The frame
    // picture itself is only reallocated when the next frame is drawn.
    if (w == width_ && h == height_) return;
    width_ = w;
    height_ = h;
    QMetaObject::invokeMethod(
        this, [this] { emit resized(); }, Qt::QueuedConnection);
    markDirty();
}

// Places a world point (0 to 1 on both axes) on the flat view, with the camera's centre in the
// middle. At zoom 0, a point 0.25 east of the centre lands 128 pixels right of the middle. Pitch
// is ignored; tilted frames use these flat positions for drawn tiles too.
QPointF MapInstance::worldToView(double wx, double wy) const {
    const double world = kTile * std::pow(2.0, camera_.zoom);
    WorldPoint c = lonLatToWorld(camera_.lon, camera_.lat);
    return {(wx - c.x) * world + width_ / 2.0, (wy - c.y) * world + height_ / 2.0};
}

QPointF MapInstance::project(double lon, double lat) const {
    WorldPoint w = lonLatToWorld(lon, lat);
    if (camera_.pitch <= kFlatPitch) return worldToView(w.x, w.y);
    const Perspective view = perspective();
    // Heights come from the grid of the last tilted frame. Without one the ground counts as level.
    const double h = terrain_ ? view.heightPixels(terrain_->metres(w.x, w.y), w.y) : 0;
    // Behind the camera: far above the view, where nothing is drawn.
    return view.toView(w.x, w.y, h).value_or(QPointF(width_ / 2.0, -1e9));
}

// The inverse of project: the ground seen at a point of the view. When the tilted view finds no
// ground, the flat formula below answers, so the caller gets a coordinate in any case.
std::array<double, 2> MapInstance::unproject(const QPointF& p) const {
    if (camera_.pitch > kFlatPitch) {
        const Perspective view = perspective();
        // Above the horizon, the farthest ground of the same column answers.
        const double horizon = height_ / 2.0 - view.distance() / std::tan(camera_.pitch * M_PI / 180);
        // The horizon lies distance / tan(pitch) above the middle of the view, at 60 degrees
        // distance / 1.73. Points above it are moved to one pixel below it, where a ray still
        // meets the ground.
        QPointF q(p.x(), std::max(p.y(), horizon + 1));
        auto g = groundUnder(view, terrain_.get(), q);
        if (g) return worldToLonLat(g->first, std::clamp(g->second, 0.0, 1.0));
    }
    const double world = kTile * std::pow(2.0, camera_.zoom);
    WorldPoint c = lonLatToWorld(camera_.lon, camera_.lat);
    double wx = c.x + (p.x() - width_ / 2.0) / world;
    // Only y is held inside the world, since there is no ground past its top and bottom edges.
    double wy = std::clamp(c.y + (p.y() - height_ / 2.0) / world, 0.0, 1.0);
    return worldToLonLat(wx, wy);
}

// Computes the camera that keeps the ground under a point in place at a new zoom; the map itself
// does not move until the caller applies the result.
Camera MapInstance::zoomAround(const QPointF& point, double zoom) const {
    // Clamped before anything is measured: a centre worked out for a zoom the map cannot reach
    // would shift the ground under the point.
    zoom = std::clamp(zoom, options_.minZoom, options_.maxZoom);
    // Read with the current camera; everything after it is measured at the new zoom.
    auto ground = unproject(point);
    WorldPoint g = lonLatToWorld(ground[0], ground[1]);
    const double world = kTile * std::pow(2.0, zoom);
    if (camera_.pitch > kFlatPitch) {
        // The camera stays as far from the centre in pixels while the ground grows, so the ground
        // under the point is found again at the new zoom: where the ray through the point meets
        // the level of that ground, measured from a centre at the origin.
        const Perspective at(0, 0, zoom, camera_.pitch, width_, height_);
        const double h = terrain_ ? at.heightPixels(terrain_->metres(g.x, g.y), g.y) : 0;
        if (auto o = at.toGround(point, h)) {
            // o minus the centre of at is how far the ground under the point lies from the view's
            // centre. Taking that offset from the ground gives the new centre. When the ray meets
            // no ground, the flat formula below is used.
            auto c = worldToLonLat(g.x - (o->first - at.centreX()), std::clamp(g.y - (o->second - at.centreY()), 0.0, 1.0));
            return {c[0], c[1], zoom, camera_.pitch};
        }
    }
    // With a view 800 wide and the point at x 600, the offset is 200 pixels. At zoom 1 the world
    // is 1024 wide, so the centre goes 200 / 1024, about 0.195, west of the ground.
    double cx = g.x - (point.x() - width_ / 2.0) / world;
    double cy = g.y - (point.y() - height_ / 2.0) / world;
    auto c = worldToLonLat(cx, cy);
    return {c[0], c[1], zoom, camera_.pitch};
}

// Changing a handler schedules no frame and leaves cached tiles in use; setSourceTiles with an
// empty list makes a source fetch anew.
void MapInstance::addProtocol(const std::string& scheme, ProtocolHandler handler) {
    fetcher_->addProtocol(scheme, std::move(handler));
}

void MapInstance::removeProtocol(const std::string& scheme) { fetcher_->removeProtocol(scheme); }

// An empty list keeps the templates and only forces a reload; an unknown id does nothing. Render
// keys contain source generations as well, so drawn tiles are made again, and loads under the old
// keys are cancelled when the next frame no longer asks for them.
void MapInstance::setSourceTiles(const std::string& id, const std::vector<std::string>& tiles) {
    for (auto& s : sources_) {
        if (s.spec.id != id) continue;
        if (!tiles.empty()) {
            s.spec.tiles = tiles;
            s.tileTemplate = tiles.front();
        }
        ++s.generation;  // new keys: every tile of the source is fetched again
        markDirty();
    }
}

// No source id turns terrain off. An id that is not a raster-dem source of the current style is
// reported and leaves the present terrain unchanged.
void MapInstance::setTerrain(const std::optional<std::string>& sourceId, double exaggeration) {
    if (sourceId && (!style_ || !style_->source(*sourceId) || style_->source(*sourceId)->type != SourceType::RasterDem)) {
        reportError("Terrain needs a raster-dem source; " + *sourceId + " is not one.");
        return;
    }
    terrainSource_ = sourceId;
    // Limited to 0 to 100; a non-finite factor becomes 1, the true height.
    terrainExaggeration_ = std::isfinite(exaggeration) ? std::clamp(exaggeration, 0.0, 100.0) : 1;
    terrain_.reset();
    markDirty();
}

// For changes to what the map should show: idle counts as not reached and will be emitted once
// more. Finished jobs call scheduleFrame alone, as they only bring the map nearer to the idle it
// already owes.
void MapInstance::markDirty() {
    idle_ = false;
    idleEmitted_ = false;
    scheduleFrame();
}

// Gathers requests: the timer fires from the event loop, so ten calls within one turn lead to one
// frame.
void MapInstance::scheduleFrame() {
    if (frameScheduled_) return;
    frameScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before drawing, so that a change made during the frame can schedule the next
        // one.
        frameScheduled_ = false;
        if (!onDemand_) {
            renderFrame();
            return;
        }
        // Stays set until a frame is drawn, which lets waitForIdle see a request nobody else has
        // answered.
        frameWanted_ = true;
        emit frameNeeded();
    });
}

// Lists the tiles of the flat view and sets z to their zoom.
std::vector<MapInstance::NeededTile> MapInstance::coverTiles(int& z) const {
    // The small addition keeps a zoom that arithmetic left a hair below 3 from falling back to
    // level 2.
    z = std::clamp(static_cast<int>(std::floor(camera_.zoom + 1e-9)), 0, 24);
    // On-screen size of a tile, from 512 up to just under 1024 pixels: at zoom 3.5, level 3 tiles
    // are about 724 wide.
    const double tileSize = kTile * std::pow(2.0, camera_.zoom - z);
    const double world = kTile * std::pow(2.0, camera_.zoom);
    WorldPoint c = lonLatToWorld(camera_.lon, camera_.lat);
    const double left = c.x * world - width_ / 2.0, top = c.y * world - height_ / 2.0;
    const int n = 1 << z;
    // Ranges are cut to the world's own tiles, so the map is not repeated sideways. A view
    // entirely outside the world gives an empty range and no tiles.
    int x0 = std::max(0, static_cast<int>(std::floor(left / tileSize)));
    int x1 = std::min(n - 1, static_cast<int>(std::floor((left + width_) / tileSize)));
    int y0 = std::max(0, static_cast<int>(std::floor(top / tileSize)));
    int y1 = std::min(n - 1, static_cast<int>(std::floor((top + height_) / tileSize)));
    std::vector<NeededTile> out;
    // Centre tiles first, so they load first.
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) out.push_back({z, x, y});
    // The camera's centre in tile units; the added 0.5 below measures from the middle of each tile
    // rather than its corner.
    const double cx = c.x * n, cy = c.y * n;
    std::sort(out.begin(), out.end(), [&](const NeededTile& a, const NeededTile& b) {
        return std::hypot(a.x + 0.5 - cx, a.y + 0.5 - cy) < std::hypot(b.x + 0.5 - cx, b.y + 0.5 - cy);
    });
    return out;
}

// Lists the source tiles needed to draw view tile z/x/y. The outer index is the source's index,
// which startRender relies on when it fills its input; a source without a visible layer keeps an
// empty list and is not loaded.
std::vector<std::vector<MapInstance::SourceNeed>> MapInstance::sourcesFor(int z, int x, int y, double zoom) const {
    std::vector<std::vector<SourceNeed>> out(sources_.size());
    std::vector<bool> used(sources_.size(), false);
    for (const auto& l : style_->layers) {
        if (l.type == LayerType::Background || !l.showsAt(zoom)) continue;
        int si = style_->sourceIndex(l.source);
        if (si >= 0) used[si] = true;
    }
    for (std::size_t si = 0; si < sources_.size(); ++si) {
        if (!used[si]) continue;
        const SourceRuntime& rt = sources_[si];
        const SourceSpec& s = rt.spec;
        if (s.type == SourceType::Image) {
            out[si].push_back({sourceKey(static_cast<int>(si), rt.generation, 0, 0, 0), static_cast<int>(si), 0, 0, 0});
            continue;
        }
        if (rt.tileTemplate.empty() && s.type != SourceType::GeoJson) continue;
        // Raster tiles of 256 px sit one zoom deeper than 512 px view tiles.
        int offset = static_cast<int>(std::lround(std::log2(512.0 / s.tileSize)));
        // A tile size of 256 gives an offset of 1, so a view tile of zoom 5 takes source tiles of
        // zoom 6; 512 gives 0 and 1024 gives -1.
        int want = z + offset;
        if (want < s.minZoom) continue;
        // Past the source's last zoom its deepest tiles are stretched instead.
        int sz = std::min(want, s.maxZoom);
        if (sz >= z) {
            // The view tile holds 2^d by 2^d source tiles. With d 1, view tile 5/3/4 needs columns
            // 6 and 7 and rows 8 and 9 of zoom 6.
            int d = sz - z;
            for (int j = 0; j < (1 << d); ++j)
                for (int i = 0; i < (1 << d); ++i) {
                    int tx = (x << d) + i, ty = (y << d) + j;
                    if (!tileInBounds(s.bounds, sz, tx, ty)) continue;
                    out[si].push_back(
                        {sourceKey(static_cast<int>(si), rt.generation, sz, tx, ty), static_cast<int>(si), sz, tx, ty});
                }
        } else {
            // Here one source tile covers the view tile. With d 2, view column 37 lies in source
            // column 9. Neighbouring view tiles then share one key and so one load.
            int d = z - sz;
            int tx = x >> d, ty = y >> d;
            if (!tileInBounds(s.bounds, sz, tx, ty)) continue;
            out[si].push_back({sourceKey(static_cast<int>(si), rt.generation, sz, tx, ty), static_cast<int>(si), sz, tx, ty});
        }
    }
    return out;
}

std::string MapInstance::renderKey(int z, int x, int y, double zoom) const {
    std::string k = std::to_string(styleGeneration_) + ":" + std::to_string(z) + "/" + std::to_string(x) + "/" +
                    std::to_string(y) + "@" + std::to_string(std::lround(zoom * 1e4)) + "x" +
                    std::to_string(std::lround(ratio_ * 100));
    for (const auto& s : sources_) k += "." + std::to_string(s.generation);
    return k;
}

// Loads one source tile on the pool and posts it back. The caller has to check that the key is not
// loading yet, since a second start would replace the first job's flag.
void MapInstance::startLoad(const SourceNeed& need) {
    auto abort = std::make_shared<std::atomic<bool>>(false);
    loading_[need.key] = abort;
    // A copy, because setStyle and setSourceTiles may change sources_ while the worker is still
    // reading its runtime.
    const SourceRuntime rt = sources_[need.source];
    SourceRuntime demRt;
    bool contour = urlScheme(rt.tileTemplate) == "contours";
    if (contour) {
        // contours://DEM-SOURCE/{z}/{x}/{y}: lines traced from the style's elevation source.
        std::string rest = rt.tileTemplate.substr(std::string("contours://").size());
        // The id runs up to the first slash: "dem/{z}/{x}/{y}" gives "dem".
        std::string demId = rest.substr(0, rest.find('/'));
        for (const auto& s : sources_)
            if (s.spec.id == demId && s.spec.type == SourceType::RasterDem) demRt = s;
    }
    auto fetcher = fetcher_;
    const std::string key = need.key;
    const int z = need.z, x = need.x, y = need.y, si = need.source;
    pool_.start([this, fetcher, rt, demRt, contour, abort, key, z, x, y, si] {
        if (abort->load()) return;
        auto tile = std::make_shared<SourceTile>();
        tile->source = si;
        // The data coordinates differ from the tile's own only when a parent stands in further
        // down.
        tile->z = tile->dataZ = z;
        tile->x = tile->dataX = x;
        tile->y = tile->dataY = y;
        std::string problem;
        const SourceSpec& s = rt.spec;
        auto describe = [&](int tz, int tx, int ty) {
            return "Tile " + std::to_string(tz) + "/" + std::to_string(tx) + "/" + std::to_string(ty) + " of the map source " +
                   s.id;
        };
        if (s.type == SourceType::GeoJson) {
            // The buffer is passed on as a share of a 512 px tile: 128 becomes 0.25.
            if (rt.geojson)
                tile->vector = std::make_shared<VectorTile>(geoJsonTile(*rt.geojson, z, x, y, 4096, s.buffer / 512.0));
        } else if (contour) {
            // An id that names no raster-dem source leaves this template empty, and the contour
            // tile then arrives empty rather than as an error.
            if (!demRt.tileTemplate.empty()) {
                // Past the elevation source's last zoom the contours are traced from a part of a
                // coarser tile: z 14 with a last zoom of 12 gives dz 12 and d 2.
                int dz = std::clamp(z, demRt.spec.minZoom, demRt.spec.maxZoom);
                int d = std::max(0, z - dz);
                int dx = x >> d, dy = y >> d;
                const DemEncoding encoding = demEncoding(demRt.spec);
                // Only the tile is passed on here, so a neighbour that cannot be read is not
                // reported; the centre tile's problems are.
                auto load = [&](int tx, int ty) {
                    return loadDemTile(*fetcher, demRt.spec.id, demRt.tileTemplate, encoding, dz, tx, ty, abort).dem;
                };
                DemLoad centre = loadDemTile(*fetcher, demRt.spec.id, demRt.tileTemplate, encoding, dz, dx, dy, abort);
                if (!centre.broken.empty()) problem = describe(dz, dx, dy) + " is broken: " + centre.broken;
                if (!centre.unreadable.empty()) problem = describe(dz, dx, dy) + " could not be read: " + centre.unreadable;
                auto dem = centre.dem;
                if (dem && !abort->load()) {
                    DemNeighbourhood around(dem);
                    // Only the neighbours the sample window reaches into: a contour tile deep
                    // inside an elevation tile needs none.
                    const int span = 1 << d;
                    // The place of the contour tile inside its elevation tile, from 0 to span - 1.
                    // With d 2 and x 37, dx is 9 and ix 1, which touches neither side, so no
                    // neighbour to the east or west is loaded. With d 0 all eight are.
                    const int ix = x - (dx << d), iy = y - (dy << d);
                    loadDemNeighbours(
                        around,
                        [&](int row, int col) {
                            return !((col < 0 && ix != 0) || (col > 0 && ix != span - 1) || (row < 0 && iy != 0) ||
                                     (row > 0 && iy != span - 1));
                        },
                        load, dz, dx, dy, abort);
                    // The traced lines come as an encoded vector tile and are decoded like a
                    // fetched one, so layers treat contours as any vector source.
                    std::string bytes = contourTile(around, dz, dx, dy, z, x, y, ContourOptions{});
                    auto vt = std::make_shared<VectorTile>();
                    std::string err;
                    if (decodeVectorTile(bytes, *vt, &err)) tile->vector = vt;
                }
            }
        } else {
            int tz = z, tx = x, ty = y;
            TileResponse r;
            while (true) {
                r = fetchTile(*fetcher, rt.tileTemplate, tz, tx, ty, abort);
                // Checked before the answer is looked at, so a fetch cut short by cancelling is
                // not reported as a failure.
                if (abort->load()) return;
                // A sparse source leaves out tiles that add nothing: their parent stands in.
                if (r.status == TileResponse::Status::NotFound && s.sparse && tz > s.minZoom) {
                    // Halving both coordinates gives the parent: 12/2048/1361 becomes 11/1024/680.
                    // The loop climbs until a tile is found or the source's minimum zoom is
                    // reached.
                    --tz;
                    tx >>= 1;
                    ty >>= 1;
                    continue;
                }
                break;
            }
            // Records which tile the data really belongs to; queryRenderedFeatures works out world
            // positions from it.
            tile->dataZ = tz;
            tile->dataX = tx;
            tile->dataY = ty;
            // A tile not found, or one without bytes, is no problem: it is delivered empty and
            // cached as such.
            if (r.status == TileResponse::Status::Failed) {
                problem = describe(tz, tx, ty) + " could not be read: " + r.error;
            } else if (r.status == TileResponse::Status::Ok && !r.bytes.empty()) {
                std::string err;
                if (s.type == SourceType::Vector) {
                    auto vt = std::make_shared<VectorTile>();
                    if (decodeVectorTile(r.bytes, *vt, &err)) tile->vector = vt;
                    else problem = describe(tz, tx, ty) + " is broken: " + err;
                } else if (s.type == SourceType::RasterDem) {
                    std::string dkey = s.id + ":" + fillTemplate(rt.tileTemplate, tz, tx, ty);
                    auto dem = decodeDem(r.bytes, demEncoding(s), &err);
                    if (dem) {
                        tile->dem = dem;
                        // Put into the shared cache so that neighbouring tiles, contours and later
                        // loads of this one need not decode it again.
                        demCache().put(dkey, dem);
                        // The eight tiles around it, for a hillshade without seams.
                        DemNeighbourhood around(tile->dem);
                        const DemEncoding encoding = demEncoding(s);
                        loadDemNeighbours(
                            around, [](int, int) { return true; },
                            [&](int nx, int ny) {
                                return loadDemTile(*fetcher, s.id, rt.tileTemplate, encoding, tz, nx, ny, abort).dem;
                            },
                            tz, tx, ty, abort);
                        // Keeps its own references to the neighbours, so they outlive their
                        // eviction from the shared cache.
                        tile->demAround = around.tiles;
                    } else {
                        problem = describe(tz, tx, ty) + " is broken: " + err;
                    }
                } else {
                    QImage img;
                    if (img.loadFromData(reinterpret_cast<const uchar*>(r.bytes.data()), static_cast<int>(r.bytes.size())))
                        tile->raster = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
                    else problem = describe(tz, tx, ty) + " is not a picture.";
                }
            }
        }
        // A failed tile is still delivered and cached. Without it the view tile would never have
        // all its sources, and each new frame would start the same load again.
        if (!problem.empty()) {
            tile->failed = true;
            tile->error = problem;
        }
        if (abort->load()) return;
        // Tables and caches are touched only on the object's thread, which is why they need no
        // lock.
        QMetaObject::invokeMethod(
            this,
            [this, key, abort, tile, problem] {
                // The flag's address tells this job's entry from a later one: after a cancel the
                // same key may have been started again, and that newer job must keep its entry.
                auto it = loading_.find(key);
                if (it == loading_.end() || it->second != abort) return;  // cancelled meanwhile
                loading_.erase(it);
                sourceTiles_.put(key, tile);
                if (!problem.empty()) emit errorOccurred(QString::fromStdString(problem));
                scheduleFrame();
            },
            Qt::QueuedConnection);
    });
}

// Draws one view tile on the pool. ensureTile calls it only when every source tile in deps is in
// the cache.
void MapInstance::startRender(int z, int x, int y, const std::string& key, const std::vector<std::vector<SourceNeed>>& deps,
                              double zoom) {
    auto abort = std::make_shared<std::atomic<bool>>(false);
    rendering_[key] = abort;
    RenderInput in;
    in.style = style_;
    in.z = z;
    in.x = x;
    in.y = y;
    in.zoom = zoom;
    in.ratio = ratio_;
    in.tiles.resize(deps.size());
    // The worker gets a list of its own, so eviction from the source cache while it draws cannot
    // take a tile away from it.
    for (std::size_t s = 0; s < deps.size(); ++s)
        for (const auto& d : deps[s])
            if (auto t = sourceTiles_.get(d.key)) in.tiles[s].push_back(*t);
    pool_.start([this, in, abort, key] {
        auto tile = renderTile(in, abort.get());
        if (!tile || abort->load()) return;
        QMetaObject::invokeMethod(
            this,
            [this, key, abort, tile] {
                // The same check as in startLoad: the key alone could belong to a newer job.
                auto it = rendering_.find(key);
                if (it == rendering_.end() || it->second != abort) return;
                rendering_.erase(it);
                renderedTiles_.put(key, tile);
                scheduleFrame();
            },
            Qt::QueuedConnection);
    });
}

// Returns the drawn tile or null, and on null does the next step towards it: missing loads first,
// the render job when they are all there. What it enters in wants is what finishFrame keeps
// running.
std::shared_ptr<const RenderedTile> MapInstance::ensureTile(int z, int x, int y, double zoom, FrameWants& wants) {
    const std::string rk = renderKey(z, x, y, zoom);
    if (auto r = renderedTiles_.get(rk)) return *r;
    wants.complete = false;
    // Entered even when the job is already running or held back, because finishFrame cancels any
    // render not listed.
    wants.renders.insert(rk);
    auto deps = sourcesFor(z, x, y, zoom);
    bool ready = true;
    for (const auto& list : deps)
        for (const auto& d : list) {
            if (sourceTiles_.get(d.key)) continue;
            ready = false;
            // Listed for every missing tile but started only once, as several view tiles can wait
            // for the same source tile.
            wants.loads.insert(d.key);
            if (!loading_.count(d.key)) startLoad(d);
        }
    if (ready && !rendering_.count(rk) && !(moving_ && hasStandIn(z, x, y))) startRender(z, x, y, rk, deps, zoom);
    return nullptr;
}

// A drawn picture of some of this tile's ground at a nearby zoom (what the frame shows in its place).
bool MapInstance::hasStandIn(int z, int x, int y) const {
    // The colon belongs to the prefix: "1" alone would also match the tiles of generation 12.
    const std::string generation = std::to_string(styleGeneration_) + ":";
    const double n = std::ldexp(1.0, z);
    const double bx0 = x / n, by0 = y / n, bx1 = (x + 1) / n, by1 = (y + 1) / n;
    for (const auto& [k, v] : renderedTiles_.items) {
        const auto& r = v.first;
        // The zoom limit and the overlap test have to agree with the search in renderFlat;
        // otherwise a moving frame could hold back a tile and have nothing to show for it.
        if (!k.starts_with(generation) || std::abs(r->z - z) > 3) continue;
        const double rn = std::ldexp(1.0, r->z);
        if (r->x / rn < bx1 && (r->x + 1) / rn > bx0 && r->y / rn < by1 && (r->y + 1) / rn > by0) return true;
    }
    return false;
}

void MapInstance::setMoving(bool moving) {
    if (moving == moving_) return;
    moving_ = moving;
    if (!moving_) markDirty();
}

// Halves round away from zero: 333 wide at ratio 1.5 is 499.5 and becomes 500. Neither side falls
// below one pixel.
QSize MapInstance::framePixels() const {
    return {std::max(1, static_cast<int>(std::lround(width_ * ratio_))),
            std::max(1, static_cast<int>(std::lround(height_ * ratio_)))};
}

// Although const, it may draw a whole frame, with the loads and signals that brings. The returned
// picture shares its pixels until one side changes, so later frames do not alter it.
QImage MapInstance::image() const {
    // The frame itself went into the owner's painter: put it together for whoever asks.
    if (frameStale_) const_cast<MapInstance*>(this)->renderFrame();
    return frame_;
}

// When on, scheduleFrame only emits frameNeeded, and the owner has to call renderFrame in answer.
void MapInstance::setFramesOnDemand(bool onDemand) { onDemand_ = onDemand; }

// Draws into the instance's own picture, flat or tilted, then settles jobs and signals in
// finishFrame.
void MapInstance::renderFrame() {
    const QSize px = framePixels();
    if (frame_.size() != px) frame_ = QImage(px, QImage::Format_ARGB32_Premultiplied);
    frameStale_ = false;
    // Without a style there is nothing to wait for, so the map counts as idle, and no signal is
    // emitted.
    if (!style_) {
        frame_.fill(Qt::transparent);
        idle_ = true;
        return;
    }
    if (camera_.pitch > kFlatPitch) {
        drawn_.clear();
        frameWanted_ = false;
        FrameWants wants;
        wants.complete = !spritePending_;
        renderTilted(wants);
        finishFrame(wants);
        return;
    }
    FrameWants wants;
    {
        // The painter ends with its scope, before finishFrame emits frameRendered, so a slot can
        // use the picture while nothing paints on it.
        QPainter p(&frame_);
        wants = renderInto(p, px);
    }
    finishFrame(wants);
}

// Draws straight into the owner's painter when it can, which saves copying the frame. A tilted
// view, a missing style or a device of another pixel ratio goes through the instance's own picture
// instead.
void MapInstance::renderFrame(QPainter& target) {
    const QPaintDevice* device = target.device();
    const bool direct = style_ && camera_.pitch <= kFlatPitch && device && device->devicePixelRatioF() == ratio_;
    if (!direct) {
        renderFrame();
        // The frame is opaque where the map is drawn: a copy, not a blend.
        target.save();
        target.setCompositionMode(QPainter::CompositionMode_Source);
        target.drawImage(QRectF(0, 0, width_, height_), frame_);
        target.restore();
        return;
    }
    target.save();
    // The frame's device pixels one to one: tiles are then copied, not resampled.
    target.setWorldTransform(QTransform::fromScale(1 / ratio_, 1 / ratio_), true);
    target.setClipRect(QRect(QPoint(0, 0), framePixels()), Qt::IntersectClip);
    FrameWants wants = renderInto(target, framePixels());
    target.restore();
    // The instance's own picture was bypassed, so image() has to draw it before handing it out.
    frameStale_ = true;
    finishFrame(wants);
}

// The part both flat paths share. The painter must work in device pixels with the frame's corner
// at the origin; the caller passes the result to finishFrame once its painter is done.
MapInstance::FrameWants MapInstance::renderInto(QPainter& p, const QSize& px) {
    drawn_.clear();
    tiltedFrame_ = false;
    frameWanted_ = false;
    FrameWants wants;
    wants.complete = !spritePending_;
    renderFlat(wants, p, px);
    return wants;
}

// Cancels the jobs the frame did not ask for, then emits its signals. Raising the flag reaches the
// worker, and erasing the entry makes a result already posted count for nothing.
void MapInstance::finishFrame(FrameWants& wants) {
    // Tiles that left the view are no longer awaited.
    for (auto it = loading_.begin(); it != loading_.end();) {
        if (!wants.loads.count(it->first)) {
            it->second->store(true);
            it = loading_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = rendering_.begin(); it != rendering_.end();) {
        if (!wants.renders.count(it->first)) {
            it->second->store(true);
            it = rendering_.erase(it);
        } else {
            ++it;
        }
    }
    emit frameRendered();
    // Idle needs a frame without gaps and no job still running. idleEmitted_ limits the signal to
    // one for each change made through markDirty.
    if (wants.complete && loading_.empty() && rendering_.empty()) {
        idle_ = true;
        if (!idleEmitted_) {
            idleEmitted_ = true;
            emit idle();
        }
    }
}

void MapInstance::renderFlat(FrameWants& wants, QPainter& p, const QSize& px) {
    int z = 0;
    const auto cover = coverTiles(z);
    const double n = std::ldexp(1.0, z);
    const double tileLayout = kTile * std::pow(2.0, camera_.zoom - z);
    std::vector<std::pair<NeededTile, QRectF>> missing;
    QRectF covered;
    bool allOpaque = true;
    for (const auto& t : cover) {
        QPointF origin = worldToView(t.x / n, t.y / n);
        if (auto r = ensureTile(t.z, t.x, t.y, camera_.zoom, wants)) {
            drawn_.push_back({r, origin});
            // united gives a bounding box, which equals the covered area only when there are no
            // holes. The test below therefore also requires that no tile is missing.
            covered = covered.united(QRectF(origin, QSizeF(tileLayout, tileLayout)));
            allOpaque = allOpaque && r->opaque;
            continue;
        }
        missing.push_back({t, QRectF(origin, QSizeF(tileLayout, tileLayout))});
    }
    // Beyond the world's edges the first background shows. When opaque tiles cover the whole
    // view, nothing of the fill would be seen (a full frame fill at ratio 2 costs 16 MB of writes).
    if (!(missing.empty() && allOpaque && covered.contains(QRectF(0, 0, width_, height_)))) {
        QColor fill = Qt::transparent;
        for (const auto& l : style_->layers)
            if (l.type == LayerType::Background && l.showsAt(camera_.zoom)) {
                EvalContext ctx{camera_.zoom, nullptr};
                Rgba c = colourProp(l, "background-color", ctx, {0, 0, 0, 1});
                double op = numberProp(l, "background-opacity", ctx, 1);
                // Opacity multiplies the colour's alpha: 0.8 at opacity 0.5 gives 0.4. Only the
                // first background layer shown at this zoom counts.
                fill = QColor::fromRgbF(c.r, c.g, c.b, static_cast<float>(c.a * op));
                break;
            }
        p.save();
        // Replaces the old pixels; blending would let the previous frame show through a
        // translucent background.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(QRect(QPoint(0, 0), px), fill);
        p.restore();
    }
    p.save();
    // Stand-ins shown only while the camera moves are scaled to the nearest pixel: a filtered
    // scale of the whole frame costs more than the rest of a moving frame.
    p.setRenderHint(QPainter::SmoothPixmapTransform, !moving_);
    // Stand-ins for missing tiles: any drawn picture of the same ground at another zoom. The
    // finest one of each also gives its labels, so that place names stay on the map while a
    // zoom shows stand-ins or a tile is still being drawn.
    std::vector<std::shared_ptr<const RenderedTile>> labelled;
    std::vector<TileOnScreen> onScreen;
    if (!missing.empty()) {
        const double world = kTile * std::pow(2.0, camera_.zoom);
        for (const auto& [t, rect] : missing) {
            std::vector<std::shared_ptr<const RenderedTile>> found;
            for (const auto& [k, v] : renderedTiles_.items) {
                const auto& r = v.first;
                if (!k.starts_with(std::to_string(styleGeneration_) + ":")) continue;
                // Overlap in world units.
                double rn = std::ldexp(1.0, r->z);
                double ax0 = r->x / rn, ay0 = r->y / rn, ax1 = (r->x + 1) / rn, ay1 = (r->y + 1) / rn;
                double bx0 = t.x / n, by0 = t.y / n, bx1 = (t.x + 1) / n, by1 = (t.y + 1) / n;
                if (ax1 <= bx0 || ax0 >= bx1 || ay1 <= by0 || ay0 >= by1) continue;
                if (std::abs(r->z - t.z) > 3) continue;
                found.push_back(r);
            }
            // Coarser first, so finer stand-ins end up on top.
            std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a->z < b->z; });
            p.save();
            p.setClipRect(QRectF(rect.topLeft() * ratio_, rect.size() * ratio_));
            for (const auto& r : found) {
                double rn = std::ldexp(1.0, r->z);
                QPointF o = worldToView(r->x / rn, r->y / rn);
                double size = world / rn;
                QRectF target(o * ratio_, QSizeF(size, size) * ratio_);
                QRectF source(0, 0, r->layoutSize * r->ratio, r->layoutSize * r->ratio);
                p.drawImage(target, r->image, source);
            }
            p.restore();
            // One coarse picture can stand in for several missing tiles, but its labels may enter
            // only once.
            if (!found.empty() && std::find(labelled.begin(), labelled.end(), found.back()) == labelled.end()) {
                const auto& r = found.back();
                const double rn = std::ldexp(1.0, r->z);
                labelled.push_back(r);
                // labelled keeps the tiles alive while onScreen refers to them by plain pointer.
                // The scale is the drawn size over the tile's own layout size.
                onScreen.push_back({r.get(), worldToView(r->x / rn, r->y / rn), world / rn / r->layoutSize});
            }
        }
    }
    for (const auto& d : drawn_) {
        // Rounded to whole device pixels so the picture is copied and not resampled: at ratio 1.5
        // an origin of 100.3 becomes 150.45 and then 150.
        QPointF o = d.origin * ratio_;
        p.drawImage(QPointF(std::round(o.x()), std::round(o.y())), d.tile->image);
    }
    // The tiles of the frame's own zoom come first: their labels win where a stand-in has one too.
    std::vector<TileOnScreen> own;
    for (const auto& d : drawn_) own.push_back({d.tile.get(), d.origin});
    onScreen.insert(onScreen.begin(), own.begin(), own.end());
    // The placed labels are kept, since queryRenderedFeatures looks them up by their boxes.
    placed_ = labels_.draw(p, onScreen, QRectF(0, 0, width_, height_), ratio_, static_cast<int>(style_->layers.size()));
    p.restore();
}

// The colour behind a tilted frame, chosen as in renderFlat: the first background layer shown at
// this zoom, or transparent without one. Needs a style.
QColor MapInstance::backgroundColour() const {
    for (const auto& l : style_->layers)
        if (l.type == LayerType::Background && l.showsAt(camera_.zoom)) {
            EvalContext ctx{camera_.zoom, nullptr};
            Rgba c = colourProp(l, "background-color", ctx, {0, 0, 0, 1});
            double op = numberProp(l, "background-opacity", ctx, 1);
            return QColor::fromRgbF(c.r, c.g, c.b, static_cast<float>(c.a * op));
        }
    return Qt::transparent;
}

// Built from the present camera and size on every call, so a result must not be kept across a
// change of either.
Perspective MapInstance::perspective() const {
    return Perspective(camera_.lon, camera_.lat, camera_.zoom, camera_.pitch, width_, height_);
}

// Gathers the elevation tiles under the view. With wants, missing ones are loaded and hold back
// idle; with null, only cached ones are used. Returns null when terrain is off, its source has no
// template or the view meets no ground.
std::unique_ptr<TerrainGrid> MapInstance::terrainGrid(FrameWants* wants) {
    if (!terrainSource_ || !style_) return nullptr;
    int si = -1;
    for (std::size_t i = 0; i < sources_.size(); ++i)
        if (sources_[i].spec.id == *terrainSource_ && sources_[i].spec.type == SourceType::RasterDem) si = static_cast<int>(i);
    if (si < 0 || sources_[si].tileTemplate.empty()) return nullptr;
    const SourceRuntime& rt = sources_[si];
    const Perspective view = perspective();
    // The ground the view can show (flat), widened for hills that rise into it from beyond.
    double x0 = 1, y0 = 1, x1 = 0, y1 = 0;
    // The box starts inside out (1 to 0), so the first point found sets all four sides, and a box
    // still inside out afterwards means no ground was met.
    for (QPointF corner :
         {QPointF(0, 0), QPointF(width_, 0), QPointF(0, height_), QPointF(width_, height_), QPointF(width_ / 2.0, 0)}) {
        auto g = view.toGround(corner, 0);
        // A corner above the horizon is tried again a twentieth of the height from the top, row 30
        // in a view 600 high.
        if (!g) g = view.toGround(QPointF(corner.x(), height_ * 0.05), 0);
        if (!g) continue;
        x0 = std::min(x0, g->first);
        x1 = std::max(x1, g->first);
        y0 = std::min(y0, g->second);
        y1 = std::max(y1, g->second);
    }
    if (x1 < x0) return nullptr;
    const double mx = (x1 - x0) * 0.1, my = (y1 - y0) * 0.15;
    x0 = std::max(0.0, x0 - mx);
    x1 = std::min(1.0, x1 + mx);
    y0 = std::max(0.0, y0 - my);
    y1 = std::min(1.0, y1 + my);
    // Elevation a little coarser than the view: at most 6 x 6 tiles.
    const int offset = static_cast<int>(std::lround(std::log2(512.0 / rt.spec.tileSize)));
    // One level coarser than the view: zoom 12.4 gives 11 for 512 px tiles and 12 for 256 px ones.
    // It then drops until the span is at most five tiles, which can touch six. A span of 0.004 is
    // 8.2 tiles at 11 and 4.1 at 10.
    int dz = std::clamp(static_cast<int>(std::floor(camera_.zoom)) - 1 + offset, rt.spec.minZoom, rt.spec.maxZoom);
    while (dz > rt.spec.minZoom && (std::ldexp(x1 - x0, dz) > 5 || std::ldexp(y1 - y0, dz) > 5)) --dz;
    auto grid = std::make_unique<TerrainGrid>(dz, terrainExaggeration_);
    const int n = 1 << dz;
    for (int ty = std::max(0, static_cast<int>(std::floor(y0 * n))); ty <= std::min(n - 1, static_cast<int>(std::floor(y1 * n)));
         ++ty)
        for (int tx = std::max(0, static_cast<int>(std::floor(x0 * n)));
             tx <= std::min(n - 1, static_cast<int>(std::floor(x1 * n))); ++tx) {
            if (!tileInBounds(rt.spec.bounds, dz, tx, ty)) continue;
            // The same key as in sourcesFor, so a tile loaded for a hillshade serves the terrain
            // too, and the other way round.
            SourceNeed need{sourceKey(si, rt.generation, dz, tx, ty), si, dz, tx, ty};
            auto t = sourceTiles_.peek(need.key);
            // A tile that arrived without elevation is left out of the grid and not asked for
            // again while it is cached.
            if (t && *t) {
                if ((*t)->dem) grid->add(tx, ty, (*t)->dem);
                continue;
            }
            if (!wants) continue;
            wants->complete = false;
            wants->loads.insert(need.key);
            if (!loading_.count(need.key)) startLoad(need);
        }
    return grid;
}

// Draws the tilted view: picks tiles from coarse to fine by distance, carries each picture into
// the view as a mesh of triangles and sets upright labels on top.
void MapInstance::renderTilted(FrameWants& wants) {
    tiltedFrame_ = true;
    const Perspective view = perspective();
    std::shared_ptr<const TerrainGrid> terrain = terrainGrid(&wants);
    // Kept for project, unproject and zoomAround, so that points are found on the same ground the
    // frame shows.
    terrain_ = terrain;
    frame_.fill(backgroundColour());
    const int zBase = std::clamp(static_cast<int>(std::floor(camera_.zoom + 1e-9)), 0, 24);
    // Every level is drawn at its own zoom plus this fraction. At camera zoom 12.3, tiles of level
    // 12, 11 and 10 are drawn for 12.3, 11.3 and 10.3.
    const double frac = camera_.zoom - zBase;
    // The flat ground the view shows (a trapezoid), widened with terrain for hills that rise
    // into the view from beyond its far edge or stand in front of its near edge.
    QPolygonF footprint;
    // The corners go round the view in order; any other order would make the footprint cross
    // itself.
    for (QPointF corner : {QPointF(0, 0), QPointF(width_, 0), QPointF(width_, height_), QPointF(0, height_)}) {
        auto g = view.toGround(corner, 0);
        // Above the horizon: the farthest ground the view still meets.
        for (double y = corner.y(); !g && y < height_; y += height_ / 32.0) g = view.toGround(QPointF(corner.x(), y), 0);
        if (g) footprint << QPointF(g->first, g->second);
    }
    if (footprint.size() < 3) return;
    QRectF ground = footprint.boundingRect();
    if (terrain && !terrain->empty()) {
        ground.adjust(-ground.width() * 0.1, -ground.height() * 0.15, ground.width() * 0.1, ground.height() * 0.1);
        footprint = QPolygonF(ground);
    }
    ground = ground.intersected(QRectF(0, 0, 1, 1));
    // Tiles from coarse to fine: a tile is split while the view shows its nearest ground larger
    // than half its pictures' size (so no tile is drawn magnified more than twice).
    struct Cover {
        int z, x, y;
    };
    std::vector<Cover> cover;
    std::vector<Cover> todo;
    // The search starts up to six levels above the view's own, level 6 for a view at 12, and
    // splits tiles from there.
    const int zTop = std::max(0, zBase - 6);
    {
        const int n = 1 << zTop;
        for (int y = std::max(0, static_cast<int>(std::floor(ground.top() * n)));
             y <= std::min(n - 1, static_cast<int>(std::floor(ground.bottom() * n))); ++y)
            for (int x = std::max(0, static_cast<int>(std::floor(ground.left() * n)));
                 x <= std::min(n - 1, static_cast<int>(std::floor(ground.right() * n))); ++x)
                todo.push_back({zTop, x, y});
    }
    // At most 400 tiles are kept, which bounds the work of one frame however far the view reaches.
    while (!todo.empty() && cover.size() < 400) {
        Cover t = todo.back();
        todo.pop_back();
        const double n = std::ldexp(1.0, t.z);
        QRectF r(t.x / n, t.y / n, 1 / n, 1 / n);
        // A tile outside the footprint is dropped together with everything it could be split into.
        if (!footprint.intersects(QPolygonF(r))) continue;
        // The nearest point of the tile to the camera: its southern edge, at the centre's column.
        const double nx = std::clamp(view.centreX(), r.left(), r.right()), ny = r.bottom();
        double depth = 0;
        view.toView(nx, ny, 0, &depth);
        // With the nearest point at or behind the camera, the scale of 8 adds three zoom levels
        // and so asks for a split.
        const double scale = depth > 1 ? view.scaleAt(depth) : 8;
        // At camera zoom 12.3 a scale of 0.5 gives 11.3. Level 10 splits, as 11.3 is above 10.8,
        // and level 11 stays, as it is below 11.8. The lower limit keeps the logarithm finite.
        const double wantZoom = camera_.zoom + std::log2(std::max(scale, 1e-6));
        if (t.z < zBase && wantZoom > t.z + frac + 0.5) {
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i) todo.push_back({t.z + 1, t.x * 2 + i, t.y * 2 + j});
            continue;
        }
        cover.push_back(t);
    }
    // Far ground first, so that nearer hills are drawn over what they hide.
    std::sort(cover.begin(), cover.end(), [](const Cover& a, const Cover& b) {
        double ay = (a.y + 1) / std::ldexp(1.0, a.z), by = (b.y + 1) / std::ldexp(1.0, b.z);
        if (ay != by) return ay < by;
        return a.z < b.z;
    });
    QPainter p(&frame_);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.setRenderHint(QPainter::Antialiasing, false);  // shared triangle edges must not show seams
    p.setPen(Qt::NoPen);
    const double world = view.worldSize();
    auto heightAt = [&](double wx, double wy) { return terrain ? view.heightPixels(terrain->metres(wx, wy), wy) : 0.0; };
    // Draws the ground of tile t as a mesh: its grid carried into the view, each cell two triangles
    // filled with the part `source` (device pixels) of a picture.
    auto drawMesh = [&](const Cover& t, const QImage& image, const QRectF& source) {
        const double n = std::ldexp(1.0, t.z);
        // Each triangle is mapped without perspective, so the mesh has to be fine enough to hide
        // that. Uneven ground gets twice as many cells each way.
        const int cells = terrain ? 16 : 8;
        std::vector<std::optional<QPointF>> pts((cells + 1) * (cells + 1));
        for (int j = 0; j <= cells; ++j)
            for (int i = 0; i <= cells; ++i) {
                const double wx = (t.x + static_cast<double>(i) / cells) / n, wy = (t.y + static_cast<double>(j) / cells) / n;
                auto v = view.toView(wx, wy, heightAt(wx, wy));
                // toView answers in layout pixels while the frame is painted in device pixels. A
                // point that cannot be seen stays empty.
                if (v) *v *= ratio_;
                pts[j * (cells + 1) + i] = v;
            }
        QBrush brush(image);
        const QRectF frameRect(QPointF(0, 0), frame_.size());
        const double sw = source.width() / cells, sh = source.height() / cells;
        auto triangle = [&](QPointF s0, QPointF s1, QPointF s2, QPointF v0, QPointF v1, QPointF v2) {
            // The affine map taking the picture's triangle onto the view's.
            QTransform m;
            // quadToQuad wants four corners. The fourth completes a parallelogram on both sides,
            // which keeps the mapping affine and exact at the three real corners.
            QPolygonF from({s0, s1, s2, s0 + (s1 - s0) + (s2 - s0)});
            QPolygonF to({v0, v1, v2, v0 + (v1 - v0) + (v2 - v0)});
            // A triangle squeezed to a line has no such mapping and is skipped.
            if (!QTransform::quadToQuad(from, to, m)) return;
            brush.setTransform(m);
            p.setBrush(brush);
            // Aliased fills of triangles that share edges leave neither gaps nor overlaps.
            p.drawPolygon(QPolygonF({v0, v1, v2}));
        };
        for (int j = 0; j < cells; ++j)
            for (int i = 0; i < cells; ++i) {
                const auto& a = pts[j * (cells + 1) + i];
                const auto& b = pts[j * (cells + 1) + i + 1];
                const auto& c = pts[(j + 1) * (cells + 1) + i];
                const auto& d = pts[(j + 1) * (cells + 1) + i + 1];
                // A cell with even one corner that cannot be seen is left out whole.
                if (!a || !b || !c || !d) continue;
                if (!QPolygonF({*a, *b, *c, *d}).boundingRect().intersects(frameRect)) continue;
                const double x0 = source.left() + i * sw, y0 = source.top() + j * sh;
                const QPointF sa(x0, y0), sb(x0 + sw, y0), sc(x0, y0 + sh), sd(x0 + sw, y0 + sh);
                // Both triangles share the diagonal from b to c, so together they fill the cell.
                triangle(sa, sb, sc, *a, *b, *c);
                triangle(sb, sd, sc, *b, *d, *c);
            }
    };
    for (const auto& t : cover) {
        const double n = std::ldexp(1.0, t.z);
        if (auto tile = ensureTile(t.z, t.x, t.y, t.z + frac, wants)) {
            // Origin and scale are those of the flat view: labels are carried into the tilted one
            // by project below, and queries carry their rectangle back.
            drawn_.push_back({tile, worldToView(t.x / n, t.y / n), (world / n) / tile->layoutSize});
            // The picture is sampled a pixel inside its edges: past them its last column holds
            // no ground, and the brush would wrap round to the other side.
            const double picture = tile->layoutSize * tile->ratio;
            drawMesh(t, tile->image, QRectF(1, 1, picture - 2, picture - 2));
            continue;
        }
        // Meanwhile a coarser picture of the same ground stands in.
        for (int k = 1; k <= 4 && t.z - k >= 0; ++k) {
            const int pz = t.z - k, px = t.x >> k, py = t.y >> k;
            // Tried from the nearest level upwards, so the sharpest parent wins. Its key uses the
            // same zoom fraction, so only pictures made for the present fraction are found.
            auto parent = renderedTiles_.peek(renderKey(pz, px, py, pz + frac));
            if (!parent) continue;
            // The tile is one of 2^k by 2^k parts of the parent. With k 2, column 13 lies in
            // parent column 3 as part 1. Half a pixel is left out on each side so that the edge
            // does not sample the ground next to it.
            const double picture = (*parent)->layoutSize * (*parent)->ratio, part = picture / (1 << k);
            drawMesh(t, (*parent)->image,
                     QRectF((t.x - (px << k)) * part + 0.5, (t.y - (py << k)) * part + 0.5, part - 1, part - 1));
            break;
        }
    }
    // Labels stand upright in the view at the place their anchor is carried to.
    ViewProjection project = [&](const QPointF& flat) -> std::optional<QPointF> {
        // Undoes worldToView: a flat position becomes a world point, which is then raised to its
        // height and projected.
        const double wx = view.centreX() + (flat.x() - width_ / 2.0) / world;
        const double wy = view.centreY() + (flat.y() - height_ / 2.0) / world;
        double depth = 0;
        auto v = view.toView(wx, wy, heightAt(wx, wy), &depth);
        // Anchors closer than a twentieth of the view distance are dropped, as they would be right
        // in front of the camera.
        if (!v || depth < view.distance() * 0.05) return std::nullopt;
        if (terrain && !terrain->empty()) {
            // Hidden behind a hill: the ray through that point of the view meets other ground first.
            auto g = groundUnder(view, terrain.get(), *v);
            // The tolerance of 6 pixels allows for small differences between the ray's hit and the
            // anchor's own ground, which would otherwise hide visible labels.
            if (g && std::hypot(g->first - wx, g->second - wy) * world > 6) return std::nullopt;
        }
        return v;
    };
    std::vector<TileOnScreen> onScreen;
    for (const auto& d : drawn_) onScreen.push_back({d.tile.get(), d.origin, d.scale});
    p.setRenderHint(QPainter::Antialiasing, true);
    // project refers to locals of this call, so it may only be used while draw runs.
    placed_ = labels_.draw(p, onScreen, QRectF(0, 0, width_, height_), ratio_, static_cast<int>(style_->layers.size()), &project);
}

// Draws frames in a nested event loop until the map is idle or the time is up, and returns false
// in the latter case. Slots and timers run meanwhile.
bool MapInstance::waitForIdle(int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    // Drawn at once, so that loads start without waiting for a scheduled frame.
    renderFrame();
    while (!idle_ && timer.elapsed() < timeoutMs) {
        QEventLoop loop;
        // Wakes the loop every 20 ms to look at the time limit even when no signal comes. The
        // connections below end with the loop object.
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        connect(this, &MapInstance::idle, &loop, &QEventLoop::quit);
        connect(this, &MapInstance::frameNeeded, &loop, &QEventLoop::quit);
        loop.exec();
        // With frames on demand, scheduleFrame has only asked for one, and no owner may be there
        // to draw it.
        if (frameWanted_) renderFrame();
    }
    return idle_;
}

// Finds the features of the last drawn frame under a rectangle in view layout pixels, topmost
// first. An empty id list means all layers, and unknown ids match nothing.
std::vector<RenderedFeature> MapInstance::queryRenderedFeatures(const QRectF& rect,
                                                                const std::vector<std::string>& layerIds) const {
    std::vector<RenderedFeature> out;
    if (!style_) return out;
    std::set<int> wanted;
    for (std::size_t i = 0; i < style_->layers.size(); ++i)
        for (const auto& id : layerIds)
            if (style_->layers[i].id == id) wanted.insert(static_cast<int>(i));
    if (layerIds.empty())
        for (std::size_t i = 0; i < style_->layers.size(); ++i) wanted.insert(static_cast<int>(i));
    // Three filters against repeats: same for a decoded feature met again, seen for features with
    // an id, idless for the cut pieces of features without one. All take the layer into account,
    // so a feature shown by two layers is returned for each.
    std::set<std::string> seen;
    std::set<std::tuple<const SourceTile*, int, int, int>> same;
    std::map<std::string, std::vector<std::pair<const SourceTile*, QRectF>>> idless;
    auto add = [&](int layer, const std::shared_ptr<const SourceTile>& st, int vlIndex, int fi) {
        if (!st || !st->vector || vlIndex >= static_cast<int>(st->vector->layers.size())) return;
        const Layer& vl = st->vector->layers[vlIndex];
        if (fi >= static_cast<int>(vl.features.size())) return;
        const Feature& f = vl.features[fi];
        const LayerSpec& ls = style_->layers[layer];
        json::Object props;
        // Tags are pairs of indexes into the layer's key and value lists. An odd last tag or an
        // index out of range is skipped.
        for (std::size_t i = 0; i + 1 < f.tags.size(); i += 2)
            if (f.tags[i] < vl.keys.size() && f.tags[i + 1] < vl.values.size())
                props.push_back({vl.keys[f.tags[i]], vl.values[f.tags[i + 1]]});
        json::Value pv(std::move(props));
        // One answer per feature even when it spans several tiles. The same decoded feature is
        // met again when several view tiles share a source tile (overzoom).
        if (!same.insert({st.get(), vlIndex, fi, layer}).second) return;
        if (f.id) {
            if (!seen.insert(ls.id + "|" + std::to_string(*f.id)).second) return;
        } else {
            // Without an id, the pieces of one feature cut at tile edges share their properties,
            // come from different tiles and meet (tiles overlap by a buffer). Two features of one
            // tile are always different.
            std::string key = ls.id + "|";
            for (const auto& m : pv.asObject()) key += m.key + "=" + toText(m.value) + ";";
            const double n = std::ldexp(1.0, st->dataZ);
            double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
            for (const auto& part : f.geometry)
                for (const auto& q : part) {
                    // Tile units become world units, so pieces from tiles of different zooms can
                    // be compared. In column 5 of 8, a point at the full extent lies at 6 / 8, or
                    // 0.75.
                    x0 = std::min(x0, (st->dataX + q.x / vl.extent) / n);
                    x1 = std::max(x1, (st->dataX + q.x / vl.extent) / n);
                    y0 = std::min(y0, (st->dataY + q.y / vl.extent) / n);
                    y1 = std::max(y1, (st->dataY + q.y / vl.extent) / n);
                }
            const double eps = 1e-3 / n;  // a thousandth of a tile
            QRectF box(QPointF(x0 - eps, y0 - eps), QPointF(x1 + eps, y1 + eps));
            auto& pieces = idless[key];
            for (const auto& [tile, other] : pieces)
                if (tile != st.get() && other.intersects(box)) return;
            pieces.push_back({st.get(), box});
        }
        RenderedFeature rf;
        rf.layer = ls.id;
        rf.source = ls.source;
        rf.sourceLayer = ls.sourceLayer;
        rf.geometryType = f.type == GeometryType::Point ? "Point" : f.type == GeometryType::LineString ? "LineString" : "Polygon";
        if (f.id) rf.id = static_cast<double>(*f.id);
        rf.properties = pv;
        out.push_back(std::move(rf));
    };
    // Labels drawn in the last frame, topmost first, then the other layers from the top down.
    for (const auto& pl : placed_) {
        const LabelCandidate& c = *pl.candidate;
        // Label boxes are already in the view as drawn, tilted or not, so they are tested against
        // the rectangle as given.
        if (wanted.count(c.layer) && pl.box.intersects(rect)) add(c.layer, c.tile, c.vectorLayer, c.feature);
    }
    // Drawn features are found on the flat view: a tilted view's rectangle is carried there.
    QRectF flatRect = rect;
    if (tiltedFrame_) {
        QPolygonF corners;
        // The box around the carried points is wider than the slanted area itself, so a tilted
        // query can also return features a little outside the rectangle.
        for (QPointF c : {rect.topLeft(), rect.topRight(), rect.bottomRight(), rect.bottomLeft(), rect.center()}) {
            auto g = unproject(c);
            WorldPoint w = lonLatToWorld(g[0], g[1]);
            corners << worldToView(w.x, w.y);
        }
        flatRect = corners.boundingRect();
    }
    std::vector<std::pair<int, const QueryItem*>> hits;
    for (const auto& d : drawn_)
        for (const auto& qi : d.tile->items) {
            if (!wanted.count(qi.layer)) continue;
            // Item boxes are in the tile's layout pixels; origin and scale bring them to the flat
            // view.
            QRectF box(d.origin + qi.box.topLeft() * d.scale, qi.box.size() * d.scale);
            // Points and thin lines have empty boxes: give them a little width.
            box = box.adjusted(-1, -1, 1, 1);
            if (box.intersects(flatRect)) hits.push_back({qi.layer, &qi});
        }
    // Higher layer indexes are drawn later and so come first. The stable sort keeps the tiles' own
    // order within a layer.
    std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // Features already returned through their labels come up again here and are dropped by the
    // filters in add.
    for (const auto& [layer, qi] : hits) add(layer, qi->tile, qi->vectorLayer, qi->feature);
    return out;
}

}  // namespace corvane::map::engine
