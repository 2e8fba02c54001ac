// The older version-1 board format, converted to the current record before validation.
//
// Version 1 placed everything on the training area in metres ([x, y]: x east of its west edge,
// y south of its north edge; 10,000 m by 7,000 m), named phases by index and composed unit
// symbols from a few letter keys.

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "board/board_file.h"
#include "core/geo.h"
#include "core/number_text.h"

namespace corvane::board {

using json::Value;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kAreaHeight = 7000;  // metres, north to south

// ---- JavaScript's Number() -----------------------------------------------------------------

// JavaScript's white space and line terminators, which Number() trims from both ends.
std::size_t spaceAt(std::string_view s, std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    auto is = [&](const char* seq, std::size_t n) { return s.substr(i, n) == std::string_view(seq, n); };
    if (is("\xC2\xA0", 2)) return 2;      // no-break space
    if (is("\xEF\xBB\xBF", 3)) return 3;  // byte-order mark
    if (is("\xE1\x9A\x80", 3)) return 3;  // ogham space
    if (s.size() - i >= 3 && c == 0xE2) {
        const unsigned char b = static_cast<unsigned char>(s[i + 1]);
        const unsigned char d = static_cast<unsigned char>(s[i + 2]);
        if (b == 0x80 && ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF))
            return 3;                          // U+2000..200A, 2028, 2029, 202F
        if (b == 0x81 && d == 0x9F) return 3;  // U+205F
    }
    if (is("\xE3\x80\x80", 3)) return 3;  // ideographic space
    return 0;
}

std::string_view trimJs(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size()) {
        const std::size_t n = spaceAt(s, b);
        if (!n) break;
        b += n;
    }
    s.remove_prefix(b);
    // From the end: step back over whole sequences by trying the lengths 1..3.
    for (;;) {
        bool trimmed = false;
        for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n)
            if (spaceAt(s, s.size() - n) == n) {
                s.remove_suffix(n);
                trimmed = true;
                break;
            }
        if (!trimmed) break;
    }
    return s;
}

double radixNumber(std::string_view digits, int radix) {
    if (digits.empty()) return kNaN;
    double n = 0;
    for (char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'z') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'Z') d = c - 'A' + 10;
        if (d < 0 || d >= radix) return kNaN;
        n = n * radix + d;
    }
    return n;
}

double textToNumber(std::string_view text) {
    std::string_view s = trimJs(text);
    if (s.empty()) return 0;
    if (s.size() > 2 && s[0] == '0') {
        const char p = s[1];
        if (p == 'x' || p == 'X') return radixNumber(s.substr(2), 16);
        if (p == 'o' || p == 'O') return radixNumber(s.substr(2), 8);
        if (p == 'b' || p == 'B') return radixNumber(s.substr(2), 2);
    }
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s == "Infinity") return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    // StrUnsignedDecimalLiteral: digits [. digits] | . digits, then an optional exponent.
    // Rewritten into the JSON form (one leading digit group, no bare point) to read it.
    std::size_t i = 0;
    std::string intPart, fracPart, expPart;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') intPart += s[i++];
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') fracPart += s[i++];
    }
    if (intPart.empty() && fracPart.empty()) return kNaN;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) expPart += s[i++];
        const std::size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') expPart += s[i++];
        if (i == start) return kNaN;
    }
    if (i != s.size()) return kNaN;
    const std::size_t nz = intPart.find_first_not_of('0');
    intPart = nz == std::string::npos ? "0" : intPart.substr(nz);
    std::string json = intPart;
    if (!fracPart.empty()) json += "." + fracPart;
    if (!expPart.empty()) {
        // A huge exponent is clamped; the result is 0 or infinite either way.
        std::string sign = expPart[0] == '-' || expPart[0] == '+' ? expPart.substr(0, 1) : "";
        std::string digits = expPart.substr(sign.size());
        const std::size_t ez = digits.find_first_not_of('0');
        digits = ez == std::string::npos ? "0" : digits.substr(ez);
        if (digits.size() > 6) digits = "999999";
        json += "e" + sign + digits;
    }
    double out = 0;
    if (!json::readNumber(json, out)) {
        // The grammar was right, so only a value too large for a double is left.
        out = std::numeric_limits<double>::infinity();
    }
    return negative ? -out : out;
}


// ---- positions -----------------------------------------------------------------------------

