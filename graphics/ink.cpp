/*
 * Turns a freehand stroke with optional pen pressure into the points of a fillable outline. Very
 * short input is first padded, then the points are smoothed into stroke points that carry a
 * direction and a running length. A walk along them pushes a left and a right edge out by a radius
 * taken from the pressure, and the two edges are joined by round caps into one loop. The steps
 * depend on their order, since the walk needs the total length and the direction of the next
 * point.
 */
#include "graphics/ink.h"

#include <cmath>
#include <numbers>

#include "graphics/vec.h"

namespace corvane::graphics {

namespace {

struct StrokePoint {
    Point at;
    double pressure;
    Point vector;  // unit vector from this point back to the previous one
    double distance;
    double running;
};

// Rotation by `r` radians about `c`.
Point rotateAbout(const Point& a, const Point& c, double r) {
    const double s = std::sin(r), co = std::cos(r);
    const Point p = a - c;
    return Point{p[0] * co - p[1] * s, p[0] * s + p[1] * co} + c;
}

// (v.y, -v.x)
Point turn(const Point& v) { return {v[1], -v[0]}; }

// Pressure 0.5 always gives half the size; thinning sets how far other pressures move it. With
// size 16 and thinning 0.5, pressure 0 gives 4 and pressure 1 gives 12. The floor keeps the radius
// positive.
double radiusAt(const InkOptions& o, double pressure) { return std::max(0.01, o.size * (0.5 - o.thinning * (0.5 - pressure))); }

}  // namespace

std::vector<Point> pressureOutline(const std::vector<Point>& inputPoints,
                                   const std::vector<std::optional<double>>& inputPressures, const InkOptions& o) {
    struct In {
        Point at;
        std::optional<double> pressure;
    };
    std::vector<In> in;
    for (std::size_t i = 0; i < inputPoints.size(); ++i)
        in.push_back({inputPoints[i], i < inputPressures.size() ? inputPressures[i] : std::nullopt});
    if (in.empty()) return {};
    // Two points are expanded to five by interpolating at quarters. If only one end has a
    // pressure, the other counts as 0.5.
    if (in.size() == 2) {
        const In a = in[0], b = in[1];
        in = {a};
        for (int j = 1; j <= 4; ++j) {
            const double t = j / 4.0;
            std::optional<double> p;
            if (a.pressure || b.pressure)
                p = a.pressure.value_or(0.5) + (b.pressure.value_or(0.5) - a.pressure.value_or(0.5)) * t;
            in.push_back({lerp(a.at, b.at, t), p});
        }
    } else if (in.size() == 1) {
        // A lone tap gets a second point one unit away on each axis, which gives the stroke a
        // direction.
        in.push_back({in[0].at + Point{1, 1}, in[0].pressure});
    }

    // 1. Stroke points, pulled towards the previous one by the streamline factor.
    const double t = 0.15 + (1 - o.streamline) * 0.85;
    std::vector<StrokePoint> pts;
    pts.push_back({in[0].at, in[0].pressure.value_or(0.25), {1, 1}, 0, 0});
    bool reachedSize = false;
    double running = 0;
    const std::size_t last = in.size() - 1;
    for (std::size_t i = 1; i < in.size(); ++i) {
        const StrokePoint& prev = pts.back();
        // A streamline of 0 gives t = 1, which follows the input exactly, and 1 gives t = 0.15, a
        // strong lag. The last point is taken as it is, so the stroke ends where the pen did.
        const Point at = i == last ? in[i].at : lerp(prev.at, in[i].at, t);
        // A repeated position has no direction to store, so it is skipped.
        if (at == prev.at) continue;
        const double d = vlen(at - prev.at);
        running += d;
        // Early points are dropped until the running length reaches the size, which hides jitter
        // at the start. Dropped points still add their distance from the last kept one: with size
        // 16, points 6 and then 12 away from the start give 6 and 18, so the second is kept. The
        // last input is exempt.
        if (i < last && !reachedSize) {
            if (running < o.size) continue;
            reachedSize = true;
        }
        pts.push_back({at, in[i].pressure.value_or(0.5), unit(prev.at - at), d, running});
    }
    // The first point has no predecessor, so it borrows the direction of the second.
    pts[0].vector = pts.size() > 1 ? pts[1].vector : Point{0, 0};

    const double pi = std::numbers::pi;
    const std::size_t n = pts.size();
    const double total = pts.back().running;
    const double minDistance = o.size * o.smoothing;

    // Reached when every input point has the same position; the result is a 13-point circle.
    if (n == 1) {
        const double r = radiusAt(o, pts[0].pressure);
        std::vector<Point> out;
        const Point start = pts[0].at + Point{0, -r};
        for (int j = 1; j <= 13; ++j) out.push_back(rotateAbout(start, pts[0].at, 2 * pi * j / 13));
        return out;
    }

    // 3. Walk the stroke points, offsetting each side by the radius.
    std::vector<Point> left, right;
    Point prevVector = pts[0].vector;
    Point pl = pts[0].at, pr = pts[0].at;
    bool prevCorner = false;
    double radius = radiusAt(o, pts.back().pressure);
    for (std::size_t i = 0; i < n; ++i) {
        const StrokePoint& sp = pts[i];
        // Points less than 3 units before the end are skipped so they do not disturb the end cap;
        // the last point itself is always used.
        if (i < n - 1 && total - sp.running < 3) continue;
        radius = radiusAt(o, sp.pressure);
        const Point nextVector = i < n - 1 ? pts[i + 1].vector : sp.vector;
        const double nextDot = i < n - 1 ? dot(sp.vector, nextVector) : 1.0;
        const double prevDot = dot(sp.vector, prevVector);
        // A negative dot product means a turn of more than 90 degrees. prevCorner stops a second
        // fan at the next point when this one has already been drawn for the turn ahead.
        const bool corner = prevDot < 0 && !prevCorner;
        const bool nextCorner = nextDot < 0;
        if (corner || nextCorner) {
            const Point offset = turn(prevVector) * radius;
            Point tl = pl, tr = pr;
            // Sweeps each edge through half a turn in opposite directions, so both sides stay
            // round at a sharp corner and finish on swapped sides.
            for (int j = 0; j <= 13; ++j) {
                const double s = j / 13.0;
                tl = rotateAbout(sp.at - offset, sp.at, pi * s);
                left.push_back(tl);
                tr = rotateAbout(sp.at + offset, sp.at, -pi * s);
                right.push_back(tr);
            }
            pl = tl;
            pr = tr;
            if (nextCorner) prevCorner = true;
            continue;
        }
        prevCorner = false;
        if (i == n - 1) {
            const Point offset = turn(sp.vector) * radius;
            left.push_back(sp.at - offset);
            right.push_back(sp.at + offset);
            continue;
        }
        // Blends the two directions by how straight the path is: a dot product of 1 uses this
        // point's direction, 0 uses the next one's.
        const Point offset = turn(lerp(nextVector, sp.vector, nextDot)) * radius;
        const Point tl = sp.at - offset;
        // Edge points closer than minDistance to the last kept one on that side are dropped,
        // except at the first two stroke points. Each side is tested separately.
        if (i <= 1 || vlen(tl - pl) > minDistance) {
            left.push_back(tl);
            pl = tl;
        }
        const Point tr = sp.at + offset;
        if (i <= 1 || vlen(tr - pr) > minDistance) {
            right.push_back(tr);
            pr = tr;
        }
        prevVector = sp.vector;
    }
    if (right.empty()) return {};

    // 4. Round caps at both ends; 5. left side, end cap, right side reversed, start cap.
    std::vector<Point> out = left;
    const Point lastAt = pts.back().at;
    const Point endStart = lastAt + turn(-pts.back().vector) * radius;
    // The sweep covers one and a half turns from the left edge, and 3 pi points the same way as
    // pi, so it arrives at the right edge.
    for (int j = 1; j < 29; ++j) out.push_back(rotateAbout(endStart, lastAt, 3 * pi * j / 29));
    out.insert(out.end(), right.rbegin(), right.rend());
    // Half a turn from the first right-hand point leads back to the left side and completes the
    // loop.
    for (int j = 1; j <= 13; ++j) out.push_back(rotateAbout(right.front(), pts[0].at, pi * j / 13));
    return out;
}

}  // namespace corvane::graphics
