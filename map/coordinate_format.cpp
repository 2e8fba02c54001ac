/*
 * Writes map positions as text and reads typed text back into positions, for latitude and
 * longitude, the training area grid, MGRS and the British National Grid. Each format is a table
 * entry holding a writer and a reader, and parseAnyPosition picks which readers to try from the
 * map's own format. MGRS and the British grid need a Geodesy installed first; until then their
 * writers give a dotted blank and their readers give nothing. Positions hold longitude first,
 * while the written latitude and longitude pair puts latitude first. Readers answer bad input with
 * an empty optional.
 */
#include "map/coordinate_format.h"
#include "core/text.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>

#include "core/number_text.h"
#include "map/training_area.h"

namespace corvane::map {

namespace {

// Only the pointer is kept, not ownership, so the installed object must outlive every use of these
// formats. The atomic lets one thread install it while others read.
std::atomic<const Geodesy*> installed{nullptr};

constexpr std::string_view kBritishAlphabet = "ABCDEFGHJKLMNOPQRSTUVWXYZ";  // 25 letters, no I


// Drops all white space and makes letters capital, so "su 3871 1479" becomes "SU38711479". The
// casts matter because the character functions are undefined for negative char values.
std::string compacted(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

bool finite(const Position& p) { return std::isfinite(p[0]) && std::isfinite(p[1]); }


// --- latitude and longitude ---------------------------------------------------------------

// A signed decimal with at most `maxWhole` whole digits ("-1.80", "+05", "51.07"), from `i`.
std::optional<double> decimal(std::string_view s, std::size_t& i, int maxWhole) {
    // On success `i` is left just after the number, which is how readLatLon goes on to the
    // separator and the second number.
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    const std::size_t wholeStart = i;
    while (i < s.size() && text::isAsciiDigit(s[i])) ++i;
    const std::size_t wholeDigits = i - wholeStart;
    // The limit counts leading zeros too: with maxWhole 2, "05" passes and "005" does not.
    if (wholeDigits == 0 || wholeDigits > static_cast<std::size_t>(maxWhole)) return std::nullopt;
    std::size_t end = i;
    if (i < s.size() && s[i] == '.') {
        std::size_t j = i + 1;
        while (j < s.size() && text::isAsciiDigit(s[j])) ++j;
        if (j == i + 1) return std::nullopt;  // a point needs figures after it
        end = j;
        i = j;
    }
    // JSON's number grammar refuses leading zeros; they mean nothing here.
    std::size_t first = wholeStart;
    while (first + 1 < wholeStart + wholeDigits && s[first] == '0') ++first;
    // The number is rebuilt without a plus sign or spare zeros, keeping at least one whole digit:
    // "+05" becomes "5" and "-00.5" becomes "-0.5".
    std::string text = negative ? "-" : "";
    text.append(s.substr(first, end - first));
    double value = 0;
    if (!json::readNumber(text, value)) return std::nullopt;
    return value;
}

std::optional<Position> readLatLon(std::string_view text) {
    const std::string_view s = text::trimmedAscii(text);
    std::size_t i = 0;
    const auto lat = decimal(s, i, 2);
    if (!lat) return std::nullopt;
    // Separator: optional blanks, a comma or a blank, optional blanks.
    const std::size_t before = i;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    // A blank alone is enough between the numbers, but something must part them: "51.2 -1.8" and
    // "51.2,-1.8" are read, "51.2-1.8" is refused.
    if (i < s.size() && s[i] == ',') {
        ++i;
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    } else if (i == before) {
        return std::nullopt;
    }
    const auto lon = decimal(s, i, 3);
    // Anything left over after the longitude refuses the whole text, so a third number or a
    // trailing letter is not silently ignored.
    if (!lon || i != s.size()) return std::nullopt;
    if (std::fabs(*lat) > 90 || std::fabs(*lon) > 180) return std::nullopt;
    return Position{*lon + 0.0, *lat + 0.0};  // -0 read as 0
}

std::string writeLatLon(const Position& at, int decimals) {
    return geo::toFixed(at[1], decimals) + ", " + geo::toFixed(at[0], decimals);
}

// --- training area ----------------------------------------------------------------------

std::string writeTrainingArea(const Position& at, int digits) {
    // A position that is not finite gives the same dotted blank as one for which the grid has no
    // reference.
    if (!finite(at)) return "\u00b7\u00b7\u00b7\u00b7 \u00b7\u00b7\u00b7\u00b7";
    return training::gridReference(training::toLocal(at), digits).value_or("\u00b7\u00b7\u00b7\u00b7 \u00b7\u00b7\u00b7\u00b7");
}

std::optional<Position> readTrainingArea(std::string_view text) {
    const auto local = training::parseGridReference(text);
    if (!local) return std::nullopt;
    return training::toLonLat(*local);
}

// --- MGRS -------------------------------------------------------------------------------

constexpr double kMgrsSouth = -80;
constexpr double kMgrsNorth = 84;

std::string writeMgrs(const Position& at, int digits) {
    if (!finite(at) || at[1] < kMgrsSouth || at[1] > kMgrsNorth || std::fabs(at[0]) > 180) {
        return std::string(kOutsideGrid);
    }
    const Geodesy* g = geodesy();
    if (!g) return "\u00b7\u00b7\u00b7 \u00b7\u00b7 \u00b7\u00b7\u00b7\u00b7 \u00b7\u00b7\u00b7\u00b7";
    // `digits` counts both halves together, so 8 gives four figures each for easting and northing.
    // The clamp keeps the count within the one to five figures that MGRS has.
    const int figures = std::clamp(digits / 2, 1, 5);
    const auto compact = g->mgrs(at, figures);
    if (!compact) return std::string(kOutsideGrid);
    return grid::mgrsGroups(*compact).value_or(std::string(kOutsideGrid));
}

// The longitudes and latitudes a UTM grid zone designation ("32V") covers, with the Norway and
// Svalbard exceptions: [west, south, east, north] degrees. Nothing for a zone that does not exist
// (32X, 34X, 36X).
std::optional<geo::Bounds> gridZoneBounds(int zone, char band) {
    static constexpr std::string_view bands = "CDEFGHJKLMNPQRSTUVWX";
    const std::size_t b = bands.find(band);
    if (zone < 1 || zone > 60 || b == std::string_view::npos) return std::nullopt;
    // Bands are 8 degrees high from 80° S, except X, which runs to 84° N. V is at index 17, so it
    // covers 56 to 64.
    const double south = -80 + 8.0 * static_cast<double>(b);
    const double north = band == 'X' ? 84 : south + 8;
    // Zone 32 starts as 6 to 12 degrees east. In band V it widens to start at 3, and zone 31 ends
    // there, so the two still meet without overlap.
    double west = 6.0 * zone - 186;
    double east = west + 6;
    if (band == 'V' && zone == 31) east = 3;
    if (band == 'V' && zone == 32) west = 3;
    if (band == 'X') {
        if (zone == 32 || zone == 34 || zone == 36) return std::nullopt;
        // In band X the zones 31, 33, 35 and 37 share out the room of the three that do not exist:
        // 0 to 9, 9 to 21, 21 to 33 and 33 to 42.
        if (zone == 31) east = 9;
        if (zone == 33) west = 9, east = 21;
        if (zone == 35) west = 21, east = 33;
        if (zone == 37) west = 33;
    }
    return geo::Bounds{west, south, east, north};
}

// The centre of the part of a square that lies inside [west, south, east, north] (degrees, the
// longitudes unwrapped about the zone's central meridian), or nothing when no part of it does.
// The square's sides, straight on the UTM grid, are followed at 16 points each; the clip against
// the bounds is exact in degrees, so the centre always lies inside the bounds.
std::optional<Position> centreOfPartInside(const Geodesy& g, const Geodesy::Square& square, const geo::Bounds& bounds) {
    constexpr int kPerSide = 16;
    // The zone's central meridian: zone 32 gives 9 degrees east.
    const double cm = 6.0 * square.zone - 183;
    std::vector<Position> ring;
    ring.reserve(4 * kPerSide);
    const auto& [e0, n0] = square.corner;
    const double s = square.size;
    const Point corners[] = {{e0, n0}, {e0 + s, n0}, {e0 + s, n0 + s}, {e0, n0 + s}, {e0, n0}};
    for (int side = 0; side < 4; ++side) {
        // Each side gives its first corner and 15 points along it, but not its last corner, which
        // the next side supplies. The ring so has 64 points and none twice.
        for (int i = 0; i < kPerSide; ++i) {
            const double t = static_cast<double>(i) / kPerSide;
            const Point& a = corners[side];
            const Point& b = corners[side + 1];
            const auto p = g.fromUtm(square.zone, square.north, {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t});
            if (!p || !finite(*p)) return std::nullopt;
            // Near the antimeridian, raw longitudes of one square could jump between 179 and -179.
            // Unwrapped about the same meridian they stay together, and the clip and centre can
            // treat them as plain numbers.
            ring.push_back({geo::unwrapLongitude((*p)[0], cm), (*p)[1]});
        }
    }
    // Sutherland-Hodgman against the four sides of the bounds.
    const auto& [west, south, east, north] = bounds;
    // Each call cuts `ring` along one limit and replaces it, so the next call works on what is
    // left. A ring that has become empty passes through unchanged.
    auto clip = [&ring](int axis, double limit, bool keepBelow) {
        std::vector<Position> out;
        auto inside = [&](const Position& p) { return keepBelow ? p[axis] <= limit : p[axis] >= limit; };
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const Position& a = ring[i];
            const Position& b = ring[(i + 1) % ring.size()];
            if (inside(a)) out.push_back(a);
            if (inside(a) != inside(b)) {
                // The ends lie on different sides of the limit here, so the divisor cannot be
                // zero.
                const double t = (limit - a[axis]) / (b[axis] - a[axis]);
                Position c{a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t};
                // Set exactly, since the interpolated value may miss the limit by a rounding error
                // and then fail the next test.
                c[axis] = limit;
                out.push_back(c);
            }
        }
        ring = std::move(out);
    };
    clip(0, west, false);
    clip(0, east, true);
    clip(1, south, false);
    clip(1, north, true);
    if (ring.size() < 3) return std::nullopt;
    // Area-weighted centre in degrees, about the first point for precision.
    const Position o = ring[0];
    // The sum of the cross products is twice the signed area, which is why the division below is
    // by 3 and not 6. For a unit square `area` is 2 and `cx` is 3, giving 3 / 6 = 0.5. The
    // direction of the ring does not matter, as the sign cancels.
    double area = 0, cx = 0, cy = 0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const double x0 = ring[i][0] - o[0], y0 = ring[i][1] - o[1];
        const double x1 = ring[(i + 1) % ring.size()][0] - o[0], y1 = ring[(i + 1) % ring.size()][1] - o[1];
        const double cross = x0 * y1 - x1 * y0;
        area += cross;
        cx += (x0 + x1) * cross;
        cy += (y0 + y1) * cross;
    }
    // A part that only touches the bounds along an edge has no inside.
    if (!(std::fabs(area) > 1e-22)) return std::nullopt;
    Position c{o[0] + cx / (3 * area), o[1] + cy / (3 * area)};
    // Rounding in the division could still put the centre a hair outside, so it is held to the
    // bounds.
    c[0] = std::clamp(c[0], west, east);
    c[1] = std::clamp(c[1], south, north);
    return c;
}

std::optional<Position> readMgrs(std::string_view text) {
    const auto compact = grid::mgrsCompact(text);
    const Geodesy* g = geodesy();
    if (!compact || !g) return std::nullopt;
    const auto square = g->mgrsSquare(*compact);
    if (!square || !finite(square->centre)) return std::nullopt;
    // mgrsCompact has already made sure of one or two digits followed by letters, so the loop
    // below ends inside the text and the zone number converts without failing.
    std::size_t zoneDigits = 0;
    while (text::isAsciiDigit((*compact)[zoneDigits])) ++zoneDigits;
    const auto zone = gridZoneBounds(std::stoi(compact->substr(0, zoneDigits)), (*compact)[zoneDigits]);
    const double cm = 6.0 * square->zone - 183;
    // The centre is unwrapped about the same meridian as the ring in centreOfPartInside, so the
    // longitudes compared with the zone's edges are on one scale.
    const Position centre{geo::unwrapLongitude(square->centre[0], cm), square->centre[1]};
    // The point read is the square's centre, as GeoConvert reads it, when that lies inside the
    // grid's limits (-80° to 84°) and in the reference's own grid zone. A square cut by 84° N,
    // 80° S or its zone's edge (the antimeridian, the Norway and Svalbard exceptions) may have its
    // centre outside, where the same place is written with another zone or not at all; it reads as
    // the centre of its part inside, so that every reference the program writes reads back as
    // itself. A square wholly outside its zone (written by other software on an extended zone)
    // reads as its centre; one wholly outside the limits is refused.
    const geo::Bounds limits{-1e9, kMgrsSouth, 1e9, kMgrsNorth};
    auto within = [](const Position& p, const geo::Bounds& b, bool eastShut, bool northShut) {
        return p[0] >= b[0] && (eastShut ? p[0] <= b[2] : p[0] < b[2]) && p[1] >= b[1] &&
               (northShut ? p[1] <= b[3] : p[1] < b[3]);
    };
    std::optional<Position> at;
    // For a zone that does not exist, such as 32X, this step is skipped and the latitude limits
    // below decide alone.
    if (zone) {
        const geo::Bounds inZone{(*zone)[0], std::max((*zone)[1], kMgrsSouth), (*zone)[2], std::min((*zone)[3], kMgrsNorth)};
        // East and north edges belong to the next zone or band, except 84° N, the end of band X.
        if (within(centre, inZone, false, inZone[3] == kMgrsNorth)) at = centre;
        else at = centreOfPartInside(*g, *square, inZone);
    }
    if (!at && within(centre, limits, true, true)) at = centre;
    // The longitude limits are far out of reach, so this clip cuts only at 80° S and 84° N.
    if (!at) at = centreOfPartInside(*g, *square, limits);
    if (!at || !finite(*at)) return std::nullopt;
    // Brings the unwrapped longitude back to the normal range.
    return Position{geo::normaliseLongitude((*at)[0]), (*at)[1]};
}

// --- British National Grid ---------------------------------------------------------------

constexpr double kSquare = 100000;  // metres

std::string writeBritish(const Position& at, int digits) {
    // A coarse box in degrees turns distant places away before the grid conversion; the exact
    // limits are tested on the metres afterwards.
    if (!finite(at) || at[0] < -10 || at[0] > 4 || at[1] < 49 || at[1] > 62) return std::string(kOutsideGrid);
    const Geodesy* g = geodesy();
    if (!g) return "\u00b7\u00b7 \u00b7\u00b7\u00b7\u00b7 \u00b7\u00b7\u00b7\u00b7";
    const auto en = g->toBritishGrid(at);
    if (!en || !std::isfinite((*en)[0]) || !std::isfinite((*en)[1])) return std::string(kOutsideGrid);
    const double e = (*en)[0];
    const double n = (*en)[1];
    // The grid is 7 squares wide and 13 high, the same range that britishSquare accepts, so the
    // letters looked up below stay inside the alphabet.
    if (e < 0 || e >= 7 * kSquare || n < 0 || n >= 13 * kSquare) return std::string(kOutsideGrid);
    const auto cut = static_cast<std::size_t>(std::max(1, digits / 2));
    // Figures are cut off, not rounded, so the reference names the square that holds the point.
    // Easting 438710 and northing 114792 with 8 digits give "SU 3871 1479". Padding to five comes
    // before the cut: 42 metres is "00042" and then "0004", not "42".
    const auto figures = [cut](double v) {
        return zeroPadded(static_cast<long long>(std::floor(std::fmod(v, kSquare))), 5).substr(0, cut);
    };
    return grid::britishLetters(static_cast<int>(e / kSquare), static_cast<int>(n / kSquare)) + " " + figures(e) + " " +
           figures(n);
}

std::optional<Position> readBritish(std::string_view text) {
    const std::string s = compacted(text);
    // Two letters and one to five figures for each half make 4 to 12 characters, and an even
    // length splits the figures equally.
    if (s.size() < 4 || s.size() > 12 || s.size() % 2 != 0) return std::nullopt;
    if (!std::all_of(s.begin() + 2, s.end(), text::isAsciiDigit)) return std::nullopt;
    const auto square = grid::britishSquare(std::string_view(s).substr(0, 2));
    const Geodesy* g = geodesy();
    if (!square || !g) return std::nullopt;
    const std::size_t k = (s.size() - 2) / 2;
    // The size in metres of the square that the reference names: four figures a half give 10 m.
    // Adding 0.5 reads its centre, so "SU 3871 1479" becomes easting 438715 and northing 114795,
    // which cuts back to the same figures.
    const double unit = std::pow(10.0, 5 - static_cast<int>(k));
    const double e = (*square)[0] * kSquare + (std::stod(s.substr(2, k)) + 0.5) * unit;
    const double n = (*square)[1] * kSquare + (std::stod(s.substr(2 + k, k)) + 0.5) * unit;
    const auto at = g->fromBritishGrid({e, n});
    if (!at || !finite(*at)) return std::nullopt;
    return at;
}

// The order has meaning: the first entry is the fallback for an unknown id, and parseAnyPosition
// takes the first reader that succeeds.
std::vector<CoordinateFormat> buildFormats() {
    std::vector<CoordinateFormat> formats;
    formats.push_back({"latlon", "Latitude and longitude", "Lat, lon",
                       "\u00b7\u00b7.\u00b7\u00b7\u00b7\u00b7\u00b7 \u00b7\u00b7.\u00b7\u00b7\u00b7\u00b7\u00b7", 5, writeLatLon,
                       readLatLon});
    // A picture without calibration has no position to write or read, so its writer gives a dash
    // and its reader nothing.
    formats.push_back({"picture-local", "Uncalibrated picture", "Picture", "\u2014", 8,
                       [](const Position&, int) { return std::string("\u2014"); },
                       [](std::string_view) { return std::optional<Position>(); }});
    formats.push_back({"training-area", "Grid reference", "Grid", "\u00b7\u00b7\u00b7\u00b7 \u00b7\u00b7\u00b7\u00b7", 8,
                       writeTrainingArea, readTrainingArea});
    formats.push_back({"mgrs", "Military Grid Reference System", "MGRS",
                       "\u00b7\u00b7\u00b7 \u00b7\u00b7 \u00b7\u00b7\u00b7\u00b7 \u00b7\u00b7\u00b7\u00b7", 8, writeMgrs,
                       readMgrs});
    formats.push_back({"bng", "British National Grid", "OS", "\u00b7\u00b7 \u00b7\u00b7\u00b7\u00b7 \u00b7\u00b7\u00b7\u00b7", 8,
                       writeBritish, readBritish});
    return formats;
}

}  // namespace