// Training-area metres to a board position: the local flat approximation about the area's
// anchor at 0°, 0°, wrapped and clamped so that far-off values still make a readable board.
std::optional<Position> areaPosition(const Value& v) {
    if (!v.isArray() || v.size() != 2 || !v[0].isNumber() || !v[1].isNumber()) return std::nullopt;
    const double east = v[0].asNumber();
    const double north = kAreaHeight - v[1].asNumber();
    if (!std::isfinite(east) || !std::isfinite(north)) return std::nullopt;
    // Rounded first, so that a value a hair past 180 that rounds to 180 is not wrapped to -180.
    return geo::normalisePosition(geo::roundPosition(geo::offsetBy({0, 0}, east, north)));
}

Value areaPoints(const Value& pts) {
    json::Array out;
    for (const auto& p : pts.asArray())
        if (auto pos = areaPosition(p)) out.push_back(positionValue(*pos));
    return Value(std::move(out));
}

std::string phaseRef(const Value* from, std::size_t phaseCount) {
    double k = from ? std::floor(jsToNumber(*from)) : 0;
    if (std::isnan(k)) k = 0;
    const double last = phaseCount ? static_cast<double>(phaseCount - 1) : 0;
    k = std::clamp(k, 0.0, last);
    return numbered("p", static_cast<long long>(static_cast<long long>(k)));
}

// ---- units ---------------------------------------------------------------------------------

struct Code {
    const char* key;
    const char* digits;
};
constexpr Code kIdentity[] = {{"F", "3"}, {"H", "6"}, {"N", "4"}, {"U", "1"}};
constexpr Code kEntity[] = {{"inf", "121100"}, {"mech", "121102"}, {"armour", "120500"}, {"recce", "121300"}, {"arty", "130300"},
                            {"eng", "140700"}, {"at", "120400"},   {"med", "161300"},    {"log", "163400"}};
constexpr Code kEchelon[] = {{"sec", "13"}, {"pl", "14"}, {"coy", "15"}, {"bn", "16"}, {"regt", "17"}, {"bde", "18"}};

template <std::size_t N>
const char* lookUp(const Code (&table)[N], const Value& key, const char* fallback) {
    if (key.isString())
        for (const auto& c : table)
            if (key.asString() == c.key) return c.digits;
    return fallback;
}

Value textOrEmpty(const Value* v) { return v && v->isString() ? *v : Value(std::string()); }

Value migrateUnit(const Value& in, const json::List& phases) {
    std::string sidc = "100";
    sidc += lookUp(kIdentity, in.get("a"), "3");
    sidc += "10";
    sidc += json::truthy(in.get("planned")) ? "1" : "0";
    sidc += json::truthy(in.get("hq")) ? "2" : "0";
    sidc += lookUp(kEchelon, in.get("ech"), "00");
    sidc += lookUp(kEntity, in.get("fn"), "121100");
    sidc += "0000";

    // Entries by whole index in 0..n-1, in increasing order; of two keys for one index (such as
    // "3" and "03") the later in the file wins. A blank key is no index.
    std::map<std::size_t, Value> entries;
    for (const auto& m : in.get("pos").asObject()) {
        if (trimJs(m.key).empty()) continue;
        const double k = textToNumber(m.key);
        if (!(k >= 0) || k != std::floor(k) || k >= static_cast<double>(phases.size())) continue;
        const auto pos = areaPosition(m.value);
        entries[static_cast<std::size_t>(k)] = pos ? positionValue(*pos) : Value();
    }
    json::Object pos;
    for (auto& [k, v] : entries) pos.push_back({numbered("p", static_cast<long long>(k)), std::move(v)});

    json::Object out;
    for (const auto& m : in.asObject()) {
        static constexpr std::string_view kDropped[] = {"a",    "fn",          "ech",    "hq",   "planned", "des",
                                                        "sidc", "designation", "higher", "note", "pos"};
        if (std::find(std::begin(kDropped), std::end(kDropped), m.key) != std::end(kDropped)) continue;
        out.push_back(m);
    }
    out.push_back({"sidc", Value(sidc)});
    out.push_back({"designation", textOrEmpty(in.find("des"))});
    out.push_back({"higher", textOrEmpty(in.find("higher"))});
    out.push_back({"note", textOrEmpty(in.find("note"))});
    out.push_back({"pos", Value(std::move(pos))});
    return Value(std::move(out));
}

// ---- control measures and ink --------------------------------------------------------------

Value migrateGraphic(const Value& in, std::string_view kind, std::size_t phaseCount) {
    std::string type = "phase-line";
    if (kind == "axis") {
        type = "axis";
    } else if (kind == "area") {
        type = "objective";
    } else {
        const std::string_view t = in.get("type").stringOr({});
        if (t == "sl") type = "start-line";
        else if (t == "bdy") type = "boundary";
    }
    Value out = in.without("color");
    out = out.with("kind", Value("graphic"));
    out = out.with("type", Value(type));
    out = out.with("name", textOrEmpty(in.find("name")));
    out = out.with("pts", areaPoints(in.get("pts")));
    out = out.with("from", Value(phaseRef(in.find("from"), phaseCount)));
    // The colour moves into the style; a colour that is not text has no meaning and is dropped.
    const Value& color = in.get("color");
    if (color.isString()) {
        const Value& style = in.get("style");
        out = out.with("style", (style.isObject() ? style : Value(json::Object{})).with("colour", color));
    }
    return out;
}

