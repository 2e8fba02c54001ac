/*
 * Plans, fetches and saves the tiles of an offline map pack. start() writes a manifest holding the
 * plan and resume() reads one back; both hand it to launch(), which runs run() on a thread of its
 * own. run() compares the plan with what the pack already has, lets several workers share one
 * queue and budget, and leaves their answers in fetched_ for save(), which merges them into the
 * archives and writes the manifest. state_ is guarded by mutex_, and listeners are called without
 * it. The thread uses the object's members, so the destructor stops and joins it.
 */
#include "map/download.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <set>
#include <unordered_set>

#include <QDebug>

#include "core/json_write.h"
#include "core/timestamp.h"
#include "map/engine/gzip.h"
#include "map/engine/tile_fetcher.h"
#include "map/offline_estimate.h"
#include "map/pmtiles_writer.h"

namespace corvane::map::download {

namespace pm = engine::pmtiles;
using tiles::Layer;

namespace {

void addRange(std::vector<PlannedTile>& out, Layer layer, const offline::TileRange& r) {
    for (std::uint32_t y = r.minY; y <= r.maxY; ++y) {
        for (std::uint32_t x = r.minX; x <= r.maxX; ++x) out.push_back({layer, r.z, x, y, pm::tileId(r.z, x, y)});
    }
}


std::string plural(std::int64_t n, const char* one, const char* many) {
    return offline::countText(n) + " " + (n == 1 ? one : many);
}

// The tile id already tells zoom, column and row apart, so one more bit for the layer makes a
// unique key: id 5 gives 10 for the basemap and 11 for elevation.
std::uint64_t key(const PlannedTile& t) { return (t.id << 1) | (t.layer == Layer::Dem ? 1u : 0u); }

std::int64_t estimatedBytes(const std::vector<PlannedTile>& tiles) {
    std::int64_t b = 0;
    for (const auto& t : tiles) b += t.layer == Layer::Dem ? offline::kDemTileBytes : offline::basemapTileBytes(t.z);
    return b;
}

}  // namespace

// The order decides what a partly finished pack can show. Zooms 0 to 10 come first for the whole
// area; deeper tiles follow one zoom 11 square at a time, basemap then elevation, so an
// interrupted download leaves finished squares rather than one more zoom spread over everything.
std::vector<PlannedTile> planTiles(const Plan& plan) {
    std::vector<PlannedTile> out;
    for (int z = 0; z <= std::min(10, plan.basemapMaxZoom); ++z)
        addRange(out, Layer::Basemap, offline::tileRange(plan.bounds, z));
    for (int z = 0; z <= std::min(10, plan.demMaxZoom); ++z) addRange(out, Layer::Dem, offline::tileRange(plan.bounds, z));
    if (plan.basemapMaxZoom <= 10 && plan.demMaxZoom <= 10) return out;
    const offline::TileRange parents = offline::tileRange(plan.bounds, 11);
    for (std::uint32_t py = parents.minY; py <= parents.maxY; ++py) {
        for (std::uint32_t px = parents.minX; px <= parents.maxX; ++px) {
            for (const auto& [layer, maxZoom] :
                 {std::pair{Layer::Basemap, plan.basemapMaxZoom}, std::pair{Layer::Dem, plan.demMaxZoom}}) {
                for (int z = 11; z <= maxZoom; ++z) {
                    const offline::TileRange all = offline::tileRange(plan.bounds, z);
                    // Each step down doubles the columns and rows under a parent. For px 5 at zoom
                    // 13 the scale is 4, giving columns 20 to 23, which are then cut to those the
                    // area covers.
                    const std::uint32_t scale = 1u << (z - 11);
                    offline::TileRange r = all;
                    r.minX = std::max(all.minX, px * scale);
                    r.maxX = std::min(all.maxX, (px + 1) * scale - 1);
                    r.minY = std::max(all.minY, py * scale);
                    r.maxY = std::min(all.maxY, (py + 1) * scale - 1);
                    if (r.minX > r.maxX || r.minY > r.maxY) continue;
                    addRange(out, layer, r);
                }
            }
        }
    }
    return out;
}

// Elevation is planned no deeper than zoom 12, or than the source goes if that is less; -1 keeps
// the loops in planTiles() from adding any.
int demMaxZoomFor(const tiles::ElevationSource& source, bool terrain) { return terrain ? std::min(12, source.maxZoom) : -1; }

std::string progressLine(const State& s) {
    if (s.phase == "running")
        return offline::countText(s.fetched) + " of " + offline::countText(s.target) + " tiles · " + offline::sizeText(s.bytes);
    if (s.phase == "saving") return "Saving…";
    if (s.phase == "waiting") {
        std::string line = offline::countText(s.have) + " of " + offline::countText(s.total) + " tiles saved. " +
                           plural(s.downloadsLeft, "more download", "more downloads") + " to finish.";
        if (s.failed > 0) line += " " + plural(s.failed, "tile", "tiles") + " did not arrive and will be tried again.";
        return line;
    }
    if (s.phase == "done") return "Ready to use offline.";
    if (s.phase == "failed") return s.message.empty() ? "The download failed." : s.message;
    return {};
}

// Tiles count as present when an archive lists them or the manifest names them as empty. Results
// keep the plan's order, so a resumed download goes on in the same sequence. An archive whose
// index cannot be read contributes nothing, and its tiles are reported as missing.
std::vector<PlannedTile> missingTiles(packs::PackLibrary& library, const packs::Manifest& m,
                                      const std::vector<PlannedTile>& plan) {
    // A complete pack lacks nothing: its unlisted tiles are known to be empty.
    if (m.complete) return {};
    std::unordered_set<std::uint64_t> present;
    for (const auto& [name, layer] : {std::pair{packs::kBasemapFile, Layer::Basemap}, std::pair{packs::kDemFile, Layer::Dem}}) {
        if (!library.store().exists(m.id, name)) continue;
        std::string error;
        const auto index = packs::readArchiveIndex(library.store().path(m.id, name), &error);
        if (!index) continue;
        for (const pm::Entry& e : index->entries) {
            // One entry can stand for a run of tiles: tileId 100 with runLength 3 covers 100, 101
            // and 102. Zoom and position are left at 0 since key() reads only the layer and id.
            for (std::uint32_t r = 0; r < e.runLength; ++r) present.insert(key({layer, 0, 0, 0, e.tileId + r}));
        }
    }
    for (auto id : m.emptyBasemap) present.insert(key({Layer::Basemap, 0, 0, 0, id}));
    for (auto id : m.emptyDem) present.insert(key({Layer::Dem, 0, 0, 0, id}));
    std::vector<PlannedTile> out;
    for (const auto& t : plan) {
        if (!present.count(key(t))) out.push_back(t);
    }
    return out;
}

Downloader::Downloader(packs::PackLibrary& library, tiles::TileSourceChain& chain) : library_(library), chain_(chain) {}

Downloader::~Downloader() {
    stop();
    wait();
}

void Downloader::onState(std::function<void(const State&)> listener) {
    std::lock_guard lock(mutex_);
    listeners_.push_back(std::move(listener));
}
void Downloader::onFinished(std::function<void(const State&)> listener) {
    std::lock_guard lock(mutex_);
    finished_.push_back(std::move(listener));
}

State Downloader::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

// Calls the listeners on the current thread with copies taken under the lock, so a listener can
// call state() without a deadlock. Unforced calls within 120 ms of the last one are dropped, not
// delayed; changes of phase are therefore forced.
void Downloader::publish(bool force) {
    std::vector<std::function<void(const State&)>> listeners;
    State s;
    {
        std::lock_guard lock(mutex_);
        const std::int64_t now = chain_.waiter().nowMs();
        if (!force && now - lastPublish_ < 120) return;
        lastPublish_ = now;
        listeners = listeners_;
        s = state_;
    }
    for (const auto& l : listeners) l(s);
}

std::optional<std::string> Downloader::start(const std::string& name, const Plan& plan, std::string* error) {
    if (running_.load()) {
        if (error) *error = "A download is already running.";
        return std::nullopt;
    }
    packs::Manifest m;
    m.name = packs::cleanName(name);
    if (m.name.empty()) m.name = "Offline map";
    m.id = packs::newPackId(m.name);
    m.kind = "region";
    m.bounds = plan.bounds;
    m.created = board::formatTimestamp(std::chrono::system_clock::now());
    // The unfinished manifest goes to disk before any tile is fetched, so resume() can pick up the
    // pack and its plan if the program ends midway.
    m.complete = false;
    m.hasPlan = true;
    m.planBasemapMaxZoom = plan.basemapMaxZoom;
    m.planDemMaxZoom = plan.demMaxZoom;
    library_.store().requestPersistent();
    if (!library_.writeManifest(m, error)) return std::nullopt;
    if (!launch(m, error)) return std::nullopt;
    return m.id;
}

bool Downloader::resume(const std::string& packId, std::string* error) {
    if (running_.load()) {
        if (error) *error = "A download is already running.";
        return false;
    }
    const auto text = packs::isValidPackId(packId) ? library_.store().read(packId, packs::kManifestFile) : std::nullopt;
    auto m = text ? packs::readManifestText(*text) : std::nullopt;
    // The manifest must name the folder it was read from and hold a plan, since run() takes its
    // bounds and zooms from there.
    if (!m || m->id != packId || !m->hasPlan) {
        if (error) *error = "That offline map is no longer there.";
        return false;
    }
    return launch(*m, error);
}

bool Downloader::launch(packs::Manifest m, std::string* error) {
    // The checks in start() and resume() can be passed by two callers at once; this exchange lets
    // just one of them through.
    if (running_.exchange(true)) {
        if (error) *error = "A download is already running.";
        return false;
    }
    // run() clears running_ before its last notifications, so the previous thread may still be
    // busy here. Joining waits for it before state_ is reset; assigning to a std::thread that is
    // still joinable would end the program.
    if (thread_.joinable()) thread_.join();
    abort_ = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(mutex_);
        state_ = State{};
        state_.packId = m.id;
        state_.name = m.name;
        state_.phase = "running";
        fetched_.clear();
    }
    thread_ = std::thread([this, m] { run(m); });
    return true;
}

