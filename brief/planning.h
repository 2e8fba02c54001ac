#pragma once
// The planning tools' rules: the order of battle (who reports to whom), the synchronisation
// matrix (each row's task in each phase), start times against H-hour, the route card along a
// drawn line, and tables copied as tab-separated text. All pure: edits are board operations.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"

namespace corvane::brief {

// ---- order of battle ----------------------------------------------------------------------

struct OrbatRow {
    std::string id;  // "group:…" or "unit:{unit id}"
    std::string name;
    std::string unit;  // the unit's id for unit rows
    int depth = 0;
    std::string parent;  // row id, empty at top level
    friend bool operator==(const OrbatRow&, const OrbatRow&) = default;
};

// The stored order of battle, or nothing when its shape is not one this version reads.
struct Orbat {
    struct Group {
        std::string id, name;
    };
    std::vector<Group> groups;
    std::vector<std::pair<std::string, std::string>> parents;  // row id -> parent row id, in stored order
};
std::optional<Orbat> readOrbat(const board::Board& board);

// The title of a unit's symbol ("Infantry"), for units without designation and higher formation.
using SymbolTitleFn = std::function<std::string(const json::Value& unit)>;

// Every row once, parents before children, depth-first; parents in a cycle or pointing at the
// row itself are cleared. Empty when the order of battle is unrecognised.
std::vector<OrbatRow> orbatRows(const board::Board& board, const SymbolTitleFn& symbolTitle);
// Rows a row may report to: all but the row itself and its subtree.
std::vector<OrbatRow> reportsToCandidates(const std::vector<OrbatRow>& rows, std::string_view rowId);

board::Board setOrbatParent(const board::Board& board, std::string_view rowId, std::string_view parentId,
                            const SymbolTitleFn& symbolTitle);
// The new group id is "group:" and a new identifier with the prefix "f".
board::Board addFormation(const board::Board& board, std::string_view name, const std::string& groupId);
board::Board renameFormation(const board::Board& board, std::string_view groupId, std::string_view name);
board::Board removeFormation(const board::Board& board, std::string_view groupId);

inline constexpr std::size_t kFormationNameMax = 70;
inline constexpr std::size_t kPhaseNoteMax = 400;
// At most `max` characters (code points), never cutting one in two.
std::string limitCharacters(std::string_view text, std::size_t max);

// ---- synchronisation matrix ---------------------------------------------------------------

struct SyncMatrix {
    // row id -> phase id -> text, in stored order.
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> tasks;
    std::string task(std::string_view row, std::string_view phase) const;
};
std::optional<SyncMatrix> readSync(const board::Board& board);

board::Board setTask(const board::Board& board, std::string_view rowId, std::string_view phaseId, std::string_view text);
// Cells whose row is no current order-of-battle row or whose phase is gone. Zero while either
// shape is unrecognised.
std::size_t staleTaskCount(const board::Board& board, const SymbolTitleFn& symbolTitle);
board::Board clearStaleTasks(const board::Board& board, const SymbolTitleFn& symbolTitle);

// ---- times ----------------------------------------------------------------------------------

// Milliseconds since 1970 of an ISO 8601 UTC instant ("2026-06-01T08:00Z", with optional seconds
// and fraction); nothing when it does not parse or lies outside years 0..9999.
std::optional<std::int64_t> parseInstant(std::string_view text);
// "2026-06-01T08:00:00.000Z"; nothing outside years 0..9999.
std::optional<std::string> instantText(std::int64_t ms);
// The H-hour field's value ("2026-06-01T08:00", minutes, UTC) to the stored instant; nothing when
// it does not parse or is after 9999-12-31T23:59.
std::optional<std::string> hHourFromField(std::string_view text);
std::string hHourFieldText(const board::Board& board);

// "Unscheduled", "2026-06-01 07:45Z", "H", "H+30 min", "H-15 min". An instant beyond the
// calendar falls back to the H-relative text.
std::string startText(std::optional<std::string_view> hHour, std::optional<double> offsetMin);
std::string phaseStartText(const board::Board& board, const json::Value& phase);

board::Board setHHour(const board::Board& board, std::optional<std::string> instant);
// Whole minutes; nothing removes the offset. Values that are not whole or out of range are refused.
board::Board setPhaseOffset(const board::Board& board, std::string_view phaseId, std::optional<double> minutes);
board::Board setPhaseNote(const board::Board& board, std::string_view phaseId, std::string_view note);
// An offset typed into the field: whole minutes within ±10^7 (about 19 years), else nothing.
std::optional<long long> parseOffsetField(std::string_view text);

// ---- copied tables --------------------------------------------------------------------------

// Tabs and line breaks in a cell become one space; a cell that starts (after spaces) with
// = + @ or - gets a leading apostrophe so spreadsheets never read it as a formula.
std::string guardCell(std::string_view cell);
std::string tableText(const std::vector<std::vector<std::string>>& rows);

std::vector<std::vector<std::string>> syncMatrixTable(const board::Board& board, const SymbolTitleFn& symbolTitle);

// ---- route card -----------------------------------------------------------------------------

// The catalogue rule of a graphic's type ("line", "axis", "area", …); empty when it has none.
using GraphicRuleFn = std::function<std::string(const json::Value& graphic)>;
// A position as the position read-out writes it, and the column's heading.
struct PositionFormat {
    std::string heading;
    std::function<std::string(const geo::Position&)> format;
};

std::vector<const json::Value*> routeCandidates(const board::Board& board, const GraphicRuleFn& rule);
// "{n} · {label}" with n counted from 1.
std::string routeLineLabel(const json::Value& graphic, std::size_t index);

struct RouteLeg {
    std::string point;  // "Start", "1", "2", …
    geo::Position at{0, 0};
    double legMetres = 0, totalMetres = 0;
    std::optional<double> bearing;  // degrees true
    double elapsedMin = 0;
    std::optional<std::string> arrival;
};
struct RouteOptions {
    double speedKmh = 4;
    bool reverse = false;
    std::optional<std::string> startPhase;  // a phase with an offset
};
inline constexpr double kMinSpeedKmh = 0.1;
// No legs when the speed is below 0.1 km/h or not a number.
std::vector<RouteLeg> routeLegs(const board::Board& board, const json::Value& graphic, const RouteOptions& options);
// "{total distance} · {minutes to one decimal} min".
std::string routeSummary(const std::vector<RouteLeg>& legs);
std::vector<std::vector<std::string>> routeCardTable(const board::Board& board, const json::Value& graphic,
                                                     const RouteOptions& options, const PositionFormat& position);
// A number to one decimal, as the show writes minutes ("12.0", ties away from zero).
std::string fixed1(double x);

}  // namespace corvane::brief
