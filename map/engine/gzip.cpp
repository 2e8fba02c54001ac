/*
 * Wraps zlib for whole buffers in memory. Inflating grows its output step by step up to the
 * caller's cap and reports failure as an empty optional, while compressing sizes its output up
 * front and finishes in a single call.
 */
#include "map/engine/gzip.h"

#include <zlib.h>

namespace corvane::map::engine {

bool isGzip(std::string_view b) {
    // The casts matter where char is signed: 0x8b would be negative and never match. A bare zlib
    // stream gives false here although inflate accepts it.
    return b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0x1f && static_cast<unsigned char>(b[1]) == 0x8b;
}

std::optional<std::string> inflate(std::string_view in, std::string* error, std::size_t maxBytes) {
    auto fail = [&](const char* message) -> std::optional<std::string> {
        if (error) *error = message;
        return std::nullopt;
    };
    z_stream zs{};
    // 15 + 32: accept both zlib and gzip headers.
    if (inflateInit2(&zs, 15 + 32) != Z_OK) return fail("Could not start inflating.");
    std::string out;
    // Guesses four times the input, at least 4096 bytes and never above the cap: 100 bytes start
    // with 4096, 10,000 with 40,000.
    out.resize(std::min<std::size_t>(maxBytes, std::max<std::size_t>(in.size() * 4, 4096)));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    int rc = Z_OK;
    while (true) {
        // Making room before each call means a later Z_BUF_ERROR with no input left can only come
        // from a truncated stream.
        if (zs.total_out >= out.size()) {
            if (out.size() >= maxBytes) {
                inflateEnd(&zs);
                return fail("The compressed data inflates beyond the size limit.");
            }
            out.resize(std::min(maxBytes, out.size() * 2));
        }
        // Set again on every round because resize may have moved the buffer.
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + zs.total_out);
        zs.avail_out = static_cast<uInt>(out.size() - zs.total_out);
        rc = ::inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) break;
        if (rc == Z_BUF_ERROR && zs.avail_in == 0) {
            inflateEnd(&zs);
            return fail("The compressed data is cut short.");
        }
        // A stream that asks for a preset dictionary also ends here.
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            inflateEnd(&zs);
            return fail("The compressed data is damaged.");
        }
    }
    out.resize(zs.total_out);
    inflateEnd(&zs);
    return out;
}

std::string gzip(std::string_view in, int level) {
    z_stream zs{};
    // 15 + 16 makes zlib write a gzip header and trailer instead of its own.
    deflateInit2(&zs, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // The bound is asked for after the set-up, since it depends on the chosen level and wrapper.
    // It leaves enough room for one Z_FINISH call to write everything.
    std::string out(deflateBound(&zs, static_cast<uLong>(in.size())) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

}  // namespace corvane::map::engine