void installGeodesy(const Geodesy* g) { installed.store(g); }
const Geodesy* geodesy() { return installed.load(); }

// Built once on first use and not changed after, so references and pointers to its entries stay
// valid, including the one that parseAnyPosition hands out.
const std::vector<CoordinateFormat>& coordinateFormats() {
    static const std::vector<CoordinateFormat> formats = buildFormats();
    return formats;
}

// An unknown id gives the latitude and longitude format, so callers need no test for a missing
// one.
const CoordinateFormat& coordinateFormat(std::string_view id) {
    for (const CoordinateFormat& f : coordinateFormats()) {
        if (f.id == id) return f;
    }
    return coordinateFormats().front();
}

std::optional<ParsedPosition> parseAnyPosition(std::string_view text, std::string_view mapFormat) {
    // A map with its own format accepts that format alone. On a latitude and longitude map the
    // formats are tried in turn, without the training area grid, whose references are read only
    // when the map uses it.
    if (mapFormat != "latlon") {
        const CoordinateFormat& f = coordinateFormat(mapFormat);
        if (auto at = f.parse(text)) return ParsedPosition{&f, *at};
        return std::nullopt;
    }
    for (const CoordinateFormat& f : coordinateFormats()) {
        if (f.id == "training-area") continue;
        if (auto at = f.parse(text)) return ParsedPosition{&f, *at};
    }
    return std::nullopt;
}

