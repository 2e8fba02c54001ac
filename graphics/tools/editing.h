#pragma once
// The board operations and reads behind selecting and editing marks: which marks show, which of
// the selection may be edited, placing copies, arranging, locking, the selection box and snapping.
// Pure functions of the board (and a projection where view pixels matter).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"
#include "core/geo.h"
#include "core/json.h"
#include "graphics/marks.h"

namespace corvane::graphics::tools {

using board::Board;
using geo::Point;
using geo::Position;

// Every mark visible in the phase (darv shown), in board order.
std::vector<std::string> marksShowing(const Board& board, std::string_view phase);
// The selected ids whose marks exist and may be edited, in selection order.
std::vector<std::string> editableSelection(const Board& board, const std::vector<std::string>& selection);

// The positions that stand for a mark in a phase: a unit's position there, a graphic's or ink
// stroke's points, a label's position.
std::vector<Position> markPoints(const Board& board, const json::Value& item, std::string_view phase);

inline constexpr double kPasteEast = 260;    // metres
inline constexpr double kPasteNorth = -160;  // metres (south)

struct PasteOptions {
    double east = kPasteEast;
    double north = kPasteNorth;
    std::vector<std::string> ids;  // wanted ids, by position; a taken or missing one draws a new id
    board::RandomSource random;
};
struct Pasted {
    Board board;
    std::vector<std::string> ids;
};
// Copies of the marks moved by the offset, unlocked, appended to the board; a copy whose darv is
// gone goes on the active darv; every hidden darv that receives one is shown. Positions are
// wrapped in longitude and clamped in latitude, so a copy near a pole or the antimeridian stays a
// valid position.
Pasted pasteMarks(const Board& board, const std::vector<json::Value>& marks, const PasteOptions& options = {});

// "forward", "backward", "front" or "back"; the same board when the order does not change.
Board arrangeMarks(const Board& board, const std::vector<std::string>& ids, std::string_view mode);

// Locks or unlocks the marks; marks on a locked darv are left as they are.
Board setLocked(const Board& board, const std::vector<std::string>& ids, bool locked);

// The selection a box makes: the kept ids followed by every mark showing of which more than half
// of its points lie inside the box (view pixels), without repeats.
std::vector<std::string> boxSelection(const Board& board, std::string_view phase, const Projection& projection, const Point& a,
                                      const Point& b, const std::vector<std::string>& kept);

struct SnapResult {
    Position lonLat{0, 0};
    bool snapped = false;
};
// The nearest stored point of another graphic showing within the radius, else the nearest point
// on an outline within it, else nothing.
std::optional<SnapResult> snapToGraphics(const Board& board, std::string_view phase, const Projection& projection,
                                         const Point& point, double radius, std::string_view exclude);

// The degrees a move of (dx, dy) view pixels at the view point makes: [dLon, dLat].
Position pixelOffset(const Projection& projection, const Point& at, double dx, double dy);

// The next (or previous) mark showing after the single selected one; nothing past either end.
std::optional<std::string> cycleMark(const std::vector<std::string>& showing, const std::vector<std::string>& selection,
                                     bool back);

// Marks copied for pasting, and how many times they were pasted since.
struct MarkClipboard {
    std::vector<json::Value> marks;
    int pastes = 0;
};

// A text cut to at most n characters (code points), never splitting one.
std::string limitChars(std::string_view text, std::size_t n);

}  // namespace corvane::graphics::tools
