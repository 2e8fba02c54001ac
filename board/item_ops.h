#pragma once
// Board operations on items: pure functions from a board to a board. Each returns the very same
// board when it changes nothing: when the item, phase or darv it names is not found, when an
// argument would make a board that does not read back (a non-finite number, a record of the wrong
// shape), or when the result equals what is there.
//
// Positions given to them are made fit for a board: longitude wrapped into -180..180, latitude
// clamped to -90..90, both rounded to 7 decimals.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"

namespace corvane::board {

using BoardOp = std::function<Board(const Board&)>;

// ---- shared helpers ------------------------------------------------------------------------

// The index of the first item with this id, or -1.
int itemIndex(const Board& board, std::string_view id) noexcept;
// The board with one member replaced; the same board when the new value equals the old.
Board withField(const Board& board, std::string_view key, const json::Value& value);
// The record with one member set; the same record when it already holds an equal value.
json::Value setMember(const json::Value& record, std::string_view key, json::Value value);
// True when the value holds a number that is not finite anywhere inside it.
bool holdsNonFinite(const json::Value& v) noexcept;
// A position value fit for a board, or nothing for non-finite input or a value that is no position.
std::optional<json::Value> boardPosition(const json::Value& v);
std::optional<json::Value> boardPosition(const Position& p);
// Every point made fit, or nothing when one is not a position.
std::optional<json::Value> boardPoints(const json::Value& list);
std::optional<json::Value> boardPoints(const std::vector<Position>& pts);
// True when the item, set on an otherwise minimal board, passes reading.
bool itemReadsBack(const json::Value& item);

// ---- adding ----------------------------------------------------------------------------------

// Appends a complete item (top of its layer). Unchanged when an item with its id exists, or when
// it would not read back. Shows its darv when hidden.
Board addItem(const Board& board, const json::Value& item);

struct NewUnit {
    std::string sidc;
    Position at{0, 0};
    std::optional<std::string> id;     // default a new "i" id
    std::optional<std::string> phase;  // default the first phase
    std::optional<std::string> darv;   // default the active darv
    std::string designation;
    std::string higher;
    std::string note;
    std::optional<json::Value> mods;
    std::optional<std::string> orbat;
    RandomSource random;
};
Board addUnit(const Board& board, const NewUnit& unit);

struct NewGraphic {
    std::string type;
    std::vector<Position> pts;
    std::optional<std::string> id;
    std::optional<std::string> darv;
    std::optional<std::string> name;  // default defaultGraphicName
    std::optional<std::string> from;
    std::optional<std::string> until;
    std::optional<json::Value> style;
    std::optional<json::Value> props;
    // The type's suggested names ("RED", "BLUE", ... for phase lines), for the default name.
    std::vector<std::string> suggestedNames;
    RandomSource random;
};
Board addGraphic(const Board& board, const NewGraphic& graphic);

struct NewInk {
    std::vector<Position> pts;
    std::optional<std::string> id;
    std::optional<std::string> darv;
    std::optional<std::vector<double>> pressure;  // 0..1 each, clamped
    std::optional<std::string> colour;
    std::optional<double> width;
    std::optional<std::string> from;
    std::optional<std::string> until;
    RandomSource random;
};
Board addInk(const Board& board, const NewInk& ink);

struct NewLabel {
    std::string text;
    Position at{0, 0};
    std::optional<std::string> id;
    std::optional<std::string> darv;
    std::optional<double> size;
    std::optional<std::string> colour;
    std::optional<double> rot;
    std::optional<std::string> from;
    std::optional<std::string> until;
    RandomSource random;
};
Board addLabel(const Board& board, const NewLabel& label);

// The first suggested name no graphic has, else the smallest whole number from (the number of
// graphics of this type + 1) that no graphic has as its name.
std::string defaultGraphicName(const Board& board, std::string_view type, const std::vector<std::string>& suggestedNames = {});

// ---- changing --------------------------------------------------------------------------------

// Merges the patch (never `id` or `kind`), dropping fields set to absent; shows a darv the patch
// moves the item to.
Board updateItem(const Board& board, std::string_view id, const Patch& patch);
Board updateUnit(const Board& board, std::string_view id, const Patch& patch);
Board updateInk(const Board& board, std::string_view id, const Patch& patch);

Board setUnitPosition(const Board& board, std::string_view unitId, std::string_view phaseId, const Position& at);
// The unit leaves the map in that phase (its entry becomes null).
Board removeUnitInPhase(const Board& board, std::string_view unitId, std::string_view phaseId);
// The phase's entry becomes the nearest earlier phase's non-null entry, or the fallback.
Board holdUnitPosition(const Board& board, std::string_view unitId, std::string_view phaseId, const Position& fallback);
// Removes the phase's entry so the position is inherited; refused for the unit's only entry.
Board clearUnitPhaseEntry(const Board& board, std::string_view unitId, std::string_view phaseId);
// Replaces `pts` of a graphic or ink stroke.
Board setItemPoints(const Board& board, std::string_view id, const std::vector<Position>& pts);
// Offsets in degrees: every point of a graphic or ink stroke, a label's `at`, or a unit's
// resolved position in the phase (written as that phase's entry; nothing without one).
Board moveItemBy(const Board& board, std::string_view id, double dLon, double dLat, std::string_view phaseId);
Board deleteItems(const Board& board, const std::vector<std::string>& ids);

}  // namespace corvane::board
