#pragma once
// The board library over the local board database: the list of board summaries (newest first),
// loading, saving (board, then its summary, in one transaction), adding, removing, duplicating,
// renaming, the first-run sample and the last opened board.
//
// Every operation is asynchronous and answers on the interface thread.

#include <QObject>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "board/board.h"
#include "core/timestamp.h"

namespace corvane::board {

class BoardStorage;

struct BoardSummary {
    std::string id;
    std::string title;
    std::string sub;
    std::string modified;
    int items = 0;
    int phases = 0;
    std::optional<std::string> preview;  // "data:image/jpeg;base64,..."

    json::Value toValue() const;
    static std::optional<BoardSummary> fromValue(const json::Value& v);
    static BoardSummary of(const Board& board, std::optional<std::string> preview);
};

// Makes a board's thumbnail as a JPEG data text; nothing when it cannot.
using ThumbnailMaker = std::function<void(const Board& board, std::function<void(std::optional<std::string>)> done)>;

class LocalBoardLibrary : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(std::string error)>;  // empty error: done
    using BoardDone = std::function<void(std::optional<Board> board, std::string error)>;

    LocalBoardLibrary(BoardStorage& storage, ThumbnailMaker thumbnails = {}, QObject* parent = nullptr);

    // The published list: newest first by `modified` (as text).
    const std::vector<BoardSummary>& list() const { return list_; }
    bool temporary() const;

    void refresh(std::function<void()> done = {});
    // The board through the reader; nothing when absent or invalid.
    void load(const std::string& id, BoardDone done);
    // Unless `preview` is false a new thumbnail is asked for; without one the stored summary's is
    // kept. Writes "boards/" + id and "meta/" + id together.
    void save(const Board& board, bool preview, std::function<void(std::optional<BoardSummary>, std::string error)> done);
    // Writes the board and its summary (keeping the published thumbnail) without waiting for any
    // answer: the last write of a process whose event loop has stopped.
    void storeNow(const Board& board);
    // A board whose id is already stored is added as a copy under a new id.
    void add(const Board& board, BoardDone done);
    // Returns the removed board (for undo).
    void remove(const std::string& id, BoardDone done);
    void duplicate(const std::string& id, BoardDone done);
    // Trimmed; nothing for an empty or unchanged title or a missing board. Answers the saved board.
    void rename(const std::string& id, const std::string& title, BoardDone done);
    // Sets "app/seeded" once; on that first run, with an empty library, saves the sample exercise
    // and answers it. The flag is set only after the sample was stored, so a failed save offers
    // the sample again next time.
    void seedOnFirstRun(BoardDone done);
    // Boards stored without a thumbnail (saved before there were any, or when drawing failed) get
    // one, a board at a time in the background. Only the summary's picture is written: the board
    // and its `modified` stay as they are, and a board saved meanwhile keeps what its save wrote.
    // A board whose thumbnail cannot be drawn is not tried again in this run.
    void drawMissingPreviews();
    void lastOpened(std::function<void(std::optional<std::string>)> done);
    void setLastOpened(const std::optional<std::string>& id, Done done = {});

    // The clock for `created`/`modified` stamps; tests pass a fixed one.
    std::function<Now()> now = [] { return Now{}; };

signals:
    void listChanged();

private:
    BoardStorage& storage_;
    ThumbnailMaker thumbnails_;
    std::vector<BoardSummary> list_;
    void publish(const BoardSummary& summary);
    void unpublish(const std::string& id);
    bool drawingPreviews_ = false;
    std::set<std::string> undrawable_;
    std::map<std::string, int> writes_;  // summary writes and removals issued, per board
    void drawPreviews(std::vector<BoardSummary> pending);
    void write(const Board& board, std::optional<std::string> preview,
               std::function<void(std::optional<BoardSummary>, std::string)> done);
};

}  // namespace corvane::board
