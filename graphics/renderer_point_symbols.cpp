#include "graphics/renderer_point_symbols.h"

#include "symbols/symbol_pictures.h"

namespace corvane::graphics {

SymbolPicture RendererPointSymbols::picture(std::string_view sidc, std::string_view designation) const {
    const symbols::SymbolPicture p =
        pictures_->symbols({std::string(sidc), std::string(designation), std::string(), {}}, standard_);
    SymbolPicture out;
    out.svg = p.svg;
    out.width = p.width;
    out.height = p.height;
    out.ax = p.ax;
    out.ay = p.ay;
    return out;
}

}  // namespace corvane::graphics
