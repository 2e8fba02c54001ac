/*
 * Turns JSON text or an already parsed value into a checked board, writes boards back to text and
 * makes file names from titles. tryParseBoard parses, tells the format version, migrates version
 * 1, runs the Validator over the result and last repairs `active`; each step relies on the one
 * before. The Validator walks tables of rules, one table per kind of record, and returns a
 * normalised value alongside a list of issues with paths. That value means something only when the
 * list is empty. parseBoard is the same route with an exception in place of an error result.
 */
#include "board/board_file.h"

#include <cmath>
#include <limits>

#include "core/json_parse.h"
#include "core/json_write.h"
#include "core/number_text.h"

namespace corvane::board {

using json::Value;

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a code is added. The return after it covers a value outside the enumeration.
std::string_view BoardParseError::codeName() const noexcept {
    switch (code_) {
        case Code::NotJson: return "not-json";
        case Code::NotABoard: return "not-a-board";
        case Code::NewerVersion: return "newer-version";
        case Code::Invalid: return "invalid";
    }
    return "invalid";
}

namespace {

// Levels of nesting a board may have: the JSON reader's own limit (ParseOptions::maxDepth), so a
// board the reader takes is never refused here for depth alone; a real board nests fewer than ten.
constexpr int kMaxDepth = 256;
// Problems listed for one refused board: enough to mend a hand-edited file, few enough that a
// hostile file cannot make the message itself large.
constexpr std::size_t kMaxIssues = 100;
// Used as a bound, it lets every finite number through: no finite value is below -kInf or above
// kInf.
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---- the validator -------------------------------------------------------------------------
//
// Checks a value against the board record, collects every problem with its path, fills the
// defaults of absent fields and puts the listed fields of each record first, in the record's
// order, then the others in the order they came. A record that is already in that form is kept
// as the very same value, so reading a written board allocates little beyond the JSON itself.

enum class Check : std::uint8_t {
    Text,
    // Checks the type first and the length second, so a value of the wrong type gives one issue,
    // not two.
    NonEmptyText,
    Bool,
    Number,
    // A list of exactly two numbers, the first within -180..180 and the second within -90..90,
    // bounds included.
    Position,
    Positions,
    Numbers,
    Object,  // a map with any contents
    // Accepts whatever is there. The rule still matters, because it gives the member its place in
    // the record's order.
    Any,
    Nested,      // a record checked by its own function
    NestedList,  // a list checked by its own function
};
// What an absent member does: Required reports an issue, Optional leaves the member out, Default
// fills it in from the rule's `def`. A member that is present is checked in the same way under all
// three.
enum class Need : std::uint8_t { Required, Optional, Default };

// Declared ahead because Rule holds pointers to Validator's member functions, while Validator's
// own templates need the complete Rule.
class Validator;
using NestedFn = Value (Validator::*)(const Value&);
using DefaultFn = const Value& (*)();

// One row of a record's table. The helpers req, opt, def, nested, nestedList and range fill it by
// position, so the order of these members must not change without them. `min` and `max` are read
// for Number only; `def` must be set when need is Default, and `nested` when check is Nested or
// NestedList, since both are called without a test.
struct Rule {
    std::string_view key;
    Check check;
    Need need = Need::Optional;
    DefaultFn def = nullptr;
    double min = -kInf;
    double max = kInf;
    NestedFn nested = nullptr;
};

// The default values are functions with a local static, so a table can hold a plain pointer and
// the value is built on first use. The reference stays valid until the program ends, and the
// records filled from it take the same value.
const Value& emptyText() {
    static const Value v{std::string()};
    return v;
}
const Value& trueValue() {
    static const Value v{true};
    return v;
}
const Value& untitled() {
    static const Value v{"Untitled board"};
    return v;
}
const Value& darvName() {
    static const Value v{"Darv"};
    return v;
}
const Value& phaseName() {
    static const Value v{"Phase"};
    return v;
}

// Names the type for a required member that is absent. A member that is present with the wrong
// type is reported by its own check instead.
std::string_view expectedName(Check c) {
    switch (c) {
        case Check::Text:
        case Check::NonEmptyText: return "string";
        case Check::Bool: return "boolean";
        case Check::Number: return "number";
        case Check::Position:
        case Check::Positions:
        case Check::Numbers:
        case Check::NestedList: return "array";
        default: return "object";
    }
}

// A number that is not finite is named by its value, since "expected number, received number"
// would tell the reader nothing.
std::string receivedName(const Value& v) {
    if (v.isNumber()) {
        const double d = v.asNumber();
        if (std::isnan(d)) return "NaN";
        if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    }
    return std::string(json::typeName(v.type()));
}

// Holds the issues and the current path for one run, so a new one is made for each value checked.
// A fault does not stop the walk: the faulty value is carried along unchanged and later fields are
// still checked. Issues are added in the order of the rules, which decides the one that
// invalidMessage quotes in full.
class Validator {
public:
    std::vector<BoardIssue> issues;

