#pragma once
// Writing PMTiles version 3 archives for offline packs, and reading an archive's whole index (for
// import, export and merging). Tile data is streamed: an archive of any size is written and
// merged with memory that grows with the number of tiles, never with their bytes.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/geo.h"
#include "core/json.h"
#include "map/engine/pmtiles.h"

namespace corvane::map::packs {

namespace pm = engine::pmtiles;

// The whole directory of an archive, leaves followed, as a flat list sorted by tile id.
struct ArchiveIndex {
    pm::Header header;
    json::Value metadata;  // an object; anything else in the file reads as {}
    std::vector<pm::Entry> entries;
};
std::optional<ArchiveIndex> readArchiveIndex(const pm::RangeReader& read, std::uint64_t size, std::string* error);
std::optional<ArchiveIndex> readArchiveIndex(const std::string& path, std::string* error);

struct WriterTile {
    std::uint64_t id = 0;
    std::uint32_t length = 0;
    // Tiles with the same key have the same bytes and are stored once.
    std::string key;
    // The stored bytes: given, or `length` bytes at `sourceOffset` of source file `sourceFile`.
    std::shared_ptr<const std::string> bytes;
    int sourceFile = -1;
    std::uint64_t sourceOffset = 0;
};

struct WriteOptions {
    pm::TileType tileType = pm::TileType::Mvt;
    pm::Compression tileCompression = pm::Compression::Gzip;
    std::optional<geo::Bounds> bounds;
    json::Value metadata = json::Value::object({});
    // Entries per leaf to try first; doubled until the root fits. Tests make it small.
    std::size_t firstLeafSize = 4096;
    std::size_t rootLimit = 16384 - pm::kHeaderSize;
};

struct WriteStats {
    std::uint64_t addressedTiles = 0, tileEntries = 0, tileContents = 0, bytes = 0;
};

using Sink = std::function<bool(std::string_view)>;
// Writes the archive to `sink`. sourceFiles are the paths WriterTile::sourceFile points into.
bool writeArchive(std::vector<WriterTile> tiles, const WriteOptions& options, const std::vector<std::string>& sourceFiles,
                  const Sink& sink, WriteStats* stats, std::string* error);
// The same into memory, for small archives and tests.
std::optional<std::string> buildArchive(std::vector<WriterTile> tiles, const WriteOptions& options, std::string* error);

// "{length}:{h1}:{h2}" of raw tile bytes (two 32-bit hashes in base 36).
std::string contentKey(std::string_view raw);
// Tiles of an existing archive as writer tiles keyed by their old place ("@{offset}:{length}").
std::vector<WriterTile> carriedTiles(const ArchiveIndex& index, int sourceFile);

}  // namespace corvane::map::packs
