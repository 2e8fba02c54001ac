/*
 * Turns four JSON texts into one read-only Catalogue and keeps the catalogue the program currently
 * uses. Catalogue::parse runs CatalogueBuilder over the symbol table, the letter codes, the
 * glossary and the modifier glossary, stopping at the first failure, and builds the search index
 * last from the filled catalogue. Lookups go through hash-style indexes keyed by joined codes and
 * return pointers into the catalogue, or null, so a caller must keep the catalogue alive while it
 * uses them. The functions at the end share one record of catalogue, state and error text, which
 * the loading code moves from NotStarted to Ready or Failed.
 */
#include "symbols/catalogue.h"

#include <algorithm>

#include "core/json_parse.h"
#include "symbols/search.h"

namespace corvane::symbols {

const std::string* OrderedMap::find(std::string_view key) const {
    auto it = index.find(std::string(key));
    return it == index.end() ? nullptr : &it->second;
}

// The first value of a key wins and later ones are dropped. The test keeps the two containers in
// step: index serves lookups, while entries keeps the order of arrival.
void OrderedMap::add(std::string key, std::string value) {
    if (index.count(key)) return;
    // index gets copies first, because the next line moves both strings away.
    index.emplace(key, value);
    entries.emplace_back(std::move(key), std::move(value));
}

namespace {

// Set "10" and entity "110000" give "10:110000". Builder and lookups share these key functions, so
// a change of format reaches both sides at once.
std::string entityKey(std::string_view set, std::string_view code) { return std::string(set) + ":" + std::string(code); }

std::string modifierKey(std::string_view set, int sector, std::string_view code) {
    return std::string(set) + ":" + std::to_string(sector) + ":" + std::string(code);
}

// Both modifier places are always filled, with "00" standing for none, as in "10:110000:03:00".
std::string recipeKey(std::string_view set, std::string_view entity, std::string_view m1, std::string_view m2) {
    return std::string(set) + ":" + std::string(entity) + ":" + std::string(m1) + ":" + std::string(m2);
}

// Exactly n ASCII digits, whatever the locale. An empty text fails for the widths used here, which
// is how a missing or non-string code is caught.
bool allDigits(std::string_view s, std::size_t n) {
    return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Fills the catalogue in place. After a failure the catalogue is left half filled, and parse drops
// it.
struct CatalogueBuilder {
    Catalogue& c;
    std::string error;

    // Returns false so that a reader can record the reason and leave in one statement.
    bool fail(std::string message) {
        error = std::move(message);
        return false;
    }

    // Columns are code, name, us, flags and nameE, and at least four must be present. A code of
    // the wrong width or flags that are not a number fail the row; a name that is not a string
    // just becomes empty.
    bool readRow(const json::Value& row, std::size_t codeWidth, std::string& code, std::string& name, std::string& us, int& flags,
                 std::string& nameE) {
        if (!row.isArray() || row.size() < 4) return false;
        code = std::string(row[0].stringOr(""));
        if (!allDigits(code, codeWidth)) return false;
        name = std::string(row[1].stringOr(""));
        us = std::string(row[2].stringOr(""));
        if (!row[3].isNumber()) return false;
        flags = static_cast<int>(row[3].asNumber());
        nameE = std::string(row[4].stringOr(""));
        return true;
    }

    // Works in passes, each needing the one before: read all sets, index them, build the paths
    // through the index, then read the common modifiers.
    bool symbols(std::string_view text) {
        json::ParseError pe;
        auto v = json::parse(text, &pe);
        if (!v || !v->isObject()) return fail("The symbol table is not valid JSON.");
        if (v->get("v").asNumber() != 1) return fail("The symbol table has an unknown format version.");
        for (const auto& m : v->get("sources").asObject()) c.sources_[m.key] = std::string(m.value.stringOr(""));
        for (const auto& s : v->get("sets").asArray()) {
            SetRecord set;
            set.code = std::string(s.get("c").stringOr(""));
            set.name = std::string(s.get("n").stringOr(""));
            // setIndex_ gains each set as soon as it is read, so a code that appears twice is
            // caught here.
            if (!allDigits(set.code, 2) || c.setIndex_.count(set.code)) return fail("The symbol table has a bad symbol set.");
            for (const auto& row : s.get("e").asArray()) {
                EntityRecord e;
                e.set = set.code;
                if (!readRow(row, 6, e.code, e.name, e.us, e.flags, e.nameE))
                    return fail("The symbol table has a bad entity in set " + set.code + ".");
                e.level = entityLevel(e.code);
                set.entities.push_back(std::move(e));
            }
            for (int sector : {1, 2}) {
                for (const auto& row : s.get(sector == 1 ? "m1" : "m2").asArray()) {
                    ModifierRecord m;
                    m.set = set.code;
                    m.sector = sector;
                    if (!readRow(row, 2, m.code, m.name, m.us, m.flags, m.nameE))
                        return fail("The symbol table has a bad modifier in set " + set.code + ".");
                    (sector == 1 ? set.modifiers1 : set.modifiers2).push_back(std::move(m));
                }
            }
            // The size before the push is the position the set is about to take.
            c.setIndex_[set.code] = c.sets_.size();
            c.sets_.push_back(std::move(set));
        }
        if (c.sets_.empty()) return fail("The symbol table has no symbol sets.");
        // Indexed only once all sets are in place, because modifierIndex_ holds addresses of
        // records inside the modifier lists; those lists must not change afterwards. Entities are
        // found by position instead. If a code occurs twice in a set, emplace keeps the first for
        // lookups, though both stay in the list.
        for (std::size_t si = 0; si < c.sets_.size(); ++si) {
            SetRecord& set = c.sets_[si];
            for (std::size_t ei = 0; ei < set.entities.size(); ++ei)
                c.entityIndex_.emplace(entityKey(set.code, set.entities[ei].code), std::make_pair(si, ei));
            for (auto* list : {&set.modifiers1, &set.modifiers2})
                for (const auto& m : *list) c.modifierIndex_.emplace(modifierKey(set.code, m.sector, m.code), &m);
        }
        // Paths: the level-0 and level-1 ancestors that exist, then the entity's own name.
        for (auto& set : c.sets_) {
            for (auto& e : set.entities) {
                // For a level-2 entity 110203 the lookups are 110000 and then 110200; a level-1
                // entity 110200 needs only 110000. An ancestor that is not in the table is
                // skipped, so a path can be shorter than the level suggests.
                if (e.level >= 1) {
                    if (const EntityRecord* top = c.entity(set.code, e.code.substr(0, 2) + "0000")) e.path.push_back(top->name);
                }
                if (e.level == 2) {
                    if (const EntityRecord* mid = c.entity(set.code, e.code.substr(0, 4) + "00")) e.path.push_back(mid->name);
                }
                // Paths use the plain name, never the us or nameE variant.
                e.path.push_back(e.name);
            }
        }
        for (int sector : {1, 2}) {
            for (const auto& row : v->get("common").get(sector == 1 ? "m1" : "m2").asArray()) {
                CommonModifier m{std::string(row[0].stringOr("")), std::string(row[1].stringOr("")),
                                 std::string(row[2].stringOr(""))};
                // Common codes have three digits, against two for the modifiers of a set.
                if (!allDigits(m.code, 3)) return fail("The symbol table has a bad common modifier.");
                (sector == 1 ? c.common1_ : c.common2_).push_back(std::move(m));
            }
        }
        return true;
    }

    bool letters(std::string_view text) {
        auto v = json::parse(text);
        if (!v || !v->isObject()) return fail("The letter-code table is not valid JSON.");
        if (v->get("v").asNumber() != 1) return fail("The letter-code table has an unknown format version.");
        // One row per section of the table: the key's length in characters and the number of
        // digits its value must have. An entity key has 8 characters and stands for 12 digits.
        struct Part {
            const char* key;
            OrderedMap* map;
            std::size_t keyWidth, valueWidth;
        } parts[] = {{"entities", &c.letters_.entities, 8, 12},
                     {"identity", &c.letters_.identity, 1, 2},
                     {"status", &c.letters_.status, 1, 1},
                     {"amplifier", &c.letters_.amplifier, 2, 3}};
        for (const auto& p : parts) {
            for (const auto& m : v->get(p.key).asObject()) {
                const std::string value(m.value.stringOr(""));
                if (m.key.size() != p.keyWidth || !allDigits(value, p.valueWidth))
                    return fail("The letter-code table has a bad entry.");
                p.map->add(m.key, value);
            }
        }
        // Reverse maps. Keys of the warfighting scheme "S" come first, then character order.
        std::vector<const std::pair<std::string, std::string>*> keys;
        for (const auto& e : c.letters_.entities.entries) keys.push_back(&e);
        // Reading the first character relies on the width check above, which lets no empty key
        // through.
        std::sort(keys.begin(), keys.end(), [](auto* a, auto* b) {
            const bool sa = a->first[0] == 'S', sb = b->first[0] == 'S';
            if (sa != sb) return sa;
            return a->first < b->first;
        });
        // Several letter keys may share the same digits, and emplace keeps the first, so the sort
        // decides the winner: of "GAAAAAAA" and "SZZZZZZZ" with equal digits, the "S" key is the
        // one returned.
        for (auto* k : keys) c.reverseEntities_.emplace(k->second, k->first);
        // These three are not sorted: when two letters share a value, the one that comes first in
        // the table wins.
        for (const auto& e : c.letters_.identity.entries) c.reverseIdentity_.emplace(e.second, e.first);
        for (const auto& e : c.letters_.status.entries) c.reverseStatus_.emplace(e.second, e.first);
        for (const auto& e : c.letters_.amplifier.entries) c.reverseAmplifier_.emplace(e.second, e.first);
        return true;
    }

    bool glossary(std::string_view text) {
        auto v = json::parse(text);
        if (!v || !v->isArray()) return fail("The symbol glossary is not valid JSON.");
        for (const auto& g : v->asArray()) {
            GlossaryEntry e;
            e.set = std::string(g.get("set").stringOr(""));
            e.entity = std::string(g.get("entity").stringOr(""));
            e.check = std::string(g.get("check").stringOr(""));
            e.title = std::string(g.get("title").stringOr(""));
            e.does = std::string(g.get("does").stringOr(""));
            e.icon = std::string(g.get("icon").stringOr(""));
            for (const auto& k : g.get("keywords").asArray()) e.keywords.emplace_back(k.stringOr(""));
            // Left unset when absent, so that a missing modifier can be told from one given as
            // "00".
            if (g.get("m1").isString()) e.m1 = std::string(g.get("m1").asString());
            if (g.get("m2").isString()) e.m2 = std::string(g.get("m2").asString());
            // Only the shape of the codes is tested; whether the symbol table has such an entity
            // is not looked at.
            if (!allDigits(e.set, 2) || !allDigits(e.entity, 6) || e.title.empty())
                return fail("The symbol glossary has a bad entry.");
            if ((e.m1 && !allDigits(*e.m1, 2)) || (e.m2 && !allDigits(*e.m2, 2)))
                return fail("The symbol glossary has a bad entry.");
            c.glossary_.push_back(std::move(e));
        }
        for (std::size_t i = 0; i < c.glossary_.size(); ++i) {
            const auto& e = c.glossary_[i];
            // Recipes go into an index of their own, so a plain lookup by entity never returns
            // one. A recipe with only m1 "03" is filed with m2 "00". Of two entries with the same
            // key the first is found.
            if (e.isRecipe()) c.recipeIndex_.emplace(recipeKey(e.set, e.entity, e.m1.value_or("00"), e.m2.value_or("00")), i);
            else c.glossaryIndex_.emplace(entityKey(e.set, e.entity), i);
        }
        return true;
    }

    bool modifierGlossary(std::string_view text) {
        auto v = json::parse(text);
        if (!v || !v->isArray()) return fail("The modifier glossary is not valid JSON.");
        for (const auto& g : v->asArray()) {
            ModifierGlossaryEntry e;
            e.set = std::string(g.get("set").stringOr(""));
            e.sector = static_cast<int>(g.get("sector").asNumber());
            e.code = std::string(g.get("code").stringOr(""));
            e.check = std::string(g.get("check").stringOr(""));
            e.does = std::string(g.get("does").stringOr(""));
            if (!allDigits(e.set, 2) || !allDigits(e.code, 2) || (e.sector != 1 && e.sector != 2))
                return fail("The modifier glossary has a bad entry.");
            // Must come before the push: the size is then the entry's future position, and its
            // codes have not been moved away yet.
            c.modifierGlossaryIndex_.emplace(modifierKey(e.set, e.sector, e.code), c.modifierGlossary_.size());
            c.modifierGlossary_.push_back(std::move(e));
        }
        return true;
    }
};

// Returns null on any failure and writes the reason to error if the caller passed one; on success
// error is left untouched.
std::shared_ptr<const Catalogue> Catalogue::parse(std::string_view symbolsJson, std::string_view lettersJson,
                                                  std::string_view glossaryJson, std::string_view modifierGlossaryJson,
                                                  std::string* error) {
    auto c = std::make_shared<Catalogue>();
    CatalogueBuilder b{*c, {}};
    // The chain stops at the first reader that fails, so b.error holds that reader's message.
    if (!b.symbols(symbolsJson) || !b.letters(lettersJson) || !b.glossary(glossaryJson) ||
        !b.modifierGlossary(modifierGlossaryJson)) {
        if (error) *error = b.error;
        return nullptr;
    }
    // Comes last because buildSearchIndex is handed the catalogue and should find it complete.
    c->searchIndex_ = std::make_shared<const std::vector<SearchIndexEntry>>(buildSearchIndex(*c));
    return c;
}

const SetRecord* Catalogue::set(std::string_view code) const {
    auto it = setIndex_.find(std::string(code));
    return it == setIndex_.end() ? nullptr : &sets_[it->second];
}

// The index holds two positions, the set's and then the entity's within that set.
const EntityRecord* Catalogue::entity(std::string_view set, std::string_view code) const {
    auto it = entityIndex_.find(entityKey(set, code));
    return it == entityIndex_.end() ? nullptr : &sets_[it->second.first].entities[it->second.second];
}

const ModifierRecord* Catalogue::modifier(std::string_view set, int sector, std::string_view code) const {
    auto it = modifierIndex_.find(modifierKey(set, sector, code));
    return it == modifierIndex_.end() ? nullptr : it->second;
}

const CommonModifier* Catalogue::commonModifier(int sector, std::string_view code) const {
    // A plain scan in table order. Any sector other than 1 searches the second list.
    for (const auto& m : sector == 1 ? common1_ : common2_)
        if (m.code == code) return &m;
    return nullptr;
}

const GlossaryEntry* Catalogue::glossary(std::string_view set, std::string_view entity) const {
    auto it = glossaryIndex_.find(entityKey(set, entity));
    return it == glossaryIndex_.end() ? nullptr : &glossary_[it->second];
}

const GlossaryEntry* Catalogue::recipe(std::string_view set, std::string_view entity, std::string_view m1,
                                       std::string_view m2) const {
    // Empty modifiers become "00", the same filler used when the index was built; otherwise a
    // recipe with one modifier could not be found.
    auto it = recipeIndex_.find(recipeKey(set, entity, m1.empty() ? "00" : m1, m2.empty() ? "00" : m2));
    return it == recipeIndex_.end() ? nullptr : &glossary_[it->second];
}

const ModifierGlossaryEntry* Catalogue::modifierGlossary(std::string_view set, int sector, std::string_view code) const {
    auto it = modifierGlossaryIndex_.find(modifierKey(set, sector, code));
    return it == modifierGlossaryIndex_.end() ? nullptr : &modifierGlossary_[it->second];
}

// Direct children only, in table order: under 110000 (level 0) a level-1 entity 110200 is listed,
// but a level-2 entity 110203 is not. A level-2 entity has none.
std::vector<const EntityRecord*> Catalogue::children(const EntityRecord& e) const {
    std::vector<const EntityRecord*> out;
    if (e.level >= 2) return out;
    const SetRecord* s = set(e.set);
    if (!s) return out;
    // The number of leading digits a child shares with its parent: two below level 0, four below
    // level 1.
    const std::size_t n = e.level == 0 ? 2 : 4;
    for (const auto& c : s->entities) {
        if (c.code == "000000" || c.level != e.level + 1) continue;
        if (c.code.compare(0, n, e.code, 0, n) == 0) out.push_back(&c);
    }
    return out;
}

namespace {
const std::string* findIn(const std::unordered_map<std::string, std::string>& m, std::string_view key) {
    auto it = m.find(std::string(key));
    return it == m.end() ? nullptr : &it->second;
}
}  // namespace

// These four go from digits back to letters and give null when no letter code has that value. The
// digits must have the full width of the table's values: 12 for an entity, 2 for identity, 1 for
// status and 3 for an amplifier.
const std::string* Catalogue::letterKeyFor(std::string_view d) const { return findIn(reverseEntities_, d); }
const std::string* Catalogue::identityLetterFor(std::string_view d) const { return findIn(reverseIdentity_, d); }
const std::string* Catalogue::statusLetterFor(std::string_view d) const { return findIn(reverseStatus_, d); }
const std::string* Catalogue::amplifierLettersFor(std::string_view d) const { return findIn(reverseAmplifier_, d); }

// Entities and modifiers carry the same kind of flags, so both forward to one shared test.
bool isDrawn(const EntityRecord& e, Standard s) { return isDrawnFlags(e.flags, s); }
bool isDrawn(const ModifierRecord& m, Standard s) { return isDrawnFlags(m.flags, s); }
bool inStandard(const EntityRecord& e, Standard s) { return inStandardFlags(e.flags, s); }
bool inStandard(const ModifierRecord& m, Standard s) { return inStandardFlags(m.flags, s); }

namespace {
// The E edition name comes first when asked for, then the us name under Std2525, then the plain
// name; an empty variant falls through to the next. The result refers into the record and lives
// only as long as it does.
template <typename R>
const std::string& nameOf(const R& r, Standard standard, bool eEdition) {
    if (eEdition && !r.nameE.empty()) return r.nameE;
    if (standard == Standard::Std2525 && !r.us.empty()) return r.us;
    return r.name;
}
}  // namespace

const std::string& entryName(const EntityRecord& e, Standard s, bool eEdition) { return nameOf(e, s, eEdition); }
const std::string& entryName(const ModifierRecord& m, Standard s, bool eEdition) { return nameOf(m, s, eEdition); }

// ---- the loaded catalogue ------------------------------------------------------------------

namespace {
// The setters below keep one rule: catalogue is set exactly when state is Ready.
struct Loaded {
    std::shared_ptr<const Catalogue> catalogue;
    CatalogueState state = CatalogueState::NotStarted;
    std::string error;
};
// Created on the first call, so it does not depend on the order in which globals are set up. It
// has no lock, so a call that changes it must not overlap another call.
Loaded& loaded() {
    static Loaded l;
    return l;
}
}  // namespace

// Hands out a shared pointer, so a caller that keeps it can go on using that catalogue after
// another one is loaded.
std::shared_ptr<const Catalogue> currentCatalogue() { return loaded().catalogue; }
CatalogueState catalogueState() { return loaded().state; }
const std::string& catalogueError() { return loaded().error; }

void setCatalogueLoading() {
    // Only the first step is taken here; a late call cannot turn Ready or Failed back into
    // Loading.
    if (loaded().state == CatalogueState::NotStarted) loaded().state = CatalogueState::Loading;
}

void setCatalogueLoaded(std::shared_ptr<const Catalogue> catalogue) {
    loaded().catalogue = std::move(catalogue);
    // Tests the stored pointer because the parameter was just moved from and is null by now. A
    // null catalogue counts as Failed, with an empty error text.
    loaded().state = loaded().catalogue ? CatalogueState::Ready : CatalogueState::Failed;
    loaded().error.clear();
}

// Drops any earlier catalogue too. The message is returned by catalogueError, while
// catalogueStatusText shows a fixed sentence.
void setCatalogueFailed(std::string message) {
    loaded().catalogue.reset();
    loaded().state = CatalogueState::Failed;
    loaded().error = std::move(message);
}

// An empty text means the catalogue is ready and there is nothing to tell the user.
std::string catalogueStatusText() {
    switch (loaded().state) {
        case CatalogueState::Ready: return {};
        case CatalogueState::Failed: return "The symbol table could not be loaded, so symbols cannot be listed by name.";
        // Loading that has not begun reads the same to the user as loading under way.
        case CatalogueState::NotStarted:
        case CatalogueState::Loading: break;
    }
    return "Loading the symbols\u2026";
}

}  // namespace corvane::symbols
