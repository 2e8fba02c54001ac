#pragma once
// The rules behind the unit screens, without widgets: the text modifiers the inspector edits and
// how an entry is stored, texts limited by characters, the placement state and what placing a
// unit commits, the phase lines of the inspector and the key's entries. The screens and the
// tests both drive these.

#include <QObject>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"
#include "core/geo.h"
#include "core/json.h"
#include "symbols/describe.h"
#include "symbols/sidc.h"

namespace corvane::board {
class BoardStore;
}

namespace corvane::symbols {
class SymbolLists;
}

namespace corvane::symbols::ui {

// ---- text modifiers --------------------------------------------------------------------------

struct ModifierField {
    std::string_view key, label, hint;
    int most;   // characters
    bool more;  // under "More text around the symbol"
    enum Kind { Text, Choice, Degrees } kind;
};
// The eleven modifiers the inspector edits, in order.
const std::vector<ModifierField>& modifierFields();
const ModifierField* findModifierField(std::string_view key);
// The choices of "Reinforced or reduced": value and words.
const std::vector<std::pair<std::string_view, std::string_view>>& reinforcedChoices();

// The unit's `mods` after writing an entry: degrees as one to three digits reduced modulo 360,
// anything else removed; texts stored as typed unless blank. Nothing when the map ends empty
// (the caller removes `mods`).
std::optional<json::Value> writeModifier(const json::Value& mods, const ModifierField& field, std::string_view entry);

// The first n characters (code points) of a UTF-8 text, never splitting one.
std::string limitChars(std::string_view text, std::size_t n);
std::size_t charCount(std::string_view text);

inline constexpr std::size_t kDesignationChars = 12;
inline constexpr std::size_t kHigherChars = 30;
inline constexpr std::size_t kNoteChars = 400;
inline constexpr std::size_t kCodeFieldChars = 30;

// ---- headquarters, task force and dummy --------------------------------------------------------

struct MarkToggle {
    std::string_view label;  // "Headquarters", "Task force", "Dummy"
    bool on = false;
    PartialMarks set(bool value) const;
};
// The toggles the code's digit 8 offers (its field options hold 2, 4 or 1), in that order.
std::vector<MarkToggle> markToggles(std::string_view code, Standard standard, const Catalogue* catalogue);

// ---- inspector commits (each one keyed undo step per field) ----------------------------------

// "designation", "higher" or "note", cut to its limit; an empty entry removes the field.
bool commitUnitText(board::BoardStore& store, const std::string& unitId, std::string_view field, std::string_view text);
bool commitModifier(board::BoardStore& store, const std::string& unitId, const ModifierField& field, std::string_view entry);
// Commits only when the code differs from the unit's.
bool commitSymbol(board::BoardStore& store, const std::string& unitId, const std::string& code);
bool commitUnitDarv(board::BoardStore& store, const std::string& unitId, const std::string& darvId);
std::string undoKey(std::string_view unitId, std::string_view field);

// "Moves in: …. Leaves in: …." and which phase buttons apply.
struct PhaseSummary {
    bool hasPosition = false;
    std::string movesIn;  // "Moves in: Phase 1, Phase 2. Leaves in: Phase 3."
    bool canUndoMove = false;
};
PhaseSummary phaseSummary(const board::Board& board, const json::Value& unit, std::string_view phaseId);

// ---- placement -------------------------------------------------------------------------------

// The code the place-unit tool places and the text of its description box; shared by the panel,
// the picker and the builder for as long as the program runs.
class PlacementState : public QObject {
    Q_OBJECT
public:
    const std::string& code() const { return code_; }
    const std::string& text() const { return text_; }
    void set(std::string code, std::string text);
    void setCode(std::string code) { set(std::move(code), text_); }

signals:
    void changed();

private:
    std::string code_ = std::string(kFirstPlacementSidc);
    std::string text_;
};

// The placement code made from a description typed in the box (the code stays when nothing is
// found... as the description's base carries through).
Description describePlacement(std::string_view text, std::string_view base, Standard standard);

// When the code's side has a darv named for it, that darv becomes active (one committed step).
bool followSide(board::BoardStore& store, std::string_view code);

struct Placed {
    std::string unitId;
    std::string darvName;  // "the board" when there is no active darv
};
// Adds a unit with the placement code at the position (rounded to 7 decimals) in the current
// phase on the active darv, and puts the code first among the recent symbols.
std::optional<Placed> placeUnit(board::BoardStore& store, SymbolLists* lists, std::string_view code, const geo::Position& at,
                                const board::RandomSource& random = {});
std::string placedNotice(const Placed& placed);  // "Placed on {darv}"
// "Click the map to place it. It goes on {darv}, from {phase}."
std::string placementNote(const board::Board& board, std::string_view phaseId);

// ---- the key ---------------------------------------------------------------------------------

struct KeyRow {
    std::string sidc, title, does;
    int count = 0;
};
struct KeySide {
    char side;
    std::string heading;  // "Friendly", "Enemy", "Neutral", "Unknown"
    std::vector<KeyRow> rows;
};
struct KeyMeasure {
    std::string name, description, icon;
};
struct KeyContents {
    std::vector<KeySide> sides;
    std::vector<KeyMeasure> measures;
    bool empty() const { return sides.empty() && measures.empty(); }
    std::string intro() const;
};
// Every mark on the shown darvs, whatever the phase. `order` compares two titles in the user's
// language order (plain byte order when empty).
KeyContents keyContents(const board::Board& board, Standard standard,
                        const std::function<bool(const std::string&, const std::string&)>& order = {});

}  // namespace corvane::symbols::ui