    Value board(const Value& in);
    Value basemap(const Value& in);

private:
    // The key is a view, not a copy: it points into a rule table or into the input's own members,
    // and both outlive the scope that pushed it.
    struct Seg {
        std::string_view key;
        std::size_t index;
        bool isIndex;
    };
    std::vector<Seg> path_;

    // Pushes a path segment for the length of a block. The destructor takes it off again on every
    // way out, including the early `continue` in record, so pushes and pops stay paired.
    struct KeyScope {
        Validator& v;
        KeyScope(Validator& val, std::string_view key) : v(val) { v.path_.push_back({key, 0, false}); }
        ~KeyScope() { v.path_.pop_back(); }
    };
    struct IndexScope {
        Validator& v;
        IndexScope(Validator& val, std::size_t i) : v(val) { v.path_.push_back({{}, i, true}); }
        ~IndexScope() { v.path_.pop_back(); }
    };

    // Builds the text only when an issue is raised, which keeps the valid case cheap. Segments
    // items, 3, pts, 0, 1 give "items[3].pts[0][1]"; at the root the text is empty.
    std::string pathText() const {
        std::string s;
        for (const auto& seg : path_) {
            if (seg.isIndex) {
                s += '[';
                s += std::to_string(seg.index);
                s += ']';
            } else {
                if (!s.empty()) s += '.';
                s += seg.key;
            }
        }
        return s;
    }
    void issue(std::string message) { issues.push_back({pathText(), std::move(message)}); }
    // A null pointer means the member is absent and reads as "undefined". A member that is present
    // and holds JSON null goes through receivedName instead.
    void typeIssue(std::string_view expected, const Value* received) {
        std::string m = "Invalid input: expected ";
        m += expected;
        m += ", received ";
        m += received ? receivedName(*received) : std::string("undefined");
        issue(std::move(m));
    }

