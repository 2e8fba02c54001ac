/*
 * Reads which marks a selection, a box or a Tab step covers, and builds changed boards for
 * pasting, reordering and locking. Nothing here keeps state between calls: an edit comes back as a
 * new or unchanged board, and the caller decides whether to store it. Paste offsets go through one
 * metre-to-degree helper. Box selection and snapping instead project marks to view pixels, and
 * snapping turns the chosen outline point back into a position. markPoints reduces units, labels
 * and drawn marks to one list of points, so box selection can treat them alike.
 */
#include "graphics/tools/editing.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <unordered_set>

#include "board/darv_ops.h"
#include "board/item_ops.h"

namespace corvane::graphics::tools {

using board::BoardView;
using board::ItemView;
using json::Value;

namespace {

constexpr double kDeg = 180.0 / std::numbers::pi;

// Metres become radians by dividing by the earth's radius, then degrees. A degree of longitude
// shrinks with the cosine of the latitude, so at 60 degrees (cosine 0.5) the same move east takes
// twice the degrees it takes at the equator. The floor of 1e-9 keeps the division finite at the
// poles.
std::optional<Position> shifted(const Position& p, double east, double north) {
    const double lat = p[1] / kDeg;
    const double c = std::max(1e-9, std::cos(lat));
    return geo::normalisePosition({p[0] + east / (geo::kEarthRadius * c) * kDeg, p[1] + north / geo::kEarthRadius * kDeg});
}

// A value that is not a position, or whose shifted position cannot be normalised, comes back
// unchanged, so moving never drops data from a mark.
Value movedPosition(const Value& v, double east, double north) {
    const auto p = board::positionOf(v);
    if (!p) return v;
    const auto s = shifted(*p, east, north);
    return s ? board::positionValue(*s) : v;
}

Value movedList(const Value& list, double east, double north) {
    if (!list.isArray()) return list;
    Value out = list;
    for (std::size_t i = 0; i < list.size(); ++i) out = out.withElement(i, movedPosition(list[i], east, north));
    return out;
}

}  // namespace

std::vector<std::string> marksShowing(const Board& board, std::string_view phase) {
    std::vector<std::string> out;
    for (const Value& item : BoardView(board).items())
        if (board::isVisibleInPhase(board, item, phase)) out.emplace_back(ItemView(item).id());
    return out;
}

// Selections can hold ids whose marks have since gone, so each id is looked up again rather than
// assumed to exist.
std::vector<std::string> editableSelection(const Board& board, const std::vector<std::string>& selection) {
    std::vector<std::string> out;
    for (const std::string& id : selection) {
        const Value* item = board::findItem(board, id);
        if (item && board::isEditable(board, *item)) out.push_back(id);
    }
    return out;
}

// The result may be empty, as for a unit that resolves to no position in this phase, so callers
// must test for that before relying on a point.
std::vector<Position> markPoints(const Board& board, const json::Value& item, std::string_view phase) {
    if (board::isUnit(item)) {
        if (auto p = board::resolvePosition(board, item, phase)) return {*p};
        return {};
    }
    if (board::isLabel(item)) {
        if (auto p = board::positionOf(item.get("at"))) return {*p};
        return {};
    }
    return board::positionsOf(item.get("pts"));
}

Pasted pasteMarks(const Board& board, const std::vector<json::Value>& marks, const PasteOptions& options) {
    if (marks.empty()) return {board, {}};
    std::unordered_set<std::string> used;
    // Holds the ids on the board and, as the loop below runs, those given to copies, so two copies
    // in one paste cannot end up sharing an id.
    for (const Value& item : BoardView(board).items()) used.emplace(ItemView(item).id());
    const std::string active(BoardView(board).active());
    std::vector<Value> copies;
    std::vector<std::string> ids;
    std::set<std::string> receiving;
    for (std::size_t n = 0; n < marks.size(); ++n) {
        const Value& mark = marks[n];
        std::string id = n < options.ids.size() ? options.ids[n] : std::string();
        while (id.empty() || used.count(id)) id = board::newId("i", options.random);
        used.insert(id);
        Value copy = mark.with("id", id).without("locked");
        if (board::isUnit(mark)) {
            const Value& pos = mark.get("pos");
            if (pos.isObject()) {
                Value moved = pos;
                // Every member of pos gets the same shift, not just the one in force in the
                // current phase, so the copy keeps the original's layout across all of them.
                for (const auto& m : pos.asObject())
                    moved = moved.with(m.key, movedPosition(m.value, options.east, options.north));
                copy = copy.with("pos", moved);
            }
        } else if (board::isLabel(mark)) {
            copy = copy.with("at", movedPosition(mark.get("at"), options.east, options.north));
        } else {
            copy = copy.with("pts", movedList(mark.get("pts"), options.east, options.north));
        }
        std::string darv(ItemView(mark).darv());
        // A mark can outlive its darv on the clipboard; its copy would then refer to a darv the
        // board does not have, so it falls back to the active one.
        if (!board::findDarv(board, darv)) darv = active;
        copy = copy.with("darv", darv);
        receiving.insert(darv);
        copies.push_back(std::move(copy));
        ids.push_back(std::move(id));
    }
    Board out = board;
    // Runs once per receiving darv, since the set drops repeats, and touches only those switched
    // off. The changes build up in out, which is why the items are read from out afterwards.
    for (const std::string& d : receiving) {
        const Value* darv = board::findDarv(out, d);
        if (darv && !board::DarvView(*darv).on()) out = board::setDarvShown(out, d, true);
    }
    Value items = BoardView(out).get("items");
    for (Value& c : copies) items = items.pushed(std::move(c));
    return {board::withField(out, "items", items), ids};
}

Board arrangeMarks(const Board& board, const std::vector<std::string>& ids, std::string_view mode) {
    const std::unordered_set<std::string> chosen(ids.begin(), ids.end());
    std::vector<Value> items = BoardView(board).items().toVector();
    const auto sel = [&](const Value& v) { return chosen.count(std::string(ItemView(v).id())) > 0; };
    std::vector<Value> next;
    // Splits the items in two and joins them again, keeping the relative order within each part.
    // With A B C D and A and C chosen, "front" gives B D A C and "back" gives A C B D.
    if (mode == "front" || mode == "back") {
        std::vector<Value> in, out;
        for (const Value& v : items) (sel(v) ? in : out).push_back(v);
        next = mode == "front" ? out : in;
        const auto& tail = mode == "front" ? in : out;
        next.insert(next.end(), tail.begin(), tail.end());
    } else if (mode == "forward") {
        next = items;
        // Walks from the end so a chosen mark moves one place at most. With A B C and A and B
        // chosen, B passes C first, then A passes C, giving C A B. Walking from the start would
        // carry a mark all the way up. Two chosen neighbours never swap, so a group at the end
        // stays put.
        for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(next.size()) - 2; i >= 0; --i)
            if (sel(next[i]) && !sel(next[i + 1])) std::swap(next[i], next[i + 1]);
    } else if (mode == "backward") {
        next = items;
        // The mirror of "forward": walking from the start moves each chosen mark down by one place
        // at most and keeps chosen neighbours in order.
        for (std::size_t i = 1; i < next.size(); ++i)
            if (sel(next[i]) && !sel(next[i - 1])) std::swap(next[i], next[i - 1]);
    } else {
        return board;
    }
    // Returning the board as it came lets callers see that nothing moved, for example when the
    // chosen marks are already at the front.
    bool same = true;
    for (std::size_t i = 0; i < items.size() && same; ++i) same = items[i].sameAs(next[i]);
    if (same) return board;
    return board::withField(board, "items", Value(std::move(next)));
}

