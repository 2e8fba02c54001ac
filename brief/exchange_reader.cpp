/*
 * Reads KML, GPX, NVG and MilX overlays, zipped or plain, into one common list of marks, and can
 * build a board from it. readOverlay checks the size, unpacks an archive, decodes and parses the
 * text, then lets the root element's name choose the reader; the file's extension plays no part.
 * Each reader walks the tree and calls countMark before it builds a mark and add once the mark is
 * filled. Problems surface as ExchangeError, which ends the whole import, so no partial overlay is
 * returned.
 */
#include "brief/exchange_reader.h"

#include <pugixml.hpp>

#include <cstring>
#include <functional>

#include "brief/exchange_archive.h"
#include "brief/exchange_text.h"
#include "core/text.h"

namespace corvane::exchange {

namespace {

const char* const kNotXml = "The overlay is not valid XML.";
const char* const kWrongRoot = "Choose a KML, KMZ, GPX, NVG or MilX layer file.";
const char* const kInvalidPosition = "A mark has invalid longitude or latitude.";

// The four characters XML itself treats as white space, independent of the locale.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return std::string(s);
}

// The element's name without its namespace prefix: files name their namespaces as they like.
std::string_view local(const pugi::xml_node& n) {
    // "kml:Point" and "Point" both give "Point". The view refers to the name stored in the
    // document, so it is valid only while the document lives.
    std::string_view s = n.name();
    const auto colon = s.rfind(':');
    return colon == std::string_view::npos ? s : s.substr(colon + 1);
}

// Looks at direct children only and returns the first match. Without one it returns an empty node,
// which pugixml lets callers query further, so chained lookups end in empty text instead of
// needing a test at each step.
pugi::xml_node child(const pugi::xml_node& n, std::string_view name) {
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && local(c) == name) return c;
    return {};
}

std::string textOf(const pugi::xml_node& n) { return trim(n.text().get()); }
std::string childText(const pugi::xml_node& n, std::string_view name) { return textOf(child(n, name)); }

// A missing attribute and an empty one both give an empty string; callers can't tell them apart.
std::string attr(const pugi::xml_node& n, std::string_view name) {
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
        std::string_view s = a.name();
        const auto colon = s.rfind(':');
        if (colon != std::string_view::npos) s = s.substr(colon + 1);
        if (s == name) return a.value();
    }
    return {};
}

// Skips text, comments and other nodes that aren't elements.
template <typename F>
void forEachElement(const pugi::xml_node& n, F&& f) {
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) f(c);
}

// The pieces are views into the given text, which must outlive them. Runs of spaces give no empty
// pieces.
std::vector<std::string_view> splitSpaces(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isSpace(s[i])) ++i;
        std::size_t j = i;
        while (j < s.size() && !isSpace(s[j])) ++j;
        // After trailing white space both indexes stand at the end, and this test keeps an empty
        // last piece out.
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// "lon,lat[,height]" tuples separated by white space (KML), or "x,y" pairs (NVG).
std::vector<geo::Position> tuples(std::string_view text, bool height) {
    // With height allowed, "7.4,46.9,550 7.5,46.8" gives two positions. One bad tuple rejects the
    // whole text, since leaving a point out would silently change the shape.
    std::vector<geo::Position> out;
    for (std::string_view t : splitSpaces(text)) {
        const auto c1 = t.find(',');
        if (c1 == std::string_view::npos) throw ExchangeError(kInvalidPosition);
        const std::string_view lon = t.substr(0, c1);
        std::string_view lat = t.substr(c1 + 1);
        if (const auto c2 = lat.find(','); c2 != std::string_view::npos) {
            // The height must be a number although its value is then dropped. Where no height is
            // allowed, a second comma is an error.
            if (!height || !parseDecimal(lat.substr(c2 + 1))) throw ExchangeError(kInvalidPosition);
            lat = lat.substr(0, c2);
        }
        out.push_back(checkedPosition(lon, lat));
        // Tested after each point, so exactly kMaxOverlayPoints are accepted and reading stops at
        // the next one.
        if (out.size() > kMaxOverlayPoints) throw ExchangeError(std::string(kLimitMessage));
    }
    return out;
}

// Shared by the file itself and the symbol documents inside MilX graphics. The text is checked
// before the parser sees it, and load_buffer works on its own copy, so the document doesn't depend
// on the text afterwards.
void parse(pugi::xml_document& doc, const std::string& text) {
    checkXmlText(text);
    // No document type node, no processing instructions: nothing in the text is ever resolved.
    const unsigned options = pugi::parse_default & ~(pugi::parse_doctype | pugi::parse_pi);
    if (!doc.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8)) throw ExchangeError(kNotXml);
}

