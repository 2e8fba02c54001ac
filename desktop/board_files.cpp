/*
 * Carries a board between disk, the library and the editor through chains of callbacks, with a
 * link record in storage tying a board id to a path. Opening flushes pending edits, reads and
 * imports the bytes, compares them with the stored link, and then shows, replaces or adds a board.
 * Saving flushes first too, writes against the stamp in the link, and stores a new link from the
 * answer. The alive flag, the link request number and the count of running saves guard these
 * chains against late or overlapping answers. Settling waits for that count to reach zero before
 * it asks anything.
 */
#include "desktop/board_files.h"

#include <QtDebug>

#include "board/board_file.h"
#include "board/board_library.h"
#include "board/library_db.h"
#include "board/store.h"

namespace corvane::desktop {

namespace {

constexpr char kLinkPrefix[] = "files/";
constexpr char kPendingSaveFailed[] = "Save or export the open board before switching. Storage may be full.";

// The length test comes first, because the index below subtracts the extension's size from the
// name's and would wrap for a shorter name. ASCII capitals are folded, so "Plan.DARV" passes.
bool endsWithDarv(std::string_view name) {
    constexpr std::string_view ext = ".darv";
    if (name.size() < ext.size()) return false;
    for (std::size_t i = 0; i < ext.size(); ++i) {
        char c = name[name.size() - ext.size() + i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != ext[i]) return false;
    }
    return true;
}

// Empty pieces are dropped, so "/a//b/" gives a and b. The views point into `path`, whose text
// must outlive the result. "." and ".." are ordinary pieces here and are not resolved.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < path.size()) {
        const std::size_t cut = path.find('/', i);
        const std::size_t end = cut == std::string_view::npos ? path.size() : cut;
        if (end > i) out.push_back(path.substr(i, end - i));
        i = end + 1;
    }
    return out;
}

std::string titleOf(const board::Board& b) { return std::string(board::BoardView(b).title()); }
std::string modifiedOf(const board::Board& b) { return std::string(board::BoardView(b).modified()); }
std::string idOf(const board::Board& b) { return std::string(board::BoardView(b).id()); }

