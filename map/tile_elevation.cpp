/*
 * Looks up terrain heights at geographic points by blending the four nearest samples of elevation
 * tiles. TileElevation chooses a zoom from the wanted resolution, asks its tile getter for what it
 * needs and tries other zooms for points still without a height. DemTileCache can be that getter:
 * it fetches and decodes tiles, remembers missing ones and drops the least recently used. Its lock
 * covers the cached tiles and their order but not the fetch, so two threads may fetch the same
 * tile at once.
 */
#include "map/tile_elevation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <unordered_map>

namespace corvane::map {

namespace {

constexpr int kFallbackDepth = 3;

// Zoom sits above bit 56, and column and row get 28 bits each, which is enough for the 24 that the
// highest zoom allowed in TileElevation needs.
std::uint64_t tileKey(int z, long long x, long long y) {
    return (static_cast<std::uint64_t>(z) << 56) | (static_cast<std::uint64_t>(x) << 28) | static_cast<std::uint64_t>(y);
}

// Fractional tile position of a point at zoom z (Web Mercator, latitude clamped).
std::array<double, 2> tilePosition(const Position& p, int z) {
    const double n = std::ldexp(1.0, z);
    // Without the clamp the projection would run off to infinity towards the poles.
    const double lat = std::clamp(p[1], -geo::kMercatorMaxLatitude, geo::kMercatorMaxLatitude) * std::numbers::pi / 180;
    const double x = (p[0] + 180) / 360 * n;
    const double y = (1 - std::log(std::tan(lat) + 1 / std::cos(lat)) / std::numbers::pi) / 2 * n;
    return {x, y};
}

}  // namespace

TileElevation::TileElevation(TileElevationSource source, DemTileGetter tiles)
    : source_(std::move(source)), tiles_(std::move(tiles)) {
    source_.maxZoom = std::clamp(source_.maxZoom, 0, 24);
    if (source_.tileSize <= 0) source_.tileSize = 512;
}

// Ground distance between samples at the highest zoom; it shrinks with the cosine of the latitude.
double TileElevation::resolutionAt(double latitude) const {
    const double lat = std::clamp(latitude, -geo::kMercatorMaxLatitude, geo::kMercatorMaxLatitude);
    return std::cos(lat * std::numbers::pi / 180) * 2 * std::numbers::pi * geo::kEarthRadius /
           (source_.tileSize * std::ldexp(1.0, source_.maxZoom));
}

// Solves the formula of resolutionAt for the zoom and rounds up, so samples are at least as fine
// as asked unless maxZoom is reached: a ratio of 10 has log2 3.32 and gives zoom 4.
int TileElevation::startZoom(double latitude, double resolution) const {
    // Written as a negation so that NaN is caught along with zero and negative values.
    if (!(resolution > 0) || !std::isfinite(resolution)) return source_.maxZoom;
    const double lat = std::clamp(latitude, -geo::kMercatorMaxLatitude, geo::kMercatorMaxLatitude);
    const double z = std::ceil(std::log2(std::cos(lat * std::numbers::pi / 180) * 2 * std::numbers::pi * geo::kEarthRadius /
                                         (resolution * source_.tileSize)));
    if (!std::isfinite(z)) return source_.maxZoom;
    return static_cast<int>(std::clamp(z, 0.0, static_cast<double>(source_.maxZoom)));
}

std::vector<std::optional<double>> TileElevation::heights(const std::vector<Position>& points, double resolution) const {
    std::vector<std::optional<double>> out(points.size());
    if (points.empty()) return out;
    // The first point's latitude sets the zoom for the whole list.
    const int start = startZoom(points[0][1], resolution);
    std::vector<int> passes{start};
    // Coarser zooms come before finer ones: start 10 with maxZoom 12 tries 10, 9, 8, 7, 11, 12.
    // Each pass handles only the points that the earlier ones left without a height.
    for (int z = start - 1; z >= std::max(0, start - kFallbackDepth); --z) passes.push_back(z);
    for (int z = start + 1; z <= source_.maxZoom; ++z) passes.push_back(z);

    const int t = source_.tileSize;
    std::vector<std::size_t> pending(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) pending[i] = i;
    for (int z : passes) {
        if (pending.empty()) break;
        const long long world = 1LL << z;
        // Each tile once per pass; missing ones are remembered as such.
        std::unordered_map<std::uint64_t, std::shared_ptr<const engine::DemTile>> seen;
        auto tile = [&](long long x, long long y) -> const engine::DemTile* {
            const std::uint64_t key = tileKey(z, x, y);
            auto it = seen.find(key);
            if (it == seen.end()) {
                std::shared_ptr<const engine::DemTile> got;
                if (tiles_) got = tiles_(z, static_cast<int>(x), static_cast<int>(y));
                it = seen.emplace(key, std::move(got)).first;
            }
            const engine::DemTile* d = it->second.get();
            // A tile of another size counts as missing, since the indexing below assumes t by t
            // samples.
            if (!d || d->size != t || d->heights.size() != static_cast<std::size_t>(t) * t) return nullptr;
            return d;
        };

        std::vector<std::size_t> still;
        for (std::size_t i : pending) {
            const auto pos = tilePosition(points[i], z);
            // Samples sit at pixel centres, so half a pixel is taken off before finding the
            // neighbours.
            const double px = pos[0] * t - 0.5;
            const double py = pos[1] * t - 0.5;
            const double x0 = std::floor(px);
            const double y0 = std::floor(py);
            const double fx = px - x0;
            const double fy = py - y0;
            double sum = 0;
            double weight = 0;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const double w = (dx ? fx : 1 - fx) * (dy ? fy : 1 - fy);
                    // A point exactly on a sample needs no neighbours, and skipping them avoids
                    // fetching tiles for nothing.
                    if (w <= 0) continue;
                    const long long gx = static_cast<long long>(x0) + dx;
                    const long long gy = static_cast<long long>(y0) + dy;
                    // Division rounding down, where plain integer division would round towards
                    // zero: with t = 512, pixel -1 belongs to tile -1, not 0.
                    const long long ty = gy >= 0 ? gy / t : (gy - t + 1) / t;
                    if (ty < 0 || ty >= world) continue;  // rows outside the world
                    long long tx = gx >= 0 ? gx / t : (gx - t + 1) / t;
                    // Taken before the column wraps, while gx and tx still belong together: pixel
                    // -1 gives -1 + 512 = 511.
                    const long long inX = gx - tx * t;
                    const long long inY = gy - ty * t;
                    tx = ((tx % world) + world) % world;  // columns wrap around the world
                    const engine::DemTile* d = tile(tx, ty);
                    if (!d) continue;
                    const float h = d->heights[static_cast<std::size_t>(inY) * t + static_cast<std::size_t>(inX)];
                    if (!std::isfinite(h)) continue;
                    sum += w * h;
                    weight += w;
                }
            }
            // Dividing by the weight actually found lets the remaining corners stand in for
            // missing ones; with no corner at all the point waits for the next pass.
            if (weight > 0) out[i] = sum / weight;
            else still.push_back(i);
        }
        pending = std::move(still);
    }
    return out;
}

