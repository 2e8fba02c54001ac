/*
 * Does the map's arithmetic on a sphere: distances and bearings, Web Mercator and its pixel grid,
 * and planar geometry for drawing and hit tests. Positions are longitude then latitude in degrees;
 * points are planar x and y. Viewport goes from degrees through metres to world pixels and then
 * subtracts its corner, and back the same way. Rounding and number text follow JavaScript's rules,
 * and the formatting functions build on them.
 */
#include "core/geo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/number_text.h"

namespace corvane::geo {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

// The common powers come from a table because pow need not return them exactly, and an error here
// would shift every rounded value.
double powerOfTen(int decimals) {
    static const double table[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};
    if (decimals >= 0 && decimals <= 16) return table[decimals];
    return std::pow(10.0, decimals);
}

// Minus zero compares equal to zero, so it is replaced here and never shows up as "-0" in text.
double noNegativeZero(double x) { return x == 0 ? 0.0 : x; }

std::string padded(long long n, int width) {
    std::string s = std::to_string(n);
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
    return s;
}

}  // namespace

// Halves go up, towards positive infinity: 2.5 gives 3 and -2.5 gives -2. Comparing the fraction
// avoids floor(x + 0.5), where 0.49999999999999994 would be rounded up to 1 by the addition
// itself.
double jsRound(double x) {
    if (!std::isfinite(x)) return x;
    const double f = std::floor(x);
    return (x - f >= 0.5) ? f + 1 : f;
}

double roundTo(double x, int decimals) {
    // The product is itself a rounded double: 1.005 x 100 comes out just under 100.5, so two
    // decimals give 1, not 1.01.
    const double m = powerOfTen(decimals);
    return noNegativeZero(jsRound(x * m) / m);
}

namespace {
// True when |x| x 10^decimals lies exactly halfway between two whole numbers. With x = m x 2^e
// (m a whole number), that product is n + 1/2 exactly when m x 10^d x 2^(e+1) is an odd whole
// number, i.e. when the powers of two cancel exactly.
bool isExactTie(double x, int decimals) {
    // For 2.5 and no decimals, f is 0.625 and e is 2. The 53-bit whole number is 5 x 2^50 and e
    // becomes -51, so 50 + 0 - 51 + 1 = 0: a tie.
    int e = 0;
    const double f = std::frexp(std::fabs(x), &e);  // |x| = f x 2^e, f in [0.5, 1)
    // Zero has no set bit, so the loop below would never end on it.
    if (f == 0) return false;
    auto m = static_cast<unsigned long long>(std::ldexp(f, 53));
    e -= 53;
    int twos = 0;
    while ((m & 1) == 0) {
        m >>= 1;
        ++twos;
    }
    // m x 2^twos x 10^d x 2^(e+1): the power of two is twos + d + e + 1, and the odd part is
    // m x 5^d, so the product is an odd whole number when that power is exactly 0.
    return twos + decimals + e + 1 == 0;
}
}  // namespace

std::string toFixed(double x, int decimals) {
    if (!std::isfinite(x) || std::fabs(x) >= 1e21) return json::numberText(x);
    // With at most 21 digits before the point and 100 after it, the text always fits the buffer.
    decimals = std::clamp(decimals, 0, 100);
    // printf rounds exactly, but breaks exact ties to even; toFixed breaks them away from zero.
    // An exact tie is nudged one step up, which no other rounding boundary lies within.
    double magnitude = std::fabs(x);
    if (isExactTie(magnitude, decimals)) magnitude = std::nextafter(magnitude, INFINITY);
    char buf[160];
    const int len = std::snprintf(buf, sizeof buf, "%.*f", decimals, magnitude);
    std::string out;
    // JavaScript keeps the sign of a negative number that rounds to zero: (-0.001).toFixed(2) is
    // "-0.00"; -0 itself is not negative.
    if (x < 0) out += '-';
    for (int i = 0; i < len; ++i) {
        const char c = buf[i];
        // The decimal separator follows the process's C locale; write it as a point.
        out += (c >= '0' && c <= '9') ? c : '.';
    }
    return out;
}

