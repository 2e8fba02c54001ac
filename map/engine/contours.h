#pragma once
// Contour lines from elevation tiles: marching squares over the heights, segments joined into
// lines, written as a vector tile with one layer of lines carrying their height and whether
// they are index contours.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "map/engine/dem.h"
#include "map/engine/mvt.h"

namespace corvane::map::engine {

struct ContourLine {
    double level = 0;
    std::vector<std::array<double, 2>> points;  // grid units: sample i sits at x = i
};

// Traces every level that is a multiple of `interval` through a w x h grid of heights.
std::vector<ContourLine> traceContours(const std::vector<float>& grid, int w, int h, double interval);

struct ContourOptions {
    // From each zoom up to the next: the minor and index intervals in metres.
    struct Step {
        int zoom;
        double minor;
        double index;
    };
    std::vector<Step> steps{{8, 200, 1000}, {10, 100, 500}, {11, 50, 250}, {12, 20, 100}, {14, 10, 50}};
    std::string layer = "contours";
    std::string elevationKey = "ele";
    std::string levelKey = "level";
    std::uint32_t extent = 4096;

    const Step& stepFor(int z) const;
};

// The contour tile z/x/y from the elevation tile demZ/demX/demY that contains it (demZ <= z).
std::string contourTile(const DemNeighbourhood& dem, int demZ, int demX, int demY, int z, int x, int y,
                        const ContourOptions& options);
std::string contourTile(const DemTile& dem, int demZ, int demX, int demY, int z, int x, int y, const ContourOptions& options);

}  // namespace corvane::map::engine
