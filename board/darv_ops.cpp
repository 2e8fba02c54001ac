/*
 * Edits the darvs, phases and presets of a board. An operation takes a board, builds a changed one
 * from new JSON values and returns it, or hands back the given board when the request does not
 * apply, such as for an unknown id. Presets live in the board's `ext`: "darvPresets" maps a preset
 * to the darv ids it claims, and "darvPresetNames" maps a claimed darv to the name it was given.
 * boardPresets reads these claims and recordPresets writes them back, with applyPreset and
 * removePreset working in between. planPresetRemoval works out what a removal deletes, and
 * removePreset follows that same plan.
 */
#include "core/text.h"
#include "board/darv_ops.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace corvane::board {

using json::Value;

namespace {


// Makes the key by which applyPreset compares names, so that a darv called " Enemy " counts as the
// preset's "Enemy" and no second one is added.
std::string trimmedLower(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
    return text::asciiLower(s);
}

// Looks for substrings, not whole words: "Friendly forces" matches "friend". Give the words in
// lower case, since only the name is lowered.
bool containsAny(std::string_view name, std::initializer_list<std::string_view> words) {
    const std::string n = text::asciiLower(name);
    for (std::string_view w : words) {
        if (n.find(w) != std::string::npos) return true;
    }
    return false;
}

json::List darvsOf(const Board& b) { return BoardView(b).darvs(); }
json::List phasesOf(const Board& b) { return BoardView(b).phases(); }
json::List itemsOf(const Board& b) { return BoardView(b).items(); }

// `i` must be a valid position; callers take it from darvIndex after ruling out a negative result.
Board withDarvAt(const Board& b, std::size_t i, const Value& darv) {
    return Board(b.value().with("darvs", b.value().get("darvs").withElement(i, darv)));
}

// Moves an element of a list to a new index (limited to the list).
// The same list when the element stays where it is.
Value moved(const Value& list, std::size_t from, long long index) {
    // Callers have already found an element, so `last` is at least 0; std::clamp needs its lower
    // bound not to exceed the upper one.
    const long long last = static_cast<long long>(list.size()) - 1;
    // In a list of four, index 9 becomes 3 and index -2 becomes 0.
    return list.withMoved(from, static_cast<std::size_t>(std::clamp(index, 0LL, last)));
}

// Returns a view, not a copy. Code that keeps an id while boards are being replaced turns it into
// a std::string first.
std::string_view idOf(const Value& v) { return v.get("id").stringOr({}); }

std::size_t marksOn(const Board& b, std::string_view darvId) {
    std::size_t n = 0;
    for (const Value& item : itemsOf(b)) {
        if (item.get("darv").stringOr({}) == darvId) ++n;
    }
    return n;
}

// Removes these darvs and their items; the first remaining darv becomes active when the active
// one went.
Board removeDarvs(const Board& b, const std::unordered_set<std::string>& gone) {
    json::Array darvs;
    for (const Value& d : darvsOf(b)) {
        if (!gone.count(std::string(idOf(d)))) darvs.push_back(d);
    }
    // Positions are gathered first and erased in one call, because erasing one by one would shift
    // the positions still to come.
    std::vector<std::size_t> marks;
    std::size_t i = 0;
    for (const Value& item : itemsOf(b)) {
        if (gone.count(std::string(item.get("darv").stringOr({})))) marks.push_back(i);
        ++i;
    }
    Value v = b.value();
    if (!marks.empty()) v = v.with("items", v.get("items").withErasedAll(std::move(marks)));
    // Asked of `b`, whose active darv is still the one from before the removal.
    const bool activeGone = gone.count(std::string(BoardView(b).active())) > 0;
    // `darvs` is copied here rather than moved, since the next line still reads its first element.
    v = v.with("darvs", Value(darvs));
    // With no darv left the active id becomes empty. removePreset can cause this and repairs it by
    // adding a placeholder darv.
    if (activeGone) v = v.with("active", darvs.empty() ? Value("") : darvs.front().get("id"));
    return Board(v);
}

}  // namespace

