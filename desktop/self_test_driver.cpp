/*
 * Runs a self-test inside the live program and sends the shell one JSON report of the outcome. A
 * runner works through an ordered list of named checks, one at a time; each check gets a callback
 * and may answer later, from a bridge reply, a store callback or a poll. The file checks join the
 * list only after the shell has answered selftest_begin, and they share one state object, so later
 * ones build on what earlier ones wrote, opened or edited. Two further functions describe the
 * visible window and answer the shell when a run is overdue, using the trail of started checks.
 */
#include "desktop/self_test_driver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <stdexcept>

#include "board/board_file.h"
#include "board/board_library.h"
#include "board/commands.h"
#include "board/item_ops.h"
#include "board/library_db.h"
#include "board/store.h"
#include "core/json_write.h"
#include "desktop/board_files.h"
#include "desktop/bridge.h"
#include "desktop/disk_files.h"
#include "desktop/menu_sync.h"
#include "desktop/self_test_page.h"
#include "map/engine/map_instance.h"
#include "map/gazetteer.h"
#include "map/ui/map_view.h"
#include "widgets/overlay_stack.h"
#include "workspace/board_ui.h"
#include "workspace/map_board.h"
#include "workspace/screens.h"
#include "workspace/workspace.h"

namespace corvane::desktop {

namespace {

using Done = std::function<void(CheckOutcome)>;
using Body = std::function<void(Done)>;

constexpr int kPollMs = 50;
// The check mark lies outside ASCII, so comparing this title after the file is opened also covers
// how text is encoded on the way to disk and back.
const char kTitle[] = "Self-test \u2713";
// Must differ from kTitle: the edit and save checks tell the new board from the old one by the
// title alone.
const char kEditedTitle[] = "Self-test, edited";

// A check answered without a detail gets no "detail" key in the report.
CheckOutcome pass(std::optional<std::string> detail = std::nullopt) { return {true, std::move(detail)}; }
CheckOutcome fail(std::optional<std::string> detail = std::nullopt) { return {false, std::move(detail)}; }
CheckOutcome verdict(bool ok) { return {ok, std::nullopt}; }

std::string screenWord(board::Screen s) {
    switch (s) {
        case board::Screen::Loading: return "loading";
        case board::Screen::Home: return "home";
        case board::Screen::Editor: return "editor";
    }
    // Only a value outside the three cases gets here.
    return "unknown";
}

// The separator goes in only once there is text before it, so {"a", "b"} with ", " gives "a, b"
// and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : separator) + p;
    return out;
}

// Polls every 50 ms until the condition holds or the time is up, then tests it once more.
void waitFor(QObject* context, std::function<bool()> condition, int limitMs, std::function<void(bool)> then,
             std::function<void()> eachPoll = {}) {
    // Shared because the polls run from timers after this call has returned.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [context, condition, limitMs, then, eachPoll, clock, poll] {
        // Runs ahead of the test on each poll. The first poll happens inside the call itself, so a
        // condition that already holds calls then(true) before waitFor returns.
        if (eachPoll) eachPoll();
        if (condition()) return then(true);
        if (clock->elapsed() >= limitMs) {
            const bool last = condition();
            *poll = nullptr;  // ends the cycle of the shared function holding itself
            return then(last);
        }
        // The context object ties the timer to its life: once it is destroyed, Qt no longer runs
        // the poll.
        QTimer::singleShot(kPollMs, context, [poll] {
            if (*poll) (*poll)();
        });
    };
    (*poll)();
}

// The state the file checks pass along.
struct FileRun {
    // Stays false when selftest_begin fails; the checks that need the scratch file then fail with
    // beginError and leave the disk alone.
    bool begun = false;
    std::string beginError;
    std::string path;
    std::string name;
    // The name of a file the app was opened with, if the shell gives one; without it the matching
    // check is not added at all.
    std::optional<std::string> expect;
    std::string text;   // the board file first written
    std::string stamp;  // as the shell answered
    // Taken from the store when the file is opened, and used by the edit check to load the same
    // board from the library.
    std::string boardId;
};

json::Value textList(const std::vector<std::string>& texts) {
    json::Array a;
    for (const auto& s : texts) a.push_back(json::Value(s));
    return json::Value::array(std::move(a));
}

// Passes the length along, so a zero byte inside the text does not end the copy.
QByteArray bytesOf(const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); }

