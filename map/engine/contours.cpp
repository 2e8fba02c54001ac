/*
 * Traces lines of equal height through elevation data and encodes them as a vector tile.
 * contourTile finds the window of the elevation tile that the output tile covers and copies it
 * with a margin into a grid. traceContours walks the grid cells once per level and emits short
 * segments, which joinSegments chains into lines. The lines come back in grid units, so
 * contourTile shifts and scales them to tile units before encoding.
 */
#include "map/engine/contours.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>

namespace corvane::map::engine {

namespace {

struct Segment {
    std::array<double, 2> a, b;
};

// Rounds to 1/4096 of a cell and packs x into the high and y into the low 32 bits, so (1.5, 2)
// becomes 6144 and 8192. Ends that differ by less than the rounding can still meet under one key.
std::int64_t pointKey(const std::array<double, 2>& p) {
    auto q = [](double v) { return static_cast<std::int64_t>(std::llround(v * 4096.0)); };
    return (q(p[0]) << 32) ^ (q(p[1]) & 0xffffffff);
}

// Joins segments that share end points into lines.
std::vector<std::vector<std::array<double, 2>>> joinSegments(const std::vector<Segment>& segs) {
    std::unordered_multimap<std::int64_t, std::size_t> byEnd;
    for (std::size_t i = 0; i < segs.size(); ++i) {
        byEnd.emplace(pointKey(segs[i].a), i);
        byEnd.emplace(pointKey(segs[i].b), i);
    }
    std::vector<bool> used(segs.size(), false);
    // Finds an unused segment touching p, marks it used and returns its other end. Entries stay in
    // the map, so the flag is what keeps a segment from being walked twice and lets the loops
    // below end.
    auto take = [&](const std::array<double, 2>& p) -> std::optional<std::array<double, 2>> {
        auto range = byEnd.equal_range(pointKey(p));
        for (auto it = range.first; it != range.second; ++it) {
            std::size_t i = it->second;
            if (used[i]) continue;
            used[i] = true;
            return pointKey(segs[i].a) == pointKey(p) ? segs[i].b : segs[i].a;
        }
        return std::nullopt;
    };
    std::vector<std::vector<std::array<double, 2>>> lines;
    for (std::size_t i = 0; i < segs.size(); ++i) {
        if (used[i]) continue;
        used[i] = true;
        std::vector<std::array<double, 2>> fwd{segs[i].a, segs[i].b};
        while (auto next = take(fwd.back())) fwd.push_back(*next);
        // Grows away from the start of fwd, then is reversed and put in front. Segments A-B, B-C
        // and Z-A give fwd A, B, C and back Z, hence the line Z, A, B, C.
        std::vector<std::array<double, 2>> back;
        while (auto prev = take(back.empty() ? fwd.front() : back.back())) back.push_back(*prev);
        std::reverse(back.begin(), back.end());
        back.insert(back.end(), fwd.begin(), fwd.end());
        lines.push_back(std::move(back));
    }
    return lines;
}

}  // namespace

const ContourOptions::Step& ContourOptions::stepFor(int z) const {
    // The last step whose zoom is not above z wins, so steps must be non-empty and ascending. With
    // the defaults, z 13 takes the step of zoom 12 and z 5 falls back to the first.
    const Step* best = &steps.front();
    for (const auto& s : steps)
        if (z >= s.zoom) best = &s;
    return *best;
}

std::vector<ContourLine> traceContours(const std::vector<float>& grid, int w, int h, double interval) {
    std::vector<ContourLine> out;
    if (w < 2 || h < 2 || interval <= 0 || grid.size() < static_cast<std::size_t>(w) * h) return out;
    float lo = INFINITY, hi = -INFINITY;
    for (float v : grid) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    if (!std::isfinite(lo) || !std::isfinite(hi)) return out;
    // Levels strictly above the lowest height: a level at the minimum would only touch points.
    double first = (std::floor(lo / interval) + 1) * interval;
    // Guards against noise tiles that would ask for thousands of levels.
    if ((hi - first) / interval > 2000) return out;
    auto at = [&](int x, int y) { return static_cast<double>(grid[static_cast<std::size_t>(y) * w + x]); };
    // Heights from 95 to 143 with an interval of 20 give the levels 100, 120 and 140.
    for (double level = first; level <= hi; level += interval) {
        std::vector<Segment> segs;
        for (int y = 0; y + 1 < h; ++y) {
            for (int x = 0; x + 1 < w; ++x) {
                double a = at(x, y), b = at(x + 1, y), c = at(x + 1, y + 1), d = at(x, y + 1);
                // One bit per corner above the level, clockwise from the top left. With no bit or
                // all four set, the line does not cross the cell.
                int kase = (a > level) + 2 * (b > level) + 4 * (c > level) + 8 * (d > level);
                if (kase == 0 || kase == 15) continue;
                // Share of the way from p to q at which the level lies: 120 between 100 and 140
                // gives 0.5. Uncrossed edges are computed too, so equal heights need the guard
                // against dividing by zero.
                auto f = [level](double p, double q) { return q == p ? 0.5 : (level - p) / (q - p); };
                // Horizontal edges run left to right and vertical ones top to bottom, so two cells
                // sharing an edge compute the same point and their segments join.
                std::array<double, 2> T{x + f(a, b), double(y)}, R{x + 1.0, y + f(b, c)}, B{x + f(d, c), y + 1.0},
                    L{double(x), y + f(a, d)};
                bool centreHigh = (a + b + c + d) / 4 > level;
                switch (kase) {
                    case 1:
                    case 14: segs.push_back({L, T}); break;
                    case 2:
                    case 13: segs.push_back({T, R}); break;
                    case 3:
                    case 12: segs.push_back({L, R}); break;
                    case 4:
                    case 11: segs.push_back({R, B}); break;
                    case 6:
                    case 9: segs.push_back({T, B}); break;
                    case 7:
                    case 8: segs.push_back({L, B}); break;
                    // Opposite corners a and c are high. A high centre links them, so the segments
                    // cut off d and b; otherwise they cut off a and c. Case 10 is the same with
                    // the corner pairs swapped.
                    case 5:
                        if (centreHigh) {
                            segs.push_back({L, B});
                            segs.push_back({T, R});
                        } else {
                            segs.push_back({L, T});
                            segs.push_back({R, B});
                        }
                        break;
                    case 10:
                        if (centreHigh) {
                            segs.push_back({L, T});
                            segs.push_back({R, B});
                        } else {
                            segs.push_back({T, R});
                            segs.push_back({L, B});
                        }
                        break;
                    default: break;
                }
            }
        }
        for (auto& line : joinSegments(segs)) out.push_back({level, std::move(line)});
    }
    return out;
}

std::string contourTile(const DemTile& dem, int demZ, int demX, int demY, int z, int x, int y, const ContourOptions& options) {
    DemNeighbourhood alone(std::shared_ptr<const DemTile>(&dem, [](const DemTile*) {}));
    return contourTile(alone, demZ, demX, demY, z, x, y, options);
}

std::string contourTile(const DemNeighbourhood& dem, int demZ, int demX, int demY, int z, int x, int y,
                        const ContourOptions& options) {
    if (dem.size() == 0) return encodeVectorTile({});
    const int size = dem.size();
    const int d = std::max(0, z - demZ);
    const double sub = static_cast<double>(size) / std::ldexp(1.0, d);  // dem pixels per output tile
    const double ox = (x - (static_cast<double>(demX) * std::ldexp(1.0, d))) * sub;
    const double oy = (y - (static_cast<double>(demY) * std::ldexp(1.0, d))) * sub;
    // One sample beyond each edge (from the neighbouring tile where the window crosses the
    // elevation tile's edge) so lines of neighbouring tiles meet.
    const int x0 = static_cast<int>(std::floor(ox)) - 1;
    const int y0 = static_cast<int>(std::floor(oy)) - 1;
    // For a 256 px elevation tile two zooms above the output, sub is 64. The fourth tile across
    // has ox 192 and reads samples 191 to 256, the last one from the eastern neighbour.
    const int x1 = static_cast<int>(std::ceil(ox + sub));
    const int y1 = static_cast<int>(std::ceil(oy + sub));
    const int w = x1 - x0 + 1, h = y1 - y0 + 1;
    std::vector<float> grid(static_cast<std::size_t>(std::max(0, w)) * std::max(0, h));
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) grid[static_cast<std::size_t>(j) * w + i] = dem.at(x0 + i, y0 + j);
    const auto& step = options.stepFor(z);
    EncodeLayer layer;
    layer.name = options.layer;
    layer.extent = options.extent;
    const double scale = options.extent / sub;
    for (auto& line : traceContours(grid, w, h, step.minor)) {
        EncodeFeature f;
        f.type = GeometryType::LineString;
        std::vector<TilePoint> pts;
        for (const auto& p : line.points) {
            // Sample i is the centre of dem pixel x0 + i.
            TilePoint t{static_cast<float>(std::round((x0 + p[0] + 0.5 - ox) * scale)),
                        static_cast<float>(std::round((y0 + p[1] + 0.5 - oy) * scale))};
            if (pts.empty() || pts.back().x != t.x || pts.back().y != t.y) pts.push_back(t);
        }
        if (pts.size() < 2) continue;
        f.geometry.push_back(std::move(pts));
        // The absolute value matters below zero: fmod(-40, 100) is -40, which would pass the test
        // and mark a minor line as index.
        bool index = std::fmod(std::fabs(line.level), step.index) < 1e-6;
        f.properties.emplace_back(options.elevationKey, json::Value(line.level));
        f.properties.emplace_back(options.levelKey, json::Value(index ? 1 : 0));
        layer.features.push_back(std::move(f));
    }
    return encodeVectorTile({layer});
}

}  // namespace corvane::map::engine
