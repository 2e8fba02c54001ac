#include "board/board_library.h"

#include <QEventLoop>

#include <algorithm>
#include <map>
#include <set>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "board/board_file.h"
#include "board/example_boards.h"
#include "board/library_db.h"

#include <QCoreApplication>
#include <QThreadPool>

using namespace corvane::board;
namespace json = corvane::json;

namespace {

// The number of rounds is fixed, so a very long chain of requests can outlast one call; the
// thumbnail test therefore calls this several times in a row.
void settle(BoardStorage& s) {
    // Library operations chain several requests; drain until nothing more is queued.
    for (int round = 0; round < 8; ++round) {
        QEventLoop loop;
        bool done = false;
        s.whenIdle([&] {
            done = true;
            loop.quit();
        });
        // The callback may already have run inside whenIdle. A quit() before exec() has no effect,
        // so starting the loop then would wait for ever.
        if (!done) loop.exec();
        // Loaded boards are checked on a worker and answered on a later turn.
        QThreadPool::globalInstance()->waitForDone();
        // Has to come after waitForDone, since the answers that workers post back are delivered
        // only when this thread handles its events.
        QCoreApplication::processEvents();
    }
}

// The order of the members matters, because they are destroyed in reverse: first the library,
// which refers to the storage, then the storage, and last the directory that holds its database
// file.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<BoardStorage> storage;
    std::unique_ptr<LocalBoardLibrary> library;
    // Counts requests for a picture, including those that end without one, so tests can tell
    // "tried and failed" from "not tried".
    int thumbnails = 0;
    std::set<std::string> failing;                   // boards whose thumbnail cannot be drawn
    std::function<void(const Board&)> whileDrawing;  // runs before the thumbnail answers

    Fixture() { open(); }
    QString path() const { return dir.filePath("corvane.sqlite"); }
    // Also serves as a restart of the program: it opens the same file again with a new library
    // that remembers nothing from before. The library goes first because it holds a reference to
    // the storage, and the old storage is closed before the file is reopened.
    void open() {
        library.reset();
        storage.reset();
        auto opened = openBoardStorage(path());
        EXPECT_TRUE(opened.error.isEmpty()) << opened.error.toStdString();
        storage = std::move(opened.storage);
        library = std::make_unique<LocalBoardLibrary>(*storage, [this](const Board& b, auto done) {
            ++thumbnails;
            if (whileDrawing) whileDrawing(b);
            if (failing.count(std::string(BoardView(b).id()))) return done(std::nullopt);
            // The running number makes each picture's text different from the one before.
            done(std::string("data:image/jpeg;base64,AAAA") + std::to_string(thumbnails));
        });
        // Set on each open, since the clock belongs to the library object. Tests that compare
        // created and modified times rely on this exact value.
        library->now = [] { return Now{std::string("2026-06-02T09:05:00.000Z")}; };
    }
    // As in the helpers below, the callback writes to a local variable by reference, so settle
    // must run before the function returns. The error text is dropped, so an empty result can mean
    // either "nothing to seed" or "failed".
    std::optional<Board> seed() {
        std::optional<Board> out;
        library->seedOnFirstRun([&](std::optional<Board> b, std::string) { out = b; });
        settle(*storage);
        return out;
    }
    std::optional<Board> add(const Board& b) {
        std::optional<Board> out;
        library->add(b, [&](std::optional<Board> r, std::string) { out = r; });
        settle(*storage);
        return out;
    }
    std::optional<Board> load(const std::string& id) {
        std::optional<Board> out;
        library->load(id, [&](std::optional<Board> b, std::string) { out = b; });
        settle(*storage);
        return out;
    }
    // list() returns what the library holds in memory. After boards are written behind its back,
    // or after a restart, it has to be refreshed before it is read.
    void refresh() {
        library->refresh();
        settle(*storage);
    }
    std::optional<std::string> last() {
        std::optional<std::string> out;
        library->lastOpened([&](std::optional<std::string> id) { out = id; });
        settle(*storage);
        return out;
    }
};

