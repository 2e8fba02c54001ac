/*
 * Turns the control points of a map graphic into drawable paths and text labels. buildShape looks
 * the type up in the catalogue and hands its shape family to buildFamily, which rejects non-finite
 * points, replaces an unusable scale k and calls the matching builder from a table. The builders
 * share a read-only Ctx, compose their Shape from the path helpers in the shapes namespace, and
 * return nothing when they have too few points. Ornament sizes are mostly fixed lengths times k,
 * while the rest follows the points. y grows downwards, as upNormal and the stacked area labels
 * assume.
 */
#include "graphics/shape.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "graphics/vec.h"

namespace corvane::graphics {

namespace shapes {

// A closed path of two points has no separate way back, so the closing segment counts from three
// points up, in step with closedCopy. The corners (0,0), (3,0), (3,4) measure 7 open and 12
// closed.
double pathLength(const std::vector<Point>& pts, bool closed) {
    double total = 0;
    for (std::size_t i = 1; i < pts.size(); ++i) total += vlen(pts[i] - pts[i - 1]);
    if (closed && pts.size() > 2) total += vlen(pts.front() - pts.back());
    return total;
}

namespace {
// Repeats the first point at the end, which makes the closing segment an ordinary one for code
// that walks the path.
std::vector<Point> closedCopy(const std::vector<Point>& pts) {
    std::vector<Point> out = pts;
    if (pts.size() > 2) out.push_back(pts.front());
    return out;
}
}  // namespace

// Measured on the shaft alone, so the name stays clear of the head: on a shaft 200 long it sits 90
// from the tail.
Along axisNamePoint(const std::vector<Point>& shaft) { return pointAt(shaft, 0.45 * pathLength(shaft)); }

// Walks the segments to the one holding distance s and interpolates inside it. Distances outside
// the path are held to its ends, and an empty or one-point path gets direction (1,0) so that
// callers still have one. On (0,0), (10,0), (10,10) a distance of 15 gives (10,5) heading (0,1).
Along pointAt(const std::vector<Point>& input, double s, bool closed) {
    // The conditional yields a temporary vector, whose life the reference extends to the end of
    // the call.
    const std::vector<Point>& pts = closed ? closedCopy(input) : input;
    if (pts.empty()) return {{0, 0}, {1, 0}};
    if (pts.size() == 1) return {pts[0], {1, 0}};
    if (s < 0) s = 0;
    double walked = 0;
    for (std::size_t i = 1; i < pts.size(); ++i) {
        const Point seg = pts[i] - pts[i - 1];
        const double l = vlen(seg);
        // The l > 0 test passes over repeated points, whose zero length could not be divided by
        // below.
        if (walked + l >= s && l > 0) {
            const Point d = seg / l;
            return {pts[i - 1] + d * (s - walked), d};
        }
        walked += l;
    }
    // Beyond the end: the last segment carries on to its end point.
    const Point d = unit(pts.back() - pts[pts.size() - 2]);
    return {pts.back(), d};
}

// Cuts out the stretch between distances a and b: both ends are interpolated and the corners
// strictly between them are kept. On (0,0), (10,0), (10,10) the stretch from 5 to 15 is (5,0),
// (10,0), (10,5).
std::vector<Point> subPath(const std::vector<Point>& pts, double a, double b) {
    std::vector<Point> out;
    if (pts.empty()) return out;
    out.push_back(pointAt(pts, a).at);
    double walked = 0;
    for (std::size_t i = 1; i < pts.size(); ++i) {
        walked += vlen(pts[i] - pts[i - 1]);
        // A corner exactly at a or b is left out because pointAt already supplies it, and the last
        // point is left out because the closing pointAt covers the end.
        if (walked > a && walked < b && i + 1 < pts.size()) out.push_back(pts[i]);
    }
    out.push_back(pointAt(pts, b).at);
    return out;
}

// Spreads n samples so that each sits in the middle of an equal share of the path, which keeps
// ornaments half a step away from the ends. The spacing is a wish: a length of 100 at spacing 30
// gives 3 samples, at about 16.7, 50 and 83.3.
std::vector<Along> evenSamples(const std::vector<Point>& pts, double spacing, int minimum, bool closed) {
    std::vector<Along> out;
    const double length = pathLength(pts, closed);
    // Written as negated comparisons so that NaN is turned away together with zero and negative
    // values.
    if (!(length > 0) || !(spacing > 0) || !std::isfinite(length)) return out;
    // The cap comes before the cast, because converting a double too large for int is undefined
    // behaviour.
    const double ratio = std::min(length / spacing, static_cast<double>(kMaxSamples));
    const int n = std::max(minimum, std::min(kMaxSamples, static_cast<int>(geo::jsRound(ratio))));
    const std::vector<Point> path = closed ? closedCopy(pts) : pts;
    out.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) out.push_back(pointAt(path, (i + 0.5) * length / n));
    return out;
}

// Shifts a path sideways by o, towards perp for a positive o. The result has one point for each
// input point, in the same order, and familyAxis depends on that when it indexes the offsets and
// the body together.
std::vector<Point> offsetPath(const std::vector<Point>& pts, double o) {
    std::vector<Point> out;
    const std::size_t n = pts.size();
    if (n < 2) return pts;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Point in = i > 0 ? perp(unit(pts[i] - pts[i - 1])) : perp(unit(pts[1] - pts[0]));
        const Point outN = i + 1 < n ? perp(unit(pts[i + 1] - pts[i])) : in;
        const Point mean = unit(in + outN);
        // Moving a corner by o / cosine keeps the shifted segments at distance o from the
        // originals: a right-angled corner has cosine 0.707 and moves 1.41 times o. The floor of
        // 0.35 stops a sharp corner from shooting out further than about 2.86 times o.
        const double cosine = std::max(0.35, dot(mean, in));
        out.push_back(pts[i] + mean * (o / cosine));
    }
    return out;
}

// Both ends are included, so n segments give n + 1 points, and a toDeg below fromDeg runs the
// other way round. Without a segment count there is one for every 7 degrees begun, at least 6: a
// half circle gets 26.
std::vector<Point> arc(const Point& c, double r, double fromDeg, double toDeg, int segments) {
    const int n = segments > 0 ? segments : std::max(6, static_cast<int>(std::ceil(std::fabs(toDeg - fromDeg) / 7)));
    std::vector<Point> out;
    out.reserve(static_cast<std::size_t>(n + 1));
    for (int i = 0; i <= n; ++i) {
        const double a = radians(fromDeg + (toDeg - fromDeg) * i / n);
        out.push_back({c[0] + r * std::cos(a), c[1] + r * std::sin(a)});
    }
    return out;
}

// Stops one step short of 360 degrees so that the first point is not repeated; the caller has to
// mark the path closed. With 10 points they lie at 0, 36 and so on up to 324.
std::vector<Point> circle(const Point& c, double r, int points) { return arc(c, r, 0, 360.0 - 360.0 / points, points - 1); }

// Gives barb, tip, barb in that order, so the path can stay open or be closed into a triangle. w
// is the half width as a share of the length: length 10 with w 0.5 puts the barbs 10 back and 5 to
// either side.
std::vector<Point> arrowhead(const Point& tip, const Point& dir, double length, double w) {
    return {tip - dir * length - perp(dir) * (w * length), tip, tip - dir * length + perp(dir) * (w * length)};
}

// Heads grow with the graphic but stay legible on a small one and modest on a large one. At k = 1
// an extent of 50 gives 8, while 200 would give 32 and is held to 15.
double headSize(double extent, double k) { return clampTo(0.16 * extent, 6 * k, 15 * k); }

// Puts 2 * count peaks between a and b on alternating sides, starting on the -h side, each in the
// middle of its share of the length. A count of 2 places them at 1/8, 3/8, 5/8 and 7/8 of the way.
std::vector<Point> zigzag(const Point& a, const Point& b, double h, int count) {
    const int c = std::max(1, count);
    const Point n = perp(unit(b - a));
    std::vector<Point> out{a};
    for (int j = 0; j < 2 * c; ++j) {
        const double t = (j + 0.5) / (2 * c);
        out.push_back(lerp(a, b, t) + n * (j % 2 == 0 ? -h : h));
    }
    out.push_back(b);
    return out;
}