// The five floating control groups of the board screen.
const char* const kGlassGroups[] = {"tool bar", "phase control", "zoom control", "read-out", "map switch"};

// Alpha is rounded to two decimals: an alpha of 128 is 128 / 255 = 0.50196, times 100 and rounded
// 50, so it is written as 0.5.
std::string colourText(const QColor& c) {
    return "rgba(" + std::to_string(c.red()) + ", " + std::to_string(c.green()) + ", " + std::to_string(c.blue()) + ", " +
           json::write(json::Value(std::round(c.alphaF() * 100) / 100)) + ")";
}

// Keeps the list of checks and the results and moves from one to the next. Being a child of the
// BoardUi, it is deleted along with it, and its timers and waits use it as their context.
class Runner : public QObject {
public:
    // The QObject base is initialised before the members, so parts.ui is read before parts is
    // moved into p_. The checks built in the body can therefore rely on p_.
    Runner(SelfTestParts parts, json::Value appInfo) : QObject(parts.ui), p_(std::move(parts)), info_(std::move(appInfo)) {
        build();
    }

    void start() { next(); }

private:
    SelfTestParts p_;
    json::Value info_;
    // Grows once during the run, when the shell's answer to selftest_begin adds the file checks
    // and the last checks.
    std::vector<std::pair<std::string, Body>> checks_;
    std::vector<std::pair<std::string, CheckOutcome>> results_;
    // The next check to start, not the one that is running.
    std::size_t index_ = 0;
    bool begun_ = false;
    std::shared_ptr<FileRun> file_ = std::make_shared<FileRun>();

    board::BoardStore& store() { return p_.ui->store(); }
    board::ui::OverlayStack* overlays() { return p_.ui->root()->overlays(); }

    void add(std::string name, Body body) { checks_.emplace_back(std::move(name), std::move(body)); }

    // Reaches the end of the list twice. The first time, after the 5 checks from build(), it asks
    // for the scratch file and the list grows by 9 file checks, or 10 with an expected file, and 6
    // last ones. The second time, at 20 or 21, begun_ is set and the report goes out.
    void next() {
        if (index_ == checks_.size() && !begun_) {
            // The file checks need the scratch file first; whether the expected-file check is in
            // the list depends on the answer.
            begun_ = true;
            whenReady(p_.bridge->invoke("selftest_begin"), this, [this](HostReply reply) {
                addFileChecks(reply);
                addLastChecks();
                next();
            });
            return;
        }
        if (index_ == checks_.size()) return finish();
        // The references hold while the body runs because the list grows only between checks, in
        // the selftest_begin reply. The callback outlives this call, so it takes its own copy of
        // the name.
        auto& [name, body] = checks_[index_++];
        // Noted before the body runs, so that a check that never answers has still left its name.
        SelfTestPage::trail("check: " + name);
        // Shared by all copies of the callback, so that together they can answer only once.
        auto answered = std::make_shared<bool>(false);
        Done done = [this, name = name, answered](CheckOutcome outcome) {
            // The first answer counts. A body that answers and then throws, for example, would
            // otherwise add a second result and start the next check twice.
            if (std::exchange(*answered, true)) return;
            results_.emplace_back(name, std::move(outcome));
            // Goes through the event loop, so the next check starts after the callbacks of this
            // one have unwound, and checks that answer at once do not nest ever deeper.
            QTimer::singleShot(0, this, [this] { next(); });
        };
        try {
            // The catch covers what is thrown before the body returns. Work done in a later
            // callback is outside it, which is what step() is for.
            body(done);
        } catch (const std::exception& e) {
            done(fail(std::string(e.what())));
        }
    }

    // Runs a step of a check, turning what it throws into the check's failure.
    static void step(const Done& done, const std::function<void()>& body) {
        try {
            body();
        } catch (const std::exception& e) {
            done(fail(std::string(e.what())));
        }
    }

    // Sorts the page's problems into real ones and those that count as notes, then adds the page's
    // own notes. Without a page both lists stay empty.
    void finish() {
        std::vector<std::string> problems, notes;
        if (p_.page) {
            for (const std::string& problem : p_.page->problems()) (isNoteProblem(problem) ? notes : problems).push_back(problem);
            for (const std::string& note : p_.page->notes()) notes.push_back(note);
        }
        // The problems do not affect the report's "ok" directly; they count through the check that
        // nothing went wrong in the page.
        const json::Value report = selfTestReport(results_, problems, notes);
        p_.bridge->invoke("selftest_finish", json::Value::object({{"report", report}}));
    }

