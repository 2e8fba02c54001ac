/*
 * Holds one board with its undo and redo runs, and publishes changes through signals. An edit runs
 * an operation on the present board, and if the result differs, a fresh History replaces the old
 * one; a published History is not altered, so a holder of an old pointer keeps a consistent state.
 * A preview sits beside the history and hides the present board until it is committed or cleared.
 * Changes are batched, and edits, undo and redo repair the selection and current phase against the
 * new board.
 */
#include "board/store.h"

#include <algorithm>

#include "core/timestamp.h"

namespace corvane::board {

std::string_view saveStatusText(SaveStatus status) noexcept {
    switch (status) {
        case SaveStatus::Saved: return "Saved on this device";
        case SaveStatus::Saving: return "Saving\u2026";
        case SaveStatus::Failed: return "Not saved: storage is unavailable";
    }
    return {};
}

// ---- undo steps --------------------------------------------------------------------------------

BoardSteps BoardSteps::pushedBack(Board b) const {
    // The last segment may be shared with other versions, so it is copied rather than extended.
    // Once it holds 16 boards it stays as it is and the next board starts a new segment.
    BoardSteps out = *this;
    if (!segments_.empty() && segments_.back()->size() < kSegment) {
        auto last = std::make_shared<std::vector<Board>>();
        last->reserve(segments_.back()->size() + 1);
        *last = *segments_.back();
        last->push_back(std::move(b));
        out.segments_.back() = std::move(last);
    } else {
        out.segments_.push_back(std::make_shared<const std::vector<Board>>(1, std::move(b)));
    }
    ++out.size_;
    return out;
}

BoardSteps BoardSteps::pushedFront(Board b) const {
    BoardSteps out = *this;
    if (!segments_.empty() && segments_.front()->size() < kSegment) {
        auto first = std::make_shared<std::vector<Board>>();
        first->reserve(segments_.front()->size() + 1);
        first->push_back(std::move(b));
        first->insert(first->end(), segments_.front()->begin(), segments_.front()->end());
        out.segments_.front() = std::move(first);
    } else {
        out.segments_.insert(out.segments_.begin(), std::make_shared<const std::vector<Board>>(1, std::move(b)));
    }
    ++out.size_;
    return out;
}

BoardSteps BoardSteps::withoutBack() const {
    if (empty()) return *this;
    BoardSteps out = *this;
    const auto& last = *segments_.back();
    // Dropping the emptied segment keeps front() and back() valid, as both read into an end
    // segment without checking.
    if (last.size() == 1) out.segments_.pop_back();
    else out.segments_.back() = std::make_shared<const std::vector<Board>>(last.begin(), last.end() - 1);
    --out.size_;
    return out;
}

BoardSteps BoardSteps::withoutFront() const {
    if (empty()) return *this;
    BoardSteps out = *this;
    const auto& first = *segments_.front();
    if (first.size() == 1) out.segments_.erase(out.segments_.begin());
    else out.segments_.front() = std::make_shared<const std::vector<Board>>(first.begin() + 1, first.end());
    --out.size_;
    return out;
}

namespace {

std::shared_ptr<const History> firstHistory(Clock& clock) {
    auto h = std::make_shared<History>();
    NewBoardOptions options;
    options.id = "empty";
    options.now = clock.wallNow();
    h->present = newBoard(options);
    h->limit = BoardStore::kHistoryLimit;
    return h;
}

std::string firstPhaseId(const Board& b) {
    const auto& phases = BoardView(b).phases();
    return phases.empty() ? std::string() : std::string(PhaseView(phases.front()).id());
}

}  // namespace

BoardStore::BoardStore(Clock& clock)
    : clock_(clock), history_(firstHistory(clock)), displayed_([this] {
          const auto& p = preview_.get();
          return p ? *p : history_.get()->present;
      }) {
    currentPhase.set(firstPhaseId(history_.peek()->present));
}

void BoardStore::clearPreview() {
    preview_.set(std::nullopt);
    previewOp_ = nullptr;
}

void BoardStore::repair(const Board& before, const Board& after) {
    const auto& selected = selection.peek();
    std::vector<std::string> kept;
    kept.reserve(selected.size());
    for (const std::string& id : selected) {
        if (findItem(after, id)) kept.push_back(id);
    }
    if (kept.size() != selected.size()) selection.set(std::move(kept));

    const std::string& current = currentPhase.peek();
    if (!findPhase(after, current)) {
        const auto& phases = BoardView(after).phases();
        if (!phases.empty()) {
            // With phases A, B, C and C current, old is 2; if C goes, min(2, 1) picks B. A
            // negative old picks the first phase.
            const int old = phaseIndex(before, current);
            // The phase at the same index, or the new last one.
            const std::size_t idx = std::min(static_cast<std::size_t>(old < 0 ? 0 : old), phases.size() - 1);
            currentPhase.set(std::string(PhaseView(phases[idx]).id()));
        }
        transition.set(std::nullopt);
    }
}

// before lies in the old history, so the caller must hold a pointer to that history across this
// call: history_.set may release the store's own.
void BoardStore::setHistory(std::shared_ptr<const History> next, const Board& before) {
    const Board after = next->present;
    history_.set(std::move(next));
    repair(before, after);
}

bool BoardStore::commit(const BoardOp& op, std::optional<std::string> key) {
    const auto h = history_.peek();
    const Board result = op(h->present);
    // Compared before stamping, or the new time would make every commit look like a change.
    if (result.sameAs(h->present)) return false;
    batch([&] {
        clearPreview();
        const Board stamped(result.value().with("modified", json::Value(formatTimestamp(clock_.wallNow()))));
        const std::int64_t now = clock_.monotonicMs();
        auto next = std::make_shared<History>();
        next->limit = h->limit;
        // Measured from the last commit, not the first of the run: edits with one key at 0, 1000
        // and 2000 ms stay one step, while a gap of exactly 1500 ms starts another.
        const bool merge = key && h->lastKey && *key == *h->lastKey && now - h->lastAt < kMergeWindowMs;
        next->past = h->past;
        if (!merge) {
            next->past = next->past.pushedBack(h->present);
            while (next->past.size() > next->limit) next->past = next->past.withoutFront();
        }
        // future stays empty in the new History, so an edit ends redo. When merging, past still
        // ends with the board from before the run, and one undo goes back there.
        next->present = stamped;
        next->lastKey = std::move(key);
        next->lastAt = now;
        setHistory(std::move(next), h->present);
    });
    return true;
}

void BoardStore::preview(const BoardOp& op) {
    const Board& present = history_.peek()->present;
    // Runs on the present board, not on the last preview, so each op must carry the whole drag so
    // far.
    const Board result = op(present);
    batch([&] {
        if (result.sameAs(present)) {
            clearPreview();
            return;
        }
        previewOp_ = op;
        preview_.set(result);
    });
}

bool BoardStore::commitPreview() {
    if (!previewOp_ || !preview_.peek()) return false;
    // A copy, because commit clears previewOp_ while it runs.
    const BoardOp op = previewOp_;
    const bool changed = commit(op);
    // commit returns early when nothing changed and leaves the preview standing.
    if (!changed) cancelPreview();
    return changed;
}

void BoardStore::cancelPreview() {
    batch([&] { clearPreview(); });
}

bool BoardStore::replaceQuietly(const BoardOp& op) {
    const auto h = history_.peek();
    const Board result = op(h->present);
    if (result.sameAs(h->present)) return false;
    batch([&] {
        // Copying the whole History keeps the merge key and time too, so a run of keyed edits goes
        // on across a quiet change.
        auto next = std::make_shared<History>(*h);
        next->present = result;
        setHistory(std::move(next), h->present);
    });
    return true;
}

bool BoardStore::undo() {
    const auto h = history_.peek();
    if (h->past.empty()) return false;
    batch([&] {
        auto next = std::make_shared<History>();
        next->limit = h->limit;
        next->past = h->past.withoutBack();
        next->present = h->past.back();
        next->future = h->future.pushedFront(h->present);
        // Without a key the next commit starts its own step, even one within the merge window.
        next->lastKey = std::nullopt;
        next->lastAt = h->lastAt;
        clearPreview();
        setHistory(std::move(next), h->present);
    });
    return true;
}

bool BoardStore::redo() {
    const auto h = history_.peek();
    if (h->future.empty()) return false;
    batch([&] {
        auto next = std::make_shared<History>();
        next->limit = h->limit;
        // No trimming to limit is needed: undo and redo only move boards between the two runs, and
        // commit bounded past while emptying future.
        next->past = h->past.pushedBack(h->present);
        next->present = h->future.front();
        next->future = h->future.withoutFront();
        next->lastKey = std::nullopt;
        next->lastAt = h->lastAt;
        clearPreview();
        setHistory(std::move(next), h->present);
    });
    return true;
}

void BoardStore::loadIntoStore(const Board& board) {
    batch([&] {
        auto next = std::make_shared<History>();
        next->present = board;
        next->limit = kHistoryLimit;
        // Set directly, without repair: selection, transition and phase are all reset below, so
        // comparing with the old board has no use.
        history_.set(std::move(next));
        clearPreview();
        selection.set({});
        transition.set(std::nullopt);
        currentPhase.set(firstPhaseId(board));
    });
}

}  // namespace corvane::board
