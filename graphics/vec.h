/*
 * The functions return new values and leave their arguments alone, so they chain within one
 * expression. Angles go into rotate and come out of angleOf in degrees, with radians kept inside.
 */
#pragma once
// Plane vector arithmetic on geo::Point (x right, y down). Rotations turn clockwise on the screen.

#include <cmath>
#include <numbers>

#include "core/geo.h"

namespace corvane::graphics {

using geo::Point;

inline Point operator+(const Point& a, const Point& b) { return {a[0] + b[0], a[1] + b[1]}; }
inline Point operator-(const Point& a, const Point& b) { return {a[0] - b[0], a[1] - b[1]}; }
inline Point operator-(const Point& a) { return {-a[0], -a[1]}; }
inline Point operator*(const Point& a, double s) { return {a[0] * s, a[1] * s}; }
inline Point operator/(const Point& a, double s) { return {a[0] / s, a[1] / s}; }
inline double dot(const Point& a, const Point& b) { return a[0] * b[0] + a[1] * b[1]; }
inline double vlen(const Point& a) { return std::hypot(a[0], a[1]); }
// A quarter turn clockwise on the screen: (1, 0) becomes (0, 1).
inline Point perp(const Point& d) { return {-d[1], d[0]}; }
// A vector too short to have a direction gives (1, 0) instead of a division by zero, so callers
// always get a usable direction from finite input.
inline Point unit(const Point& v) {
    const double l = vlen(v);
    return l < 1e-12 ? Point{1, 0} : v / l;
}
inline Point lerp(const Point& a, const Point& b, double t) { return a + (b - a) * t; }
inline double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }
inline double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }
// With y down, a positive angle turns clockwise: (1, 0) by 90 becomes (0, 1), the same as perp.
inline Point rotate(const Point& v, double deg) {
    const double c = std::cos(radians(deg)), s = std::sin(radians(deg));
    return {v[0] * c - v[1] * s, v[0] * s + v[1] * c};
}
// The result lies between -180 and 180; (0, 1), straight down, gives 90.
inline double angleOf(const Point& d) { return degrees(std::atan2(d[1], d[0])); }

}  // namespace corvane::graphics
