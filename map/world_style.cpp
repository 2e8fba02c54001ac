/*
 * Builds map style documents as JSON: topoStyle() writes the base style from its tile sources, and
 * applyVariant() derives the other looks by dropping or repainting layers by id. Small helpers
 * write style expressions, and the Layer builder gathers members until build() joins them. Layers
 * are drawn in array order, later over earlier, so the order of the calls is part of the result.
 * Pack styles use the same palette or builder where they make their own layers. The rest is small
 * tables and functions for contours, sprites, tilt, credits, status text and framing.
 */
#include "map/world_style.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace corvane::map::world {

namespace {

using json::Array;
using json::Object;
using json::Value;

struct PaletteEntry {
    const char* key;
    const char* colour;
};

// colour() searches this from the top. greyOf() compares lower-cased input with the water entry,
// so that value must stay in lower case. land and halo are equal, which lets text halos melt into
// the ground.
constexpr PaletteEntry kPalette[] = {
    {"land", "#f7f8f7"},          {"halo", "#f7f8f7"},         {"wood", "#dfebdc"},        {"grass", "#ecf2e8"},
    {"wetland", "#e4eeec"},       {"sand", "#f3f0e2"},         {"rock", "#ecebe8"},        {"ice", "#f2f7fa"},
    {"builtUp", "#eceae6"},       {"industrial", "#eae9ec"},   {"military", "#c8372d"},    {"building", "#b9bbc3"},
    {"buildingEdge", "#9fa3ad"},  {"water", "#d6e6f4"},        {"waterLine", "#a9c8e6"},   {"waterText", "#4f7fae"},
    {"contour", "#dccfbe"},       {"contourIndex", "#c6b196"}, {"contourText", "#9c8468"}, {"peak", "#8a7560"},
    {"shade", "#59606c"},         {"roadCase", "#a0a3ac"},     {"road", "#ffffff"},        {"roadMajor", "#fbf4e4"},
    {"roadMajorCase", "#8f8a80"}, {"roadFar", "#b4b7bf"},      {"track", "#8f929b"},       {"path", "#a2a5ad"},
    {"rail", "#6f727b"},          {"runway", "#d5d7dd"},       {"border", "#a79db8"},      {"label", "#34353b"},
    {"labelMinor", "#55565c"},    {"labelFaint", "#85868e"},
};

// Takes a palette key, not a colour. An unknown key gives an empty text instead of an error, so a
// misspelt key shows up only in the finished style.
Value c(const char* key) { return Value(std::string(colour(key))); }

// Road classes in draw order with their widths at zooms 9, 12, 15 and 18.
struct RoadClass {
    const char* name;
    double widths[4];
};
// The order is the drawing order: roadSortKey() numbers the entries from service at 0 to motorway
// at 6, and roadClasses() feeds the same names to the filters. A width of 0 hides a class at that
// stop, so service roads begin to grow only past zoom 12.
constexpr RoadClass kRoads[] = {
    {"service", {0, 0, 1.6, 7}},        {"minor", {0, 0.7, 3.2, 12}},   {"tertiary", {0.4, 1.4, 4.4, 15}},
    {"secondary", {0.6, 1.9, 5.2, 17}}, {"primary", {0.9, 2.4, 6, 19}}, {"trunk", {1.1, 2.8, 6.6, 20}},
    {"motorway", {1.3, 3.1, 7.2, 22}},
};
// Runs parallel to RoadClass::widths and kCasingFactor. roadWidth() walks all three with one
// index, so a further stop needs an entry in each and a higher loop bound.
constexpr double kRoadZooms[] = {9, 12, 15, 18};
// Scales the extra casing width at each stop: an extra of 1.5 adds 0.9 at zoom 9, 1.5 at 12 and
// 15, and 1.95 at 18.
constexpr double kCasingFactor[] = {0.6, 1, 1, 1.3};

Value arr(Array a) { return Value(std::move(a)); }
// This and the helpers below only write expressions; the renderer evaluates them later for each
// feature and zoom.
Value get(const char* key) { return arr({"get", key}); }
Value zoom() { return arr({"zoom"}); }

// ["interpolate", ["exponential", base] or ["linear"], ["zoom"], z, v, ...]
Value interp(double base, std::initializer_list<std::pair<double, Value>> stops) {
    // Base 1 is a straight line between stops, while a larger base such as 1.45 keeps values low
    // and lets them climb towards the upper stop. The style format wants the stops in ascending
    // zoom order.
    Array out{"interpolate", base == 1 ? arr({"linear"}) : arr({"exponential", base}), zoom()};
    for (const auto& [z, v] : stops) {
        out.push_back(z);
        out.push_back(v);
    }
    return arr(std::move(out));
}
Value linear(std::initializer_list<std::pair<double, Value>> stops) { return interp(1, stops); }

Value texts(std::initializer_list<const char*> list) {
    Array out;
    for (const char* s : list) out.push_back(s);
    return arr(std::move(out));
}
// True when the property is one of the listed texts.
Value oneOf(const char* key, std::initializer_list<const char*> list) {
    // Inside match, a bare array of labels is a list of alternatives and not an expression. The
    // closing false is the fallback, which also catches features that lack the property.
    return arr({"match", get(key), texts(list), true, false});
}
Value is(const char* key, Value v) { return arr({"==", get(key), std::move(v)}); }
// Also true for a feature without the property, since a missing value differs from the one given.
// notTunnel() depends on this to keep ordinary roads, which need not carry a brunnel value.
Value isNot(const char* key, Value v) { return arr({"!=", get(key), std::move(v)}); }
Value all(Array parts) {
    parts.insert(parts.begin(), "all");
    return arr(std::move(parts));
}
// coalesce takes the first value that is not null, so the plain name appears only where the Latin
// one is missing.
Value nameText() { return arr({"coalesce", get("name:latin"), get("name")}); }

Value roadClasses() {
    Array names;
    for (const auto& r : kRoads) names.push_back(r.name);
    return arr(std::move(names));
}
Value isRoad() { return arr({"match", get("class"), roadClasses(), true, false}); }
Value brunnelIs(const char* b) { return is("brunnel", b); }
Value notTunnel() { return isNot("brunnel", "tunnel"); }
// Bridges are excluded as well because topoStyle() draws them in layers of their own, above the
// surface roads.
Value notTunnelOrBridge() { return arr({"!", oneOf("brunnel", {"tunnel", "bridge"})}); }

// Width of a road line by class; a casing of extra width e adds to every non-zero width.
Value roadWidth(double extra) {
    // One match per zoom stop sits inside the interpolate, since zoom may be read only as the
    // input of the outermost one. With an extra of 1.5, primary at zoom 12 gets 2.4 + 1.5 = 3.9,
    // while service stays at 0 there and so shows no bare casing. Classes outside the table get 0.
    Array out{"interpolate", arr({"exponential", 1.3}), zoom()};
    for (int i = 0; i < 4; ++i) {
        Array m{"match", get("class")};
        for (const auto& r : kRoads) {
            m.push_back(r.name);
            const double w = r.widths[i];
            m.push_back(w > 0 ? w + kCasingFactor[i] * extra : 0.0);
        }
        m.push_back(0);
        out.push_back(kRoadZooms[i]);
        out.push_back(arr(std::move(m)));
    }
    return arr(std::move(out));
}
// Uses the place in kRoads as the key. Within one layer the higher key is drawn on top, so a
// motorway (6) covers a minor road (1) where they meet.
Value roadSortKey() {
    Array m{"match", get("class")};
    int i = 0;
    for (const auto& r : kRoads) {
        m.push_back(r.name);
        m.push_back(i++);
    }
    m.push_back(0);
    return arr(std::move(m));
}
// Both arguments are palette keys. Motorway and trunk take the first; every other class falls
// through to the second.
Value majorOr(const char* major, const char* other) {
    return arr({"match", get("class"), texts({"motorway", "trunk"}), c(major), c(other)});
}
// Up to zoom 9.5 all roads share one grey, as they have no casing there. From 9.5 to 11 the colour
// blends into the class fill, over the same range in which the road-case layer fades in, so the
// two ranges should be changed together.
Value roadFill() { return linear({{9.5, c("roadFar")}, {11, majorOr("roadMajor", "road")}}); }

// Gathers plain members, paint and layout in three lists. Setters append without looking for an
// earlier entry with the same key, so each key should be set once. build() works on a copy and
// returns a value, so a chain may begin with a temporary.
class Layer {
public:
    Layer(const char* id, const char* type) { members_ = {{"id", id}, {"type", type}}; }
    // sourceLayer names a layer inside vector tiles. It is left out for elevation and raster
    // sources, which have none.
    Layer& source(const char* s, const char* sourceLayer = nullptr) {
        members_.push_back({"source", s});
        if (sourceLayer) members_.push_back({"source-layer", sourceLayer});
        return *this;
    }
    Layer& from(const char* sourceLayer) { return source("basemap", sourceLayer); }
    Layer& minzoom(double z) {
        members_.push_back({"minzoom", z});
        return *this;
    }
    Layer& maxzoom(double z) {
        members_.push_back({"maxzoom", z});
        return *this;
    }
    Layer& filter(Value f) {
        members_.push_back({"filter", std::move(f)});
        return *this;
    }
    Layer& paint(const char* key, Value v) {
        paint_.push_back({key, std::move(v)});
        return *this;
    }
    Layer& layout(const char* key, Value v) {
        layout_.push_back({key, std::move(v)});
        return *this;
    }
    // Round caps and joins, the default for lines here.
    Layer& round() { return layout("line-cap", "round").layout("line-join", "round"); }
    // Flat ends stop the line where the geometry stops. The tunnel and bridge casings use them, as
    // a round cap would reach over the road that joins there.
    Layer& butt() { return layout("line-cap", "butt").layout("line-join", "round"); }
    Value build() const {
        Object out = members_;
        // Empty groups are omitted, so code that edits a built layer, such as withPaint(), must
        // allow for a missing one.
        if (!layout_.empty()) out.push_back({"layout", Value(layout_)});
        if (!paint_.empty()) out.push_back({"paint", Value(paint_)});
        return Value(std::move(out));
    }

private:
    Object members_, paint_, layout_;
};

Value font(const char* weight, bool italic = false) {
    // The exact face comes first and plain Geist is the fallback in the font stack: "Medium" with
    // italic gives "Geist Medium Italic".
    std::string face = std::string("Geist ") + weight + (italic ? " Italic" : "");
    return arr({face, "Geist"});
}

// Label text along lines and at points share these.
Layer& haloed(Layer& l, const char* textColour, const char* haloColour, double halo) {
    // haloColour may be a literal colour, known by its leading #, or a palette key; textColour
    // must be a key. The same layer is returned, not a copy.
    return l.paint("text-color", c(textColour))
        .paint("text-halo-color", haloColour[0] == '#' ? Value(haloColour) : c(haloColour))
        .paint("text-halo-width", halo);
}

// Lower sort keys are placed first, so a place with a low rank wins when labels compete for room;
// one without a rank counts as 20. The layer is returned before build(), which lets the region and
// country labels add capitals and letter spacing.
Layer placeLayer(const char* id, Value filter, double minZoom, std::optional<double> maxZoom, const char* weight, Value size,
                 const char* textColour) {
    Layer l(id, "symbol");
    l.from("place").minzoom(minZoom).filter(std::move(filter));
    if (maxZoom) l.maxzoom(*maxZoom);
    l.layout("text-field", nameText())
        .layout("text-font", font(weight))
        .layout("text-size", std::move(size))
        .layout("text-max-width", 7.5)
        .layout("symbol-sort-key", arr({"coalesce", get("rank"), 20}))
        .layout("text-padding", 4);
    haloed(l, textColour, "halo", 1.5);
    return l;
}

// Adds two layers with opposite filters, so a waterway of these classes falls into exactly one of
// them and only the "-intermittent" one is dashed. A missing intermittent value counts as
// permanent, because isNot() holds for it.
void waterways(Array& layers, const char* base, std::initializer_list<const char*> classes, double minZoom, Value width) {
    for (const bool intermittent : {false, true}) {
        const std::string id = std::string(base) + (intermittent ? "-intermittent" : "");
        Layer l(id.c_str(), "line");
        Value cls = arr({"match", get("class"),
                         [&] {
                             Array a;
                             for (const char* s : classes) a.push_back(s);
                             return arr(std::move(a));
                         }(),
                         true, false});
        l.from("waterway")
            .minzoom(minZoom)
            .filter(all({cls, notTunnel(), intermittent ? is("intermittent", 1) : isNot("intermittent", 1)}));
        l.round().paint("line-color", c("waterLine")).paint("line-width", width);
        if (intermittent) l.paint("line-dasharray", arr({3, 2}));
        layers.push_back(l.build());
    }
}

// Shared by the tunnel, siding and main line layers, so a track keeps its width where it passes
// from one to another.
Value railWidth() { return linear({{8, 0.6}, {12, 1.1}, {15, 1.8}, {19, 3.6}}); }

}  // namespace

