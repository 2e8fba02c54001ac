/*
 * Checks reading, converting, building and editing of symbol codes in their number form (20 or 30
 * digits) and their 15-letter form. Conversions between the forms need the catalogue's letter
 * table, while splitting, joining and field edits work on the text alone. Edits take a code and
 * return a new one, and input that does not fit comes back unchanged. The later tests cover the
 * choices offered for each field, the reduced code with a side, an arm and a size, and the words
 * used for sizes.
 */
#include <gtest/gtest.h>

#include "catalogue_fixture.h"
#include "symbols/sidc.h"

namespace corvane::symbols {
namespace {

using test::shippedCatalogue;

TEST(SidcForms, RecognisesNumberAndLetterCodes) {
    EXPECT_TRUE(isNumberSidc("10031000141211020000"));
    // Thirty digits is the long form and is accepted as well. The next two inputs fail for having
    // 19 digits and for a leading space, as this check does not trim.
    EXPECT_TRUE(isNumberSidc(std::string(30, '1')));
    EXPECT_FALSE(isNumberSidc("1003100014121102000"));
    EXPECT_FALSE(isNumberSidc(" 10031000141211020000"));
    EXPECT_TRUE(isLetterSidc("SFGPUCI----D---"));
    EXPECT_TRUE(isLetterSidc("sfgpuci****d***"));
    EXPECT_FALSE(isLetterSidc("1FGPUCI----D---"));
    EXPECT_FALSE(isLetterSidc("SFGPUCI"));
    // The input is trimmed and put in upper case, * becomes -, and the 7 letters are filled up
    // with 8 dashes to make 15. Longer input is cut at 15.
    EXPECT_EQ(normaliseLetterSidc("  sfg*uci "), "SFG-UCI--------");
    EXPECT_EQ(normaliseLetterSidc("SFGPUCI----D---XYZ"), "SFGPUCI----D---");
}

// Unlike isNumberSidc, splitSidc trims white space first. Digits 21 to 30 go into extra untouched,
// so that joining gives back the same 30 digits, and for a 20-digit code extra is empty.
TEST(SidcForms, SplitAndJoinKeepTheExtraDigits) {
    const std::string code = "130310001412110200001000000000";
    auto f = splitSidc("  " + code + "\n");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->version, "13");
    EXPECT_EQ(f->entity, "121102");
    EXPECT_EQ(f->extra, "1000000000");
    EXPECT_EQ(joinSidc(*f), code);
    EXPECT_EQ(splitSidc("10031000141211020000")->extra, "");
    EXPECT_FALSE(splitSidc("SFGPUCI----D---"));
}

// In SHGAUCIZ---E--- the side H becomes 06, status A becomes 1, size E becomes 15 and UCIZ becomes
// 121102. When the letters after UCI are unknown, the entity for UCI is still used, but exact is
// false.
TEST(SidcConversion, LetterToNumber) {
    const Catalogue& cat = shippedCatalogue();
    struct Case {
        const char* letter;
        const char* number;
        bool exact;
    } cases[] = {
        {"SFGPUCI----D---", "10031000141211000000", true},
        {"sfgpuci", "10031000001211000000", true},
        {"SFGPUCIXYZ-----", "10031000001211000000", false},
        {"SHGAUCIZ---E---", "10061010151211020000", true},
        {"SKGAUCIZ---E---", "10161010151211020000", true},
        // A missing side letter is the unknown identity, never friendly; a missing status letter
        // is present.
        {"S*GPUCI----D---", "10011000141211000000", true},
        {"S-GPUCI----D---", "10011000141211000000", true},
        {"SFG*UCI----D---", "10031000141211000000", true},
        {"S-G-UCI----D---", "10011000141211000000", true},
        // Tactical graphics never take headquarters or echelon digits.
        {"GFGPGPUC--AE---", nullptr, false},
    };
    for (const auto& c : cases) {
        auto r = letterToNumberSidc(c.letter, &cat);
        // A null number means that the table need not know the code. If there is a result, digits
        // 8 to 10, which hold the HQ digit and the two size digits, must be zero.
        if (!c.number) {
            if (r) {
                EXPECT_EQ(r->sidc.substr(7, 3), "000") << c.letter;
            }
            continue;
        }
        ASSERT_TRUE(r) << c.letter;
        EXPECT_EQ(r->sidc, c.number) << c.letter;
        EXPECT_EQ(r->exact, c.exact) << c.letter;
    }
    // Without the catalogue there is no letter table, so even a well-formed letter code gives no
    // result.
    EXPECT_FALSE(letterToNumberSidc("SFGPUCI----D---", nullptr));
    EXPECT_FALSE(letterToNumberSidc("S1GPUCI----D---", &cat));
    EXPECT_FALSE(letterToNumberSidc("QQQQQQQQQQQQQQQ", &cat));
}

TEST(SidcConversion, TacticalGraphicsDropTheAmplifier) {
    const Catalogue& cat = shippedCatalogue();
    // Any graphics key of the table, with modifier letters that would otherwise mean something.
    std::string key;
    // The first graphics key found will do, so the test does not depend on one particular entry
    // staying in the table.
    for (const auto& [k, v] : cat.letters().entities.entries)
        if (k[0] == 'G') {
            key = k;
            break;
        }
    // The key is indexed below, so an empty one has to stop the test.
    ASSERT_FALSE(key.empty());
    // Table keys leave out the side and status letters, so F and P are put back in positions 2 and
    // 4. An 8-letter key GGABCDEF would give GFGPABCDEFAE---, with A and E in positions 11 and 12,
    // where a unit code has its HQ and size letters.
    const std::string letter = std::string(1, key[0]) + "F" + key[1] + "P" + key.substr(2) + "AE---";
    auto r = letterToNumberSidc(letter, &cat);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->sidc.substr(7, 3), "000");
}

