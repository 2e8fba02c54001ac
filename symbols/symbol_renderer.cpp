#include "symbols/symbol_renderer.h"

#include <cstdlib>
#include <regex>

namespace corvane::symbols {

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

std::string prepareSvgForQt(std::string svg) {
    replaceAll(svg, "rbg(", "rgb(");
    replaceAll(svg, "font-family=\"Arial\"", "font-family=\"Liberation Sans\"");
    // Text elements with a middle baseline: QtSvg ignores dominant-baseline, so move the
    // baseline down by half the x-height of the font size.
    static const std::regex textTag("<text\\b[^>]*>");
    std::string out;
    auto begin = std::sregex_iterator(svg.begin(), svg.end(), textTag);
    std::size_t last = 0;
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
        std::string tag = it->str();
        out.append(svg, last, static_cast<std::size_t>(it->position()) - last);
        last = static_cast<std::size_t>(it->position() + it->length());
        const std::size_t db = tag.find(" dominant-baseline=\"");
        if (db != std::string::npos) {
            const std::size_t end = tag.find('"', db + 20);
            const std::string value = tag.substr(db + 20, end - db - 20);
            tag.erase(db, end + 1 - db);
            if (value == "middle" || value == "central") {
                static const std::regex yAttr(" y=\"([-0-9.eE+]+)\"");
                static const std::regex sizeAttr(" font-size=\"([-0-9.eE+]+)\"");
                std::smatch y, size;
                if (std::regex_search(tag, y, yAttr) && std::regex_search(tag, size, sizeAttr)) {
                    const double shifted =
                        std::strtod(y[1].str().c_str(), nullptr) + std::strtod(size[1].str().c_str(), nullptr) * kXHeightEm / 2;
                    tag.replace(static_cast<std::size_t>(y.position(1)), static_cast<std::size_t>(y.length(1)), number(shifted));
                }
            }
        }
        out += tag;
    }
    out.append(svg, last, std::string::npos);
    return out;
}

}  // namespace corvane::symbols