// `modified` is passed as the board's creation time, which lets a test place boards in the list
// order. With an empty `id` the board gets a generated one.
Board boardTitled(const std::string& title, const std::string& modified, const std::string& id = {}) {
    NewBoardOptions o;
    o.title = title;
    o.now = modified;
    if (!id.empty()) o.id = id;
    return newBoard(o);
}

std::string idOf(const Board& b) { return std::string(BoardView(b).id()); }
std::string titleOf(const Board& b) { return std::string(BoardView(b).title()); }

TEST(BoardLibrary, FirstRunSeedsOnceAndSurvivesRestart) {
    Fixture f;
    auto sample = f.seed();
    ASSERT_TRUE(sample.has_value());
    EXPECT_EQ(titleOf(*sample), "Exercise IRON KESTREL");
    f.refresh();
    ASSERT_EQ(f.library->list().size(), 1u);
    EXPECT_EQ(f.library->list()[0].items, 21);
    EXPECT_EQ(f.library->list()[0].phases, 4);

    // Deleting every board and starting again: the sample is not offered a second time.
    f.library->remove(idOf(*sample), [](auto, auto) {});
    settle(*f.storage);
    // The database file is the same, now without boards. An empty store alone must therefore not
    // count as a first run.
    f.open();
    EXPECT_FALSE(f.seed().has_value());
    f.refresh();
    EXPECT_TRUE(f.library->list().empty());
}

// A store that refuses to write boards (a full disk), answering like the real one.
class BoardsRefused final : public BoardStorage {
public:
    // Requests that are not refused go on to this working store, so the test can still read back
    // what was written.
    std::unique_ptr<BoardStorage> inner = makeMemoryStorage();
    bool temporary() const override { return false; }
    void get(const std::string& k, GetDone d) override { inner->get(k, std::move(d)); }
    void set(const std::string& k, const json::Value& v, WriteDone d) override { inner->set(k, v, std::move(d)); }
    // One key under "boards/" is enough to refuse the batch, and nothing of it is written, so a
    // seed flag sent along with the board is lost with it. Writes through set still succeed, so a
    // flag stored on its own, too early, would be found by the test.
    void setMany(std::vector<StoreEntry> e, WriteDone d) override {
        for (auto& entry : e)
            if (entry.key.rfind("boards/", 0) == 0) {
                inner->whenIdle([d] {
                    if (d) d("The disk is full.");
                });
                return;
            }
        inner->setMany(std::move(e), std::move(d));
    }
    void remove(const std::string& k, WriteDone d) override { inner->remove(k, std::move(d)); }
    void list(const std::string& p, ListDone d) override { inner->list(p, std::move(d)); }
    void whenIdle(std::function<void()> d) override { inner->whenIdle(std::move(d)); }
};

TEST(BoardLibrary, SeedFlagIsSetOnlyOnceTheSampleIsStored) {
    BoardsRefused storage;
    LocalBoardLibrary library(storage);
    std::optional<Board> sample;
    std::string error;
    library.seedOnFirstRun([&](std::optional<Board> b, std::string e) {
        sample = b;
        error = e;
    });
    settle(storage);
    EXPECT_FALSE(sample.has_value());
    EXPECT_EQ(error, "The disk is full.");
    // Read straight from the store, since the library's answer alone would not show whether the
    // flag had been written.
    std::optional<json::Value> seeded;
    storage.get("app/seeded", [&](std::optional<json::Value> v, StoreError) { seeded = v; });
    settle(storage);
    EXPECT_FALSE(seeded.has_value()) << "a first run whose sample was not stored must offer it again";
}

TEST(BoardLibrary, AddKeepsTheExistingBoardAndStoresACopy) {
    Fixture f;
    auto first = f.add(boardTitled("Plan", "2026-06-01T08:00:00.000Z", "bsame000000"));
    // The same id as the first board, with another title. The library must give the newcomer a new
    // id instead of overwriting, and both boards are then loaded to prove that neither replaced
    // the other.
    auto second = f.add(boardTitled("Other", "2026-06-01T09:00:00.000Z", "bsame000000"));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(idOf(*first), "bsame000000");
    EXPECT_NE(idOf(*second), "bsame000000");
    EXPECT_EQ(titleOf(*f.load("bsame000000")), "Plan");
    EXPECT_EQ(titleOf(*f.load(idOf(*second))), "Other");
}

