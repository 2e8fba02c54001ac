/*
 * Turns a tile address z/x/y into the stored bytes of that tile. Opening an archive reads the
 * header first, because it says where the root directory lies and how directories are compressed,
 * then the root directory and, if possible, the metadata. A lookup converts the address to one
 * number along a Hilbert curve and searches the root for it; the entry found is either tile data
 * or a pointer to a leaf directory, which is searched in the same way. Decoded leaves are shared
 * between callers through a cache guarded by a mutex, while header and root stay unchanged after
 * loading.
 */
#include "map/engine/pmtiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "map/engine/gzip.h"

namespace corvane::map::engine::pmtiles {

namespace {

// Bytes of one directory as stored (compressed); larger ones are refused: real ones stay well
// below a megabyte, and the planet's root directory is a few hundred KB.
constexpr std::uint64_t kMaxDirectoryBytes = 32u << 20;
// Bytes of the metadata JSON as stored: real metadata is a few KB (layer lists, attribution).
constexpr std::uint64_t kMaxMetadataBytes = 16u << 20;
// Bytes of one tile as stored: a vector tile above 500 KB is already too slow to draw; raster
// and elevation tiles are smaller still. The cap stops one entry from asking for gigabytes.
constexpr std::uint64_t kMaxTileBytes = 32u << 20;
// Leaf directories kept decoded: enough for the tiles on a large screen at two zooms.
constexpr std::size_t kLeafCacheSize = 64;

// Builds the value from the highest byte down, so the result does not depend on the byte order of
// the machine. Eight readable bytes at p are the caller's duty; parseHeader checks the length
// before it calls.
std::uint64_t le64(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
std::int32_t le32s(const unsigned char* p) {
    // The top byte is widened to unsigned before the shift, since a byte of 128 or more shifted by
    // 24 would not fit a signed int.
    std::uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    return static_cast<std::int32_t>(v);
}

// Seven bits per byte, lowest group first, with the high bit set while more bytes follow: 0xAC
// 0x02 gives 0x2C + (2 << 7) = 300. It moves p forward, so consecutive calls read consecutive
// numbers.
bool readVarint(const unsigned char*& p, const unsigned char* end, std::uint64_t& out) {
    out = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (p >= end) return false;
        unsigned char b = *p++;
        out |= static_cast<std::uint64_t>(b & 0x7f) << shift;
        if (!(b & 0x80)) return true;
    }
    // Ten bytes, shifts 0 to 63, already cover 64 bits; a tenth byte that still announces another
    // one is malformed.
    return false;
}

// Turns the coordinates into the orientation of the quadrant just passed, so that the curve stays
// continuous from one quadrant to the next. Quadrants with ry = 1 keep their orientation. tileId
// and tileZxy share this step.
void rotate(std::uint64_t n, std::uint64_t& x, std::uint64_t& y, std::uint64_t rx, std::uint64_t ry) {
    if (ry == 0) {
        if (rx == 1) {
            x = n - 1 - x;
            y = n - 1 - y;
        }
        std::swap(x, y);
    }
}

}  // namespace

std::uint64_t tileId(int z, std::uint32_t x32, std::uint32_t y32) {
    // Zooms below z hold 1 + 4 + 16 + ... = (4^z - 1) / 3 tiles, so zoom 2 starts at id 5. z must
    // be 0 to 31, or the shift leaves the 64 bits; tile() checks this first.
    std::uint64_t base = ((std::uint64_t{1} << (2 * z)) - 1) / 3;  // tiles of zooms below z
    std::uint64_t n = std::uint64_t{1} << z;
    std::uint64_t x = x32, y = y32, d = 0;
    for (std::uint64_t s = n / 2; s > 0; s /= 2) {
        std::uint64_t rx = (x & s) ? 1 : 0;
        std::uint64_t ry = (y & s) ? 1 : 0;
        // Each step skips the s * s tiles of the quadrants that come earlier on the curve. The
        // order is (0,0), (0,1), (1,1), (1,0), so tile 1/1/0 gets 3 and, with base 1, the id 4.
        d += s * s * ((3 * rx) ^ ry);
        // Reflecting in the full n flips the higher bits as well, which does no harm because later
        // steps test lower bits only.
        rotate(n, x, y, rx, ry);
    }
    return base + d;
}

// Subtracts whole zooms until the id falls inside one, then rebuilds x and y from the smallest
// quadrant up. Id 4 passes zoom 0, leaves t = 3 at zoom 1 and gives x = 1, y = 0. On failure x32
// and y32 are left untouched.
bool tileZxy(std::uint64_t id, int& z, std::uint32_t& x32, std::uint32_t& y32) {
    std::uint64_t base = 0;
    for (z = 0; z < 32; ++z) {
        std::uint64_t count = std::uint64_t{1} << (2 * z);
        if (id < base + count) break;
        base += count;
    }
    if (z >= 32) return false;
    std::uint64_t n = std::uint64_t{1} << z, t = id - base, x = 0, y = 0;
    for (std::uint64_t s = 1; s < n; s *= 2) {
        std::uint64_t rx = 1 & (t / 2);
        std::uint64_t ry = 1 & (t ^ rx);
        rotate(s, x, y, rx, ry);
        x += s * rx;
        y += s * ry;
        t /= 4;
    }
    x32 = static_cast<std::uint32_t>(x);
    y32 = static_cast<std::uint32_t>(y);
    return true;
}

// The checks run from signature to version to length, so a foreign or newer file gets its own
// message rather than being called cut short. The last field ends at byte 127, which is
// kHeaderSize.
std::optional<Header> parseHeader(std::string_view bytes, std::string* error) {
    if (bytes.size() < 7 || bytes.substr(0, 7) != "PMTiles") {
        if (error) *error = "This is not a PMTiles file.";
        return std::nullopt;
    }
    if (bytes.size() < 8 || static_cast<unsigned char>(bytes[7]) != 3) {
        if (error)
            *error = "PMTiles version " + std::to_string(bytes.size() < 8 ? 0 : static_cast<unsigned char>(bytes[7])) +
                     " is not supported.";
        return std::nullopt;
    }
    if (bytes.size() < kHeaderSize) {
        if (error) *error = "The PMTiles header is cut short.";
        return std::nullopt;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    Header h;
    h.rootOffset = le64(p + 8);
    h.rootLength = le64(p + 16);
    h.metadataOffset = le64(p + 24);
    h.metadataLength = le64(p + 32);
    h.leafOffset = le64(p + 40);
    h.leafLength = le64(p + 48);
    h.dataOffset = le64(p + 56);
    h.dataLength = le64(p + 64);
    h.addressedTiles = le64(p + 72);
    h.tileEntries = le64(p + 80);
    h.tileContents = le64(p + 88);
    h.clustered = p[96] == 1;
    // The bytes are cast unchecked and may hold values with no enumerator. load() rejects the
    // internal compressions it cannot handle; the tile compression and type are passed on as
    // stored.
    h.internalCompression = static_cast<Compression>(p[97]);
    h.tileCompression = static_cast<Compression>(p[98]);
    h.tileType = static_cast<TileType>(p[99]);
    h.minZoom = p[100];
    h.maxZoom = p[101];
    // Coordinates are stored as whole ten-millionths of a degree: 105000000 means 10.5.
    h.minLon = le32s(p + 102) / 1e7;
    h.minLat = le32s(p + 106) / 1e7;
    h.maxLon = le32s(p + 110) / 1e7;
    h.maxLat = le32s(p + 114) / 1e7;
    h.centreZoom = p[118];
    h.centreLon = le32s(p + 119) / 1e7;
    h.centreLat = le32s(p + 123) / 1e7;
    return h;
}

// The directory is stored by column: all ids, then all run lengths, all lengths and all offsets,
// hence four passes in this order over one cursor. A failure in a pass empties `out`, so no
// half-filled directory is left behind.
bool parseDirectory(std::string_view bytes, std::vector<Entry>& out, std::string* error) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    auto cut = [&] {
        if (error) *error = "The PMTiles directory is cut short.";
        out.clear();
        return false;
    };
    std::uint64_t count = 0;
    if (!readVarint(p, end, count)) return cut();
    // Each entry takes at least four varint bytes; a larger count is a lie about the data.
    if (count > bytes.size() / 4 + 1) return cut();
    out.assign(count, Entry{});
    std::uint64_t last = 0, v = 0;
    for (auto& e : out) {
        if (!readVarint(p, end, v)) return cut();
        // Ids are stored as differences from the previous one: 5, 2, 10 become 5, 7, 17.
        last += v;
        e.tileId = last;
    }
    for (auto& e : out) {
        if (!readVarint(p, end, v) || v > 0xffffffffu) return cut();
        e.runLength = static_cast<std::uint32_t>(v);
    }
    for (auto& e : out) {
        if (!readVarint(p, end, v) || v > 0xffffffffu) return cut();
        e.length = static_cast<std::uint32_t>(v);
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (!readVarint(p, end, v)) return cut();
        // Zero means "directly after the previous entry", and other values are the offset plus
        // one. After an entry at 0 with length 100, both 0 and 101 give offset 100. The lengths
        // must therefore be read before this pass.
        if (v == 0 && i > 0) out[i].offset = out[i - 1].offset + out[i - 1].length;
        else out[i].offset = v == 0 ? 0 : v - 1;
    }
    return true;
}

// Takes the last entry whose id is not above the wanted one, which requires ascending ids. An
// entry with id 10 and run length 3 answers for 10, 11 and 12; 13 falls in a gap and gives
// nullptr. The result points into `entries` and lives no longer than it.
const Entry* findEntry(const std::vector<Entry>& entries, std::uint64_t id) {
    auto it = std::upper_bound(entries.begin(), entries.end(), id, [](std::uint64_t v, const Entry& e) { return v < e.tileId; });
    if (it == entries.begin()) return nullptr;
    const Entry& e = *(it - 1);
    if (e.runLength == 0) return &e;  // a leaf: the caller searches inside it
    if (id - e.tileId < e.runLength) return &e;
    return nullptr;
}

std::shared_ptr<Archive> Archive::openFile(const std::string& path, std::string* error) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        if (error) *error = "Could not open " + path + ".";
        return nullptr;
    }
    off_t size = ::lseek(fd, 0, SEEK_END);
    // The reader below owns the descriptor through this handle. A std::function must be copyable,
    // so the copies share it and the last one closes the file.
    auto handle = std::shared_ptr<int>(new int(fd), [](int* f) {
        ::close(*f);
        delete f;
    });
    RangeReader reader = [handle](std::uint64_t offset, std::uint64_t length) -> std::optional<std::string> {
        std::string buf(length, '\0');
        std::uint64_t done = 0;
        while (done < length) {
            // pread leaves the file position alone, so threads can share the descriptor. It may
            // return fewer bytes than asked for, hence the loop; end of file or an error gives up
            // the whole range.
            ssize_t n = ::pread(*handle, buf.data() + done, length - done, static_cast<off_t>(offset + done));
            if (n <= 0) return std::nullopt;
            done += static_cast<std::uint64_t>(n);
        }
        return buf;
    };
    return open(std::move(reader), size < 0 ? 0 : static_cast<std::uint64_t>(size), error);
}

