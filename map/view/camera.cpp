/*
 * Holds the map's view (centre and zoom) and changes it for pans, zooms, fits, jumps and timed
 * flights. An operation works out a new view, clamps it to limits derived from the map and the
 * view size, and passes it to `apply`, which raises the revision and calls `moved`. Two more
 * pieces of state steer this: `fitted_` makes a resize fit again, and `generation_` makes frames
 * of an abandoned flight do nothing. A map and a size must both be set before the camera reacts,
 * in either order.
 */
#include "map/view/camera.h"

#include <algorithm>
#include <cmath>

namespace corvane::map {

geo::View fitView(const geo::Bounds& bounds, double width, double height, double margin) {
    geo::View v = geo::fitBounds(bounds, width, height, margin);
    // Bounds of no size at all would ask for an infinite zoom; the world-pixel floor of fitBounds
    // keeps it finite, this keeps a NaN from bad bounds out of the camera.
    if (!std::isfinite(v.zoom)) v.zoom = 0;
    if (!std::isfinite(v.centre[0]) || !std::isfinite(v.centre[1])) v.centre = {0, 0};
    return v;
}

CameraLimits cameraLimits(const geo::Bounds& home, const std::optional<geo::Bounds>& extent, double maxZoom, double width,
                          double height) {
    const geo::Bounds area = extent ? *extent : home;
    const double margin = extent ? 0 : 0.0045;  // degrees
    CameraLimits l;
    l.maxZoom = maxZoom;
    // log2(1.6) is about 0.68, so the view can be zoomed out until the area is 1.6 times smaller
    // than fitted: a fit at 14 gives a minimum near 13.32. The min with `maxZoom` keeps the range
    // in order, which std::clamp requires, when a small area fits deeper than the map goes.
    l.minZoom = std::min(maxZoom, fitView(area, width, height).zoom - std::log2(1.6));
    l.bounds = {area[0] - margin, area[1] - margin, area[2] + margin, area[3] + margin};
    return l;
}

double flightEase(double t) {
    // Both halves meet at 0.5 for t = 0.5; t = 0.25 gives 0.0625 and t = 0.75 gives 0.9375, so
    // start and end are equally gentle.
    if (t < 0.5) return 4 * t * t * t;
    const double u = 2 - 2 * t;
    return 1 - u * u * u / 2;
}

CameraController::CameraController(board::Clock& clock, FrameScheduler* frames) : clock_(clock), frames_(frames) {}

bool CameraController::ready() const { return hasMap_ && width_ > 0 && height_ > 0; }

std::optional<Projection> CameraController::projection() const {
    if (!ready()) return std::nullopt;
    return Projection(view_, width_, height_, revision_, tilted_);
}

void CameraController::setBaseMap(const BaseMap& map, std::optional<geo::View> start) {
    hasMap_ = true;
    home_ = map.homeBounds();
    extent_ = map.extent;
    mapMaxZoom_ = map.maxZoom;
    flight_.reset();
    ++generation_;
    updateLimits();
    if (start) {
        fitted_ = false;
        apply(clamp(*start));
    } else if (ready()) {
        fit();
    } else {
        // Fitted once the size is known.
        fitted_ = true;
    }
}

void CameraController::setViewSize(double width, double height) {
    const bool wasReady = ready();
    width_ = std::max(width, 1.0);
    height_ = std::max(height, 1.0);
    if (!hasMap_) return;
    updateLimits();
    if (fitted_) {
        view_ = fitView(home_, width_, height_);
        view_ = clamp(view_);
        ++revision_;
        if (moved) moved();
    } else if (!wasReady) {
        apply(clamp(view_));
    } else {
        apply(clamp(view_));
    }
}

void CameraController::updateLimits() {
    limits_ = cameraLimits(home_, extent_, mapMaxZoom_, std::max(width_, 1.0), std::max(height_, 1.0));
}

geo::View CameraController::clamp(geo::View v) const {
    // NaN passes through std::clamp unchanged, so values that are not finite are replaced before
    // the ranges are applied.
    if (!std::isfinite(v.zoom)) v.zoom = limits_.minZoom;
    v.zoom = std::clamp(v.zoom, limits_.minZoom, limits_.maxZoom);
    if (!std::isfinite(v.centre[0])) v.centre[0] = (limits_.bounds[0] + limits_.bounds[2]) / 2;
    if (!std::isfinite(v.centre[1])) v.centre[1] = (limits_.bounds[1] + limits_.bounds[3]) / 2;
    v.centre[0] = std::clamp(v.centre[0], limits_.bounds[0], limits_.bounds[2]);
    v.centre[1] = std::clamp(v.centre[1], limits_.bounds[1], limits_.bounds[3]);
    return v;
}

void CameraController::apply(const geo::View& v) {
    view_ = v;
    ++revision_;
    if (moved) moved();
}

double CameraController::fitZoom() const { return fitView(home_, width_, height_).zoom; }

void CameraController::panBy(double dx, double dy) {
    if (!ready()) return;
    ++generation_;
    flight_.reset();
    fitted_ = false;
    const Projection p = *projection();
    geo::View v = view_;
    // The new centre is the ground now lying opposite the drag: in a view 800 wide, dragging 100
    // to the right takes the ground at x = 300 to the middle.
    v.centre = p.unproject({width_ / 2 - dx, height_ / 2 - dy});
    apply(clamp(v));
}

void CameraController::zoomBy(double factor, std::optional<geo::Point> about) {
    if (!ready() || !(factor > 0) || !std::isfinite(factor)) return;
    ++generation_;
    flight_.reset();
    fitted_ = false;
    const double zoom = std::clamp(view_.zoom + std::log2(factor), limits_.minZoom, limits_.maxZoom);
    const geo::Point at = about.value_or(geo::Point{width_ / 2, height_ / 2});
    if (tilted_) {
        apply(clamp(tilted_->perspectiveZoom(at, zoom)));
        return;
    }
    const geo::Viewport vp(view_, width_, height_);
    // The factor is rebuilt from the clamped zoom: at 18.5 with a maximum of 19, a factor of 2
    // becomes exp2(0.5), about 1.41.
    const geo::View next = vp.zoomedAbout(std::exp2(zoom - view_.zoom), at, limits_.minZoom, limits_.maxZoom);
    apply(clamp(next));
}

void CameraController::fit() {
    if (!ready()) return;
    ++generation_;
    flight_.reset();
    fitted_ = true;
    apply(clamp(fitView(home_, width_, height_)));
}

void CameraController::jumpTo(const geo::View& v) {
    if (!ready()) return;
    ++generation_;
    flight_.reset();
    fitted_ = false;
    apply(clamp(v));
}

void CameraController::flyTo(const geo::Position& to, std::optional<double> zoom) {
    if (!ready()) return;
    ++generation_;
    fitted_ = false;
    const geo::View target = clamp(geo::View{to, zoom.value_or(view_.zoom)});
    if (reducedMotion_ || !frames_) {
        flight_.reset();
        apply(target);
        return;
    }
    flight_ = Flight{view_, target, clock_.monotonicMs(), generation_};
    const std::uint64_t g = generation_;
    frames_->requestFrame([this, g] { step(g); });
}

void CameraController::step(std::uint64_t generation) {
    // A requested frame can't be withdrawn; one left from an earlier flight arrives here with an
    // old generation and ends.
    if (!flight_ || generation != generation_ || flight_->generation != generation) return;
    const double t = std::clamp(double(clock_.monotonicMs() - flight_->startMs) / kFlightMs, 0.0, 1.0);
    const double e = flightEase(t);
    geo::View v;
    v.centre = {flight_->from.centre[0] + (flight_->to.centre[0] - flight_->from.centre[0]) * e,
                flight_->from.centre[1] + (flight_->to.centre[1] - flight_->from.centre[1]) * e};
    v.zoom = flight_->from.zoom + (flight_->to.zoom - flight_->from.zoom) * e;
    const bool done = t >= 1;
    // Cleared before `apply`, so a `moved` handler sees `flying()` false and may start another
    // flight.
    if (done) flight_.reset();
    // A resize during the flight can change the limits without ending it, so the final view is
    // clamped again.
    apply(done ? clamp(v) : v);
    if (!done) frames_->requestFrame([this, generation] { step(generation); });
}

void CameraController::resized(double width, double height) { setViewSize(width, height); }

void CameraController::stop() {
    ++generation_;
    flight_.reset();
}

void CameraController::setTiltedMapping(std::shared_ptr<const TiltedMapping> tilted) {
    // The view stays as it is: the revision marks the projection as changed, while a running
    // flight goes on and `moved` is not called.
    tilted_ = std::move(tilted);
    ++revision_;
}

}  // namespace corvane::map
