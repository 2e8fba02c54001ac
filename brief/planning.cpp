/*
 * Reads and edits the planning side of a board: who reports to whom, the task matrix by row and
 * phase, start times, and the card for a route. Edits leave the board they are given alone and
 * return a result, which is that same board when the input is refused. Stored JSON goes through
 * readOrbat or readSync first, and the functions that edit those two values stop when they yield
 * nullopt. Row ids from orbatRows tie the parts together, being the keys of both the stored
 * parents and the stored tasks. Instants are held as milliseconds since 1970 in UTC and become
 * text only at the edges.
 */
#include "brief/planning.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "board/darv_ops.h"
#include "core/number_text.h"
#include "core/text.h"

namespace corvane::brief {

using board::Board;
using board::BoardView;
using board::PhaseView;
using json::Value;

namespace {

// The prefixes keep formation ids and unit ids apart, since both serve as keys in the same
// "parents" and "tasks" objects.
constexpr std::string_view kGroupPrefix = "group:";
constexpr std::string_view kUnitPrefix = "unit:";

// substr clamps the length, so a text shorter than the prefix compares unequal instead of failing.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Shared last step of the edits to the order of battle, the matrix and the H-hour. When sameAs
// finds no difference the caller gets its own board back, so setters can write without first
// testing for a change.
Board withBoardMember(const Board& b, std::string_view key, Value v) {
    const Value next = b.value().with(key, std::move(v));
    return next.sameAs(b.value()) ? b : Board(next);
}

// The order of battle as stored, or a fresh one when the board has none.
Value orbatValue(const Board& b) {
    const Value& o = BoardView(b).orbat();
    if (o.isNull())
        return Value::object({{"version", 1}, {"groups", Value::array({})}, {"parents", Value::object(json::Object{})}});
    return o;
}

// Like orbatValue, supplies an empty value of the version that readSync accepts, so the first
// setTask on a board needs no separate path.
Value syncValue(const Board& b) {
    const Value& s = BoardView(b).sync();
    if (s.isNull()) return Value::object({{"version", 1}, {"tasks", Value::object(json::Object{})}});
    return s;
}

// Tests for finite first, so NaN and infinities are refused. With a limit of 100, -90 passes while
// 1.5 and 101 do not.
bool isWholeIn(double v, double limit) { return std::isfinite(v) && std::fabs(v) <= limit && std::floor(v) == v; }

}  // namespace

// ---- order of battle ----------------------------------------------------------------------

std::optional<Orbat> readOrbat(const Board& board) {
    const Value& o = BoardView(board).orbat();
    Orbat out;
    // A board without an order of battle reads as a valid empty one. That differs from nullopt,
    // which means something is stored in a shape or version not handled here and which stops the
    // edits below from overwriting it.
    if (o.isNull()) return out;
    if (!o.isObject() || o.get("version").number() != 1.0) return std::nullopt;
    const Value& groups = o.get("groups");
    const Value& parents = o.get("parents");
    if (!groups.isArray() || !parents.isObject()) return std::nullopt;
    // One malformed entry rejects the whole value rather than being dropped. Links are checked for
    // type only: parents that no longer exist, and loops, are dealt with in orbatRows.
    for (const Value& g : groups.asArray()) {
        if (!g.isObject() || !g.get("id").isString() || !g.get("name").isString()) return std::nullopt;
        if (!startsWith(g.get("id").asString(), kGroupPrefix)) return std::nullopt;
        out.groups.push_back({g.get("id").asString(), g.get("name").asString()});
    }
    for (const auto& m : parents.asObject()) {
        if (!m.value.isString()) return std::nullopt;
        out.parents.emplace_back(m.key, m.value.asString());
    }
    return out;
}

// Builds the outline in two passes: first a flat list with formations ahead of units, then a
// depth-first walk that puts a parent directly before its subtree. reportsToCandidates relies on
// that order. An unreadable order of battle gives no rows.
std::vector<OrbatRow> orbatRows(const Board& board, const SymbolTitleFn& symbolTitle) {
    std::vector<OrbatRow> rows;
    const auto orbat = readOrbat(board);
    if (!orbat) return rows;
    for (const auto& g : orbat->groups) rows.push_back({g.id, g.name, {}, 0, {}});
    int unnamed = 0;
    for (const Value& item : BoardView(board).items()) {
        if (!board::isUnit(item)) continue;
        const board::UnitView u(item);
        std::string name;
        for (std::string_view part : {u.designation(), u.higher()}) {
            if (part.empty()) continue;
            if (!name.empty()) name += " · ";
            name += part;
        }
        // One counter serves the unnamed units whatever their title, and named units do not
        // advance it: two unnamed units titled "Infantry" and "Armour" become "Infantry 1" and
        // "Armour 2".
        if (name.empty()) name = (symbolTitle ? symbolTitle(item) : std::string("Unit")) + " " + std::to_string(++unnamed);
        // The prefixed id is the key used in parents and tasks; the plain item id is kept beside
        // it.
        rows.push_back({std::string(kUnitPrefix) + std::string(u.id()), std::move(name), std::string(u.id()), 0, {}});
    }
    std::unordered_map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < rows.size(); ++i) index.emplace(rows[i].id, i);
    std::unordered_map<std::string, std::string> stored(orbat->parents.begin(), orbat->parents.end());
    // A stored parent counts only if its row still exists. A unit whose formation or superior unit
    // has gone therefore shows at the top level, while the stored entry stays as it is.
    for (auto& r : rows) {
        auto it = stored.find(r.id);
        if (it != stored.end() && index.count(it->second)) r.parent = it->second;
    }
    std::unordered_map<std::string, std::vector<std::size_t>> children;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!rows[i].parent.empty()) children[rows[i].parent].push_back(i);

    std::vector<OrbatRow> out;
    out.reserve(rows.size());
    std::vector<bool> done(rows.size(), false);
    // Roots, and later children, are pushed in reverse so that they are popped in their original
    // order.
    std::vector<std::pair<std::size_t, int>> stack;  // row, depth
    for (std::size_t i = rows.size(); i-- > 0;)
        if (rows[i].parent.empty()) stack.emplace_back(i, 0);
    // Rows still unlisted once the stack is empty sit on or below a reporting loop, because no
    // root leads to them. firstLeft only moves forward, so finding them costs one pass in total.
    std::size_t firstLeft = 0;
    while (out.size() < rows.size()) {
        std::size_t i;
        int depth;
        if (!stack.empty()) {
            std::tie(i, depth) = stack.back();
            stack.pop_back();
        } else {
            while (done[firstLeft]) ++firstLeft;
            i = firstLeft;
            depth = 0;
        }
        // A row can be reached again through a loop; listing it once is what lets the outer loop
        // end with exactly as many rows as it began with.
        if (done[i]) continue;
        OrbatRow r = rows[i];
        if (!r.parent.empty()) {
            const std::size_t p = index[r.parent];
            // A parent not yet listed means this row was taken from a loop, so its link is cut and
            // it becomes a root. With A under B and B under A, A is listed first at depth 0
            // without a parent, then B follows at depth 1 under A. Only the returned rows change,
            // not the board.
            if (p == i || !done[p]) {
                r.parent.clear();
                depth = 0;
            }
        }
        r.depth = depth;
        done[i] = true;
        out.push_back(std::move(r));
        auto it = children.find(rows[i].id);
        if (it == children.end()) continue;
        for (auto c = it->second.rbegin(); c != it->second.rend(); ++c)
            if (!done[*c]) stack.emplace_back(*c, depth + 1);
    }
    return out;
}

