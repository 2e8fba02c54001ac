#pragma once
// Where point control measures get their pictures from. RendererPointSymbols
// (graphics/renderer_point_symbols.h) draws them with the symbol renderer; the placeholder here
// stands in where that renderer is not built (the em++ core) and in geometry tests.

#include <string>
#include <string_view>

#include "symbols/symbol_picture.h"

namespace corvane::graphics {

// A symbol picture: complete SVG text, its size in pixels and the anchor that stands on the
// position.
struct SymbolPicture {
    std::string svg;
    double width = 45, height = 30;
    double ax = 22.5, ay = 15;
    std::size_t svgHash = 0;  // see Embedded::svgHash
};

class PointSymbolSource {
public:
    virtual ~PointSymbolSource() = default;
    // The picture of a 20-digit code with its designation (may be empty).
    virtual SymbolPicture picture(std::string_view sidc, std::string_view designation) const = 0;
    // The picture of a unit with all the texts it shows at its level of detail. Sources without
    // texts of their own fall back to the code and designation.
    virtual SymbolPicture unitPicture(const symbols::UnitSymbolInput& unit) const { return picture(unit.sidc, unit.designation); }
};

// A stand-in: a pin marker (a circle on a short stem, the foot on the position) in black, red for
// an enemy code, with the designation inside. Not the doctrinal symbol.
class PlaceholderPointSymbols : public PointSymbolSource {
public:
    SymbolPicture picture(std::string_view sidc, std::string_view designation) const override;
};

}  // namespace corvane::graphics
