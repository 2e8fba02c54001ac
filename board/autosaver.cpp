/*
 * Follows the store and turns a pause in editing into a library save. A change starts the timer,
 * whose end queues a copy of the present board; next() hands the library one copy at a time, and
 * finished() sets the status and starts the following one. remembered_ is the last board queued or
 * marked and stored_ the last one known to be kept, so the two differ while a save is under way.
 */
#include "board/autosaver.h"

namespace corvane::board {

Autosaver::Autosaver(BoardStore& store, BoardLibrary& library, TimerFactory& timers)
    : store_(store), library_(library), timer_(timers.createTimer()) {
    watch_ = Effect([this] {
        (void)store_.present();
        (void)store_.screen.get();
        untracked([this] { changed(); });
    });
}

Autosaver::~Autosaver() {
    *alive_ = false;
    stop();
}

void Autosaver::changed() {
    if (stopped_ || store_.screen.peek() != Screen::Editor) return;
    const Board& present = store_.peekPresent();
    if (remembered_ && remembered_->sameAs(present)) {
        // Back at the board last saved (an undo to it): nothing to write once its save is done.
        timer_->cancel();
        if (!busy() && store_.saveStatus.peek() == SaveStatus::Saving) store_.saveStatus.set(SaveStatus::Saved);
        return;
    }
    store_.saveStatus.set(SaveStatus::Saving);
    timer_->start(kDelayMs, [this] { saveNow(); });
}

void Autosaver::saveNow() {
    const Board present = store_.peekPresent();
    if (store_.screen.peek() != Screen::Editor) return;
    if (remembered_ && remembered_->sameAs(present)) return;
    // Set before the save completes, so that a flush or timer meanwhile does not queue the same
    // board twice.
    remembered_ = present;
    queue_.push_back(present);
    next();
}

void Autosaver::next() {
    if (running_ || queue_.empty()) {
        if (!running_) settleWaiting();
        return;
    }
    running_ = true;
    const Board board = queue_.front();
    queue_.pop_front();
    std::weak_ptr<bool> alive = alive_;
    library_.save(board, false, [this, alive, board](bool ok, const std::string&) {
        // The weak pointer expires with the autosaver's members, so a late completion does not
        // touch a destroyed object.
        if (alive.expired()) return;
        finished(board, ok);
    });
}

void Autosaver::finished(const Board& board, bool ok) {
    running_ = false;
    // If the board was edited during the save, the status is left alone: the newer board's own
    // save settles it.
    const bool current = store_.peekPresent().sameAs(board);
    if (ok) {
        stored_ = board;
        if (current) store_.saveStatus.set(SaveStatus::Saved);
    } else {
        // Forget it so that the next change or flush tries again.
        if (remembered_ && remembered_->sameAs(board)) remembered_.reset();
        if (current) store_.saveStatus.set(SaveStatus::Failed);
    }
    next();
}

void Autosaver::settleWaiting() {
    // Moved out first, so a callback that calls flush() adds to a fresh list and not to the one
    // being walked.
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& w : waiting) {
        if (w) w();
    }
}

void Autosaver::flush(std::function<void()> done) {
    timer_->cancel();
    if (!stopped_) saveNow();
    if (done) waiting_.push_back(std::move(done));
    if (!busy()) settleWaiting();
}

std::optional<Board> Autosaver::unsaved() const {
    if (stopped_ || store_.screen.peek() != Screen::Editor) return std::nullopt;
    const Board& present = store_.peekPresent();
    if (stored_ && stored_->sameAs(present)) return std::nullopt;
    return present;
}

void Autosaver::mark(const Board& board) {
    remembered_ = board;
    stored_ = board;
    store_.saveStatus.set(SaveStatus::Saved);
}

void Autosaver::stop() {
    stopped_ = true;
    timer_->cancel();
    watch_.dispose();
}

}  // namespace corvane::board
