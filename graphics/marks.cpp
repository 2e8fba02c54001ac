/*
 * Turns stored JSON marks into display lists and back into edited JSON: graphics, freehand strokes
 * and labels are drawn, hit tested, highlighted, given handles and reshaped here, and drafts,
 * thumbnails and icons are drawn for graphic types. A call parses the item afresh into a Graphic
 * or a Frame and projects its positions to view pixels. Drawing, hit test and highlight share
 * helpers so that clicks land on what is seen. Edits work on positions and return a changed copy.
 * The kinds are static objects handed out by markKind; the state kept between calls is the shape
 * cache in GraphicKind and the thumbnail cache.
 */
#include "graphics/marks.h"
#include "core/text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "graphics/geo_output.h"
#include "graphics/ink.h"
#include "graphics/range_rings.h"
#include "graphics/unit_marks.h"
#include "graphics/vec.h"

namespace corvane::graphics {

namespace {

// Start value for the searches for a smallest distance, and negated for the search for a largest
// y.
constexpr double kInf = std::numeric_limits<double>::infinity();
const std::string kSelect(kSelectColour);

// Counts UTF-8 characters by skipping continuation bytes, which have the bit pattern 10xxxxxx. An
// "é" stored as C3 A9 counts as one, while a separate combining accent counts as a character of
// its own. The text widths estimated below rest on this number.
std::size_t charCount(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}


// The selection look shared by the highlights and by the ring and sector drafts.
PathStyle outlineStyle(double width = 1.5, std::vector<double> dash = {4, 3}) {
    PathStyle s;
    s.stroke = kSelect;
    s.strokeWidth = width;
    s.dash = std::move(dash);
    s.join = Join::Round;
    return s;
}

// A path in view pixels. When `closed` is set and there are more than two points, outlineHit
// counts the inside as part of the mark.
struct Outline {
    std::vector<Point> pts;
    bool closed = false;
};

// Gives the distance in pixels, or nullopt for a miss. A point inside a closed outline is at
// distance 0, so an area can be picked up anywhere within it. With two points or fewer there is no
// inside, and the distance to the line decides.
std::optional<double> outlineHit(const Outline& o, const Point& p, double tolerance) {
    if (o.pts.empty()) return std::nullopt;
    if (o.closed && o.pts.size() > 2 && geo::pointInPolygon(p, o.pts)) return 0.0;
    const double d = geo::distanceToPolyline(p, o.pts, o.closed);
    if (d <= tolerance) return d;
    return std::nullopt;
}

// All view points within half a pixel of the first: such a graphic would draw nothing visible.
bool degenerate(const std::vector<Point>& pts) {
    // The first point is read inside the loop, so an empty list gives true without touching an
    // element. A single point also gives true, which callers must allow for with graphics that are
    // anchored at one point.
    for (const Point& q : pts)
        if (vlen(q - pts[0]) > 0.5) return false;
    return true;
}

}  // namespace

// --- items --------------------------------------------------------------------------------------

std::vector<Position> itemPositions(const json::Value& pts) {
    // All or nothing: one unreadable point empties the whole result, because leaving it out would
    // shift the indices that handles and ink pressures refer to. Callers take an empty list to
    // mean that there is nothing to draw or edit. Latitude must lie within ±90, but longitude need
    // only be finite, so 190 is accepted.
    std::vector<Position> out;
    if (!pts.isArray()) return out;
    out.reserve(pts.size());
    for (const json::Value& p : pts.asArray()) {
        const auto lon = p[0].number(), lat = p[1].number();
        if (!lon || !lat || !std::isfinite(*lon) || !std::isfinite(*lat) || *lat < -90 || *lat > 90) return {};
        out.push_back({*lon, *lat});
    }
    return out;
}

// The inverse of itemPositions, writing [longitude, latitude] pairs. It does not round; the edit
// code rounds a dropped point before it gets here.
json::Value positionsJson(const std::vector<Position>& pts) {
    json::Array out;
    out.reserve(pts.size());
    for (const Position& p : pts) out.emplace_back(json::Array{json::Value(p[0]), json::Value(p[1])});
    return json::Value(std::move(out));
}

// --- shared drawing -----------------------------------------------------------------------------

ResolvedStyle resolveStyle(std::string_view type, const json::Value& style, const json::Value& props) {
    // Builds the style in layers: the type's record first, then the item's own style, then the
    // side and the planned state, which yield to a colour or dash the item sets itself. The merged
    // values stay JSON until the end, where a value of the wrong type or range is replaced by a
    // default.
    const TypeRecord* record = graphicType(type);
    json::Value colour = record && !record->colour.empty() ? json::Value(record->colour) : json::Value();
    json::Value dash;
    if (record && !record->dash.empty()) {
        json::Array d;
        for (double v : record->dash) d.emplace_back(v);
        dash = json::Value(std::move(d));
    }
    json::Value width, fill;
    if (style.isObject()) {
        // A key that is present wins whatever its value. A colour given as the number 5 therefore
        // hides the type's colour, and the result is the default "#101012".
        if (style.has("colour")) colour = style.get("colour");
        if (style.has("dash")) dash = style.get("dash");
        if (style.has("width")) width = style.get("width");
        if (style.has("fill")) fill = style.get("fill");
    }
    // Remembered separately because after the merge the origin of a value can no longer be told.
    const bool ownColour = style.isObject() && style.has("colour");
    const bool ownDash = style.isObject() && style.has("dash");
    // A hostile graphic without its own colour takes the enemy colour in place of the type's, and
    // a planned one without its own dash takes 9 on, 6 off.
    if (graphicSide(props) == "hostile" && !ownColour) colour = json::Value(std::string(kEnemyColour));
    if (graphicPlanned(props) && !ownDash) dash = json::Value(json::Array{json::Value(9), json::Value(6)});

    ResolvedStyle out;
    out.colour = colour.isString() ? colour.asString() : "#101012";
    const auto w = width.number();
    // Accepted widths lie strictly between 0 and 64; zero, 64 and a NaN, which fails both
    // comparisons, give 2.
    out.width = w && *w > 0 && *w < 64 ? *w : 2;
    // An empty dash array in the item's style leaves a solid line, even for a planned graphic or a
    // type that has a dash of its own.
    if (dash.isArray() && !dash.empty()) {
        std::vector<double> d;
        // One bad entry discards the whole pattern, since dropping it alone would swap dashes and
        // gaps after it. {9, -1, 6} gives a solid line, not {9, 6}.
        bool ok = true;
        for (const json::Value& v : dash.asArray()) {
            const auto n = v.number();
            if (!n || !std::isfinite(*n) || *n < 0) ok = false;
            else d.push_back(*n);
        }
        if (ok) out.dash = std::move(d);
    }
    if (fill.isString()) out.fill = fill.asString();
    return out;
}

// Draws nothing for empty text, so callers can pass a label without testing it. Size and halo grow
// by the same factor: a scale of 2 turns 11.5 and 3.2 into 23 and 6.4.
void drawText(DisplayList& out, const Point& at, std::string_view text, const TextOptions& o) {
    if (text.empty()) return;
    const double scale = o.scale.value_or(1);
    TextStyle s;
    s.size = o.size.value_or(11.5) * scale;
    s.weight = o.weight.value_or(600);
    s.fill = o.fill.value_or("#101012");
    s.halo = 3.2 * scale;
    s.rot = o.rot.value_or(0);
    out.text(at, text, s);
}

// Draws a built shape in the resolved style. `k` stretches the dashes and the label text; the line
// width is taken as it stands.
DisplayList strokeShape(const Shape& shape, const ResolvedStyle& style, double k) {
    DisplayList out;
    const std::string c = checkedColour(style.colour, "#101012");
    for (const ShapePath& p : shape.paths) {
        if (p.d.size() < 2) continue;
        PathStyle s;
        if (p.fill == PathFill::Solid) s.fill = c;
        else if (p.fill == PathFill::Tint) {
            // A tint without a fill of its own is the line colour at 5% opacity. A fill named in
            // the style is used without that reduction, so its own alpha counts.
            s.fill = style.fill.empty() ? c : checkedColour(style.fill, c);
            if (style.fill.empty()) s.fillOpacity = 0.05;
        }
        s.stroke = c;
        // A hair line has half the width but at least 0.8: width 2 gives 1, and width 1 gives 0.8
        // rather than 0.5.
        s.strokeWidth = p.hair ? std::max(0.8, style.width / 2) : style.width;
        s.join = Join::Round;
        // A path can ask for dashes itself, and then `firm` does not stop it. `firm` only shields
        // a path from the dash in the style.
        const bool dashed = p.dash || (!style.dash.empty() && !p.firm);
        if (dashed) {
            // A path that asks for dashes in an otherwise solid style needs a pattern from
            // somewhere, hence 8 on, 5 off. At k = 0.8 that becomes 6.4 and 4.
            const std::vector<double> base = style.dash.empty() ? std::vector<double>{8, 5} : style.dash;
            for (double v : base) s.dash.push_back(v * k);
        } else {
            // Round caps are kept to solid lines: on a dashed line they would lengthen both ends
            // of a dash by half the line width and eat into the gaps.
            s.cap = Cap::Round;
        }
        out.polyline(p.d, p.closed, std::move(s));
    }
    for (const ShapeLabel& l : shape.labels) {
        TextOptions o;
        o.size = l.size.value_or(11.5);
        o.weight = l.weight.value_or(600);
        o.rot = l.rot;
        o.fill = c;
        // Text stops shrinking at 0.86 although callers let k go down to 0.8, so a label of 11.5
        // is not drawn smaller than about 9.9.
        o.scale = std::max(0.86, k);
        drawText(out, l.at, l.text, o);
    }
    return out;
}

// Smooths strokes of up to 39 points; from 40 on the points are dense enough to be joined as they
// are. The plain ink picture, the hit test and the highlight share this path, so a change here
// moves them together.
std::vector<Point> inkStrokePath(const std::vector<Point>& points) {
    return points.size() < 40 ? geo::smoothLine(points, false, 5) : points;
}

// Draws a stroke in one of two ways: a filled outline whose width follows the pressure, or, when
// the pressures or the outline cannot be used, a line of constant width. Falling through to the
// second way is the normal path for strokes without pressure.
DisplayList inkPicture(const std::vector<Point>& points, const json::Value& colourValue, const json::Value& widthValue,
                       const json::Value& pressure) {
    DisplayList out;
    if (points.empty()) return out;
    const std::string colour = checkedColourValue(colourValue, "#c8372d");
    const auto w = widthValue.number();
    const double width = w && *w > 0 && *w < 64 ? *w : 3.2;
    // Pressures belong to points by index, so the counts must match. A single point goes to the
    // plain line below, which turns it into a dot.
    bool usePressure = pressure.isArray() && pressure.size() == points.size() && points.size() > 1;
    std::vector<std::optional<double>> pressures;
    if (usePressure) {
        for (const json::Value& v : pressure.asArray()) {
            // A null keeps its place in the list as 0.5, and readings are clamped to 0.05..1, so a
            // zero reading still counts as a light touch. Any other value gives up pressure for
            // the whole stroke; the list is then shorter than the points, but it is no longer
            // used.
            if (v.isNull()) pressures.push_back(0.5);
            else if (auto n = v.number(); n && std::isfinite(*n)) pressures.push_back(std::clamp(*n, 0.05, 1.0));
            else usePressure = false;
        }
    }
    if (usePressure) {
        InkOptions o;
        o.size = width;
        const std::vector<Point> outline = pressureOutline(points, pressures, o);
        // Fewer than three points enclose no area, so such an outline falls through to the plain
        // line.
        if (outline.size() >= 3) {
            PathData d;
            const std::size_t n = outline.size();
            // Each outline point serves as a control point and the curves meet halfway between
            // neighbours, which rounds the corners. For the square (0,0), (10,0), (10,10), (0,10)
            // the path starts at (0,5) and first bends round (0,0) to (5,0). The last curve ends
            // at the starting midpoint, so closing adds no visible edge.
            d.moveTo(lerp(outline[n - 1], outline[0], 0.5));
            for (std::size_t i = 0; i < n; ++i) d.quadTo(outline[i], lerp(outline[i], outline[(i + 1) % n], 0.5));
            d.close();
            PathStyle s;
            s.fill = colour;
            s.opacity = 0.88;
            out.path(std::move(d), std::move(s));
            return out;
        }
    }
    PathStyle s;
    s.stroke = colour;
    s.strokeWidth = width;
    s.cap = Cap::Round;
    s.join = Join::Round;
    s.opacity = 0.88;
    std::vector<Point> path = inkStrokePath(points);
    // A lone point is doubled because a line needs two ends. With the round cap, the zero-length
    // line shows as a dot as wide as the stroke.
    if (path.size() == 1) path.push_back(path[0]);
    out.polyline(path, false, std::move(s));
    return out;
}

// Vertices and midpoints swap their fill and stroke colours and differ in size, so a point that
// exists can be told from a place where one can be added.
DisplayList handlesPicture(const std::vector<Handle>& handles) {
    DisplayList out;
    for (const Handle& h : handles) {
        PathData d;
        PathStyle s;
        if (h.kind == Handle::Vertex) {
            d.circle(h.at, 5.5);
            s.fill = "#fff";
            s.stroke = kSelect;
            s.strokeWidth = 2;
        } else {
            d.circle(h.at, 3.6);
            s.fill = kSelect;
            s.fillOpacity = 0.45;
            s.stroke = "#fff";
            s.strokeWidth = 1.2;
        }
        out.path(std::move(d), std::move(s));
    }
    return out;
}

// Gives one vertex handle per point, then the midpoint handles. A vertex index names the point to
// move, while a midpoint index names the place where the new point is inserted: the handle between
// points 1 and 2 has index 2.
std::vector<Handle> defaultHandles(const std::vector<Point>& pts, bool closed) {
    std::vector<Handle> out;
    for (std::size_t i = 0; i < pts.size(); ++i) out.push_back({pts[i], static_cast<int>(i), Handle::Vertex});
    // Counts the edges. The closing edge is added from three points on, since with two it would
    // retrace the first. The test for an empty list comes before the subtraction because size() -
    // 1 is unsigned and would wrap to a huge count.
    const std::size_t pairs = closed && pts.size() > 2 ? pts.size() : (pts.empty() ? 0 : pts.size() - 1);
    for (std::size_t i = 0; i < pairs; ++i) {
        const Point& a = pts[i];
        const std::size_t j = (i + 1) % pts.size();
        const Point& b = pts[j];
        // Edges shorter than 28 pixels get no midpoint, which keeps it at least 14 pixels from the
        // vertices on either side. On the closing edge j wraps to 0, and inserting in front of the
        // first point is the same place in a closed ring as adding after the last.
        if (vlen(b - a) >= 28) out.push_back({geo::midpoint(a, b), static_cast<int>(j == 0 ? 0 : j), Handle::Midpoint});
    }
    return out;
}

// --- the graphic kind ---------------------------------------------------------------------------

namespace {

// Groups the types by the code that draws and edits them. A new value needs a look at the switches
// on it below, as several of them have a default case that would take it silently.
enum class Family { BuiltinLine, BuiltinAxis, BuiltinObjective, Polyline, Polygon, Catalogue, PointType, Ring, Sector };

// Names handled here are tested before the catalogue, so they keep their own drawing even if the
// catalogue also lists them. Catalogue, PointType, Ring and Sector are returned after a successful
// lookup, and the code below relies on that when it uses the entry without a null test.
Family familyOf(std::string_view type) {
    if (type == "phase-line" || type == "start-line" || type == "boundary") return Family::BuiltinLine;
    if (type == "axis") return Family::BuiltinAxis;
    if (type == "objective") return Family::BuiltinObjective;
    if (type == "polygon") return Family::Polygon;
    if (type == "polyline") return Family::Polyline;
    const CatalogueEntry* e = catalogueEntry(type);
    if (!e) return Family::Polyline;  // the fallback record draws an unknown type as a plain line
    if (e->rule == Rule::Point) return Family::PointType;
    if (e->rule == Rule::Ring) return Family::Ring;
    if (e->rule == Rule::Sector) return Family::Sector;
    return Family::Catalogue;
}

// An item parsed for the length of one call. Members are initialised in the order they are
// declared, so `type` must stay ahead of `family` and `entry`, which are looked up from it.
struct Graphic {
    std::string type, name;
    std::vector<Position> pts;
    json::Value style, props;
    Family family;
    // Points to the catalogue's entry, and is not null when the family is Catalogue, PointType,
    // Ring or Sector. For the other families test it before use.
    const CatalogueEntry* entry;

