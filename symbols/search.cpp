/*
 * Finds symbols by typed words and keeps the user's starred and recent symbols. Query and
 * catalogue text go through the same normalisation, so spelling variants and hyphens meet in one
 * form before they are compared. The index has entries for plain entities and for glossary
 * recipes; a search filters them by set and standard, scores them, then sorts and cuts the list.
 * The starred and recent lists are read from the store once. Changes made while that read is
 * pending show at once and are replayed over what arrives; later ones are written straight back.
 */
#include "symbols/search.h"

#include <algorithm>

#include "core/json_parse.h"
#include "core/json_write.h"

namespace corvane::symbols {

namespace {

// Upper-case letters and bytes outside ASCII do not count, so text must be lower-cased first, and
// an accented letter in UTF-8 splits a word.
bool isWordChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// wordStart demands that no word character comes before the match, wholeWord that none follows.
// With both, "labor" becomes "labour" while "laboratory" and "collaborate" stay as they are.
// `from` must not be empty, or applyRule would stop advancing.
struct Rule {
    std::string_view from, to;
    bool wordStart;
    bool wholeWord;
    char notFollowedBy;  // 0 for none
};

// Replaces every match of one rule, left to right, on a lower-cased text.
void applyRule(std::string& s, const Rule& r) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        // Looks back in the input, not in `out`, and replaced text is not scanned again, so a `to`
        // that contains its own `from` cannot loop.
        const bool startOk = !r.wordStart || i == 0 || !isWordChar(s[i - 1]);
        if (startOk && s.compare(i, r.from.size(), r.from) == 0) {
            const std::size_t end = i + r.from.size();
            bool ok = true;
            if (r.notFollowedBy && end < s.size() && s[end] == r.notFollowedBy) ok = false;
            if (r.wholeWord && end < s.size() && isWordChar(s[end])) ok = false;
            if (ok) {
                out += r.to;
                i = end;
                continue;
            }
        }
        out += s[i++];
    }
    s = std::move(out);
}

// "anti" or "self" followed by a space or hyphen and (for self) "propelled".
void joinPrefix(std::string& s, std::string_view word, std::string_view next) {
    // Keeps the word and skips the one separator after it: "anti-tank" and "anti tank" both become
    // "antitank". An empty `next` accepts whatever follows.
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        const bool start = i == 0 || !isWordChar(s[i - 1]);
        const std::size_t end = i + word.size();
        // The test of `end` against the size must come before the compare at end + 1, which throws
        // when that position lies beyond the end of the text.
        if (start && s.compare(i, word.size(), word) == 0 && end < s.size() && (s[end] == ' ' || s[end] == '-') &&
            s.compare(end + 1, next.size(), next) == 0) {
            out += word;
            i = end + 1;
            continue;
        }
        out += s[i++];
    }
    s = std::move(out);
}

// `w` is the typed word. Below three letters it would match too many words, so such short input
// counts only where it equals a whole word.
bool isPrefix(std::string_view w, std::string_view of) {
    return w.size() >= 3 && of.size() >= w.size() && of.compare(0, w.size(), w) == 0;
}

bool anyEqual(const std::vector<std::string>& words, std::string_view w) {
    return std::find(words.begin(), words.end(), w) != words.end();
}

bool anyPrefix(const std::vector<std::string>& words, std::string_view w) {
    if (w.size() < 3) return false;
    for (const auto& x : words)
        if (isPrefix(w, x)) return true;
    return false;
}

// A hash set cannot be looked up by prefix, so this walks its words; the length test spares the
// walk when no word could match.
bool anyPrefix(const std::unordered_set<std::string>& words, std::string_view w) {
    if (w.size() < 3) return false;
    for (const auto& x : words)
        if (isPrefix(w, x)) return true;
    return false;
}

