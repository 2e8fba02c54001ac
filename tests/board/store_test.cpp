/*
 * Drives BoardStore and Autosaver with a hand-moved clock, so merge gaps and save delays are exact
 * and no test has to wait. An edit is a function from board to board; the store applies it to the
 * present, records a step, stamps the time and repairs the selection and current phase. The
 * autosaver follows the store and hands changed boards to a library, here a fake that keeps a save
 * open until the test completes it. The fixtures load the sample board first, and the saver's
 * fixture also marks it as saved before the editor opens.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "board/autosaver.h"
#include "board/darv_ops.h"
#include "board/item_ops.h"
#include "board/store.h"
#include "ops_fixture.h"

using namespace corvane::board;
using corvane::board::testing::sampleBoard;
using corvane::json::Value;

namespace {

// The text is captured by value because the returned operation can run after the caller's string
// is gone. A text equal to the present note would change nothing, so tests that count steps pass a
// new one each time.
BoardOp rename(std::string text) {
    return [text](const Board& b) { return updatePhase(b, "p0", Patch{{"note", Value(text)}}); };
}
std::string note(const BoardStore& s) { return std::string(PhaseView(BoardView(s.present()).phases()[0]).note()); }

// The clock is declared before the store, which is built from it and so is also destroyed first.
// Loading leaves no history, so step counts start at zero.
struct StoreFixture {
    FakeTime time;
    BoardStore store{time};
    StoreFixture() { store.loadIntoStore(sampleBoard()); }
};

}  // namespace

TEST(Store, KeyedEditsMergeWhileTheGapsStayUnderOneAndAHalfSeconds) {
    struct Step {
        std::int64_t waitMs;
        const char* key;   // nullptr: no key
        const char* undo;  // "undo" to undo before this step
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::size_t undoSteps;
    };
    // The gap is measured from the previous edit, not from the first one: the last case spans 3000
    // ms and is still one step, while a single gap of exactly 1500 ms already splits.
    const Case cases[] = {
        {"seven characters 200 ms apart",
         {{0, "note:p0"},
          {200, "note:p0"},
          {200, "note:p0"},
          {200, "note:p0"},
          {200, "note:p0"},
          {200, "note:p0"},
          {200, "note:p0"}},
         1},
        {"a pause of 2 s starts a second step", {{0, "note:p0"}, {200, "note:p0"}, {2000, "note:p0"}, {200, "note:p0"}}, 2},
        {"exactly 1.5 s is a new step", {{0, "k"}, {1500, "k"}}, 2},
        {"different keys 100 ms apart", {{0, "a"}, {100, "b"}}, 2},
        {"no key never merges", {{0, nullptr}, {10, nullptr}}, 2},
        {"a run longer than 1.5 s in all still merges", {{0, "k"}, {1000, "k"}, {1000, "k"}, {1000, "k"}}, 1},
    };
    for (const Case& c : cases) {
        // A new store for each case keeps the steps and keys of one case out of the next one's
        // count.
        StoreFixture f;
        int n = 0;
        for (const Step& s : c.steps) {
            // The wait comes before the edit, so waitMs is the gap between this edit and the one
            // before it.
            f.time.advance(s.waitMs);
            const auto key = s.key ? std::optional<std::string>(s.key) : std::nullopt;
            // The growing number makes each note differ from the last, so a commit cannot return
            // false for having changed nothing.
            EXPECT_TRUE(f.store.commit(rename(std::to_string(++n)), key)) << c.what;
        }
        EXPECT_EQ(f.store.history()->past.size(), c.undoSteps) << c.what;
    }
}

TEST(Store, UndoBreaksTheMergeAndAnEditClearsRedo) {
    StoreFixture f;
    f.store.commit(rename("a"), "note:p0");
    f.time.advance(100);
    f.store.commit(rename("ab"), "note:p0");
    EXPECT_TRUE(f.store.undo());
    // One undo goes from "ab" past "a" to the empty note, since the two edits had merged into one
    // step.
    EXPECT_EQ(note(f.store), "");
    EXPECT_TRUE(f.store.canRedo());
    f.time.advance(100);
    f.store.commit(rename("x"), "note:p0");  // same key, but after an undo: a step of its own
    EXPECT_EQ(f.store.history()->past.size(), 1u);
    EXPECT_FALSE(f.store.canRedo());
    EXPECT_FALSE(f.store.redo());
    f.time.advance(100);
    f.store.commit(rename("xy"), "note:p0");
    // The undo ended only the old run: "x" opened a new one, and "xy" 100 ms later joins it, so
    // the count stays at 1.
    EXPECT_EQ(f.store.history()->past.size(), 1u);
}

TEST(Store, HistoryKeepsTheLast120StepsAndRestoresBoardsExactly) {
    StoreFixture f;
    const Board loaded = f.store.present();
    // Entry i is the board after i edits, with the loaded board at 0, so 121 edits give 122
    // entries.
    std::vector<Board> seen{loaded};
    for (int i = 1; i <= 121; ++i) {
        f.time.advance(10);
        // No key is given, so edits only 10 ms apart still make a step each.
        ASSERT_TRUE(f.store.commit(rename(std::to_string(i))));
        seen.push_back(f.store.present());
    }
    EXPECT_EQ(f.store.history()->past.size(), 120u);
    int undone = 0;
    while (f.store.undo()) {
        ++undone;
        // After k undos the present must be entry 121 - k. The 120th undo reaches entry 1, whose
        // note is "1", and entry 0 can no longer be reached.
        EXPECT_TRUE(f.store.present().sameAs(seen[seen.size() - 1 - static_cast<std::size_t>(undone)]));
    }
    EXPECT_EQ(undone, 120);
    EXPECT_FALSE(f.store.present().sameAs(loaded));  // the oldest state was dropped
    EXPECT_EQ(note(f.store), "1");
    while (f.store.redo()) {}
    EXPECT_TRUE(f.store.present().sameAs(seen.back()));  // modified stamps included
}

TEST(Store, CommitStampsModifiedAndNoOpsRecordNothing) {
    StoreFixture f;
    f.time.advance(1234);
    // The item already has this name, so the operation changes nothing; commit returns false and
    // must leave no step to undo.
    EXPECT_FALSE(f.store.commit([](const Board& b) { return updateItem(b, "g1", Patch{{"name", Value("RED")}}); }));
    EXPECT_FALSE(f.store.canUndo());
    EXPECT_TRUE(f.store.commit([](const Board& b) { return deleteItems(b, {"g1"}); }));
    EXPECT_EQ(BoardView(f.store.present()).modified(), "2026-06-01T08:00:01.234Z");
    f.store.undo();
    // Undo brings back the earlier board whole, with its own stamp, instead of stamping the moment
    // of the undo.
    EXPECT_EQ(BoardView(f.store.present()).modified(), "2026-06-01T08:00:00.000Z");
}

TEST(Store, RepairKeepsExistingSelectionAndMovesTheCurrentPhaseByIndex) {
    StoreFixture f;
    f.store.selection.set({"u1", "g1", "l1"});
    f.store.commit([](const Board& b) { return deleteItems(b, {"g1"}); });
    EXPECT_EQ(f.store.selection.peek(), (std::vector<std::string>{"u1", "l1"}));
    // Undo brings g1 back to the board but not to the selection. Repair only takes out ids that no
    // longer exist, and the others keep their order.
    f.store.undo();
    f.store.redo();  // g1 is gone again, nothing else
    EXPECT_EQ(f.store.selection.peek(), (std::vector<std::string>{"u1", "l1"}));

    // Deleting the current middle phase makes the phase now at its index current.
    f.store.currentPhase.set("p1");
    // A transition is set so that the deletion has one to clear; it must go even though its phase
    // p2 still exists.
    f.store.transition.set(std::string("p2"));
    f.store.commit([](const Board& b) { return deletePhase(b, "p1"); });
    // The phases were p0, p1, p2. With p1 gone from index 1, p2 stands there.
    EXPECT_EQ(f.store.currentPhase.peek(), "p2");
    EXPECT_EQ(f.store.transition.peek(), std::nullopt);
    // Undo restores p1 but p2 still exists: the current phase stays.
    f.store.undo();
    EXPECT_EQ(f.store.currentPhase.peek(), "p2");
    // Deleting the current last phase makes the new last phase current (clamped, not past the end).
    f.store.commit([](const Board& b) { return deletePhase(b, "p2"); });
    // p2 was at index 2, and two phases remain, so the index is clamped to 1, which is p1.
    EXPECT_EQ(f.store.currentPhase.peek(), "p1");
}

TEST(Store, ObserversSeeTheBoardAndItsRepairsTogether) {
    StoreFixture f;
    f.store.selection.set({"g1"});
    std::vector<std::string> seen;
    // The effect reads both the board and the selection. It runs once when made and once for the
    // commit, so exactly two entries show that both changes were published together; a separate
    // update would add a third.
    Effect watch([&] {
        const bool hasG1 = findItem(f.store.present(), "g1") != nullptr;
        const bool selected = !f.store.selection.get().empty();
        seen.push_back(std::string(hasG1 ? "g1" : "-") + (selected ? "+sel" : ""));
    });
    f.store.commit([](const Board& b) { return deleteItems(b, {"g1"}); });
    EXPECT_EQ(seen, (std::vector<std::string>{"g1+sel", "-"}));  // never "-+sel"
}

TEST(Store, PreviewsBecomeOneStepAppliedToTheBoardAsItIsNow) {
    StoreFixture f;
    const Board start = f.store.present();
    // Both lambdas capture by value, so the operation keeps its own distance after drag returns
    // and can be run again later by commitPreview.
    auto drag = [](double d) { return [d](const Board& b) { return moveItemBy(b, "l1", d, 0, "p0"); }; };
    f.store.preview(drag(1));
    f.store.preview(drag(2));
    // A preview changes only what displayed() returns; the present stays as it was until
    // commitPreview.
    EXPECT_TRUE(f.store.present().sameAs(start));
    EXPECT_EQ(findItem(f.store.displayed(), "l1")->get("at")[0], Value(5));
    // The map view stores its view during the drag.
    const Value view = Value::object({{"centre", Value(corvane::json::Array{Value(1), Value(2)})}, {"zoom", Value(9)}});
    EXPECT_TRUE(f.store.replaceQuietly([&](const Board& b) { return withField(b, "view", view); }));
    // The operation runs again on the present, which now holds the new view, so both changes
    // survive. Storing the board made by the last preview would put the old view back.
    EXPECT_TRUE(f.store.commitPreview());
    // Two previews and a quiet replacement leave a single step, the one from commitPreview.
    EXPECT_EQ(f.store.history()->past.size(), 1u);
    EXPECT_EQ(f.store.present().value().get("view"), view);  // not lost to the preview's older board
    EXPECT_EQ(findItem(f.store.present(), "l1")->get("at")[0], Value(5));
    EXPECT_FALSE(f.store.previewBoard());

    // A preview that comes back to the present clears itself; cancel drops one.
    f.store.preview(drag(1));
    // A distance of 0 matches the present only because each preview starts from the present. If
    // previews added up, l1 would still be 1 away and the preview would stay.
    f.store.preview(drag(0));
    EXPECT_FALSE(f.store.previewBoard());
    f.store.preview(drag(1));
    f.store.cancelPreview();
    EXPECT_FALSE(f.store.commitPreview());
    EXPECT_TRUE(f.store.displayed().sameAs(f.store.present()));
}

TEST(Store, QuietReplacementKeepsHistoryModifiedAndRedo) {
    StoreFixture f;
    f.store.commit([](const Board& b) { return deleteItems(b, {"g1"}); });
    f.store.commit([](const Board& b) { return deleteItems(b, {"l1"}); });
    f.store.undo();
    // Held as a string of its own, so it keeps the old stamp when the store's board is replaced.
    const std::string modified(BoardView(f.store.present()).modified());
    // The clock moves on so that a fresh stamp, had one been written, would differ from the old
    // one.
    f.time.advance(5000);
    const Value view = Value::object({{"centre", Value(corvane::json::Array{Value(1), Value(2)})}, {"zoom", Value(9)}});
    f.store.replaceQuietly([&](const Board& b) { return withField(b, "view", view); });
    EXPECT_EQ(BoardView(f.store.present()).modified(), modified);
    EXPECT_TRUE(f.store.canRedo());
    EXPECT_EQ(f.store.history()->past.size(), 1u);
    // Undo after panning undoes the last real edit.
    f.store.undo();
    EXPECT_NE(findItem(f.store.present(), "g1"), nullptr);
}

TEST(Store, StartsEmptyAndLoadingResetsEverything) {
    FakeTime time;
    BoardStore store(time);
    EXPECT_EQ(BoardView(store.present()).id(), "empty");
    EXPECT_EQ(store.currentPhase.peek(), "p0");
    // The selection, a preview and a history step are all filled in first, so the checks after
    // loading show that each was really reset.
    store.selection.set({"x"});
    store.preview([](const Board& b) { return addDarv(b, std::string("tz")); });
    store.commit([](const Board& b) { return addDarv(b, std::string("ty")); });
    store.loadIntoStore(sampleBoard());
    EXPECT_FALSE(store.canUndo());
    EXPECT_TRUE(store.selection.peek().empty());
    EXPECT_FALSE(store.previewBoard());
    EXPECT_EQ(store.currentPhase.peek(), "p0");
    EXPECT_EQ(saveStatusText(SaveStatus::Saving), "Saving\u2026");
}

// ---- the autosaver ----

namespace {

// Save requests pile up here and none finishes by itself, so a test decides when and how each one
// ends. That makes visible whether the saver starts a second save while one is open.
struct FakeLibrary : BoardLibrary {
    struct Pending {
        Board board;
        std::function<void(bool, const std::string&)> done;
    };
    std::vector<Pending> pending;
    std::vector<std::string> saved;  // notes of phase 0, in the order saves completed
    void save(const Board& board, bool preview, std::function<void(bool, const std::string&)> done) override {
        EXPECT_FALSE(preview);
        pending.push_back({board, std::move(done)});
    }
    // Completes the oldest save.
    void complete(bool ok) {
        ASSERT_FALSE(pending.empty());
        // The entry is taken out before its callback runs, because the callback may start the next
        // save and push to the same vector, which would invalidate a reference into it.
        Pending p = std::move(pending.front());
        pending.erase(pending.begin());
        // Only successful saves are listed, so a failed one shows up as a missing note.
        if (ok) saved.emplace_back(PhaseView(BoardView(p.board).phases()[0]).note());
        p.done(ok, ok ? "" : "disk full");
    }
};

// The saver is declared last: it is built from the store, library and clock, and goes away before
// them.
struct SaverFixture : StoreFixture {
    FakeLibrary library;
    Autosaver saver{store, library, time};
    SaverFixture() {
        // Marking comes before the editor opens. Otherwise the freshly loaded board would count as
        // unsaved and opening the editor would start a save.
        saver.mark(store.present());
        store.screen.set(Screen::Editor);
    }
};

}  // namespace

TEST(AutosaverTest, WaitsForQuietThenSavesOnceAndInOrder) {
    SaverFixture f;
    EXPECT_TRUE(f.library.pending.empty());
    f.store.commit(rename("a"));
    EXPECT_EQ(f.store.saveStatus.peek(), SaveStatus::Saving);
    f.time.advance(200);
    f.store.commit(rename("b"));
    // The edits were at 0 and 200 ms, so the save is due at 500. This stops at 499, and the next
    // step of 1 ms triggers it.
    f.time.advance(299);
    EXPECT_TRUE(f.library.pending.empty());  // the timer restarted with the second edit
    f.time.advance(1);
    ASSERT_EQ(f.library.pending.size(), 1u);
    f.store.commit(rename("c"));
    f.time.advance(300);
    EXPECT_EQ(f.library.pending.size(), 1u);  // the second save waits for the first
    f.library.complete(true);
    EXPECT_EQ(f.store.saveStatus.peek(), SaveStatus::Saving);  // "b" saved, but "c" is present
    // Completing "b" started the waiting save of "c" at once, with no further quiet time.
    ASSERT_EQ(f.library.pending.size(), 1u);
    f.library.complete(true);
    EXPECT_EQ(f.library.saved, (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(f.store.saveStatus.peek(), SaveStatus::Saved);
}

TEST(AutosaverTest, WhenTheFirstOfTwoSavesFailsTheSecondDecides) {
    SaverFixture f;
    f.store.commit(rename("a"));
    f.saver.flush();
    f.store.commit(rename("b"));
    // The save of "a" is still open, so this flush starts nothing yet; "b" waits its turn.
    f.saver.flush();
    ASSERT_EQ(f.library.pending.size(), 1u);
    f.library.complete(false);
    // The failure of "a" is not shown, because a newer board is already on its way and its result
    // settles the status.
    EXPECT_EQ(f.store.saveStatus.peek(), SaveStatus::Saving);
    f.library.complete(true);
    EXPECT_EQ(f.store.saveStatus.peek(), SaveStatus::Saved);
    EXPECT_EQ(f.library.saved, std::vector<std::string>{"b"});
}

TEST(AutosaverTest, AFailureIsShownAndTheNextFlushTriesAgain) {
    SaverFixture f;
    f.store.commit(rename("a"));
    bool flushed = false;
    f.saver.flush([&] { flushed = true; });
    EXPECT_FALSE(flushed);
    f.library.complete(false);
    // The flush callback means that the attempt has ended, not that it worked; success has to be
    // read from saveStatus.
    EXPECT_TRUE(flushed);
    EXPECT_EQ(f.store.saveStatus.peek(), SaveStatus::Failed);
    // There was no new edit, yet a save starts: a failed board still counts as unsaved.
    f.saver.flush();
    ASSERT_EQ(f.library.pending.size(), 1u);
    f.library.complete(true);
    EXPECT_EQ(f.store.saveStatus.peek(), SaveStatus::Saved);
    bool idle = false;
    f.saver.flush([&] { idle = true; });  // nothing to save: answers at once
    EXPECT_TRUE(idle);
    EXPECT_TRUE(f.library.pending.empty());
}

TEST(AutosaverTest, OnlyTheEditorSavesAndUndoToTheSavedBoardSettles) {
    SaverFixture f;
    f.store.screen.set(Screen::Home);
    f.store.commit(rename("a"));
    f.time.advance(1000);
    EXPECT_TRUE(f.library.pending.empty());
    f.store.screen.set(Screen::Editor);
    // The edit made on the home screen was held back, not lost. Entering the editor starts the
    // usual 300 ms.
    f.time.advance(300);
    ASSERT_EQ(f.library.pending.size(), 1u);
    f.library.complete(true);
    f.store.commit(rename("b"));
    EXPECT_EQ(f.store.saveStatus.peek(), SaveStatus::Saving);
    f.store.undo();  // back at the board just saved
    EXPECT_EQ(f.store.saveStatus.peek(), SaveStatus::Saved);
    f.time.advance(1000);
    // The undo also made the save for "b" needless, so nothing is written when its time comes.
    EXPECT_TRUE(f.library.pending.empty());
    // Moving the map is written too, without marking the board edited.
    f.store.replaceQuietly([](const Board& b) { return withField(b, "sub", Value("moved")); });
    f.time.advance(300);
    EXPECT_EQ(f.library.pending.size(), 1u);
    // The open save is finished before stop, so the empty list at the end can only mean that "c"
    // was not saved.
    f.library.complete(true);
    f.saver.stop();
    f.store.commit(rename("c"));
    f.time.advance(1000);
    EXPECT_TRUE(f.library.pending.empty());
}