    explicit Graphic(const json::Value& item)
        : type(item.get("type").stringOr("")),
          name(item.get("name").stringOr("")),
          pts(itemPositions(item.get("pts"))),
          style(item.get("style")),
          props(item.get("props")),
          family(familyOf(type)),
          entry(catalogueEntry(type)) {}

    // A type without a record uses the fallback's minimum, in line with familyOf, which draws it
    // as a plain line.
    int minPoints() const {
        const TypeRecord* r = graphicType(type);
        return r ? r->minPoints : fallbackGraphicType().minPoints;
    }
    std::string label() const { return graphicLabel(type, name); }
};

// A mark's points in view pixels, drawn as one piece: a line stored with points on both sides of
// the antimeridian runs past ±180 here rather than across the whole world.
std::vector<Point> project(const std::vector<Position>& pts, const Projection& proj) {
    std::vector<Point> out;
    out.reserve(pts.size());
    for (const Position& p : geo::unwrappedPath(pts)) out.push_back(proj.project(p));
    return out;
}

// Puts the label beyond both ends, 16 pixels further along the direction of the end segment. For a
// line from (100,50) to (200,50) the labels stand at (84,50) and (216,50).
void endLabels(DisplayList& out, const std::vector<Point>& v, std::string_view label) {
    if (v.size() < 2 || label.empty()) return;
    drawText(out, v[0] + unit(v[0] - v[1]) * 16, label);
    drawText(out, v.back() + unit(v.back() - v[v.size() - 2]) * 16, label);
}

// The dash is copied unscaled here, unlike in strokeShape, where it is multiplied by k.
PathStyle lineStyle(const ResolvedStyle& rs) {
    PathStyle s;
    s.stroke = checkedColour(rs.colour, "#101012");
    s.strokeWidth = rs.width;
    s.dash = rs.dash;
    s.join = Join::Round;
    return s;
}

// The box of a point symbol in view pixels, with x and y at its top left corner.
struct PointBox {
    double x, y, w, h;
    Point centre() const { return {x + w / 2, y + h / 2}; }
};

class GraphicKind : public MarkKind {
public:
    std::string_view kind() const override { return "graphic"; }

