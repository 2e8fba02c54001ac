#include "map/engine/perspective.h"
#include "core/geo.h"

#include <algorithm>
#include <cmath>

#include "map/engine/geojson.h"

namespace corvane::map::engine {

namespace {
// tan(fov / 2) for a vertical field of view of 36.87°: the camera is 1.5 view heights away.
constexpr double kHalfFovTan = 1.0 / 3.0;
}  // namespace

Perspective::Perspective(double lon, double lat, double zoom, double pitchDegrees, double width, double height)
    : w_(width), h_(height) {
    world_ = 512.0 * std::pow(2.0, zoom);
    WorldPoint c = lonLatToWorld(lon, lat);
    cx_ = c.x;
    cy_ = c.y;
    const double t = pitchDegrees * M_PI / 180;
    sin_ = std::sin(t);
    cos_ = std::cos(t);
    distance_ = height / 2 / kHalfFovTan;
}

double Perspective::heightPixels(double metres, double wy) const {
    // Web Mercator stretches the ground by 1 / cos(latitude) = cosh(y) at Mercator row y.
    return metres * world_ * std::cosh(M_PI * (1 - 2 * wy)) / geo::kEarthCircumference;
}

std::optional<QPointF> Perspective::toView(double wx, double wy, double h, double* depth) const {
    // The camera stands at (0, D sin, D cos) from the centre, looking at it; y runs south.
    const double ox = (wx - cx_) * world_, oy = (wy - cy_) * world_;
    const double d = distance_ - oy * sin_ - h * cos_;
    if (depth) *depth = d;
    if (d < 1e-3 * distance_) return std::nullopt;
    const double sy = oy * cos_ - h * sin_;
    return QPointF(w_ / 2 + ox * distance_ / d, h_ / 2 + sy * distance_ / d);
}

std::optional<std::pair<double, double>> Perspective::toGround(const QPointF& p, double h) const {
    const double a = (p.x() - w_ / 2) / distance_, b = (p.y() - h_ / 2) / distance_;
    const double down = cos_ + b * sin_;  // how fast the ray falls per unit of travel
    if (down <= 1e-9) return std::nullopt;
    const double t = (distance_ * cos_ - h) / down;
    if (t <= 0) return std::nullopt;
    const double ox = t * a, oy = distance_ * sin_ + t * (b * cos_ - sin_);
    return std::make_pair(cx_ + ox / world_, cy_ + oy / world_);
}

void TerrainGrid::add(int x, int y, std::shared_ptr<const DemTile> tile) {
    if (!tile || tile->size <= 0) return;
    for (float h : tile->heights) {
        highest_ = std::max(highest_, h * exaggeration_);
        lowest_ = std::min(lowest_, h * exaggeration_);
    }
    tiles_[{x, y}] = std::move(tile);
}

double TerrainGrid::metres(double wx, double wy) const {
    const double n = std::ldexp(1.0, z_);
    const double tx = wx * n, ty = wy * n;
    auto it = tiles_.find({static_cast<int>(std::floor(tx)), static_cast<int>(std::floor(ty))});
    if (it == tiles_.end()) return 0;
    const DemTile& d = *it->second;
    // Heights are at pixel centres; between them, bilinear.
    const double px = (tx - std::floor(tx)) * d.size - 0.5, py = (ty - std::floor(ty)) * d.size - 0.5;
    const int x0 = static_cast<int>(std::floor(px)), y0 = static_cast<int>(std::floor(py));
    const double fx = px - x0, fy = py - y0;
    const double top = d.at(x0, y0) * (1 - fx) + d.at(x0 + 1, y0) * fx;
    const double bottom = d.at(x0, y0 + 1) * (1 - fx) + d.at(x0 + 1, y0 + 1) * fx;
    return (top * (1 - fy) + bottom * fy) * exaggeration_;
}

std::optional<std::pair<double, double>> groundUnder(const Perspective& view, const TerrainGrid* terrain, const QPointF& p) {
    if (!terrain || terrain->empty()) return view.toGround(p, 0);
    // March along the ray from where it passes the highest ground to where it passes the lowest,
    // then narrow the first crossing down.
    auto top = view.toGround(p, view.heightPixels(terrain->highest(), view.centreY()) * 1.5 + 1);
    auto bottom = view.toGround(p, view.heightPixels(terrain->lowest(), view.centreY()) - 1);
    if (!bottom) return std::nullopt;
    if (!top) top = view.toGround(p, 0);
    if (!top) return bottom;
    const double hTop = view.heightPixels(terrain->highest(), view.centreY()) * 1.5 + 1;
    const double hBottom = view.heightPixels(terrain->lowest(), view.centreY()) - 1;
    // Along the ray, position and height are linear in the parameter s in [0, 1].
    auto at = [&](double s, double& wx, double& wy) {
        wx = top->first + (bottom->first - top->first) * s;
        wy = top->second + (bottom->second - top->second) * s;
        return hTop + (hBottom - hTop) * s;
    };
    auto above = [&](double s) {
        double wx, wy;
        double h = at(s, wx, wy);
        return h > view.heightPixels(terrain->metres(wx, wy), wy);
    };
    constexpr int kSteps = 128;
    double lo = 0, hi = 1;
    bool hit = false;
    for (int i = 1; i <= kSteps; ++i) {
        double s = static_cast<double>(i) / kSteps;
        if (!above(s)) {
            lo = static_cast<double>(i - 1) / kSteps;
            hi = s;
            hit = true;
            break;
        }
    }
    if (!hit) return bottom;
    for (int i = 0; i < 24; ++i) {
        double mid = (lo + hi) / 2;
        (above(mid) ? lo : hi) = mid;
    }
    double wx, wy;
    at(hi, wx, wy);
    return std::make_pair(wx, wy);
}

}  // namespace corvane::map::engine
