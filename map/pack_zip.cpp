/*
 * Reads zip archives from disk and writes uncompressed ones to a sink. On the way in,
 * ZipReader::open finds the end record at the tail, loads the central directory it points to and
 * keeps the file entries; read then reopens the path and streams one entry, checking its size and
 * CRC. On the way out, ZipWriter sends its bytes through put, which keeps the running offset_,
 * while addEntry gathers the directory records in memory. finish comes last and once, because it
 * writes those records after the data. Once a writer method has returned false, the output is
 * incomplete and must be dropped.
 */
#include "map/pack_zip.h"

#include <algorithm>
#include <fstream>
#include <memory>

#include <zlib.h>

namespace corvane::map::packs {

namespace {

constexpr const char* kDamaged = "The zip archive is damaged.";
// Bytes: the largest size and offset a zip without its 64-bit extension can record (0xFFFFFFFF
// itself means "see the extension"), so the largest an exported pack can be as one plain zip.
constexpr std::uint64_t kMaxEntrySize = 4294967294ull;
// Bytes read or written at a time when streaming an entry: large enough for full disk speed,
// small enough that a streamed basemap never sits in memory.
constexpr std::size_t kSlice = 4u << 20;
// Bytes of the end record without its comment, and the longest comment its 16-bit length can
// name: the record lies within the file's last 22 + 65,535 bytes, so no more is searched.
constexpr std::uint64_t kEndRecordSize = 22;
constexpr std::uint64_t kMaxCommentLength = 65535;

// Zip numbers are little-endian, so they are put together byte by byte whatever the host's order
// or alignment: 34 12 gives 0x1234.
std::uint32_t le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
std::uint32_t le32(const unsigned char* p) {
    // The top byte is widened to unsigned first, since a value of 0x80 or more shifted by 24 does
    // not fit a signed int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// Returns false so that a check can report and leave in one statement; a null error simply drops
// the message.
bool fail(std::string* error, const char* message) {
    if (error) *error = message;
    return false;
}

// True only when all the bytes asked for arrived. The buffer is sized before reading, so callers
// bound length by the file size or a fixed limit first. The clear matters because a stream that
// has failed on a short read would refuse the next seek.
bool readAt(std::ifstream& in, std::uint64_t offset, std::string& out, std::size_t length) {
    out.resize(length);
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(out.data(), static_cast<std::streamsize>(length));
    return static_cast<std::size_t>(in.gcount()) == length;
}

}  // namespace

// Passing the previous result as crc continues a running checksum across slices, starting from 0.
// zlib takes a 32-bit length, so one piece must stay below 4 GiB.
std::uint32_t crc32Of(std::string_view bytes, std::uint32_t crc) {
    return static_cast<std::uint32_t>(
        ::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::optional<ZipReader> ZipReader::open(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fail(error, "The file could not be read.");
        return std::nullopt;
    }
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::uint64_t>(in.tellg());
    const std::uint64_t tailLength = std::min<std::uint64_t>(size, kEndRecordSize + kMaxCommentLength);
    std::string tail;
    if (!readAt(in, size - tailLength, tail, tailLength)) {
        fail(error, "The file could not be read.");
        return std::nullopt;
    }
    std::optional<std::size_t> end;
    // Searches backwards so the last signature wins, and starts where a whole 22-byte record still
    // fits, which keeps the fixed-offset reads below inside tail. With a tail of exactly 22 bytes
    // only position 0 is tried; with fewer the loop does not run.
    for (std::size_t i = tail.size() >= kEndRecordSize ? tail.size() - kEndRecordSize + 1 : 0; i-- > 0;) {
        if (tail.compare(i, 4, "PK\x05\x06", 4) == 0) {
            end = i;
            break;
        }
    }
    if (!end) {
        fail(error, "This is not a zip archive.");
        return std::nullopt;
    }
    const auto* e = reinterpret_cast<const unsigned char*>(tail.data() + *end);
    const std::uint32_t count = le16(e + 10);
    const std::uint32_t dirSize = le32(e + 12);
    const std::uint32_t dirOffset = le32(e + 16);
    // These all-ones values mean the real numbers are in the 64-bit extension. This goes before
    // the entry limit, which 65,535 would also exceed, so that the message names the right reason.
    if (count == 0xffff || dirOffset == 0xffffffffu) {
        fail(error, "Zip archives over 4 GB are not supported.");
        return std::nullopt;
    }
    if (count > kMaxZipEntries) {
        fail(error, "This file is not a Corvane offline map.");
        return std::nullopt;
    }
    // Compared by subtraction because both fields are 32 bits wide and their sum could wrap:
    // 0xFFFFFFF0 + 0x20 would come out as 0x10. It also limits the directory buffer to the size of
    // the file.
    if (dirOffset > size || dirSize > size - dirOffset) {
        fail(error, kDamaged);
        return std::nullopt;
    }
    std::string dir;
    if (!readAt(in, dirOffset, dir, dirSize)) {
        fail(error, kDamaged);
        return std::nullopt;
    }
    ZipReader reader;
    reader.path_ = path;
    reader.size_ = size;
    std::size_t pos = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        // 46 bytes is the fixed part of a directory record; the name, extra field and comment
        // follow it and are bounded separately once their lengths are known.
        if (pos + 46 > dir.size() || dir.compare(pos, 4, "PK\x01\x02", 4) != 0) {
            fail(error, kDamaged);
            return std::nullopt;
        }
        const auto* r = reinterpret_cast<const unsigned char*>(dir.data() + pos);
        const std::size_t nameLength = le16(r + 28), extra = le16(r + 30), comment = le16(r + 32);
        if (pos + 46 + nameLength + extra + comment > dir.size()) {
            fail(error, kDamaged);
            return std::nullopt;
        }
        ZipEntry entry;
        entry.method = static_cast<std::uint16_t>(le16(r + 10));
        entry.crc = le32(r + 16);
        entry.compressedSize = le32(r + 20);
        entry.size = le32(r + 24);
        entry.localOffset = le32(r + 42);
        entry.name = dir.substr(pos + 46, nameLength);
        pos += 46 + nameLength + extra + comment;
        // Folder entries carry no data and are left out. pos has already moved on, so the next
        // record still lines up.
        if (!entry.name.empty() && entry.name.back() == '/') continue;
        reader.entries_.push_back(std::move(entry));
    }
    return reader;
}

// The first match in directory order wins. "manifest.json" matches "x/manifest.json" but not
// "oldmanifest.json", as a separator must stand before the name. The pointer leads into entries_
// and must not outlive the reader.
const ZipEntry* ZipReader::find(std::string_view name) const {
    for (const ZipEntry& e : entries_) {
        const std::string_view n = e.name;
        if (n == name) return &e;
        if (n.size() > name.size() && n.substr(n.size() - name.size()) == name) {
            const char before = n[n.size() - name.size() - 1];
            if (before == '/' || before == '\\') return &e;
        }
    }
    return nullptr;
}

// The sink receives data before the CRC can be checked, so on false the caller must discard
// whatever it has already taken.
bool ZipReader::read(const ZipEntry& entry, const ChunkSink& sink, std::uint64_t maxBytes, std::string* error) const {
    if (entry.method != 0 && entry.method != 8) {
        return fail(error, "The zip archive uses a compression this app cannot read.");
    }
    // Caps the recorded size here, while produce holds the real output to that recorded size;
    // together they keep the sink within maxBytes.
    if (entry.size > maxBytes) return fail(error, kDamaged);
    std::ifstream in(path_, std::ios::binary);
    std::string local;
    if (entry.localOffset > size_ || !readAt(in, entry.localOffset, local, 30) || local.compare(0, 4, "PK\x03\x04", 4) != 0) {
        return fail(error, kDamaged);
    }
    const auto* l = reinterpret_cast<const unsigned char*>(local.data());
    // The local header has its own name and extra lengths, and the extra may differ from the
    // directory's, so the data start is taken from here. A header at 0 with the name
    // "manifest.json" and no extra puts the data at 0 + 30 + 13 + 0 = 43.
    const std::uint64_t dataStart = entry.localOffset + 30 + le16(l + 26) + le16(l + 28);
    if (dataStart > size_ || entry.compressedSize > size_ - dataStart) return fail(error, kDamaged);
    in.clear();
    in.seekg(static_cast<std::streamoff>(dataStart));

    std::uint32_t crc = 0;
    std::uint64_t produced = 0;
    std::uint64_t left = entry.compressedSize;
    std::string chunk;
    // What comes out must end exactly at the recorded size: a longer stream is a lie about its
    // size (or a bomb) and a shorter one is cut short.
    const auto produce = [&](std::string_view bytes) {
        // Counted before the test so that the caller can tell the two failures apart: produced
        // above entry.size means a damaged entry, anything else means the sink refused.
        produced += bytes.size();
        if (produced > entry.size) return false;
        crc = crc32Of(bytes, crc);
        return sink(bytes);
    };
    if (entry.method == 0) {
        if (entry.compressedSize != entry.size) return fail(error, kDamaged);
        while (left > 0) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kSlice));
            chunk.resize(n);
            in.read(chunk.data(), static_cast<std::streamsize>(n));
            if (static_cast<std::size_t>(in.gcount()) != n) return fail(error, kDamaged);
            if (!produce(chunk)) return fail(error, produced > entry.size ? kDamaged : "Could not write the map file.");
            left -= n;
        }
    } else {
        z_stream zs{};
        // Negative window bits select raw deflate with a 32 KiB window, as zip entries have no
        // zlib header or trailer. The guard is made only after this succeeds and frees the state
        // on every return below.
        if (inflateInit2(&zs, -15) != Z_OK) return fail(error, kDamaged);
        std::unique_ptr<z_stream, void (*)(z_stream*)> guard(&zs, [](z_stream* z) { inflateEnd(z); });
        std::string out(256 * 1024, '\0');
        bool ended = false;
        while (!ended) {
            if (zs.avail_in == 0) {
                if (left == 0) return fail(error, kDamaged);
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, 256 * 1024));
                chunk.resize(n);
                in.read(chunk.data(), static_cast<std::streamsize>(n));
                if (static_cast<std::size_t>(in.gcount()) != n) return fail(error, kDamaged);
                left -= n;
                // zlib reads straight out of chunk, so chunk must stay untouched until avail_in is
                // back at zero.
                zs.next_in = reinterpret_cast<Bytef*>(chunk.data());
                zs.avail_in = static_cast<uInt>(n);
            }
            zs.next_out = reinterpret_cast<Bytef*>(out.data());
            zs.avail_out = static_cast<uInt>(out.size());
            const int rc = ::inflate(&zs, Z_NO_FLUSH);
            // Z_BUF_ERROR only says that this call could make no progress. It becomes an error
            // further down when input was waiting and nothing came out, which would otherwise loop
            // forever.
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return fail(error, kDamaged);
            const std::size_t got = out.size() - zs.avail_out;
            if (got > 0 && !produce(std::string_view(out.data(), got))) {
                return fail(error, produced > entry.size ? kDamaged : "Could not write the map file.");
            }
            if (rc == Z_STREAM_END) ended = true;
            else if (rc == Z_BUF_ERROR && got == 0 && zs.avail_in > 0) return fail(error, kDamaged);
        }
    }
    // Catches output that ended early as well as altered bytes. An empty entry passes only with a
    // recorded CRC of 0.
    if (produced != entry.size || crc != entry.crc) return fail(error, kDamaged);
    return true;
}

