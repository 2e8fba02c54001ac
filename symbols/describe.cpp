/*
 * Turns a typed phrase such as "enemy tank platoon" into a symbol code, starting from a base code.
 * Word groups pick out side, arm, size, headquarters and planned status, while the words left
 * after the stop words go to the catalogue search. An accepted search result supplies the entity;
 * failing that, a recognised arm builds a simple code; failing both, the base keeps its entity.
 * The base also supplies the side when none is typed.
 */
#include "symbols/describe.h"

#include <algorithm>
#include <set>

namespace corvane::symbols {

namespace {

struct Group {
    std::string_view group, value;
    std::vector<std::string_view> words;
};

// Order matters, because the first matching row of a group wins. The mech and at rows stand before
// armour, so "anti tank platoon" becomes at although "tank" also matches the armour row. "battery"
// sits in two groups: alone, it sets both arm arty and size coy.
const std::vector<Group>& groups() {
    static const std::vector<Group> g = {
        {"side", "H", {"enemy", "hostile", "red", "opfor", "threat", "adversary"}},
        {"side", "F", {"friendly", "own", "blue", "our", "friend"}},
        {"side", "N", {"neutral"}},
        {"side", "U", {"unknown", "suspect", "unidentified"}},
        {"arm", "mech", {"mech", "mechanised", "mechanized", "armoured infantry", "armored infantry", "ifv", "warrior", "bmp"}},
        {"arm", "at", {"anti-tank", "anti tank", "antitank", "anti-armour", "anti armour", "atgm", "javelin"}},
        {"arm", "armour", {"tank", "tanks", "armour", "armor", "armoured", "armored", "mbt"}},
        {"arm", "recce", {"recce", "recon", "reconnaissance", "scout", "scouts", "cavalry", "cav", "observation"}},
        {"arm", "arty", {"artillery", "arty", "gun", "guns", "battery", "howitzer", "mortar", "mortars", "fires"}},
        {"arm", "eng", {"engineer", "engineers", "sapper", "sappers", "eng"}},
        {"arm", "med", {"medic", "medical", "ambulance", "aid", "casevac"}},
        {"arm", "log", {"logistic", "logistics", "supply", "log", "fuel", "ammo", "ammunition", "transport"}},
        {"arm", "inf", {"infantry", "inf", "rifle", "rifles", "riflemen", "foot", "soldiers"}},
        {"size", "sec", {"section", "squad", "sect", "sec"}},
        {"size", "pl", {"platoon", "pl", "plt", "troop", "tp"}},
        {"size", "coy", {"company", "coy", "battery", "bty", "squadron", "sqn"}},
        {"size", "bn", {"battalion", "bn", "btn", "bg", "battlegroup"}},
        {"size", "regt", {"regiment", "regt"}},
        {"size", "bde", {"brigade", "bde"}},
        {"hq", "yes", {"hq", "headquarters", "command post", "cp"}},
        {"planned", "yes", {"planned", "anticipated", "future", "expected"}},
    };
    return g;
}

// Words kept out of the catalogue search. Phrases are listed word by word, as "command" and
// "post", because the text is tested after splitting at spaces. "battery" is here too, so on its
// own it leaves nothing to search for and takes the simple route as arm arty.
const std::set<std::string, std::less<>>& stopWords() {
    static const std::set<std::string, std::less<>> s = {
        "enemy",        "hostile",   "red",        "opfor",       "threat",   "adversary",    "friendly",
        "own",          "blue",      "our",        "friend",      "neutral",  "unknown",      "suspect",
        "unidentified", "section",   "squad",      "sect",        "sec",      "platoon",      "pl",
        "plt",          "troop",     "tp",         "company",     "coy",      "battery",      "bty",
        "squadron",     "sqn",       "battalion",  "bn",          "btn",      "bg",           "battlegroup",
        "regiment",     "regt",      "brigade",    "bde",         "hq",       "headquarters", "command",
        "post",         "cp",        "planned",    "anticipated", "future",   "expected",     "a",
        "an",           "the",       "of",         "unit",        "units",    "team",         "crew",
        "division",     "div",       "corps",      "sections",    "platoons", "troops",       "companies",
        "batteries",    "squadrons", "battalions", "regiments",   "brigades", "divisions",    "teams"};
    return s;
}

// Words that the arm groups already cover, again one by one: "anti tank" needs both "anti" and
// "tank". When a text holds nothing else, describeUnit normally prefers the simple code to a
// search result.
const std::set<std::string, std::less<>>& armWords() {
    static const std::set<std::string, std::less<>> s = {
        "mech",        "mechanised", "mechanized", "armoured",  "armored",        "infantry", "ifv",      "warrior", "bmp",
        "anti-tank",   "anti",       "tank",       "antitank",  "anti-armour",    "armour",   "atgm",     "javelin", "tanks",
        "armor",       "mbt",        "recce",      "recon",     "reconnaissance", "scout",    "scouts",   "cavalry", "cav",
        "observation", "artillery",  "arty",       "gun",       "guns",           "battery",  "howitzer", "mortar",  "mortars",
        "fires",       "engineer",   "engineers",  "sapper",    "sappers",        "eng",      "medic",    "medical", "ambulance",
        "aid",         "casevac",    "logistic",   "logistics", "supply",         "log",      "fuel",     "ammo",    "ammunition",
        "transport",   "inf",        "rifle",      "rifles",    "riflemen",       "foot",     "soldiers"};
    return s;
}

}  // namespace

Description describeUnit(std::string_view text, std::string_view baseCode, const Catalogue* cat, Standard standard) {
    // Clean: lower case, only a-z, 0-9, space and hyphen, padded with a space at each end.
    std::string clean = " ";
    // Each other byte becomes a space, so "tank/inf" gives two words and a non-ASCII letter splits
    // its word.
    for (char c : lowerAscii(text)) clean += ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') ? c : ' ';
    clean += ' ';
    // The spaces on both sides make this a whole-word test: "tank" is not found in "tanks" or
    // "anti-tank". Phrases match only when single spaces part their words.
    auto has = [&](std::string_view w) {
        std::string needle(" ");
        needle.append(w).append(" ");
        return clean.find(needle) != std::string::npos;
    };

    Description d;
    std::string side, arm, size;
    bool hq = false, planned = false;
    for (const auto& g : groups()) {
        // A group that already has a value skips its later rows, which is what gives the row order
        // its meaning.
        const bool taken = (g.group == "side" && !side.empty()) || (g.group == "arm" && !arm.empty()) ||
                           (g.group == "size" && !size.empty()) || (g.group == "hq" && hq) || (g.group == "planned" && planned);
        if (taken) continue;
        for (std::string_view w : g.words) {
            if (!has(w)) continue;
            if (g.group == "side") side = std::string(g.value);
            else if (g.group == "arm") arm = std::string(g.value);
            else if (g.group == "size") size = std::string(g.value);
            else if (g.group == "hq") hq = true;
            else planned = true;
            d.parsed.push_back(std::string(g.group) + ":" + std::string(g.value));
            break;
        }
    }
    // Kept apart from size, which wins when both are present: "company team" ends up with the
    // company size, though both are listed in parsed.
    std::string extraSize;  // digits 9-10 from team, division or corps
    if (has("team") || has("crew") || has("fire team")) extraSize = "11";
    else if (has("division") || has("div")) extraSize = "21";
    else if (has("corps")) extraSize = "22";
    if (!extraSize.empty()) d.parsed.push_back("size:" + extraSize);

    std::vector<std::string> words;
    {
        std::size_t i = 0;
        while (i < clean.size()) {
            while (i < clean.size() && clean[i] == ' ') ++i;
            std::size_t j = clean.find(' ', i);
            if (j == std::string::npos) j = clean.size();
            if (j > i) {
                std::string w = clean.substr(i, j - i);
                if (!stopWords().count(w)) words.push_back(std::move(w));
            }
            i = j;
        }
    }

    // 1. catalogue hit
    std::optional<SearchResult> hit;
    // Without a catalogue, or with only stop words typed, the groups alone decide.
    if (cat && !words.empty()) {
        std::string joined;
        for (std::size_t i = 0; i < words.size(); ++i) joined += (i ? " " : "") + words[i];
        SearchOptions o;
        o.standard = standard;
        o.limit = 1;
        std::vector<SearchResult> r;
        // A typed size narrows the search to sets 10 and 11 first; the search without a set filter
        // runs only if that finds nothing.
        if (!size.empty() || !extraSize.empty()) {
            o.sets = std::vector<std::string>{"10", "11"};
            r = searchSymbols(*cat, joined, o);
        }
        if (r.empty()) {
            o.sets.reset();
            r = searchSymbols(*cat, joined, o);
        }
        if (!r.empty()) {
            const SearchResult& h = r.front();
            const ArmInfo* a = arm.empty() ? nullptr : findArm(arm);
            // The hit is merely the arm's own entity with no modifiers, which is left to the
            // simple code below.
            const bool justTheArm = a && h.set == "10" && h.entity == a->entity && h.m1 == "00" && h.m2 == "00";
            const bool allArmWords =
                std::all_of(words.begin(), words.end(), [](const std::string& w) { return armWords().count(w) > 0; });
            // Lets a text of arm words alone still use its hit. It takes a score of 900 or more
            // and either two words or a mortar word, so "mortar platoon", searched as "mortar",
            // can get its own symbol instead of the general arty one.
            const bool strong =
                h.score >= 900 && (words.size() > 1 || std::find(words.begin(), words.end(), "mortar") != words.end() ||
                                   std::find(words.begin(), words.end(), "mortars") != words.end());
            if (!justTheArm && (arm.empty() || !allArmWords || strong)) hit = h;
        }
    }

    // 2. the base, without planned status and headquarters
    SidcFields f = *splitSidc(isNumberSidc(trimmed(baseCode)) ? trimmed(baseCode) : std::string(kDefaultSidc));
    // Copied before status, hq and side change, because the simple branch reads the base's own
    // side, size and identity from it.
    const SidcFields baseFields = f;
    if (f.status == "1") f.status = "0";
    // Clears the bit worth 2 and keeps the others: 2 becomes 0, 3 becomes 1, 7 becomes 5. The mark
    // returns only if the text asks for it.
    if (f.hq[0] >= '0' && f.hq[0] <= '7') f.hq = std::string(1, static_cast<char>('0' + ((f.hq[0] - '0') & ~2)));
    if (!side.empty()) f.identity = std::string(1, findSide(side[0])->identityDigit);
    std::string code = joinSidc(f);

    if (hit) {
        d.source = "table";
        code = withEntity(code, {hit->set, hit->entity, hit->m1, hit->m2});
        d.hit = hit;
    } else if (!arm.empty()) {
        d.source = "simple";
        SimpleSidc s;
        const auto baseSide = sidcSide(joinSidc(baseFields));
        // The typed side comes first, then the base's, then F.
        s.a = !side.empty() ? side[0] : baseSide ? *baseSide : 'F';
        s.fn = arm;
        // Size follows a similar order, but a team, division or corps empties ech here and is
        // written as digits further down.
        if (!size.empty()) s.ech = size;
        else if (!extraSize.empty()) s.ech.clear();
        else if (auto bs = parseSimpleSidc(joinSidc(baseFields))) s.ech = bs->ech;
        s.hq = hq;
        s.planned = planned;
        code = simpleSidc(s);
        // With no side typed, the base's identity goes back unchanged in place of the one built
        // from the side letter.
        if (side.empty()) code = setSidcField(code, Field::Identity, baseFields.identity);
        // A size the simple code has no word for (team, division, corps) still reaches the code:
        // the base's size must not stand in for the one the planner typed.
        if (size.empty() && !extraSize.empty()) code = setSidcField(code, Field::Amplifier, extraSize);
        // Returns early because size, hq and planned have already been dealt with in this branch.
        d.sidc = code;
        return d;
    } else {
        d.source = "none";
    }
    // 6. size
    const SymbolSetInfo* set = findSymbolSet(splitSidc(code)->symbolSet);
    // The set is looked up from the current code, since a hit may have moved it out of the base's
    // set. A set that takes no echelon ignores the typed size.
    if (set && set->takes == Takes::Echelon) {
        // With no size typed, a hit gets 00 so that the base's size does not cling to a new
        // symbol; without a hit the base's size stays.
        if (!size.empty()) code = setSidcField(code, Field::Amplifier, findSize(size)->echelon);
        else if (!extraSize.empty()) code = setSidcField(code, Field::Amplifier, extraSize);
        else if (hit) code = setSidcField(code, Field::Amplifier, "00");
    }
    // 7. headquarters and planned
    if (hq && set && set->hqMarks) code = withMarks(code, {std::nullopt, true, std::nullopt});
    // Unlike the headquarters mark, this is written whatever the symbol set.
    if (planned) code = setSidcField(code, Field::Status, "1");
    d.sidc = code;
    return d;
}

}  // namespace corvane::symbols
