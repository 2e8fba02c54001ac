/*
 * Splits, builds, edits and translates symbol identification codes, both the number form of 20 or
 * 30 digits and the letter form of 15 characters. Static tables hold the wording and properties of
 * each code value, and the finders hand out pointers to their rows. An edit splits the code into
 * fields, changes some, fits size and headquarters digits to the symbol set where the set may have
 * changed, and joins the fields again. Translation between the two forms needs a Catalogue and
 * answers nothing without one. The tables are built on first use and then only read, so calls
 * share no changing state.
 */
#include "symbols/sidc.h"
#include "core/text.h"

#include <algorithm>
#include <cctype>

#include "symbols/catalogue.h"

namespace corvane::symbols {

namespace {


// Callers may pass values with spaces or other separators in them. What is left can be shorter
// than expected or empty, so fitWidth pads it and setSidcField checks its length.
std::string digitsOnly(std::string_view text) {
    std::string out;
    for (char c : text)
        if (text::isAsciiDigit(c)) out += c;
    return out;
}

}  // namespace

// ---- text helpers --------------------------------------------------------------------------


std::string withoutSpaces(std::string_view text) {
    // Spaces inside the text go too, not just those at the ends, so toNumberSidc accepts a code
    // typed in groups. splitSidc only trims the ends and turns such a code down.
    std::string out;
    for (char c : text)
        if (!text::isAsciiSpace(c)) out += c;
    return out;
}

std::string upperFirst(std::string_view text) {
    std::string out(text);
    // Only a to z are changed. An empty string is returned as it is, and a first byte that belongs
    // to a longer UTF-8 character is left alone.
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out;
}

// Works byte by byte on A to Z without asking the locale, which keeps the ordering in lessByName
// the same on every machine. Bytes of non-ASCII characters pass through unchanged.
std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// ---- standard ------------------------------------------------------------------------------

Standard standardFromText(std::string_view text) { return text == "2525" ? Standard::Std2525 : Standard::App6; }
// The text pairs with standardFromText: each value written here reads back as itself. Reading is
// lenient, since text other than exactly "2525" is taken as APP-6.
std::string_view standardText(Standard s) { return s == Standard::Std2525 ? "2525" : "APP6"; }
std::string_view StandardSetting::displayName(Standard s) { return s == Standard::Std2525 ? "MIL-STD-2525" : "APP-6"; }

// ---- fields --------------------------------------------------------------------------------

const std::vector<FieldInfo>& fieldTable() {
    // The last two numbers of a row are the first digit, counted from 0, and the length. The rows
    // follow on without a gap, from 0 to 20 for the short form and to 30 with the extra fields,
    // and splitSidc cuts codes by them. Changing a start or length therefore means changing its
    // neighbours, and the defaults and widths in composeSidc as well.
    static const std::vector<FieldInfo> t = {
        {Field::Version, "version", "Version", "Which edition of the standard", 0, 2},
        {Field::Context, "context", "Context", "Real, exercise or simulation", 2, 1},
        {Field::Identity, "identity", "Standard identity", "Whose side", 3, 1},
        {Field::SymbolSet, "symbolSet", "Symbol set", "What kind of thing", 4, 2},
        {Field::Status, "status", "Status", "There now, planned, or its condition", 6, 1},
        {Field::Hq, "hq", "Headquarters, task force, dummy", "Headquarters, task force or dummy", 7, 1},
        {Field::Amplifier, "amplifier", "Echelon or mobility", "Size, or how it moves", 8, 2},
        {Field::Entity, "entity", "Entity", "What it is", 10, 6},
        {Field::Modifier1, "modifier1", "Modifier 1", "Extra detail, top of the icon", 16, 2},
        {Field::Modifier2, "modifier2", "Modifier 2", "Extra detail, bottom of the icon", 18, 2},
        {Field::Extra, "extra", "MIL-STD-2525E fields", "Extra fields in the 30-digit form", 20, 10},
    };
    return t;
}

// The enum value is used directly as the row number with no bounds check, so the rows of
// fieldTable must stay in the order in which Field declares its values. A row out of place would
// give another field's length to setSidcField.
const FieldInfo& fieldInfo(Field f) { return fieldTable()[static_cast<std::size_t>(f)]; }

// The match is exact and case-sensitive, against the short id in the table and not the display
// name. Unknown ids give nothing.
std::optional<Field> fieldFromId(std::string_view id) {
    for (const auto& f : fieldTable())
        if (f.id == id) return f.field;
    return std::nullopt;
}

// Returns a reference to the member itself, so assigning through it changes the fields. Extra
// leaves the switch and shares the final return, which also gives a value outside the enum
// something to refer to.
std::string& SidcFields::operator[](Field f) {
    switch (f) {
        case Field::Version: return version;
        case Field::Context: return context;
        case Field::Identity: return identity;
        case Field::SymbolSet: return symbolSet;
        case Field::Status: return status;
        case Field::Hq: return hq;
        case Field::Amplifier: return amplifier;
        case Field::Entity: return entity;
        case Field::Modifier1: return modifier1;
        case Field::Modifier2: return modifier2;
        case Field::Extra: break;
    }
    return extra;
}

// Borrows the other overload by casting const away. This holds only while that overload does
// nothing but pick a member, because the object behind the reference may really be const.
const std::string& SidcFields::operator[](Field f) const { return const_cast<SidcFields&>(*this)[f]; }

// ---- value tables --------------------------------------------------------------------------

const std::vector<VersionInfo>& versionTable() {
    // Codes 13 and 14 are the ones isEEdition recognises, which widens the entity and modifier
    // choices in fieldOptions. A new E-series row here needs the same addition there.
    static const std::vector<VersionInfo> t = {
        {"10", "APP-6D / MIL-STD-2525D",
         "The code follows the first number-based edition of the standards. This is the usual value.",
         "Nothing is drawn for it. It tells software how to read the rest."},
        {"11", "MIL-STD-2525D Change 1", "The code follows the first amendment to MIL-STD-2525D. Read like version 10.",
         "Nothing is drawn for it."},
        {"12", "Later D-series revision", "A later revision of the D editions. Corvane reads it like version 10.",
         "Nothing is drawn for it."},
        {"13", "MIL-STD-2525E", "The code follows MIL-STD-2525E, which added symbols and a 30-digit form with extra fields.",
         "Nothing is drawn for it, but a few icons differ from the D edition."},
        {"14", "Later E-series revision", "A later revision of the E edition. Corvane reads it like version 13.",
         "Nothing is drawn for it."},
    };
    return t;
}

const std::vector<ContextInfo>& contextTable() {
    // Context 1 also changes words elsewhere: fieldOptions then shows identities 5 and 6 as Joker
    // and Faker.
    static const std::vector<ContextInfo> t = {
        {"0", "Reality", "A real thing in a real operation.", "Nothing extra is drawn."},
        {"1", "Exercise", "Part of a training exercise, not a real operation.", "A small X beside the top right of the frame."},
        {"2", "Simulation", "Made by a simulation or wargame rather than reported from the ground.",
         "A small S beside the top right of the frame."},
    };
    return t;
}

const std::vector<IdentityInfo>& identityTable() {
    // The letter in each row reduces seven identities to four sides: 0 and 1 give U, 2 and 3 give
    // F, 4 gives N, 5 and 6 give H. sidcSide reads it, and each letter must have a row in
    // sideTable so that withSide can go the other way.
    static const std::vector<IdentityInfo> t = {
        {"0", "Pending", "", "Pending", 'U', true, "Seen, but nobody has yet worked out whose it is.",
         "The yellow unknown frame, with a dashed outline."},
        {"1", "Unknown", "", "Unknown", 'U', false, "It has been looked at and it is still not known whose it is.",
         "A yellow frame shaped like a clover leaf."},
        {"2", "Assumed friend", "", "Assumed friendly", 'F', true, "Probably ours or an ally\u2019s, but not confirmed.",
         "The blue friendly frame, with a dashed outline."},
        {"3", "Friend", "", "Friendly", 'F', false, "Ours, or an ally\u2019s.",
         "A blue frame: a rectangle for land units, a circle for equipment and ships."},
        {"4", "Neutral", "", "Neutral", 'N', false, "Neither for us nor against us.", "A green square frame."},
        {"5", "Suspect", "Suspect / Joker", "Suspect", 'H', true, "Probably enemy, but not confirmed.",
         "The red enemy frame, with a dashed outline."},
        {"6", "Hostile", "Hostile / Faker", "Enemy", 'H', false, "Enemy.",
         "A red frame with pointed corners: a diamond for land units and equipment."},
    };
    return t;
}

const std::vector<SymbolSetInfo>& symbolSetTable() {
    using D = Domain;
    using T = Takes;
    // The domain, the kind of amplifier taken and the final flag are rules as well as description.
    // fitToSet uses them to clear digits a set cannot carry, and fieldOptions uses them to decide
    // what to offer. Only sets 10 and 11 accept the full range of headquarters digits, and only
    // control measures, set 25, have no domain, which rules out even the dummy mark for them.
    static const std::vector<SymbolSetInfo> t = {
        {"01", "Air", "", "aircraft", D::Air, T::None, false, "Something flying: aeroplanes, helicopters, drones and balloons.",
         "A frame that is open at the bottom, as if looking up at the sky."},
        {"02", "Air missile", "", "air missile", D::Air, T::None, false, "A missile in flight.",
         "An air frame, open at the bottom, with a missile icon."},
        {"05", "Space", "", "space object", D::Space, T::None, false,
         "Something in space: satellites, space stations and spacecraft.",
         "An air frame, open at the bottom, with a black bar across the top."},
        {"06", "Space missile", "", "space missile", D::Space, T::None, false, "A missile travelling through space.",
         "A space frame with a missile icon."},
        {"10", "Land unit", "", "land unit", D::LandUnit, T::Echelon, true,
         "A body of troops on the ground: infantry, tanks, artillery, engineers and so on.",
         "A closed frame with the arm\u2019s icon inside and the size mark above."},
        {"11", "Land civilian unit or organisation", "Land civilian unit/Organization", "civilian group", D::LandUnit, T::Echelon,
         true, "Civilians on the ground: organisations, groups and individuals who are not military.",
         "A land unit frame. Friendly, neutral and unknown civilians may be filled purple."},
        {"15", "Land equipment", "", "equipment", D::LandEquipment, T::Mobility, false,
         "A single piece of kit rather than a unit: a weapon, a vehicle, a sensor.",
         "A circle when friendly. A mark under the frame can show how it moves."},
        {"20", "Land installation", "Land installations", "installation", D::LandInstallation, T::None, false,
         "A fixed place: a factory, a hospital, a base, a power station.",
         "A land frame with a small solid black bar sitting on top."},
        {"25", "Control measure", "", "control measure", D::None, T::None, false,
         "A mark that organises the plan rather than showing a force: points, lines and areas. Corvane draws the point symbols from this set.",
         "No frame. Usually drawn in black, with a letter or shape for the kind of point."},
        {"27", "Dismounted individual", "Dismounted individuals", "person on foot", D::Dismounted, T::Leadership, false,
         "One person on foot, with their job or weapon.", "A frame of its own: a hexagon when friendly."},
        {"30", "Sea surface", "", "ship", D::SeaSurface, T::Array, false, "A ship or boat on the surface of the sea.",
         "A circle when friendly, like equipment, with a ship icon."},
        {"35", "Sea subsurface", "", "submarine object", D::Subsurface, T::Array, false,
         "Something under the sea: submarines, divers, torpedoes.",
         "A frame that is open at the top, as if looking down into the water."},
        {"36", "Mine warfare", "", "sea mine", D::Subsurface, T::None, false,
         "Sea mines and things that look like them on sonar.", "A subsurface frame, open at the top, with a mine icon."},
        {"40", "Activity or event", "Activity/Event", "activity", D::Activity, T::None, false,
         "Something that happened or is happening: an incident, a demonstration, a patrol.",
         "A land frame with a small black block at each corner."},
        {"50", "Signals intelligence, space", "", "signal source in space", D::Space, T::None, false,
         "A radio or radar signal picked up from something in space.", "A space frame with letters for the kind of signal."},
        {"51", "Signals intelligence, air", "", "signal source in the air", D::Air, T::None, false,
         "A radio or radar signal picked up from something in the air.", "An air frame with letters for the kind of signal."},
        {"52", "Signals intelligence, land", "", "signal source on land", D::LandEquipment, T::None, false,
         "A radio or radar signal picked up from something on the ground.",
         "An equipment frame with letters for the kind of signal."},
        {"53", "Signals intelligence, sea surface", "", "signal source at sea", D::SeaSurface, T::None, false,
         "A radio or radar signal picked up from a ship.", "A sea surface frame with letters for the kind of signal."},
        {"54", "Signals intelligence, subsurface", "", "signal source under the sea", D::Subsurface, T::None, false,
         "A signal picked up from something under the sea.", "A subsurface frame with letters for the kind of signal."},
        {"60", "Cyberspace", "", "cyberspace object", D::LandUnit, T::Echelon, false,
         "Something in computer networks rather than on the ground. MIL-STD-2525 only.",
         "A land frame with one corner blacked in."},
    };
    return t;
}

const std::vector<StatusInfo>& statusTable() {
    static const std::vector<StatusInfo> t = {
        {"0", "Present", "", "It is there now.", "A solid outline."},
        {"1", "Planned or anticipated", "Planned/Anticipated/Suspect",
         "Planned or expected, not there yet. Also used for a place it is thought to be.", "A dashed outline."},
        {"2", "Present, fully capable", "Present/Fully capable", "There now and able to do its whole job.",
         "A green bar under the frame."},
        {"3", "Present, damaged", "Present/Damaged", "There now, but damaged and less capable.", "A yellow bar under the frame."},
        {"4", "Present, destroyed", "Present/Destroyed", "Destroyed where it stands.", "A red bar under the frame."},
        {"5", "Present, full to capacity", "Present/Full to capacity",
         "There now and full: a hospital with no free beds, a store with no room left.", "A blue bar under the frame."},
    };
    return t;
}

const std::vector<HqInfo>& hqTable() {
    // The digit is a sum of marks: 1 for a feint or dummy, 2 for a headquarters, 4 for a task
    // force. So 6 is a task force headquarters (2 + 4) and 7 carries all three. sidcMarks and
    // withMarks do arithmetic on the digit and rely on this pattern.
    static const std::vector<HqInfo> t = {
        {"0", "None", "Unknown", "An ordinary unit: not a headquarters, a task force or a dummy.", "Nothing extra is drawn."},
        {"1", "Feint or dummy", "Feint/Dummy", "A feint or a dummy: something meant to deceive the other side.",
         "A dotted roof like an upturned V over the frame."},
        {"2", "Headquarters", "", "The headquarters of the unit, where it is commanded from.",
         "A staff: a line down from the bottom left corner. Its foot marks the exact location."},
        {"3", "Feint or dummy headquarters", "Feint/Dummy Headquarters", "A dummy headquarters, set up to deceive.",
         "A staff down from the frame and a dotted roof over it."},
        {"4", "Task force", "", "A task force: units from different places grouped for one job.",
         "A square bracket over the top of the frame, around the size mark."},
        {"5", "Feint or dummy task force", "Feint/Dummy Task Force", "A dummy task force, set up to deceive.",
         "A bracket over the frame and a dotted roof over that."},
        {"6", "Task force headquarters", "", "The headquarters of a task force.",
         "A staff down from the frame and a bracket over the top."},
        {"7", "Feint or dummy task force headquarters", "Feint/Dummy Task Force Headquarters",
         "A dummy task force headquarters, set up to deceive.", "A staff, a bracket and a dotted roof."},
    };
    return t;
}

const std::vector<AmplifierInfo>& amplifierTable() {
    using K = AmplifierKind;
    // The kind in each row decides which symbol sets may use it, through takesKind. Row order is
    // the order fieldOptions lists them in, smallest to largest for echelons. Code 00 is left out
    // on purpose, as amplifierNotGiven supplies it.
    static const std::vector<AmplifierInfo> t = {
        {"11", K::Echelon, "\u00d8", "Team or crew", "Team/Crew",
         "The smallest group: a fire team of about 4, or the crew of one vehicle or weapon.",
         "A circle with a slash through it above the frame."},
        {"12", K::Echelon, "\u25cf", "Squad", "",
         "About 8 to 10 people in armies that use squads. Smaller than a section in APP-6.", "One dot above the frame."},
        {"13", K::Echelon, "\u25cf\u25cf", "Section", "", "About 8 to 10 people, led by a corporal in the British Army.",
         "Two dots above the frame."},
        {"14", K::Echelon, "\u25cf\u25cf\u25cf", "Platoon or troop", "Platoon/Detachment",
         "About 30 people: three sections and a small headquarters.", "Three dots above the frame."},
        {"15", K::Echelon, "I", "Company, squadron or battery", "Company/Battery/Troop",
         "About 100 to 150 people: usually three platoons or troops.", "One upright stroke above the frame."},
        {"16", K::Echelon, "II", "Battalion or regiment", "Battalion/Squadron",
         "About 500 to 700 people: several companies under a lieutenant colonel.", "Two upright strokes above the frame."},
        {"17", K::Echelon, "III", "Regiment or group", "Regiment/Group", "A group of several battalions.",
         "Three upright strokes above the frame."},
        {"18", K::Echelon, "X", "Brigade", "", "About 3,000 to 5,000 people: several battalions with their own support.",
         "One X above the frame."},
        {"21", K::Echelon, "XX", "Division", "", "About 10,000 to 20,000 people: several brigades.", "Two Xs above the frame."},
        {"22", K::Echelon, "XXX", "Corps", "Corps/MEF", "Two or more divisions.", "Three Xs above the frame."},
        {"23", K::Echelon, "XXXX", "Army", "", "Two or more corps.", "Four Xs above the frame."},
        {"24", K::Echelon, "XXXXX", "Army group or front", "Army Group/Front", "Two or more armies.", "Five Xs above the frame."},
        {"25", K::Echelon, "XXXXXX", "Region or theatre", "Region/Theater", "Every force in a whole theatre of operations.",
         "Six Xs above the frame."},
        {"26", K::Echelon, "++", "Command", "", "A command: a grouping above the fighting formations.",
         "Two plus signs above the frame."},
        {"31", K::Mobility, "", "Wheeled, limited cross-country", "Wheeled limited cross country",
         "Moves on wheels and is best kept to roads and tracks.", "A line under the frame with a small circle at each end."},
        {"32", K::Mobility, "", "Wheeled, cross-country", "Wheeled cross country", "Moves on wheels and can leave the road.",
         "A line under the frame with three small circles."},
        {"33", K::Mobility, "", "Tracked", "", "Moves on tracks, like a tank.", "A flat oval, like a track, under the frame."},
        {"34", K::Mobility, "", "Wheeled and tracked", "Wheeled and tracked combination",
         "A half-track: wheels at the front, tracks at the back.", "A track with a wheel beside it under the frame."},
        {"35", K::Mobility, "", "Towed", "", "Pulled by another vehicle.",
         "A line under the frame with a small circle at each end, drawn close in."},
        {"36", K::Mobility, "", "Rail", "", "Moves by railway.", "A line under the frame with pairs of small wheels."},
        {"37", K::Mobility, "", "Pack animals", "", "Carried by mules, horses or other animals.",
         "Two upturned V shapes under the frame."},
        {"41", K::Mobility, "", "Over snow", "Over snow (prime mover)", "A vehicle made to travel over snow.",
         "A line under the frame that curls up at one end, like a ski."},
        {"42", K::Mobility, "", "Sled", "", "Pulled on a sledge.", "A line under the frame that curls up at both ends."},
        {"51", K::Mobility, "", "Barge", "", "Carried by barge on water.", "A shallow hull shape under the frame."},
        {"52", K::Mobility, "", "Amphibious", "", "Can swim as well as drive.", "A wavy line under the frame."},
        {"61", K::Array, "", "Short towed array", "", "A ship or submarine towing a short line of sonar sensors.",
         "A line under the frame with a small square at each end."},
        {"62", K::Array, "", "Long towed array", "Long towed Array", "A ship or submarine towing a long line of sonar sensors.",
         "A line under the frame with several small squares along it."},
        {"71", K::Leadership, "", "Leader", "Leader Individual", "The person in charge.", "An upturned V above the frame."},
        {"72", K::Leadership, "", "Deputy", "Deputy Individual", "The second in command.",
         "A double upturned V above the frame."},
    };
    return t;
}

const AmplifierInfo& amplifierNotGiven() {
    // Kept apart from amplifierTable so that loops over the table do not meet it. fieldOptions
    // puts in its own 00 entry with wording that suits the set, while findAmplifier returns this
    // one.
    static const AmplifierInfo a{"00",
                                 AmplifierKind::Echelon,
                                 "",
                                 "Not given",
                                 "Unspecified",
                                 "No size or mobility is given.",
                                 "Nothing is drawn above or below the frame."};
    return a;
}

const std::vector<SideInfo>& sideTable() {
    // The last column is the identity digit that withSide and simpleSidc write for the side. It is
    // the firm identity, not the assumed or pending one, so H writes 6 and never 5.
    static const std::vector<SideInfo> t = {
        {'F', "Friendly", "Rectangle", "blue", "#80e0ff", '3'},
        {'H', "Enemy", "Diamond", "red", "#ff8080", '6'},
        {'N', "Neutral", "Square", "green", "#aaffaa", '4'},
        {'U', "Unknown", "Clover", "yellow", "#ffff80", '1'},
    };
    return t;
}

const std::vector<ArmInfo>& armTable() {
    // The entity must be exactly six digits and the letter function exactly six characters,
    // because simpleSidc and simpleLetterSidc join them in without padding. The keys are also
    // compared as literals in armSizeWord and returned by entityArm, so renaming one means
    // changing all three places.
    static const std::vector<ArmInfo> t = {
        {"inf", "Infantry", "infantry", "Crossed diagonals", "Soldiers who fight on foot.", "121100", "UCI---"},
        {"mech", "Mechanised infantry", "mechanised infantry", "Crossed diagonals with an oval",
         "Infantry carried in armoured vehicles they can fight from.", "121102", "UCIZ--"},
        {"armour", "Armour", "tank", "Oval, like a track seen from the side", "Tanks.", "120500", "UCA---"},
        {"recce", "Reconnaissance", "reconnaissance", "Single diagonal",
         "Finds and reports the enemy, usually ahead of the main force.", "121300", "UCR---"},
        {"arty", "Artillery", "artillery", "Solid dot", "Indirect fire: guns hitting targets they cannot see.", "130300",
         "UCF---"},
        {"eng", "Engineer", "engineer", "Bridge-shaped bar", "Builds and breaches obstacles, bridges and minefields.", "140700",
         "UCE---"},
        {"at", "Anti-tank", "anti-tank", "Upturned V", "Weapons made to destroy armoured vehicles.", "120400", "UCAA--"},
        {"med", "Medical", "medical", "Cross", "Treats casualties and moves them to care.", "161300", "USM---"},
        {"log", "Logistics", "logistics", "Bar across the bottom", "Brings food, fuel and ammunition forward.", "163400",
         "USS---"},
    };
    return t;
}

const std::vector<SizeInfo>& sizeTable() {
    // The two-digit echelon goes into number codes and the single letter into the twelfth
    // character of letter codes. Only 13 to 18 are covered, so parseSimpleSidc refuses a team
    // (11), a squad (12) or a division (21).
    static const std::vector<SizeInfo> t = {
        {"sec", "\u25cf\u25cf", "Section", "about 8 to 10 people", "13", 'C'},
        {"pl", "\u25cf\u25cf\u25cf", "Platoon", "about 30 people", "14", 'D'},
        {"coy", "I", "Company", "about 100 to 150 people", "15", 'E'},
        {"bn", "II", "Battalion", "about 500 to 700 people", "16", 'F'},
        {"regt", "III", "Regiment", "a group of several battalions", "17", 'G'},
        {"bde", "X", "Brigade", "about 3,000 to 5,000 people", "18", 'H'},
    };
    return t;
}

namespace {
// A plain scan is enough for tables this short. The pointer refers to a row of a static table, so
// it stays valid after the call and must not be deleted. An unknown code gives null, which callers
// have to test for.
template <typename T>
const T* findByCode(const std::vector<T>& table, std::string_view code) {
    for (const auto& row : table)
        if (row.code == code) return &row;
    return nullptr;
}
}  // namespace

const VersionInfo* findVersion(std::string_view code) { return findByCode(versionTable(), code); }
const ContextInfo* findContext(std::string_view code) { return findByCode(contextTable(), code); }
const IdentityInfo* findIdentity(std::string_view code) { return findByCode(identityTable(), code); }
const SymbolSetInfo* findSymbolSet(std::string_view code) { return findByCode(symbolSetTable(), code); }
const StatusInfo* findStatus(std::string_view code) { return findByCode(statusTable(), code); }
const HqInfo* findHq(std::string_view code) { return findByCode(hqTable(), code); }
// Code 00 is answered before the search, since it has no row. A caller therefore gets a non-null
// result for "not given" and null only for a code that is not known at all.
const AmplifierInfo* findAmplifier(std::string_view code) {
    if (code == "00") return &amplifierNotGiven();
    return findByCode(amplifierTable(), code);
}
const SideInfo* findSide(char key) {
    for (const auto& s : sideTable())
        if (s.key == key) return &s;
    return nullptr;
}
const ArmInfo* findArm(std::string_view key) {
    for (const auto& a : armTable())
        if (a.key == key) return &a;
    return nullptr;
}
// Needs all six digits to match the arm's own entity. Entity 121105 finds nothing here, although
// entityArm counts it as mechanised infantry when choosing words.
const ArmInfo* findArmByEntity(std::string_view entity) {
    for (const auto& a : armTable())
        if (a.entity == entity) return &a;
    return nullptr;
}
const SizeInfo* findSize(std::string_view key) {
    for (const auto& s : sizeTable())
        if (s.key == key) return &s;
    return nullptr;
}
// Returns null for any echelon outside 13 to 18. echelonWord depends on that to fall back to its
// own general words for the smaller and larger sizes.
const SizeInfo* findSizeByEchelon(std::string_view echelon) {
    for (const auto& s : sizeTable())
        if (s.echelon == echelon) return &s;
    return nullptr;
}

std::string_view takesWord(Takes t) {
    switch (t) {
        case Takes::None: return "none";
        case Takes::Echelon: return "echelon";
        case Takes::Mobility: return "mobility";
        case Takes::Leadership: return "leadership";
        case Takes::Array: return "array";
    }
    return "none";
}

std::string_view amplifierKindWord(AmplifierKind k) {
    switch (k) {
        case AmplifierKind::Echelon: return "echelon";
        case AmplifierKind::Mobility: return "mobility";
        case AmplifierKind::Array: return "array";
        case AmplifierKind::Leadership: return "leadership";
    }
    return "echelon";
}

// A set that takes nothing refuses every kind. The "not given" row is marked as Echelon, so a
// caller must deal with 00 before asking, as fitToSet does.
bool takesKind(Takes t, AmplifierKind k) {
    switch (t) {
        case Takes::None: return false;
        case Takes::Echelon: return k == AmplifierKind::Echelon;
        case Takes::Mobility: return k == AmplifierKind::Mobility;
        case Takes::Leadership: return k == AmplifierKind::Leadership;
        case Takes::Array: return k == AmplifierKind::Array;
    }
    return false;
}

// ---- tests and splitting -------------------------------------------------------------------

bool isNumberSidc(std::string_view text) {
    // Nothing is trimmed here, so a space anywhere makes the test fail. Callers trim or strip
    // first: splitSidc removes spaces at the ends, toNumberSidc removes all of them.
    if (text.size() != 20 && text.size() != 30) return false;
    return std::all_of(text.begin(), text.end(), text::isAsciiDigit);
}

std::string trimmed(std::string_view text) { return std::string(text::trimmedAscii(text)); }

// Accepts either case, and takes * as well as - for an unused position, except in the first place,
// which must be a letter. Shorter codes fail, so toNumberSidc pads before asking.
bool isLetterSidc(std::string_view text) {
    if (text.size() != 15 || !text::isAsciiLetter(text[0])) return false;
    for (char c : text.substr(1))
        if (!text::isAsciiLetter(c) && c != '*' && c != '-') return false;
    return true;  // the first character is a letter, so it is never all digits
}

// Cuts the trimmed text by the starts and lengths in fieldTable. For example 10031000161211000000
// gives version 10, context 0, identity 3, set 10, status 0, headquarters 0, amplifier 16, entity
// 121100 and both modifiers 00. After success each field other than the extra one has its full
// width and holds only digits, so callers index into fields without checking.
std::optional<SidcFields> splitSidc(std::string_view text) {
    const std::string t = std::string(text::trimmedAscii(text));
    if (!isNumberSidc(t)) return std::nullopt;
    SidcFields f;
    for (const auto& info : fieldTable()) {
        if (info.field == Field::Extra) {
            // A 20-digit code gets an empty extra field, so joinSidc returns it at its original
            // length instead of growing it to 30 digits.
            f.extra = t.size() > 20 ? t.substr(20) : std::string();
        } else {
            f[info.field] = t.substr(static_cast<std::size_t>(info.start), static_cast<std::size_t>(info.length));
        }
    }
    return f;
}

// The reverse of splitSidc. Widths are not checked, so a field of the wrong length would shift
// every digit after it; whoever changes a field must keep its length.
std::string joinSidc(const SidcFields& f) {
    return f.version + f.context + f.identity + f.symbolSet + f.status + f.hq + f.amplifier + f.entity + f.modifier1 +
           f.modifier2 + f.extra;
}

// Brings a letter code to one shape: capitals, hyphens for unused places and exactly 15
// characters. So "sfgpuci" becomes "SFGPUCI--------", and anything past 15 is cut off. Characters
// that do not belong are left for the caller to reject. The fixed length is what lets
// letterToNumberSidc index into the result without checking.
std::string normaliseLetterSidc(std::string_view text) {
    std::string t = std::string(text::trimmedAscii(text));
    for (char& c : t) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c == '*') c = '-';
    }
    if (t.size() < 15) t.append(15 - t.size(), '-');
    return t.substr(0, 15);
}