    int z(const json::Value& item) const override {
        const std::string type(item.get("type").stringOr(""));
        switch (familyOf(type)) {
            case Family::BuiltinLine: return 10;
            case Family::BuiltinAxis: return 20;
            case Family::BuiltinObjective: return 0;
            case Family::Polyline: return 10;
            case Family::Polygon: return 0;
            case Family::PointType: return 44;
            case Family::Ring:
            case Family::Sector: return 6;
            case Family::Catalogue: {
                // familyOf gave Catalogue because this same lookup succeeded, so the entry is not
                // null.
                const CatalogueEntry* e = catalogueEntry(type);
                if (e->ruleInfo().closed) return 0;
                return e->rule == Rule::Line ? 10 : 20;
            }
        }
        return 10;
    }

    // Returns nullopt when there is no readable point or no projection. An empty list is a
    // different answer: the item is sound, but its shape or symbol could not be made.
    std::optional<DisplayList> render(const json::Value& item, const RenderContext& ctx) const override {
        const Graphic g(item);
        if (g.pts.empty() || !ctx.projection) return std::nullopt;
        const std::vector<Point> v = project(g.pts, *ctx.projection);
        const ResolvedStyle rs = resolveStyle(g.type, g.style, g.props);
        DisplayList out;
        // Ring, sector and point symbol are left out because they have a picture of their own at
        // the first point. A ring or symbol with a single point would otherwise be taken for a
        // collapsed line.
        if (g.family != Family::PointType && g.family != Family::Ring && g.family != Family::Sector && degenerate(v)) {
            // Every point on one spot: a small ring keeps the graphic visible and selectable.
            PathData d;
            d.circle(v[0], 4);
            PathStyle s = lineStyle(rs);
            // The ring is only about 25 pixels round, so a dash such as 9 and 6 would leave it in
            // a couple of pieces.
            s.dash.clear();
            out.path(std::move(d), std::move(s));
            return out;
        }
        switch (g.family) {
            case Family::BuiltinLine:
            case Family::Polyline:
                out.polyline(v, false, lineStyle(rs));
                endLabels(out, v, g.label());
                break;
            case Family::BuiltinAxis: {
                std::vector<Point> shaft;
                // The smoothing and the three sizes must equal those in outline(), or the hit test
                // and the highlight part from the drawn body. The shaft is handed back here
                // because the name is placed along it.
                const std::vector<Point> outline = axisFixedOutline(geo::smoothLine(v, false, 10), 9, 26, 19, &shaft);
                PathStyle s = lineStyle(rs);
                s.fill = checkedColour(rs.fill, "rgba(255,255,255,.6)");
                out.polyline(outline, true, s);
                // The name follows the shaft's direction, which takes two points to define.
                if (!g.name.empty() && shaft.size() >= 2) {
                    const shapes::Along name = shapes::axisNamePoint(shaft);
                    TextStyle ts;
                    ts.size = 10;
                    ts.weight = 600;
                    ts.fill = checkedColour(rs.colour, "#101012");
                    ts.halo = 0;
                    ts.rot = shapes::uprightAngle(name.dir);
                    out.text(name.at, g.name, ts);
                }
                break;
            }
            case Family::BuiltinObjective: {
                PathStyle s = lineStyle(rs);
                s.fill = checkedColour(rs.fill, "rgba(16,16,18,.045)");
                // Below three points there is no area, so the raw points are drawn as an open
                // line. outline() makes the same choice and must be changed along with it.
                out.polyline(v.size() < 3 ? v : geo::smoothLine(v, true, 8), v.size() >= 3, s);
                // View y grows downwards, so the lowest point has the largest y. The label stands
                // 16 pixels above it at the mean x: for y values 40, 100 and 120 it is at 104.
                double meanX = 0, lowest = -kInf;
                for (const Point& q : v) meanX += q[0], lowest = std::max(lowest, q[1]);
                meanX /= static_cast<double>(v.size());
                TextOptions o;
                o.size = 12.5;
                o.weight = 700;
                drawText(out, {meanX, lowest - 16}, g.label(), o);
                break;
            }
            case Family::Polygon: {
                if (v.size() < 3) {
                    out.polyline(v, false, lineStyle(rs));
                    break;
                }
                PathStyle s = lineStyle(rs);
                s.fill = "rgba(47,98,217,.08)";
                out.polyline(v, true, s);
                // The label stands at the mean of the vertices, not at the centre of the area, so
                // closely spaced vertices pull it towards them. For (0,0), (90,0) and (0,60) it is
                // at (30,20).
                Point mean{0, 0};
                for (const Point& q : v) mean = mean + q;
                drawText(out, mean / static_cast<double>(v.size()), g.label());
                break;
            }
            case Family::Catalogue: {
                // familyShape applies the same floor of 0.8. With a different one, hit tests would
                // measure another shape and would displace the cached one, since k is compared on
                // lookup.
                const double k = std::max(0.8, ctx.scale);
                const Shape* shape = cachedShape(item, g, v, k, *ctx.projection);
                // A null shape means that it could not be built from these points, and the list
                // then stays empty.
                if (shape) out = strokeShape(*shape, rs, k);
                break;
            }
            case Family::PointType: {
                if (!ctx.symbols) break;
                auto sym = pointGraphicSymbol(g.type, g.name, g.props);
                if (!sym) break;
                const SymbolPicture pic = ctx.symbols->picture(sym->sidc, sym->designation);
                const double s = ctx.scale;
                // The picture is placed by its anchor (ax, ay), which lies on the projected point.
                // pointBox repeats this arithmetic for hit tests and the highlight.
                out.picture({pic.svg, pic.width, pic.height, v[0][0], v[0][1], s, pic.ax, pic.ay});
                if (g.entry->named && !g.name.empty()) {
                    // Text is centred on its point, so half its estimated width, 3.2 pixels a
                    // character, is added to a gap of 6 from the picture's right edge. With width
                    // 40, ax 20, scale 1 and four characters, the text centre lies 20 + 6 + 12.8 =
                    // 38.8 pixels right of the point. The y is the middle of the picture's height.
                    drawText(out,
                             {v[0][0] + (pic.width - pic.ax) * s + 6 + 3.2 * static_cast<double>(charCount(g.name)),
                              v[0][1] - (pic.ay - pic.height / 2) * s},
                             g.name);
                }
                break;
            }
            case Family::Ring:
            case Family::Sector: {
                const Shape shape = rangeShape(g, *ctx.projection);
                out = strokeShape(shape, rs, 1);
                const Point c = v[0];
                // The centre cross is styled by hand rather than through lineStyle, so the
                // graphic's dash does not break up its short arms.
                PathStyle cross;
                cross.stroke = checkedColour(rs.colour, "#101012");
                cross.strokeWidth = rs.width;
                cross.cap = Cap::Round;
                out.polyline({c - Point{5, 0}, c + Point{5, 0}}, false, cross);
                out.polyline({c - Point{0, 5}, c + Point{0, 5}}, false, cross);
                break;
            }
        }
        return out;
    }

