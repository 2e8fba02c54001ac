#pragma once
// Test fixtures for the map engine, made here rather than downloaded: a PMTiles writer written
// independently of the engine's reader, vector tiles of an invented town, and Terrarium
// elevation tiles of invented hills.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace corvane::map::testing {

struct ArchiveTile {
    int z = 0, x = 0, y = 0;
    std::string bytes;
};

struct ArchiveOptions {
    std::uint8_t tileType = 1;         // 1 vector, 2 png
    std::uint8_t tileCompression = 2;  // 1 none, 2 gzip (the bytes are stored as given)
    std::string metadata = "{}";
    std::size_t leafSize = 0;  // >0: put the entries in leaf directories of this size
    double bounds[4] = {-180, -85, 180, 85};
};

// A PMTiles v3 archive: header, gzipped root (and leaves), gzipped metadata, tile data with
// identical contents stored once.
std::string writeArchive(std::vector<ArchiveTile> tiles, const ArchiveOptions& options);
std::uint64_t hilbertTileId(int z, std::uint32_t x, std::uint32_t y);
std::string gzipBytes(const std::string& raw);

// The invented town: about 9 km across around kDemoCentre, with water, woods, roads, buildings,
// places and hills.
constexpr double kDemoLon = 0.5, kDemoLat = 47.0;
double demoHeight(double lon, double lat);  // metres
// Vector tile z/x/y of the town (OpenMapTiles-like layer names), raw (not gzipped).
std::string demoVectorTile(int z, int x, int y);
// Tiles covering the town at zoom z.
std::vector<std::array<int, 3>> demoTiles(int z);
// A Terrarium PNG of demoHeight for tile z/x/y, `size` pixels per side.
std::string demoTerrariumPng(int z, int x, int y, int size);

// Writes the whole fixture set into `dir`: demo.pmtiles (vector, zooms 0-14), dem.pmtiles
// (Terrarium, zooms 0-12), folder/{z}/{x}/{y}.pbf (zooms 10-14), a raster folder, a sprite.
// Deterministic: the same bytes every run.
void writeDemoFixtures(const std::string& dir);

}  // namespace corvane::map::testing
