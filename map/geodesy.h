#pragma once
// The ellipsoidal geodesy behind MGRS and the British National Grid: GeographicLib for MGRS and
// UTM on WGS 84, PROJ for OSGB36 and the National Grid. Not part of the portable core.

#include "map/coordinate_format.h"

namespace corvane::map {

// The process's one standard geodesy (safe to use from any thread).
const Geodesy& standardGeodesy();
// Installs standardGeodesy() for the coordinate formats; call once at start.
void installStandardGeodesy();

}  // namespace corvane::map