TEST(SidcConversion, NumberToLetter) {
    const Catalogue& cat = shippedCatalogue();
    auto r = numberToLetterSidc("10031000141211000000", &cat);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->sidc, "SFGPUCI----D---");
    EXPECT_TRUE(r->exact);
    // Unknown modifiers fall back to the entity alone, not exactly.
    r = numberToLetterSidc("10031000141211009900", &cat);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->sidc, "SFGPUCI----D---");
    EXPECT_FALSE(r->exact);
    EXPECT_FALSE(numberToLetterSidc("1003100014121100000", &cat));
    EXPECT_FALSE(numberToLetterSidc("10031000141211000000", nullptr));
}

TEST(SidcConversion, CommonModifierIsNeverAnExactLetterMatch) {
    const Catalogue& cat = shippedCatalogue();
    // 10 12 11 00 with modifier 1 "01" exists as a set modifier with a letter twin; flagged as
    // coming from the common table it is a different modifier.
    const std::string setModifier = "10031000001211000100";
    auto plain = numberToLetterSidc(setModifier, &cat);
    // The first modifier is again 01, but digit 21 is 1, which marks it as coming from the common
    // table. Looking at digits 17 and 18 alone would wrongly match the set's own modifier.
    const std::string common = "130310000012110001001000000000";
    auto r = numberToLetterSidc(common, &cat);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->exact);
    // The two texts must differ just when the set modifier has an exact letter code. Otherwise
    // both may fall back to the entity alone and be equal.
    if (plain && plain->exact) {
        EXPECT_NE(r->sidc, plain->sidc);
    }
}

// Spaces inside the code are removed too, not just those at the ends. A number code needs no
// catalogue, whereas a letter code without one gives no result.
TEST(SidcConversion, ToNumberRemovesAllWhiteSpace) {
    EXPECT_EQ(toNumberSidc(" 1003 1000 1412 1102 0000 ", nullptr), "10031000141211020000");
    EXPECT_FALSE(toNumberSidc("SFGPUCI", nullptr));
    EXPECT_EQ(toNumberSidc("SFGPUCI", &shippedCatalogue()), "10031000001211000000");
    EXPECT_FALSE(toNumberSidc("hello", &shippedCatalogue()));
}

