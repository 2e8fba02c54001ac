/*
 * Maps between ground and view pixels by handing each call to the tilted mapping when one was
 * given, and to the flat viewport otherwise.
 */
#include "map/view/projection.h"

#include <algorithm>

namespace corvane::map {

// The viewport is built even when a tilted mapping is given, because size, zoom, centre and metres
// per pixel are read from it either way.
Projection::Projection(const geo::View& view, double width, double height, std::uint64_t revision,
                       std::shared_ptr<const TiltedMapping> tilted)
    : viewport_(view, std::max(width, 1.0), std::max(height, 1.0)), revision_(revision), tilted_(std::move(tilted)) {}

Point Projection::project(const Position& p) const { return tilted_ ? tilted_->project(p) : viewport_.project(p); }

Position Projection::unproject(const Point& p) const { return tilted_ ? tilted_->unproject(p) : viewport_.unproject(p); }

double Projection::metresPerPixel() const { return viewport_.metresPerPixel(); }
double Projection::metresPerPixel(const Position& at) const { return viewport_.metresPerPixel(at[1]); }

std::optional<geo::View> Projection::perspectiveZoom(const Point& point, double zoom) const {
    if (!tilted_) return std::nullopt;
    return tilted_->perspectiveZoom(point, zoom);
}

}  // namespace corvane::map
