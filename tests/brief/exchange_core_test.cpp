// The exchange formats' portable core: text rules, the feature collection, the writers and the
// board built from overlay marks.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "board/item_ops.h"
#include "brief/exchange_board.h"
#include "brief/exchange_features.h"
#include "brief/exchange_text.h"
#include "brief/exchange_writers.h"
#include "core/json_write.h"
#include "symbols/catalogue.h"
#include "../symbols/catalogue_fixture.h"

namespace corvane::exchange {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace bd = corvane::board;
using json::Value;

// Hands out a pointer to the one catalogue the symbols fixture holds. Callers don't own it.
// options(), the writer tests and the board tests share it, so codes are resolved against the same
// entities throughout.
const symbols::Catalogue* catalogue() { return &symbols::test::shippedCatalogue(); }

// A small board: two phases, a unit that moves, a hidden darv, an objective drawn clockwise, a
// phase line visible only in the second phase, and a label.
bd::Board fixture() {
    // The id, time and darvs are fixed so that results don't depend on when the test runs. The
    // tests address the two phases as p0 (Move) and p1 (Assault), in the order given here. The
    // title carries markup characters on purpose, and the collection's name must keep them
    // unescaped.
    bd::NewBoardOptions o;
    o.now = std::string("2026-01-01T00:00:00.000Z");
    o.id = "b1";
    o.title = "Exercise <Test> & Co";
    o.phases = {"Move", "Assault"};
    bd::Board b = bd::newBoard(o);
    bd::NewUnit u;
    u.sidc = "10031000141211020000";
    // Nine decimals of longitude, two more than the exchange formats carry: the collection has to
    // turn 10.123456789 into 10.1234568. The latitude 50.5 shows that short values aren't padded.
    u.at = {10.123456789, 50.5};
    u.id = "iunit";
    u.phase = "p0";
    u.darv = "t1";
    u.designation = "1 COY";
    u.higher = "2 BN";
    // The board operations return a changed board and leave their argument alone, so the result
    // has to be assigned back. Without the assignment the item would be lost.
    b = bd::addUnit(b, u);
    // Gives the unit a second place, in p1, beside the one from addUnit in p0. Tests can then tell
    // which phase a point was read from: 10.2, 50.6 comes from p1 and nowhere else.
    b = bd::setUnitPosition(b, "iunit", "p1", {10.2, 50.6});
    bd::NewGraphic obj;
    obj.type = "objective";
    obj.id = "iobj";
    obj.darv = "t3";
    obj.name = "GOLD";
    // Four corners with no closing point, running north, east, then south. The ring test relies on
    // both properties, because the collection must reverse the order and repeat the first corner
    // itself.
    obj.pts = {{10, 50}, {10, 50.1}, {10.1, 50.1}, {10.1, 50}};  // clockwise
    b = bd::addGraphic(b, obj);
    bd::NewGraphic pl;
    pl.type = "phase-line";
    pl.id = "ipl";
    pl.darv = "t3";
    pl.name = "AMBER";
    // The phase line starts in the second phase, so a p0 collection must leave it out and a p1
    // collection must hold it.
    pl.from = "p1";
    pl.pts = {{10, 50.2}, {10.3, 50.2}};
    b = bd::addGraphic(b, pl);
    bd::NewUnit hidden;
    hidden.sidc = "10061000001211000000";
    hidden.at = {11, 51};
    hidden.id = "ienemy";
    hidden.phase = "p0";
    // t2 is the darv at index 1 of the board's list, the one switched off at the end of this
    // function. Moving this unit to another darv would make it visible and break the visibility
    // test.
    hidden.darv = "t2";
    b = bd::addUnit(b, hidden);
    bd::NewLabel l;
    l.text = "Bridge";
    l.at = {10.05, 50.05};
    l.id = "ilabel";
    l.darv = "t4";
    b = bd::addLabel(b, l);
    // The enemy darv is switched off.
    Value darvs = b.value().get("darvs");
    // Values aren't changed in place: with() makes a new darv whose "on" is false, withElement()
    // makes a new list around it, and the board is then rebuilt from that list.
    darvs = darvs.withElement(1, darvs[1].with("on", false));
    return bd::Board(b.value().with("darvs", darvs));
}

// An empty phase asks for the whole board with a feature for a unit in each phase. The defaults
// keep marks of switched-off darvs and export control points instead of drawn lines.
FeatureOptions options(std::optional<std::string> phase, bool visibleOnly = false, GeometryMode mode = GeometryMode::Control) {
    FeatureOptions o;
    o.phase = std::move(phase);
    o.visibleOnly = visibleOnly;
    o.geometry = mode;
    o.catalogue = catalogue();
    return o;
}

// Finds a feature by its id, or returns null. The result points into the collection, so the
// collection must outlive it; the tests keep it in a named local. A feature without an id is
// compared as an empty string.
const Value* featureById(const Value& c, std::string_view id) {
    for (const Value& f : c.get("features").asArray())
        if (f.get("id").stringOr("") == id) return &f;
    return nullptr;
}

// ---- text rules -------------------------------------------------------------------------------

TEST(ExchangeText, XmlTextDropsWhatXmlCannotHoldAndEscapesTheRest) {
    // The text and attribute forms differ in one row. A parser turns a raw tab or newline in an
    // attribute into a space, so these become &#9; and &#10; there, yet stay as they are in text.
    // A carriage return is escaped in both, since parsers read a raw one as a newline.
    struct Case {
        std::string in, text, attr;
    } cases[] = {
        {"a & <b> \"c\" 'd'", "a &amp; &lt;b&gt; &quot;c&quot; &apos;d&apos;", "a &amp; &lt;b&gt; &quot;c&quot; &apos;d&apos;"},
        {"tab\there\nnext\rend", "tab\there\nnext&#13;end", "tab&#9;here&#10;next&#13;end"},
        {std::string("bell\x07 esc\x1b nul") + '\0' + "!", "bell esc nul!", "bell esc nul!"},
        {"non\xEF\xBF\xBE char\xEF\xBF\xBF", "non char", "non char"},
        {"lone \xED\xA0\x80 surrogate \xFF byte", "lone  surrogate  byte", "lone  surrogate  byte"},
        {"\xC3\xA9t\xC3\xA9 \xE2\x80\x99", "\xC3\xA9t\xC3\xA9 \xE2\x80\x99", "\xC3\xA9t\xC3\xA9 \xE2\x80\x99"},
    };
    // Both functions get the same input, so a character dropped from text must be dropped from
    // attributes too: the bell, escape and NUL characters, U+FFFE and U+FFFF, a surrogate encoded
    // as UTF-8 and a stray byte.
    for (const auto& c : cases) {
        EXPECT_EQ(xmlText(c.in), c.text) << c.in;
        EXPECT_EQ(xmlAttr(c.in), c.attr) << c.in;
    }
}

// An accented e takes two bytes in UTF-8. Cutting three of them to 2 must leave four bytes; a cut
// at two bytes would leave a single letter. A limit beyond the length returns the text unchanged.
TEST(ExchangeText, CutsCountCharactersNotBytes) {
    EXPECT_EQ(cutChars("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
    EXPECT_EQ(cutChars("abc", 15), "abc");
    EXPECT_EQ(cutChars("", 3), "");
}

TEST(ExchangeText, CoordinatesHaveSevenDecimalsAtMostAndNoExponent) {
    // The edge is at the seventh decimal. 0.0000001 is the smallest step and must be written out,
    // not as 1e-07, while -0.00000001 rounds to zero and must lose its sign, giving 0 and not -0.
    struct Case {
        double v;
        const char* text;
    } cases[] = {{10.123456789, "10.1234568"}, {50.5, "50.5"},     {-0.00000001, "0"}, {0.0000001, "0.0000001"}, {180, "180"},
                 {-12.30000, "-12.3"},         {1e-7, "0.0000001"}};
    for (const auto& c : cases) EXPECT_EQ(coordText(c.v), c.text) << c.v;
}

TEST(ExchangeText, DecimalGrammarIsStrict) {
    // An empty value means the text is refused. Several refused rows are ones strtod would take,
    // such as "inf", "nan", "0x10" and " 1". 1e400 has valid grammar but doesn't fit a double, and
    // digits outside ASCII don't count as digits.
    struct Case {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"12.5", 12.5}, {"-0.25", -0.25}, {"+3", 3},     {".5", 0.5}, {"5.", 5},        {"1e2", 100},
        {"1E-2", 0.01}, {"inf", {}},      {"nan", {}},   {"NaN", {}}, {"Infinity", {}}, {"0x10", {}},
        {"0x1p3", {}},  {"1,5", {}},      {" 1", {}},    {"1 ", {}},  {"", {}},         {"-", {}},
        {"e5", {}},     {"1e", {}},       {"1e400", {}}, {"١٢", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parseDecimal(c.text), c.value) << c.text;
}

TEST(ExchangeText, DecodesUtf8AndUtf16WithItsMark) {
    // The byte order mark is removed, not passed on as a character. Whatever the input encoding,
    // the result is UTF-8.
    EXPECT_EQ(decodeText("\xEF\xBB\xBF<a/>"), "<a/>");
    // The explicit length is needed because the text holds NUL bytes, at which a plain C string
    // would end. Two bytes of mark and five little-endian units make 12; the last unit, E9 00,
    // comes out as C3 A9.
    EXPECT_EQ(decodeText(std::string("\xFF\xFE<\0a\0/\0>\0\xE9\0", 12)), "<a/>\xC3\xA9");
    // Big-endian this time, ending in a surrogate pair. D83D and DE00 must be joined into U+1F600
    // and written as the four bytes F0 9F 98 80, not converted one by one.
    EXPECT_EQ(decodeText(std::string("\xFE\xFF\0<\0a\0/\0>\xD8\x3D\xDE\x00", 14)), "<a/>\xF0\x9F\x98\x80");
    // Undecodable: invalid UTF-8, UTF-16 without its mark (NUL bytes), a lone surrogate, odd length.
    for (const std::string& bad : {std::string("<a>\xC3</a>"), std::string("<\0a\0/\0>\0", 8),
                                   std::string("\xFF\xFE\x00\xD8<\0", 6), std::string("\xFF\xFE<\0a", 5)}) {
        // A try block instead of EXPECT_THROW, because the message is shown to the user and is
        // part of what is tested. Reaching ADD_FAILURE means that the bad text was decoded.
        try {
            decodeText(bad);
            ADD_FAILURE() << "accepted";
        } catch (const ExchangeError& e) {
            EXPECT_STREQ(e.what(), "The overlay is not valid XML.");
        }
    }
}

TEST(ExchangeText, XmlChecksRefuseDeclarationsAndDeepNesting) {
    // Builds 300 opening tags followed by 900 blanks: replacing zero characters at position 0
    // inserts the tags and overwrites nothing.
    const std::string deep = std::string(300 * 3, ' ').replace(0, 0, [] {
        std::string s;
        for (int i = 0; i < 300; ++i) s += "<a>";
        return s;
    }());
    // The accepted rows guard against a plain search for "<!DOCTYPE" or "<!ENTITY": in a comment,
    // an attribute value or a CDATA section these are just characters. Likewise "<?xml" must pass
    // at the start, though "<?xml-stylesheet", which begins the same way, is refused.
    struct Case {
        std::string text;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {"<?xml version=\"1.0\"?><kml><name>a</name></kml>", nullptr},
        {"<!DOCTYPE kml [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><kml>&x;</kml>",
         "Embedded XML declarations are unsupported."},
        {"<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;\">]><lolz>&lol2;</lolz>",
         "Embedded XML declarations are unsupported."},
        {"<?xml-stylesheet href=\"x.xsl\"?><kml/>", "Embedded XML declarations are unsupported."},
        {"<kml><!-- <!DOCTYPE in a comment --><a b=\"<!ENTITY\"/><![CDATA[<!DOCTYPE>]]></kml>", nullptr},
        {deep, "The overlay is not valid XML."},
        {"<kml><a", "The overlay is not valid XML."},
    };
    for (const auto& c : cases) {
        try {
            checkXmlText(c.text);
            EXPECT_EQ(c.error, nullptr) << c.text;
        } catch (const ExchangeError& e) {
            // A text that should pass but throws ends the test here with the message it gave. This
            // also keeps a null pointer out of the comparison below.
            ASSERT_NE(c.error, nullptr) << c.text << ": " << e.what();
            EXPECT_STREQ(e.what(), c.error) << c.text;
        }
    }
}

TEST(ExchangeText, EntryNamesStayInTheirFolder) {
    // Two dots matter only as a whole path segment, so "..doc.kml" is an ordinary file name.
    for (const char* ok : {"doc.kml", "icons/0.png", "a/b/c.kml", "..doc.kml"}) EXPECT_TRUE(isSafeEntryName(ok)) << ok;
    // The rule looks at segments and doesn't resolve the path: "a/.." is refused although it leads
    // no higher than the start folder. Backslashes, drive letters, a leading slash and an empty
    // name are refused as well.
    for (const char* bad : {"../doc.kml", "a/../../b.kml", "/etc/passwd", "C:/x.kml", "a\\..\\b.kml", "", "a/.."})
        EXPECT_FALSE(isSafeEntryName(bad)) << bad;
}

TEST(ExchangeText, SafeFileTitles) {
    // Letters are lowered, a run of other characters becomes one hyphen, and hyphens at the ends
    // go: " <" and "> & " each shrink to one. When nothing is left, as with "!!!", the name falls
    // back to "board".
    EXPECT_EQ(safeFileTitle("Exercise <Test> & Co"), "exercise-test-co");
    EXPECT_EQ(safeFileTitle("!!!"), "board");
    EXPECT_EQ(safeFileTitle("--A--b--"), "a-b");
}

// ---- the feature collection --------------------------------------------------------------------

TEST(FeatureCollection, OnePhaseNamesItAndUsesPlainUnitIds) {
    const Value c = featureCollection(fixture(), options("p1"));
    // With one phase chosen, the collection's name is the board title, a middle dot and the
    // phase's name.
    EXPECT_EQ(c.get("name").asString(), "Exercise <Test> & Co \u00b7 Assault");
    ASSERT_EQ(c.get("phases").size(), 1u);
    // The list holds one phase, but its index is still the place on the board, 1 for the second
    // phase, and not its place in this list.
    EXPECT_EQ(c.get("phases")[0].get("index").asNumber(), 1);
    const Value* unit = featureById(c, "iunit");
    ASSERT_TRUE(unit);
    EXPECT_EQ(json::write(unit->get("geometry")), R"({"type":"Point","coordinates":[10.2,50.6]})");
    const Value& p = unit->get("properties");
    EXPECT_EQ(p.get("sidcLetter").asString(), "SFGPUCIZ---D---");  // friendly motorised infantry company
    EXPECT_EQ(p.get("phaseName").asString(), "Assault");
    // The darv property carries the display name of t1, not its id. The KML writer names its
    // folders from this property.
    EXPECT_EQ(p.get("darv").asString(), "Own forces");
    EXPECT_TRUE(featureById(c, "ipl")) << "the phase line starts in this phase";
}

TEST(FeatureCollection, AllPhasesGiveAUnitFeaturePerPhaseAndRoundTo7Decimals) {
    const Value c = featureCollection(fixture(), options(std::nullopt));
    // Across all phases the same unit appears once per phase it has a position in, so the phase id
    // is added after an @ to keep feature ids distinct. The bare id must then be absent.
    const Value* first = featureById(c, "iunit@p0");
    ASSERT_TRUE(first);
    EXPECT_EQ(json::write(first->get("geometry").get("coordinates")), "[10.1234568,50.5]");
    EXPECT_TRUE(featureById(c, "iunit@p1"));
    EXPECT_FALSE(featureById(c, "iunit"));
    EXPECT_EQ(c.get("name").asString(), "Exercise <Test> & Co");
}

TEST(FeatureCollection, PhaseAndVisibilityFilters) {
    const Value p0 = featureCollection(fixture(), options("p0"));
    EXPECT_FALSE(featureById(p0, "ipl")) << "not visible before its from phase";
    EXPECT_TRUE(featureById(p0, "ienemy")) << "darvs count only with visibleOnly";
    // Same board and phase as above, with the visibility filter added: the unit of the
    // switched-off darv goes, while the objective on t3 stays.
    const Value visible = featureCollection(fixture(), options("p0", true));
    EXPECT_FALSE(featureById(visible, "ienemy"));
    EXPECT_TRUE(featureById(visible, "iobj"));
}

TEST(FeatureCollection, AreasAreClosedCounterClockwiseRings) {
    const Value c = featureCollection(fixture(), options("p0"));
    const Value* obj = featureById(c, "iobj");
    ASSERT_TRUE(obj);
    // The drawn corners were (10,50), (10,50.1), (10.1,50.1), (10.1,50). The ring keeps the first
    // corner, walks the others backwards and ends on the first again, so four points become five.
    EXPECT_EQ(json::write(obj->get("geometry")),
              R"({"type":"Polygon","coordinates":[[[10,50],[10.1,50],[10.1,50.1],[10,50.1],[10,50]]]})");
    const Value& p = obj->get("properties");
    // The fixture sets no code on the objective; both values follow from its type. The entity
    // 151700 is digits 11 to 16 of the 20-digit sidc.
    EXPECT_EQ(p.get("entity2525D").asString(), "151700");
    EXPECT_EQ(p.get("sidc").asString(), "10032500001517000000");
    EXPECT_EQ(p.get("status").asString(), "present");
}

TEST(FeatureCollection, DrawnGeometryKeepsControlPoints) {
    const Value c = featureCollection(fixture(), options("p1", false, GeometryMode::Drawn));
    const Value* pl = featureById(c, "ipl");
    ASSERT_TRUE(pl);
    // Drawn geometry is the line work of the graphic, so the two points the planner placed can't
    // be read from it. They travel in controlPoints instead. The exact shape belongs to the
    // drawing rules, so the test accepts either type.
    const std::string type = pl->get("geometry").get("type").asString();
    EXPECT_TRUE(type == "MultiLineString" || type == "Polygon") << type;
    EXPECT_EQ(json::write(pl->get("properties").get("controlPoints")), "[[10,50.2],[10.3,50.2]]");
}

// ---- writers ----------------------------------------------------------------------------------

Value collectionOf(std::vector<Value> features) {
    // A bare collection with no name, phases or ids. It lets a writer be tested without a board,
    // and shows that the writers called here manage without those members.
    return Value::object({{"type", "FeatureCollection"}, {"features", Value(json::Array(features.begin(), features.end()))}});
}

Value pointFeature(double lon, double lat, json::Object props) {
    // Coordinates go in longitude first, as GeoJSON has them. The GPX and NVG tests depend on this
    // order when they look for lat and lon, or x and y.
    return Value::object(
        {{"type", "Feature"},
         {"geometry", Value::object({{"type", "Point"}, {"coordinates", Value(json::Array{Value(lon), Value(lat)})}})},
         {"properties", Value(std::move(props))}});
}

Value lineFeature(std::vector<geo::Position> pts, json::Object props, const char* type = "LineString") {
    json::Array a;
    for (auto& p : pts) a.push_back(Value(json::Array{Value(p[0]), Value(p[1])}));
    // A polygon's coordinates are a list of rings, one level deeper than a line's. The ring isn't
    // closed here: the caller must repeat the first point. Just one branch runs, so the points are
    // moved once.
    Value coords = std::string_view(type) == "Polygon" ? Value(json::Array{Value(std::move(a))}) : Value(std::move(a));
    return Value::object({{"type", "Feature"},
                          {"geometry", Value::object({{"type", type}, {"coordinates", coords}})},
                          {"properties", Value(std::move(props))}});
}

TEST(GpxWriter, WaypointsComeFirstAnd180IsWrittenAsMinus180) {
    // The line is put before the point deliberately. GPX wants waypoints ahead of tracks, so the
    // writer can't simply follow the order of the collection.
    const Value c =
        collectionOf({lineFeature({{1, 2}, {3, 4}}, {{"kind", "graphic"}, {"name", "Route"}}),
                      pointFeature(180, 10, {{"kind", "unit"}, {"designation", "A"}, {"sidc", "10031000001211000000"}})});
    const std::string gpx = writeGpx(c, "T");
    // GPX longitudes run from -180 up to but not including 180, so the meridian at 180 is written
    // as -180, which is the same place.
    EXPECT_THAT(gpx, HasSubstr("<wpt lat=\"10\" lon=\"-180\"><name>A</name><extensions><tm:sidc>10031000001211000000</tm:sidc>"));
    EXPECT_LT(gpx.find("<wpt"), gpx.find("<trk>"));
    EXPECT_THAT(gpx, HasSubstr("creator=\"Corvane\""));
}

// A land unit code of this catalogue that has no letter form.
std::string codeWithoutLetterForm() {
    // Walks the entities of set 10 and returns the first whose number code has no exact letter
    // form. Nine digits, a zero, the six-digit entity and four zeros make 20. If every entity
    // converts, the result is empty and the caller's size check fails.
    for (const auto& set : catalogue()->sets()) {
        if (set.code != "10") continue;
        for (const auto& e : set.entities) {
            const std::string code = "100310000" + std::string("0") + e.code + "0000";
            auto c = symbols::numberToLetterSidc(code, catalogue());
            if (!c || !c->exact) return code;
        }
    }
    return {};
}

TEST(NvgWriter, UnitsWithoutALetterFormGetNoSymbol) {
    const std::string bare = codeWithoutLetterForm();
    ASSERT_EQ(bare.size(), 20u);
    const Value c = collectionOf({pointFeature(1, 2, {{"kind", "unit"}, {"sidc", "10031000001211000000"}}),
                                  pointFeature(1, 2, {{"kind", "unit"}, {"sidc", Value(bare)}}),
                                  lineFeature({{0, 0}, {1, 0}, {1, 1}, {0, 0}}, {{"kind", "graphic"}}, "Polygon")});
    const std::string nvg = writeNvg(c, catalogue());
    // A mark without a name is labelled "Mark", and the number in the uri is its place in the
    // collection counted from 1. The letter code is prefixed with the name of its symbol set.
    EXPECT_THAT(nvg, HasSubstr("uri=\"urn:corvane:mark:1\" label=\"Mark\" x=\"1\" y=\"2\" symbol=\"2525c:SFGPUCI--------\""));
    EXPECT_THAT(nvg, HasSubstr("uri=\"urn:corvane:mark:2\" label=\"Mark\" x=\"1\" y=\"2\"/>"));
    // The input ring repeats its first point, but an NVG polygon closes by itself, so four
    // coordinates become three points.
    EXPECT_THAT(nvg, HasSubstr("<polygon uri=\"urn:corvane:mark:3\" label=\"Mark\" points=\"0,0 1,0 1,1\"/>"));
}

TEST(KmlWriter, FoldersStylesAndExtendedData) {
    const Value c = collectionOf(
        {lineFeature({{0, 0}, {1, 1}}, {{"kind", "graphic"}, {"darv", "Control"}, {"side", "hostile"}, {"name", "X"}}),
         lineFeature({{0, 0}, {1, 1}}, {{"kind", "graphic"}, {"darv", Value()}, {"colour", "#1F7A3A"}}),
         pointFeature(1, 2, {{"kind", "unit"}, {"darv", "Control"}, {"designation", "A&B"}})});
    const std::string kml = writeKml(c, "Board");
    EXPECT_THAT(
        kml, HasSubstr("<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><name>Board</name><Folder><name>Control</name>"));
    // KML colours are alpha, blue, green, red. The hostile colour C8372D therefore appears as
    // ff2d37c8, and the fill uses the same colour with alpha 26, about 15 percent.
    EXPECT_THAT(kml,
                HasSubstr("<LineStyle><color>ff2d37c8</color><width>2</width></LineStyle><PolyStyle><color>262d37c8</color>"));
    // An explicit colour is reordered in the same way: #1F7A3A becomes 3a7a1f behind an opaque
    // alpha.
    EXPECT_THAT(kml, HasSubstr("<color>ff3a7a1f</color>"));
    // A mark whose darv is null still needs a folder and goes into one called "Marks".
    EXPECT_THAT(kml, HasSubstr("<Folder><name>Marks</name>"));
    EXPECT_THAT(kml, HasSubstr("<name>A&amp;B</name><ExtendedData><Data name=\"designation\"><value>A&amp;B</value></Data>"));
    EXPECT_LT(kml.find("<name>A&amp;B"), kml.find("<name>Marks")) << "a folder holds its features in order of first use";
}

TEST(MilxWriter, DoubleEscapesCutsAndReordersAxes) {
    const Value c = collectionOf({
        pointFeature(1, 2,
                     {{"kind", "unit"}, {"sidc", "SFGPUCI----D---"}, {"designation", "<A&B> 1234567890123"}, {"higher", "X"}}),
        lineFeature({{0, 0}, {1, 0}, {2, 0}, {2, 1}},
                    {{"kind", "graphic"}, {"type", "axis-main"}, {"sidc", "10032500001514030000"}}),
        lineFeature({{0, 0}, {1, 1}}, {{"kind", "ink"}}),
    });
    // The ink line has no MilX symbol. It is counted as omitted and doesn't stop the export, so
    // the caller can report it.
    const MilxLayer layer = writeMilxLayer(c, "Layer", catalogue());
    EXPECT_EQ(layer.written, 2u);
    EXPECT_EQ(layer.omitted, 1u);
    // "<A&B> 123456789" is 15 characters; escaped once inside the symbol, again as text.
    EXPECT_THAT(layer.xml,
                HasSubstr("&lt;Attribute ID=&quot;T&quot;&gt;&amp;lt;A&amp;amp;B&amp;gt; 123456789&lt;/Attribute&gt;"));
    // MilX lists an axis from its tip, so the path (0,0), (1,0), (2,0) is reversed. The last point
    // (2,1) isn't on the path, as it sets the width, and keeps its place at the end.
    EXPECT_THAT(layer.xml,
                HasSubstr("<Point><X>2</X><Y>0</Y></Point><Point><X>1</X><Y>0</Y></Point><Point><X>0</X><Y>0</Y></Point>"
                          "<Point><X>2</X><Y>1</Y></Point>"));
    EXPECT_THAT(layer.xml, HasSubstr("<CoordSystemType>WGS84</CoordSystemType>"));
}

TEST(MilxWriter, NothingSupportedIsRefused) {
    const Value c =
        collectionOf({lineFeature({{0, 0}, {1, 1}}, {{"kind", "ink"}}), pointFeature(1, 2, {{"kind", "label"}, {"text", "x"}})});
    try {
        // Each of the two marks would just be omitted, but with none left the writer throws
        // instead of returning an empty layer.
        writeMilxLayer(c, "L", catalogue());
        ADD_FAILURE();
    } catch (const ExchangeError& e) {
        EXPECT_STREQ(e.what(), "None of the visible marks have supported MilX codes.");
    }
}

// ---- marks to a board --------------------------------------------------------------------------

OverlayMark mark(std::string layer, std::string name, std::vector<geo::Position> pts, std::string sidc = {},
                 bool tactical = false, bool area = false) {
    // Builds a mark the way a reader would deliver it. Radius has no parameter and keeps its
    // default, so the range-ring test sets it afterwards.
    OverlayMark m;
    m.layer = std::move(layer);
    m.name = std::move(name);
    m.pts = std::move(pts);
    m.sidc = std::move(sidc);
    m.tactical = tactical;
    m.area = area;
    return m;
}

TEST(BoardFromMarks, EachMarkBecomesTheRightItem) {
    std::vector<OverlayMark> marks = {
        mark("A", "1 COY", {{1, 2}}, "sfgpuci----d---"),                                   // unit, letter code normalised
        mark("A", "OBJ", {{0, 0}, {0, 1}, {1, 1}, {0, 0}}, "ghgpoao---****x", true),       // catalogue objective, hostile
        mark("", "Axis", {{0, 0}, {1, 0}, {2, 0}, {2, 1}}, "10032500001514030000", true),  // main attack
        mark("B", "Spot", {{3, 3}}),                                                       // label
        mark("B", "", {{3, 3}}, "G*GPGAO---****X"),                                        // label with the code
        mark("B", "Fence", {{0, 0}, {1, 0}, {1, 1}, {0, 0}}, "", false, true),             // polygon
        mark("B", "Track", {{0, 0}, {1, 0}}),                                              // polyline
        mark("B", "nothing", {}),                                                          // skipped
    };
    // The radius alone makes this a range ring. A single point without radius or code, such as
    // "Spot" above, becomes a label.
    OverlayMark ring = mark("B", "Ring", {{5, 5}});
    ring.radius = 1500;
    marks.push_back(ring);
    BuildOptions o;
    o.title = "Imported";
    o.now = std::string("2026-01-01T00:00:00.000Z");
    o.catalogue = catalogue();
    const bd::Board b = boardFromMarks(marks, o);
    const bd::BoardView v(b);
    EXPECT_EQ(v.title(), "Imported");
    EXPECT_EQ(v.basemap().kind(), "world");
    // Darvs are created in the order their layers first appear: A, then the unnamed layer as
    // "Overlay", then B.
    ASSERT_EQ(v.darvs().size(), 3u);
    EXPECT_EQ(bd::DarvView(v.darvs()[0]).name(), "A");
    EXPECT_EQ(bd::DarvView(v.darvs()[1]).name(), "Overlay");
    const auto items = v.items();
    // Nine marks go in and eight items come out. The mark without points uses up no id, so the
    // ring after it is i8.
    ASSERT_EQ(items.size(), 8u);
    struct Expect {
        const char* id;
        const char* kind;
        const char* what;  // sidc, type or text
    } expect[] = {{"i1", "unit", "SFGPUCI----D---"}, {"i2", "graphic", "objective"},     {"i3", "graphic", "axis-main"},
                  {"i4", "label", "Spot"},           {"i5", "label", "G-GPGAO-------X"}, {"i6", "graphic", "polygon"},
                  {"i7", "graphic", "polyline"},     {"i8", "graphic", "range-ring"}};
    for (std::size_t i = 0; i < 8; ++i) {
        const Value& it = items[i];
        EXPECT_EQ(it.get("id").asString(), expect[i].id);
        EXPECT_EQ(it.get("kind").asString(), expect[i].kind) << expect[i].id;
        // Units are recognised by sidc, graphics by type and labels by text, tried in that order.
        // A graphic that also stored a sidc would be compared by its code and fail here.
        const std::string what = it.has("sidc")   ? it.get("sidc").asString()
                                 : it.has("type") ? it.get("type").asString()
                                                  : it.get("text").asString();
        EXPECT_EQ(what, expect[i].what) << expect[i].id;
    }
    EXPECT_EQ(json::write(items[1].get("pts")), "[[0,0],[0,1],[1,1]]") << "the closing point goes";
    // The inverse of what the MilX writer does: the path is reversed and the last point stays.
    // Exporting and importing an axis thus restores its original order.
    EXPECT_EQ(json::write(items[2].get("pts")), "[[2,0],[1,0],[0,0],[2,1]]") << "axes are turned round";
    EXPECT_EQ(json::write(items[5].get("pts")), "[[0,0],[1,0],[1,1]]");
    EXPECT_EQ(items[7].get("props").get("r1").asNumber(), 1500);
    // The side is read from the code: the second letter H gives hostile, and below, the fourth
    // digit 3 gives friendly.
    EXPECT_EQ(items[1].get("props").get("side").asString(), "hostile");
    EXPECT_EQ(items[2].get("props").get("side").asString(), "friendly");
    // A layer file has no phases, so the unit gets one position, in the new board's p0.
    EXPECT_EQ(json::write(items[0].get("pos")), R"({"p0":[1,2]})");
}

TEST(BoardFromMarks, NothingUsableIsRefused) {
    // Covers both ways to end up with nothing: no marks at all, and a mark that is skipped because
    // it has no points.
    for (const auto& marks : {std::vector<OverlayMark>{}, std::vector<OverlayMark>{mark("A", "x", {})}}) {
        try {
            boardFromMarks(marks, {});
            ADD_FAILURE();
        } catch (const ExchangeError& e) {
            EXPECT_STREQ(e.what(), "No supported marks found in this overlay.");
        }
    }
}

TEST(BoardFromMarks, LimitsAreCountedAsMarksCome) {
    MarkList list;
    // Exactly the maximum number of marks is allowed, and the next one throws. Counting happens
    // before a mark is built, so a huge file stops early.
    for (std::size_t i = 0; i < kMaxOverlayMarks; ++i) list.countMark();
    EXPECT_THROW(list.countMark(), ExchangeError);
    MarkList points;
    points.countMark();
    // One mark uses up the whole point allowance. The second has a single point and must be
    // refused, which shows that points are summed over the list and not checked per mark.
    points.add(mark("", "", std::vector<geo::Position>(kMaxOverlayPoints, geo::Position{0, 0})));
    points.countMark();
    EXPECT_THROW(points.add(mark("", "", {{0, 0}})), ExchangeError);
    // Coordinates arrive as text, so the check covers the number grammar as well as the range:
    // "nan", "inf" and "0x1" fail before any comparison with 180 or 90.
    for (auto [lon, lat] : {std::pair{"181", "0"}, {"0", "-90.5"}, {"nan", "0"}, {"0", "inf"}, {"0x1", "0"}})
        EXPECT_THROW(checkedPosition(lon, lat), ExchangeError) << lon << "," << lat;
    // The limits themselves are valid positions.
    EXPECT_EQ(checkedPosition("-180", "90"), (geo::Position{-180, 90}));
}

}  // namespace
}  // namespace corvane::exchange
