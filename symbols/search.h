#pragma once
// Word search over the symbol catalogue, the most-used symbols of a set, and the starred and
// recent symbol lists.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "symbols/catalogue.h"

namespace corvane::symbols {

// Lower-case, British spellings, hyphen and "self propelled" forms folded, everything other than
// a-z, 0-9 and single spaces removed.
std::string normaliseSearchText(std::string_view text);
std::vector<std::string> searchWords(std::string_view text);

struct SearchIndexEntry {
    std::string set, entity, m1, m2;
    const EntityRecord* record = nullptr;
    const GlossaryEntry* glossary = nullptr;
    std::string title;  // normalised glossary title
    std::vector<std::string> titleWords;
    std::vector<std::string> keywordPhrases;
    std::unordered_set<std::string> keywordWords;
    std::string name;  // normalised entity name
    std::vector<std::string> nameWords;
    std::vector<std::string> aliasWords;
    std::vector<std::string> pathWords;
    int bonus = 0;
};

std::vector<SearchIndexEntry> buildSearchIndex(const Catalogue& catalogue);

struct SearchResult {
    std::string set, entity, m1, m2, title, name, does;
    int score = 0;
};

struct SearchOptions {
    Standard standard = Standard::App6;
    std::optional<std::vector<std::string>> sets;
    std::size_t limit = 30;
};

std::vector<SearchResult> searchSymbols(const Catalogue& catalogue, std::string_view query,
                                        const SearchOptions& options = {});
std::vector<SearchResult> mostUsedSymbols(const Catalogue& catalogue, std::string_view set,
                                          Standard standard);

// ---- starred and recent symbols ------------------------------------------------------------

// The local board database stands behind this; failures are the store's to swallow.
class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;
    virtual std::optional<std::string> read(std::string_view key) = 0;  // JSON text
    virtual void write(std::string_view key, std::string_view jsonText) = 0;
};

constexpr std::string_view kFavouritesKey = "symbols/favourites";
constexpr std::string_view kRecentsKey = "symbols/recents";
constexpr std::size_t kRecentLimit = 12;

// "{set}:{entity}:{m1}:{m2}" from a number code, or nothing.
std::optional<std::string> symbolKey(std::string_view code);
bool isSymbolKey(std::string_view key);

class SymbolLists {
public:
    explicit SymbolLists(KeyValueStore* store) : store_(store) {}
    // Reads both lists once; later calls do nothing.
    void load();
    void addRecent(std::string_view code);
    void toggleStarred(std::string_view key);
    bool isStarred(std::string_view key) const;
    const std::vector<std::string>& starred() const { return starred_; }
    const std::vector<std::string>& recents() const { return recents_; }

private:
    void store(std::string_view key, const std::vector<std::string>& list);
    KeyValueStore* store_;
    bool loaded_ = false;
    std::vector<std::string> starred_, recents_;
};

}  // namespace corvane::symbols