// Accepts both kinds of slash: "maps\plan.v2.kml" gives "plan.v2". A name that starts with its
// only dot, such as ".kml", is kept whole rather than becoming empty.
std::string stem(std::string_view name) {
    const auto slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name = name.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(name);
}

// ---- KML --------------------------------------------------------------------------------------

void readPlacemark(const pugi::xml_node& placemark, const std::string& folder, MarkList& marks) {
    // Works in two passes: the data fields are collected first, because they may stand after the
    // geometry but are needed for each mark. Every coordinates element then makes its own mark, so
    // a placemark holding a point and a line gives two marks with the same name and code.
    std::vector<std::pair<std::string, std::string>> data;
    std::function<void(const pugi::xml_node&)> collect = [&](const pugi::xml_node& n) {
        forEachElement(n, [&](const pugi::xml_node& c) {
            const std::string_view l = local(c);
            // Field names are lowered here, so the keys passed to value() below must be lower
            // case. A field that occurs twice counts with its first value.
            if (l == "Data") data.emplace_back(text::asciiLower(attr(c, "name")), childText(c, "value"));
            else if (l == "SimpleData") data.emplace_back(text::asciiLower(attr(c, "name")), textOf(c));
            else if (l != "Placemark") collect(c);
        });
    };
    collect(placemark);
    auto value = [&](std::string_view key) {
        for (const auto& [k, v] : data)
            if (k == key) return v;
        return std::string();
    };
    const std::string designation = value("designation");
    // The enclosing folder's name wins; the placemark's own "darv" field is used only when there
    // is none.
    std::string layer = folder.empty() ? value("darv") : folder;
    std::function<void(const pugi::xml_node&)> geometry = [&](const pugi::xml_node& n) {
        forEachElement(n, [&](const pugi::xml_node& c) {
            const std::string_view l = local(c);
            // Holes are left out, so a polygon is reduced to its outer ring. Nested placemarks and
            // data fields hold no geometry of this placemark.
            if (l == "innerBoundaryIs" || l == "Placemark" || l == "ExtendedData") return;
            if (l == "Point" || l == "LineString" || l == "LinearRing") {
                forEachElement(c, [&](const pugi::xml_node& k) {
                    if (local(k) != "coordinates") return;
                    marks.countMark();
                    OverlayMark m;
                    m.layer = layer;
                    m.name = designation.empty() ? childText(placemark, "name") : designation;
                    // A polygon's outline arrives here as the LinearRing inside its outer
                    // boundary, so the ring is what marks an area.
                    m.area = l == "LinearRing";
                    m.sidc = value("sidc");
                    m.higher = value("higher");
                    m.pts = tuples(k.text().get(), true);
                    marks.add(std::move(m));
                });
                return;
            }
            geometry(c);
        });
    };
    geometry(placemark);
}

// A mark belongs to its innermost folder: a nested folder's name replaces the outer one, even when
// it is empty. Other elements, such as Document, are walked through with the folder unchanged.
void readKml(const pugi::xml_node& n, const std::string& folder, MarkList& marks) {
    forEachElement(n, [&](const pugi::xml_node& c) {
        const std::string_view l = local(c);
        if (l == "Placemark") readPlacemark(c, folder, marks);
        else if (l == "Folder") readKml(c, childText(c, "name"), marks);
        else readKml(c, folder, marks);
    });
}

// ---- GPX --------------------------------------------------------------------------------------

geo::Position gpxPosition(const pugi::xml_node& n) { return checkedPosition(attr(n, "lon"), attr(n, "lat")); }

// Searches depth first at any level below the waypoint and keeps the first code that has text; an
// empty sidc element doesn't end the search.
std::string findSidc(const pugi::xml_node& n) {
    std::string out;
    std::function<void(const pugi::xml_node&)> walk = [&](const pugi::xml_node& c) {
        forEachElement(c, [&](const pugi::xml_node& k) {
            if (!out.empty()) return;
            if (local(k) == "sidc") out = textOf(k);
            else walk(k);
        });
    };
    walk(n);
    return out;
}