    // The checks that need no scratch file, run before the shell is asked for one.
    void build() {
        add("the editor started", [this](Done done) {
            const board::Screen s = store().screen.get();
            done({s != board::Screen::Loading, "screen: " + screenWord(s)});
        });
        add("the desktop platform is in use", [this](Done done) {
            // The desktop's platform: its files go through the shell's file commands.
            done({p_.disk != nullptr && p_.files != nullptr, std::string("platform: velt")});
        });
        add("the local place index works offline", [](Done done) {
            const map::PlaceOutcome found = map::Gazetteer::shipped().search("Warminster, United Kingdom");
            if (found.error) return done(fail(*found.error));
            // One result with exactly this name is enough, wherever it stands in the list.
            bool named = false;
            for (const auto& r : found.results) named = named || r.name == "Warminster";
            done(verdict(named));
        });
        // Set, get, remove and get again, each nested in the callback of the one before, because a
        // step may start only when the previous one has finished. An empty error means success,
        // and the last get must succeed yet bring no value.
        add("storage keeps what it is given", [this](Done done) {
            board::BoardStorage* s = &p_.ui->storage();
            s->set("selftest/a", json::Value::object({{"n", json::Value(1)}}), [this, s, done](board::StoreError e) {
                if (!e.empty()) return done(fail(e));
                s->get("selftest/a", [this, s, done](std::optional<json::Value> v, board::StoreError e) {
                    if (!e.empty()) return done(fail(e));
                    if (!v || !v->get("n").isNumber() || v->get("n").asNumber() != 1) return done(fail());
                    s->remove("selftest/a", [s, done](board::StoreError e) {
                        if (!e.empty()) return done(fail(e));
                        s->get("selftest/a",
                               [done](std::optional<json::Value> v, board::StoreError e) { done(verdict(e.empty() && !v)); });
                    });
                });
            });
        });
        add("the library holds the first board", [this](Done done) {
            board::LocalBoardLibrary* library = &p_.ui->library();
            // The list is read in the refresh callback, so the count is of the refreshed library.
            library->refresh([library, done] {
                const std::size_t n = library->list().size();
                done({n >= 1, std::to_string(n) + " board(s)"});
            });
        });
    }

    // The check for page problems comes last so that it also sees what the checks before it
    // caused.
    void addLastChecks() {
        add("the menu bar is built from the commands", [this](Done done) {
            // Waits for the menu to settle, since counting earlier could catch it half built. Ten
            // items still fail; eleven pass.
            p_.menu->settled([this, done] {
                const int count = p_.menu->count();
                const std::size_t commands = p_.ui->commands().commands().size();
                done({count > 10, std::to_string(count) + " items from " + std::to_string(commands) + " commands"});
            });
        });
        add("choosing a menu item runs its command", [this](Done done) {
            // An overlay left open would satisfy the wait below without the command having run.
            overlays()->closeAll();
            whenReady(p_.bridge->invoke("selftest_emit", json::Value::object({{"event", json::Value("corvane:menu")},
                                                                              {"payload", json::Value("app.about")}})),
                      this, [this, done](HostReply reply) {
                          if (!reply.ok()) return done(fail(reply.error));
                          // The reply only says that the event was sent, so the overlay is given
                          // up to three seconds to appear.
                          waitFor(
                              this, [this] { return !overlays()->empty(); }, 3000,
                              [this, done](bool opened) {
                                  // Closes what the command opened, so the map and glass checks do
                                  // not run beneath it.
                                  overlays()->closeAll();
                                  done(verdict(opened));
                              });
                      });
        });
        add("checking for updates is off", [this](Done done) {
            whenReady(p_.bridge->invoke("update_check"), this, [this, done](HostReply reply) {
                if (!reply.ok()) return done(fail(reply.error));
                const std::string status(reply.value.get("status").stringOr(""));
                // With an updater in the app's info, whatever status comes back passes and is
                // recorded; without one the status must be "disabled".
                if (info_.get("updater").asBool()) return done(pass("status: " + status));
                done(verdict(status == "disabled"));
            });
        });
        add("the map draws", [this](Done done) { mapDraws(done); });
        add("the floating controls render frosted glass", [this](Done done) { glass(done); });
        add("nothing went wrong in the page", [this](Done done) {
            bool clean = true;
            if (p_.page)
                for (const std::string& problem : p_.page->problems()) clean = clean && isNoteProblem(problem);
            done(verdict(clean));
        });
    }