// ---- conversions ---------------------------------------------------------------------------

std::optional<Conversion> letterToNumberSidc(std::string_view text, const Catalogue* catalogue) {
    if (!catalogue) return std::nullopt;
    const std::string code = normaliseLetterSidc(text);
    // Empty text has been padded to 15 hyphens by now, so this is where it is turned away.
    if (!text::isAsciiUpper(code[0])) return std::nullopt;
    for (char c : std::string_view(code).substr(1))
        if (!text::isAsciiUpper(c) && c != '-') return std::nullopt;
    const LetterTable& letters = catalogue->letters();
    // The lookup key is the first and third characters followed by the six-character function. The
    // second and fourth, identity and status, do not affect which entity is meant and are looked
    // up on their own below.
    const std::string prefix{code[0], code[2]};
    std::string fid = code.substr(4, 6);
    const std::string* value = letters.entities.find(prefix + fid);
    bool exact = value != nullptr;
    // When the full function has no entry, the search moves to broader ones by blanking from the
    // right. UCIZ-- is followed by UCI---, then UC----, U----- and six hyphens. Places that are
    // already hyphens are skipped because they would repeat the same lookup. The exact flag was
    // set before the loop, so a broader match is still reported as inexact.
    for (int g = 5; !value && g >= 0; --g) {
        if (fid[static_cast<std::size_t>(g)] == '-') continue;
        for (int i = g; i < 6; ++i) fid[static_cast<std::size_t>(i)] = '-';
        value = letters.entities.find(prefix + fid);
    }
    // A usable entry has 12 digits: two for the set, six for the entity and two for each modifier.
    // The assembly below depends on that length to reach 20 digits.
    if (!value || value->size() != 12) return std::nullopt;
    const std::string* identity = letters.identity.find(std::string(1, code[1]));
    const std::string* status = letters.status.find(std::string(1, code[3]));
    // Three digits travel together here, the headquarters digit and then the two-digit amplifier.
    // For codes starting with G the eleventh and twelfth characters are not read as a size, so the
    // zeros stay.
    std::string amp = "000";
    if (code[0] != 'G') {
        const std::string* a = letters.amplifier.find(code.substr(10, 2));
        if (a && a->size() == 3) amp = *a;
    }
    Conversion out;
    // Adds up to 2 + 2 + 2 + 1 + 3 + 10 = 20 digits. The status and amplifier digits belong
    // between the set and the entity, which is why the table value is split after its second
    // digit. An identity letter with no entry becomes 01, reality and unknown, and a status with
    // no entry becomes 0, present.
    out.sidc = "10" + (identity && identity->size() == 2 ? *identity : std::string("01")) + value->substr(0, 2) +
               (status && status->size() == 1 ? *status : std::string("0")) + amp + value->substr(2);
    out.exact = exact;
    return out;
}

