#pragma once
// The board store: the one open board, its undo history, the drag preview, the current phase, the
// selection, the save status and the screen, as observable values. Every edit is a board
// operation handed to `commit`, which makes it one undo step (or merges it into the last one when
// it carries the same key within 1.5 s), stamps `modified`, and repairs the selection and current
// phase, all in one batch so that observers never see half of it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/board.h"
#include "core/clock.h"
#include "board/item_ops.h"
#include "core/signals.h"

namespace corvane::board {

// An immutable run of boards (undo steps) that shares its storage between versions: adding or
// dropping a step at either end copies one segment of at most kSegment boards and the short table
// of segments, not the whole run.
class BoardSteps {
public:
    static constexpr std::size_t kSegment = 16;

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    const Board& front() const noexcept { return segments_.front()->front(); }
    const Board& back() const noexcept { return segments_.back()->back(); }

    BoardSteps pushedBack(Board b) const;
    BoardSteps pushedFront(Board b) const;
    BoardSteps withoutBack() const;   // the same run when empty
    BoardSteps withoutFront() const;  // the same run when empty

private:
    using Segment = std::shared_ptr<const std::vector<Board>>;
    std::vector<Segment> segments_;  // none empty
    std::size_t size_ = 0;
};

struct History {
    BoardSteps past;  // oldest first
    Board present;
    BoardSteps future;  // the next one first
    std::size_t limit = 120;
    std::optional<std::string> lastKey;
    std::int64_t lastAt = 0;  // monotonic milliseconds of the last committed step
};

enum class SaveStatus { Saved, Saving, Failed };
enum class Screen { Loading, Home, Editor };

// "Saved on this device", "Saving…", "Not saved: storage is unavailable".
std::string_view saveStatusText(SaveStatus status) noexcept;

class BoardStore {
public:
    static constexpr std::size_t kHistoryLimit = 120;
    static constexpr std::int64_t kMergeWindowMs = 1500;

    // Holds the board with id "empty" until one is loaded.
    explicit BoardStore(Clock& clock = systemClock());

    // ---- reading (each subscribes the running computed value or effect) ----
    std::shared_ptr<const History> history() const { return history_.get(); }
    const Board& present() const { return history_.get()->present; }
    // The preview when there is one, else the present board.
    Board displayed() const { return displayed_.get(); }
    std::optional<Board> previewBoard() const { return preview_.get(); }
    bool canUndo() const { return !history_.get()->past.empty(); }
    bool canRedo() const { return !history_.get()->future.empty(); }

    // ---- changing ----
    // True when the board changed. `key` groups a run of edits into one step.
    bool commit(const BoardOp& op, std::optional<std::string> key = std::nullopt);
    // Shows the operation's result without committing; a result that is the present board clears
    // the preview.
    void preview(const BoardOp& op);
    // Commits the previewed operation as one step, applied to the present board as it is now (so
    // that a view stored quietly during the drag is kept).
    bool commitPreview();
    void cancelPreview();
    // Replaces the present board in place: no undo step, `future` kept, `modified` untouched.
    bool replaceQuietly(const BoardOp& op);
    bool undo();
    bool redo();
    // A new history for this board; preview, selection and phase transition cleared; the first
    // phase current.
    void loadIntoStore(const Board& board);

    // ---- the rest of the store's state ----
    Signal<std::string> currentPhase{std::string()};
    // The phase being entered while a transition runs (the transition itself lives with playback).
    Signal<std::optional<std::string>> transition{std::nullopt};
    Signal<std::vector<std::string>> selection{std::vector<std::string>{}};
    Signal<SaveStatus> saveStatus{SaveStatus::Saved};
    Signal<Screen> screen{Screen::Loading};

    Clock& clock() const { return clock_; }
    // The present board without subscribing to it.
    const Board& peekPresent() const { return history_.peek()->present; }

private:
    Clock& clock_;
    Signal<std::shared_ptr<const History>> history_;
    Signal<std::optional<Board>> preview_{std::nullopt};
    BoardOp previewOp_;
    Computed<Board> displayed_;

    void setHistory(std::shared_ptr<const History> next, const Board& before);
    void repair(const Board& before, const Board& after);
    void clearPreview();
};

}  // namespace corvane::board