QByteArray boardBytes(const board::Board& b) { return QByteArray::fromStdString(board::serialiseBoard(b, 1)); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Rules

json::Value FileLink::toValue() const {
    return json::Value::object({{"path", json::Value(path)},
                                {"name", json::Value(name)},
                                {"stamp", json::Value(stamp)},
                                {"modified", json::Value(modified)}});
}

// A record is taken whole or refused: one field that is not a string gives nothing, and the board
// then counts as unlinked. An empty path is refused too, since there would be no file to write to.
std::optional<FileLink> FileLink::fromValue(const json::Value& v) {
    if (!v.isObject()) return std::nullopt;
    for (const char* key : {"path", "name", "stamp", "modified"})
        if (!v.get(key).isString()) return std::nullopt;
    FileLink link{std::string(v.get("path").asString()), std::string(v.get("name").asString()),
                  std::string(v.get("stamp").asString()), std::string(v.get("modified").asString())};
    if (link.path.empty()) return std::nullopt;
    return link;
}

std::string linkKey(std::string_view boardId) { return kLinkPrefix + std::string(boardId); }

std::string_view decisionWord(OpenDecision d) {
    switch (d) {
        case OpenDecision::Add: return "add";
        case OpenDecision::Show: return "show";
        case OpenDecision::Replace: return "replace";
        case OpenDecision::AddUnlink: return "add-unlink";
    }
    return "add";
}

// Take a link with stamp s1 and modified 10:00. A file still at s1 gives Show, even if the board
// was edited since. A file at s2 gives Replace while the board is still at 10:00, as nothing of
// the user's is lost, and AddUnlink once the board is at 10:30, because both sides changed.
OpenDecision decideOpen(const std::optional<FileLink>& link, std::string_view stampNow,
                        const std::optional<std::string>& linkedModified) {
    if (!link || !linkedModified) return OpenDecision::Add;
    if (link->stamp == stampNow) return OpenDecision::Show;
    if (*linkedModified == link->modified) return OpenDecision::Replace;
    return OpenDecision::AddUnlink;
}

// An edited board "Plan" linked to plan.darv gives "• Plan — plan.darv · Corvane", and on macOS
// "Plan — plan.darv".
std::string windowTitleFor(const std::optional<std::string>& boardTitle, const std::optional<std::string>& fileName, bool edited,
                           bool macOS) {
    if (!boardTitle) return "Corvane";
    std::string base = *boardTitle;
    if (fileName) base += " \u2014 " + *fileName;
    if (macOS) return base;
    return (edited ? "\u2022 " : "") + base + " \u00b7 Corvane";
}

// Compares text alone: nothing is looked up on disk, and letter case counts. "/a//b" equals
// "/a/b", while "a/b" equals neither.
bool samePath(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // An absolute path never equals a relative one, whatever their components.
    if (a.empty() || b.empty() || (a.front() == '/') != (b.front() == '/')) return false;
    return components(a) == components(b);
}

FileType boardFileTypeOnDisk() { return {"Corvane board", "application/json", {".darv", ".json"}}; }

// ---------------------------------------------------------------------------------------------

BoardFiles::BoardFiles(BoardFilesParts parts, QObject* parent)
    : QObject(parent), p_(parts), shownId_([store = parts.store] {
          if (store->screen.get() != board::Screen::Editor) return std::string();
          return std::string(board::BoardView(store->present()).id());
      }) {
    // The current link follows the board in the editor. An answer for a board that is no longer
    // shown is dropped.
    linkLoader_ = board::Effect([this] {
        const std::string id = shownId_.get();
        // Raised before the empty check, so leaving the editor also outdates a read still on its
        // way, whose answer would otherwise bring a link back.
        const std::uint64_t request = ++linkRequest_;
        if (id.empty()) {
            currentLink_.set(std::nullopt);
            return;
        }
        // The storage call takes no context object, so its answer may come after this object is
        // gone. The callback holds its own share of the flag and tests it before touching a
        // member.
        auto alive = alive_;
        p_.storage->get(linkKey(id), [this, alive, request](std::optional<json::Value> value, board::StoreError) {
            if (!*alive || request != linkRequest_) return;
            currentLink_.set(value ? FileLink::fromValue(*value) : std::nullopt);
        });
    });
}

BoardFiles::~BoardFiles() { *alive_ = false; }

std::string BoardFiles::shownBoardId() const { return shownId_.peek(); }

bool BoardFiles::editorShown() const { return p_.store->screen.peek() == board::Screen::Editor; }

// Compares the board with its last exchange with the file, not with the library, so an autosaved
// board can still count as edited. A board without a link does not. The get() calls let the title
// computation follow the screen, the link and the board.
bool BoardFiles::edited() const {
    if (p_.store->screen.get() != board::Screen::Editor) return false;
    const auto& link = currentLink_.get();
    return link && link->modified != board::BoardView(p_.store->present()).modified();
}

void BoardFiles::startWindowTitle() {
    struct Face {
        std::string title;
        bool edited = false;
        std::optional<std::string> path;
        bool operator==(const Face&) const = default;
    };
    auto face = std::make_shared<board::Computed<Face>>([this] {
        Face f;
        const bool editor = p_.store->screen.get() == board::Screen::Editor;
        const auto& link = currentLink_.get();
        f.edited = edited();
        std::optional<std::string> title;
        if (editor) title = titleOf(p_.store->present());
        f.title =
            windowTitleFor(title, editor && link ? std::optional<std::string>(link->name) : std::nullopt, f.edited, p_.macOS);
        if (editor && link) f.path = link->path;
        return f;
    });
    titleEffect_ = board::Effect([this, face] {
        const Face& f = face->get();
        // Failures are ignored: the title is a courtesy, the board is safe either way.
        p_.bridge->invoke("window_set", json::Value::object({{"title", json::Value(f.title)},
                                                             {"edited", json::Value(f.edited)},
                                                             {"path", f.path ? json::Value(*f.path) : json::Value()}}));
    });
}

// ---------------------------------------------------------------------------------------------
// Links in the database

void BoardFiles::findLink(const std::string& path,
                          std::function<void(std::optional<std::string>, std::optional<FileLink>)> done) {
    // Links are keyed by board, so finding a path means going through them until the first match.
    // Cutting the prefix turns "files/b1" into "b1". Records that do not parse are passed over.
    p_.storage->list(kLinkPrefix, [path, done = std::move(done)](std::vector<board::StoreEntry> entries, board::StoreError) {
        for (const auto& e : entries) {
            auto link = FileLink::fromValue(e.value);
            if (link && samePath(link->path, path)) return done(e.key.substr(sizeof(kLinkPrefix) - 1), link);
        }
        done(std::nullopt, std::nullopt);
    });
}

// Other links to the path are removed before the new one is set, because findLink stops at the
// first match and a leftover could lead it to the wrong board. The board's own key is spared, as
// set writes it anew.
void BoardFiles::storeLink(const std::string& boardId, const FileLink& link, std::function<void()> done) {
    auto alive = alive_;
    p_.storage->list(kLinkPrefix, [this, alive, boardId, link, done = std::move(done)](std::vector<board::StoreEntry> entries,
                                                                                       board::StoreError) {
        if (!*alive) return;
        // One link per path: an older board linked to the same file lets go of it.
        for (const auto& e : entries) {
            auto other = FileLink::fromValue(e.value);
            if (other && e.key != linkKey(boardId) && samePath(other->path, link.path)) p_.storage->remove(e.key);
        }
        p_.storage->set(linkKey(boardId), link.toValue(), [this, alive, boardId, link, done](board::StoreError error) {
            if (!*alive) return;
            // A failed write is only logged. The link still applies to the board on screen, and
            // `done` still runs, so the open or save waiting on it can finish.
            if (!error.empty()) qWarning().noquote() << "Could not keep the file link:" << QString::fromStdString(error);
            if (shownBoardId() == boardId) {
                ++linkRequest_;  // an older read of the link must not undo this one
                currentLink_.set(link);
            }
            if (done) done();
        });
    });
}

// The reply is ignored, so `then` runs even when the path could not be noted and an open does not
// stall over the recent list.
void BoardFiles::noteRecent(const std::string& path, std::function<void()> then) {
    whenReady(p_.bridge->invoke("files_note_recent", json::Value::object({{"path", json::Value(path)}})), this,
              [this, then](const HostReply&) {
                  refreshRecent();
                  if (then) then();
              });
}

void BoardFiles::refreshRecent() {
    whenReady(p_.files->recent(), this, [this](const HostReply& reply) {
        // A failed or malformed reply keeps the previous list.
        if (!reply.ok() || !reply.value.isArray()) return;
        std::vector<json::Value> list;
        for (const json::Value& info : reply.value.asArray())
            if (info.isObject() && info.get("path").isString()) list.push_back(info);
        recent_.set(std::move(list));
    });
}

// ---------------------------------------------------------------------------------------------
// Opening

void BoardFiles::open(std::vector<DiskFile> files, std::function<void()> done) {
    if (files.empty()) {
        if (done) done();
        return;
    }
    DiskFile first = files.front();
    files.erase(files.begin());
    auto alive = alive_;
    // The remaining files move into the continuation and start once this one has been shown or
    // refused. They must not overlap, because each open flushes the editor and may replace the
    // board in it. The empty list at the end runs `done`.
    openOne(first, [this, alive, files = std::move(files), done = std::move(done)]() mutable {
        if (*alive) open(std::move(files), std::move(done));
    });
}

// The failed steps of openOne end here, and `next` keeps one bad file from holding up those behind
// it. Callers return at once, since a second `next` would open the following files twice.
void BoardFiles::failOpen(const std::string& name, const std::string& message, const std::function<void()>& next) {
    p_.host->notice("Couldn\u2019t open " + name + ": " + message);
    next();
}

void BoardFiles::openOne(const DiskFile& file, std::function<void()> next) {
    const std::string name = file.name();
    auto note = [this, name](const std::string& step) { p_.host->trail("open " + name + ": " + step); };
    auto alive = alive_;
    note("saving what is pending");
    p_.host->flush([this, alive, file, name, note, next] {
        if (!*alive) return;
        // Showing another board would push out one whose changes could not be stored, so this file
        // is given up before it is read.
        if (editorShown() && p_.store->saveStatus.peek() == board::SaveStatus::Failed)
            return failOpen(name, kPendingSaveFailed, next);
        note("reading");
        whenReady(file.bytes(), this, [this, file, name, note, next](const HostReply& bytes) {
            if (!bytes.ok()) return failOpen(name, bytes.error, next);
            note(std::to_string(bytes.bytes.size()) + " bytes, importing");
            std::string error;
            std::optional<board::Board> imported;
            // An importer can fail through `error` or by throwing, and both end in the same
            // notice. An exception that escaped would skip `next` and stop the queue.
            try {
                imported = p_.host->import(name, bytes.bytes, &error);
            } catch (const std::exception& e) {
                error = e.what();
            }
            if (!imported) return failOpen(name, error.empty() ? "No importer can read that file." : error, next);

            // Content without a path cannot be written back, and saving to a file of another
            // format would overwrite it with board data, so neither gets a link.
            if (file.path().empty() || !endsWithDarv(name)) {
                // Not a board file of ours (a ".json" copy, an exchange format): a new board,
                // linked to nothing and not remembered as recent.
                p_.library->add(*imported, [this, name, note, next](std::optional<board::Board> stored, std::string e) {
                    if (!stored) return failOpen(name, e, next);
                    p_.host->show(*stored);
                    p_.host->notice("Opened " + titleOf(*stored));
                    note("shown");
                    note("done");
                    next();
                });
                return;
            }

            const std::string path = file.path();
            // Taken from the bytes just imported, not from a second read, so stamp and content
            // agree even if the file changes meanwhile.
            const std::string stamp = fileStamp(bytes.bytes);
            const board::Board board = *imported;
            findLink(path, [this, path, name, stamp, board, note, next](std::optional<std::string> linkedId,
                                                                        std::optional<FileLink> link) {
                // Gets the linked library board, or nothing when there is no link or the board did
                // not load; decideOpen answers nothing with Add. It may run after this callback
                // has returned, so it captures by value.
                auto decide = [this, path, name, stamp, board, note, next, linkedId, link](std::optional<board::Board> linked) {
                    const OpenDecision decision =
                        decideOpen(link, stamp, linked ? std::optional<std::string>(modifiedOf(*linked)) : std::nullopt);
                    note(std::string(decisionWord(decision)));
                    auto shown = [this, path, note, next] {
                        note("shown");
                        noteRecent(path, [note, next] {
                            note("done");
                            next();
                        });
                    };
                    switch (decision) {
                        // Show is decided only with a link and a loaded board, so both
                        // dereferences hold. The library's board is shown, not the file's content,
                        // which keeps edits not yet saved to the file.
                        case OpenDecision::Show: {
                            if (shownBoardId() != *linkedId) p_.host->show(*linked);
                            p_.host->notice("Opened " + titleOf(*linked));
                            return shown();
                        }
                        case OpenDecision::Replace: {
                            // The file's content under the linked board's id; the link takes the
                            // board as stored, so it does not open as edited.
                            board::Board replaced(board.value().with("id", json::Value(*linkedId)));
                            // The board is stored before its link. If this fails, the old link
                            // still stands and nothing new is shown.
                            p_.library->save(replaced, true,
                                             [this, path, name, stamp, replaced, linkedId, shown, next](
                                                 std::optional<board::BoardSummary> s, std::string e) {
                                                 if (!s) return failOpen(name, e, next);
                                                 // The link goes in before show(), because a change
                                                 // of the shown id makes linkLoader_ read it from
                                                 // storage, where it must find the new one.
                                                 storeLink(*linkedId, FileLink{path, name, stamp, modifiedOf(replaced)},
                                                           [this, replaced, shown] {
                                                               p_.host->show(replaced);
                                                               p_.host->notice("Opened " + titleOf(replaced));
                                                               shown();
                                                           });
                                             });
                            return;
                        }
                        case OpenDecision::Add:
                        case OpenDecision::AddUnlink: {
                            // This covers a link whose board is gone as well as a board that
                            // diverged from the file. The link alone is removed; the library board
                            // is not touched.
                            if (linkedId) p_.storage->remove(linkKey(*linkedId));
                            p_.library->add(board, [this, path, name, stamp, decision, shown, next](
                                                       std::optional<board::Board> stored, std::string e) {
                                if (!stored) return failOpen(name, e, next);
                                const board::Board b = *stored;
                                // `modified` comes from the board add() returned, not the imported
                                // one, so a value changed while storing does not make the new
                                // board look edited.
                                storeLink(idOf(b), FileLink{path, name, stamp, modifiedOf(b)}, [this, b, name, decision, shown] {
                                    p_.host->show(b);
                                    p_.host->notice(
                                        decision == OpenDecision::AddUnlink
                                            ? name + " had changed, so it opened as a new board. Yours is still in All boards."
                                            : "Opened " + titleOf(b));
                                    shown();
                                });
                            });
                            return;
                        }
                    }
                };
                if (!linkedId) return decide(std::nullopt);
                p_.library->load(*linkedId, [decide](std::optional<board::Board> linked, std::string) { decide(linked); });
            });
        });
    });
}

void BoardFiles::pick() {
    json::Array filters;
    for (const FileType& t : p_.host->importTypes()) filters.push_back(filterFor(t));
    whenReady(p_.bridge->invoke("files_pick_open", json::Value::object({{"filters", json::Value(std::move(filters))}})), this,
              [this](const HostReply& reply) {
                  if (!reply.ok()) return p_.host->notice("Couldn\u2019t open that file: " + reply.error);
                  if (!reply.value.isObject()) return;  // cancelled
                  open({DiskFile(*p_.bridge, std::string(reply.value.get("path").stringOr("")),
                                 std::string(reply.value.get("name").stringOr("")))});
              });
}

void BoardFiles::openRecent(const json::Value& info) {
    const std::string path(info.get("path").stringOr(""));
    const std::string name(info.get("name").stringOr(baseName(path)));
    if (path.empty()) return;
    whenReady(p_.files->read(path), this, [this, name](const DiskFiles::Read& read) {
        if (!read.file) {
            p_.host->notice("Couldn\u2019t open " + name + ": " + read.error);
            refreshRecent();
            return;
        }
        open({*read.file});
    });
}

void BoardFiles::openRecentAt(std::size_t index) {
    const auto& list = recent_.peek();
    // An index past the end does nothing, which covers a list that shrank since the caller looked.
    if (index < list.size()) openRecent(list[index]);
}

void BoardFiles::clearRecent() {
    whenReady(p_.files->clearRecent(), this, [this](const HostReply&) { refreshRecent(); });
}

void BoardFiles::reveal() {
    const auto& link = currentLink_.peek();
    if (!link) return;
    whenReady(p_.files->reveal(link->path), this, [this](const HostReply& reply) {
        if (!reply.ok()) p_.host->notice("Couldn\u2019t show the file: " + reply.error);
    });
}

// ---------------------------------------------------------------------------------------------
// Saving

void BoardFiles::saveEnded() {
    // Waiters run when the last save has ended. The list is moved out first, because a waiter may
    // register another one during the loop.
    if (--savesInFlight_ > 0) return;
    auto waiting = std::move(afterSaves_);
    afterSaves_.clear();
    for (auto& then : waiting) then();
}

void BoardFiles::whenSavesDone(std::function<void()> then) {
    if (savesInFlight_ == 0) return then();
    afterSaves_.push_back(std::move(then));
}

// `expect` is the stamp the file must still have; without one the write is not tied to an earlier
// state. Each route ends in one call of `done`, on which the count of running saves depends.
void BoardFiles::write(const board::Board& board, const FileLink& link, std::optional<std::string> expect, Answer done) {
    const std::string boardId = idOf(board);
    auto alive = alive_;
    whenReady(
        p_.files->write(link.path, boardBytes(board), expect), this,
        [this, alive, board, boardId, link, expect, done](const DiskFiles::Written& written) {
            if (written.ok) {
                // `modified` is that of the board written, not of the one now in the editor, so
                // edits made during the write still count as edited.
                FileLink fresh{link.path, link.name, written.stamp, modifiedOf(board)};
                storeLink(boardId, fresh, [this, fresh, done] {
                    noteRecent(fresh.path);
                    p_.host->notice("Saved " + fresh.name);
                    done(true);
                });
                return;
            }
            // Asked only after a stamp was given. The retry passes none, so it cannot come back to
            // this question. A refusal or a failed dialog ends the save with false.
            if (written.reason == "changed" && expect) {
                const json::Value question = json::Value::object(
                    {{"title", json::Value("\u201c" + link.name + "\u201d has changed on disk")},
                     {"message", json::Value("It was changed outside Corvane since you opened it. Replace it with this board?")},
                     {"ok", json::Value("Replace")}});
                whenReady(p_.bridge->invoke("dialog_confirm", question), this,
                          [this, board, link, done](const HostReply& answer) {
                              if (!answer.ok() || !answer.value.isBool() || !answer.value.asBool()) return done(false);
                              write(board, link, std::nullopt, done);
                          });
                return;
            }
            p_.host->notice("Couldn\u2019t save " + link.name + ": " + written.message, "Save as\u2026", [this] { saveAs(); });
            done(false);
        });
}

// A save in flight from here to its answer (settle and quit wait for it), run once the autosaver
// has stored the board, and only while a board is open in the editor.
void BoardFiles::startSave(Answer done, std::function<void(const Answer& finish)> body) {
    if (!done) done = [](bool) {};
    saveStarted();
    // `done` runs before the count drops. When save() hands over to saveAs(), the count is 2; the
    // inner answer calls the outer finish, which takes it to 1, and only then does the inner one
    // reach 0 and release the waiters.
    Answer finish = [this, done](bool ok) {
        done(ok);
        saveEnded();
    };
    p_.host->flush([this, finish, body = std::move(body)] {
        // The screen may have changed during the flush. Without finish(false) the count would stay
        // up and settle would keep waiting.
        if (!editorShown()) return finish(false);
        body(finish);
    });
}

void BoardFiles::save(Answer done) {
    startSave(std::move(done), [this](const Answer& finish) {
        // The link is copied before the write can change it. Its stamp goes along as `expect`, so
        // a file changed since the last exchange brings up the question in write().
        const auto link = currentLink_.peek();
        if (!link) return saveAs(finish);
        write(p_.store->peekPresent(), *link, link->stamp, finish);
    });
}

void BoardFiles::saveAs(Answer done) {
    startSave(std::move(done), [this](const Answer& finish) {
        // One snapshot supplies the bytes, the id and `modified`, so edits made while the dialog
        // is open are not recorded as saved.
        const board::Board board = p_.store->peekPresent();
        const auto link = currentLink_.peek();
        const std::string suggested = link ? link->name : board::boardFileName(board::BoardView(board).title());
        whenReady(p_.files->saveAs(suggested, boardFileTypeOnDisk(), boardBytes(board)), this,
                  [this, board, finish](const DiskFiles::SaveAs& result) {
                      if (!result.error.empty()) {
                          p_.host->notice("Couldn\u2019t save the file: " + result.error);
                          return finish(false);
                      }
                      if (!result.saved) return finish(false);  // cancelled
                      const DiskFiles::SavedFile saved = *result.saved;
                      const std::string name = saved.name.empty() ? baseName(saved.path) : saved.name;
                      // Written under the board's own key, this takes the place of its earlier
                      // link, and later saves go to the new file.
                      storeLink(idOf(board), FileLink{saved.path, name, saved.stamp, modifiedOf(board)},
                                [this, saved, name, finish] {
                                    noteRecent(saved.path);
                                    p_.host->notice("Saved " + name);
                                    finish(true);
                                });
                  });
    });
}

// ---------------------------------------------------------------------------------------------
// Settling before the window closes or the program quits

void BoardFiles::settle(Answer done) {
    settling_.push_back(std::move(done));
    // The caller was queued first, so a size of 1 means that it has to start the run.
    if (settling_.size() > 1) return;  // a run is under way; its answer is everybody's
    runSettle();
}

// The list is emptied before the answers go out, so a callback that calls settle() again starts a
// new run.
void BoardFiles::endSettle(bool answer) {
    auto waiting = std::move(settling_);
    settling_.clear();
    for (auto& done : waiting)
        if (done) done(answer);
}

void BoardFiles::runSettle() {
    auto alive = alive_;
    // A save under way finishes first: its outcome decides whether anything is still unsaved, and
    // quitting in the middle of it would leave its temporary file behind.
    whenSavesDone([this, alive] {
        if (!*alive) return;
        p_.host->flush([this, alive] {
            if (!*alive) return;
            // Temporary storage raises the question even on the home screen, while a failed save
            // counts only with the editor shown.
            const bool libraryAtRisk =
                p_.storage->temporary() || (editorShown() && p_.store->saveStatus.peek() == board::SaveStatus::Failed);
            if (libraryAtRisk) {
                const json::Value question = json::Value::object(
                    {{"title", json::Value("Close without saving to the library?")},
                     {"message", json::Value("You may lose changes. Cancel and export a board file to keep a copy.")},
                     {"ok", json::Value("Close anyway")}});
                // This answer is final, and the question about the file is not asked after it.
                // Anything but a clear yes gives false.
                whenReady(p_.bridge->invoke("dialog_confirm", question), this, [this](const HostReply& answer) {
                    endSettle(answer.ok() && answer.value.isBool() && answer.value.asBool());
                });
                return;
            }
            const auto link = currentLink_.peek();
            // Without a link, or with `modified` equal to the link's, there is nothing to write to
            // a file, and the test above found no trouble with the library.
            if (!link || !edited()) return endSettle(true);
            whenReady(p_.bridge->invoke("dialog_ask_save", json::Value::object({{"name", json::Value(link->name)}})), this,
                      [this](const HostReply& answer) {
                          // A failed dialog or an unexpected word counts as cancel, so an error
                          // does not discard changes.
                          const std::string choice(answer.ok() ? answer.value.stringOr("cancel") : "cancel");
                          if (choice == "discard") return endSettle(true);
                          if (choice != "save") return endSettle(false);
                          // The outcome of the save is the answer, so a failed write or a refused
                          // Replace gives false. It starts after whenSavesDone has let this run
                          // through, so the run does not wait for its own save.
                          save([this](bool saved) { endSettle(saved); });
                      });
        });
    });
}

}  // namespace corvane::desktop