Board setLocked(const Board& board, const std::vector<std::string>& ids, bool locked) {
    Board out = board;
    for (const std::string& id : ids) {
        // Looked up in out, not board, because out is replaced after each patched mark and must
        // carry the earlier changes along.
        const Value* item = board::findItem(out, id);
        if (!item) continue;
        const Value* darv = board::findDarv(out, ItemView(*item).darv());
        if (darv && board::DarvView(*darv).locked()) continue;
        board::Patch p;
        if (locked) p.set("locked", true);
        else p.remove("locked");
        out = board::updateItem(out, id, p);
    }
    return out;
}

std::vector<std::string> boxSelection(const Board& board, std::string_view phase, const Projection& projection, const Point& a,
                                      const Point& b, const std::vector<std::string>& kept) {
    // The corners may come in any order, since the box can be dragged in any direction.
    const double x0 = std::min(a[0], b[0]), x1 = std::max(a[0], b[0]);
    const double y0 = std::min(a[1], b[1]), y1 = std::max(a[1], b[1]);
    std::vector<std::string> out = kept;
    std::unordered_set<std::string> have(kept.begin(), kept.end());
    for (const Value& item : BoardView(board).items()) {
        if (!board::isVisibleInPhase(board, item, phase)) continue;
        const std::vector<Position> pts = markPoints(board, item, phase);
        if (pts.empty()) continue;
        std::size_t inside = 0;
        for (const Position& p : pts) {
            const Point v = projection.project(p);
            if (v[0] >= x0 && v[0] <= x1 && v[1] >= y0 && v[1] <= y1) ++inside;
        }
        // Exactly half is not enough: 2 of 4 points inside leaves the mark out, 3 of 4 takes it. A
        // mark with one point needs that point inside.
        if (inside * 2 <= pts.size()) continue;
        std::string id(ItemView(item).id());
        // The insert fails for ids already kept, so those hold their earlier place in the
        // selection.
        if (have.insert(id).second) out.push_back(std::move(id));
    }
    return out;
}

