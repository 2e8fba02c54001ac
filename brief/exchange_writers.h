#pragma once
// The exchange formats written from a feature collection (exchange_features.h): GeoJSON, KML,
// GPX, NVG 2.0 and the MilX layer text. Zips and icons live a layer up (exchange_export.h).
// Standard C++ only.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/json.h"

namespace corvane::symbols {
class Catalogue;
}

namespace corvane::exchange {

inline constexpr std::string_view kKmlNamespace = "http://www.opengis.net/kml/2.2";
inline constexpr std::string_view kGpxNamespace = "http://www.topografix.com/GPX/1/1";
inline constexpr std::string_view kGpxOwnNamespace = "https://corvane.app/xmlns/gpx/1";
inline constexpr std::string_view kNvgNamespace = "http://tide.act.nato.int/schemas/2012/10/nvg";
inline constexpr std::string_view kMilxNamespace = "http://gs-soft.com/MilX/V3.1";

// The collection as GeoJSON text with one-space indentation.
std::string writeGeoJson(const json::Value& collection);

// A unit icon in a KMZ: its path in the archive and its hot spot as fractions of the icon
// (x from the left, y from the bottom).
struct KmlIcon {
    std::string href;
    double x = 0.5, y = 0.5;
};
// Icons by unit code (the feature's `sidc`); units without one carry no icon style.
using KmlIcons = std::map<std::string, KmlIcon>;

std::string writeKml(const json::Value& collection, const std::string& title, const KmlIcons& icons = {});
std::string writeGpx(const json::Value& collection, const std::string& title);
std::string writeNvg(const json::Value& collection, const symbols::Catalogue* catalogue);

struct MilxLayer {
    std::string xml;
    std::size_t written = 0;
    std::size_t omitted = 0;  // features without a supported MilX form
};
// The layer of a collection built with control-point geometry. Fails with "None of the visible
// marks have supported MilX codes." when no feature qualifies.
MilxLayer writeMilxLayer(const json::Value& collection, const std::string& title, const symbols::Catalogue* catalogue);

}  // namespace corvane::exchange