    // Fills the shared file state from the shell's reply, then adds the checks in the order they
    // rely on each other: write, compare, open, edit, save.
    void addFileChecks(const HostReply& reply) {
        FileRun& f = *file_;
        if (reply.ok()) {
            f.begun = true;
            f.path = std::string(reply.value.get("file").stringOr(""));
            f.name = baseName(f.path);
            if (reply.value.get("expect").isString()) f.expect = std::string(reply.value.get("expect").asString());
        } else {
            f.beginError = reply.error;
        }
        // Wraps a body so that it fails with the shell's own error when there is no scratch file.
        // The test is made when the check runs, and body is copied because this helper is gone by
        // then.
        auto needsBegin = [this](Body body) -> Body {
            return [this, body](Done done) {
                if (!file_->begun) return done(fail(file_->beginError));
                body(done);
            };
        };
        // Comes ahead of the scratch file checks because opening the scratch file replaces the
        // current link that this one looks at.
        if (f.expect) {
            add("a file opened with the app arrives and is shown", [this](Done done) {
                const std::string expect = *file_->expect;
                auto arrived = [this, expect] {
                    for (const auto& n : p_.arrived())
                        if (n == expect) return true;
                    return false;
                };
                // Arrival alone is not enough: the board on screen must also be linked to a file
                // of that name.
                auto shown = [this, expect, arrived] {
                    const auto& link = p_.files->currentLink().peek();
                    return arrived() && link && link->name == expect;
                };
                waitFor(this, shown, 8000, [this, done, expect](bool ok) {
                    if (!ok) {
                        // Lists what did arrive, which tells a file that never came from one that
                        // came but was not shown.
                        const auto names = p_.arrived();
                        return done(fail("arrived: " + (names.empty() ? std::string("nothing") : joined(names, ", "))));
                    }
                    done(pass(std::string(board::BoardView(store().present()).title()) + ", from " + expect));
                });
            });
        }
        add("a board file is written", needsBegin([this](Done done) {
                board::NewBoardOptions o;
                o.title = kTitle;
                // Kept because later checks compare the bytes on disk with exactly this text.
                file_->text = board::serialiseBoard(board::newBoard(o), 1);
                whenReady(p_.disk->write(file_->path, bytesOf(file_->text)), this, [this, done](DiskFiles::Written w) {
                    if (!w.ok) return done(fail(w.message.empty() ? w.reason : w.message));
                    file_->stamp = w.stamp;
                    done(pass("stamp " + w.stamp));
                });
            }));
        add("the shell and the page agree on the stamp", needsBegin([this](Done done) {
                // The stamp is worked out here from the same bytes and must equal the shell's. It
                // is empty if the write failed, and that must not pass.
                done(verdict(!file_->stamp.empty() && fileStamp(bytesOf(file_->text)) == file_->stamp));
            }));
        add("the file reads back the same", needsBegin([this](Done done) {
                whenReady(p_.disk->read(file_->path), this, [this, done](DiskFiles::Read r) {
                    if (!r.file) return done(fail(r.error));
                    // The stamp is copied into the callback because r is gone by the time the
                    // bytes arrive.
                    whenReady(r.file->bytes(), this, [this, done, stamp = r.stamp](HostReply bytes) {
                        if (!bytes.ok()) return done(fail(bytes.error));
                        done(verdict(bytes.bytes == bytesOf(file_->text) && stamp == file_->stamp));
                    });
                });
            }));
        add("a file changed elsewhere is not overwritten", needsBegin([this](Done done) {
                // Gives a stamp other than the file's, so the write must be turned down, and for
                // the reason "changed"; a failure of another kind does not pass. Were the "x"
                // written, the byte comparison in the edit check would fail too.
                whenReady(p_.disk->write(file_->path, QByteArray("x"), std::string("0-00000000")), this,
                          [done](DiskFiles::Written w) { done(verdict(!w.ok && w.reason == "changed")); });
            }));
        add("a file the user did not choose is refused", needsBegin([this](Done done) {
                whenReady(p_.disk->read(file_->path + ".other"), this,
                          [done](DiskFiles::Read r) { done(verdict(!r.file.has_value())); });
            }));
        add("opening the file shows the board, linked to it", needsBegin([this](Done done) {
                std::vector<DiskFile> files;
                files.emplace_back(*p_.bridge, file_->path, file_->name);
                p_.files->open(std::move(files), [this, done] {
                    // The link is polled for, since it may follow the open callback. Paths are
                    // compared with samePath, not as plain text.
                    auto linked = [this] {
                        const auto& link = p_.files->currentLink().peek();
                        return link && samePath(link->path, file_->path);
                    };
                    waitFor(this, linked, 3000, [this, done](bool ok) {
                        const board::Board& b = store().present();
                        file_->boardId = std::string(board::BoardView(b).id());
                        // A board fresh from its file must not count as edited, which gives the
                        // edit check a clear starting point.
                        done(verdict(ok && store().screen.get() == board::Screen::Editor &&
                                     board::BoardView(b).title() == kTitle && !p_.files->edited()));
                    });
                });
            }));
        // Commits a new title, flushes it, then looks in three places: the edited flag, the
        // library's copy and the bytes on disk.
        add("an edit goes to the library, not to the file", needsBegin([this](Done done) {
                store().commit([](const board::Board& b) { return board::withField(b, "title", json::Value(kEditedTitle)); });
                p_.ui->flush([this, done] {
                    // Read after the flush: the board must still count as edited although the
                    // library has it, because the flag is about the linked file.
                    const bool edited = p_.files->edited();
                    p_.ui->library().load(file_->boardId, [this, done, edited](std::optional<board::Board> stored, std::string) {
                        const bool libraryHasIt = stored && board::BoardView(*stored).title() == kEditedTitle;
                        whenReady(p_.disk->read(file_->path), this, [this, done, edited, libraryHasIt](DiskFiles::Read r) {
                            if (!r.file) return done(fail(r.error));
                            whenReady(r.file->bytes(), this, [this, done, edited, libraryHasIt](HostReply bytes) {
                                // The file must still hold the text first written, byte for byte,
                                // while the library already has the new title.
                                done(verdict(edited && libraryHasIt && bytes.ok() && bytes.bytes == bytesOf(file_->text)));
                            });
                        });
                    });
                });
            }));
        add("Save writes the board back to its file", needsBegin([this](Done done) {
                p_.files->save([this, done](bool saved) {
                    if (!saved) return done(fail());
                    whenReady(p_.disk->read(file_->path), this, [this, done](DiskFiles::Read r) {
                        if (!r.file) return done(fail(r.error));
                        whenReady(r.file->bytes(), this, [this, done](HostReply bytes) {
                            // Parsing happens in a late callback, so step() turns a throw into a
                            // failure. Capturing by reference is enough because step() runs the
                            // body before it returns.
                            step(done, [&] {
                                if (!bytes.ok()) return done(fail(bytes.error));
                                auto parsed = board::tryParseBoard(std::string_view(bytes.bytes.constData(), bytes.bytes.size()));
                                done(verdict(parsed.ok() && board::BoardView(*parsed.board).title() == kEditedTitle &&
                                             !p_.files->edited()));
                            });
                        });
                    });
                });
            }));
        add("the file is in the recent list", needsBegin([this](Done done) {
                whenReady(p_.disk->recent(), this, [this, done](HostReply reply) {
                    if (!reply.ok()) return done(fail(reply.error));
                    bool found = false;
                    // Recent entries may write the path differently, hence samePath.
                    for (const json::Value& info : reply.value.asArray())
                        found = found || samePath(info.get("path").stringOr(""), file_->path);
                    done(verdict(found));
                });
            }));
    }

