/*
 * Converts colours between CSS text, float channels from 0 to 1, and Qt's type, and blends them.
 */
#include "map/engine/colour.h"

#include "core/css_colour.h"

#include <algorithm>
#include <cstdio>

namespace corvane::map::engine {

std::optional<Rgba> parseColour(std::string_view text) {
    const auto c = css::parseColour(text);
    if (!c) return std::nullopt;
    // Red, green and blue are scaled down from 255, while alpha is passed through unscaled.
    return Rgba{static_cast<float>(c->r / 255), static_cast<float>(c->g / 255), static_cast<float>(c->b / 255),
                static_cast<float>(c->a)};
}

Rgba mixColour(const Rgba& a, const Rgba& b, double t) {
    // t is not clamped, so values outside 0 to 1 extrapolate.
    auto m = [t](float x, float y) { return static_cast<float>(x + (y - x) * t); };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

std::string colourText(const Rgba& c) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "rgba(%.4g,%.4g,%.4g,%.4g)", c.r * 255.0, c.g * 255.0, c.b * 255.0, static_cast<double>(c.a));
    return buf;
}

QColor toQColor(const Rgba& c, double opacity) {
    // Only the alpha product is clamped; the colour channels go to Qt as they are.
    return QColor::fromRgbF(c.r, c.g, c.b, static_cast<float>(std::clamp(c.a * opacity, 0.0, 1.0)));
}

}  // namespace corvane::map::engine
