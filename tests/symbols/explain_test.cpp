/*
 * Checks how symbol codes become words, from a full explanation down to a one-line title. Tables
 * of codes go through explainSidc, with the shared catalogue or a null one, and titles, named
 * parts and issues are compared word for word. Reading guides, rough readings and export titles
 * are held to expected text in the same way. In a 20-digit code, digits 1-2 give the version, 3
 * the context, 4 the identity, 5-6 the symbol set, 7 the status, 8 the headquarters mark, 9-10 the
 * amplifier, 11-16 the entity and 17-20 two modifiers.
 */
#include <gtest/gtest.h>

#include "catalogue_fixture.h"
#include "symbols/explain.h"

namespace corvane::symbols {
namespace {

using test::shippedCatalogue;

// Returns a reference into e.parts when the id is found, so the Explanation must outlive the
// result.
const PartExplanation& part(const Explanation& e, const std::string& id) {
    for (const auto& p : e.parts)
        if (p.id == id) return p;
    static PartExplanation none;
    // ADD_FAILURE records the failure and carries on; the fatal FAIL can't be used in a function
    // that returns a value. The empty part is static, so the returned reference stays valid.
    ADD_FAILURE() << "no part " << id;
    return none;
}

bool hasIssue(const Explanation& e, const std::string& message) {
    for (const auto& i : e.issues)
        if (i.message == message) return true;
    return false;
}

TEST(Explain, InputsThatAreNotCodes) {
    const Catalogue* cat = &shippedCatalogue();
    struct Case {
        const char* input;
        const Catalogue* catalogue;
        const char* format;
        const char* message;
    } cases[] = {
        {"1003100014121102000", cat, "unknown", "A number code has 20 digits (or 30 for MIL-STD-2525E). This has 19."},
        {"SFG", cat, "unknown", "This is not a symbol code. Use 20 digits, or 15 letters for the older form."},
        {"12AB", cat, "unknown", "This is not a symbol code. Use 20 digits, or 15 letters for the older form."},
        {"SFGPUCI", nullptr, "letter", "Letter codes are converted with the symbol table, which is not loaded yet."},
    };
    for (const auto& c : cases) {
        // SFGPUCI without a catalogue is the one case still recognised as a letter code. The
        // others have a wrong length or mix digits with letters, so their format is unknown.
        const Explanation e = explainSidc(c.input, c.catalogue);
        EXPECT_EQ(e.format, c.format) << c.input;
        EXPECT_EQ(e.title, "Unknown symbol");
        // This has to stop the test when it fails, as the next lines index issues[0].
        ASSERT_EQ(e.issues.size(), 1u);
        EXPECT_EQ(e.issues[0].level, "error");
        EXPECT_EQ(e.issues[0].message, c.message) << c.input;
        EXPECT_FALSE(e.fields);
        EXPECT_TRUE(e.parts.empty());
    }
}

// The first two cases share one code: amplifier 15 on entity 120500 reads squadron under APP-6 and
// troop under MIL-STD-2525. Without a catalogue, entity 121100 can't be named, so the title falls
// back to the symbol set, "land unit", while status 4 still adds "(destroyed)".
TEST(Explain, Titles) {
    const Catalogue* cat = &shippedCatalogue();
    struct Case {
        const char* code;
        Standard standard;
        const Catalogue* catalogue;
        const char* title;
    } cases[] = {
        {"10061000151205000000", Standard::App6, cat, "Enemy tank squadron"},
        {"10061000151205000000", Standard::Std2525, cat, "Enemy tank troop"},
        {"10031000001211000000", Standard::App6, cat, "Friendly infantry unit"},
        {"10161000000000000000", Standard::App6, cat, "Faker land unit"},
        {"10061000000000000000", Standard::App6, cat, "Enemy land unit"},
        {"10031006000000000000", Standard::App6, cat, "Friendly land unit task force headquarters"},
        {"10031011151211000000", Standard::App6, cat, "Friendly planned dummy infantry company"},
        {"10031040001211000000", Standard::App6, nullptr, "Friendly land unit (destroyed)"},
        {"10031000150000000000", Standard::App6, cat, "Friendly company"},
        {"10031000001614004400", Standard::App6, cat, "Friendly field hospital"},
    };
    for (const auto& c : cases) EXPECT_EQ(explainSidc(c.code, c.catalogue, c.standard).title, c.title) << c.code;
}

// Digit 3 is 1 (exercise) and digit 4 is 6, which alone would read as enemy; together they name a
// faker. An entity of 000000 counts as not given and raises no issue.
TEST(Explain, PartsOfAnExerciseFaker) {
    const Explanation e = explainSidc("10161000000000000000", &shippedCatalogue());
    EXPECT_EQ(part(e, "identity").name, "Faker");
    EXPECT_EQ(part(e, "context").name, "Exercise");
    EXPECT_EQ(part(e, "entity").name, "Not given");
    EXPECT_EQ(e.parts.size(), 10u);
    EXPECT_TRUE(e.issues.empty());
}

TEST(Explain, ValidationMessagesReadAsEnglish) {
    const Catalogue* cat = &shippedCatalogue();
    struct Case {
        const char* code;
        const char* message;  // nullptr: no issue on this part
        const char* part;
    } cases[] = {
        {"10031502000000000000", "Headquarters and task force marks are for units, not for equipment.", "hq"},
        {"10034002000000000000", "Headquarters and task force marks are for units, not for activities.", "hq"},
        {"10032702000000000000", "Headquarters and task force marks are for units, not for people on foot.", "hq"},
        {"10031501000000000000", nullptr, "hq"},
        {"10031500150000000000",
         "\u201cCompany, squadron or battery\u201d is an echelon mark, but equipment takes a mobility mark.", "amplifier"},
        {"10033000150000000000",
         "\u201cCompany, squadron or battery\u201d is an echelon mark, but a ship takes a different mark.", "amplifier"},
        {"10032000140000000000", "An installation takes no size or mobility mark.", "amplifier"},
        {"10030100310000000000", "An aircraft takes no size or mobility mark.", "amplifier"},
        {"10031000990000000000", "Echelon or mobility 99 is not defined.", "amplifier"},
        {"10031000009999990000", "There is no entity 999999 in the land unit symbol set.", "entity"},
        {"10031000001211000090", "There is no second modifier 90 in the land unit symbol set.", "modifier2"},
        {"15031000000000000000", "Version 15 is not one Corvane knows.", "version"},
        {"10931000000000000000", "Context 9 is not defined.", "context"},
        {"10081000000000000000", "Standard identity 8 is not defined.", "identity"},
        {"10039900000000000000", "Symbol set 99 is not defined.", "symbolSet"},
        {"10031090000000000000", "Status 9 is not defined.", "status"},
        {"10031009000000000000", "Digit 8 must be 0 to 7, not 9.", "hq"},
    };
    for (const auto& c : cases) {
        const Explanation e = explainSidc(c.code, cat);
        std::vector<std::string> onPart;
        // Only issues on the part under test are collected, so a complaint about another part of
        // the same code neither fails the case nor satisfies it.
        for (const auto& i : e.issues)
            if (i.part == c.part) onPart.push_back(i.message);
        // A null message means the part must raise nothing: digit 8 is 1 in 10031501, the dummy
        // mark, which equipment may carry, while the 2 in 10031502 is refused.
        if (!c.message) {
            EXPECT_TRUE(onPart.empty()) << c.code;
            continue;
        }
        ASSERT_EQ(onPart.size(), 1u) << c.code;
        EXPECT_EQ(onPart[0], c.message) << c.code;
    }
    // An undefined amplifier keeps its place in the parts, marked as not known, rather than being
    // dropped.
    const Explanation e = explainSidc("10031000990000000000", cat);
    EXPECT_EQ(part(e, "amplifier").name, "Not recognised");
    EXPECT_FALSE(part(e, "amplifier").known);
}

TEST(Explain, LetterCodesAndTheirTwins) {
    const Catalogue* cat = &shippedCatalogue();
    // XYZ in positions 8 to 10 matches no entry, so the code falls back to the broader SFGPUCI,
    // entity 121100, and an issue says so.
    Explanation e = explainSidc("SFGPUCIXYZ-----", cat);
    EXPECT_EQ(e.format, "letter");
    EXPECT_EQ(e.sidc, "10031000001211000000");
    EXPECT_TRUE(hasIssue(e, "This exact letter code has no number-based twin, so the nearest broader symbol is shown."));
    // The other direction: amplifier 14 becomes the D in position 12 of the letter code.
    e = explainSidc("10031000141211000000", cat);
    EXPECT_EQ(e.letter, "SFGPUCI----D---");
}

TEST(Explain, ThirtyDigitCodeAndCommonModifiers) {
    const Catalogue* cat = &shippedCatalogue();
    // Digit 21 is 1 and goes in front of modifier 01 to make 101, which is looked up among the
    // common modifiers of sector 1. Digit 22 does the same for the second modifier, as in the
    // bicycle case below. The longer form also adds an eleventh part, "extra", at the end.
    const Explanation e = explainSidc("130310000012110001001000000000", cat);
    ASSERT_EQ(e.parts.size(), 11u);
    EXPECT_EQ(e.parts.back().id, "extra");
    EXPECT_EQ(e.parts.back().name, "30-digit form");
    const CommonModifier* common = cat->commonModifier(1, "101");
    ASSERT_TRUE(common);
    EXPECT_EQ(part(e, "modifier1").name, common->name);
    EXPECT_NE(part(e, "modifier1").meaning.find("table of modifiers common to every symbol set"), std::string::npos);
    // The title names the modifier from the table its explanation names, not from the set's own
    // modifier 01 (air mobile / air assault); the 20-digit code keeps the set's.
    struct Case {
        const char* code;
        const char* title;
    } cases[] = {
        {"100310000012110001001000000000", "Friendly infantry (robotic)"},
        {"100310000012110000010100000000", "Friendly infantry (bicycle equipped)"},  // common sector 2
        {"10031000001211000100", "Friendly infantry (air mobile/air assault)"},
    };
    for (const auto& c : cases) EXPECT_EQ(explainSidc(c.code, cat).title, c.title) << c.code;
}

// With no catalogue the names are built from the digits themselves, and there is no letter twin to
// offer.
TEST(Explain, WithoutTheCatalogueNamesFallBack) {
    const Explanation e = explainSidc("10031000001211000100", nullptr);
    EXPECT_EQ(part(e, "entity").name, "Entity 121100");
    EXPECT_EQ(part(e, "modifier1").name, "Modifier 01");
    EXPECT_EQ(e.letter, std::nullopt);
}

// Words with a capital after their first letter, such as SEAL and McDonald's, stay as they are,
// and a slash separates words just as a space does.
TEST(Explain, LowerWords) {
    EXPECT_EQ(lowerWords("Sea Air Land (SEAL)"), "sea air land (SEAL)");
    EXPECT_EQ(lowerWords("Armoured/Mechanized/Tracked"), "armoured/mechanized/tracked");
    EXPECT_EQ(lowerWords("McDonald's Base"), "McDonald's base");
}

TEST(ReadingGuide, SimpleUnitWithDesignation) {
    const ReadingGuide g = readingGuide({"10031000141211020000", "2"}, &shippedCatalogue(), Standard::App6);
    std::vector<std::string> keys;
    for (const auto& r : g.parts) keys.push_back(r.key);
    // The indexes below rely on this order: 2 is Above, 3 is Outline and 4 is Right, the row that
    // holds the designation "2".
    EXPECT_EQ(keys, (std::vector<std::string>{"Frame", "Icon", "Above", "Outline", "Right"}));
    EXPECT_EQ(g.parts[2].value, "\u25cf\u25cf\u25cf");
    EXPECT_EQ(g.parts[2].meaning, "Platoon: about 30 people.");
    EXPECT_EQ(g.parts[3].value, "Solid");
    EXPECT_EQ(g.parts[4].value, "2");
    EXPECT_TRUE(g.simple);
    EXPECT_EQ(g.title, "Friendly mechanised infantry platoon");
    EXPECT_EQ(g.letterSidc, "SFGPUCIZ---D---");
}

TEST(ReadingGuide, DetailedRoughAndUnknown) {
    const Catalogue* cat = &shippedCatalogue();
    // Digit 8 is 2, a headquarters, which adds the Staff row; the empty designation leaves no
    // Right row.
    ReadingGuide g = readingGuide({"10031002151308000000", ""}, cat, Standard::App6);
    EXPECT_FALSE(g.simple);
    std::vector<std::string> keys;
    for (const auto& r : g.parts) keys.push_back(r.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"Frame", "Icon", "Above", "Outline", "Staff"}));
    EXPECT_EQ(g.parts[0].value, "Rectangle, blue");

