#pragma once
// Board operations on darvs and phases, and the darv presets (named sets of darvs for a kind of
// planning, with their bookkeeping in the board's `ext`). Pure; each returns the very same board
// when it does not apply or changes nothing.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/board.h"
#include "board/item_ops.h"

namespace corvane::board {

// ---- darvs -----------------------------------------------------------------------------------

// Appends a shown darv and makes it active; name default "Darv " + (number of darvs + 1).
Board addDarv(const Board& board, std::optional<std::string> id = std::nullopt, std::optional<std::string> name = std::nullopt,
              const RandomSource& random = {});
// Merges `name` (text), `on`, `locked` (booleans) and `opacity` (a number, clamped to 0..1);
// other keys and values of the wrong type are ignored.
Board updateDarv(const Board& board, std::string_view id, const Patch& patch);
// Sets `on`; toggles without a flag.
Board setDarvShown(const Board& board, std::string_view id, std::optional<bool> shown = std::nullopt);
Board showOnlyDarv(const Board& board, std::string_view id);
Board showAllDarvs(const Board& board);
// The new index is limited to the list.
Board moveDarv(const Board& board, std::string_view id, long long index);
Board setActiveDarv(const Board& board, std::string_view id);
// Refused for the only darv; removes the darv and every item on it.
Board deleteDarv(const Board& board, std::string_view id);

// For "H" a darv named like the enemy, for "F" one named like own forces; nothing otherwise.
std::optional<std::string> darvForAffiliation(const Board& board, std::string_view affiliation);
// Where a new ink stroke ("ink") or graphic ("graphic") goes.
std::string darvForNewMark(const Board& board, std::string_view kind);

// ---- phases ----------------------------------------------------------------------------------

struct NewPhase {
    std::optional<std::string> id;     // default a new "p" id
    std::optional<std::string> after;  // at the end when absent or not found
    std::optional<std::string> name;   // default "Phase " + its index
    std::optional<std::string> note;   // default empty
    std::optional<double> offsetMin;
    RandomSource random;
};
Board addPhase(const Board& board, const NewPhase& phase = {});
// Merges `name`, `note` (texts) and `offsetMin` (a finite number).
Board updatePhase(const Board& board, std::string_view id, const Patch& patch);
// Moves the phase, then swaps `from` and `until` of every mark where `from` came after `until`.
Board movePhase(const Board& board, std::string_view id, long long index);
// Refused for the only phase. A unit's entry moves to the next phase when that has none; a unit
// left without any position is deleted. Bounds naming the phase move to its neighbours; a mark
// left with no phase to show in is deleted.
Board deletePhase(const Board& board, std::string_view id);

// ---- presets ---------------------------------------------------------------------------------

struct DarvPreset {
    std::string name;
    std::vector<std::string> darvs;  // bottom first
    bool inMenu = true;              // "Blank" is only a default for new boards
};
const std::vector<DarvPreset>& darvPresetTable();
const DarvPreset* findDarvPreset(std::string_view name);
// The preset named by the "layout.darvs" setting; "Standard" when none matches.
const DarvPreset& defaultDarvPreset(std::string_view setting);

using PresetClaims = std::vector<std::pair<std::string, std::vector<std::string>>>;  // name -> darv ids

// The presets recorded on a board, with the darvs each claims.
PresetClaims boardPresets(const Board& board);
// `ext` rewritten for these claims; other `ext` keys kept.
Board recordPresets(const Board& board, const PresetClaims& claims);

// newBoard with the preset's darvs; unless "Blank", the preset owns all of them.
Board newBoardFromPreset(const DarvPreset& preset, NewBoardOptions options = {});
// Unchanged when the preset is recorded already or unknown.
Board applyPreset(const Board& board, std::string_view preset, const RandomSource& random = {});

struct PresetRemoval {
    std::vector<std::string> darvs;        // ids of the darvs to remove
    std::size_t marks = 0;                 // items on them
    std::vector<std::string> editedNames;  // names of the edited ones, in board order
    bool needsConfirmation() const { return !editedNames.empty(); }
};
// Nothing when the preset is not recorded.
std::optional<PresetRemoval> planPresetRemoval(const Board& board, std::string_view preset);
// Unchanged when the preset is not recorded.
Board removePreset(const Board& board, std::string_view preset, const RandomSource& random = {});

struct PresetQuestion {
    std::string title;    // "Remove Standard?"
    std::string text;     // "This will delete 4 darvs and 2 marks from this board."
    std::string heading;  // "Edited darvs"
    std::string edited;   // their names joined by ", "
};
PresetQuestion presetRemovalQuestion(std::string_view preset, const PresetRemoval& removal);
// The check before removing after the question: the board's id, darvs, items or ext changed.
bool boardChangedForPreset(const Board& before, const Board& now);
inline constexpr std::string_view kPresetBoardChanged = "Board changed. Check the preset again.";
std::string presetRemovedNotice(std::string_view preset);  // "{preset} removed"

}  // namespace corvane::board