TEST(BoardLibrary, ListIsNewestFirstAndASaveMovesABoardUp) {
    Fixture f;
    f.add(boardTitled("Old", "2026-01-01T00:00:00.000Z", "bold0000000"));
    f.add(boardTitled("New", "2026-05-01T00:00:00.000Z", "bnew0000000"));
    f.refresh();
    ASSERT_EQ(f.library->list().size(), 2u);
    EXPECT_EQ(f.library->list()[0].title, "New");
    // Changes only the modified time, making "Old" the newest board. The list is read below
    // without another refresh, so save itself has to update the list in memory.
    Board edited(f.load("bold0000000")->value().with("modified", "2026-06-01T00:00:00.000Z"));
    f.library->save(edited, false, [](auto, auto) {});
    settle(*f.storage);
    EXPECT_EQ(f.library->list()[0].title, "Old");
    // The stored preview is kept when no new one is made.
    EXPECT_TRUE(f.library->list()[0].preview.has_value());
}

TEST(BoardLibrary, DuplicateAndRename) {
    Fixture f;
    f.add(boardTitled("Plan", "2026-01-01T00:00:00.000Z", "bplan000000"));
    std::optional<Board> copy;
    f.library->duplicate("bplan000000", [&](std::optional<Board> b, std::string) { copy = b; });
    settle(*f.storage);
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(titleOf(*copy), "Plan copy");
    EXPECT_NE(idOf(*copy), "bplan000000");
    // Both times of the copy come from the library's clock and not from the original, which was
    // made in January.
    EXPECT_EQ(BoardView(*copy).created(), "2026-06-02T09:05:00.000Z");
    EXPECT_EQ(BoardView(*copy).modified(), "2026-06-02T09:05:00.000Z");

    struct Case {
        const char* title;
        const char* expected;  // nullptr: nothing changes
    };
    // A blank title and the unchanged title must do nothing and answer without a board. The third
    // case is trimmed at both ends, where the trailing \xC2\xA0 is a no-break space in UTF-8.
    for (const Case& c : {Case{"   ", nullptr}, Case{"Plan", nullptr}, Case{"  Plan B \xC2\xA0", "Plan B"}}) {
        SCOPED_TRACE(c.title);
        std::optional<Board> renamed;
        f.library->rename("bplan000000", c.title, [&](std::optional<Board> b, std::string) { renamed = b; });
        settle(*f.storage);
        EXPECT_EQ(renamed.has_value(), c.expected != nullptr);
        EXPECT_EQ(titleOf(*f.load("bplan000000")), c.expected ? c.expected : "Plan");
        // Puts the old title back, so a case added after this one also starts from "Plan".
        if (c.expected) f.library->rename("bplan000000", "Plan", [](auto, auto) {});
        settle(*f.storage);
    }
}

TEST(BoardLibrary, RemovingTheLastOpenedBoardClearsTheKey) {
    Fixture f;
    f.add(boardTitled("A", "2026-01-01T00:00:00.000Z", "baaaaaaaaaa"));
    f.add(boardTitled("B", "2026-01-01T00:00:00.000Z", "bbbbbbbbbbb"));
    f.library->setLastOpened(std::string("baaaaaaaaaa"));
    std::optional<Board> removed;
    // Removing a board that is not the last opened one must leave the key alone; only the second
    // removal may clear it.
    f.library->remove("bbbbbbbbbbb", [&](std::optional<Board> b, std::string) { removed = b; });
    settle(*f.storage);
    EXPECT_EQ(f.last(), std::optional<std::string>("baaaaaaaaaa"));
    f.library->remove("baaaaaaaaaa", [&](std::optional<Board> b, std::string) { removed = b; });
    settle(*f.storage);
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(titleOf(*removed), "A");
    EXPECT_FALSE(f.last().has_value());
    EXPECT_FALSE(f.load("baaaaaaaaaa").has_value());
    // Undo puts it back.
    f.library->save(*removed, true, [](auto, auto) {});
    settle(*f.storage);
    EXPECT_TRUE(f.load("baaaaaaaaaa").has_value());
}