// A quadratic Bezier curve with q as its control point. The curve does not reach q: its middle
// lies halfway between q and the middle of the chord, which familyAmbush relies on to place its
// arrow.
std::vector<Point> quadCurve(const Point& a, const Point& q, const Point& b, int n) {
    std::vector<Point> out;
    for (int i = 0; i <= n; ++i) {
        const double t = static_cast<double>(i) / n;
        const double u = 1 - t;
        out.push_back(a * (u * u) + q * (2 * u * t) + b * (t * t));
    }
    return out;
}

// The shoelace sum; the sign tells the drawing direction and familyArea uses it to find the outer
// side. The square (0,0), (10,0), (10,10), (0,10) gives +100, and the same corners in reverse give
// -100.
double signedArea(const std::vector<Point>& poly) {
    double sum = 0;
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const Point& p = poly[i];
        const Point& q = poly[(i + 1) % poly.size()];
        sum += p[0] * q[1] - q[0] * p[1];
    }
    return sum / 2;
}

Point centroid(const std::vector<Point>& poly) {
    if (poly.empty()) return {0, 0};
    const double area = signedArea(poly);
    // A polygon collapsed to a line or a point has no area to divide by, so the mean of its
    // corners stands in. For other polygons the winding does not matter, since the sign in area
    // cancels the sign in the sums.
    if (std::fabs(area) < 1e-9) {
        Point m{0, 0};
        for (const Point& p : poly) m = m + p;
        return m / static_cast<double>(poly.size());
    }
    double cx = 0, cy = 0;
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const Point& p = poly[i];
        const Point& q = poly[(i + 1) % poly.size()];
        const double f = p[0] * q[1] - q[0] * p[1];
        cx += (p[0] + q[0]) * f;
        cy += (p[1] + q[1]) * f;
    }
    return {cx / (6 * area), cy / (6 * area)};
}

// Cuts the polygon into diagonal strokes. Turning it by 45 degrees makes the hatch lines
// horizontal, so each needs just a search for edge crossings at one y; the strokes found are
// turned back by -45 at the end.
std::vector<std::vector<Point>> hatchLines(const std::vector<Point>& poly, double s) {
    std::vector<std::vector<Point>> out;
    if (poly.size() < 3 || !(s > 0)) return out;
    std::vector<Point> r;
    r.reserve(poly.size());
    for (const Point& p : poly) r.push_back(rotate(p, 45));
    double lo = r[0][1], hi = r[0][1];
    for (const Point& p : r) lo = std::min(lo, p[1]), hi = std::max(hi, p[1]);
    // The lines are counted from the first corner and not from the lowest one, so the hatch keeps
    // its place relative to that corner when another corner is moved.
    const double y1 = r[0][1];
    // Scan lines y1 + (j + 1/2) s strictly inside (lo, hi), at most 600 candidates.
    const double jFrom = std::ceil((lo - y1) / s - 0.5);
    int candidates = 0;
    // j is a double because it can start far from zero, and the count of candidates bounds the
    // work on a huge polygon. With lo = -20, y1 = 0 and s = 10 the first j is -2, which gives y =
    // -15.
    for (double j = jFrom; candidates < kMaxHatchLines; j += 1, ++candidates) {
        const double y = y1 + (j + 0.5) * s;
        if (y >= hi) break;
        if (y <= lo) continue;
        std::vector<double> xs;
        for (std::size_t i = 0; i < r.size(); ++i) {
            const Point& a = r[i];
            const Point& b = r[(i + 1) % r.size()];
            // The comparison is strict for both ends, so a corner lying on the scan line is
            // counted consistently by its two edges. Horizontal edges never pass the test, which
            // also keeps the division away from zero.
            if ((a[1] > y) != (b[1] > y)) xs.push_back(a[0] + (y - a[1]) * (b[0] - a[0]) / (b[1] - a[1]));
        }
        std::sort(xs.begin(), xs.end());
        // After sorting, the crossings pair up as entry and exit, so a concave polygon gets
        // several strokes on one line with the gaps left empty.
        for (std::size_t i = 0; i + 1 < xs.size(); i += 2) out.push_back({rotate({xs[i], y}, -45), rotate({xs[i + 1], y}, -45)});
    }
    return out;
}

// Picks the normal that points up the screen, which is negative y. A vertical direction has no
// upper side, so its left-hand normal is taken, and reversing the direction does not move the
// label.
Point upNormal(const Point& d) {
    const Point p = perp(d);
    if (p[1] < 0 || (p[1] == 0 && p[0] < 0)) return p;
    return -p;
}

// Folds a direction into -90..90 so that text along it is not upside down: 135 becomes -45 and
// -120 becomes 60.
double uprightAngle(const Point& d) {
    double a = angleOf(d);
    if (a > 90) a -= 180;
    else if (a < -90) a += 180;
    // A near-level line is made exactly level so that its text does not get a tiny rotation.
    if (std::fabs(a) < 0.05) a = 0;
    return a;
}

}  // namespace shapes