// The tests run from the highest score down, so the first hit is the best one. Against the title
// word "tank", typing "tank" gives 40 and "tan" gives 25. Zero means the word was found nowhere,
// which makes searchSymbols drop the entry.
int wordScore(const SearchIndexEntry& e, std::string_view w) {
    if (anyEqual(e.titleWords, w)) return 40;
    if (anyEqual(e.nameWords, w) || e.keywordWords.count(std::string(w))) return 30;
    if (anyEqual(e.aliasWords, w) || anyPrefix(e.titleWords, w)) return 25;
    if (anyPrefix(e.nameWords, w) || anyPrefix(e.keywordWords, w)) return 18;
    if (anyPrefix(e.aliasWords, w)) return 15;
    if (anyEqual(e.pathWords, w)) return 10;
    if (anyPrefix(e.pathWords, w)) return 6;
    return 0;
}

int setBonus(std::string_view set) {
    static const std::pair<std::string_view, int> bonus[] = {{"10", 12}, {"15", 8}, {"01", 6}, {"20", 5},
                                                             {"25", 4},  {"30", 3}, {"11", 2}, {"27", 2}};
    for (const auto& [s, b] : bonus)
        if (s == set) return b;
    return 0;
}

std::string joinPath(const std::vector<std::string>& path) {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i) out += " - ";
        out += path[i];
    }
    return out;
}

// The result refers either to the static table or to `w` itself, so the argument must outlive it.
// Both columns must be in normalised form: "sp" maps to "selfpropelled", which is also what
// "self-propelled" is joined to.
const std::string& synonym(const std::string& w) {
    static const std::vector<std::pair<std::string, std::string>> table = {
        {"recce", "reconnaissance"},   {"recon", "reconnaissance"}, {"helo", "helicopter"}, {"heli", "helicopter"},
        {"helicopters", "helicopter"}, {"hospitals", "hospital"},   {"mortars", "mortar"},  {"tanks", "tank"},
        {"sp", "selfpropelled"}};
    for (const auto& [from, to] : table)
        if (from == w) return to;
    return w;
}

}  // namespace

// Example: "Anti-Tank (Mechanized)" is lower-cased, joined to "antitank (mechanized)", respelled
// with "mechanis", and comes out as "antitank mechanised".
std::string normaliseSearchText(std::string_view text) {
    std::string s = lowerAscii(text);
    joinPrefix(s, "anti", "");
    applyRule(s, {"armor", "armour", true, false, 'u'});
    // Rules without wordStart also work inside longer words, so "reorganized" becomes
    // "reorganised".
    applyRule(s, {"mechaniz", "mechanis", false, false, 0});
    applyRule(s, {"motoriz", "motoris", false, false, 0});
    applyRule(s, {"organiz", "organis", false, false, 0});
    applyRule(s, {"defense", "defence", false, false, 0});
    applyRule(s, {"center", "centre", true, false, 0});
    applyRule(s, {"theater", "theatre", true, false, 0});
    applyRule(s, {"harbor", "harbour", true, false, 0});
    applyRule(s, {"labor", "labour", true, true, 0});
    joinPrefix(s, "self", "propelled");
    std::string out;
    bool space = false;
    for (char c : s) {
        if (isWordChar(c)) {
            // A space is written only between two words, so runs of punctuation shrink to one
            // space and the result has none at either end.
            if (space && !out.empty()) out += ' ';
            space = false;
            out += c;
        } else {
            space = true;
        }
    }
    return out;
}

// Splitting at each single space is enough because normalised text has no doubled or outer spaces;
// text of punctuation alone gives an empty list.
std::vector<std::string> searchWords(std::string_view text) {
    std::vector<std::string> words;
    const std::string n = normaliseSearchText(text);
    std::size_t i = 0;
    while (i < n.size()) {
        std::size_t j = n.find(' ', i);
        if (j == std::string::npos) j = n.size();
        words.push_back(n.substr(i, j - i));
        i = j + 1;
    }
    return words;
}