// Only raises the flag and returns at once. The workers leave their loops, but run() still saves
// the tiles that arrived; call wait() to know that it has finished.
void Downloader::stop() {
    if (abort_) abort_->store(true);
}

void Downloader::wait() {
    if (thread_.joinable()) thread_.join();
}

void Downloader::run(packs::Manifest m) {
    const Plan plan{m.bounds, m.planBasemapMaxZoom, m.planDemMaxZoom};
    const std::vector<PlannedTile> all = planTiles(plan);
    const std::vector<PlannedTile> missing = missingTiles(library_, m, all);
    const bool hadTiles = missing.size() < all.size();
    {
        std::lock_guard lock(mutex_);
        state_.total = static_cast<std::int64_t>(all.size());
        state_.have = state_.total - static_cast<std::int64_t>(missing.size());
        // target is the most this run can fetch: 9000 missing tiles under a limit of 5000 requests
        // give 5000.
        state_.target = std::min<std::int64_t>(static_cast<std::int64_t>(missing.size()), limits_.requests);
    }
    publish(true);

    const tiles::AbortFlag abort = abort_;
    std::string endpointError;
    std::optional<tiles::VectorEndpoint> endpoint;
    const bool needsBasemap =
        std::any_of(missing.begin(), missing.end(), [](const auto& t) { return t.layer == Layer::Basemap; });
    if (needsBasemap) endpoint = chain_.vectorEndpoint(abort, &endpointError);
    const tiles::ElevationSource elevation = chain_.elevation();

    // One queue, one budget and one pause shared by every worker.
    std::mutex m2;
    // m2 guards these locals and is taken before mutex_ when both are needed; keep that order, or
    // two threads could block each other.
    std::deque<PlannedTile> queue(missing.begin(), missing.end());
    std::map<std::uint64_t, int> tries;
    int inFlight = 0;
    std::int64_t started = 0, received = 0;
    std::int64_t pauseUntil = 0;
    std::string lastError = needsBasemap && !endpoint ? endpointError : "";
    tiles::Waiter& waiter = chain_.waiter();
    tiles::HttpClient& http = chain_.http();

    const auto urlOf = [&](const PlannedTile& t) -> std::string {
        if (t.layer == Layer::Dem)
            return tiles::isFetchableAddress(elevation.tiles) ? engine::fillTemplate(elevation.tiles, t.z, t.x, t.y) : "";
        return endpoint ? engine::fillTemplate(endpoint->tiles, t.z, t.x, t.y) : "";
    };
    const auto worker = [&] {
        std::unique_lock lock(m2);
        for (;;) {
            if (tiles::aborted(abort)) return;
            // A pause applies to all workers, so one overloaded answer quiets the whole download.
            // After sleeping the loop starts again, because another worker may have moved the
            // pause further.
            if (pauseUntil > waiter.nowMs()) {
                const std::int64_t until = pauseUntil;
                lock.unlock();
                const bool ok = waiter.sleepUntil(until, abort);
                lock.lock();
                if (!ok) return;
                continue;
            }
            if (queue.empty()) return;
            // Room is reserved before a tile's size is known. With a byte limit of 100, a reserve
            // of 2 and 91 received, three requests in flight allow a fourth (91 + 8 = 99), but
            // with four in flight the next would need 101 and this worker ends. Retries count
            // towards started as well.
            if (inFlight >= limits_.parallel || started >= limits_.requests ||
                received + (inFlight + 1) * limits_.reserve > limits_.bytes) {
                return;
            }
            const PlannedTile t = queue.front();
            queue.pop_front();
            const std::string url = urlOf(t);
            if (url.empty()) {
                std::lock_guard s(mutex_);
                ++state_.failed;
                continue;
            }
            ++inFlight;
            ++started;
            {
                std::lock_guard s(mutex_);
                state_.requests = started;
            }
            lock.unlock();
            const tiles::HttpResult r = http.get(url, abort);
            lock.lock();
            --inFlight;
            // A cancelled tile counts neither as failed nor as fetched; it is simply still missing
            // for the next run.
            if (r.wasAborted) return;
            received += r.transferred.value_or(static_cast<std::int64_t>(r.body.size()));
            std::unique_lock s(mutex_);
            state_.bytes = received;
            // 204 and 404 are answers too: the server has no such tile. The empty string records
            // that, and save() lists the tile as empty so that it is not asked for again.
            if (r.status == 200 || r.status == 204 || r.status == 404) {
                fetched_.push_back({t, r.status == 200 ? r.body : std::string()});
                ++state_.fetched;
                ++state_.have;
            } else if (r.status == 0 || r.status == 429 || r.status >= 500) {
                const int n = ++tries[key(t)];
                const std::string message = r.status ? "The map server answered " + std::to_string(r.status) + "." : r.error;
                if (n < limits_.tries) {
                    queue.push_back(t);
                    const double jitter = 0.75 + 0.5 * waiter.random();
                    const double backoff = 600.0 * std::pow(2.0, n - 1) * jitter;
                    // Waits double with each try of the same tile: 600, 1200, then 2400 ms before
                    // jitter, and a random value from 0 to 1 turns the first into 450 to 750. A
                    // longer Retry-After from the server wins, but no single wait exceeds 30
                    // seconds.
                    const double wait = std::min(30000.0, std::max(r.retryAfter.value_or(0) * 1000, backoff));
                    pauseUntil = std::max(pauseUntil, waiter.nowMs() + static_cast<std::int64_t>(wait));
                } else {
                    ++state_.failed;
                    lastError = message;
                }
            } else {
                // Other statuses, such as 403, are not tried again in this run.
                ++state_.failed;
                lastError = "The map server answered " + std::to_string(r.status) + ".";
            }
            // publish() locks mutex_ itself and runs listeners, so both locks are let go first;
            // otherwise this thread could block on itself and the other workers would wait for the
            // listeners.
            s.unlock();
            lock.unlock();
            publish(false);
            lock.lock();
        }
    };
    // If basemap tiles are missing and their endpoint could not be had, nothing is fetched,
    // elevation included; lastError already holds the reason.
    if (!needsBasemap || endpoint) {
        std::vector<std::thread> workers;
        for (int i = 0; i < limits_.parallel; ++i) workers.emplace_back(worker);
        for (auto& w : workers) w.join();
    }

    {
        std::lock_guard lock(mutex_);
        state_.phase = "saving";
    }
    publish(true);
    std::string saveError;
    const bool fetchedAny = !fetched_.empty();
    // Answers with empty bodies count as fetched too, because the manifest's empty lists must be
    // saved even when no archive changes.
    const bool saved = !fetchedAny || save(m, endpoint ? &*endpoint : nullptr, &saveError);
    {
        std::lock_guard lock(mutex_);
        if (!saved) {
            state_.phase = "failed";
            state_.message = saveError;
        } else {
            // Counted afresh from the archives and from m, which save() has updated, so have
            // reflects what was really stored.
            const auto left = missingTiles(library_, m, all);
            state_.have = state_.total - static_cast<std::int64_t>(left.size());
            if (left.empty()) {
                state_.phase = "done";
                state_.message.clear();
            } else if (!fetchedAny && !hadTiles) {
                state_.phase = "failed";
                state_.message = lastError.empty() ? "The map could not be downloaded." : lastError;
                // The pack held nothing before and got nothing now, which includes a stop before
                // the first tile, so its folder is removed instead of staying as an empty pack.
                library_.store().remove(m.id);
            } else {
                state_.phase = "waiting";
                state_.downloadsLeft = offline::downloadsNeeded(static_cast<std::int64_t>(left.size()), estimatedBytes(left));
            }
        }
    }
    fetched_.clear();
    library_.reload(false);
    running_.store(false);
    publish(true);
    std::vector<std::function<void(const State&)>> finished;
    State s;
    {
        std::lock_guard lock(mutex_);
        finished = finished_;
        s = state_;
    }
    for (const auto& f : finished) f(s);
}

