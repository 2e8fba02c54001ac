/*
 * Works out the size, zoom and centre of a map picture for given bounds. Bounds run west, south,
 * east, north in degrees; they are turned into Mercator units, where shapes match the screen,
 * widened to the wanted aspect there and turned back. snapshotLayout() then derives pixels from
 * the widened box, and zoom from the final pixels.
 */
#include "brief/snapshot_layout.h"

#include <algorithm>
#include <cmath>

namespace corvane::brief {

namespace {

// Web Mercator in world units of 0..1 (x east, y south).
geo::Point unit(const geo::Position& p) {
    // At the poles the logarithm below would be infinite.
    const double lat = std::clamp(p[1], -geo::kMercatorMaxLatitude, geo::kMercatorMaxLatitude);
    const double x = (p[0] + 180.0) / 360.0;
    const double s = std::sin(lat * M_PI / 180.0);
    const double y = 0.5 - std::log((1 + s) / (1 - s)) / (4 * M_PI);
    return {x, y};
}

geo::Position fromUnit(const geo::Point& u) {
    const double lon = u[0] * 360.0 - 180.0;
    const double n = M_PI - 2 * M_PI * u[1];
    const double lat = 180.0 / M_PI * std::atan(0.5 * (std::exp(n) - std::exp(-n)));
    return {lon, lat};
}

}  // namespace

geo::Bounds withAspect(const geo::Bounds& b, double aspect) {
    geo::Point sw = unit({b[0], b[1]}), ne = unit({b[2], b[3]});
    double w = std::max(ne[0] - sw[0], 1e-12), h = std::max(sw[1] - ne[1], 1e-12);
    const double cx = (sw[0] + ne[0]) / 2, cy = (sw[1] + ne[1]) / 2;
    // Only the side that is too short grows, so the whole box stays in view: 0.1 × 0.2 at aspect 2
    // becomes 0.4 × 0.2.
    if (w / h < aspect) w = h * aspect;
    else h = w / aspect;
    // Keep the latitudes inside the world: a box taller than the world is cut to it.
    h = std::min(h, 1.0);
    // Slides the box back into the world instead of cutting it: centre 0.1 with height 0.4 gives
    // top 0, not -0.1.
    const double top = std::clamp(cy - h / 2, 0.0, 1.0 - h);
    const geo::Position nw = fromUnit({cx - w / 2, top}), se = fromUnit({cx + w / 2, top + h});
    return {nw[0], se[1], se[0], nw[1]};
}

SnapshotLayout snapshotLayout(const geo::Bounds& bounds, const SnapshotRequest& r) {
    SnapshotLayout out;
    const geo::Point sw0 = unit({bounds[0], bounds[1]}), ne0 = unit({bounds[2], bounds[3]});
    double aspect =
        (r.height && *r.height > 0) ? r.width / *r.height : std::max(ne0[0] - sw0[0], 1e-12) / std::max(sw0[1] - ne0[1], 1e-12);
    // Must come before the clamp, which lets NaN through.
    if (!std::isfinite(aspect)) aspect = 1;
    aspect = std::clamp(aspect, 0.6, 2.2);
    out.bounds = withAspect(bounds, aspect);
    const geo::Point sw = unit({out.bounds[0], out.bounds[1]}), ne = unit({out.bounds[2], out.bounds[3]});
    const double bw = std::max(ne[0] - sw[0], 1e-12), bh = std::max(sw[1] - ne[1], 1e-12);
    double w = std::max(16.0, geo::jsRound(r.width));
    // Uses the box as it came out, since withAspect() may have cut its height. A request for 1000
    // × 200 is held to aspect 2.2 and gives 455 rows.
    double h = std::max(16.0, geo::jsRound(w * bh / bw));
    double scale = std::max(1.0, r.scale);
    const double longer = std::max(w, h);
    // Over the cap, the scale gives way first, down to 1; only then do width and height shrink.
    if (longer * scale > kMaxPictureSide) scale = std::max(1.0, kMaxPictureSide / longer);
    if (longer * scale > kMaxPictureSide) {
        // Rounded down: rounding up could take the longer side one pixel past the cap.
        const double f = kMaxPictureSide / (longer * scale);
        w = std::floor(w * f);
        h = std::floor(h * f);
    }
    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
    out.scale = scale;
    // Comes after any shrinking, so the picture still spans the box: a quarter of the world across
    // four tiles is 16 tiles around, zoom 4.
    out.zoom = std::log2(w / (bw * geo::kTileSize));
    out.centre = fromUnit({(sw[0] + ne[0]) / 2, (sw[1] + ne[1]) / 2});
    out.maxZoom = out.zoom + std::log2(scale) + 1.2;
    return out;
}

map::Projection fitProjection(const geo::Bounds& b, double width, double height) {
    const geo::Point sw = unit({b[0], b[1]}), ne = unit({b[2], b[3]});
    const double bw = std::max(ne[0] - sw[0], 1e-12), bh = std::max(sw[1] - ne[1], 1e-12);
    // The smaller ratio wins, so both sides fit and the other direction shows extra map.
    const double zoom = std::log2(std::min(width / bw, height / bh) / geo::kTileSize);
    const geo::Position centre = fromUnit({(sw[0] + ne[0]) / 2, (sw[1] + ne[1]) / 2});
    return map::Projection(geo::View{centre, zoom}, width, height);
}

geo::Bounds projectionBounds(const map::Projection& p) { return p.viewport().bounds(); }

}  // namespace corvane::brief
