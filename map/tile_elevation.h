#pragma once
// Heights from Terrarium elevation tiles (offline packs first, then the network, through whatever
// tile source the real map hands in). A profile is sampled zoom by zoom: first the zoom that
// resolves the wanted step, then up to three coarser zooms, then the finer ones, so that ground
// where the deepest zoom lacks tiles still gets heights. Each height is read bilinearly from the
// four nearest pixel centres, across tile edges; pixels of missing tiles are left out.

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "map/elevation.h"
#include "map/engine/dem.h"
#include "map/engine/tile_fetcher.h"

namespace corvane::map {

// What the profile needs to know of an elevation source.
struct TileElevationSource {
    std::string name = "Elevation";
    int maxZoom = 12;
    int tileSize = 512;  // pixels per side
};

// A decoded tile, or nothing where there is none. Called on the sampling thread.
using DemTileGetter = std::function<std::shared_ptr<const engine::DemTile>(int z, int x, int y)>;

class TileElevation final : public ElevationService {
public:
    TileElevation(TileElevationSource source, DemTileGetter tiles);

    std::string name() const override { return source_.name; }
    // Metres per pixel of the source's deepest zoom at that latitude.
    double resolutionAt(double latitude) const override;
    std::vector<std::optional<double>> heights(const std::vector<Position>& points, double resolution) const override;

    // The zoom a pass starts at for a wanted resolution at a latitude (the deepest zoom without one).
    int startZoom(double latitude, double resolution) const;

private:
    TileElevationSource source_;
    DemTileGetter tiles_;
};

// The last 32 decoded tiles of a byte source, keyed by z/x/y; a tile that could not be had (not
// found, a failed fetch, an undecodable picture) is kept as none. Safe from any thread.
class DemTileCache {
public:
    using Fetch = std::function<engine::TileResponse(int z, int x, int y)>;
    explicit DemTileCache(Fetch fetch, std::size_t capacity = 32);
    std::shared_ptr<const engine::DemTile> get(int z, int x, int y);
    // A getter for TileElevation that shares this cache.
    DemTileGetter getter();

private:
    Fetch fetch_;
    std::size_t capacity_;
    std::mutex mutex_;
    std::list<std::uint64_t> order_;  // most recent first
    std::map<std::uint64_t, std::pair<std::shared_ptr<const engine::DemTile>, std::list<std::uint64_t>::iterator>> tiles_;
};

}  // namespace corvane::map