    bool text(const Value& v) {
        if (v.isString()) return true;
        typeIssue("string", &v);
        return false;
    }
    void nonEmptyText(const Value& v) {
        if (text(v) && v.asString().empty()) issue("Too small: expected string to have >=1 characters");
    }
    void number(const Value& v, double min, double max) {
        if (!v.isNumber()) return typeIssue("number", &v);
        const double d = v.asNumber();
        // Must come before the range tests: NaN compares false with both bounds, and infinity is
        // not above an infinite maximum, so either could pass them.
        if (!std::isfinite(d)) return typeIssue("number", &v);
        if (d < min) {
            issue("Too small: expected number to be >=" + json::numberText(min));
        } else if (d > max) {
            issue("Too big: expected number to be <=" + json::numberText(max));
        }
    }
    // Returns false only when the value is not a list. A wrong length is reported but still
    // returns true, so the caller goes on to check the entries that are there.
    bool listOfLength(const Value& v, std::size_t n) {
        if (!v.isArray()) {
            typeIssue("array", &v);
            return false;
        }
        if (v.size() < n) issue(numbered("Too small: expected array to have >=", static_cast<long long>(n), " items"));
        else if (v.size() > n) issue(numbered("Too big: expected array to have <=", static_cast<long long>(n), " items"));
        return true;
    }
    // The size tests let a short list be checked as far as it goes. [200] gives two issues: too
    // few items, and at [0] a number above 180. Entries past the second are covered by the length
    // issue alone.
    void position(const Value& v) {
        if (!listOfLength(v, 2)) return;
        const auto& a = v.asArray();
        if (a.size() > 0) {
            IndexScope s(*this, 0);
            number(a[0], -180, 180);
        }
        if (a.size() > 1) {
            IndexScope s(*this, 1);
            number(a[1], -90, 90);
        }
    }
    void positions(const Value& v) {
        if (!v.isArray()) return typeIssue("array", &v);
        const auto& a = v.asArray();
        for (std::size_t i = 0; i < a.size(); ++i) {
            // Fast path for the common, valid case; the slow one names the fault.
            const Value& p = a[i];
            // NaN and infinity fail these comparisons too, so they drop to the slow path and are
            // reported there. The limits must match those in position: if these were wider, a bad
            // point would be skipped without an issue.
            if (p.isArray() && p.size() == 2) {
                const double x = p[0].asNumber(), y = p[1].asNumber();
                if (p[0].isNumber() && p[1].isNumber() && x >= -180 && x <= 180 && y >= -90 && y <= 90) continue;
            }
            IndexScope s(*this, i);
            position(p);
        }
    }
    void numbers(const Value& v) {
        if (!v.isArray()) return typeIssue("array", &v);
        const auto& a = v.asArray();
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i].isNumber() && std::isfinite(a[i].asNumber())) continue;
            IndexScope s(*this, i);
            number(a[i], -kInf, kInf);
        }
    }

    // Plain checks hand back the value they were given, and only the nested ones may return a
    // changed one. record depends on this, as it tests by identity whether anything changed.
    Value field(const Value& v, const Rule& r) {
        switch (r.check) {
            case Check::Text: text(v); break;
            case Check::NonEmptyText: nonEmptyText(v); break;
            case Check::Bool:
                if (!v.isBool()) typeIssue("boolean", &v);
                break;
            case Check::Number: number(v, r.min, r.max); break;
            case Check::Position: position(v); break;
            case Check::Positions: positions(v); break;
            case Check::Numbers: numbers(v); break;
            case Check::Object:
                if (!v.isObject()) typeIssue("object", &v);
                break;
            case Check::Any: break;
            case Check::Nested:
            case Check::NestedList: return (this->*r.nested)(v);
        }
        return v;
    }

    // Goes through the rules first, then decides whether the input can be kept. N comes from the
    // table itself, so adding a rule needs no count changed elsewhere.
    template <std::size_t N>
    Value record(const Value& in, const Rule (&rules)[N]) {
        if (!in.isObject()) {
            typeIssue("object", &in);
            return in;
        }
        Value results[N];
        // Tells a slot that was filled from one left at its initial value, so an absent optional
        // member is not written out.
        bool present[N] = {};
        for (std::size_t i = 0; i < N; ++i) {
            const Rule& r = rules[i];
            const Value* m = in.find(r.key);
            // Opened before the test for absence, so that the issue for a missing member also
            // carries its key in the path.
            KeyScope s(*this, r.key);
            if (!m) {
                if (r.need == Need::Required) {
                    typeIssue(expectedName(r.check), nullptr);
                } else if (r.need == Need::Default) {
                    results[i] = r.def();
                    present[i] = true;
                }
                continue;
            }
            results[i] = field(*m, r);
            present[i] = true;
        }
        // Already in order, complete and unchanged: keep the very same value.
        const auto& members = in.asObject();
        // Walks the members beside the filled slots. For a darv {id, name, on}, the slots for
        // locked and opacity are skipped, j reaches 3 and the input is kept. For {id, on}, the
        // default name is filled in, members[1] is "on" where "name" is due, and the record is
        // rebuilt as {id, name, on}. Unlisted members behind the listed ones do not prevent
        // keeping.
        std::size_t j = 0;
        bool same = true;
        for (std::size_t i = 0; i < N && same; ++i) {
            if (!present[i]) continue;
            same = j < members.size() && members[j].key == rules[i].key && members[j].value.sameAs(results[i]);
            ++j;
        }
        if (same) return in;
        json::Object out;
        // An upper bound: at most N listed members plus the input's own.
        out.reserve(members.size() + N);
        for (std::size_t i = 0; i < N; ++i)
            if (present[i]) out.push_back(json::Member{std::string(rules[i].key), results[i]});
        // Members that no rule names are carried over as they came, so data this code does not
        // know survives reading and writing.
        for (const auto& m : members) {
            bool listed = false;
            for (const Rule& r : rules)
                if (r.key == m.key) {
                    listed = true;
                    break;
                }
            if (!listed) out.push_back(m);
        }
        return Value(std::move(out));
    }

    // Checks each entry and copies the list only once an entry comes back changed. With [a, b, c]
    // and only c changed, nothing is copied until i is 2; then a and b go into `out`, followed by
    // the new c. A non-empty `out` therefore means "something changed", which holds because the
    // changed entry is pushed in the same pass.
    template <typename Fn>
    Value list(const Value& in, std::size_t minItems, Fn each) {
        if (!in.isArray()) {
            typeIssue("array", &in);
            return in;
        }
        const auto& a = in.asArray();
        if (a.size() < minItems)
            issue(numbered("Too small: expected array to have >=", static_cast<long long>(minItems), " items"));
        json::Array out;
        for (std::size_t i = 0; i < a.size(); ++i) {
            IndexScope s(*this, i);
            Value v = (this->*each)(a[i]);
            if (out.empty() && !v.sameAs(a[i])) {
                out.reserve(a.size());
                for (std::size_t k = 0; k < i; ++k) out.push_back(a[k]);
            }
            if (!out.empty() || !v.sameAs(a[i])) out.push_back(std::move(v));
        }
        if (out.empty()) return in;
        return Value(std::move(out));
    }

    Value darv(const Value& in);
    Value phase(const Value& in);
    Value item(const Value& in);
    // At least one darv is required; the repair of `active` in tryParseBoard takes entry 0 without
    // testing for it.
    Value darvList(const Value& in) { return list(in, 1, &Validator::darv); }
    Value phaseList(const Value& in) { return list(in, 1, &Validator::phase); }
    Value itemList(const Value& in) { return list(in, 0, &Validator::item); }
    Value view(const Value& in);
    Value marking(const Value& in);
    Value style(const Value& in);
    Value unitPos(const Value& in);
    // Four positions are expected. A fifth is covered by the length issue and is not checked
    // itself.
    Value corners(const Value& in) {
        if (listOfLength(in, 4)) {
            const auto& a = in.asArray();
            for (std::size_t i = 0; i < a.size() && i < 4; ++i) {
                IndexScope s(*this, i);
                position(a[i]);
            }
        }
        return in;
    }
};

