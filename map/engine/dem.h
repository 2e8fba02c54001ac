#pragma once
// Elevation tiles: Terrarium (or Mapbox) encoded pictures decoded to heights in metres, and the
// hillshade drawn from them.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QImage>

#include "map/engine/colour.h"

namespace corvane::map::engine {

struct DemTile {
    int size = 0;               // pixels per side
    std::vector<float> heights; // metres, row by row from the north-west corner
    float at(int x, int y) const {
        x = x < 0 ? 0 : x >= size ? size - 1 : x;
        y = y < 0 ? 0 : y >= size ? size - 1 : y;
        return heights[static_cast<std::size_t>(y) * size + x];
    }
};

enum class DemEncoding { Terrarium, Mapbox };

// Decodes a PNG or WebP elevation tile. The picture must be square and at most 4096 px.
std::shared_ptr<DemTile> decodeDem(std::string_view bytes, DemEncoding encoding, std::string* error);
// Heights from RGBA pixels (no premultiplication); fails when the buffer is not side x side x 4.
std::shared_ptr<DemTile> demFromRgba(const unsigned char* rgba, std::size_t bytes, int side,
                                     DemEncoding encoding, std::string* error);

struct HillshadeStyle {
    double exaggeration = 0.5;      // 0..1
    double direction = 335;         // degrees clockwise from north the light comes from
    Rgba shadow{0, 0, 0, 1};
    Rgba highlight{1, 1, 1, 1};
    Rgba accent{0, 0, 0, 1};
};

// A shade picture of the tile (same size), to be drawn over the map. z and tileY place the tile
// on the globe (the ground size of a pixel depends on the latitude).
QImage hillshade(const DemTile& dem, int z, int tileY, const HillshadeStyle& style);

}  // namespace corvane::map::engine
