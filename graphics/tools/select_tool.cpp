/*
 * Turns pointer and key input into changes of the selection and edits of the board. A press
 * decides the gesture and stores it in gesture_ as a box, a move or a handle drag; dragging
 * updates it, and release or cancel ends it and returns the variant to idle. Moves and handle
 * drags are shown as store previews and committed on release, while a box touches the selection
 * only when released. Keys skip the gesture and commit directly. keyboardMoving_ remembers that
 * Tab chose the mark, which lets plain arrow keys nudge it.
 */
#include "graphics/tools/select_tool.h"

#include <algorithm>
#include <cmath>

#include "board/item_ops.h"
#include "graphics/tools/editing.h"

namespace corvane::graphics::tools {

using board::Board;

void drawSnapMarker(DisplayList& out, const Point& at) {
    PathData d;
    // Half the diagonal of a square with sides of 10: each corner lies about 7.07 pixels from the
    // centre.
    const double r = 5 * std::sqrt(2.0);
    d.moveTo({at[0], at[1] - r});
    d.lineTo({at[0] + r, at[1]});
    d.lineTo({at[0], at[1] + r});
    d.lineTo({at[0] - r, at[1]});
    d.close();
    PathStyle s;
    s.stroke = std::string(kSelectColour);
    s.strokeWidth = 1.6;
    out.path(std::move(d), std::move(s));
}

// The fallback is also used when nothing lies within reach. Touch gets a wider radius, 16 pixels
// against 10 for mouse and pen.
Snap snapPoint(ToolHost& host, const ToolInput& input, std::string_view exclude) {
    const Snap plain{geo::roundPosition(input.lonLat), false};
    if (!input.projection || input.alt || !host.snapEnabled()) return plain;
    const double radius = input.pointer == PointerKind::Touch ? 16 : 10;
    auto& store = host.store();
    const auto s =
        snapToGraphics(store.peekPresent(), store.currentPhase.peek(), *input.projection, input.point, radius, exclude);
    if (!s) return plain;
    return {s->lonLat, true};
}

double dragThreshold(PointerKind kind) { return kind == PointerKind::Mouse ? 3 : 6; }

namespace {

// The board with one item replaced by a value worked out beforehand, so the operation can be run
// again on the present board when the preview is committed.
board::BoardOp replaceWith(json::Value item) {
    return [item = std::move(item)](const Board& b) {
        const int i = board::itemIndex(b, board::ItemView(item).id());
        // If the mark has gone from the board in the meantime, the board is left alone instead of
        // gaining the mark again.
        if (i < 0) return b;
        return board::withField(b, "items", board::BoardView(b).get("items").withElement(static_cast<std::size_t>(i), item));
    };
}
}  // namespace

std::optional<json::Value> labelResized(const json::Value& label, const Projection& projection, const Point& from,
                                        const Point& to) {
    const auto at = board::positionOf(label.get("at"));
    if (!at) return std::nullopt;
    const Point c = projection.project(*at);
    const auto stored = label.get("size").number();
    // A missing size, or one outside 6 to 96, counts as 12 for the scaling.
    const double size = stored && *stored >= 6 && *stored <= 96 ? *stored : 12;
    // The floor of one pixel avoids dividing by zero when the drag starts on the label's centre.
    const double start = std::max(1.0, geo::planarDistance(from, c));
    // Size 12 grabbed 20 pixels from the centre and dragged to 30 pixels gives 12 * 30 / 20 = 18.
    // Whole sizes only, so small movements often change nothing.
    const double next = std::round(std::clamp(size * geo::planarDistance(to, c) / start, 8.0, 72.0));
    if (next == size) return label;
    return label.with("size", next);
}

Press SelectTool::onDown(const ToolInput& in) {
    // A press ends keyboard moving, so plain arrow keys stop nudging until Tab picks a mark again.
    keyboardMoving_ = false;
    auto& store = host_.store();
    const auto hit = host_.hitAt(in.point, in.tolerance, true);
    std::vector<std::string> sel = store.selection.peek();
    if (in.shift) {
        std::optional<std::string> mark;
        if (hit && !hit->handle) mark = hit->id;
        else if (auto plain = host_.hitAt(in.point, in.tolerance, false)) mark = plain->id;
        if (mark) {
            auto it = std::find(sel.begin(), sel.end(), *mark);
            if (it != sel.end()) sel.erase(it);
            else sel.push_back(*mark);
            store.selection.set(sel);
            // Toggling is finished at the press; the idle gesture makes any drag that follows do
            // nothing.
            gesture_ = std::monostate{};
        } else {
            // The present selection goes in as the kept ids, so the box adds to it rather than
            // replacing it.
            gesture_ = Box{in.point, sel, std::nullopt};
        }
        return Press::Take;
    }
    // Nothing editable is here, but a mark that cannot be edited may be: it is selected without
    // starting a move. The press is passed on either way, and a press on empty map clears the
    // selection.
    if (!hit) {
        const auto plain = host_.hitAt(in.point, in.tolerance, false);
        if (plain) store.selection.set({plain->id});
        else store.selection.set({});
        host_.removeSearchMarker();
        gesture_ = std::monostate{};
        return Press::Pass;
    }
    if (!hit->handle) {
        std::vector<std::string> ids;
        // Pressing one mark of a larger selection keeps the selection and drags the whole group,
        // less those that may not be edited. Pressing any other mark selects it alone first.
        if (sel.size() > 1 && std::find(sel.begin(), sel.end(), hit->id) != sel.end()) {
            ids = editableSelection(store.peekPresent(), sel);
        } else {
            store.selection.set({hit->id});
            host_.removeSearchMarker();
            ids = {hit->id};
        }
        gesture_ = Move{ids, in.lonLat, in.point};
        return Press::Take;
    }
    gesture_ = Vertex{hit->id, hit->index, hit->handleKind, in.point};
    return Press::Take;
}

void SelectTool::onDrag(const ToolInput& in) {
    auto& store = host_.store();
    if (auto* box = std::get_if<Box>(&gesture_)) {
        box->to = in.point;
        host_.redraw();
        return;
    }
    if (auto* move = std::get_if<Move>(&gesture_)) {
        // Once the threshold is passed, moved stays set, so bringing the pointer back near its
        // start still moves the marks instead of freezing them.
        if (!move->moved && geo::planarDistance(in.point, move->from) < dragThreshold(in.pointer)) return;
        move->moved = true;
        // Measured from the press, not from the previous event, so each preview holds the complete
        // move and rounding does not pile up.
        const double dLon = in.lonLat[0] - move->start[0], dLat = in.lonLat[1] - move->start[1];
        const std::string phase = store.currentPhase.peek();
        // The ids, offset and phase are captured by value because the operation may run after this
        // call, when the gesture is already reset.
        store.preview([ids = move->ids, dLon, dLat, phase](const Board& b) {
            Board out = b;
            for (const std::string& id : ids) out = board::moveItemBy(out, id, dLon, dLat, phase);
            return out;
        });
        return;
    }
    if (auto* v = std::get_if<Vertex>(&gesture_)) {
        if (!v->moved && geo::planarDistance(in.point, v->from) < dragThreshold(in.pointer)) return;
        v->moved = true;
        // The dragged mark is left out, otherwise its handle would snap to its own points.
        const Snap s = snapPoint(host_, in, v->id);
        snapMarker_ = s.snapped ? std::optional<Position>(s.lonLat) : std::nullopt;
        const json::Value* item = board::findItem(store.peekPresent(), v->id);
        const MarkKind* kind = item ? markKind(board::ItemView(*item).kind()) : nullptr;
        if (!kind) return;
        std::optional<json::Value> next;
        // Handle 1 of a label sets its size from the raw pointer distance, so snapping has no say
        // in it; other handles are reshaped by the mark's kind, at the snapped position.
        if (board::isLabel(*item) && v->index == 1 && in.projection)
            next = labelResized(*item, *in.projection, v->from, in.point);
        else next = kind->reshape(*item, {v->index, v->kind, s.lonLat, in.projection});
        if (next) store.preview(replaceWith(*next));
        host_.redraw();
    }
}

void SelectTool::onUp(const ToolInput& in) {
    auto& store = host_.store();
    snapMarker_.reset();
    if (auto* box = std::get_if<Box>(&gesture_)) {
        // A box of 4 pixels or less counts as a click and leaves the selection as it was.
        if (in.projection && geo::planarDistance(box->from, in.point) > 4)
            store.selection.set(
                boxSelection(store.peekPresent(), store.currentPhase.peek(), *in.projection, box->from, in.point, box->kept));
    } else if (auto* move = std::get_if<Move>(&gesture_)) {
        // Without a real drag there is nothing to commit, so a plain click makes no undo step.
        if (move->moved) store.commitPreview();
        else store.cancelPreview();
    } else if (auto* v = std::get_if<Vertex>(&gesture_)) {
        if (v->moved) store.commitPreview();
        else store.cancelPreview();
    }
    gesture_ = std::monostate{};
    host_.redraw();
}

void SelectTool::onCancel() {
    // By default this also runs when the tool is deactivated, so an idle tool leaves the store's
    // preview alone.
    if (!std::holds_alternative<std::monostate>(gesture_)) host_.store().cancelPreview();
    gesture_ = std::monostate{};
    snapMarker_.reset();
    keyboardMoving_ = false;
    host_.showTooltip(std::nullopt, {0, 0});
    host_.redraw();
}

void SelectTool::onHover(const ToolInput& in) {
    // Tests every drawn mark, so marks that cannot be edited show a tooltip too.
    const auto plain = host_.hitAt(in.point, in.tolerance, false);
    host_.showTooltip(plain ? std::optional<std::string>(plain->id) : std::nullopt, in.point);
}

void SelectTool::onDoubleClick(const ToolInput& in) {
    auto& store = host_.store();
    const auto hit = host_.hitAt(in.point, in.tolerance, true);
    if (!hit) return;
    const json::Value* item = board::findItem(store.peekPresent(), hit->id);
    if (!item) return;
    if (!hit->handle) {
        if (board::isLabel(*item)) {
            // The command is given no id, so the label has to be selected before it runs.
            store.selection.set({hit->id});
            host_.runCommand("label.edit");
        }
        return;
    }
    if (hit->handleKind != Handle::Vertex) return;
    const MarkKind* kind = markKind(board::ItemView(*item).kind());
    if (!kind) return;
    // When the kind returns no result, nothing is committed and the mark keeps its handle.
    if (auto next = kind->removeHandle(*item, hit->index)) store.commit(replaceWith(*next));
}

bool SelectTool::onKey(const board::KeyPress& key) {
    if (key.hasMod()) return false;
    auto& store = host_.store();
    if (key.key == "Tab") {
        if (!host_.mapFocused()) return false;
        const Board& b = store.peekPresent();
        const auto next = cycleMark(marksShowing(b, store.currentPhase.peek()), store.selection.peek(), key.shift);
        // Past either end the selection is cleared and the key reported as unhandled, so Tab is
        // not trapped in the map. The next Tab, finding no selection, starts again from that
        // direction's first mark.
        if (!next) {
            store.selection.set({});
            keyboardMoving_ = false;
            return false;
        }
        store.selection.set({*next});
        keyboardMoving_ = true;
        return true;
    }
    double dx = 0, dy = 0;
    // View y grows downwards, so up is negative.
    if (key.key == "ArrowLeft") dx = -1;
    else if (key.key == "ArrowRight") dx = 1;
    else if (key.key == "ArrowUp") dy = -1;
    else if (key.key == "ArrowDown") dy = 1;
    else return false;
    // Arrow keys nudge with Alt held or after Tab has picked a mark; otherwise they are left for
    // others to handle.
    if (!key.alt && !keyboardMoving_) return false;
    const std::vector<std::string> ids = editableSelection(store.peekPresent(), store.selection.peek());
    const Projection* proj = host_.projection();
    if (ids.empty() || !proj) return false;
    const double step = key.shift ? 10 : 1;
    // One offset, measured at the centre of the view, serves all the marks, so they shift by equal
    // degrees.
    const Position d = pixelOffset(*proj, host_.viewCentre(), dx * step, dy * step);
    // The key depends on the ids alone, such as "nudge:a,b", so repeated nudges of one selection
    // share it whatever their direction or step.
    std::string undoKey = "nudge:";
    for (std::size_t i = 0; i < ids.size(); ++i) undoKey += (i ? "," : "") + ids[i];
    const std::string phase = store.currentPhase.peek();
    store.commit(
        [ids, d, phase](const Board& b) {
            Board out = b;
            for (const std::string& id : ids) out = board::moveItemBy(out, id, d[0], d[1], phase);
            return out;
        },
        undoKey);
    return true;
}

std::optional<DisplayList> SelectTool::draft(const Projection& projection, const std::optional<Point>&) const {
    DisplayList out;
    // The far corner is unset until the first drag event, so a Shift press alone draws no box.
    if (const auto* box = std::get_if<Box>(&gesture_); box && box->to) {
        PathData d;
        const double x = std::min(box->from[0], (*box->to)[0]), y = std::min(box->from[1], (*box->to)[1]);
        d.roundedRect(x, y, std::abs(box->from[0] - (*box->to)[0]), std::abs(box->from[1] - (*box->to)[1]), 0);
        PathStyle s;
        s.fill = "rgba(47,98,217,.08)";
        s.stroke = std::string(kSelectColour);
        s.strokeWidth = 1.2;
        s.dash = {4, 3};
        out.path(std::move(d), std::move(s));
    }
    // The marker is kept as a map position and projected at drawing time, so it stays on its spot
    // if the view changes.
    if (snapMarker_) drawSnapMarker(out, projection.project(*snapMarker_));
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace corvane::graphics::tools