std::optional<Conversion> numberToLetterSidc(std::string_view text, const Catalogue* catalogue) {
    if (!catalogue) return std::nullopt;
    const std::string t = std::string(text::trimmedAscii(text));
    // Only the first 20 characters have to be digits. The rest is looked at solely to find the
    // common-modifier marks below, and then only when the whole text is a valid 30-digit code.
    if (t.size() < 20 || !std::all_of(t.begin(), t.begin() + 20, text::isAsciiDigit)) return std::nullopt;
    const std::string c = t.substr(0, 20);
    const std::string set = c.substr(4, 2);
    // A modifier taken from the table common to every set (digit 21 or 22 of the 30-digit form)
    // is not the set's modifier with the same digits, and the letter code cannot carry it: look
    // the code up without it, and never call the result exact.
    const bool common1 = t.size() == 30 && isNumberSidc(t) && t[20] == '1' && c.substr(16, 2) != "00";
    const bool common2 = t.size() == 30 && isNumberSidc(t) && t[21] == '1' && c.substr(18, 2) != "00";
    const std::string m1 = common1 ? "00" : c.substr(16, 2);
    const std::string m2 = common2 ? "00" : c.substr(18, 2);
    bool exact = !common1 && !common2;
    // The key has the same 12-digit layout as the values in the letter table: set, entity, first
    // modifier, second modifier.
    const std::string* key = catalogue->letterKeyFor(set + c.substr(10, 6) + m1 + m2);
    if (!key) {
        // The second try drops the modifiers and settles for the bare entity, so detail may be
        // lost and the result is marked inexact.
        key = catalogue->letterKeyFor(set + c.substr(10, 6) + "0000");
        exact = false;
    }
    // The eight characters are the first and third letters of the code followed by the
    // six-character function, the same order letterToNumberSidc uses for its keys. The indexing
    // further down needs this length check.
    if (!key || key->size() != 8) return std::nullopt;
    // Context and identity are looked up as a pair first. If that pair has no letter, the identity
    // is tried as if in reality: 13, an exercise friend, is tried again as 03. If that fails too,
    // U is written.
    const std::string* idLetter = catalogue->identityLetterFor(c.substr(2, 2));
    if (!idLetter) idLetter = catalogue->identityLetterFor("0" + c.substr(3, 1));
    const std::string* stLetter = catalogue->statusLetterFor(c.substr(6, 1));
    std::string mods = "--";
    // The headquarters digit and amplifier are matched as one group of three. A group with no
    // letter pair is left as hyphens and the result is marked inexact; 000 means nothing was
    // given, so nothing is lost.
    if (c.substr(7, 3) != "000") {
        const std::string* m = catalogue->amplifierLettersFor(c.substr(7, 3));
        if (m && m->size() == 2) mods = *m;
        else exact = false;
    }
    // Codes starting with G do not carry size letters in these places, matching the way
    // letterToNumberSidc skips them when reading.
    if ((*key)[0] == 'G') mods = "--";
    Conversion out;
    // One character each for the first letter, identity, third letter and status, then six for the
    // function, two for size and headquarters and three hyphens, which makes 15.
    out.sidc = std::string(1, (*key)[0]) + (idLetter ? *idLetter : std::string("U")) + (*key)[1] +
               (stLetter ? *stLetter : std::string("P")) + key->substr(2, 6) + mods + "---";
    out.exact = exact;
    return out;
}

