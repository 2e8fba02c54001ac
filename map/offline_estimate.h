#pragma once
// The arithmetic of offline areas: which tiles cover a piece of ground, how much a download of
// it costs, how many presses it takes, the framing panel's rules, and the texts for sizes.

#include <array>
#include <cstdint>
#include <string>

#include "core/geo.h"

namespace corvane::map::offline {

// Per press of "Download".
constexpr int kRequestLimit = 3000;
constexpr std::int64_t kByteLimit = 52428800;  // 50 MiB
constexpr int kParallel = 4;
// Reserved for each request in flight, so a large tile cannot overshoot the byte limit.
constexpr std::int64_t kRequestReserve = 1500000;
// Above this many tiles the area is refused.
constexpr std::int64_t kMaxAreaTiles = 60000;
constexpr std::int64_t kDemTileBytes = 70000;

// Estimated bytes of one basemap tile at zoom z.
std::int64_t basemapTileBytes(int z);

struct TileRange {
    int z = 0;
    std::uint32_t minX = 0, maxX = 0, minY = 0, maxY = 0;  // inclusive
    std::int64_t count() const { return (std::int64_t(maxX) - minX + 1) * (std::int64_t(maxY) - minY + 1); }
};
// The tiles covering bounds at zoom z: an east or south edge exactly on a tile border does not
// take the next tile, and there is always at least one tile.
TileRange tileRange(const geo::Bounds& bounds, int z);

struct Estimate {
    std::int64_t basemapTiles = 0, basemapBytes = 0;
    std::int64_t demTiles = 0, demBytes = 0;
    std::int64_t tiles() const { return basemapTiles + demTiles; }
    std::int64_t bytes() const { return basemapBytes + demBytes; }
    bool tooLarge() const { return tiles() > kMaxAreaTiles; }
};
// demMaxZoom -1 means no elevation tiles.
Estimate estimate(const geo::Bounds& bounds, int basemapMaxZoom, int demMaxZoom);
// Presses of "Download" needed for this many tiles and estimated bytes (0 with no tiles).
int downloadsNeeded(std::int64_t tiles, std::int64_t bytes);

// The framing panel's box in fractions of the view [left, top, right, bottom].
using Frame = std::array<double, 4>;
Frame defaultFrame(double viewWidth);
// Moves one corner (0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left) to (x, y) in
// fractions, keeping every edge inside its allowed range.
Frame moveCorner(const Frame& frame, int corner, double x, double y);

// "0 KB", "12 KB", "3.4 MB", "56 MB", "1.2 GB": decimal units.
std::string sizeText(std::int64_t bytes);
// 12345 -> "12,345".
std::string countText(std::int64_t n);

}  // namespace corvane::map::offline