// Gives the rows that rowId may report to, leaving out itself and its subtree, as choosing one of
// those would close a loop. An unknown id gives an empty list. The rows must be in the order
// orbatRows produces.
std::vector<OrbatRow> reportsToCandidates(const std::vector<OrbatRow>& rows, std::string_view rowId) {
    std::vector<OrbatRow> out;
    std::size_t at = rows.size();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == rowId) at = i;
    if (at == rows.size()) return out;
    // The subtree is the run of deeper rows that follows. For depths 0, 1, 2, 1, 0 and the row at
    // index 1, end becomes 3, so indexes 1 and 2 are left out.
    std::size_t end = at + 1;
    while (end < rows.size() && rows[end].depth > rows[at].depth) ++end;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (i < at || i >= end) out.push_back(rows[i]);
    return out;
}

// Moves a row under another, or to the top level when parentId is empty. An unknown row or a
// parent that would form a loop leaves the board as it was.
Board setOrbatParent(const Board& board, std::string_view rowId, std::string_view parentId, const SymbolTitleFn& symbolTitle) {
    if (!readOrbat(board)) return board;
    const auto rows = orbatRows(board, symbolTitle);
    if (std::none_of(rows.begin(), rows.end(), [&](const OrbatRow& r) { return r.id == rowId; })) return board;
    const Value o = orbatValue(board);
    Value parents = o.get("parents");
    if (parentId.empty()) {
        // Looks at the stored entry and not at the row's parent in the outline, so a link to a row
        // that has gone can still be removed.
        if (!parents.has(rowId)) return board;
        parents = parents.without(rowId);
    } else {
        const auto cands = reportsToCandidates(rows, rowId);
        if (std::none_of(cands.begin(), cands.end(), [&](const OrbatRow& r) { return r.id == parentId; })) return board;
        parents = parents.with(rowId, Value(std::string(parentId)));
    }
    return withBoardMember(board, "orbat", o.with("parents", parents));
}