// The order of the rows in a table is the order in which a rebuilt record lists its members, so
// moving a row changes how boards are written.
constexpr Rule req(std::string_view key, Check c) { return Rule{key, c, Need::Required}; }
constexpr Rule opt(std::string_view key, Check c) { return Rule{key, c, Need::Optional}; }
constexpr Rule def(std::string_view key, Check c, DefaultFn d) { return Rule{key, c, Need::Default, d}; }
constexpr Rule nested(std::string_view key, Need need, NestedFn fn) {
    return Rule{key, Check::Nested, need, nullptr, -kInf, kInf, fn};
}
constexpr Rule nestedList(std::string_view key, Need need, NestedFn fn) {
    return Rule{key, Check::NestedList, need, nullptr, -kInf, kInf, fn};
}
// An optional number with both bounds included: range("opacity", 0, 1) takes 0 and 1 themselves.
constexpr Rule range(std::string_view key, double min, double max) {
    return Rule{key, Check::Number, Need::Optional, nullptr, min, max};
}

// `active` defaults to empty text, which cannot match a darv since ids must not be empty, so the
// repair after validation then picks the first darv. `v` takes any value here because
// tryParseBoard has sorted out the version beforehand.
Value Validator::board(const Value& in) {
    static const Rule rules[] = {
        req("v", Check::Any),
        req("id", Check::NonEmptyText),
        def("title", Check::Text, untitled),
        def("sub", Check::Text, emptyText),
        req("created", Check::Text),
        req("modified", Check::Text),
        nested("basemap", Need::Required, &Validator::basemap),
        nested("view", Need::Optional, &Validator::view),
        nested("marking", Need::Optional, &Validator::marking),
        nestedList("darvs", Need::Required, &Validator::darvList),
        def("active", Check::Text, emptyText),
        nestedList("phases", Need::Required, &Validator::phaseList),
        opt("hHour", Check::Text),
        nestedList("items", Need::Required, &Validator::itemList),
        opt("orbat", Check::Any),
        opt("sync", Check::Any),
        opt("ext", Check::Object),
    };
    return record(in, rules);
}