// Entries point at the catalogue's own records and glossary entries, so the index is valid only
// while the catalogue keeps those in place.
std::vector<SearchIndexEntry> buildSearchIndex(const Catalogue& catalogue) {
    std::vector<SearchIndexEntry> index;
    auto fill = [](SearchIndexEntry& x, const EntityRecord& e, const GlossaryEntry* g) {
        x.record = &e;
        x.glossary = g;
        x.set = e.set;
        x.entity = e.code;
        if (g) {
            x.title = normaliseSearchText(g->title);
            x.titleWords = searchWords(g->title);
            for (const auto& k : g->keywords) {
                x.keywordPhrases.push_back(normaliseSearchText(k));
                for (auto& w : searchWords(k)) x.keywordWords.insert(std::move(w));
            }
        }
        x.name = normaliseSearchText(e.name);
        x.nameWords = searchWords(e.name);
        for (const std::string* alias : {&e.us, &e.nameE})
            for (auto& w : searchWords(*alias)) x.aliasWords.push_back(std::move(w));
        // The last step of the path is left out. Writing `i + 1 < size()` also handles an empty
        // path, where `size() - 1` would wrap round.
        for (std::size_t i = 0; i + 1 < e.path.size(); ++i)
            for (auto& w : searchWords(e.path[i])) x.pathWords.push_back(std::move(w));
        // At most 12 + 15 + 4 = 31, less than the gaps between the exact-match scores in
        // searchSymbols, so the bonus cannot lift a keyword match over a title match.
        x.bonus = setBonus(e.set) + (g ? 15 : 0) + (e.level == 1 ? 4 : 0);
    };
    for (const auto& set : catalogue.sets()) {
        for (const auto& e : set.entities) {
            if (e.code == "000000") continue;
            SearchIndexEntry x;
            fill(x, e, catalogue.glossary(set.code, e.code));
            x.m1 = "00";
            x.m2 = "00";
            index.push_back(std::move(x));
        }
    }
    // A recipe gets an entry of its own, with its modifiers and glossary text, beside the plain
    // entry of the same entity. A recipe whose entity the catalogue lacks is skipped.
    for (const auto& g : catalogue.glossaryList()) {
        if (!g.isRecipe()) continue;
        const EntityRecord* e = catalogue.entity(g.set, g.entity);
        if (!e) continue;
        SearchIndexEntry x;
        fill(x, *e, &g);
        x.m1 = g.m1.value_or("00");
        x.m2 = g.m2.value_or("00");
        index.push_back(std::move(x));
    }
    return index;
}

std::vector<SearchResult> searchSymbols(const Catalogue& catalogue, std::string_view query, const SearchOptions& options) {
    std::vector<SearchResult> results;
    const std::string q = normaliseSearchText(query);
    if (q.empty()) return results;
    std::vector<std::string> mapped;
    for (const auto& w : searchWords(q)) mapped.push_back(synonym(w));
    // Exact matches are tried with both the typed and the synonym form, so "recce" also meets an
    // entry titled "Reconnaissance".
    std::string mappedQuery;
    for (std::size_t i = 0; i < mapped.size(); ++i) mappedQuery += (i ? " " : "") + mapped[i];

    struct Hit {
        const SearchIndexEntry* entry;
        int score;
    };
    std::vector<Hit> hits;
    for (const auto& e : catalogue.searchIndex()) {
        // Unset `sets` means no restriction, while a present but empty list lets nothing through.
        // Filtering before scoring keeps unwanted symbols from using up places under the limit.
        if (options.sets && std::find(options.sets->begin(), options.sets->end(), e.set) == options.sets->end()) continue;
        if (!isDrawn(*e.record, options.standard) || !inStandard(*e.record, options.standard)) continue;
        int score = 0;
        if (e.glossary && (e.title == q || e.title == mappedQuery)) {
            score = 1000;
        } else if (std::find_if(e.keywordPhrases.begin(), e.keywordPhrases.end(),
                                [&](const std::string& p) { return p == q || p == mappedQuery; }) != e.keywordPhrases.end()) {
            score = 900;
        } else if (e.m1 == "00" && e.m2 == "00" && (e.name == q || e.name == mappedQuery)) {
            // A recipe shares its entity's name, so only an entry without modifiers may win by
            // name. Deeper levels rank lower: level 1 gives 780, level 3 gives 740.
            score = 800 - 20 * e.record->level;
        } else {
            // Every typed word must be found in the entry; one miss resets the sum and drops it.
            // Two words that both equal title words give 40 + 40 = 80.
            for (const auto& w : mapped) {
                const int s = wordScore(e, w);
                if (s == 0) {
                    score = 0;
                    break;
                }
                score += s;
            }
            // Favours short names among equal matches: two name words and one title word turn 80
            // into 77. The deduction stops at 6.
            if (score > 0) score -= std::min<int>(6, static_cast<int>(e.nameWords.size() + e.titleWords.size()));
        }
        if (score > 0) hits.push_back({&e, score + e.bonus});
    }
    // Set and entity settle equal scores, and the stable sort keeps index order for entries that
    // share both, so the same query gives the same order.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.entry->set != b.entry->set) return a.entry->set < b.entry->set;
        return a.entry->entity < b.entry->entity;
    });
    if (hits.size() > options.limit) hits.resize(options.limit);
    for (const auto& h : hits) {
        const auto& e = *h.entry;
        SearchResult r;
        r.set = e.set;
        r.entity = e.entity;
        r.m1 = e.m1;
        r.m2 = e.m2;
        r.title = upperFirst(e.glossary ? e.glossary->title : entryName(*e.record, options.standard, false));
        r.name = joinPath(e.record->path);
        r.does = e.glossary ? e.glossary->does : std::string();
        r.score = h.score;
        results.push_back(std::move(r));
    }
    return results;
}

