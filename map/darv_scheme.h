#pragma once
// The darv:// tile scheme the real map's styles use: basemap and elevation tiles through the tile
// source chain, a pack's own tiles for pack styles, and the sprite drawn by the program. Contour
// tiles come from a second scheme, darv-contour://, made from elevation tiles of the chain.

#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <QImage>

#include "map/engine/tile_fetcher.h"
#include "map/pack_store.h"
#include "map/tile_source.h"

namespace corvane::map::engine {
struct DemTile;
}

namespace corvane::map::world {

// The sprite strip at pixel ratio 1 or 2.
QImage drawSprite(int pixelRatio);
std::string spritePng(int pixelRatio);

class DarvScheme {
public:
    DarvScheme(packs::PackLibrary& library, tiles::TileSourceChain& chain);

    engine::TileResponse handle(const engine::TileRequest& request);
    engine::TileResponse contour(const engine::TileRequest& request);
    // Registers "darv" and "darv-contour" with a fetcher (or a map instance's fetcher).
    template <typename Target>
    void install(Target& target) {
        target.addProtocol("darv", [this](const engine::TileRequest& r) { return handle(r); });
        target.addProtocol("darv-contour", [this](const engine::TileRequest& r) { return contour(r); });
    }
    // Empties the contour generator's elevation cache (settings, connectivity or packs changed).
    void dropCaches();

private:
    std::shared_ptr<const engine::DemTile> demTile(int z, int x, int y, const tiles::AbortFlag& abort);

    packs::PackLibrary& library_;
    tiles::TileSourceChain& chain_;
    std::mutex mutex_;
    // The contour generator keeps 80 elevation tiles; a missing one is kept as none.
    std::list<std::string> order_;
    std::unordered_map<std::string, std::shared_ptr<const engine::DemTile>> dem_;
};

}  // namespace corvane::map::world