void readGpx(const pugi::xml_node& root, MarkList& marks) {
    forEachElement(root, [&](const pugi::xml_node& c) {
        const std::string_view l = local(c);
        if (l == "wpt") {
            marks.countMark();
            OverlayMark m;
            m.layer = "Waypoints";
            m.name = childText(c, "name");
            if (m.name.empty()) m.name = childText(c, "desc");
            m.sidc = findSidc(c);
            m.pts = {gpxPosition(c)};
            marks.add(std::move(m));
        } else if (l == "rte" || l == "trk") {
            const std::string name = childText(c, "name");
            // Makes one mark from the points directly under the holder. A route is one holder, but
            // each segment of a track is its own, so a track with three segments gives three marks
            // of the same name and the gaps between them aren't bridged.
            auto track = [&](const pugi::xml_node& holder, std::string_view point) {
                marks.countMark();
                OverlayMark m;
                m.layer = l == "rte" ? "Routes" : "Tracks";
                m.name = name;
                forEachElement(holder, [&](const pugi::xml_node& p) {
                    if (local(p) == point) {
                        m.pts.push_back(gpxPosition(p));
                        if (m.pts.size() > kMaxOverlayPoints) throw ExchangeError(std::string(kLimitMessage));
                    }
                });
                marks.add(std::move(m));
            };
            if (l == "rte") track(c, "rtept");
            else
                forEachElement(c, [&](const pugi::xml_node& s) {
                    if (local(s) == "trkseg") track(s, "trkpt");
                });
        }
    });
}

// ---- NVG --------------------------------------------------------------------------------------

void readNvg(const pugi::xml_node& n, const std::string& layer, MarkList& marks) {
    // A g element sets the layer for what it contains, and one without a label resets it to empty.
    // Unknown elements are searched with the layer unchanged, while the content of a recognised
    // mark isn't searched for further marks.
    forEachElement(n, [&](const pugi::xml_node& c) {
        const std::string_view l = local(c);
        if (l == "g") {
            readNvg(c, attr(c, "label"), marks);
            return;
        }
        const bool point = l == "point" || l == "text";
        const bool circle = l == "circle";
        const bool path = l == "polyline" || l == "polygon" || l == "arrow" || l == "corridor" || l == "multipoint";
        if (!point && !circle && !path) {
            readNvg(c, layer, marks);
            return;
        }
        marks.countMark();
        OverlayMark m;
        m.layer = layer;
        m.name = attr(c, "label");
        // A text element may carry its words as content instead of a label; the label has
        // priority.
        if (l == "text" && m.name.empty()) m.name = textOf(c);
        const std::string symbol = attr(c, "symbol");
        const auto colon = symbol.rfind(':');
        // Drops the prefix that names the symbol set: "app6a:SFGP" leaves "SFGP". Without a colon
        // the value is taken whole.
        m.sidc = colon == std::string::npos ? symbol : symbol.substr(colon + 1);
        m.tactical = true;
        if (point) {
            m.pts = {checkedPosition(attr(c, "x"), attr(c, "y"))};
        } else if (circle) {
            m.pts = {checkedPosition(attr(c, "cx"), attr(c, "cy"))};
            const auto r = parseDecimal(attr(c, "r"));
            // The comparisons are written as negations so that a NaN is refused too, along with
            // zero, negative radii and those from kMaxRadius upwards.
            if (!r || !(*r > 0) || !(*r < kMaxRadius)) throw ExchangeError("Unsupported circle radius.");
            m.radius = *r;
        } else {
            // Of the shapes with a points list only the polygon is an area; arrows, corridors and
            // the rest stay open. Heights aren't accepted here.
            m.pts = tuples(attr(c, "points"), false);
            m.area = l == "polygon";
        }
        marks.add(std::move(m));
    });
}

// ---- MilX -------------------------------------------------------------------------------------

void readMilxGraphic(const pugi::xml_node& g, const std::string& layer, MarkList& marks) {
    marks.countMark();
    OverlayMark m;
    m.layer = layer;
    m.tactical = true;
    // The symbol is an XML document carried as text; it passes the same checks as the file.
    const std::string inner = child(g, "MssStringXML").text().get();
    // A graphic without a symbol text is kept with an empty code. Text that is present but isn't
    // valid XML fails the import, as it would for the file.
    if (!inner.empty()) {
        pugi::xml_document doc;
        parse(doc, inner);
        pugi::xml_node symbol = doc.document_element();
        // The Symbol element may be the root or a direct child of it. If it is neither, the node
        // is empty and code, name and higher stay empty.
        if (local(symbol) != "Symbol") symbol = child(symbol, "Symbol");
        m.sidc = attr(symbol, "ID");
        forEachElement(symbol, [&](const pugi::xml_node& a) {
            if (local(a) != "Attribute") return;
            const std::string id = attr(a, "ID");
            // Attribute "T" supplies the mark's name and "M" its higher formation; other
            // attributes are ignored.
            if (id == "T") m.name = textOf(a);
            else if (id == "M") m.higher = textOf(a);
        });
    }
    forEachElement(child(g, "PointList"), [&](const pugi::xml_node& p) {
        if (local(p) != "Point") return;
        m.pts.push_back(checkedPosition(childText(p, "X"), childText(p, "Y")));
        if (m.pts.size() > kMaxOverlayPoints) throw ExchangeError(std::string(kLimitMessage));
    });
    marks.add(std::move(m));
}