// Accepts either form. A number code comes back at once, without its spaces, in its own 20 or 30
// digits and without needing a catalogue. A letter code does need one, and the caller is not told
// whether the match was exact; use letterToNumberSidc when that matters.
std::optional<std::string> toNumberSidc(std::string_view text, const Catalogue* catalogue) {
    const std::string t = withoutSpaces(text);
    if (isNumberSidc(t)) return t;
    if (!catalogue) return std::nullopt;
    // Short letter codes are filled out because isLetterSidc insists on 15 characters. Longer ones
    // fail that test and give nothing, whereas normaliseLetterSidc on its own would cut them down.
    std::string padded = t;
    if (padded.size() < 15) padded.append(15 - padded.size(), '-');
    if (!isLetterSidc(padded)) return std::nullopt;
    auto r = letterToNumberSidc(padded, catalogue);
    if (!r) return std::nullopt;
    return r->sidc;
}

// ---- building and changing -----------------------------------------------------------------

namespace {

// Returns exactly the asked number of digits, whatever comes in. Too few are filled with zeros on
// the left, and too many lose those on the left: for width 2, "5" gives 05, "1234" gives 34 and an
// empty value gives 00.
std::string fitWidth(std::string_view value, int width) {
    std::string d = digitsOnly(value);
    if (static_cast<int>(d.size()) < width) d.insert(0, static_cast<std::size_t>(width) - d.size(), '0');
    return d.substr(d.size() - static_cast<std::size_t>(width));
}

// Clears digits that the current symbol set has no use for, and must run after the set has been
// written. A company (15) moved to land equipment loses its size because that set takes mobility
// marks. With an unknown set there are no rules to apply, so the fields stay as they are.
void fitToSet(SidcFields& f) {
    const SymbolSetInfo* set = findSymbolSet(f.symbolSet);
    if (!set) return;
    if (f.amplifier != "00") {
        const AmplifierInfo* a = findAmplifier(f.amplifier);
        if (!a || !takesKind(set->takes, a->kind)) f.amplifier = "00";
    }
    if (!set->hqMarks) {
        // The lowest bit of the headquarters digit is the dummy mark, the one mark that sets
        // without headquarters can still hold. So 7 becomes 1 and 6 becomes 0, while a set with no
        // domain always ends with 0.
        const bool dummy = !f.hq.empty() && text::isAsciiDigit(f.hq[0]) && ((f.hq[0] - '0') & 1);
        f.hq = dummy && set->domain != Domain::None ? "1" : "0";
    }
}

}  // namespace

