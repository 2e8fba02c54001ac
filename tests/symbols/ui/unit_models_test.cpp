/*
 * Checks the functions that edit, place and summarise units on a board, without their widgets. A
 * test loads a small board into a store, calls a function that commits a change, and reads the
 * result from the store's present board. The undo history is checked too, because edits under one
 * key can merge into one step. Placement also goes through the lists of recent symbols and, for
 * plain words, the loaded catalogue. The remaining tests read summaries derived from a board or a
 * code: phases, the key and the mark toggles.
 */
#include "symbols/ui/unit_models.h"

#include <gtest/gtest.h>

#include "board/board_file.h"
#include "board/store.h"
#include "core/clock.h"
#include "core/json_parse.h"
#include "symbols/catalogue.h"
#include "symbols/search.h"
#include "../catalogue_fixture.h"

using namespace corvane;
using namespace corvane::symbols::ui;
using corvane::json::Value;

namespace {

// Phases p0..p2; darvs "Own forces" (hidden, active), "Enemy", "Control measures"; one unit u1
// placed in p0 and moved in p1, and an enemy unit on the enemy darv.
board::Board fixture() {
    // In pos, a null means that the unit leaves in that phase, while a missing phase means no
    // change. u2 and u3 share a code so that the key can count them together. u4 has identity 3
    // but lies on the enemy darv, which tells grouping by code from grouping by darv.
    auto v = json::parse(R"({"v":1,"id":"b","title":"T","darvs":[
        {"id":"t1","name":"Own forces","on":false},{"id":"t2","name":"Enemy"},{"id":"t3","name":"Control measures","on":false}],
      "active":"t1","phases":[{"id":"p0","name":"Phase 0"},{"id":"p1","name":"Phase 1"},{"id":"p2","name":"Phase 2"}],
      "items":[
        {"id":"u1","kind":"unit","darv":"t1","sidc":"10031000141211000000","pos":{"p0":[1,2],"p1":[1.1,2],"p2":null}},
        {"id":"u2","kind":"unit","darv":"t2","sidc":"10061000141205000000","pos":{"p0":[1,2]}},
        {"id":"u3","kind":"unit","darv":"t2","sidc":"10061000141205000000","pos":{"p0":[1,2.1]}},
        {"id":"u4","kind":"unit","darv":"t2","sidc":"10031000151211000000","pos":{"p0":[1,2.2]}},
        {"id":"g1","kind":"graphic","darv":"t2","type":"phase-line","pts":[[0,0],[1,1]]},
        {"id":"k1","kind":"ink","darv":"t2","pts":[[0,0],[1,1]]},
        {"id":"g2","kind":"graphic","darv":"t3","type":"boundary","pts":[[0,0],[1,1]]}]})");
    return board::Board(*v);
}

struct StoreFixture {
    // Declared before the store, which is constructed with it.
    board::FakeTime time;
    board::BoardStore store{time};
    StoreFixture() { store.loadIntoStore(fixture()); }
    // Looks the item up in the present board on each call, so it follows commits and undo. The id
    // has to exist there.
    const Value& unit(const char* id) { return *board::findItem(store.present(), id); }
};

class MemoryStore : public symbols::KeyValueStore {
public:
    // The callback runs at once with nothing found, so load() is complete when it returns.
    void read(std::string_view, ReadDone done) override { done(std::nullopt); }
    void write(std::string_view, std::string_view) override {}
};

}  // namespace

TEST(Modifiers, EntriesAreStoredAsTheInspectorWritesThem) {
    const ModifierField& direction = *findModifierField("direction");
    const ModifierField& speed = *findModifierField("speed");
    // A direction is trimmed and wrapped to a circle: 400 - 360 = 40, and 360 becomes 0. Letters,
    // a minus sign or a fourth digit leave the key out, so 1234 is not wrapped to 154. Speed is
    // free text and keeps its spaces, but spaces alone count as empty.
    struct Case {
        const ModifierField* field;
        const char* entry;
        const char* mods;  // the map after writing into {"type":"CR2"}
    } cases[] = {
        {&direction, "400", R"({"type":"CR2","direction":40})"},
        {&direction, " 045 ", R"({"type":"CR2","direction":45})"},
        {&direction, "360", R"({"type":"CR2","direction":0})"},
        {&direction, "45a", R"({"type":"CR2"})"},
        {&direction, "1234", R"({"type":"CR2"})"},
        {&direction, "-5", R"({"type":"CR2"})"},
        {&speed, " 40 km/h", R"({"type":"CR2","speed":" 40 km/h"})"},  // as typed, untrimmed
        {&speed, "   ", R"({"type":"CR2"})"},
    };
    const Value base = *json::parse(R"({"type":"CR2"})");
    for (const Case& c : cases) EXPECT_EQ(writeModifier(base, *c.field, c.entry), *json::parse(c.mods)) << c.entry;
    // Removing the last key leaves no map at all.
    EXPECT_FALSE(writeModifier(*json::parse(R"({"speed":"5"})"), speed, ""));
    ASSERT_EQ(modifierFields().size(), 11u);
    // The order of the fields is fixed as well as their number.
    EXPECT_EQ(modifierFields().front().key, "reinforcedReduced");
}

