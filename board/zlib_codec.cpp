/*
 * Compresses and expands raw deflate data with zlib. Compression runs in one call into a buffer
 * sized for the worst case; expansion grows the output chunk by chunk and stops as soon as it
 * passes the caller's cap. Both return nothing on failure, and each call has its own z_stream, so
 * calls share no state.
 */
#include "board/zlib_codec.h"

#include <zlib.h>

#include <climits>

namespace corvane::board {

namespace {

// Raw deflate: negative window bits leave out the zlib header and trailer.
constexpr int kRawWindowBits = -15;
constexpr std::size_t kChunk = 64 * 1024;

}  // namespace

std::optional<std::string> ZlibCodec::deflateRaw(std::string_view bytes) const {
    // zlib counts input in a uInt, so a longer size would be cut by the cast below.
    if (bytes.size() > UINT_MAX) return std::nullopt;
    z_stream zs{};
    if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, kRawWindowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        return std::nullopt;
    }
    std::string out;
    // deflateBound gives the most output this input can need, so a single Z_FINISH call can reach
    // Z_STREAM_END.
    out.resize(deflateBound(&zs, static_cast<uLong>(bytes.size())));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    const std::size_t written = zs.total_out;
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) return std::nullopt;
    out.resize(written);
    return out;
}

std::optional<std::string> ZlibCodec::inflateRaw(std::string_view bytes, std::size_t maxBytes) const {
    if (bytes.size() > UINT_MAX) return std::nullopt;
    z_stream zs{};
    if (inflateInit2(&zs, kRawWindowBits) != Z_OK) return std::nullopt;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    std::string out;
    int rc = Z_OK;
    while (rc == Z_OK) {
        // Never give zlib room beyond the cap (plus one byte to notice going over it).
        const std::size_t room = std::min(kChunk, maxBytes + 1 - out.size());
        // room is at least 1, since the loop ends once out exceeds the cap. With maxBytes 10 the
        // first pass offers 11 bytes, and filling all of them means refusal.
        const std::size_t before = out.size();
        out.resize(before + room);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + before);
        zs.avail_out = static_cast<uInt>(room);
        rc = inflate(&zs, Z_NO_FLUSH);
        out.resize(before + (room - zs.avail_out));
        if (out.size() > maxBytes) {
            // Overwrites a possible Z_STREAM_END, so a stream that ends just past the cap is still
            // refused.
            rc = Z_BUF_ERROR;
            break;
        }
        // No progress with input left means a truncated stream.
        if (rc == Z_BUF_ERROR || (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0)) {
            rc = Z_DATA_ERROR;
            break;
        }
    }
    const bool ended = rc == Z_STREAM_END && zs.avail_in == 0;  // nothing may follow the stream
    inflateEnd(&zs);
    if (!ended) return std::nullopt;
    return out;
}

const DeflateCodec& zlibCodec() {
    static const ZlibCodec codec;
    return codec;
}

}  // namespace corvane::board