Board addFormation(const Board& board, std::string_view name, const std::string& groupId) {
    // readOrbat rejects the whole order of battle if one group id lacks the prefix, so such an id
    // must not be stored.
    if (!readOrbat(board) || !startsWith(groupId, kGroupPrefix)) return board;
    std::string trimmed(name);
    // For a blank name the search returns npos and this erases everything; the next line then adds
    // 1 to npos, which wraps to 0, and erases from the start of an empty string.
    trimmed.erase(0, trimmed.find_first_not_of(" \t\r\n"));
    trimmed.erase(trimmed.find_last_not_of(" \t\r\n") + 1);
    if (trimmed.empty()) return board;
    const Value o = orbatValue(board);
    const Value group = Value::object({{"id", groupId}, {"name", limitCharacters(trimmed, kFormationNameMax)}});
    return withBoardMember(board, "orbat", o.with("groups", o.get("groups").pushed(group)));
}

// Replaces the group at its own index, so the formation keeps its place in the outline and its
// links, which go by id. An unknown id changes nothing.
Board renameFormation(const Board& board, std::string_view groupId, std::string_view name) {
    if (!readOrbat(board)) return board;
    const Value o = orbatValue(board);
    const Value& groups = o.get("groups");
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (groups[i].get("id").stringOr("") != groupId) continue;
        const Value g = groups[i].with("name", limitCharacters(name, kFormationNameMax));
        return withBoardMember(board, "orbat", o.with("groups", groups.withElement(i, g)));
    }
    return board;
}

// Deletes a formation along with its tasks, and moves its direct subordinates up to whatever it
// reported to. If unit:a is under group:2 and group:2 under group:1, removing group:2 puts unit:a
// under group:1.
Board removeFormation(const Board& board, std::string_view groupId) {
    const auto orbat = readOrbat(board);
    if (!orbat) return board;
    const Value o = orbatValue(board);
    const Value& groups = o.get("groups");
    std::optional<std::size_t> at;
    for (std::size_t i = 0; i < groups.size(); ++i)
        if (groups[i].get("id").stringOr("") == groupId) at = i;
    if (!at) return board;
    std::string own;
    for (const auto& [row, parent] : orbat->parents)
        if (row == groupId) own = parent;
    json::Object parents;
    // Without a parent to inherit, subordinates lose their entry and become top-level rows. The
    // test against own covers a two-row loop, where the heir is the formation's own parent and
    // would otherwise end up reporting to itself.
    for (const auto& [row, parent] : orbat->parents) {
        if (row == groupId) continue;
        if (parent != groupId) parents.push_back({row, Value(parent)});
        else if (!own.empty() && own != row) parents.push_back({row, Value(own)});
    }
    Board out = withBoardMember(board, "orbat",
                                o.with("groups", groups.withErased(*at)).with("parents", Value::object(std::move(parents))));
    // Read from out and not from board, so that the second edit builds on the first. Tasks left
    // under the removed id would otherwise count as stale.
    const Value& sync = BoardView(out).sync();
    if (sync.isObject() && sync.get("tasks").isObject() && sync.get("tasks").has(groupId))
        out = withBoardMember(out, "sync", sync.with("tasks", sync.get("tasks").without(groupId)));
    return out;
}