// The result lies from -180 up to but not including 180: 190 gives -170, and 180 itself gives
// -180. Adding 360 between the two remainders turns a negative one positive.
double normaliseLongitude(double longitude) {
    return noNegativeZero(std::fmod(std::fmod(longitude + 180.0, 360.0) + 360.0, 360.0) - 180.0);
}

// Picks the turn of the longitude nearest to the reference, which may lie beyond 180: -179 seen
// from 179 becomes 181. The finite check matters, since taking 360 from infinity changes nothing
// and the loop would not end.
double unwrapLongitude(double longitude, double reference) {
    if (!std::isfinite(longitude) || !std::isfinite(reference)) return longitude;
    double l = longitude;
    while (l - reference > 180) l -= 360;
    while (l - reference < -180) l += 360;
    return l;
}

double normaliseDegrees(double degrees) { return noNegativeZero(std::fmod(std::fmod(degrees, 360.0) + 360.0, 360.0)); }

double degreesToMils(double degrees) { return degrees * kMilsPerCircle / 360.0; }

// The haversine formula, which stays accurate for points close together. The longitude difference
// needs no wrapping, because the squared sine of its half repeats every 360 degrees. The cap at 1
// keeps rounding from pushing asin out of its domain for opposite points.
double distance(const Position& a, const Position& b) {
    const double p1 = a[1] * kDeg;
    const double p2 = b[1] * kDeg;
    const double dp = (b[1] - a[1]) * kDeg;
    const double dl = (b[0] - a[0]) * kDeg;
    const double s1 = std::sin(dp / 2);
    const double s2 = std::sin(dl / 2);
    const double h = s1 * s1 + std::cos(p1) * std::cos(p2) * s2 * s2;
    return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(h)));
}

double initialBearing(const Position& from, const Position& to) {
    const double p1 = from[1] * kDeg;
    const double p2 = to[1] * kDeg;
    const double dl = (to[0] - from[0]) * kDeg;
    const double y = std::sin(dl) * std::cos(p2);
    const double x = std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl);
    // Coinciding points have no direction; 0 is returned instead of an angle made of rounding
    // noise.
    if (std::fabs(x) < 1e-15 && std::fabs(y) < 1e-15) return 0;
    return noNegativeZero(std::fmod(std::atan2(y, x) / kDeg + 360.0, 360.0));
}

Position destination(const Position& start, double bearing, double metres) {
    const double d = metres / kEarthRadius;
    const double t = bearing * kDeg;
    const double p1 = start[1] * kDeg;
    const double l1 = start[0] * kDeg;
    // Clamped because rounding near a pole can carry the sum slightly past 1, for which asin
    // returns NaN.
    const double sinP2 = std::clamp(std::sin(p1) * std::cos(d) + std::cos(p1) * std::sin(d) * std::cos(t), -1.0, 1.0);
    const double p2 = std::asin(sinP2);
    const double l2 = l1 + std::atan2(std::sin(t) * std::sin(d) * std::cos(p1), std::cos(d) - std::sin(p1) * sinP2);
    return {normaliseLongitude(l2 / kDeg), p2 / kDeg};
}

Position roundPosition(const Position& p, int decimals) { return {roundTo(p[0], decimals), roundTo(p[1], decimals)}; }

std::optional<Position> normalisePosition(const Position& p) {
    if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return std::nullopt;
    double lon = p[0];
    // Wrapped only when outside the range, so that an exact 180 stays 180; normaliseLongitude
    // would turn it into -180.
    if (lon < -180.0 || lon > 180.0) lon = normaliseLongitude(lon);
    const double lat = std::clamp(p[1], -90.0, 90.0);
    Position r = roundPosition({lon, lat});
    // Rounding cannot push a wrapped longitude past the ends, but keep the guarantee explicit.
    r[0] = std::clamp(r[0], -180.0, 180.0);
    r[1] = std::clamp(r[1], -90.0, 90.0);
    return r;
}

// Each point is compared with its already unwrapped predecessor, so a shift carries on down the
// line: 170, -170, -150 becomes 170, 190, 210, with no jump across the map.
std::vector<Position> unwrappedPath(std::vector<Position> points) {
    for (std::size_t i = 1; i < points.size(); ++i) points[i][0] = unwrapLongitude(points[i][0], points[i - 1][0]);
    return points;
}