TEST(BoardLibrary, AStoredBoardThatFailsValidationLoadsAsNothing) {
    Fixture f;
    // Written directly to the store, because it has a version and an id but none of the required
    // lists. Loading it must give the same empty result as an id that was never stored, not a
    // half-filled board.
    f.storage->set("boards/bbad0000000", json::Value::object({{"v", 2}, {"id", "bbad0000000"}}));
    settle(*f.storage);
    EXPECT_FALSE(f.load("bbad0000000").has_value());
    EXPECT_FALSE(f.load("bmissing000").has_value());
}

TEST(ExampleBoards, EachIsAFreshValidBoard) {
    for (const auto& example : exampleBoards()) {
        SCOPED_TRACE(example.title);
        // Both boards are made with the same time, so the differing ids below cannot come from the
        // clock. Equal ids would make two copies of one example collide in the library.
        Board a = example.make(Now{std::string("2026-06-01T08:00:00.000Z")});
        Board b = example.make(Now{std::string("2026-06-01T08:00:00.000Z")});
        EXPECT_EQ(titleOf(a), example.title);
        EXPECT_NE(idOf(a), idOf(b));
        EXPECT_TRUE(tryParseBoard(a.value()).ok());
        EXPECT_EQ(BoardView(a).created(), "2026-06-01T08:00:00.000Z");
    }
}

TEST(ExampleBoards, SampleExerciseConvertsAsStored) {
    Board s = sampleExercise();
    BoardView v(s);
    // The sizes are asserted first because the checks below index into the lists by fixed places,
    // up to items()[20].
    ASSERT_EQ(v.items().size(), 21u);
    ASSERT_EQ(v.phases().size(), 4u);
    EXPECT_EQ(v.active(), "t1");
    const json::Value& s19 = v.items()[18];
    EXPECT_EQ(s19.get("id").asString(), "s19");
    EXPECT_EQ(s19.get("sidc").asString(), "10061000141205000000");
    EXPECT_TRUE(s19.get("pos").has("p0"));
    EXPECT_TRUE(s19.get("pos").has("p3"));
    // Counted from 0, character 6 of the symbol code is 1 for a planned unit and character 7 is 2
    // for a headquarters.
    EXPECT_EQ(v.items()[20].get("sidc").asString().substr(6, 1), "1");  // planned
    EXPECT_EQ(v.items()[7].get("sidc").asString().substr(7, 1), "2");   // headquarters
    EXPECT_EQ(v.items()[2].get("type").asString(), "start-line");
    EXPECT_EQ(v.items()[6].get("colour").asString(), "#c8372d");
}

TEST(ExampleBoards, RiverRelayCarriesWhatTheOldFormatCannot) {
    Board r = riverRelayExample();
    BoardView v(r);
    // value_or turns a missing time into an empty string, so the test fails with a readable
    // comparison instead of reading an empty optional.
    EXPECT_EQ(v.hHour().value_or(""), "2026-06-01T08:00:00.000Z");
    EXPECT_EQ(v.get("marking").get("text").asString(), "EXERCISE");
    EXPECT_FALSE(v.get("marking").has("colour"));
    EXPECT_EQ(v.phases()[0].get("offsetMin").asNumber(), -15);
    EXPECT_EQ(v.phases()[2].get("offsetMin").asNumber(), 120);
    EXPECT_EQ(v.items()[0].get("type").asString(), "main-supply-route");
    EXPECT_EQ(v.items()[0].get("darv").asString(), "t3");
    // Units are referred to by "unit:" plus a name, both as keys and as values. The tasks below
    // are keyed first by unit and then by phase id.
    EXPECT_EQ(v.orbat().get("parents").get("unit:aid").asString(), "unit:lead");
    EXPECT_EQ(v.sync().get("tasks").get("unit:pair").get("p2").asString(), "Hand in times");
}

}  // namespace

