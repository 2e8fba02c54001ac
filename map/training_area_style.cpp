/*
 * Turns the generated ground into drawable forms: GeoJSON, a map style with that GeoJSON as its
 * inline source, and SVG for a picture and a labelled preview. geoJson() tags each feature with a
 * "layer" property and the filters in style() select by it, so the two must change together.
 * pictureBody() repeats the style's colours, widths and painting order by hand for the SVG forms.
 * The process-wide versions are built once on first use, and baseMapFields() gathers them with the
 * bounds, search and height lookup.
 */
#include "map/training_area_style.h"

#include <cmath>

#include "core/text.h"

namespace corvane::map::training {

namespace {

using json::Array;
using json::Value;

constexpr const char* kSource = "training-area";

// Longitude comes first, as GeoJSON requires. Rounding shortens the written numbers.
Value lonLat(const Point& local) {
    const Position p = toLonLat(local);
    return Value(Array{geo::roundTo(p[0], geo::kPositionDecimals), geo::roundTo(p[1], geo::kPositionDecimals)});
}

Value line(const std::vector<Point>& points) {
    Array out;
    out.reserve(points.size());
    for (const Point& p : points) out.push_back(lonLat(p));
    return Value(std::move(out));
}

// A closed, counter-clockwise ring in rounded [lon, lat]; turned after rounding so the written
// coordinates are the ones whose winding was tested.
Value ring(const std::vector<Point>& local) {
    // An outline listed north-west, north-east, south-east, south-west, like the area's own, runs
    // clockwise on the map and has to be turned. Rounding can shift a corner slightly, so the
    // winding is tested on the rounded points.
    std::vector<Point> rounded;
    rounded.reserve(local.size());
    for (const Point& p : local) {
        const Position q = toLonLat(p);
        rounded.push_back({geo::roundTo(q[0], geo::kPositionDecimals), geo::roundTo(q[1], geo::kPositionDecimals)});
    }
    Array out;
    for (const Point& p : geo::counterClockwiseRing(rounded)) out.push_back(Value(Array{p[0], p[1]}));
    return Value(std::move(out));
}

Value feature(Value properties, const char* type, Value coordinates) {
    return Value::object({{"type", "Feature"},
                          {"properties", std::move(properties)},
                          {"geometry", Value::object({{"type", type}, {"coordinates", std::move(coordinates)}})}});
}

Value polygon(Value properties, const std::vector<Point>& outline) {
    // GeoJSON wants a list of rings for a polygon. The single entry is the outer ring, so there
    // are no holes.
    return feature(std::move(properties), "Polygon", Value(Array{ring(outline)}));
}

// The string must equal a "layer" value written by geoJson(); a misspelt one raises no error here
// and simply selects nothing.
Value layerIs(const char* layer) { return Value(Array{"==", Value(Array{"get", "layer"}), layer}); }

Value layerAnd(const char* layer, Value test) { return Value(Array{"all", layerIs(layer), std::move(test)}); }

Value getIs(const char* key, Value v) { return Value(Array{"==", Value(Array{"get", key}), std::move(v)}); }

// Optional settings are written only when asked for; otherwise the renderer's defaults hold, with
// butt caps and a solid line.
Value lineLayer(const char* id, Value filter, const char* colour, double width, bool round = false,
                std::optional<Array> dashes = std::nullopt) {
    json::Object layer{{"id", id}, {"type", "line"}, {"source", kSource}, {"filter", std::move(filter)}};
    if (round) layer.push_back({"layout", Value::object({{"line-cap", "round"}, {"line-join", "round"}})});
    json::Object paint{{"line-color", colour}, {"line-width", width}};
    if (dashes) paint.push_back({"line-dasharray", Value(std::move(*dashes))});
    layer.push_back({"paint", Value(std::move(paint))});
    return Value(std::move(layer));
}

Value fillLayer(const char* id, Value filter, const char* colour, bool antialias = true) {
    json::Object paint{{"fill-color", colour}};
    // Antialiasing is on by default in this style format, so the property appears only to switch
    // it off.
    if (!antialias) paint.push_back({"fill-antialias", false});
    return Value::object(
        {{"id", id}, {"type", "fill"}, {"source", kSource}, {"filter", std::move(filter)}, {"paint", Value(std::move(paint))}});
}

// The style picks fonts by face name, not by number, so the weight is mapped to a name: 600 and
// above is SemiBold and the rest Medium. A hill, 500 and italic, gives "Geist Medium Italic", with
// "Geist" as the fallback.
Value fontStack(const LabelStyle& s) {
    std::string face = s.weight >= 600 ? "Geist SemiBold" : "Geist Medium";
    if (s.italic) face += " Italic";
    return Value(Array{face, "Geist"});
}

// Each kind gets its own layer, since font, size and colour come from labelStyle() as constants.
// The kind must be one that generate() puts on labels.
Value labelLayer(const char* kind) {
    const LabelStyle s = labelStyle(kind);
    const bool spot = std::string_view(kind) == "spot";
    json::Object layout{
        {"text-field", Value(Array{"get", "text"})},
        {"text-font", fontStack(s)},
        {"text-size", s.size},
        {"text-rotate", Value(Array{"coalesce", Value(Array{"get", "rot"}), 0})},
        {"text-allow-overlap", true},
        {"text-ignore-placement", true},
        {"text-letter-spacing", -0.005},
        {"text-anchor", spot ? "left" : "center"},
    };
    // Offsets are in ems: at size 10 the number starts 5 px right of its dot. previewSvg() uses
    // the same 0.5 and 0.05.
    if (spot) layout.push_back({"text-offset", Value(Array{0.5, 0.05})});
    return Value::object(
        {{"id", "label-" + std::string(kind)},
         {"type", "symbol"},
         {"source", kSource},
         {"filter", layerAnd("label", getIs("kind", kind))},
         {"layout", Value(std::move(layout))},
         {"paint", Value::object({{"text-color", s.colour}, {"text-halo-color", "#f7f8f7"}, {"text-halo-width", 1.5}})}});
}

// --- the vector picture -------------------------------------------------------------------


void appendPath(std::string& svg, const std::string& d, const std::string& attributes) {
    if (d.empty()) return;
    // The drawing's units are metres, so a stroke of 0.8 would be 0.8 m wide and all but vanish.
    // non-scaling-stroke makes the widths screen pixels at any scale.
    svg += "<path d=\"" + d + "\" " + attributes + " vector-effect=\"non-scaling-stroke\"/>";
}

std::string stroke(const char* colour, const char* width, bool round) {
    std::string s = "fill=\"none\" stroke=\"" + std::string(colour) + "\" stroke-width=\"" + width + "\"";
    if (round) s += " stroke-linecap=\"round\" stroke-linejoin=\"round\"";
    return s;
}

// Joins all roads of one kind into one path, so that pictureBody() can lay down every outline of
// that kind before any of its white fills.
std::string roadsPath(const Ground& g, std::string_view kind) {
    std::string d;
    for (const Road& r : g.roads) {
        if (r.kind == kind) d += geo::pathText(r.points);
    }
    return d;
}

// Returns only the inner elements; picture() and previewSvg() each add their own svg tag. Later
// elements cover earlier ones, so the order here is the stacking order, and it matches the layers
// in style().
std::string pictureBody(const Ground& g) {
    std::string svg;
    // The surround reaches 2,000 m past each edge, hence the 4,000 added to both sizes.
    svg += "<rect x=\"-2000\" y=\"-2000\" width=\"" + geo::formatNumber(kWidth + 4000) + "\" height=\"" +
           geo::formatNumber(kHeight + 4000) + "\" fill=\"#eceef1\"/>";
    svg += "<rect x=\"0\" y=\"0\" width=\"" + geo::formatNumber(kWidth) + "\" height=\"" + geo::formatNumber(kHeight) +
           "\" fill=\"#f7f8f7\"/>";
    std::string woods;
    for (const auto& w : g.woods) woods += geo::pathText(w, true);
    appendPath(svg, woods, "fill=\"#e2ede0\"");
    std::string minor, index;
    for (const Contour& c : g.contours) {
        // Collects ordinary and index contours in two strings, giving two paths instead of one for
        // each level.
        std::string& d = c.index ? index : minor;
        for (const Segment& s : c.segments) d += geo::pathText({s.a, s.b});
    }
    appendPath(svg, minor, stroke("#d9dbe0", "0.8", false));
    appendPath(svg, index, stroke("#c4c7ce", "1.2", false));
    appendPath(svg, geo::pathText(g.pond, true), "fill=\"#d6e6f4\" stroke=\"#a9c8e6\" stroke-width=\"1\"");
    appendPath(svg, geo::pathText(g.river), stroke("#a9c8e6", "3.4", true));
    appendPath(svg, roadsPath(g, "track"), stroke("#a7aab2", "1.2", false) + " stroke-dasharray=\"5 4\"");
    // The grey line goes first and the narrower white one over it, leaving an edge of (3.2 - 1.8)
    // / 2 = 0.7 px on each side. Swapping them would hide the white. Main roads follow, so they
    // cover minor ones at junctions.
    const std::string minorRoads = roadsPath(g, "minor");
    appendPath(svg, minorRoads, stroke("#a0a3ac", "3.2", true));
    appendPath(svg, minorRoads, stroke("#ffffff", "1.8", true));
    const std::string mainRoads = roadsPath(g, "main");
    appendPath(svg, mainRoads, stroke("#a0a3ac", "4.6", true));
    appendPath(svg, mainRoads, stroke("#ffffff", "2.8", true));
    std::string buildings;
    for (const auto& b : g.buildings) buildings += geo::pathText(b, true);
    appendPath(svg, buildings, "fill=\"#9fa3ad\"");
    return svg;
}

}  // namespace

// The shared source of label looks for the style, the picture and the preview. Any kind not tested
// here falls through to the water look, so a new kind needs its own line.
LabelStyle labelStyle(const std::string& kind) {
    if (kind == "town") return {13, 600, "#34353b", false};
    if (kind == "farm") return {11, 500, "#55565c", false};
    if (kind == "hill") return {11.5, 500, "#85868e", true};
    if (kind == "spot") return {10, 500, "#85868e", false};
    return {11.5, 500, "#4f7fae", true};  // water
}

Value geoJson(const Ground& g) {
    Array features;
    features.push_back(
        polygon(Value::object({{"layer", "area"}, {"name", kName}}), {{0, 0}, {kWidth, 0}, {kWidth, kHeight}, {0, kHeight}}));
    for (const auto& w : g.woods) features.push_back(polygon(Value::object({{"layer", "wood"}}), w));
    for (const Contour& c : g.contours) {
        // generate() keeps levels that cross no ground; they are left out here so that no feature
        // has empty geometry.
        if (c.segments.empty()) continue;
        Array lines;
        lines.reserve(c.segments.size());
        for (const Segment& s : c.segments) lines.push_back(Value(Array{lonLat(s.a), lonLat(s.b)}));
        // "index" is written as a boolean because the contour filters in style() compare it with
        // true and false, and a number or string would match neither.
        features.push_back(feature(Value::object({{"layer", "contour"}, {"elevation", c.level}, {"index", c.index}}),
                                   "MultiLineString", Value(std::move(lines))));
    }
    features.push_back(polygon(Value::object({{"layer", "water"}, {"name", "Millpond"}}), g.pond));
    features.push_back(feature(Value::object({{"layer", "river"}, {"name", "River Wend"}}), "LineString", line(g.river)));
    for (const Road& r : g.roads) {
        features.push_back(feature(Value::object({{"layer", "road"}, {"class", r.kind}}), "LineString", line(r.points)));
    }
    for (const auto& b : g.buildings) features.push_back(polygon(Value::object({{"layer", "building"}}), b));
    for (const GridLine& e : g.eastings) {
        features.push_back(feature(Value::object({{"layer", "grid"}, {"axis", "easting"}, {"label", e.label}}), "LineString",
                                   line({{e.at, 0}, {e.at, kHeight}})));
    }
    for (const GridLine& n : g.northings) {
        features.push_back(feature(Value::object({{"layer", "grid"}, {"axis", "northing"}, {"label", n.label}}), "LineString",
                                   line({{0, n.at}, {kWidth, n.at}})));
    }
    for (const Label& l : g.labels) {
        json::Object props{{"layer", "label"}, {"text", l.text}, {"kind", l.kind}};
        // Written only when set; labelLayer() treats a missing value as 0.
        if (l.rot) props.push_back({"rot", *l.rot});
        features.push_back(feature(Value(std::move(props)), "Point", lonLat(l.at)));
    }
    return Value::object({{"type", "FeatureCollection"}, {"name", kName}, {"features", Value(std::move(features))}});
}

// Builds a fresh GeoJSON tree on each call. groundStyle() uses the other overload to reuse the one
// already built.
Value style(const Ground& g) { return style(geoJson(g)); }

Value style(const Value& data) {
    const Value source =
        Value::object({{"type", "geojson"}, {"data", data}, {"maxzoom", 17}, {"tolerance", 0.2}, {"buffer", 64}});
    // Layers are painted from first to last. Each "-case" layer has to come before its white
    // partner, and the grid lies over the buildings but under the labels.
    Array layers{
        Value::object({{"id", "surround"}, {"type", "background"}, {"paint", Value::object({{"background-color", "#eceef1"}})}}),
        fillLayer("area", layerIs("area"), "#f7f8f7", false),
        fillLayer("woods", layerIs("wood"), "#e2ede0"),
        lineLayer("contours", layerAnd("contour", getIs("index", false)), "#d9dbe0", 0.8),
        lineLayer("contours-index", layerAnd("contour", getIs("index", true)), "#c4c7ce", 1.2),
        fillLayer("pond", layerIs("water"), "#d6e6f4"),
        lineLayer("pond-edge", layerIs("water"), "#a9c8e6", 1),
        lineLayer("river", layerIs("river"), "#a9c8e6", 3.4, true),
        lineLayer("tracks", layerAnd("road", getIs("class", "track")), "#a7aab2", 1.2, false, Array{4.2, 3.3}),
        lineLayer("minor-case", layerAnd("road", getIs("class", "minor")), "#a0a3ac", 3.2, true),
        lineLayer("minor", layerAnd("road", getIs("class", "minor")), "#ffffff", 1.8, true),
        lineLayer("main-case", layerAnd("road", getIs("class", "main")), "#a0a3ac", 4.6, true),
        lineLayer("main", layerAnd("road", getIs("class", "main")), "#ffffff", 2.8, true),
        fillLayer("buildings", layerIs("building"), "#9fa3ad"),
        lineLayer("grid", layerIs("grid"), "#b9c8e2", 0.9),
        Value::object({{"id", "spot-dots"},
                       {"type", "circle"},
                       {"source", kSource},
                       {"filter", layerAnd("label", getIs("kind", "spot"))},
                       {"paint", Value::object({{"circle-radius", 1.8}, {"circle-color", "#85868e"}})}}),
    };
    // Labels may overlap, so the order decides which is on top: towns come last and cover the
    // others.
    for (const char* kind : {"spot", "water", "hill", "farm", "town"}) layers.push_back(labelLayer(kind));
    return Value::object(
        {{"version", 8}, {"name", kName}, {"sources", Value::object({{kSource, source}})}, {"layers", Value(std::move(layers))}});
}

const Value& groundGeoJson() {
    // The first call also builds the ground if nothing has yet. Initialisation runs one way, from
    // style to GeoJSON to ground, so the statics never wait on each other in a circle.
    static const Value built = geoJson(ground());
    return built;
}

const Value& groundStyle() {
    // The style holds the very GeoJSON node of groundGeoJson(): one copy in memory.
    static const Value built = style(groundGeoJson());
    return built;
}

Picture picture(const Ground& g) {
    Picture p;
    // The viewBox repeats kWidth and kHeight as text, as does the one in previewSvg(); both need
    // editing if the area's size changes.
    p.svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10000 7000\">" + pictureBody(g) + "</svg>";
    p.bounds = bounds();
    p.grid = edgeGrid();
    for (const Label& l : g.labels) {
        // Labels are handed over as data with geographic positions, and the SVG itself contains no
        // text.
        p.labels.push_back({toLonLat(l.at), l.text, l.kind, labelStyle(l.kind), l.rot, l.kind == "spot"});
    }
    return p;
}

const Picture& groundPicture() {
    static const Picture built = picture(ground());
    return built;
}

// Taking the style's address builds ground, GeoJSON and style during this call, and the pointer
// stays good because the style is a static. The snapshot is passed as a function, so the picture
// is built only when that is called.
BaseMapFields baseMapFields() {
    BaseMapFields f;
    f.name = std::string(kName);
    f.style = &groundStyle();
    f.bounds = bounds();
    f.maxZoom = maxZoom();
    f.formatter = "training-area";
    f.grid = edgeGrid();
    f.elevationName = "Training Area";
    f.elevationResolution = 10;
    f.elevation = &heightAt;
    f.search = &search;
    f.snapshot = &groundPicture;
    return f;
}

std::string previewSvg(const Ground& g, int pixelsWide) {
    // Must come out above zero, since pixel sizes are divided by it. At 1,000 px wide the scale is
    // 0.1, so px(10) gives 100 m and the image is 700 px high.
    const double scale = pixelsWide / kWidth;  // pixels per metre
    const auto px = [scale](double pixels) { return geo::formatNumber(pixels / scale, 1); };
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(pixelsWide) + "\" height=\"" +
                      std::to_string(static_cast<int>(std::lround(pixelsWide * kHeight / kWidth))) +
                      "\" viewBox=\"0 0 10000 7000\">" + pictureBody(g);
    std::string grid;
    for (const GridLine& e : g.eastings) grid += geo::pathText({{e.at, 0}, {e.at, kHeight}});
    for (const GridLine& n : g.northings) grid += geo::pathText({{0, n.at}, {kWidth, n.at}});
    // Drawn after the picture body and before the labels, the same place the grid has in style().
    appendPath(svg, grid, "fill=\"none\" stroke=\"#b9c8e2\" stroke-width=\"0.9\"");
    const auto text = [&](const Point& at, const std::string& body, const LabelStyle& s, const char* anchor,
                          std::optional<double> rot) {
        // The 3 px stroke is painted under the fill, so 1.5 px shows around each letter, like the
        // style's halo width. Rotation turns about the label's own point; without that centre it
        // would swing round the drawing's origin.
        svg += "<text x=\"" + geo::formatNumber(at[0]) + "\" y=\"" + geo::formatNumber(at[1]) +
               "\" font-family=\"Geist, sans-serif\" font-size=\"" + px(s.size) + "\" font-weight=\"" + std::to_string(s.weight) +
               "\"" + (s.italic ? " font-style=\"italic\"" : "") + " fill=\"" + s.colour +
               "\" stroke=\"#f7f8f7\" stroke-width=\"" + px(3) + "\" paint-order=\"stroke\" text-anchor=\"" + anchor + "\"" +
               (rot ? " transform=\"rotate(" + geo::formatNumber(*rot) + " " + geo::formatNumber(at[0]) + " " +
                          geo::formatNumber(at[1]) + ")\""
                    : "") +
               ">" + corvane::text::escapeXml(body) + "</text>";
    };
    for (const Label& l : g.labels) {
        const LabelStyle s = labelStyle(l.kind);
        if (l.kind == "spot") {
            svg += "<circle cx=\"" + geo::formatNumber(l.at[0]) + "\" cy=\"" + geo::formatNumber(l.at[1]) + "\" r=\"" + px(1.8) +
                   "\" fill=\"#85868e\"/>";
            // SVG places text by its baseline, so 0.35 em is added to centre it on the point. At
            // 1,000 px wide and size 10 the text starts 50 m east and 40 m south of the dot.
            text({l.at[0] + 0.5 * s.size / scale, l.at[1] + (0.05 * s.size + 0.35 * s.size) / scale}, l.text, s, "start", l.rot);
        } else {
            text({l.at[0], l.at[1] + 0.35 * s.size / scale}, l.text, s, "middle", l.rot);
        }
    }
    const LabelStyle edge{10, 600, "#6d7fa3", false};
    // Pixel distances are divided by scale so the edge figures keep the same margin at any image
    // width: 14 px below the top edge here, and 4 px in from the left below.
    for (const GridLine& e : g.eastings) text({e.at, 14 / scale}, e.label, edge, "middle", {});
    for (const GridLine& n : g.northings) text({4 / scale, n.at - 3 / scale}, n.label, edge, "start", {});
    return svg + "</svg>";
}

}  // namespace corvane::map::training