// Cuts by UTF-8 sequence so that a multi-byte character is not split. With max 2, "aéb" keeps
// "aé", which is three bytes when é is a single code point. A combining mark counts as a character
// of its own.
std::string limitCharacters(std::string_view text, std::size_t max) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    std::size_t count = 0;
    const auto* at = p;
    while (at < end && count < max) {
        std::size_t len = text::utf8SequenceLength(at, end);
        if (len == 0) len = 1;  // a stray byte counts as one character
        at += len;
        ++count;
    }
    return std::string(text.substr(0, static_cast<std::size_t>(at - p)));
}

// ---- synchronisation matrix ---------------------------------------------------------------

std::string SyncMatrix::task(std::string_view row, std::string_view phase) const {
    for (const auto& [r, cells] : tasks) {
        if (r != row) continue;
        for (const auto& [p, t] : cells)
            if (p == phase) return t;
    }
    // An absent cell reads as empty text, which matches setTask, where writing empty text removes
    // the cell.
    return {};
}

// Follows the same contract as readOrbat: nothing stored gives an empty matrix, and one cell that
// is not text makes the whole value unreadable.
std::optional<SyncMatrix> readSync(const Board& board) {
    const Value& s = BoardView(board).sync();
    SyncMatrix out;
    if (s.isNull()) return out;
    if (!s.isObject() || s.get("version").number() != 1.0 || !s.get("tasks").isObject()) return std::nullopt;
    for (const auto& row : s.get("tasks").asObject()) {
        if (!row.value.isObject()) return std::nullopt;
        std::vector<std::pair<std::string, std::string>> cells;
        for (const auto& cell : row.value.asObject()) {
            if (!cell.value.isString()) return std::nullopt;
            cells.emplace_back(cell.key, cell.value.asString());
        }
        out.tasks.emplace_back(row.key, std::move(cells));
    }
    return out;
}

// Writes one cell, or removes it when text is empty. The ids only have to be non-empty; whether
// they still name a row and a phase on the board is left to the stale test below.
Board setTask(const Board& board, std::string_view rowId, std::string_view phaseId, std::string_view text) {
    if (!readSync(board) || rowId.empty() || phaseId.empty()) return board;
    const Value s = syncValue(board);
    Value tasks = s.get("tasks");
    Value row = tasks.has(rowId) ? tasks.get(rowId) : Value::object(json::Object{});
    if (text.empty()) {
        if (!row.has(phaseId)) return board;
        row = row.without(phaseId);
        // The row goes with its last cell, so clearing tasks leaves no empty rows behind.
        tasks = row.empty() ? tasks.without(rowId) : tasks.with(rowId, row);
    } else {
        row = row.with(phaseId, Value(std::string(text)));
        tasks = tasks.with(rowId, row);
    }
    return withBoardMember(board, "sync", s.with("tasks", tasks));
}

namespace {
// Holds the row and phase ids now on the board. A cell is stale as soon as either of its two ids
// is missing from them.
struct StaleTest {
    std::unordered_set<std::string> rows, phases;
    bool stale(const std::string& row, const std::string& phase) const { return !rows.count(row) || !phases.count(phase); }
};
// An unreadable order of battle would yield no rows and make the entire matrix look stale, so the
// test is refused instead. symbolTitle affects row names only, not the ids compared here.
std::optional<StaleTest> staleTest(const Board& board, const SymbolTitleFn& symbolTitle) {
    if (!readOrbat(board) || !readSync(board)) return std::nullopt;
    StaleTest t;
    for (const auto& r : orbatRows(board, symbolTitle)) t.rows.insert(r.id);
    for (const Value& p : BoardView(board).phases()) t.phases.insert(std::string(PhaseView(p).id()));
    return t;
}
}  // namespace

std::size_t staleTaskCount(const Board& board, const SymbolTitleFn& symbolTitle) {
    const auto test = staleTest(board, symbolTitle);
    if (!test) return 0;
    std::size_t n = 0;
    // Can be dereferenced below because staleTest returns a value only if readSync succeeds on
    // this same board.
    const auto sync = readSync(board);
    for (const auto& [row, cells] : sync->tasks)
        for (const auto& cell : cells) n += test->stale(row, cell.first) ? 1 : 0;
    return n;
}

