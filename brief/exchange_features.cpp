/*
 * Converts a board into one GeoJSON feature collection and offers the helpers that read such a
 * collection back. featureCollection picks the phases, filters the items and passes each to the
 * Writer method for its kind, which appends to a shared feature array. Units give one feature for
 * each phase in which they have a position, while graphics, ink and labels give at most one, with
 * their phase range as properties. The reading helpers work on the finished JSON alone, so the
 * property names written here and read there have to stay in step.
 */
#include "brief/exchange_features.h"

#include <algorithm>
#include <cctype>

#include "core/geo.h"
#include "graphics/catalogue.h"
#include "graphics/geo_output.h"
#include "symbols/catalogue.h"
#include "symbols/explain.h"
#include "symbols/sidc.h"

namespace corvane::exchange {

using json::Value;
namespace bd = corvane::board;

namespace {

// Holds references to the board and the options, so it must not outlive the featureCollection call
// that creates it. The methods are const; output goes into the array the caller passes in.
struct Writer {
    const bd::Board& board;
    const FeatureOptions& o;

    // Writes longitude, then latitude, as GeoJSON orders them. With 7 decimals, 7.123456789
    // becomes 7.1234568.
    Value pos(const geo::Position& p) const {
        return Value(json::Array{Value(geo::roundTo(p[0], o.decimals)), Value(geo::roundTo(p[1], o.decimals))});
    }
    Value line(const std::vector<geo::Position>& pts) const {
        json::Array a;
        a.reserve(pts.size());
        for (const auto& p : pts) a.push_back(pos(p));
        return Value(std::move(a));
    }
    // A closed ring turned counter-clockwise (in longitude/latitude), its first point repeated.
    Value ring(std::vector<geo::Position> pts) const {
        // The repeated end point is taken off first, so that rings stored open and rings stored
        // closed reach the turning step in the same form.
        if (pts.size() >= 2 && pts.front() == pts.back()) pts.pop_back();
        return line(geo::counterClockwiseRing(pts));  // closed by it
    }
    Value point(const geo::Position& p) const { return Value::object({{"type", "Point"}, {"coordinates", pos(p)}}); }

    // Gives null when the board has no darv with this id, so the property is still present in the
    // feature.
    Value darvName(std::string_view darvId) const {
        if (const Value* d = bd::findDarv(board, darvId)) return Value(bd::DarvView(*d).name());
        return Value();
    }
    // Null stands both for an open end of the range and for an id that matches no phase of the
    // board; a dangling reference is therefore not exported.
    Value phaseRef(std::optional<std::string_view> id) const {
        if (id && bd::findPhase(board, *id)) return Value(*id);
        return Value();
    }
    // With visibleOnly, an item whose darv can't be found counts as hidden; without it, the same
    // item is exported with a null darv name.
    bool darvShown(const Value& item) const {
        if (!o.visibleOnly) return true;
        const Value* d = bd::findDarv(board, bd::ItemView(item).darv());
        return d && bd::DarvView(*d).on();
    }

    Value feature(std::string_view id, Value geometry, json::Object props) const {
        return Value::object(
            {{"type", "Feature"}, {"id", Value(id)}, {"geometry", std::move(geometry)}, {"properties", Value(std::move(props))}});
    }

