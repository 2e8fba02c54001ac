#pragma once
// Elevation tiles: Terrarium (or Mapbox) encoded pictures decoded to heights in metres, and the
// hillshade drawn from them.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QImage>

#include "map/engine/colour.h"

namespace corvane::map::engine {

struct DemTile {
    int size = 0;                // pixels per side
    std::vector<float> heights;  // metres, row by row from the north-west corner
    float at(int x, int y) const {
        x = x < 0 ? 0 : x >= size ? size - 1 : x;
        y = y < 0 ? 0 : y >= size ? size - 1 : y;
        return heights[static_cast<std::size_t>(y) * size + x];
    }
};

// An elevation tile with its eight neighbours (any may be missing), so that samples just past
// an edge come from the tile next door and the lines of neighbouring contour tiles meet.
struct DemNeighbourhood {
    // Row by row from the north-west: [0] north-west ... [4] the tile itself ... [8] south-east.
    std::array<std::shared_ptr<const DemTile>, 9> tiles;

    explicit DemNeighbourhood(std::shared_ptr<const DemTile> centre) { tiles[4] = std::move(centre); }
    int size() const { return tiles[4] ? tiles[4]->size : 0; }
    // Height at pixel (x, y) of the centre tile; x and y may lie up to one tile outside it. Where
    // the neighbour is missing (or of another size) the nearest pixel of the centre tile stands in.
    float at(int x, int y) const;
    // Whether (x, y) lies on the centre tile or on a neighbour that is there.
    bool has(int x, int y) const;
};

enum class DemEncoding { Terrarium, Mapbox };

// Decodes a PNG or WebP elevation tile. The picture must be square and at most 4096 px.
std::shared_ptr<DemTile> decodeDem(std::string_view bytes, DemEncoding encoding, std::string* error);
// Heights from RGBA pixels (no premultiplication); fails when the buffer is not side x side x 4.
std::shared_ptr<DemTile> demFromRgba(const unsigned char* rgba, std::size_t bytes, int side, DemEncoding encoding,
                                     std::string* error);

struct HillshadeStyle {
    double exaggeration = 0.5;  // 0..1
    double direction = 335;     // degrees clockwise from north the light comes from
    Rgba shadow{0, 0, 0, 1};
    Rgba highlight{1, 1, 1, 1};
    Rgba accent{0, 0, 0, 1};
};

// A shade picture of the tile (same size), to be drawn over the map. z and tileY place the tile
// on the globe (the ground size of a pixel depends on the latitude). Slopes at the edges use the
// neighbouring tiles where they are given, so no seam shows between tiles; where one is missing
// the surface is extended in a straight line.
QImage hillshade(const DemNeighbourhood& dem, int z, int tileY, const HillshadeStyle& style);
QImage hillshade(const DemTile& dem, int z, int tileY, const HillshadeStyle& style);

}  // namespace corvane::map::engine