// Results keep the glossary's own order, without ranking or limit, so the score is left at 0.
std::vector<SearchResult> mostUsedSymbols(const Catalogue& catalogue, std::string_view set, Standard standard) {
    std::vector<SearchResult> out;
    for (const auto& g : catalogue.glossaryList()) {
        if (g.set != set) continue;
        const EntityRecord* e = catalogue.entity(g.set, g.entity);
        if (!e || !isDrawn(*e, standard) || !inStandard(*e, standard)) continue;
        out.push_back(
            {g.set, g.entity, g.m1.value_or("00"), g.m2.value_or("00"), upperFirst(g.title), joinPath(e->path), g.does, 0});
    }
    return out;
}

// ---- starred and recent symbols ------------------------------------------------------------

bool isSymbolKey(std::string_view key) {
    // Each 'd' stands for a digit and ':' for itself: set, entity and two modifiers, as in
    // "10:121100:00:00".
    static constexpr std::string_view shape = "dd:dddddd:dd:dd";
    if (key.size() != shape.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (shape[i] == ':' ? key[i] != ':' : !(key[i] >= '0' && key[i] <= '9')) return false;
    }
    return true;
}

// Identity, status and the remaining fields are left out, so codes that differ only in those share
// one key.
std::optional<std::string> symbolKey(std::string_view code) {
    auto f = splitSidc(code);
    if (!f) return std::nullopt;
    return f->symbolSet + ":" + f->entity + ":" + f->modifier1 + ":" + f->modifier2;
}

namespace {
// Stored text is checked item by item: anything that is not a well-formed key is skipped, and
// absent or unreadable text gives an empty list.
std::vector<std::string> readList(const std::optional<std::string>& text) {
    std::vector<std::string> out;
    if (!text) return out;
    auto v = json::parse(*text);
    if (!v || !v->isArray()) return out;
    for (const auto& item : v->asArray())
        if (item.isString() && isSymbolKey(item.asString())) out.push_back(item.asString());
    return out;
}

void appendUnique(std::vector<std::string>& list, const std::vector<std::string>& more) {
    for (const auto& k : more)
        if (std::find(list.begin(), list.end(), k) == list.end()) list.push_back(k);
}
}  // namespace