    // Emits the unit once for each given phase where resolvePosition finds a place, and nothing
    // for the others. Code and title don't depend on the phase, so they are worked out once before
    // the loop.
    void units(const Value& item, const std::vector<Value>& phases, json::Array& out) const {
        const bd::UnitView u(item);
        const std::string sidc(u.sidc());
        std::string letter;
        if (symbols::isLetterSidc(sidc)) {
            letter = symbols::normaliseLetterSidc(sidc);
        } else if (auto c = symbols::numberToLetterSidc(sidc, o.catalogue); c && c->exact) {
            // A number code is converted to letters only if the match is exact; otherwise the
            // property is left out rather than filled with an approximate symbol.
            letter = c->sidc;
        }
        const std::string title = symbols::exportTitle(sidc, o.catalogue);
        for (const Value& ph : phases) {
            const bd::PhaseView p(ph);
            const auto at = bd::resolvePosition(board, item, p.id());
            if (!at) continue;
            // Across all phases the same unit can appear several times, so the phase is added to
            // keep feature ids distinct: unit "u1" in phase "p2" becomes "u1@p2". The id property
            // below stays the plain unit id in both cases.
            const std::string id = o.phase ? std::string(u.id()) : std::string(u.id()) + "@" + std::string(p.id());
            json::Object props{{"kind", "unit"}, {"id", Value(u.id())}, {"sidc", Value(sidc)}};
            if (!letter.empty()) props.push_back({"sidcLetter", Value(letter)});
            props.push_back({"title", Value(title)});
            props.push_back({"designation", Value(u.designation())});
            props.push_back({"higher", Value(u.higher())});
            props.push_back({"note", Value(u.note())});
            if (u.has("mods") && !u.mods().isNull()) props.push_back({"mods", u.mods()});
            props.push_back({"darv", darvName(u.darv())});
            props.push_back({"phase", Value(p.id())});
            props.push_back({"phaseName", Value(p.name())});
            props.push_back({"phaseIndex", Value(bd::phaseIndex(board, p.id()))});
            out.push_back(feature(id, point(*at), std::move(props)));
        }
    }

    // Control points as a Point, a closed Polygon (area types of 3 points or more) or a line.
    Value controlGeometry(const std::vector<geo::Position>& pts, bool area) const {
        // Expects at least one point, which graphic and ink check before calling. An area with two
        // points can't form a ring and comes out as a line.
        if (pts.size() == 1) return point(pts[0]);
        if (area && pts.size() >= 3) return Value::object({{"type", "Polygon"}, {"coordinates", Value(json::Array{ring(pts)})}});
        return Value::object({{"type", "LineString"}, {"coordinates", line(pts)}});
    }

    json::Object common(const bd::ItemView& v) const {
        return {{"kind", Value(v.kind())},
                {"id", Value(v.id())},
                {"darv", darvName(v.darv())},
                {"from", phaseRef(v.from())},
                {"until", phaseRef(v.until())}};
    }

