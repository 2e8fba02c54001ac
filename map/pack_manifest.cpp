/*
 * Reads, checks and writes the manifest and place list of an offline map pack, and makes the ids,
 * names and tags that go with them. Manifest JSON is validated and clamped into a Manifest that
 * also keeps the raw value, and writing lays the known fields back over that value. Places are
 * gathered tile by tile, merged into one sorted list without duplicates, and written as JSON that
 * readPlaces takes back. The only changing state kept between calls is a random engine per thread.
 */
#include "map/pack_manifest.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>

#include <QList>
#include <QString>

#include "core/number_cast.h"
#include "core/json_parse.h"
#include "core/json_write.h"
#include "map/engine/mvt.h"

namespace corvane::map::packs {

namespace {

using json::Array;
using json::Object;
using json::Value;

// Decomposed to base letters with the marks dropped.
QString foldAccents(std::string_view text) {
    // Compatibility decomposition splits "é" into "e" and a mark, which the loop then drops.
    // Letters with no decomposition, such as "ø", come through as they are.
    const QString decomposed =
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar ch : decomposed) {
        const auto cat = ch.category();
        if (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining || cat == QChar::Mark_Enclosing) continue;
        out.append(ch);
    }
    return out;
}

// Requiring a finite value makes the readers below treat NaN and infinity like a missing number.
bool isNumber(const Value& v) { return v.isNumber() && std::isfinite(v.asNumber()); }

std::optional<geo::Bounds> readBounds(const Value& v) {
    if (!v.isArray() || v.size() != 4) return std::nullopt;
    geo::Bounds b{};
    for (std::size_t i = 0; i < 4; ++i) {
        if (!isNumber(v[i])) return std::nullopt;
        b[i] = v[i].asNumber();
    }
    // The order is west, south, east, north. Boxes of no width or height are refused, as is one
    // crossing the 180° meridian with west greater than east.
    if (!(b[0] < b[2] && b[1] < b[3])) return std::nullopt;
    return b;
}

std::string text(const Value& v, std::string_view key) { return std::string(v.get(key).stringOr("")); }
int integer(const Value& v, std::string_view key, int fallback) {
    const Value& x = v.get(key);
    return isNumber(x) ? clampedInteger<int>(x.asNumber()) : fallback;
}
std::int64_t count(const Value& v, std::string_view key) {
    const Value& x = v.get(key);
    // Missing, non-numeric and negative counts all read as 0.
    return isNumber(x) && x.asNumber() >= 0 ? clampedInteger<std::int64_t>(x.asNumber()) : 0;
}

// The deepest zoom a layer may claim: PMTiles tile ids stop being exact in a double beyond it.
constexpr int kMaxLayerZoom = 30;
// Pixels per side of an elevation tile, smallest and largest taken (real ones are 256 or 512).
constexpr int kMinTileSize = 64, kMaxTileSize = 4096;

// A layer needs a text `file` and numeric zooms to count at all.
std::optional<LayerInfo> readLayer(const Value& v, bool& invalid) {
    // An absent layer is normal and leaves the flag alone; a malformed one raises it. The flag is
    // never lowered here, so one variable can serve several layers in turn.
    if (v.isNull()) return std::nullopt;
    if (!v.isObject() || !v.get("file").isString() || !isNumber(v.get("minZoom")) || !isNumber(v.get("maxZoom"))) {
        invalid = true;
        return std::nullopt;
    }
    LayerInfo l;
    l.format = text(v, "format");
    l.schema = text(v, "schema");
    if (l.schema.empty()) l.schema = "unknown";
    l.minZoom = std::clamp(integer(v, "minZoom", 0), 0, kMaxLayerZoom);
    // Using the clamped minZoom as the lower limit keeps the range in order: 12 to 5 becomes 12 to
    // 12.
    l.maxZoom = std::clamp(integer(v, "maxZoom", 0), l.minZoom, kMaxLayerZoom);
    l.tiles = count(v, "tiles");
    l.bytes = count(v, "bytes");
    l.source = text(v, "source");
    l.attribution = text(v, "attribution");
    l.version = text(v, "version");
    l.tileSize = std::clamp(integer(v, "tileSize", 512), kMinTileSize, kMaxTileSize);
    return l;
}

std::vector<std::uint64_t> readIds(const Value& v) {
    std::vector<std::uint64_t> out;
    for (const Value& e : v.asArray()) {
        // Unusable entries are skipped one by one, so the result can be shorter than the input.
        if (isNumber(e) && e.asNumber() >= 0) out.push_back(clampedInteger<std::uint64_t>(e.asNumber()));
    }
    return out;
}

Value ids(const std::vector<std::uint64_t>& list) {
    Array out;
    out.reserve(list.size());
    // Ids are written as doubles, which hold whole numbers exactly up to 2^53.
    for (auto id : list) out.push_back(static_cast<double>(id));
    return Value(std::move(out));
}

Value layerValue(const LayerInfo& l, bool dem) {
    // The file name comes from the layer's kind, not from what was read: LayerInfo gets no file
    // name in readLayer.
    Object o{{"file", dem ? kDemFile : kBasemapFile}, {"format", l.format}};
    if (dem) {
        o.push_back({"encoding", "terrarium"});
        o.push_back({"tileSize", l.tileSize});
    } else {
        o.push_back({"schema", l.schema});
    }
    o.push_back({"minZoom", l.minZoom});
    o.push_back({"maxZoom", l.maxZoom});
    o.push_back({"tiles", static_cast<double>(l.tiles)});
    o.push_back({"bytes", static_cast<double>(l.bytes)});
    o.push_back({"source", l.source});
    o.push_back({"attribution", l.attribution});
    if (!dem && !l.version.empty()) o.push_back({"version", l.version});
    return Value(std::move(o));
}

// The order here is the sort order in mergePlaces. classRank repeats the length as 10, so a new
// class means changing that too.
constexpr const char* kClassOrder[] = {"city", "town",   "village", "airfield", "suburb",
                                       "peak", "hamlet", "water",   "river",    "locality"};
int classRank(std::string_view c) {
    for (int i = 0; i < 10; ++i) {
        if (c == kClassOrder[i]) return i;
    }
    return 10;
}

// Five decimals of a degree are about one metre of latitude.
double round5(double v) { return std::round(v * 1e5) / 1e5; }

std::string fixed(double v, int decimals) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

}  // namespace

