#pragma once
// The tilted camera: a perspective view of the ground from a camera that looks north, pitched
// about the view's centre, with a vertical field of view of 36.87° (the camera stands 1.5 view
// heights from the centre). Ground positions are world units (0..1 across Web Mercator) and
// heights are layout pixels at the camera's zoom, so a flat map at pitch 0 is exactly the plain
// Mercator view.

#include <QPointF>

#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "map/engine/dem.h"

namespace corvane::map::engine {

class Perspective {
public:
    // `pitch` in degrees from looking straight down; width and height in layout pixels.
    Perspective(double lon, double lat, double zoom, double pitchDegrees, double width, double height);

    double worldSize() const { return world_; }
    double centreX() const { return cx_; }
    double centreY() const { return cy_; }
    double distance() const { return distance_; }
    // Layout pixels at the camera's zoom of a height in metres at world row wy.
    double heightPixels(double metres, double wy) const;
    // A point at height h above the ground to the view; nullopt when it lies behind the camera.
    // `depth` (layout pixels along the view direction) is distance() at the view's centre.
    std::optional<QPointF> toView(double wx, double wy, double h, double* depth = nullptr) const;
    // Where the ray through a view point meets the level h; nullopt above the horizon.
    std::optional<std::pair<double, double>> toGround(const QPointF& p, double h) const;
    // How many view pixels one ground pixel at the camera's zoom spans at a depth.
    double scaleAt(double depth) const { return distance_ / depth; }

private:
    double w_, h_, world_, cx_, cy_, sin_, cos_, distance_;
};

// Elevation tiles of one zoom, sampled between pixel centres; heights in metres.
class TerrainGrid {
public:
    TerrainGrid(int z, double exaggeration) : z_(z), exaggeration_(exaggeration) {}
    int zoom() const { return z_; }
    void add(int x, int y, std::shared_ptr<const DemTile> tile);
    bool empty() const { return tiles_.empty(); }
    // Metres (exaggerated) at a world position; 0 where no tile is loaded.
    double metres(double wx, double wy) const;
    double highest() const { return highest_; }
    double lowest() const { return lowest_; }

private:
    int z_;
    double exaggeration_;
    double highest_ = 0, lowest_ = 0;
    std::map<std::pair<int, int>, std::shared_ptr<const DemTile>> tiles_;
};

// The ground under a view point, heights taken into account: the first place where the ray
// meets the terrain. Falls back to the flat ground when `terrain` is null or empty.
std::optional<std::pair<double, double>> groundUnder(const Perspective& view, const TerrainGrid* terrain, const QPointF& p);

}  // namespace corvane::map::engine