// The result points into the static table and stays valid for the whole run; an unknown key gives
// an empty view.
std::string_view colour(std::string_view key) {
    for (const auto& e : kPalette) {
        if (key == e.key) return e.colour;
    }
    return {};
}

// Layers go in from the ground up: land, relief and contours, water, airfields, roads and rails,
// borders, buildings, labels. Without demTiles or contourTiles both the source and its layers are
// skipped, because a layer may not name a source the style lacks. The ids are a contract with
// applyVariant(), which picks layers by exact id or by prefix, so renaming one here changes the
// variants.
json::Value topoStyle(const TopoSources& src) {
    const bool dem = !src.demTiles.empty();
    const bool contours = !src.contourTiles.empty();
    const bool sprite = !src.sprite.empty();

    Object sources;
    sources.push_back({"basemap", Value::object({{"type", "vector"},
                                                 {"tiles", arr({src.vectorTiles})},
                                                 {"minzoom", 0},
                                                 {"maxzoom", src.vectorMaxZoom},
                                                 {"sparse", true}})});
    if (dem) {
        // The encoding has to match the tiles: the same bytes read in another scheme give wrong
        // heights, not an error.
        sources.push_back({"dem", Value::object({{"type", "raster-dem"},
                                                 {"tiles", arr({src.demTiles})},
                                                 {"tileSize", src.demTileSize},
                                                 {"maxzoom", src.demMaxZoom},
                                                 {"encoding", "terrarium"}})});
    }
    // The lowest zoom, 8, agrees with the first step of contourIntervals() and with the minzoom of
    // contours-index. Past zoom 15 the renderer enlarges the last tiles it has.
    if (contours) {
        sources.push_back(
            {"contours",
             Value::object({{"type", "vector"}, {"tiles", arr({src.contourTiles})}, {"minzoom", 8}, {"maxzoom", 15}})});
    }

    Array L;
    L.push_back(Layer("land", "background").paint("background-color", c("land")).build());
    // Antialiasing is off because soft edges would show as hairlines where polygons are cut at
    // tile borders. An absent opacity leaves the format's default of 1.
    const auto cover = [&](const char* cls, const char* key, std::optional<Value> opacity) {
        const std::string id = std::string("landcover-") + cls;
        Layer l(id.c_str(), "fill");
        l.from("landcover").filter(is("class", cls)).paint("fill-color", c(key)).paint("fill-antialias", false);
        if (opacity) l.paint("fill-opacity", *opacity);
        L.push_back(l.build());
    };
    cover("grass", "grass", linear({{8, 0.5}, {12, 0.9}}));
    cover("sand", "sand", std::nullopt);
    cover("rock", "rock", std::nullopt);
    cover("ice", "ice", std::nullopt);
    cover("wetland", "wetland", std::nullopt);
    // Fades from full strength at zoom 13 to 0.35 at 15.5, while the building layer, which also
    // starts at 13, gains opacity and takes over.
    L.push_back(Layer("landuse-built-up", "fill")
                    .from("landuse")
                    .filter(oneOf("class", {"residential", "suburb", "neighbourhood"}))
                    .paint("fill-color", c("builtUp"))
                    .paint("fill-opacity", linear({{13, 1}, {15.5, 0.35}}))
                    .build());
    L.push_back(Layer("landuse-industrial", "fill")
                    .from("landuse")
                    .filter(oneOf("class", {"industrial", "commercial", "retail", "railway", "quarry", "garages"}))
                    .paint("fill-color", c("industrial"))
                    .paint("fill-opacity", linear({{13, 1}, {15.5, 0.5}}))
                    .build());
    L.push_back(Layer("landuse-green", "fill")
                    .from("landuse")
                    .filter(oneOf("class", {"cemetery", "pitch", "playground", "stadium", "track"}))
                    .paint("fill-color", c("grass"))
                    .paint("fill-opacity", 0.9)
                    .build());
    // Opacity reaches 0 at zoom 13 and stays there, so the park tint belongs to the smaller scales
    // and leaves close views to the other land layers.
    L.push_back(Layer("park", "fill")
                    .from("park")
                    .paint("fill-color", c("grass"))
                    .paint("fill-opacity", linear({{6, 0.5}, {11, 0.25}, {13, 0}}))
                    .build());
    // Kept apart from the other covers so that woodland lies over the built-up, industrial and
    // park fills. Moved up to them, it would be hidden under these.
    cover("wood", "wood", linear({{5, 0.6}, {9, 0.85}, {12, 1}}));
    L.push_back(Layer("landuse-military", "fill")
                    .from("landuse")
                    .filter(is("class", "military"))
                    .paint("fill-color", c("military"))
                    .paint("fill-opacity", 0.045)
                    .build());
    // A separate line layer, because a fill cannot carry a dashed outline. The tint alone shows
    // below zoom 10.
    L.push_back(Layer("landuse-military-edge", "line")
                    .from("landuse")
                    .minzoom(10)
                    .filter(is("class", "military"))
                    .round()
                    .paint("line-color", c("military"))
                    .paint("line-opacity", 0.35)
                    .paint("line-width", 1)
                    .paint("line-dasharray", arr({5, 3}))
                    .build());
    // Shading lies above the land fills and below the water, so slopes darken the ground while
    // lakes keep an even colour. Its strength falls from 0.42 at zoom 5 to 0.2 at 17, where
    // streets and buildings need a calmer ground.
    if (dem) {
        L.push_back(Layer("relief", "hillshade")
                        .source("dem")
                        .paint("hillshade-method", "igor")
                        .paint("hillshade-illumination-direction", 315)
                        .paint("hillshade-illumination-anchor", "map")
                        .paint("hillshade-exaggeration", linear({{5, 0.42}, {10, 0.34}, {14, 0.26}, {17, 0.2}}))
                        .paint("hillshade-shadow-color", c("shade"))
                        .paint("hillshade-accent-color", c("shade"))
                        .paint("hillshade-highlight-color", "#ffffff")
                        .build());
    }
    // Features with level 1 are the index lines and get the heavier layer from zoom 8; the others
    // join at 10. The two filters are opposites, so no line is drawn twice.
    if (contours) {
        L.push_back(Layer("contours", "line")
                        .source("contours", "contours")
                        .minzoom(10)
                        .filter(isNot("level", 1))
                        .round()
                        .paint("line-color", c("contour"))
                        .paint("line-width", linear({{10, 0.4}, {13, 0.7}, {16, 0.9}}))
                        .paint("line-opacity", linear({{10, 0.6}, {12, 1}}))
                        .build());
        L.push_back(Layer("contours-index", "line")
                        .source("contours", "contours")
                        .minzoom(8)
                        .filter(is("level", 1))
                        .round()
                        .paint("line-color", c("contourIndex"))
                        .paint("line-width", linear({{8, 0.5}, {11, 0.9}, {14, 1.3}, {17, 1.6}}))
                        .build());
    }
    // The smallest class comes first, so a river covers the ends of the streams that join it. All
    // three calls precede the water fill, which therefore hides the centre lines that run through
    // lakes and wide rivers.
    waterways(L, "waterway-small", {"stream", "drain", "ditch"}, 12, interp(1.45, {{12, 0.6}, {15, 1.4}, {18, 3}}));
    waterways(L, "waterway-canal", {"canal"}, 10, interp(1.45, {{10, 0.8}, {14, 2.2}, {18, 8}}));
    waterways(L, "waterway-river", {"river"}, 7, interp(1.45, {{7, 0.7}, {11, 1.6}, {14, 3.4}, {18, 10}}));
    L.push_back(Layer("water", "fill").from("water").filter(notTunnel()).paint("fill-color", c("water")).build());
    L.push_back(Layer("water-edge", "line")
                    .from("water")
                    .minzoom(9)
                    .filter(notTunnel())
                    .round()
                    .paint("line-color", c("waterLine"))
                    .paint("line-width", linear({{9, 0.4}, {13, 1}}))
                    .build());
    // The aeroway source layer mixes shapes, so the geometry type decides: polygons are filled
    // here, and lines are stroked by the two layers below in the same colour.
    L.push_back(Layer("aeroway-area", "fill")
                    .from("aeroway")
                    .minzoom(11)
                    .filter(arr({"==", arr({"geometry-type"}), "Polygon"}))
                    .paint("fill-color", c("runway"))
                    .paint("fill-opacity", 0.7)
                    .build());
    L.push_back(Layer("aeroway-taxiway", "line")
                    .from("aeroway")
                    .minzoom(12)
                    .filter(all({arr({"==", arr({"geometry-type"}), "LineString"}), is("class", "taxiway")}))
                    .round()
                    .paint("line-color", c("runway"))
                    .paint("line-width", interp(1.5, {{12, 1}, {15, 4}, {18, 14}}))
                    .build());
    // Follows the taxiways so that the runway covers them where they cross. The width rises from
    // 1.5 pixels at zoom 10 to 60 at 18, much as the strip itself grows on the screen.
    L.push_back(Layer("aeroway-runway", "line")
                    .from("aeroway")
                    .minzoom(10)
                    .filter(all({arr({"==", arr({"geometry-type"}), "LineString"}), is("class", "runway")}))
                    .round()
                    .paint("line-color", c("runway"))
                    .paint("line-width", interp(1.5, {{10, 1.5}, {13, 6}, {16, 24}, {18, 60}}))
                    .build());
    // Tunnels come before all surface roads, which then cover them at crossings. The dashed casing
    // and an inner line in the land colour make the tunnel look hollow.
    L.push_back(Layer("tunnel-case", "line")
                    .from("transportation")
                    .minzoom(11)
                    .filter(all({isRoad(), brunnelIs("tunnel")}))
                    .butt()
                    .layout("line-sort-key", roadSortKey())
                    .paint("line-color", c("roadCase"))
                    .paint("line-width", roadWidth(1.6))
                    .paint("line-dasharray", arr({1.2, 1}))
                    .paint("line-opacity", 0.7)
                    .build());
    L.push_back(Layer("tunnel", "line")
                    .from("transportation")
                    .minzoom(11)
                    .filter(all({isRoad(), brunnelIs("tunnel")}))
                    .round()
                    .layout("line-sort-key", roadSortKey())
                    .paint("line-color", c("land"))
                    .paint("line-width", roadWidth(0))
                    .build());
    L.push_back(Layer("rail-tunnel", "line")
                    .from("transportation")
                    .minzoom(11)
                    .filter(all({is("class", "rail"), brunnelIs("tunnel")}))
                    .paint("line-color", c("rail"))
                    .paint("line-width", railWidth())
                    .paint("line-dasharray", arr({3, 2}))
                    .paint("line-opacity", 0.5)
                    .build());
    // Dash lengths count in line widths and not in pixels: at zoom 16 the line is 1.3 pixels wide,
    // so a dash of 2.4 is about 3.1 pixels and a gap of 1.8 about 2.3.
    L.push_back(Layer("path", "line")
                    .from("transportation")
                    .minzoom(13)
                    .filter(all({is("class", "path"), notTunnel()}))
                    .round()
                    .paint("line-color", c("path"))
                    .paint("line-width", linear({{13, 0.7}, {16, 1.3}, {19, 2.6}}))
                    .paint("line-dasharray", arr({2.4, 1.8}))
                    .build());
    L.push_back(Layer("track", "line")
                    .from("transportation")
                    .minzoom(12)
                    .filter(all({is("class", "track"), notTunnel()}))
                    .round()
                    .paint("line-color", c("track"))
                    .paint("line-width", linear({{12, 0.8}, {15, 1.4}, {19, 3.4}}))
                    .paint("line-dasharray", arr({4.2, 2.4}))
                    .build());
    // All surface casings lie in one layer beneath all fills, so roads that meet run together
    // instead of cutting each other with outlines. A minor road at zoom 15 gets 3.2 + 1.5 = 4.7
    // here against 3.2 for its fill, which leaves 0.75 pixels showing on each side.
    L.push_back(Layer("road-case", "line")
                    .from("transportation")
                    .minzoom(9.5)
                    .filter(all({isRoad(), notTunnelOrBridge()}))
                    .round()
                    .layout("line-sort-key", roadSortKey())
                    .paint("line-color", majorOr("roadMajorCase", "roadCase"))
                    .paint("line-width", roadWidth(1.5))
                    .paint("line-opacity", linear({{9.5, 0}, {11, 1}}))
                    .build());
    // Starts at zoom 5, well before its casing. Below 9 the widths hold at their first stop, so
    // service and minor roads, which are 0 there, stay hidden and only the larger classes appear.
    L.push_back(Layer("road", "line")
                    .from("transportation")
                    .minzoom(5)
                    .filter(all({isRoad(), notTunnelOrBridge()}))
                    .round()
                    .layout("line-sort-key", roadSortKey())
                    .paint("line-color", roadFill())
                    .paint("line-width", roadWidth(0))
                    .build());
    // The presence of a service property separates sidings from main lines. The rail layer asks
    // for its absence, so a track outside a tunnel lands in one of the two, and sidings wait until
    // zoom 13.
    L.push_back(Layer("rail-siding", "line")
                    .from("transportation")
                    .minzoom(13)
                    .filter(all({is("class", "rail"), arr({"has", "service"}), notTunnel()}))
                    .paint("line-color", c("rail"))
                    .paint("line-width", railWidth())
                    .paint("line-opacity", 0.75)
                    .build());
    L.push_back(Layer("rail", "line")
                    .from("transportation")
                    .minzoom(8)
                    .filter(all({is("class", "rail"), arr({"!", arr({"has", "service"})}), notTunnel()}))
                    .paint("line-color", c("rail"))
                    .paint("line-width", railWidth())
                    .build());
    // Draws the sleepers as dashes much shorter than the line is wide. At zoom 15 the line is 5.5
    // pixels wide, so each dash is 0.22 * 5.5, about 1.2 pixels long, with about 10.5 between
    // them, across a rail of 1.8.
    L.push_back(Layer("rail-sleepers", "line")
                    .from("transportation")
                    .minzoom(12)
                    .filter(all({is("class", "rail"), arr({"!", arr({"has", "service"})}), notTunnel()}))
                    .paint("line-color", c("rail"))
                    .paint("line-width", linear({{12, 3.4}, {15, 5.5}, {19, 10}}))
                    .paint("line-dasharray", arr({0.22, 1.9}))
                    .build());
    L.push_back(Layer("ferry", "line")
                    .from("transportation")
                    .minzoom(9)
                    .filter(is("class", "ferry"))
                    .round()
                    .paint("line-color", c("waterText"))
                    .paint("line-width", 1)
                    .paint("line-dasharray", arr({4, 3}))
                    .paint("line-opacity", 0.7)
                    .build());
    // Bridges follow every surface road and rail, so they pass over whatever they cross. The
    // casing is wider and darker than that of a surface road: at zoom 15 a minor road gets 3.2 + 2
    // = 5.2 instead of 4.7.
    L.push_back(Layer("bridge-case", "line")
                    .from("transportation")
                    .minzoom(10)
                    .filter(all({isRoad(), brunnelIs("bridge")}))
                    .butt()
                    .layout("line-sort-key", roadSortKey())
                    .paint("line-color", c("rail"))
                    .paint("line-width", roadWidth(2))
                    .build());
    // Begins at zoom 5 like the road layer, which leaves bridges out. A later start would open a
    // gap in the road at each bridge.
    L.push_back(Layer("bridge", "line")
                    .from("transportation")
                    .minzoom(5)
                    .filter(all({isRoad(), brunnelIs("bridge")}))
                    .round()
                    .layout("line-sort-key", roadSortKey())
                    .paint("line-color", roadFill())
                    .paint("line-width", roadWidth(0))
                    .build());
    // Levels 3 and 4 only; level 2 and below belong to border-country. Both layers leave out
    // maritime borders, and this one ends at zoom 12 while the country border carries on.
    L.push_back(Layer("border-region", "line")
                    .from("boundary")
                    .minzoom(4)
                    .maxzoom(12)
                    .filter(all({isNot("maritime", 1), arr({"match", get("admin_level"), arr({3, 4}), true, false})}))
                    .round()
                    .paint("line-color", c("border"))
                    .paint("line-width", linear({{4, 0.5}, {10, 1}}))
                    .paint("line-dasharray", arr({4, 3}))
                    .paint("line-opacity", 0.7)
                    .build());
    L.push_back(Layer("border-country", "line")
                    .from("boundary")
                    .filter(all({isNot("maritime", 1), arr({"<=", get("admin_level"), 2})}))
                    .round()
                    .paint("line-color", c("border"))
                    .paint("line-width", linear({{1, 0.6}, {6, 1.2}, {12, 2}}))
                    .paint("line-dasharray", arr({6, 2, 1.5, 2}))
                    .build());
    // Comes after the roads and borders, so footprints cover any line that runs beneath them, and
    // before all the labels, which must stay readable on top.
    L.push_back(Layer("building", "fill")
                    .from("building")
                    .minzoom(13)
                    .paint("fill-color", c("building"))
                    .paint("fill-opacity", linear({{13, 0.55}, {15, 0.9}}))
                    .paint("fill-outline-color", c("buildingEdge"))
                    .build());
    if (contours) {
        // Labels only the index lines, from zoom 11, with the height repeated along the line about
        // every 380 pixels. It is pushed here and not beside the contour lines, so the text is not
        // covered by roads or buildings.
        Layer l("contour-label", "symbol");
        l.source("contours", "contours")
            .minzoom(11)
            .filter(is("level", 1))
            .layout("symbol-placement", "line")
            .layout("symbol-spacing", 380)
            .layout("text-field", arr({"to-string", get("ele")}))
            .layout("text-font", font("Medium"))
            .layout("text-size", linear({{11, 9}, {15, 10.5}}));
        L.push_back(haloed(l, "contourText", "halo", 1.4).build());
    }
    {
        Layer l("waterway-name", "symbol");
        l.from("waterway")
            .minzoom(12)
            .filter(arr({"has", "name"}))
            .layout("symbol-placement", "line")
            .layout("symbol-spacing", 420)
            .layout("text-field", nameText())
            .layout("text-font", font("Medium", true))
            .layout("text-size", linear({{12, 10}, {16, 12}}));
        L.push_back(haloed(l, "waterText", "halo", 1.5).build());
    }
    {
        // Names with line geometry follow the shape of the water, and names with point geometry
        // stand level in the next layer. The geometry filters do not overlap, so a name feature is
        // not labelled twice.
        Layer l("water-name-line", "symbol");
        l.from("water_name")
            .filter(arr({"==", arr({"geometry-type"}), "LineString"}))
            .layout("symbol-placement", "line")
            .layout("symbol-spacing", 500)
            .layout("text-field", nameText())
            .layout("text-font", font("Medium", true))
            .layout("text-size", 12);
        L.push_back(haloed(l, "waterText", "halo", 1.5).build());
    }
    {
        Layer l("water-name", "symbol");
        l.from("water_name")
            .filter(arr({"==", arr({"geometry-type"}), "Point"}))
            .layout("text-field", nameText())
            .layout("text-font", font("Medium", true))
            .layout("text-size", linear({{3, 11}, {12, 11.5}, {16, 13}}));
        L.push_back(haloed(l, "waterText", "halo", 1.5).build());
    }
    {
        // Starts from the road classes and adds track and path, which kRoads lacks because they
        // have layers of their own. The white halo of this layer matches the ordinary road fill
        // under the text, not the land colour.
        Array cls = roadClasses().asArray().toVector();
        cls.push_back("track");
        cls.push_back("path");
        Layer l("road-name", "symbol");
        l.from("transportation_name")
            .minzoom(14.5)
            .filter(all({arr({"match", get("class"), arr(std::move(cls)), true, false}), arr({"has", "name"})}))
            .layout("symbol-placement", "line")
            .layout("symbol-spacing", 360)
            .layout("text-field", nameText())
            .layout("text-font", font("Medium"))
            .layout("text-size", linear({{14.5, 9.5}, {18, 12}}));
        L.push_back(haloed(l, "labelFaint", "#ffffff", 1.4).build());
    }
    {
        // References longer than 6 characters are left out: "A10" passes, while a joined "A10;E35"
        // has 7 and does not. Aligning the text to the viewport keeps the number level on a
        // slanting road.
        Layer l("road-number", "symbol");
        l.from("transportation_name")
            .minzoom(10)
            .filter(all({oneOf("class", {"motorway", "trunk", "primary", "secondary"}), arr({"has", "ref"}),
                         arr({"<=", arr({"length", arr({"to-string", get("ref")})}), 6})}))
            .layout("symbol-placement", "line")
            .layout("symbol-spacing", 520)
            .layout("text-rotation-alignment", "viewport")
            .layout("text-field", arr({"to-string", get("ref")}))
            .layout("text-font", font("SemiBold"))
            .layout("text-size", linear({{10, 9.5}, {15, 11}}));
        L.push_back(haloed(l, "labelMinor", "#ffffff", 2).build());
    }
    if (sprite) {
        // Called only when there is a sprite, since each layer names an image in it. A null filter
        // means that every feature of the source layer qualifies, as for airfields. text-optional
        // lets the icon stay when its name finds no room.
        const auto iconLayer = [&](const char* id, const char* sourceLayer, Value filter, double minZoom, const char* icon) {
            Layer l(id, "symbol");
            l.from(sourceLayer).minzoom(minZoom);
            if (!filter.isNull()) l.filter(std::move(filter));
            l.layout("icon-image", icon)
                .layout("text-field", nameText())
                .layout("text-font", font("Medium"))
                .layout("text-size", 10.5)
                .layout("text-anchor", "top")
                .layout("text-offset", arr({0, 0.8}))
                .layout("text-optional", true);
            L.push_back(haloed(l, "labelMinor", "halo", 1.5).build());
        };
        iconLayer("station", "poi", all({is("class", "railway"), is("subclass", "station")}), 12, "station");
        iconLayer("airfield", "aerodrome_label", Value(), 9, "airfield");
    }
    {
        Layer l("peak", "symbol");
        // Puts the height on a second line, smaller and in the contour text colour, and rounds it
        // to whole units: an ele of 2961.7 reads 2962. A peak without ele shows its name alone,
        // with no empty second line.
        const Value withHeight = arr({"case", arr({"has", "ele"}),
                                      arr({"format", nameText(), Value::object({}), "\n", Value::object({}),
                                           arr({"to-string", arr({"round", arr({"to-number", get("ele")})})}),
                                           Value::object({{"font-scale", 0.92}, {"text-color", c("contourText")}})}),
                                      nameText()});
        // From zoom 12 every peak qualifies. Below that the rank must be 2 or lower, and a missing
        // rank counts as 9, so such a peak waits for zoom 12.
        l.from("mountain_peak")
            .minzoom(9)
            .filter(arr({"any", arr({">=", zoom(), 12}), arr({"<=", arr({"coalesce", get("rank"), 9}), 2})}))
            .layout("text-field", withHeight)
            .layout("text-font", font("Medium", true))
            .layout("text-size", 10.5)
            .layout("text-max-width", 7.5);
        // The text moves below the point to make room for the icon. Without a sprite it stays
        // centred on the summit.
        if (sprite) {
            l.layout("icon-image", "peak")
                .layout("icon-size", linear({{9, 0.8}, {13, 1}}))
                .layout("text-anchor", "top")
                .layout("text-offset", arr({0, 0.7}));
        }
        L.push_back(haloed(l, "labelFaint", "halo", 1.5).build());
    }
    // Places run from the smallest to the largest because the renderer gives later symbol layers
    // the first claim on space, so a city name pushes out a village name and not the reverse.
    L.push_back(placeLayer("place-farm", is("class", "isolated_dwelling"), 14, std::nullopt, "Medium",
                           linear({{14, 10}, {18, 11.5}}), "labelMinor")
                    .build());
    L.push_back(placeLayer("place-small", oneOf("class", {"hamlet", "suburb", "quarter", "neighbourhood", "island", "islet"}), 12,
                           std::nullopt, "Medium", linear({{12, 10.5}, {16, 12.5}}), "labelMinor")
                    .build());
    L.push_back(
        placeLayer("place-village", is("class", "village"), 10, std::nullopt, "Medium", linear({{10, 10.5}, {13, 12}}), "label")
            .build());
    // Replaces the text size of the layer pushed just above, adding a stop of 14 at zoom 16. It
    // edits whatever is last in the list, so nothing may be pushed between the two statements.
    L.back() = L.back().with("layout", L.back().get("layout").with("text-size", linear({{10, 10.5}, {13, 12}, {16, 14}})));
    L.push_back(placeLayer("place-town", is("class", "town"), 7, std::nullopt, "SemiBold",
                           linear({{7, 10.5}, {11, 13}, {15, 16}}), "label")
                    .build());
    L.push_back(
        placeLayer("place-city", is("class", "city"), 4, 15, "SemiBold", linear({{4, 11}, {8, 14}, {12, 18}}), "label").build());
    {
        // A maximum zoom is exclusive, so region names are gone at exactly zoom 8, and country
        // names, by the same rule, at 7.
        Layer l = placeLayer("place-region", oneOf("class", {"state", "province"}), 4, 8, "Medium", linear({{4, 10}, {8, 12}}),
                             "labelFaint");
        l.layout("text-transform", "uppercase").layout("text-letter-spacing", 0.12);
        L.push_back(l.build());
    }
    {
        Layer l = placeLayer("place-country", is("class", "country"), 1, 7, "SemiBold", linear({{1, 10}, {4, 13}, {7, 16}}),
                             "labelMinor");
        l.layout("text-transform", "uppercase").layout("text-letter-spacing", 0.08);
        L.push_back(l.build());
    }

    // The 8 is the version of the style format, not of this map. The sprite member is added only
    // when one is given, since the renderer would otherwise try to load an empty address.
    Object style{{"version", 8}, {"name", "Corvane topographic"}, {"sources", Value(std::move(sources))}};
    if (sprite) style.push_back({"sprite", src.sprite});
    style.push_back({"layers", arr(std::move(L))});
    return Value(std::move(style));
}