    void graphic(const Value& item, json::Array& out) const {
        const bd::GraphicView g(item);
        const std::vector<geo::Position> pts = g.pts();
        if (pts.empty()) return;
        const std::string type(g.type());
        const graphics::TypeRecord* record = graphics::graphicType(type);
        json::Object props = common(g);
        props.push_back({"type", Value(type)});
        // A type missing from the records is still exported, with its raw id in place of a
        // readable name.
        props.push_back({"typeName", Value(record ? record->name : type)});
        props.push_back({"name", Value(g.name())});
        props.push_back({"label", Value(graphics::graphicLabel(type, g.name()))});
        if (auto c = g.style().colour()) props.push_back({"colour", Value(*c)});
        if (g.has("props") && !g.props().isNull()) props.push_back({"props", g.props()});
        props.push_back({"side", Value(graphics::graphicSide(g.props()))});
        props.push_back({"status", Value(graphics::graphicPlanned(g.props()) ? "planned" : "present")});
        // The entity properties are written only for catalogue codes of exactly six characters.
        // The sidc is a further step that may give nothing, so a graphic can have an entity code
        // without a full symbol code.
        if (const auto* entry = graphics::catalogueEntry(type); entry && entry->code.size() == 6) {
            props.push_back({"symbolSet", "25"});
            props.push_back({"entity2525D", Value(entry->code)});
            props.push_back({"entity2525E", Value(entry->code)});
            if (auto sidc = graphics::pointGraphicSidc(type, g.props())) props.push_back({"sidc", Value(*sidc)});
        }
        const bool area = record && record->geometry == "area";
        Value geometry;
        std::optional<graphics::GeoGeometry> drawn;
        if (o.geometry == GeometryMode::Drawn)
            drawn = graphics::graphicGeometry(type, g.name(), pts, g.props(), o.metresPerPixel);
        // Reached in Control mode and also when Drawn mode yields no drawing for this graphic, so
        // the control points serve as the fallback.
        if (!drawn) {
            geometry = controlGeometry(pts, area);
        } else {
            // Pointers into drawn->paths, which isn't changed while they are in use. Paths of
            // fewer than two points can't make a line and are dropped.
            std::vector<const graphics::GeoPath*> paths;
            for (const auto& p : drawn->paths)
                if (p.d.size() >= 2) paths.push_back(&p);
            // Only a single closed path becomes a polygon. A closed outline with one extra stroke
            // gives a MultiLineString of two lines instead, because the stroke has no place in a
            // polygon.
            if (paths.size() == 1 && paths[0]->closed && paths[0]->d.size() >= 3) {
                geometry = Value::object({{"type", "Polygon"}, {"coordinates", Value(json::Array{ring(paths[0]->d)})}});
            } else if (!paths.empty()) {
                json::Array lines;
                for (const auto* p : paths) {
                    // A line has no closed flag in GeoJSON, so a closed path gets its first point
                    // repeated at the end; the reserve leaves room for it. A position that can't
                    // be normalised is kept as it was.
                    std::vector<geo::Position> d;
                    d.reserve(p->d.size() + 1);
                    for (const auto& q : p->d) d.push_back(geo::normalisePosition(q).value_or(q));
                    if (p->closed && d.front() != d.back()) d.push_back(d.front());
                    lines.push_back(line(d));
                }
                geometry = Value::object({{"type", "MultiLineString"}, {"coordinates", Value(std::move(lines))}});
            } else {
                // Without a drawable path the first control point still gives the feature a place
                // on the map, and the labels below are kept.
                geometry = point(pts[0]);
            }
            // The drawn shape replaces the points the user set, so these travel as a property. In
            // the fallback branch the geometry already holds them.
            props.push_back({"controlPoints", line(pts)});
            if (!drawn->labels.empty()) {
                json::Array labels;
                for (const auto& l : drawn->labels) {
                    json::Object lo{{"text", Value(l.text)}, {"at", pos(geo::normalisePosition(l.at).value_or(l.at))}};
                    // Tested after rounding, so an angle of 0.04 counts as 0 and is left out.
                    if (l.rot && geo::roundTo(*l.rot, 1) != 0) lo.push_back({"rot", Value(geo::roundTo(*l.rot, 1))});
                    labels.emplace_back(std::move(lo));
                }
                props.push_back({"labels", Value(std::move(labels))});
            }
        }
        out.push_back(feature(g.id(), std::move(geometry), std::move(props)));
    }

    // A stroke is passed as not an area, so even one that ends where it began stays a line; a
    // single dot becomes a Point.
    void ink(const Value& item, json::Array& out) const {
        const bd::InkView k(item);
        const auto pts = k.pts();
        if (pts.empty()) return;
        json::Object props = common(k);
        if (k.has("colour")) props.push_back({"colour", k.get("colour")});
        if (k.has("width")) props.push_back({"width", k.get("width")});
        out.push_back(feature(k.id(), controlGeometry(pts, false), std::move(props)));
    }

