#pragma once
// The autosaver: writes the present board to the board library 300 ms after the last change in the
// editor, one save at a time and in order, and keeps the store's save status.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/board.h"
#include "core/clock.h"
#include "core/signals.h"
#include "board/store.h"

namespace corvane::board {

// Where boards are kept: saves complete later, on the interface thread, never re-entrantly.
class BoardLibrary {
public:
    virtual ~BoardLibrary() = default;
    // preview false: the stored thumbnail is reused. done(true) when stored, done(false, message)
    // when not.
    virtual void save(const Board& board, bool preview, std::function<void(bool ok, const std::string& error)> done) = 0;
};

class Autosaver {
public:
    static constexpr std::int64_t kDelayMs = 300;

    Autosaver(BoardStore& store, BoardLibrary& library, TimerFactory& timers);
    ~Autosaver();
    Autosaver(const Autosaver&) = delete;
    Autosaver& operator=(const Autosaver&) = delete;

    // Saves now if needed; `done` runs when every queued save has completed (at once when none is).
    void flush(std::function<void()> done = {});
    // The board is saved already (it came from the library).
    void mark(const Board& board);
    // Cancels the timer and stops watching the store.
    void stop();
    bool busy() const { return running_ || !queue_.empty(); }
    // The board in the editor when it has not been stored yet (a save may be on its way), for a
    // last write that cannot wait for the event loop.
    std::optional<Board> unsaved() const;

private:
    BoardStore& store_;
    BoardLibrary& library_;
    std::unique_ptr<Timer> timer_;
    std::optional<Board> remembered_;
    std::optional<Board> stored_;  // the last board whose save completed
    std::deque<Board> queue_;
    bool running_ = false;
    bool stopped_ = false;
    std::vector<std::function<void()>> waiting_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    Effect watch_;

    void changed();
    void saveNow();
    void next();
    void finished(const Board& board, bool ok);
    void settleWaiting();
};

}  // namespace corvane::board