    // Gives a distance in view pixels, 0 for a point inside an area, or nullopt for a miss.
    std::optional<double> hitTest(const json::Value& item, const Point& p, double tolerance,
                                  const RenderContext& ctx) const override {
        const Graphic g(item);
        if (g.pts.empty() || !ctx.projection) return std::nullopt;
        const std::vector<Point> v = project(g.pts, *ctx.projection);
        if (g.family == Family::PointType) {
            auto box = pointBox(g, v, ctx);
            if (!box) return std::nullopt;
            // The box is widened by half the tolerance on each side, so a tolerance of 8 adds 4
            // pixels.
            const double grow = tolerance / 2;
            if (p[0] < box->x - grow || p[0] > box->x + box->w + grow || p[1] < box->y - grow || p[1] > box->y + box->h + grow)
                return std::nullopt;
            // The distance runs to the middle of the box, so for a large symbol it can be greater
            // than the tolerance.
            return vlen(p - box->centre());
        }
        if (g.family == Family::Catalogue || g.family == Family::Ring || g.family == Family::Sector) {
            // Storage for a range shape. It must live as long as `shape`, which may point into it.
            Shape rangeCopy;
            const Shape* shape = familyShape(item, g, v, ctx, rangeCopy);
            if (!shape) return std::nullopt;
            double best = kInf;
            for (const ShapePath& sp : shape->paths) {
                // The tinted inside of an arc is not a hit: only the line is.
                const bool insideCounts = g.family == Family::Catalogue && sp.closed && sp.fill != PathFill::None;
                if (insideCounts && sp.d.size() > 2 && geo::pointInPolygon(p, sp.d)) return 0.0;
                best = std::min(best, geo::distanceToPolyline(p, sp.d, sp.closed));
            }
            // Lets the spot itself be hit. A ring with its single centre point passes this test
            // too, so it can be picked up by its centre cross as well as by its circles.
            if (degenerate(v)) best = std::min(best, vlen(p - v[0]));
            if (best <= tolerance) return best;
            return std::nullopt;
        }
        return outlineHit(outline(g, v), p, tolerance);
    }

    // An unreadable item or a missing projection gives an empty list, not an error.
    DisplayList highlight(const json::Value& item, const RenderContext& ctx) const override {
        const Graphic g(item);
        DisplayList out;
        if (g.pts.empty() || !ctx.projection) return out;
        const std::vector<Point> v = project(g.pts, *ctx.projection);
        if (g.family == Family::PointType) {
            if (auto box = pointBox(g, v, ctx)) {
                PathData d;
                // Leaves a margin of 4 pixels round the symbol, hence 8 more in width and height.
                d.roundedRect(box->x - 4, box->y - 4, box->w + 8, box->h + 8, 7);
                PathStyle s;
                s.fill = "rgba(47,98,217,.1)";
                s.stroke = kSelect;
                s.strokeWidth = 1.6;
                out.path(std::move(d), std::move(s));
            }
            return out;
        }
        if (g.family == Family::Catalogue || g.family == Family::Ring || g.family == Family::Sector) {
            Shape rangeCopy;
            const Shape* shape = familyShape(item, g, v, ctx, rangeCopy);
            if (!shape) return out;
            // The paths are gathered into one, so the whole shape is outlined in a single style.
            PathData d;
            for (const ShapePath& sp : shape->paths)
                if (sp.d.size() >= 2) d.polyline(sp.d, sp.closed);
            out.path(std::move(d), outlineStyle());
            return out;
        }
        const Outline o = outline(g, v);
        out.polyline(o.pts, o.closed, outlineStyle());
        return out;
    }

    // The index in a handle is handed back to reshape or removeHandle, so its meaning has to agree
    // with the same family's case there. A locked view gets no handles.
    std::vector<Handle> handles(const json::Value& item, const RenderContext& ctx) const override {
        const Graphic g(item);
        if (ctx.locked || g.pts.empty() || !ctx.projection) return {};
        const Projection& proj = *ctx.projection;
        const std::vector<Point> v = project(g.pts, proj);
        switch (g.family) {
            case Family::PointType: return {};
            case Family::Ring: {
                std::vector<Handle> out;
                // These indices come from ringHandles and are read again by ringDrag and
                // ringRemove; they are not positions in `pts`.
                for (const RingHandle& h : ringHandles(g.pts[0], g.props))
                    out.push_back({proj.project(h.at), h.index, h.midpoint ? Handle::Midpoint : Handle::Vertex});
                return out;
            }
            case Family::Sector: {
                std::vector<Handle> out;
                if (auto s = readSector(g.pts, g.props))
                    for (const SectorHandle& h : sectorHandles(g.pts, *s))
                        out.push_back({proj.project(h.at), h.index, h.midpoint ? Handle::Midpoint : Handle::Vertex});
                return out;
            }
            case Family::Catalogue: {
                const RuleInfo& rule = g.entry->ruleInfo();
                // A rule that is not open has no room for extra points, so no midpoints are
                // offered; reshapeCatalogue refuses them as well.
                if (!rule.open) return vertexOnly(v);
                // The last point of an axis is not part of the shaft, so no midpoint is offered
                // before it. With four points, midpoints can appear at 1 and 2 on the shaft of
                // points 0 to 2, and the last point gets a vertex handle with index 3.
                if (g.entry->rule == Rule::Axis && v.size() >= 2) {
                    std::vector<Point> shaft(v.begin(), v.end() - 1);
                    std::vector<Handle> out = defaultHandles(shaft, false);
                    out.push_back({v.back(), static_cast<int>(v.size()) - 1, Handle::Vertex});
                    return out;
                }
                return defaultHandles(v, rule.closed);
            }
            case Family::BuiltinObjective:
            case Family::Polygon: return defaultHandles(v, true);
            default: return defaultHandles(v, false);
        }
    }

    // Returns a changed copy of the item, or nullopt when the drag does not apply. The target is a
    // geographic position, so graphics need no projection here.
    std::optional<json::Value> reshape(const json::Value& item, const ReshapeRequest& r) const override {
        const Graphic g(item);
        if (g.pts.empty()) return std::nullopt;
        const int n = static_cast<int>(g.pts.size());
        switch (g.family) {
            case Family::PointType: return std::nullopt;
            case Family::Ring: {
                auto props = ringDrag(g.pts[0], g.props, r.index, r.to);
                if (!props) return std::nullopt;
                return item.with("props", *props);
            }
            case Family::Sector: {
                auto e = sectorDrag(g.pts, g.props, r.index, r.to);
                if (!e) return std::nullopt;
                // A sector drag yields new points and perhaps new props. Null props mean that the
                // item's own stay as they are.
                json::Value out = item.with("pts", positionsJson(e->pts));
                return e->props.isNull() ? out : out.with("props", e->props);
            }
            case Family::Catalogue: return reshapeCatalogue(item, g, r);
            default: {
                const Position to = geo::roundPosition(r.to);
                std::vector<Position> pts = g.pts;
                if (r.kind == Handle::Midpoint) {
                    // An insertion may go to index n, behind the last point, while moving a vertex
                    // below needs an index that exists.
                    if (r.index < 0 || r.index > n) return std::nullopt;
                    pts.insert(pts.begin() + r.index, to);
                } else {
                    if (r.index < 0 || r.index >= n) return std::nullopt;
                    pts[static_cast<std::size_t>(r.index)] = to;
                }
                return item.with("pts", positionsJson(pts));
            }
        }
    }

    std::optional<json::Value> removeHandle(const json::Value& item, int index) const override {
        const Graphic g(item);
        const int n = static_cast<int>(g.pts.size());
        switch (g.family) {
            case Family::PointType: return std::nullopt;
            case Family::Ring: {
                auto props = ringRemove(g.props, index);
                if (!props) return std::nullopt;
                return item.with("props", *props);
            }
            case Family::Sector: {
                auto props = sectorRemove(g.props, index);
                if (!props) return std::nullopt;
                return item.with("props", *props);
            }
            case Family::Catalogue: {
                const RuleInfo& rule = g.entry->ruleInfo();
                // Refuses when the rule has a fixed set of points or when the graphic already has
                // the fewest the rule needs.
                if (!rule.open || n <= rule.points || index < 0 || index >= n) return std::nullopt;
                // Trailing points sit at the end of the list and do not belong to the line itself.
                // With n = 4 and one trailing point, index 3 cannot be removed.
                if (index >= n - rule.trailing) return std::nullopt;
                // The flat plane is centred on a neighbour of the removed point, which keeps its
                // origin near the change. The last point has no successor, so its predecessor is
                // taken.
                const std::size_t nextTo = static_cast<std::size_t>(index + 1 < n ? index + 1 : index - 1);
                const LocalPlane plane(g.pts[nextTo]);
                std::vector<Point> before;
                for (const Position& p : g.pts) before.push_back(plane.toPlane(p));
                std::vector<Point> after = before;
                // The same index is erased from the plane points and from the stored positions.
                // mapBack compares them by index, so both lists must stay in step.
                after.erase(after.begin() + index);
                std::vector<Position> kept = g.pts;
                kept.erase(kept.begin() + index);
                // -1 says that no point is being dragged, so the rule settles the remaining points
                // without one to favour.
                const std::vector<Point> fixed = constrainPoints(*g.entry, before, after, -1);
                return item.with("pts", positionsJson(mapBack(fixed, after, kept, plane, -1, {})));
            }
            default:
                // Built-in and plain graphics have no rule to satisfy beyond their minimum number
                // of points.
                if (n <= g.minPoints() || index < 0 || index >= n) return std::nullopt;
                {
                    std::vector<Position> pts = g.pts;
                    pts.erase(pts.begin() + index);
                    return item.with("pts", positionsJson(pts));
                }
        }
    }