// ---- darvs -----------------------------------------------------------------------------------

Board addDarv(const Board& board, std::optional<std::string> id, std::optional<std::string> name, const RandomSource& random) {
    const std::string darvId = id ? *id : newId("t", random);
    // Ids must be unique, so an empty or already used id leaves the board as it is.
    if (darvId.empty() || findDarv(board, darvId)) return board;
    // The default number is the count plus one, 4 on a board with three darvs. Names are not
    // checked for duplicates.
    const std::string darvName = name ? *name : numbered("Darv ", static_cast<long long>(darvsOf(board).size() + 1));
    const Value darv = Value::object({{"id", Value(darvId)}, {"name", Value(darvName)}, {"on", Value(true)}});
    // The new darv goes to the end of the list and becomes the active one; applyPreset has to undo
    // the latter.
    return Board(board.value().with("darvs", board.value().get("darvs").pushed(darv)).with("active", Value(darvId)));
}

// Applies the patch field by field to a copy of the darv. Unknown keys and values of the wrong
// type are skipped, and a field without a value removes the member. If `name` or `on` is missing
// at the end, the whole patch is dropped, including its valid fields.
Board updateDarv(const Board& board, std::string_view id, const Patch& patch) {
    const int i = darvIndex(board, id);
    if (i < 0) return board;
    const Value& old = darvsOf(board)[static_cast<std::size_t>(i)];
    Value next = old;
    for (const Patch::Field& f : patch.fields) {
        const bool known = f.key == "name" || f.key == "on" || f.key == "locked" || f.key == "opacity";
        if (!known) continue;
        if (!f.value) {
            next = next.without(f.key);
            continue;
        }
        const Value& v = *f.value;
        if (f.key == "name" && v.isString()) next = setMember(next, f.key, v);
        if ((f.key == "on" || f.key == "locked") && v.isBool()) next = setMember(next, f.key, v);
        // NaN is refused because clamping would let it through. Other numbers are limited: 1.7 is
        // stored as 1 and -0.2 as 0.
        if (f.key == "opacity" && v.isNumber() && !std::isnan(v.asNumber())) {
            next = setMember(next, f.key, Value(std::clamp(v.asNumber(), 0.0, 1.0)));
        }
    }
    // `name` and `on` are required by the reader: removing them is not applied.
    if (!next.has("name") || !next.has("on")) return board;
    return withDarvAt(board, static_cast<std::size_t>(i), next);
}

Board setDarvShown(const Board& board, std::string_view id, std::optional<bool> shown) {
    const int i = darvIndex(board, id);
    if (i < 0) return board;
    const Value& d = darvsOf(board)[static_cast<std::size_t>(i)];
    // Without an explicit `shown` the call works as a toggle.
    const bool on = shown ? *shown : !DarvView(d).on();
    return withDarvAt(board, static_cast<std::size_t>(i), setMember(d, "on", Value(on)));
}

Board showOnlyDarv(const Board& board, std::string_view id) {
    // Without this check an unknown id would match no darv and the loop would hide them all.
    if (darvIndex(board, id) < 0) return board;
    Board b = board;
    // Walks the list of the original board while `b` is replaced at each step; ids and order are
    // the same in both.
    for (const Value& d : darvsOf(board)) b = setDarvShown(b, idOf(d), idOf(d) == id);
    return b;
}

Board showAllDarvs(const Board& board) {
    Board b = board;
    for (const Value& d : darvsOf(board)) b = setDarvShown(b, idOf(d), true);
    return b;
}

Board moveDarv(const Board& board, std::string_view id, long long index) {
    const int i = darvIndex(board, id);
    if (i < 0) return board;
    const Value& darvs = board.value().get("darvs");
    const Value next = moved(darvs, static_cast<std::size_t>(i), index);
    // A move that ends where it began returns the given board, not a rebuilt one.
    return next.sameAs(darvs) ? board : Board(board.value().with("darvs", next));
}

Board setActiveDarv(const Board& board, std::string_view id) {
    if (darvIndex(board, id) < 0) return board;
    return withField(board, "active", Value(std::string(id)));
}

