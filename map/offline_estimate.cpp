/*
 * Works out the tiles and bytes an offline area needs, and the frame and texts that present it.
 * Bounds become a tile range at each zoom, estimate adds the ranges up, and downloadsNeeded turns
 * such totals into presses. The functions keep no state, so they can be called in any order.
 */
#include "map/offline_estimate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace corvane::map::offline {

namespace {

constexpr std::int64_t kBasemapBytes[] = {50000,  80000,  100000, 120000, 140000, 160000, 170000, 175000,
                                          170000, 130000, 90000,  50000,  25000,  16000,  14000};

double tileX(double lon, double n) { return (lon + 180) / 360 * n; }
// Web Mercator rows count down from the north. The clamp keeps the tangent finite at the poles.
double tileY(double lat, double n) {
    const double l = std::clamp(lat, -geo::kMercatorMaxLatitude, geo::kMercatorMaxLatitude) * M_PI / 180;
    return (1 - std::log(std::tan(l) + 1 / std::cos(l)) / M_PI) / 2 * n;
}

std::uint32_t clampIndex(double v, std::uint32_t n) {
    // The negated test catches NaN as well as negatives, which must not reach the unsigned cast.
    if (!(v >= 0)) return 0;
    if (v >= n - 1) return n - 1;
    return static_cast<std::uint32_t>(v);
}

// Rounds halves up, as the interface's own rounding does.
double roundHalfUp(double v) { return std::floor(v + 0.5); }

std::string oneDecimal(double v) {
    char buf[32];
    // Rounding first makes 1.25 print as "1.3"; printing it directly may give "1.2".
    std::snprintf(buf, sizeof buf, "%.1f", roundHalfUp(v * 10) / 10);
    return buf;
}

}  // namespace

std::int64_t basemapTileBytes(int z) {
    if (z < 0) return kBasemapBytes[0];
    if (z > 14) return kBasemapBytes[14];
    return kBasemapBytes[z];
}

TileRange tileRange(const geo::Bounds& b, int z) {
    // The shift needs z between 0 and 31.
    const std::uint32_t n = 1u << z;
    TileRange r;
    r.z = z;
    r.minX = clampIndex(std::floor(tileX(b[0], n)), n);
    // An east edge at 5.0 gives column 4 and one at 5.2 gives 5. A box of no width on a border
    // would end before it starts, which the max calls below put right.
    r.maxX = clampIndex(std::ceil(tileX(b[2], n)) - 1, n);
    r.minY = clampIndex(std::floor(tileY(b[3], n)), n);
    r.maxY = clampIndex(std::ceil(tileY(b[1], n)) - 1, n);
    r.maxX = std::max(r.maxX, r.minX);
    r.maxY = std::max(r.maxY, r.minY);
    return r;
}

Estimate estimate(const geo::Bounds& bounds, int basemapMaxZoom, int demMaxZoom) {
    Estimate e;
    for (int z = 0; z <= basemapMaxZoom; ++z) {
        const std::int64_t n = tileRange(bounds, z).count();
        e.basemapTiles += n;
        e.basemapBytes += n * basemapTileBytes(z);
    }
    for (int z = 0; z <= demMaxZoom; ++z) e.demTiles += tileRange(bounds, z).count();
    e.demBytes = e.demTiles * kDemTileBytes;
    return e;
}

int downloadsNeeded(std::int64_t tiles, std::int64_t bytes) {
    if (tiles <= 0) return 0;
    // 52428800 less four reserves of 1500000 leaves 46428800 bytes per press. Both limits apply to
    // each press, so the larger count wins: 3001 tiles need two presses however small they are.
    const std::int64_t usable = kByteLimit - kParallel * kRequestReserve;
    const std::int64_t byTiles = (tiles + kRequestLimit - 1) / kRequestLimit;
    const std::int64_t byBytes = (bytes + usable - 1) / usable;
    return static_cast<int>(std::max<std::int64_t>({byTiles, byBytes, 1}));
}

Frame defaultFrame(double width) {
    if (width <= 810) return {0.12, 0.09, 0.91, 0.55};
    // Leaves 372 pixels free on the right: a width of 1240 puts the right edge at 0.7.
    return {0.1, 0.13, 1 - 372 / width, 0.85};
}

Frame moveCorner(const Frame& f, int corner, double x, double y) {
    Frame out = f;
    const bool left = corner == 0 || corner == 3;
    const bool top = corner == 0 || corner == 1;
    // The opposite edge stays put and the moved one stops 0.12 short of it (0.1 vertically).
    // std::clamp needs its limits in order, so the frame passed in must already have that room;
    // frames returned here do.
    if (left) out[0] = std::clamp(x, 0.04, out[2] - 0.12);
    else out[2] = std::clamp(x, out[0] + 0.12, 0.97);
    if (top) out[1] = std::clamp(y, 0.05, out[3] - 0.1);
    else out[3] = std::clamp(y, out[1] + 0.1, 0.95);
    return out;
}

std::string sizeText(std::int64_t bytes) {
    if (bytes <= 0) return "0 KB";
    if (bytes < 1000000) return std::to_string(std::max<std::int64_t>(1, std::llround(bytes / 1000.0))) + " KB";
    if (bytes < 10000000) return oneDecimal(bytes / 1e6) + " MB";
    if (bytes < 1000000000) return std::to_string(std::llround(bytes / 1e6)) + " MB";
    return oneDecimal(bytes / 1e9) + " GB";
}

std::string countText(std::int64_t n) {
    std::string digits = std::to_string(n < 0 ? -n : n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever a multiple of three digits remains: in 12345, before the 3.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return n < 0 ? "-" + out : out;
}

}  // namespace corvane::map::offline