// Returns the given board when nothing is stale, and otherwise rebuilds the tasks from the cells
// that remain.
Board clearStaleTasks(const Board& board, const SymbolTitleFn& symbolTitle) {
    const auto test = staleTest(board, symbolTitle);
    if (!test || staleTaskCount(board, symbolTitle) == 0) return board;
    const Value s = syncValue(board);
    json::Object tasks;
    // The unchecked asObject calls depend on staleTest having passed readSync, which confirms that
    // the rows are objects.
    for (const auto& row : s.get("tasks").asObject()) {
        json::Object cells;
        for (const auto& cell : row.value.asObject())
            if (!test->stale(row.key, cell.key)) cells.push_back(cell);
        // A row whose cells were all stale is dropped as well, as setTask does.
        if (!cells.empty()) tasks.push_back({row.key, Value::object(std::move(cells))});
    }
    return withBoardMember(board, "sync", s.with("tasks", Value::object(std::move(tasks))));
}

// ---- times ----------------------------------------------------------------------------------

namespace {

constexpr std::int64_t kDayMs = 86400000;

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Counts years from March, so the leap day comes last and does not shift the months before it.
    // Years are grouped into 400-year eras of 146097 days. For 1970-01-01 the year becomes 1969,
    // era 4, year of era 369, day of year 306 and day of era 135080; 4 * 146097 + 135080 - 719468
    // is 0.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down and keep
    // yoe within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t y;
    unsigned m, d;
};
// Inverse of daysFromCivil, on the same March-based years.
Civil civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365, so the last day of a leap cycle does not
    // spill into the next year. Day 11016 gives doe 146096, then 145999 / 365 = 399, day of year
    // 365 and month index 11, which comes out as 2000-02-29.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {y + (m <= 2), m, d};
}

// Both limits are inclusive and span years 0000 to 9999, the range that a four-digit year can
// write.
const std::int64_t kMinInstant = daysFromCivil(0, 1, 1) * kDayMs;
const std::int64_t kMaxInstant = daysFromCivil(10000, 1, 1) * kDayMs - 1;

// Reads exactly n decimal digits and accepts no sign or space. The length test comes first, so a
// short text gives false and is not read past its end.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
    if (at + n > s.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// m must be 1 to 12 because it indexes the table; parseLocal tests the month before it calls this.
// Century years need divisibility by 400, so February has 29 days in 2000 and 28 in 1900.
unsigned daysInMonth(int y, int m) {
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

// "YYYY-MM-DDTHH:MM" then, when `zoned`, optional ":SS" and ".fff" and a final "Z".
std::optional<std::int64_t> parseLocal(std::string_view s, bool zoned) {
    int y, mo, d, h, mi, sec = 0, ms = 0;
    // The order matters: the size test must come before the single-character reads, which go up to
    // index 13.
    if (!digits(s, 0, 4, y) || s.size() < 16 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' || !digits(s, 8, 2, d) ||
        (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi))
        return std::nullopt;
    std::size_t at = 16;
    if (zoned) {
        if (at < s.size() && s[at] == ':') {
            if (!digits(s, at + 1, 2, sec)) return std::nullopt;
            at += 3;
            if (at < s.size() && s[at] == '.') {
                std::size_t n = 0;
                ++at;
                // Fraction digits beyond the third are read but dropped, since scale has reached 0
                // by then. ".5" gives 500 ms and ".1239" gives 123 ms, with no rounding.
                int scale = 100;
                while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
                    if (n < 3) ms += (s[at] - '0') * scale;
                    scale /= 10;
                    ++at;
                    ++n;
                }
                if (n == 0) return std::nullopt;
            }
        }
        // The zone letter must be the last character. When the text has already ended, the first
        // comparison is true and s[at] is not read.
        if (at != s.size() - 1 || (s[at] != 'Z' && s[at] != 'z')) return std::nullopt;
    } else if (at != s.size()) {
        return std::nullopt;
    }
    // The month is checked ahead of daysInMonth, which indexes by it. Hour 24 and second 60 are
    // refused.
    if (mo < 1 || mo > 12 || d < 1 || static_cast<unsigned>(d) > daysInMonth(y, mo) || h > 23 || mi > 59 || sec > 59)
        return std::nullopt;
    return daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * kDayMs + ((h * 60LL + mi) * 60 + sec) * 1000 +
           ms;
}

std::string two(unsigned v) {
    std::string s = std::to_string(v);
    return v < 10 ? "0" + s : s;
}

struct Split {
    Civil date;
    unsigned h, mi, s, ms;
};
// Splits an instant into UTC date and time, or gives nullopt outside the supported years.
std::optional<Split> split(std::int64_t ms) {
    if (ms < kMinInstant || ms > kMaxInstant) return std::nullopt;
    std::int64_t days = ms / kDayMs, rest = ms % kDayMs;
    // Before 1970 the remainder is negative, so a day is borrowed. For -1 the rest becomes
    // 86399999 and days -1, which is 1969-12-31 at 23:59:59.999.
    if (rest < 0) {
        rest += kDayMs;
        --days;
    }
    return Split{civilFromDays(days), static_cast<unsigned>(rest / 3600000), static_cast<unsigned>(rest / 60000 % 60),
                 static_cast<unsigned>(rest / 1000 % 60), static_cast<unsigned>(rest % 1000)};
}

std::string dateText(const Civil& c) {
    // Eight bytes are enough because split limits the year to four digits.
    char y[8];
    std::snprintf(y, sizeof y, "%04lld", static_cast<long long>(c.y));
    return std::string(y) + "-" + two(c.m) + "-" + two(c.d);
}

}  // namespace