// Every part goes through fitWidth, so the result is always 20 digits however odd the input.
// Missing parts describe a present, friendly land unit in reality with no size or entity. The
// parts are not checked against each other: an amplifier that does not suit the set is kept as
// given.
std::string composeSidc(const PartialSidc& p) {
    return fitWidth(p.version.value_or("10"), 2) + fitWidth(p.context.value_or("0"), 1) + fitWidth(p.identity.value_or("3"), 1) +
           fitWidth(p.symbolSet.value_or("10"), 2) + fitWidth(p.status.value_or("0"), 1) + fitWidth(p.hq.value_or("0"), 1) +
           fitWidth(p.amplifier.value_or("00"), 2) + fitWidth(p.entity.value_or("000000"), 6) +
           fitWidth(p.modifier1.value_or("00"), 2) + fitWidth(p.modifier2.value_or("00"), 2);
}

// Changes one field and leaves the others, with any extra digits, as they were. The input comes
// back untouched if it is not a number code, if the extra field is asked for, or if the value has
// the wrong number of digits. Values are not padded here, so "5" is refused for the two-digit
// symbol set.
std::string setSidcField(std::string_view code, Field field, std::string_view value) {
    auto f = splitSidc(code);
    if (!f || field == Field::Extra) return std::string(code);
    const std::string v = digitsOnly(value);
    // Stopping on an equal value matters for the symbol set: choosing the set a code already has
    // must not clear its entity and modifiers below.
    if (static_cast<int>(v.size()) != fieldInfo(field).length || v == (*f)[field]) return std::string(code);
    (*f)[field] = v;
    // Entity and modifier digits have meaning only within their set, so the old ones would name
    // something unrelated in the new set. The size and headquarters digits are kept where the new
    // set allows them.
    if (field == Field::SymbolSet) {
        f->entity = "000000";
        f->modifier1 = "00";
        f->modifier2 = "00";
        fitToSet(*f);
    }
    return joinSidc(*f);
}

