/*
 * Asks the symbology library's picture cache for a symbol under the standard given at construction
 * and copies the answer, field by field, into the graphics picture type; a bare code and
 * designation are wrapped as unit input first.
 */
#include "graphics/renderer_point_symbols.h"

#include "symbols/symbol_pictures.h"

namespace corvane::graphics {

namespace {

SymbolPicture fromSymbols(const symbols::SymbolPicture& p) {
    SymbolPicture out;
    out.svg = p.svg;
    out.width = p.width;
    out.height = p.height;
    out.ax = p.ax;
    out.ay = p.ay;
    out.svgHash = p.svgHash;
    return out;
}

}  // namespace

SymbolPicture RendererPointSymbols::picture(std::string_view sidc, std::string_view designation) const {
    return fromSymbols(pictures_->symbols({std::string(sidc), std::string(designation), std::string(), {}}, standard_));
}

SymbolPicture RendererPointSymbols::unitPicture(const symbols::UnitSymbolInput& unit) const {
    return fromSymbols(pictures_->symbols(unit, standard_));
}

}  // namespace corvane::graphics