namespace {

using namespace shapes;

// What a builder gets to read. It holds references and views into the caller's arguments, so it
// must not be kept after the builder returns.
struct Ctx {
    const std::vector<Point>& p;
    double k;
    std::string_view label;
    std::string_view name;
    const FamilyOptions& o;
};

ShapePath line(std::vector<Point> d, bool dash = false) {
    ShapePath p;
    p.d = std::move(d);
    p.dash = dash;
    return p;
}
// Takes no dash argument, so ticks, teeth and heads built with it do not follow the dashed option
// the way paths from line() can.
ShapePath firm(std::vector<Point> d, bool closed = false, PathFill fill = PathFill::None) {
    ShapePath p;
    p.d = std::move(d);
    p.firm = true;
    p.closed = closed;
    p.fill = fill;
    return p;
}
ShapePath openHead(const Point& tip, const Point& dir, double length) { return firm(arrowhead(tip, dir, length, 0.5)); }
// Slightly narrower than the open head, 0.9 of its length against the full length, and closed so
// that it can be filled.
ShapePath solidHead(const Point& tip, const Point& dir, double length) {
    return firm(arrowhead(tip, dir, length, 0.45), true, PathFill::Solid);
}
ShapeLabel text(const Point& at, std::string_view t, std::optional<double> rot = std::nullopt,
                std::optional<double> size = std::nullopt, std::optional<int> weight = std::nullopt) {
    return ShapeLabel{at, std::string(t), rot, size, weight};
}
ShapeLabel letter(const Point& at, std::string_view t) { return text(at, t, std::nullopt, 13, 700); }

// Places the label by mode: "mid" once above the middle, "above-ends" twice above the line near
// its ends, "none" not at all. Other modes set it beyond both ends without rotation, so there it
// does not cover the line.
void labelsAlong(Shape& s, const Ctx& c, std::string_view mode) {
    const auto& p = c.p;
    if (c.label.empty() || p.size() < 2 || mode == "none") return;
    const double k = c.k;
    const double L = pathLength(p);
    if (mode == "mid") {
        const Along a = pointAt(p, L / 2);
        s.labels.push_back(text(a.at + upNormal(a.dir) * (10 * k), c.label, uprightAngle(a.dir)));
    } else if (mode == "above-ends") {
        // Characters, not bytes: labels may hold non-ASCII names.
        double chars = 0;
        // In UTF-8 the bytes after the first of a character have the form 10xxxxxx; skipping them
        // counts characters.
        for (unsigned char ch : c.label)
            if ((ch & 0xC0) != 0x80) chars += 1;
        const double o = std::min(0.22 * L, (14 + 3.6 * chars) * k);
        for (double at : {o, L - o}) {
            const Along a = pointAt(p, at);
            s.labels.push_back(text(a.at + upNormal(a.dir) * (10 * k), c.label, uprightAngle(a.dir)));
        }
    } else {
        // Both directions point out of the line, away from the neighbouring point, so the labels
        // continue it.
        const Point d0 = unit(p[0] - p[1]);
        const Point d1 = unit(p.back() - p[p.size() - 2]);
        s.labels.push_back(text(p[0] + d0 * (16 * k), c.label));
        s.labels.push_back(text(p.back() + d1 * (16 * k), c.label));
    }
}

// --- families -----------------------------------------------------------------------------------

std::optional<Shape> familyLine(const Ctx& c) {
    const auto& p = c.p;
    if (p.size() < 2) return std::nullopt;
    const double k = c.k;
    Shape s;
    const ShapePath base = line(p, c.o.dashed);
    const std::string& deco = c.o.deco;
    // The scalloped "flot" line and the crosses of "wire" replace the plain line, while the other
    // decorations are drawn on top of it. One-sided ornaments sit on a side fixed by the drawing
    // direction, so reversing the points moves them across the line.
    if (deco.empty()) {
        s.paths.push_back(base);
    } else if (deco == "flot") {
        const double L = pathLength(p);
        // Rounds to a whole number of bumps and then stretches them to fit. A line of 100 at k = 1
        // gives 6 bumps, each about 16.7 wide.
        const int n = static_cast<int>(clampTo(geo::jsRound(L / (18 * k)), 1, kMaxFlotBumps));
        const double l = L / n;
        ShapePath bumps = line({}, c.o.dashed);
        for (int i = 0; i < n; ++i) {
            const Along a = pointAt(p, (i + 0.5) * l);
            const double th = angleOf(a.dir);
            // Each half circle starts where the previous one ended on a straight stretch, so
            // appending them all to one path makes a continuous scalloped line.
            const auto half = arc(a.at, l / 2, th + 180, th + 360, 8);
            bumps.d.insert(bumps.d.end(), half.begin(), half.end());
        }
        s.paths.push_back(std::move(bumps));
    } else if (deco == "wire") {
        const double o = 4.6 * k;
        for (const Along& a : evenSamples(p, 17 * k)) {
            // u and v are the two diagonals of a square turned with the line, so the crosses lean
            // with it.
            const Point u = a.dir * o + perp(a.dir) * o;
            const Point v = a.dir * o - perp(a.dir) * o;
            s.paths.push_back(firm({a.at - u, a.at + u}));
            s.paths.push_back(firm({a.at - v, a.at + v}));
        }
    } else if (deco == "concertina" || deco == "concertina3") {
        s.paths.push_back(base);
        // The second line lies 8k off the first. The loops are 8k tall and centred 4k off the
        // line, so they just reach from one line to the other.
        if (deco == "concertina3") s.paths.push_back(line(offsetPath(p, -8 * k), c.o.dashed));
        const double r = 4 * k;
        for (const Along& a : evenSamples(p, 14 * k)) {
            // Loops are flattened to 0.7 of their height along the line; at 5.6k wide and about
            // 14k apart they stay separate.
            const Point centre = a.at - perp(a.dir) * (4 * k);
            std::vector<Point> loop;
            for (int j = 0; j < 16; ++j) {
                const double t = radians(360.0 * j / 16);
                loop.push_back(centre + a.dir * (std::cos(t) * r * 0.7) + perp(a.dir) * (std::sin(t) * r));
            }
            s.paths.push_back(firm(std::move(loop), true));
        }
    } else if (deco == "ditch" || deco == "ditch-open" || deco == "teeth") {
        s.paths.push_back(base);
        const bool teeth = deco == "teeth";
        // Ditch triangles have a base of 10k at a spacing of about 10k and so stand side by side,
        // while teeth have a base of 9k at about 22k and leave gaps.
        const double half = (teeth ? 4.5 : 5) * k, height = (teeth ? 8 : 7.5) * k;
        for (const Along& a : evenSamples(p, (teeth ? 22 : 10) * k)) {
            s.paths.push_back(firm({a.at - a.dir * half, a.at - perp(a.dir) * height, a.at + a.dir * half}, true,
                                   deco == "ditch" ? PathFill::Solid : PathFill::None));
        }
    } else {
        // An unknown decoration still draws the plain line, so the graphic does not vanish.
        s.paths.push_back(base);
    }
    labelsAlong(s, c, c.o.labels.empty() ? "ends" : c.o.labels);
    return s;
}

std::optional<Shape> familyTargetLine(const Ctx& c) {
    const auto& p = c.p;
    if (p.size() < 2) return std::nullopt;
    const double k = c.k;
    // The target line is defined by its first two points; further points are ignored.
    const Point u = unit(p[1] - p[0]);
    Shape s;
    s.paths.push_back(line({p[0], p[1]}));
    for (const Point& e : {p[0], p[1]}) s.paths.push_back(firm({e + perp(u) * (8 * k), e - perp(u) * (8 * k)}));
    const Point m = lerp(p[0], p[1], 0.5);
    const Point up = upNormal(u);
    const double rot = uprightAngle(u);
    // The "fpf" variant writes its fixed text above the line and the bare name below it, and
    // leaves the composed label out.
    if (c.o.variant == "fpf") {
        s.labels.push_back(text(m + up * (10 * k), "FPF", rot));
        if (!c.name.empty()) s.labels.push_back(text(m - up * (10 * k), c.name, rot));
    } else if (!c.label.empty()) {
        s.labels.push_back(text(m + up * (10 * k), c.label, rot));
    }
    return s;
}

std::optional<Shape> familyArrow(const Ctx& c) {
    const auto& p = c.p;
    if (p.size() < 2) return std::nullopt;
    const double k = c.k;
    Shape s;
    s.paths.push_back(line(p));
    const Point d = unit(p.back() - p[p.size() - 2]);
    s.paths.push_back(openHead(p.back(), d, 13 * k));
    // The second head starts half a head length behind the first, so the two overlap as a double
    // chevron.
    if (c.o.head == "double") s.paths.push_back(openHead(p.back() - d * (6.5 * k), d, 13 * k));
    const double L = pathLength(p);
    if (c.o.head == "aviation") {
        // Two triangles meet tip to tip at 30% of the way and form a bow tie around the line. The
        // label waits until 55%, which keeps it apart on all but short arrows.
        const Along a = pointAt(p, 0.3 * L);
        for (double side : {-1.0, 1.0}) {
            const Point b = a.at + a.dir * (side * 7 * k);
            s.paths.push_back(firm({a.at, b + perp(a.dir) * (4.2 * k), b - perp(a.dir) * (4.2 * k)}, true));
        }
    }
    if (!c.label.empty()) {
        const Along a = pointAt(p, 0.55 * L);
        s.labels.push_back(text(a.at + upNormal(a.dir) * (10 * k), c.label, uprightAngle(a.dir)));
    }
    return s;
}

// Normal at each point of a path, from its neighbours.
std::vector<Point> normals(const std::vector<Point>& pts) {
    // Taking the direction from the previous to the next point averages the bend, which suits
    // closely spaced smoothed points. The first and last points have one neighbour and use the
    // single segment there.
    std::vector<Point> out;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const Point& a = pts[i > 0 ? i - 1 : 0];
        const Point& b = pts[i + 1 < pts.size() ? i + 1 : i];
        out.push_back(perp(unit(b - a)));
    }
    return out;
}

}  // namespace

// The fixed-width axis outline, shared by the built-in axis renderer (pixel sizes, k = 1).
std::vector<Point> axisFixedOutline(const std::vector<Point>& smoothed, double halfWidth, double headLength, double headHalfWidth,
                                    std::vector<Point>* shaftOut) {
    const double L = pathLength(smoothed);
    // An empty result means there is no axis to draw; callers have to test for it before using the
    // outline or the shaft.
    if (smoothed.size() < 2 || !(L > 0)) return {};
    // The head takes its fixed length off the end, but on a short axis the shaft keeps 30%. With a
    // head of 26 a length of 100 leaves 74 for the shaft; a length of 30 leaves 9 and the head
    // shrinks to 21.
    const double shaftEnd = std::max(L - headLength, 0.3 * L);
    const std::vector<Point> shaft = subPath(smoothed, 0, shaftEnd);
    const std::vector<Point> n = normals(shaft);
    const Along end = pointAt(smoothed, shaftEnd);
    const Point tip = smoothed.back();
    const Point en = n.back();
    std::vector<Point> out;
    // The outline runs up one side, round the barb, the tip and the other barb, and back down the
    // other side. The order matters, because the caller closes and fills it as one polygon.
    for (std::size_t i = 0; i < shaft.size(); ++i) out.push_back(shaft[i] - n[i] * halfWidth);
    out.push_back(end.at - en * headHalfWidth);
    out.push_back(tip);
    out.push_back(end.at + en * headHalfWidth);
    // The test comes before the decrement, so the unsigned index stops cleanly after reaching 0.
    for (std::size_t i = shaft.size(); i-- > 0;) out.push_back(shaft[i] + n[i] * halfWidth);
    if (shaftOut) *shaftOut = shaft;
    return out;
}

