#pragma once
// The symbol picker ("All symbols") without its widgets: the base code, the chosen side, set and
// query, and the sections of tiles they give. The dialog draws what this says; tests drive it.

#include <optional>
#include <string>
#include <vector>

#include "symbols/catalogue.h"
#include "symbols/search.h"
#include "symbols/sidc.h"

namespace corvane::symbols::ui {

struct PickerTile {
    std::string key;       // "{set}:{entity}:{m1}:{m2}"
    std::string code;      // what picking it gives: the base with the side and this entity
    std::string drawCode;  // what the tile shows: a plain code of the chosen side
    std::string title, does;
    int level = 0;         // rows of "Everything in this set" are indented by level
    bool heading = false;  // a row that only names a group (not drawable itself)
};

struct PickerSection {
    std::string heading;
    std::vector<PickerTile> tiles;
    bool rows = false;  // drawn as rows (everything in the set), else as tiles
};

struct PickerSet {
    std::string code, name;
};

class SymbolPickerModel {
public:
    static constexpr std::size_t kResultLimit = 48;

    SymbolPickerModel(std::string_view opening, Standard standard, std::shared_ptr<const Catalogue> catalogue,
                      const SymbolLists* lists);

    const std::string& base() const { return base_; }
    char side() const { return side_; }
    const std::string& query() const { return query_; }
    const std::string& set() const { return set_; }
    void setSide(char side);
    void setQuery(std::string query) { query_ = std::move(query); }
    // Choosing a set clears the query.
    void setSet(std::string set);
    void setCatalogue(std::shared_ptr<const Catalogue> catalogue) { catalogue_ = std::move(catalogue); }
    void setStandard(Standard standard) { standard_ = standard; }

    // Sets with at least one entity that is drawable and in the standard.
    std::vector<PickerSet> sets() const;
    // "Loading the symbols…" while there is no catalogue; the no-result sentence; else empty.
    std::string message() const;
    std::vector<PickerSection> sections() const;

    std::string tileCode(const std::string& set, const std::string& entity, const std::string& m1, const std::string& m2) const;
    std::string tileBase() const;
    // The title of a starred or recent key: the default code's title, without "Friendly ".
    std::string keyTitle(const std::string& key) const;

private:
    std::string base_;
    char side_ = 'F';
    std::string query_;
    std::string set_ = "10";
    Standard standard_;
    std::shared_ptr<const Catalogue> catalogue_;
    const SymbolLists* lists_;

    std::optional<PickerTile> keyTile(const std::string& key) const;
    PickerTile resultTile(const SearchResult& r) const;
};

// "First 48 results", "1 result", "{n} results".
std::string resultsHeading(std::size_t count, std::size_t limit = SymbolPickerModel::kResultLimit);

}  // namespace corvane::symbols::ui