bool isValidPackId(std::string_view id) {
    // The empty id needs its own test, because all_of is true for an empty range.
    if (id.empty() || id.size() > kMaxPackIdLength) return false;
    return std::all_of(id.begin(), id.end(), [](char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-';
    });
}

// Builds a readable id from the name plus six random characters: "Côte d'Azur" gives
// "cote-d-azur-" and the six. A run of other characters is only remembered as a pending dash, so
// it becomes one hyphen and none leads or trails.
std::string newPackId(std::string_view name, const RandomSource& random) {
    const std::string folded = foldAccents(name).toLower().toStdString();
    std::string slug;
    bool dash = false;
    for (const char ch : folded) {
        if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) {
            if (dash && !slug.empty()) slug += '-';
            dash = false;
            slug += ch;
        } else {
            dash = true;
        }
    }
    // The slug is plain ASCII by now, so a byte cut cannot split a character, but it can end on a
    // hyphen, which the next loop removes. With the suffix an id has at most 39 characters, and
    // that must stay within kMaxPackIdLength.
    if (slug.size() > 32) slug.resize(32);
    while (!slug.empty() && slug.back() == '-') slug.pop_back();
    // A name without Latin letters or digits, such as one wholly in Cyrillic, leaves nothing to
    // use.
    if (slug.empty()) slug = "map";
    // One engine per thread, so calls need no lock.
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    const auto next = [&] {
        if (random) return random();
        return std::uniform_real_distribution<double>(0, 1)(engine);
    };
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    slug += '-';
    // The clamp covers a source that returns exactly 1, which would index 36, one past the last
    // digit.
    for (int i = 0; i < 6; ++i) slug += kDigits[std::clamp(static_cast<int>(next() * 36), 0, 35)];
    return slug;
}

std::string cleanName(std::string_view name) {
    QString s = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).trimmed();
    // Counted in characters as the user sees them (code points), not bytes.
    const auto points = s.toUcs4();
    if (points.size() > kMaxNameLength) {
        // Cutting by code point cannot split a surrogate pair. The second trim removes a space the
        // cut may have left at the end.
        s = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.data()), kMaxNameLength).trimmed();
    }
    return s.toStdString();
}