    // Without the catalogue the frame row gives only the colour, and the title stops at the symbol
    // set.
    g = readingGuide({"10061500000000000000", ""}, nullptr, Standard::App6);
    EXPECT_EQ(g.title, "Enemy land equipment");
    EXPECT_EQ(g.parts[0].value, "Red");

    g = readingGuide({"hello", ""}, cat, Standard::App6);
    EXPECT_EQ(g.title, "Unknown symbol");
    ASSERT_EQ(g.parts.size(), 1u);
    EXPECT_EQ(g.parts[0].key, "Code");
}

TEST(RoughReading, NumberAndLetterCodes) {
    // No catalogue is passed, so the entity 121100 is left out of the title. Identity 6 also stays
    // "Enemy" despite the exercise context, where explainSidc says faker. Amplifier 16 gives both
    // echelon names, as no standard is passed to choose between them.
    auto r = roughReadSidc("10161016161211000000");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->context, "exercise");
    EXPECT_EQ(r->title, "Enemy planned land unit, battalion or squadron headquarters");
    // Lower case is accepted; the a in position 11 marks the headquarters and the f in position 12
    // the battalion.
    r = roughReadSidc("sfgpuci---af---");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->format, "letter");
    EXPECT_TRUE(r->hq);
    EXPECT_EQ(r->title, "Friendly land, battalion or squadron headquarters");
    EXPECT_FALSE(roughReadSidc("12AB"));
}

TEST(Titles, ExportAndSymbolTitles) {
    const Catalogue* cat = &shippedCatalogue();
    EXPECT_EQ(exportTitle(SimpleSidc{'H', "armour", "coy", false, false}), "Enemy tank squadron");
    EXPECT_EQ(exportTitle("10061000151205000000", cat, Standard::Std2525), "Enemy tank troop");
    EXPECT_EQ(exportTitle("nonsense", cat), "Unknown symbol");
    EXPECT_EQ(exportTitle("10061500000000000000", nullptr), "Enemy land equipment");
    // Here a letter code is named even without a catalogue: H gives enemy, the A in position 4
    // planned and the E in position 12 squadron.
    EXPECT_EQ(symbolTitle("SHGAUCA----E---", nullptr, Standard::App6), "Enemy planned tank squadron");
}

}  // namespace
}  // namespace corvane::symbols
