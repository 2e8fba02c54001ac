/*
 * Serialises a display list by appending to one string, item by item in list order, so later items
 * paint over earlier ones. Each item is handled by its kind: paths, texts and embedded pictures
 * become one element or group, while a group recurses into its children. Numbers go through two
 * formatters, and attribute values pass through one escaping helper. Attributes whose value equals
 * the SVG default are mostly left out, which keeps the text short.
 */
#include "graphics/svg_writer.h"

#include <cmath>

#include "core/geo.h"

namespace corvane::graphics {

namespace {

// A NaN or infinity is written as 0, because neither is a valid SVG number and one bad value could
// make a whole path unreadable.
std::string coord(double v) { return geo::formatNumber(std::isfinite(v) ? v : 0, 1); }
std::string size(double v) { return geo::formatNumber(std::isfinite(v) ? v : 0, 2); }

void point(std::string& out, const Point& p) {
    out += coord(p[0]);
    out += ' ';
    out += coord(p[1]);
}

// Uppercase commands take absolute coordinates. No separator is needed between commands, since the
// next letter ends the previous number. Curves list their control points first and the end point
// last, as SVG expects.
void pathText(std::string& out, const PathData& d) {
    for (const Segment& s : d.segs) {
        switch (s.kind) {
            case Segment::Move:
                out += 'M';
                point(out, s.p);
                break;
            case Segment::Line:
                out += 'L';
                point(out, s.p);
                break;
            case Segment::Quad:
                out += 'Q';
                point(out, s.c1);
                out += ' ';
                point(out, s.p);
                break;
            case Segment::Cubic:
                out += 'C';
                point(out, s.c1);
                out += ' ';
                point(out, s.c2);
                out += ' ';
                point(out, s.p);
                break;
            case Segment::Close: out += 'Z'; break;
        }
    }
}

void attr(std::string& out, std::string_view name, const std::string& value) {
    out += ' ';
    out += name;
    out += "=\"";
    out += escapeXml(value);
    out += '"';
}

void writeItem(std::string& out, const Item& it) {
    switch (it.kind) {
        case Item::Path: {
            const PathStyle& s = it.style;
            std::string d;
            pathText(d, it.path);
            out += "<path";
            attr(out, "d", d);
            // "none" has to be spelled out: SVG fills a path black when the attribute is absent.
            attr(out, "fill", s.fill.empty() ? "none" : s.fill);
            if (!s.fill.empty() && s.fillOpacity != 1) attr(out, "fill-opacity", size(s.fillOpacity));
            // Without a stroke attribute SVG draws no outline, so width, dash, cap and join are
            // written only together with a colour.
            if (!s.stroke.empty()) {
                attr(out, "stroke", s.stroke);
                attr(out, "stroke-width", size(s.strokeWidth));
                const std::vector<double> dash = effectiveDash(it.path, s.dash);
                if (!dash.empty()) {
                    std::string text;
                    for (std::size_t i = 0; i < dash.size(); ++i) {
                        if (i) text += ' ';
                        text += size(dash[i]);
                    }
                    attr(out, "stroke-dasharray", text);
                }
                // Butt caps and miter joins are the SVG defaults, so only the other styles are
                // written.
                if (s.cap == Cap::Round) attr(out, "stroke-linecap", "round");
                if (s.cap == Cap::Square) attr(out, "stroke-linecap", "square");
                if (s.join == Join::Round) attr(out, "stroke-linejoin", "round");
                if (s.join == Join::Bevel) attr(out, "stroke-linejoin", "bevel");
            }
            if (s.opacity != 1) attr(out, "opacity", size(s.opacity));
            out += "/>";
            break;
        }
        case Item::Text: {
            const TextStyle& s = it.textStyle;
            out += "<text";
            attr(out, "x", coord(it.at[0]));
            attr(out, "y", coord(it.at[1]));
            // The shift is in em, so it grows with the font size and one constant suits every
            // label.
            attr(out, "dy", size(kTextCentreShift) + "em");
            attr(out, "font-family", std::string(kFontFamily));
            attr(out, "font-size", size(s.size));
            attr(out, "font-weight", std::to_string(s.weight));
            attr(out, "text-anchor", "middle");
            attr(out, "fill", s.fill);
            if (s.halo > 0) {
                attr(out, "stroke", "#fff");
                attr(out, "stroke-width", size(s.halo));
                attr(out, "stroke-linejoin", "round");
                // Painting the stroke first puts the white halo behind the glyphs; in the default
                // order its inner half would cover them.
                attr(out, "paint-order", "stroke");
            }
            // The rotation names the text's own position as its centre; without it the label would
            // swing round the picture's origin.
            if (s.rot != 0)
                attr(out, "transform", "rotate(" + coord(s.rot) + " " + coord(it.at[0]) + " " + coord(it.at[1]) + ")");
            out += '>';
            out += escapeXml(pictureText(it.text));
            out += "</text>";
            break;
        }
        case Item::Picture: {
            const Embedded& e = it.picture;
            out += "<g";
            // Transforms apply from right to left: the anchor moves to the origin, the picture is
            // scaled, then placed. With ax 50, scale 0.5 and x 200, picture x 50 lands at 200 and
            // x 70 at 210.
            attr(out, "transform",
                 "translate(" + coord(e.x) + " " + coord(e.y) + ") scale(" + geo::formatNumber(e.scale, 3) + ") translate(" +
                     size(-e.ax) + " " + size(-e.ay) + ")");
            if (it.opacity != 1) attr(out, "opacity", size(it.opacity));
            out += '>';
            std::string_view svg = e.svg;
            // A nested picture cannot carry its own XML declaration.
            if (svg.rfind("<?xml", 0) == 0) {
                // An unterminated declaration leaves an empty view, so the group is written
                // without content.
                const auto end = svg.find("?>");
                svg = end == std::string_view::npos ? std::string_view() : svg.substr(end + 2);
            }
            out += svg;
            out += "</g>";
            break;
        }
        case Item::Group: {
            out += "<g";
            // Opacity on the group fades its finished picture as a whole, so overlapping children
            // do not show through one another.
            if (it.opacity != 1) attr(out, "opacity", size(it.opacity));
            out += '>';
            for (const Item& c : it.children) writeItem(out, c);
            out += "</g>";
            break;
        }
    }
}

}  // namespace

std::string svgElements(const DisplayList& list) {
    std::string out;
    for (const Item& it : list.items) writeItem(out, it);
    return out;
}

std::string svgDocument(const DisplayList& list, double width, double height, std::string_view background) {
    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\"";
    attr(out, "width", size(width));
    attr(out, "height", size(height));
    // The view box equals the pixel size, so one unit in the display list is one pixel.
    attr(out, "viewBox", "0 0 " + size(width) + " " + size(height));
    out += '>';
    if (!background.empty())
        out += "<rect width=\"100%\" height=\"100%\" fill=\"" + escapeXml(checkedColour(background, "#ffffff")) + "\"/>";
    // The items follow the background rectangle because SVG paints in document order.
    out += svgElements(list);
    out += "</svg>\n";
    return out;
}

}  // namespace corvane::graphics