// Built once on first use, so the references given out by variant() stay valid. The first entry
// doubles as the fallback for unknown keys and must stay in front.
const std::vector<Variant>& variants() {
    static const std::vector<Variant> list{
        {"world", "Topographic", "Topo", "Roads, contours and shaded terrain."},
        {"streets", "Streets", "Streets", "Roads and places without contours or hillshade."},
        {"greyscale", "Greyscale", "Grey", "Muted background for coloured drawings."},
        {"relief", "Relief", "Relief", "Stronger hillshade, contours and fewer labels."},
    };
    return list;
}

// An unknown or empty key gives the first entry, world, so callers need no check and
// applyVariant() then returns every layer unchanged.
const Variant& variant(std::string_view key) {
    for (const auto& v : variants()) {
        if (key == v.key) return v;
    }
    return variants().front();
}

namespace {

// The -1 is what isHex6() tests for. greyOf() uses the result without a check because it has
// already passed its text through isHex6().
int hexDigit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// Only a # with six digits counts. A short form such as "#fff" or a colour name fails the test and
// is then left as it is by greyed() and greyOf().
bool isHex6(std::string_view s) {
    if (s.size() != 7 || s[0] != '#') return false;
    return std::all_of(s.begin() + 1, s.end(), [](char ch) { return hexDigit(ch) >= 0; });
}

// Expects 0 to 255, which both callers ensure: 200 gives "#c8c8c8", seven characters that fill the
// buffer with their terminator.
std::string hexOf(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", v, v, v);
    return buf;
}

// Every six-digit colour anywhere inside a value, turned grey.
Value greyed(const Value& v) {
    // Works recursively because colours also sit deep inside interpolate and match expressions.
    // Other texts, such as ids and property names, do not look like a colour and come back
    // unchanged, as do numbers and booleans.
    if (v.isString()) {
        return isHex6(v.asString()) ? Value(greyOf(v.asString())) : v;
    }
    if (v.isArray()) {
        Array out;
        bool changed = false;
        for (const Value& e : v.asArray()) {
            out.push_back(greyed(e));
            // Remembers whether any element came back different. If none did, the original array
            // is returned and the rebuilt one is dropped.
            changed = changed || !out.back().sameAs(e);
        }
        return changed ? Value(std::move(out)) : v;
    }
    if (v.isObject()) {
        Value out = v;
        // Walks v while out is being replaced, so the loop does not run over the value it is
        // changing.
        for (const auto& m : v.asObject()) out = out.with(m.key, greyed(m.value));
        return out;
    }
    return v;
}

// Handles ASCII only and ignores the locale, so the bytes of a UTF-8 character pass through whole.
std::string lower(std::string s) {
    for (char& ch : s) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    return s;
}

// Creates the paint group when the layer has none, since Layer::build() omits an empty one. The
// change is made on a copy and the given layer stays as it was.
Value withPaint(const Value& layer, const char* key, Value v) {
    return layer.with("paint", layer.get("paint").isObject() ? layer.get("paint").with(key, std::move(v))
                                                             : Value::object({{key, std::move(v)}}));
}

}  // namespace