std::optional<Manifest> readManifest(const json::Value& v) {
    // Versions above 1 are refused, since their fields may mean something else.
    if (!v.isObject() || !isNumber(v.get("v")) || v.get("v").asNumber() > 1) return std::nullopt;
    Manifest m;
    // The whole input is kept so that manifestValue can carry over keys this code does not know.
    m.raw = v;
    m.id = text(v, "id");
    if (!isValidPackId(m.id) || !v.get("name").isString()) return std::nullopt;
    m.name = text(v, "name");
    const auto bounds = readBounds(v.get("bounds"));
    if (!bounds) return std::nullopt;
    m.bounds = *bounds;
    // Any other kind, or none, counts as a region.
    m.kind = text(v, "kind") == "file" ? "file" : "region";
    if (v.get("created").isString()) m.created = text(v, "created");
    // A manifest that does not say counts as complete.
    m.complete = v.get("complete").isBool() ? v.get("complete").asBool() : true;
    bool invalid = false;
    m.basemap = readLayer(v.get("basemap"), invalid);
    m.dem = readLayer(v.get("dem"), invalid);
    // A malformed layer rejects the whole manifest rather than passing for a pack without that
    // layer.
    if (invalid) return std::nullopt;
    if (const Value& p = v.get("places"); p.isObject()) {
        m.hasPlaces = true;
        m.placesCount = count(p, "count");
        m.placesBytes = count(p, "bytes");
    }
    if (const Value& plan = v.get("plan"); plan.isObject()) {
        m.hasPlan = true;
        // A plan without usable zooms means basemap tiles to 14 and, with -1, no elevation.
        m.planBasemapMaxZoom = std::clamp(integer(plan, "basemapMaxZoom", 14), 0, 16);
        m.planDemMaxZoom = std::clamp(integer(plan, "demMaxZoom", -1), -1, 15);
        m.emptyBasemap = readIds(plan.get("empty").get("basemap"));
        m.emptyDem = readIds(plan.get("empty").get("dem"));
    }
    return m;
}

std::optional<Manifest> readManifestText(std::string_view text) {
    const auto v = json::parse(text);
    if (!v) return std::nullopt;
    return readManifest(*v);
}

json::Value manifestValue(const Manifest& m) {
    // Starting from the raw value preserves unknown top-level keys, and the without calls clear
    // parts the manifest no longer has. Layers, places and plan are replaced whole, so unknown
    // keys inside those are lost.
    Value out = m.raw.isObject() ? m.raw : Value::object({});
    out = out.with("v", 1).with("id", m.id).with("name", m.name).with("kind", m.kind);
    out = out.with("bounds", Value(Array{m.bounds[0], m.bounds[1], m.bounds[2], m.bounds[3]}));
    out = out.with("created", m.created).with("complete", m.complete);
    out = m.basemap ? out.with("basemap", layerValue(*m.basemap, false)) : out.without("basemap");
    out = m.dem ? out.with("dem", layerValue(*m.dem, true)) : out.without("dem");
    out = m.hasPlaces ? out.with("places", Value::object({{"file", kPlacesFile},
                                                          {"count", static_cast<double>(m.placesCount)},
                                                          {"bytes", static_cast<double>(m.placesBytes)}}))
                      : out.without("places");
    if (m.hasPlan) {
        Object plan{{"basemapMaxZoom", m.planBasemapMaxZoom}, {"demMaxZoom", m.planDemMaxZoom}};
        // The empty-tile lists are written only while the pack is incomplete; saving a complete
        // one drops them.
        if (!m.complete) {
            plan.push_back({"empty", Value::object({{"basemap", ids(m.emptyBasemap)}, {"dem", ids(m.emptyDem)}})});
        }
        out = out.with("plan", Value(std::move(plan)));
    } else {
        out = out.without("plan");
    }
    return out;
}

std::string manifestText(const Manifest& m) { return json::write(manifestValue(m), 1) + "\n"; }