Board deleteDarv(const Board& board, std::string_view id) {
    // The last darv cannot be deleted, so the board keeps one that can be active.
    if (darvIndex(board, id) < 0 || darvsOf(board).size() <= 1) return board;
    return removeDarvs(board, {std::string(id)});
}

// Picks the first darv in board order whose name fits the side. On a "Standard" board "F" gives
// "Own forces" through "own", and "H" gives "Enemy". Other affiliations, or no fitting name, give
// nullopt and leave the choice to the caller.
std::optional<std::string> darvForAffiliation(const Board& board, std::string_view affiliation) {
    const bool hostile = affiliation == "H" || affiliation == "h";
    const bool friendly = affiliation == "F" || affiliation == "f";
    if (!hostile && !friendly) return std::nullopt;
    for (const Value& d : darvsOf(board)) {
        const std::string_view name = DarvView(d).name();
        const bool match = hostile ? containsAny(name, {"enemy", "hostile", "red", "opfor", "threat"})
                                   : containsAny(name, {"own", "friend", "blue"});
        if (match) return std::string(idOf(d));
    }
    return std::nullopt;
}

// Redirects a new mark only when the active darv is named like one for forces; otherwise the
// active darv is kept. With "Enemy" active on a "Standard" board, kind "ink" goes to "Chinagraph"
// and other kinds go to "Control measures". If no name fits, the mark stays on the active darv.
std::string darvForNewMark(const Board& board, std::string_view kind) {
    const std::string active(BoardView(board).active());
    const Value* a = findDarv(board, active);
    if (!a || !containsAny(DarvView(*a).name(), {"own", "friend", "enemy", "hostile", "opfor"})) return active;
    const bool ink = kind == "ink";
    for (const Value& d : darvsOf(board)) {
        const std::string_view name = DarvView(d).name();
        if (ink ? containsAny(name, {"chinagraph", "note", "ink"}) : containsAny(name, {"control", "measure", "graphic"})) {
            return std::string(idOf(d));
        }
    }
    return active;
}

// ---- phases ----------------------------------------------------------------------------------

Board addPhase(const Board& board, const NewPhase& p) {
    const std::string id = p.id ? *p.id : newId("p", p.random);
    if (id.empty() || findPhase(board, id)) return board;
    // An infinite or NaN offset refuses the whole phase rather than storing it without an offset.
    if (p.offsetMin && !std::isfinite(*p.offsetMin)) return board;
    const json::List phases = phasesOf(board);
    std::size_t at = phases.size();
    if (p.after) {
        // An unknown `after` is no error: the phase then goes to the end.
        const int k = phaseIndex(board, *p.after);
        if (k >= 0) at = static_cast<std::size_t>(k) + 1;
    }
    json::Object m;
    m.push_back({"id", Value(id)});
    // The default number is the position the phase is inserted at, counted from 0: after the first
    // phase it is 1. Later phases keep their names, so two can carry the same number.
    m.push_back({"name", Value(p.name ? *p.name : numbered("Phase ", static_cast<long long>(at)))});
    m.push_back({"note", Value(p.note ? *p.note : std::string())});
    if (p.offsetMin) m.push_back({"offsetMin", Value(*p.offsetMin)});
    return Board(board.value().with("phases", board.value().get("phases").withInserted(at, Value(std::move(m)))));
}

// Only `offsetMin` can be removed. A `name` or `note` without a value is skipped and the rest of
// the patch still applies, unlike in updateDarv, where such a removal can drop the whole patch.
Board updatePhase(const Board& board, std::string_view id, const Patch& patch) {
    const int i = phaseIndex(board, id);
    if (i < 0) return board;
    const Value& old = phasesOf(board)[static_cast<std::size_t>(i)];
    Value next = old;
    for (const Patch::Field& f : patch.fields) {
        if (f.key == "offsetMin") {
            if (!f.value) {
                next = next.without(f.key);
            } else if (f.value->isNumber() && std::isfinite(f.value->asNumber())) {
                next = setMember(next, f.key, *f.value);
            }
        } else if ((f.key == "name" || f.key == "note") && f.value && f.value->isString()) {
            next = setMember(next, f.key, *f.value);
        }
    }
    return Board(board.value().with("phases", board.value().get("phases").withElement(static_cast<std::size_t>(i), next)));
}