namespace {

std::optional<Shape> familyAxisFixed(const Ctx& c) {
    if (c.p.size() < 2) return std::nullopt;
    const double k = c.k;
    const std::vector<Point> smooth = geo::smoothLine(c.p, false, 10);
    std::vector<Point> shaft;
    std::vector<Point> outline = axisFixedOutline(smooth, 9 * k, 26 * k, 19 * k, &shaft);
    if (outline.empty()) return std::nullopt;
    Shape s;
    s.solid = true;
    ShapePath body = line(std::move(outline));
    body.closed = true;
    body.fill = PathFill::Tint;
    s.paths.push_back(std::move(body));
    if (!c.label.empty() && shaft.size() >= 2) {
        // The shaft handed back by axisFixedOutline is used here and not the whole curve, so that
        // the name does not slide into the head.
        const Along name = axisNamePoint(shaft);
        s.labels.push_back(text(name.at, c.label, uprightAngle(name.dir), 10));
    }
    return s;
}

std::optional<Shape> familyAxis(const Ctx& c) {
    const auto& p = c.p;
    // The last point is not part of the route: it is the handle that sets the size of the head.
    // The route needs two points itself, hence the minimum of three.
    if (p.size() < 3) return std::nullopt;
    const double k = c.k;
    std::vector<Point> shaft(p.begin(), p.end() - 1);
    if (shaft.size() >= 3) shaft = geo::smoothLine(shaft, false, 10);
    const double L = pathLength(shaft);
    if (!(L > 0)) return std::nullopt;
    const Point tip = p[p.size() - 2];
    const Point bp = unit(tip - p[p.size() - 3]);
    const Point w0 = p.back() - tip;
    // Splits the handle's offset from the tip into a part back along the last leg, the head
    // length, and a part across it, the half width. With the route (0,0), (100,0) and the handle
    // at (80,10) the head is 20 long and 10 to each side, and the shaft 5 to each side.
    const double lenBehind = -dot(w0, bp);
    const double side = dot(w0, perp(bp));
    // A handle dragged ahead of the tip or behind the tail would give a head of negative or
    // excessive length, so the length is held between a small minimum and 85% of the shaft.
    const double cl = clampTo(lenBehind, std::min(0.08 * L, 4 * k), 0.85 * L);
    const double h = std::max(std::fabs(side), 2 * k);
    const double w = h / 2;
    const std::vector<Point> body = subPath(shaft, 0, L - cl);
    const double b = pathLength(body);
    const Along end = pointAt(shaft, L - cl);
    const Point en = perp(end.dir);
    const Point shaftTip = shaft.back();

    // Each side as a function of its offset sign; the airborne twist swaps the offsets between
    // t1 and t2 along the body, drawing an X in the shaft.
    const std::vector<Point> minus = offsetPath(body, -w), plus = offsetPath(body, w);
    std::vector<Point> sideA, sideB;  // A starts on -w, B on +w
    // The side of the shaft on which A arrives at the head, which decides the barb it joins.
    double endSignA = -1;
    if (c.o.variant == "airborne" && b > 0) {
        // The crossing starts at 16% of the body and is long enough to show an X, but ends by 34%.
        // With b = 80, w = 5 and k = 1 it runs from 12.8 to 27.2.
        const double t1 = 0.16 * b, t2 = std::min(0.34 * b, 0.16 * b + std::max(4 * w, 10 * k));
        std::vector<double> at{0};
        // Distance walked at each body point, with the same indices as body, minus and plus.
        for (std::size_t i = 1; i < body.size(); ++i) at.push_back(at.back() + vlen(body[i] - body[i - 1]));
        // Follows one offset up to t1, jumps straight across to the opposite side at t2 and
        // follows the other offset from there. Body points inside the crossing are dropped, which
        // keeps its two strokes straight.
        auto build = [&](const std::vector<Point>& before, const std::vector<Point>& after, double sBefore) {
            std::vector<Point> out;
            for (std::size_t i = 0; i < body.size(); ++i)
                if (at[i] < t1) out.push_back(before[i]);
            const Along a1 = pointAt(body, t1), a2 = pointAt(body, t2);
            out.push_back(a1.at + perp(a1.dir) * (sBefore * w));
            out.push_back(a2.at + perp(a2.dir) * (-sBefore * w));
            for (std::size_t i = 0; i < body.size(); ++i)
                if (at[i] > t2) out.push_back(after[i]);
            return out;
        };
        sideA = build(minus, plus, -1);
        sideB = build(plus, minus, 1);
        // A has changed sides, so its barb has to change too; otherwise the outline would cross
        // itself once more at the head.
        endSignA = 1;
    } else {
        sideA = minus;
        sideB = plus;
    }
    ShapePath outline = line({}, c.o.dashed);
    // Side A is walked forwards and side B backwards with the head between them. The path is not
    // marked closed, unlike the body in familyAxisFixed, so the tail is left open.
    outline.d = sideA;
    outline.d.push_back(end.at + en * (endSignA * h));
    outline.d.push_back(shaftTip);
    outline.d.push_back(end.at - en * (endSignA * h));
    outline.d.insert(outline.d.end(), sideB.rbegin(), sideB.rend());
    Shape s;
    s.paths.push_back(std::move(outline));
    if (c.o.head == "double")
        s.paths.push_back(line({end.at - en * w, end.at + end.dir * (0.55 * cl), end.at + en * w}, c.o.dashed));
    if (!c.label.empty() && b > 0) {
        // For the airborne variant the label moves past the X, which ends at 34% of the body at
        // the latest.
        const Along a = pointAt(body, (c.o.variant == "airborne" ? 0.62 : 0.5) * b);
        s.labels.push_back(text(a.at, c.label, uprightAngle(a.dir), 11));
    }
    return s;
}

std::vector<std::string> splitLines(std::string_view t) {
    // Blank lines are dropped, so they take no height in the stacked label: "A\n\nB" gives two
    // lines. A trailing newline adds nothing either.
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= t.size()) {
        const std::size_t nl = t.find('\n', start);
        const std::string_view part = t.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (!part.empty()) out.emplace_back(part);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return out;
}

std::optional<Shape> familyArea(const Ctx& c) {
    const auto& p = c.p;
    if (p.size() < 2) return std::nullopt;
    const double k = c.k;
    Shape s;
    s.solid = true;
    // Two points enclose nothing yet, so they are shown as a line without edge decoration, fill or
    // label.
    if (p.size() == 2) {
        s.paths.push_back(line(p));
        return s;
    }
    const std::vector<Point> outline = c.o.smooth ? geo::smoothLine(p, true, 8) : p;
    const double P = pathLength(outline, true);
    const double area = signedArea(outline);
    // The side that faces out depends on the drawing direction, which the sign of the area tells.
    // Ornaments therefore point outwards whichever way the corners were entered.
    auto outward = [&](const Point& d) { return area > 0 ? -perp(d) : perp(d); };
    ShapePath edge = line(outline);
    edge.closed = true;
    edge.fill = PathFill::Tint;
    const std::string& deco = c.o.deco;
    if (deco == "battlement") {
        // Halving before rounding and doubling after gives an even number of steps, which the
        // alternation below needs to meet its own start. A perimeter of 300 at k = 1 gives 34.
        const int n = static_cast<int>(clampTo(geo::jsRound(P / (9 * k) / 2) * 2, 8, kMaxBattlementSteps));
        ShapePath b = firm({}, true, PathFill::Tint);
        for (int i = 0; i < n; ++i) {
            const Along a = pointAt(outline, P * i / n, true);
            const Point outer = a.at + outward(a.dir) * (5 * k);
            // Even steps go from the edge outwards and odd ones come back, so the path runs
            // alternately along the outer and the inner level and turns square corners between
            // them.
            if (i % 2 == 0) b.d.insert(b.d.end(), {a.at, outer});
            else b.d.insert(b.d.end(), {outer, a.at});
        }
        s.paths.push_back(std::move(b));
    } else if (deco == "zone") {
        const int n = static_cast<int>(clampTo(geo::jsRound(P / (24 * k)), 6, kMaxZoneTeeth));
        // Each pitch f is a flat stretch followed by a tooth of width t. A perimeter of 240 at k =
        // 1 gives 10 pitches of 24, each with 14 flat and a tooth 10 wide.
        const double f = P / n, t = std::min(0.42 * f, 10 * k);
        ShapePath z = firm({}, true, PathFill::Tint);
        for (int i = 0; i < n; ++i) {
            const double y = f * i;
            const Along tipBase = pointAt(outline, y + f - t / 2, true);
            z.d.push_back(pointAt(outline, y, true).at);
            z.d.push_back(pointAt(outline, y + f - t, true).at);
            // The far foot of the tooth is not added here: it is the first point of the next
            // pitch, or the start of the path for the last tooth.
            z.d.push_back(tipBase.at + outward(tipBase.dir) * (9 * k));
        }
        s.paths.push_back(std::move(z));
    } else {
        s.paths.push_back(edge);
        if (deco == "ticks") {
            // At least 6 marks, so that a small area still shows its decoration.
            for (const Along& a : evenSamples(outline, 13 * k, 6, true))
                s.paths.push_back(firm({a.at, a.at + outward(a.dir) * (9 * k)}));
        } else if (deco == "teeth") {
            for (const Along& a : evenSamples(outline, 17 * k, 6, true))
                s.paths.push_back(
                    firm({a.at - a.dir * (4 * k), a.at + outward(a.dir) * (7.5 * k), a.at + a.dir * (4 * k)}, true));
        }
    }
    if (c.o.fill == "hatch") {
        for (auto& seg : hatchLines(outline, 9 * k)) {
            ShapePath h = firm(std::move(seg));
            h.hair = true;
            s.paths.push_back(std::move(h));
        }
    }
    const std::string& mines = c.o.mines;
    if (mines == "grid" || mines == "both") {
        double minX = outline[0][0], maxX = minX, minY = outline[0][1], maxY = minY;
        for (const Point& q : outline) {
            minX = std::min(minX, q[0]), maxX = std::max(maxX, q[0]);
            minY = std::min(minY, q[1]), maxY = std::max(maxY, q[1]);
        }
        // Beyond the minimum of 17k the grid widens with the area, to about 60 mines. An area of
        // 60000 at k = 1 gives a step of about 31.6.
        double g = std::max(17 * k, std::sqrt(std::fabs(area) / 60));
        // A thin sliver has a tiny area but a huge box: widen the grid so the candidates stay
        // bounded whatever the zoom.
        const double cells = ((maxX - minX) / g + 1) * ((maxY - minY) / g + 1);
        if (!(cells <= kMaxMineCandidates)) g *= std::sqrt(cells / kMaxMineCandidates) * 1.01;
        // A step of zero or NaN would break the loops below, so the mines are left out then.
        if (std::isfinite(g) && g > 0) {
            const double r = std::min(2.8 * k, g / 5);
            // Starts half a step inside the bounding box and keeps the places whose centre lies in
            // the outline, so a circle near the edge may reach across it.
            for (double y = minY + g / 2; y < maxY; y += g)
                for (double x = minX + g / 2; x < maxX; x += g)
                    if (geo::pointInPolygon({x, y}, outline)) s.paths.push_back(firm(circle({x, y}, r, 10), true));
        }
    }
    if (mines == "M" || mines == "both") {
        // With few corners each side gets its own letter; with more the sides may be too short, so
        // four letters are spread evenly around the perimeter.
        if (p.size() <= 6) {
            for (std::size_t i = 0; i < p.size(); ++i) s.labels.push_back(letter(lerp(p[i], p[(i + 1) % p.size()], 0.5), "M"));
        } else {
            for (int i = 0; i < 4; ++i) s.labels.push_back(letter(pointAt(outline, (i + 0.5) * P / 4, true).at, "M"));
        }
    }
    const std::vector<std::string> lines = splitLines(c.label);
    if (!lines.empty()) {
        const Point cen = centroid(outline);
        // Centres the stack on the centroid with 15k between lines: three lines at k = 1 sit at
        // -15, 0 and +15.
        const double top = -(static_cast<double>(lines.size()) - 1) * 15 * k / 2;
        for (std::size_t i = 0; i < lines.size(); ++i)
            s.labels.push_back(text(cen + Point{0, top + static_cast<double>(i) * 15 * k}, lines[i], std::nullopt, 12.5, 700));
    }
    return s;
}

std::optional<Shape> familyRound(const Ctx& c) {
    if (c.p.size() < 2) return std::nullopt;
    Shape s;
    s.solid = true;
    // The first point is the centre and the second lies on the rim, so its distance is the radius.
    ShapePath ring = line(circle(c.p[0], vlen(c.p[1] - c.p[0]), 64));
    ring.closed = true;
    ring.fill = PathFill::Tint;
    s.paths.push_back(std::move(ring));
    if (!c.label.empty()) s.labels.push_back(text(c.p[0], c.label, std::nullopt, 12.5, 700));
    return s;
}

// The common frame of graphics built on a baseline p0 to p1: its middle m, the unit direction u
// along it, the unit normal n towards the third point, and the depth, which is not negative.
struct BarFrame {
    Point p0, p1, m, u, n;
    double length, depth;
};

BarFrame barFrame(const std::vector<Point>& p) {
    BarFrame f;
    f.p0 = p[0];
    f.p1 = p[1];
    f.m = lerp(p[0], p[1], 0.5);
    f.u = unit(p[1] - p[0]);
    f.length = vlen(p[1] - p[0]);
    // Just the distance of the third point from the baseline counts, not its place along it: for
    // (0,0), (100,0) and (80,30) the depth is 30. Without a third point the depth is half the
    // baseline. Callers check for two points first.
    const double o = p.size() > 2 ? dot(p[2] - f.m, perp(f.u)) : f.length / 2;
    f.n = o >= 0 ? perp(f.u) : -perp(f.u);
    f.depth = std::fabs(o);
    return f;
}

std::optional<Shape> familyBlock(const Ctx& c) {
    if (c.p.size() < 2) return std::nullopt;
    const BarFrame f = barFrame(c.p);
    Shape s;
    s.paths.push_back(line({f.p0, f.p1}));
    // The stem leaves the middle of the baseline at a right angle, even when the third point lies
    // to one side.
    s.paths.push_back(line({f.m, f.m + f.n * f.depth}));
    if (!c.o.letter.empty()) s.labels.push_back(letter(f.m + f.n * (f.depth / 2), c.o.letter));
    return s;
}

std::optional<Shape> familyBracket(const Ctx& c) {
    if (c.p.size() < 2) return std::nullopt;
    const double k = c.k;
    const BarFrame f = barFrame(c.p);
    // The crossbar lies at the depth of the third point, and the arms run from it back to the
    // first two points.
    const Point sC = f.p0 + f.n * f.depth, oC = f.p1 + f.n * f.depth;
    const Point mid = lerp(sC, oC, 0.5);
    Shape s;
    if (c.o.variant == "zigzag") {
        std::vector<Point> d{f.p0};
        for (const Point& q : zigzag(sC, oC, clampTo(0.08 * f.length, 3 * k, 7 * k), 4)) d.push_back(q);
        d.push_back(f.p1);
        s.paths.push_back(line(std::move(d)));
    } else if (c.o.variant == "barrier") {
        // Leaves a gap of 2g in the middle of the crossbar with a short bar across each side of
        // it. At k = 1 a length of 100 gives a gap of 10.
        const double g = clampTo(0.05 * f.length, 2 * k, 5 * k), b = clampTo(0.12 * f.length, 4 * k, 9 * k);
        s.paths.push_back(line({f.p0, sC, mid - f.u * g}));
        s.paths.push_back(line({mid + f.u * g, oC, f.p1}));
        for (double side : {-1.0, 1.0}) {
            const Point e = mid + f.u * (side * g);
            s.paths.push_back(firm({e - f.n * b, e + f.n * b}));
        }
    } else {
        s.paths.push_back(line({f.p0, sC, oC, f.p1}));
    }
    const double H = headSize(std::max(f.length, f.depth), k);
    const double lean = c.o.deco == "in" ? -1 : 1;
    for (int end = 0; end < 2; ++end) {
        const Point at = end == 0 ? f.p0 : f.p1;
        if (c.o.head == "single") s.paths.push_back(openHead(at, -f.n, H));
        else if (c.o.head == "plain") s.paths.push_back(solidHead(at, -f.n, H));
        else {
            // Without a named head each arm ends in a slanted tick centred on its end point. The
            // ticks lean away from each other, or towards each other when the decoration is "in".
            const Point dir = unit(-f.n + f.u * ((end == 0 ? -1 : 1) * lean));
            s.paths.push_back(firm({at - dir * (0.75 * H), at + dir * (0.75 * H)}));
        }
    }
    if (!c.o.letter.empty()) s.labels.push_back(letter(mid, c.o.letter));
    return s;
}

std::optional<Shape> familyClear(const Ctx& c) {
    if (c.p.size() < 2) return std::nullopt;
    const BarFrame f = barFrame(c.p);
    const double H = headSize(std::max(f.length, f.depth), c.k);
    Shape s;
    s.paths.push_back(line({f.p0, f.p1}));
    for (double t : {0.15, 0.5, 0.85}) {
        const Point q = lerp(f.p0, f.p1, t);
        // The arrows start at the depth of the third point and end on the baseline, so their heads
        // point against n.
        s.paths.push_back(line({q + f.n * f.depth, q}));
        s.paths.push_back(openHead(q, -f.n, H));
    }
    if (!c.o.letter.empty()) s.labels.push_back(letter(f.m + f.n * (0.55 * f.depth), c.o.letter));
    return s;
}

std::optional<Shape> familyPenetrate(const Ctx& c) {
    if (c.p.size() < 2) return std::nullopt;
    const BarFrame f = barFrame(c.p);
    Shape s;
    s.paths.push_back(line({f.p0, f.p1}));
    s.paths.push_back(line({f.m + f.n * f.depth, f.m}));
    s.paths.push_back(openHead(f.m, -f.n, headSize(std::max(f.length, f.depth), c.k)));
    if (!c.o.letter.empty()) s.labels.push_back(letter(f.m + f.n * (f.depth / 2), c.o.letter));
    return s;
}

std::optional<Shape> familyAttackByFire(const Ctx& c) {
    if (c.p.size() < 2) return std::nullopt;
    const double k = c.k;
    const BarFrame f = barFrame(c.p);
    const double a = clampTo(0.3 * f.length, 5 * k, 40 * k);
    Shape s;
    // The wings slant back at 45 degrees, away from the side the arrow aims at.
    s.paths.push_back(line({f.p0 + unit(-f.n - f.u) * a, f.p0, f.p1, f.p1 + unit(-f.n + f.u) * a}));
    const Point aim = f.m + f.n * f.depth;
    s.paths.push_back(line({f.m, aim}));
    s.paths.push_back(openHead(aim, f.n, headSize(f.depth, k)));
    return s;
}

std::optional<Shape> familySupportByFire(const Ctx& c) {
    const auto& p = c.p;
    // The two arrows need an end point each; with fewer points the single-arrow form is drawn.
    if (p.size() < 4) return familyAttackByFire(c);
    const double k = c.k;
    const Point u = unit(p[1] - p[0]);
    // The offsets of both arrow ends are added to decide on which side they lie, so one that
    // strays across the baseline does not flip the wings unless it outweighs the other. l then
    // points to the opposite side.
    const double sigma = dot(p[2] - p[0], perp(u)) + dot(p[3] - p[1], perp(u)) < 0 ? -1 : 1;
    const Point l = perp(u) * -sigma;
    const double a = clampTo(0.3 * vlen(p[1] - p[0]), 5 * k, 40 * k);
    Shape s;
    s.paths.push_back(line({p[0] + unit(l - u) * a, p[0], p[1], p[1] + unit(l + u) * a}));
    // Both heads take their size from the longer arrow, so they match.
    const double H = headSize(std::max(vlen(p[2] - p[0]), vlen(p[3] - p[1])), k);
    s.paths.push_back(line({p[0], p[2]}));
    s.paths.push_back(openHead(p[2], unit(p[2] - p[0]), H));
    s.paths.push_back(line({p[1], p[3]}));
    s.paths.push_back(openHead(p[3], unit(p[3] - p[1]), H));
    return s;
}

std::optional<Shape> familyAmbush(const Ctx& c) {
    if (c.p.size() < 2) return std::nullopt;
    const double k = c.k;
    const BarFrame f = barFrame(c.p);
    // With the control point at 0.4 of the length the curve peaks at 0.2, which is exactly where
    // the arrow shaft starts below.
    const std::vector<Point> curve = quadCurve(f.p0, f.m + f.n * (0.4 * f.length), f.p1, 20);
    Shape s;
    s.paths.push_back(line(curve));
    // The arrow reaches at least 0.25 of the length, so its end stays beyond the peak of the curve
    // even at a depth of 0.
    const Point end = f.m + f.n * std::max(f.depth, 0.25 * f.length);
    s.paths.push_back(line({f.m + f.n * (0.2 * f.length), end}));
    s.paths.push_back(openHead(end, f.n, headSize(f.depth, k)));
    const double tick = clampTo(0.14 * f.length, 3 * k, 12 * k);
    // These indices lie symmetrically around 10, the middle of the 21 curve points.
    for (int i : {2, 6, 10, 14, 18})
        s.paths.push_back(firm({curve[static_cast<std::size_t>(i)], curve[static_cast<std::size_t>(i)] - f.n * tick}));
    return s;
}

std::optional<Shape> familyLanes(const Ctx& c) {
    if (c.p.size() < 2) return std::nullopt;
    const BarFrame f = barFrame(c.p);
    // The third point sets the distance of each line from the baseline, which itself is not drawn.
    // The minimum keeps the two lines apart when that point lies on the baseline.
    const double w = std::max(f.depth, 3 * c.k);
    Shape s;
    for (double side : {-1.0, 1.0}) s.paths.push_back(line({f.p0 + f.n * (side * w), f.p1 + f.n * (side * w)}));
    if (!c.label.empty()) s.labels.push_back(text(f.m, c.label, uprightAngle(f.u), 12.5, 700));
    return s;
}

std::optional<Shape> familyCrossing(const Ctx& c) {
    if (c.p.size() < 2) return std::nullopt;
    const double k = c.k;
    const BarFrame f = barFrame(c.p);
    // The baseline is one bank and the third point marks the middle of the crossing, so the other
    // bank lies at twice its depth, and the label sits at w / 2.
    const Point w = f.n * (2 * std::max(f.depth, 3 * k));
    Shape s;
    if (c.o.variant == "ford") {
        s.paths.push_back(line({f.p0, f.p1}, true));
        s.paths.push_back(line({f.p0 + w, f.p1 + w}, true));
    } else {
        const double fl = clampTo(0.2 * f.length, 4 * k, 14 * k);
        // The ends flare away from the opposite bank; the signs of n are swapped for the second
        // bank.
        s.paths.push_back(line({f.p0 + unit(-f.u - f.n) * fl, f.p0, f.p1, f.p1 + unit(f.u - f.n) * fl}));
        s.paths.push_back(line({f.p0 + w + unit(-f.u + f.n) * fl, f.p0 + w, f.p1 + w, f.p1 + w + unit(f.u + f.n) * fl}));
    }
    if (!c.label.empty()) s.labels.push_back(text(f.m + w / 2, c.label, uprightAngle(f.u)));
    return s;
}

std::optional<Shape> familyDisrupt(const Ctx& c) {
    if (c.p.size() < 2) return std::nullopt;
    const BarFrame f = barFrame(c.p);
    const double H = headSize(std::max(f.length, f.depth), c.k);
    const bool solid = c.o.variant == "effect";
    Shape s;
    s.paths.push_back(line({f.p0, f.p1}));
    // Three stems of unequal reach: full depth from p0, 0.65 from the middle and 0.42 from p1. The
    // middle one also starts behind the baseline and crosses it.
    const std::pair<Point, Point> stems[] = {{f.p0, f.p0 + f.n * f.depth},
                                             {f.m - f.n * (0.25 * f.depth), f.m + f.n * (0.65 * f.depth)},
                                             {f.p1, f.p1 + f.n * (0.42 * f.depth)}};
    for (const auto& [a, b] : stems) {
        s.paths.push_back(line({a, b}));
        s.paths.push_back(solid ? solidHead(b, f.n, H) : openHead(b, f.n, H));
    }
    if (!c.o.letter.empty()) s.labels.push_back(letter(f.m + f.n * (0.25 * f.depth), c.o.letter));
    return s;
}

std::optional<Shape> familyHook(const Ctx& c) {
    const auto& p = c.p;
    if (p.size() < 2) return std::nullopt;
    const Point i = unit(p[1] - p[0]);
    const double a = vlen(p[1] - p[0]);
    // The third point is the far end of the hook; without it the hook opens to the perp side by
    // 0.45 of the line's length.
    const Point h = p.size() > 2 ? p[2] : p[1] + perp(i) * (0.45 * a);
    const Point centre = lerp(p[1], h, 0.5);
    const double r = vlen(h - p[1]) / 2;
    const double start = angleOf(p[1] - centre);
    // Of the two half circles between p[1] and h this picks the one bulging forwards, so the hook
    // does not curl back over its own line.
    const double sweep = dot(perp(p[1] - centre), i) > 0 ? 180 : -180;
    Shape s;
    s.paths.push_back(line({p[0], p[1]}));
    s.paths.push_back(line(arc(centre, r, start, start + sweep, 20)));
    const double H = headSize(a, c.k);
    s.paths.push_back(openHead(p[0], -i, H));
    if (c.o.variant == "relief") {
        // The relief form adds a second line of the same length, parallel to the first, with its
        // head at the hook end. The letter goes between the two lines.
        s.paths.push_back(line({h - i * a, h}));
        s.paths.push_back(openHead(h, i, H));
        if (!c.o.letter.empty()) s.labels.push_back(letter(centre - i * (0.5 * a), c.o.letter));
    } else if (!c.o.letter.empty()) {
        s.labels.push_back(letter(lerp(p[0], p[1], 0.5), c.o.letter));
    }
    return s;
}

std::optional<Shape> familyTurn(const Ctx& c) {
    const auto& p = c.p;
    if (p.size() < 3) return std::nullopt;
    const double r = vlen(p[1] - p[0]);
    const Point i = unit(p[1] - p[0]);
    // The third point only says to which side the curve bulges; its distance has no effect.
    const double sigma = dot(p[2] - p[0], perp(i)) < 0 ? -1 : 1;
    // With the centre half a chord away from the chord the arc is a quarter circle of radius r /
    // sqrt(2): a chord of 100 gives a radius of about 70.7.
    const Point centre = lerp(p[0], p[1], 0.5) - perp(i) * (sigma * r / 2);
    const double a0 = angleOf(p[0] - centre);
    // Brought into -180..180 so that the arc takes the short way round and not the remaining three
    // quarters.
    double delta = angleOf(p[1] - centre) - a0;
    while (delta > 180) delta -= 360;
    while (delta <= -180) delta += 360;
    const std::vector<Point> curve = arc(centre, r / std::sqrt(2.0), a0, a0 + delta, 14);
    Shape s;
    s.paths.push_back(line(curve));
    s.paths.push_back(solidHead(curve.back(), unit(curve.back() - curve[curve.size() - 2]), headSize(r, c.k)));
    return s;
}

std::optional<Shape> familyFix(const Ctx& c) {
    const auto& p = c.p;
    if (p.size() < 2) return std::nullopt;
    const double k = c.k;
    const double i = vlen(p[1] - p[0]);
    const Point a = unit(p[1] - p[0]);
    const bool hasLetter = !c.o.letter.empty();
    std::vector<Point> d{p[0]};
    // The zigzag begins later when a letter is shown, which leaves a straight stretch beneath it
    // at 14% of the way. Both ends stay straight, so the head meets a plain shaft.
    for (const Point& q : zigzag(lerp(p[0], p[1], hasLetter ? 0.3 : 0.2), lerp(p[0], p[1], 0.76),
                                 clampTo(0.09 * i, 3 * k, 12 * k), hasLetter ? 4 : 2))
        d.push_back(q);
    d.push_back(p[1]);
    Shape s;
    s.paths.push_back(line(std::move(d)));
    s.paths.push_back(openHead(p[1], a, headSize(i, k)));
    if (hasLetter) s.labels.push_back(letter(lerp(p[0], p[1], 0.14) + upNormal(a) * (10 * k), c.o.letter));
    return s;
}

std::optional<Shape> familyFollow(const Ctx& c) {
    const auto& p = c.p;
    if (p.size() < 2) return std::nullopt;
    const double k = c.k;
    const double i = vlen(p[1] - p[0]);
    const Point a = unit(p[1] - p[0]);
    // The half height o drives the other sizes. At i = 100 and k = 1 it is 9, the tail is 28 long
    // and the head starts 17.1 before the tip.
    const double o = clampTo(0.09 * i, 4 * k, 16 * k);
    const double l = std::min(0.28 * i, 3.4 * o);
    const double U = 1.9 * o;
    // Local coordinates, with x along the line from p[0] and y across it, so the outlines below
    // can be written as if the line were level.
    auto at = [&](double x, double y) { return p[0] + a * x + perp(a) * y; };
    const bool support = c.o.variant == "support";
    Shape s;
    ShapePath tail = line({at(0, -o), at(0.72 * l, -o), at(l, 0), at(0.72 * l, o), at(0, o)});
    // One more point inside the tail turns its straight back edge into a notch.
    if (support) tail.d.push_back(at(0.28 * l, 0));
    tail.closed = true;
    s.paths.push_back(std::move(tail));
    if (support) {
        s.paths.push_back(line({at(l, 0), at(i - U, 0)}));
        s.paths.push_back(firm({at(i - U, -1.15 * o), p[1], at(i - U, 1.15 * o)}, true, PathFill::Solid));
    } else {
        const double m = 0.6 * o;
        // The dashed line stops at the inner corner of the chevron, m before the tip, so it does
        // not run through the hollow head.
        s.paths.push_back(line({at(l, 0), at(i - m, 0)}, true));
        s.paths.push_back(
            firm({at(i - U, -1.5 * o), p[1], at(i - U, 1.5 * o), at(i - U - m, 1.5 * o), at(i - m, 0), at(i - U - m, -1.5 * o)},
                 true));
    }
    return s;
}

std::optional<Shape> familyCircuit(const Ctx& c) {
    const auto& p = c.p;
    if (p.size() < 2) return std::nullopt;
    const double k = c.k;
    const double i = vlen(p[1] - p[0]);
    const double alpha = angleOf(p[1] - p[0]);
    // The first point is the centre and the second the start of the ring. It covers 330 degrees
    // and leaves a gap of 30 for the mark at its end.
    const std::vector<Point> ring = arc(p[0], i, alpha, alpha + 330, 44);
    Shape s;
    s.paths.push_back(line(ring));
    const Point e = ring.back();
    // The last short segment stands in for the tangent, so the mark turns with the ring.
    const Point l = unit(e - ring[ring.size() - 2]);
    const double cl = clampTo(0.32 * i, 5 * k, 14 * k);
    if (c.o.variant == "occupy") {
        for (double turn : {45.0, -45.0}) {
            const Point d = rotate(l, turn) * (0.8 * cl);
            s.paths.push_back(firm({e - d, e + d}));
        }
    } else {
        s.paths.push_back(openHead(e, l, cl));
    }
    auto onCircle = [&](double deg, double r) { return p[0] + Point{std::cos(radians(deg)), std::sin(radians(deg))} * r; };
    if (c.o.variant == "isolate") {
        for (int j = 0; j < 8; ++j) {
            // Eight teeth 40 degrees apart, from 20 to 300 degrees past the start, all on the
            // drawn part of the ring. They point inwards to 0.76 of the radius.
            const double beta = alpha + 20 + 40 * j;
            s.paths.push_back(firm({onCircle(beta - 7, i), onCircle(beta, 0.76 * i), onCircle(beta + 7, i)}));
        }
    }
    // 165 degrees is halfway along the 330 degree ring, opposite the middle of the gap.
    if (!c.o.letter.empty()) s.labels.push_back(letter(onCircle(alpha + 165, i), c.o.letter));
    return s;
}

std::optional<Shape> familySeize(const Ctx& c) {
    const auto& p = c.p;
    if (p.size() < 2) return std::nullopt;
    const double k = c.k;
    const double i = vlen(p[1] - p[0]);
    // The third point sets the radius of the circle, held below the distance to the arrow's tip so
    // that some arrow remains on a graphic of ordinary size.
    const double rho = p.size() > 2 ? clampTo(vlen(p[2] - p[0]), 2 * k, 0.8 * i) : 0.2 * i;
    const Point a = unit(p[1] - p[0]);
    Shape s;
    ShapePath ring = line(circle(p[0], rho, 36));
    ring.closed = true;
    s.paths.push_back(std::move(ring));
    // The arrow starts on the circle, 40 degrees off the direct line, and not at its centre, so
    // the circle stays empty.
    const Point o = p[0] + rotate(a, -40) * rho;
    const std::vector<Point> curve = quadCurve(o, lerp(o, p[1], 0.5) - perp(a) * (0.22 * i), p[1], 18);
    s.paths.push_back(line(curve));
    s.paths.push_back(openHead(p[1], unit(curve.back() - curve[curve.size() - 2]), headSize(i, k)));
    // Index 9 of the 18 segments is the middle of the curve.
    if (!c.o.letter.empty()) s.labels.push_back(letter(curve[9], c.o.letter));
    return s;
}

// A lightning stroke from l to e with bends at `first` and `second` of the way; returns the path
// and the direction of its last stroke.
std::pair<std::vector<Point>, Point> lightning(const Point& l, const Point& e, double j, double first, double second) {
    const Point f = unit(e - l);
    // The callers pass a first bend further along than the second, so the middle stroke runs
    // backwards and makes the Z. For a length of 100 with 0.58 and 0.42 the bends lie at 58 and
    // 42, on opposite sides.
    const Point b1 = lerp(l, e, first) + perp(f) * j;
    const Point b2 = lerp(l, e, second) - perp(f) * j;
    return {{l, b1, b2, e}, unit(e - b2)};
}

std::optional<Shape> familySecurity(const Ctx& c) {
    const auto& p = c.p;
    if (p.size() < 2) return std::nullopt;
    const double k = c.k;
    // The first two points are the arrow tips; where the arrows start is optional and defaults to
    // 38% and 62% of the line between them.
    const Point q0 = p.size() > 2 ? p[2] : lerp(p[0], p[1], 0.38);
    const Point q1 = p.size() > 3 ? p[3] : lerp(p[0], p[1], 0.62);
    Shape s;
    const std::pair<Point, Point> arrows[] = {{q0, p[0]}, {q1, p[1]}};
    for (int n = 0; n < 2; ++n) {
        const auto& [from, to] = arrows[n];
        const double len = vlen(to - from);
        auto [d, last] = lightning(from, to, clampTo(0.1 * len, 2 * k, 9 * k), 0.58, 0.42);
        s.paths.push_back(line(std::move(d)));
        s.paths.push_back(openHead(to, last, headSize(len, k)));
        if (!c.o.letter.empty()) {
            const Point other = n == 0 ? q1 : q0;
            // The letters sit in the gap between the two starts. When the starts coincide there is
            // no direction between them, so the letter goes behind its own arrow.
            const Point dir = vlen(other - from) > 1e-9 ? unit(other - from) : unit(from - to);
            s.labels.push_back(letter(from + dir * (10 * k), c.o.letter));
        }
    }
    return s;
}

std::optional<Shape> familyFan(const Ctx& c) {
    const auto& p = c.p;
    if (p.size() < 3) return std::nullopt;
    const double k = c.k;
    Shape s;
    // Both arms start at the first point, and each is sized by its own length, so their heads can
    // differ.
    for (const Point& e : {p[1], p[2]}) {
        const double len = vlen(e - p[0]);
        if (c.o.variant == "search") {
            auto [d, last] = lightning(p[0], e, clampTo(0.12 * len, 3 * k, 14 * k), 0.6, 0.4);
            s.paths.push_back(line(std::move(d)));
            s.paths.push_back(solidHead(e, last, headSize(len, k)));
        } else {
            s.paths.push_back(line({p[0], e}));
            s.paths.push_back(openHead(e, unit(e - p[0]), headSize(len, k)));
        }
    }
    return s;
}

std::optional<Shape> familyLane(const Ctx& c) {
    const auto& p = c.p;
    if (p.size() < 2) return std::nullopt;
    const double k = c.k;
    const Point u = unit(p[1] - p[0]);
    const double len = vlen(p[1] - p[0]);
    // The arms at each end open outwards, away from the line, as a right-angled V.
    const double arm = clampTo(0.14 * len, 5 * k, 12 * k);
    Shape s;
    s.paths.push_back(line({p[0], p[1]}));
    s.paths.push_back(firm({p[0] + unit(-u + perp(u)) * arm, p[0], p[0] + unit(-u - perp(u)) * arm}));
    s.paths.push_back(firm({p[1] + unit(u + perp(u)) * arm, p[1], p[1] + unit(u - perp(u)) * arm}));
    if (!c.label.empty()) s.labels.push_back(text(lerp(p[0], p[1], 0.5) + upNormal(u) * (10 * k), c.label, uprightAngle(u)));
    return s;
}

std::optional<Shape> familyRoadblock(const Ctx& c) {
    const auto& p = c.p;
    if (p.size() < 2) return std::nullopt;
    const double k = c.k;
    const double len = vlen(p[1] - p[0]);
    const double a = clampTo(0.09 * len, 2 * k, 5 * k);
    Shape s;
    auto pair = [&](const Point& from, const Point& to) {
        // The normal is taken from the line passed in, so the two strokes stay 2a apart when the
        // line has been turned.
        const Point n = perp(unit(to - from));
        for (double side : {-1.0, 1.0}) s.paths.push_back(line({from + n * (side * a), to + n * (side * a)}, c.o.dashed));
    };
    if (c.o.variant == "complete") {
        const Point m = lerp(p[0], p[1], 0.5);
        // Turning the line by 28 degrees both ways about its middle gives two crossing pairs,
        // which form an X.
        for (double turn : {-28.0, 28.0}) pair(m + rotate(p[0] - m, turn), m + rotate(p[1] - m, turn));
    } else {
        pair(p[0], p[1]);
    }
    return s;
}

using FamilyBuilder = std::optional<Shape> (*)(const Ctx&);

const std::map<std::string, FamilyBuilder, std::less<>>& families() {
    // Built once, on first use. std::less<> lets the lookup take a string_view without making a
    // string. The keys have to match the shape names in the catalogue, since an unknown one draws
    // nothing.
    static const std::map<std::string, FamilyBuilder, std::less<>> table = {
        {"line", familyLine},
        {"target-line", familyTargetLine},
        {"arrow", familyArrow},
        {"axis-fixed", familyAxisFixed},
        {"axis", familyAxis},
        {"area", familyArea},
        {"round", familyRound},
        {"block", familyBlock},
        {"bracket", familyBracket},
        {"clear", familyClear},
        {"penetrate", familyPenetrate},
        {"attack-by-fire", familyAttackByFire},
        {"support-by-fire", familySupportByFire},
        {"ambush", familyAmbush},
        {"lanes", familyLanes},
        {"crossing", familyCrossing},
        {"disrupt", familyDisrupt},
        {"hook", familyHook},
        {"turn", familyTurn},
        {"fix", familyFix},
        {"follow", familyFollow},
        {"circuit", familyCircuit},
        {"seize", familySeize},
        {"security", familySecurity},
        {"fan", familyFan},
        {"lane", familyLane},
        {"roadblock", familyRoadblock},
    };
    return table;
}

}  // namespace

std::optional<Shape> buildFamily(std::string_view family, const std::vector<Point>& pts, double k, std::string_view label,
                                 std::string_view name, const FamilyOptions& options) {
    auto it = families().find(family);
    if (it == families().end()) return std::nullopt;
    // Checked here once for all builders, which go on to derive counts and loop steps from the
    // coordinates.
    for (const Point& q : pts)
        if (!std::isfinite(q[0]) || !std::isfinite(q[1])) return std::nullopt;
    // The builders divide by lengths scaled with k, so a scale that is zero, negative or not a
    // number is replaced by 1.
    if (!(k > 0) || !std::isfinite(k)) k = 1;
    return it->second(Ctx{pts, k, label, name, options});
}

std::optional<Shape> buildShape(std::string_view type, std::string_view name, const std::vector<Point>& pts, double k) {
    const CatalogueEntry* e = catalogueEntry(type);
    // Types without a catalogue entry, and entries that name no shape, give nothing.
    if (!e || e->shape.empty()) return std::nullopt;
    // The bare name goes along beside the composed label because the "fpf" target line prints it
    // on its own.
    return buildFamily(e->shape, pts, k, graphicLabel(type, name), name, e->options);
}

}  // namespace corvane::graphics