std::string packTag(const Manifest& m) {
    // The order matters: an unfinished pack says so whatever its kind, a finished region has no
    // tag, and the basemap must be known to exist before its schema is read.
    if (!m.complete) return "Part downloaded";
    if (m.kind != "file") return {};
    if (!m.basemap) return "Elevation";
    if (m.basemap->schema == "protomaps") return "Protomaps";
    if (m.basemap->schema == "raster") return "Picture map";
    if (m.basemap->schema == "openmaptiles") return "Imported";
    return "Unknown layers";
}

std::string exportFileName(std::string_view packName) {
    std::string spaced;
    for (const char ch : packName) {
        // Where char is signed, UTF-8 bytes above 0x7f are negative and would count as control
        // characters without this cast.
        const auto u = static_cast<unsigned char>(ch);
        const bool bad = u < 0x20 || u == 0x7f || std::string_view("\\/:*?\"<>|").find(ch) != std::string_view::npos;
        spaced += bad ? ' ' : ch;
    }
    // Collapsing runs of spaces turns "a/b: c" into "a b c"; a name with nothing left gets the
    // stock one.
    const std::string collapsed = QString::fromStdString(spaced).simplified().toStdString();
    return (collapsed.empty() ? std::string("Offline map") : collapsed) + ".corvane";
}

// Reduces markup to one line of text: "&copy; <b>Map</b>" becomes "© Map". Tags turn into spaces
// so that the words around them stay apart, and the final simplification removes the surplus.
std::string plainAttribution(std::string_view html) {
    std::string out;
    for (std::size_t i = 0; i < html.size(); ++i) {
        const char ch = html[i];
        if (ch == '<') {
            const auto end = html.find('>', i);
            // An unclosed tag drops the rest of the text.
            if (end == std::string_view::npos) break;
            out += ' ';
            i = end;
        } else if (ch == '&') {
            const auto end = html.find(';', i);
            // An ampersand with no semicolon within ten characters is ordinary text, as in "A &
            // B".
            if (end == std::string_view::npos || end - i > 10) {
                out += ch;
                continue;
            }
            const std::string_view entity = html.substr(i, end - i + 1);
            if (entity == "&copy;") out += "©";
            else if (entity == "&amp;") out += '&';
            else out += ' ';
            i = end;
        } else {
            out += ch;
        }
    }
    return QString::fromStdString(out).simplified().toStdString();
}

// Makes a key for comparing names, not for display: "Saint-Étienne" and "saint etienne" come out
// the same. A pending space is added only before a further letter, so the ends stay bare.
std::string normalisePlaceName(std::string_view name) {
    const std::string folded = foldAccents(name).toLower().toStdString();
    // Letters of any script count as letters; everything else separates words.
    const QString q = QString::fromStdString(folded);
    QString out;
    bool space = false;
    for (const QChar ch : q) {
        if (ch.isLetterOrNumber()) {
            if (space && !out.isEmpty()) out += ' ';
            space = false;
            out += ch;
        } else {
            space = true;
        }
    }
    return out.toStdString();
}