// Puts a catalogue choice into a code while keeping its version, context, identity and status, and
// its size and headquarters marks where the new set can take them. Modifiers missing from the
// choice become 00, so those of the previous entity do not linger.
std::string withEntity(std::optional<std::string_view> code, const EntityChoice& choice) {
    std::optional<SidcFields> f;
    if (code) f = splitSidc(*code);
    // Covers both an absent code and one that cannot be split. The lines below use the fields
    // without another check, so kDefaultSidc has to remain a valid number code.
    if (!f) f = splitSidc(kDefaultSidc);
    f->symbolSet = fitWidth(choice.set, 2);
    f->entity = fitWidth(choice.entity, 6);
    f->modifier1 = fitWidth(choice.m1.value_or("00"), 2);
    f->modifier2 = fitWidth(choice.m2.value_or("00"), 2);
    fitToSet(*f);
    return joinSidc(*f);
}

// Reads the headquarters digit as bits, so 5 (4 + 1) is a dummy task force. Text that is not a
// number code reports no marks at all.
SidcMarks sidcMarks(std::string_view code) {
    auto f = splitSidc(code);
    if (!f) return {};
    const int bits = f->hq[0] - '0';
    return {(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
}

// Marks the caller leaves out keep their present state. Turning on the task force mark for a
// headquarters, digit 2, gives 2 + 4 = 6. The sum stays between 0 and 7 and so always fits one
// digit. A code that cannot be split is returned unchanged by setSidcField.
std::string withMarks(std::string_view code, const PartialMarks& marks) {
    const SidcMarks m = sidcMarks(code);
    const int bits = (marks.dummy.value_or(m.dummy) ? 1 : 0) + (marks.hq.value_or(m.hq) ? 2 : 0) +
                     (marks.taskForce.value_or(m.taskForce) ? 4 : 0);
    return setSidcField(code, Field::Hq, std::string(1, static_cast<char>('0' + bits)));
}

// Several identities share a side, so the exact digit cannot be recovered from the answer. Digits
// 7 to 9 have no row and give nothing, just like a code that is not valid.
std::optional<char> sidcSide(std::string_view code) {
    auto f = splitSidc(code);
    if (!f) return std::nullopt;
    const IdentityInfo* id = findIdentity(f->identity);
    if (!id) return std::nullopt;
    return id->side;
}

// Replaces the identity with the side's firm one. A suspect, digit 5, already counts as side H,
// yet setting H turns it into 6. An unknown side letter leaves the code alone.
std::string withSide(std::string_view code, char side) {
    const SideInfo* s = findSide(side);
    if (!s) return std::string(code);
    return setSidcField(code, Field::Identity, std::string(1, s->identityDigit));
}

// ---- catalogue entries ---------------------------------------------------------------------

bool isDrawnFlags(int flags, Standard standard) {
    // Looks only at the flag of the standard asked for. The separate E-edition drawing flag is not
    // considered, so fieldOptions tests that one itself.
    return (flags & (standard == Standard::Std2525 ? kDrawn2525 : kDrawnApp6)) != 0;
}

bool inStandardFlags(int flags, Standard standard) {
    // Entries that only group others count as part of both standards, whatever their other flags
    // say.
    if (flags & kGroupOnly) return true;
    // Belonging to either the D or the E edition is enough for MIL-STD-2525.
    if (standard == Standard::Std2525) return (flags & (kStd2525d | kStd2525e)) != 0;
    return (flags & kApp6d) != 0;
}

// Reads the depth from the trailing zeros: 120000 is level 0, 121100 is level 1 and 121102 is
// level 2. Text that is not six characters long is treated as level 0.
int entityLevel(std::string_view entity) {
    if (entity.size() != 6) return 0;
    if (entity.substr(2, 4) == "0000") return 0;
    if (entity.substr(4, 2) == "00") return 1;
    return 2;
}

bool isEEdition(std::string_view version) { return version == "13" || version == "14"; }

// Builds a plain code for one icon: reality, friend, present, with no headquarters or size digits.
// The parts are joined without fitting, so each must already have its full width for the result to
// have 20 digits.
std::string drawProbeCode(std::string_view version, std::string_view set, std::string_view entity, std::string_view m1,
                          std::string_view m2) {
    return std::string(version) + "03" + std::string(set) + "0000" + std::string(entity) + std::string(m1) + std::string(m2);
}

// ---- field options -------------------------------------------------------------------------

namespace {

bool lessByName(const FieldOption& a, const FieldOption& b) {
    // Case-insensitive, then by code, so that the order never depends on the platform's locale.
    const std::string la = lowerAscii(a.name), lb = lowerAscii(b.name);
    if (la != lb) return la < lb;
    return a.code < b.code;
}

}  // namespace

// Lists the values to offer for one field of the given code. The code matters beyond the field
// itself: its set decides the sizes and marks, its version widens the entity choices and its
// context changes identity names. An invalid code gives an empty list, as does the extra field,
// and entities and modifiers need the catalogue.
std::vector<FieldOption> fieldOptions(std::string_view code, Field field, Standard standard, const Catalogue* catalogue) {
    std::vector<FieldOption> out;
    auto f = splitSidc(code);
    if (!f) return out;
    const SymbolSetInfo* set = findSymbolSet(f->symbolSet);
    const bool eEdition = isEEdition(f->version);
    switch (field) {
        case Field::Version:
            for (const auto& v : versionTable()) out.push_back({std::string(v.code), std::string(v.name)});
            break;
        case Field::Context:
            for (const auto& c : contextTable()) out.push_back({std::string(c.code), std::string(c.name)});
            break;
        case Field::Identity:
            for (const auto& id : identityTable()) {
                std::string name(id.name);
                // Only the displayed name changes in an exercise. The digits stay 5 and 6, so
                // switching the context back restores the usual names.
                if (f->context == "1" && id.code == "5") name = "Joker";
                if (f->context == "1" && id.code == "6") name = "Faker";
                out.push_back({std::string(id.code), name, std::string(id.title)});
            }
            break;
        case Field::SymbolSet:
            for (const auto& s : symbolSetTable()) {
                // Cyberspace is hidden under APP-6 unless the code already uses it; otherwise the
                // current value would be missing from its own list.
                if (s.code == "60" && standard != Standard::Std2525 && f->symbolSet != "60") continue;
                out.push_back({std::string(s.code), std::string(nameInStandard(s, standard))});
            }
            break;
        case Field::Status:
            for (const auto& s : statusTable()) out.push_back({std::string(s.code), std::string(nameInStandard(s, standard))});
            break;
        case Field::Hq:
            for (const auto& h : hqTable()) {
                // Mirrors fitToSet, so that a mark offered here is not one a later change to the
                // same kind of set would remove. An unknown set gets all the choices.
                if (set && !set->hqMarks && !(h.code == "0" || (h.code == "1" && set->domain != Domain::None))) continue;
                out.push_back({std::string(h.code), std::string(nameInStandard(h, standard))});
            }
            break;
        case Field::Amplifier: {
            const Takes takes = set ? set->takes : Takes::Echelon;
            // Added before anything else, so even a set that takes no amplifier has one choice. An
            // unknown set is treated as taking echelons.
            out.push_back({"00", takes == Takes::Echelon ? "No size mark" : "None"});
            const AmplifierKind kind = takes == Takes::Mobility     ? AmplifierKind::Mobility
                                       : takes == Takes::Array      ? AmplifierKind::Array
                                       : takes == Takes::Leadership ? AmplifierKind::Leadership
                                                                    : AmplifierKind::Echelon;
            // A set that takes nothing also ends up with the Echelon kind in the chain above, so
            // without this stop it would be offered every unit size.
            if (takes == Takes::None) break;
            for (const auto& a : amplifierTable()) {
                if (a.kind != kind) continue;
                FieldOption o{std::string(a.code), ""};
                if (a.kind == AmplifierKind::Echelon) {
                    // The word depends on the entity as well as the size: echelon 15 reads
                    // "Battery" for entity 130300 and "Company" for 121100 under either standard.
                    const std::string word = echelonWord(f->entity, a.code, standard);
                    o.name = word.empty() ? std::string(nameInStandard(a, standard)) : upperFirst(word);
                } else {
                    o.name = std::string(nameInStandard(a, standard));
                }
                if (!a.mark.empty()) o.hint = std::string(a.mark);
                out.push_back(std::move(o));
            }
            break;
        }
        case Field::Entity: {
            if (!catalogue) break;
            const SetRecord* rec = catalogue->set(f->symbolSet);
            if (!rec) break;
            std::vector<FieldOption> all;
            for (const auto& e : rec->entities) {
                if (e.code == "000000") continue;
                const bool drawable = isDrawn(e, standard) || (eEdition && (e.flags & kDrawnE));
                // The entity already in the code stays selectable even if this standard does not
                // draw it, so the current value can always be shown. Other entries must be
                // drawable, and for E-edition codes the test of belonging to the standard is
                // waived.
                const bool selectable = e.code == f->entity || (drawable && (eEdition || inStandard(e, standard)));
                FieldOption o{e.code, entryName(e, standard, eEdition)};
                o.level = e.level;
                o.selectable = selectable;
                all.push_back(std::move(o));
            }
            // Keep a heading only when a selectable entry further down starts with its prefix.
            for (std::size_t i = 0; i < all.size(); ++i) {
                if (*all[i].selectable) {
                    out.push_back(all[i]);
                    continue;
                }
                // A top-level heading is matched on two digits and others on four: 120000 looks
                // for entries starting 12, and 121100 for 1211. Only later entries are searched,
                // so this depends on the catalogue listing headings before what they contain.
                const std::string prefix = all[i].code.substr(0, *all[i].level == 0 ? 2 : 4);
                for (std::size_t j = i + 1; j < all.size(); ++j) {
                    if (*all[j].selectable && all[j].code.compare(0, prefix.size(), prefix) == 0) {
                        out.push_back(all[i]);
                        break;
                    }
                }
            }
            break;
        }
        case Field::Modifier1:
        case Field::Modifier2: {
            if (!catalogue) break;
            const SetRecord* rec = catalogue->set(f->symbolSet);
            // Added before the set is checked, so a set unknown to the catalogue still offers
            // "None". Without any catalogue the list stays empty.
            out.push_back({"00", "None"});
            if (!rec) break;
            const bool first = field == Field::Modifier1;
            const std::string& current = first ? f->modifier1 : f->modifier2;
            std::vector<FieldOption> mods;
            for (const auto& m : first ? rec->modifiers1 : rec->modifiers2) {
                if (m.code == "00") continue;
                const bool drawable = isDrawn(m, standard) || (eEdition && (m.flags & kDrawnE));
                // As with entities, the modifier already in the code is kept even when the
                // standard would not offer it.
                if (m.code == current || (drawable && (eEdition || inStandard(m, standard))))
                    mods.push_back({m.code, entryName(m, standard, eEdition)});
            }
            // "None" is already in the output and takes no part in the sort, which keeps it at the
            // top.
            std::stable_sort(mods.begin(), mods.end(), lessByName);
            out.insert(out.end(), mods.begin(), mods.end());
            break;
        }
        case Field::Extra: break;
    }
    return out;
}

// ---- simple unit codes ---------------------------------------------------------------------

std::string simpleSidc(const SimpleSidc& s) {
    // Unknown keys fall back instead of failing: the side to friend, the size to 00 and the arm to
    // 000000. A friendly infantry company headquarters that is planned gives 10031012151211000000.
    // parseSimpleSidc reads the result back only if the arm was known.
    const SideInfo* side = findSide(s.a);
    const ArmInfo* arm = findArm(s.fn);
    const SizeInfo* size = s.ech.empty() ? nullptr : findSize(s.ech);
    return std::string("100") + (side ? side->identityDigit : '3') + "10" + (s.planned ? "1" : "0") + (s.hq ? "2" : "0") +
           (size ? std::string(size->echelon) : std::string("00")) + (arm ? std::string(arm->entity) : std::string("000000")) +
           "0000";
}

// Accepts only codes whose whole meaning fits the simple form, and gives nothing for the rest, so
// that no detail is dropped silently. Twenty digits are read as a number code and anything else as
// a letter code. Spaces are not trimmed in either case.
std::optional<SimpleSidc> parseSimpleSidc(std::string_view input) {
    const std::string_view text = input;
    SimpleSidc out;
    if (text.size() == 20 && std::all_of(text.begin(), text.end(), text::isAsciiDigit)) {
        // Requires version 10, context 0, the land unit set and no modifiers, since the simple
        // form has no place to keep anything different.
        if (text.substr(0, 3) != "100" || text.substr(4, 2) != "10" || text.substr(16, 4) != "0000") return std::nullopt;
        switch (text[3]) {
            case '3': out.a = 'F'; break;
            case '6': out.a = 'H'; break;
            case '4': out.a = 'N'; break;
            case '1': out.a = 'U'; break;
            // Pending, assumed friend and suspect are refused: reading them as their side would
            // lose the doubt they express.
            default: return std::nullopt;
        }
        const ArmInfo* arm = findArmByEntity(text.substr(10, 6));
        if (!arm) return std::nullopt;
        out.fn = std::string(arm->key);
        const std::string_view amp = text.substr(8, 2);
        if (amp != "00") {
            const SizeInfo* size = findSizeByEchelon(amp);
            if (!size) return std::nullopt;
            out.ech = std::string(size->key);
        }
        if (text[6] != '0' && text[6] != '1') return std::nullopt;
        out.planned = text[6] == '1';
        // Only "none" and "headquarters" can be held. Dummies and task forces are refused rather
        // than read as ordinary units.
        if (text[7] != '0' && text[7] != '2') return std::nullopt;
        out.hq = text[7] == '2';
        return out;
    }
    std::string t(text);
    for (char& c : t) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c == '*') c = '-';
    }
    // The length test comes first because the indexing here and below depends on it.
    if (t.size() != 15 || t[0] != 'S' || t[2] != 'G' || t.substr(12, 3) != "---") return std::nullopt;
    if (t[1] != 'F' && t[1] != 'H' && t[1] != 'N' && t[1] != 'U') return std::nullopt;
    out.a = t[1];
    const ArmInfo* arm = nullptr;
    for (const auto& a : armTable())
        if (a.letterFunctionId == t.substr(4, 6)) arm = &a;
    if (!arm) return std::nullopt;
    out.fn = std::string(arm->key);
    // The twelfth character holds the size letter, and a hyphen leaves the size empty. A letter
    // outside sizeTable is refused.
    if (t[11] != '-') {
        const SizeInfo* size = nullptr;
        for (const auto& s : sizeTable())
            if (s.letter == t[11]) size = &s;
        if (!size) return std::nullopt;
        out.ech = std::string(size->key);
    }
    if (t[3] != 'P' && t[3] != 'A') return std::nullopt;
    out.planned = t[3] == 'A';
    // In the simple form the eleventh character is either a hyphen or A for a headquarters. Other
    // letters are refused.
    if (t[10] != '-' && t[10] != 'A') return std::nullopt;
    out.hq = t[10] == 'A';
    return out;
}