namespace grid {

// Splits a compact reference into groups: "32VNM12345678" becomes "32V NM 1234 5678". At least one
// figure for each half is needed.
std::optional<std::string> mgrsGroups(std::string_view compact) {
    std::size_t zoneDigits = 0;
    while (zoneDigits < compact.size() && zoneDigits < 2 && text::isAsciiDigit(compact[zoneDigits])) ++zoneDigits;
    // This length test must come first, because substr throws when it starts past the end of the
    // text.
    if (zoneDigits == 0 || compact.size() < zoneDigits + 3) return std::nullopt;
    const std::string_view figures = compact.substr(zoneDigits + 3);
    if (figures.empty() || figures.size() % 2 != 0 || !std::all_of(figures.begin(), figures.end(), text::isAsciiDigit)) {
        return std::nullopt;
    }
    const std::size_t k = figures.size() / 2;
    std::string out(compact.substr(0, zoneDigits + 1));
    out += ' ';
    out += compact.substr(zoneDigits + 1, 2);
    out += ' ';
    out += figures.substr(0, k);
    out += ' ';
    out += figures.substr(k);
    return out;
}

std::optional<std::string> mgrsCompact(std::string_view text) {
    const std::string s = compacted(text);
    std::size_t i = 0;
    while (i < s.size() && i < 3 && text::isAsciiDigit(s[i])) ++i;
    // The loop above looks at up to three digits so that a three-digit zone is seen here and
    // refused, instead of its last digit being taken for a letter.
    if (i == 0 || i > 2) return std::nullopt;
    const int zone = std::stoi(s.substr(0, i));
    if (zone < 1 || zone > 60) return std::nullopt;
    if (s.size() < i + 3) return std::nullopt;
    const auto letter = [](char c, char last) { return c >= 'A' && c <= last && c != 'I' && c != 'O'; };
    if (!letter(s[i], 'X') || s[i] < 'C' || !letter(s[i + 1], 'Z') || !letter(s[i + 2], 'V')) return std::nullopt;
    const std::string_view figures = std::string_view(s).substr(i + 3);
    if (figures.size() < 2 || figures.size() > 10 || figures.size() % 2 != 0) return std::nullopt;
    if (!std::all_of(figures.begin(), figures.end(), text::isAsciiDigit)) return std::nullopt;
    return s;
}

// Letters lie in a 5 by 5 block of 5 by 5 squares, counted from the top left, and the grid's
// origin square is column 10, row 19. For e = 4, n = 1 the column is 14 and the row 18; the first
// index is 3 * 5 + 2 = 17, S, and the second 3 * 5 + 4 = 19, U.
std::string britishLetters(int e, int n) {
    const int c = e + 10;
    const int r = 19 - n;
    const auto first = static_cast<std::size_t>((r / 5) * 5 + c / 5);
    const auto second = static_cast<std::size_t>((r % 5) * 5 + c % 5);
    return {kBritishAlphabet[first], kBritishAlphabet[second]};
}

// The inverse of britishLetters: "SU" has indices 17 and 19, giving column 14 and row 18, so e = 4
// and n = 1. The letters must already be capitals.
std::optional<std::array<int, 2>> britishSquare(std::string_view letters) {
    if (letters.size() != 2) return std::nullopt;
    const std::size_t a = kBritishAlphabet.find(letters[0]);
    const std::size_t b = kBritishAlphabet.find(letters[1]);
    if (a == std::string_view::npos || b == std::string_view::npos) return std::nullopt;
    const int c = static_cast<int>((a % 5) * 5 + b % 5);
    const int r = static_cast<int>((a / 5) * 5 + b / 5);
    const int e = c - 10;
    const int n = 19 - r;
    // Many letter pairs name squares outside the 7 by 13 grid; "AA" would give e = -10 and is
    // refused.
    if (e < 0 || e > 6 || n < 0 || n > 12) return std::nullopt;
    return std::array<int, 2>{e, n};
}

}  // namespace grid

// A number already as long as `width` or longer is returned whole, not cut.
std::string zeroPadded(long long n, int width) {
    std::string s = std::to_string(n);
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
    return s;
}

}  // namespace corvane::map
