/*
 * Draws a point measure as one self-contained SVG pin. The code is read by character position:
 * single characters choose the colour and the dashed outline, and six from the middle look up a
 * short tag in the catalogue. That tag and the start of the designation become the text in the
 * pin.
 */
#include "graphics/point_symbols.h"

#include <cctype>

#include "graphics/catalogue.h"
#include "graphics/display_list.h"

namespace corvane::graphics {

namespace {

// A short tag for the measure: its first capitalised search word ("CKP"), else the initials of
// its name.
std::string abbreviation(std::string_view sidc) {
    if (sidc.size() != 20) return "?";
    const std::string_view code = sidc.substr(10, 6);
    for (const CatalogueEntry& e : catalogue()) {
        if (e.code != code) continue;
        const std::string first = e.also.substr(0, e.also.find(' '));
        bool upper = !first.empty();
        // One character that is neither a capital nor a slash rejects the word, so "CKP" is used
        // as it stands while "Ckp" falls through to the initials.
        for (char c : first) upper = upper && (std::isupper(static_cast<unsigned char>(c)) || c == '/');
        if (upper) return first;
        std::string initials;
        bool start = true;
        for (char c : e.name) {
            if (start && std::isalpha(static_cast<unsigned char>(c)))
                initials += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            // A space or hyphen arms the next character only, so "Check-in Point" gives "CIP" and
            // a word that opens with a digit adds nothing.
            start = c == ' ' || c == '-';
        }
        return initials;
    }
    return "?";
}

}  // namespace

SymbolPicture PlaceholderPointSymbols::picture(std::string_view sidc, std::string_view designation) const {
    const bool hostile = sidc.size() > 3 && sidc[3] == '6';
    const bool planned = sidc.size() > 6 && sidc[6] == '1';
    const std::string colour = hostile ? "#c8372d" : "#101012";
    std::string tag = abbreviation(sidc);
    if (!designation.empty()) {
        tag += ' ';
        tag += designation.substr(0, 8);
    }
    const std::string text = escapeXml(pictureText(tag));
    SymbolPicture p;
    p.width = 36;
    p.height = 44;
    // The anchor is the tip of the path below, which starts at 18,42; move one and the other must
    // follow.
    p.ax = 18;
    p.ay = 42;
    p.svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"36\" height=\"44\" viewBox=\"0 0 36 44\">"
        "<path d=\"M18 42L7 23A14 14 0 1 1 29 23Z\" fill=\"#fff\" stroke=\"" +
        colour + "\" stroke-width=\"2\" stroke-linejoin=\"round\"" + (planned ? " stroke-dasharray=\"4 3\"" : "") + "/>";
    if (!text.empty())
        p.svg +=
            "<text x=\"18\" y=\"18\" dy=\"0.35em\" font-family=\"Geist\" font-size=\"9\" font-weight=\"600\" "
            "text-anchor=\"middle\" fill=\"" +
            colour + "\">" + text + "</text>";
    p.svg += "</svg>";
    return p;
}

}  // namespace corvane::graphics
