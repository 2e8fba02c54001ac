/*
 * Works out what the symbol picker shows from a base code, a side, a set and a query. Nothing is
 * cached: the set list, the message and the sections are computed again from the current fields at
 * each call, so a setter needs no refresh step after it. A query that isn't blank replaces the
 * browsing sections with search results. Tiles that can be picked carry two codes, one built on
 * the base for the caller and one built on the default code for the picture. Without a catalogue
 * there are no sets or sections, and message() says why.
 */
#include "symbols/ui/picker_model.h"

#include <algorithm>

#include "symbols/explain.h"

namespace corvane::symbols::ui {

namespace {

struct KeyParts {
    std::string set, entity, m1, m2;
};

// Reads fixed offsets, so isSymbolKey() has to pass first: substr() throws when its start lies
// past the end of a short key. "10:121100:00:00" gives set "10", entity "121100" and "00" for both
// modifiers.
std::optional<KeyParts> splitKey(const std::string& key) {
    if (!isSymbolKey(key)) return std::nullopt;
    return KeyParts{key.substr(0, 2), key.substr(3, 6), key.substr(10, 2), key.substr(13, 2)};
}

// With a modifier set, the text for the whole combination wins; when the catalogue has none, the
// plain entity's text stands in, and after that an empty string.
std::string glossaryDoes(const Catalogue& c, const KeyParts& k) {
    if (k.m1 != "00" || k.m2 != "00") {
        if (const GlossaryEntry* g = c.recipe(k.set, k.entity, k.m1, k.m2)) return g->does;
    }
    if (const GlossaryEntry* g = c.glossary(k.set, k.entity)) return g->does;
    return {};
}

}  // namespace

// The search stops at the limit, so a full count can't tell whether more would match: 47 gives "47
// results", while 48 gives "First 48 results".
std::string resultsHeading(std::size_t count, std::size_t limit) {
    if (count >= limit) return "First " + std::to_string(limit) + " results";
    if (count == 1) return "1 result";
    return std::to_string(count) + " results";
}

SymbolPickerModel::SymbolPickerModel(std::string_view opening, Standard standard, std::shared_ptr<const Catalogue> catalogue,
                                     const SymbolLists* lists)
    : standard_(standard), catalogue_(std::move(catalogue)), lists_(lists) {
    // Reads the member catalogue_, since the parameter has already been moved from. An opening
    // code that can't be converted leaves the default code as the base.
    base_ = toNumberSidc(opening, catalogue_.get()).value_or(std::string(kDefaultSidc));
    side_ = sidcSide(base_).value_or('F');
    const auto fields = splitSidc(base_);
    // A code from another set that names no entity says little about what is wanted, so the picker
    // then stays on set "10".
    if (fields && (fields->symbolSet == "10" || fields->entity != "000000")) set_ = fields->symbolSet;
}

void SymbolPickerModel::setSide(char side) {
    // A letter findSide() doesn't know leaves the side as it was.
    if (findSide(side)) side_ = side;
}

void SymbolPickerModel::setSet(std::string set) {
    set_ = std::move(set);
    // sections() puts a query before the set, so an old query left here would hide the set just
    // chosen.
    query_.clear();
}

std::vector<PickerSet> SymbolPickerModel::sets() const {
    std::vector<PickerSet> out;
    if (!catalogue_) return out;
    for (const SymbolSetInfo& info : symbolSetTable()) {
        const SetRecord* s = catalogue_->set(info.code);
        if (!s) continue;
        // Cyberspace exists in MIL-STD-2525 alone, whatever its group headings say.
        if (info.code == "60" && standard_ != Standard::Std2525) continue;
        // One usable entity is enough to list the set; entries flagged as groups alone don't count
        // towards it.
        const bool any = std::any_of(s->entities.begin(), s->entities.end(), [&](const EntityRecord& e) {
            return isDrawn(e, standard_) && inStandard(e, standard_) && !(e.flags & kGroupOnly);
        });
        if (any)
            out.push_back({std::string(info.code),
                           std::string(standard_ == Standard::Std2525 && !info.usName.empty() ? info.usName : info.name)});
    }
    return out;
}

// Starts from the default code and not from base_, so pictures differ by side and entity but not
// by the base's other fields.
std::string SymbolPickerModel::tileBase() const { return withSide(std::string(kDefaultSidc), side_); }

std::string SymbolPickerModel::tileCode(const std::string& set, const std::string& entity, const std::string& m1,
                                        const std::string& m2) const {
    return withEntity(withSide(base_, side_), {set, entity, m1, m2});
}

std::string SymbolPickerModel::keyTitle(const std::string& key) const {
    const auto k = splitKey(key);
    if (!k) return key;
    // The default code's title starts with its side, so the prefix is cut and the capital
    // restored: "Friendly infantry platoon" becomes "Infantry platoon".
    std::string title =
        symbolTitle(withEntity(std::string(kDefaultSidc), {k->set, k->entity, k->m1, k->m2}), catalogue_.get(), standard_);
    constexpr std::string_view friendly = "Friendly ";
    if (title.rfind(friendly, 0) == 0) title.erase(0, friendly.size());
    return upperFirst(title);
}

// Gives nothing for a malformed key or an entity the catalogue lacks, so such starred and recent
// entries drop out of their sections without an error.
std::optional<PickerTile> SymbolPickerModel::keyTile(const std::string& key) const {
    const auto k = splitKey(key);
    if (!k || !catalogue_ || !catalogue_->entity(k->set, k->entity)) return std::nullopt;
    PickerTile t;
    t.key = key;
    t.code = tileCode(k->set, k->entity, k->m1, k->m2);
    t.drawCode = withEntity(tileBase(), {k->set, k->entity, k->m1, k->m2});
    t.title = keyTitle(key);
    t.does = glossaryDoes(*catalogue_, *k);
    return t;
}

PickerTile SymbolPickerModel::resultTile(const SearchResult& r) const {
    PickerTile t;
    // Must keep the layout splitKey() reads, as keys in this form are turned back into tiles by
    // keyTile().
    t.key = r.set + ":" + r.entity + ":" + r.m1 + ":" + r.m2;
    t.code = tileCode(r.set, r.entity, r.m1, r.m2);
    t.drawCode = withEntity(tileBase(), {r.set, r.entity, r.m1, r.m2});
    t.title = r.title;
    t.does = r.does;
    return t;
}

std::string SymbolPickerModel::message() const {
    if (!catalogue_) return catalogueStatusText().empty() ? "Loading the symbols\u2026" : catalogueStatusText();
    // Runs the search through sections() just to learn whether it found anything.
    if (!trimmed(query_).empty() && sections().empty()) return "Nothing found. Try another word, or browse a symbol set.";
    return {};
}

std::vector<PickerSection> SymbolPickerModel::sections() const {
    std::vector<PickerSection> out;
    if (!catalogue_) return out;
    if (!trimmed(query_).empty()) {
        SearchOptions o;
        o.standard = standard_;
        o.limit = kResultLimit;
        const auto results = searchSymbols(*catalogue_, query_, o);
        if (results.empty()) return out;
        PickerSection s{resultsHeading(results.size()), {}, false};
        for (const SearchResult& r : results) s.tiles.push_back(resultTile(r));
        out.push_back(std::move(s));
        return out;
    }
    auto fromKeys = [&](const char* heading, const std::vector<std::string>& keys) {
        PickerSection s{heading, {}, false};
        for (const std::string& k : keys)
            if (auto t = keyTile(k)) s.tiles.push_back(std::move(*t));
        if (!s.tiles.empty()) out.push_back(std::move(s));
    };
    if (lists_) {
        fromKeys("Starred", lists_->starred());
        fromKeys("Recent", lists_->recents());
    }
    PickerSection most{"Most used", {}, false};
    for (const SearchResult& r : mostUsedSymbols(*catalogue_, set_, standard_)) most.tiles.push_back(resultTile(r));
    if (!most.tiles.empty()) out.push_back(std::move(most));

    PickerSection all{"Everything in this set", {}, true};
    if (const SetRecord* s = catalogue_->set(set_)) {
        const bool eEdition = isEEdition(splitSidc(base_) ? splitSidc(base_)->version : "10");
        auto good = [&](const EntityRecord& e) { return isDrawn(e, standard_) && inStandard(e, standard_); };
        for (const EntityRecord& e : s->entities) {
            const bool drawn = good(e);
            bool kept = drawn;
            // An undrawn entry at level 2 or deeper can't head a group, so it is dropped without a
            // look at the others.
            if (!drawn && e.level < 2) {
                // A group heading stays when something under it can be drawn.
                const std::size_t prefix = e.level == 0 ? 2 : 4;
                // Codes under a heading share its leading digits, two at level 0 and four at level
                // 1: "110000" looks for deeper codes starting "11", and "120100" for those
                // starting "1201".
                kept = std::any_of(s->entities.begin(), s->entities.end(), [&](const EntityRecord& d) {
                    return d.level > e.level && d.code.compare(0, prefix, e.code, 0, prefix) == 0 && good(d);
                });
            }
            if (!kept) continue;
            PickerTile t;
            t.key = set_ + ":" + e.code + ":00:00";
            t.title = entryName(e, standard_, eEdition);
            t.level = e.level;
            // A heading row keeps empty codes, as there is nothing to draw or pick.
            t.heading = !drawn;
            if (drawn) {
                t.code = tileCode(set_, e.code, "00", "00");
                t.drawCode = withEntity(tileBase(), {set_, e.code, "00", "00"});
                if (const GlossaryEntry* g = catalogue_->glossary(set_, e.code)) t.does = g->does;
            }
            all.tiles.push_back(std::move(t));
        }
    }
    if (!all.tiles.empty()) out.push_back(std::move(all));
    return out;
}

}  // namespace corvane::symbols::ui