// Reading starts once. Calls made during it only queue their callback, and calls after it are
// answered at once.
void SymbolLists::load(std::function<void()> done) {
    if (loaded_) {
        if (done) done();
        return;
    }
    if (done) done_.push_back(std::move(done));
    if (loading_) return;
    loading_ = true;
    if (!store_) {
        arrived();
        return;
    }
    // Set to 2 before either read: a store that answers the first one immediately brings it to 1,
    // not 0, so arrived() still waits for the second.
    waiting_ = 2;
    // The store may answer at once or later; either way arrived() runs after both answers.
    // An answer that comes after the lists are gone is dropped.
    std::weak_ptr<char> alive = alive_;
    store_->read(kFavouritesKey, [this, alive](std::optional<std::string> text) {
        // Must stay the first step, since the lines below write to members of the lists.
        if (alive.expired()) return;
        storedStarred_ = std::move(text);
        if (--waiting_ == 0) arrived();
    });
    store_->read(kRecentsKey, [this, alive](std::optional<std::string> text) {
        if (alive.expired()) return;
        storedRecents_ = std::move(text);
        if (--waiting_ == 0) arrived();
    });
}

void SymbolLists::arrived() {
    // Early changes are already in these lists, so they are emptied before the replay; otherwise a
    // replayed star toggle would undo itself.
    starred_.clear();
    recents_.clear();
    appendUnique(starred_, readList(storedStarred_));
    appendUnique(recents_, readList(storedRecents_));
    if (recents_.size() > kRecentLimit) recents_.resize(kRecentLimit);
    storedStarred_.reset();
    storedRecents_.reset();
    // Set before any callback runs, so a callback that changes a list or calls load() again takes
    // the loaded path.
    loaded_ = true;
    bool starsChanged = false, recentsChanged = false;
    for (auto& [op, key] : early_) {
        apply(op, key);
        (op == Op::Star ? starsChanged : recentsChanged) = true;
    }
    early_.clear();
    // Only lists with early changes are written, so loading alone does not touch the store.
    if (starsChanged) store(kFavouritesKey, starred_);
    if (recentsChanged) store(kRecentsKey, recents_);
    if (changed_) changed_();
    auto done = std::move(done_);
    done_.clear();
    for (auto& d : done) d();
}

// Writes the whole list each time. Without a store, changes last only as long as this object.
void SymbolLists::store(std::string_view key, const std::vector<std::string>& list) {
    if (!store_) return;
    json::Array a;
    for (const auto& k : list) a.emplace_back(k);
    store_->write(key, json::write(json::Value(std::move(a))));
}

// Changes memory only; callers do the writing and notifying. `key` must not refer to an element of
// recents_, whose elements move during the erase.
void SymbolLists::apply(Op op, const std::string& key) {
    if (op == Op::Recent) {
        // Removing the key first keeps it unique and moves it to the front: using C in A, B, C
        // gives C, A, B. Beyond the limit the oldest drop off.
        recents_.erase(std::remove(recents_.begin(), recents_.end(), key), recents_.end());
        recents_.insert(recents_.begin(), key);
        if (recents_.size() > kRecentLimit) recents_.resize(kRecentLimit);
    } else {
        auto it = std::find(starred_.begin(), starred_.end(), key);
        if (it == starred_.end()) starred_.push_back(key);
        else starred_.erase(it);
    }
}

// Takes a full symbol code, unlike toggleStarred, which takes a key. A code that cannot be split
// changes nothing and notifies nobody.
void SymbolLists::addRecent(std::string_view code) {
    auto key = symbolKey(code);
    if (!key) return;
    apply(Op::Recent, *key);
    // Until the stored lists are here, the change shows at once and is written with them.
    if (!loaded_) early_.emplace_back(Op::Recent, *key);
    else store(kRecentsKey, recents_);
    if (changed_) changed_();
}

void SymbolLists::toggleStarred(std::string_view key) {
    if (!isSymbolKey(key)) return;
    apply(Op::Star, std::string(key));
    if (!loaded_) early_.emplace_back(Op::Star, std::string(key));
    else store(kFavouritesKey, starred_);
    if (changed_) changed_();
}

// Before the stored lists arrive this knows only the early changes; changed_ is called once they
// are in, so views can ask again.
bool SymbolLists::isStarred(std::string_view key) const {
    return std::find(starred_.begin(), starred_.end(), key) != starred_.end();
}

}  // namespace corvane::symbols
