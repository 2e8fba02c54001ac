/*
 * Evaluates style expressions and the older filter form, both held as JSON arrays with the
 * operator first. evaluate works recursively: it matches the operator name and evaluates the
 * arguments it needs against the feature and zoom in the context. evaluateFilter decides which of
 * the two forms a filter has and sends it to legacyFilter or evaluate, and both of these call it
 * back for nested conditions, so the forms can be mixed. Absent data becomes null or NaN instead
 * of an error. Colours travel between operators as text.
 */
#include "map/engine/expression.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "core/number_text.h"
#include "map/engine/colour.h"

namespace corvane::map::engine {

namespace {

using json::Value;

// The names isExpression accepts. A name listed here need not have a branch in evaluate; without
// one it yields null. An array that starts with another word, such as a list of font names, is not
// taken for an expression.
const std::unordered_set<std::string_view>& operators() {
    static const std::unordered_set<std::string_view> ops = {"get",
                                                             "has",
                                                             "!has",
                                                             "in",
                                                             "!in",
                                                             "==",
                                                             "!=",
                                                             "<",
                                                             "<=",
                                                             ">",
                                                             ">=",
                                                             "all",
                                                             "any",
                                                             "none",
                                                             "!",
                                                             "case",
                                                             "match",
                                                             "coalesce",
                                                             "interpolate",
                                                             "step",
                                                             "zoom",
                                                             "literal",
                                                             "to-string",
                                                             "to-number",
                                                             "to-boolean",
                                                             "to-color",
                                                             "number",
                                                             "string",
                                                             "boolean",
                                                             "array",
                                                             "object",
                                                             "concat",
                                                             "upcase",
                                                             "downcase",
                                                             "length",
                                                             "format",
                                                             "number-format",
                                                             "typeof",
                                                             "geometry-type",
                                                             "id",
                                                             "properties",
                                                             "feature-state",
                                                             "image",
                                                             "+",
                                                             "-",
                                                             "*",
                                                             "/",
                                                             "%",
                                                             "^",
                                                             "min",
                                                             "max",
                                                             "round",
                                                             "floor",
                                                             "ceil",
                                                             "abs",
                                                             "sqrt",
                                                             "log10",
                                                             "ln",
                                                             "log2",
                                                             "pi",
                                                             "e",
                                                             "let",
                                                             "var",
                                                             "within",
                                                             "collator",
                                                             "resolved-locale",
                                                             "line-progress",
                                                             "accumulated",
                                                             "heatmap-density",
                                                             "rgb",
                                                             "rgba",
                                                             "to-rgba",
                                                             "slice",
                                                             "index-of",
                                                             "at",
                                                             "distance"};
    return ops;
}

const char* geometryName(GeometryType t) {
    switch (t) {
        case GeometryType::Point: return "Point";
        case GeometryType::LineString: return "LineString";
        case GeometryType::Polygon: return "Polygon";
        default: return "Unknown";
    }
}

// NaN stands for "not a number" and travels on through the arithmetic below, where comparisons
// with it are false. No conversion from text happens here; that is what toNumber does.
double num(const Value& v) { return v.isNumber() ? v.asNumber() : std::nan(""); }

// Null counts as 0 and booleans as 1 or 0. Text that does not read as a number gives nothing, as
// do arrays and objects, so the caller can go on to its next argument.
std::optional<double> toNumber(const Value& v) {
    if (v.isNumber()) return v.asNumber();
    if (v.isBool()) return v.asBool() ? 1.0 : 0.0;
    if (v.isNull()) return 0.0;
    if (v.isString()) {
        double d = 0;
        if (json::readNumber(v.asString(), d)) return d;
    }
    return std::nullopt;
}

// Strict equality of scalars, as the expression "==" compares (no type conversion).
bool sameScalar(const Value& a, const Value& b) {
    // The number 1 and the text "1" are therefore different. Numbers and strings are compared by
    // value, arrays and objects by Value's own equality.
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case json::Type::Null: return true;
        case json::Type::Bool: return a.asBool() == b.asBool();
        case json::Type::Number: return a.asNumber() == b.asNumber();
        case json::Type::String: return a.asString() == b.asString();
        default: return a == b;
    }
}

// -1, 0, 1, or nothing when the two cannot be ordered.
std::optional<int> order(const Value& a, const Value& b) {
    if (a.isNumber() && b.isNumber()) {
        double x = a.asNumber(), y = b.asNumber();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    // Text is ordered by its characters and not by a number it may spell, so "10" comes before
    // "9".
    if (a.isString() && b.isString()) {
        int c = a.asString().compare(b.asString());
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    return std::nullopt;
}

bool compare(std::string_view op, const Value& a, const Value& b) {
    if (op == "==") return sameScalar(a, b);
    if (op == "!=") return !sameScalar(a, b);
    auto o = order(a, b);
    // Values that cannot be ordered fail all four ordering operators: 5 < "6" and 5 >= "6" are
    // both false. One is therefore not the negation of the other.
    if (!o) return false;
    if (op == "<") return *o < 0;
    if (op == "<=") return *o <= 0;
    if (op == ">") return *o > 0;
    return *o >= 0;
}

// Blends two stop values: 10 and 20 at t 0.25 give 12.5. Two strings that both read as colours are
// mixed and returned as text. What cannot be blended switches over instead, keeping a until t
// reaches 1.
Value interpolateValues(const Value& a, const Value& b, double t) {
    if (a.isNumber() && b.isNumber()) return Value(a.asNumber() + (b.asNumber() - a.asNumber()) * t);
    if (a.isString() && b.isString()) {
        auto ca = parseColour(a.asString()), cb = parseColour(b.asString());
        if (ca && cb) return Value(colourText(mixColour(*ca, *cb, t)));
        return t < 1 ? a : b;
    }
    // Arrays of equal length are blended element by element, so nested arrays and lists of colours
    // work as well. Arrays of different lengths fall through to the switch at the end.
    if (a.isArray() && b.isArray() && a.size() == b.size()) {
        json::Array out;
        for (std::size_t i = 0; i < a.size(); ++i) out.push_back(interpolateValues(a[i], b[i], t));
        return Value(std::move(out));
    }
    return t < 1 ? a : b;
}

// Progress between two stops: linear, or exponential with a base.
double interpolationFactor(double base, double x, double lo, double hi) {
    double span = hi - lo;
    // Two stops at the same input would divide by zero below; the lower stop's value is used
    // instead.
    if (span == 0) return 0;
    double progress = x - lo;
    // Base 1 needs its own branch, as the formula below would be 0 / 0. With base 2 between 10 and
    // 12, an input of 11 gives (2 - 1) / (4 - 1), a third, where the linear form gives a half.
    if (base == 1) return progress / span;
    return (std::pow(base, progress) - 1) / (std::pow(base, span) - 1);
}

// The curve runs from (0, 0) to (1, 1) with the two given control points. Thirty halvings narrow t
// to about a billionth. The search relies on x rising with t, which holds while x1 and x2 lie in
// 0..1.
double cubicBezierY(double x, double x1, double y1, double x2, double y2) {
    // Solve bezier x(t) = x by bisection, then return y(t).
    auto bx = [&](double t) { return 3 * (1 - t) * (1 - t) * t * x1 + 3 * (1 - t) * t * t * x2 + t * t * t; };
    auto by = [&](double t) { return 3 * (1 - t) * (1 - t) * t * y1 + 3 * (1 - t) * t * t * y2 + t * t * t; };
    double lo = 0, hi = 1, t = x;
    for (int i = 0; i < 30; ++i) {
        t = (lo + hi) / 2;
        if (bx(t) < x) lo = t;
        else hi = t;
    }
    return by(t);
}

// Reads what the key of an old-form filter names: "$type" and "$id" mean the geometry type and the
// feature id, other keys a property. A missing feature, id or property gives null.
Value legacyFilterValue(const Value& key, const EvalContext& ctx) {
    std::string_view k = key.stringOr("");
    if (!ctx.feature) return Value();
    if (k == "$type") return Value(geometryName(ctx.feature->geometryType()));
    if (k == "$id") {
        auto id = ctx.feature->id();
        return id ? Value(*id) : Value();
    }
    const Value* v = ctx.feature->property(k);
    return v ? *v : Value();
}

bool legacyFilter(const Value& f, const EvalContext& ctx);

}  // namespace


// Null, arrays and objects become empty text, so a missing property adds nothing to a "concat" or
// "format" label.
std::string toText(const Value& v) {
    switch (v.type()) {
        case json::Type::Null: return "";
        case json::Type::Bool: return v.asBool() ? "true" : "false";
        case json::Type::Number: return json::numberText(v.asNumber());
        case json::Type::String: return v.asString();
        default: return "";
    }
}

bool isExpression(const Value& v) {
    return v.isArray() && v.size() > 0 && v[0].isString() && operators().count(v[0].asString()) > 0;
}

// Tells the old form from expressions that use the same operator names. The old form has a bare
// property key in second place: ["==", "class", "park"] is old and reads the property, while
// ["==", ["get", "class"], "park"] is an expression. Taking one for the other would compare the
// word "class" itself with "park".
bool isLegacyFilter(const Value& f) {
    if (!f.isArray() || f.empty() || !f[0].isString()) return false;
    std::string_view op = f[0].asString();
    // A plain "has" gives the same answer in both forms and is left to evaluate. The two special
    // keys need the old form, since evaluate would look them up as ordinary properties.
    if (op == "has") return f.size() >= 2 && f[1].isString() && (f[1].asString() == "$id" || f[1].asString() == "$type");
    // ["in", "class", "a", "b"] lists its values in place and is the old form. With an array in
    // third place it is an expression that searches that array.
    if (op == "in") return f.size() >= 3 && f[1].isString() && !f[2].isArray();
    if (op == "!in" || op == "!has" || op == "none") return true;
    if (op == "==" || op == "!=" || op == "<" || op == "<=" || op == ">" || op == ">=")
        return f.size() == 3 && f[1].isString() && !f[2].isArray();
    // One old-form child is enough to make the whole group old. This does not force the other
    // children into that form, because legacyFilter hands them to evaluateFilter, which judges
    // them one by one.
    if (op == "all" || op == "any") {
        for (std::size_t i = 1; i < f.size(); ++i)
            if (!f[i].isBool() && isLegacyFilter(f[i])) return true;
        return false;
    }
    return false;
}

namespace {

// Evaluates the old form. A value that is neither a boolean nor a non-empty array passes as true,
// so an empty filter lets features through. An empty "all" or "none" is true and an empty "any"
// false.
bool legacyFilter(const Value& f, const EvalContext& ctx) {
    if (f.isBool()) return f.asBool();
    if (!f.isArray() || f.empty()) return true;
    std::string_view op = f[0].stringOr("");
    if (op == "all") {
        for (std::size_t i = 1; i < f.size(); ++i)
            if (!evaluateFilter(f[i], ctx)) return false;
        return true;
    }
    if (op == "any") {
        for (std::size_t i = 1; i < f.size(); ++i)
            if (evaluateFilter(f[i], ctx)) return true;
        return false;
    }
    if (op == "none") {
        for (std::size_t i = 1; i < f.size(); ++i)
            if (evaluateFilter(f[i], ctx)) return false;
        return true;
    }
    if (op == "has" || op == "!has") {
        bool has = false;
        if (f.size() >= 2 && ctx.feature) {
            std::string_view k = f[1].stringOr("");
            // The geometry type counts as present once there is a feature, while an id must really
            // be set. Without a feature, "has" is false and "!has" true.
            has = k == "$type" || (k == "$id" ? ctx.feature->id().has_value() : ctx.feature->property(k) != nullptr);
        }
        return op == "has" ? has : !has;
    }
    if (op == "in" || op == "!in") {
        if (f.size() < 2) return op == "!in";
        // The property is read once and compared with the listed values by strict equality, so the
        // number 3 does not match "3". A missing property is null and matches just a listed null.
        Value v = legacyFilterValue(f[1], ctx);
        bool found = false;
        for (std::size_t i = 2; i < f.size() && !found; ++i) found = sameScalar(v, f[i]);
        return op == "in" ? found : !found;
    }
    if (f.size() != 3) return false;
    Value v = legacyFilterValue(f[1], ctx);
    if (op == "!=" && v.isNull()) return !f[2].isNull();
    return compare(op, v, f[2]);
}

}  // namespace

// An absent filter lets the feature through. The old form must be tested before evaluate gets the
// filter, as evaluate would read its property keys as plain strings.
bool evaluateFilter(const Value& filter, const EvalContext& ctx) {
    if (filter.isNull()) return true;
    if (filter.isBool()) return filter.asBool();
    if (isLegacyFilter(filter)) return legacyFilter(filter, ctx);
    return truthy(evaluate(filter, ctx));
}

// Tells whether a value depends on the feature, by searching the nested arrays without evaluating
// them. It may say yes too often: "in" counts as reading even if its arguments are constants. A
// "literal" ends the search, because its content is data even where it looks like an operator.
bool readsFeature(const Value& v) {
    if (v.isObject()) {
        // Legacy functions read data when they name a property.
        if (v.has("property")) return true;
        return false;
    }
    if (!v.isArray() || v.empty()) return false;
    if (v[0].isString()) {
        std::string_view op = v[0].asString();
        if (op == "literal") return false;
        if (op == "get" || op == "has" || op == "!has" || op == "geometry-type" || op == "id" || op == "properties" ||
            op == "feature-state" || op == "in" || op == "!in" || op == "line-progress")
            return true;
        if (isLegacyFilter(v)) return true;
    }
    for (std::size_t i = 0; i < v.size(); ++i)
        if (readsFeature(v[i])) return true;
    return false;
}

// A value that is no array, or an array that does not begin with a string, is its own result.
// Constants in a style therefore need no wrapping.
Value evaluate(const Value& e, const EvalContext& ctx) {
    if (!e.isArray()) return e;
    if (e.empty() || !e[0].isString()) return e;
    std::string_view op = e[0].asString();
    const std::size_t n = e.size();
    // Evaluates an argument at the moment a branch asks for it, so values in branches not taken
    // cost nothing. An index past the end gives null, which spares the branches below most of
    // their length checks.
    auto arg = [&](std::size_t i) -> Value { return i < n ? evaluate(e[i], ctx) : Value(); };

    // Returned without evaluation, so that an array of strings starting with an operator name can
    // be passed as data.
    if (op == "literal") return n > 1 ? e[1] : Value();
    if (op == "get") {
        if (!ctx.feature || n < 2) return Value();
        Value key = arg(1);
        const Value* v = ctx.feature->property(key.stringOr(""));
        return v ? *v : Value();
    }
    if (op == "has") {
        if (!ctx.feature || n < 2) return Value(false);
        return Value(ctx.feature->property(arg(1).stringOr("")) != nullptr);
    }
    if (op == "!has" || op == "!in" || op == "none") return Value(legacyFilter(e, ctx));
    if (op == "zoom") return Value(ctx.zoom);
    if (op == "geometry-type") return ctx.feature ? Value(geometryName(ctx.feature->geometryType())) : Value();
    if (op == "id") {
        if (!ctx.feature) return Value();
        auto id = ctx.feature->id();
        return id ? Value(*id) : Value();
    }
    if (op == "feature-state" || op == "properties") return Value();
    if (op == "==" || op == "!=" || op == "<" || op == "<=" || op == ">" || op == ">=") {
        if (n < 3) return Value(false);
        return Value(compare(op, arg(1), arg(2)));
    }
    if (op == "!") return Value(!truthy(arg(1)));
    // Conditions go through evaluateFilter and not through arg, so old-form children work here
    // too. The loop stops at the first false one, as "any" below stops at the first true one.
    if (op == "all") {
        for (std::size_t i = 1; i < n; ++i)
            if (!evaluateFilter(e[i], ctx)) return Value(false);
        return Value(true);
    }
    if (op == "any") {
        for (std::size_t i = 1; i < n; ++i)
            if (evaluateFilter(e[i], ctx)) return Value(true);
        return Value(false);
    }
    if (op == "in") {
        if (isLegacyFilter(e)) return Value(legacyFilter(e, ctx));
        // An array is searched by strict equality. In a string the needle is searched as text, so
        // the number 5 is found in "A5".
        Value needle = arg(1), hay = arg(2);
        if (hay.isArray()) {
            for (const auto& h : hay.asArray())
                if (sameScalar(needle, h)) return Value(true);
            return Value(false);
        }
        if (hay.isString()) return Value(hay.asString().find(toText(needle)) != std::string::npos);
        return Value(false);
    }
    if (op == "case") {
        for (std::size_t i = 1; i + 1 < n; i += 2)
            if (truthy(arg(i))) return arg(i + 1);
        // With the fallback present the array has an even length: operator, pairs, fallback.
        // ["case", c, v, w] has n 4 and gives w when c fails; without a fallback the result is
        // null.
        return n % 2 == 0 ? arg(n - 1) : Value();
    }
    if (op == "match") {
        if (n < 3) return Value();
        Value input = arg(1);
        for (std::size_t i = 2; i + 1 < n; i += 2) {
            // Labels are compared as written and not evaluated. An array here is thus a set of
            // alternatives: [1, 2] matches an input of 1 or of 2.
            const Value& label = e[i];
            if (label.isArray()) {
                for (const auto& l : label.asArray())
                    if (sameScalar(input, l)) return arg(i + 1);
            } else if (sameScalar(input, label)) {
                return arg(i + 1);
            }
        }
        // The input adds one element compared with "case", so here an odd length means that a
        // fallback is present.
        return n % 2 == 1 ? arg(n - 1) : Value();
    }
    if (op == "coalesce") {
        for (std::size_t i = 1; i < n; ++i) {
            Value v = arg(i);
            if (!v.isNull()) return v;
        }
        return Value();
    }
    if (op == "step") {
        if (n < 3) return Value();
        double x = num(arg(1));
        Value out = arg(2);
        // Stops must ascend, since the loop ends at the first one above x. ["step", ["zoom"], 1,
        // 10, 2, 14, 3] at zoom 12 passes 10, stops at 14 and gives 2. Below the first stop, or
        // for an input that is no number, the value in third place stands.
        for (std::size_t i = 3; i + 1 < n; i += 2) {
            if (x >= num(e[i])) out = arg(i + 1);
            else break;
        }
        return out;
    }
    if (op == "interpolate") {
        if (n < 5 || !e[1].isArray()) return Value();
        const Value& kind = e[1];
        std::string_view k = kind[0].stringOr("linear");
        double x = num(arg(2));
        // Stops and values alternate from index 3, so the last stop is the last element but one:
        // with two stops n is 7 and last is 5.
        std::size_t first = 3, last = n - 2;
        // Outside the stops the nearest end value is held, not extrapolated. An input that is no
        // number also takes the first value. Stops are read as plain numbers without being
        // evaluated.
        if (std::isnan(x) || num(e[first]) >= x) return arg(first + 1);
        if (x >= num(e[last])) return arg(last + 1);
        for (std::size_t i = first; i + 2 < n; i += 2) {
            double lo = num(e[i]), hi = num(e[i + 2]);
            // The interval includes its lower stop and not its upper one, so an input on a stop
            // belongs to one interval. With stops 10 and 14 and values 1 and 9, an input of 12 has
            // t 0.5 and gives 5.
            if (x >= lo && x < hi) {
                double t = 0;
                if (k == "exponential") t = interpolationFactor(kind[1].isNumber() ? kind[1].asNumber() : 1, x, lo, hi);
                else if (k == "cubic-bezier")
                    t = cubicBezierY(interpolationFactor(1, x, lo, hi), num(kind[1]), num(kind[2]), num(kind[3]), num(kind[4]));
                else t = interpolationFactor(1, x, lo, hi);
                return interpolateValues(arg(i + 1), arg(i + 3), t);
            }
        }
        // Reached when no interval matched, for instance because a stop in between is not a
        // number.
        return arg(last + 1);
    }
    if (op == "to-string") return Value(toText(arg(1)));
    if (op == "to-number") {
        // The first argument that converts wins. As null converts to 0, a missing property already
        // ends the search there and a later default is not used.
        for (std::size_t i = 1; i < n; ++i)
            if (auto d = toNumber(arg(i))) return Value(*d);
        return Value(0);
    }
    if (op == "to-boolean") return Value(truthy(arg(1)));
    if (op == "number" || op == "string" || op == "boolean" || op == "array" || op == "object" || op == "to-color" ||
        op == "image") {
        // "number", "string" and "boolean" return the first argument that already has that type
        // and convert nothing. The other four take the first one that is not null, unchanged:
        // "to-color" passes the colour text on without parsing it.
        for (std::size_t i = 1; i < n; ++i) {
            Value v = arg(i);
            if (op == "number" && v.isNumber()) return v;
            if (op == "string" && v.isString()) return v;
            if (op == "boolean" && v.isBool()) return v;
            if ((op == "array" || op == "object" || op == "to-color" || op == "image") && !v.isNull()) return v;
        }
        return Value();
    }
    if (op == "typeof") return Value(std::string(json::typeName(arg(1).type())));
    if (op == "concat") {
        std::string s;
        for (std::size_t i = 1; i < n; ++i) s += toText(arg(i));
        return Value(s);
    }
    if (op == "format") {
        // Sections are joined as plain text; per-section fonts and scales are not drawn.
        std::string s;
        // Objects between the sections hold their formatting options and are skipped, so they do
        // not end up in the label.
        for (std::size_t i = 1; i < n; ++i)
            if (!e[i].isObject()) s += toText(arg(i));
        return Value(s);
    }
    if (op == "number-format") {
        double d = num(arg(1));
        if (std::isnan(d)) return Value();
        int digits = -1;
        if (n > 2 && e[2].isObject()) {
            if (auto m = e[2].get("max-fraction-digits").number()) digits = static_cast<int>(*m);
        }
        // Without the option digits stays -1 and the number is not rounded. With 2 digits, 3.14159
        // becomes 314.159, then 314, then 3.14.
        if (digits >= 0) {
            double p = std::pow(10.0, digits);
            d = std::round(d * p) / p;
        }
        return Value(json::numberText(d));
    }
    if (op == "upcase" || op == "downcase") {
        std::string s = toText(arg(1));
        // Bytes of 128 and above belong to multi-byte UTF-8 characters; changing them singly would
        // break the text. Letters outside ASCII keep their case.
        for (auto& c : s)
            if (static_cast<unsigned char>(c) < 128) c = static_cast<char>(op == "upcase" ? std::toupper(c) : std::tolower(c));
        return Value(s);
    }
    if (op == "length") {
        Value v = arg(1);
        if (v.isString()) return Value(static_cast<double>(v.asString().size()));
        return Value(static_cast<double>(v.size()));
    }
    if (op == "+" || op == "*") {
        // Starts from the neutral element, so no operands give 0 for "+" and 1 for "*". One
        // operand that is not a number turns the whole result into NaN.
        double acc = op == "+" ? 0 : 1;
        for (std::size_t i = 1; i < n; ++i) acc = op == "+" ? acc + num(arg(i)) : acc * num(arg(i));
        return Value(acc);
    }
    // With a single operand "-" negates it: ["-", 5] is -5, while ["-", 5, 2] is 3.
    if (op == "-") return n == 2 ? Value(-num(arg(1))) : Value(num(arg(1)) - num(arg(2)));
    if (op == "/") return Value(num(arg(1)) / num(arg(2)));
    // The result takes the sign of the first operand: -5 % 3 is -2.
    if (op == "%") return Value(std::fmod(num(arg(1)), num(arg(2))));
    if (op == "^") return Value(std::pow(num(arg(1)), num(arg(2))));
    if (op == "min" || op == "max") {
        double acc = op == "min" ? INFINITY : -INFINITY;
        // The argument order matters: std::min and std::max keep acc when the other value is NaN.
        // Operands that are not numbers are therefore passed over here, unlike in "+" and "*".
        for (std::size_t i = 1; i < n; ++i) acc = op == "min" ? std::min(acc, num(arg(i))) : std::max(acc, num(arg(i)));
        return Value(acc);
    }
    if (op == "round") {
        double d = num(arg(1));
        // Halves go away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
        return Value(d < 0 ? -std::round(-d) : std::round(d));
    }
    if (op == "floor") return Value(std::floor(num(arg(1))));
    if (op == "ceil") return Value(std::ceil(num(arg(1))));
    if (op == "abs") return Value(std::fabs(num(arg(1))));
    if (op == "sqrt") return Value(std::sqrt(num(arg(1))));
    if (op == "log10") return Value(std::log10(num(arg(1))));
    if (op == "log2") return Value(std::log2(num(arg(1))));
    if (op == "ln") return Value(std::log(num(arg(1))));
    if (op == "pi") return Value(M_PI);
    if (op == "e") return Value(M_E);
    if (op == "rgb" || op == "rgba") {
        // Red, green and blue come in as 0..255 and are scaled to 0..1, while alpha is already
        // 0..1. The result is colour text, which interpolateValues can parse and mix again.
        Rgba c{static_cast<float>(num(arg(1)) / 255), static_cast<float>(num(arg(2)) / 255),
               static_cast<float>(num(arg(3)) / 255), op == "rgba" ? static_cast<float>(num(arg(4))) : 1.f};
        return Value(colourText(c));
    }
    // Operators known but not drawn here (let, var, within, collator, ...) give null.
    return Value();
}

}  // namespace corvane::map::engine
