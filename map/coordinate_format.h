#pragma once
// The coordinate formats every position is written and read in: latitude and longitude, the
// uncalibrated picture (nothing), the training area's grid, MGRS and the British National Grid.
//
// MGRS and the British grid need ellipsoidal geodesy, which is not part of the portable core: they
// reach it through the Geodesy interface, installed once at start (see map/geodesy.h). Without one
// they write their blank and read nothing.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/geo.h"

namespace corvane::map {

using geo::Point;
using geo::Position;

// What the MGRS and British grid formats ask of a geodesy library.
class Geodesy {
public:
    virtual ~Geodesy() = default;

    // The MGRS reference (WGS 84) with `figures` digits per axis (1 to 5), truncated, without
    // spaces ("30UXC12345678"). Latitudes from -80 to 84 inclusive are written on the UTM grid.
    virtual std::optional<std::string> mgrs(const Position& at, int figures) const = 0;
    struct Square {
        Position centre;  // as the library reads it (longitude within ±180)
        int zone = 0;     // UTM zone 1-60
        bool north = true;
        Point corner{};   // the south-west corner, UTM easting and northing in metres
        double size = 0;  // the side, metres
    };
    // The square a compact reference names, or nothing when the library refuses it.
    virtual std::optional<Square> mgrsSquare(const std::string& compact) const = 0;

    // WGS 84 to the British National Grid on OSGB36 (easting, northing in metres), and back.
    virtual std::optional<Point> toBritishGrid(const Position& at) const = 0;
    virtual std::optional<Position> fromBritishGrid(const Point& en) const = 0;

    // UTM on WGS 84 in a chosen zone and hemisphere (easting, northing in metres), without the
    // zone's range checks: grid lines run past a zone's edges.
    virtual std::optional<Point> toUtm(int zone, bool north, const Position& at) const = 0;
    virtual std::optional<Position> fromUtm(int zone, bool north, const Point& en) const = 0;
};

// The process's geodesy; nothing until one is installed. Install before formats are used.
void installGeodesy(const Geodesy* geodesy);
const Geodesy* geodesy();

inline constexpr std::string_view kOutsideGrid = "Outside grid";

struct CoordinateFormat {
    std::string id;
    std::string name;    // long name, a search result's detail
    std::string prefix;  // short name before a formatted position
    std::string blank;   // placeholder for a position that cannot be written
    int defaultDigits = 8;
    std::function<std::string(const Position& at, int digits)> write;
    std::function<std::optional<Position>(std::string_view text)> read;

    std::string format(const Position& at) const { return write(at, defaultDigits); }
    std::string format(const Position& at, int digits) const { return write(at, digits); }
    std::optional<Position> parse(std::string_view text) const { return read(text); }
};

// Every format, in registration order: latlon, picture-local, training-area, mgrs, bng.
const std::vector<CoordinateFormat>& coordinateFormats();
// The format with this id; an unknown or empty id gives latlon.
const CoordinateFormat& coordinateFormat(std::string_view id);

// The palette's reading of a typed position: on a latlon map every format but the training area's
// is tried in registry order and the first that reads wins; on other maps only the map's own.
struct ParsedPosition {
    const CoordinateFormat* format = nullptr;
    Position at{};
};
std::optional<ParsedPosition> parseAnyPosition(std::string_view text, std::string_view mapFormat = "latlon");

// The pieces the formats are made of, for the geodesy-free tests.
namespace grid {
// "30UXC12345678" as "30U XC 1234 5678"; nothing when it is not a UTM reference with figures.
std::optional<std::string> mgrsGroups(std::string_view compact);
// Blanks removed and upper-cased, and checked: zone 1-60 (a leading zero allowed), band C-X,
// column A-Z, row A-V (never I or O), then 1 to 5 pairs of figures. The compact text or nothing.
std::optional<std::string> mgrsCompact(std::string_view text);
// The 100 km square letters of square indices e (0-6) and n (0-12): "SV" at the false origin.
std::string britishLetters(int e, int n);
// The square indices the letters name, or nothing when they name none of the 91 squares.
std::optional<std::array<int, 2>> britishSquare(std::string_view letters);
}  // namespace grid

// n in decimal, with leading zeros up to `width` digits (grid references keep their figures).
std::string zeroPadded(long long n, int width);

}  // namespace corvane::map
