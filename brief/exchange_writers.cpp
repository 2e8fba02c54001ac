/*
 * Turns a feature collection into GeoJSON, KML, GPX, NVG or MilX text; the XML is built by
 * appending strings. Each XML writer walks the features, gets their positions from geometryParts
 * and picks elements by geometry type. KML and NVG first group features into folders, GPX puts
 * points ahead of tracks, and MilX keeps the marks whose letter code and drawing rule it can
 * express and counts the rest. Free text goes out through the escaping helpers and coordinates
 * through coordText, so a new element must do likewise to keep the file well formed.
 */
#include "brief/exchange_writers.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "brief/exchange_features.h"
#include "brief/exchange_text.h"
#include "core/json_write.h"
#include "graphics/catalogue.h"
#include "graphics/geo_output.h"

namespace corvane::exchange {

using json::Value;

namespace {

constexpr std::string_view kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Features grouped by their darv's name ("Marks" without one), groups in order of first use.
std::vector<std::pair<std::string, std::vector<const Value*>>> folders(const Value& collection) {
    // The groups hold pointers into the collection, which must therefore stay alive and unchanged
    // while they are used. A linear search over a vector, rather than a map, is what keeps the
    // order of first use.
    std::vector<std::pair<std::string, std::vector<const Value*>>> out;
    for (const Value& f : collection.get("features").asArray()) {
        const Value& d = f.get("properties").get("darv");
        const std::string name = d.isString() ? d.asString() : "Marks";
        auto it = std::find_if(out.begin(), out.end(), [&](const auto& g) { return g.first == name; });
        if (it == out.end()) {
            out.push_back({name, {}});
            // Adding a group may move the vector's storage and leave the old iterator dangling, so
            // it is taken again.
            it = out.end() - 1;
        }
        it->second.push_back(&f);
    }
    return out;
}

std::string lonLat(const geo::Position& p) { return coordText(p[0]) + "," + coordText(p[1]); }

// Longitude comes first, with a comma inside each pair and a space between pairs. An empty list
// gives an empty string.
std::string coordinateList(const std::vector<geo::Position>& pts) {
    std::string s;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        if (i) s += ' ';
        s += lonLat(pts[i]);
    }
    return s;
}

// kmlColour cuts at fixed offsets, so a colour from a feature has to pass this test first; short
// forms such as "#abc" fail it.
bool isHexColour(std::string_view c) {
    return c.size() == 7 && c[0] == '#' &&
           std::all_of(c.begin() + 1, c.end(), [](char x) { return std::isxdigit(static_cast<unsigned char>(x)); });
}

// "#rrggbb" as KML's "aabbggrr".
std::string kmlColour(std::string_view hex, std::string_view alpha) {
    // The hex pairs are taken from the back: "#c8372d" with alpha "ff" gives "ff2d37c8".
    std::string s(alpha);
    s += hex.substr(5, 2);
    s += hex.substr(3, 2);
    s += hex.substr(1, 2);
    std::transform(s.begin(), s.end(), s.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return s;
}

// The name is written as it stands, so it must be a valid tag name; the text alone is escaped.
std::string element(std::string_view name, std::string_view text) {
    return "<" + std::string(name) + ">" + xmlText(text) + "</" + std::string(name) + ">";
}

}  // namespace

std::string writeGeoJson(const json::Value& collection) { return json::write(collection, 1); }

// ---- KML ------------------------------------------------------------------------------------

std::string writeKml(const json::Value& collection, const std::string& title, const KmlIcons& icons) {
    std::string out(kXmlHead);
    out += "<kml xmlns=\"";
    out += kKmlNamespace;
    out += "\"><Document>";
    out += element("name", title);
    for (const auto& [folder, features] : folders(collection)) {
        out += "<Folder>" + element("name", folder);
        for (const Value* f : features) {
            const GeometryParts g = geometryParts(*f);
            // A feature without geometry gets no placemark, though its folder is still written.
            if (g.parts.empty()) continue;
            out += "<Placemark>" + element("name", displayName(*f));
            if (g.type == "Point") {
                const std::string_view sidc = textProperty(*f, "sidc");
                if (textProperty(*f, "kind") == "unit") {
                    // A unit whose symbol code has no entry in the icon map is still exported,
                    // just without a style of its own.
                    if (auto it = icons.find(std::string(sidc)); it != icons.end()) {
                        out += "<Style><IconStyle><Icon><href>" + xmlText(it->second.href) + "</href></Icon>";
                        out += "<hotSpot x=\"" + coordText(it->second.x, 4) + "\" y=\"" + coordText(it->second.y, 4) +
                               "\" xunits=\"fraction\" yunits=\"fraction\"/></IconStyle></Style>";
                    }
                }
            } else {
                const std::string_view c = textProperty(*f, "colour");
                // A valid colour on the feature wins; otherwise a hostile side gives red and
                // anything else near black. Checking the value here also keeps unescaped feature
                // text out of the style.
                const std::string hex = isHexColour(c)                          ? std::string(c)
                                        : textProperty(*f, "side") == "hostile" ? "#c8372d"
                                                                                : "#101012";
                out += "<Style><LineStyle><color>" + kmlColour(hex, "ff") + "</color><width>2</width></LineStyle>";
                // The fill uses the line's colour at alpha 0x26, which is 38 of 255 or about 15
                // percent, so the map shows through.
                out += "<PolyStyle><color>" + kmlColour(hex, "26") + "</color></PolyStyle></Style>";
            }
            std::string data;
            for (std::string_view key : {"sidc", "designation", "higher", "kind", "darv"}) {
                const Value& v = f->get("properties").get(key);
                // Missing properties and those that are not strings are skipped, and with none
                // left the extended data block is omitted.
                if (!v.isString()) continue;
                data += "<Data name=\"" + std::string(key) + "\"><value>" + xmlText(v.asString()) + "</value></Data>";
            }
            if (!data.empty()) out += "<ExtendedData>" + data + "</ExtendedData>";
            std::string geometry;
            for (const auto& part : g.parts) {
                if (g.type == "Point") {
                    geometry += "<Point><coordinates>" + lonLat(part[0]) + "</coordinates></Point>";
                } else if (g.type == "Polygon") {
                    geometry += "<Polygon><outerBoundaryIs><LinearRing><coordinates>" + coordinateList(part) +
                                "</coordinates></LinearRing></outerBoundaryIs></Polygon>";
                } else {
                    // Tessellation lets a long line follow the terrain instead of cutting through
                    // it.
                    geometry += "<LineString><tessellate>1</tessellate><coordinates>" + coordinateList(part) +
                                "</coordinates></LineString>";
                }
            }
            // A placemark takes a single geometry, so several parts need a wrapper while one part
            // stands alone.
            out += g.parts.size() > 1 ? "<MultiGeometry>" + geometry + "</MultiGeometry>" : geometry;
            out += "</Placemark>";
        }
        out += "</Folder>";
    }
    out += "</Document></kml>\n";
    return out;
}

// ---- GPX ------------------------------------------------------------------------------------

namespace {

// The test rounds to the same seven decimals that are printed: 179.99999999 would come out as 180,
// so it is written as -180. With close false the tag stays open, and the caller must add the
// children and the end tag.
std::string gpxPoint(std::string_view tag, const geo::Position& p, bool close) {
    // GPX longitudes run from -180 inclusive to 180 exclusive.
    const double lon = geo::roundTo(p[0], 7) == 180 ? -180 : p[0];
    return "<" + std::string(tag) + " lat=\"" + coordText(p[1]) + "\" lon=\"" + coordText(lon) + "\"" + (close ? "/>" : ">");
}

}  // namespace

std::string writeGpx(const json::Value& collection, const std::string& title) {
    std::string out(kXmlHead);
    out += "<gpx version=\"1.1\" creator=\"Corvane\" xmlns=\"";
    out += kGpxNamespace;
    out += "\" xmlns:tm=\"";
    out += kGpxOwnNamespace;
    out += "\"><metadata>" + element("name", title) + "</metadata>";
    // GPX requires waypoints before tracks, whatever the order of the features, so tracks gather
    // here and are appended after the loop.
    std::string tracks;
    for (const Value& f : collection.get("features").asArray()) {
        const GeometryParts g = geometryParts(f);
        if (g.parts.empty()) continue;
        if (g.type == "Point") {
            out += gpxPoint("wpt", g.parts[0][0], false) + element("name", displayName(f));
            if (const std::string_view sidc = textProperty(f, "sidc"); !sidc.empty())
                out += "<extensions>" + element("tm:sidc", sidc) + "</extensions>";
            out += "</wpt>";
            continue;
        }
        tracks += "<trk>" + element("name", displayName(f));
        // Each part becomes its own segment, so separate parts are not joined by a line. Polygons
        // take this path too and come out as outlines.
        for (const auto& part : g.parts) {
            tracks += "<trkseg>";
            for (const auto& p : part) tracks += gpxPoint("trkpt", p, true);
            tracks += "</trkseg>";
        }
        tracks += "</trk>";
    }
    out += tracks;
    out += "</gpx>\n";
    return out;
}

// ---- NVG ------------------------------------------------------------------------------------

std::string writeNvg(const json::Value& collection, const symbols::Catalogue* catalogue) {
    std::string out(kXmlHead);
    out += "<nvg xmlns=\"";
    out += kNvgNamespace;
    out += "\" version=\"2.0.0\">";
    // The counter runs across groups and parts, which keeps each uri unique within the file. It
    // restarts with each export, so the same mark may get another number next time.
    int n = 0;
    for (const auto& [folder, features] : folders(collection)) {
        out += "<g label=\"" + xmlAttr(folder) + "\">";
        for (const Value* f : features) {
            const GeometryParts g = geometryParts(*f);
            const std::string name = xmlAttr(displayName(*f));
            // Each part is copied because the polygon branch may shorten it.
            for (auto part : g.parts) {
                const std::string head = " uri=\"urn:corvane:mark:" + std::to_string(++n) + "\" label=\"" + name + "\"";
                if (g.type == "Point") {
                    out += "<point" + head + " x=\"" + coordText(part[0][0]) + "\" y=\"" + coordText(part[0][1]) + "\"";
                    if (textProperty(*f, "kind") == "unit") {
                        // A unit without a letter code still goes out as a plain labelled point.
                        if (const std::string code = letterCode(*f, catalogue); !code.empty())
                            out += " symbol=\"2525c:" + xmlAttr(code) + "\"";
                    }
                    out += "/>";
                } else if (g.type == "Polygon") {
                    // An NVG polygon closes itself, so the repeated last point is dropped: A B C A
                    // is written as A B C.
                    if (part.size() >= 2 && part.front() == part.back()) part.pop_back();
                    out += "<polygon" + head + " points=\"" + coordinateList(part) + "\"/>";
                } else {
                    out += "<polyline" + head + " points=\"" + coordinateList(part) + "\"/>";
                }
            }
        }
        out += "</g>";
    }
    out += "</nvg>\n";
    return out;
}

// ---- MilX -----------------------------------------------------------------------------------

namespace {

// The axis order MilX reads: the width point last, the shaft from tip to start.
std::vector<geo::Position> milxAxis(std::vector<geo::Position> pts) {
    // The list must not be empty. Start, bend, tip, width becomes tip, bend, start, width: the
    // width point is set aside so that the reversal touches the shaft alone.
    const geo::Position width = pts.back();
    pts.pop_back();
    std::reverse(pts.begin(), pts.end());
    pts.push_back(width);
    return pts;
}

// The simple axis (start to tip) as the control points of a supporting attack: the shaft and
// its width point, laid out in ground metres at the start.
std::vector<geo::Position> supportingAxisPoints(const std::vector<geo::Position>& pts) {
    const graphics::CatalogueEntry* supporting = graphics::catalogueEntry("axis-supporting");
    // Without the catalogue entry, or with fewer than two points, the input comes back unchanged
    // and the caller's count of points decides what happens to it.
    if (!supporting || pts.size() < 2) return pts;
    // The first point anchors the plane, and the same plane must convert the points back, or the
    // result would be shifted.
    const graphics::LocalPlane plane(pts[0]);
    std::vector<geo::Point> local;
    for (const auto& p : pts) local.push_back(plane.toPlane(p));
    std::vector<geo::Position> out;
    for (const auto& q : graphics::completePoints(*supporting, local)) out.push_back(plane.toPosition(q));
    return out;
}

}  // namespace

MilxLayer writeMilxLayer(const json::Value& collection, const std::string& title, const symbols::Catalogue* catalogue) {
    MilxLayer layer;
    std::string graphicsXml;
    for (const Value& f : collection.get("features").asArray()) {
        const std::string code = letterCode(f, catalogue);
        const GeometryParts g = geometryParts(f);
        // The code must be known to be non-empty before its first letter is read further down.
        if (code.empty() || g.parts.empty()) {
            ++layer.omitted;
            continue;
        }
        // A MilX graphic is written from the first part alone; further parts are neither written
        // nor counted as omitted.
        std::vector<geo::Position> pts = g.parts[0];
        std::string text, higher;
        if (textProperty(f, "kind") == "unit") {
            text = textProperty(f, "designation");
            higher = textProperty(f, "higher");
        } else {
            const std::string type(textProperty(f, "type"));
            const graphics::CatalogueEntry* entry = graphics::catalogueEntry(type);
            // Besides units, a mark must be a graphic with a catalogue entry and a letter code
            // starting with G; others are counted and left out.
            if (textProperty(f, "kind") != "graphic" || !entry || code[0] != 'G') {
                ++layer.omitted;
                continue;
            }
            const std::string name(textProperty(f, "name"));
            // This has to come before the rule tests, because the axis branch counts and reorders
            // the points produced here.
            if (type == "axis") pts = supportingAxisPoints(pts);
            if (entry->rule == graphics::Rule::Area) {
                // The closing point is removed as for NVG, so an outline of A B C A is listed as
                // three points.
                if (pts.size() >= 2 && pts.front() == pts.back()) pts.pop_back();
                text = name;
            } else if (entry->rule == graphics::Rule::Axis || type == "axis") {
                // An axis needs a tip, a start and a width point. A simple axis that could not be
                // completed above still has too few and is omitted.
                if (pts.size() < 3) {
                    ++layer.omitted;
                    continue;
                }
                pts = milxAxis(std::move(pts));
            } else if (entry->rule == graphics::Rule::Point) {
                // Points and areas pass their name on as text. A line is accepted as well but its
                // name is not written, and rules other than these are omitted.
                text = name;
            } else if (entry->rule != graphics::Rule::Line) {
                ++layer.omitted;
                continue;
            }
        }
        // The symbol is XML carried as the text of another element: built and escaped once as
        // its own document, then escaped again as text. Attributes are cut before escaping, so
        // no cut falls inside a character reference.
        std::string symbol = "<Symbol ID=\"" + xmlAttr(code) + "\">";
        // Filtering runs before the cut so that dropped characters do not use up the 15 places,
        // and escaping runs after it, so 15 ampersands may grow to 75 bytes.
        if (!higher.empty()) symbol += "<Attribute ID=\"M\">" + xmlText(cutChars(xmlChars(higher), 15)) + "</Attribute>";
        if (!text.empty()) symbol += "<Attribute ID=\"T\">" + xmlText(cutChars(xmlChars(text), 15)) + "</Attribute>";
        symbol += "</Symbol>";
        // This is the second escaping: "A & B" holds "&amp;" inside the symbol and "&amp;amp;"
        // here, so a reader that unescapes the text once gets valid symbol XML back.
        graphicsXml += "<MilXGraphic><MssStringXML>" + xmlText(symbol) + "</MssStringXML><PointList>";
        for (const auto& p : pts) graphicsXml += "<Point><X>" + coordText(p[0]) + "</X><Y>" + coordText(p[1]) + "</Y></Point>";
        graphicsXml += "</PointList></MilXGraphic>";
        ++layer.written;
    }
    // An empty collection ends here too, so a returned layer holds at least one graphic. When some
    // marks were left out, the caller learns of it from the omitted count.
    if (layer.written == 0) throw ExchangeError("None of the visible marks have supported MilX codes.");
    // The document is assembled last, once it is certain that there is something to put in it.
    layer.xml = std::string(kXmlHead) + "<MilXDocument_Layer xmlns=\"" + std::string(kMilxNamespace) + "\">" +
                "<MssLibraryVersionTag>2025.02.20</MssLibraryVersionTag><MilXLayer>" + element("Name", title) +
                "<LayerType>Normal</LayerType><GraphicList>" + graphicsXml +
                "</GraphicList><CoordSystemType>WGS84</CoordSystemType><ViewScale>0.1</ViewScale><SymbolSize>1</SymbolSize>"
                "</MilXLayer></MilXDocument_Layer>\n";
    return layer;
}

}  // namespace corvane::exchange
