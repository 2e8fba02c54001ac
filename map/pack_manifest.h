#pragma once
// Offline pack manifests, pack ids and the place index: everything about a pack that is data
// rather than files. Manifests and place files come from outside (imported zips): every field is
// checked before use and none is ever used as a path.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <functional>
#include "core/geo.h"
#include "core/json.h"

namespace corvane::map::packs {

// A uniform random fraction in [0, 1); the default draws from the system's generator.
using RandomSource = std::function<double()>;

// The only names a pack folder holds. Manifest `file` fields are ignored in favour of these.
inline constexpr const char* kManifestFile = "manifest.json";
inline constexpr const char* kBasemapFile = "basemap.pmtiles";
inline constexpr const char* kDemFile = "dem.pmtiles";
inline constexpr const char* kPlacesFile = "places.json";
// Characters (code points) of a pack's name: what the packs dialog shows on one line.
inline constexpr int kMaxNameLength = 60;
// Bytes of a manifest read from a pack folder or an imported zip: real ones are under 10 KB (the
// list of empty tiles of an unfinished download is the large part).
inline constexpr std::uint64_t kMaxManifestBytes = 4u << 20;
// Characters of a pack id: a folder name that every file system takes.
inline constexpr std::size_t kMaxPackIdLength = 64;

// 1 to 64 letters, digits and "-": safe as a folder name.
bool isValidPackId(std::string_view id);
// The name folded to a slug (accents removed, lower case, runs of other characters as "-", at most
// 32 characters, "map" when empty), "-" and six random characters from a-z and 0-9.
std::string newPackId(std::string_view name, const RandomSource& random = {});
// Trimmed and cut to 60 characters (whole characters, never half a UTF-8 sequence).
std::string cleanName(std::string_view name);

struct LayerInfo {
    std::string format;  // mvt, png, jpg, webp
    std::string schema;  // basemap: openmaptiles, protomaps, raster, unknown
    int minZoom = 0, maxZoom = 0;
    std::int64_t tiles = 0, bytes = 0;
    std::string source, attribution, version;
    int tileSize = 512;  // dem
};

struct Manifest {
    json::Value raw;  // as read; fields this version does not know are kept when rewritten
    std::string id, name;
    std::string kind = "region";  // region or file
    geo::Bounds bounds{};
    std::string created = "1970-01-01T00:00:00.000Z";
    bool complete = true;
    std::optional<LayerInfo> basemap, dem;
    std::int64_t placesCount = 0, placesBytes = 0;
    bool hasPlaces = false;
    int planBasemapMaxZoom = -1, planDemMaxZoom = -1;
    bool hasPlan = false;
    std::vector<std::uint64_t> emptyBasemap, emptyDem;
};

// Nothing when the value is not a valid manifest (a version above 1, a bad id, name or bounds, a
// layer without its file and zooms).
std::optional<Manifest> readManifest(const json::Value& value);
std::optional<Manifest> readManifestText(std::string_view text);
// The manifest as it is written: one-space indentation, the fixed file names.
json::Value manifestValue(const Manifest& m);
std::string manifestText(const Manifest& m);

// The tag the packs dialog shows ("Part downloaded", "Protomaps" …), empty for none.
std::string packTag(const Manifest& m);
// The export file name: forbidden characters as spaces, spaces collapsed, ".corvane" added.
std::string exportFileName(std::string_view packName);
// Attribution or TileJSON text without markup: tags as spaces, entities decoded or dropped.
std::string plainAttribution(std::string_view html);

// ---- places ----------------------------------------------------------------------------------
struct Place {
    std::string n;         // name
    std::string c;         // class
    geo::Position p{};     // rounded to 5 decimals
    std::string a;         // alternative name, may be empty
    std::optional<int> e;  // a peak's height, metres
};
// Decomposed, accents removed, lower case, runs of other characters as single spaces, trimmed.
std::string normalisePlaceName(std::string_view name);
// The places of one OpenMapTiles vector tile (raw, not gzipped); none when it cannot be decoded.
std::vector<Place> placesFromTile(std::string_view rawTile, int z, int x, int y);
// First entry of each (class, name, place) kept, sorted by class order then name.
std::vector<Place> mergePlaces(std::vector<Place> a, const std::vector<Place>& b);
json::Value placesValue(const std::vector<Place>& places);
// Places of a places.json text; entries that are not well formed are skipped.
std::vector<Place> readPlaces(std::string_view text);

// ---- schema ----------------------------------------------------------------------------------
// "openmaptiles", "protomaps" or "unknown" for vector metadata (the PMTiles metadata object).
std::string detectVectorSchema(const json::Value& metadata);
// Vector layer ids listed in the metadata (`vector_layers`, or inside a `json` text field).
std::vector<std::string> vectorLayerIds(const json::Value& metadata);

}  // namespace corvane::map::packs
