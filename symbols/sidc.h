#pragma once
// Symbol identification codes: the 20/30-digit number code, the 15-character letter code and the
// simple unit code, their value tables, and the pure operations that read, build and change them.
// Nothing here throws: input that is not a code gives nothing or comes back unchanged.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::symbols {

class Catalogue;

enum class Standard { App6, Std2525 };

// "2525" reads as MIL-STD-2525; anything else as APP-6 (the default).
Standard standardFromText(std::string_view text);
std::string_view standardText(Standard s);  // "APP6" or "2525"

// The setting that chooses the standard.
struct StandardSetting {
    static constexpr std::string_view key = "symbols.standard";
    static constexpr std::string_view label = "Symbol standard";
    static constexpr std::string_view description =
        "APP-6 is NATO\u2019s; MIL-STD-2525 is the American one. Shapes and names follow it.";
    static constexpr std::string_view defaultValue = "APP6";
    // Display words of a value: "APP-6" or "MIL-STD-2525".
    static std::string_view displayName(Standard s);
};

constexpr std::string_view kDefaultSidc = "10031000000000000000";
constexpr std::string_view kFirstPlacementSidc = "10031000141211020000";

// ---- fields --------------------------------------------------------------------------------

enum class Field { Version, Context, Identity, SymbolSet, Status, Hq, Amplifier, Entity, Modifier1, Modifier2, Extra };

struct FieldInfo {
    Field field;
    std::string_view id;  // "version", "symbolSet", ...
    std::string_view label;
    std::string_view plain;
    int start;   // first digit, counted from 0
    int length;  // digits; the extra field's length is that of a 30-digit code
};
const std::vector<FieldInfo>& fieldTable();
const FieldInfo& fieldInfo(Field f);
std::optional<Field> fieldFromId(std::string_view id);

struct SidcFields {
    std::string version, context, identity, symbolSet, status, hq, amplifier, entity, modifier1, modifier2, extra;
    std::string& operator[](Field f);
    const std::string& operator[](Field f) const;
    bool operator==(const SidcFields&) const = default;
};

// ---- value tables --------------------------------------------------------------------------

enum class Domain { Air, Space, LandUnit, LandEquipment, LandInstallation, None, Dismounted, SeaSurface, Subsurface, Activity };
enum class Takes { None, Echelon, Mobility, Leadership, Array };
enum class AmplifierKind { Echelon, Mobility, Array, Leadership };

struct VersionInfo {
    std::string_view code, name, meaning, shows;
};
struct ContextInfo {
    std::string_view code, name, meaning, shows;
};
struct IdentityInfo {
    std::string_view code, name, usName, title;
    char side;
    bool dashed;
    std::string_view meaning, shows;
};
struct SymbolSetInfo {
    std::string_view code, name, usName, noun;
    Domain domain;
    Takes takes;
    bool hqMarks;
    std::string_view meaning, shows;
};
struct StatusInfo {
    std::string_view code, name, usName, meaning, shows;
};
struct HqInfo {
    std::string_view code, name, usName, meaning, shows;
};
struct AmplifierInfo {
    std::string_view code;
    AmplifierKind kind;
    std::string_view mark, name, usName, meaning, shows;
};

// A table row's name under `standard`: its US name under 2525 where the row has one.
template <typename Row>
std::string_view nameInStandard(const Row& row, Standard standard) {
    return standard == Standard::Std2525 && !row.usName.empty() ? row.usName : row.name;
}
struct SideInfo {
    char key;
    std::string_view name, shape, colour, fill;
    char identityDigit;
};
struct ArmInfo {
    std::string_view key, name, adjective, icon, does, entity, letterFunctionId;
};
struct SizeInfo {
    std::string_view key, mark, name, people, echelon;
    char letter;
};

const std::vector<VersionInfo>& versionTable();
const std::vector<ContextInfo>& contextTable();
const std::vector<IdentityInfo>& identityTable();
const std::vector<SymbolSetInfo>& symbolSetTable();
const std::vector<StatusInfo>& statusTable();
const std::vector<HqInfo>& hqTable();
const std::vector<AmplifierInfo>& amplifierTable();  // without "00"
const AmplifierInfo& amplifierNotGiven();            // "00", looked up on its own
const std::vector<SideInfo>& sideTable();
const std::vector<ArmInfo>& armTable();
const std::vector<SizeInfo>& sizeTable();