// Moves the phase, then repairs items whose span now runs backwards. Spans store phase ids, so a
// new order can put `from` behind `until`. With phases A, B, C and a span from A until B, moving A
// to the end gives B, C, A, and the span becomes from B until A.
Board movePhase(const Board& board, std::string_view id, long long index) {
    const int i = phaseIndex(board, id);
    if (i < 0) return board;
    const Value& phases = board.value().get("phases");
    const Value next = moved(phases, static_cast<std::size_t>(i), index);
    if (next.sameAs(phases)) return board;
    Board b(board.value().with("phases", next));
    const json::List items = itemsOf(b);
    // Elements are replaced in place and none is added or removed, so position `k` in `items`
    // stays valid in `fixed`.
    Value fixed = b.value().get("items");
    std::size_t k = 0;
    for (auto it = items.begin(); it != items.end(); ++it, ++k) {
        const Value& item = *it;
        if (!isPhased(item)) continue;
        const Value* from = item.find("from");
        const Value* until = item.find("until");
        // A span with an open end has no order to repair.
        if (!from || !until || !from->isString() || !until->isString()) continue;
        const int f = phaseIndex(b, from->asString());
        const int u = phaseIndex(b, until->asString());
        // Spans naming an unknown phase, or already in order, stay as they are.
        if (f < 0 || u < 0 || f <= u) continue;
        // Both pointers refer to `item`, which is not altered, so the swap needs no temporary
        // copy.
        fixed = fixed.withElement(k, item.with("from", *until).with("until", *from));
    }
    return Board(b.value().with("items", fixed));
}

// Deletes a phase and hands its content to the neighbours. A unit's position passes to the next
// phase, and a span that began or ended here shrinks inwards. Items left with nowhere to appear
// are removed. The last remaining phase cannot be deleted.
Board deletePhase(const Board& board, std::string_view id) {
    const int i = phaseIndex(board, id);
    const json::List phases = phasesOf(board);
    if (i < 0 || phases.size() <= 1) return board;
    const auto idx = static_cast<std::size_t>(i);
    const std::string pid(id);
    // The neighbours are read from the list before the erase, while `idx` still points at the
    // deleted phase.
    const std::optional<std::string> nextId =
        idx + 1 < phases.size() ? std::optional<std::string>(std::string(idOf(phases[idx + 1]))) : std::nullopt;
    const std::optional<std::string> prevId =
        idx > 0 ? std::optional<std::string>(std::string(idOf(phases[idx - 1]))) : std::nullopt;

    Board withoutPhase(board.value().with("phases", board.value().get("phases").withErased(idx)));

    json::Array items;
    bool itemsChanged = false;
    for (const Value& item : itemsOf(board)) {
        if (isUnit(item)) {
            const Value& pos = item.get("pos");
            const Value* entry = pos.find(pid);
            if (!entry) {
                items.push_back(item);
                continue;
            }
            Value nextPos = pos.without(pid);
            // The next phase inherits the position unless it has an entry of its own. With phases
            // p1, p2, p3 and entries for p1 and p3, deleting p1 moves its entry to p2; deleting p2
            // would change nothing.
            if (nextId && !nextPos.has(*nextId)) nextPos = nextPos.with(*nextId, *entry);
            bool anyPosition = false;
            // Null entries do not count as a position; a unit left with only those is dropped from
            // the board.
            for (const json::Member& m : nextPos.asObject()) anyPosition = anyPosition || !m.value.isNull();
            itemsChanged = true;
            if (anyPosition) items.push_back(item.with("pos", nextPos));
            continue;
        }
        if (isPhased(item)) {
            const bool fromHere = item.get("from").isString() && item.get("from").asString() == pid;
            const bool untilHere = item.get("until").isString() && item.get("until").asString() == pid;
            if (!fromHere && !untilHere) {
                items.push_back(item);
                continue;
            }
            itemsChanged = true;
            // A span starting in the last phase has no later one to start in, and one ending in
            // the first has no earlier one to end in.
            if ((fromHere && !nextId) || (untilHere && !prevId)) continue;  // nothing left to show in
            Value next = item;
            if (fromHere) next = next.with("from", Value(*nextId));
            if (untilHere) next = next.with("until", Value(*prevId));
            const Value& f = next.get("from");
            const Value& u = next.get("until");
            if (f.isString() && u.isString()) {
                // A span that covered just the deleted phase now has crossed ends. With p1, p2, p3
                // and a span from p2 until p2, deleting p2 gives from p3 until p1, positions 1 and
                // 0, and the item is dropped. A span from p1 until p2 becomes p1 until p1 and
                // stays.
                const int fi = phaseIndex(withoutPhase, f.asString());
                const int ui = phaseIndex(withoutPhase, u.asString());
                if (fi >= 0 && ui >= 0 && fi > ui) continue;
            }
            items.push_back(next);
            continue;
        }
        items.push_back(item);
    }
    // When no item was touched, the board keeps its existing item list instead of the rebuilt one.
    if (!itemsChanged) return withoutPhase;
    return Board(withoutPhase.value().with("items", Value(std::move(items))));
}