std::shared_ptr<Archive> Archive::open(RangeReader reader, std::uint64_t size, std::string* error) {
    auto a = std::shared_ptr<Archive>(new Archive());
    a->read_ = std::move(reader);
    a->size_ = size;
    if (!a->load(error)) return nullptr;
    return a;
}

std::optional<std::string> Archive::readDirectoryBytes(std::uint64_t offset, std::uint64_t length, std::string* error) const {
    // Comparing the length with size_ - offset avoids a sum that could wrap, and the test of
    // offset before it keeps that subtraction from going below zero.
    if (length > kMaxDirectoryBytes || offset > size_ || length > size_ - offset) {
        if (error) *error = "The PMTiles directory is cut short.";
        return std::nullopt;
    }
    auto raw = read_(offset, length);
    if (!raw) {
        if (error) *error = "The PMTiles directory is cut short.";
        return std::nullopt;
    }
    switch (header_.internalCompression) {
        case Compression::Gzip: return inflate(*raw, error);
        case Compression::None:
        case Compression::Unknown: return raw;
        default:
            if (error) *error = "This PMTiles file uses a compression Corvane cannot read.";
            return std::nullopt;
    }
}

bool Archive::load(std::string* error) {
    auto head = read_(0, std::min<std::uint64_t>(kHeaderSize, size_));
    // A failed read is treated as an empty header, so parseHeader supplies the error text.
    if (!head) head = std::string();
    auto h = parseHeader(*head, error);
    if (!h) return false;
    header_ = *h;
    if (header_.internalCompression != Compression::None && header_.internalCompression != Compression::Gzip &&
        header_.internalCompression != Compression::Unknown) {
        if (error) *error = "This PMTiles file uses a compression Corvane cannot read.";
        return false;
    }
    auto root = readDirectoryBytes(header_.rootOffset, header_.rootLength, error);
    if (!root || !parseDirectory(*root, root_, error)) return false;
    if (header_.metadataLength > 0 && header_.metadataLength <= kMaxMetadataBytes && header_.metadataOffset <= size_ &&
        header_.metadataLength <= size_ - header_.metadataOffset) {
        // Metadata is optional: its errors go into a throwaway string, and the archive opens
        // without it.
        std::string ignored;
        if (auto m = readDirectoryBytes(header_.metadataOffset, header_.metadataLength, &ignored)) metadata_ = std::move(*m);
    }
    return true;
}