// Weighs the channels into one brightness and squeezes it into the light end of the scale: black
// becomes 20, or "#141414", and white 254.6, which rounds to 255. Text that is not a six-digit
// colour is returned as given.
std::string greyOf(std::string_view hex) {
    if (!isHex6(hex)) return std::string(hex);
    std::string lowered = lower(std::string(hex));
    // Water has a fixed grey because the formula would give it 229, close to the 248 of the land,
    // and lakes would barely show.
    if (lowered == colour("water")) return hexOf(200);
    // Skips the # and reads two digits per channel: index 1, green, takes characters 3 and 4.
    const auto channel = [&](int i) { return hexDigit(hex[1 + 2 * i]) * 16 + hexDigit(hex[2 + 2 * i]); };
    const double lum = 0.21 * channel(0) + 0.72 * channel(1) + 0.07 * channel(2);
    const double g = 20 + 0.92 * lum;
    // Rounds halves up, as the reference formula does.
    const int v = static_cast<int>(std::floor(g) + ((g - std::floor(g)) >= 0.5 ? 1 : 0));
    return hexOf(std::clamp(v, 0, 255));
}

// Works from a finished topographic style, so that style's layer ids must be intact. Layers keep
// their order in a new list, the sources are carried over, and topo itself is not changed.
json::Value applyVariant(const json::Value& topo, std::string_view key) {
    const Variant& var = variant(key);
    Value style = topo.with("name", std::string("Corvane ") + lower(var.label));
    const std::string k = var.key;
    if (k == "world") return style;
    Array layers;
    for (const Value& layer : topo.get("layers").asArray()) {
        const std::string id(layer.get("id").stringOr(""));
        if (k == "streets") {
            // Exact ids here, unlike the prefixes of the relief case. A new terrain layer in
            // topoStyle() has to be added to this test to be absent from the street map.
            if (id == "relief" || id == "contours" || id == "contours-index" || id == "contour-label" || id == "peak") {
                continue;
            }
            layers.push_back(layer);
        } else if (k == "greyscale") {
            layers.push_back(greyed(layer));
        } else {  // relief
            // Matched as prefixes, so the dashes matter: "road-" removes road-case, road-name and
            // road-number but keeps road, and "bridge-" likewise keeps bridge. "rail" without a
            // dash removes the main line, sidings, sleepers and rail tunnels together.
            static const char* const kDropped[] = {"building",
                                                   "aeroway",
                                                   "airfield",
                                                   "rail",
                                                   "road-",
                                                   "tunnel",
                                                   "bridge-",
                                                   "station",
                                                   "place-farm",
                                                   "place-small",
                                                   "landuse-industrial",
                                                   "landuse-built-up",
                                                   "landuse-green"};
            // A reverse search limited to position 0 can succeed only at the start of the text,
            // which makes it a prefix test.
            if (std::any_of(std::begin(kDropped), std::end(kDropped), [&](const char* p) { return id.rfind(p, 0) == 0; })) {
                continue;
            }
            Value l = layer;
            if (id == "relief") {
                // Replaces the zoom-dependent strength, 0.42 at most, with a constant 0.72, so the
                // shading stays strong at close zooms too.
                l = withPaint(l, "hillshade-exaggeration", 0.72);
                l = withPaint(l, "hillshade-shadow-color", "#474e4c");
            } else if (id == "land") {
                l = withPaint(l, "background-color", "#f7f3e3");
            } else if (id == "road" || id == "bridge") {
                // The casings are dropped in this variant, so the fill alone carries the road. One
                // colour replaces the expression from roadFill(), and the low opacity lets the
                // shading show through.
                l = withPaint(l, "line-opacity", 0.45);
                l = withPaint(l, "line-color", "#a39787");
            } else if (id == "contours-index") {
                l = withPaint(l, "line-color", "#a48560");
            }
            layers.push_back(l);
        }
    }
    return style.with("layers", Value(std::move(layers)));
}

