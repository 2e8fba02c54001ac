/*
 * Turns the stored properties and points of range rings and weapon sectors into outlines, labels
 * and drag handles, and turns a handle's drag or removal back into new properties or points.
 * Sectors pass through readSector first, and its result feeds both the drawing and the handles.
 * The handle index is what ties the two editing halves together: the drag and remove functions
 * take the number that the handle functions gave out. Presets and typed radii share one clean-up
 * step, and the default rings are the only state that changes between calls.
 */
#include "graphics/range_rings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cmath>
#include <cstdio>

#include "core/json_parse.h"
#include "core/json_write.h"
#include "graphics/catalogue.h"

namespace corvane::graphics {

namespace {

// Slot order matters: handle index 1 to 4 is the position here plus one.
constexpr const char* kRingKeys[] = {"r1", "r2", "r3", "r4"};

// The test for a usable radius: NaN, infinity, zero, negative values and kMaxRange itself all
// fail.
bool counts(double r) { return std::isfinite(r) && r > 0 && r < kMaxRange; }

Position unwrapped(const Position& p, const Position& reference) { return {unwrapLongitude(p[0], reference[0]), p[1]}; }

// Computed points take their longitude relative to the start point, so an outline is built in one
// longitude frame around its centre.
Position dest(const Position& from, double bearing, double metres) {
    return unwrapped(geo::destination(from, bearing, metres), from);
}

std::string pad(long v, int width) {
    std::string s = std::to_string(v);
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
    return s;
}

}  // namespace


// Sorting loses the slot a radius came from, so editing works on the keys instead. Equal radii in
// two slots both stay.
std::vector<double> ringRadii(const json::Value& props) {
    std::vector<double> out;
    for (const char* key : kRingKeys) {
        auto r = props.get(key).number();
        if (r && counts(*r)) out.push_back(*r);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Tests presence only: a key with an unusable value still counts, unlike in ringRadii.
bool hasRingKeys(const json::Value& props) {
    return std::any_of(std::begin(kRingKeys), std::end(kRingKeys), [&](const char* key) { return props.has(key); });
}

// The second point sets both the left limit and the outer range; the third gives only the bearing
// of the right limit, and its distance is ignored.
std::optional<Sector> readSector(const std::vector<Position>& pts, const json::Value& props) {
    if (pts.size() < 3) return std::nullopt;
    Sector s;
    s.weapon = pts[0];
    s.left = geo::initialBearing(pts[0], pts[1]);
    s.right = geo::initialBearing(pts[0], pts[2]);
    s.max = geo::distance(pts[0], pts[1]);
    // Written as a negation so that NaN is refused along with zero.
    if (!(s.max > 0)) return std::nullopt;
    const auto m = props.get("min").number();
    // A minimum range that is missing, not positive or not inside the outer range becomes 0, which
    // the rest of the code reads as no inner arc.
    s.min = m && *m > 0 && *m < s.max ? *m : 0;
    // Clockwise from left to right, also across north: left 350 and right 20 give -330, normalised
    // to 30.
    s.width = geo::normaliseDegrees(s.right - s.left);
    // Equal limits mean a full circle, not an empty sector.
    if (s.width == 0) s.width = 360;
    return s;
}

GeoGeometry ringGeometry(const Position& centre, const std::vector<double>& radii, std::string_view name) {
    GeoGeometry g;
    for (double r : radii) {
        GeoPath path;
        path.closed = true;
        // A point every 3.75 degrees; the path is closed, so the first one is not repeated at the
        // end.
        for (int i = 0; i < 96; ++i) path.d.push_back(dest(centre, 360.0 * i / 96, r));
        g.paths.push_back(std::move(path));
        GeoLabel label;
        label.at = dest(centre, 0, r);
        label.text = (name.empty() ? std::string() : std::string(name) + " ") + geo::formatDistance(r);
        g.labels.push_back(std::move(label));
    }
    return g;
}

std::string limitText(double bearing) {
    const double t = geo::normaliseDegrees(bearing);
    // The remainder is taken after rounding, since 359.7 rounds to 360 and must read 000. Mils are
    // rounded separately from the unrounded bearing, so the same limit shows 6395 mils.
    const long deg = static_cast<long>(geo::jsRound(t)) % 360;
    const long mils = static_cast<long>(geo::jsRound(t * 6400 / 360)) % 6400;
    return pad(deg, 3) + "\u00b0 " + pad(mils, 4) + " mils";
}

// Keeps text along a limit line from standing upside down: the result stays within -90 to 90.
// Bearing 200 gives 110, which is turned by half a circle to -70.
double limitRotation(double bearing) {
    const double f = geo::normaliseDegrees(bearing - 90);
    if (f > 90 && f < 270) return f - 180;
    if (f >= 270) return f - 360;
    return f;
}

GeoGeometry sectorGeometry(const Sector& s, std::string_view name) {
    GeoGeometry g;
    // Steps of at most 3 degrees and at least two of them: a width of 100 gives 34 steps, a width
    // of 4 gives 2.
    const int n = std::max(2, static_cast<int>(std::ceil(s.width / 3)));
    auto arcAt = [&](double r) {
        std::vector<Position> out;
        for (int i = 0; i <= n; ++i) out.push_back(dest(s.weapon, s.left + s.width * i / n, r));
        return out;
    };
    GeoPath path;
    path.closed = true;
    path.fill = PathFill::Tint;
    const std::vector<Position> outer = arcAt(s.max);
    if (s.min > 0) {
        path.d = outer;
        const std::vector<Position> inner = arcAt(s.min);
        // The inner arc runs backwards so that the outline goes out along one arc and back along
        // the other without crossing itself.
        path.d.insert(path.d.end(), inner.rbegin(), inner.rend());
    } else {
        path.d.push_back(s.weapon);
        path.d.insert(path.d.end(), outer.begin(), outer.end());
    }
    g.paths.push_back(std::move(path));
    // Half the width is added to the left limit because averaging the limits fails across north:
    // 350 and 20 give 365, straight ahead, where the average of 185 would point behind the weapon.
    const double mid = s.left + s.width / 2;
    auto label = [&](const Position& at, std::string text, std::optional<double> rot) {
        GeoLabel l;
        l.at = at;
        l.text = std::move(text);
        l.rot = rot;
        g.labels.push_back(std::move(l));
    };
    label(dest(s.weapon, s.left, 0.62 * s.max), limitText(s.left), limitRotation(s.left));
    label(dest(s.weapon, s.right, 0.62 * s.max), limitText(s.right), limitRotation(s.right));
    label(dest(s.weapon, mid, s.max), geo::formatDistance(s.max), std::nullopt);
    if (s.min > 0) label(dest(s.weapon, mid, s.min), geo::formatDistance(s.min), std::nullopt);
    if (!name.empty()) label(dest(s.weapon, mid, (s.max + s.min) / 2), std::string(name), std::nullopt);
    return g;
}

// --- presets ------------------------------------------------------------------------------------

const std::vector<RangePreset>& defaultRangePresets() {
    static const std::vector<RangePreset> presets = {{"Short", {300, 600}}, {"Medium", {1000, 2000}}, {"Long", {5000, 10000}}};
    return presets;
}

namespace {

// Sorts before cutting to the four available slots, so the largest radii are the ones dropped.
std::vector<double> cleanRadii(std::vector<double> radii) {
    std::vector<double> out;
    for (double r : radii)
        if (counts(r)) out.push_back(r);
    std::sort(out.begin(), out.end());
    if (out.size() > 4) out.resize(4);
    return out;
}

// The first `n` characters (code points) of a UTF-8 text.
std::string firstChars(const std::string& s, std::size_t n) {
    std::size_t chars = 0, i = 0;
    for (; i < s.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character. Stopping only at a byte that starts one
        // keeps a multi-byte character whole.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (chars == n) break;
            ++chars;
        }
    }
    return s.substr(0, i);
}

}  // namespace

// Absent, empty or unreadable text gives the built-in presets, but a valid empty array gives an
// empty list, so a user may keep none.
std::vector<RangePreset> rangePresets(const std::optional<std::string>& text) {
    if (!text || text->empty()) return defaultRangePresets();
    auto value = json::parse(*text);
    if (!value || !value->isArray()) return defaultRangePresets();
    std::vector<RangePreset> out;
    for (const json::Value& v : value->asArray()) {
        // A malformed entry is skipped alone and the others survive. An entry whose radii are all
        // unusable stays, with an empty list.
        if (!v.isObject() || !v.get("name").isString() || !v.get("radii").isArray()) continue;
        RangePreset p;
        p.name = firstChars(v.get("name").asString(), 40);
        std::vector<double> radii;
        for (const json::Value& r : v.get("radii").asArray())
            if (auto n = r.number()) radii.push_back(*n);
        p.radii = cleanRadii(std::move(radii));
        out.push_back(std::move(p));
    }
    return out;
}

std::string saveRangePresets(const std::vector<RangePreset>& presets) {
    json::Array list;
    for (const RangePreset& p : presets) {
        json::Array radii;
        for (double r : p.radii) radii.emplace_back(r);
        list.push_back(json::Value::object({{"name", json::Value(p.name)}, {"radii", json::Value(std::move(radii))}}));
    }
    return json::write(json::Value(std::move(list)));
}

// Picks numbers out of free text and treats everything between them as separators. "300, 1.5 km;
// 600m" gives 300, 1500 and 600, returned sorted as 300, 600, 1500.
std::vector<double> parseRadiiText(std::string_view t) {
    std::vector<double> out;
    std::size_t i = 0;
    while (i < t.size()) {
        if (!std::isdigit(static_cast<unsigned char>(t[i]))) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < t.size() && std::isdigit(static_cast<unsigned char>(t[j]))) ++j;
        // The point belongs to the number only when a digit follows, so a full stop after "500."
        // is left as a separator.
        if (j + 1 < t.size() && t[j] == '.' && std::isdigit(static_cast<unsigned char>(t[j + 1]))) {
            ++j;
            while (j < t.size() && std::isdigit(static_cast<unsigned char>(t[j]))) ++j;
        }
        const std::string digits(t.substr(i, j - i));
        double v = std::strtod(digits.c_str(), nullptr);
        std::size_t k = j;
        while (k < t.size() && t[k] == ' ') ++k;
        // Yields 0 past the end, so the unit tests below may look one character ahead.
        auto lowerAt = [&](std::size_t n) { return n < t.size() ? std::tolower(static_cast<unsigned char>(t[n])) : 0; };
        if (lowerAt(k) == 'k' && lowerAt(k + 1) == 'm') {
            v *= 1000;
            j = k + 2;
        } else if (lowerAt(k) == 'm') {
            j = k + 1;
        }
        // A value such as 0.3 passes here but rounds to 0, and cleanRadii then drops it.
        if (std::isfinite(v) && v > 0) out.push_back(geo::jsRound(v));
        i = j;
    }
    return cleanRadii(std::move(out));
}

std::string radiiText(const std::vector<double>& radii) {
    std::string out;
    for (std::size_t i = 0; i < radii.size(); ++i) out += (i ? ", " : "") + geo::formatDistance(radii[i]);
    return out;
}

namespace {
std::vector<double>& defaultRingsStore() {
    static std::vector<double> rings{1000};
    return rings;
}
}  // namespace

std::vector<double> defaultRings() { return defaultRingsStore(); }
void setDefaultRings(std::vector<double> radii) {
    radii = cleanRadii(std::move(radii));
    // Input without a single usable radius leaves the previous defaults in place.
    if (!radii.empty()) defaultRingsStore() = std::move(radii);
}

// --- ring editing -------------------------------------------------------------------------------

std::vector<RingHandle> ringHandles(const Position& centre, const json::Value& props) {
    std::vector<RingHandle> out;
    double largest = 0;
    int firstFree = -1;
    for (int i = 0; i < 4; ++i) {
        auto r = props.get(kRingKeys[i]).number();
        if (r && *r > 0 && std::isfinite(*r)) {
            out.push_back({dest(centre, 90, *r), i + 1, false});
            largest = std::max(largest, *r);
        } else if (firstFree < 0) {
            firstFree = i;
        }
    }
    // Offers one extra handle, flagged true, for the first slot without a usable ring. With r1 at
    // 1000 and r3 at 2000 it sits at 2600 with index 2. There is none when all slots are taken or
    // no ring exists to scale from.
    if (firstFree >= 0 && largest > 0)
        out.push_back({dest(centre, 90, std::min(1.3 * largest, kMaxRange - 1)), firstFree + 1, true});
    return out;
}

std::optional<json::Value> ringDrag(const Position& centre, const json::Value& props, int index, const Position& to) {
    if (index < 1 || index > 4) return std::nullopt;
    // A ring dragged to the far side of the Earth would reach the limit where radii stop counting
    // and vanish: keep it just inside.
    const double r = std::min(kMaxRange - 1, std::max(10.0, geo::jsRound(geo::distance(centre, to))));
    // Writing to the slot also creates a ring when the extra handle is dragged. The smallest
    // result is 10 metres.
    return props.with(kRingKeys[index - 1], json::Value(r));
}

std::optional<json::Value> ringRemove(const json::Value& props, int index) {
    if (index < 1 || index > 4) return std::nullopt;
    const char* key = kRingKeys[index - 1];
    if (!props.has(key)) return std::nullopt;
    // Refuse when no counted ring would remain: a range ring always keeps at least one ring.
    if (ringRadii(props.without(key)).empty()) return std::nullopt;
    // The other rings keep their slots, so a gap can remain, which ringHandles then offers again.
    return props.without(key);
}

std::vector<SectorHandle> sectorHandles(const std::vector<Position>& pts, const Sector& s) {
    std::vector<SectorHandle> out;
    if (pts.size() < 3) return out;
    out.push_back({unwrapped(pts[1], s.weapon), 1, false});
    out.push_back({unwrapped(pts[2], s.weapon), 2, false});
    const double mid = s.left + s.width / 2;
    if (s.min > 0) out.push_back({dest(s.weapon, mid, s.min), 3, false});
    else out.push_back({dest(s.weapon, mid, 0.14 * s.max), 3, true});
    return out;
}

std::optional<SectorEdit> sectorDrag(const std::vector<Position>& pts, const json::Value& props, int index, const Position& to) {
    if (pts.size() < 3) return std::nullopt;
    const Position w = pts[0];
    const double s = std::max(10.0, geo::distance(w, to));
    SectorEdit e{pts, props};
    if (index == 1) {
        e.pts[1] = geo::roundPosition(to);
        // The left handle also sets the range, so the right point follows to the new distance on
        // its old bearing.
        e.pts[2] = geo::roundPosition(geo::destination(w, geo::initialBearing(w, pts[2]), s));
    } else if (index == 2) {
        // Only the bearing follows the pointer; the distance stays that of the left point.
        e.pts[2] = geo::roundPosition(geo::destination(w, geo::initialBearing(w, to), geo::distance(w, pts[1])));
    } else if (index == 3) {
        const double d = geo::distance(w, pts[1]);
        // With an outer range of 1000, a drag to 30 is under the 40 limit and clears the minimum,
        // while a drag to 970 stops at 950, keeping it inside the outer range.
        e.props = props.with("min", json::Value(s < 0.04 * d ? 0.0 : geo::jsRound(std::min(s, 0.95 * d))));
    } else {
        return std::nullopt;
    }
    return e;
}

std::optional<json::Value> sectorRemove(const json::Value& props, int index) {
    // The two limit handles define the sector itself, so only the minimum range can be removed.
    if (index != 3) return std::nullopt;
    const auto m = props.get("min").number();
    if (!m || !(*m > 0)) return std::nullopt;
    // Stores 0 instead of dropping the key; readSector treats both alike.
    return props.with("min", json::Value(0));
}

}  // namespace corvane::graphics
