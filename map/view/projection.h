#pragma once
// The map view's current mapping between ground and screen. Recomputed on every camera move and
// resize and handed to tools and mark kinds by value or by pointer; it never changes once made.
//
// While the map is flat it is spherical Web Mercator with 512-pixel tiles. A tilted map brings
// its own mapping from the rendering engine (see TiltedMapping).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/geo.h"
#include "graphics/marks.h"

namespace corvane::map {

using geo::Point;
using geo::Position;

// The engine's own perspective mapping while the camera is tilted.
class TiltedMapping {
public:
    virtual ~TiltedMapping() = default;
    virtual Point project(const Position& p) const = 0;
    virtual Position unproject(const Point& p) const = 0;
    // The camera (centre, zoom) that keeps the ground under `point` fixed at the new zoom.
    virtual geo::View perspectiveZoom(const Point& point, double zoom) const = 0;
};

class Projection final : public graphics::Projection {
public:
    // Sizes below one pixel count as one: a collapsed view still maps finitely.
    Projection(const geo::View& view, double width, double height, std::uint64_t revision = 0,
               std::shared_ptr<const TiltedMapping> tilted = nullptr);

    double width() const { return viewport_.width(); }    // view pixels, at least 1
    double height() const { return viewport_.height(); }  // view pixels, at least 1
    double zoom() const { return viewport_.zoom(); }
    const Position& centre() const { return viewport_.centre(); }
    const geo::View& view() const { return viewport_.view(); }
    const geo::Viewport& viewport() const { return viewport_; }

    Point project(const Position& p) const override;
    Position unproject(const Point& p) const override;
    std::uint64_t revision() const override { return revision_; }

    // Ground metres per view pixel at a position's latitude (default: the centre's).
    double metresPerPixel() const;
    double metresPerPixel(const Position& at) const;

    bool tilted() const { return tilted_ != nullptr; }
    // Present only while tilted.
    std::optional<geo::View> perspectiveZoom(const Point& point, double zoom) const;

private:
    geo::Viewport viewport_;
    std::uint64_t revision_;
    std::shared_ptr<const TiltedMapping> tilted_;
};

}  // namespace corvane::map