    Description describe(const json::Value& item, std::string_view darvName) const override {
        const std::string type(item.get("type").stringOr(""));
        const TypeRecord* r = graphicType(type);
        std::string title = r ? r->name : fallbackGraphicType().name;
        // Trimmed first, so a name made up of blanks adds nothing to the title.
        const std::string name = std::string(text::trimmedAscii(item.get("name").stringOr("")));
        if (!name.empty()) title += " " + name;
        return {title, std::string(darvName)};
    }

    std::optional<Position> anchor(const json::Value& item) const override {
        const std::vector<Position> pts = itemPositions(item.get("pts"));
        if (pts.empty()) return std::nullopt;
        // Takes the middle stored point, not an average, so the anchor is one of the graphic's own
        // vertices: index 1 for two or three points.
        return pts[pts.size() / 2];
    }

    // The outline used for hit tests, snapping and the default highlight.
    static Outline outline(const Graphic& g, const std::vector<Point>& v) {
        switch (g.family) {
            case Family::BuiltinAxis: return {axisFixedOutline(geo::smoothLine(v, false, 10), 9, 26, 19), true};
            case Family::BuiltinObjective: return {v.size() < 3 ? v : geo::smoothLine(v, true, 8), v.size() >= 3};
            case Family::Polygon: return {v, v.size() >= 3};
            case Family::Catalogue: {
                const RuleInfo& rule = g.entry->ruleInfo();
                // Leaves out the trailing points, which steer the shape without lying on its line.
                // The number is capped at the size of the list, so a graphic with too few points
                // gives an empty outline instead of an iterator before the beginning.
                std::vector<Point> pts(v.begin(),
                                       v.end() - std::min<std::ptrdiff_t>(rule.trailing, static_cast<std::ptrdiff_t>(v.size())));
                if (rule.closed && g.entry->options.smooth && pts.size() > 2) return {geo::smoothLine(pts, true, 8), true};
                if (g.entry->rule == Rule::Axis && pts.size() > 2) return {geo::smoothLine(pts, false, 10), false};
                return {pts, rule.closed};
            }
            default: return {v, false};
        }
    }

private:
    // A shape with what it was built for. Projection, revision and k must all match for it to be
    // used again, since the shape is in view pixels.
    struct CacheEntry {
        json::Value item;  // holds the node alive, so its address cannot be reused while cached
        const Projection* projection;
        // Tells apart two states of the same projection object, which the pointer alone cannot do.
        std::uint64_t revision;
        double k;
        // An empty value is kept as well, so a shape that cannot be built is not tried again while
        // the entry stays valid.
        std::optional<Shape> shape;
    };
    // Changed from const methods without a lock, so calls on this kind must not overlap between
    // threads.
    mutable std::unordered_map<const void*, CacheEntry> cache_;

    // The drawn shape of a catalogue, ring or sector graphic: catalogue shapes come from the cache;
    // range shapes are true to scale and cheap, so they are built into `scratch`.
    const Shape* familyShape(const json::Value& item, const Graphic& g, const std::vector<Point>& v, const RenderContext& ctx,
                             Shape& scratch) const {
        if (g.family == Family::Catalogue) return cachedShape(item, g, v, std::max(0.8, ctx.scale), *ctx.projection);
        scratch = rangeShape(g, *ctx.projection);
        return &scratch;
    }

    // The pointer refers into cache_ or scratch_. Use it before the next call, which may clear the
    // cache or overwrite the scratch shape.
    const Shape* cachedShape(const json::Value& item, const Graphic& g, const std::vector<Point>& v, double k,
                             const Projection& proj) const {
        // The key is the address of the item's JSON node, so a lookup does not compare the
        // contents.
        const void* key = item.identity();
        if (key) {
            auto it = cache_.find(key);
            if (it != cache_.end() && it->second.projection == &proj && it->second.revision == proj.revision() &&
                it->second.k == k)
                return it->second.shape ? &*it->second.shape : nullptr;
        }
        std::optional<Shape> shape = buildShape(g.type, g.name, v, k);
        // A value without an identity has no key to be found by, so its shape is parked in
        // scratch_ until the next such call.
        if (!key) {
            scratch_ = std::move(shape);
            return scratch_ ? &*scratch_ : nullptr;
        }
        // At 4096 entries the whole cache is dropped, with no order of age to keep. This has to
        // happen before the reference to the new entry is taken, as clearing would leave it
        // dangling.
        if (cache_.size() >= 4096) cache_.clear();
        auto& entry = cache_[key];
        entry = CacheEntry{item, &proj, proj.revision(), k, std::move(shape)};
        return entry.shape ? &*entry.shape : nullptr;
    }
    // Holds the latest shape built for an item without an identity.
    mutable std::optional<Shape> scratch_;

    static std::vector<Handle> vertexOnly(const std::vector<Point>& v) {
        std::vector<Handle> out;
        for (std::size_t i = 0; i < v.size(); ++i) out.push_back({v[i], static_cast<int>(i), Handle::Vertex});
        return out;
    }

    // Works out the range on the ground and projects it point by point, so it follows the map's
    // own distortion. A sector that cannot be read leaves the geometry empty, and the result is a
    // shape without paths.
    static Shape rangeShape(const Graphic& g, const Projection& proj) {
        GeoGeometry geo;
        if (g.family == Family::Ring) geo = ringGeometry(g.pts[0], ringRadii(g.props), g.name);
        else if (auto s = readSector(g.pts, g.props)) geo = sectorGeometry(*s, g.name);
        Shape out;
        for (const GeoPath& p : geo.paths) {
            ShapePath sp;
            sp.closed = p.closed;
            sp.fill = p.fill;
            for (const Position& q : p.d) sp.d.push_back(proj.project(q));
            out.paths.push_back(std::move(sp));
        }
        for (const GeoLabel& l : geo.labels) out.labels.push_back({proj.project(l.at), l.text, l.rot, l.size, l.weight});
        return out;
    }

    // Asks for the same picture as render, so the box fits what is drawn. The top left corner is
    // the point less the scaled anchor: with x = 100, ax = 20 and scale 2 it is at 60.
    static std::optional<PointBox> pointBox(const Graphic& g, const std::vector<Point>& v, const RenderContext& ctx) {
        if (!ctx.symbols) return std::nullopt;
        auto sym = pointGraphicSymbol(g.type, g.name, g.props);
        if (!sym) return std::nullopt;
        const SymbolPicture pic = ctx.symbols->picture(sym->sidc, sym->designation);
        const double s = ctx.scale;
        return PointBox{v[0][0] - pic.ax * s, v[0][1] - pic.ay * s, pic.width * s, pic.height * s};
    }

    // Plane points back to positions: a point that did not move keeps its stored position exactly.
    // The dragged point is the drop position itself unless the rule moved it (a bar's stem end
    // slides back onto its perpendicular).
    static std::vector<Position> mapBack(const std::vector<Point>& fixed, const std::vector<Point>& reference,
                                         const std::vector<Position>& stored, const LocalPlane& plane, int dragged,
                                         const Position& draggedTo, const std::vector<Point>* dropped = nullptr) {
        std::vector<Position> out;
        for (std::size_t i = 0; i < fixed.size(); ++i) {
            // `dropped` holds the points as they were before the rule was applied. If the dragged
            // one is still there, the drop position is used directly, which avoids the error of a
            // trip through the plane and back.
            if (static_cast<int>(i) == dragged && dropped && vlen(fixed[i] - (*dropped)[i]) <= 1e-6)
                out.push_back(geo::roundPosition(draggedTo));
            else if (i < reference.size() && i < stored.size() && vlen(fixed[i] - reference[i]) <= 1e-6 &&
                     !(stored[i][0] != stored[i][0]))
                out.push_back(stored[i]);
            else
                out.push_back(
                    geo::normalisePosition(plane.toPosition(fixed[i])).value_or(stored[std::min(i, stored.size() - 1)]));
        }
        return out;
    }