// The letter counterpart of simpleSidc. A friendly infantry company headquarters that is planned
// gives SFGAUCI---AE---. The side letter is copied in as it stands, while an unknown arm or size
// becomes hyphens.
std::string simpleLetterSidc(const SimpleSidc& s) {
    const ArmInfo* arm = findArm(s.fn);
    const SizeInfo* size = s.ech.empty() ? nullptr : findSize(s.ech);
    return std::string("S") + s.a + "G" + (s.planned ? "A" : "P") +
           (arm ? std::string(arm->letterFunctionId) : std::string("------")) + (s.hq ? "A" : "-") + (size ? size->letter : '-') +
           "---";
}

// Gives British wording, where the same size has different names by arm: a company-sized unit is a
// battery for "arty" and a squadron for "armour" and "recce". Sizes with no special case take
// their name from sizeTable in lower case, such as "section" or "brigade", and an unknown size
// gives an empty string.
std::string armSizeWord(std::string_view arm, std::string_view size) {
    if (size == "pl") return arm == "armour" || arm == "recce" ? "troop" : "platoon";
    if (size == "coy") {
        if (arm == "arty") return "battery";
        if (arm == "armour" || arm == "recce") return "squadron";
        return "company";
    }
    if (size == "bn") return arm == "inf" || arm == "mech" ? "battalion" : "regiment";
    if (size == "regt") return "group";
    if (const SizeInfo* s = findSize(size)) return lowerAscii(s->name);
    return {};
}

