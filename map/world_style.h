#pragma once
// The real map as data: the program's own topographic style for OpenMapTiles vector tiles and
// Terrarium elevation, its four looks, the styles for imported packs in other schemas, the sprite
// layout, contour intervals, credits, the status line and the framing rule.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/geo.h"
#include "core/json.h"

namespace corvane::map::world {

// Colour of a palette key ("land", "roadMajor" …); empty for an unknown key.
std::string_view colour(std::string_view key);

// The addresses the topographic style draws from; an empty dem, contour or sprite address leaves
// that part (and the layers that need it) out.
struct TopoSources {
    std::string vectorTiles = "darv://basemap/{z}/{x}/{y}";
    int vectorMaxZoom = 14;
    std::string demTiles = "darv://dem/{z}/{x}/{y}";
    int demTileSize = 512;  // pixels
    int demMaxZoom = 12;
    std::string contourTiles = "darv-contour://{z}/{x}/{y}";
    std::string sprite = "darv://sprite/topo";
};
json::Value topoStyle(const TopoSources& sources = {});

struct Variant {
    const char* key;
    const char* label;
    const char* shortLabel;
    const char* note;
};
// In menu order: world, streets, greyscale, relief.
const std::vector<Variant>& variants();
// The variant a stored style key names; anything unknown (or none) is "world".
const Variant& variant(std::string_view key);
// The topographic style in the given look.
json::Value applyVariant(const json::Value& topo, std::string_view key);
// The greyscale look's grey for a "#rrggbb" colour (the water colour becomes #c8c8c8).
std::string greyOf(std::string_view hex);

// Styles for imported packs whose tiles the topographic style cannot draw. Tiles come from
// darv://pack/{id}/{z}/{x}/{y}.
json::Value rasterPackStyle(const std::string& packId, int minZoom, int maxZoom, int tileSize);
json::Value unknownPackStyle(const std::string& packId, int minZoom, int maxZoom, const std::vector<std::string>& layerIds);

// A pack in the Protomaps schema drawn with that schema's light style (its layers given as a JSON
// list): label icons removed, fonts replaced by the program's own, named "Protomaps".
json::Value protomapsPackStyle(const json::Value& layers, const std::string& packId, int minZoom, int maxZoom);

// Minor and index contour intervals in metres for a zoom; nothing below zoom 8.
struct ContourInterval {
    int fromZoom;
    double minor, index;
};
const std::vector<ContourInterval>& contourIntervals();
std::optional<ContourInterval> contourInterval(double zoom);

// The three icons of the sprite, in layout pixels at pixel ratio 1.
struct SpriteIcon {
    const char* name;
    int x, y, width, height;
};
const std::vector<SpriteIcon>& spriteIcons();
int spriteWidth();  // layout pixels of the whole strip
int spriteHeight();
// The sprite index for a pixel ratio (1 or 2): {name: {x, y, width, height, pixelRatio}}.
json::Value spriteIndex(int pixelRatio);

struct TiltPreset {
    const char* label;
    double pitch;  // degrees
};
const std::vector<TiltPreset>& tiltPresets();  // Gentle 30, Balanced 48, Steep 60
// A stored pitch that matches no preset (or none) reads as Balanced.
double tiltPitch(std::optional<double> stored);

// "OpenFreeMap © OpenMapTiles Data from OpenStreetMap" on the default vector service, else the
// generic credit; then " · " and the elevation credit when there is one.
std::string attribution(bool defaultVectorService, std::string_view elevationAttribution);

// The licence page of each data provider a credit text names, in the order they are listed.
struct CreditLink {
    const char* label;  // "OpenStreetMap licence"
    const char* url;
};
std::vector<CreditLink> creditLinks(std::string_view credits);

// The pitch the real map wants now: the tilt preset while 3D is on, flat while an area is being
// framed for download (the box is drawn on the flat map) or where the style has no elevation.
double wantedPitch(bool terrainOn, bool framing, bool hasDem, double preset);

// What the status line of the real map reads.
struct StatusInput {
    std::optional<std::string> packStyleName;    // a pack: map
    std::optional<std::string> packUnderCentre;  // a downloaded OpenMapTiles pack holding the centre
    bool offlineOnly = false;
    bool online = true;
    std::string provider;  // "OpenFreeMap", a host or "custom tiles"
};
std::string statusText(const StatusInput& in);

// Bounds of marks framed for the real map (also for snapshots): a margin, a minimum size of
// 1500 m and an aspect between 0.8 and 2.
geo::Bounds frameBounds(const geo::Bounds& marks);

// The world the real map spans.
constexpr geo::Bounds kWorldExtent{-180, -geo::kMercatorMaxLatitude, 180, geo::kMercatorMaxLatitude};
// Where a real map opens when nothing else gives a place.
constexpr geo::Bounds kDefaultHome{-150, -52, 170, 72};

}  // namespace corvane::map::world