std::optional<std::int64_t> parseInstant(std::string_view text) {
    auto ms = parseLocal(text, true);
    if (!ms || *ms < kMinInstant || *ms > kMaxInstant) return std::nullopt;
    return ms;
}

// Writes one fixed form with three millisecond digits and "Z", which parseInstant reads back to
// the same value.
std::optional<std::string> instantText(std::int64_t ms) {
    const auto s = split(ms);
    if (!s) return std::nullopt;
    char tail[8];
    std::snprintf(tail, sizeof tail, ".%03uZ", s->ms);
    return dateText(s->date) + "T" + two(s->h) + ":" + two(s->mi) + ":" + two(s->s) + tail;
}

// The field carries no zone and is taken as UTC: "2030-05-01T06:30" becomes
// "2030-05-01T06:30:00.000Z".
std::optional<std::string> hHourFromField(std::string_view text) {
    const auto ms = parseLocal(text, false);
    if (!ms || *ms < kMinInstant || *ms > kMaxInstant) return std::nullopt;
    return instantText(*ms);
}

// Counterpart of hHourFromField. Seconds and milliseconds are left out because the field has no
// place for them, and a missing or unreadable H-hour leaves the field empty.
std::string hHourFieldText(const Board& board) {
    const auto h = BoardView(board).hHour();
    if (!h) return {};
    const auto ms = parseInstant(*h);
    if (!ms) return {};
    // Needs no test, since parseInstant accepts only instants within the range that split handles.
    const auto s = split(*ms);
    return dateText(s->date) + "T" + two(s->h) + ":" + two(s->mi);
}

// Shows an absolute time when the H-hour is readable and the sum falls in range, and otherwise
// falls back to the offset relative to H. A phase without a finite offset is unscheduled even if
// an H-hour is set.
std::string startText(std::optional<std::string_view> hHour, std::optional<double> offsetMin) {
    if (!offsetMin || !std::isfinite(*offsetMin)) return "Unscheduled";
    const double off = *offsetMin;
    if (hHour) {
        if (const auto h = parseInstant(*hHour)) {
            // Checked before converting: a huge offset must not overflow the instant.
            const double at = static_cast<double>(*h) + std::round(off * 60000.0);
            if (at >= static_cast<double>(kMinInstant) && at <= static_cast<double>(kMaxInstant)) {
                const auto s = split(static_cast<std::int64_t>(at));
                return dateText(s->date) + " " + two(s->h) + ":" + two(s->mi) + "Z";
            }
        }
    }
    if (off == 0) return "H";
    // numberText writes the minus sign itself, so only positive offsets need one added: 90 gives
    // "H+90 min" and -30 gives "H-30 min".
    return (off > 0 ? "H+" : "H") + json::numberText(off) + " min";
}

std::string phaseStartText(const Board& board, const Value& phase) {
    return startText(BoardView(board).hHour(), PhaseView(phase).offsetMin());
}

// No value removes the H-hour. A text that parseInstant cannot read is refused, and an accepted
// one is stored as given, not rewritten.
Board setHHour(const Board& board, std::optional<std::string> instant) {
    if (!instant) {
        if (!board.value().has("hHour")) return board;
        return Board(board.value().without("hHour"));
    }
    if (!parseInstant(*instant)) return board;
    return withBoardMember(board, "hHour", Value(*instant));
}