std::vector<Place> placesFromTile(std::string_view rawTile, int z, int x, int y) {
    engine::VectorTile tile;
    // A tile that cannot be decoded yields no places, just like one that has none.
    if (!engine::decodeVectorTile(rawTile, tile, nullptr)) return {};
    std::vector<Place> out;
    const double n = std::ldexp(1.0, z);
    const auto toLonLat = [&](const engine::Layer& layer, engine::TilePoint pt) {
        // The tile number plus the fraction inside it, over the tiles per side, gives a position
        // from 0 to 1 across the world. At zoom 1, the bottom left corner of tile (1, 0) is (0.5,
        // 0.5), which is longitude 0, latitude 0.
        const double fx = (x + pt.x / layer.extent) / n, fy = (y + pt.y / layer.extent) / n;
        const double lon = fx * 360 - 180;
        const double lat = std::atan(std::sinh(M_PI * (1 - 2 * fy))) * 180 / M_PI;
        return geo::Position{round5(lon), round5(lat)};
    };
    const auto textOf = [](const engine::Layer& layer, const engine::Feature& f, std::string_view key) {
        const Value* v = layer.property(f, key);
        return v && v->isString() ? v->asString() : std::string();
    };
    const auto add = [&](const engine::Layer& layer, const engine::Feature& f, const char* cls, engine::TilePoint pt) {
        // Tiles carry features a little beyond their edges, and the neighbour holds those too. A
        // point exactly on an edge passes in both tiles, and mergePlaces then drops the repeat.
        if (pt.x < 0 || pt.y < 0 || pt.x > layer.extent || pt.y > layer.extent) return false;
        std::string name;
        for (const char* key : {"name:latin", "name"}) {
            if (name.empty()) name = textOf(layer, f, key);
        }
        std::string english = textOf(layer, f, "name_en");
        if (english.empty()) english = textOf(layer, f, "name:en");
        if (name.empty()) name = english;
        if (name.empty()) return false;
        Place p;
        p.n = name;
        p.c = cls;
        p.p = toLonLat(layer, pt);
        const std::string norm = normalisePlaceName(name);
        // Keeps the first other name that differs once normalised: "Wien" gets "Vienna", while
        // "Zürich" does not get "Zurich".
        for (const std::string& alt : {english, textOf(layer, f, "name")}) {
            if (!alt.empty() && normalisePlaceName(alt) != norm) {
                p.a = alt;
                break;
            }
        }
        if (std::string_view(cls) == "peak") {
            const Value* ele = layer.property(f, "ele");
            // An elevation given as text is ignored, and the peak is kept without one.
            if (ele && isNumber(*ele)) p.e = static_cast<int>(std::lround(ele->asNumber()));
        }
        out.push_back(std::move(p));
        return true;
    };
    const auto firstPoint = [](const engine::Feature& f) -> std::optional<engine::TilePoint> {
        if (f.type != engine::GeometryType::Point || f.geometry.empty() || f.geometry[0].empty()) return std::nullopt;
        return f.geometry[0][0];
    };
    for (const engine::Layer& layer : tile.layers) {
        const std::string& ln = layer.name;
        for (const engine::Feature& f : layer.features) {
            const char* cls = nullptr;
            if (ln == "place") {
                const std::string c = textOf(layer, f, "class");
                // cls must point to literals, because c is destroyed at the end of this block
                // while cls is used after it.
                if (c == "city" || c == "town" || c == "village") cls = c == "city" ? "city" : c == "town" ? "town" : "village";
                else if (c == "suburb" || c == "quarter" || c == "neighbourhood") cls = "suburb";
                else if (c == "hamlet") cls = "hamlet";
                else if (c == "isolated_dwelling" || c == "island" || c == "islet" || c == "locality") cls = "locality";
            } else if (ln == "mountain_peak") {
                cls = "peak";
            } else if (ln == "water_name") {
                cls = "water";
            } else if (ln == "aerodrome_label") {
                cls = "airfield";
            }
            if (!cls) continue;
            if (const auto pt = firstPoint(f)) add(layer, f, cls, *pt);
        }
        if (ln == "waterway") {
            // A river often arrives as many pieces with one name, so each name is taken once per
            // tile.
            std::set<std::string> seen;
            for (const engine::Feature& f : layer.features) {
                if (textOf(layer, f, "class") != "river" || f.type != engine::GeometryType::LineString) continue;
                if (f.geometry.empty() || f.geometry[0].empty()) continue;
                std::string name = textOf(layer, f, "name:latin");
                if (name.empty()) name = textOf(layer, f, "name");
                if (name.empty() || !seen.insert(name).second) continue;
                const auto& line = f.geometry[0];
                // The middle vertex may lie outside the tile. Releasing the name then lets a later
                // piece of the same river try.
                if (!add(layer, f, "river", line[line.size() / 2])) seen.erase(name);
            }
        }
    }
    return out;
}