    void mapDraws(const Done& done) {
        map::ui::MapView* view = p_.ui->mapView();
        // The view may be destroyed during the wait of up to 20 seconds; the pointer then turns
        // null and the condition is false.
        QPointer<map::ui::MapView> alive(view);
        // Loaded: the open board's base map has put a whole frame of the view's size into the
        // map's image, with nothing left to fetch.
        auto loaded = [alive] {
            if (!alive || !alive->map() || !alive->basemap()) return false;
            const map::engine::MapInstance* m = alive->map();
            const QImage frame = m->image();
            // The image is in device pixels: a view of 800 x 600 at a ratio of 2 needs a frame of
            // 1600 x 1200, so a frame from before a resize does not pass.
            const QSize want = alive->size() * alive->devicePixelRatioF();
            return alive->mapReady() && m->isIdle() && !frame.isNull() && frame.size() == want;
        };
        waitFor(
            this, loaded, 20000,
            [this, alive, done, loaded](bool ok) {
                if (ok) {
                    const QImage frame = alive->map()->image();
                    return done(pass(std::to_string(frame.width()) + " x " + std::to_string(frame.height()) + " px"));
                }
                // Gathers how far the map got, as in "map made, no canvas, style not loaded". Each
                // part copes with a missing map, since the view may be gone or may not have made
                // one.
                std::vector<std::string> why;
                const map::engine::MapInstance* m = alive ? alive->map() : nullptr;
                why.push_back(std::string("map ") + (m ? "made" : "missing"));
                const QImage frame = m ? m->image() : QImage();
                why.push_back(frame.isNull() ? std::string("no canvas")
                                             : std::to_string(frame.width()) + " x " + std::to_string(frame.height()));
                why.push_back(std::string("style ") + (m && m->style() ? "loaded" : "not loaded"));
                why.push_back(std::string("tiles ") + (m && m->isIdle() ? "loaded" : "not loaded"));
                QWidget* window = p_.ui->root()->window();
                why.push_back("window " + std::to_string(window->width()) + " x " + std::to_string(window->height()));
                why.push_back(std::string("page ") + (window->isVisible() ? "visible" : "hidden"));
                done(fail(joined(why, ", ")));
                (void)loaded;
            },
            [alive] {
                // Asks for a repaint on each poll, so the view keeps getting the chance to draw
                // while the check waits.
                if (alive) alive->update();
            });
    }

