/*
 * Adds, changes, moves and deletes single items by building a new Board around changed JSON, and
 * hands back the given board when an edit is refused or has no effect. The typed adders check
 * their references and positions, assemble a record and leave the last checks to addItem. Adding
 * and patching finish with a trial parse of the item, so a record the board parser would reject
 * does not get in. The position edits skip that parse and rely on boardPosition and boardPoints
 * instead. Refusals are not reported separately: a caller sees them only as an unchanged board.
 */
#include "board/item_ops.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "board/board_file.h"

namespace corvane::board {

using json::Value;

namespace {

Value text(std::string_view s) { return Value(std::string(s)); }

// The board with item i replaced (the same board when the item is the same).
Board withItemAt(const Board& board, std::size_t i, const Value& item) {
    const Value& items = board.value().get("items");
    return Board(board.value().with("items", items.withElement(i, item)));
}

// Shows the darv when it exists and is hidden.
Board showDarv(const Board& board, std::string_view darvId) {
    const auto& darvs = board.value().get("darvs").asArray();
    for (std::size_t i = 0; i < darvs.size(); ++i) {
        if (darvs[i].get("id").stringOr({}) != darvId) continue;
        // A darv that is already shown needs no new board. An unknown id falls out of the loop and
        // also leaves the board as it is.
        if (DarvView(darvs[i]).on()) return board;
        const Value next = board.value().get("darvs").withElement(i, darvs[i].with("on", Value(true)));
        return Board(board.value().with("darvs", next));
    }
    return board;
}

// An absent phase is fine, since it means no bound; a phase that is given must exist on this
// board.
bool optionalPhaseOk(const Board& board, const std::optional<std::string>& phase) { return !phase || findPhase(board, *phase); }

// from and until, when both given, must stand in phase order.
bool boundsOk(const Board& board, const std::optional<std::string>& from, const std::optional<std::string>& until) {
    // Existence comes first, because comparing indexes means something only for phases that are on
    // the board.
    if (!optionalPhaseOk(board, from) || !optionalPhaseOk(board, until)) return false;
    // Equal indexes pass, so a mark may last for a single phase. With `from` at index 2, an
    // `until` at index 2 is accepted and one at index 1 is refused.
    return !(from && until) || phaseIndex(board, *from) <= phaseIndex(board, *until);
}

// A darv asked for by id must exist, and an unknown one gives nothing, which makes the caller
// refuse the item instead of placing it elsewhere. Only when no darv is asked for does the active
// one apply.
std::optional<std::string> darvFor(const Board& board, const std::optional<std::string>& darv) {
    if (darv) return findDarv(board, *darv) ? darv : std::nullopt;
    return std::string(BoardView(board).active());
}

// An absent number counts as finite, so optional fields can be tested without checking first
// whether they are set.
bool finite(const std::optional<double>& d) { return !d || std::isfinite(*d); }

}  // namespace

// ---- helpers -----------------------------------------------------------------------------------

int itemIndex(const Board& board, std::string_view id) noexcept {
    // Callers test for a negative result before they cast back to an unsigned index, so a missing
    // id must stay -1.
    const std::size_t i = board.value().get("items").asArray().indexOfId(id);
    return i == json::List::npos ? -1 : static_cast<int>(i);
}

Board withField(const Board& board, std::string_view key, const json::Value& value) {
    const Value* old = board.value().find(key);
    // Compared by value, so writing what is already there returns the very same board. A key that
    // is absent counts as a change, whatever the new value.
    if (old && *old == value) return board;
    return Board(board.value().with(key, value));
}

// Gives back the same record when the member already holds an equal value. updateItem and
// withPosEntry depend on this: their sameAs test then finds that nothing changed.
json::Value setMember(const json::Value& record, std::string_view key, json::Value value) {
    const Value* old = record.find(key);
    if (old && *old == value) return record;
    return record.with(key, std::move(value));
}

// Searches arrays and objects to any depth. JSON has no way to write NaN or infinity, so an item
// holding one could not be saved and read again.
bool holdsNonFinite(const json::Value& v) noexcept {
    switch (v.type()) {
        case json::Type::Number: return !std::isfinite(v.asNumber());
        case json::Type::Array:
            for (const Value& e : v.asArray()) {
                if (holdsNonFinite(e)) return true;
            }
            return false;
        case json::Type::Object:
            for (const json::Member& m : v.asObject()) {
                if (holdsNonFinite(m.value)) return true;
            }
            return false;
        default: return false;
    }
}

// Positions are [longitude, latitude]. Every coordinate written by the functions below passes
// through here, so the board's rule for positions is applied in one place; a position that cannot
// be made to fit gives nothing.
std::optional<json::Value> boardPosition(const Position& p) {
    const auto fit = geo::normalisePosition(p);
    if (!fit) return std::nullopt;
    return positionValue(*fit);
}

std::optional<json::Value> boardPosition(const json::Value& v) {
    // Exactly two numbers are accepted. A list such as [lon, lat, height] is refused, not
    // shortened.
    if (!v.isArray() || v.size() != 2 || !v[0].isNumber() || !v[1].isNumber()) return std::nullopt;
    return boardPosition(Position{v[0].asNumber(), v[1].asNumber()});
}

// All or nothing: one bad point rejects the whole list, since dropping just that point would alter
// the shape. An empty list gives an empty array, not a failure.
std::optional<json::Value> boardPoints(const std::vector<Position>& pts) {
    json::Array out;
    out.reserve(pts.size());
    for (const Position& p : pts) {
        auto v = boardPosition(p);
        if (!v) return std::nullopt;
        out.push_back(std::move(*v));
    }
    return Value(std::move(out));
}

std::optional<json::Value> boardPoints(const json::Value& list) {
    if (!list.isArray()) return std::nullopt;
    json::Array out;
    out.reserve(list.size());
    for (const Value& p : list.asArray()) {
        auto v = boardPosition(p);
        if (!v) return std::nullopt;
        out.push_back(std::move(*v));
    }
    return Value(std::move(out));
}

// Puts the item alone on a tiny valid board and tries to parse that. The tiny board has its own
// darv and phase ids, so a pass says nothing about whether the darv or phases named by the item
// exist on the real board; the typed adders check that beforehand.
bool itemReadsBack(const json::Value& item) {
    if (holdsNonFinite(item)) return false;
    // Only the item is checked: the rest of this board is minimal and always valid.
    static const Value shell = Value::object({
        {"v", Value(2)},
        {"id", Value("check")},
        {"created", Value("")},
        {"modified", Value("")},
        {"basemap", Value::object({{"kind", Value("training-area")}})},
        {"darvs", Value(json::Array{Value::object({{"id", Value("t")}, {"name", Value("")}, {"on", Value(true)}})})},
        {"active", Value("t")},
        {"phases", Value(json::Array{Value::object({{"id", Value("p")}, {"name", Value("")}, {"note", Value("")}})})},
        {"items", Value(json::Array{})},
    });
    return tryParseBoard(shell.with("items", Value(json::Array{item}))).ok();
}

// ---- adding ----------------------------------------------------------------------------------

Board addItem(const Board& board, const json::Value& item) {
    if (!item.isObject()) return board;
    const Value& id = item.get("id");
    // Items are looked up by id, so one without a usable id, or with an id already on the board,
    // is refused.
    if (!id.isString() || id.asString().empty() || itemIndex(board, id.asString()) >= 0) return board;
    if (!itemReadsBack(item)) return board;
    const Board added(board.value().with("items", board.value().get("items").pushed(item)));
    // Works on the board that already holds the item, so both changes end up in one result. A
    // hidden darv is switched on so that the new item can be seen.
    return showDarv(added, item.get("darv").stringOr({}));
}

Board addUnit(const Board& board, const NewUnit& u) {
    if (u.sidc.empty()) return board;
    const auto darv = darvFor(board, u.darv);
    if (!darv) return board;
    std::string phase;
    if (u.phase) {
        if (!findPhase(board, *u.phase)) return board;
        phase = *u.phase;
    } else {
        // Without a phase the unit is placed in the first one. A board with no phases has nowhere
        // to put it, so the unit is refused.
        const auto& phases = BoardView(board).phases();
        if (phases.empty()) return board;
        phase = std::string(PhaseView(phases.front()).id());
    }
    const auto at = boardPosition(u.at);
    if (!at) return board;
    json::Object m;
    // A caller's id is used as it stands; addItem turns it down if it is empty or taken. The same
    // holds for the other adders.
    m.push_back({"id", text(u.id ? *u.id : newId("i", u.random))});
    m.push_back({"kind", Value("unit")});
    m.push_back({"darv", text(*darv)});
    m.push_back({"sidc", text(u.sidc)});
    m.push_back({"designation", text(u.designation)});
    m.push_back({"higher", text(u.higher)});
    m.push_back({"note", text(u.note)});
    if (u.mods) m.push_back({"mods", *u.mods});
    if (u.orbat) m.push_back({"orbat", text(*u.orbat)});
    json::Object pos;
    // `pos` is keyed by phase id and starts with this single entry; other phases get theirs
    // through the position functions below.
    pos.push_back({phase, *at});
    m.push_back({"pos", Value(std::move(pos))});
    return addItem(board, Value(std::move(m)));
}

// Collects the names of all graphics, whatever their type, but counts only those of this type. The
// first unused suggestion wins, and after that a number.
std::string defaultGraphicName(const Board& board, std::string_view type, const std::vector<std::string>& suggested) {
    std::unordered_set<std::string> names;
    long long sameType = 0;
    for (const Value& item : BoardView(board).items()) {
        if (!isGraphic(item)) continue;
        names.insert(std::string(item.get("name").stringOr({})));
        if (item.get("type").stringOr({}) == type) ++sameType;
    }
    for (const std::string& s : suggested) {
        if (!names.count(s)) return s;
    }
    // Counting starts after the number of graphics of this type and skips names in use. With two
    // of the type, named "RED" and "3", it starts at 3, finds that taken and returns "4". The loop
    // ends because only finitely many names are in use.
    for (long long n = sameType + 1;; ++n) {
        std::string s = std::to_string(n);
        if (!names.count(s)) return s;
    }
}

Board addGraphic(const Board& board, const NewGraphic& g) {
    if (g.type.empty() || !boundsOk(board, g.from, g.until)) return board;
    const auto darv = darvFor(board, g.darv);
    const auto pts = boardPoints(g.pts);
    if (!darv || !pts) return board;
    json::Object m;
    m.push_back({"id", text(g.id ? *g.id : newId("i", g.random))});
    m.push_back({"kind", Value("graphic")});
    m.push_back({"darv", text(*darv)});
    m.push_back({"type", text(g.type)});
    // Only an absent name gets the default; an empty one given by the caller is kept.
    m.push_back({"name", text(g.name ? *g.name : defaultGraphicName(board, g.type, g.suggestedNames))});
    m.push_back({"pts", *pts});
    if (g.from) m.push_back({"from", text(*g.from)});
    if (g.until) m.push_back({"until", text(*g.until)});
    if (g.style) m.push_back({"style", *g.style});
    if (g.props) m.push_back({"props", *g.props});
    return addItem(board, Value(std::move(m)));
}

Board addInk(const Board& board, const NewInk& k) {
    if (!boundsOk(board, k.from, k.until) || !finite(k.width)) return board;
    const auto darv = darvFor(board, k.darv);
    const auto pts = boardPoints(k.pts);
    if (!darv || !pts) return board;
    json::Object m;
    m.push_back({"id", text(k.id ? *k.id : newId("i", k.random))});
    m.push_back({"kind", Value("ink")});
    m.push_back({"darv", text(*darv)});
    m.push_back({"pts", *pts});
    if (k.pressure) {
        json::Array p;
        for (double d : *k.pressure) {
            // Tested before the clamp, because std::clamp passes NaN through and would turn
            // infinity into 1. A single such value refuses the whole stroke.
            if (!std::isfinite(d)) return board;
            // Finite values outside the range are pulled in: 1.4 is stored as 1 and -0.2 as 0.
            p.push_back(Value(std::clamp(d, 0.0, 1.0)));
        }
        m.push_back({"pressure", Value(std::move(p))});
    }
    if (k.colour) m.push_back({"colour", text(*k.colour)});
    if (k.width) m.push_back({"width", Value(*k.width)});
    if (k.from) m.push_back({"from", text(*k.from)});
    if (k.until) m.push_back({"until", text(*k.until)});
    return addItem(board, Value(std::move(m)));
}

Board addLabel(const Board& board, const NewLabel& l) {
    // `size` and `rot` are checked for being finite only, and no range is imposed at this point.
    if (!boundsOk(board, l.from, l.until) || !finite(l.size) || !finite(l.rot)) return board;
    const auto darv = darvFor(board, l.darv);
    const auto at = boardPosition(l.at);
    if (!darv || !at) return board;
    json::Object m;
    m.push_back({"id", text(l.id ? *l.id : newId("i", l.random))});
    m.push_back({"kind", Value("label")});
    m.push_back({"darv", text(*darv)});
    m.push_back({"text", text(l.text)});
    m.push_back({"at", *at});
    if (l.size) m.push_back({"size", Value(*l.size)});
    if (l.colour) m.push_back({"colour", text(*l.colour)});
    if (l.rot) m.push_back({"rot", Value(*l.rot)});
    if (l.from) m.push_back({"from", text(*l.from)});
    if (l.until) m.push_back({"until", text(*l.until)});
    return addItem(board, Value(std::move(m)));
}

// ---- changing --------------------------------------------------------------------------------

Board updateItem(const Board& board, std::string_view id, const Patch& patch) {
    const int i = itemIndex(board, id);
    if (i < 0) return board;
    const Value& old = BoardView(board).items()[static_cast<std::size_t>(i)];
    Value next = old;
    for (const Patch::Field& f : patch.fields) {
        // Skipped, not refused, so the other fields of the patch still apply. Identity and kind
        // stay fixed for the life of an item.
        if (f.key == "id" || f.key == "kind") continue;
        // A patch field without a value means that the key is to be removed.
        if (!f.value) {
            next = next.without(f.key);
            continue;
        }
        Value v = *f.value;
        // Positions are made fit for a board wherever an item keeps them.
        if (f.key == "pts") {
            auto fit = boardPoints(v);
            // One unusable position abandons the whole patch, including fields already merged into
            // `next`, so an item is never half updated.
            if (!fit) return board;
            v = *fit;
        } else if (f.key == "at") {
            auto fit = boardPosition(v);
            if (!fit) return board;
            v = *fit;
        } else if (f.key == "pos" && v.isObject()) {
            // The patch replaces the whole `pos` object and does not merge with the old one.
            // Phases missing from the patch lose their entry.
            json::Object entries;
            for (const json::Member& m : v.asObject()) {
                // Null is a meaningful entry, the one removeUnitInPhase writes, so it is carried
                // over and not treated as a bad position.
                if (m.value.isNull()) {
                    entries.push_back(m);
                    continue;
                }
                auto fit = boardPosition(m.value);
                if (!fit) return board;
                entries.push_back({m.key, *fit});
            }
            v = Value(std::move(entries));
        } else if (f.key == "pressure" && v.isArray()) {
            json::Array p;
            for (const Value& e : v.asArray()) {
                if (!e.isNumber() || !std::isfinite(e.asNumber())) return board;
                p.push_back(Value(std::clamp(e.asNumber(), 0.0, 1.0)));
            }
            v = Value(std::move(p));
        }
        next = setMember(next, f.key, std::move(v));
    }
    if (next.sameAs(old)) return board;
    // The finished item is checked, not each field as it is merged, so a patch may change fields
    // that are valid only together.
    if (!itemReadsBack(next)) return board;
    const Board changed = withItemAt(board, static_cast<std::size_t>(i), next);
    const Value* darv = next.find("darv");
    // Only a move to another darv makes the target visible. Editing an item that stays on a hidden
    // darv leaves that darv hidden.
    if (darv && darv->isString() && old.get("darv").stringOr({}) != darv->asString()) {
        return showDarv(changed, darv->asString());
    }
    return changed;
}

Board updateUnit(const Board& board, std::string_view id, const Patch& patch) {
    const Value* item = findItem(board, id);
    return item && isUnit(*item) ? updateItem(board, id, patch) : board;
}

Board updateInk(const Board& board, std::string_view id, const Patch& patch) {
    const Value* item = findItem(board, id);
    return item && isInk(*item) ? updateItem(board, id, patch) : board;
}

namespace {

// The unit at index i with its `pos` entry for the phase set (or removed when value is empty).
Board withPosEntry(const Board& board, std::size_t i, std::string_view phaseId, const std::optional<Value>& value) {
    const Value& unit = BoardView(board).items()[i];
    const Value& pos = unit.get("pos");
    // An empty optional erases the key, while an optional holding a JSON null stores that null.
    // Callers must keep the two apart.
    const Value nextPos = value ? setMember(pos, phaseId, *value) : pos.without(phaseId);
    // Setting an equal entry, or erasing one that is not there, ends here without a new board.
    if (nextPos.sameAs(pos)) return board;
    return withItemAt(board, i, unit.with("pos", nextPos));
}

// The index of a unit whose phase is on the board, or -1.
int unitInPhase(const Board& board, std::string_view unitId, std::string_view phaseId) {
    const int i = itemIndex(board, unitId);
    if (i < 0 || !isUnit(BoardView(board).items()[static_cast<std::size_t>(i)])) return -1;
    if (!findPhase(board, phaseId)) return -1;
    return i;
}

}  // namespace

Board setUnitPosition(const Board& board, std::string_view unitId, std::string_view phaseId, const Position& at) {
    const int i = unitInPhase(board, unitId, phaseId);
    const auto fit = boardPosition(at);
    if (i < 0 || !fit) return board;
    return withPosEntry(board, static_cast<std::size_t>(i), phaseId, *fit);
}

Board removeUnitInPhase(const Board& board, std::string_view unitId, std::string_view phaseId) {
    const int i = unitInPhase(board, unitId, phaseId);
    if (i < 0) return board;
    // Stores an explicit null instead of erasing the key; clearUnitPhaseEntry is the function that
    // erases.
    return withPosEntry(board, static_cast<std::size_t>(i), phaseId, Value(nullptr));
}

Board holdUnitPosition(const Board& board, std::string_view unitId, std::string_view phaseId, const Position& fallback) {
    const int i = unitInPhase(board, unitId, phaseId);
    if (i < 0) return board;
    const Value& pos = BoardView(board).items()[static_cast<std::size_t>(i)].get("pos");
    const auto& phases = BoardView(board).phases();
    std::optional<Value> held;
    // Walks back from the phase before this one to the nearest entry that holds a position. For
    // index 2, with null at index 1 and a position at index 0, it takes the one from index 0. For
    // the first phase the loop does not run and the fallback is used.
    for (int k = phaseIndex(board, phaseId) - 1; k >= 0 && !held; --k) {
        const Value* entry = pos.find(PhaseView(phases[static_cast<std::size_t>(k)]).id());
        if (entry && !entry->isNull()) held = boardPosition(*entry);
    }
    if (!held) held = boardPosition(fallback);
    if (!held) return board;
    return withPosEntry(board, static_cast<std::size_t>(i), phaseId, *held);
}

Board clearUnitPhaseEntry(const Board& board, std::string_view unitId, std::string_view phaseId) {
    const int i = unitInPhase(board, unitId, phaseId);
    if (i < 0) return board;
    const Value& pos = BoardView(board).items()[static_cast<std::size_t>(i)].get("pos");
    // The last remaining entry is kept, so this function cannot leave `pos` empty.
    if (!pos.has(phaseId) || pos.size() <= 1) return board;
    return withPosEntry(board, static_cast<std::size_t>(i), phaseId, std::nullopt);
}

Board setItemPoints(const Board& board, std::string_view id, const std::vector<Position>& pts) {
    const int i = itemIndex(board, id);
    if (i < 0) return board;
    const Value& item = BoardView(board).items()[static_cast<std::size_t>(i)];
    // Units and labels keep their positions under other keys, so they are refused here.
    if (!isGraphic(item) && !isInk(item)) return board;
    const auto fit = boardPoints(pts);
    if (!fit) return board;
    return withItemAt(board, static_cast<std::size_t>(i), setMember(item, "pts", *fit));
}

Board moveItemBy(const Board& board, std::string_view id, double dLon, double dLat, std::string_view phaseId) {
    // A NaN or infinite offset would spoil every coordinate it is added to, so it is refused
    // before any work is done.
    if (!std::isfinite(dLon) || !std::isfinite(dLat)) return board;
    const int i = itemIndex(board, id);
    if (i < 0) return board;
    const auto index = static_cast<std::size_t>(i);
    const Value& item = BoardView(board).items()[index];
    // A mark moves as one: every point by the same offset, and the offset stops where the first
    // point would reach a pole, so the shape is the same after the move. Each point is then
    // written within ±180 by the board's rule; drawing joins a mark across the antimeridian.
    if (dLat != 0) {
        // The limits start the wrong way round, so the first readable point sets both. If none is
        // read, south stays above north and the clamp below is skipped.
        double south = 90, north = -90;
        auto note = [&](const Value& p) {
            if (auto at = positionOf(p)) south = std::min(south, (*at)[1]), north = std::max(north, (*at)[1]);
        };
        if (isGraphic(item) || isInk(item)) {
            for (const Value& p : item.get("pts").asArray()) note(p);
        } else if (isLabel(item)) {
            note(item.get("at"));
        }
        // For points at latitudes 80 and 85 and a dLat of 10, the upper limit is 90 - 85 = 5, so
        // they move to 85 and 90 and keep their distance.
        if (south <= north) dLat = std::clamp(dLat, -90 - south, 90 - north);
    }
    auto moved = [&](const Position& p) { return boardPosition(Position{p[0] + dLon, p[1] + dLat}); };
    if (isUnit(item)) {
        // Starts from where the unit stands in this phase, even if that position has no entry of
        // its own here. The result is written as this phase's entry, and the entries of other
        // phases stay as they are.
        const auto at = resolvePosition(board, item, phaseId);
        if (!at) return board;
        const auto next = moved(*at);
        if (!next) return board;
        return withPosEntry(board, index, phaseId, *next);
    }
    if (isGraphic(item) || isInk(item)) {
        json::Array pts;
        for (const Value& p : item.get("pts").asArray()) {
            const auto at = positionOf(p);
            // A point that cannot be read stops the whole move, because shifting only the others
            // would distort the mark.
            if (!at) return board;
            auto next = moved(*at);
            if (!next) return board;
            pts.push_back(std::move(*next));
        }
        return withItemAt(board, index, setMember(item, "pts", Value(std::move(pts))));
    }
    if (isLabel(item)) {
        const auto at = positionOf(item.get("at"));
        if (!at) return board;
        const auto next = moved(*at);
        if (!next) return board;
        return withItemAt(board, index, setMember(item, "at", *next));
    }
    return board;
}

Board deleteItems(const Board& board, const std::vector<std::string>& ids) {
    if (ids.empty()) return board;
    // As a set, repeated ids do no harm, and ids that are not on the board are ignored.
    const std::unordered_set<std::string> gone(ids.begin(), ids.end());
    // Indexes are gathered in one pass and erased together afterwards, since erasing one by one
    // would shift the indexes still to come.
    std::vector<std::size_t> at;
    std::size_t i = 0;
    for (const Value& item : BoardView(board).items()) {
        const Value& id = item.get("id");
        if (id.isString() && gone.count(id.asString())) at.push_back(i);
        // Counts every item, including those without a text id, so that `i` stays in step with the
        // list.
        ++i;
    }
    if (at.empty()) return board;
    return Board(board.value().with("items", board.value().get("items").withErasedAll(std::move(at))));
}

}  // namespace corvane::board
