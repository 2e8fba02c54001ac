#include "symbols/symbol_renderer.h"

#include <cstdlib>
#include <optional>
#include <string_view>

namespace corvane::symbols {

const std::string& SymbolRenderer::loadError() const {
    static const std::string none;
    return none;
}

bool isRenderTextKey(std::string_view key) {
    return key == "uniqueDesignation" || key == "higherFormation" || isModifierOptionKey(key);
}

namespace {

// Liberation Sans (metric twin of Arial): x-height 1062 of 2048 units per em.
constexpr double kXHeightEm = 1062.0 / 2048.0;

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = s.find(from, at)) != std::string::npos) {
        s.replace(at, from.size(), to);
        at += to.size();
    }
}

std::string number(double v) {
    std::string s = fixed(v, 2);
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

}  // namespace

namespace {

// The number in ` name="…"` inside a tag, as [position, length] of its digits; nothing when the
// attribute is missing or holds anything but a plain number.
std::optional<std::pair<std::size_t, std::size_t>> numberAttribute(std::string_view tag, std::string_view name) {
    std::string needle = " ";
    needle.append(name).append("=\"");
    const std::size_t at = tag.find(needle);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t first = at + needle.size();
    std::size_t last = first;
    while (last < tag.size() && std::string_view("-0123456789.eE+").find(tag[last]) != std::string_view::npos) ++last;
    if (last == first || last >= tag.size() || tag[last] != '"') return std::nullopt;
    return std::make_pair(first, last - first);
}

}  // namespace

std::string prepareSvgForQt(std::string svg) {
    replaceAll(svg, "rbg(", "rgb(");
    replaceAll(svg, "font-family=\"Arial\"", "font-family=\"Liberation Sans\"");
    // Text elements with a middle baseline: QtSvg ignores dominant-baseline, so move the
    // baseline down by half the x-height of the font size. Scanned by hand: every cold symbol
    // passes through here, and a regular expression cost more than the rest of the fix-ups.
    std::string out;
    out.reserve(svg.size());
    std::size_t last = 0, at = 0;
    while ((at = svg.find("<text", at)) != std::string::npos) {
        const std::size_t after = at + 5;
        const char next = after < svg.size() ? svg[after] : '\0';
        const bool word =
            (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || (next >= '0' && next <= '9') || next == '_';
        const std::size_t close = svg.find('>', after);
        if (word || close == std::string::npos) {
            at = after;
            continue;
        }
        std::string tag = svg.substr(at, close + 1 - at);
        out.append(svg, last, at - last);
        last = at = close + 1;
        const std::size_t db = tag.find(" dominant-baseline=\"");
        if (db != std::string::npos) {
            const std::size_t end = tag.find('"', db + 20);
            const std::string value = tag.substr(db + 20, end - db - 20);
            tag.erase(db, end + 1 - db);
            if (value == "middle" || value == "central") {
                const auto y = numberAttribute(tag, "y");
                const auto size = numberAttribute(tag, "font-size");
                if (y && size) {
                    const double shifted = std::strtod(tag.c_str() + y->first, nullptr) +
                                           std::strtod(tag.c_str() + size->first, nullptr) * kXHeightEm / 2;
                    tag.replace(y->first, y->second, number(shifted));
                }
            }
        }
        out += tag;
    }
    out.append(svg, last, std::string::npos);
    return out;
}

}  // namespace corvane::symbols