namespace {

// Only the pack id is inserted here; the braced z, x and y stay in the text for the renderer to
// fill in for each tile. The zoom range keeps it from asking for levels outside the pack, and
// above maxZoom it enlarges the last level.
Value packSource(const std::string& packId, const char* type, int minZoom, int maxZoom) {
    return Value::object(
        {{"type", type}, {"tiles", arr({"darv://pack/" + packId + "/{z}/{x}/{y}"})}, {"minzoom", minZoom}, {"maxzoom", maxZoom}});
}

}  // namespace

json::Value rasterPackStyle(const std::string& packId, int minZoom, int maxZoom, int tileSize) {
    // A tile size of zero or less falls back to 256. The size sets the scale at which the pictures
    // are drawn, so it has to match the pack.
    Value source = packSource(packId, "raster", minZoom, maxZoom).with("tileSize", tileSize > 0 ? tileSize : 256);
    // The background shows wherever the pack has no tile. A fade of 0 makes each picture appear at
    // once instead of blending in.
    Array layers{Layer("land", "background").paint("background-color", c("land")).build(),
                 Layer("picture", "raster").source("pack").paint("raster-fade-duration", 0).build()};
    return Value::object({{"version", 8},
                          {"name", "Imported map"},
                          {"sources", Value::object({{"pack", source}})},
                          {"layers", arr(std::move(layers))}});
}