    void glass(const Done& done) {
        board::ui::MapBoard* board = p_.ui->workspace()->board();
        // With reduced transparency the expectation is reversed: the glass must not be frosted,
        // and the groups are not looked at.
        if (info_.get("reduceTransparency").asBool()) return done({!board->glass().frosted, std::string("reduced transparency")});
        for (const char* group : kGlassGroups) {
            QWidget* found = nullptr;
            for (QWidget* w : board->findChildren<QWidget*>())
                if (w->property("glassGroup").toString() == QLatin1String(group)) found = w;
            if (!found) return done(fail(std::string("Missing ") + group));
            // A widget without these properties gives 0 and an invalid colour, so it fails below.
            const int blur = found->property("glassBlur").toInt();
            const QColor background = found->property("glassBackground").value<QColor>();
            // Needs a blur above zero and a background that lets something through: an alpha of
            // 254 passes, 255 is opaque and fails. The first group to fail ends the check and is
            // named in the detail.
            if (blur <= 0 || !background.isValid() || background.alpha() >= 255)
                return done(fail(std::string(group) + ": background " + (background.isValid() ? colourText(background) : "none") +
                                 ", filter " + (blur > 0 ? "blur(" + std::to_string(blur) + "px)" : "none")));
        }
        done(pass(std::to_string(std::size(kGlassGroups)) + " control groups with blur and translucent backgrounds"));
    }
};

}  // namespace

bool isNoteProblem(const std::string& problem) {
    // "csp: script-src blocked eval", "csp: script-src-elem blocked eval" and the like.
    static const std::string head = "csp: script-src", tail = " blocked eval";
    // The head has 15 characters and the tail 13, so shorter texts than 28 are out before any
    // subtraction could wrap. The last test allows no other space between them: in "csp:
    // script-src-elem blocked eval" the first space after the head is at 20 = 33 - 13, whereas
    // "csp: script-src x blocked eval" has it at 15, not 17, and stays a problem.
    return problem.size() >= head.size() + tail.size() && problem.compare(0, head.size(), head) == 0 &&
           problem.compare(problem.size() - tail.size(), tail.size(), tail) == 0 &&
           problem.find(' ', head.size()) == problem.size() - tail.size();
}