bool Downloader::save(packs::Manifest& m, const tiles::VectorEndpoint* endpoint, std::string* error) {
    packs::MapFileStore& store = library_.store();
    std::vector<packs::WriterTile> basemapTiles, demTiles;
    std::vector<packs::Place> places;
    std::vector<std::uint64_t> emptyBasemap, emptyDem;
    for (const Fetched& f : fetched_) {
        const bool dem = f.tile.layer == Layer::Dem;
        if (f.bytes.empty()) {
            (dem ? emptyDem : emptyBasemap).push_back(f.tile.id);
            continue;
        }
        packs::WriterTile w;
        w.id = f.tile.id;
        w.key = packs::contentKey(f.bytes);
        if (dem) {
            w.bytes = std::make_shared<const std::string>(f.bytes);
        } else {
            // Tiles may arrive gzipped already (servers differ); places read the raw bytes.
            std::string raw = f.bytes;
            if (engine::isGzip(raw)) {
                auto inflated = engine::inflate(raw);
                if (!inflated) continue;  // a bad tile is an empty tile
                raw = std::move(*inflated);
            }
            // Keyed on the unpacked bytes, so the same tile is recognised whether or not the
            // server sent it gzipped. Packing it again below gives the archive the one compression
            // it declares.
            w.key = packs::contentKey(raw);
            // Only tiles at the plan's deepest basemap zoom give places; shallower tiles are
            // stored without being searched.
            if (f.tile.z == m.planBasemapMaxZoom) {
                places = packs::mergePlaces(std::move(places), packs::placesFromTile(raw, f.tile.z, static_cast<int>(f.tile.x),
                                                                                     static_cast<int>(f.tile.y)));
            }
            w.bytes = std::make_shared<const std::string>(engine::gzip(raw, 6));
        }
        w.length = static_cast<std::uint32_t>(w.bytes->size());
        (dem ? demTiles : basemapTiles).push_back(std::move(w));
    }

    // Rewrites one archive with its old tiles and the fresh ones. An existing archive that cannot
    // be read makes the save fail, so it is not replaced by one holding the new tiles only.
    const auto merge = [&](const char* file, std::vector<packs::WriterTile> fresh, const packs::WriteOptions& options,
                           packs::WriteStats& stats) {
        std::vector<packs::WriterTile> tilesOut;
        std::vector<std::string> sources;
        if (store.exists(m.id, file)) {
            auto index = packs::readArchiveIndex(store.path(m.id, file), error);
            if (!index) return false;
            sources.push_back(store.path(m.id, file));
            tilesOut = packs::carriedTiles(*index, 0);
        }
        // The two sets share no id, because run() requests only tiles that missingTiles() did not
        // find in the archive.
        tilesOut.insert(tilesOut.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
        return store.write(
            m.id, file,
            [&](const packs::Sink& sink) {
                return packs::writeArchive(std::move(tilesOut), options, sources, sink, &stats, error);
            },
            error);
    };

    if (!basemapTiles.empty()) {
        // A server that sends no attribution on a resume does not wipe the one recorded earlier.
        const std::string attribution = endpoint && !endpoint->attribution.empty() ? endpoint->attribution
                                        : m.basemap                                ? m.basemap->attribution
                                                                                   : "";
        json::Object meta{{"name", m.name},
                          {"description", "Corvane offline map"},
                          {"type", "baselayer"},
                          {"format", "pbf"},
                          {"attribution", attribution}};
        if (endpoint && !endpoint->version.empty()) meta.push_back({"version", endpoint->version});
        if (endpoint && endpoint->vectorLayers.isArray()) meta.push_back({"vector_layers", endpoint->vectorLayers});
        packs::WriteOptions options;
        options.tileType = pm::TileType::Mvt;
        options.tileCompression = pm::Compression::Gzip;
        options.bounds = m.bounds;
        options.metadata = json::Value(std::move(meta));
        packs::WriteStats stats;
        if (!merge(packs::kBasemapFile, std::move(basemapTiles), options, stats)) return false;
        packs::LayerInfo info;
        info.format = "mvt";
        info.schema = "openmaptiles";
        info.minZoom = 0;
        info.maxZoom = m.planBasemapMaxZoom;
        // stats covers the whole rewritten archive, carried tiles included, so these figures
        // replace the old ones and are not added to them.
        info.tiles = static_cast<std::int64_t>(stats.addressedTiles);
        info.bytes = static_cast<std::int64_t>(stats.bytes);
        info.source = endpoint ? endpoint->tiles : (m.basemap ? m.basemap->source : "");
        info.attribution = attribution;
        info.version = endpoint ? endpoint->version : (m.basemap ? m.basemap->version : "");
        m.basemap = info;
    }
    if (!places.empty() || m.hasPlaces) {
        std::vector<packs::Place> old;
        // Earlier places are read back and merged, because this run saw only the newly fetched
        // tiles.
        if (auto text = store.read(m.id, packs::kPlacesFile)) old = packs::readPlaces(*text);
        places = packs::mergePlaces(std::move(old), places);
        const std::string text = json::write(packs::placesValue(places)) + "\n";
        if (!store.write(m.id, packs::kPlacesFile, text, error)) return false;
        m.hasPlaces = true;
        m.placesCount = static_cast<std::int64_t>(places.size());
        m.placesBytes = static_cast<std::int64_t>(text.size());
    }
    if (!demTiles.empty()) {
        const tiles::ElevationSource source = chain_.elevation();
        packs::WriteOptions options;
        // Only png is told apart; every other format is marked as WebP. Both image formats are
        // compressed already, so the archive adds no compression.
        options.tileType = source.format == "png" ? pm::TileType::Png : pm::TileType::Webp;
        options.tileCompression = pm::Compression::None;
        options.bounds = m.bounds;
        options.metadata = json::Value::object({{"name", m.name + " elevation"},
                                                {"description", "Corvane offline map: elevation"},
                                                {"type", "overlay"},
                                                {"format", source.format},
                                                {"encoding", "terrarium"},
                                                {"tileSize", source.tileSize},
                                                {"attribution", source.attribution}});
        packs::WriteStats stats;
        if (!merge(packs::kDemFile, std::move(demTiles), options, stats)) return false;
        packs::LayerInfo info;
        info.format = source.format;
        info.tileSize = source.tileSize;
        info.minZoom = 0;
        info.maxZoom = m.planDemMaxZoom;
        info.tiles = static_cast<std::int64_t>(stats.addressedTiles);
        info.bytes = static_cast<std::int64_t>(stats.bytes);
        info.source = source.tiles;
        info.attribution = source.attribution;
        m.dem = info;
    }
    // Added to the lists of earlier runs. Nothing is listed twice, as tiles named there count as
    // present and are not requested again.
    m.emptyBasemap.insert(m.emptyBasemap.end(), emptyBasemap.begin(), emptyBasemap.end());
    m.emptyDem.insert(m.emptyDem.end(), emptyDem.begin(), emptyDem.end());
    // Must come after the archives are written and the lists extended, since it reads both.
    const auto left = missingTiles(library_, m, planTiles({m.bounds, m.planBasemapMaxZoom, m.planDemMaxZoom}));
    if (left.empty()) {
        m.complete = true;
        // The lists can go once complete is set, because missingTiles() then returns early without
        // looking at them.
        m.emptyBasemap.clear();
        m.emptyDem.clear();
    }
    // The manifest last: until it is written the new archives are simply not yet described.
    return library_.writeManifest(m, error);
}

}  // namespace corvane::map::download