std::shared_ptr<const std::vector<Entry>> Archive::leaf(std::uint64_t offset, std::uint64_t length, std::string* error) const {
    {
        // The lock covers the lookup but not the reading and decoding below, so a slow read does
        // not hold up threads whose leaf is cached.
        std::lock_guard lock(leafMutex_);
        auto it = leaves_.find(offset);
        if (it != leaves_.end()) {
            leafOrder_.remove(offset);
            leafOrder_.push_front(offset);
            return it->second;
        }
    }
    if (offset > header_.leafLength || length > header_.leafLength - offset) {
        if (error) *error = "The PMTiles directory is cut short.";
        return nullptr;
    }
    auto bytes = readDirectoryBytes(header_.leafOffset + offset, length, error);
    if (!bytes) return nullptr;
    auto entries = std::make_shared<std::vector<Entry>>();
    if (!parseDirectory(*bytes, *entries, error)) return nullptr;
    std::lock_guard lock(leafMutex_);
    leaves_[offset] = entries;
    leafOrder_.push_front(offset);
    // The back of the list is the leaf unused for longest. A caller still searching an evicted
    // leaf keeps it alive through its shared_ptr.
    while (leafOrder_.size() > kLeafCacheSize) {
        leaves_.erase(leafOrder_.back());
        leafOrder_.pop_back();
    }
    return entries;
}

