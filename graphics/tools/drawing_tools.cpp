/*
 * Implements the drawing side of the board: finding a graphic type in the palette, placing its
 * points, drawing and erasing ink, and editing labels. Pointer and key events build up temporary
 * state inside a tool, which the draft methods turn into a preview. The board itself changes only
 * through the host's store, by a commit or, while erasing, a preview that is later committed or
 * cancelled. Gestures are measured in view pixels, whereas stored points are longitude and
 * latitude, so the projection is needed in both directions. Successful placement of a graphic or
 * new label switches to the select tool and selects the new item.
 */
#include "graphics/tools/drawing_tools.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>

#include "board/darv_ops.h"
#include "board/item_ops.h"
#include "graphics/range_rings.h"
#include "graphics/tools/editing.h"
#include "graphics/tools/select_tool.h"

namespace corvane::graphics::tools {

using board::Board;
using board::BoardView;
using board::ItemView;
using json::Value;

namespace {


std::string lower(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char matters: tolower is undefined for negative values other than EOF,
    // which bytes outside ASCII can be where char is signed.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::vector<std::string> words(std::string_view s) {
    std::vector<std::string> out;
    std::istringstream in{std::string(s)};
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

std::string trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

// An id without a matching group is returned as it stands, so the search text still holds
// something to match.
std::string groupName(std::string_view id) {
    for (const Group& g : catalogueGroups())
        if (g.id == id) return std::string(g.name);
    return std::string(id);
}

}  // namespace

// ---- palette ---------------------------------------------------------------------------------

std::vector<const CatalogueEntry*> searchPalette(std::string_view query) {
    // Lower scores rank first, and an entry stays only if every query word matches somewhere. An
    // empty query lists the whole catalogue in its own order.
    const std::vector<std::string> q = words(lower(query));
    std::vector<std::pair<int, const CatalogueEntry*>> scored;
    for (const CatalogueEntry& e : catalogue()) {
        if (q.empty()) {
            scored.emplace_back(0, &e);
            continue;
        }
        const std::string name = lower(e.name);
        std::string id = e.type;
        std::replace(id.begin(), id.end(), '-', ' ');
        const std::string alias = lower(e.prefix + " " + e.also + " " + id);
        const std::vector<std::string> aliasWords = words(alias);
        const std::string extra = lower(groupName(e.group) + " " + e.description + " " + e.code);
        int total = 0;
        bool all = true;
        for (const std::string& w : q) {
            // Each word earns its best match only. For an entry named "Phase line" of type
            // "phase-line", "phase" starts the name and costs 0, "line" is a whole alias word and
            // costs 1, and "lin" is just part of the name and costs 2.
            if (name.rfind(w, 0) == 0) total += 0;
            else if (std::find(aliasWords.begin(), aliasWords.end(), w) != aliasWords.end()) total += 1;
            else if (name.find(w) != std::string::npos) total += 2;
            else if (alias.find(w) != std::string::npos) total += 3;
            else if (extra.find(w) != std::string::npos) total += 6;
            else {
                all = false;
                break;
            }
        }
        if (all) scored.emplace_back(total, &e);
    }
    // Stability keeps catalogue order among equal scores.
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const CatalogueEntry*> out;
    for (auto& s : scored) out.push_back(s.second);
    return out;
}

// Cleans the stored list while reading it: blanks, duplicates and types the catalogue does not
// know are dropped and do not count towards the limit.
std::vector<std::string> readRecent(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size() && out.size() < kRecentMax) {
        // A missing comma gives npos, which min turns into the end of the text. For "a,b" the
        // starts are 0 and 2; the next would be 4, past the size of 3, and the loop ends.
        const std::size_t end = std::min(text.find(',', start), text.size());
        const std::string t = trim(text.substr(start, end - start));
        if (!t.empty() && catalogueEntry(t) && std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
        start = end + 1;
    }
    return out;
}

std::string recentWith(std::string_view text, std::string_view type) {
    std::vector<std::string> list = readRecent(text);
    // Removing the type before inserting it moves a repeated choice to the front instead of
    // listing it twice.
    list.erase(std::remove(list.begin(), list.end(), std::string(type)), list.end());
    list.insert(list.begin(), std::string(type));
    if (list.size() > kRecentMax) list.resize(kRecentMax);
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i) out += (i ? "," : "") + list[i];
    return out;
}

const std::vector<std::string>& commonGraphics() {
    static const std::vector<std::string> common{
        "phase-line",      "boundary",        "objective",  "axis-main", "named-area-of-interest", "target-area-of-interest",
        "engagement-area", "support-by-fire", "task-block", "range-ring"};
    return common;
}

std::vector<std::string> paletteChips(const std::vector<std::string>& recent) {
    // Recent types come first and common ones fill the rest. Three recent types, one of them
    // common, give 3 + 9 = 12 candidates if the catalogue holds them all, and the last two are
    // cut.
    std::vector<std::string> out = recent;
    for (const std::string& c : commonGraphics())
        if (catalogueEntry(c) && std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
    if (out.size() > 10) out.resize(10);
    return out;
}

// ---- graphic tools ---------------------------------------------------------------------------

int GraphicTool::clicks() const {
    // The catalogue's rule decides first, then the registry's minimum, and 2 serves for a type
    // found in neither.
    const std::string t = type();
    if (const CatalogueEntry* e = catalogueEntry(t)) return e->ruleInfo().clicks;
    if (const TypeRecord* r = graphicType(t)) return r->minPoints;
    return 2;
}

bool GraphicTool::open() const {
    const CatalogueEntry* e = catalogueEntry(type());
    // A type without a catalogue entry counts as open, so reaching the click count does not finish
    // it; the user does, by double-click or Enter.
    return !e || e->ruleInfo().open;
}

bool GraphicTool::canFinishEarly() const { return open() && !clicked_.empty(); }

void GraphicTool::clear() {
    // press_ is left out of the test because it is never drawn, so clearing it alone needs no
    // redraw.
    const bool had = !clicked_.empty() || hover_ || snapMarker_;
    clicked_.clear();
    hover_.reset();
    press_.reset();
    snapMarker_.reset();
    if (had) host_.redraw();
}

void GraphicTool::addClick(const ToolInput& in) {
    const Snap s = snapPoint(host_, in);
    // The snapped position is stored, not the raw one. With hover_ dropped, the draft follows its
    // pointer argument until the next move.
    clicked_.push_back(s.lonLat);
    snapMarker_.reset();
    hover_.reset();
    host_.redraw();
}

Press GraphicTool::onDown(const ToolInput& in) {
    if (type().empty()) return Press::Pass;
    // A press within 6 pixels of the last point is taken but adds nothing, so the second press of
    // a double-click does not leave a duplicate point.
    if (!clicked_.empty() && press_ && in.projection &&
        geo::planarDistance(in.projection->project(clicked_.back()), in.point) <= 6)
        return Press::Take;
    addClick(in);
    press_ = in.point;
    // A graphic with a fixed number of points finishes on its last press, without waiting for the
    // release.
    if (!open() && static_cast<int>(clicked_.size()) >= clicks()) finish();
    return Press::Take;
}

void GraphicTool::onDrag(const ToolInput& in) { onHover(in); }

void GraphicTool::onUp(const ToolInput& in) {
    // Lets a fixed-count graphic be drawn by dragging. With two clicks needed, a press and a
    // release 40 pixels away place both points; a release 5 pixels away is a plain click. If the
    // press already finished the graphic, press_ is empty and nothing happens here.
    if (open() || !press_ || clicked_.empty()) return;
    if (geo::planarDistance(in.point, *press_) < 14 || static_cast<int>(clicked_.size()) >= clicks()) return;
    addClick(in);
    if (static_cast<int>(clicked_.size()) >= clicks()) finish();
}

void GraphicTool::onHover(const ToolInput& in) {
    const Snap s = snapPoint(host_, in);
    hover_ = s.lonLat;
    snapMarker_ = s.snapped ? std::optional<Position>(s.lonLat) : std::nullopt;
    host_.redraw();
}

void GraphicTool::onDoubleClick(const ToolInput&) {
    if (open() && !clicked_.empty()) finish();
}

bool GraphicTool::onKey(const board::KeyPress& key) {
    // With no points placed, or with a modifier held, the key is reported as unused.
    if (clicked_.empty() || key.hasMod()) return false;
    if (key.key == "Enter") {
        finish();
        return true;
    }
    if (key.key == "Escape") {
        clear();
        return true;
    }
    if (key.key == "Backspace") {
        clicked_.pop_back();
        host_.redraw();
        return true;
    }
    return false;
}

bool GraphicTool::finish() {
    const std::string t = type();
    const Projection* proj = host_.projection();
    const int need = clicks();
    std::vector<Point> view;
    if (proj)
        for (const Position& p : clicked_) view.push_back(proj->project(p));
    // Having enough points is not sufficient: their projected layout must also be acceptable. On
    // failure the clicked points stay, so the user can carry on from them.
    if (static_cast<int>(clicked_.size()) < need || !proj || !canCreateGraphic(t, view)) {
        host_.notify("Add at least " + std::to_string(need) + " points");
        return false;
    }
    const CatalogueEntry* e = catalogueEntry(t);
    std::vector<Position> pts = clicked_;
    std::optional<Value> props;
    if (e) {
        // Completion works in view coordinates and may add points. Clicked points keep their
        // stored position by index, and only the added ones are unprojected, which spares the
        // clicked ones a rounding round trip.
        const std::vector<Point> done = completePoints(*e, view);
        pts.clear();
        for (std::size_t i = 0; i < done.size(); ++i)
            pts.push_back(i < clicked_.size() ? clicked_[i] : geo::roundPosition(proj->unproject(done[i])));
        if (e->rule == Rule::Ring) {
            Value p = Value::object({});
            const std::vector<double> rings = defaultRings();
            // At most four default radii are stored, under the keys r1 to r4.
            for (std::size_t i = 0; i < rings.size() && i < 4; ++i) p = p.with("r" + std::to_string(i + 1), rings[i]);
            props = p;
        } else if (e->rule == Rule::Sector && pts.size() >= 3) {
            // Pulls the third point onto the circle through the second while keeping its bearing.
            // If the second point is 5 km from the centre and the third 7 km, the third moves to 5
            // km.
            const double r = geo::distance(pts[0], pts[1]);
            pts[2] = geo::roundPosition(geo::destination(pts[0], geo::initialBearing(pts[0], pts[2]), r));
        }
    }
    auto& store = host_.store();
    const Board& b = store.peekPresent();
    board::NewGraphic g;
    g.type = t;
    g.pts = pts;
    // The id is fixed before the commit so that the new item can be selected afterwards.
    g.id = board::newId("i", host_.random());
    g.from = store.currentPhase.peek();
    g.darv = board::darvForNewMark(b, "graphic");
    const bool unnamed = e && e->unnamed;
    if (unnamed) g.name = "";
    // The registry's record holds the names of the built-in types the catalogue entry lacks.
    if (const TypeRecord* r = graphicType(t); r && !r->names.empty()) g.suggestedNames = r->names;
    else if (e) g.suggestedNames = e->names;
    g.props = props;
    const std::string id = *g.id;
    if (!store.commit([g](const Board& board) { return board::addGraphic(board, g); })) {
        host_.notify("Add at least " + std::to_string(need) + " points");
        return false;
    }
    clicked_.clear();
    hover_.reset();
    press_.reset();
    snapMarker_.reset();
    // Only catalogue types are remembered, which matches readRecent, where others would be
    // dropped.
    if (e) host_.setSettingText(kRecentKey, recentWith(host_.settingText(kRecentKey), t));
    host_.chooseTool("select");
    store.selection.set({id});
    if (!unnamed) host_.focusName();
    host_.redraw();
    return true;
}

std::optional<DisplayList> GraphicTool::draft(const Projection& projection, const std::optional<Point>& pointer) const {
    const std::string t = type();
    if (t.empty()) return std::nullopt;
    DisplayList out;
    // A graphic that needs a single click is previewed before any point exists; the others appear
    // from their first point on.
    if (!clicked_.empty() || clicks() <= 1) {
        std::vector<Point> view;
        for (const Position& p : clicked_) view.push_back(projection.project(p));
        std::optional<Point> hover;
        // The snapped hover position wins over the raw pointer, so the preview shows where a click
        // would land.
        if (hover_) hover = projection.project(*hover_);
        else if (pointer) hover = pointer;
        RenderContext ctx;
        ctx.projection = &projection;
        ctx.symbols = host_.symbols();
        if (!view.empty() || hover) out.append(drawingPreview(t, view, hover, ctx));
    }
    if (snapMarker_) drawSnapMarker(out, projection.project(*snapMarker_));
    if (out.empty()) return std::nullopt;
    return out;
}

std::string GraphicTool::hint() const {
    if (id_ == "line") return "Click to add points. Double-click or Enter to finish.";
    if (id_ == "axis") return "Click from the start of the axis to its tip. Double-click or Enter to finish.";
    if (id_ == "area") return "Click around the objective. Double-click or Enter to close it.";
    const CatalogueEntry* e = catalogueEntry(type());
    if (!e) return {};
    return e->name + ". " + std::string(e->prompt());
}

// ---- ink ---------------------------------------------------------------------------------------

const std::vector<InkColour>& inkColours() {
    static const std::vector<InkColour> c{{"Red", "#c8372d"}, {"Black", "#101012"}, {"Blue", "#2f62d9"}};
    return c;
}
const std::vector<InkWidth>& inkWidths() {
    static const std::vector<InkWidth> w{{"Fine", 2}, {"Medium", 3.2}, {"Bold", 6}};
    return w;
}

namespace {

double strokeWidth(const Value& item) {
    // Widths must lie strictly between 0 and 64; anything else, including a missing width, reads
    // as 3.2. InkTool::onUp relies on this when it omits that width.
    const auto w = item.get("width").number();
    return w && *w > 0 && *w < 64 ? *w : 3.2;
}

// A surviving piece in view coordinates; add keeps both lists the same length, so pressures[i]
// belongs to pts[i].
struct Cut {
    std::vector<Point> pts;
    std::vector<double> pressures;
};

// The pieces of a stroke outside the circle; nothing when the circle does not meet it.
std::optional<std::vector<Cut>> cutStroke(const std::vector<Point>& v, const std::vector<double>& pr, const Point& c, double r) {
    // The result has three meanings: nullopt leaves the stroke untouched, an empty list means
    // nothing of it survives, and otherwise each entry becomes a stroke of its own.
    const auto inside = [&](const Point& p) { return geo::planarDistance(p, c) < r; };
    if (v.size() == 1) {
        if (inside(v[0])) return std::vector<Cut>{};
        return std::nullopt;
    }
    const auto pAt = [&](std::size_t i) { return i < pr.size() ? pr[i] : 0.5; };
    std::vector<Cut> pieces;
    Cut cur;
    bool met = false;
    const auto add = [&](const Point& p, double pressure) {
        // Neighbouring segments and cuts can yield the same point twice; the near-zero test keeps
        // one.
        if (!cur.pts.empty() && geo::planarDistance(cur.pts.back(), p) < 1e-9) return;
        cur.pts.push_back(p);
        cur.pressures.push_back(pressure);
    };
    const auto close = [&] {
        // A single leftover point is not a line and is discarded.
        if (cur.pts.size() >= 2) pieces.push_back(cur);
        cur = {};
    };
    if (!inside(v[0])) add(v[0], pAt(0));
    for (std::size_t i = 0; i + 1 < v.size(); ++i) {
        const Point a = v[i], b = v[i + 1];
        const double dx = b[0] - a[0], dy = b[1] - a[1];
        // Solves |a + t(b - a) - c| = r for t, with 0 at a and 1 at b. For a = (0,0), b = (40,0),
        // c = (20,0) and r = 10, the terms are 1600, -1600 and 300, giving t1 = 0.25 and t2 =
        // 0.75: the stroke stops at x = 10 and resumes at x = 30.
        const double A = dx * dx + dy * dy;
        const double B = 2 * (dx * (a[0] - c[0]) + dy * (a[1] - c[1]));
        const double C = (a[0] - c[0]) * (a[0] - c[0]) + (a[1] - c[1]) * (a[1] - c[1]) - r * r;
        const double disc = B * B - 4 * A * C;
        // Covers a zero-length segment, which would divide by zero below, and a line that misses
        // or merely touches the circle.
        if (A <= 0 || disc <= 0) {
            if (!inside(b)) add(b, pAt(i + 1));
            continue;
        }
        const double s = std::sqrt(disc);
        const double t1 = (-B - s) / (2 * A), t2 = (-B + s) / (2 * A);
        // The endless line crosses the circle, but outside this segment, so the segment is kept
        // whole.
        if (t2 < 0 || t1 > 1) {
            add(b, pAt(i + 1));
            continue;
        }
        // Set even when the segment lies wholly inside. Then t1 < 0 and t2 > 1, neither branch
        // below adds a point, and the segment vanishes.
        met = true;
        const auto at = [&](double t) { return Point{a[0] + t * dx, a[1] + t * dy}; };
        const auto pr_t = [&](double t) { return pAt(i) + t * (pAt(i + 1) - pAt(i)); };
        // Entering the circle ends the current piece at the crossing; leaving it starts a new one
        // there, with pressure interpolated between the segment's ends.
        if (t1 >= 0) {
            add(at(t1), pr_t(t1));
            close();
        }
        if (t2 <= 1) {
            cur = {};
            add(at(t2), pr_t(t2));
            add(b, pAt(i + 1));
        }
    }
    if (!met) return std::nullopt;
    close();
    return pieces;
}

double round2(double x) { return std::round(x * 100) / 100; }

}  // namespace

Board eraseAt(const Board& board, std::string_view phase, const Projection& projection, const Point& point, double tolerance,
              EraseMode mode, const board::RandomSource& random) {
    Board out = board;
    std::vector<std::string> gone;
    // The loop reads the items of the board as passed in while changes go to out, so edits do not
    // disturb the iteration.
    const json::List items = BoardView(board).items();
    for (const Value& item : items) {
        if (!board::isInk(item) || !board::isEditable(board, item) || !board::isVisibleInPhase(board, item, phase)) continue;
        const std::vector<Position> pts = board::positionsOf(item.get("pts"));
        if (pts.empty()) continue;
        std::vector<Point> v;
        for (const Position& p : pts) v.push_back(projection.project(p));
        const std::string id(ItemView(item).id());
        if (mode == EraseMode::Stroke) {
            // The distance is taken to the path as drawn, not to the raw points, and half the
            // line's width is added: tolerance 6 and width 3.2 reach 7.6 pixels.
            const std::vector<Point> path = inkStrokePath(v);
            const double d = path.size() == 1 ? geo::planarDistance(path[0], point) : geo::distanceToPolyline(point, path, false);
            if (d <= tolerance + strokeWidth(item) / 2) gone.push_back(id);
            continue;
        }
        std::vector<double> pr;
        const bool hasPressure = item.get("pressure").isArray();
        if (hasPressure)
            for (const Value& p : item.get("pressure").asArray()) pr.push_back(p.number().value_or(0.5));
        // Partial erasing uses a fixed radius of 10 pixels, the same as the circle drawn by
        // InkTool::draft, and ignores the tolerance.
        const auto pieces = cutStroke(v, pr, point, 10);
        if (!pieces) continue;
        std::vector<Value> replacements;
        for (std::size_t n = 0; n < pieces->size(); ++n) {
            const Cut& cut = (*pieces)[n];
            std::vector<Position> ll;
            for (const Point& q : cut.pts) ll.push_back(geo::roundPosition(projection.unproject(q)));
            Value piece = item.with("pts", positionsJson(ll));
            // The first piece keeps the stroke's id; each further piece draws new ids until one is
            // unused on the board.
            if (n > 0) {
                std::string nid;
                do nid = board::newId("i", random);
                while (board::findItem(out, nid));
                piece = piece.with("id", nid);
            }
            if (hasPressure) {
                json::Array ps;
                for (double p : cut.pressures) ps.emplace_back(round2(p));
                piece = piece.with("pressure", Value(std::move(ps)));
            }
            replacements.push_back(std::move(piece));
        }
        // The index is looked up in out because earlier cuts may have shifted it: splitting a
        // stroke at index 2 in two moves one from index 5 to 6. The pieces take the old stroke's
        // place in the list.
        const int at = board::itemIndex(out, id);
        Value list = BoardView(out).get("items").withErased(static_cast<std::size_t>(at));
        for (std::size_t n = 0; n < replacements.size(); ++n) list = list.withInserted(at + n, replacements[n]);
        out = board::withField(out, "items", list);
    }
    if (!gone.empty()) out = board::deleteItems(out, gone);
    return out;
}

Press InkTool::onDown(const ToolInput& in) {
    const std::int64_t now = host_.nowMs();
    if (in.pointer == PointerKind::Pen) lastPen_ = now;
    // Touches soon after pen activity are passed on, so a hand resting on the screen while writing
    // leaves no ink.
    if (in.pointer == PointerKind::Touch && lastPen_ && now - *lastPen_ < kPenRestMs) return Press::Pass;
    pointer_ = in.point;
    if (eraser) {
        // Erasing starts from a copy of the present board, and the call below makes a press
        // without movement erase too.
        erase_ = Erase{host_.store().peekPresent(), false};
        eraseHere(in);
        return Press::Take;
    }
    // Missing pressure is stored as 0.5 to keep the lists aligned; the flag records whether the
    // device has reported a pressure at all.
    stroke_ = Stroke{{geo::roundPosition(in.lonLat)}, {in.pressure.value_or(0.5)}, in.pressure.has_value(), in.point};
    host_.redraw();
    return Press::Take;
}

void InkTool::eraseHere(const ToolInput& in) {
    if (!in.projection || !erase_) return;
    // Each step erases from the result of the previous one, and the store only previews it. The
    // whole drag thus becomes a single commit in onUp.
    const Board next =
        eraseAt(erase_->working, host_.store().currentPhase.peek(), *in.projection, in.point, in.tolerance, mode, host_.random());
    if (!next.sameAs(erase_->working)) {
        erase_->working = next;
        erase_->changed = true;
        host_.store().preview([next](const Board&) { return next; });
    }
    host_.redraw();
}

void InkTool::onDrag(const ToolInput& in) {
    pointer_ = in.point;
    if (in.pointer == PointerKind::Pen) lastPen_ = host_.nowMs();
    if (erase_) return eraseHere(in);
    if (!stroke_) return;
    // Movements shorter than this many pixels are skipped to keep the point count down; the pen
    // gets the finer step.
    const double step = in.pointer == PointerKind::Pen ? 1.4 : 2.5;
    if (geo::planarDistance(in.point, stroke_->last) < step) return;
    stroke_->pts.push_back(geo::roundPosition(in.lonLat));
    stroke_->pressures.push_back(in.pressure.value_or(0.5));
    stroke_->real = stroke_->real || in.pressure.has_value();
    stroke_->last = in.point;
    host_.redraw();
}

void InkTool::onUp(const ToolInput&) {
    auto& store = host_.store();
    if (erase_) {
        // A drag that hit nothing is cancelled, so it does not commit an unchanged board.
        if (erase_->changed) store.commitPreview();
        else store.cancelPreview();
        erase_.reset();
        host_.redraw();
        return;
    }
    if (!stroke_) return;
    Stroke s = std::move(*stroke_);
    stroke_.reset();
    host_.redraw();
    // A tap or tiny slip yields fewer than three points and leaves no mark.
    if (s.pts.size() < 3) return;
    board::NewInk ink;
    ink.pts = s.pts;
    ink.colour = colour;
    ink.from = store.currentPhase.peek();
    ink.darv = board::darvForNewMark(store.peekPresent(), "ink");
    if (width != 3.2) ink.width = width;
    if (s.real) {
        std::vector<double> pr;
        for (double p : s.pressures) pr.push_back(round2(p));
        ink.pressure = pr;
    }
    ink.random = host_.random();
    store.commit([ink](const Board& b) { return board::addInk(b, ink); });
}

void InkTool::onCancel() {
    stroke_.reset();
    if (erase_) host_.store().cancelPreview();
    erase_.reset();
    host_.redraw();
}

void InkTool::deactivated() {
    onCancel();
    eraser = false;
}

void InkTool::onHover(const ToolInput& in) {
    // A hovering pen also renews the time, so touches are already ignored before it lands.
    if (in.pointer == PointerKind::Pen) lastPen_ = host_.nowMs();
    pointer_ = in.point;
    if (eraser) host_.redraw();
}

bool InkTool::onKey(const board::KeyPress& key) {
    if (key.hasMod() || key.alt || (key.key != "e" && key.key != "E")) return false;
    eraser = !eraser;
    // Switching modes drops the stroke or erasure in progress, including its preview on the board.
    onCancel();
    return true;
}

std::optional<DisplayList> InkTool::draft(const Projection& projection, const std::optional<Point>& pointer) const {
    DisplayList out;
    if (eraser) {
        const auto at = pointer ? pointer : pointer_;
        if (!at) return std::nullopt;
        PathData d;
        d.circle(*at, mode == EraseMode::Part ? 10 : 6);
        PathStyle s;
        s.fill = "rgba(255,255,255,.55)";
        s.stroke = "#101012";
        s.strokeWidth = 1.2;
        out.path(std::move(d), std::move(s));
        return out;
    }
    if (!stroke_) return std::nullopt;
    std::vector<Point> v;
    for (const Position& p : stroke_->pts) v.push_back(projection.project(p));
    Value pressure;
    if (stroke_->real) {
        json::Array ps;
        for (double p : stroke_->pressures) ps.emplace_back(p);
        pressure = Value(std::move(ps));
    }
    out.append(inkPicture(v, Value(colour), Value(width), pressure));
    return out;
}

std::string InkTool::hint() const {
    if (!eraser) return "Draw freehand.";
    return mode == EraseMode::Stroke ? "Rub out ink strokes." : "Rub out parts of the ink.";
}

// ---- labels ------------------------------------------------------------------------------------

void LabelEditor::start(LabelEdit edit) {
    // The limit applies here as well as in setText, so long text from an existing label is also
    // cut.
    edit.text = limitChars(edit.text, kLabelMax);
    edit_ = std::move(edit);
    host_.labelEditorChanged();
}

bool LabelEditor::open(std::string_view id) {
    const Value* item = board::findItem(host_.store().peekPresent(), id);
    if (!item || !board::isLabel(*item)) return false;
    const auto at = board::positionOf(item->get("at"));
    if (!at) return false;
    LabelEdit e;
    e.id = std::string(id);
    e.at = *at;
    e.text = std::string(item->get("text").stringOr(""));
    const auto size = item->get("size").number();
    // Sizes outside 6 to 96 become 12, and the rest are raised to at least 8: 7 gives 8, while 5
    // and 100 both give 12.
    e.size = std::max(8.0, size && *size >= 6 && *size <= 96 ? *size : 12.0);
    e.colour = std::string(item->get("colour").stringOr(kLabelBlack));
    const auto rot = item->get("rot").number();
    e.rot = rot && std::isfinite(*rot) ? *rot : 0;
    start(std::move(e));
    return true;
}

void LabelEditor::setText(std::string text) {
    if (edit_) edit_->text = limitChars(text, kLabelMax);
}
void LabelEditor::setColour(std::string colour) {
    if (!edit_) return;
    edit_->colour = std::move(colour);
    host_.labelEditorChanged();
}
void LabelEditor::setSize(double size) {
    if (!edit_) return;
    edit_->size = size;
    host_.labelEditorChanged();
}

void LabelEditor::cancel() {
    if (!edit_) return;
    edit_.reset();
    host_.labelEditorChanged();
}

void LabelEditor::finish() {
    if (!edit_) return;
    // The edit is taken out before the host and store are called, so a nested call to finish or
    // cancel finds nothing left to do.
    const LabelEdit e = std::move(*edit_);
    edit_.reset();
    host_.labelEditorChanged();
    const std::string t = trim(e.text);
    auto& store = host_.store();
    if (e.id) {
        const std::string id = *e.id;
        // Emptying an existing label deletes it, whereas an empty new label is simply not created.
        if (t.empty()) store.commit([id](const Board& b) { return board::deleteItems(b, {id}); });
        else store.commit([id, t](const Board& b) { return board::updateItem(b, id, board::Patch{{"text", Value(t)}}); });
        return;
    }
    if (t.empty()) return;
    board::NewLabel l;
    l.text = t;
    l.at = e.at;
    l.id = board::newId("i", host_.random());
    l.size = e.size;
    l.from = store.currentPhase.peek();
    l.darv = board::darvForNewMark(store.peekPresent(), "label");
    // Black is left unset, and open reads a missing colour as black again.
    if (e.colour != kLabelBlack) l.colour = e.colour;
    const std::string id = *l.id;
    if (!store.commit([l](const Board& b) { return board::addLabel(b, l); })) return;
    host_.chooseTool("select");
    store.selection.set({id});
}

void TextTool::onUp(const ToolInput& in) {
    // While a label is being edited, a release does not replace it with a new one.
    if (editor_.editing()) return;
    LabelEdit e;
    e.at = geo::roundPosition(in.lonLat);
    e.size = size;
    e.colour = colour;
    editor_.start(std::move(e));
}

void TextTool::setColour(std::string c) {
    // Changes both the colour for later labels and that of an open edit; the editor ignores the
    // call when nothing is open.
    colour = c;
    editor_.setColour(std::move(c));
}
void TextTool::setSize(double s) {
    size = s;
    editor_.setSize(s);
}

}  // namespace corvane::graphics::tools
