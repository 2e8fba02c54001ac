#pragma once
// The symbol picture record, the placeholder, the options a unit passes to the symbol renderer,
// the picture cache key, and the level of detail by map scale. Standard C++ only.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace corvane::symbols {

struct SymbolPicture {
    std::string svg;
    double width = 0, height = 0;  // pixels
    double ax = 0, ay = 0;         // anchor: the point that stands on the unit's position
    double cx = 0, cy = 0;         // frame centre, pixels
    bool valid = false;            // the renderer's own validity flag
    bool placeholder = false;
    std::size_t svgHash = 0;  // std::hash of svg, set by the picture cache
};

// 45 x 30 pixels, anchored and centred at (22.5, 15).
const SymbolPicture& placeholderPicture();

// The text options a unit may hand to the renderer, in this fixed order.
const std::vector<std::string_view>& modifierOptionKeys();
bool isModifierOptionKey(std::string_view key);

// Text options are cut to this many characters before they reach the renderer: nothing a
// planner types needs more, and a pasted page of text must not stall the map.
constexpr std::size_t kMaxOptionChars = 120;
// Cuts UTF-8 text to at most n code points, never inside a character.
std::string capText(std::string_view text, std::size_t n = kMaxOptionChars);

using OptionValue = std::variant<std::string, double>;
struct UnitSymbolInput {
    std::string sidc, designation, higher;
    std::vector<std::pair<std::string, OptionValue>> mods;  // only keys of the fixed list
};

// Cache key that no text can make collide: the four parts written as one JSON list.
std::string pictureCacheKey(const UnitSymbolInput& unit);

// The picture scaled to fit a size x size box (at most 4 times), its width and height
// attributes rewritten with one decimal.
std::string fitSvgToBox(const SymbolPicture& picture, double size);

// Frame centre in pixels from the picture's viewBox, in which the frame centre is (100, 100).
std::optional<std::pair<double, double>> frameCentreFromSvg(std::string_view svg, double width, double height);

enum class Detail { Full, Named, Bare };
struct LevelOfDetail {
    Detail level = Detail::Full;
    double factor = 1;
};
// metresPerPixel at the view centre; a selected unit is always drawn in full.
LevelOfDetail levelOfDetail(double metresPerPixel);
LevelOfDetail levelOfDetailFor(const LevelOfDetail& view, bool selected);
// The unit's input reduced to what the level shows.
UnitSymbolInput atLevel(const UnitSymbolInput& unit, Detail level);

// Number text with a fixed count of decimals, as Number.prototype.toFixed writes it.
std::string fixed(double value, int decimals);

}  // namespace corvane::symbols