// Treats the ground as flat, with east-west lengths taken at the origin's latitude, so it suits
// short distances only. offsetBy is its inverse.
Point localOffset(const Position& origin, const Position& p) {
    const double east = (p[0] - origin[0]) * kDeg * kEarthRadius * std::cos(origin[1] * kDeg);
    const double north = (p[1] - origin[1]) * kDeg * kEarthRadius;
    return {east, north};
}

Position offsetBy(const Position& origin, double east, double north) {
    const double lon = origin[0] + east / (kEarthRadius * std::cos(origin[1] * kDeg)) / kDeg;
    const double lat = origin[1] + north / kEarthRadius / kDeg;
    // The longitude is not wrapped here and may pass 180 near the date line.
    return {lon, lat};
}

Point toWebMercator(const Position& p) {
    // The projection runs to infinity at the poles, so latitudes are held at the limit first.
    const double lat = std::clamp(p[1], -kMercatorMaxLatitude, kMercatorMaxLatitude);
    return {kEarthRadius * p[0] * kDeg, kEarthRadius * std::atanh(std::sin(lat * kDeg))};
}

Position fromWebMercator(const Point& xy) {
    const double lon = xy[0] / kEarthRadius / kDeg;
    const double lat = (2 * std::atan(std::exp(xy[1] / kEarthRadius)) - kPi / 2) / kDeg;
    return {lon, lat};
}

double worldSize(double zoom, double tileSize) { return tileSize * std::exp2(zoom); }

// World pixels start at 180 west on the top edge, with y growing downwards, which is why north is
// subtracted. Longitude 0 on the equator lands at half the world size in both directions.
Point toWorldPixel(const Position& p, double zoom) {
    const double s = worldSize(zoom);
    const Point m = toWebMercator(p);
    const double c = 2 * kPi * kEarthRadius;
    return {(m[0] + kPi * kEarthRadius) / c * s, (kPi * kEarthRadius - m[1]) / c * s};
}

Position fromWorldPixel(const Point& px, double zoom) {
    const double s = worldSize(zoom);
    const double c = 2 * kPi * kEarthRadius;
    return fromWebMercator({px[0] / s * c - kPi * kEarthRadius, kPi * kEarthRadius - px[1] / s * c});
}

double metresPerPixel(double latitude, double zoom) {
    return std::cos(latitude * kDeg) * 2 * kPi * kEarthRadius / worldSize(zoom);
}

// The inverse of metresPerPixel: twice the metres per pixel gives a zoom one lower.
double zoomForMetresPerPixel(double latitude, double mpp) {
    return std::log2(std::cos(latitude * kDeg) * 2 * kPi * kEarthRadius / (mpp * kTileSize));
}

std::string formatDistance(double metres) {
    if (metres >= 1000) return toFixed(metres / 1000, 2) + " km";
    return json::numberText(noNegativeZero(jsRound(metres))) + " m";
}

std::string formatBearing(double degrees) {
    if (!std::isfinite(degrees)) degrees = 0;
    const double t = normaliseDegrees(degrees);
    // Rounding can reach the full circle, and the remainder brings it back: 359.7 rounds to 360
    // and shows as 000. Mils are worked out from the unrounded angle, not from the whole degrees.
    const long long deg = static_cast<long long>(jsRound(t)) % 360;
    const long long mils = static_cast<long long>(jsRound(t * kMilsPerCircle / 360.0)) % 6400;
    return padded(deg, 3) + "\u00b0 \u00b7 " + padded(mils, 4) + " mils";
}

std::string formatNumber(double x, int decimals) { return json::numberText(roundTo(x, decimals)); }