Archive::Status Archive::tile(int z, std::uint32_t x, std::uint32_t y, std::string& bytes, std::string* error) const {
    // An address outside the grid of its zoom counts as Missing, not as an error. The bound on z
    // also keeps the shifts here and in tileId valid.
    if (z < 0 || z > 31 || x >= (std::uint64_t{1} << z) || y >= (std::uint64_t{1} << z)) return Status::Missing;
    std::uint64_t id = tileId(z, x, y);
    const std::vector<Entry>* dir = &root_;
    // Keeps the current leaf alive while `dir` and `e` point into it, even if the cache drops it
    // meanwhile.
    std::shared_ptr<const std::vector<Entry>> hold;
    for (int depth = 0; depth <= kMaxLeafDepth; ++depth) {
        const Entry* e = findEntry(*dir, id);
        if (!e) return Status::Missing;
        if (e->runLength > 0) {
            // Entry offsets count from the start of the data section, so the range is checked
            // against that section and then against the file.
            if (e->length > kMaxTileBytes || e->offset > header_.dataLength || e->length > header_.dataLength - e->offset ||
                header_.dataOffset + e->offset + e->length > size_) {
                if (error) *error = "The PMTiles tile lies outside the file.";
                return Status::Error;
            }
            auto data = read_(header_.dataOffset + e->offset, e->length);
            if (!data) {
                if (error) *error = "The PMTiles tile could not be read.";
                return Status::Error;
            }
            bytes = std::move(*data);
            return Status::Found;
        }
        // Depth 0 is the root, so at most four leaves are followed; a pointer found in the fourth
        // ends the search with an error.
        if (depth == kMaxLeafDepth) break;
        hold = leaf(e->offset, e->length, error);
        if (!hold) return Status::Error;
        dir = hold.get();
    }
    if (error) *error = "The PMTiles directory is nested too deeply.";
    return Status::Error;
}

}  // namespace corvane::map::engine::pmtiles
