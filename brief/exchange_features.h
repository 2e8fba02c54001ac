#pragma once
// The board as a GeoJSON feature collection: what the GeoJSON export writes and what every other
// exchange writer starts from. Standard C++ only.

#include <optional>
#include <string>

#include "board/board.h"
#include "core/json.h"

namespace corvane::symbols {
class Catalogue;
}

namespace corvane::exchange {

enum class GeometryMode {
    Drawn,    // graphics as the shapes the map draws
    Control,  // graphics as their control points
};

struct FeatureOptions {
    std::optional<std::string> phase;  // one phase id; nothing for every phase
    bool visibleOnly = false;          // only items on darvs that are on
    GeometryMode geometry = GeometryMode::Control;
    double metresPerPixel = 5;  // for shapes whose drawing depends on the map scale
    int decimals = 7;
    // For the letter codes and titles of units; without it units have no `sidcLetter` and a
    // plain title.
    const symbols::Catalogue* catalogue = nullptr;
};

// The collection. An unknown phase id gives a collection without features.
json::Value featureCollection(const board::Board& board, const FeatureOptions& options);

// ---- reading a collection (for the writers) -------------------------------------------------

// The feature's display name: the first non-empty of `designation`, `text`, `label`, `title`
// and `name`, else "Mark".
std::string displayName(const json::Value& feature);
// A string property, empty when absent or not a string.
std::string_view textProperty(const json::Value& feature, std::string_view key);

// The geometry as parts of positions: a Point gives one part of one position, a LineString one
// part, a Polygon one part per ring, a MultiLineString one part per line.
struct GeometryParts {
    std::string type;  // the GeoJSON type
    std::vector<std::vector<geo::Position>> parts;
};
GeometryParts geometryParts(const json::Value& feature);

// The letter code for NVG and MilX: a 15-character `sidc` upper-cased with "*" as "-"; else
// `sidcLetter`; else the catalogue's letter form of a number code; else empty.
std::string letterCode(const json::Value& feature, const symbols::Catalogue* catalogue);

}  // namespace corvane::exchange