    // Does the drag in a flat plane round the first point: the old points, the same points with
    // one moved, then the rule's correction. mapBack turns the result into positions and leaves
    // the points that did not move untouched.
    static std::optional<json::Value> reshapeCatalogue(const json::Value& item, const Graphic& g, const ReshapeRequest& r) {
        const CatalogueEntry& e = *g.entry;
        const int n = static_cast<int>(g.pts.size());
        const LocalPlane plane(g.pts[0]);
        std::vector<Point> before;
        for (const Position& p : g.pts) before.push_back(plane.toPlane(p));
        std::vector<Position> stored = g.pts;
        // A stored position that was inserted has no exact original: mark it with NaN.
        const Position inserted{std::numeric_limits<double>::quiet_NaN(), 0};
        if (r.kind == Handle::Midpoint) {
            if (!e.ruleInfo().open || r.index < 0 || r.index > n) return std::nullopt;
            const std::size_t i = static_cast<std::size_t>(r.index);
            // Finds the two ends of the edge, wrapping round the list. With three points and index
            // 0 these are points 2 and 0, the closing edge of an area.
            const Point a = before[(i + before.size() - 1) % before.size()];
            const Point b = before[i % before.size()];
            std::vector<Point> grown = before;
            // The new point is first put in the middle of its edge, so that `before` and `after`
            // have the same length and differ only by the drag. `stored` receives its marker at
            // the same index for the same reason.
            grown.insert(grown.begin() + r.index, lerp(a, b, 0.5));
            stored.insert(stored.begin() + r.index, inserted);
            // An axis is brought back under its rule with the extra point first, so the drag
            // starts from a valid set of points.
            if (e.rule == Rule::Axis) grown = constrainPoints(e, before, grown, -1);
            before = grown;
        } else if (r.index < 0 || r.index >= n) {
            return std::nullopt;
        }
        std::vector<Point> after = before;
        after[static_cast<std::size_t>(r.index)] = plane.toPlane(r.to);
        // The rule is told which point was dragged, along with the old and the new points.
        const std::vector<Point> fixed = constrainPoints(e, before, after, r.index);
        return item.with("pts", positionsJson(mapBack(fixed, before, stored, plane, r.index, r.to, &after)));
    }
};

// --- ink ----------------------------------------------------------------------------------------

class InkKind : public MarkKind {
public:
    std::string_view kind() const override { return "ink"; }
    // Above the graphics' lines and shapes, below labels and point symbols.
    int z(const json::Value&) const override { return 30; }

    std::optional<DisplayList> render(const json::Value& item, const RenderContext& ctx) const override {
        const std::vector<Position> pts = itemPositions(item.get("pts"));
        if (pts.empty() || !ctx.projection) return std::nullopt;
        // Pressures are matched to the projected points by index, and inkPicture falls back to a
        // plain line if the counts differ.
        return inkPicture(project(pts, *ctx.projection), item.get("colour"), item.get("width"), item.get("pressure"));
    }
    std::optional<double> hitTest(const json::Value& item, const Point& p, double tolerance,
                                  const RenderContext& ctx) const override {
        const std::vector<Position> pts = itemPositions(item.get("pts"));
        if (pts.empty() || !ctx.projection) return std::nullopt;
        const double d = geo::distanceToPolyline(p, inkStrokePath(project(pts, *ctx.projection)));
        // Half the stroke width is added, so the edge of a thick stroke can be hit: width 10 and
        // tolerance 4 reach 9 pixels from the middle line. The distance returned is still measured
        // from that line.
        if (d <= tolerance + width(item) / 2) return d;
        return std::nullopt;
    }
    DisplayList highlight(const json::Value& item, const RenderContext& ctx) const override {
        DisplayList out;
        const std::vector<Position> pts = itemPositions(item.get("pts"));
        if (pts.empty() || !ctx.projection) return out;
        out.polyline(inkStrokePath(project(pts, *ctx.projection)), false, outlineStyle());
        return out;
    }
    // A stroke is moved or edited by no single point, so it has no handles, and the two edit
    // methods below refuse.
    std::vector<Handle> handles(const json::Value&, const RenderContext&) const override { return {}; }
    std::optional<json::Value> reshape(const json::Value&, const ReshapeRequest&) const override { return std::nullopt; }
    std::optional<json::Value> removeHandle(const json::Value&, int) const override { return std::nullopt; }
    Description describe(const json::Value&, std::string_view darvName) const override {
        return {"Chinagraph", std::string(darvName)};
    }
    std::optional<Position> anchor(const json::Value& item) const override {
        const std::vector<Position> pts = itemPositions(item.get("pts"));
        if (pts.empty()) return std::nullopt;
        return pts[pts.size() / 2];
    }

private:
    // Uses the same range and default as inkPicture. Keep the two in step, or the clickable width
    // no longer fits the drawn one.
    static double width(const json::Value& item) {
        const auto w = item.get("width").number();
        return w && *w > 0 && *w < 64 ? *w : 3.2;
    }
};

// --- labels -------------------------------------------------------------------------------------

// A label stands at its `at` (the board's field); `pos` is read only when `at` is absent, for
// pictures built by hand before the field was settled.
const json::Value& labelPosition(const json::Value& item) { return item.has("at") ? item.get("at") : item.get("pos"); }

// Hit test, highlight, handles and dragging all work from the same Frame. Its box is estimated
// from the number of characters, with no font being measured.
class LabelKind : public MarkKind {
public:
    std::string_view kind() const override { return "label"; }
    int z(const json::Value&) const override { return 40; }

    // The label's box in view pixels: centre `c`, half width and half height before turning, and
    // the rotation in degrees. Local coordinates have the centre at 0 and the text upright.
    struct Frame {
        Point c;
        double hw, hh, rot, size;
        std::size_t chars;
        Point toView(const Point& local) const { return c + rotate(local, rot); }
        // Undoes toView in the opposite order: shift first, then turn back.
        Point toLocal(const Point& view) const { return rotate(view - c, -rot); }
    };

    // Gives nullopt if the position is missing or not finite, and callers then treat the label as
    // not there.
    static std::optional<Frame> frame(const json::Value& item, const Projection& proj) {
        const json::Value& at = labelPosition(item);
        const auto lon = at[0].number(), lat = at[1].number();
        if (!lon || !lat || !std::isfinite(*lon) || !std::isfinite(*lat)) return std::nullopt;
        const std::string text = pictureText(item.get("text").stringOr(""));
        const double size = labelSize(item);
        const auto r = item.get("rot").number();
        const double rot = r && std::isfinite(*r) ? *r : 0;
        const std::size_t chars = charCount(text);
        // Allows 0.6 of the size per character and at least one size in total, so a very short
        // text can still be clicked. At size 12, five characters give a half width of 18 and a
        // half height of 8.4; an empty text gives a half width of 6.
        const double hw = std::max(size, static_cast<double>(chars) * size * 0.6) / 2;
        return Frame{proj.project({*lon, *lat}), hw, 0.7 * size, rot, size, chars};
    }

    static double labelSize(const json::Value& item) {
        const auto s = item.get("size").number();
        // Sizes from 6 to 96 are taken as stored, anything else becomes 12. Dragging the size
        // handle stays within the narrower 8 to 72.
        return s && *s >= 6 && *s <= 96 ? *s : 12;
    }

