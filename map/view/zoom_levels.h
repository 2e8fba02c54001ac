#pragma once
// The zoom bar's levels: named levels on a real map ("City · Z11"), levels relative to the fit
// zoom elsewhere ("75%", "100%", "16×"), each left out when the camera limits forbid it.

#include <string>
#include <vector>

#include "map/view/camera.h"

namespace corvane::map {

struct ZoomLevel {
    std::string label;
    double zoom = 0;
};

std::vector<ZoomLevel> zoomLevels(bool relative, double fitZoom, const CameraLimits& limits);
// "Z11.3"
std::string absoluteZoomLabel(double zoom);
// The label of a zoom `delta` levels above the fit: "75%" below a factor of 10, "16×" from 10 up.
std::string relativeZoomLabel(double delta);

}  // namespace corvane::map
