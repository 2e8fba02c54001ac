#pragma once
// Boards of the library linked to board files on disk: opening a board file imports it and
// remembers the link ("files/{boardId}" in the local board database); Save writes the board back
// to its file after checking that nobody else changed the file; the window title and its edited
// mark follow the link; `settle` decides whether the window may close or the program may quit.
//
// Every operation is asynchronous and reports on the interface thread. Nothing here ever loses a
// board: it stays in the library whatever happens to its file, and a file is overwritten only
// after its change stamp matched or the user said "Replace".

#include <QByteArray>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"
#include "core/signals.h"
#include "desktop/disk_files.h"

namespace corvane::board {
class BoardStorage;
class BoardStore;
class LocalBoardLibrary;
}  // namespace corvane::board

namespace corvane::desktop {

// The link of one board to its file.
struct FileLink {
    std::string path;
    std::string name;
    std::string stamp;     // change stamp of the file when this board last read or wrote it
    std::string modified;  // the board's `modified` at that moment

    json::Value toValue() const;
    static std::optional<FileLink> fromValue(const json::Value& value);
    bool operator==(const FileLink&) const = default;
};

// The database key of a board's link.
std::string linkKey(std::string_view boardId);

enum class OpenDecision { Add, Show, Replace, AddUnlink };
std::string_view decisionWord(OpenDecision decision);

// What to do with a board file being opened, given the link for its path (if any), the file's
// stamp now, and the `modified` of the linked library board (nothing when that board is gone).
OpenDecision decideOpen(const std::optional<FileLink>& link, std::string_view stampNow,
                        const std::optional<std::string>& linkedModified);

// "Corvane" on the home screen; the board title, " — " and the file name when linked; elsewhere
// than macOS a leading "• " when edited and " · Corvane" behind (macOS shows the edited state
// with the window's own mark).
std::string windowTitleFor(const std::optional<std::string>& boardTitle, const std::optional<std::string>& fileName, bool edited,
                           bool macOS);

// Two paths name the same file when equal byte for byte or component by component (repeated
// and trailing separators make no difference).
bool samePath(std::string_view a, std::string_view b);

// The board file type: ".darv" first (the only one a save dialog offers), then ".json".
FileType boardFileTypeOnDisk();

// What `BoardFiles` needs of the board interface around it.
class BoardFilesHost {
public:
    virtual ~BoardFilesHost() = default;
    // Writes what the autosaver holds back and waits until the library has it.
    virtual void flush(std::function<void()> done) = 0;
    // The board through the interface's importers (board files and exchange formats).
    virtual std::optional<board::Board> import(const std::string& name, const QByteArray& bytes, std::string* error) = 0;
    // The importable file types, board files first.
    virtual std::vector<FileType> importTypes() const = 0;
    // Shows a board that is stored in the library in the editor.
    virtual void show(const board::Board& board) = 0;
    virtual void notice(const std::string& text, const std::string& actionLabel = {}, std::function<void()> action = {}) = 0;
    // A progress note for the self-test's trail; nothing outside a self-test.
    virtual void trail(const std::string&) {}
};

struct BoardFilesParts {
    Bridge* bridge = nullptr;
    DiskFiles* files = nullptr;
    board::BoardStorage* storage = nullptr;  // where the links live
    board::LocalBoardLibrary* library = nullptr;
    board::BoardStore* store = nullptr;  // the open board, the screen, the save status
    BoardFilesHost* host = nullptr;
    bool macOS = false;
};

class BoardFiles : public QObject {
    Q_OBJECT
public:
    using Answer = std::function<void(bool)>;

    explicit BoardFiles(BoardFilesParts parts, QObject* parent = nullptr);
    ~BoardFiles() override;

    // Opens the files one after another; a failure of one is told and the next one opens. `done`
    // runs after the last.
    void open(std::vector<DiskFile> files, std::function<void()> done = {});
    // The open dialog with the importable types; opens the chosen file.
    void pick();
    void save(Answer done = {});
    void saveAs(Answer done = {});
    void reveal();
    // An entry of the recent list as it was when a menu was built from it: the file behind the
    // item clicked, even when the list changed since.
    void openRecent(const json::Value& info);
    // The entry at `index` of the current recent list.
    void openRecentAt(std::size_t index);
    void clearRecent();
    void refreshRecent();
    // True when the window may close or the program may quit. Callers arriving while a run is
    // under way get the answer of that run.
    void settle(Answer done);

    // The link of the board shown in the editor.
    const board::Signal<std::optional<FileLink>>& currentLink() const { return currentLink_; }
    // The shell's recent list ({path, name} records).
    const board::Signal<std::vector<json::Value>>& recent() const { return recent_; }
    // The editor shows a linked board whose `modified` differs from its link's.
    bool edited() const;
    // Computes the window title, the edited state and the linked path whenever they change and
    // sends window_set.
    void startWindowTitle();

private:
    struct OpenJob;
    BoardFilesParts p_;
    board::Signal<std::optional<FileLink>> currentLink_{std::nullopt};
    board::Signal<std::vector<json::Value>> recent_{std::vector<json::Value>{}};
    board::Computed<std::string> shownId_;
    board::Effect linkLoader_;
    board::Effect titleEffect_;
    std::uint64_t linkRequest_ = 0;
    std::vector<Answer> settling_;
    int savesInFlight_ = 0;
    std::vector<std::function<void()>> afterSaves_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    void openOne(const DiskFile& file, std::function<void()> next);
    void failOpen(const std::string& name, const std::string& message, const std::function<void()>& next);
    // Stores the link for the board (removing other links to the same path) and makes it the
    // current link when that board is shown.
    void storeLink(const std::string& boardId, const FileLink& link, std::function<void()> done);
    void findLink(const std::string& path, std::function<void(std::optional<std::string> boardId, std::optional<FileLink>)> done);
    void noteRecent(const std::string& path, std::function<void()> then = {});
    void write(const board::Board& board, const FileLink& link, std::optional<std::string> expect, Answer done);
    void runSettle();
    void endSettle(bool answer);
    void whenSavesDone(std::function<void()> then);
    void saveStarted() { ++savesInFlight_; }
    void startSave(Answer done, std::function<void(const Answer& finish)> body);
    void saveEnded();
    std::string shownBoardId() const;
    bool editorShown() const;
};

}  // namespace corvane::desktop
