#pragma once
// Point control measures drawn by the program's symbol renderer, through the picture cache of
// the symbology library: the doctrinal symbol at map size, the same picture a unit of that code
// would get. UI thread only, like the cache behind it.

#include "graphics/point_symbols.h"
#include "symbols/sidc.h"

namespace corvane::symbols {
class SymbolPictures;
}

namespace corvane::graphics {

class RendererPointSymbols final : public PointSymbolSource {
public:
    // `pictures` must outlive this source. Pictures follow the given standard.
    RendererPointSymbols(symbols::SymbolPictures& pictures, symbols::Standard standard)
        : pictures_(&pictures), standard_(standard) {}

    // The renderer's picture, or the symbology library's placeholder when it cannot draw the code.
    SymbolPicture picture(std::string_view sidc, std::string_view designation) const override;
    SymbolPicture unitPicture(const symbols::UnitSymbolInput& unit) const override;

private:
    symbols::SymbolPictures* pictures_;
    symbols::Standard standard_;
};

}  // namespace corvane::graphics
