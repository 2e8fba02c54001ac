/*
 * Writes a presentation package as a list of paths and contents, without zipping it. deckParts()
 * drives everything: it emits the content types, the presentation, one theme, master and blank
 * layout, then the slides with their relationship files, and the pictures last. The helpers above
 * it return XML as plain strings, and the deck's own text reaches that XML through textShape(),
 * which escapes it with xmlText(). Parts find each other by relationship ids that come from list
 * order, so the lists and the ids written in the XML must be changed together.
 */
#include "brief/slides.h"

#include <stdexcept>

#include "core/text.h"

namespace corvane::brief {

namespace {

constexpr const char* kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr const char* kInk = "151719";
constexpr const char* kMuted = "52585D";
constexpr const char* kAccent = "235CCA";
// An inch has 914400 EMU, so one unit is 1/96 inch, and 1280 × 720 units come to 12192000 ×
// 6858000, the slide size deckParts() writes as fixed text. Change one and the other must follow.
constexpr long long kEmu = 9525;  // per slide unit (1280 × 720 units)
constexpr const char* kNsA = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr const char* kNsR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kNsP = "http://schemas.openxmlformats.org/presentationml/2006/main";
// Namespace of the .rels files themselves; kNsR is the one behind r:id and r:embed inside the
// other parts.
constexpr const char* kRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
// A prefix that rels() completes with a short type such as "slide" or "image".
constexpr const char* kRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Counts characters by skipping UTF-8 continuation bytes (10xxxxxx): "é" takes two bytes and
// counts as 1.
std::size_t utf8Chars(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// The format wants whole numbers, so a fraction is cut off: 64 units give 609600.
std::string emu(double units) { return std::to_string(static_cast<long long>(units * kEmu)); }

std::string xfrm(double x, double y, double w, double h) {
    return "<a:xfrm><a:off x=\"" + emu(x) + "\" y=\"" + emu(y) + "\"/><a:ext cx=\"" + emu(w) + "\" cy=\"" + emu(h) +
           "\"/></a:xfrm>";
}

// One text box: place and size in slide units, pt in whole points, colour as six hex digits
// without "#". The id must be unique within its slide, and 1 is already taken by the root group.
// The colour goes into the XML as it stands, unlike name and text, which are escaped.
struct Box {
    int id;
    const char* name;
    std::string text;
    double x, y, w, h;
    int pt;
    const char* colour;
    bool bold;
};

// The insets are zero, so the coordinates given in deckParts() are those of the text itself and
// not of a frame around it.
std::string textShape(const Box& b) {
    std::string s = "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(b.id) + "\" name=\"" + xmlText(b.name) +
                    "\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr>" + xfrm(b.x, b.y, b.w, b.h) +
                    "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:noFill/></p:spPr>"
                    "<p:txBody><a:bodyPr wrap=\"square\" lIns=\"0\" tIns=\"0\" rIns=\"0\" bIns=\"0\" anchor=\"t\">"
                    "<a:normAutofit/></a:bodyPr><a:lstStyle/>";
    // One paragraph per line, one run each.
    std::string_view rest = b.text;
    // Runs at least once, so empty text still gives the one paragraph that a text body must have.
    // "a\r\nb" gives the paragraphs "a" and "b"; a line feed at the very end adds an empty one.
    while (true) {
        const auto cut = rest.find('\n');
        std::string_view line = rest.substr(0, cut);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The size is written in hundredths of a point: 24 pt becomes 2400.
        s += "<a:p><a:r><a:rPr lang=\"en-GB\" sz=\"" + std::to_string(b.pt * 100) + "\" b=\"" + (b.bold ? "1" : "0") +
             "\" dirty=\"0\"><a:solidFill><a:srgbClr val=\"" + b.colour +
             "\"/></a:solidFill><a:latin typeface=\"Arial\"/>"
             "</a:rPr><a:t>" +
             xmlText(line) + "</a:t></a:r></a:p>";
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    return s + "</p:txBody></p:sp>";
}

// Builds one slide with its own white background. Order in the shape tree is drawing order, so the
// picture, added last, would cover a box that reached under it.
std::string slide(const std::vector<Box>& boxes, bool picture) {
    std::string s = std::string(kDecl) + "<p:sld xmlns:a=\"" + kNsA + "\" xmlns:r=\"" + kNsR + "\" xmlns:p=\"" + kNsP +
                    "\"><p:cSld><p:bg><p:bgPr><a:solidFill><a:srgbClr val=\"FFFFFF\"/></a:solidFill><a:effectLst/>"
                    "</p:bgPr></p:bg><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/>"
                    "</p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/>"
                    "<a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"0\" cy=\"0\"/></a:xfrm></p:grpSpPr>";
    for (const Box& b : boxes) s += textShape(b);
    // The picture uses shape id 6 and relationship rId2. A slide that has one must therefore keep
    // its boxes off id 6 and list the image second in its .rels part.
    if (picture) {
        // The left edge is 1280 - 24 - 936 = 320 and the bottom 24 + 672 = 696, which leaves 24
        // units free above, below and to the right. The text column ends at 32 + 266 = 298, clear
        // of the map. The JPEG is stretched to fill 936 × 672, so it needs that shape to keep its
        // proportions.
        s += "<p:pic><p:nvPicPr><p:cNvPr id=\"6\" name=\"Map\"/><p:cNvPicPr><a:picLocks noChangeAspect=\"1\"/>"
             "</p:cNvPicPr><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed=\"rId2\"/><a:stretch><a:fillRect/>"
             "</a:stretch></p:blipFill><p:spPr>" +
             xfrm(1280 - 24 - 936, 24, 936, 672) + "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>";
    }
    return s + "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";
}

// Ids follow the position in the list, starting at rId1, and other parts refer to them by number,
// so reordering the pairs breaks those references. Types and targets are not escaped; callers pass
// only fixed names and numbers.
std::string rels(const std::vector<std::pair<std::string, std::string>>& list) {
    std::string s = std::string(kDecl) + "<Relationships xmlns=\"" + kRelNs + "\">";
    int i = 1;
    for (const auto& [type, target] : list)
        s += "<Relationship Id=\"rId" + std::to_string(i++) + "\" Type=\"" + kRelType + type + "\" Target=\"" + target + "\"/>";
    return s + "</Relationships>";
}

std::string theme() {
    std::string s = std::string(kDecl) + "<a:theme xmlns:a=\"" + kNsA +
                    "\" name=\"Corvane\"><a:themeElements>"
                    "<a:clrScheme name=\"Corvane\">";
    // The format wants these twelve colours in this order. dk1, dk2 and accent1 repeat kInk,
    // kMuted and kAccent, but the text boxes write their colours directly, so a change here does
    // not reach the slides' text.
    const std::pair<const char*, const char*> scheme[] = {{"dk1", "151719"},     {"lt1", "FFFFFF"},     {"dk2", "52585D"},
                                                          {"lt2", "F0F2F4"},     {"accent1", "235CCA"}, {"accent2", "057E7B"},
                                                          {"accent3", "B94E33"}, {"accent4", "7C9597"}, {"accent5", "DFB16D"},
                                                          {"accent6", "5C7284"}, {"hlink", "235CCA"},   {"folHlink", "52585D"}};
    for (const auto& [name, rgb] : scheme) s += std::string("<a:") + name + "><a:srgbClr val=\"" + rgb + "\"/></a:" + name + ">";
    s += "</a:clrScheme><a:fontScheme name=\"Corvane\">"
         "<a:majorFont><a:latin typeface=\"Arial\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:majorFont>"
         "<a:minorFont><a:latin typeface=\"Arial\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:minorFont>"
         "</a:fontScheme><a:fmtScheme name=\"Corvane\"><a:fillStyleLst>";
    // The format requires at least three entries in each of the four style lists, although no
    // shape on these slides refers to them. phClr stands for the colour of whatever shape uses the
    // style.
    for (int i = 0; i < 3; ++i) s += "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>";
    s += "</a:fillStyleLst><a:lnStyleLst>";
    for (const char* w : {"9525", "19050", "28575"})
        s += std::string("<a:ln w=\"") + w + "\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln>";
    s += "</a:lnStyleLst><a:effectStyleLst>";
    for (int i = 0; i < 3; ++i) s += "<a:effectStyle><a:effectLst/></a:effectStyle>";
    s += "</a:effectStyleLst><a:bgFillStyleLst>";
    for (int i = 0; i < 3; ++i) s += "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>";
    return s + "</a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>";
}

// A shape tree holding only its required root group. The master and the layout share it, so a
// slide shows nothing but its own shapes.
std::string emptyTree() {
    return "<p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
           "<p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/><a:chOff x=\"0\" y=\"0\"/>"
           "<a:chExt cx=\"0\" cy=\"0\"/></a:xfrm></p:grpSpPr></p:spTree>";
}

// The layout list points to rId1, so the layout must come first in the master's .rels part. Master
// and layout ids share one number range that begins at 2147483648; the master has that number in
// the presentation and the layout takes the next.
std::string master() {
    return std::string(kDecl) + "<p:sldMaster xmlns:a=\"" + kNsA + "\" xmlns:r=\"" + kNsR + "\" xmlns:p=\"" + kNsP +
           "\"><p:cSld><p:bg><p:bgPr><a:solidFill><a:srgbClr val=\"FFFFFF\"/></a:solidFill><a:effectLst/></p:bgPr>"
           "</p:bg>" +
           emptyTree() +
           "</p:cSld>"
           "<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" accent2=\"accent2\" "
           "accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" "
           "folHlink=\"folHlink\"/><p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/>"
           "</p:sldLayoutIdLst></p:sldMaster>";
}

std::string layout() {
    return std::string(kDecl) + "<p:sldLayout xmlns:a=\"" + kNsA + "\" xmlns:r=\"" + kNsR + "\" xmlns:p=\"" + kNsP +
           "\" type=\"blank\" preserve=\"1\"><p:cSld name=\"Blank\">" + emptyTree() +
           "</p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>";
}

}  // namespace

// Filters first and escapes last, because escaping cannot rescue a forbidden character: even as a
// numeric reference it would make the part invalid.
std::string xmlText(std::string_view in) {
    std::string kept;
    kept.reserve(in.size());
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    const auto* end = s + in.size();
    while (s < end) {
        const unsigned char c = *s;
        if (c < 0x80) {
            if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') kept += static_cast<char>(c);
            ++s;
            continue;
        }
        const std::size_t n = text::utf8SequenceLength(s, end);
        // A length of 0 means a broken sequence. Only one byte is dropped before trying again, so
        // a good character right after it is kept.
        if (n == 0) {
            ++s;
            continue;
        }
        // U+FFFE and U+FFFF are not XML characters.
        const bool nonCharacter = n == 3 && s[0] == 0xEF && s[1] == 0xBF && (s[2] == 0xBE || s[2] == 0xBF);
        if (!nonCharacter) kept.append(reinterpret_cast<const char*>(s), n);
        s += n;
    }
    return text::escapeXml(kept);
}

// Up to 25 characters get 24 pt, 26 to 44 get 20 and longer names 17, as the name has a fixed box
// of 266 × 108 units.
int phaseNameSize(std::string_view name) {
    const std::size_t n = utf8Chars(name);
    return n > 44 ? 17 : n > 25 ? 20 : 24;
}

// Up to 240 characters get 16 pt, 241 to 400 get 14 and longer captions 12.
int captionSize(std::string_view note) {
    const std::size_t n = utf8Chars(note);
    return n > 400 ? 12 : n > 240 ? 14 : 16;
}

std::vector<PackagePart> deckParts(const Deck& deck) {
    // Checked before any part is built. A deck without phases passes and gives the title slide
    // alone, reading "0 phases".
    for (const DeckPhase& p : deck.phases)
        if (p.jpeg.empty()) throw std::invalid_argument("A phase has no map.");
    const std::size_t n = deck.phases.size();
    std::vector<PackagePart> parts;
    // The default for xml says only application/xml, so the presentation, theme, master, layout
    // and slides each need an Override with their exact type. Pictures and .rels parts are covered
    // by their extension.
    std::string types =
        std::string(kDecl) +
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Default Extension=\"jpg\" ContentType=\"image/jpeg\"/>"
        "<Override PartName=\"/ppt/presentation.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml\"/>"
        "<Override PartName=\"/ppt/theme/theme1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/>"
        "<Override PartName=\"/ppt/slideMasters/slideMaster1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml\"/>"
        "<Override PartName=\"/ppt/slideLayouts/slideLayout1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml\"/>";
    // Runs to n + 1 because of the title slide: two phases give slide1 to slide3.
    for (std::size_t i = 1; i <= n + 1; ++i)
        types += "<Override PartName=\"/ppt/slides/slide" + std::to_string(i) +
                 ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.slide+xml\"/>";
    types += "</Types>";
    parts.push_back({"[Content_Types].xml", types});
    parts.push_back({"_rels/.rels", rels({{"officeDocument", "ppt/presentation.xml"}})});

    std::string pres = std::string(kDecl) + "<p:presentation xmlns:a=\"" + kNsA + "\" xmlns:r=\"" + kNsR + "\" xmlns:p=\"" +
                       kNsP +
                       "\"><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/>"
                       "</p:sldMasterIdLst><p:sldIdLst>";
    std::vector<std::pair<std::string, std::string>> presRels{{"slideMaster", "slideMasters/slideMaster1.xml"}};
    // The master holds rId1, so the slide at index i gets rId(i + 2). With two phases the slides
    // are rId2 to rId4 and the theme, appended afterwards, is rId5. Slide ids start at 256, the
    // lowest the format allows.
    for (std::size_t i = 0; i <= n; ++i) {
        pres += "<p:sldId id=\"" + std::to_string(256 + i) + "\" r:id=\"rId" + std::to_string(i + 2) + "\"/>";
        presRels.push_back({"slide", "slides/slide" + std::to_string(i + 1) + ".xml"});
    }
    presRels.push_back({"theme", "theme/theme1.xml"});
    pres +=
        "</p:sldIdLst><p:sldSz cx=\"12192000\" cy=\"6858000\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/>"
        "</p:presentation>";
    parts.push_back({"ppt/presentation.xml", pres});
    parts.push_back({"ppt/_rels/presentation.xml.rels", rels(presRels)});
    parts.push_back({"ppt/theme/theme1.xml", theme()});
    parts.push_back({"ppt/slideMasters/slideMaster1.xml", master()});
    // Targets are relative to the folder of the part that owns them, hence the "../".
    parts.push_back({"ppt/slideMasters/_rels/slideMaster1.xml.rels",
                     rels({{"slideLayout", "../slideLayouts/slideLayout1.xml"}, {"theme", "../theme/theme1.xml"}})});
    parts.push_back({"ppt/slideLayouts/slideLayout1.xml", layout()});
    parts.push_back(
        {"ppt/slideLayouts/_rels/slideLayout1.xml.rels", rels({{"slideMaster", "../slideMasters/slideMaster1.xml"}})});

    const std::string count = std::to_string(n) + (n == 1 ? " phase" : " phases");
    // Without a picture on this slide, id 6 is free for the marking.
    parts.push_back({"ppt/slides/slide1.xml", slide(
                                                  {
                                                      {2, "Brand", "Corvane", 64, 58, 440, 48, 20, kAccent, true},
                                                      {3, "Title", deck.title, 64, 245, 1152, 166, 48, kInk, true},
                                                      {4, "Subtitle", deck.subtitle, 64, 433, 1152, 112, 22, kMuted, false},
                                                      {5, "Phase count", count, 64, 625, 220, 40, 16, kMuted, false},
                                                      {6, "Marking", deck.marking, 880, 625, 336, 40, 16, kAccent, true},
                                                  },
                                                  false)});
    parts.push_back({"ppt/slides/_rels/slide1.xml.rels", rels({{"slideLayout", "../slideLayouts/slideLayout1.xml"}})});
    // Three numberings meet here: the first phase is labelled "PHASE 0", sits in slide2.xml and
    // shows map1.jpg.
    for (std::size_t k = 0; k < n; ++k) {
        const DeckPhase& p = deck.phases[k];
        const std::string file = "slide" + std::to_string(k + 2) + ".xml";
        parts.push_back(
            {"ppt/slides/" + file, slide(
                                       {
                                           {2, "Phase number", "PHASE " + std::to_string(k), 32, 40, 266, 28, 12, kAccent, true},
                                           {3, "Phase name", p.name, 32, 88, 266, 108, phaseNameSize(p.name), kInk, true},
                                           {4, "Caption", p.note, 32, 208, 266, 366, captionSize(p.note), kMuted, false},
                                           {5, "Board title", deck.title, 32, 625, 266, 62, 12, kMuted, true},
                                       },
                                       true)});
        // The image must stay second, so that it becomes the rId2 that slide() embeds.
        parts.push_back(
            {"ppt/slides/_rels/" + file + ".rels", rels({{"slideLayout", "../slideLayouts/slideLayout1.xml"},
                                                         {"image", "../media/map" + std::to_string(k + 1) + ".jpg"}})});
    }
    // Uses the same k + 1 as the image targets above; the two must agree or a slide loses its map.
    for (std::size_t k = 0; k < n; ++k) parts.push_back({"ppt/media/map" + std::to_string(k + 1) + ".jpg", deck.phases[k].jpeg});
    return parts;
}

}  // namespace corvane::brief
