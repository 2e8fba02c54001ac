/*
 * Turns a symbol code into plain English: a title, one explanation per group of digits, a list of
 * problems, and a short reading guide. Letter codes are first converted to a number code, which is
 * split into fields; the explanation, the checks and the title all work from those fields. The
 * guide and title functions at the end try the richest source that fits and fall back step by
 * step, from the symbol catalogue to a rough reading that needs no catalogue. An explanation with
 * its fields unset is the signal to fall back. Some guide steps cut known endings off sentences
 * built earlier, so the wording on both sides has to stay in step.
 */
#include "symbols/explain.h"
#include "core/text.h"

#include <algorithm>

namespace corvane::symbols {

namespace {

constexpr std::string_view kNotACode = "This is not a symbol code. Use 20 digits, or 15 letters for the older form.";
constexpr std::string_view kUnknownSymbol = "Unknown symbol";
// Starts with a full stop because it is appended straight to a side's name or title, as in
// "Neutral" + this.
constexpr std::string_view kShapeSentence = ". The frame shape alone tells you, even in black and white.";


// Uses curly quotes; stripOtherName searches for these same characters, so a change here has to be
// made there too.
std::string quoted(std::string_view s) { return "\u201c" + std::string(s) + "\u201d"; }

bool endsWith(std::string_view s, std::string_view end) {
    // The size test comes first because the subtraction is unsigned and would wrap round for a
    // text shorter than the ending.
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Words of a noun phrase that take a plural of their own ("signal source in space").
std::string plural(std::string_view noun) {
    // Nouns whose plural the general rule below would get wrong are answered first.
    if (noun == "equipment" || noun == "aircraft") return std::string(noun);
    if (noun == "person on foot") return "people on foot";
    // Finds the earliest preposition, so that the ending goes on the head noun and the rest is put
    // back unchanged: "signal source in space" is cut before " in " and becomes "signal sources in
    // space". With no preposition the cut stays at the end of the noun.
    std::size_t cut = noun.size();
    for (std::string_view sep : {" in ", " on ", " at ", " under "})
        cut = std::min(cut, noun.find(sep) == std::string_view::npos ? noun.size() : noun.find(sep));
    std::string head(noun.substr(0, cut));
    const std::string rest(noun.substr(cut));
    // A final y after a consonant becomes "ies" ("activity" gives "activities"); after a vowel it
    // just takes an s. The length test protects the look at the letter before the y.
    if (head.size() >= 2 && head.back() == 'y' && std::string_view("aeiou").find(head[head.size() - 2]) == std::string_view::npos)
        head = head.substr(0, head.size() - 1) + "ies";
    else head += "s";
    return head + rest;
}

// "a ship", "an activity", "equipment" (a mass noun takes no article).
std::string withArticle(std::string_view noun) {
    if (noun == "equipment") return std::string(noun);
    // The choice goes by the first letter, in lower case, not by sound. The empty test must come
    // before noun[0] is read.
    if (!noun.empty() && std::string_view("aeiou").find(noun[0]) != std::string_view::npos) return "an " + std::string(noun);
    return "a " + std::string(noun);
}

// Picks the frame's description from the domain and the side. The four entries of each table are
// in the order friend, hostile, neutral, unknown, and a side letter other than F, H or N falls
// into the last one. So 'H' gives index 1, which is "Diamond" for a land unit and "Pointed arch,
// open at the bottom" for an aircraft. A new table must keep that order.
std::string_view frameWord(Domain d, char side) {
    const int i = side == 'F' ? 0 : side == 'H' ? 1 : side == 'N' ? 2 : 3;
    static const std::string_view none[] = {"No frame", "No frame", "No frame", "No frame"};
    static const std::string_view dism[] = {"Hexagon", "Diamond", "Square", "Clover"};
    static const std::string_view air[] = {"Rounded arch, open at the bottom", "Pointed arch, open at the bottom",
                                           "Square, open at the bottom", "Clover, open at the bottom"};
    static const std::string_view sub[] = {"Rounded arch, open at the top", "Pointed arch, open at the top",
                                           "Square, open at the top", "Clover, open at the top"};
    static const std::string_view equip[] = {"Circle", "Diamond", "Square", "Clover"};
    static const std::string_view other[] = {"Rectangle", "Diamond", "Square", "Clover"};
    switch (d) {
        case Domain::None: return none[i];
        case Domain::Dismounted: return dism[i];
        // Air and space share one set of shapes, as do land equipment and sea surface below.
        // Domains without a case of their own get the rectangle family.
        case Domain::Air:
        case Domain::Space: return air[i];
        case Domain::Subsurface: return sub[i];
        case Domain::LandEquipment:
        case Domain::SeaSurface: return equip[i];
        default: return other[i];
    }
}

// Falls back to yellow for a side letter that findSide does not know, matching frameWord, which
// treats such a letter as unknown.
std::string_view colourWord(char side) {
    const SideInfo* s = findSide(side);
    return s ? s->colour : "yellow";
}

// Undoes joinWith for the " - " separator used in entity names: "A - B - C" gives three parts. The
// result has at least one element, even for an empty name, and detailedGuide depends on that when
// it calls back().
std::vector<std::string> splitPath(std::string_view name) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (true) {
        std::size_t j = name.find(" - ", i);
        if (j == std::string_view::npos) {
            out.emplace_back(name.substr(i));
            break;
        }
        out.emplace_back(name.substr(i, j - i));
        // Steps over the three characters of the separator.
        i = j + 3;
    }
    return out;
}

// Puts the separator between the parts, with none before the first or after the last; an empty
// list gives an empty string.
std::string joinWith(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

// Builds the answer for input that cannot be explained. It leaves fields and parts unset, and
// readingGuide and exportTitle test fields to tell that they must try something else. The issue
// has an empty field id because it concerns the whole code, not one group of digits.
Explanation errorExplanation(const std::string& input, std::string format, std::string_view message) {
    Explanation e;
    e.input = input;
    e.format = std::move(format);
    e.sidc = input;
    e.title = std::string(kUnknownSymbol);
    e.issues.push_back({"", "error", std::string(message)});
    return e;
}

// What nounAndDoes finds for an entity: the noun for the title, what the thing does, and a
// description of its icon. The last two stay empty when the glossary has nothing to offer.
struct NounResult {
    std::string noun, does, icon;
};

// Names the entity from the most specific source that knows it: a recipe for the exact entity and
// modifiers, then the glossary entry, then the entity's own record, and last the general noun of
// the symbol set. The modifiers are passed in separately so that a caller can ask about the bare
// entity by giving "00" for both, which rules out recipes and the bracketed suffix.
NounResult nounAndDoes(const SidcFields& f, const Catalogue* cat, Standard standard, std::string_view m1, std::string_view m2) {
    const SymbolSetInfo* set = findSymbolSet(f.symbolSet);
    NounResult r{set ? std::string(set->noun) : std::string("symbol"), "", ""};
    // Without a catalogue the noun of the symbol set is the best available, and the modifiers go
    // unnamed.
    if (!cat) return r;
    const bool eEdition = isEEdition(f.version);
    // Digits 21 and 22 of a 30-digit code send a modifier to the table common to every set; the
    // title names it from there, as its explanation does, never from the set's own table.
    auto fromCommon = [&](int sector, std::string_view m) {
        // The extra digits start at digit 21, so sector 1 reads index 0 and sector 2 reads index
        // 1. A 20-digit code has no extra digits, and the size test then makes the answer false.
        return m != "00" && f.extra.size() >= 2 && f.extra[static_cast<std::size_t>(sector - 1)] == '1';
    };
    const bool anyCommon = fromCommon(1, m1) || fromCommon(2, m2);
    // A recipe title already covers the modifiers, so it is returned without a suffix. Recipes are
    // looked up by the set's own modifier codes, so one is not used when either modifier comes
    // from the common table, where the same two digits can mean something else.
    if (const GlossaryEntry* g = cat->recipe(f.symbolSet, f.entity, m1, m2); g && !anyCommon && (m1 != "00" || m2 != "00"))
        return {g->title, g->does, g->icon};
    std::vector<std::string> words;
    for (int sector : {1, 2}) {
        const std::string_view m = sector == 1 ? m1 : m2;
        if (m == "00") continue;
        if (fromCommon(sector, m)) {
            // Common modifiers are keyed by three digits, the leading 1 plus the two from the
            // code: "05" is looked up as "105". A modifier that is not found adds no word to the
            // title.
            if (const CommonModifier* common = cat->commonModifier(sector, "1" + std::string(m)))
                words.push_back(lowerWords(common->name));
        } else if (const ModifierRecord* mod = cat->modifier(f.symbolSet, sector, m)) {
            words.push_back(lowerWords(entryName(*mod, standard, eEdition)));
        }
    }
    // The modifier names follow the noun in brackets, so two names x and y give " (x, y)"; with no
    // names there is no suffix at all.
    const std::string suffix = words.empty() ? std::string() : " (" + joinWith(words, ", ") + ")";
    if (const GlossaryEntry* g = cat->glossary(f.symbolSet, f.entity)) return {g->title + suffix, g->does, g->icon};
    const EntityRecord* e = cat->entity(f.symbolSet, f.entity);
    // An entity of all zeros, or one the catalogue lacks, is titled by the set's noun. The
    // glossary was asked first, so an entry there still wins.
    if (!e || f.entity == "000000") return {r.noun + suffix, "", ""};
    // Prefers the name from the parent's own record, since entryName can choose by standard and
    // edition; the name stored in the path is the fallback when there is no such record.
    auto nameAt = [&](const std::string& code, const std::string& stored) {
        const EntityRecord* x = cat->entity(f.symbolSet, code);
        return x ? lowerWords(entryName(*x, standard, eEdition)) : lowerWords(stored);
    };
    const std::string own = lowerWords(entryName(*e, standard, eEdition));
    // A level 2 name can be too narrow to stand alone, so the parent's name goes in front:
    // "parent, own". The parent code keeps the first four digits and zeroes the last two, so
    // 121105 has the parent 121100. This entity has no glossary entry of its own at this point, so
    // what it does and its icon are borrowed from the parent's entry.
    if (e->level == 2) {
        const std::string parentCode = f.entity.substr(0, 4) + "00";
        const std::string stored = e->path.size() >= 2 ? e->path[e->path.size() - 2] : std::string();
        r.noun = nameAt(parentCode, stored) + ", " + own + suffix;
        if (const GlossaryEntry* g = cat->glossary(f.symbolSet, parentCode)) {
            r.does = g->does;
            r.icon = g->icon;
        }
    } else {
        r.noun = own + suffix;
    }
    return r;
}

// Compares the whole noun with the adjectives in the arm table. A match means the noun cannot
// stand alone in a title, and computeTitle then adds "unit".
bool isArmAdjective(std::string_view noun) {
    for (const auto& a : armTable())
        if (a.adjective == noun) return true;
    return false;
}

// Builds the title in a fixed order: side, "planned", "dummy", the noun with its size, then the
// marks and the condition. With the side title "Friendly", status 1, the noun "infantry", the size
// word "battalion" and the headquarters mark it reads "Friendly planned infantry battalion
// headquarters".
std::string computeTitle(const SidcFields& f, const std::string& noun, Standard standard) {
    const IdentityInfo* id = findIdentity(f.identity);
    std::string idTitle = id ? std::string(id->title) : std::string("Unknown");
    // In an exercise (context 1) identities 5 and 6 are friendly forces playing a part, so the
    // usual suspect and hostile titles would mislead.
    if (f.context == "1" && f.identity == "5") idTitle = "Joker";
    if (f.context == "1" && f.identity == "6") idTitle = "Faker";
    const SidcMarks marks = sidcMarks(joinSidc(f));
    std::string pre;
    if (f.status == "1") pre += "planned ";
    if (marks.dummy) pre += "dummy ";
    const SymbolSetInfo* set = findSymbolSet(f.symbolSet);
    // Digits 9 and 10 are read as a size just for symbol sets that take one; for the others they
    // can be a mobility mark, which does not belong in this place in the title.
    const std::string size = set && set->takes == Takes::Echelon ? echelonWord(f.entity, f.amplifier, standard) : "";
    std::string core;
    // When neither an entity nor a modifier is given, the size word stands alone instead of
    // following a general noun. "unit" is added only where there is no size word, because a size
    // word already completes an adjective.
    if (!size.empty()) core = f.entity == "000000" && f.modifier1 == "00" && f.modifier2 == "00" ? size : noun + " " + size;
    else core = isArmAdjective(noun) ? noun + " unit" : noun;
    std::string tail;
    if (marks.taskForce) tail += " task force";
    if (marks.hq) tail += " headquarters";
    if (f.amplifier == "71") tail += " (leader)";
    if (f.amplifier == "72") tail += " (deputy)";
    if (f.status == "3") tail += " (damaged)";
    if (f.status == "4") tail += " (destroyed)";
    if (f.status == "5") tail += " (full)";
    return idTitle + " " + pre + core + tail;
}

// Fills in what the field table knows, plus the digits themselves. The extra digits take their
// length from the code in hand, the other fields from the table.
PartExplanation basePart(Field field, const SidcFields& f) {
    const FieldInfo& info = fieldInfo(field);
    PartExplanation p;
    p.id = std::string(info.id);
    p.label = std::string(info.label);
    p.plain = std::string(info.plain);
    p.start = info.start;
    p.length = field == Field::Extra ? static_cast<int>(f.extra.size()) : info.length;
    p.code = f[field];
    return p;
}

// Marks a part as not recognised. detailedGuide tests the known flag and then shows the fallback
// text alone, without the name.
void unknownPart(PartExplanation& p, std::string fallback) {
    p.known = false;
    p.name = "Not recognised";
    p.meaning = std::move(fallback);
    p.shows = "Corvane cannot say how this is drawn.";
}

// Tells the reader what the other standard calls the same code, and returns nothing when that name
// is missing or the same as the one shown. The sentence starts with a space so that it can be
// appended directly. stripOtherName looks for the " calls it " wording to remove it again, so the
// two have to change together.
std::string otherNameSentence(const std::string& shown, const std::string& app6Name, const std::string& usName, Standard standard,
                              bool entityWords) {
    const std::string_view verb = entityWords ? " calls it " : " uses this code for ";
    if (standard == Standard::Std2525) {
        if (!app6Name.empty() && app6Name != shown) return " APP-6" + std::string(verb) + quoted(app6Name) + ".";
    } else {
        if (!usName.empty() && usName != shown) return " MIL-STD-2525" + std::string(verb) + quoted(usName) + ".";
    }
    return {};
}

// Returns one part for each field in digit order, ten in all, plus an eleventh for a code with
// extra digits. A digit that is not recognised still gets its part, so detailedGuide can look
// parts up by id and can count on the list not being empty.
std::vector<PartExplanation> explainParts(const SidcFields& f, const Catalogue* cat, Standard standard) {
    std::vector<PartExplanation> parts;
    const SymbolSetInfo* set = findSymbolSet(f.symbolSet);
    const bool eEdition = isEEdition(f.version);
    const std::string setLower = set ? lowerAscii(set->name) : "symbol set " + f.symbolSet;

    {  // version
        PartExplanation p = basePart(Field::Version, f);
        if (const VersionInfo* v = findVersion(f.version)) {
            p.name = std::string(v->name);
            p.meaning = std::string(v->meaning);
            p.shows = std::string(v->shows);
        } else {
            unknownPart(p, "Corvane does not know this edition and reads the code like version 10.");
        }
        parts.push_back(std::move(p));
    }
    {  // context
        PartExplanation p = basePart(Field::Context, f);
        if (const ContextInfo* c = findContext(f.context)) {
            p.name = std::string(c->name);
            p.meaning = std::string(c->meaning);
            p.shows = std::string(c->shows);
        } else {
            unknownPart(p, "This digit is not a context Corvane knows.");
        }
        parts.push_back(std::move(p));
    }
    {  // identity
        PartExplanation p = basePart(Field::Identity, f);
        const IdentityInfo* id = findIdentity(f.identity);
        if (!id) {
            // The unknown case is settled first, because the last branch dereferences id. Joker
            // and Faker must also come before that branch, which would describe them as plain
            // suspect and hostile.
            unknownPart(p, "This digit is not a standard identity.");
        } else if (f.context == "1" && f.identity == "5") {
            p.name = "Joker";
            p.meaning = "A friendly force playing a suspect for the exercise.";
            p.shows = "The friendly frame shape, but in red with a dashed outline, and J beside it.";
        } else if (f.context == "1" && f.identity == "6") {
            p.name = "Faker";
            p.meaning = "A friendly force playing the enemy for the exercise.";
            p.shows = "The friendly frame shape, but in red, and K beside it.";
        } else {
            p.name = nameInStandard(*id, standard);
            p.meaning = std::string(id->meaning);
            // Control measures have no frame, so they are told apart before a shape is named. An
            // unknown symbol set is described with the land unit frame.
            if (set && set->domain == Domain::None) {
                p.shows = "Control measures have no frame. The side may show in the colour.";
            } else {
                p.shows = std::string(frameWord(set ? set->domain : Domain::LandUnit, id->side)) + ", " +
                          std::string(colourWord(id->side)) + (id->dashed ? ", with a dashed outline" : "") +
                          ". The shape alone tells you, even in black and white.";
            }
        }
        parts.push_back(std::move(p));
    }
    {  // symbol set
        PartExplanation p = basePart(Field::SymbolSet, f);
        if (set) {
            p.name = nameInStandard(*set, standard);
            p.meaning = std::string(set->meaning);
            p.shows = std::string(set->shows);
        } else {
            unknownPart(p, "Corvane does not know this symbol set.");
        }
        parts.push_back(std::move(p));
    }
    {  // status
        PartExplanation p = basePart(Field::Status, f);
        if (const StatusInfo* s = findStatus(f.status)) {
            p.name = nameInStandard(*s, standard);
            p.meaning = std::string(s->meaning);
            p.shows = std::string(s->shows);
        } else {
            unknownPart(p, "This digit is not a status.");
        }
        parts.push_back(std::move(p));
    }
    {  // digit 8
        PartExplanation p = basePart(Field::Hq, f);
        if (const HqInfo* h = findHq(f.hq)) {
            p.name = nameInStandard(*h, standard);
            p.meaning = std::string(h->meaning);
            p.shows = std::string(h->shows);
        } else {
            unknownPart(p, "This digit must be 0 to 7.");
        }
        parts.push_back(std::move(p));
    }
    {  // digits 9-10
        PartExplanation p = basePart(Field::Amplifier, f);
        const AmplifierInfo* a = findAmplifier(f.amplifier);
        if (!a) {
            unknownPart(p, "These digits are not a size or mobility mark.");
        } else if (a->code != "00" && a->kind == AmplifierKind::Echelon) {
            p.name = nameInStandard(*a, standard);
            p.meaning = std::string(a->meaning);
            const std::string word = echelonWord(f.entity, f.amplifier, standard);
            // The general name can cover several words, such as company, battery or troop. The
            // sentence is added only when the word for this entity differs from the general name,
            // so nothing is said twice.
            if (!word.empty() && word != lowerAscii(p.name)) p.meaning += " Here that is a " + word + ".";
            p.shows = std::string(a->shows);
        } else if (a->code == "00" && set && set->takes != Takes::Echelon) {
            // For sets that take no size, "00" is worded here as a missing mobility mark or as not
            // used. Unit sets, unknown sets and the marks that are not sizes go to the branch
            // below and use the amplifier table's own text.
            p.name = "Not given";
            p.meaning = set->takes == Takes::None ? "Not used for this kind of symbol." : "No mobility or other mark is given.";
            p.shows = "Nothing is drawn for it.";
        } else {
            p.name = nameInStandard(*a, standard);
            p.meaning = std::string(a->meaning);
            p.shows = std::string(a->shows);
        }
        parts.push_back(std::move(p));
    }
    {  // entity
        PartExplanation p = basePart(Field::Entity, f);
        const EntityRecord* e = cat && set ? cat->entity(f.symbolSet, f.entity) : nullptr;
        if (cat && !set) e = cat->entity(f.symbolSet, f.entity);
        // Tested before the catalogue, so an entity of all zeros reads as "Not given" whether or
        // not the table is loaded, and is not reported as missing from it.
        if (f.entity == "000000") {
            p.name = "Not given";
            p.meaning = "No particular kind of " + (set ? std::string(set->noun) : std::string("thing")) + " is given.";
            p.shows = "An empty frame, with no icon.";
        } else if (!cat) {
            p.name = "Entity " + f.entity;
            p.meaning = "An entity in the " + setLower + " symbol set. Load the symbol table to name it.";
            p.shows = "The icon in the middle of the frame.";
        } else if (!e) {
            unknownPart(p, "Corvane has no entity " + f.entity + " in the " + setLower + " symbol set.");
        } else {
            std::vector<std::string> path = e->path;
            // The path is copied so that its last step can be replaced by the name for this
            // standard and edition. This needs a path with at least one step, the entity itself.
            path.back() = entryName(*e, standard, eEdition);
            p.name = joinWith(path, " - ");
            // Asks about the bare entity, since the modifiers have parts of their own further
            // down.
            const NounResult nr = nounAndDoes(f, cat, standard, "00", "00");
            p.meaning = nr.does;
            // Without glossary text the meaning comes from the level, and for the remaining levels
            // from the quoted name, so it does not stay empty.
            if (p.meaning.empty()) {
                if (e->level == 0) p.meaning = "The broad group.";
                if (e->level == 2) p.meaning = "A particular kind of the type above it.";
            }
            const std::string& shown = entryName(*e, standard, eEdition);
            if (p.meaning.empty()) p.meaning = quoted(shown) + ".";
            p.meaning += otherNameSentence(shown, e->name, e->us, standard, true);
            // An entity counts as drawn if the chosen standard draws it, or if the code is of an E
            // edition and the record is flagged as drawn there. validate uses the same test, so
            // the warning and this text agree.
            const bool drawable = isDrawn(*e, standard) || (eEdition && (e->flags & kDrawnE));
            if (drawable) {
                // The ending after the icon text must stay exactly as it is: detailedGuide
                // recognises it and cuts it off to get the icon's description back.
                if (!nr.icon.empty()) p.shows = nr.icon + ", in the middle of the frame.";
                else if (set && set->domain == Domain::None) p.shows = "The mark itself: there is no frame around it.";
                else p.shows = "The icon in the middle of the frame.";
            } else {
                p.shows = f.symbolSet == "25" ? "Drawn as a line or an area through several points, not as a single symbol."
                                              : "Corvane\u2019s symbol library has no drawing for it.";
            }
        }
        parts.push_back(std::move(p));
    }
    for (int sector : {1, 2}) {  // modifiers
        PartExplanation p = basePart(sector == 1 ? Field::Modifier1 : Field::Modifier2, f);
        const std::string& code = sector == 1 ? f.modifier1 : f.modifier2;
        const std::string ordinal = sector == 1 ? "first" : "second";
        // The same rule as in nounAndDoes: digit 21 speaks for the first modifier and digit 22 for
        // the second, and '1' means the common table.
        const bool fromCommon = f.extra.size() >= 2 && f.extra[static_cast<std::size_t>(sector - 1)] == '1';
        if (code == "00") {
            p.name = "None";
            p.meaning = sector == 1 ? "No first modifier." : "No second modifier.";
            p.shows = "Nothing is drawn for it.";
            parts.push_back(std::move(p));
            continue;
        }
        const std::string shows = std::string("Drawn inside the frame, ") + (sector == 1 ? "above" : "below") + " the main icon.";
        // At most one of these two pointers is set, because fromCommon chooses which table is
        // asked. The branches below can therefore test them in turn.
        const CommonModifier* common = cat && fromCommon ? cat->commonModifier(sector, "1" + code) : nullptr;
        const ModifierRecord* m = cat && !fromCommon ? cat->modifier(f.symbolSet, sector, code) : nullptr;
        if (common) {
            p.name = common->name;
            p.meaning = "A " + lowerAscii(common->category) +
                        " detail from MIL-STD-2525E\u2019s table of modifiers common to every symbol set.";
            p.shows = shows;
        } else if (!cat) {
            p.name = "Modifier " + code;
            p.meaning = "Adds detail to the entity. Load the symbol table to name it.";
            p.shows = shows;
        } else if (!m) {
            unknownPart(p, "Corvane has no " + ordinal + " modifier " + code + " in this symbol set.");
        } else {
            p.name = entryName(*m, standard, eEdition);
            const ModifierGlossaryEntry* g = cat->modifierGlossary(f.symbolSet, sector, code);
            // Glossary text goes with the modifier's ordinary name. When the standard or edition
            // shows a different name, a general sentence built from that name is used in its
            // place, so the name and the explanation cannot disagree.
            const bool renamed = (standard == Standard::Std2525 && !m->us.empty()) || (eEdition && !m->nameE.empty());
            p.meaning = g && !g->does.empty() && !renamed ? g->does : "Adds " + quoted(p.name) + " to what the icon says.";
            p.meaning += otherNameSentence(p.name, m->name, m->us, standard, false);
            p.shows = shows;
        }
        parts.push_back(std::move(p));
    }
    if (!f.extra.empty()) {
        // Present just for codes longer than 20 digits, so it comes last and the other parts keep
        // their places.
        PartExplanation p = basePart(Field::Extra, f);
        p.name = "30-digit form";
        p.meaning =
            "Digits 21 and 22 say whether each modifier comes from the table common to every symbol set; "
            "digit 23 can override the frame shape. Corvane does not read the rest.";
        p.shows = "Only the frame override and the common modifiers change the drawing.";
        parts.push_back(std::move(p));
    }
    return parts;
}

// Collects the problems in the order of the digits and does not stop at the first one. As a rule,
// a value that is not defined is an error, while a defined value that does not suit the symbol is
// a warning. The version is the exception: an unknown one is a warning, because the code can still
// be read.
std::vector<Issue> validate(const SidcFields& f, const Catalogue* cat, Standard standard) {
    std::vector<Issue> issues;
    const SymbolSetInfo* set = findSymbolSet(f.symbolSet);
    if (!findVersion(f.version)) issues.push_back({"version", "warning", "Version " + f.version + " is not one Corvane knows."});
    if (!findContext(f.context)) issues.push_back({"context", "error", "Context " + f.context + " is not defined."});
    if (!findIdentity(f.identity))
        issues.push_back({"identity", "error", "Standard identity " + f.identity + " is not defined."});
    if (!set) issues.push_back({"symbolSet", "error", "Symbol set " + f.symbolSet + " is not defined."});
    if (!findStatus(f.status)) issues.push_back({"status", "error", "Status " + f.status + " is not defined."});
    if (!findHq(f.hq)) {
        issues.push_back({"hq", "error", "Digit 8 must be 0 to 7, not " + f.hq + "."});
    } else if (set && !set->hqMarks && f.hq != "0" && !(f.hq == "1" && set->domain != Domain::None)) {
        issues.push_back(
            {"hq", "warning", "Headquarters and task force marks are for units, not for " + plural(set->noun) + "."});
    }
    const AmplifierInfo* a = findAmplifier(f.amplifier);
    if (!a) {
        issues.push_back({"amplifier", "error", "Echelon or mobility " + f.amplifier + " is not defined."});
    } else if (set && f.amplifier != "00" && !takesKind(set->takes, a->kind)) {
        if (set->takes == Takes::None) {
            issues.push_back({"amplifier", "warning", upperFirst(withArticle(set->noun)) + " takes no size or mobility mark."});
        } else {
            const std::string what = set->takes == Takes::Echelon    ? "a size"
                                     : set->takes == Takes::Mobility ? "a mobility mark"
                                                                     : "a different mark";
            issues.push_back({"amplifier", "warning",
                              quoted(a->name) + " is " + withArticle(std::string(amplifierKindWord(a->kind))) + " mark, but " +
                                  withArticle(set->noun) + " takes " + what + "."});
        }
    }
    // Entities and modifiers can be checked only against a loaded catalogue and a known set.
    // Without them the checks are skipped, so a table that is not loaded does not make a code look
    // wrong.
    if (cat && set) {
        const std::string setLower = lowerAscii(set->name);
        const EntityRecord* e = cat->entity(f.symbolSet, f.entity);
        if (f.entity != "000000" && !e) {
            issues.push_back({"entity", "error", "There is no entity " + f.entity + " in the " + setLower + " symbol set."});
        } else if (e && f.entity != "000000") {
            const bool drawable = isDrawn(*e, standard) || (isEEdition(f.version) && (e->flags & kDrawnE));
            if (!drawable) {
                if (f.symbolSet == "25")
                    issues.push_back({"entity", "warning",
                                      "This control measure is a line or an area, which is not drawn as a point symbol."});
                else
                    issues.push_back({"entity", "warning",
                                      standard == Standard::Std2525 ? "This entity is not drawn with MIL-STD-2525 conventions."
                                                                    : "This entity is not drawn with APP-6 conventions."});
            }
        }
        for (int sector : {1, 2}) {
            const std::string& code = sector == 1 ? f.modifier1 : f.modifier2;
            if (code == "00") continue;
            const bool fromCommon = f.extra.size() >= 2 && f.extra[static_cast<std::size_t>(sector - 1)] == '1';
            // Looks in the same table that explainParts names the modifier from, so a common
            // modifier is not reported as missing just because the set's own table lacks it.
            const bool found = fromCommon ? cat->commonModifier(sector, "1" + code) != nullptr
                                          : cat->modifier(f.symbolSet, sector, code) != nullptr;
            if (!found)
                issues.push_back({sector == 1 ? "modifier1" : "modifier2", "error",
                                  "There is no " + std::string(sector == 1 ? "first" : "second") + " modifier " + code +
                                      " in the " + setLower + " symbol set."});
        }
    }
    return issues;
}

}  // namespace

// Lowers ordinary capitalised words but keeps acronyms, so a name can stand in the middle of a
// sentence: "SIGINT Station" becomes "SIGINT station". Lowering the whole text would spoil the
// acronym.
std::string lowerWords(std::string_view name) {
    std::string out(name);
    std::size_t i = 0;
    while (i < out.size()) {
        if (!text::isAsciiLetter(out[i])) {
            ++i;
            continue;
        }
        // A word runs over letters and apostrophes. A hyphen, space or digit ends it, so both
        // halves of a hyphenated name are judged on their own.
        std::size_t j = i + 1;
        while (j < out.size() && (text::isAsciiLetter(out[j]) || out[j] == '\'')) ++j;
        bool capitalised = text::isAsciiUpper(out[i]);
        // One more capital inside the word is enough to leave it alone. A single capital letter
        // has nothing after it to test, so it counts as capitalised and is lowered.
        for (std::size_t k = i + 1; k < j && capitalised; ++k)
            if (!text::isAsciiLower(out[k]) && out[k] != '\'') capitalised = false;
        if (capitalised) out[i] = static_cast<char>(out[i] - 'A' + 'a');
        i = j;
    }
    return out;
}

// Explains one code from start to end: removes spaces, converts a letter code to digits, splits
// the digits into fields, then builds the parts, the issues and the title from the same fields. On
// failure it returns early through errorExplanation, with fields unset.
Explanation explainSidc(std::string_view rawInput, const Catalogue* cat, Standard standard) {
    const std::string input = withoutSpaces(rawInput);
    std::string sidc = input;
    Explanation ex;
    std::optional<Issue> conversionIssue;
    std::string format = "number";
    std::optional<std::string> letter;
    if (!isNumberSidc(input)) {
        // Digits of the wrong length get a message about length, which helps more than "not a
        // symbol code". The empty test is needed because all_of is true for an empty range.
        if (!input.empty() && std::all_of(input.begin(), input.end(), text::isAsciiDigit))
            return errorExplanation(
                input, "unknown",
                "A number code has 20 digits (or 30 for MIL-STD-2525E). This has " + std::to_string(input.size()) + ".");
        // A shortened letter code is filled up with dashes to 15 characters for the format test
        // alone: four letters get eleven dashes. The conversions below are given the input as
        // typed.
        std::string padded = input;
        if (padded.size() < 15) padded.append(15 - padded.size(), '-');
        if (!isLetterSidc(padded) || input.size() < 4 || input.size() > 15) return errorExplanation(input, "unknown", kNotACode);
        format = "letter";
        letter = normaliseLetterSidc(input);
        // The format is reported as "letter" here, not "unknown", because the code has passed the
        // format test and just cannot be converted without the table.
        if (!cat)
            return errorExplanation(input, "letter",
                                    "Letter codes are converted with the symbol table, which is not loaded yet.");
        auto conv = letterToNumberSidc(input, cat);
        if (!conv) return errorExplanation(input, "unknown", kNotACode);
        // The issue is held back until the parts exist, so that it can be listed ahead of the ones
        // validate finds.
        if (!conv->exact)
            conversionIssue = Issue{"entity", "warning",
                                    "This exact letter code has no number-based twin, so the nearest broader symbol is shown."};
        sidc = conv->sidc;
    }
    // By this point sidc is a number code, either because the input passed isNumberSidc or because
    // letterToNumberSidc produced it. The dereference depends on that, so any new route into this
    // line must keep it true.
    const SidcFields f = *splitSidc(sidc);
    ex.input = input;
    ex.format = format;
    ex.sidc = sidc;
    ex.parts = explainParts(f, cat, standard);
    if (conversionIssue) ex.issues.push_back(*conversionIssue);
    for (auto& i : validate(f, cat, standard)) ex.issues.push_back(std::move(i));
    // Unlike the call in explainParts this one passes the real modifiers, so the title can use a
    // recipe or name them in brackets.
    const NounResult nr = nounAndDoes(f, cat, standard, f.modifier1, f.modifier2);
    ex.does = nr.does;
    ex.title = computeTitle(f, nr.noun, standard);
    if (standard == Standard::App6) {
        // Under APP-6, a code simple enough for the short form takes its title from there, which
        // keeps it the same as the title readingGuide gives for that code.
        if (auto simple = parseSimpleSidc(sidc)) ex.title = simpleTitle(*simple);
    }
    // A number code is converted back to letters where a match exists. A letter code keeps the
    // normalised form of what was typed, since a round trip through digits could lose detail when
    // the conversion was not exact.
    if (format == "number" && cat) {
        if (auto l = numberToLetterSidc(sidc, cat)) ex.letter = l->sidc;
    } else {
        ex.letter = letter;
    }
    ex.title = upperFirst(ex.title);
    // Filled in on success alone; callers take it as the sign that the rest can be used.
    ex.fields = f;
    return ex;
}

// Titles a simple code as side, "planned" if set, arm, size and "headquarters". An empty size
// becomes "unit", so the arm's adjective still has a noun to describe.
std::string simpleTitle(const SimpleSidc& s) {
    const SideInfo* side = findSide(s.a);
    const ArmInfo* arm = findArm(s.fn);
    const std::string size = s.ech.empty() ? std::string("unit") : armSizeWord(s.fn, s.ech);
    return std::string(side ? side->name : "Unknown") + " " + (s.planned ? "planned " : "") +
           std::string(arm ? arm->adjective : "") + " " + size + (s.hq ? " headquarters" : "");
}

std::string exportTitle(const SimpleSidc& simple) { return simpleTitle(simple); }

// ---- rough reading -------------------------------------------------------------------------

namespace {

// One size as both forms of code write it: two digits in a number code, one letter in a letter
// code, with its name and the mark drawn above the frame.
struct RoughEchelon {
    std::string_view code, name, mark;
    char letter;
};
// One table serves both forms, and roughReadSidc stores the two-digit code in either case, so
// roughGuide can look the mark up again without knowing which form was read.
const std::vector<RoughEchelon>& roughEchelons() {
    static const std::vector<RoughEchelon> t = {{"11", "Team or crew", "\u00d8", 'A'},
                                                {"12", "Squad", "\u25cf", 'B'},
                                                {"13", "Section", "\u25cf\u25cf", 'C'},
                                                {"14", "Platoon or detachment", "\u25cf\u25cf\u25cf", 'D'},
                                                {"15", "Company, battery or troop", "I", 'E'},
                                                {"16", "Battalion or squadron", "II", 'F'},
                                                {"17", "Regiment or group", "III", 'G'},
                                                {"18", "Brigade", "X", 'H'},
                                                {"21", "Division", "XX", 'I'},
                                                {"22", "Corps", "XXX", 'J'},
                                                {"23", "Army", "XXXX", 'K'},
                                                {"24", "Army group or front", "XXXXX", 'L'},
                                                {"25", "Region or theatre", "XXXXXX", 'M'},
                                                {"26", "Command", "++", 'N'}};
    return t;
}

// The keys are the identity words that roughReadSidc writes, so the spelling has to match there. A
// word that is not listed gives "Unknown".
std::string roughTitleWord(std::string_view identity) {
    static const std::pair<std::string_view, std::string_view> t[] = {
        {"pending", "Pending"}, {"unknown", "Unknown"}, {"assumed friend", "Assumed friendly"},
        {"friend", "Friendly"}, {"neutral", "Neutral"}, {"suspect", "Suspect"},
        {"hostile", "Enemy"}};
    for (const auto& [w, title] : t)
        if (w == identity) return std::string(title);
    return "Unknown";
}

}  // namespace

// Reads a code by position with small built-in tables, so it works without a catalogue. It returns
// nothing only when the text is neither a number code nor a letter code. A digit or letter it does
// not know gets a neutral default and does not stop the reading.
std::optional<RoughReading> roughReadSidc(std::string_view codeIn) {
    const std::string code = trimmed(codeIn);
    RoughReading r;
    std::string echelonName;
    if (isNumberSidc(code)) {
        r.format = "number";
        static const std::pair<char, std::pair<std::string_view, char>> ids[] = {
            {'0', {"pending", 'U'}}, {'1', {"unknown", 'U'}}, {'2', {"assumed friend", 'F'}}, {'3', {"friend", 'F'}},
            {'4', {"neutral", 'N'}}, {'5', {"suspect", 'H'}}, {'6', {"hostile", 'H'}}};
        // The defaults are set before the search, so identity digits 7 to 9, which have no entry,
        // read as unknown.
        r.identity = "unknown";
        r.side = 'U';
        for (const auto& [d, v] : ids)
            if (d == code[3]) {
                r.identity = std::string(v.first);
                r.side = v.second;
            }
        r.context = code[2] == '1' ? "exercise" : code[2] == '2' ? "simulation" : "reality";
        r.set = code.substr(4, 2);
        // The three names below are given here for sets that findSymbolSet does not know; a set
        // that is still unnamed shows its number.
        if (const SymbolSetInfo* s = findSymbolSet(r.set)) r.setName = std::string(s->name);
        else if (r.set == "45") r.setName = "Atmosphere";
        else if (r.set == "46") r.setName = "Oceanography";
        else if (r.set == "47") r.setName = "Meteorological space";
        else r.setName = "Symbol set " + r.set;
        static const std::string_view statusWords[] = {"present", "planned",   "fully capable",
                                                       "damaged", "destroyed", "full to capacity"};
        const int st = code[6] - '0';
        // The range test keeps the index inside the six words; status digits 6 to 9 read as
        // "present".
        r.status = st >= 0 && st <= 5 ? std::string(statusWords[st]) : "present";
        // Digit 8 is a sum of three marks: 1 for dummy, 2 for headquarters, 4 for task force. So 6
        // is 4 + 2, a task force headquarters that is not a dummy.
        const int bits = code[7] - '0';
        r.dummy = bits & 1;
        r.hq = bits & 2;
        r.taskForce = bits & 4;
        // Digits 9 and 10 can also hold a mark that is not a size. Such a value matches no row,
        // and the echelon stays empty.
        for (const auto& e : roughEchelons())
            if (e.code == code.substr(8, 2)) {
                r.echelon = std::string(e.code);
                echelonName = std::string(e.name);
            }
        r.entity = code.substr(10, 6);
    } else {
        std::string t = code;
        for (char& c : t) {
            // Small letters and '*' are brought to the form the tables below expect, capitals and
            // dashes, before the format is tested.
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (c == '*') c = '-';
        }
        if (!isLetterSidc(t)) return std::nullopt;
        r.format = "letter";
        // In a letter code the second character carries both the identity and whether this is an
        // exercise, which a number code keeps in separate digits. 'F' and 'D' are both "friend",
        // but 'D' sets the exercise flag.
        static const std::pair<char, std::pair<std::string_view, bool>> ids[] = {
            {'P', {"pending", false}},       {'U', {"unknown", false}}, {'A', {"assumed friend", false}},
            {'F', {"friend", false}},        {'N', {"neutral", false}}, {'S', {"suspect", false}},
            {'H', {"hostile", false}},       {'G', {"pending", true}},  {'W', {"unknown", true}},
            {'M', {"assumed friend", true}}, {'D', {"friend", true}},   {'L', {"neutral", true}},
            {'J', {"suspect", true}},        {'K', {"hostile", true}}};
        r.identity = "unknown";
        bool exercise = false;
        for (const auto& [l, v] : ids)
            if (l == t[1]) {
                r.identity = std::string(v.first);
                exercise = v.second;
            }
        static const std::pair<std::string_view, char> sides[] = {{"pending", 'U'}, {"unknown", 'U'}, {"assumed friend", 'F'},
                                                                  {"friend", 'F'},  {"neutral", 'N'}, {"suspect", 'H'},
                                                                  {"hostile", 'H'}};
        // The side follows from the identity word. Each word the table above can give is listed
        // here, and so is the default "unknown", so a side is found in every case.
        for (const auto& [w, s] : sides)
            if (w == r.identity) r.side = s;
        r.context = exercise ? "exercise" : "reality";
        r.set = std::string(1, t[2]);
        static const std::pair<char, std::string_view> dims[] = {{'P', "Space"},          {'A', "Air"},
                                                                 {'G', "Land"},           {'S', "Sea surface"},
                                                                 {'U', "Sea subsurface"}, {'F', "Special operations forces"},
                                                                 {'X', "Other"},          {'Z', "Unknown"}};
        r.setName = "Unknown";
        for (const auto& [l, n] : dims)
            if (l == t[2]) r.setName = std::string(n);
        static const std::pair<char, std::string_view> statuses[] = {{'P', "present"},       {'A', "planned"},
                                                                     {'C', "fully capable"}, {'D', "damaged"},
                                                                     {'X', "destroyed"},     {'F', "full to capacity"}};
        r.status = "present";
        for (const auto& [l, w] : statuses)
            if (l == t[3]) r.status = std::string(w);
        // One letter stands for a combination of the three marks. B is a task force headquarters,
        // C a dummy headquarters and D all three, while A, E and F are a single mark each and G is
        // a dummy task force. Other characters mean no mark.
        const char m = t[10];
        r.hq = m == 'A' || m == 'B' || m == 'C' || m == 'D';
        r.taskForce = m == 'B' || m == 'D' || m == 'E' || m == 'G';
        r.dummy = m == 'C' || m == 'D' || m == 'F' || m == 'G';
        for (const auto& e : roughEchelons())
            if (e.letter == t[11]) {
                r.echelon = std::string(e.code);
                echelonName = std::string(e.name);
            }
        r.entity = t.substr(4, 6);
    }
    // Puts the words together as side, "planned", set, size and "headquarters". A friendly planned
    // land code with a brigade mark and the headquarters mark reads "Friendly planned land,
    // brigade headquarters".
    r.title = roughTitleWord(r.identity) + " " + (r.status == "planned" ? "planned " : "") + lowerAscii(r.setName) +
              (echelonName.empty() ? "" : ", " + lowerAscii(echelonName)) + (r.hq ? " headquarters" : "");
    return r;
}

// ---- reading guide -------------------------------------------------------------------------

namespace {

// A row holds where to look, what is seen there and what it means. These fixed rows are shared by
// the guide builders below, so the same mark is explained in the same words whichever way the code
// was read.
const GuideRow kStaffRow{"Staff", "Line down from the frame", "This is the headquarters of that unit."};
const GuideRow kOutlinePresent{"Outline", "Solid", "There now."};
const GuideRow kOutlinePlanned{"Outline", "Dashed", "Planned or expected, not there yet."};
const GuideRow kBracketRow{"Bracket", "Bracket over the top", "A task force: units grouped for one job."};
const GuideRow kRoofRow{"Roof", "Dotted roof over the top", "A feint or dummy, meant to deceive."};

GuideRow designationRow(const std::string& d) { return {"Right", d, "Its own name (unique designation)."}; }

// Builds the guide for a simple code from the built-in side, arm and size tables, with no
// catalogue. It needs a side and an arm that those tables know, as their records are used
// directly. The size row is left out when no size is given.
ReadingGuide simpleGuide(const SimpleSidc& s, const UnitText& unit) {
    ReadingGuide g;
    const SideInfo* side = findSide(s.a);
    const ArmInfo* arm = findArm(s.fn);
    g.parts.push_back({"Frame", std::string(side->shape) + ", " + std::string(side->colour),
                       std::string(side->name) + std::string(kShapeSentence)});
    g.parts.push_back({"Icon", std::string(arm->icon), std::string(arm->name) + ". " + std::string(arm->does)});
    if (!s.ech.empty()) {
        const SizeInfo* size = findSize(s.ech);
        g.parts.push_back(
            {"Above", std::string(size->mark), upperFirst(armSizeWord(s.fn, s.ech)) + ": " + std::string(size->people) + "."});
    }
    g.parts.push_back(s.planned ? kOutlinePlanned : kOutlinePresent);
    if (s.hq) g.parts.push_back(kStaffRow);
    if (!unit.designation.empty()) g.parts.push_back(designationRow(unit.designation));
    g.title = simpleTitle(s);
    const std::string code = trimmed(unit.sidc);
    // A code typed as digits is kept as it is, so that any digits the simple form does not hold
    // are not lost. Anything else is replaced by the number code built from the simple form.
    g.sidc = !code.empty() && std::all_of(code.begin(), code.end(), text::isAsciiDigit) ? code : simpleSidc(s);
    g.letterSidc = simpleLetterSidc(s);
    g.simple = true;
    g.does = std::string(arm->does);
    return g;
}

std::string stripOtherName(const std::string& meaning) {
    for (std::string_view lead : {" APP-6 calls it \u201c", " MIL-STD-2525 calls it \u201c"}) {
        const std::size_t at = meaning.rfind(lead);
        if (at != std::string::npos && endsWith(meaning, "\u201d.")) return meaning.substr(0, at);
    }
    return meaning;
}

// Builds the guide from a finished explanation, with rows in the order a reader takes in the
// symbol: frame, icon, modifiers, size, status, marks, context and name. It may be called only
// when ex.fields is set.
ReadingGuide detailedGuide(const Explanation& ex, const UnitText& unit, Standard standard) {
    ReadingGuide g;
    const SidcFields& f = *ex.fields;
    const SymbolSetInfo* set = findSymbolSet(f.symbolSet);
    const IdentityInfo* id = findIdentity(f.identity);
    // Finds a part by its id and returns a reference into ex.parts, so nothing is copied. The ids
    // asked for below must match those in the field table; an id that is not found gives the first
    // part.
    auto part = [&](std::string_view idName) -> const PartExplanation& {
        for (const auto& p : ex.parts)
            if (p.id == idName) return p;
        return ex.parts.front();
    };
    const auto simple = parseSimpleSidc(ex.sidc);
    // 1. frame
    if (set && set->domain == Domain::None) {
        g.parts.push_back({"Frame", "None", "A control measure: a mark that organises the plan, not a force."});
    } else {
        const bool joker = f.context == "1" && f.identity == "5";
        const bool faker = f.context == "1" && f.identity == "6";
        const Domain domain = set ? set->domain : Domain::LandUnit;
        const char side = id ? id->side : 'U';
        std::string value;
        // Joker and Faker are friendly forces, so they keep the friendly frame shape and differ in
        // the red colour.
        if (joker || faker) value = std::string(frameWord(domain, 'F')) + ", red";
        else
            value = std::string(frameWord(domain, side)) + ", " + std::string(colourWord(side)) +
                    (id && id->dashed ? ", dashed" : "");
        std::string meaning;
        // Identities 1, 3, 4 and 6 can be told from the frame shape, so a fixed sentence is
        // enough. The others, and both exercise roles, take their meaning from the identity part,
        // because the shape does not settle which one it is.
        if (id && !faker && (f.identity == "1" || f.identity == "3" || f.identity == "4" || f.identity == "6")) {
            meaning = std::string(id->title) + std::string(kShapeSentence);
        } else {
            const std::string who = joker ? "Joker" : faker ? "Faker" : id ? std::string(id->title) : "Unknown";
            meaning = who + ". " + part("identity").meaning;
        }
        g.parts.push_back({"Frame", value, meaning});
    }
    // 2. icon
    const ArmInfo* arm = nullptr;
    if (simple) arm = findArm(simple->fn);
    else if (f.symbolSet == "10" && f.modifier1 == "00" && f.modifier2 == "00") arm = findArmByEntity(f.entity);
    if (arm) {
        g.parts.push_back({"Icon", std::string(arm->icon), std::string(arm->name) + ". " + std::string(arm->does)});
    } else {
        const PartExplanation& e = part("entity");
        const std::vector<std::string> elements = splitPath(e.name);
        std::string value;
        constexpr std::string_view mid = ", in the middle of the frame.";
        // A shows text with this ending is a real description of the icon, and what stands before
        // the ending is the value wanted. The general sentences do not have it, and then the last
        // step of the entity's name is shown.
        if (endsWith(e.shows, mid) && e.shows.rfind("The icon", 0) != 0) value = e.shows.substr(0, e.shows.size() - mid.size());
        else value = elements.back();
        std::string meaning;
        if (e.known) {
            std::vector<std::string> shown;
            // Leaves out the broad group at the head of the path when there is something narrower
            // to show: "A - B - C" gives "B, C", "A - B" gives "B", and a single step stays as it
            // is.
            if (elements.size() >= 3) shown.assign(elements.begin() + 1, elements.end());
            else if (elements.size() == 2) shown = {elements.back()};
            else shown = elements;
            meaning = joinWith(shown, ", ") + ". " + stripOtherName(e.meaning);
        } else {
            meaning = e.meaning;
        }
        g.parts.push_back({"Icon", value, meaning});
    }
    // 3. modifiers
    for (int sector : {1, 2}) {
        const std::string& code = sector == 1 ? f.modifier1 : f.modifier2;
        if (code == "00") continue;
        const PartExplanation& p = part(sector == 1 ? "modifier1" : "modifier2");
        g.parts.push_back({sector == 1 ? "Top of icon" : "Bottom of icon", p.name, p.meaning});
    }
    // 4. digits 9-10
    if (f.amplifier != "00") {
        if (const AmplifierInfo* a = findAmplifier(f.amplifier)) {
            if (a->kind == AmplifierKind::Echelon) {
                std::string word = echelonWord(f.entity, f.amplifier, standard);
                // When there is no special word for this entity and size, the general name from
                // the amplifier table is used.
                if (word.empty()) word = lowerAscii(a->name);
                word = upperFirst(word);
                const SizeInfo* size = findSizeByEchelon(f.amplifier);
                g.parts.push_back({"Above", std::string(a->mark),
                                   size ? word + ": " + std::string(size->people) + "." : word + ". " + std::string(a->meaning)});
            } else {
                // Leadership marks are listed above the frame like the sizes, and the remaining
                // kinds below it.
                g.parts.push_back(
                    {a->kind == AmplifierKind::Leadership ? "Above" : "Below", part("amplifier").name, std::string(a->meaning)});
            }
        }
    }
    // 5. status
    if (f.status == "0") g.parts.push_back(kOutlinePresent);
    else if (f.status == "1") g.parts.push_back(kOutlinePlanned);
    else {
        const PartExplanation& p = part("status");
        g.parts.push_back({"Status", p.name, p.meaning + " " + p.shows});
    }
    // 6. marks
    const SidcMarks marks = sidcMarks(ex.sidc);
    if (marks.hq) g.parts.push_back(kStaffRow);
    if (marks.taskForce) g.parts.push_back(kBracketRow);
    if (marks.dummy) g.parts.push_back(kRoofRow);
    // 7. context
    if (f.context != "0") {
        const PartExplanation& p = part("context");
        g.parts.push_back({"Context", p.name, p.meaning + " " + p.shows});
    }
    if (!unit.designation.empty()) g.parts.push_back(designationRow(unit.designation));
    g.title = ex.title;
    g.sidc = ex.sidc;
    // A simple code has a letter form of its own, which is used ahead of the one explainSidc
    // worked out.
    g.letterSidc = simple ? std::optional<std::string>(simpleLetterSidc(*simple)) : ex.letter;
    g.simple = simple.has_value();
    g.does = arm ? std::string(arm->does) : ex.does;
    return g;
}

// Builds a guide from the rough reading and returns nothing when that fails. It names the symbol
// set and gives the entity as a bare code, because there is no table here to name it.
std::optional<ReadingGuide> roughGuide(const UnitText& unit) {
    auto r = roughReadSidc(unit.sidc);
    if (!r) return std::nullopt;
    ReadingGuide g;
    const std::string titleWord = roughTitleWord(r->identity);
    // The shape in the side table is the one for land frames, so it is named just for sets 10 and
    // 11 and for the letter G. For the rest, where the shape varies with the domain, the row gives
    // the colour alone.
    const bool land = (r->format == "number" && (r->set == "10" || r->set == "11")) || (r->format == "letter" && r->set == "G");
    const SideInfo* side = findSide(r->side);
    if (land)
        g.parts.push_back(
            {"Frame", std::string(side->shape) + ", " + std::string(side->colour), titleWord + std::string(kShapeSentence)});
    else
        g.parts.push_back(
            {"Frame", upperFirst(side->colour), titleWord + ". The colour and the frame shape both show whose it is."});
    g.parts.push_back({"Icon", r->setName, "Symbol set: " + lowerAscii(r->setName) + ". Entity code " + r->entity + "."});
    if (!r->echelon.empty()) {
        // The rough reading keeps only the echelon's code, so the mark is looked up again here.
        for (const auto& e : roughEchelons())
            if (e.code == r->echelon) g.parts.push_back({"Above", std::string(e.mark), std::string(e.name) + "."});
    }
    if (r->status == "present") g.parts.push_back(kOutlinePresent);
    else if (r->status == "planned") g.parts.push_back(kOutlinePlanned);
    else g.parts.push_back({"Status", upperFirst(r->status), "Reported as " + r->status + "."});
    if (r->hq) g.parts.push_back(kStaffRow);
    if (r->taskForce) g.parts.push_back(kBracketRow);
    if (r->dummy) g.parts.push_back(kRoofRow);
    if (r->context != "reality")
        g.parts.push_back({"Context", upperFirst(r->context), "Marked as " + r->context + ", not real operations."});
    if (!unit.designation.empty()) g.parts.push_back(designationRow(unit.designation));
    g.title = r->title;
    g.sidc = trimmed(unit.sidc);
    // The letter form is filled in only when the code was typed in letters; nothing is converted
    // from digits here.
    if (r->format == "letter") g.letterSidc = normaliseLetterSidc(unit.sidc);
    g.simple = false;
    return g;
}

}  // namespace

// Returns a guide for any input, trying the sources in order: the simple form, the catalogue, the
// simple form again, the rough reading, and last a single row that says the code cannot be read.
ReadingGuide readingGuide(const UnitText& unit, const Catalogue* cat, Standard standard) {
    const std::string code = trimmed(unit.sidc);
    const auto simple = parseSimpleSidc(code);
    // The simple form uses the APP-6 wording, so under MIL-STD-2525 the catalogue is asked first
    // and the simple guide waits as a fallback for when that does not work.
    if (simple && standard != Standard::Std2525) return simpleGuide(*simple, unit);
    if (cat) {
        Explanation ex = explainSidc(code, cat, standard);
        // Fields are unset when the code could not be explained, and the steps below then get
        // their turn.
        if (ex.fields) return detailedGuide(ex, unit, standard);
    }
    if (simple) return simpleGuide(*simple, unit);
    if (auto g = roughGuide(unit)) return *g;
    ReadingGuide g;
    g.title = std::string(kUnknownSymbol);
    g.parts.push_back({"Code", code, "This is not a symbol code Corvane can read."});
    g.sidc = code;
    return g;
}

// Follows the same order as readingGuide, so that an exported title matches the one on the guide,
// but does not build the rows. A change to the order in one has to be made in the other.
std::string exportTitle(std::string_view code, const Catalogue* cat, Standard standard) {
    const std::string t = trimmed(code);
    const auto simple = parseSimpleSidc(t);
    if (simple && standard != Standard::Std2525) return simpleTitle(*simple);
    if (cat) {
        Explanation ex = explainSidc(t, cat, standard);
        if (ex.fields) return ex.title;
    }
    if (simple) return simpleTitle(*simple);
    if (auto r = roughReadSidc(t)) return r->title;
    return std::string(kUnknownSymbol);
}

std::string symbolTitle(std::string_view code, const Catalogue* cat, Standard standard) {
    // Builds a whole guide and keeps its title. The designation is left empty because it adds a
    // row to the guide and does not affect the title.
    return readingGuide({std::string(code), ""}, cat, standard).title;
}

}  // namespace corvane::symbols
