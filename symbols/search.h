#pragma once
// Word search over the symbol catalogue, the most-used symbols of a set, and the starred and
// recent symbol lists.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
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

std::vector<SearchResult> searchSymbols(const Catalogue& catalogue, std::string_view query, const SearchOptions& options = {});
std::vector<SearchResult> mostUsedSymbols(const Catalogue& catalogue, std::string_view set, Standard standard);

// ---- starred and recent symbols ------------------------------------------------------------

// The local board database stands behind this; failures are the store's to swallow (a failed
// read answers nothing). A read may answer later, on the thread that asked.
class KeyValueStore {
public:
    using ReadDone = std::function<void(std::optional<std::string> jsonText)>;
    virtual ~KeyValueStore() = default;
    virtual void read(std::string_view key, ReadDone done) = 0;
    virtual void write(std::string_view key, std::string_view jsonText) = 0;
};

constexpr std::string_view kFavouritesKey = "symbols/favourites";
constexpr std::string_view kRecentsKey = "symbols/recents";
constexpr std::size_t kRecentLimit = 12;

// "{set}:{entity}:{m1}:{m2}" from a number code, or nothing.
std::optional<std::string> symbolKey(std::string_view code);
bool isSymbolKey(std::string_view key);

// The starred list (no limit, in the order starred) and the recent list (most recent first, at
// most kRecentLimit). Changes made before the stored lists have arrived are kept and applied on
// top of them once they do, so an early star or placement is neither lost nor written over the
// stored list.
class SymbolLists {
public:
    explicit SymbolLists(KeyValueStore* store) : store_(store) {}
    // Reads both lists once (later calls only add `done`); done runs when both have arrived.
    void load(std::function<void()> done = {});
    bool loaded() const { return loaded_; }
    void addRecent(std::string_view code);
    void toggleStarred(std::string_view key);
    bool isStarred(std::string_view key) const;
    const std::vector<std::string>& starred() const { return starred_; }
    const std::vector<std::string>& recents() const { return recents_; }
    // Called after every change of either list, including the load.
    void setOnChange(std::function<void()> changed) { changed_ = std::move(changed); }

private:
    enum class Op { Recent, Star };
    void store(std::string_view key, const std::vector<std::string>& list);
    void apply(Op op, const std::string& key);
    void arrived();
    KeyValueStore* store_;
    bool loading_ = false, loaded_ = false;
    int waiting_ = 0;
    std::optional<std::string> storedStarred_, storedRecents_;
    std::vector<std::pair<Op, std::string>> early_;
    std::vector<std::function<void()>> done_;
    std::function<void()> changed_;
    std::vector<std::string> starred_, recents_;
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace corvane::symbols