// With nothing known about the contents, every source layer gets a fill, a line and a circle
// layer, and the geometry type sorts the features: "water" yields water-fill, water-line and
// water-point. An empty id list leaves just the background.
json::Value unknownPackStyle(const std::string& packId, int minZoom, int maxZoom, const std::vector<std::string>& layerIds) {
    Array layers{Layer("land", "background").paint("background-color", c("land")).build()};
    for (const std::string& id : layerIds) {
        const std::string fill = id + "-fill", line = id + "-line", point = id + "-point";
        layers.push_back(Layer(fill.c_str(), "fill")
                             .source("pack", id.c_str())
                             .filter(arr({"==", arr({"geometry-type"}), "Polygon"}))
                             .paint("fill-color", c("roadCase"))
                             .paint("fill-opacity", 0.12)
                             .build());
        // Excludes points only, so polygons pass as well and get an outline on top of their faint
        // fill.
        layers.push_back(Layer(line.c_str(), "line")
                             .source("pack", id.c_str())
                             .filter(arr({"!=", arr({"geometry-type"}), "Point"}))
                             .paint("line-color", c("track"))
                             .paint("line-width", 0.8)
                             .build());
        layers.push_back(Layer(point.c_str(), "circle")
                             .source("pack", id.c_str())
                             .minzoom(10)
                             .filter(arr({"==", arr({"geometry-type"}), "Point"}))
                             .paint("circle-radius", 1.8)
                             .paint("circle-color", c("labelFaint"))
                             .build());
    }
    return Value::object({{"version", 8},
                          {"name", "Imported map"},
                          {"sources", Value::object({{"pack", packSource(packId, "vector", minZoom, maxZoom)}})},
                          {"layers", arr(std::move(layers))}});
}