// A Catmull-Rom curve, which passes through the given points: at t = 0 the formula gives p1
// exactly. A closed line takes its neighbours round the ring; an open one repeats its end points.
std::vector<Point> smoothLine(const std::vector<Point>& points, bool closed, int samples) {
    const int n = static_cast<int>(points.size());
    if (n < 3 || samples < 1) return points;
    auto at = [&](int i) -> const Point& {
        if (closed) return points[static_cast<std::size_t>(((i % n) + n) % n)];
        return points[static_cast<std::size_t>(std::clamp(i, 0, n - 1))];
    };
    std::vector<Point> out;
    const int segments = closed ? n : n - 1;
    out.reserve(static_cast<std::size_t>(segments * samples + 1));
    for (int i = 0; i < segments; ++i) {
        const Point& p0 = at(i - 1);
        const Point& p1 = at(i);
        const Point& p2 = at(i + 1);
        const Point& p3 = at(i + 2);
        for (int f = 0; f < samples; ++f) {
            const double t = static_cast<double>(f) / samples;
            const double t2 = t * t;
            const double t3 = t2 * t;
            Point q;
            for (int k = 0; k < 2; ++k) {
                q[static_cast<std::size_t>(k)] =
                    0.5 * (2 * p1[k] + (-p0[k] + p2[k]) * t + (2 * p0[k] - 5 * p1[k] + 4 * p2[k] - p3[k]) * t2 +
                           (-p0[k] + 3 * p1[k] - 3 * p2[k] + p3[k]) * t3);
            }
            out.push_back(q);
        }
    }
    // Segments leave out their own end, so an open line needs its last point added: 4 points at 8
    // samples give 3 x 8 + 1 = 25. A closed line gives 32 and does not repeat its first point.
    if (!closed) out.push_back(points.back());
    return out;
}

std::string pathText(const std::vector<Point>& points, bool closed, int decimals) {
    if (points.empty()) return {};
    std::string out = "M";
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i) out += 'L';
        out += formatNumber(points[i][0], decimals);
        out += ' ';
        out += formatNumber(points[i][1], decimals);
    }
    if (closed) out += 'Z';
    return out;
}

Viewport::Viewport(const View& view, double width, double height) : view_(view), width_(width), height_(height) {
    const Point c = toWorldPixel(view.centre, view.zoom);
    // The corner is worked out once for this view and size, so a changed view needs a new
    // Viewport.
    topLeft_ = {c[0] - width / 2, c[1] - height / 2};
}

Point Viewport::project(const Position& p) const {
    const Point w = toWorldPixel(p, view_.zoom);
    return {w[0] - topLeft_[0], w[1] - topLeft_[1]};
}

Position Viewport::unproject(const Point& px) const {
    return fromWorldPixel({px[0] + topLeft_[0], px[1] + topLeft_[1]}, view_.zoom);
}

double Viewport::metresPerPixel() const { return geo::metresPerPixel(view_.centre[1], view_.zoom); }

double Viewport::metresPerPixel(double latitude) const { return geo::metresPerPixel(latitude, view_.zoom); }

// Dragging the map right by dx brings what lay dx left of the middle to the centre, hence the
// subtraction.
View Viewport::panned(double dx, double dy) const { return View{unproject({width_ / 2 - dx, height_ / 2 - dy}), view_.zoom}; }

// A factor of 2 is one zoom level. The place under `about` is found at the old zoom and its pixel
// at the new one; the centre is then set so that it stays at the same spot on the screen, even
// when the zoom was clamped.
View Viewport::zoomedAbout(double factor, const Point& about, double minZoom, double maxZoom) const {
    const double zoom = std::clamp(view_.zoom + std::log2(factor), minZoom, maxZoom);
    const Position fixed = unproject(about);
    const Point w = toWorldPixel(fixed, zoom);
    const Point centre = {w[0] - (about[0] - width_ / 2), w[1] - (about[1] - height_ / 2)};
    return View{fromWorldPixel(centre, zoom), zoom};
}

Bounds Viewport::bounds() const {
    const Position tl = unproject({0, 0});
    const Position br = unproject({width_, height_});
    // The order is west, south, east, north, as fitBounds expects it.
    return {tl[0], br[1], br[0], tl[1]};
}

