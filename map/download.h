#pragma once
// Downloading an area into an offline pack: the tile plan, and the run that fetches the missing
// tiles of a plan within one press's limits (3000 requests, about 50 MiB, 4 at a time), retries
// refusals with a pause shared by every worker, and saves what arrived into the pack's archives.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/geo.h"
#include "map/pack_store.h"
#include "map/tile_source.h"

namespace corvane::map::download {

struct Plan {
    geo::Bounds bounds{};
    int basemapMaxZoom = 14;  // 14 "Full detail" or 13 "Lighter"
    int demMaxZoom = 12;      // -1 without terrain
};

struct PlannedTile {
    tiles::Layer layer = tiles::Layer::Basemap;
    int z = 0;
    std::uint32_t x = 0, y = 0;
    std::uint64_t id = 0;  // PMTiles tile id
};

// In download order: zooms 0-10 row by row (basemap, then elevation), then deeper tiles grouped
// by their zoom-11 parent so a partial download covers whole patches.
std::vector<PlannedTile> planTiles(const Plan& plan);
// The lesser of 12 and the elevation source's top zoom, or -1 without terrain.
int demMaxZoomFor(const tiles::ElevationSource& source, bool terrain);

struct State {
    std::string packId, name;
    std::string phase;  // running, saving, waiting, done, failed
    std::int64_t total = 0, have = 0, requests = 0, bytes = 0, target = 0, fetched = 0, failed = 0;
    int downloadsLeft = 0;
    std::string message;
};
// The progress card's line for a state.
std::string progressLine(const State& s);

struct Limits {
    int requests = 3000;
    std::int64_t bytes = 52428800;
    int parallel = 4;
    std::int64_t reserve = 1500000;
    int tries = 3;
};

class Downloader {
public:
    Downloader(packs::PackLibrary& library, tiles::TileSourceChain& chain);
    ~Downloader();

    void setLimits(const Limits& limits) { limits_ = limits; }
    // Heard on the download's own thread, at most every 120 ms while tiles arrive and at every
    // change of phase.
    void onState(std::function<void(const State&)> listener);
    // Heard when a run has ended (after the pack list was reloaded).
    void onFinished(std::function<void(const State&)> listener);

    // The new pack's id, or nothing with `error` set.
    std::optional<std::string> start(const std::string& name, const Plan& plan, std::string* error);
    bool resume(const std::string& packId, std::string* error);
    void stop();
    bool running() const { return running_.load(); }
    State state() const;
    // Blocks until the current run has ended.
    void wait();

private:
    void run(packs::Manifest manifest);
    bool save(packs::Manifest& m, const tiles::VectorEndpoint* endpoint, std::string* error);
    void publish(bool force);
    bool launch(packs::Manifest m, std::string* error);

    packs::PackLibrary& library_;
    tiles::TileSourceChain& chain_;
    Limits limits_;
    std::atomic<bool> running_{false};
    std::shared_ptr<std::atomic<bool>> abort_;
    std::thread thread_;
    mutable std::mutex mutex_;
    State state_;
    std::int64_t lastPublish_ = -1000;
    std::vector<std::function<void(const State&)>> listeners_, finished_;

    struct Fetched {
        PlannedTile tile;
        std::string bytes;  // empty: recorded as empty
    };
    std::vector<Fetched> fetched_;
};

// The tiles of the plan that a pack still lacks.
std::vector<PlannedTile> missingTiles(packs::PackLibrary& library, const packs::Manifest& m,
                                      const std::vector<PlannedTile>& plan);

}  // namespace corvane::map::download
