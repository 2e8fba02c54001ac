#pragma once
// The program's own camera. The rendering engine is only told where to look; every pan, zoom,
// fit and flight is worked out here, clamped to limits derived from the open base map and the view
// size. Portable: time comes from an injected clock and frames from an injected scheduler, so the
// flight and the limits are tested without a window.
//
// Before both a base map and a view size are known there is no projection, and every operation
// does nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/clock.h"
#include "core/geo.h"
#include "map/view/base_map.h"
#include "map/view/projection.h"

namespace corvane::map {

// Where the camera may go.
struct CameraLimits {
    double minZoom = 0;
    double maxZoom = 24;
    geo::Bounds bounds{-180, -85, 180, 85};  // the centre is clamped into these
};

// The limits for a map's home area, optional roaming extent and deepest zoom at a view size.
CameraLimits cameraLimits(const geo::Bounds& home, const std::optional<geo::Bounds>& extent, double maxZoom, double width,
                          double height);
// The camera that shows `bounds` in a view (margin 1.04; exports that fit exactly pass 1). Always
// finite, also for a 1 x 1 view or bounds of no size.
geo::View fitView(const geo::Bounds& bounds, double width, double height, double margin = 1.04);

// The frames a flight is drawn on. Without one (or under reduced motion) flights jump.
class FrameScheduler {
public:
    virtual ~FrameScheduler() = default;
    // Calls `frame` once, at the next frame.
    virtual void requestFrame(std::function<void()> frame) = 0;
};

inline constexpr int kFlightMs = 550;

class CameraController {
public:
    CameraController(board::Clock& clock, FrameScheduler* frames = nullptr);

    // The map to show and the view size (view pixels). Setting a new map fits unless `start` gives
    // a saved camera; the camera is then clamped to the new limits.
    void setBaseMap(const BaseMap& map, std::optional<geo::View> start = std::nullopt);
    void setViewSize(double width, double height);

    // Nothing before a base map and a view size are known.
    std::optional<Projection> projection() const;
    bool ready() const;

    // Ground follows the pointer by (dx, dy) view pixels.
    void panBy(double dx, double dy);
    // Zoom by log2(factor) levels; the ground under `about` (view pixels, default the centre)
    // stays under it.
    void zoomBy(double factor, std::optional<geo::Point> about = std::nullopt);
    void fit();
    void jumpTo(const geo::View& view);
    // Animated over 550 ms with a cubic ease; jumps under reduced motion or without frames.
    void flyTo(const geo::Position& to, std::optional<double> zoom = std::nullopt);
    // The view was resized: a fitted view fits again.
    void resized(double width, double height);
    void stop();

    bool fitted() const { return fitted_; }
    bool flying() const { return flight_.has_value(); }
    geo::View view() const { return view_; }
    CameraLimits limits() const { return limits_; }
    // The fit zoom at the present size (relative zoom levels are measured against it).
    double fitZoom() const;
    // Moves with every camera operation; a running flight stops when it moved.
    std::uint64_t generation() const { return generation_; }

    void setReducedMotion(bool reduced) { reducedMotion_ = reduced; }
    // While tilted, anchored zooms ask the engine (see Projection::perspectiveZoom).
    void setTiltedMapping(std::shared_ptr<const TiltedMapping> tilted);

    // Called after every change of the camera (or its size), with the new projection.
    std::function<void()> moved;

private:
    struct Flight {
        geo::View from, to;
        std::int64_t startMs = 0;
        std::uint64_t generation = 0;
    };
    board::Clock& clock_;
    FrameScheduler* frames_;
    bool hasMap_ = false;
    geo::Bounds home_{};
    std::optional<geo::Bounds> extent_;
    double mapMaxZoom_ = 24;
    double width_ = 0, height_ = 0;
    geo::View view_;
    CameraLimits limits_;
    bool fitted_ = false;
    bool reducedMotion_ = false;
    std::uint64_t generation_ = 0;
    std::uint64_t revision_ = 0;
    std::optional<Flight> flight_;
    std::shared_ptr<const TiltedMapping> tilted_;

    void updateLimits();
    geo::View clamp(geo::View v) const;
    void apply(const geo::View& v);
    void step(std::uint64_t generation);
};

// The flight's ease: 4t^3 below one half, then 1 - (2 - 2t)^3 / 2.
double flightEase(double t);

}  // namespace corvane::map