// Measures the box at zoom 0, where the scale that fits is simply a power of two: 100 pixels into
// 800 with margin 1 is a scale of 8, so zoom 3. A margin above 1 leaves room around the box. The
// zoom is not limited here.
View fitBounds(const Bounds& b, double width, double height, double margin) {
    const Point tl = toWorldPixel({b[0], b[3]}, 0);
    const Point br = toWorldPixel({b[2], b[1]}, 0);
    // A single point or a straight line has no extent in some direction; the floor avoids dividing
    // by zero.
    const double spanX = std::max(br[0] - tl[0], 1e-12);
    const double spanY = std::max(br[1] - tl[1], 1e-12);
    const double scale = std::min(std::max(width, 1.0) / spanX, std::max(height, 1.0) / spanY) / margin;
    const Point mid = {(tl[0] + br[0]) / 2, (tl[1] + br[1]) / 2};
    return View{fromWorldPixel(mid, 0), std::log2(scale)};
}

// Takes the longest length of 1, 2 or 5 times a power of ten that fits. 100 pixels at 37 metres
// each hold 3700 metres: 5000 is too long, so 2000 is used, about 54 pixels labelled "2 km". Both
// arguments must be above zero for the logarithm.
ScaleBar scaleBar(double mpp, double longestPixels) {
    const double n = longestPixels * mpp;
    const double r = std::pow(10.0, std::floor(std::log10(n)));
    double metres = r;
    for (double candidate : {5 * r, 2 * r, r}) {
        if (candidate <= n) {
            metres = candidate;
            break;
        }
    }
    ScaleBar bar;
    bar.metres = metres;
    bar.pixels = metres / mpp;
    bar.label = metres >= 1000 ? json::numberText(metres / 1000) + " km" : json::numberText(metres) + " m";
    return bar;
}

double distanceToSegment(const Point& p, const Point& a, const Point& b) {
    const double dx = b[0] - a[0];
    const double dy = b[1] - a[1];
    const double len2 = dx * dx + dy * dy;
    if (len2 == 0) return std::hypot(p[0] - a[0], p[1] - a[1]);
    // The nearest point on the endless line, as a fraction of the way from a to b; clamping makes
    // points beyond an end measure to that end.
    const double t = std::clamp(((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / len2, 0.0, 1.0);
    return std::hypot(p[0] - (a[0] + t * dx), p[1] - (a[1] + t * dy));
}

double distanceToPolyline(const Point& p, const std::vector<Point>& points, bool closed) {
    // Infinity loses every comparison, so an empty line is never the nearest one.
    if (points.empty()) return std::numeric_limits<double>::infinity();
    if (points.size() == 1) return std::hypot(p[0] - points[0][0], p[1] - points[0][1]);
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i + 1 < points.size(); ++i) best = std::min(best, distanceToSegment(p, points[i], points[i + 1]));
    if (closed) best = std::min(best, distanceToSegment(p, points.back(), points.front()));
    return best;
}

// Counts the edges crossed by a ray going right from the point; an odd count means inside. Testing
// both ends with the same strict comparison counts a shared corner once and skips level edges, so
// the division never meets zero. The ring may be closed or left open.
bool pointInPolygon(const Point& p, const std::vector<Point>& ring) {
    bool inside = false;
    const std::size_t n = ring.size();
    for (std::size_t i = 0, j = n ? n - 1 : 0; i < n; j = i++) {
        const Point& a = ring[i];
        const Point& b = ring[j];
        if ((a[1] > p[1]) != (b[1] > p[1]) && p[0] < (b[0] - a[0]) * (p[1] - a[1]) / (b[1] - a[1]) + a[0]) inside = !inside;
    }
    return inside;
}

double planarDistance(const Point& a, const Point& b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

Point midpoint(const Point& a, const Point& b) { return {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2}; }

std::vector<Point> counterClockwiseRing(const std::vector<Point>& points) {
    std::vector<Point> ring = points;
    if (ring.empty()) return ring;
    if (ring.front() != ring.back()) ring.push_back(ring.front());
    double sum = 0;
    // Twice the signed area, positive when the ring runs counter-clockwise with y pointing up. The
    // ring is closed beforehand so that the last edge counts, and it stays closed when reversed.
    for (std::size_t i = 1; i < ring.size(); ++i) sum += ring[i - 1][0] * ring[i][1] - ring[i][0] * ring[i - 1][1];
    if (sum < 0) std::reverse(ring.begin(), ring.end());
    return ring;
}

}  // namespace corvane::geo