Value migrateInk(const Value& in, std::size_t phaseCount) {
    Value out = in.without("color");
    out = out.with("pts", areaPoints(in.get("pts")));
    out = out.with("from", Value(phaseRef(in.find("from"), phaseCount)));
    const Value& color = in.get("color");
    if (color.isString()) out = out.with("colour", color);
    const Value& name = in.get("name");
    if (!(name.isString() && !name.asString().empty())) out = out.without("name");
    return out;
}

}  // namespace

double jsToNumber(const Value& v) {
    switch (v.type()) {
        case json::Type::Null: return 0;
        case json::Type::Bool: return v.asBool() ? 1 : 0;
        case json::Type::Number: return v.asNumber();
        case json::Type::String: return textToNumber(v.asString());
        case json::Type::Array: {
            // Number(String(list)): the elements joined by commas, so only zero or one element
            // can read as a number; null and undefined join as "".
            if (v.empty()) return 0;
            if (v.size() > 1) return kNaN;
            const Value& e = v[0];
            if (e.isNull()) return 0;
            if (e.isBool() || e.isObject()) return kNaN;
            return jsToNumber(e);
        }
        case json::Type::Object: return kNaN;
    }
    return kNaN;
}

json::Value migrateVersion1(const json::Value& board, const ParseBoardOptions& options) {
    const json::List oldPhases = board.get("phases").asArray();
    const std::size_t n = oldPhases.size();

    json::Array phases;
    phases.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Value& p = oldPhases[i];
        if (!p.isObject()) {
            phases.push_back(p);  // refused by validation, with its path
            continue;
        }
        json::Object o;
        o.push_back({"id", Value(numbered("p", static_cast<long long>(i)))});
        for (const auto& m : p.asObject())
            if (m.key != "id") o.push_back(m);
        Value phase(std::move(o));
        if (!phase.has("note")) phase = phase.with("note", Value(std::string()));
        phases.push_back(std::move(phase));
    }

    json::Array items;
    for (const auto& item : board.get("items").asArray()) {
        const std::string_view kind = item.get("kind").stringOr({});
        if (!item.isObject()) items.push_back(item);
        else if (kind == "unit") items.push_back(migrateUnit(item, oldPhases));
        else if (kind == "line" || kind == "axis" || kind == "area") items.push_back(migrateGraphic(item, kind, n));
        else if (kind == "ink") items.push_back(migrateInk(item, n));
        else items.push_back(item);
    }

    const Value& darvs = board.get("darvs");
    const Value& oldId = board.get("id");
    std::string id;
    if (oldId.isString() && !oldId.asString().empty()) id = oldId.asString();
    else if (options.id && !options.id->empty()) id = *options.id;
    else id = newId("b", options.random);
    const Value& oldActive = board.get("active");
    Value active = oldActive.isString() ? oldActive : darvs[0].get("id").isString() ? darvs[0].get("id") : Value(std::string());
    const Value& created = board.get("created");
    const Value& modified = board.get("modified");
    std::string now;
    if (!created.isString() || !modified.isString()) now = timestampOf(options.now);

    static constexpr std::string_view kListed[] = {"v",       "id",    "title",  "sub",    "created", "modified",
                                                   "basemap", "darvs", "active", "phases", "items"};
    json::Object out;
    for (const auto& m : board.asObject())
        if (std::find(std::begin(kListed), std::end(kListed), m.key) == std::end(kListed)) out.push_back(m);
    out.push_back({"v", Value(2)});
    out.push_back({"id", Value(id)});
    out.push_back({"title", board.get("title").isString() ? board.get("title") : Value("Untitled board")});
    out.push_back({"sub", textOrEmpty(board.find("sub"))});
    out.push_back({"created", created.isString() ? created : Value(now)});
    out.push_back({"modified", modified.isString() ? modified : Value(now)});
    out.push_back({"basemap", Value::object({{"kind", Value("training-area")}})});
    out.push_back({"darvs", darvs});
    out.push_back({"active", active});
    out.push_back({"phases", Value(std::move(phases))});
    out.push_back({"items", Value(std::move(items))});
    return Value(std::move(out));
}

}  // namespace corvane::board
