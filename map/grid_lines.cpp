/*
 * Turns a position into read-out text, and a map view into labelled grid lines, both as plain
 * data. The read-out tries the wanted format first and, on lat/lon maps, falls back to MGRS and
 * then to lat/lon. The grid lines take their grid from the view's centre, snap that centre to the
 * line spacing, and step outwards both ways, projecting two ends per line. A geodesy must be
 * installed before lines can be made.
 */
#include "map/grid_lines.h"
#include "map/coordinate_format.h"

#include <algorithm>
#include <cmath>

namespace corvane::map {

namespace {

bool outsideMap(const Position& at) {
    return !std::isfinite(at[0]) || !std::isfinite(at[1]) || std::fabs(at[0]) > 180 || std::fabs(at[1]) > 85.051129;
}

std::string latLonText(const Position& at) { return "Lat " + geo::toFixed(at[1], 5) + "  Lon " + geo::toFixed(at[0], 5); }


// Keeps the leading digits of the metres inside the 100 km square: 445300 leaves 45300, giving
// "453" at 100 m spacing and "45" at wider ones.
std::string lineLabel(double metres, double spacing) {
    auto v = static_cast<long long>(std::llround(std::fmod(metres, 100000.0)));
    // Lifts negatives into range (-1000 becomes 99000) and folds a value rounded up to 100000 back
    // to 0.
    v = ((v % 100000) + 100000) % 100000;
    return zeroPadded(v, 5).substr(0, spacing == 100 ? 3 : 2);
}

// Where the segment a-b crosses the horizontal y = c (axis 1) or the vertical x = c (axis 0).
std::optional<geo::Point> crossing(const geo::Point& a, const geo::Point& b, int axis, double c) {
    const double da = a[axis] - c;
    const double db = b[axis] - c;
    // A segment parallel to the axis line has no single crossing, and the division below would be
    // by zero.
    if (da == db) return std::nullopt;
    const double t = da / (da - db);
    if (t < 0 || t > 1) return std::nullopt;
    return geo::Point{a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t};
}

}  // namespace

Readout readout(std::string_view mapFormat, std::string_view chosen, const Position& at) {
    const bool latlonMap = mapFormat == "latlon";
    const CoordinateFormat& wanted = coordinateFormat(latlonMap ? chosen : mapFormat);
    if (wanted.id == "picture-local") return {"Uncalibrated picture", wanted.id, std::nullopt};
    if (latlonMap && outsideMap(at)) return {"Outside map", wanted.id, std::nullopt};

    // If MGRS itself was wanted and failed, its text is reused and the choice drops straight to
    // lat/lon. Maps with a format of their own skip the fallback, so their outside text stays and
    // the reference is left empty.
    const CoordinateFormat* used = &wanted;
    std::string text = wanted.id == "latlon" ? std::string() : wanted.format(at, 8);
    if (latlonMap && wanted.id != "latlon" && text == kOutsideGrid) {
        used = &coordinateFormat("mgrs");
        text = used->id == wanted.id ? text : used->format(at, 8);
        if (text == kOutsideGrid) used = &coordinateFormat("latlon");
    }
    Readout r;
    r.formatId = used->id;
    r.text = used->id == "latlon" ? latLonText(at) : used->prefix + " " + text;
    if (used->id == "latlon") r.reference = used->format(at, 5);
    else if (text != kOutsideGrid && text != used->blank) r.reference = text;
    if (used != &wanted) r.fallbackCaption = "Outside " + wanted.prefix + " coverage \u00b7 showing " + used->prefix;
    return r;
}

std::string gridCaption(double metresPerPixel, bool tilted) {
    if (tilted) return "Lines appear in 2D";
    // These limits repeat those in gridSpacing; change both together, or the caption names a
    // spacing that isn't drawn.
    if (metresPerPixel > kMaxGridMetresPerPixel) return "Zoom in to see lines";
    if (metresPerPixel > 18) return "10 km grid";
    if (metresPerPixel < 1.7) return "100 m grid";
    return "1 km grid";
}

double gridSpacing(double metresPerPixel) {
    if (metresPerPixel > 18) return 10000;
    if (metresPerPixel < 1.7) return 100;
    return 1000;
}

std::optional<GridLines> gridLines(const geo::Viewport& view, std::string_view chosen) {
    const double mpp = view.metresPerPixel();
    const Geodesy* g = geodesy();
    // Written as a negated test so that a NaN resolution is refused too.
    if (!g || !(mpp <= kMaxGridMetresPerPixel)) return std::nullopt;
    const Position centre = view.centre();

    GridLines out;
    std::optional<Point> centreGrid;
    if (chosen == "bng" && coordinateFormat("bng").format(centre) != kOutsideGrid) {
        out.grid = "bng";
        centreGrid = g->toBritishGrid(centre);
    } else {
        // The UTM zone whose number leads the centre's MGRS reference (Norway and Svalbard too).
        const std::string ref = coordinateFormat("mgrs").format(centre);
        // A reference without a leading digit carries no zone number; stoi then reads just the
        // digits, so "30U" gives 30.
        if (ref.empty() || !std::isdigit(static_cast<unsigned char>(ref[0]))) return std::nullopt;
        out.grid = "utm";
        out.zone = std::stoi(ref);
        out.north = centre[1] >= 0;
        centreGrid = g->toUtm(out.zone, out.north, centre);
    }
    if (!centreGrid) return std::nullopt;

    const auto toScreen = [&](double e, double n) -> std::optional<geo::Point> {
        const auto at = out.grid == "bng" ? g->fromBritishGrid({e, n}) : g->fromUtm(out.zone, out.north, {e, n});
        if (!at || !std::isfinite((*at)[0]) || !std::isfinite((*at)[1])) return std::nullopt;
        return view.project(*at);
    };

    const double a = gridSpacing(mpp);
    out.spacing = a;
    // Line numbers nearest the centre: easting 412300 at 1000 m gives 412, so each line falls on a
    // whole multiple of the spacing.
    const double s = std::round((*centreGrid)[0] / a);
    const double o = std::round((*centreGrid)[1] / a);
    const double diagonal = std::hypot(view.width(), view.height());
    // Lines to each side of the centre. A 1000 pixel diagonal at 5 m per pixel and 1000 m spacing
    // gives ceil(2.78) + 1 = 4, so nine per direction; dividing by 1.8 rather than 2 leaves a
    // margin, and 60 caps the work.
    const int L = static_cast<int>(std::min(60.0, std::ceil(diagonal * mpp / (1.8 * a)) + 1));
    for (int d = -L; d <= L; ++d) {
        const double e = (s + d) * a;
        const auto e0 = toScreen(e, (o - L) * a);
        const auto e1 = toScreen(e, (o + L) * a);
        if (e0 && e1) {
            GridLine line{"easting", e, *e0, *e1, lineLabel(e, a), std::nullopt};
            // The label goes where the line crosses y = 16, unless that is too near a side; the
            // line is kept either way.
            if (auto p = crossing(*e0, *e1, 1, 16); p && (*p)[0] >= 28 && (*p)[0] <= view.width() - 14) {
                line.labelAt = geo::Point{(*p)[0], (*p)[1] - 2};
            }
            out.lines.push_back(std::move(line));
        }
        const double n = (o + d) * a;
        const auto n0 = toScreen((s - L) * a, n);
        const auto n1 = toScreen((s + L) * a, n);
        if (n0 && n1) {
            GridLine line{"northing", n, *n0, *n1, lineLabel(n, a), std::nullopt};
            if (auto p = crossing(*n0, *n1, 0, 7); p && (*p)[1] >= 28 && (*p)[1] <= view.height() - 10) {
                line.labelAt = geo::Point{4, (*p)[1] - 2};
            }
            out.lines.push_back(std::move(line));
        }
    }
    return out;
}

}  // namespace corvane::map