void readMilxLayer(const pugi::xml_node& layerNode, MarkList& marks) {
    // X and Y are read as longitude and latitude, so a layer that states another coordinate system
    // is refused instead of being misplaced. A layer without the element is accepted.
    if (pugi::xml_node cs = child(layerNode, "CoordSystemType"); cs && textOf(cs) != "WGS84")
        throw ExchangeError("Export the MilX layer in WGS84 first.");
    const std::string name = childText(layerNode, "Name");
    // Finds graphics at any depth but stops at a nested MilXLayer, so that its graphics aren't
    // filed under this layer's name.
    std::function<void(const pugi::xml_node&)> walk = [&](const pugi::xml_node& n) {
        forEachElement(n, [&](const pugi::xml_node& c) {
            if (local(c) == "MilXGraphic") readMilxGraphic(c, name, marks);
            else if (local(c) != "MilXLayer") walk(c);
        });
    };
    walk(layerNode);
}

// Descends until it meets a layer, which covers both accepted roots: the layer itself and a
// document with several layers.
void readMilx(const pugi::xml_node& n, MarkList& marks) {
    if (local(n) == "MilXLayer") {
        readMilxLayer(n, marks);
        return;
    }
    forEachElement(n, [&](const pugi::xml_node& c) { readMilx(c, marks); });
}

}  // namespace

Overlay readOverlay(std::string_view name, std::string_view bytes) {
    if (bytes.size() > kMaxOverlayBytes) throw ExchangeError(std::string(kLimitMessage));
    // Declared outside the branch because bytes becomes a view of it and is still read after the
    // branch ends.
    std::string layerBytes;
    if (looksLikeZip(bytes)) {
        layerBytes = readArchiveLayer(bytes).bytes;
        bytes = layerBytes;
    }
    const std::string text = decodeText(bytes);
    pugi::xml_document doc;
    parse(doc, text);
    const pugi::xml_node root = doc.document_element();
    const std::string_view kind = local(root);
    MarkList marks;
    Overlay out;
    if (kind == "kml") {
        readKml(root, {}, marks);
        // An absent Document or name gives an empty title, and the file's name then takes its
        // place below. NVG sets no title here, so it always takes that path.
        out.title = childText(child(root, "Document"), "name");
    } else if (kind == "gpx") {
        readGpx(root, marks);
        out.title = childText(child(root, "metadata"), "name");
    } else if (kind == "nvg") {
        readNvg(root, {}, marks);
    } else if (kind == "MilXLayer" || kind == "MilXDocument_Layer") {
        readMilx(root, marks);
        // Read before the marks are taken out of the list further down; the first mark's layer
        // names the overlay.
        if (!marks.marks().empty()) out.title = marks.marks().front().layer;
    } else {
        throw ExchangeError(kWrongRoot);
    }
    if (out.title.empty()) out.title = stem(name);
    out.marks = marks.take();
    return out;
}

board::Board importOverlay(std::string_view name, std::string_view bytes, const BuildOptions& options) {
    Overlay overlay = readOverlay(name, bytes);
    BuildOptions o = options;
    // The overlay's title replaces whatever the caller set, cut to 200 characters; the other
    // options pass through unchanged.
    o.title = cutChars(overlay.title, 200);
    return boardFromMarks(overlay.marks, o);
}

const std::vector<OverlayFileType>& overlayFileTypes() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid.
    static const std::vector<OverlayFileType> types = {
        {"KML", "application/vnd.google-earth.kml+xml", ".kml"},
        {"TAK overlay", "application/vnd.google-earth.kmz", ".kmz"},
        {"GPX", "application/gpx+xml", ".gpx"},
        {"NVG 2.0", "application/xml", ".nvg"},
        {"MilX layer", "application/xml", ".milxly"},
        {"MilX layer", "application/zip", ".milxlyz"},
    };
    return types;
}

}  // namespace corvane::exchange