// The kind picks the table, so it has to be read before record can run. checkBasemap also calls
// this on its own, in which case the paths start at the basemap and not at the board.
Value Validator::basemap(const Value& in) {
    if (!in.isObject()) {
        typeIssue("object", &in);
        return in;
    }
    const Value* kind = in.find("kind");
    // `kind` may be null here, and typeIssue then reports it as "undefined".
    if (!kind || !kind->isString()) {
        KeyScope s(*this, "kind");
        typeIssue("string", kind);
        return in;
    }
    const std::string& k = kind->asString();
    if (k == "training-area") {
        static const Rule rules[] = {req("kind", Check::Text)};
        return record(in, rules);
    }
    if (k == "world") {
        static const Rule rules[] = {req("kind", Check::Text), opt("style", Check::Text)};
        Value out = record(in, rules);
        // The topographic look has no style value; an earlier version stored it as "topographic".
        if (const Value* style = out.find("style"); style && style->isString() && style->asString() == "topographic")
            out = out.without("style");
        return out;
    }
    if (k == "image") {
        static const Rule rules[] = {
            req("kind", Check::Text),
            req("src", Check::Text),
            nestedList("corners", Need::Required, &Validator::corners),
            opt("name", Check::Text),
            opt("width", Check::Number),
            opt("height", Check::Number),
            opt("calibrated", Check::Any),
        };
        return record(in, rules);
    }
    if (k.empty()) {
        KeyScope s(*this, "kind");
        issue("Too small: expected string to have >=1 characters");
    }
    // A kind this version does not provide: kept exactly as it came.
    return in;
}

Value Validator::view(const Value& in) {
    static const Rule rules[] = {
        req("centre", Check::Position),
        req("zoom", Check::Number),
        opt("bearing", Check::Number),
    };
    return record(in, rules);
}

Value Validator::marking(const Value& in) {
    static const Rule rules[] = {req("text", Check::Text), opt("colour", Check::Text)};
    return record(in, rules);
}

Value Validator::darv(const Value& in) {
    static const Rule rules[] = {
        req("id", Check::NonEmptyText),
        def("name", Check::Text, darvName),
        def("on", Check::Bool, trueValue),
        opt("locked", Check::Bool),
        range("opacity", 0, 1),
    };
    return record(in, rules);
}

Value Validator::phase(const Value& in) {
    static const Rule rules[] = {
        req("id", Check::NonEmptyText),
        def("name", Check::Text, phaseName),
        def("note", Check::Text, emptyText),
        opt("offsetMin", Check::Number),
    };
    return record(in, rules);
}

Value Validator::style(const Value& in) {
    static const Rule rules[] = {
        opt("colour", Check::Text),
        opt("width", Check::Number),
        opt("dash", Check::Numbers),
        opt("fill", Check::Text),
    };
    return record(in, rules);
}

// The keys are phase ids and not fixed names, so a rule table does not fit. A null entry is valid
// and kept: resolvePosition gives no position for it.
Value Validator::unitPos(const Value& in) {
    if (!in.isObject()) {
        typeIssue("object", &in);
        return in;
    }
    for (const auto& m : in.asObject()) {
        if (m.value.isNull()) continue;
        KeyScope s(*this, m.key);
        position(m.value);
    }
    return in;
}