// ---- words for sizes -----------------------------------------------------------------------

std::string_view entityArm(std::string_view entity) {
    // These two must be tested before the four-digit groups, because both start with 1211 and
    // would otherwise be taken for ordinary infantry.
    if (entity == "121102" || entity == "121105") return "mech";
    if (entity.size() != 6) return {};
    const std::string_view p = entity.substr(0, 4);
    for (std::string_view c : {"1211", "1308", "1201", "1203", "1215", "1510", "1611", "1412"})
        if (p == c) return "inf";
    if (p == "1205") return "armour";
    if (p == "1213") return "recce";
    // "aviation" here and "mounted" below are families for choosing words only. Neither has a row
    // in armTable, so findArm returns null for them.
    if (p == "1206" || p == "1207" || p == "1208") return "aviation";
    if (p == "1110" || p == "1217" || p == "1408" || p == "1636") return "mounted";
    if (p == "1301" || p == "1303" || p == "1307") return "arty";
    if (p == "1407") return "eng";
    if (p == "1204") return "at";
    if (p == "1613" || p == "1614") return "med";
    if (p == "1634") return "log";
    return {};
}

// Chooses the everyday word for a unit size from its entity, echelon and standard. Mobility marks,
// towed arrays, leadership marks, 00 and unknown codes give an empty string, which fieldOptions
// takes as a cue to use the table name instead.
std::string echelonWord(std::string_view entity, std::string_view amplifier, Standard standard) {
    const AmplifierInfo* a = findAmplifier(amplifier);
    if (!a || a->code == "00" || a->kind != AmplifierKind::Echelon) return {};
    // General words for entities that belong to no known family, and for sizes outside sizeTable.
    // They follow APP-6 usage here, with 16 as "regiment" and 17 as "group"; the MIL-STD-2525
    // branch replaces those two.
    static const std::vector<std::pair<std::string_view, std::string_view>> basic = {
        {"11", "team"},     {"12", "squad"},      {"13", "section"}, {"14", "platoon"},  {"15", "company"},
        {"16", "regiment"}, {"17", "group"},      {"18", "brigade"}, {"21", "division"}, {"22", "corps"},
        {"23", "army"},     {"24", "army group"}, {"25", "theatre"}, {"26", "command"}};
    std::string word;
    for (const auto& [c, w] : basic)
        if (c == amplifier) word = std::string(w);
    const std::string_view family = entityArm(entity);
    // Tests for particular families come before the general ones, so tanks at 16 become a squadron
    // before the plain rule says battalion. The same entity can differ between standards: 120500
    // at 15 is a troop here but a squadron under APP-6.
    if (standard == Standard::Std2525) {
        if (family == "arty" && amplifier == "15") return "battery";
        if ((family == "armour" || family == "recce") && amplifier == "15") return "troop";
        if ((family == "armour" || family == "recce") && amplifier == "16") return "squadron";
        if (amplifier == "16") return "battalion";
        if (amplifier == "17") return "regiment";
        if (amplifier == "25") return "theater";
        return word;
    }
    const SizeInfo* size = findSizeByEchelon(amplifier);
    // Only three sizes have their own aviation word. The others carry on to the general rules
    // below, so 13 still comes out as "section".
    if (family == "aviation") {
        if (amplifier == "14") return "flight";
        if (amplifier == "15") return "squadron";
        if (amplifier == "16") return "regiment";
    }
    // Mounted units borrow the reconnaissance words: troop at 14, squadron at 15 and regiment at
    // 16. armSizeWord does not know "mounted" itself and would answer platoon and company.
    if (family == "mounted" && size) return armSizeWord("recce", size->key);
    if (!family.empty() && family != "mounted" && size) return armSizeWord(family, size->key);
    if (family == "inf" && amplifier == "16") return "battalion";
    return word;
}

}  // namespace corvane::symbols
