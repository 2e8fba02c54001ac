#pragma once
// Reading PMTiles version 3 archives: the 127-byte header, varint directories, Hilbert tile ids.
// Every length and offset read from the file is checked against the file before it is used.

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane::map::engine::pmtiles {

enum class Compression : std::uint8_t { Unknown = 0, None = 1, Gzip = 2, Brotli = 3, Zstd = 4 };
enum class TileType : std::uint8_t { Unknown = 0, Mvt = 1, Png = 2, Jpeg = 3, Webp = 4, Avif = 5 };

constexpr std::size_t kHeaderSize = 127;
// Levels of leaf directories below the root followed for one tile. The format's own writers use
// one level (two for the planet); a deeper chain is a loop or a hostile file.
constexpr int kMaxLeafDepth = 4;

struct Header {
    std::uint64_t rootOffset = 0, rootLength = 0;
    std::uint64_t metadataOffset = 0, metadataLength = 0;
    std::uint64_t leafOffset = 0, leafLength = 0;
    std::uint64_t dataOffset = 0, dataLength = 0;
    std::uint64_t addressedTiles = 0, tileEntries = 0, tileContents = 0;
    bool clustered = false;
    Compression internalCompression = Compression::Unknown;
    Compression tileCompression = Compression::Unknown;
    TileType tileType = TileType::Unknown;
    int minZoom = 0, maxZoom = 0;
    double minLon = -180, minLat = -85, maxLon = 180, maxLat = 85;  // degrees
    int centreZoom = 0;
    double centreLon = 0, centreLat = 0;
};

struct Entry {
    std::uint64_t tileId = 0;
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    std::uint32_t runLength = 0;  // 0: the entry points to a leaf directory
};

// Tile id of z/x/y: the tiles of every lower zoom, then the position along the Hilbert curve.
std::uint64_t tileId(int z, std::uint32_t x, std::uint32_t y);
// Inverse of tileId; false for ids beyond zoom 31.
bool tileZxy(std::uint64_t id, int& z, std::uint32_t& x, std::uint32_t& y);

// The header from the first 127 bytes; error texts are the user's sentences.
std::optional<Header> parseHeader(std::string_view bytes, std::string* error);
// A decompressed directory. The entry count is checked against the bytes present.
bool parseDirectory(std::string_view bytes, std::vector<Entry>& out, std::string* error);
// The entry that holds tileId (a tile run or a leaf pointer), or nullptr.
const Entry* findEntry(const std::vector<Entry>& entries, std::uint64_t tileId);

// Reads byte ranges of an archive; answers nothing when the range is not in the file.
using RangeReader = std::function<std::optional<std::string>(std::uint64_t offset, std::uint64_t length)>;

class Archive {
public:
    // Opens a file on disk; nothing with `error` set when it is not a readable archive.
    static std::shared_ptr<Archive> openFile(const std::string& path, std::string* error);
    static std::shared_ptr<Archive> open(RangeReader reader, std::uint64_t size, std::string* error);

    const Header& header() const { return header_; }
    // Metadata JSON text (decompressed), empty when absent or unreadable.
    const std::string& metadata() const { return metadata_; }

    enum class Status { Found, Missing, Error };
    // The stored bytes of a tile (still in the tile compression). Thread-safe.
    Status tile(int z, std::uint32_t x, std::uint32_t y, std::string& bytes, std::string* error) const;

private:
    bool load(std::string* error);
    std::optional<std::string> readDirectoryBytes(std::uint64_t offset, std::uint64_t length, std::string* error) const;
    std::shared_ptr<const std::vector<Entry>> leaf(std::uint64_t offset, std::uint64_t length, std::string* error) const;

    RangeReader read_;
    std::uint64_t size_ = 0;
    Header header_;
    std::string metadata_;
    std::vector<Entry> root_;
    // A few recently used leaf directories, keyed by their offset in the leaf section.
    mutable std::mutex leafMutex_;
    mutable std::list<std::uint64_t> leafOrder_;
    mutable std::unordered_map<std::uint64_t, std::shared_ptr<const std::vector<Entry>>> leaves_;
};

}  // namespace corvane::map::engine::pmtiles
