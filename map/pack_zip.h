#pragma once
// The zip files offline packs travel in: an exported pack is one stored (uncompressed) zip, and
// an imported zip is read entry by entry straight into its destination. Zips come from outside:
// recorded sizes are never trusted for allocation, every entry must end exactly at its recorded
// size with a matching CRC, and the entry count is checked before any entry is read.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::map::packs {

// Entries in a zip: an exported pack holds at most four (manifest, basemap, elevation, places),
// so more than a thousand is not a pack; refused before reading any record.
constexpr std::uint32_t kMaxZipEntries = 1000;

struct ZipEntry {
    std::string name;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0, size = 0;
    std::uint64_t localOffset = 0;
};

using ChunkSink = std::function<bool(std::string_view)>;

class ZipReader {
public:
    // Reads the directory; nothing with `error` set when the file is not a zip we can read.
    static std::optional<ZipReader> open(const std::string& path, std::string* error);
    const std::vector<ZipEntry>& entries() const { return entries_; }
    // The entry named `name` at the top or at the end of any path ("x/manifest.json").
    const ZipEntry* find(std::string_view name) const;
    // Streams an entry's data to the sink. `maxBytes` caps what the caller will take.
    bool read(const ZipEntry& entry, const ChunkSink& sink, std::uint64_t maxBytes, std::string* error) const;
    // Small entries into memory (manifests, place files).
    std::optional<std::string> readAll(const ZipEntry& entry, std::uint64_t maxBytes, std::string* error) const;

private:
    std::string path_;
    std::uint64_t size_ = 0;
    std::vector<ZipEntry> entries_;
};

// Writes a stored zip entry by entry: version 20, UTF-8 names, the fixed date 1 January 2026.
class ZipWriter {
public:
    explicit ZipWriter(ChunkSink sink) : sink_(std::move(sink)) {}
    // The file's bytes as one entry; its CRC is computed first in 4 MiB slices.
    bool addFile(const std::string& name, const std::string& path, std::string* error);
    bool addBytes(const std::string& name, std::string_view bytes, std::string* error);
    // The central directory and the end record.
    bool finish(std::string* error);

private:
    bool addEntry(const std::string& name, std::uint64_t size, std::uint32_t crc, const std::function<bool()>& writeData,
                  std::string* error);
    ChunkSink sink_;
    std::uint64_t offset_ = 0;
    std::string directory_;
    std::uint32_t count_ = 0;
    bool put(std::string_view bytes);
};

std::uint32_t crc32Of(std::string_view bytes, std::uint32_t crc = 0);

}  // namespace corvane::map::packs