// Boards stored before there were thumbnails get one drawn for All boards, and nothing else of
// theirs is written.
TEST(BoardLibrary, MissingThumbnailsAreDrawnWithoutTouchingTheBoards) {
    Fixture f;
    const std::vector<std::pair<std::string, std::string>> boards = {{"bold0000001", "2026-01-01T00:00:00.000Z"},
                                                                     {"bold0000002", "2026-02-01T00:00:00.000Z"},
                                                                     {"bbad0000003", "2026-03-01T00:00:00.000Z"},
                                                                     {"bsaved00004", "2026-04-01T00:00:00.000Z"}};
    for (const auto& [id, modified] : boards) {
        const Board b = boardTitled(id, modified, id);
        // Goes straight to the store with a summary that has no preview. Adding the boards through
        // the library would draw their thumbnails at once, and the count would no longer start at
        // 0.
        f.storage->setMany({{"boards/" + id, b.value()}, {"meta/" + id, BoardSummary::of(b, std::nullopt).toValue()}});
    }
    f.failing = {"bbad0000003"};
    // This one is saved again while its picture is being drawn: the save wins.
    f.whileDrawing = [&](const Board& b) {
        if (BoardView(b).id() != "bsaved00004") return;
        f.whileDrawing = nullptr;
        f.library->save(Board(b.value().with("modified", "2026-07-01T00:00:00.000Z")), false, [](auto, auto) {});
    };
    f.refresh();
    // Reads from the store and not from the library's list, so that what was really written is
    // compared.
    auto stored = [&](const std::string& key) {
        std::optional<json::Value> out;
        f.storage->get(key, [&](std::optional<json::Value> v, StoreError) { out = v; });
        settle(*f.storage);
        return out;
    };
    std::map<std::string, json::Value> before;
    for (const auto& [id, modified] : boards) before[id] = *stored("boards/" + id);

    f.library->drawMissingPreviews();
    for (int i = 0; i < 4; ++i) settle(*f.storage);
    // One request for each of the four boards, including the one that fails. The save made during
    // the drawing asks for no picture and adds nothing to the count.
    EXPECT_EQ(f.thumbnails, 4);
    struct Want {
        const char* id;
        bool preview;
        const char* modified;
    };
    for (const Want& w :
         {Want{"bold0000001", true, "2026-01-01T00:00:00.000Z"}, Want{"bold0000002", true, "2026-02-01T00:00:00.000Z"},
          Want{"bbad0000003", false, "2026-03-01T00:00:00.000Z"}, Want{"bsaved00004", false, "2026-07-01T00:00:00.000Z"}}) {
        SCOPED_TRACE(w.id);
        auto meta = BoardSummary::fromValue(*stored(std::string("meta/") + w.id));
        ASSERT_TRUE(meta);
        EXPECT_EQ(meta->preview.has_value(), w.preview);
        EXPECT_EQ(meta->modified, w.modified);
        // The list in memory is checked as well as the stored summary, since the library has to
        // keep the two in step.
        auto listed =
            std::find_if(f.library->list().begin(), f.library->list().end(), [&](const BoardSummary& s) { return s.id == w.id; });
        ASSERT_NE(listed, f.library->list().end());
        EXPECT_EQ(listed->preview.has_value(), w.preview);
        // This board was changed on purpose by the save during drawing. The other three must be
        // equal to what was stored before.
        if (std::string(w.id) != "bsaved00004") {
            EXPECT_EQ(*stored(std::string("boards/") + w.id), before[w.id]);
        }
    }
    // Again: the one that cannot be drawn is not tried twice; the board saved meanwhile gets its
    // picture now.
    f.library->drawMissingPreviews();
    for (int i = 0; i < 4; ++i) settle(*f.storage);
    // Four from the first pass plus one for bsaved00004. Two boards already have a picture, and
    // bbad0000003 is not asked for again.
    EXPECT_EQ(f.thumbnails, 5);
    EXPECT_TRUE(BoardSummary::fromValue(*stored("meta/bsaved00004"))->preview.has_value());
    f.library->drawMissingPreviews();
    for (int i = 0; i < 4; ++i) settle(*f.storage);
    EXPECT_EQ(f.thumbnails, 5);
}