// Keeps the checks in the order they ran. Problems and notes are listed but leave "ok" alone,
// which depends on the failed count only.
json::Value selfTestReport(const std::vector<std::pair<std::string, CheckOutcome>>& checks,
                           const std::vector<std::string>& problems, const std::vector<std::string>& notes) {
    int passed = 0;
    json::Array list;
    for (const auto& [name, outcome] : checks) {
        passed += outcome.ok ? 1 : 0;
        json::Object c{{"name", json::Value(name)}, {"ok", json::Value(outcome.ok)}};
        if (outcome.detail) c.push_back({"detail", json::Value(*outcome.detail)});
        list.push_back(json::Value(std::move(c)));
    }
    // With 20 checks and 19 passed this is 1, and "ok" is false; an empty list gives 0 and "ok"
    // true.
    const int failed = int(checks.size()) - passed;
    return json::Value::object({
        {"ok", json::Value(failed == 0)},
        {"passed", json::Value(passed)},
        {"failed", json::Value(failed)},
        {"checks", json::Value::array(std::move(list))},
        {"problems", textList(problems)},
        {"notes", textList(notes)},
        {"page",
         json::Value::object({{"origin", json::Value("corvane:")},
                              {"userAgent", json::Value("Corvane/" + QCoreApplication::applicationVersion().toStdString() +
                                                        " Qt/" + qVersion() + " (" + QSysInfo::productType().toStdString() +
                                                        "; " + QSysInfo::currentCpuArchitecture().toStdString() + ")")}})},
    });
}

void runSelfTest(SelfTestParts parts) {
    Bridge* bridge = parts.bridge;
    board::ui::BoardUi* ui = parts.ui;
    // The app's info comes first because the update and glass checks depend on it. If the call
    // fails, the run goes ahead with an empty object.
    whenReady(bridge->invoke("app_info"), ui, [parts](HostReply reply) {
        // Not deleted here: the BoardUi is its parent and owns it.
        auto* runner = new Runner(parts, reply.ok() ? reply.value : json::Value::object({}));
        runner->start();
    });
}

// Copes with a start that is not complete: without a BoardUi or its root the state keeps its
// default value and "readyState" is "loading".
json::Value pageState(const board::ui::BoardUi* ui) {
    QWidget* window = nullptr;
    // With several visible windows the last one in Qt's list is taken; with none, the title and
    // text are empty and the visibility is "hidden".
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isWindow() && w->isVisible()) window = w;
    json::Value state;
    if (ui && ui->root()) {
        const auto& selection = ui->store().selection.peek();
        json::Array selected;
        for (const auto& id : selection) selected.push_back(json::Value(id));
        state = json::Value::object({{"screen", json::Value(screenWord(ui->store().screen.peek()))},
                                     {"phase", json::Value(ui->store().currentPhase.peek())},
                                     {"selection", json::Value::array(std::move(selected))}});
    }
    // The first 160 characters of what the window shows in words.
    std::string text;
    if (window)
        for (QLabel* label : window->findChildren<QLabel*>())
            if (label->isVisible() && !label->text().isEmpty()) text += (text.empty() ? "" : " ") + label->text().toStdString();
    // Cut as a QString, which counts UTF-16 units; cutting the UTF-8 bytes at 160 could split a
    // letter such as "é" in two.
    QString cut = QString::fromStdString(text).left(160);
    return json::Value::object({
        {"origin", json::Value("corvane:")},
        {"readyState", json::Value(ui && ui->root() ? "complete" : "loading")},
        {"title", json::Value(window ? window->windowTitle().toStdString() : std::string())},
        {"visibility", json::Value(window ? "visible" : "hidden")},
        {"started", json::Value(ui != nullptr)},
        {"state", state},
        {"text", json::Value(cut.toStdString())},
    });
}

// Reports a failure through the same command as a finished run, with the trail of checks in place
// of their results. The bridge is held by pointer, so it must outlive the listener; the caller
// gets back what listen() returns.
std::function<void()> answerOverdue(Bridge& bridge, std::function<json::Value()> page) {
    Bridge* b = &bridge;
    return bridge.listen("corvane:self-test-overdue", [b, page](const json::Value&) {
        // Looked up when the event arrives, as is the page's state, so the report shows the moment
        // of the overrun. Without a current page both lists are empty.
        SelfTestPage* collected = SelfTestPage::current();
        b->invoke("selftest_finish",
                  json::Value::object(
                      {{"report", json::Value::object({
                                      {"ok", json::Value(false)},
                                      {"error", json::Value("The page did not finish its checks in time.")},
                                      {"page", page()},
                                      {"problems", textList(collected ? collected->problems() : std::vector<std::string>{})},
                                      {"trail", textList(collected ? collected->trailNotes() : std::vector<std::string>{})},
                                  })}}));
    });
}

}  // namespace corvane::desktop