    void label(const Value& item, json::Array& out) const {
        const bd::LabelView l(item);
        const auto at = l.at();
        if (!at) return;
        json::Object props = common(l);
        props.push_back({"text", Value(l.text())});
        if (l.has("colour")) props.push_back({"colour", l.get("colour")});
        out.push_back(feature(l.id(), point(*at), std::move(props)));
    }
};

}  // namespace

json::Value featureCollection(const bd::Board& board, const FeatureOptions& options) {
    const bd::BoardView b(board);
    Writer w{board, options};
    // Either every phase, or the one requested. An unknown id leaves this empty, and the result
    // still has the board's details but no features.
    std::vector<Value> phases;
    for (const Value& p : b.phases())
        if (!options.phase || bd::PhaseView(p).id() == *options.phase) phases.push_back(p);

    std::string name(b.title());
    if (options.phase && !phases.empty()) name += " \u00b7 " + std::string(bd::PhaseView(phases[0]).name());

    json::Object boardInfo{{"id", Value(b.id())}, {"title", Value(b.title())}, {"sub", Value(b.sub())}};
    if (auto m = b.marking(); m && !m->text().empty()) boardInfo.push_back({"marking", Value(m->text())});
    if (auto h = b.hHour()) boardInfo.push_back({"hHour", Value(*h)});

    json::Array phaseList;
    for (const Value& p : phases) {
        const bd::PhaseView v(p);
        // The index is the phase's place on the board, not in this list: exporting a later phase
        // by itself doesn't renumber it.
        json::Object o{{"id", Value(v.id())},
                       {"index", Value(bd::phaseIndex(board, v.id()))},
                       {"name", Value(v.name())},
                       {"note", Value(v.note())}};
        if (auto off = v.offsetMin()) o.push_back({"offsetMin", Value(*off)});
        phaseList.emplace_back(std::move(o));
    }

    json::Array features;
    if (!phases.empty()) {
        for (const Value& item : b.items()) {
            if (!w.darvShown(item)) continue;
            if (bd::isUnit(item)) {
                // Units skip the phase tests below, because units() decides for each phase through
                // resolvePosition.
                w.units(item, phases, features);
                continue;
            }
            if (!bd::isPhased(item)) continue;
            // Darvs are ignored here because darvShown has already applied the visibleOnly option;
            // testing them again would drop items on switched-off darvs even when the caller asked
            // for everything.
            if (options.phase && !bd::isVisibleInPhase(board, item, *options.phase, {.ignoreDarvs = true})) continue;
            if (bd::isGraphic(item)) w.graphic(item, features);
            else if (bd::isInk(item)) w.ink(item, features);
            else if (bd::isLabel(item)) w.label(item, features);
        }
    }
    return Value::object({{"type", "FeatureCollection"},
                          {"name", Value(name)},
                          {"board", Value(std::move(boardInfo))},
                          {"phases", Value(std::move(phaseList))},
                          {"features", Value(std::move(features))}});
}

// The returned view refers to text held by the feature, so the feature must outlive it.
std::string_view textProperty(const json::Value& feature, std::string_view key) {
    return feature.get("properties").get(key).stringOr("");
}

// The order puts a mark's own text ahead of general descriptions: a unit with designation "A1" and
// title "Infantry" is shown as "A1", and as "Infantry" once the designation is empty.
std::string displayName(const json::Value& feature) {
    for (std::string_view key : {"designation", "text", "label", "title", "name"}) {
        const std::string_view v = textProperty(feature, key);
        if (!v.empty()) return std::string(v);
    }
    return "Mark";
}

GeometryParts geometryParts(const json::Value& feature) {
    const Value& g = feature.get("geometry");
    GeometryParts out{std::string(g.get("type").stringOr("")), {}};
    // Entries that don't form a position are skipped, so a part can come out shorter than its JSON
    // array, or even empty.
    auto positions = [](const Value& list) {
        std::vector<geo::Position> pts;
        for (const Value& p : list.asArray())
            if (auto q = bd::positionOf(p)) pts.push_back(*q);
        return pts;
    };
    const Value& c = g.get("coordinates");
    if (out.type == "Point") {
        if (auto p = bd::positionOf(c)) out.parts.push_back({*p});
    } else if (out.type == "LineString") {
        out.parts.push_back(positions(c));
    } else if (out.type == "Polygon" || out.type == "MultiLineString") {
        for (const Value& part : c.asArray()) out.parts.push_back(positions(part));
    }
    // Callers can rely on each part having at least one position. A geometry type not handled
    // above keeps its name and has no parts.
    std::erase_if(out.parts, [](const auto& p) { return p.empty(); });
    return out;
}

std::string letterCode(const json::Value& feature, const symbols::Catalogue* catalogue) {
    const std::string_view sidc = textProperty(feature, "sidc");
    if (sidc.size() == 15) {
        std::string s;
        // The cast to unsigned char is needed because toupper is undefined for negative char
        // values. For example, "sfg*uci--------" becomes "SFG-UCI--------".
        for (char c : sidc) s += c == '*' ? '-' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }
    if (const std::string_view l = textProperty(feature, "sidcLetter"); !l.empty()) return std::string(l);
    // As in units(), an inexact conversion isn't used; the caller then gets an empty code.
    if (auto c = symbols::numberToLetterSidc(sidc, catalogue); c && c->exact) return c->sidc;
    return {};
}

}  // namespace corvane::exchange
