/*
 * Reads a PMTiles archive's header, directories and metadata into one flat index, and writes new
 * archives from lists of tiles. carriedTiles links the two by turning an index into writer tiles
 * that point back at byte ranges of the source file. writeArchive settles the whole layout from
 * tile keys and lengths before it touches tile data, because the header and directories come first
 * in the output. It then copies each distinct content once, in the order its offsets were
 * assigned, so those two orders must stay the same.
 */
#include "map/pmtiles_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <unordered_map>

#include "core/json_parse.h"
#include "core/json_write.h"
#include "map/engine/gzip.h"

namespace corvane::map::packs {

namespace {

constexpr std::uint64_t kMaxDirectoryBytes = 64u << 20;
constexpr std::uint64_t kMaxMetadataBytes = 16u << 20;

// Seven bits per byte, lowest first, with the top bit set while more follow: 300 becomes 0xAC
// 0x02.
void varint(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out += static_cast<char>((v & 0x7f) | 0x80);
        v >>= 7;
    }
    out += static_cast<char>(v);
}

// Lowest byte first whatever the host's byte order, as the header's integers need.
void le(std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// Ten-millionths of a degree; 180 gives 1,800,000,000, which still fits 32 signed bits.
std::int32_t e7(double degrees) { return static_cast<std::int32_t>(std::lround(degrees * 1e7)); }

// Encodes entries [from, to) column by column: the count, id differences, run lengths, lengths,
// then offsets. The differences start again from 0 on each call, so a leaf can be decoded without
// its neighbours. Ids must ascend, since the subtraction is unsigned.
std::string serialise(const std::vector<pm::Entry>& entries, std::size_t from, std::size_t to) {
    std::string out;
    varint(out, to - from);
    std::uint64_t last = 0;
    for (std::size_t i = from; i < to; ++i) {
        varint(out, entries[i].tileId - last);
        last = entries[i].tileId;
    }
    for (std::size_t i = from; i < to; ++i) varint(out, entries[i].runLength);
    for (std::size_t i = from; i < to; ++i) varint(out, entries[i].length);
    for (std::size_t i = from; i < to; ++i) {
        // Zero means "starts where the previous entry ends", so real offsets are stored plus one.
        // Entries at 0 (length 100), 100 (length 50) and again 0 are written as 1, 0, 1.
        const bool follows = i > from && entries[i].offset == entries[i - 1].offset + entries[i - 1].length;
        varint(out, follows ? 0 : entries[i].offset + 1);
    }
    return engine::gzip(out);
}

std::string base36(std::uint32_t v) {
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string s;
    // Runs at least once so that 0 gives "0" and not an empty string; 36 gives "10".
    do {
        s.insert(s.begin(), kDigits[v % 36]);
        v /= 36;
    } while (v);
    return s;
}

// Reads into a flat list, following leaves to the depth the format allows.
bool collect(const pm::RangeReader& read, std::uint64_t size, const pm::Header& h, std::uint64_t offset, std::uint64_t length,
             int depth, std::vector<pm::Entry>& out, std::string* error) {
    // Leaf pointers in a damaged file can lead back to themselves; the depth limit is what ends
    // the recursion.
    if (depth > pm::kMaxLeafDepth) {
        if (error) *error = "The PMTiles directory is nested too deeply.";
        return false;
    }
    // Compared by subtraction because offset + length could wrap around; testing offset > size
    // first keeps size - offset from going below zero.
    if (length > kMaxDirectoryBytes || offset > size || length > size - offset) {
        if (error) *error = "The PMTiles directory is cut short.";
        return false;
    }
    auto raw = read(offset, length);
    if (!raw) {
        if (error) *error = "The PMTiles directory is cut short.";
        return false;
    }
    std::optional<std::string> bytes;
    if (h.internalCompression == pm::Compression::Gzip) {
        bytes = engine::inflate(*raw, error, kMaxDirectoryBytes);
        if (!bytes) {
            if (error) *error = "The PMTiles directory is cut short.";
            return false;
        }
    } else {
        // An Unknown compression also comes this way and is parsed as plain bytes.
        bytes = std::move(raw);
    }
    std::vector<pm::Entry> entries;
    if (!pm::parseDirectory(*bytes, entries, error)) return false;
    for (const pm::Entry& e : entries) {
        // A run length of 0 marks a pointer to a leaf, whose offset counts from the start of the
        // leaf section. Other entries address tiles and are kept as they are, with offsets
        // relative to the data section.
        if (e.runLength == 0) {
            if (e.offset > h.leafLength || e.length > h.leafLength - e.offset) {
                if (error) *error = "The PMTiles directory is cut short.";
                return false;
            }
            if (!collect(read, size, h, h.leafOffset + e.offset, e.length, depth + 1, out, error)) return false;
        } else {
            out.push_back(e);
        }
    }
    return true;
}

}  // namespace

// A bad header, directory or tile range fails the whole read, while unusable metadata does not:
// the index then keeps the empty object set at the start.
std::optional<ArchiveIndex> readArchiveIndex(const pm::RangeReader& read, std::uint64_t size, std::string* error) {
    // A file shorter than a header is read as far as it goes, leaving parseHeader to reject it.
    auto head = read(0, std::min<std::uint64_t>(pm::kHeaderSize, size));
    auto h = pm::parseHeader(head ? *head : std::string(), error);
    if (!h) return std::nullopt;
    if (h->internalCompression != pm::Compression::None && h->internalCompression != pm::Compression::Gzip &&
        h->internalCompression != pm::Compression::Unknown) {
        if (error) *error = "This PMTiles file uses a compression Corvane cannot read.";
        return std::nullopt;
    }
    ArchiveIndex index;
    index.header = *h;
    index.metadata = json::Value::object({});
    if (!collect(read, size, *h, h->rootOffset, h->rootLength, 0, index.entries, error)) return std::nullopt;
    // Leaves are appended in the order they are met, which need not be id order in a file from
    // elsewhere. The stable sort keeps entries with equal ids in the order they were read.
    std::stable_sort(index.entries.begin(), index.entries.end(),
                     [](const pm::Entry& a, const pm::Entry& b) { return a.tileId < b.tileId; });
    // Every tile must lie inside the data section, or carrying it over would read past the file.
    for (const pm::Entry& e : index.entries) {
        // The data section's own bounds are tested here too, so an archive without entries is not
        // rejected for them.
        if (e.offset > h->dataLength || e.length > h->dataLength - e.offset || h->dataOffset > size ||
            h->dataLength > size - h->dataOffset) {
            if (error) *error = "The PMTiles tile lies outside the file.";
            return std::nullopt;
        }
    }
    if (h->metadataLength > 0 && h->metadataLength <= kMaxMetadataBytes && h->metadataOffset <= size &&
        h->metadataLength <= size - h->metadataOffset) {
        if (auto raw = read(h->metadataOffset, h->metadataLength)) {
            std::optional<std::string> text =
                h->internalCompression == pm::Compression::Gzip ? engine::inflate(*raw, nullptr, kMaxMetadataBytes) : raw;
            if (text) {
                if (auto v = json::parse(*text); v && v->isObject()) index.metadata = *v;
            }
        }
    }
    return index;
}

std::optional<ArchiveIndex> readArchiveIndex(const std::string& path, std::string* error) {
    // Copies of the reader share this one stream and its read position, and the stream lives as
    // long as the last copy.
    auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
    if (!*file) {
        if (error) *error = "The file could not be read.";
        return std::nullopt;
    }
    file->seekg(0, std::ios::end);
    const auto size = static_cast<std::uint64_t>(file->tellg());
    const pm::RangeReader reader = [file, size](std::uint64_t offset, std::uint64_t length) -> std::optional<std::string> {
        if (offset > size || length > size - offset) return std::nullopt;
        std::string out(length, '\0');
        // A short read leaves the stream failed, and without clearing that state later seeks and
        // reads would fail too.
        file->clear();
        file->seekg(static_cast<std::streamoff>(offset));
        file->read(out.data(), static_cast<std::streamsize>(length));
        if (static_cast<std::uint64_t>(file->gcount()) != length) return std::nullopt;
        return out;
    };
    return readArchiveIndex(reader, size, error);
}

// Both hashes rely on unsigned 32-bit wraparound. Having the size in the key means contents of
// different lengths can never share one.
std::string contentKey(std::string_view raw) {
    std::uint32_t h1 = 2166136261u;
    std::uint32_t h2 = 2538058380u;
    for (const char ch : raw) {
        // Through unsigned char, so bytes from 0x80 up hash alike whether char is signed or not.
        const auto b = static_cast<unsigned char>(ch);
        h1 = (h1 ^ b) * 16777619u;
        h2 = ((h2 + b) * 1540483477u) ^ (h2 >> 13);
    }
    return std::to_string(raw.size()) + ":" + base36(h1) + ":" + base36(h2);
}

std::vector<WriterTile> carriedTiles(const ArchiveIndex& index, int sourceFile) {
    std::vector<WriterTile> out;
    for (const pm::Entry& e : index.entries) {
        // Expands a run into one writer tile per id: an entry at id 10 with run length 3 gives 10,
        // 11 and 12 with the same key. writeArchive can then replace one of them and fold the rest
        // back into runs.
        for (std::uint32_t r = 0; r < e.runLength; ++r) {
            WriterTile t;
            t.id = e.tileId + r;
            t.length = e.length;
            t.key = "@" + std::to_string(e.offset) + ":" + std::to_string(e.length);
            t.sourceFile = sourceFile;
            // Entry offsets count from the data section, but the writer seeks in the whole file,
            // so the section's start is added.
            t.sourceOffset = index.header.dataOffset + e.offset;
            out.push_back(std::move(t));
        }
    }
    return out;
}

bool writeArchive(std::vector<WriterTile> tiles, const WriteOptions& options, const std::vector<std::string>& sourceFiles,
                  const Sink& sink, WriteStats* stats, std::string* error) {
    // One entry per tile id, the last given.
    std::stable_sort(tiles.begin(), tiles.end(), [](const WriterTile& a, const WriterTile& b) { return a.id < b.id; });
    std::vector<WriterTile> unique;
    unique.reserve(tiles.size());
    for (auto& t : tiles) {
        // The stable sort left equal ids in the order given, so overwriting makes a later tile
        // win. Appending tiles to a carried list therefore replaces the old ones.
        if (!unique.empty() && unique.back().id == t.id) unique.back() = std::move(t);
        else unique.push_back(std::move(t));
    }
    tiles.clear();

    // Each distinct content once, in order of first use.
    std::unordered_map<std::string, std::uint64_t> offsets;
    std::vector<std::size_t> contents;  // index into `unique` of each content's first tile
    std::vector<pm::Entry> entries;
    std::uint64_t dataLength = 0;
    for (std::size_t i = 0; i < unique.size(); ++i) {
        const WriterTile& t = unique[i];
        // A key seen before keeps its first offset and adds no data. Keys a, b, a with lengths
        // 100, 50, 100 get offsets 0, 100, 0 and a data length of 150.
        auto [it, fresh] = offsets.try_emplace(t.key, dataLength);
        if (fresh) {
            contents.push_back(i);
            dataLength += t.length;
        }
        const std::uint64_t offset = it->second;
        // Neighbouring ids with the same content become one run: ids 5, 6 and 7 give one entry
        // with run length 3, and id 9 starts another. The length is compared as well because a
        // zero-length content shares its offset with the content after it.
        if (!entries.empty() && entries.back().offset == offset && entries.back().length == t.length &&
            entries.back().tileId + entries.back().runLength == t.id) {
            ++entries.back().runLength;
        } else {
            entries.push_back({t.id, offset, t.length, 1});
        }
    }

    std::string root = serialise(entries, 0, entries.size());
    std::string leaves;
    // A root too large for its limit is split into leaves, and the new root only points at them.
    // Each round rebuilds every leaf with twice as many entries, so the root needs fewer pointers.
    if (root.size() > options.rootLimit) {
        for (std::size_t leafSize = options.firstLeafSize;; leafSize *= 2) {
            std::vector<pm::Entry> rootEntries;
            leaves.clear();
            for (std::size_t from = 0; from < entries.size(); from += leafSize) {
                const std::size_t to = std::min(entries.size(), from + leafSize);
                const std::string leaf = serialise(entries, from, to);
                // The pointer carries the leaf's first tile id and its place within the leaf
                // section; run length 0 tells readers it is not a tile.
                rootEntries.push_back({entries[from].tileId, leaves.size(), static_cast<std::uint32_t>(leaf.size()), 0});
                leaves += leaf;
            }
            root = serialise(rootEntries, 0, rootEntries.size());
            if (root.size() <= options.rootLimit) break;
            // At this size one leaf already holds everything, so doubling again could not make the
            // root smaller.
            if (leafSize > entries.size()) {
                if (error) *error = "The PMTiles root directory cannot fit.";
                return false;
            }
        }
    }
    const std::string metadata = engine::gzip(json::write(options.metadata));

    // The whole Mercator world, kept when there are neither tiles nor given bounds.
    geo::Bounds bounds{-180, -geo::kMercatorMaxLatitude, 180, geo::kMercatorMaxLatitude};
    int minZoom = 0, maxZoom = 0;
    if (!unique.empty()) {
        std::uint32_t x = 0, y = 0;
        // Tile ids rise with zoom, so the first and last of the sorted tiles give the lowest and
        // highest zoom.
        pm::tileZxy(unique.front().id, minZoom, x, y);
        pm::tileZxy(unique.back().id, maxZoom, x, y);
    }
    if (options.bounds) {
        bounds = *options.bounds;
    } else if (!unique.empty()) {
        // Starts inside out so that the first tile sets all four edges. Only tiles of the highest
        // zoom count, as a single low-zoom tile would stretch the bounds far beyond the detailed
        // area.
        double w = 180, s = 90, e = -180, n = -90;
        const double count = std::ldexp(1.0, maxZoom);
        for (const WriterTile& t : unique) {
            int z = 0;
            std::uint32_t x = 0, y = 0;
            pm::tileZxy(t.id, z, x, y);
            if (z != maxZoom) continue;
            // Latitude of a row's upper edge: row 0 is the northern Mercator limit and row count /
            // 2 the equator. Rows grow southward, so a tile's south edge is the upper edge of row
            // y + 1.
            const auto lat = [&](double row) { return std::atan(std::sinh(M_PI * (1 - 2 * row / count))) * 180 / M_PI; };
            w = std::min(w, x / count * 360 - 180);
            e = std::max(e, (x + 1) / count * 360 - 180);
            n = std::max(n, lat(y));
            s = std::min(s, lat(y + 1.0));
        }
        bounds = {w, s, e, n};
    }
    // Halves round up: zooms 0 and 5 give 3.
    const int centreZoom = std::clamp(static_cast<int>(std::floor((minZoom + maxZoom) / 2.0 + 0.5)), minZoom, maxZoom);

    // Sections follow one another without gaps in the order they are sunk below; changing one
    // order without the other would make these offsets wrong.
    const std::uint64_t rootOffset = pm::kHeaderSize;
    const std::uint64_t metadataOffset = rootOffset + root.size();
    const std::uint64_t leafOffset = metadataOffset + metadata.size();
    const std::uint64_t dataOffset = leafOffset + leaves.size();
    // Fields have no names or tags, so order and width are the format. They must add up to
    // pm::kHeaderSize, where the root directory is said to begin.
    std::string header = "PMTiles";
    header += static_cast<char>(3);
    le(header, rootOffset, 8);
    le(header, root.size(), 8);
    le(header, metadataOffset, 8);
    le(header, metadata.size(), 8);
    le(header, leafOffset, 8);
    le(header, leaves.size(), 8);
    le(header, dataOffset, 8);
    le(header, dataLength, 8);
    le(header, unique.size(), 8);
    le(header, entries.size(), 8);
    le(header, contents.size(), 8);
    header += static_cast<char>(1);  // clustered
    header += static_cast<char>(pm::Compression::Gzip);
    header += static_cast<char>(options.tileCompression);
    header += static_cast<char>(options.tileType);
    header += static_cast<char>(minZoom);
    header += static_cast<char>(maxZoom);
    // West, south, east, north; negative values are written as two's complement.
    for (double d : bounds) le(header, static_cast<std::uint32_t>(e7(d)), 4);
    header += static_cast<char>(centreZoom);
    le(header, static_cast<std::uint32_t>(e7((bounds[0] + bounds[2]) / 2)), 4);
    le(header, static_cast<std::uint32_t>(e7((bounds[1] + bounds[3]) / 2)), 4);

    // A sink that returns false stops the write. Whatever it took before a failure, here or
    // further down, is an incomplete archive for the caller to discard.
    if (!sink(header) || !sink(root) || !sink(metadata) || !sink(leaves)) {
        if (error) *error = "Could not write the map file.";
        return false;
    }
    std::vector<std::unique_ptr<std::ifstream>> files;
    // Kept in the order of sourceFiles so that WriterTile::sourceFile can index it. A file that
    // will not open matters only once a tile needs it.
    for (const std::string& path : sourceFiles) files.push_back(std::make_unique<std::ifstream>(path, std::ios::binary));
    std::string buffer;
    for (const std::size_t i : contents) {
        const WriterTile& t = unique[i];
        if (t.bytes) {
            // Offsets were laid out from t.length, so a different size would shift every content
            // after this one.
            if (t.bytes->size() != t.length) {
                if (error) *error = "Could not write the map file.";
                return false;
            }
            if (!sink(*t.bytes)) {
                if (error) *error = "Could not write the map file.";
                return false;
            }
            continue;
        }
        if (t.sourceFile < 0 || t.sourceFile >= static_cast<int>(files.size()) || !*files[t.sourceFile]) {
            if (error) *error = "The map file could not be read.";
            return false;
        }
        std::ifstream& in = *files[t.sourceFile];
        buffer.resize(t.length);
        // Clears what an earlier read may have left, so the seek can work.
        in.clear();
        in.seekg(static_cast<std::streamoff>(t.sourceOffset));
        in.read(buffer.data(), static_cast<std::streamsize>(t.length));
        if (static_cast<std::uint64_t>(in.gcount()) != t.length) {
            if (error) *error = "The map file could not be read.";
            return false;
        }
        if (!sink(buffer)) {
            if (error) *error = "Could not write the map file.";
            return false;
        }
    }
    if (stats) *stats = {unique.size(), entries.size(), contents.size(), dataOffset + dataLength};
    return true;
}

// No source files are passed on, so each distinct content must bring its own bytes; one that
// relies on a source file fails the build.
std::optional<std::string> buildArchive(std::vector<WriterTile> tiles, const WriteOptions& options, std::string* error) {
    std::string out;
    const Sink sink = [&](std::string_view bytes) {
        out.append(bytes);
        return true;
    };
    if (!writeArchive(std::move(tiles), options, {}, sink, nullptr, error)) return std::nullopt;
    return out;
}

}  // namespace corvane::map::packs