    std::optional<DisplayList> render(const json::Value& item, const RenderContext& ctx) const override {
        if (!ctx.projection) return std::nullopt;
        auto f = frame(item, *ctx.projection);
        if (!f) return std::nullopt;
        DisplayList out;
        TextOptions o;
        o.size = f->size;
        o.fill = checkedColourValue(item.get("colour"), "#101012");
        if (f->rot != 0) o.rot = f->rot;
        drawText(out, f->c, item.get("text").stringOr(""), o);
        return out;
    }
    std::optional<double> hitTest(const json::Value& item, const Point& p, double tolerance,
                                  const RenderContext& ctx) const override {
        if (!ctx.projection) return std::nullopt;
        auto f = frame(item, *ctx.projection);
        if (!f) return std::nullopt;
        // The point is turned into the label's own axes, so a rotated box can be tested like an
        // upright one.
        const Point l = f->toLocal(p);
        if (std::fabs(l[0]) <= f->hw + tolerance && std::fabs(l[1]) <= f->hh + tolerance) return vlen(p - f->c);
        return std::nullopt;
    }
    DisplayList highlight(const json::Value& item, const RenderContext& ctx) const override {
        DisplayList out;
        if (!ctx.projection) return out;
        auto f = frame(item, *ctx.projection);
        if (!f) return out;
        PathData local;
        // Laid out round 0,0 with a margin of 4 at the sides and 2 above and below, then turned
        // and shifted into place as a whole.
        local.roundedRect(-f->hw - 4, -f->hh - 2, 2 * f->hw + 8, 2 * f->hh + 4, 5);
        out.path(transformed(local, *f), outlineStyle());
        if (!ctx.locked) {
            PathStyle s;
            s.stroke = kSelect;
            s.strokeWidth = 1.2;
            // The stem leads from the top of the highlight to the rotation handle, so its outer
            // end must match the first point in handles(). A locked view has no handles and
            // therefore no stem.
            out.polyline({f->toView({0, -f->hh - 2}), f->toView({0, -f->hh - 20})}, false, s);
        }
        return out;
    }
    std::vector<Handle> handles(const json::Value& item, const RenderContext& ctx) const override {
        if (ctx.locked || !ctx.projection) return {};
        auto f = frame(item, *ctx.projection);
        if (!f) return {};
        // Index 0 turns the label and index 1 sizes it; reshape tells them apart by these numbers.
        return {{f->toView({0, -f->hh - 20}), 0, Handle::Vertex}, {f->toView({f->hw + 6, f->hh + 4}), 1, Handle::Vertex}};
    }
    std::optional<json::Value> reshape(const json::Value& item, const ReshapeRequest& r) const override {
        // Angle and size are measured in view pixels, so unlike graphics a label cannot be
        // reshaped without a projection.
        if (!r.projection) return std::nullopt;
        auto f = frame(item, *r.projection);
        if (!f) return std::nullopt;
        const Point p = r.projection->project(r.to);
        const Point d = p - f->c;
        if (r.index == 0) {
            // The handle of an unturned label stands straight up, where atan2 gives -90, so 90 is
            // added. Dragging it to the right of the centre gives 90. To the left, atan2 gives 180
            // and the sum 270, which the next line brings back to -90.
            double angle = geo::jsRound(degrees(std::atan2(d[1], d[0])) + 90);
            if (angle > 180) angle -= 360;
            // Pulls the angle to a quarter turn within 4 degrees: 87 becomes 90. Both -178 and 178
            // become 180, so an upside-down label has one stored value.
            for (double snap : {0.0, 90.0, -90.0, 180.0, -180.0})
                if (std::fabs(angle - snap) <= 4) angle = snap == -180 ? 180 : snap;
            // No rotation is stored as a missing key, the state of a label that was not turned.
            if (angle == 0) return item.without("rot");
            return item.with("rot", json::Value(angle));
        }
        if (r.index == 1) {
            const double chars = static_cast<double>(f->chars);
            // Reverses the box formula in frame(): the corner lies at size × hypot(max(0.5, 0.3 ×
            // characters), 0.7) from the centre, plus about 6 for the handle's offset. With five
            // characters the factor is about 1.655, so a drag to 39 pixels gives 33 / 1.655,
            // rounded to 20. The factors must follow a change in frame().
            const double size = geo::jsRound(std::clamp((vlen(d) - 6) / std::hypot(std::max(0.5, 0.3 * chars), 0.7), 8.0, 72.0));
            return item.with("size", json::Value(size));
        }
        return std::nullopt;
    }
    std::optional<json::Value> removeHandle(const json::Value&, int) const override { return std::nullopt; }
    Description describe(const json::Value& item, std::string_view darvName) const override {
        return {std::string(item.get("text").stringOr("")), std::string(darvName)};
    }
    std::optional<Position> anchor(const json::Value& item) const override {
        const json::Value& at = labelPosition(item);
        const auto lon = at[0].number(), lat = at[1].number();
        if (!lon || !lat) return std::nullopt;
        return Position{*lon, *lat};
    }

private:
    // The control points are turned along with the end points, so the rounded corners keep their
    // form on a rotated label.
    static PathData transformed(const PathData& in, const Frame& f) {
        PathData out = in;
        for (Segment& s : out.segs) {
            s.p = f.toView(s.p);
            s.c1 = f.toView(s.c1);
            s.c2 = f.toView(s.c2);
        }
        return out;
    }
};

// The one shared instance, so its shape cache serves everyone who asks for the kind.
const GraphicKind& graphicKind() {
    static const GraphicKind k;
    return k;
}

}  // namespace

const MarkKind* markKind(std::string_view kind) {
    // The kinds are static, so the pointers returned stay valid while the program runs and must
    // not be deleted. An unknown name gives null.
    static const InkKind ink;
    static const LabelKind label;
    if (kind == "graphic") return &graphicKind();
    if (kind == "ink") return &ink;
    if (kind == "label") return &label;
    if (kind == "unit") return &unitMarkKind();
    return nullptr;
}

const std::vector<const MarkKind*>& markKinds() {
    static const std::vector<const MarkKind*> kinds{markKind("graphic"), markKind("ink"), markKind("label"), markKind("unit")};
    return kinds;
}

// --- drafts -------------------------------------------------------------------------------------

std::optional<ViewOutline> graphicOutline(const json::Value& item, const Projection& projection) {
    // Answers for graphics alone. For a catalogue type the result follows the stored points
    // without the trailing ones, not the finished shape with its symbols and labels.
    if (item.get("kind").stringOr("") != "graphic") return std::nullopt;
    const Graphic g(item);
    if (g.pts.empty()) return std::nullopt;
    const Outline o = GraphicKind::outline(g, project(g.pts, projection));
    return ViewOutline{o.pts, o.closed};
}

bool canCreateGraphic(std::string_view type, const std::vector<Point>& clicked) {
    const CatalogueEntry* e = catalogueEntry(type);
    // The number of clicks comes from the catalogue rule, then from the type's record, and is 2
    // for an unknown type.
    const int clicks = e ? e->ruleInfo().clicks : (graphicType(type) ? graphicType(type)->minPoints : 2);
    if (static_cast<int>(clicked.size()) < clicks) return false;
    // A type placed with one click has no spread to check. The test for empty still matters if a
    // rule asks for no clicks.
    if (clicks <= 1) return !clicked.empty();
    // Two-click rules build everything from the first two points; the others need any spread.
    if (e && !e->ruleInfo().open) return vlen(clicked[1] - clicked[0]) > 0.5;
    // Stops a graphic being made from repeated clicks on one spot, which render would reduce to a
    // small ring.
    return !degenerate(clicked);
}

// Draws the graphic as it would become if the pointer's place were clicked next. `hover` is
// treated as one more point for the shape but gets no dot, as it is not placed yet.
DisplayList drawingPreview(std::string_view type, const std::vector<Point>& clicked, const std::optional<Point>& hover,
                           const RenderContext& ctx) {
    DisplayList out;
    std::vector<Point> pts = clicked;
    if (hover) pts.push_back(*hover);
    const CatalogueEntry* e = catalogueEntry(type);
    const Family family = familyOf(type);
    const double k = std::max(0.8, ctx.scale);
    auto draftStyle = [](bool filled) {
        PathStyle s;
        s.stroke = kSelect;
        s.strokeWidth = 1.6;
        s.dash = {5, 4};
        s.join = Join::Round;
        if (filled) s.fill = "rgba(47,98,217,.08)";
        return s;
    };
    if (family == Family::Catalogue) {
        // The points still to be clicked are filled in by completePoints, so the full shape shows
        // early. It takes two points, or one for a rule that needs just one.
        const std::vector<Point> done = completePoints(*e, pts);
        if (static_cast<int>(done.size()) >= std::min(e->ruleInfo().points, 2)) {
            if (auto shape = buildShape(type, "", done, k))
                for (const ShapePath& p : shape->paths)
                    if (p.d.size() >= 2) out.polyline(p.d, p.closed, draftStyle(p.fill != PathFill::None));
        }
    } else if (family == Family::PointType) {
        if (!pts.empty() && ctx.symbols) {
            if (auto sym = pointGraphicSymbol(type, "", json::Value())) {
                const SymbolPicture pic = ctx.symbols->picture(sym->sidc, sym->designation);
                DisplayList inner;
                // The last point is the pointer when there is one, so the symbol follows it, at
                // 60% opacity to mark it as a draft.
                inner.picture({pic.svg, pic.width, pic.height, pts.back()[0], pts.back()[1], ctx.scale, pic.ax, pic.ay});
                out.group(std::move(inner), 0.6);
            }
        }
    } else if ((family == Family::Ring || family == Family::Sector) && ctx.projection && !pts.empty()) {
        const Projection& proj = *ctx.projection;
        GeoGeometry geo;
        if (family == Family::Ring) {
            // One point is enough for a ring: the default ranges are shown round the pointer.
            geo = ringGeometry(proj.unproject(pts.back()), defaultRings(), "");
        } else if (pts.size() >= 2) {
            std::vector<Point> done = completePoints(*e, pts);
            std::vector<Position> pos;
            for (const Point& q : done) pos.push_back(proj.unproject(q));
            // The second point sets the radius and the third gives just a direction, so the third
            // is moved along its bearing to the same distance from the centre. This relies on
            // completePoints returning at least three points for a sector.
            pos[2] = geo::destination(pos[0], geo::initialBearing(pos[0], pos[2]), geo::distance(pos[0], pos[1]));
            if (auto s = readSector(pos, json::Value())) geo = sectorGeometry(*s, "");
        }
        PathData d;
        for (const GeoPath& p : geo.paths) {
            std::vector<Point> v;
            for (const Position& q : p.d) v.push_back(proj.project(q));
            d.polyline(v, p.closed);
        }
        out.path(std::move(d), outlineStyle());
    } else {
        const TypeRecord* r = graphicType(type);
        const int minPoints = r ? r->minPoints : 2;
        const bool closed = r && r->geometry == "area";
        if (static_cast<int>(pts.size()) >= minPoints) {
            // An area is closed and filled once it has its minimum of points; until then the
            // branch below shows the clicks as an open line.
            out.polyline(pts, closed, draftStyle(closed));
        } else if (pts.size() >= 2) {
            PathStyle s = draftStyle(false);
            s.strokeWidth = 2;
            out.polyline(pts, false, s);
        }
    }
    // Drawn last, so the dots of the placed points lie over the draft.
    for (const Point& c : clicked) {
        PathData d;
        d.circle(c, 4);
        PathStyle s;
        s.fill = "#fff";
        s.stroke = kSelect;
        s.strokeWidth = 2;
        out.path(std::move(d), std::move(s));
    }
    return out;
}

// --- thumbnails and icons -----------------------------------------------------------------------

std::vector<Point> thumbnailClicks(const CatalogueEntry& e) {
    // Sample clicks in a box of 240 × 150. Shapes that need a pose of their own are tested by name
    // before the rule decides. Point, ring and sector fall to the empty default, as thumbnailShape
    // deals with them before it asks for clicks.
    const std::string& f = e.shape;
    if (f == "circuit" || f == "round") return {{120, 75}, {170, 75}};
    if (f == "roadblock") return {{92, 116}, {148, 34}};
    if (f == "lane") return {{45, 75}, {195, 75}};
    if (f == "follow") return {{24, 75}, {216, 75}};
    if (f == "fix") return {{28, 82}, {212, 68}};
    switch (e.rule) {
        case Rule::Line: return {{25, 84}, {95, 64}, {215, 82}};
        case Rule::Area: return {{45, 32}, {190, 30}, {200, 100}, {120, 114}, {40, 96}};
        case Rule::Axis: return {{25, 108}, {105, 72}, {212, 62}};
        case Rule::Bar: return {{150, 116}, {150, 34}};
        case Rule::Hook: return {{35, 98}, {165, 98}};
        case Rule::Two: return {{40, 84}, {200, 66}};
        case Rule::Fan: return {{40, 36}, {205, 44}, {150, 124}};
        case Rule::Four: return {{75, 112}, {165, 112}};
        case Rule::Flanks: return {{18, 75}, {222, 75}};
        case Rule::Turn: return {{45, 112}, {195, 52}};
        case Rule::Seize: return {{58, 52}, {196, 106}};
        default: return {};
    }
}

namespace {

// The thumbnail's geometry in its 240 × 150 box.
std::optional<Shape> thumbnailShape(const CatalogueEntry& e) {
    if (e.rule == Rule::Point) return std::nullopt;
    Shape s;
    if (e.rule == Rule::Ring) {
        // Centred at (120,75), the outer ring runs from y = 13 to 137 and so keeps 13 pixels clear
        // of the top and bottom of the box.
        for (double r : {62.0, 32.0}) {
            ShapePath p;
            p.d = shapes::circle({120, 75}, r, 40);
            p.closed = true;
            s.paths.push_back(std::move(p));
        }
        ShapePath h, v;
        h.d = {{112, 75}, {128, 75}};
        v.d = {{120, 67}, {120, 83}};
        s.paths.push_back(h);
        s.paths.push_back(v);
        return s;
    }
    if (e.rule == Rule::Sector) {
        ShapePath p;
        p.d = shapes::arc({60, 136}, 120, -118, -42, 12);
        const auto inner = shapes::arc({60, 136}, 46, -118, -42, 12);
        // The inner arc is added backwards, so the outline goes out along one arc and back along
        // the other. Added forwards, the two sides would cross.
        p.d.insert(p.d.end(), inner.rbegin(), inner.rend());
        p.closed = true;
        p.fill = PathFill::Tint;
        s.paths.push_back(std::move(p));
        return s;
    }
    // Sample clicks go through the same completion step as a draft, so the thumbnail shows the
    // form a user would get from them.
    const std::vector<Point> pts = completePoints(e, thumbnailClicks(e));
    return buildFamily(e.shape, pts, 2, graphicLabel(e.type, ""), "", e.options);
}

struct Cache {
    std::unordered_map<std::string, std::optional<Shape>> shapes;
};

// Shapes are kept by type name, including the empty result for a point type, so two entries with
// the same type share one shape. References into an unordered_map survive later insertions, which
// is why one can be returned.
const std::optional<Shape>& cachedThumbnail(const CatalogueEntry& e) {
    static Cache cache;
    auto it = cache.shapes.find(e.type);
    if (it == cache.shapes.end()) it = cache.shapes.emplace(e.type, thumbnailShape(e)).first;
    return it->second;
}

// Points are scaled and shifted here, while stroke width and dash are expected in the final size.
// That lets a tiny icon have a stroke heavier than its scale would give.
DisplayList drawThumbnail(const Shape& s, double scale, Point offset, std::string_view colour, double strokeWidth,
                          std::vector<double> dash) {
    DisplayList out;
    const std::string c = checkedColour(colour, "#101012");
    auto map = [&](const Point& p) { return p * scale + offset; };
    for (const ShapePath& p : s.paths) {
        if (p.d.size() < 2) continue;
        std::vector<Point> d;
        for (const Point& q : p.d) d.push_back(map(q));
        PathStyle st;
        st.stroke = c;
        st.strokeWidth = strokeWidth;
        st.join = Join::Round;
        st.cap = Cap::Round;
        if (p.dash) st.dash = dash;
        if (p.fill == PathFill::Solid) st.fill = c;
        if (p.fill == PathFill::Tint) st.fill = c, st.fillOpacity = 0.07;
        out.polyline(d, p.closed, std::move(st));
    }
    for (const ShapeLabel& l : s.labels) {
        TextStyle ts;
        // Labels are enlarged 2.3 times against the drawing to stay readable when small: at scale
        // 0.5 the default 11.5 comes out at about 13.2.
        ts.size = 2.3 * l.size.value_or(11.5) * scale;
        ts.weight = 700;
        ts.fill = c;
        ts.halo = 0;
        ts.rot = l.rot.value_or(0);
        out.text(map(l.at), l.text, ts);
    }
    return out;
}

}  // namespace

DisplayList typeThumbnail(const CatalogueEntry& entry, double width, std::string_view colour) {
    const auto& shape = cachedThumbnail(entry);
    if (!shape) return {};
    // The samples are 240 wide, so the height follows as 150 × scale. A width of 120 gives a
    // picture 75 high, with a stroke of 2.3 and dashes of 7 and 5.
    const double scale = width / 240;
    return drawThumbnail(*shape, scale, {0, 0}, colour, 4.6 * scale, {14 * scale, 10 * scale});
}

DisplayList typeIcon(const CatalogueEntry& entry) {
    if (isBuiltInType(entry.type) || entry.rule == Rule::Point) return {};
    const auto& shape = cachedThumbnail(entry);
    if (!shape) return {};
    // 0.075 shrinks the box of 240 × 150 to 18 × 11.25, and the shift of 3.4 centres it in a
    // square of 18. "currentColor" lets the icon take the colour of the surrounding text.
    return drawThumbnail(*shape, 0.075, {0, 3.4}, "currentColor", 1.5, {2, 1.6});
}

}  // namespace corvane::graphics