TEST(Modifiers, LimitsCountCharactersAndNeverSplitOne) {
    EXPECT_EQ(limitChars("abc", 2), "ab");
    // An accented letter takes two bytes in UTF-8, so this result is two characters but three
    // bytes.
    EXPECT_EQ(limitChars("\u00e9t\u00e9", 2), "\u00e9t");
    EXPECT_EQ(limitChars("\U0001F600\U0001F600x", 1), "\U0001F600");  // four bytes, one character
    // Six bytes, counted as two characters.
    EXPECT_EQ(charCount("\U0001F600\u00e9"), 2u);
}

// Commits with the same key, made of the item's id and the field, merge into one undo step. The
// key is what separates one field's typing from another's.
TEST(Inspector, TypingMergesIntoOneUndoStepPerField) {
    StoreFixture f;
    for (const char* typed : {"2", "2 ", "2 Pl"}) {
        commitUnitText(f.store, "u1", "designation", typed);
        // Moves the fake clock on between keystrokes, by little enough that they still merge.
        f.time.advance(300);
    }
    EXPECT_EQ(board::UnitView(f.unit("u1")).designation(), "2 Pl");
    EXPECT_EQ(f.store.history()->past.size(), 1u);
    EXPECT_EQ(*f.store.history()->lastKey, "u1:designation");
    // Another field is its own step, keyed by modifier.
    commitModifier(f.store, "u1", *findModifierField("speed"), "40");
    commitModifier(f.store, "u1", *findModifierField("speed"), "40 km/h");
    EXPECT_EQ(f.store.history()->past.size(), 2u);
    EXPECT_EQ(*f.store.history()->lastKey, "u1:mods.speed");
    // Over-long entries are cut at the field's limit; emptying removes the field.
    commitUnitText(f.store, "u1", "higher", std::string(40, 'x'));
    // The text is plain ASCII, so its size in bytes is also its number of characters.
    EXPECT_EQ(board::UnitView(f.unit("u1")).higher().size(), kHigherChars);
    commitUnitText(f.store, "u1", "designation", "");
    EXPECT_FALSE(f.unit("u1").has("designation"));
    commitModifier(f.store, "u1", *findModifierField("speed"), "");
    // Speed was the only modifier, so the map goes with it and no empty one is left on the unit.
    EXPECT_FALSE(f.unit("u1").has("mods"));
    // Other fields were committed since speed was last typed, so emptying it became a step of its
    // own. One undo therefore brings back the last speed and not the state before any was entered.
    f.store.undo();
    EXPECT_EQ(f.unit("u1").get("mods").get("speed").asString(), "40 km/h");
}

// The return value tells whether anything was committed. Setting the code the unit already has
// returns false.
TEST(Inspector, SymbolChangesCommitOnlyWhenTheCodeDiffers) {
    StoreFixture f;
    EXPECT_FALSE(commitSymbol(f.store, "u1", "10031000141211000000"));
    EXPECT_TRUE(commitSymbol(f.store, "u1", "10061000141211000000"));
    EXPECT_EQ(board::UnitView(f.unit("u1")).sidc(), "10061000141211000000");
}

TEST(Inspector, PhaseLines) {
    StoreFixture f;
    // A position carries forward: u2 has an entry for p0 alone and still has a position in p1. A
    // move can be undone where the phase has its own entry and that entry is not the first. For u1
    // this covers p1 and also p2, where the entry is the null that makes it leave.
    struct Case {
        const char* unit;
        const char* phase;
        bool position, undo;
        const char* text;
    } cases[] = {
        {"u1", "p0", true, false, "Moves in: Phase 0, Phase 1. Leaves in: Phase 2."},
        {"u1", "p1", true, true, "Moves in: Phase 0, Phase 1. Leaves in: Phase 2."},
        {"u1", "p2", false, true, "Moves in: Phase 0, Phase 1. Leaves in: Phase 2."},
        {"u2", "p1", true, false, "Moves in: Phase 0."},  // only entry: nothing to undo
    };
    for (const Case& c : cases) {
        const PhaseSummary s = phaseSummary(f.store.present(), f.unit(c.unit), c.phase);
        EXPECT_EQ(s.hasPosition, c.position) << c.unit << c.phase;
        EXPECT_EQ(s.canUndoMove, c.undo) << c.unit << c.phase;
        EXPECT_EQ(s.movesIn, c.text);
    }
}

