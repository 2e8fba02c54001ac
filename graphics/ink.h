#pragma once
// The pressure-sensitive outline of a freehand ink stroke.

#include <optional>
#include <vector>

#include "core/geo.h"

namespace corvane::graphics {

using geo::Point;

struct InkOptions {
    double size = 3.2;
    double thinning = 0.62;
    double smoothing = 0.5;
    double streamline = 0.3;
};

// The closed outline round a stroke through `points` with one pressure (0..1) per point; a missing
// pressure (nullopt) counts as 0.5.
std::vector<Point> pressureOutline(const std::vector<Point>& points, const std::vector<std::optional<double>>& pressures,
                                   const InkOptions& options);

}  // namespace corvane::graphics