// Adapts ready-made layers to a pack: each is pointed at the single source declared below, loses
// its icon and gets a font stack in Geist. Filters, paint and order are kept.
json::Value protomapsPackStyle(const json::Value& layers, const std::string& packId, int minZoom, int maxZoom) {
    Array out;
    for (const Value& layer : layers.asArray()) {
        Value l = layer.with("source", "pack");
        const Value& layout = l.get("layout");
        if (layout.isObject()) {
            // The pack brings no sprite: icons would draw nothing and hold label space.
            Value changed = layout.without("icon-image");
            // A single entry with "Italic" in its name makes the label italic, and all weights
            // become Medium. Entries that are not text count as empty and do not affect the
            // choice.
            if (layout.has("text-font")) {
                bool italic = false;
                for (const Value& f : layout.get("text-font").asArray()) {
                    italic = italic || f.stringOr("").find("Italic") != std::string_view::npos;
                }
                changed = changed.with("text-font", arr({italic ? "Geist Medium Italic" : "Geist Medium", "Geist"}));
            }
            // Replaces l only after the last read of layout, which may refer into it.
            l = l.with("layout", changed);
        }
        out.push_back(l);
    }
    return Value::object({{"version", 8},
                          {"name", "Protomaps"},
                          {"sources", Value::object({{"pack", packSource(packId, "vector", minZoom, maxZoom)}})},
                          {"layers", arr(std::move(out))}});
}

// In each step the last number is five times the middle one. The steps must stay in ascending zoom
// order, because contourInterval() keeps the last one that fits.
const std::vector<ContourInterval>& contourIntervals() {
    static const std::vector<ContourInterval> list{{8, 200, 1000}, {10, 100, 500}, {11, 50, 250}, {12, 20, 100}, {14, 10, 50}};
    return list;
}