TEST(Placement, PlacesOnTheActiveDarvInTheCurrentPhaseAndRemembersTheCode) {
    StoreFixture f;
    MemoryStore memory;
    symbols::SymbolLists lists(&memory);
    lists.load();
    // Placement reads the current phase from the store, so this must be set first.
    f.store.currentPhase.set("p1");
    const auto placed = placeUnit(f.store, &lists, "10061000141205000000", {1.123456789, 51.98765432});
    ASSERT_TRUE(placed);
    EXPECT_EQ(placedNotice(*placed), "Placed on Own forces");
    const Value& u = f.unit(placed->unitId.c_str());
    // Coordinates are rounded to seven decimals: 1.123456789 becomes 1.1234568.
    EXPECT_EQ(u.get("pos").get("p1"), *json::parse("[1.1234568,51.9876543]"));
    // With no entry for the earlier phase, the unit first appears in p1.
    EXPECT_FALSE(u.get("pos").has("p0"));
    EXPECT_EQ(board::UnitView(u).darv(), "t1");
    // The hidden active darv is shown so the new unit can be seen.
    EXPECT_TRUE(board::DarvView(*board::findDarv(f.store.present(), "t1")).on());
    // The remembered key drops identity 6 and size 14, so the same symbol can be used again for
    // another side or size.
    EXPECT_EQ(lists.recents().front(), "10:120500:00:00");
    // Each press places one more.
    EXPECT_NE(placeUnit(f.store, &lists, "10061000141205000000", {1, 52})->unitId, placed->unitId);
}

TEST(Placement, FromPlainWordsWithTheSideFollowingTheDarv) {
    // describePlacement is given no catalogue, so one has to be set for the whole program first.
    symbols::setCatalogueLoaded(std::shared_ptr<const symbols::Catalogue>(&symbols::test::shippedCatalogue(), [](auto*) {}));
    struct Case {
        const char* text;
        // Null where only the recognition and the side are checked, not the exact code.
        const char* sidc;
        const char* activeDarv;
    } cases[] = {
        {"enemy tank platoon", "10061000141205000000", "t2"},
        {"mortar platoon", "10031000141308000000", "t1"},
        {"friendly recce section", nullptr, "t1"},
        {"hostile medical company", nullptr, "t2"},
    };
    for (const Case& c : cases) {
        StoreFixture f;
        const std::string base(symbols::kFirstPlacementSidc);
        const auto d = describePlacement(c.text, base, symbols::Standard::App6);
        if (c.sidc) EXPECT_EQ(d.sidc, c.sidc) << c.text;
        EXPECT_NE(d.source, "none") << c.text;
        // Makes the darv that fits the side of the code active. Identity 6 moves it from t1 to t2,
        // while "mortar platoon" names no side, comes out with identity 3 and stays on t1.
        followSide(f.store, d.sidc);
        EXPECT_EQ(board::BoardView(f.store.present()).active(), c.activeDarv) << c.text;
    }
    // A fresh store, so that Own forces is the active darv again.
    StoreFixture f;
    EXPECT_EQ(placementNote(f.store.present(), "p1"), "Click the map to place it. It goes on Own forces, from Phase 1.");
}

TEST(Key, GroupsBySideAndCodeOnShownDarvs) {
    StoreFixture f;
    // Own forces and Control measures are hidden: their marks are left out.
    const KeyContents key = keyContents(f.store.present(), symbols::Standard::App6);
    ASSERT_EQ(key.sides.size(), 2u);
    EXPECT_EQ(key.sides[0].heading, "Friendly");
    ASSERT_EQ(key.sides[0].rows.size(), 1u);
    // u1 is also friendly but lies on a hidden darv, so u4 is the one friendly row.
    EXPECT_EQ(key.sides[0].rows[0].sidc, "10031000151211000000");
    EXPECT_EQ(key.sides[1].heading, "Enemy");
    ASSERT_EQ(key.sides[1].rows.size(), 1u);
    EXPECT_EQ(key.sides[1].rows[0].count, 2);
    // The phase line and the ink lie on the shown darv. The boundary is on a hidden one and does
    // not count.
    ASSERT_EQ(key.measures.size(), 2u);
    EXPECT_EQ(key.measures[1].name, "Chinagraph");
    EXPECT_EQ(key.measures[1].icon, "pen");
    EXPECT_EQ(key.intro(), "Every symbol on the visible darvs, in plain words.");
    EXPECT_EQ(keyContents(board::newBoard(), symbols::Standard::App6).intro(), "Nothing on the visible darvs yet.");
}

TEST(Inspector, MarkTogglesFollowWhatTheSetOffers) {
    const symbols::Catalogue* cat = &symbols::test::shippedCatalogue();
    auto labels = [&](const char* code) {
        std::vector<std::string> out;
        for (const MarkToggle& t : markToggles(code, symbols::Standard::App6, cat)) out.emplace_back(t.label);
        return out;
    };
    // Land units take all three; a planned HQ reads as on.
    EXPECT_EQ(labels("10031000141211000000"), (std::vector<std::string>{"Headquarters", "Task force", "Dummy"}));
    const auto toggles = markToggles("10031002141211000000", symbols::Standard::App6, cat);
    ASSERT_FALSE(toggles.empty());
    // The first toggle is Headquarters, as the order of the labels above shows.
    EXPECT_TRUE(toggles[0].on);
    // Switching the mark off turns the headquarters digit from 2 to 0 and leaves the rest of the
    // code alone.
    EXPECT_EQ(symbols::withMarks("10031002141211000000", toggles[0].set(false)), "10031000141211000000");
    // Air tracks take no headquarters mark.
    for (const std::string& l : labels("10030100001101000000")) EXPECT_NE(l, "Headquarters");
}