// ---- presets ---------------------------------------------------------------------------------

const std::vector<DarvPreset>& darvPresetTable() {
    // The names are data as well as labels: boards store the preset names as keys, and darvs are
    // matched by the listed names. Changing one cuts the tie to boards that hold the old one.
    // Order matters too: the first row is the fallback, and boardPresets tests the rows from top
    // to bottom. The static table keeps the pointers from findDarvPreset valid.
    static const std::vector<DarvPreset> table{
        {"Standard", {"Own forces", "Enemy", "Control measures", "Chinagraph"}, true},
        {"Terrain study", {"Ground", "Water", "Obstacles", "Routes", "Key terrain", "Chinagraph"}, true},
        {"Exercise planning",
         {"Own forces", "Enemy", "Control measures", "Routes", "Exercise boundaries", "Safety", "Chinagraph"},
         true},
        {"Logistics", {"Supply points", "Transport", "Routes", "Medical", "Recovery", "Chinagraph"}, true},
        {"Blank", {"Darv 1"}, false},
    };
    return table;
}

const DarvPreset* findDarvPreset(std::string_view name) {
    for (const DarvPreset& p : darvPresetTable()) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

const DarvPreset& defaultDarvPreset(std::string_view setting) {
    const DarvPreset* p = findDarvPreset(setting);
    return p ? *p : darvPresetTable().front();
}

namespace {

const Value& extOf(const Board& b) { return b.value().get("ext"); }

// `except` leaves one preset out, which lets planPresetRemoval ask whether some other preset also
// claims the darv.
bool claimedBy(const PresetClaims& claims, std::string_view darvId, std::string_view except = {}) {
    for (const auto& [name, ids] : claims) {
        if (name == except) continue;
        if (std::find(ids.begin(), ids.end(), darvId) != ids.end()) return true;
    }
    return false;
}

// A preset with an empty claim list counts as recorded too.
bool recorded(const PresetClaims& claims, std::string_view preset) {
    return std::any_of(claims.begin(), claims.end(), [&](const auto& c) { return c.first == preset; });
}

}  // namespace

// Returns the presets in use, in table order, with the ids of claimed darvs that still exist.
// Stored claims are read first; boards without recorded names are then matched by darv name.
PresetClaims boardPresets(const Board& board) {
    PresetClaims out;
    const Value& stored = extOf(board).get("darvPresets");
    for (const DarvPreset& p : darvPresetTable()) {
        if (!p.inMenu) continue;
        const Value* list = stored.find(p.name);
        if (!list || !list->isArray()) continue;
        std::vector<std::string> ids;
        for (const Value& id : list->asArray()) {
            if (id.isString() && findDarv(board, id.asString())) ids.push_back(id.asString());
        }
        // A preset whose claimed darvs have all been deleted drops out and can be applied again.
        // One stored with an empty list stays: it was applied but found its darvs already there.
        if (!ids.empty() || list->empty()) out.emplace_back(p.name, std::move(ids));
    }
    // Boards made before presets were recorded: a preset whose every name occurs exactly once.
    if (!extOf(board).has("darvPresetNames")) {
        for (const DarvPreset& p : darvPresetTable()) {
            if (!p.inMenu || recorded(out, p.name)) continue;
            std::vector<std::string> ids;
            bool all = true;
            for (const std::string& name : p.darvs) {
                int count = 0;
                std::string found;
                for (const Value& d : darvsOf(board)) {
                    if (DarvView(d).name() == name) {
                        ++count;
                        found = std::string(idOf(d));
                    }
                }
                // A missing name rules the preset out, and so does a duplicate, since it would be
                // unclear which darv to claim.
                if (count != 1) {
                    all = false;
                    break;
                }
                ids.push_back(found);
            }
            if (!all) continue;
            // The preset must explain at least one darv that no other claims. If "Exercise
            // planning" is already claimed, it covers all four "Standard" names, so "Standard" is
            // not added.
            const bool fresh = std::any_of(ids.begin(), ids.end(), [&](const std::string& id) { return !claimedBy(out, id); });
            if (fresh) out.emplace_back(p.name, std::move(ids));
        }
    }
    return out;
}

// Rewrites both maps in `ext` from `claims` and keeps its other members. Darvs that no preset
// claims any more lose their recorded name.
Board recordPresets(const Board& board, const PresetClaims& claims) {
    const Value& ext = extOf(board);
    const Value& oldNames = ext.get("darvPresetNames");
    json::Object presets;
    for (const auto& [name, ids] : claims) {
        json::Array list;
        for (const std::string& id : ids) list.push_back(Value(id));
        presets.push_back({name, Value(std::move(list))});
    }
    json::Object names;
    for (const Value& d : darvsOf(board)) {
        const std::string id(idOf(d));
        if (!claimedBy(claims, id)) continue;
        // A name recorded earlier is kept even if the darv has since been renamed;
        // planPresetRemoval detects the renaming by this difference.
        if (const Value* existing = oldNames.find(id)) {
            names.push_back({id, *existing});
            continue;
        }
        const std::string current(DarvView(d).name());
        bool listed = false;
        for (const auto& [name, ids] : claims) {
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) continue;
            const DarvPreset* p = findDarvPreset(name);
            if (p && std::find(p->darvs.begin(), p->darvs.end(), current) != p->darvs.end()) listed = true;
        }
        // A newly claimed darv whose name is on no claiming preset's list gets an empty string,
        // which later makes it count as renamed.
        names.push_back({id, Value(listed ? current : std::string())});
    }
    json::orderMembers(presets);
    json::orderMembers(names);
    Value nextExt = ext.isObject() ? ext : Value(json::Object{});
    nextExt = setMember(nextExt, "darvPresets", Value(std::move(presets)));
    nextExt = setMember(nextExt, "darvPresetNames", Value(std::move(names)));
    return withField(board, "ext", nextExt);
}

