#include "board/store.h"

#include <algorithm>

#include "board/timestamp.h"

namespace corvane::board {

std::string_view saveStatusText(SaveStatus status) noexcept {
    switch (status) {
        case SaveStatus::Saved:
            return "Saved on this device";
        case SaveStatus::Saving:
            return "Saving\u2026";
        case SaveStatus::Failed:
            return "Not saved: storage is unavailable";
    }
    return {};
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
    : clock_(clock),
      history_(firstHistory(clock)),
      displayed_([this] {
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
            const int old = phaseIndex(before, current);
            // The phase at the same index, or the new last one.
            const std::size_t idx = std::min(static_cast<std::size_t>(old < 0 ? 0 : old), phases.size() - 1);
            currentPhase.set(std::string(PhaseView(phases[idx]).id()));
        }
        transition.set(std::nullopt);
    }
}

void BoardStore::setHistory(std::shared_ptr<const History> next, const Board& before) {
    const Board after = next->present;
    history_.set(std::move(next));
    repair(before, after);
}

bool BoardStore::commit(const BoardOp& op, std::optional<std::string> key) {
    const auto h = history_.peek();
    const Board result = op(h->present);
    if (result.sameAs(h->present)) return false;
    batch([&] {
        clearPreview();
        const Board stamped(result.value().with("modified", json::Value(formatTimestamp(clock_.wallNow()))));
        const std::int64_t now = clock_.monotonicMs();
        auto next = std::make_shared<History>();
        next->limit = h->limit;
        const bool merge = key && h->lastKey && *key == *h->lastKey && now - h->lastAt < kMergeWindowMs;
        if (merge) {
            next->past = h->past;
        } else {
            // Built at its final size: a copy and a push_back would reallocate a full history.
            const std::size_t total = h->past.size() + 1;
            const std::size_t drop = total > next->limit ? total - next->limit : 0;
            next->past.reserve(total - drop);
            for (std::size_t i = drop; i < h->past.size(); ++i) next->past.push_back(h->past[i]);
            if (drop < total) next->past.push_back(h->present);
        }
        next->present = stamped;
        next->lastKey = std::move(key);
        next->lastAt = now;
        setHistory(std::move(next), h->present);
    });
    return true;
}

void BoardStore::preview(const BoardOp& op) {
    const Board& present = history_.peek()->present;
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
    const BoardOp op = previewOp_;
    const bool changed = commit(op);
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
        next->past.assign(h->past.begin(), h->past.end() - 1);
        next->present = h->past.back();
        next->future.reserve(h->future.size() + 1);
        next->future.push_back(h->present);
        next->future.insert(next->future.end(), h->future.begin(), h->future.end());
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
        next->past = h->past;
        next->past.push_back(h->present);
        next->present = h->future.front();
        next->future.assign(h->future.begin() + 1, h->future.end());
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
        history_.set(std::move(next));
        clearPreview();
        selection.set({});
        transition.set(std::nullopt);
        currentPhase.set(firstPhaseId(board));
    });
}

}  // namespace corvane::board
