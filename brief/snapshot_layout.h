#pragma once
// The size, scale and camera of a base-map snapshot rendered off screen (the real map), and the
// flat projections exports draw through. Pure maths.

#include <optional>

#include "core/geo.h"
#include "map/view/projection.h"

namespace corvane::brief {

// No picture is larger than this on its longer side, in device pixels.
inline constexpr double kMaxPictureSide = 4096;

struct SnapshotRequest {
    std::optional<geo::Bounds> bounds;  // absent: the caller frames the marks or the saved view
    double width = 1280;                // layout pixels
    std::optional<double> height;       // layout pixels; sets the aspect when given
    double scale = 2;                   // device pixels per layout pixel
};

struct SnapshotLayout {
    int width = 16, height = 16;  // layout pixels
    double scale = 1;             // pixel ratio
    double zoom = 0;              // of the camera, 512-pixel tiles
    geo::Position centre{0, 0};   // the bounds' Web Mercator midpoint
    geo::Bounds bounds{};         // after the aspect was fixed
    double maxZoom = 0;           // zoom + log2(scale) + 1.2
};

// Widens or heightens `bounds` about its Web Mercator centre to `aspect` (width / height),
// latitudes kept inside the world.
geo::Bounds withAspect(const geo::Bounds& bounds, double aspect);

// The layout of a snapshot of `bounds`: aspect from the requested width and height when a height
// is given, else from the bounds, clamped to [0.6, 2.2]; the scale lowered first and then the
// size shrunk (rounded down) so that the longer side times the scale stays within 4096.
SnapshotLayout snapshotLayout(const geo::Bounds& bounds, const SnapshotRequest& request);

// A flat projection of width × height pixels that shows `bounds` exactly (no margin).
map::Projection fitProjection(const geo::Bounds& bounds, double width, double height);

// The bounds a projection shows.
geo::Bounds projectionBounds(const map::Projection& projection);

}  // namespace corvane::brief