// Memory grows with the data that really arrives, up to maxBytes, and a partial result is dropped
// on failure.
std::optional<std::string> ZipReader::readAll(const ZipEntry& entry, std::uint64_t maxBytes, std::string* error) const {
    std::string out;
    if (!read(
            entry,
            [&](std::string_view b) {
                out.append(b);
                return true;
            },
            maxBytes, error))
        return std::nullopt;
    return out;
}

// All output has to pass through here, because offset_ is what the directory records as each
// entry's position.
bool ZipWriter::put(std::string_view bytes) {
    offset_ += bytes.size();
    return sink_(bytes);
}

// The header precedes the data and the sink only appends, so size and CRC must be known
// beforehand. writeData must put exactly size bytes, or the offsets and the recorded size no
// longer agree.
bool ZipWriter::addEntry(const std::string& name, std::uint64_t size, std::uint32_t crc, const std::function<bool()>& writeData,
                         std::string* error) {
    constexpr const char* kTooLarge = "This map is too large to export as one file.";
    if (size > kMaxEntrySize || offset_ > kMaxEntrySize) return fail(error, kTooLarge);
    const auto header = [&](bool central) {
        std::string h;
        put32(h, central ? 0x02014b50u : 0x04034b50u);
        if (central) put16(h, 20);  // made by
        put16(h, 20);               // needed
        put16(h, 0x0800);           // UTF-8 names
        put16(h, 0);                // stored
        put16(h, 0);                // time
        // Packed as years since 1980, month and day: 46 * 512 + 1 * 32 + 1 = 23585.
        put16(h, 23585);            // 1 January 2026
        put32(h, crc);
        put32(h, static_cast<std::uint32_t>(size));
        put32(h, static_cast<std::uint32_t>(size));
        put16(h, static_cast<std::uint32_t>(name.size()));
        put16(h, 0);  // extra
        if (central) {
            put16(h, 0);  // comment
            put16(h, 0);  // disk
            put16(h, 0);  // internal attributes
            put32(h, 0);  // external attributes
            put32(h, static_cast<std::uint32_t>(offset_));
        }
        return h + name;
    };
    // Built before anything is put, while offset_ still marks the start of this entry's local
    // header. If "manifest.json" with 100 bytes comes first, it is recorded at 0 and the next
    // entry at 30 + 13 + 100 = 143.
    directory_ += header(true);
    ++count_;
    if (!put(header(false)) || !writeData()) return fail(error, "Could not write the map file.");
    if (offset_ > kMaxEntrySize) return fail(error, kTooLarge);
    return true;
}