Board setPhaseOffset(const Board& board, std::string_view phaseId, std::optional<double> minutes) {
    board::Patch p;
    if (minutes) {
        // Fractions and offsets beyond ten million minutes either way are refused, not rounded or
        // clamped. parseOffsetField applies the same limit.
        if (!isWholeIn(*minutes, 1e7)) return board;
        p.set("offsetMin", Value(*minutes));
    } else {
        p.remove("offsetMin");
    }
    return board::updatePhase(board, phaseId, p);
}

Board setPhaseNote(const Board& board, std::string_view phaseId, std::string_view note) {
    board::Patch p;
    const std::string limited = limitCharacters(note, kPhaseNoteMax);
    // An empty note removes the member instead of storing empty text.
    if (limited.empty()) p.remove("note");
    else p.set("note", Value(limited));
    return board::updatePhase(board, phaseId, p);
}

std::optional<long long> parseOffsetField(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    double v = 0;
    // The whole-number and range test runs before the cast below, so the conversion to long long
    // cannot overflow. Empty text and bad text both give nullopt.
    if (text.empty() || !json::readNumber(text, v) || !isWholeIn(v, 1e7)) return std::nullopt;
    return static_cast<long long>(v);
}

// ---- copied tables --------------------------------------------------------------------------

std::string guardCell(std::string_view cell) {
    // Tabs and line breaks separate cells and rows in tableText, so a run of them inside a cell
    // becomes one space.
    std::string out;
    out.reserve(cell.size() + 1);
    bool inRun = false;
    for (char c : cell) {
        if (c == '\t' || c == '\r' || c == '\n') {
            if (!inRun) out += ' ';
            inRun = true;
        } else {
            out += c;
            inRun = false;
        }
    }
    // Spreadsheets may read a cell that starts with one of these characters as a formula; a
    // leading apostrophe marks it as text. Leading spaces are skipped in the search but kept, so "
    // =A1" becomes "' =A1". Negative numbers are quoted too: "-5" becomes "'-5".
    const auto first = out.find_first_not_of(' ');
    if (first != std::string::npos && std::string_view("=+@-").find(out[first]) != std::string_view::npos)
        out.insert(out.begin(), '\'');
    return out;
}

// Separators go between cells and between rows, so the text has no trailing tab or line break of
// its own.
std::string tableText(const std::vector<std::vector<std::string>>& rows) {
    std::string out;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r) out += '\n';
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            if (c) out += '\t';
            out += guardCell(rows[r][c]);
        }
    }
    return out;
}

// Puts phases in columns and the outline in rows, below three heading rows for name, start and
// note. Stale tasks do not appear, because cells are looked up only by current row and phase ids.
std::vector<std::vector<std::string>> syncMatrixTable(const Board& board, const SymbolTitleFn& symbolTitle) {
    const auto phases = BoardView(board).phases();
    std::vector<std::string> head{"Unit or formation"}, start{"Start"}, brief{"Brief"};
    for (const Value& p : phases) {
        head.emplace_back(PhaseView(p).name());
        start.push_back(phaseStartText(board, p));
        brief.emplace_back(PhaseView(p).note());
    }
    std::vector<std::vector<std::string>> rows{head, start, brief};
    // An unreadable matrix is shown with blank cells rather than stopping the copy.
    const auto sync = readSync(board).value_or(SyncMatrix{});
    for (const auto& r : orbatRows(board, symbolTitle)) {
        std::vector<std::string> row{r.name};
        for (const Value& p : phases) row.push_back(sync.task(r.id, PhaseView(p).id()));
        rows.push_back(std::move(row));
    }
    return rows;
}

// ---- route card -----------------------------------------------------------------------------

std::vector<const Value*> routeCandidates(const Board& board, const GraphicRuleFn& rule) {
    // Holds pointers to the board's items, not copies, so the result must not be kept longer than
    // the board.
    std::vector<const Value*> out;
    for (const Value& item : BoardView(board).items()) {
        if (!board::isGraphic(item)) continue;
        const board::GraphicView g(item);
        if (g.pts().size() < 2) continue;
        const std::string r = rule ? rule(item) : std::string();
        // A graphic whose rule is neither line nor axis is left out. Where no rule is known,
        // anything but an objective qualifies, provided it has the two points a leg needs.
        if (r == "line" || r == "axis" || (r.empty() && g.type() != "objective")) out.push_back(&item);
    }
    return out;
}

