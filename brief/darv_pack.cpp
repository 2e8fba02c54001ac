/*
 * Builds and reads a board pack, a single HTML page that carries the viewer's script and style
 * beside a JSON block with the board, its base picture, symbols and explanations. On the writing
 * side, packSymbolInputs lists the symbols to draw and symbolKey names them; PackSymbols later
 * finds them by the same key, so both ends depend on its exact form. The snapshot and guide
 * functions come in pairs whose field names must stay in step. readPack refuses a pack whose
 * version, board or base is unusable, but replaces weaker parts with defaults.
 */
#include "brief/darv_pack.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "board/board_file.h"
#include "core/json_parse.h"
#include "core/json_write.h"
#include "core/text.h"
#include "graphics/catalogue.h"
#include "graphics/unit_marks.h"
#include "brief/exporters.h"

namespace corvane::brief {

namespace {

// Escapes the separator and the escape sign itself, so different fields cannot join into the same
// key. Designation "A|B" with no higher unit gives A\|B| while "A" under "B" gives A|B|.
void appendKeyPart(std::string& out, std::string_view text) {
    for (char c : text) {
        if (c == '\\' || c == '|') out += '\\';
        out += c;
    }
}

// No modifiers give an empty string, not an empty object. Members are written in the order
// unit.mods yields them, and that order is part of the key.
std::string modsJson(const symbols::UnitSymbolInput& unit) {
    if (unit.mods.empty()) return {};
    json::Object o;
    for (const auto& [key, value] : unit.mods) {
        if (const auto* s = std::get_if<std::string>(&value)) o.push_back({key, json::Value(*s)});
        else o.push_back({key, json::Value(std::get<double>(value))});
    }
    return json::write(json::Value::object(std::move(o)));
}

// "</{tag}" in any case gets a backslash before its slash.
std::string guardEndTag(std::string_view text, std::string_view tag) {
    // An HTML parser ends a script or style element at the first matching end tag, even inside a
    // quoted string. The backslash breaks that match, while in a JavaScript string an escaped
    // slash still reads as a plain slash.
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '<' && i + 1 < text.size() && text[i + 1] == '/' && text::startsWithNoCase(text, i + 2, tag)) {
            out += "<\\/";
            ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

// Base64 of bytes, for the icon's data URL.
std::string base64(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // Bytes go through unsigned char first; where char is signed, a byte of 0x80 or more would
        // otherwise spread ones over the upper bits. Three bytes make 24 bits, read out as four
        // groups of six.
        const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    // One or two bytes may be left over. A single "M" (0x4D) gives the groups 19 and 16, so
    // "TQ=="; two bytes give three letters and one equals sign.
    if (i < bytes.size()) {
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

json::Value bounds(const geo::Bounds& b) { return json::Value::array({b[0], b[1], b[2], b[3]}); }

// Accepts exactly four finite numbers with east above west and north above south. A box of no
// width or height is refused, and so is one written across the 180th meridian, such as 179 to
// -179.
std::optional<geo::Bounds> boundsFrom(const json::Value& v) {
    if (!v.isArray() || v.size() != 4) return std::nullopt;
    geo::Bounds b{};
    for (std::size_t i = 0; i < 4; ++i) {
        if (!v[i].isNumber() || !std::isfinite(v[i].asNumber())) return std::nullopt;
        b[i] = v[i].asNumber();
    }
    if (!(b[2] > b[0]) || !(b[3] > b[1])) return std::nullopt;
    return b;
}

double numberOr(const json::Value& v, double fallback) {
    return v.isNumber() && std::isfinite(v.asNumber()) ? v.asNumber() : fallback;
}

std::string textOf(const json::Value& v) { return std::string(v.stringOr("")); }

}  // namespace

// Joins code, designation, higher unit and modifiers with bars. The JSON is not escaped: it comes
// last, so everything after the third unescaped bar belongs to it. Changing this format would stop
// symbols in packs already written from being found.
std::string symbolKey(const symbols::UnitSymbolInput& unit) {
    std::string key;
    appendKeyPart(key, unit.sidc);
    key += '|';
    appendKeyPart(key, unit.designation);
    key += '|';
    appendKeyPart(key, unit.higher);
    key += '|';
    key += modsJson(unit);
    return key;
}

// Matches the key of a unit that has only these two fields: code X with designation 1 gives X|1||.
// The point symbols from packSymbolInputs are built that way too.
std::string symbolKey(std::string_view sidc, std::string_view designation) {
    symbols::UnitSymbolInput u;
    u.sidc = std::string(sidc);
    u.designation = std::string(designation);
    return symbolKey(u);
}

std::vector<PackSymbolInput> packSymbolInputs(const board::Board& board) {
    std::vector<PackSymbolInput> out;
    std::set<std::string> seen;
    const auto add = [&](const symbols::UnitSymbolInput& u, bool point = false) {
        // Inputs with equal keys are stored once, and the first one decides the point flag. A unit
        // with nothing to strip therefore adds fewer than three entries.
        if (seen.insert(symbolKey(u)).second) out.push_back({u, point});
    };
    for (const json::Value& item : board::BoardView(board).items()) {
        if (board::isUnit(item)) {
            const symbols::UnitSymbolInput full = graphics::unitSymbolInput(item);
            // Each unit is packed in full and at two reduced levels of detail, because each level
            // has its own key and a lookup cannot derive one from another.
            add(full);
            add(symbols::atLevel(full, symbols::Detail::Bare));
            add(symbols::atLevel(full, symbols::Detail::Named));
        } else if (board::isGraphic(item)) {
            const board::GraphicView g(item);
            if (auto sym = graphics::pointGraphicSymbol(g.type(), g.name(), g.props())) {
                symbols::UnitSymbolInput u;
                u.sidc = sym->sidc;
                u.designation = sym->designation;
                add(u, true);
            }
        }
    }
    return out;
}

// Distinct unit codes in the order they first appear on the board; the linear search is what keeps
// that order.
std::vector<std::string> packUnitCodes(const board::Board& board) {
    std::vector<std::string> out;
    for (const json::Value& item : board::BoardView(board).items()) {
        if (!board::isUnit(item)) continue;
        std::string code(board::UnitView(item).sidc());
        if (std::find(out.begin(), out.end(), code) == out.end()) out.push_back(std::move(code));
    }
    return out;
}

std::string scriptSafeJson(const json::Value& value) {
    const std::string text = json::write(value);
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // In JSON this sign can occur only inside strings, so escaping it changes nothing once
        // parsed, yet no end tag or HTML comment can form inside the script element.
        if (c == '<') {
            out += "\\u003c";
        } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// The same five references as XML's: enough for text and attribute values in HTML.
std::string escapeHtml(std::string_view text) { return text::escapeXml(text); }

// The source is a relative file name, so the frame loads the pack from beside the page it is
// pasted into. The name is made fit for a file first and escaped for the attribute second.
std::string embedCode(std::string_view title) {
    return "<iframe src=\"" + escapeHtml(safeFileName(title) + ".html") + "\" title=\"" + escapeHtml(title) +
           "\" width=\"100%\" height=\"620\" style=\"border:0;border-radius:12px\" loading=\"lazy\"></iframe>";
}

std::string darvPackFile(const PackFileParts& p) {
    std::string out;
    // Doubling the icon's size leaves room for base64, which grows it by a third.
    out.reserve(p.packJson.size() + p.viewer.size() + p.style.size() + p.iconSvg.size() * 2 + 1024);
    out += "<!doctype html>\n";
    out += "<html lang=\"en-GB\"><head><meta charset=\"utf-8\"><title>";
    out += escapeHtml(p.title);
    out += " \u00b7 Corvane</title>";
    out += "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\"><meta name=\"generator\" content=\"Corvane\">";
    out += "<link rel=\"icon\" href=\"data:image/svg+xml;base64,";
    out += base64(p.iconSvg);
    out += "\">";
    out += "<style>";
    out += guardEndTag(p.style, "style");
    // The order of the body matters: an inline script runs as soon as the parser reaches it, so
    // the container and the JSON block have to stand before the viewer.
    out += "</style></head><body><div class=\"kit\" id=\"kit\"></div>";
    out += "<script type=\"application/json\" id=\"darv-pack\">";
    // The pack text goes in unchanged, so it must already have been through scriptSafeJson; a raw
    // end tag in a board text would close the block early.
    out += p.packJson;
    out += "</script>";
    out += "<script>";
    out += guardEndTag(p.viewer, "script");
    out += "</script></body></html>\n";
    return out;
}

json::Value snapshotJson(const map::BaseSnapshot& s) {
    json::Object o;
    // snapshotFromJson matches these three words exactly and refuses a base with any other kind.
    const char* kind = s.kind == map::BaseSnapshot::Kind::Svg     ? "vector"
                       : s.kind == map::BaseSnapshot::Kind::Image ? "image"
                                                                  : "colour";
    o.push_back({"kind", kind});
    o.push_back({"bounds", bounds(s.bounds)});
    o.push_back({"background", s.background});
    if (s.kind == map::BaseSnapshot::Kind::Svg) o.push_back({"svg", s.svg});
    if (s.kind == map::BaseSnapshot::Kind::Image) o.push_back({"url", s.dataUrl});
    // A plain colour has no pixel size, so both fields are left out and read back as 0.
    if (s.kind != map::BaseSnapshot::Kind::Colour) {
        o.push_back({"width", s.width});
        o.push_back({"height", s.height});
    }
    if (s.grid) {
        json::Array e, n;
        for (const auto& x : s.grid->eastings) e.push_back(json::Value::object({{"lon", x.lon}, {"label", x.label}}));
        for (const auto& y : s.grid->northings) n.push_back(json::Value::object({{"lat", y.lat}, {"label", y.label}}));
        o.push_back({"grid", json::Value::object({{"eastings", json::Value::array(std::move(e))},
                                                  {"northings", json::Value::array(std::move(n))},
                                                  {"colour", s.grid->colour},
                                                  {"width", s.grid->width}})});
    }
    if (!s.labels.empty()) {
        json::Array labels;
        for (const auto& l : s.labels) {
            json::Object lo{{"at", json::Value::array({l.at[0], l.at[1]})},
                            {"text", l.text},
                            {"size", l.size},
                            {"weight", l.weight},
                            {"colour", l.colour}};
            // Italic, rotation and dot are written only when they differ from false or 0, the
            // values the reader assumes when they are absent.
            if (l.italic) lo.push_back({"italic", true});
            if (l.rot != 0) lo.push_back({"rot", l.rot});
            if (l.dot) lo.push_back({"dot", true});
            labels.push_back(json::Value::object(std::move(lo)));
        }
        o.push_back({"labels", json::Value::array(std::move(labels))});
    }
    o.push_back({"attribution", s.attribution});
    if (s.maxZoom) o.push_back({"maxZoom", *s.maxZoom});
    return json::Value::object(std::move(o));
}

// Unusable bounds, an unknown kind or an image that is not a data URL reject the whole snapshot.
// Damage in the grid or labels costs only the entry or field concerned.
std::optional<map::BaseSnapshot> snapshotFromJson(const json::Value& v) {
    if (!v.isObject()) return std::nullopt;
    const auto b = boundsFrom(v.get("bounds"));
    if (!b) return std::nullopt;
    map::BaseSnapshot s;
    s.bounds = *b;
    const std::string kind = textOf(v.get("kind"));
    if (kind == "vector") {
        s.kind = map::BaseSnapshot::Kind::Svg;
        s.svg = textOf(v.get("svg"));
    } else if (kind == "image") {
        s.kind = map::BaseSnapshot::Kind::Image;
        s.dataUrl = textOf(v.get("url"));
        // Only pictures carried in the file: anything else would be fetched from outside it.
        if (s.dataUrl.rfind("data:image/", 0) != 0) return std::nullopt;
    } else if (kind != "colour") {
        return std::nullopt;
    }
    s.background = textOf(v.get("background"));
    s.width = numberOr(v.get("width"), 0);
    s.height = numberOr(v.get("height"), 0);
    if (const json::Value* g = v.find("grid"); g && g->isObject()) {
        map::EdgeGridLabels grid;
        // A line without a numeric position is dropped, while a missing label just becomes empty
        // text. Colour and width keep the defaults of EdgeGridLabels when the file has none that
        // can be used.
        for (const json::Value& e : g->get("eastings").asArray())
            if (e.get("lon").isNumber()) grid.eastings.push_back({e.get("lon").asNumber(), textOf(e.get("label"))});
        for (const json::Value& n : g->get("northings").asArray())
            if (n.get("lat").isNumber()) grid.northings.push_back({n.get("lat").asNumber(), textOf(n.get("label"))});
        if (g->get("colour").isString()) grid.colour = textOf(g->get("colour"));
        grid.width = numberOr(g->get("width"), grid.width);
        s.grid = std::move(grid);
    }
    for (const json::Value& l : v.get("labels").asArray()) {
        const json::Value& at = l.get("at");
        // A label with no numeric position cannot be placed, so it is skipped and the rest are
        // still read.
        if (!at[0].isNumber() || !at[1].isNumber()) continue;
        map::SnapshotLabel label;
        label.at = {at[0].asNumber(), at[1].asNumber()};
        label.text = textOf(l.get("text"));
        label.size = numberOr(l.get("size"), label.size);
        label.weight = static_cast<int>(numberOr(l.get("weight"), label.weight));
        if (l.get("colour").isString()) label.colour = textOf(l.get("colour"));
        label.italic = l.get("italic").asBool();
        label.rot = numberOr(l.get("rot"), 0);
        label.dot = l.get("dot").asBool();
        s.labels.push_back(std::move(label));
    }
    s.attribution = textOf(v.get("attribution"));
    if (v.get("maxZoom").isNumber()) s.maxZoom = v.get("maxZoom").asNumber();
    return s;
}

json::Value guideJson(const symbols::ReadingGuide& g) {
    json::Array parts;
    for (const auto& p : g.parts)
        parts.push_back(json::Value::object({{"key", p.key}, {"value", p.value}, {"meaning", p.meaning}}));
    json::Object o{{"title", g.title}, {"parts", json::Value::array(std::move(parts))}, {"sidc", g.sidc}};
    // Written only when set, so that guideFromJson can tell an absent letterSidc from an empty
    // one.
    if (g.letterSidc) o.push_back({"letterSidc", *g.letterSidc});
    o.push_back({"simple", g.simple});
    o.push_back({"does", g.does});
    return json::Value::object(std::move(o));
}

symbols::ReadingGuide guideFromJson(const json::Value& v) {
    symbols::ReadingGuide g;
    g.title = textOf(v.get("title"));
    for (const json::Value& p : v.get("parts").asArray())
        g.parts.push_back({textOf(p.get("key")), textOf(p.get("value")), textOf(p.get("meaning"))});
    g.sidc = textOf(v.get("sidc"));
    if (v.get("letterSidc").isString()) g.letterSidc = textOf(v.get("letterSidc"));
    g.simple = v.get("simple").asBool();
    g.does = textOf(v.get("does"));
    return g;
}

// These five names are the ones PackSymbols::lookUp reads back; ax and ay are the anchor, measured
// in the same units as width and height.
json::Value symbolJson(const graphics::SymbolPicture& p) {
    return json::Value::object({{"svg", p.svg}, {"width", p.width}, {"height", p.height}, {"ax", p.ax}, {"ay", p.ay}});
}

std::optional<Pack> readPack(std::string_view text) {
    auto value = json::parse(text);
    if (!value || !value->isObject()) return std::nullopt;
    const json::Value& v = *value;
    // The version must match exactly, so packs with a lower or a higher number are both refused.
    if (!v.get("v").isNumber() || v.get("v").asNumber() != kDarvPackVersion) return std::nullopt;
    if (!v.get("board").isObject()) return std::nullopt;
    auto base = snapshotFromJson(v.get("base"));
    if (!base) return std::nullopt;
    auto parsed = board::tryParseBoard(v.get("board"));
    if (!parsed.ok()) return std::nullopt;
    Pack p;
    p.board = *parsed.board;
    p.base = std::move(*base);
    p.mapName = textOf(v.get("mapName"));
    p.phase = textOf(v.get("phase"));
    p.brief = v.get("brief").asBool();
    if (v.get("formatter").isString()) p.formatter = textOf(v.get("formatter"));
    // The zoom limit is the pack's own number, else the snapshot's, else 19.
    p.maxZoom = numberOr(v.get("maxZoom"), p.base.maxZoom.value_or(19));
    // Anything but an object becomes an empty one, so later lookups simply miss: symbols fall back
    // to the placeholder and explanations to the built-in guide.
    p.symbols = v.get("symbols").isObject() ? v.get("symbols") : json::Value::object({});
    p.explanations = v.get("explanations").isObject() ? v.get("explanations") : json::Value::object({});
    return p;
}

map::BaseMap viewerBaseMap(const Pack& pack) {
    map::BaseMap m;
    m.name = pack.mapName;
    // The style stays empty because the picture itself remains in pack.base; only its bounds,
    // attribution and grid are carried over.
    m.style = json::Value::object({});
    const geo::Bounds& b = pack.base.bounds;
    m.bounds = b;
    // The extent is the picture's box widened by 0.0045 degrees on each side: a west edge of 1.0
    // becomes 0.9955.
    m.extent = geo::Bounds{b[0] - 0.0045, b[1] - 0.0045, b[2] + 0.0045, b[3] + 0.0045};
    m.maxZoom = pack.maxZoom;
    m.attribution = pack.base.attribution;
    m.formatter = pack.formatter;
    m.grid = pack.base.grid;
    return m;
}

// Explanations are stored by code alone, so units sharing a code share one text and the
// designation is added afterwards, per unit. A missing or malformed entry is worked out afresh
// from the code.
symbols::ReadingGuide packExplanation(const Pack& pack, std::string_view code, std::string_view designation) {
    symbols::ReadingGuide g;
    if (const json::Value* e = pack.explanations.find(code); e && e->isObject()) g = guideFromJson(*e);
    else g = symbols::readingGuide({std::string(code), ""}, nullptr);
    if (!designation.empty()) g.parts.push_back({"Right", std::string(designation), "Its own name (unique designation)."});
    return g;
}

graphics::SymbolPicture PackSymbols::lookUp(const std::string& key) const {
    const json::Value* s = symbols_.find(key);
    // An entry needs svg text and a finite size above zero; otherwise the placeholder is returned,
    // so a caller gets a picture for any key. Past this test, width and height can be read without
    // a fallback.
    if (!s || !s->get("svg").isString() || !(numberOr(s->get("width"), 0) > 0) || !(numberOr(s->get("height"), 0) > 0)) {
        const symbols::SymbolPicture& p = symbols::placeholderPicture();
        return {p.svg, p.width, p.height, p.ax, p.ay, p.svgHash};
    }
    graphics::SymbolPicture p;
    p.svg = textOf(s->get("svg"));
    p.width = s->get("width").asNumber();
    p.height = s->get("height").asNumber();
    // A missing anchor falls to the middle: a symbol 40 wide gets ax 20.
    p.ax = numberOr(s->get("ax"), p.width / 2);
    p.ay = numberOr(s->get("ay"), p.height / 2);
    return p;
}

graphics::SymbolPicture PackSymbols::picture(std::string_view sidc, std::string_view designation) const {
    return lookUp(symbolKey(sidc, designation));
}

graphics::SymbolPicture PackSymbols::unitPicture(const symbols::UnitSymbolInput& unit) const { return lookUp(symbolKey(unit)); }

}  // namespace corvane::brief
