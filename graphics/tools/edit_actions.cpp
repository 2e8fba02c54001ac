/*
 * Turns the current selection into board edits: delete, copy, cut, paste, duplicate, reorder and
 * lock. Each edit first gathers ids or marks from the store, stops if there are none, then commits
 * a function from one board to the next. Those functions capture their inputs by value, so they
 * don't depend on later changes to the selection or clipboard. Pasting and duplicating share one
 * placement step, which selects the new copies.
 */
#include "graphics/tools/edit_actions.h"

#include "board/item_ops.h"

namespace corvane::graphics::tools {

using board::Board;

bool EditActions::hasEditable() const {
    auto& s = host_.store();
    return !editableSelection(s.present(), s.selection.get()).empty();
}

bool EditActions::hasSelection() const {
    auto& s = host_.store();
    // Ids whose item is no longer on the board don't count, so a stale selection gives false.
    for (const std::string& id : s.selection.get())
        if (board::findItem(s.present(), id)) return true;
    return false;
}

void EditActions::deleteSelection() {
    auto& s = host_.store();
    const auto ids = editableSelection(s.peekPresent(), s.selection.peek());
    if (ids.empty()) return;
    // The notice appears only if the commit succeeds. Its Undo callback holds this object, which
    // must outlive it.
    if (s.commit([ids](const Board& b) { return board::deleteItems(b, ids); }))
        host_.notify("Deleted", "Undo", [this] { host_.store().undo(); });
}

void EditActions::place(const std::vector<json::Value>& marks, double east, double north) {
    if (marks.empty()) return;
    auto& s = host_.store();
    PasteOptions o;
    o.east = east;
    o.north = north;
    o.random = host_.random();
    // The ids are drawn once, so the operation gives the same copies when it runs again.
    o.ids = pasteMarks(s.peekPresent(), marks, o).ids;
    std::vector<std::string> ids = o.ids;
    if (s.commit([marks, o](const Board& b) { return pasteMarks(b, marks, o).board; })) s.selection.set(ids);
}

void EditActions::duplicate() {
    auto& s = host_.store();
    std::vector<json::Value> marks;
    // Marks go straight to placement, so the clipboard and its paste count stay as they were.
    for (const std::string& id : editableSelection(s.peekPresent(), s.selection.peek()))
        marks.push_back(*board::findItem(s.peekPresent(), id));
    place(marks, kPasteEast, kPasteNorth);
}

void EditActions::copy() {
    auto& s = host_.store();
    std::vector<json::Value> marks;
    for (const std::string& id : s.selection.peek())
        if (const json::Value* item = board::findItem(s.peekPresent(), id)) marks.push_back(*item);
    if (marks.empty()) return;
    // The zero restarts the paste count, so the next paste lands one step away.
    clipboard_ = {marks, 0};
    host_.notify(marks.size() == 1 ? "Copied mark" : "Copied " + std::to_string(marks.size()) + " marks");
}

void EditActions::cut() {
    auto& s = host_.store();
    const auto ids = editableSelection(s.peekPresent(), s.selection.peek());
    // Narrowed before copying because copy reads the selection itself; otherwise the clipboard
    // could hold marks that the cut leaves on the board.
    s.selection.set(ids);
    if (ids.empty()) return;
    copy();
    s.commit([ids](const Board& b) { return board::deleteItems(b, ids); });
}

void EditActions::paste() {
    if (clipboard_.marks.empty()) return;
    // Repeated pastes fan out instead of stacking: the third lands at three times the east and
    // north steps.
    const int n = ++clipboard_.pastes;
    place(clipboard_.marks, kPasteEast * n, kPasteNorth * n);
}

void EditActions::selectAll() {
    auto& s = host_.store();
    s.selection.set(marksShowing(s.peekPresent(), s.currentPhase.peek()));
}

void EditActions::arrange(std::string_view mode) {
    auto& s = host_.store();
    const auto ids = editableSelection(s.peekPresent(), s.selection.peek());
    if (ids.empty()) return;
    s.commit([ids, m = std::string(mode)](const Board& b) { return arrangeMarks(b, ids, m); });
}

bool EditActions::allLocked() const {
    auto& s = host_.store();
    bool any = false;
    for (const std::string& id : s.selection.get()) {
        const json::Value* item = board::findItem(s.present(), id);
        if (!item) continue;
        any = true;
        // One unlocked mark settles it; with no marks found the answer is false.
        if (!board::ItemView(*item).locked()) return false;
    }
    return any;
}

void EditActions::toggleLock() {
    auto& s = host_.store();
    std::vector<std::string> ids;
    for (const std::string& id : s.selection.peek())
        if (board::findItem(s.peekPresent(), id)) ids.push_back(id);
    if (ids.empty()) return;
    // A mixed selection is locked first: with one mark locked and one not, this is false and both
    // become locked. The next toggle unlocks both.
    const bool unlock = allLocked();
    if (s.commit([ids, unlock](const Board& b) { return setLocked(b, ids, !unlock); }))
        host_.notify(unlock ? "Unlocked" : "Locked in place");
}

}  // namespace corvane::graphics::tools