// index counts from 0 and the label from 1, so the number tells apart routes with the same name or
// type.
std::string routeLineLabel(const Value& graphic, std::size_t index) {
    const board::GraphicView g(graphic);
    const std::string label = std::string(g.name().empty() ? g.type() : g.name());
    return std::to_string(index + 1) + " · " + label;
}

std::string fixed1(double x) { return geo::toFixed(x, 1); }

std::vector<RouteLeg> routeLegs(const Board& board, const Value& graphic, const RouteOptions& options) {
    std::vector<RouteLeg> out;
    // Written as a negated comparison so that a NaN speed fails too; the speed is a divisor below.
    // A refused speed gives no legs.
    if (!(options.speedKmh >= kMinSpeedKmh) || !std::isfinite(options.speedKmh)) return out;
    auto pts = board::GraphicView(graphic).pts();
    // Reversing before the loop makes the bearings, totals and arrivals run from the far end as
    // well.
    if (options.reverse) std::reverse(pts.begin(), pts.end());
    // Stays empty when no start phase is chosen, when it is not found or when it has no offset;
    // the legs then carry no arrival.
    std::optional<double> startOffset;
    if (options.startPhase)
        if (const Value* p = board::findPhase(board, *options.startPhase)) startOffset = PhaseView(*p).offsetMin();
    const auto hHour = BoardView(board).hHour();
    double total = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        RouteLeg leg;
        leg.point = i == 0 ? "Start" : std::to_string(i);
        leg.at = pts[i];
        if (i > 0) {
            leg.legMetres = geo::distance(pts[i - 1], pts[i]);
            // Two equal points have no direction between them, so the bearing stays unset and the
            // card shows a dash.
            if (leg.legMetres > 0) leg.bearing = geo::initialBearing(pts[i - 1], pts[i]);
        }
        total += leg.legMetres;
        leg.totalMetres = total;
        // One km/h is 1000 / 60 metres a minute, hence the factor 0.06: 5000 m at 30 km/h is 300 /
        // 30 = 10 minutes. Working from the running total keeps rounded legs from adding up to an
        // error.
        leg.elapsedMin = total * 0.06 / options.speedKmh;
        if (startOffset) leg.arrival = startText(hHour, *startOffset + std::round(leg.elapsedMin));
        out.push_back(std::move(leg));
    }
    return out;
}

// The last entry already holds the running totals for the whole route; an empty list reads as zero
// distance and time.
std::string routeSummary(const std::vector<RouteLeg>& legs) {
    const double total = legs.empty() ? 0 : legs.back().totalMetres;
    const double minutes = legs.empty() ? 0 : legs.back().elapsedMin;
    return geo::formatDistance(total) + " · " + fixed1(minutes) + " min";
}

// Lays out a title row, a heading row and one row per route point. If routeLegs refuses the speed,
// only the first two remain.
std::vector<std::vector<std::string>> routeCardTable(const Board& board, const Value& graphic, const RouteOptions& options,
                                                     const PositionFormat& position) {
    const board::GraphicView g(graphic);
    const std::string label(g.name().empty() ? g.type() : g.name());
    std::vector<std::vector<std::string>> rows;
    rows.push_back({std::string(BoardView(board).title()), label, json::numberText(options.speedKmh) + " km/h",
                    options.reverse ? "Reverse" : "Forward"});
    // The column depends on a start phase being chosen, not on it having a time, so its cells can
    // be blank.
    const bool arrival = options.startPhase.has_value();
    std::vector<std::string> head{"Point", position.heading, "True bearing", "Leg", "Total", "Elapsed"};
    if (arrival) head.emplace_back("Arrival");
    rows.push_back(head);
    for (const auto& leg : routeLegs(board, graphic, options)) {
        std::vector<std::string> row{leg.point,
                                     position.format ? position.format(leg.at) : std::string(),
                                     leg.bearing ? geo::formatBearing(*leg.bearing) : "—",
                                     geo::formatDistance(leg.legMetres),
                                     geo::formatDistance(leg.totalMetres),
                                     fixed1(leg.elapsedMin) + " min"};
        if (arrival) row.push_back(leg.arrival.value_or(""));
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace corvane::brief
