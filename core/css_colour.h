#pragma once
// CSS colours as styles and boards write them: #rgb, #rgba, #rrggbb, #rrggbbaa (alpha last, as CSS
// means it), rgb()/rgba() with numbers or percentages, hsl()/hsla(), and the named colours. Qt's
// own parser reads #aarrggbb and no rgba(), so the map styles and the pictures both read colours
// through this one.

#include <optional>
#include <string_view>

namespace corvane::css {

struct Colour {
    double r = 0, g = 0, b = 0;  // 0..255, not rounded
    double a = 1;                // 0..1
    bool operator==(const Colour&) const = default;
};

// Nothing for anything that is not one of the forms above.
std::optional<Colour> parseColour(std::string_view text);

}  // namespace corvane::css