const VersionInfo* findVersion(std::string_view code);
const ContextInfo* findContext(std::string_view code);
const IdentityInfo* findIdentity(std::string_view code);
const SymbolSetInfo* findSymbolSet(std::string_view code);
const StatusInfo* findStatus(std::string_view code);
const HqInfo* findHq(std::string_view code);
// Also finds "00".
const AmplifierInfo* findAmplifier(std::string_view code);
const SideInfo* findSide(char key);
const ArmInfo* findArm(std::string_view key);
const ArmInfo* findArmByEntity(std::string_view entity);
const SizeInfo* findSize(std::string_view key);
const SizeInfo* findSizeByEchelon(std::string_view echelon);

std::string_view takesWord(Takes t);  // "none", "echelon", ...
std::string_view amplifierKindWord(AmplifierKind k);
bool takesKind(Takes t, AmplifierKind k);

// ---- tests and splitting -------------------------------------------------------------------

bool isNumberSidc(std::string_view text);
bool isLetterSidc(std::string_view text);
std::optional<SidcFields> splitSidc(std::string_view text);
std::string joinSidc(const SidcFields& fields);
std::string normaliseLetterSidc(std::string_view text);

// ---- conversions (need the catalogue's letter table) ---------------------------------------

struct Conversion {
    std::string sidc;
    bool exact = false;
};
std::optional<Conversion> letterToNumberSidc(std::string_view text, const Catalogue* catalogue);
std::optional<Conversion> numberToLetterSidc(std::string_view text, const Catalogue* catalogue);
std::optional<std::string> toNumberSidc(std::string_view text, const Catalogue* catalogue);

// ---- building and changing -----------------------------------------------------------------

struct PartialSidc {
    std::optional<std::string> version, context, identity, symbolSet, status, hq, amplifier, entity, modifier1, modifier2;
};
std::string composeSidc(const PartialSidc& partial);
std::string setSidcField(std::string_view code, Field field, std::string_view value);
struct EntityChoice {
    std::string set, entity;
    std::optional<std::string> m1, m2;
};
std::string withEntity(std::optional<std::string_view> code, const EntityChoice& choice);
struct SidcMarks {
    bool dummy = false, hq = false, taskForce = false;
};
struct PartialMarks {
    std::optional<bool> dummy, hq, taskForce;
};
SidcMarks sidcMarks(std::string_view code);
std::string withMarks(std::string_view code, const PartialMarks& marks);
std::optional<char> sidcSide(std::string_view code);
std::string withSide(std::string_view code, char side);

struct FieldOption {
    std::string code, name;
    std::optional<std::string> hint;
    std::optional<int> level;
    std::optional<bool> selectable;
};
std::vector<FieldOption> fieldOptions(std::string_view code, Field field, Standard standard, const Catalogue* catalogue);

// ---- catalogue entries (records in catalogue.h) --------------------------------------------

enum EntryFlag : int {
    kApp6d = 1,
    kStd2525d = 2,
    kStd2525e = 4,
    kDrawnApp6 = 8,
    kDrawn2525 = 16,
    kGroupOnly = 32,
    kDrawnE = 64,
};
bool isDrawnFlags(int flags, Standard standard);
bool inStandardFlags(int flags, Standard standard);
int entityLevel(std::string_view entity);
bool isEEdition(std::string_view version);
// The code the drawn flags were measured with: a friendly, present symbol without marks.
std::string drawProbeCode(std::string_view version, std::string_view set, std::string_view entity, std::string_view m1,
                          std::string_view m2);

// ---- simple unit codes ---------------------------------------------------------------------

struct SimpleSidc {
    char a = 'F';     // side key
    std::string fn;   // arm key
    std::string ech;  // size key, empty when none
    bool hq = false;
    bool planned = false;
    bool operator==(const SimpleSidc&) const = default;
};
std::string simpleSidc(const SimpleSidc& simple);
std::optional<SimpleSidc> parseSimpleSidc(std::string_view text);
std::string simpleLetterSidc(const SimpleSidc& simple);
std::string armSizeWord(std::string_view arm, std::string_view size);

// ---- words for sizes -----------------------------------------------------------------------

// One of inf, mech, armour, recce, aviation, mounted, arty, eng, at, med, log; or empty.
std::string_view entityArm(std::string_view entity);
std::string echelonWord(std::string_view entity, std::string_view amplifier, Standard standard);

// ---- small text helpers shared by the symbol modules ---------------------------------------

std::string trimmed(std::string_view text);
std::string withoutSpaces(std::string_view text);
std::string upperFirst(std::string_view text);
std::string lowerAscii(std::string_view text);

}  // namespace corvane::symbols