Board newBoardFromPreset(const DarvPreset& preset, NewBoardOptions options) {
    // `options` is a by-value copy, so the caller's own list of darvs is not changed.
    options.darvs = preset.darvs;
    Board b = newBoard(options);
    // "Blank" is returned without a record, as it cannot be applied or removed like the other
    // presets.
    if (preset.name == "Blank") return b;
    std::vector<std::string> ids;
    for (const Value& d : darvsOf(b)) ids.push_back(std::string(idOf(d)));
    return recordPresets(b, {{preset.name, ids}});
}

// Adds the darvs of a preset that the board lacks and records the claim. A preset already recorded
// is not applied twice. Darvs are matched by name, ignoring case and outer blanks.
Board applyPreset(const Board& board, std::string_view presetName, const RandomSource& random) {
    const DarvPreset* preset = findDarvPreset(presetName);
    if (!preset || !preset->inMenu) return board;
    PresetClaims claims = boardPresets(board);
    if (recorded(claims, presetName)) return board;
    const std::string active(BoardView(board).active());

    Board b = board;
    std::unordered_set<std::string> claimed;
    for (const std::string& name : preset->darvs) {
        const std::string want = trimmedLower(name);
        const Value* found = nullptr;
        for (const Value& d : darvsOf(b)) {
            if (trimmedLower(DarvView(d).name()) == want) {
                found = &d;
                break;
            }
        }
        if (found) {
            const std::string id(idOf(*found));
            // An existing darv is shared only if another preset claims it. One the planner made
            // stays unclaimed, so removing the preset will not delete it: with a hand-made "Enemy"
            // on the board, "Standard" adds and claims just the other three.
            if (claimedBy(claims, id)) claimed.insert(id);
            continue;
        }
        const std::string id = newId("t", random);
        b = addDarv(b, id, name);
        claimed.insert(id);
    }

    // The placeholder left by removing every preset goes once it is still untouched.
    const Value& blank = extOf(b).get("darvPresetBlank");
    if (blank.isString()) {
        const Value* d = findDarv(b, blank.asString());
        // The placeholder must still have its name, default state and no marks, and another darv
        // must exist, so that the board does not end up empty.
        if (d && DarvView(*d).name() == "Darv 1" && DarvView(*d).on() && !DarvView(*d).locked() &&
            DarvView(*d).opacity().value_or(1) == 1 && marksOn(b, blank.asString()) == 0 && darvsOf(b).size() > 1) {
            b = removeDarvs(b, {blank.asString()});
            b = Board(b.value().with("ext", extOf(b).without("darvPresetBlank")));
            for (auto& [name, ids] : claims) std::erase(ids, blank.asString());
        }
    }

    std::vector<std::string> ids;
    // Claims are listed in board order, not in the order of the preset.
    for (const Value& d : darvsOf(b)) {
        if (claimed.count(std::string(idOf(d)))) ids.push_back(std::string(idOf(d)));
    }
    // addDarv made every added darv active in turn, so the earlier choice is put back. If that was
    // the placeholder just removed, the first darv takes over.
    b = Board(b.value().with("active", findDarv(b, active) ? Value(active) : darvsOf(b).front().get("id")));
    claims.emplace_back(preset->name, std::move(ids));
    return recordPresets(b, claims);
}

