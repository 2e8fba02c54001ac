/*
 * Turns a version 8 style document into sources and layers, and later works out property values
 * for a given zoom and feature. Parsing is lenient: a root that is no object or has the wrong
 * version fails, while unknown sources, layers and properties are left out with a warning.
 * Property values are stored as written and evaluated on each request, through one path that
 * handles old stop functions, expressions and plain values. The typed readers at the end share
 * that path and answer with the caller's fallback, or an empty list, when a value is absent or of
 * the wrong kind.
 */
#include "map/engine/style.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <set>
#include <unordered_set>

namespace corvane::map::engine {

namespace {

using json::Value;

// Properties the engine draws. Anything else is reported once and ignored.
const std::unordered_set<std::string_view>& drawnProperties() {
    // Built once on first use; the views point at string literals, which live as long as the
    // program. Paint and layout names share the set, and a name is accepted whatever the layer
    // type. "visibility" has to be listed because parseStyle looks for it among the properties
    // kept.
    static const std::unordered_set<std::string_view> names = {"visibility",
                                                               "background-color",
                                                               "background-opacity",
                                                               "fill-color",
                                                               "fill-opacity",
                                                               "fill-outline-color",
                                                               "fill-antialias",
                                                               "fill-sort-key",
                                                               "line-color",
                                                               "line-width",
                                                               "line-opacity",
                                                               "line-dasharray",
                                                               "line-cap",
                                                               "line-join",
                                                               "line-miter-limit",
                                                               "line-round-limit",
                                                               "line-sort-key",
                                                               "line-blur",
                                                               "circle-radius",
                                                               "circle-color",
                                                               "circle-opacity",
                                                               "circle-stroke-width",
                                                               "circle-stroke-color",
                                                               "circle-stroke-opacity",
                                                               "circle-blur",
                                                               "circle-sort-key",
                                                               "symbol-placement",
                                                               "symbol-spacing",
                                                               "symbol-sort-key",
                                                               "symbol-z-order",
                                                               "symbol-avoid-edges",
                                                               "text-field",
                                                               "text-font",
                                                               "text-size",
                                                               "text-max-width",
                                                               "text-letter-spacing",
                                                               "text-line-height",
                                                               "text-justify",
                                                               "text-anchor",
                                                               "text-offset",
                                                               "text-rotate",
                                                               "text-rotation-alignment",
                                                               "text-pitch-alignment",
                                                               "text-transform",
                                                               "text-allow-overlap",
                                                               "text-ignore-placement",
                                                               "text-optional",
                                                               "text-padding",
                                                               "text-keep-upright",
                                                               "text-max-angle",
                                                               "text-color",
                                                               "text-halo-color",
                                                               "text-halo-width",
                                                               "text-halo-blur",
                                                               "text-opacity",
                                                               "icon-image",
                                                               "icon-size",
                                                               "icon-allow-overlap",
                                                               "icon-ignore-placement",
                                                               "icon-optional",
                                                               "icon-anchor",
                                                               "icon-offset",
                                                               "icon-padding",
                                                               "icon-opacity",
                                                               "icon-rotation-alignment",
                                                               "icon-pitch-alignment",
                                                               "icon-keep-upright",
                                                               "text-variable-anchor",
                                                               "text-radial-offset",
                                                               "raster-opacity",
                                                               "raster-fade-duration",
                                                               "raster-resampling",
                                                               "hillshade-exaggeration",
                                                               "hillshade-shadow-color",
                                                               "hillshade-highlight-color",
                                                               "hillshade-accent-color",
                                                               "hillshade-illumination-direction",
                                                               "hillshade-illumination-anchor",
                                                               "hillshade-method",
                                                               "text-writing-mode"};
    return names;
}

// The set of seen names belongs to the process, not to one style: parsing the same style again
// adds no second warning. The layer type in the text is that of the first layer that used the
// name. The lock guards the set, since styles may be parsed on several threads.
void noteIgnored(std::vector<std::string>& warnings, const std::string& layerType, const std::string& name) {
    // Once per run for each property name, so a style with many such layers logs one line.
    static std::mutex m;
    static std::set<std::string> seen;
    std::lock_guard lock(m);
    if (seen.insert(name).second)
        warnings.push_back("The map engine does not draw " + name + " (" + layerType + " layers); it is ignored.");
}

// The match is exact, including case. Unknown makes parseStyle leave the layer out.
LayerType layerType(std::string_view t) {
    if (t == "background") return LayerType::Background;
    if (t == "fill") return LayerType::Fill;
    if (t == "line") return LayerType::Line;
    if (t == "circle") return LayerType::Circle;
    if (t == "symbol") return LayerType::Symbol;
    if (t == "raster") return LayerType::Raster;
    if (t == "hillshade") return LayerType::Hillshade;
    return LayerType::Unknown;
}

// Unknown makes parseStyle drop the source, and with it the layers that name it, because their
// source lookup then fails.
SourceType sourceType(std::string_view t) {
    if (t == "vector") return SourceType::Vector;
    if (t == "raster") return SourceType::Raster;
    if (t == "raster-dem") return SourceType::RasterDem;
    if (t == "geojson") return SourceType::GeoJson;
    if (t == "image") return SourceType::Image;
    return SourceType::Unknown;
}

// Infinities and NaN count as missing too. parseStyle relies on this: it clamps the results and
// casts them to int, and casting a NaN would be undefined.
double numberOr(const Value& v, double fallback) {
    auto n = v.number();
    return n && std::isfinite(*n) ? *n : fallback;
}

// Whether a value reads the feature is worked out once here and stored beside it, so users of the
// property need not search the expression again. The value itself is not checked; a wrong kind
// shows up when a typed reader evaluates it and takes its fallback. A missing or malformed block
// leaves `out` as it was.
void readProperties(const Value& obj, std::map<std::string, Property, std::less<>>& out, const std::string& layerTypeName,
                    std::vector<std::string>& warnings) {
    if (!obj.isObject()) return;
    for (const auto& m : obj.asObject()) {
        if (!drawnProperties().count(m.key)) {
            noteIgnored(warnings, layerTypeName, m.key);
            continue;
        }
        out[m.key] = Property{m.value, readsFeature(m.value)};
    }
}

// Evaluates a function written as an object with "stops". The input is a feature property if
// "property" is given, otherwise the zoom. Identity and categorical functions are answered
// directly; the others are rewritten as a step or interpolate expression and handed to evaluate(),
// so both notations share one set of rules. Without a type the function is exponential.
Value legacyFunction(const Value& fn, const EvalContext& ctx) {
    const Value& stops = fn.get("stops");
    std::string_view type = fn.get("type").stringOr(fn.has("property") ? "exponential" : "exponential");
    Value input;
    if (fn.has("property")) {
        // A property function cannot be answered without a feature, for example when a value is
        // wanted for a whole layer, so the function's own default is used.
        if (!ctx.feature) return fn.get("default");
        const Value* p = ctx.feature->property(fn.get("property").stringOr(""));
        input = p ? *p : Value();
        if (type == "identity") return p ? *p : fn.get("default");
    } else {
        input = Value(ctx.zoom);
    }
    if (!stops.isArray() || stops.empty()) return fn.get("default");
    if (type == "categorical") {
        // Categories must be equal to the input; there is no nearest match, and the first equal
        // stop wins.
        for (const auto& s : stops.asArray())
            if (s.size() == 2 && s[0] == input) return s[1];
        return fn.get("default");
    }
    // Steps and interpolation need a position on a number line, so a text or a missing property
    // ends in the default.
    if (!input.isNumber()) return fn.get("default");
    double x = input.asNumber();
    // Interval and exponential stops share the same search.
    json::Array expr;
    if (type == "interval") {
        // A step expression begins with the output that applies below its first threshold.
        // Repeating the first stop's output there makes low inputs take it as well: stops [5, a]
        // and [10, b] become step, x, a, 5, a, 10, b, which gives a for 3 and 7, and b from 10 on.
        expr = {Value("step"), Value(x), stops[0].size() == 2 ? stops[0][1] : Value()};
        for (const auto& s : stops.asArray())
            if (s.size() == 2) {
                expr.push_back(s[0]);
                expr.push_back(s[1]);
            }
    } else {
        double base = numberOr(fn.get("base"), 1);
        // Base 1 makes the interpolation linear: with stops [10, 1] and [12, 5], zoom 11 gives 3.
        // A larger base holds the value low for longer and lets it rise faster near the upper
        // stop.
        expr = {Value("interpolate"), Value(json::Array{Value("exponential"), Value(base)}), Value(x)};
        for (const auto& s : stops.asArray())
            if (s.size() == 2) {
                expr.push_back(s[0]);
                // The literal wrapper keeps an output that is an array, such as an offset, from
                // being evaluated as an expression.
                expr.push_back(Value(json::Array{Value("literal"), s[1]}));
            }
        // Three items precede the stops and each valid pair adds two, so fewer than five means
        // that none of the stops was a pair and there is nothing to interpolate.
        if (expr.size() < 5) return stops[0].size() == 2 ? stops[0][1] : Value();
    }
    return evaluate(Value(std::move(expr)), ctx);
}

}  // namespace

// Paint is searched before layout, so callers need not know which block a property belongs to. The
// pointer refers into the layer's own maps and is valid while they stay unchanged.
const Property* LayerSpec::find(std::string_view name) const {
    auto it = paint.find(name);
    if (it != paint.end()) return &it->second;
    auto jt = layout.find(name);
    if (jt != layout.end()) return &jt->second;
    return nullptr;
}

// The first source with the id wins. The pointer goes into the `sources` vector, so adding a
// source may invalidate it; parseStyle calls this only after its source loop is done.
const SourceSpec* Style::source(std::string_view id) const {
    for (const auto& s : sources)
        if (s.id == id) return &s;
    return nullptr;
}

// Same search as source(), but the position stays meaningful when the vector moves its elements.
// -1 means not found.
int Style::sourceIndex(std::string_view id) const {
    for (std::size_t i = 0; i < sources.size(); ++i)
        if (sources[i].id == id) return static_cast<int>(i);
    return -1;
}

// Returns nullptr with `error` set in just two cases, a root that is no object and a version other
// than 8. Other problems cost the single source, layer or property concerned and are noted in
// `warnings` or covered by a default.
std::shared_ptr<Style> parseStyle(const Value& root, std::vector<std::string>& warnings, std::string* error) {
    if (!root.isObject()) {
        if (error) *error = "The map style is not a JSON object.";
        return nullptr;
    }
    // A missing version fails here as well, because an empty optional differs from 8.0.
    if (root.get("version").number() != 8.0) {
        if (error) *error = "The map style is not version 8.";
        return nullptr;
    }
    auto style = std::make_shared<Style>();
    style->root = root;
    style->name = std::string(root.get("name").stringOr(""));
    style->sprite = std::string(root.get("sprite").stringOr(""));
    const Value& c = root.get("center");
    // The centre is set only when both coordinates are numbers; otherwise it keeps its initial
    // state, as zoom and pitch do below.
    if (c.isArray() && c.size() >= 2 && c[0].isNumber() && c[1].isNumber())
        style->centre = std::array<double, 2>{c[0].asNumber(), c[1].asNumber()};
    if (auto z = root.get("zoom").number()) style->zoom = *z;
    if (auto p = root.get("pitch").number()) style->pitch = *p;
    const Value& terrain = root.get("terrain");
    // Terrain without a source name is ignored. The sources have not been read at this point, so
    // the name is stored without a lookup.
    if (terrain.isObject() && terrain.get("source").isString()) {
        style->terrainSource = std::string(terrain.get("source").asString());
        style->terrainExaggeration = numberOr(terrain.get("exaggeration"), 1);
    }

    // Sources come before layers, since each layer's source name is looked up in the finished
    // list.
    const Value& sources = root.get("sources");
    if (sources.isObject()) {
        for (const auto& m : sources.asObject()) {
            const Value& s = m.value;
            SourceSpec spec;
            spec.id = m.key;
            spec.type = sourceType(s.get("type").stringOr(""));
            if (spec.type == SourceType::Unknown) {
                warnings.push_back("The map source " + m.key + " has a type the engine cannot draw.");
                continue;
            }
            for (const auto& t : s.get("tiles").asArray())
                if (t.isString()) spec.tiles.emplace_back(t.asString());
            spec.url = std::string(s.get("url").stringOr(""));
            // Clamped first and then cut to a whole number, so 3.7 becomes 3 and a negative value
            // 0. The clamp also keeps the cast within the range of int.
            spec.minZoom = static_cast<int>(std::clamp(numberOr(s.get("minzoom"), 0), 0.0, 30.0));
            double defaultMax = spec.type == SourceType::GeoJson ? 18 : 22;
            spec.maxZoom = static_cast<int>(std::clamp(numberOr(s.get("maxzoom"), defaultMax), 0.0, 30.0));
            spec.tileSize = static_cast<int>(std::clamp(numberOr(s.get("tileSize"), 512), 64.0, 4096.0));
            // These two types use 512 whatever the style says; tileSize has an effect for the
            // other types only.
            if (spec.type == SourceType::Vector || spec.type == SourceType::GeoJson) spec.tileSize = 512;
            spec.sparse = s.get("sparse").asBool();
            spec.encoding = std::string(s.get("encoding").stringOr("mapbox"));
            const Value& b = s.get("bounds");
            // Each bound falls back on its own: one bad number keeps its preset value while the
            // other three are still taken.
            if (b.isArray() && b.size() == 4)
                for (int i = 0; i < 4; ++i) spec.bounds[i] = numberOr(b[i], spec.bounds[i]);
            spec.data = s.get("data");
            spec.buffer = static_cast<int>(std::clamp(numberOr(s.get("buffer"), 128), 0.0, 512.0));
            const Value& coords = s.get("coordinates");
            // The corners are taken only as a full set of four; a bad number within the set
            // becomes 0.
            if (coords.isArray() && coords.size() == 4)
                for (int i = 0; i < 4; ++i) {
                    spec.coordinates[i][0] = numberOr(coords[i][0], 0);
                    spec.coordinates[i][1] = numberOr(coords[i][1], 0);
                }
            // Keeps the range from being empty. It matters even without a "maxzoom": a GeoJSON
            // source with minzoom 20 meets the default of 18 and ends as 18 to 18.
            if (spec.minZoom > spec.maxZoom) spec.minZoom = spec.maxZoom;
            style->sources.push_back(std::move(spec));
        }
    }

    // Layers keep the order of the document.
    for (const auto& l : root.get("layers").asArray()) {
        if (!l.isObject()) continue;
        LayerSpec layer;
        layer.id = std::string(l.get("id").stringOr(""));
        layer.typeName = std::string(l.get("type").stringOr(""));
        layer.type = layerType(layer.typeName);
        if (layer.type == LayerType::Unknown) {
            // Passes through the same once-per-process filter as property names, so ten layers of
            // one unknown type give one warning.
            noteIgnored(warnings, layer.typeName, "layers of type " + layer.typeName);
            continue;
        }
        layer.source = std::string(l.get("source").stringOr(""));
        layer.sourceLayer = std::string(l.get("source-layer").stringOr(""));
        // Unlike those of a source, a layer's zoom limits stay fractional and are not clamped.
        layer.minZoom = numberOr(l.get("minzoom"), 0);
        layer.maxZoom = numberOr(l.get("maxzoom"), 24.000001);
        layer.filter = l.get("filter");
        readProperties(l.get("paint"), layer.paint, layer.typeName, warnings);
        readProperties(l.get("layout"), layer.layout, layer.typeName, warnings);
        auto vis = layer.layout.find("visibility");
        // The stored value is compared without evaluating it, so just the plain word "none" hides
        // a layer. A hidden layer still goes into the list, with `visible` false.
        if (vis != layer.layout.end() && vis->second.value.stringOr("visible") == "none") layer.visible = false;
        // A background has no source to name. For other types a source dropped above counts as
        // missing, so one unsupported source can cause several of these warnings.
        if (layer.type != LayerType::Background && !style->source(layer.source)) {
            warnings.push_back("The map layer " + layer.id + " names a source that does not exist.");
            continue;
        }
        style->layers.push_back(std::move(layer));
    }
    return style;
}

// The stop form is tested first because it is an object with its own rules. What is neither that
// nor an expression is a constant and is returned as written, whatever its type; checking the type
// is left to the readers below.
Value evaluateProperty(const Value& v, const EvalContext& ctx) {
    if (v.isObject() && v.has("stops")) return legacyFunction(v, ctx);
    if (isExpression(v)) return evaluate(v, ctx);
    return v;
}

namespace {
// A nullptr lets the readers return their fallback without evaluating anything. The pointer is
// into the layer, so the layer must outlive its use.
const Value* rawProp(const LayerSpec& l, std::string_view name) {
    const Property* p = l.find(name);
    return p ? &p->value : nullptr;
}
}  // namespace

// The fallback covers three cases: no such property, a result that is no number, and a result that
// is not finite. Callers therefore get a finite number as long as their fallback is one.
double numberProp(const LayerSpec& l, std::string_view name, const EvalContext& ctx, double fallback) {
    const Value* v = rawProp(l, name);
    if (!v) return fallback;
    return numberOr(evaluateProperty(*v, ctx), fallback);
}

Rgba colourProp(const LayerSpec& l, std::string_view name, const EvalContext& ctx, Rgba fallback) {
    const Value* v = rawProp(l, name);
    if (!v) return fallback;
    Value r = evaluateProperty(*v, ctx);
    // Colours are expected as text; another kind of result, or text that parseColour does not
    // understand, gives the fallback.
    if (r.isString())
        if (auto c = parseColour(r.asString())) return *c;
    return fallback;
}

std::string textProp(const LayerSpec& l, std::string_view name, const EvalContext& ctx, std::string fallback) {
    const Value* v = rawProp(l, name);
    if (!v) return fallback;
    Value r = evaluateProperty(*v, ctx);
    // Null is the one result that takes the fallback; others, numbers included, are turned into
    // text. Tokens in braces are left in place for replaceTokens.
    if (r.isNull()) return fallback;
    return toText(r);
}

bool boolProp(const LayerSpec& l, std::string_view name, const EvalContext& ctx, bool fallback) {
    const Value* v = rawProp(l, name);
    if (!v) return fallback;
    Value r = evaluateProperty(*v, ctx);
    // There is no conversion: the text "true" or the number 1 gives the fallback.
    return r.isBool() ? r.asBool() : fallback;
}

// Takes no fallback, so an empty result means absent or unusable and the caller supplies the
// default. Items that are no numbers are dropped and later ones move up: [2, "a", 4] gives 2 and
// 4, so callers must check the size before they index.
std::vector<double> numbersProp(const LayerSpec& l, std::string_view name, const EvalContext& ctx) {
    std::vector<double> out;
    const Value* v = rawProp(l, name);
    if (!v) return out;
    Value r = evaluateProperty(*v, ctx);
    for (const auto& e : r.asArray())
        if (e.isNumber()) out.push_back(e.asNumber());
    return out;
}

std::vector<std::string> textsProp(const LayerSpec& l, std::string_view name, const EvalContext& ctx) {
    std::vector<std::string> out;
    const Value* v = rawProp(l, name);
    if (!v) return out;
    Value r = evaluateProperty(*v, ctx);
    // A single string counts as a list of one, so both notations reach the caller in the same
    // shape.
    if (r.isString()) out.emplace_back(r.asString());
    for (const auto& e : r.asArray())
        if (e.isString()) out.emplace_back(e.asString());
    return out;
}

// Replaces each {key} with the feature's property of that name. With name = Main and no ref,
// "{name} ({ref})" becomes "Main ()": an unknown key, or a null feature, leaves nothing in its
// place. Inserted text is not scanned again, so braces inside a property value come out as they
// are.
std::string replaceTokens(const std::string& text, const FeatureAccess* feature) {
    if (text.find('{') == std::string::npos) return text;
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '{') {
            auto close = text.find('}', i);
            if (close != std::string::npos) {
                std::string key = text.substr(i + 1, close - i - 1);
                const Value* v = feature ? feature->property(key) : nullptr;
                if (v) out += toText(*v);
                i = close + 1;
                continue;
            }
        }
        // Reached for ordinary characters and for a brace that is never closed, which is copied as
        // it stands.
        out += text[i++];
    }
    return out;
}

}  // namespace corvane::map::engine