Value Validator::item(const Value& in) {
    if (!in.isObject()) {
        typeIssue("object", &in);
        return in;
    }
    const Value& kind = in.get("kind");
    // A missing or non-text kind becomes empty text, matches none of the four kinds and is
    // reported by the general branch at the end.
    const std::string_view k = kind.stringOr({});
    if (k == "unit") {
        static const Rule rules[] = {
            req("id", Check::NonEmptyText),
            req("kind", Check::NonEmptyText),
            req("darv", Check::Text),
            req("sidc", Check::NonEmptyText),
            def("designation", Check::Text, emptyText),
            def("higher", Check::Text, emptyText),
            def("note", Check::Text, emptyText),
            opt("mods", Check::Object),
            opt("orbat", Check::Text),
            nested("pos", Need::Required, &Validator::unitPos),
        };
        // The table lists `kind` again although it is already known, so that it keeps its place
        // after `id` in a rebuilt record.
        return record(in, rules);
    }
    if (k == "graphic") {
        static const Rule rules[] = {
            req("id", Check::NonEmptyText),
            req("kind", Check::NonEmptyText),
            req("darv", Check::Text),
            req("type", Check::NonEmptyText),
            def("name", Check::Text, emptyText),
            req("pts", Check::Positions),
            opt("from", Check::Text),
            opt("until", Check::Text),
            nested("style", Need::Optional, &Validator::style),
            opt("props", Check::Object),
        };
        return record(in, rules);
    }
    if (k == "ink") {
        static const Rule rules[] = {
            req("id", Check::NonEmptyText), req("kind", Check::NonEmptyText), req("darv", Check::Text),
            req("pts", Check::Positions),   opt("pressure", Check::Numbers),  opt("colour", Check::Text),
            opt("width", Check::Number),    opt("from", Check::Text),         opt("until", Check::Text),
        };
        return record(in, rules);
    }
    if (k == "label") {
        static const Rule rules[] = {
            req("id", Check::NonEmptyText), req("kind", Check::NonEmptyText), req("darv", Check::Text),
            req("text", Check::Text),       req("at", Check::Position),       opt("size", Check::Number),
            opt("colour", Check::Text),     opt("rot", Check::Number),        opt("from", Check::Text),
            opt("until", Check::Text),
        };
        return record(in, rules);
    }
    // Any other kind needs only an id and a kind, and is kept whole, members in their order.
    {
        KeyScope s(*this, "id");
        const Value* id = in.find("id");
        if (id) nonEmptyText(*id);
        else typeIssue("string", nullptr);
    }
    {
        KeyScope s(*this, "kind");
        const Value* kv = in.find("kind");
        if (kv) nonEmptyText(*kv);
        else typeIssue("string", nullptr);
    }
    return in;
}

// One wording for both routes: text that the reader refuses as too deep, and parsed values that
// checkTree refuses.
std::string tooDeepWording() {
    return numbered("Too deep: expected at most ", static_cast<long long>(kMaxDepth)) + " levels of nesting";
}

// Values handed in already parsed may hold what no JSON text can: numbers that are not finite
// (the writer would turn them into null) or nesting deeper than the reader allows.
void checkTree(const Value& v, int depth, std::string& path, std::vector<BoardIssue>& issues) {
    // Tested on entry, and a call adds at most one issue of its own, so a list that starts empty
    // never grows past kMaxIssues.
    if (issues.size() >= kMaxIssues) return;
    switch (v.type()) {
        case json::Type::Number:
            if (!std::isfinite(v.asNumber()))
                issues.push_back({path, "Invalid input: expected number, received " + receivedName(v)});
            return;
        case json::Type::Array:
        case json::Type::Object: {
            // The count starts at the caller's depth. From 0, containers at depths 0 to 255 pass,
            // which makes 256 levels, and one at depth 256 is reported without going into it. This
            // also bounds the recursion.
            if (depth >= kMaxDepth) {
                issues.push_back({path, tooDeepWording()});
                return;
            }
            // One path buffer serves the whole walk. Each child appends its part, and resize cuts
            // it back to this length before the next one.
            const std::size_t keep = path.size();
            if (v.isArray()) {
                const auto& a = v.asArray();
                for (std::size_t i = 0; i < a.size(); ++i) {
                    path += '[' + std::to_string(i) + ']';
                    checkTree(a[i], depth + 1, path, issues);
                    path.resize(keep);
                }
            } else {
                for (const auto& m : v.asObject()) {
                    if (!path.empty()) path += '.';
                    path += m.key;
                    checkTree(m.value, depth + 1, path, issues);
                    path.resize(keep);
                }
            }
            return;
        }
        default: return;
    }
}