// Lists what removing the preset would delete, how many marks go with it, and which darvs were
// edited. It changes nothing; nullopt means the preset is not on the board.
std::optional<PresetRemoval> planPresetRemoval(const Board& board, std::string_view presetName) {
    const PresetClaims claims = boardPresets(board);
    const auto it = std::find_if(claims.begin(), claims.end(), [&](const auto& c) { return c.first == presetName; });
    if (it == claims.end()) return std::nullopt;
    const DarvPreset* preset = findDarvPreset(presetName);
    const Value& names = extOf(board).get("darvPresetNames");

    PresetRemoval out;
    // The darvs only this preset claims, in board order, and the order its list gives them.
    std::vector<const Value*> own;
    for (const Value& d : darvsOf(board)) {
        const std::string id(idOf(d));
        // A darv shared with another preset stays: with "Standard" and "Logistics" both claiming
        // "Chinagraph", removing one leaves it to the other.
        if (std::find(it->second.begin(), it->second.end(), id) != it->second.end() && !claimedBy(claims, id, presetName)) {
            own.push_back(&d);
        }
    }
    // Ranks a darv by its place in the preset's list, using the recorded name first so that a
    // renamed darv keeps its place. Names not on the list rank last.
    auto rank = [&](const Value& d) {
        const Value* given = names.find(idOf(d));
        const std::string_view name =
            given && given->isString() && !given->asString().empty() ? std::string_view(given->asString()) : DarvView(d).name();
        if (preset) {
            const auto pos = std::find(preset->darvs.begin(), preset->darvs.end(), name);
            if (pos != preset->darvs.end()) return static_cast<std::size_t>(pos - preset->darvs.begin());
        }
        return preset ? preset->darvs.size() : std::size_t{0};
    };
    std::vector<const Value*> expected = own;
    // Comparing this order with the board's shows which darvs were moved. If "Enemy" stands before
    // "Own forces", the ranks are 1, 0, 2, 3 and those two count as edited. The stable sort keeps
    // equal ranks in board order, so they do not look moved among themselves.
    std::stable_sort(expected.begin(), expected.end(), [&](const Value* a, const Value* b) { return rank(*a) < rank(*b); });

    for (std::size_t k = 0; k < own.size(); ++k) {
        const Value& d = *own[k];
        const std::string id(idOf(d));
        out.darvs.push_back(id);
        const std::size_t marks = marksOn(board, id);
        out.marks += marks;
        const DarvView v(d);
        bool renamed;
        if (const Value* given = names.find(id)) {
            renamed = v.name() != given->stringOr({});
        } else {
            // Without a recorded name, a darv counts as renamed when its name is not on the
            // preset's list.
            renamed = !preset || std::find(preset->darvs.begin(), preset->darvs.end(), v.name()) == preset->darvs.end();
        }
        const bool edited =
            marks > 0 || !v.on() || v.locked() || v.opacity().value_or(1) != 1 || expected[k] != own[k] || renamed;
        if (edited) out.editedNames.push_back(std::string(v.name()));
    }
    return out;
}

