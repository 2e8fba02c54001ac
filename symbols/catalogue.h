#pragma once
// The symbol catalogue: every symbol set, entity and modifier the program knows, with names per
// standard, flags, the glossaries and the letter-code table. Built once from the shipped texts
// and never changed afterwards, so it can be shared freely between threads once built.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "symbols/sidc.h"

namespace corvane::symbols {

struct EntityRecord {
    std::string set, code, name, us, nameE;
    int level = 0;
    std::vector<std::string> path;
    int flags = 0;
};

struct ModifierRecord {
    std::string set;
    int sector = 1;
    std::string code, name, us, nameE;
    int flags = 0;
};

struct CommonModifier {
    std::string code, name, category;
};

struct GlossaryEntry {
    std::string set, entity, check, title, does;
    std::vector<std::string> keywords;
    std::optional<std::string> m1, m2;
    std::string icon;
    bool isRecipe() const { return m1.has_value() || m2.has_value(); }
};

struct ModifierGlossaryEntry {
    std::string set;
    int sector = 1;
    std::string code, check, does;
};

struct SetRecord {
    std::string code, name;
    std::vector<EntityRecord> entities;
    std::vector<ModifierRecord> modifiers1, modifiers2;
};

// Maps keep the order of the table they were read from; look-ups go through an index.
struct OrderedMap {
    std::vector<std::pair<std::string, std::string>> entries;
    std::unordered_map<std::string, std::string> index;
    const std::string* find(std::string_view key) const;
    void add(std::string key, std::string value);
};

struct LetterTable {
    OrderedMap entities, identity, status, amplifier;
};

struct SearchIndexEntry;

class Catalogue {
public:
    const std::vector<SetRecord>& sets() const { return sets_; }
    const SetRecord* set(std::string_view code) const;
    const EntityRecord* entity(std::string_view set, std::string_view code) const;
    const ModifierRecord* modifier(std::string_view set, int sector, std::string_view code) const;
    const CommonModifier* commonModifier(int sector, std::string_view code) const;
    const GlossaryEntry* glossary(std::string_view set, std::string_view entity) const;
    const GlossaryEntry* recipe(std::string_view set, std::string_view entity, std::string_view m1, std::string_view m2) const;
    const ModifierGlossaryEntry* modifierGlossary(std::string_view set, int sector, std::string_view code) const;
    std::vector<const EntityRecord*> children(const EntityRecord& entity) const;
    const std::vector<GlossaryEntry>& glossaryList() const { return glossary_; }
    const std::vector<ModifierGlossaryEntry>& modifierGlossaryList() const { return modifierGlossary_; }
    const LetterTable& letters() const { return letters_; }
    const std::map<std::string, std::string>& sources() const { return sources_; }

    // Reverse maps of the letter table, built with the catalogue.
    const std::string* letterKeyFor(std::string_view twelveDigits) const;
    const std::string* identityLetterFor(std::string_view digits) const;
    const std::string* statusLetterFor(std::string_view digit) const;
    const std::string* amplifierLettersFor(std::string_view digits) const;

    const std::vector<SearchIndexEntry>& searchIndex() const { return *searchIndex_; }

    // Parses the four shipped texts. On failure returns nothing and sets the message.
    static std::shared_ptr<const Catalogue> parse(std::string_view symbolsJson, std::string_view lettersJson,
                                                  std::string_view glossaryJson, std::string_view modifierGlossaryJson,
                                                  std::string* error = nullptr);

private:
    friend struct CatalogueBuilder;
    std::vector<SetRecord> sets_;
    std::unordered_map<std::string, std::size_t> setIndex_;
    std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> entityIndex_;  // "set:code"
    std::unordered_map<std::string, const ModifierRecord*> modifierIndex_;              // "set:sector:code"
    std::vector<CommonModifier> common1_, common2_;
    std::vector<GlossaryEntry> glossary_;
    std::unordered_map<std::string, std::size_t> glossaryIndex_;  // "set:entity"
    std::unordered_map<std::string, std::size_t> recipeIndex_;    // "set:entity:m1:m2"
    std::vector<ModifierGlossaryEntry> modifierGlossary_;
    std::unordered_map<std::string, std::size_t> modifierGlossaryIndex_;
    LetterTable letters_;
    std::map<std::string, std::string> sources_;
    std::unordered_map<std::string, std::string> reverseEntities_, reverseIdentity_, reverseStatus_, reverseAmplifier_;
    std::shared_ptr<const std::vector<SearchIndexEntry>> searchIndex_;
};

// Helpers on entries.
bool isDrawn(const EntityRecord& e, Standard standard);
bool isDrawn(const ModifierRecord& m, Standard standard);
bool inStandard(const EntityRecord& e, Standard standard);
bool inStandard(const ModifierRecord& m, Standard standard);
const std::string& entryName(const EntityRecord& e, Standard standard, bool eEdition);
const std::string& entryName(const ModifierRecord& m, Standard standard, bool eEdition);

// ---- the loaded catalogue ------------------------------------------------------------------
// The program loads one catalogue once; the loader (a service a layer up) reports here. The
// state is read and written on the UI thread only.

enum class CatalogueState { NotStarted, Loading, Ready, Failed };

std::shared_ptr<const Catalogue> currentCatalogue();
CatalogueState catalogueState();
// The sentence that says why the load failed; empty unless the state is Failed.
const std::string& catalogueError();
void setCatalogueLoading();
void setCatalogueLoaded(std::shared_ptr<const Catalogue> catalogue);
void setCatalogueFailed(std::string message);
// What a view that waits for the catalogue shows in its place: "Loading the symbols…" while it
// loads, and a plain failure sentence once it has failed (never the loading words for ever).
std::string catalogueStatusText();

}  // namespace corvane::symbols