std::vector<Place> mergePlaces(std::vector<Place> a, const std::vector<Place>& b) {
    // Entries of a come first, so on a duplicate its version is the one kept.
    a.insert(a.end(), b.begin(), b.end());
    std::set<std::string> seen;
    std::vector<Place> out;
    for (Place& p : a) {
        // Three decimals are about 110 m of latitude and one is about 11 km. Rivers and waters are
        // labelled again from tile to tile, so they need the coarser cell: 1.18 and 1.23 both
        // become "1.2".
        const int decimals = p.c == "river" || p.c == "water" ? 1 : 3;
        const std::string key =
            p.c + '\n' + normalisePlaceName(p.n) + '\n' + fixed(p.p[0], decimals) + ',' + fixed(p.p[1], decimals);
        if (seen.insert(key).second) out.push_back(std::move(p));
    }
    // Sorts by class rank and then by the bytes of the name; places equal in both keep their
    // merged order.
    std::stable_sort(out.begin(), out.end(), [](const Place& x, const Place& y) {
        const int rx = classRank(x.c), ry = classRank(y.c);
        if (rx != ry) return rx < ry;
        return x.n < y.n;
    });
    return out;
}

json::Value placesValue(const std::vector<Place>& places) {
    Array list;
    list.reserve(places.size());
    for (const Place& p : places) {
        Object o{{"n", p.n}, {"c", p.c}, {"p", Value(Array{p.p[0], p.p[1]})}};
        if (!p.a.empty()) o.push_back({"a", p.a});
        // This tests whether an elevation is present, so one of 0 is still written.
        if (p.e) o.push_back({"e", *p.e});
        list.push_back(Value(std::move(o)));
    }
    return Value::object({{"v", 1}, {"places", Value(std::move(list))}});
}

std::vector<Place> readPlaces(std::string_view text) {
    std::vector<Place> out;
    const auto v = json::parse(text);
    if (!v) return out;
    for (const Value& e : v->get("places").asArray()) {
        const Value& p = e.get("p");
        // A bad entry is skipped and the rest of the list still loads.
        if (!e.get("n").isString() || !e.get("c").isString() || p.size() != 2 || !isNumber(p[0]) || !isNumber(p[1])) {
            continue;
        }
        Place place;
        place.n = e.get("n").asString();
        place.c = e.get("c").asString();
        place.p = {p[0].asNumber(), p[1].asNumber()};
        place.a = std::string(e.get("a").stringOr(""));
        if (isNumber(e.get("e"))) place.e = clampedInteger<int>(e.get("e").asNumber());
        out.push_back(std::move(place));
    }
    return out;
}

std::vector<std::string> vectorLayerIds(const json::Value& metadata) {
    json::Value layers = metadata.get("vector_layers");
    // PMTiles metadata holds the layer list directly, while MBTiles keeps it as JSON text under
    // "json". The list is held by value because the parsed text is gone after this block.
    if (!layers.isArray() && metadata.get("json").isString()) {
        if (const auto inner = json::parse(metadata.get("json").asString())) layers = inner->get("vector_layers");
    }
    std::vector<std::string> out;
    for (const Value& l : layers.asArray()) {
        if (l.get("id").isString()) out.push_back(l.get("id").asString());
    }
    return out;
}

std::string detectVectorSchema(const json::Value& metadata) {
    static const std::set<std::string> kOmt{"transportation", "transportation_name", "water_name", "mountain_peak", "aeroway",
                                            "housenumber",    "landcover",           "park",       "waterway"};
    static const std::set<std::string> kProtomaps{"roads",   "earth",          "places",        "pois",    "landuse_zoom",
                                                  "transit", "physical_point", "physical_line", "natural", "buildings"};
    int omt = 0, pm = 0;
    for (const std::string& id : vectorLayerIds(metadata)) {
        omt += kOmt.count(id) ? 1 : 0;
        pm += kProtomaps.count(id) ? 1 : 0;
    }
    // A schema needs at least two known layers and more than its rival: transportation, waterway
    // and natural score 2 to 1 for openmaptiles. A single match or a tie is left to the words
    // below.
    if (omt >= 2 && omt > pm) return "openmaptiles";
    if (pm >= 2 && pm > omt) return "protomaps";
    std::string words;
    // The added space stops the end of one field and the start of the next from forming a word
    // together.
    for (const char* key : {"name", "description", "attribution"}) words += std::string(metadata.get(key).stringOr("")) + ' ';
    words = QString::fromStdString(words).toLower().toStdString();
    if (words.find("protomaps") != std::string::npos) return "protomaps";
    if (words.find("openmaptiles") != std::string::npos || words.find("openfreemap") != std::string::npos) {
        return "openmaptiles";
    }
    return "unknown";
}

}  // namespace corvane::map::packs