// Walks all steps and lets later ones overwrite: 11.5 passes 8, 10 and 11 and returns the step 11,
// 50, 250. Below zoom 8 none fits and the result is empty.
std::optional<ContourInterval> contourInterval(double z) {
    std::optional<ContourInterval> found;
    for (const auto& step : contourIntervals()) {
        if (z >= step.fromZoom) found = step;
    }
    return found;
}

// Positions and sizes are for pixel ratio 1, and spriteIndex() multiplies them for sharper
// screens. They must agree with the picture in which the icons are drawn.
const std::vector<SpriteIcon>& spriteIcons() {
    // Left to right with 2-pixel gaps and a 2-pixel top margin.
    static const std::vector<SpriteIcon> icons{
        {"peak", 0, 2, 12, 12},
        {"station", 14, 2, 10, 10},
        {"airfield", 26, 2, 14, 14},
    };
    return icons;
}
// The right edge of the last icon, 26 + 14 = 40; the height below is the top margin plus the
// tallest icon, 2 + 14 = 16. Both have to follow when an icon is added.
int spriteWidth() { return 40; }
int spriteHeight() { return 16; }

json::Value spriteIndex(int pixelRatio) {
    // Only ratios 1 and 2 exist: 3 becomes 2, and 0 or a negative value becomes 1. The index
    // counts real image pixels, so at ratio 2 the station is at 28, 4 and measures 20 by 20, and
    // the pixelRatio entry brings it back to 10 by 10 on the map.
    const int r = pixelRatio >= 2 ? 2 : 1;
    Object out;
    for (const auto& icon : spriteIcons()) {
        out.push_back({icon.name, Value::object({{"x", icon.x * r},
                                                 {"y", icon.y * r},
                                                 {"width", icon.width * r},
                                                 {"height", icon.height * r},
                                                 {"pixelRatio", r}})});
    }
    return Value(std::move(out));
}

const std::vector<TiltPreset>& tiltPresets() {
    static const std::vector<TiltPreset> list{{"Gentle", 30}, {"Balanced", 48}, {"Steep", 60}};
    return list;
}

// A stored pitch counts only when it equals a preset: 60 stays 60, while 45 or no value gives 48.
// That default repeats the Balanced entry and has to be changed along with it.
double tiltPitch(std::optional<double> stored) {
    if (stored) {
        for (const auto& p : tiltPresets()) {
            if (*stored == p.pitch) return p.pitch;
        }
    }
    return 48;
}

std::string attribution(bool defaultVectorService, std::string_view elevationAttribution) {
    // Both wordings contain "OpenStreetMap", the text creditLinks() looks for, so either one leads
    // to the licence link.
    std::string out = defaultVectorService ? "OpenFreeMap © OpenMapTiles Data from OpenStreetMap"
                                           : "© OpenMapTiles © OpenStreetMap contributors";
    if (!elevationAttribution.empty()) out += " · " + std::string(elevationAttribution);
    return out;
}

// Looks for each provider's name as a case-sensitive part of the text. Links come out in table
// order whatever the order in the text, each at most once, and an empty text gives none.
std::vector<CreditLink> creditLinks(std::string_view credits) {
    static const struct {
        const char* provider;
        CreditLink link;
    } known[] = {
        {"OpenStreetMap", {"OpenStreetMap licence", "https://www.openstreetmap.org/copyright"}},
        {"Mapterhorn", {"Mapterhorn sources and licences", "https://mapterhorn.com/attribution"}},
    };
    std::vector<CreditLink> out;
    for (const auto& k : known) {
        if (credits.find(k.provider) != std::string_view::npos) out.push_back(k.link);
    }
    return out;
}

// Terrain switched off, framing, or a lack of elevation data is each enough to lay the map flat at
// 0; otherwise the preset is returned as given.
double wantedPitch(bool terrainOn, bool framing, bool hasDem, double preset) {
    return terrainOn && !framing && hasDem ? preset : 0;
}

// The first match wins, so a pack is named even while online, and offlineOnly is checked before
// the connection. An online map with an empty provider reads "custom tiles".
std::string statusText(const StatusInput& in) {
    if (in.packStyleName) return "Offline map: " + *in.packStyleName;
    if (in.packUnderCentre) return "Offline pack: " + *in.packUnderCentre;
    if (in.offlineOnly) return "Offline only · no pack here";
    if (in.online) return "Online map · " + (in.provider.empty() ? std::string("custom tiles") : in.provider);
    return "No connection · no pack here";
}

// Bounds are west, south, east, north, both in and out. The work is done in pixels of the zoom 0
// world, so margin and proportions hold on the screen and not in degrees. The box first gets its
// margin, then a minimum size, then a ratio between 0.8 and 2, and is cut to the world last.
geo::Bounds frameBounds(const geo::Bounds& b) {
    geo::Point lo = geo::toWorldPixel({b[0], b[3]}, 0);  // top-left
    geo::Point hi = geo::toWorldPixel({b[2], b[1]}, 0);  // bottom-right
    double w = hi[0] - lo[0], h = hi[1] - lo[1];
    // A fifth of the longer side goes on all four sides: a box of 10 by 4 becomes 14 by 8.
    const double margin = 0.2 * std::max(w, h);
    lo = {lo[0] - margin, lo[1] - margin};
    hi = {hi[0] + margin, hi[1] + margin};
    // The pixel length of 1500 m at the middle latitude, at zoom 0 (512-pixel world).
    const double midLat = (b[1] + b[3]) / 2;
    const double metresPerPixel = 2 * M_PI * geo::kEarthRadius * std::cos(midLat * M_PI / 180) / 512;
    // At the equator a pixel is about 78 km, so 1500 m is about 0.019 pixels, and twice that at 60
    // degrees. The floor of 1e-9 keeps the division finite at a pole, where the cosine reaches
    // zero.
    const double minSide = 1500 / std::max(metresPerPixel, 1e-9);
    // Widens evenly about the middle and does not shrink: 10 to 14 with a wanted length of 10
    // becomes 7 to 17.
    const auto grow = [](double& a, double& z, double want) {
        const double have = z - a;
        if (have < want) {
            a -= (want - have) / 2;
            z += (want - have) / 2;
        }
    };
    grow(lo[0], hi[0], minSide);
    grow(lo[1], hi[1], minSide);
    // Measured again because the minimum size may have changed both sides; it also keeps h above
    // zero for the division, even when the input is a single point.
    w = hi[0] - lo[0];
    h = hi[1] - lo[1];
    // Only the shorter side grows: 30 by 10 becomes 30 by 15, and 6 by 10 becomes 8 by 10, so
    // nothing already inside the frame is lost.
    if (w / h > 2) grow(lo[1], hi[1], w / 2);
    else if (w / h < 0.8) grow(lo[0], hi[0], 0.8 * h);
    // Rows outside the 512-pixel world are cut off here and longitudes at 180 degrees on return,
    // so a frame that reaches past that meridian ends there and does not wrap round.
    lo[1] = std::clamp(lo[1], 0.0, 512.0);
    hi[1] = std::clamp(hi[1], 0.0, 512.0);
    const geo::Position nw = geo::fromWorldPixel(lo, 0), se = geo::fromWorldPixel(hi, 0);
    // Pixel rows count downward, so the upper corner supplies north and the lower one south.
    return {std::clamp(nw[0], -180.0, 180.0), se[1], std::clamp(se[0], -180.0, 180.0), nw[1]};
}

}  // namespace corvane::map::world