TEST(SidcBuilding, ComposePadsOnTheLeftAndKeepsTheLastDigits) {
    // Entity "1211" pads to 001211 in digits 11-16.
    PartialSidc p;
    p.identity = "6";
    p.entity = "1211";
    EXPECT_EQ(composeSidc(p), "10061000000012110000");
    // With nothing filled in, the defaults are version 10, identity 03 and set 10, with zeros
    // after them.
    EXPECT_EQ(composeSidc({}), "10031000000000000000");
    PartialSidc q;
    q.status = "x12";  // non-digits removed, last digit kept
    q.amplifier = "1";
    // Status "x12" loses its x and keeps the 2, and amplifier "1" is padded to 01, which gives 2,
    // 0, 01 in digits 7 to 10.
    EXPECT_EQ(composeSidc(q), "10031020010000000000");
}

// A new symbol set clears the entity and its modifiers, since those codes have meaning just within
// a set. It also cuts the HQ digit to what the set allows: 7 becomes 0 in set 25 and 1 in set 20.
// A value that is too short, such as amplifier "4" or entity "12110", leaves the code as it was,
// and so does a letter code.
TEST(SidcBuilding, SetFieldRules) {
    const std::string mech = "10031000141211020000";
    struct Case {
        std::string code;
        Field field;
        std::string value;
        std::string expected;
    } cases[] = {
        {mech, Field::SymbolSet, "15", "10031500000000000000"},
        {"10031007141211020000", Field::SymbolSet, "25", "10032500000000000000"},
        {"10031007141211020000", Field::SymbolSet, "20", "10032001000000000000"},
        {mech, Field::Amplifier, "4", mech},
        {mech, Field::Entity, "12110", mech},
        {mech, Field::Status, "x1", "10031010141211020000"},
        {mech, Field::Status, "0", mech},
        {"SFGPUCI----D---", Field::Status, "1", "SFGPUCI----D---"},
        {"100310001412110200001000000000", Field::Status, "1", "100310101412110200001000000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(setSidcField(c.code, c.field, c.value), c.expected) << c.code << " " << c.value;
}

TEST(SidcBuilding, EntityMarksAndSide) {
    // Without a code to start from, the default code is used as the base.
    EXPECT_EQ(withEntity(std::nullopt, {"10", "121100", std::nullopt, std::nullopt}), "10031000001211000000");
    // Identity, status and version survive; a set without echelons drops the size and the HQ.
    EXPECT_EQ(withEntity("10061023141211020000", {"15", "120200", "01", std::nullopt}), "10061521001202000100");
    // Modifiers that are not given are written as 00 rather than kept, so 121102 becomes plain
    // 120500 here, while the ten extra digits stay.
    EXPECT_EQ(withEntity("100310001412110200001000000000", {"10", "120500", {}, {}}), "100310001412050000001000000000");

    // An empty optional leaves that mark as it is. The HQ digit is a sum of dummy 1, headquarters
    // 2 and task force 4, so turning dummy on and HQ off takes 6 (2 + 4) to 5 (1 + 4).
    EXPECT_EQ(withMarks("10031000141211020000", {std::nullopt, true, std::nullopt}), "10031002141211020000");
    EXPECT_EQ(withMarks("10031006141211020000", {true, false, std::nullopt}), "10031005141211020000");
    const SidcMarks m = sidcMarks("10031007141211020000");
    EXPECT_TRUE(m.dummy && m.hq && m.taskForce);
    // A code that cannot be read reports no marks instead of failing.
    EXPECT_FALSE(sidcMarks("nonsense").hq);

    // Identity 05 reads as H, but withSide writes 06 for H, so reading a side and writing it back
    // can change the identity. An identity without a side, such as 07, gives none, and an unknown
    // side letter leaves the code alone.
    EXPECT_EQ(sidcSide("10051000000000000000"), 'H');
    EXPECT_EQ(sidcSide("10001000000000000000"), 'U');
    EXPECT_FALSE(sidcSide("10071000000000000000"));
    EXPECT_EQ(withSide("10031000141211020000", 'H'), "10061000141211020000");
    EXPECT_EQ(withSide("10031000141211020000", 'X'), "10031000141211020000");
}

TEST(SidcOptions, FieldOptions) {
    auto amp = fieldOptions("10032500000000000000", Field::Amplifier, Standard::App6, nullptr);
    ASSERT_EQ(amp.size(), 1u);
    EXPECT_EQ(amp[0].name, "None");
    amp = fieldOptions("10031000001211000000", Field::Amplifier, Standard::App6, nullptr);
    // Stops the test if the list is shorter, because fixed positions in it are read next.
    ASSERT_EQ(amp.size(), 15u);
    EXPECT_EQ(amp[0].name, "No size mark");
    EXPECT_EQ(amp[4].code, "14");
    EXPECT_EQ(amp[4].name, "Platoon");
    EXPECT_EQ(amp[4].hint, "\u25cf\u25cf\u25cf");
    // Set 60 is offered only for MIL-STD-2525, or when the code already uses it.
    auto sets = [](const char* code, Standard s) {
        for (const auto& o : fieldOptions(code, Field::SymbolSet, s, nullptr))
            if (o.code == "60") return true;
        return false;
    };
    EXPECT_FALSE(sets("10031000000000000000", Standard::App6));
    EXPECT_TRUE(sets("10031000000000000000", Standard::Std2525));
    EXPECT_TRUE(sets("10036000000000000000", Standard::App6));
    auto hq = fieldOptions("10031500000000000000", Field::Hq, Standard::App6, nullptr);
    ASSERT_EQ(hq.size(), 2u);
    EXPECT_EQ(hq[1].code, "1");
    // The names follow the third digit of the code being edited: with a 1 there, as in identity
    // 13, the choice at index 6 is called Faker.
    auto ids = fieldOptions("10131000000000000000", Field::Identity, Standard::App6, nullptr);
    EXPECT_EQ(ids[6].name, "Faker");
    EXPECT_EQ(ids[6].hint, "Enemy");
    EXPECT_TRUE(fieldOptions("SFGPUCI----D---", Field::Version, Standard::App6, nullptr).empty());
    // Entities come from the catalogue, so without it the list is empty, while the fixed fields
    // above manage without one.
    EXPECT_TRUE(fieldOptions("10031000000000000000", Field::Entity, Standard::App6, nullptr).empty());
}

// A heading that cannot itself be chosen is there to group what follows, so at least one
// selectable entry must come after it. A heading with nothing under it would be a dead end in the
// list.
TEST(SidcOptions, EntityOptionsKeepOnlyHeadingsOfDrawableEntries) {
    const Catalogue& cat = shippedCatalogue();
    auto opts = fieldOptions("10031000000000000000", Field::Entity, Standard::App6, &cat);
    ASSERT_FALSE(opts.empty());
    for (std::size_t i = 0; i < opts.size(); ++i) {
        // Both optionals are dereferenced below, so they must be filled for each option in an
        // entity list.
        ASSERT_TRUE(opts[i].selectable && opts[i].level);
        if (*opts[i].selectable) continue;
        // A level 0 heading covers codes that share its first two digits, and a deeper one those
        // that share four. For 120000 the prefix is 12, for 121100 it is 1211.
        const std::string prefix = opts[i].code.substr(0, *opts[i].level == 0 ? 2 : 4);
        bool below = false;
        for (std::size_t j = i + 1; j < opts.size(); ++j)
            below = below || (*opts[j].selectable && opts[j].code.rfind(prefix, 0) == 0);
        EXPECT_TRUE(below) << opts[i].code;
    }
    auto mods = fieldOptions("10031000001211000000", Field::Modifier1, Standard::App6, &cat);
    ASSERT_GT(mods.size(), 1u);
    EXPECT_EQ(mods[0].code, "00");
}

// A code is simple just when the reduced form can hold all of it, so that rebuilding loses
// nothing. The refused codes carry identity 02, size 11, status 2, a second modifier 01 and a
// stray final letter, none of which has a place there.
TEST(SimpleSidc, ParseAndBuild) {
    auto s = parseSimpleSidc("10031000141211020000");
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, (SimpleSidc{'F', "mech", "pl", false, false}));
    EXPECT_EQ(simpleSidc(*s), "10031000141211020000");
    EXPECT_EQ(simpleLetterSidc(*s), "SFGPUCIZ---D---");
    for (const char* notSimple :
         {"10021000141211020000", "10031000111211020000", "10031020141211020000", "10031000141211020001", "SHGAUCA----E--X"})
        EXPECT_FALSE(parseSimpleSidc(notSimple)) << notSimple;
    s = parseSimpleSidc("SHGAUCA----E---");
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, (SimpleSidc{'H', "armour", "coy", false, true}));
    // Lower case and "*" are read; position 12 "A" (team) is not one of the six sizes.
    EXPECT_FALSE(parseSimpleSidc("shgpuca****a***"));
    EXPECT_TRUE(parseSimpleSidc("shgpuca****e***"));
    // The A in position 11 marks a headquarters while position 12 is empty, so the code parses
    // without a size and is rebuilt with HQ digit 2 and size 00.
    s = parseSimpleSidc("SFGPUSM---A----");
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->hq);
    EXPECT_EQ(simpleSidc(*s), "10031002001613000000");
}

