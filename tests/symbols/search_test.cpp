/*
 * Checks text search, the stored star and recent lists, the plain-words unit reader, and the
 * catalogue's load state, parser and shipped data. Most tests run against the one shared catalogue
 * from the fixture, so the expected codes, titles, scores and counts are tied to the shipped
 * tables and must move with them. The list tests use an in-memory store instead, which can hold
 * back its answers so that edits made during a load can be tried. Search results are compared by
 * their joined codes, and glossary entries are looked up again through the catalogue to confirm
 * that both views agree.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <set>

#include "catalogue_fixture.h"
#include "symbols/describe.h"
#include "symbols/search.h"

namespace corvane::symbols {
namespace {

using test::shippedCatalogue;

// Reduces each result to its four codes, such as 10:161400:44:00, so that two searches can be
// compared in content and in order with one EXPECT_EQ. Title and score are left out, so two
// searches may score the same entries differently and still count as equal.
std::vector<std::string> keys(const std::vector<SearchResult>& rs) {
    std::vector<std::string> out;
    for (const auto& r : rs) out.push_back(r.set + ":" + r.entity + ":" + r.m1 + ":" + r.m2);
    return out;
}

// Hyphens vanish while a slash turns into a space, and outer or repeated spaces are dropped, so "
// A/B  c " gives "a b c". Spelling changes work on whole words: "labor laboratory" changes its
// first word and leaves the second alone, and "Armoured" gains no second u.
TEST(SearchText, Normalisation) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Anti-Tank", "antitank"},
        {"anti tank", "antitank"},
        {"Armor", "armour"},
        {"Armoured", "armoured"},
        {"Mechanized", "mechanised"},
        {"defense center", "defence centre"},
        {"labor laboratory", "labour laboratory"},
        {"Self-Propelled", "selfpropelled"},
        {"  A/B  c ", "a b c"},
        {"harbor", "harbour"},
        {"theater", "theatre"},
    };
    for (const auto& c : cases) EXPECT_EQ(normaliseSearchText(c.in), c.out) << c.in;
}

TEST(Search, SpellingsAndSynonymsFindTheSameEntries) {
    const Catalogue& cat = shippedCatalogue();
    EXPECT_EQ(keys(searchSymbols(cat, "armor")), keys(searchSymbols(cat, "armour")));
    EXPECT_EQ(keys(searchSymbols(cat, "anti-tank")), keys(searchSymbols(cat, "anti tank")));
    EXPECT_EQ(keys(searchSymbols(cat, "tanks")), keys(searchSymbols(cat, "tank")));
    // Two empty lists would also be equal, so this shows that the comparisons of the two anti-tank
    // spellings are about real results.
    EXPECT_FALSE(searchSymbols(cat, "anti tank").empty());
    // A query that is blank after normalising finds nothing, rather than matching the whole
    // catalogue.
    EXPECT_TRUE(searchSymbols(cat, "   ").empty());
}

TEST(Search, RecipeTitleComesFirst) {
    auto r = searchSymbols(shippedCatalogue(), "field hospital");
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[0].set, "10");
    EXPECT_EQ(r[0].entity, "161400");
    EXPECT_EQ(r[0].m1, "44");
    EXPECT_EQ(r[0].title, "Field hospital");
    // The exact total, 1031, is pinned, so a change to one of the score parts shows up here even
    // when the order stays the same.
    EXPECT_EQ(r[0].score, 1000 + 12 + 15 + 4);
}

TEST(Search, ScoresOrderAndLimits) {
    const Catalogue& cat = shippedCatalogue();
    // The options are the standard, an optional list of sets and the limit. With no list of sets
    // the search is not narrowed, and the limit of 5 is reached exactly.
    auto r = searchSymbols(cat, "infantry", {Standard::App6, std::nullopt, 5});
    ASSERT_EQ(r.size(), 5u);
    // Neighbours may tie, so this asks for a falling or level score, not a strictly falling one.
    for (std::size_t i = 1; i < r.size(); ++i) EXPECT_GE(r[i - 1].score, r[i].score);
    EXPECT_EQ(r[0].entity, "121100");
    // Two-letter words match only whole words; a word that matches nothing drops the entry.
    for (const auto& x : searchSymbols(cat, "in")) EXPECT_LT(x.score, 1000);
    EXPECT_TRUE(searchSymbols(cat, "infantry zzzqqq").empty());
    // Limited to the given sets.
    for (const auto& x : searchSymbols(cat, "medical", {Standard::App6, std::vector<std::string>{"20"}, 30}))
        EXPECT_EQ(x.set, "20");
}

// Results carry codes but no drawing flags, so the flags are first gathered from the catalogue
// under "set:entity" and looked up again for each result.
TEST(Search, NeverOffersWhatCannotBeDrawn) {
    const Catalogue& cat = shippedCatalogue();
    std::map<std::string, int> flags;
    for (const auto& s : cat.sets())
        for (const auto& e : s.entities) flags[s.code + ":" + e.code] = e.flags;
    for (const char* q : {"boundary", "phase line", "minefield", "area", "line"}) {
        // Whether an entry is drawn or belongs to a standard depends on the standard, so the same
        // queries are checked under both.
        for (Standard st : {Standard::App6, Standard::Std2525}) {
            // The high limit lets low-ranked matches through too, where an entry that cannot be
            // drawn could otherwise stay hidden behind better ones.
            for (const auto& r : searchSymbols(cat, q, {st, std::nullopt, 1000})) {
                const int f = flags[r.set + ":" + r.entity];
                EXPECT_TRUE(isDrawnFlags(f, st)) << q << " " << r.set << ":" << r.entity;
                EXPECT_TRUE(inStandardFlags(f, st));
            }
        }
    }
}

// There is no query here to rank by: the first entry has score 0, and its place comes from the
// list itself.
TEST(Search, MostUsed) {
    auto r = mostUsedSymbols(shippedCatalogue(), "10", Standard::App6);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[0].title, "Infantry");
    EXPECT_EQ(r[0].score, 0);
    for (const auto& x : r) EXPECT_EQ(x.set, "10");
}

// Answers reads at once, or holds them until release() when `deferred` is set (as the board
// database does, on a later turn of the event loop).
class MemoryStore : public KeyValueStore {
public:
    // The transparent comparator lets read() look up a string_view without building a string
    // first.
    std::map<std::string, std::string, std::less<>> data;
    bool deferred = false;
    std::vector<std::function<void()>> held;
    // The value is copied when the read is asked for, so a held answer reports what was stored
    // then, even if write() changes the key before release(). A missing key is answered with an
    // empty optional.
    void read(std::string_view key, ReadDone done) override {
        std::optional<std::string> value;
        if (auto it = data.find(key); it != data.end()) value = it->second;
        // Both are captured by value, because the parameter and the local are gone by the time
        // release() runs the callback.
        if (deferred) held.push_back([done, value] { done(value); });
        else done(value);
    }
    // Writes take effect at once even when reads are deferred, so a test can look at data to see
    // whether a write came too early.
    void write(std::string_view key, std::string_view text) override { data[std::string(key)] = std::string(text); }
    void release() {
        // The queue is moved out before it is run, so a callback that asks for another read adds
        // to a fresh queue instead of changing the one being walked. That new read then waits for
        // the next release().
        auto h = std::move(held);
        held.clear();
        for (auto& f : h) f();
    }
};

// The inner block ends the first object's life before a second one loads from the same store, so
// the star seen there must have come through the store and not from memory.
TEST(SymbolLists, StarsSurviveAndRecentsAreCut) {
    MemoryStore store;
    // A number, a malformed key and a repeat surround one good key, and loading keeps just that
    // one.
    store.data[std::string(kRecentsKey)] = R"(["10:121100:00:00", 5, "bad", "10:121100:00:00"])";
    {
        SymbolLists lists(&store);
        lists.load();
        EXPECT_EQ(lists.recents(), (std::vector<std::string>{"10:121100:00:00"}));
        lists.toggleStarred("10:120500:00:00");
        // The loop makes thirteen different codes, with entities 131000 to 132200 in digits 11 to
        // 16. The last one added ends up in front, and the key loaded from the store, being the
        // oldest, falls off the end.
        for (int i = 0; i < 13; ++i) lists.addRecent("100310000013" + std::to_string(10 + i) + "000000");
        EXPECT_EQ(lists.recents().size(), kRecentLimit);
        EXPECT_EQ(lists.recents().front(), "10:132200:00:00");
        EXPECT_EQ(std::find(lists.recents().begin(), lists.recents().end(), "10:121100:00:00"), lists.recents().end());
    }
    SymbolLists again(&store);
    again.load();
    EXPECT_TRUE(again.isStarred("10:120500:00:00"));
    again.toggleStarred("10:120500:00:00");
    EXPECT_FALSE(again.isStarred("10:120500:00:00"));
    // Stored text that cannot be parsed leaves an empty list and does not stop the load.
    store.data[std::string(kFavouritesKey)] = "not json";
    SymbolLists broken(&store);
    broken.load();
    EXPECT_TRUE(broken.starred().empty());
}

// Edits made while the reads are held must be replayed over the stored lists once they arrive.
// Saving at once would wipe out stored entries that the object has not seen yet.
TEST(SymbolLists, ChangesBeforeTheStoredListsArriveAreKeptOnTopOfThem) {
    MemoryStore store;
    store.deferred = true;
    store.data[std::string(kFavouritesKey)] = R"(["10:121100:00:00","10:120500:00:00"])";
    store.data[std::string(kRecentsKey)] = R"(["10:121100:00:00"])";
    SymbolLists lists(&store);
    int changes = 0, loads = 0;
    lists.setOnChange([&] { ++changes; });
    lists.load([&] { ++loads; });
    // A second load() while the first is still waiting gets its own callback, and both run after
    // release(), which is why loads ends at 2.
    lists.load([&] { ++loads; });
    lists.toggleStarred("10:130100:00:00");
    lists.toggleStarred("10:120500:00:00");  // unstars a stored star that has not arrived yet
    // Recents are given as a full code but kept as a key: digits 5-6 are 10 and digits 11-16 are
    // 120500, which makes 10:120500:00:00.
    lists.addRecent("10031000001205000000");
    EXPECT_FALSE(lists.loaded());
    EXPECT_EQ(store.data[std::string(kFavouritesKey)], R"(["10:121100:00:00","10:120500:00:00"])")
        << "nothing is written over the stored list before it has been read";
    store.release();
    EXPECT_TRUE(lists.loaded());
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(changes, 4);
    // The stored stars were 121100 and 120500. Replaying the edits appends 130100 and removes
    // 120500, which leaves 121100 then 130100. A new recent goes to the front instead.
    EXPECT_EQ(lists.starred(), (std::vector<std::string>{"10:121100:00:00", "10:130100:00:00"}));
    EXPECT_EQ(lists.recents(), (std::vector<std::string>{"10:120500:00:00", "10:121100:00:00"}));
    // The merged lists are also written back during release(), so the store and the object agree
    // again.
    EXPECT_EQ(store.data[std::string(kFavouritesKey)], R"(["10:121100:00:00","10:130100:00:00"])");
    EXPECT_EQ(store.data[std::string(kRecentsKey)], R"(["10:120500:00:00","10:121100:00:00"])");
}

// Each text is applied to a base code, and what the text does not mention may come from that base.
// "hq coy" on infantry keeps entity 121100 and sets HQ digit 2 and size 15. "enemy" turns identity
// 03 into 06 and keeps size 14 and entity 121102, but the base's status and HQ digits go back to
// 0.
TEST(Describe, PlainWords) {
    const Catalogue* cat = &shippedCatalogue();
    const std::string infantry = "10031000001211000000";
    struct Case {
        const char* text;
        std::string base;
        const char* sidc;
        const char* source;
    } cases[] = {
        {"enemy tank platoon", std::string(kFirstPlacementSidc), "10061000141205000000", "simple"},
        {"mortar platoon", std::string(kFirstPlacementSidc), "10031000141308000000", "table"},
        {"field hospital", std::string(kFirstPlacementSidc), "10031000001614004400", "table"},
        {"hq coy", infantry, "10031002151211000000", "none"},
        {"enemy", "10031012141211020000", "10061000141211020000", "none"},
        // An arm word with nothing else to search stops at the simple code, and a size the simple
        // code has no word for still reaches it, over the base's own size.
        {"friendly infantry division", infantry, "10031000211211000000", "simple"},
        {"enemy tank division", std::string(kFirstPlacementSidc), "10061000211205000000", "simple"},
        {"tank corps", std::string(kFirstPlacementSidc), "10031000221205000000", "simple"},
        {"infantry team", std::string(kFirstPlacementSidc), "10031000111211000000", "simple"},
        {"mortar division", infantry, "10031000211308000000", "table"},
    };
    for (const auto& c : cases) {
        const Description d = describeUnit(c.text, c.base, cat);
        EXPECT_EQ(d.sidc, c.sidc) << c.text;
        EXPECT_EQ(d.source, c.source) << c.text;
    }
    // Without the catalogue an arm word still gives a simple code.
    EXPECT_EQ(describeUnit("enemy tank platoon", infantry, nullptr).sidc, "10061000141205000000");
}

}  // namespace
}  // namespace corvane::symbols

namespace corvane::symbols {
namespace {

// The load state is set through free functions and is not tied to an object, so it outlasts this
// test. The first check relies on nothing in the same process having set it before.
TEST(CatalogueState, AFailedLoadSaysSo) {
    EXPECT_EQ(catalogueStatusText(), "Loading the symbols\u2026");
    setCatalogueLoading();
    EXPECT_EQ(catalogueStatusText(), "Loading the symbols\u2026");
    setCatalogueFailed("The symbol table is not valid JSON.");
    EXPECT_EQ(catalogueState(), CatalogueState::Failed);
    EXPECT_FALSE(currentCatalogue());
    EXPECT_NE(catalogueStatusText(), "Loading the symbols\u2026");
}

// Each case damages one table and passes usable text for the others, so the expected message shows
// which table was refused.
TEST(CatalogueParse, BadTablesAreRefusedWithAReason) {
    const std::string dir = CORVANE_SYMBOL_DATA_DIR;
    const std::string symbols = test::readText(dir + "/symbols.json");
    const std::string letters = test::readText(dir + "/letters.json");
    struct Case {
        std::string symbols, letters, glossary;
        const char* message;
    } cases[] = {
        {"{", letters, "[]", "The symbol table is not valid JSON."},
        {R"({"v":2,"sets":[]})", letters, "[]", "The symbol table has an unknown format version."},
        {R"({"v":1,"sets":[{"c":"10","e":[["12","x","",0]]}]})", letters, "[]", "The symbol table has a bad entity in set 10."},
        {symbols, R"({"v":1,"entities":{"SG":"1"}})", "[]", "The letter-code table has a bad entry."},
        {symbols, letters, R"([{"set":"10"}])", "The symbol glossary has a bad entry."},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(Catalogue::parse(c.symbols, c.letters, c.glossary, "[]", &error));
        EXPECT_EQ(error, c.message);
    }
}

TEST(CatalogueData, GlossaryEntriesExistAndCanBeDrawn) {
    const Catalogue& cat = test::shippedCatalogue();
    const auto& list = cat.glossaryList();
    // These totals are fixed numbers, so adding or removing a glossary entry or a recipe means
    // changing them here as well.
    EXPECT_EQ(list.size(), 224u);
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const GlossaryEntry& g) { return g.isRecipe(); }), 17);
    // Sets come in one run each, in this order, and every one of them has entries.
    const std::vector<std::string> setOrder{"10", "15", "20", "11", "27", "01", "30", "35", "36", "05", "40", "25"};
    // A set is added when it differs from the one before it. Entries in sets 10, 15, 10 would give
    // three runs, so a split set fails the comparison.
    std::vector<std::string> runs;
    for (const auto& g : list)
        if (runs.empty() || runs.back() != g.set) runs.push_back(g.set);
    EXPECT_EQ(runs, setOrder);

    std::set<std::string> keys, titles;
    for (const auto& g : list) {
        // An absent modifier counts as 00, so an entry without modifiers and one that spells out
        // 00 for both would clash as duplicates.
        const std::string m1 = g.m1.value_or("00"), m2 = g.m2.value_or("00");
        const std::string key = g.set + ":" + g.entity + ":" + m1 + ":" + m2;
        EXPECT_TRUE(keys.insert(key).second) << "twice: " << key;
        EXPECT_TRUE(titles.insert(g.title).second) << "title used twice: " << g.title;
        // A glossary entry written against one name must still describe the same thing.
        const EntityRecord* e = cat.entity(g.set, g.entity);
        // The record is dereferenced below, so a missing one has to stop the test here.
        ASSERT_TRUE(e) << key;
        EXPECT_EQ(e->name, g.check) << key;
        EXPECT_TRUE(isDrawn(*e, Standard::App6) && isDrawn(*e, Standard::Std2525)) << key;
        // The entry must be drawable in both standards, but it is enough that one of them defines
        // it.
        EXPECT_TRUE(inStandard(*e, Standard::App6) || inStandard(*e, Standard::Std2525)) << key;
        // Titles are nouns that go into sentences; does sentences are whole sentences.
        EXPECT_FALSE(g.title.empty());
        // The character is taken as unsigned because isupper is undefined for negative values,
        // which non-ASCII bytes can give where char is signed.
        EXPECT_TRUE(std::none_of(g.title.begin(), g.title.end(), [](unsigned char c) { return std::isupper(c); })) << g.title;
        // The emptiness test has to come first, since front() and back() need at least one
        // character.
        EXPECT_TRUE(!g.does.empty() && std::isupper(static_cast<unsigned char>(g.does.front())) && g.does.back() == '.')
            << g.title;
        EXPECT_FALSE(g.keywords.empty()) << g.title;
        // The look-ups find each entry as what it is.
        if (g.isRecipe()) {
            // Addresses are compared, not contents: the look-up must return this very element of
            // the list, not a lookalike under the same codes.
            EXPECT_EQ(cat.recipe(g.set, g.entity, m1, m2), &g) << key;
            for (int sector : {1, 2}) {
                const std::string& code = sector == 1 ? m1 : m2;
                // 00 means that no modifier is set in this sector, so there is no record to check.
                if (code == "00") continue;
                const ModifierRecord* m = cat.modifier(g.set, sector, code);
                ASSERT_TRUE(m) << key;
                EXPECT_TRUE(isDrawn(*m, Standard::App6) && isDrawn(*m, Standard::Std2525)) << key;
            }
        } else {
            EXPECT_EQ(cat.glossary(g.set, g.entity), &g) << key;
        }
    }

    const auto& mods = cat.modifierGlossaryList();
    EXPECT_EQ(mods.size(), 62u);
    std::vector<std::string> groups;
    std::set<std::string> modKeys;
    for (const auto& m : mods) {
        const std::string group = m.set + ":" + std::to_string(m.sector);
        // Works like the runs of sets above, with set and sector together as the group, so entries
        // of one sector have to stay together.
        if (groups.empty() || groups.back() != group) groups.push_back(group);
        EXPECT_TRUE(modKeys.insert(group + ":" + m.code).second) << group << ":" << m.code;
        const ModifierRecord* r = cat.modifier(m.set, m.sector, m.code);
        ASSERT_TRUE(r) << group << ":" << m.code;
        EXPECT_EQ(r->name, m.check);
        EXPECT_EQ(cat.modifierGlossary(m.set, m.sector, m.code), &m);
        EXPECT_TRUE(!m.does.empty() && m.does.back() == '.') << m.code;
    }
    EXPECT_EQ(groups, (std::vector<std::string>{"10:1", "10:2", "01:1", "01:2"}));

    // Every arm's entity is in the table and drawn in both standards.
    for (const auto& arm : armTable()) {
        // Arms name an entity without a set, and it is looked up in set 10.
        const EntityRecord* e = cat.entity("10", arm.entity);
        ASSERT_TRUE(e) << arm.key;
        EXPECT_TRUE(isDrawn(*e, Standard::App6) && isDrawn(*e, Standard::Std2525)) << arm.key;
    }
}

}  // namespace
}  // namespace corvane::symbols
