/*
 * Reduces a picture to a small palette and maps its pixels to it. buildPalette returns the exact
 * colours when they fit; otherwise it gathers pixels into coarse colour buckets and merges the
 * cheapest pair of clusters until few enough remain. Each cluster remembers its nearest partner,
 * so that a merge need not compare every pair again. mapToPalette then picks the closest entry for
 * each pixel and remembers the answer per colour.
 */
#include "brief/quantise.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace corvane::brief {

namespace {

// A group of pixels with its mean colour. The nearest index and cost are a cached answer, valid
// only while that partner is alive and unchanged.
struct Cluster {
    double n = 0;
    double r = 0, g = 0, b = 0;  // mean colour
    bool alive = true;
    std::size_t nearest = 0;
    double cost = std::numeric_limits<double>::infinity();
    // For exact colours: the one colour of the bucket when it held only one.
    bool single = true;
    Rgb exact;
};

// The growth of squared error when two clusters merge (Ward's criterion).
double mergeCost(const Cluster& a, const Cluster& c) {
    // Clusters of 1 and 3 pixels that differ by 4 in one channel cost 1 * 3 / 4 * 16 = 12, so
    // small groups merge sooner than large ones at the same distance.
    const double dr = a.r - c.r, dg = a.g - c.g, db = a.b - c.b;
    return a.n * c.n / (a.n + c.n) * (dr * dr + dg * dg + db * db);
}

// Adding 0.5 makes the cut to a whole number round to nearest: 99.6 becomes 100.
std::uint8_t channel(double v) { return static_cast<std::uint8_t>(std::clamp(v + 0.5, 0.0, 255.0)); }

}  // namespace

std::vector<Rgb> buildPalette(const std::uint32_t* pixels, std::size_t count, std::size_t maxColours) {
    maxColours = std::clamp<std::size_t>(maxColours, 1, 256);
    // Distinct colours first: a picture that already fits keeps its exact colours.
    std::unordered_map<std::uint32_t, std::uint32_t> distinct;
    // Counting stops at the first colour beyond the limit, which is enough to know that the
    // picture does not fit.
    for (std::size_t i = 0; i < count && distinct.size() <= maxColours; ++i) ++distinct[pixels[i] & 0xffffffu];
    if (distinct.size() <= maxColours) {
        std::vector<std::uint32_t> keys;
        keys.reserve(distinct.size());
        for (const auto& [c, n] : distinct) keys.push_back(c);
        // The hash map has no fixed order; sorting gives the same palette order for the same
        // colours.
        std::sort(keys.begin(), keys.end());
        std::vector<Rgb> out;
        for (auto c : keys)
            out.push_back({static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)});
        if (out.empty()) out.push_back({0, 0, 0});
        return out;
    }

    // 4 bits per channel: 4096 buckets holding counts and colour sums.
    std::vector<Cluster> buckets(4096);
    std::vector<double> sr(4096), sg(4096), sb(4096);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t p = pixels[i];
        const unsigned r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
        // The top four bits of each channel form the index: 0x12, 0xAB, 0xF0 give 0x1AF, bucket
        // 431.
        const unsigned k = ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
        Cluster& c = buckets[k];
        if (c.n == 0) c.exact = {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)};
        else if (c.single &&
                 !(c.exact == Rgb{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)}))
            c.single = false;
        c.n += 1;
        sr[k] += r;
        sg[k] += g;
        sb[k] += b;
    }
    std::vector<Cluster> cs;
    for (std::size_t k = 0; k < buckets.size(); ++k) {
        Cluster c = buckets[k];
        if (c.n == 0) continue;
        c.r = sr[k] / c.n;
        c.g = sg[k] / c.n;
        c.b = sb[k] / c.n;
        cs.push_back(c);
    }
    const std::size_t n = cs.size();
    auto findNearest = [&](std::size_t i) {
        Cluster& a = cs[i];
        a.cost = std::numeric_limits<double>::infinity();
        for (std::size_t j = 0; j < n; ++j) {
            if (j == i || !cs[j].alive) continue;
            const double c = mergeCost(a, cs[j]);
            if (c < a.cost) {
                a.cost = c;
                a.nearest = j;
            }
        }
    };
    for (std::size_t i = 0; i < n; ++i) findNearest(i);
    std::size_t alive = n;
    while (alive > maxColours) {
        std::size_t best = n;
        // At least two clusters are alive here because the limit is at least 1, so the cheapest
        // one has a living partner.
        for (std::size_t i = 0; i < n; ++i)
            if (cs[i].alive && (best == n || cs[i].cost < cs[best].cost)) best = i;
        const std::size_t other = cs[best].nearest;
        Cluster& a = cs[best];
        Cluster& b = cs[other];
        const double total = a.n + b.n;
        a.r = (a.r * a.n + b.r * b.n) / total;
        a.g = (a.g * a.n + b.g * b.n) / total;
        a.b = (a.b * a.n + b.b * b.n) / total;
        a.n = total;
        a.single = false;
        // The merged cluster keeps the slot of the first; the second stays in place, marked dead,
        // so stored indices remain valid.
        b.alive = false;
        --alive;
        // Whoever paired with either of the two looks again; others may now find the merged
        // cluster nearer.
        for (std::size_t i = 0; i < n; ++i) {
            if (!cs[i].alive) continue;
            if (i == best || cs[i].nearest == best || cs[i].nearest == other) {
                findNearest(i);
            } else {
                // This cluster's partner is untouched, so only the merged cluster could be nearer
                // and one comparison is enough.
                const double c = mergeCost(cs[i], a);
                if (c < cs[i].cost) {
                    cs[i].cost = c;
                    cs[i].nearest = best;
                }
            }
        }
    }
    std::vector<Rgb> out;
    out.reserve(maxColours);
    for (const auto& c : cs) {
        if (!c.alive) continue;
        out.push_back(c.single ? c.exact : Rgb{channel(c.r), channel(c.g), channel(c.b)});
    }
    return out;
}

std::vector<std::uint8_t> mapToPalette(const std::uint32_t* pixels, std::size_t count, const std::vector<Rgb>& palette) {
    std::vector<std::uint8_t> out(count);
    // With no palette, every index stays 0.
    if (palette.empty()) return out;
    std::unordered_map<std::uint32_t, std::uint8_t> cache;
    cache.reserve(1024);
    // Masked colours have only 24 bits, so this start value matches no pixel and the first one is
    // looked up.
    std::uint32_t lastColour = 0xffffffffu;
    std::uint8_t lastIndex = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t c = pixels[i] & 0xffffffu;
        if (c == lastColour) {
            out[i] = lastIndex;
            continue;
        }
        auto it = cache.find(c);
        if (it == cache.end()) {
            const int r = static_cast<int>(c >> 16), g = static_cast<int>((c >> 8) & 0xff), b = static_cast<int>(c & 0xff);
            int best = 0;
            long bestD = std::numeric_limits<long>::max();
            for (std::size_t k = 0; k < palette.size(); ++k) {
                const long dr = r - palette[k].r, dg = g - palette[k].g, db = b - palette[k].b;
                const long d = dr * dr + dg * dg + db * db;
                if (d < bestD) {
                    bestD = d;
                    best = static_cast<int>(k);
                }
            }
            // The index is stored in one byte, so the palette must hold no more than 256 entries.
            it = cache.emplace(c, static_cast<std::uint8_t>(best)).first;
        }
        lastColour = c;
        lastIndex = it->second;
        out[i] = lastIndex;
    }
    return out;
}

}  // namespace corvane::brief
