#pragma once
// CSS colours as style texts write them: #rgb, #rgba, #rrggbb, #rrggbbaa, rgb(), rgba(), hsl(),
// hsla() and a few names. Qt's own parser reads #aarrggbb and no rgba(), so styles need this one.

#include <QColor>

#include <optional>
#include <string>
#include <string_view>

namespace corvane::map::engine {

struct Rgba {
    float r = 0, g = 0, b = 0, a = 1;  // 0..1, not premultiplied
    bool operator==(const Rgba&) const = default;
};

std::optional<Rgba> parseColour(std::string_view text);
Rgba mixColour(const Rgba& a, const Rgba& b, double t);
// "rgba(r,g,b,a)" with channels 0..255, the form interpolated colours travel in.
std::string colourText(const Rgba& c);

// The colour with its alpha multiplied by `opacity` (clamped to 0..1), as a QColor.
QColor toQColor(const Rgba& c, double opacity = 1);

}  // namespace corvane::map::engine
