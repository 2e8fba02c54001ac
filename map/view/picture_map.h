#pragma once
// Picture maps: a north-up scan or photo pinned by its four corners. The checks of the value and
// the BaseMap built from it; the decoding checks of the picture bytes need Qt and live in the map
// view (map/ui/picture_check.h).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"
#include "core/geo.h"
#include "core/json.h"
#include "map/view/base_map.h"

namespace corvane::map {

inline constexpr std::string_view kPictureCornersError = "Use an embedded north-up picture with valid corners.";
inline constexpr std::string_view kNotPictureError = "Expected a picture.";
inline constexpr std::string_view kPaperColour = "#eceef1";
// The deepest zoom a picture map may be viewed at (the map's own deepest zoom).
inline constexpr double kPictureMaxZoom = 22;
// Bytes of a picture file: boards carry it inline, so it must stay small enough to save, link and
// undo quickly; a scanned map sheet at a useful resolution fits in 8 MB.
inline constexpr long long kPictureMaxBytes = 8LL * 1024 * 1024;
// Pixels per side: the largest texture side common graphics hardware draws in one piece.
inline constexpr int kPictureMaxSide = 8192;
// Pixels in all: 24 megapixels decode to 96 MB, which a planning laptop can hold beside the map.
inline constexpr long long kPictureMaxPixels = 24000000;
// A data URL longer than this cannot hold a picture of at most 8 MB.
inline constexpr std::size_t kPictureMaxDataUrl = 64 + (kPictureMaxBytes + 2) / 3 * 4;

// The fictional corners of an uncalibrated picture: top left at (lon 0, lat 0.09 x h/w),
// bottom right at (0.09, 0). [top-left, top-right, bottom-right, bottom-left].
std::vector<geo::Position> fictionalCorners(double width, double height);
// The four corners from the two entered ones.
std::vector<geo::Position> cornersFrom(const geo::Position& topLeft, const geo::Position& bottomRight);

// The error text of a `basemap` value that is not a valid picture map, else nothing.
std::optional<std::string> checkPictureBasemap(const json::Value& basemap);
// Calibrated: `calibrated` true, or without the flag, bounds that are not the fictional default.
bool pictureCalibrated(const json::Value& basemap);
// The BaseMap of a checked picture value.
BaseMapPtr pictureMap(const json::Value& basemap);

// The `basemap` value for a picture.
json::Value pictureBasemap(const std::string& dataUrl, const std::vector<geo::Position>& corners, const std::string& name,
                           int width, int height, bool calibrated);

}  // namespace corvane::map

namespace corvane::map {

// The base map value changed by the user: an equal value (by JSON text) gives the same board.
// Between two real maps without a pack style the camera stays put (`current` becomes the view);
// in every other case the saved view is removed.
board::Board withBasemap(const board::Board& board, const json::Value& basemap, const std::optional<geo::View>& current);
// The saved view written 700 ms after the camera rests: the centre to 6 decimals, the zoom to 2.
json::Value savedViewValue(const geo::View& view);
// The board with that view, or the same board when it already holds exactly those values.
board::Board withSavedView(const board::Board& board, const geo::View& view);

}  // namespace corvane::map
