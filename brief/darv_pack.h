#pragma once
// The Darv Pack: one HTML file that shows a board in any browser with no network. This is the
// part both sides share: the pack record (written by the exporter, read by the viewer that the
// em++ build makes of this same code), the symbol keys, the script-safe JSON text and the
// concatenation of the file. Standard C++ only.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"
#include "core/json.h"
#include "graphics/point_symbols.h"
#include "map/view/base_map.h"
#include "symbols/explain.h"
#include "symbols/symbol_picture.h"

namespace corvane::brief {

inline constexpr std::string_view kDarvPackUnreadable = "This Darv Pack could not be read.";
inline constexpr int kDarvPackVersion = 1;

// "{code}|{designation}|{higher}|{modifiers JSON or empty}". Each text part has "\" written "\\"
// and "|" written "\|", so no designation can make two units' keys meet.
std::string symbolKey(const symbols::UnitSymbolInput& unit);
// A point graphic's symbol: its code and designation, no higher formation or modifiers.
std::string symbolKey(std::string_view sidc, std::string_view designation);

// Every symbol the board's marks can ask for: each unit's full form, its bare code and its code
// with designation and higher formation (no modifiers), then each point graphic drawn as a symbol.
// Repeats are left out; order is first use.
struct PackSymbolInput {
    symbols::UnitSymbolInput unit;
    bool point = false;  // a point graphic's (drawn through PointSymbolSource::picture)
};
std::vector<PackSymbolInput> packSymbolInputs(const board::Board& board);
// Every distinct unit code on the board, in first use.
std::vector<std::string> packUnitCodes(const board::Board& board);

// JSON text that can stand inside a <script> element: "<" as \u003c, U+2028 and U+2029 as
// their escapes (a line terminator inside a string literal ends it in older script engines).
std::string scriptSafeJson(const json::Value& value);
// Text for HTML content and attribute values: & < > " ' as references.
std::string escapeHtml(std::string_view text);

// The iframe that shows the file "{safe title}.html" next to a page.
std::string embedCode(std::string_view title);

struct PackFileParts {
    std::string title;     // the board title, raw
    std::string packJson;  // already script-safe (scriptSafeJson)
    std::string viewer;    // the viewer program
    std::string style;     // its style sheet
    std::string iconSvg;   // the program icon, SVG text
};
// The whole file. "</script" in the viewer and "</style" in the style sheet (any case) get a
// backslash before the slash so neither can end its element early.
std::string darvPackFile(const PackFileParts& parts);

// Snapshot and reading guide as pack JSON, and back. Reading refuses pictures that are not
// data: URLs (a pack must not reach the network or the disk).
json::Value snapshotJson(const map::BaseSnapshot& snapshot);
std::optional<map::BaseSnapshot> snapshotFromJson(const json::Value& value);
json::Value guideJson(const symbols::ReadingGuide& guide);
symbols::ReadingGuide guideFromJson(const json::Value& value);
json::Value symbolJson(const graphics::SymbolPicture& picture);

// A read pack. Nothing when the text is not a version-1 pack with a board and a base map.
struct Pack {
    board::Board board;
    map::BaseSnapshot base;
    std::string mapName;
    std::string phase;
    bool brief = false;
    std::string formatter = "latlon";
    double maxZoom = 19;
    json::Value symbols;       // key -> {svg, width, height, ax, ay}
    json::Value explanations;  // code -> reading guide
};
std::optional<Pack> readPack(std::string_view text);

// The base-map record the viewer's camera works on: the snapshot's bounds with a 0.0045° margin
// to roam, the pack's deepest zoom, format id, grid and attribution.
map::BaseMap viewerBaseMap(const Pack& pack);

// The explanation the viewer shows for a unit: the pack's for the code (or the default reading
// when missing), with the designation as an extra part "Right".
symbols::ReadingGuide packExplanation(const Pack& pack, std::string_view code, std::string_view designation);

// Symbols from the pack; a key it lacks draws the placeholder.
class PackSymbols final : public graphics::PointSymbolSource {
public:
    explicit PackSymbols(json::Value symbols) : symbols_(std::move(symbols)) {}
    graphics::SymbolPicture picture(std::string_view sidc, std::string_view designation) const override;
    graphics::SymbolPicture unitPicture(const symbols::UnitSymbolInput& unit) const override;

private:
    json::Value symbols_;
    graphics::SymbolPicture lookUp(const std::string& key) const;
};

}  // namespace corvane::brief