Board removePreset(const Board& board, std::string_view presetName, const RandomSource& random) {
    const auto plan = planPresetRemoval(board, presetName);
    if (!plan) return board;
    PresetClaims claims = boardPresets(board);
    // Without dropping this claim, recordPresets would write the preset back.
    std::erase_if(claims, [&](const auto& c) { return c.first == presetName; });
    Board b = removeDarvs(board, std::unordered_set<std::string>(plan->darvs.begin(), plan->darvs.end()));
    if (darvsOf(b).empty()) {
        const std::string id = newId("t", random);
        b = addDarv(b, id, std::string("Darv 1"));
        Value ext = extOf(b).isObject() ? extOf(b) : Value(json::Object{});
        // The placeholder's id is noted so that applyPreset can recognise it and take it away
        // again.
        b = Board(b.value().with("ext", ext.with("darvPresetBlank", Value(id))));
    }
    // Comes last, so that names of deleted darvs drop out of the record. It writes the names map
    // even when no claims remain, which stops boardPresets from recognising the removed preset by
    // darv names again.
    return recordPresets(b, claims);
}

// Words the question from the plan: 1 darv and 3 marks give "This will delete 1 darv and 3 marks
// from this board." Marks are left out when there are none, and `edited` stays empty when no darv
// was edited.
PresetQuestion presetRemovalQuestion(std::string_view preset, const PresetRemoval& removal) {
    PresetQuestion q;
    q.title = "Remove " + std::string(preset) + "?";
    q.text = "This will delete " + std::to_string(removal.darvs.size()) + (removal.darvs.size() == 1 ? " darv" : " darvs");
    if (removal.marks > 0) q.text += " and " + std::to_string(removal.marks) + (removal.marks == 1 ? " mark" : " marks");
    q.text += " from this board.";
    q.heading = "Edited darvs";
    for (std::size_t i = 0; i < removal.editedNames.size(); ++i) {
        if (i) q.edited += ", ";
        q.edited += removal.editedNames[i];
    }
    return q;
}

// Tells whether the parts a preset plan is drawn from differ between two boards. Phases and the
// active darv are not compared, so switching the active darv does not count as a change.
bool boardChangedForPreset(const Board& before, const Board& now) {
    for (std::string_view key : {"id", "darvs", "items", "ext"}) {
        if (!before.value().get(key).sameAs(now.value().get(key))) return true;
    }
    return false;
}

std::string presetRemovedNotice(std::string_view preset) { return std::string(preset) + " removed"; }

}  // namespace corvane::board
