/*
 * Makes new boards and answers questions about existing ones, working straight on the JSON value a
 * board wraps. Look-ups by id feed the phase logic, which finds where a unit stands, whether an
 * item shows and how a unit moves between phases. Phases and darvs are ordered by their place in
 * the board's lists, so their indexes are compared, not their ids. Malformed or missing fields
 * mostly lead to a default or an empty result, and patches produce new values and leave the record
 * they start from as it was.
 */
#include "board/board.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "board/board_file.h"

namespace corvane::board {

// ---- identifiers ---------------------------------------------------------------------------

namespace {

double defaultRandom() {
    // One engine per thread, seeded on that thread's first use, so concurrent callers share no
    // state and need no lock.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    // 53 random bits: a uniform fraction in [0, 1).
    return static_cast<double>(engine() >> 11) * (1.0 / 9007199254740992.0);
}

constexpr char kBase36[] = "0123456789abcdefghijklmnopqrstuvwxyz";

}  // namespace

// Turns random fractions into exactly ten base-36 digits after the prefix. Multiplying by 36 moves
// the next digit in front of the point: 0.51 gives 18.36, so 'i', then 0.36 gives 12.96, so 'c'. A
// fraction that runs out early, such as 0.5 after its single 'i', makes the outer loop draw
// another.
std::string newId(std::string_view prefix, const RandomSource& random) {
    std::string digits;
    while (digits.size() < 10) {
        double f = random ? random() : defaultRandom();
        if (!(f >= 0 && f < 1)) f = 0;  // a broken source must not stop the loop or index wildly
        const std::size_t before = digits.size();
        // Base-36 digits of the fraction, as many as its precision carries (about ten).
        for (int i = 0; i < 10 && f > 0 && digits.size() < 10; ++i) {
            f *= 36;
            const int d = std::min(35, static_cast<int>(f));
            digits += kBase36[d];
            f -= d;
        }
        // Guarantees at least one digit a round, so the loop ends even if the source returns
        // nothing but 0; the id then ends in ten zeros.
        if (digits.size() == before) digits += '0';  // a fraction of 0 has no digits
    }
    return std::string(prefix) + digits;
}

// ---- new boards ----------------------------------------------------------------------------

Board newBoard(const NewBoardOptions& options) {
    using json::Value;
    const std::string now = timestampOf(options.now);
    static const char* const kDarvNames[] = {"Own forces", "Enemy", "Control measures", "Chinagraph"};
    json::Array darvs;
    if (!options.darvs.empty()) {
        // Darv ids count from 1 while phase ids below count from 0. Either branch makes at least
        // one darv, so the "t1" set as active below exists.
        for (std::size_t i = 0; i < options.darvs.size(); ++i)
            darvs.push_back(Value::object({{"id", Value(numbered("t", static_cast<long long>(i + 1)))},
                                           {"name", Value(options.darvs[i])},
                                           {"on", Value(true)}}));
    } else {
        for (int i = 0; i < 4; ++i)
            darvs.push_back(Value::object({{"id", Value(numbered("t", static_cast<long long>(i + 1)))},
                                           {"name", Value(kDarvNames[i])},
                                           {"on", Value(true)}}));
    }
    json::Array phases;
    const std::vector<std::string> phaseNames = options.phases.empty() ? std::vector<std::string>{"Phase 0"} : options.phases;
    for (std::size_t i = 0; i < phaseNames.size(); ++i)
        phases.push_back(Value::object(
            {{"id", Value(numbered("p", static_cast<long long>(i)))}, {"name", Value(phaseNames[i])}, {"note", Value("")}}));
    // A basemap that would not read back (not a record, no kind) is not put on a board.
    Value basemap = Value::object({{"kind", Value("training-area")}});
    if (options.basemap) {
        if (auto checked = checkBasemap(*options.basemap)) basemap = *checked;
    }
    // An empty id counts as none given, and a new one is made.
    const std::string id = options.id && !options.id->empty() ? *options.id : newId("b", options.random);
    return Board(Value::object({
        {"v", Value(2)},
        {"id", Value(id)},
        {"title", Value(options.title ? *options.title : std::string("Untitled board"))},
        {"sub", Value(options.sub ? *options.sub : std::string())},
        {"created", Value(now)},
        {"modified", Value(now)},
        {"basemap", basemap},
        {"darvs", Value(std::move(darvs))},
        {"active", Value("t1")},
        {"phases", Value(std::move(phases))},
        {"items", Value(json::Array{})},
    }));
}

// ---- views ---------------------------------------------------------------------------------

std::optional<std::string_view> RecordView::optText(std::string_view key) const noexcept {
    const json::Value* v = v_.find(key);
    if (!v || !v->isString()) return std::nullopt;
    return std::string_view(v->asString());
}

// Accepts exactly two numbers. An array of three, or one holding a number as text, is no position
// at all.
std::optional<Position> positionOf(const json::Value& v) noexcept {
    if (!v.isArray() || v.size() != 2 || !v[0].isNumber() || !v[1].isNumber()) return std::nullopt;
    return Position{v[0].asNumber(), v[1].asNumber()};
}

// Malformed entries are dropped, so the result can be shorter than the list, and an index into one
// need not fit the other.
std::vector<Position> positionsOf(const json::Value& list) {
    std::vector<Position> out;
    out.reserve(list.size());
    for (const auto& p : list.asArray())
        if (auto pos = positionOf(p)) out.push_back(*pos);
    return out;
}

json::Value positionValue(const Position& p) { return json::Value(json::Array{json::Value(p[0]), json::Value(p[1])}); }

namespace {
std::vector<double> numbersOf(const json::Value& list) {
    std::vector<double> out;
    for (const auto& v : list.asArray())
        if (v.isNumber()) out.push_back(v.asNumber());
    return out;
}
}  // namespace

std::vector<double> StyleView::dash() const { return numbersOf(get("dash")); }
std::vector<double> InkView::pressure() const { return numbersOf(get("pressure")); }

// A size outside 6 to 96 is replaced, not clamped: 96 is kept, but 97 is drawn at 12, as is a
// label with no size.
double LabelView::drawnSize() const noexcept {
    const auto s = size();
    return s && *s >= 6 && *s <= 96 ? *s : 12;
}

std::optional<MapViewView> BoardView::view() const {
    if (!get("view").isObject()) return std::nullopt;
    return MapViewView(get("view"));
}

std::optional<MarkingView> BoardView::marking() const {
    if (!get("marking").isObject()) return std::nullopt;
    return MarkingView(get("marking"));
}

// ---- kind tests ----------------------------------------------------------------------------

namespace {
std::string_view kindOf(const json::Value& item) noexcept { return item.get("kind").stringOr({}); }
}  // namespace

bool isUnit(const json::Value& item) noexcept { return kindOf(item) == "unit"; }
bool isGraphic(const json::Value& item) noexcept { return kindOf(item) == "graphic"; }
bool isInk(const json::Value& item) noexcept { return kindOf(item) == "ink"; }
bool isLabel(const json::Value& item) noexcept { return kindOf(item) == "label"; }
// These kinds take their phases from "from" and "until"; a unit takes them from its "pos" entries.
bool isPhased(const json::Value& item) noexcept {
    const auto k = kindOf(item);
    return k == "graphic" || k == "ink" || k == "label";
}
bool isDrawnKind(const json::Value& item) noexcept { return isUnit(item) || isPhased(item); }
bool isImageBasemap(const json::Value& basemap) noexcept { return basemap.get("kind").stringOr({}) == "image"; }

// ---- look-ups ------------------------------------------------------------------------------

namespace {
// The pointer refers into the board's own list, so it must not be kept beyond the board value it
// was found in.
const json::Value* findIn(const json::Value& list, std::string_view id) noexcept {
    const json::List a = list.asArray();
    const std::size_t i = a.indexOfId(id);
    return i == json::List::npos ? nullptr : &a[i];
}
int indexIn(const json::Value& list, std::string_view id) noexcept {
    const std::size_t i = list.asArray().indexOfId(id);
    return i == json::List::npos ? -1 : static_cast<int>(i);
}
}  // namespace

const json::Value* findItem(const Board& board, std::string_view id) noexcept { return findIn(board.value().get("items"), id); }
const json::Value* findDarv(const Board& board, std::string_view id) noexcept { return findIn(board.value().get("darvs"), id); }
const json::Value* findPhase(const Board& board, std::string_view id) noexcept { return findIn(board.value().get("phases"), id); }
int phaseIndex(const Board& board, std::string_view phaseId) noexcept { return indexIn(board.value().get("phases"), phaseId); }
int darvIndex(const Board& board, std::string_view darvId) noexcept { return indexIn(board.value().get("darvs"), darvId); }

// ---- phases and positions ------------------------------------------------------------------

namespace {
// Walks back from phase i to the nearest one with an entry for the unit, so a position holds until
// a later phase replaces it. With entries for p0 and p2 only, p1 gives the position of p0. An
// entry that is present but is not a valid position ends the search: the unit is then unplaced,
// and does not fall back to an earlier phase. The caller must pass an index within the phases.
std::optional<Position> resolveAt(const json::Value& phases, const json::Value& unit, int i) {
    const json::Value& pos = unit.get("pos");
    for (int k = i; k >= 0; --k) {
        const json::Value& id = phases[static_cast<std::size_t>(k)].get("id");
        if (!id.isString()) continue;
        if (const json::Value* entry = pos.find(id.asString())) return positionOf(*entry);
    }
    return std::nullopt;
}
}  // namespace

std::optional<Position> resolvePosition(const Board& board, const json::Value& unit, std::string_view phaseId) {
    const int i = phaseIndex(board, phaseId);
    if (i < 0) return std::nullopt;
    return resolveAt(board.value().get("phases"), unit, i);
}

bool isVisibleInPhase(const Board& board, const json::Value& item, std::string_view phaseId, const VisibilityOptions& options) {
    if (!isDrawnKind(item)) return false;
    if (!options.ignoreDarvs) {
        // An item whose darv is missing or unknown is hidden, just as one on a darv that is off,
        // unless ignoreDarvs skips the whole test.
        const json::Value& d = item.get("darv");
        const json::Value* darv = d.isString() ? findDarv(board, d.asString()) : nullptr;
        if (!darv || !DarvView(*darv).on()) return false;
    }
    if (isUnit(item)) return resolvePosition(board, item, phaseId).has_value();
    const int i = phaseIndex(board, phaseId);
    if (i < 0) return false;
    const json::Value& from = item.get("from");
    const json::Value& until = item.get("until");
    // Both bounds are inclusive: from p1 until p2 shows in p1 and p2. A bound that is absent or
    // names an unknown phase becomes -1 and leaves that side open.
    const int lower = from.isString() ? phaseIndex(board, from.asString()) : -1;
    const int upper = until.isString() ? phaseIndex(board, until.asString()) : -1;
    if (lower >= 0 && i < lower) return false;
    if (upper >= 0 && i > upper) return false;
    return true;
}

double easeInOutCubic(double x) noexcept { return x < 0.5 ? 4 * x * x * x : 1 - std::pow(2 - 2 * x, 3) / 2; }

std::optional<Tween> tweenPosition(const Board& board, const json::Value& unit, std::string_view leaving,
                                   std::string_view entering, double t) {
    // NaN needs its own test because std::clamp would hand it back unchanged; it counts as the
    // start of the move.
    const double e = easeInOutCubic(std::isnan(t) ? 0.0 : std::clamp(t, 0.0, 1.0));
    const auto a = resolvePosition(board, unit, leaving);
    const auto b = resolvePosition(board, unit, entering);
    if (a && b) {
        // The ends exactly, without the round trip through the projection.
        if (e <= 0) return Tween{*a, 1};
        if (e >= 1) return Tween{*b, 1};
        // Straight on the map: interpolated in Web Mercator metres, not in degrees.
        const geo::Point ma = geo::toWebMercator(*a);
        const geo::Point mb = geo::toWebMercator(*b);
        return Tween{geo::fromWebMercator({ma[0] + (mb[0] - ma[0]) * e, ma[1] + (mb[1] - ma[1]) * e}), 1};
    }
    // A unit placed in only one of the two phases stays where it is and fades. At t = 0.25 one
    // that appears has opacity 0.0625, and one that leaves has 0.9375.
    if (b) return Tween{*b, e};
    if (a) return Tween{*a, 1 - e};
    return std::nullopt;
}

std::optional<Movement> phaseMovement(const Board& board, const json::Value& unit, std::string_view phaseId) {
    const int r = phaseIndex(board, phaseId);
    // Stops for an unknown phase (-1) and for the first phase (0), which has none before it.
    if (r < 1) return std::nullopt;
    const json::Value& phases = board.value().get("phases");
    const auto a = resolveAt(phases, unit, r - 1);
    const auto b = resolveAt(phases, unit, r);
    // Both ends must be placed. They are equal when the position is carried over from the phase
    // before, so a result does not by itself mean that the unit moved.
    if (!a || !b) return std::nullopt;
    return Movement{*a, *b};
}

bool isEditable(const Board& board, const json::Value& item) noexcept {
    if (ItemView(item).locked()) return false;
    const json::Value& darvId = item.get("darv");
    // An item without a darv, or with one the board does not have, can be edited; only its own
    // lock or that of a darv that is found prevents it.
    if (!darvId.isString()) return true;
    const json::Value* darv = findDarv(board, darvId.asString());
    return !(darv && DarvView(*darv).locked());
}

// ---- patches -------------------------------------------------------------------------------

json::Value stripUndefined(const Patch& patch) {
    json::Object out;
    out.reserve(patch.fields.size());
    for (const auto& f : patch.fields) {
        // A field without a value is skipped and does not undo an earlier one with the same key. A
        // repeated key keeps its first place and takes the last value: a=1, b=2, a=3 becomes a=3,
        // b=2.
        if (!f.value) continue;
        bool replaced = false;
        for (auto& m : out)
            if (m.key == f.key) {
                m.value = *f.value;
                replaced = true;
            }
        if (!replaced) out.push_back(json::Member{f.key, *f.value});
    }
    return json::Value(std::move(out));
}

json::Value mergePatch(const json::Value& record, const Patch& patch) {
    json::Value out = record.isObject() ? record : json::Value(json::Object{});
    // Fields apply in order, each to the result of the one before, and here one without a value
    // removes the key. A record that is not an object starts as an empty one.
    for (const auto& f : patch.fields) out = f.value ? out.with(f.key, *f.value) : out.without(f.key);
    return out;
}

// ---- drawing -------------------------------------------------------------------------------

int markLayer(const json::Value& item, const GraphicLayerHook& hook) {
    if (isUnit(item)) return kUnitLayer;
    if (isInk(item)) return kInkLayer;
    if (isLabel(item)) return kLabelLayer;
    if (isGraphic(item)) {
        // The hook decides first; the rule by type below applies when there is no hook or it
        // returns nothing.
        if (hook)
            if (auto z = hook(item)) return *z;
        return item.get("type").stringOr({}) == "objective" ? kAreaLayer : kGraphicLayer;
    }
    return kGraphicLayer;
}

// Returns indexes into the board's items, not the items themselves, sorted by layer, then darv,
// then place in the list. Items with no known darv are left out, but neither the phase nor whether
// the darv is on is looked at, so visibility has to be tested separately.
std::vector<std::size_t> drawingOrder(const Board& board, const GraphicLayerHook& hook) {
    struct Key {
        int layer;
        int darv;
        std::size_t index;
    };
    std::vector<Key> keys;
    const auto& items = board.value().get("items").asArray();
    keys.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const json::Value& item = items[i];
        if (!isDrawnKind(item)) continue;
        const json::Value& darv = item.get("darv");
        const int d = darv.isString() ? darvIndex(board, darv.asString()) : -1;
        if (d < 0) continue;
        keys.push_back({markLayer(item, hook), d, i});
    }
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.layer != b.layer) return a.layer < b.layer;
        if (a.darv != b.darv) return a.darv < b.darv;
        // The index settles the remaining ties, so no two keys compare equal and std::sort, which
        // is not stable, still gives a fixed order.
        return a.index < b.index;
    });
    std::vector<std::size_t> out;
    out.reserve(keys.size());
    for (const auto& k : keys) out.push_back(k.index);
    return out;
}

namespace {
double clamp01(double x, double fallback) {
    // std::clamp would let NaN through, and it would then spoil the product in drawnOpacity.
    if (std::isnan(x)) return fallback;
    return std::clamp(x, 0.0, 1.0);
}
}  // namespace

double drawnOpacity(const Board& board, const json::Value& item, double ownOpacity) {
    double darvOpacity = 1;
    const json::Value& darvId = item.get("darv");
    if (darvId.isString())
        if (const json::Value* darv = findDarv(board, darvId.asString()))
            darvOpacity = clamp01(DarvView(*darv).opacity().value_or(1), 1);
    // Each factor is limited before they are multiplied, so 1.5 on a darv of 0.4 gives 0.4, not
    // 0.6. A missing or unknown darv counts as 1.
    return clamp01(ownOpacity, 1) * darvOpacity;
}

}  // namespace corvane::board
