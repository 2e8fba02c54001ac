/*
 * Keeps a key-value store of boards and an in-memory list of their summaries, newest first, in
 * step. A board takes two records, its full value and a small summary, and the list is built from
 * the summaries alone, so filling it parses no board. Adding, duplicating and renaming all end in
 * save, which settles the preview picture and passes on to write; write stores both records
 * together and updates the list once that has succeeded. Results arrive through callbacks. A count
 * of writes per board id lets the preview drawing, which runs through several asynchronous steps,
 * notice that a board changed meanwhile.
 */
#include "board/board_library.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <QtDebug>

#include <algorithm>
#include <memory>

#include "board/board_file.h"
#include "board/example_boards.h"
#include "board/library_db.h"

namespace corvane::board {

namespace {

// The prefixes keep the record kinds apart: refresh and seedOnFirstRun list everything under
// "meta/", so no other kind of record may use that prefix.
std::string boardKey(const std::string& id) { return "boards/" + id; }
std::string metaKey(const std::string& id) { return "meta/" + id; }
const char* const kLastBoard = "app/last-board";
const char* const kSeeded = "app/seeded";

// Works on UTF-8 bytes. The bytes C2 A0 20 "Plan" 20 C2 A0 are ten long: the start moves to 2 and
// then 3, the end to 8 and then 7, which leaves the four bytes of "Plan".
std::string trim(const std::string& s) {
    // The white space of JavaScript's trim that matters in a title: ASCII space and controls,
    // no-break space (U+00A0) and the ideographic space (U+3000).
    std::size_t b = 0, e = s.size();
    // Gives the byte length of the white space that starts at i, or with back set, that ends just
    // before i; 0 means there is none. A multi-byte space is matched whole, so a character is
    // never cut in half.
    auto spaceAt = [&](std::size_t i, bool back) -> std::size_t {
        // Where char is signed, a byte such as 0xC2 reads as negative and would never equal the
        // constants below; hence the cast.
        auto u = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
        if (!back) {
            if (i < e && (u(i) == ' ' || (u(i) >= 9 && u(i) <= 13))) return 1;
            if (i + 1 < e && u(i) == 0xC2 && u(i + 1) == 0xA0) return 2;
            if (i + 2 < e && u(i) == 0xE3 && u(i + 1) == 0x80 && u(i + 2) == 0x80) return 3;
        } else {
            if (i >= 1 && (u(i - 1) == ' ' || (u(i - 1) >= 9 && u(i - 1) <= 13))) return 1;
            if (i >= 2 && u(i - 2) == 0xC2 && u(i - 1) == 0xA0) return 2;
            if (i >= 3 && u(i - 3) == 0xE3 && u(i - 2) == 0x80 && u(i - 1) == 0x80) return 3;
        }
        return 0;
    };
    while (std::size_t n = spaceAt(b, false)) b += n;
    // For a text of nothing but white space the first loop has already brought b up to e. This
    // condition then stops at once, so e - b is 0 and cannot wrap round.
    while (e > b) {
        std::size_t n = spaceAt(e, true);
        if (!n) break;
        e -= n;
    }
    return s.substr(b, e - b);
}

}  // namespace

json::Value BoardSummary::toValue() const {
    json::Object o = {{"id", json::Value(id)},   {"title", json::Value(title)},
                      {"sub", json::Value(sub)}, {"modified", json::Value(modified)},
                      {"items", items},          {"phases", phases}};
    // The member is left out when there is no preview, and fromValue reads its absence back as
    // none.
    if (preview) o.push_back({"preview", json::Value(*preview)});
    return json::Value(std::move(o));
}

// Only a non-empty text id is required, since the other record's key is built from it. Missing
// texts become empty, and refresh drops a record that gives nothing here.
std::optional<BoardSummary> BoardSummary::fromValue(const json::Value& v) {
    if (!v.isObject() || !v.get("id").isString() || v.get("id").asString().empty()) return std::nullopt;
    BoardSummary s;
    s.id = v.get("id").asString();
    s.title = std::string(v.get("title").stringOr(""));
    s.sub = std::string(v.get("sub").stringOr(""));
    s.modified = std::string(v.get("modified").stringOr(""));
    s.items = static_cast<int>(v.get("items").asNumber());
    s.phases = static_cast<int>(v.get("phases").asNumber());
    if (v.get("preview").isString()) s.preview = v.get("preview").asString();
    return s;
}

// The preview comes from the caller because it is kept in the summary record, not taken from the
// board. Whoever rewrites a summary must therefore bring the old picture along or lose it.
BoardSummary BoardSummary::of(const Board& board, std::optional<std::string> preview) {
    BoardView view(board);
    BoardSummary s;
    s.id = std::string(view.id());
    s.title = std::string(view.title());
    s.sub = std::string(view.sub());
    s.modified = std::string(view.modified());
    s.items = static_cast<int>(view.items().size());
    s.phases = static_cast<int>(view.phases().size());
    s.preview = std::move(preview);
    return s;
}

// The thumbnail maker may be empty: save then keeps the stored picture and drawMissingPreviews
// does nothing.
LocalBoardLibrary::LocalBoardLibrary(BoardStorage& storage, ThumbnailMaker thumbnails, QObject* parent)
    : QObject(parent), storage_(storage), thumbnails_(std::move(thumbnails)) {}

bool LocalBoardLibrary::temporary() const { return storage_.temporary(); }

// Replaces the whole list with what the store returned. A read error is only logged, and done is
// still called, without being told of it.
void LocalBoardLibrary::refresh(std::function<void()> done) {
    storage_.list("meta/", [this, done = std::move(done)](std::vector<StoreEntry> entries, StoreError error) {
        if (!error.empty()) qWarning().noquote() << "Could not read the board list:" << QString::fromStdString(error);
        std::vector<BoardSummary> out;
        for (auto& e : entries)
            if (auto s = BoardSummary::fromValue(e.value)) out.push_back(std::move(*s));
        // Times are compared as text, which gives time order only while all of them are written in
        // one format. Equal times keep the order the store returned.
        std::stable_sort(out.begin(), out.end(),
                         [](const BoardSummary& a, const BoardSummary& b) { return a.modified > b.modified; });
        list_ = std::move(out);
        emit listChanged();
        if (done) done();
    });
}

// Relies on the list being newest first. The old entry goes out first, so an id appears once; the
// new one goes before the first entry that is not newer, so with times 12, 10 and 08 a summary of
// 10 lands second.
void LocalBoardLibrary::publish(const BoardSummary& summary) {
    unpublish(summary.id);
    auto at = std::find_if(list_.begin(), list_.end(), [&](const BoardSummary& s) { return s.modified <= summary.modified; });
    list_.insert(at, summary);
    emit listChanged();
}

// Does not signal the change; the caller does, so that publish emits once and not twice.
void LocalBoardLibrary::unpublish(const std::string& id) {
    list_.erase(std::remove_if(list_.begin(), list_.end(), [&](const BoardSummary& s) { return s.id == id; }), list_.end());
}

// Gives done either a valid board with an empty error, or no board with whatever error the store
// or the parser reported.
void LocalBoardLibrary::load(const std::string& id, BoardDone done) {
    storage_.get(boardKey(id), [this, done = std::move(done)](std::optional<json::Value> value, StoreError error) mutable {
        if (!value) {
            done(std::nullopt, error);
            return;
        }
        // Checking a large board takes long enough to stall the interface: it runs on a worker
        // (the value is immutable) and the answer comes back on the interface thread, to a
        // library that still exists.
        auto answer = [self = QPointer<LocalBoardLibrary>(this), done = std::move(done)](ParseBoardResult parsed) {
            // Once the library is gone the answer is dropped and done is never called, so
            // callbacks that capture the library are not run after its end.
            if (!self) return;
            if (!parsed.ok()) {
                qWarning().noquote() << "A stored board is not valid:" << QString::fromStdString(parsed.error->message());
                done(std::nullopt, parsed.error->message());
                return;
            }
            done(std::move(parsed.board), {});
        };
        QObject* home = QCoreApplication::instance();
        // Without an application object there is nothing to post the answer back to, so the board
        // is checked right here on the calling thread.
        if (home == nullptr) return answer(tryParseBoard(*value));
        QThreadPool::globalInstance()->start([home, value = std::move(*value), answer = std::move(answer)]() mutable {
            auto parsed = std::make_shared<ParseBoardResult>(tryParseBoard(value));
            // The worker lets go of its value before the answer is posted, so it no longer holds
            // it while the interface thread goes on.
            value = json::Value();
            // Posted to the application object and not to the library, which may be destroyed
            // while the worker runs. The QPointer inside answer is then tested on the interface
            // thread.
            QMetaObject::invokeMethod(
                home, [parsed, answer = std::move(answer)]() mutable { answer(std::move(*parsed)); }, Qt::QueuedConnection);
        });
    });
}

void LocalBoardLibrary::write(const Board& board, std::optional<std::string> preview,
                              std::function<void(std::optional<BoardSummary>, std::string)> done) {
    BoardSummary summary = BoardSummary::of(board, std::move(preview));
    // Counted when the write is issued, not when it completes, so a preview drawing under way sees
    // it even while the store is still busy.
    ++writes_[summary.id];
    // Board first, then its summary: a summary never names a board that is not stored.
    storage_.setMany({{boardKey(summary.id), board.value()}, {metaKey(summary.id), summary.toValue()}},
                     [this, summary, done = std::move(done)](StoreError error) {
                         // On failure the list stays as it was; done is optional here.
                         if (!error.empty()) {
                             if (done) done(std::nullopt, error);
                             return;
                         }
                         publish(summary);
                         if (done) done(summary, {});
                     });
}

// Issues the write without waiting for an answer. The picture is therefore taken from the list and
// not read from the store, and the list itself keeps its old entry until a later refresh or
// publish.
void LocalBoardLibrary::storeNow(const Board& board) {
    const std::string id(BoardView(board).id());
    std::optional<std::string> preview;
    for (const BoardSummary& s : list_)
        if (s.id == id) preview = s.preview;
    BoardSummary summary = BoardSummary::of(board, std::move(preview));
    ++writes_[summary.id];
    storage_.setMany({{boardKey(summary.id), board.value()}, {metaKey(summary.id), summary.toValue()}});
}

// With preview set, a new picture is asked for first. If none is wanted, or the maker returns
// none, the stored one is read and written again, because write replaces the whole summary record.
void LocalBoardLibrary::save(const Board& board, bool preview,
                             std::function<void(std::optional<BoardSummary>, std::string)> done) {
    const std::string id(BoardView(board).id());
    auto withStoredPreview = [this, board, id, done](std::optional<std::string> fresh) mutable {
        if (fresh) {
            write(board, std::move(fresh), std::move(done));
            return;
        }
        // A failed read counts as no stored picture; it does not stop the board from being saved.
        storage_.get(metaKey(id), [this, board, done = std::move(done)](std::optional<json::Value> meta, StoreError) mutable {
            std::optional<std::string> kept;
            if (meta)
                if (auto s = BoardSummary::fromValue(*meta)) kept = s->preview;
            write(board, std::move(kept), std::move(done));
        });
    };
    if (preview && thumbnails_) {
        thumbnails_(board, std::move(withStoredPreview));
    } else {
        withStoredPreview(std::nullopt);
    }
}

void LocalBoardLibrary::drawMissingPreviews() {
    // One run at a time: the flag stays set until drawPreviews has used up its list. Boards that
    // enter the list during a run wait for a later call.
    if (!thumbnails_ || drawingPreviews_) return;
    std::vector<BoardSummary> pending;
    for (const BoardSummary& s : list_)
        if (!s.preview && !undrawable_.count(s.id)) pending.push_back(s);
    if (pending.empty()) return;
    drawingPreviews_ = true;
    std::reverse(pending.begin(), pending.end());  // taken from the back: newest first
    drawPreviews(std::move(pending));
}

// Handles one board and then calls itself through next with the rest, so boards are loaded and
// drawn one after another. While the library exists, every path must reach next, or the flag stays
// set and no later run can start.
void LocalBoardLibrary::drawPreviews(std::vector<BoardSummary> pending) {
    if (pending.empty()) {
        drawingPreviews_ = false;
        return;
    }
    const BoardSummary wanted = pending.back();
    pending.pop_back();
    // Requests answer in order, so a save or removal issued before the summary is read again has
    // counted here by then; one issued later comes after this write and wins anyway.
    const int writes = writes_[wanted.id];
    QPointer<LocalBoardLibrary> self(this);
    auto next = [self, pending](bool drawn, const std::string& id) mutable {
        if (!self) return;
        // Remembered so that a board that failed is not tried again on every call.
        if (!drawn) self->undrawable_.insert(id);
        self->drawPreviews(std::move(pending));
    };
    load(wanted.id, [self, wanted, writes, next](std::optional<Board> board, std::string) mutable {
        if (!self) return;
        if (!board) return next(false, wanted.id);
        self->thumbnails_(*board, [self, wanted, writes, next](std::optional<std::string> picture) mutable {
            if (!self) return;
            if (!picture) return next(false, wanted.id);
            // The summary as it is stored now: a save since the list was read wins.
            self->storage_.get(metaKey(wanted.id), [self, wanted, writes, next, picture = std::move(*picture)](
                                                       std::optional<json::Value> meta, StoreError) mutable {
                if (!self) return;
                std::optional<BoardSummary> stored = meta ? BoardSummary::fromValue(*meta) : std::nullopt;
                // The picture is dropped if the summary is gone, already has one, carries another
                // time, or a write was issued since. With a count of 2 at the start, a save during
                // drawing makes it 3 and the old picture loses. The time check also catches a
                // storeNow made before the count was taken, which leaves an older time in the
                // list. None of this marks the board as undrawable.
                if (!stored || stored->preview || stored->modified != wanted.modified || self->writes_[wanted.id] != writes)
                    return next(true, wanted.id);
                stored->preview = std::move(picture);
                // Only the summary is written, built from the record just read, so the board
                // itself is not touched.
                self->storage_.set(metaKey(wanted.id), stored->toValue(),
                                   [self, summary = *stored, next](StoreError error) mutable {
                                       if (!self) return;
                                       // The list entry must match in time as well as id, so one
                                       // published by a newer save keeps its own picture.
                                       if (error.empty())
                                           for (BoardSummary& s : self->list_)
                                               if (s.id == summary.id && s.modified == summary.modified) {
                                                   s.preview = summary.preview;
                                                   emit self->listChanged();
                                               }
                                       next(error.empty(), summary.id);
                                   });
            });
        });
    });
}

// Never overwrites: if the id is taken, the board is stored under a new one. The caller must go on
// with the board passed to done, whose id may differ from the one handed in.
void LocalBoardLibrary::add(const Board& board, BoardDone done) {
    const std::string id(BoardView(board).id());
    storage_.get(boardKey(id), [this, board, done = std::move(done)](std::optional<json::Value> existing, StoreError error) {
        if (!error.empty()) {
            done(std::nullopt, error);
            return;
        }
        // Any record under the key counts as taken, even one that would not pass reading, since it
        // is fetched without being parsed.
        Board stored = existing ? Board(board.value().with("id", newId("b"))) : board;
        save(stored, true, [stored, done](std::optional<BoardSummary> s, std::string e) {
            done(s ? std::optional<Board>(stored) : std::nullopt, e);
        });
    });
}

// The board is loaded first so that done can hand it back after the removal. One that cannot be
// read is removed all the same; done then gets no board and an empty error, so a missing board
// alone does not mean failure.
void LocalBoardLibrary::remove(const std::string& id, BoardDone done) {
    load(id, [this, id, done = std::move(done)](std::optional<Board> board, std::string) {
        // Summary first: a list never shows a board that is already gone.
        ++writes_[id];
        storage_.remove(metaKey(id));
        storage_.remove(boardKey(id), [this, id, board, done](StoreError error) {
            unpublish(id);
            emit listChanged();
            auto finish = [board, done, error] { done(error.empty() ? board : std::nullopt, error); };
            // Clears the last-opened entry if it names this board, as lastOpened would otherwise
            // return an id with nothing behind it. done waits for this step.
            storage_.get(kLastBoard, [this, id, finish](std::optional<json::Value> last, StoreError) {
                if (last && last->isString() && last->asString() == id)
                    storage_.remove(kLastBoard, [finish](StoreError) { finish(); });
                else finish();
            });
        });
    });
}

void LocalBoardLibrary::duplicate(const std::string& id, BoardDone done) {
    load(id, [this, done = std::move(done)](std::optional<Board> board, std::string error) {
        if (!board) {
            done(std::nullopt, error);
            return;
        }
        // Read once, so that created and modified are exactly equal in the copy.
        const std::string stamp = timestampOf(now());
        const std::string title = std::string(BoardView(*board).title()) + " copy";
        // Everything not replaced here carries over from the original. The title simply grows:
        // "Alpha" gives "Alpha copy", and copying that gives "Alpha copy copy".
        Board copy(board->value().with("id", newId("b")).with("title", title).with("created", stamp).with("modified", stamp));
        save(copy, true, [copy, done](std::optional<BoardSummary> s, std::string e) {
            done(s ? std::optional<Board>(copy) : std::nullopt, e);
        });
    });
}

// A title that is blank after trimming, or the same as before, changes nothing and gives done no
// board and an empty error. Callers should read that as nothing to do, not as a failure.
void LocalBoardLibrary::rename(const std::string& id, const std::string& title, BoardDone done) {
    const std::string trimmed = trim(title);
    if (trimmed.empty()) {
        done(std::nullopt, {});
        return;
    }
    load(id, [this, trimmed, done = std::move(done)](std::optional<Board> board, std::string error) {
        if (!board || BoardView(*board).title() == trimmed) {
            done(std::nullopt, error);
            return;
        }
        // The new time also moves the board up the list when write publishes it.
        Board renamed(board->value().with("title", trimmed).with("modified", timestampOf(now())));
        save(renamed, false, [renamed, done](std::optional<BoardSummary> s, std::string e) {
            done(s ? std::optional<Board>(renamed) : std::nullopt, e);
        });
    });
}

// Offers the sample board once. done receives it only if this call stored it; an empty result with
// an empty error means it was not due.
void LocalBoardLibrary::seedOnFirstRun(BoardDone done) {
    storage_.get(kSeeded, [this, done = std::move(done)](std::optional<json::Value> seeded, StoreError error) {
        if (!error.empty() || (seeded && !seeded->isNull())) {
            done(std::nullopt, error);
            return;
        }
        storage_.list("meta/", [this, done](std::vector<StoreEntry> entries, StoreError listError) {
            if (!listError.empty()) {
                done(std::nullopt, listError);
                return;
            }
            if (!entries.empty()) {
                // Boards without the marker mean the library is already in use. Marking it now
                // keeps the sample from turning up later, when the user has removed them all.
                storage_.set(kSeeded, true);
                done(std::nullopt, {});
                return;
            }
            Board sample = sampleExercise(now());
            save(sample, true, [this, sample, done](std::optional<BoardSummary> s, std::string e) {
                if (!s) {
                    // Not marked as offered: the next start tries again.
                    done(std::nullopt, e);
                    return;
                }
                // Set only after the sample is stored; done does not wait for the marker.
                storage_.set(kSeeded, true);
                done(sample, {});
            });
        });
    });
}

// A failed read, a value that is not text and an empty text all count as no last board. The id is
// not checked against the stored boards, so the caller must cope with a load that finds nothing.
void LocalBoardLibrary::lastOpened(std::function<void(std::optional<std::string>)> done) {
    storage_.get(kLastBoard, [done = std::move(done)](std::optional<json::Value> v, StoreError) {
        if (v && v->isString() && !v->asString().empty()) done(v->asString());
        else done(std::nullopt);
    });
}

// No id removes the entry. The wrapper makes done optional for both branches.
void LocalBoardLibrary::setLastOpened(const std::optional<std::string>& id, Done done) {
    auto finish = [done = std::move(done)](StoreError e) {
        if (done) done(e);
    };
    if (id) storage_.set(kLastBoard, json::Value(*id), finish);
    else storage_.remove(kLastBoard, finish);
}

}  // namespace corvane::board
