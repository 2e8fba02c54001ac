/*
 * Holds the logic behind editing, placing and listing units, apart from any widget. Edits go
 * through the store's commit with a function that builds the new board from the one it is given,
 * so the functions capture copies of ids and values instead of pointers into a board. Text is cut
 * to its field's limit before it is committed, and text edits pass an undo key made of unit and
 * field. The summary, note and key builders read a board and change nothing.
 */
#include "symbols/ui/unit_models.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "board/darv_ops.h"
#include "board/item_ops.h"
#include "board/store.h"
#include "graphics/catalogue.h"
#include "symbols/catalogue.h"
#include "symbols/explain.h"
#include "symbols/search.h"

namespace corvane::symbols::ui {

// ---- text modifiers --------------------------------------------------------------------------

const std::vector<ModifierField>& modifierFields() {
    // Built once and kept for the life of the program. findModifierField() hands out pointers into
    // this list and commitModifier() captures one, so its entries must not move or change.
    static const std::vector<ModifierField> f = {
        {"reinforcedReduced", "Reinforced or reduced", "", 3, false, ModifierField::Choice},
        {"staffComments", "Staff comments", "e.g. Recce only", 20, false, ModifierField::Text},
        {"additionalInformation", "Additional information", "e.g. Bridging kit", 20, false, ModifierField::Text},
        {"quantity", "Quantity", "e.g. 4", 9, true, ModifierField::Text},
        {"type", "Type", "e.g. CR2", 24, true, ModifierField::Text},
        {"dtg", "Date-time group", "e.g. 301400ZSEP26", 16, true, ModifierField::Text},
        {"altitudeDepth", "Altitude or depth", "e.g. 150 m", 14, true, ModifierField::Text},
        {"location", "Location", "e.g. 4530 3370", 19, true, ModifierField::Text},
        {"speed", "Speed", "e.g. 40 km/h", 8, true, ModifierField::Text},
        {"direction", "Direction of movement", "Degrees, e.g. 045", 3, true, ModifierField::Degrees},
        {"combatEffectiveness", "Combat effectiveness", "e.g. 80%", 8, true, ModifierField::Text},
    };
    return f;
}

const ModifierField* findModifierField(std::string_view key) {
    for (const ModifierField& f : modifierFields())
        if (f.key == key) return &f;
    return nullptr;
}

const std::vector<std::pair<std::string_view, std::string_view>>& reinforcedChoices() {
    static const std::vector<std::pair<std::string_view, std::string_view>> c = {
        {"", "Neither"}, {"(+)", "Reinforced (+)"}, {"(-)", "Reduced (\u2212)"}, {"(\u00b1)", "Both (\u00b1)"}};
    return c;
}

// Returns the whole modifier object after the edit, not just the one field. An empty result means
// no modifier is left, and the caller then removes the member instead of storing an empty object.
// Modifiers that aren't an object are treated as none.
std::optional<json::Value> writeModifier(const json::Value& mods, const ModifierField& field, std::string_view entry) {
    json::Value m = mods.isObject() ? mods : json::Value(json::Object{});
    const std::string key(field.key);
    const std::string t = trimmed(entry);
    // Takes one to three digits and wraps at a full circle: "045" is stored as 45, "360" as 0 and
    // "400" as 40. Any other entry, such as "12a", removes the stored direction. The length check
    // also keeps stoi() within range.
    if (field.kind == ModifierField::Degrees) {
        const bool digits =
            !t.empty() && t.size() <= 3 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
        m = digits ? m.with(key, json::Value(std::stoi(t) % 360)) : m.without(key);
    } else {
        // Trimming decides only whether the entry is blank; what is stored is the entry as typed,
        // with its outer spaces.
        m = t.empty() ? m.without(key) : m.with(key, json::Value(std::string(entry)));
    }
    if (m.empty()) return std::nullopt;
    return m;
}

// Counts UTF-8 code points by skipping continuation bytes, whose top two bits are 10. "±" takes
// two bytes and counts once, while a letter followed by a combining accent counts twice.
std::size_t charCount(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Stops at the first byte of the character after the limit, so a multi-byte character is never
// split. With a limit of 2, "a±b" runs through three bytes and gives "a±". Shorter text comes back
// whole.
std::string limitChars(std::string_view text, std::size_t n) {
    std::size_t count = 0, i = 0;
    for (; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (count == n) break;
            ++count;
        }
    }
    return std::string(text.substr(0, i));
}

// ---- headquarters, task force and dummy --------------------------------------------------------

PartialMarks MarkToggle::set(bool value) const {
    // Chooses the mark by label, so the first two labels must match those markToggles() writes;
    // any other label sets the dummy mark.
    PartialMarks m;
    if (label == "Headquarters") m.hq = value;
    else if (label == "Task force") m.taskForce = value;
    else m.dummy = value;
    return m;
}

std::vector<MarkToggle> markToggles(std::string_view code, Standard standard, const Catalogue* catalogue) {
    const auto options = fieldOptions(code, Field::Hq, standard, catalogue);
    // A toggle appears only when the digit for that mark alone is among the options for this code
    // and standard; digits for combined marks aren't consulted.
    const auto offers = [&](std::string_view digit) {
        return std::any_of(options.begin(), options.end(), [&](const FieldOption& o) { return o.code == digit; });
    };
    const SidcMarks marks = sidcMarks(code);
    std::vector<MarkToggle> out;
    if (offers("2")) out.push_back({"Headquarters", marks.hq});
    if (offers("4")) out.push_back({"Task force", marks.taskForce});
    if (offers("1")) out.push_back({"Dummy", marks.dummy});
    return out;
}

// ---- inspector commits -----------------------------------------------------------------------

std::string undoKey(std::string_view unitId, std::string_view field) {
    // The same unit and field give the same key, and different fields of a unit give different
    // ones: unit "i12" gives "i12:designation" or "i12:mods.speed".
    std::string k(unitId);
    k += ':';
    k += field;
    return k;
}

bool commitUnitText(board::BoardStore& store, const std::string& unitId, std::string_view field, std::string_view text) {
    // Any field other than these two gets the note's limit, so a new text field with its own limit
    // needs a case here.
    std::size_t most = field == "designation" ? kDesignationChars : field == "higher" ? kHigherChars : kNoteChars;
    const std::string value = limitChars(text, most);
    board::Patch patch;
    // Cleared text removes the member instead of storing an empty string. Text of spaces alone
    // isn't empty and is stored.
    if (value.empty()) patch.remove(field);
    else patch.set(field, json::Value(value));
    return store.commit([unitId, patch](const board::Board& b) { return board::updateItem(b, unitId, patch); },
                        undoKey(unitId, field));
}

bool commitModifier(board::BoardStore& store, const std::string& unitId, const ModifierField& field, std::string_view entry) {
    // The cut comes before the entry is checked, so a direction typed as "0455" is cut to "045"
    // and stored as 45, where the uncut entry would have removed the value.
    const std::string text = limitChars(entry, static_cast<std::size_t>(field.most));
    const ModifierField* f = &field;
    return store.commit(
        [unitId, f, text](const board::Board& b) {
            // The modifiers are read from the board the commit passes in, so the edit builds on
            // that board's other modifiers. A unit that can't be found there leaves the board
            // unchanged.
            const json::Value* unit = board::findItem(b, unitId);
            if (!unit) return b;
            board::Patch patch;
            if (auto mods = writeModifier(unit->get("mods"), *f, text)) patch.set("mods", *mods);
            else patch.remove("mods");
            return board::updateItem(b, unitId, patch);
        },
        undoKey(unitId, "mods." + std::string(field.key)));
}

bool commitSymbol(board::BoardStore& store, const std::string& unitId, const std::string& code) {
    const json::Value* unit = board::findItem(store.peekPresent(), unitId);
    // Choosing the code the unit already has, or naming a unit that isn't there, returns before
    // any commit is made.
    if (!unit || board::UnitView(*unit).sidc() == code) return false;
    return store.commit([unitId, code](const board::Board& b) {
        return board::updateItem(b, unitId, board::Patch{{"sidc", json::Value(code)}});
    });
}

bool commitUnitDarv(board::BoardStore& store, const std::string& unitId, const std::string& darvId) {
    return store.commit([unitId, darvId](const board::Board& b) {
        return board::updateItem(b, unitId, board::Patch{{"darv", json::Value(darvId)}});
    });
}

PhaseSummary phaseSummary(const board::Board& board, const json::Value& unit, std::string_view phaseId) {
    PhaseSummary s;
    s.hasPosition = board::resolvePosition(board, unit, phaseId).has_value();
    const json::Value& pos = board::UnitView(unit).pos();
    std::vector<std::string> moves;
    std::string leaves;
    // Walks the board's phases and not the unit's own entries, so names come out in phase order
    // and entries for phases the board lacks are ignored.
    for (const json::Value& p : board::BoardView(board).phases()) {
        const board::PhaseView phase(p);
        const json::Value* entry = pos.find(phase.id());
        if (!entry) continue;
        // A null entry marks the unit leaving. The first such phase is the one named; a position
        // entry counts as a move.
        if (entry->isNull()) {
            if (leaves.empty()) leaves = std::string(phase.name());
        } else {
            moves.emplace_back(phase.name());
        }
    }
    std::string text = "Moves in: ";
    if (moves.empty()) text += "none";
    // Positions in Alpha and Charlie with a null in Delta read "Moves in: Alpha, Charlie. Leaves
    // in: Delta."
    for (std::size_t i = 0; i < moves.size(); ++i) text += (i ? ", " : "") + moves[i];
    if (!leaves.empty()) text += ". Leaves in: " + leaves;
    text += '.';
    s.movesIn = text;
    const int index = board::phaseIndex(board, phaseId);
    // A move can be undone when this phase has an entry of its own, isn't the first phase, and
    // isn't the unit's sole entry, so removing it still leaves the unit another.
    s.canUndoMove = pos.isObject() && pos.has(phaseId) && index > 0 && pos.size() > 1;
    return s;
}

// ---- placement -------------------------------------------------------------------------------

void PlacementState::set(std::string code, std::string text) {
    // Setting the same pair again sends no signal. Both fields are assigned before changed() goes
    // out, so listeners see the new code and text together.
    if (code == code_ && text == text_) return;
    code_ = std::move(code);
    text_ = std::move(text);
    emit changed();
}

Description describePlacement(std::string_view text, std::string_view base, Standard standard) {
    return describeUnit(text, base, currentCatalogue().get(), standard);
}

// Makes the darv for the code's side the active one. An unreadable side, or a side with no darv,
// returns false and leaves the active darv alone.
bool followSide(board::BoardStore& store, std::string_view code) {
    const auto side = sidcSide(code);
    if (!side) return false;
    const auto darv = board::darvForAffiliation(store.peekPresent(), std::string(1, *side));
    if (!darv) return false;
    const std::string id = *darv;
    return store.commit([id](const board::Board& b) { return board::setActiveDarv(b, id); });
}

std::optional<Placed> placeUnit(board::BoardStore& store, SymbolLists* lists, std::string_view code, const geo::Position& at,
                                const board::RandomSource& random) {
    // The id is made before the commit so that the new unit and the returned result share it.
    const std::string id = board::newId("i", random);
    board::NewUnit unit;
    unit.sidc = std::string(code);
    // Rounds to seven decimals: 51.123456789 is stored as 51.1234568.
    unit.at = {std::round(at[0] * 1e7) / 1e7, std::round(at[1] * 1e7) / 1e7};
    unit.id = id;
    unit.phase = store.currentPhase.peek();
    if (!store.commit([unit](const board::Board& b) { return board::addUnit(b, unit); })) return std::nullopt;
    // Comes after the commit has succeeded, so a placement that was refused doesn't enter the
    // recent list. The list may be null.
    if (lists) lists->addRecent(code);
    Placed placed{id, "the board"};
    // Fetched after the commit, so the name comes from the board that now holds the unit. "the
    // board" stays when no active darv is found.
    const board::Board& b = store.peekPresent();
    if (const json::Value* darv = board::findDarv(b, board::BoardView(b).active()))
        placed.darvName = std::string(board::DarvView(*darv).name());
    return placed;
}

std::string placedNotice(const Placed& placed) { return "Placed on " + placed.darvName; }

std::string placementNote(const board::Board& board, std::string_view phaseId) {
    const board::BoardView v(board);
    std::string darv = "the board";
    if (const json::Value* d = board::findDarv(board, v.active())) darv = std::string(board::DarvView(*d).name());
    std::string note = "Click the map to place it. It goes on " + darv;
    // With a single phase there is nothing to tell apart, so the phase is named only on boards
    // with more, and only if the id is found.
    if (v.phases().size() > 1) {
        if (const json::Value* p = board::findPhase(board, phaseId)) note += ", from " + std::string(board::PhaseView(*p).name());
    }
    return note + ".";
}

// ---- the key ---------------------------------------------------------------------------------

std::string KeyContents::intro() const {
    return empty() ? "Nothing on the visible darvs yet." : "Every symbol on the visible darvs, in plain words.";
}

// Makes one pass over the items to gather units by code, graphic types and ink, then builds the
// sides and measures from what was gathered. Without an order function, titles compare byte by
// byte, which puts "Z" before "a".
KeyContents keyContents(const board::Board& board, Standard standard,
                        const std::function<bool(const std::string&, const std::string&)>& order) {
    KeyContents out;
    const Catalogue* catalogue = currentCatalogue().get();
    struct Group {
        KeyRow row;
        char side;
    };
    std::vector<Group> groups;
    std::map<std::string, std::size_t> byCode;
    std::vector<std::string> types;
    bool ink = false;
    for (const json::Value& item : board::BoardView(board).items()) {
        const board::ItemView view(item);
        const json::Value* darv = board::findDarv(board, view.darv());
        // Items whose darv is missing or switched off stay out of the key and its counts.
        if (!darv || !board::DarvView(*darv).on()) continue;
        if (board::isUnit(item)) {
            const board::UnitView u(item);
            const std::string code(u.sidc());
            auto it = byCode.find(code);
            // Units are grouped by exact code: three with the same code make one row with a count
            // of 3, worded from the first of them, designation included.
            if (it != byCode.end()) {
                ++groups[it->second].row.count;
                continue;
            }
            const ReadingGuide guide = readingGuide({code, std::string(u.designation())}, catalogue, standard);
            const auto rough = roughReadSidc(code);
            // The size before the push is the index the new group is about to take, so this line
            // must stay ahead of it. Indexes are kept because growing the vector would invalidate
            // pointers to its elements.
            byCode.emplace(code, groups.size());
            // A code too broken to read even roughly is listed under Unknown.
            groups.push_back({{code, guide.title, guide.does, 1}, rough ? rough->side : 'U'});
        } else if (board::isGraphic(item)) {
            const std::string type(board::GraphicView(item).type());
            // Keeps types in the order first met, once each, and leaves out those the graphics
            // catalogue doesn't know.
            if (std::find(types.begin(), types.end(), type) == types.end() && graphics::graphicType(type)) types.push_back(type);
        } else if (board::isInk(item)) {
            ink = true;
        }
    }
    static const std::pair<char, std::string_view> sides[] = {
        {'F', "Friendly"}, {'H', "Enemy"}, {'N', "Neutral"}, {'U', "Unknown"}};
    for (const auto& [side, heading] : sides) {
        KeySide s{side, std::string(heading), {}};
        for (const Group& g : groups)
            if (g.side == side) s.rows.push_back(g.row);
        if (s.rows.empty()) continue;
        // A stable sort keeps rows with equal titles in the order their codes were first met.
        std::stable_sort(s.rows.begin(), s.rows.end(),
                         [&](const KeyRow& a, const KeyRow& b) { return order ? order(a.title, b.title) : a.title < b.title; });
        out.sides.push_back(std::move(s));
    }
    for (const std::string& type : types) {
        // Needs no null check, because a type entered the list only after this same lookup found
        // it.
        const graphics::TypeRecord* t = graphics::graphicType(type);
        out.measures.push_back({t->name, t->description, "line"});
    }
    // One entry stands for all the ink on shown darvs, however many strokes there are, and comes
    // after the graphics.
    if (ink) out.measures.push_back({"Chinagraph", "Freehand marks drawn on the darv, like a chinagraph pencil on talc.", "pen"});
    return out;
}

}  // namespace corvane::symbols::ui
