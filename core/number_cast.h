#pragma once
// Numbers read from outside (JSON, XML attributes) turned into integers. Converting a double that
// the integer type cannot hold is undefined behaviour in C++, and a file can say 1e300 anywhere a
// zoom or a count is expected: clamp in floating point first, then convert.

#include <cmath>
#include <limits>

namespace corvane {

// `v` truncated toward zero and clamped to [lo, hi]; `lo` for NaN.
template <class Int>
constexpr Int clampedInteger(double v, Int lo, Int hi) {
    if (std::isnan(v) || v <= static_cast<double>(lo)) return lo;
    // static_cast<double>(hi) may round up (2^63 for int64): `>=` then still catches every value
    // that does not fit.
    if (v >= static_cast<double>(hi)) return hi;
    return static_cast<Int>(v);
}

// The same over the whole range of the type.
template <class Int>
constexpr Int clampedInteger(double v) {
    return clampedInteger<Int>(v, std::numeric_limits<Int>::lowest(), std::numeric_limits<Int>::max());
}

}  // namespace corvane
