/*
 * Builds the list of zoom levels and their labels: fixed named zooms when not relative, otherwise
 * factors of the fit zoom turned into zooms by log2. Both lists ascend and are filtered by the
 * camera limits.
 */
#include "map/view/zoom_levels.h"

#include <cmath>

#include "core/geo.h"

namespace corvane::map {

std::string absoluteZoomLabel(double zoom) { return "Z" + geo::toFixed(zoom, 1); }

std::string relativeZoomLabel(double delta) {
    // One level doubles the scale, so a delta of 1 gives factor 2 and "200%", and a delta of 4
    // gives "16×".
    const double factor = std::exp2(delta);
    if (factor < 10) return geo::formatNumber(geo::jsRound(factor * 100), 0) + "%";
    return geo::formatNumber(geo::jsRound(factor), 0) + "×";
}

std::vector<ZoomLevel> zoomLevels(bool relative, double fitZoom, const CameraLimits& limits) {
    std::vector<ZoomLevel> out;
    // The slack keeps a level that sits on a limit but misses it by a rounding error in log2.
    const auto within = [&](double z) { return z >= limits.minZoom - 1e-9 && z <= limits.maxZoom + 1e-9; };
    if (!relative) {
        const std::pair<const char*, int> named[] = {{"World", 2}, {"Country", 5}, {"Region", 8},   {"City", 11},
                                                     {"Town", 13}, {"Street", 15}, {"Building", 17}};
        for (const auto& [name, z] : named)
            if (within(z)) out.push_back({std::string(name) + " · Z" + std::to_string(z), double(z)});
        return out;
    }
    for (double f :
         {0.75, 1.0, 1.5, 2.0, 4.0, 8.0, 16.0, 32.0, 64.0, 128.0, 256.0, 512.0, 1024.0, 2048.0, 4096.0, 8192.0, 16384.0}) {
        const double z = fitZoom + std::log2(f);
        if (within(z)) out.push_back({relativeZoomLabel(std::log2(f)), z});
    }
    return out;
}

}  // namespace corvane::map