// The word for a size depends on the arm, and for full codes on the standard as well: 121300 at
// size 15 is a squadron in one and a troop in the other. Sizes 00 and 31 have no word and give an
// empty string.
TEST(SizeWords, ArmSizeAndEchelonWords) {
    EXPECT_EQ(armSizeWord("armour", "pl"), "troop");
    EXPECT_EQ(armSizeWord("arty", "coy"), "battery");
    EXPECT_EQ(armSizeWord("recce", "coy"), "squadron");
    EXPECT_EQ(armSizeWord("mech", "bn"), "battalion");
    EXPECT_EQ(armSizeWord("eng", "bn"), "regiment");
    EXPECT_EQ(armSizeWord("inf", "bde"), "brigade");
    struct Case {
        const char* entity;
        const char* amp;
        Standard s;
        const char* word;
    } cases[] = {
        {"121300", "15", Standard::App6, "squadron"},
        {"121300", "15", Standard::Std2525, "troop"},
        {"130300", "15", Standard::App6, "battery"},
        {"120600", "14", Standard::App6, "flight"},
        {"121100", "21", Standard::Std2525, "division"},
        {"121100", "31", Standard::App6, ""},
        {"121100", "00", Standard::App6, ""},
        {"121100", "16", Standard::App6, "battalion"},
        {"140700", "16", Standard::App6, "regiment"},
        {"140700", "16", Standard::Std2525, "battalion"},
        {"111000", "25", Standard::Std2525, "theater"},
        {"111000", "25", Standard::App6, "theatre"},
        {"121700", "14", Standard::App6, "troop"},
        {"120500", "16", Standard::Std2525, "squadron"},
    };
    for (const auto& c : cases) EXPECT_EQ(echelonWord(c.entity, c.amp, c.s), c.word) << c.entity << " " << c.amp;
    // The arm is found for entities below the main one too, so 121105 still counts as mech. An
    // unknown entity gives an empty string.
    EXPECT_EQ(entityArm("121105"), "mech");
    EXPECT_EQ(entityArm("130801"), "inf");
    EXPECT_EQ(entityArm("999999"), "");
}

}  // namespace
}  // namespace corvane::symbols