DemTileCache::DemTileCache(Fetch fetch, std::size_t capacity)
    : fetch_(std::move(fetch)), capacity_(std::max<std::size_t>(1, capacity)) {}

std::shared_ptr<const engine::DemTile> DemTileCache::get(int z, int x, int y) {
    const std::uint64_t key = tileKey(z, x, y);
    {
        std::lock_guard lock(mutex_);
        auto it = tiles_.find(key);
        if (it != tiles_.end()) {
            // Moves the key to the front as most recently used; splicing keeps the iterator stored
            // in the map valid.
            order_.splice(order_.begin(), order_, it->second.second);
            return it->second.first;
        }
    }
    // Fetched outside the lock: a slow network tile must not hold up tiles already here.
    std::shared_ptr<const engine::DemTile> tile;
    if (fetch_) {
        const engine::TileResponse r = fetch_(z, x, y);
        if (r.status == engine::TileResponse::Status::Ok && !r.bytes.empty())
            tile = engine::decodeDem(r.bytes, engine::DemEncoding::Terrarium, nullptr);
        // An aborted fetch says nothing about the tile: leave it out of the cache.
        if (r.status == engine::TileResponse::Status::Aborted) return nullptr;
    }
    std::lock_guard lock(mutex_);
    auto it = tiles_.find(key);
    // Another thread may have stored this tile during the fetch. Its copy is used, and the key
    // does not enter order_ twice.
    if (it != tiles_.end()) return it->second.first;
    order_.push_front(key);
    // The tile may be null here: failed and undecodable tiles are remembered so they are not
    // fetched again while cached.
    tiles_.emplace(key, std::make_pair(tile, order_.begin()));
    // The new key is at the front and capacity is at least 1, so it is not the one evicted.
    // Evicted tiles live on while a caller holds them.
    while (tiles_.size() > capacity_) {
        tiles_.erase(order_.back());
        order_.pop_back();
    }
    return tile;
}

DemTileGetter DemTileCache::getter() {
    // Captures this, so the cache must outlive the getter and stay where it is.
    return [this](int z, int x, int y) { return get(z, x, y); };
}

}  // namespace corvane::map