std::optional<SnapResult> snapToGraphics(const Board& board, std::string_view phase, const Projection& projection,
                                         const Point& point, double radius, std::string_view exclude) {
    std::optional<Position> bestPoint;
    double bestPointD = radius;
    std::optional<Point> bestSeg;
    double bestSegD = radius;
    for (const Value& item : BoardView(board).items()) {
        if (!board::isGraphic(item) || ItemView(item).id() == exclude) continue;
        if (!board::isVisibleInPhase(board, item, phase)) continue;
        for (const Position& p : board::positionsOf(item.get("pts"))) {
            const Point v = projection.project(p);
            const double d = std::hypot(v[0] - point[0], v[1] - point[1]);
            // Each match narrows the distance for the next. The test includes equality, so a point
            // exactly at the radius counts and, on a tie, the mark later in board order wins.
            if (d <= bestPointD) bestPointD = d, bestPoint = p;
        }
        if (bestPoint) continue;  // a point anywhere beats every segment
        const auto outline = graphicOutline(item, projection);
        if (!outline || outline->pts.size() < 2) continue;
        const auto& o = outline->pts;
        // A closed outline has one more segment, from the last point back to the first, which the
        // modulo below supplies.
        const std::size_t n = o.size(), segs = outline->closed ? n : n - 1;
        for (std::size_t i = 0; i < segs; ++i) {
            const Point& s = o[i];
            const Point& e = o[(i + 1) % n];
            const double dx = e[0] - s[0], dy = e[1] - s[1];
            const double len2 = dx * dx + dy * dy;
            // t is how far along the segment the nearest point lies, clamped to stay between its
            // ends. For (0,0) to (10,0) and a point at (14,3), t is 1.4, cut to 1, so the nearest
            // point is (10,0), 5 pixels away. A segment of no length uses its start.
            double t = len2 > 0 ? ((point[0] - s[0]) * dx + (point[1] - s[1]) * dy) / len2 : 0;
            t = std::clamp(t, 0.0, 1.0);
            const Point q{s[0] + t * dx, s[1] + t * dy};
            const double d = std::hypot(q[0] - point[0], q[1] - point[1]);
            if (d <= bestSegD) bestSegD = d, bestSeg = q;
        }
    }
    // A segment kept from an earlier graphic is dropped here even if it was nearer: a stored point
    // 9 pixels away beats an outline 2 pixels away. Stored points are returned exactly, outline
    // points rounded.
    if (bestPoint) return SnapResult{*bestPoint, true};
    if (bestSeg) return SnapResult{geo::roundPosition(projection.unproject(*bestSeg)), true};
    return std::nullopt;
}

// The degrees hold for the given view point; how far they reach on screen elsewhere depends on the
// projection.
Position pixelOffset(const Projection& projection, const Point& at, double dx, double dy) {
    const Position a = projection.unproject(at);
    const Position b = projection.unproject({at[0] + dx, at[1] + dy});
    return {b[0] - a[0], b[1] - a[1]};
}

std::optional<std::string> cycleMark(const std::vector<std::string>& showing, const std::vector<std::string>& selection,
                                     bool back) {
    if (showing.empty()) return std::nullopt;
    // With no selection or several marks there is no single place to step from, so cycling starts
    // at the first mark, or at the last when going back. A selected mark that is not showing is
    // treated the same way.
    if (selection.size() != 1) return back ? showing.back() : showing.front();
    const auto it = std::find(showing.begin(), showing.end(), selection.front());
    if (it == showing.end()) return back ? showing.back() : showing.front();
    if (back) {
        if (it == showing.begin()) return std::nullopt;
        return *(it - 1);
    }
    if (it + 1 == showing.end()) return std::nullopt;
    return *(it + 1);
}

std::string limitChars(std::string_view text, std::size_t n) {
    std::size_t i = 0, count = 0;
    while (i < text.size() && count < n) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length of a UTF-8 character: below 0x80 one byte, then two,
        // three or four by its high bits. A byte that fits none counts as one character. For a
        // text of 1-, 2- and 3-byte characters, a limit of 2 keeps 3 bytes.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        // The cap stops a character cut short at the end of the text from pushing the index past
        // it.
        i = std::min(text.size(), i + len);
        ++count;
    }
    return std::string(text.substr(0, i));
}

}  // namespace corvane::graphics::tools