// Quotes the first issue and counts the others: three issues end in "(and 2 more)". The " at" part
// is left out when the fault lies at the root, where the path is empty.
std::string invalidMessage(const std::vector<BoardIssue>& issues) {
    std::string m = "This board file has a fault";
    if (!issues.empty() && !issues[0].path.empty()) m += " at " + issues[0].path;
    m += ": ";
    m += issues.empty() ? std::string("unknown") : issues[0].message;
    if (issues.size() > 1) m += numbered(" (and ", static_cast<long long>(issues.size() - 1), " more)");
    m += '.';
    return m;
}

BoardParseError notABoard() { return BoardParseError(BoardParseError::Code::NotABoard, "This is not a board file."); }

}  // namespace

// Gives the normalised basemap, or nothing on any fault; the issues themselves are dropped.
// Callers should use the returned value, as its members may have been reordered or an old style
// removed.
std::optional<json::Value> checkBasemap(const json::Value& basemap) {
    Validator v;
    Value out = v.basemap(basemap);
    if (!v.issues.empty()) return std::nullopt;
    std::string path;
    std::vector<BoardIssue> deep;
    // Starting at 2 leaves two of the 256 levels unused, so the basemap itself may nest 254 deep.
    checkTree(out, 2, path, deep);
    if (!deep.empty()) return std::nullopt;
    return out;
}

ParseBoardResult tryParseBoard(const BoardInput& input, const ParseBoardOptions& options) {
    ParseBoardResult result;
    Value value;
    const bool fromText = std::holds_alternative<std::string_view>(input);
    if (fromText) {
        json::ParseError parseError;
        auto parsed = json::parse(std::get<std::string_view>(input), &parseError);
        if (!parsed && parseError.kind == json::ParseError::Kind::TooDeep) {
            // Valid JSON, nested deeper than any board: say so, as for a value handed in parsed.
            // A list as deep is no board at all.
            std::string_view t = std::get<std::string_view>(input);
            // The reader's error does not tell an object from a list, so the first character
            // decides. A byte order mark has to go first, or a deep object behind one would be
            // reported as no board.
            if (t.substr(0, 3) == "\xEF\xBB\xBF") t.remove_prefix(3);
            const std::size_t first = t.find_first_not_of(" \t\r\n");
            if (first == std::string_view::npos || t[first] != '{') {
                result.error = notABoard();
                return result;
            }
            const std::vector<BoardIssue> issues{{"", tooDeepWording()}};
            result.error = BoardParseError(BoardParseError::Code::Invalid, invalidMessage(issues), issues);
            return result;
        }
        if (!parsed) {
            result.error = BoardParseError(BoardParseError::Code::NotJson, "This is not a board file: it is not valid JSON.");
            return result;
        }
        value = std::move(*parsed);
    } else {
        value = std::get<Value>(input);
    }
    if (!value.isObject()) {
        result.error = notABoard();
        return result;
    }
    // Points into `value`, so it must not be read after the migration below replaces `value`.
    const Value* v = value.find("v");
    // Tested before anything about the structure, so a newer board gets the advice to update and
    // not a list of faults. Any number above 2 counts, 2.5 included.
    if (v && v->isNumber() && v->asNumber() > 2) {
        result.error = BoardParseError(BoardParseError::Code::NewerVersion,
                                       "This board was made by a newer version of Corvane (format " +
                                           json::numberText(v->asNumber()) + "). Update Corvane to open it.");
        return result;
    }
    // A missing `v` is accepted as version 1 only when all three lists are there; without them, an
    // unrelated JSON object would be taken for an old board. A `v` that is present but not a
    // number, such as "1", is not a board at all.
    const bool version1 = (!v || (v->isNumber() && v->asNumber() == 1)) && value.get("items").isArray() &&
                          value.get("darvs").isArray() && value.get("phases").isArray();
    if (version1) {
        value = migrateVersion1(value, options);
    } else if (!(v && v->isNumber() && v->asNumber() == 2)) {
        result.error = notABoard();
        return result;
    }
    Validator validator;
    Value board = validator.board(value);
    // Runs only when the validator found nothing, so a number it has already reported is not
    // listed twice. It reaches what the rules leave alone: unlisted members and the contents of
    // Any and Object fields.
    if (!fromText && validator.issues.empty()) {
        std::string path;
        checkTree(board, 0, path, validator.issues);
    }
    if (!validator.issues.empty()) {
        // Built in a statement of its own: the next one moves the issues away, and the order in
        // which arguments are evaluated is not fixed.
        std::string message = invalidMessage(validator.issues);
        result.error = BoardParseError(BoardParseError::Code::Invalid, std::move(message), std::move(validator.issues));
        return result;
    }
    // Repair: `active` must name a darv; the first darv stands in when it does not.
    const std::string_view active = board.get("active").stringOr({});
    bool found = false;
    for (const auto& d : board.get("darvs").asArray())
        if (d.get("id").asString() == active) {
            found = true;
            break;
        }
    // Comes after validation, which has made sure that there is a first darv and that it has an
    // id. Done earlier, this could read from an empty list.
    if (!found) board = board.with("active", board.get("darvs")[0].get("id"));
    result.board = Board(std::move(board));
    return result;
}