bool ZipWriter::addBytes(const std::string& name, std::string_view bytes, std::string* error) {
    return addEntry(
        name, bytes.size(), crc32Of(bytes), [&] { return put(bytes); }, error);
}

// Reads the file twice, first for the CRC and then to copy it, holding one slice at a time. A file
// that shrinks in between fails in readAt, and bytes added beyond the measured size are not
// copied.
bool ZipWriter::addFile(const std::string& name, const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(error, "That offline map is no longer there.");
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::uint64_t>(in.tellg());
    in.seekg(0);
    std::string slice;
    std::uint32_t crc = 0;
    for (std::uint64_t done = 0; done < size;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kSlice, size - done));
        if (!readAt(in, done, slice, n)) return fail(error, "The map file could not be read.");
        crc = crc32Of(slice, crc);
        done += n;
    }
    std::uint32_t again = 0;
    return addEntry(
        name, size, crc,
        [&] {
            for (std::uint64_t done = 0; done < size;) {
                const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kSlice, size - done));
                if (!readAt(in, done, slice, n)) return false;
                again = crc32Of(slice, again);
                if (!put(slice)) return false;
                done += n;
            }
            // A file that changed between the two passes would give an entry that fails its CRC.
            return again == crc;
        },
        error);
}

bool ZipWriter::finish(std::string* error) {
    // Taken before the directory is put, which moves offset_. With the single 100-byte manifest
    // above, the directory starts at 143, takes 46 + 13 = 59 bytes, and the 22-byte end record
    // brings the zip to 224.
    const std::uint64_t dirOffset = offset_;
    if (dirOffset > kMaxEntrySize) return fail(error, "This map is too large to export as one file.");
    std::string end;
    put32(end, 0x06054b50u);
    put16(end, 0);
    put16(end, 0);
    // The count appears twice, for this disk and for the whole archive, which are the same in a
    // one-part zip.
    put16(end, count_);
    put16(end, count_);
    put32(end, static_cast<std::uint32_t>(directory_.size()));
    put32(end, static_cast<std::uint32_t>(dirOffset));
    put16(end, 0);
    if (!put(directory_) || !put(end)) return fail(error, "Could not write the map file.");
    return true;
}

}  // namespace corvane::map::packs
