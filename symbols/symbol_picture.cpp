#include "symbols/symbol_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/json.h"
#include "core/json_write.h"

namespace corvane::symbols {

const SymbolPicture& placeholderPicture() {
    static const SymbolPicture p{
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"45\" height=\"30\" viewBox=\"0 0 45 30\">"
        "<rect x=\"1\" y=\"1\" width=\"43\" height=\"28\" fill=\"#e8e8eb\" stroke=\"#101012\" stroke-width=\"2\"/></svg>",
        45,
        30,
        22.5,
        15,
        22.5,
        15,
        false,
        true};
    // The hash can only be taken once the SVG text exists, so a copy of the picture is completed
    // here. Callers get a reference to this one static object.
    static const SymbolPicture hashed = [] {
        SymbolPicture h = p;
        h.svgHash = std::hash<std::string>{}(h.svg);
        return h;
    }();
    return hashed;
}

const std::vector<std::string_view>& modifierOptionKeys() {
    // uniqueDesignation and higherFormation are not in this list because a unit carries those
    // texts in its own designation and higher members.
    static const std::vector<std::string_view> keys = {"additionalInformation",
                                                       "altitudeDepth",
                                                       "combatEffectiveness",
                                                       "commonIdentifier",
                                                       "country",
                                                       "direction",
                                                       "dtg",
                                                       "engagementBar",
                                                       "engagementType",
                                                       "equipmentTeardownTime",
                                                       "evaluationRating",
                                                       "guardedUnit",
                                                       "headquartersElement",
                                                       "hostile",
                                                       "iffSif",
                                                       "installationComposition",
                                                       "location",
                                                       "platformType",
                                                       "quantity",
                                                       "reinforcedReduced",
                                                       "signatureEquipment",
                                                       "specialDesignator",
                                                       "specialHeadquarters",
                                                       "speed",
                                                       "staffComments",
                                                       "type"};
    return keys;
}

bool isModifierOptionKey(std::string_view key) {
    for (auto k : modifierOptionKeys())
        if (k == key) return true;
    return false;
}

std::string capText(std::string_view text, std::size_t n) {
    std::size_t count = 0, i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80) {
            if (count == n) break;
            ++count;
        }
        ++i;
    }
    return std::string(text.substr(0, i));
}

// Neither the standard nor a size is part of the key, so pictures that differ in those must be
// kept in separate caches. Quoting by the JSON writer keeps text in one part from running into the
// next.
std::string pictureCacheKey(const UnitSymbolInput& unit) {
    json::Value mods;
    if (!unit.mods.empty()) {
        json::Object o;
        for (const auto& [k, v] : unit.mods) {
            if (const auto* s = std::get_if<std::string>(&v)) o.push_back({k, json::Value(*s)});
            else o.push_back({k, json::Value(std::get<double>(v))});
        }
        mods = json::Value(std::move(o));
    }
    return json::write(
        json::Value(json::Array{json::Value(unit.sidc), json::Value(unit.designation), json::Value(unit.higher), mods}));
}

std::string fixed(double value, int decimals) {
    // Ties away from zero on the decimal text, as toFixed does for exact decimal ties.
    const double scale = std::pow(10.0, decimals);
    // Rounding before printing matters for ties: 0.25 with one decimal becomes 2.5, then 3, then
    // "0.3", where printf alone would give "0.2".
    double r = std::round(std::abs(value) * scale) / scale;
    // The sign goes back on only if something is left after rounding, so -0.04 with one decimal
    // prints "0.0" and not "-0.0".
    if (value < 0 && r != 0) r = -r;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, r);
    return buf;
}

namespace {

// Replaces the value of the first occurrence of attribute `name` in the opening <svg> tag.
bool replaceRootAttribute(std::string& svg, std::string_view name, const std::string& value) {
    const std::size_t open = svg.find("<svg");
    if (open == std::string::npos) return false;
    const std::size_t close = svg.find('>', open);
    // The leading space stops "width" from matching inside "stroke-width".
    std::string needle(" ");
    needle.append(name).append("=\"");
    const std::size_t at = svg.find(needle, open);
    // A match beyond the end of the opening tag belongs to a child element, such as the width of a
    // rect, and must stay as it is.
    if (at == std::string::npos || at > close) return false;
    const std::size_t start = at + needle.size();
    const std::size_t end = svg.find('"', start);
    if (end == std::string::npos) return false;
    svg.replace(start, end - start, value);
    return true;
}

}  // namespace

std::string fitSvgToBox(const SymbolPicture& p, double size) {
    // Guards the divisions below; a picture without a usable size is returned unscaled.
    if (p.width <= 0 || p.height <= 0) return p.svg;
    // The tighter side decides, so proportions are kept. A 45 x 30 picture in a box of 90 gives
    // min(2, 3, 4) = 2 and is written as 90.0 x 60.0. The viewBox is not touched, which is what
    // makes the drawing scale with the new size.
    const double r = std::min({size / p.width, size / p.height, 4.0});
    std::string svg = p.svg;
    replaceRootAttribute(svg, "width", fixed(p.width * r, 1));
    replaceRootAttribute(svg, "height", fixed(p.height * r, 1));
    return svg;
}

std::optional<std::pair<double, double>> frameCentreFromSvg(std::string_view svg, double width, double height) {
    const std::size_t at = svg.find("viewBox=\"");
    if (at == std::string_view::npos) return std::nullopt;
    // 9 is the length of the searched text up to and including the opening quote. The copy gives
    // strtod the terminated string it needs.
    const std::string box(svg.substr(at + 9, svg.find('"', at + 9) - at - 9));
    double v[4];
    const char* s = box.c_str();
    for (double& x : v) {
        char* end = nullptr;
        x = std::strtod(s, &end);
        // No progress means fewer than four numbers, so there is no centre to report.
        if (end == s) return std::nullopt;
        s = end;
        while (*s == ' ' || *s == ',') ++s;
    }
    if (v[2] <= 0 || v[3] <= 0) return std::nullopt;
    // Maps the point (100, 100) from viewBox units to pixels. With viewBox "50 60 100 80" and a 50
    // x 40 picture, x = 50 * 50 / 100 = 25 and y = 40 * 40 / 80 = 20.
    return std::make_pair((100 - v[0]) * width / v[2], (100 - v[1]) * height / v[3]);
}

LevelOfDetail levelOfDetail(double m) {
    // Written as a negation so that NaN also ends up at full detail.
    if (!(m > 16)) return {Detail::Full, 1};
    if (m >= 128) return {Detail::Bare, 0.62};
    // Shrinks evenly per doubling of scale, from 1 at 16 to 0.62 at 128, so the size does not jump
    // at either limit. At 32 a third of the way is done: 1 - 0.38 / 3, about 0.87.
    const double factor = 1 - std::log2(m / 16) / std::log2(128.0 / 16) * (1 - 0.62);
    return {m <= 48 ? Detail::Named : Detail::Bare, factor};
}

LevelOfDetail levelOfDetailFor(const LevelOfDetail& view, bool selected) {
    // Selection restores the texts but keeps the view's factor, so a selected symbol does not
    // change size.
    return selected ? LevelOfDetail{Detail::Full, view.factor} : view;
}

UnitSymbolInput atLevel(const UnitSymbolInput& unit, Detail level) {
    UnitSymbolInput u = unit;
    // Named drops the options but keeps designation and higher; Bare drops those too. Bare units
    // with the same code therefore share one cache key.
    if (level != Detail::Full) u.mods.clear();
    if (level == Detail::Bare) {
        u.designation.clear();
        u.higher.clear();
    }
    return u;
}

}  // namespace corvane::symbols