// Throws a copy of the error, so the caller gets the same code, message and issues as from
// tryParseBoard.
Board parseBoard(const BoardInput& input, const ParseBoardOptions& options) {
    ParseBoardResult r = tryParseBoard(input, options);
    if (!r.ok()) throw *r.error;
    return std::move(*r.board);
}

// Writes the value as it stands without validating it. A Board built straight from a value has not
// been through the checks above.
std::string serialiseBoard(const Board& board, int indent) { return json::write(board.value(), indent); }

// Keeps ASCII letters and digits, lower-cased, and turns each run of other bytes into one hyphen.
// "Op. Nørd 2" gives "op-n-rd-2": the dot and space form one gap, and so do the two bytes of "ø".
std::string titleSlug(std::string_view title) {
    std::string out;
    bool gap = false;
    auto put = [&](char c) {
        // A hyphen is written only when another character follows and something stands before it,
        // so a slug has none at the start or end and never two in a row.
        if (gap && !out.empty()) out += '-';
        gap = false;
        out += c;
    };
    for (std::size_t i = 0; i < title.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(title[i]);
        if (c >= 'A' && c <= 'Z') {
            put(static_cast<char>(c - 'A' + 'a'));
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            put(static_cast<char>(c));
        } else if (title.substr(i, 3) == "\xE2\x84\xAA") {
            // The Kelvin sign lower-cases to a plain "k", as toLowerCase does.
            put('k');
            // Skips the two remaining bytes of the character; the loop's own step passes the
            // first.
            i += 2;
        } else if (title.substr(i, 2) == "\xC4\xB0") {
            // Capital I with dot lower-cases to "i" and a combining dot (which is dropped).
            put('i');
            // The dropped dot counts as a gap, so "İstanbul" becomes "i-stanbul".
            gap = true;
            i += 1;
        } else {
            gap = true;
        }
    }
    return out;
}

std::string boardFileName(std::string_view title) {
    std::string slug = titleSlug(title);
    // A title without any usable character, such as "!!!", would otherwise leave a name that is
    // only the extension.
    if (slug.empty()) slug = "board";
    return slug + std::string(kBoardFileExtension);
}

}  // namespace corvane::board
