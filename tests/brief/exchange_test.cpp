// The exchange formats end to end: each writer's file read back into a board, checked by the
// tools planners open them with, and hostile files refused with their message.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "board/board_file.h"
#include "board/example_boards.h"
#include "board/item_ops.h"
#include "brief/exchange_archive.h"
#include "brief/exchange_export.h"
#include "brief/exchange_features.h"
#include "brief/exchange_reader.h"
#include "brief/exchange_text.h"
#include "cli/cli.h"
#include "core/geo.h"
#include "symbols/catalogue.h"
#include "symbols/catalogue_loader.h"
#include "brief/export_builtin.h"
#include "brief/export_runner.h"
#include "symbols/sidc.h"
#include "../cli/cli_test_support.h"

namespace corvane::exchange {
namespace {

namespace bd = corvane::board;
using json::Value;
using ::testing::HasSubstr;

// The catalogue must be loaded before currentCatalogue() is asked for it. The static keeps hold of
// the result, so the raw pointer handed out stays valid for the whole run and loading happens
// once.
const symbols::Catalogue* catalogue() {
    static auto c = [] {
        symbols::CatalogueLoader::instance().loadNow();
        return symbols::currentCatalogue();
    }();
    return c.get();
}

// Drawing symbols needs a running QGuiApplication. An existing one is reused, since Qt allows a
// single instance. Qt keeps referring to argc and argv after the constructor, which is why they
// are static and not locals.
const graphics::PointSymbolSource* symbolSource() {
    static int argc = 1;
    static char name[] = "exchange_tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = QGuiApplication::instance() ? nullptr : new QGuiApplication(argc, argv);
    (void)app;
    return brief::threadSymbols(symbols::Standard::App6);
}

// The time is fixed, so repeated calls give the same board and an export can be compared with a
// board made separately.
bd::Board riverRelay() { return bd::riverRelayExample(std::string("2026-01-01T00:00:00.000Z")); }

// Copies the id into a string of its own, because the views it is read through are temporary. The
// board must have at least one phase.
std::string firstPhase(const bd::Board& b) { return std::string(bd::PhaseView(bd::BoardView(b).phases()[0]).id()); }

// Exports the first phase with the settings shared by these tests. Tests that work out expected
// marks must use firstPhase() too, or they would count another phase than the one written.
ExportedFile exported(ExchangeFormat f, const bd::Board& b) {
    ExportRequest r;
    r.phaseId = firstPhase(b);
    r.catalogue = catalogue();
    r.symbols = symbolSource();
    return exportExchange(f, b, r);
}

// Reads bytes as if they came from a file of the given name. The name matters to the result: when
// the content has no title, the board is called after the file, so "walk.gpx" becomes "walk".
bd::Board imported(std::string_view name, std::string_view bytes) {
    BuildOptions o;
    o.catalogue = catalogue();
    o.now = std::string("2026-01-01T00:00:00.000Z");
    return importOverlay(name, bytes, o);
}

std::string readFile(const std::string& path) {
    // Binary mode keeps archives intact where text mode would translate line ends. A file that
    // can't be opened yields an empty string, which the following check then reports.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The program's output and exit code.
std::pair<int, std::string> runTool(const QString& program, const QStringList& args) {
    QProcess p;
    // Error output is merged into the result, so a failed expectation can print what the tool
    // complained about.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // A tool that isn't installed, or runs longer than a minute, gives -1. That differs from the 0
    // the callers expect, so a missing tool fails the test instead of passing unnoticed.
    if (!p.waitForFinished(60000)) return {-1, "did not finish"};
    return {p.exitCode(), p.readAll().toStdString()};
}

std::string darvName(const bd::Board& b, std::string_view id) {
    // An unknown id gives an empty name, so a darv that got lost on the way shows up as a mismatch
    // and not as a null dereference.
    const Value* d = bd::findDarv(b, id);
    return d ? std::string(bd::DarvView(*d).name()) : std::string();
}

// ---- round trips -------------------------------------------------------------------------------

TEST(ExchangeRoundTrip, UnitsComeBackWithPositionsNamesCodesAndDarvs) {
    const bd::Board source = riverRelay();
    FeatureOptions fo;
    // The same phase that exported() writes, limited to visible marks as the overlay formats are.
    // This collection is the reference against which the files read back are compared.
    fo.phase = firstPhase(source);
    fo.visibleOnly = true;
    fo.catalogue = catalogue();
    const Value collection = featureCollection(source, fo);
    struct Expected {
        geo::Position at;
        std::string name, sidc, letter, darv;
    };
    std::vector<Expected> units;
    for (const Value& f : collection.get("features").asArray()) {
        if (textProperty(f, "kind") != "unit") continue;
        // Records each unit in every form a format may bring back: the sidc as stored and the
        // letter code derived from it. Positions here are already rounded to seven decimals.
        units.push_back({*bd::positionOf(f.get("geometry").get("coordinates")), displayName(f),
                         std::string(textProperty(f, "sidc")), letterCode(f, catalogue()), std::string(textProperty(f, "darv"))});
    }
    ASSERT_FALSE(units.empty());

    // Formats differ in what survives. KML, KMZ and GPX return the stored sidc, while NVG and MilX
    // return the letter form. Where darvs is false, the darv name isn't compared.
    struct Case {
        ExchangeFormat format;
        const char* file;
        bool letterCodes;  // the format carries letter codes
        bool darvs;        // layers are the darvs' names
    } cases[] = {
        {ExchangeFormat::Kml, "plan.kml", false, true},      {ExchangeFormat::Kmz, "plan.kmz", false, true},
        {ExchangeFormat::Gpx, "plan.gpx", false, false},     {ExchangeFormat::Nvg, "plan.nvg", true, true},
        {ExchangeFormat::Milx, "plan.milxlyz", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The full trip: board to bytes to a new board. The new board has its own phase ids, so
        // positions below are resolved with the first phase of the imported board, not of the
        // source.
        const bd::Board back = imported(c.file, exported(c.format, source).bytes);
        const bd::BoardView v(back);
        EXPECT_EQ(v.basemap().kind(), "world");
        std::vector<Value> backUnits;
        for (const Value& it : v.items())
            if (bd::isUnit(it)) backUnits.push_back(it);
        // Units are matched by index, so their number must agree before the loop starts. This also
        // demands that writers and readers keep their order.
        ASSERT_EQ(backUnits.size(), units.size());
        for (std::size_t i = 0; i < units.size(); ++i) {
            const bd::UnitView u(backUnits[i]);
            const auto at = bd::resolvePosition(back, backUnits[i], firstPhase(back));
            ASSERT_TRUE(at);
            // The value read back is rounded to the same seven decimals as the reference, which
            // makes plain equality enough.
            EXPECT_EQ(geo::roundTo((*at)[0], 7), units[i].at[0]);
            EXPECT_EQ(geo::roundTo((*at)[1], 7), units[i].at[1]);
            // MilX cuts a designation to 15 characters, so a longer name can't come back whole and
            // isn't compared.
            if (c.format != ExchangeFormat::Milx) {
                EXPECT_EQ(u.designation(), units[i].name);
            }
            EXPECT_EQ(std::string(u.sidc()), c.letterCodes ? units[i].letter : units[i].sidc);
            // Imported darvs get new ids, so the comparison goes through the name.
            if (c.darvs) {
                EXPECT_EQ(darvName(back, u.darv()), units[i].darv);
            }
        }
    }
}

TEST(ExchangeRoundTrip, MilxControlMeasuresComeBackAsTheirCatalogueTypes) {
    bd::NewBoardOptions o;
    o.now = std::string("2026-01-01T00:00:00.000Z");
    o.title = "Graphics";
    bd::Board b = bd::newBoard(o);
    // The points are chosen so that they can return unchanged. The four types cover an area, an
    // axis whose last point gives its width, an open line and a task placed at one point.
    const std::vector<std::pair<std::string, std::vector<geo::Position>>> graphics = {
        {"objective", {{1, 1}, {1.1, 1}, {1.1, 1.1}}},  // counter-clockwise, as areas are written
        {"axis-main", {{0, 0}, {0.1, 0}, {0.2, 0.01}, {0.18, 0.03}}},
        {"phase-line", {{0, 0.5}, {0.3, 0.5}}},
        {"task-destroy", {{0.5, 0.5}}},
    };
    int n = 0;
    for (const auto& [type, pts] : graphics) {
        bd::NewGraphic g;
        g.type = type;
        g.pts = pts;
        // The counter gives ids g1 to g4 and, below, the names N1 to N4, in the order of the list,
        // which is also the order in which the items are compared.
        g.id = "g" + std::to_string(++n);
        g.darv = "t3";
        g.name = "N" + std::to_string(n);
        b = bd::addGraphic(b, g);
    }
    const bd::Board back = imported("g.milxlyz", exported(ExchangeFormat::Milx, b).bytes);
    const auto items = bd::BoardView(back).items();
    // The loop indexes items by the length of the input list, so a graphic that was omitted or
    // refused has to stop the test here.
    ASSERT_EQ(items.size(), graphics.size());
    for (std::size_t i = 0; i < graphics.size(); ++i) {
        EXPECT_EQ(items[i].get("type").asString(), graphics[i].first);
        // Compares exact points. The axis is the telling case: the writer turns its path round and
        // the reader turns it round again, so one of the two doing it alone would fail.
        EXPECT_EQ(bd::positionsOf(items[i].get("pts")), graphics[i].second) << graphics[i].first;
    }
}

TEST(ExchangeExport, KmzIconsAreSharedPerCodeAndComeFirstAfterTheKml) {
    bd::NewBoardOptions o;
    o.now = std::string("2026-01-01T00:00:00.000Z");
    bd::Board b = bd::newBoard(o);
    // The first two units share a code and the third differs, so the archive must hold two icons,
    // 0 and 1, and no third one.
    const char* codes[] = {"10031000001211000000", "10031000001211000000", "10061000001205000000"};
    for (int i = 0; i < 3; ++i) {
        bd::NewUnit u;
        u.sidc = codes[i];
        // Units stand 0.1 degrees apart on the equator, so each remains a separate placemark even
        // when it shares its icon.
        u.at = {i * 0.1, 0};
        u.id = "u" + std::to_string(i);
        u.darv = "t1";
        b = bd::addUnit(b, u);
    }
    const std::string kmz = exported(ExchangeFormat::Kmz, b).bytes;
    QTemporaryDir dir;
    const std::string path = dir.filePath("b.kmz").toStdString();
    // The stream is a temporary that closes at the end of this statement. The archive is therefore
    // complete on disk when unzip opens it on the next lines.
    std::ofstream(path, std::ios::binary) << kmz;
    const auto [code, listing] = runTool("unzip", {"-l", QString::fromStdString(path)});
    ASSERT_EQ(code, 0) << listing;
    // The pattern spans three consecutive lines of the listing, so it checks the order of the
    // entries as well as their presence. Readers of KMZ take the first KML in the archive as its
    // main document.
    EXPECT_THAT(listing, ::testing::ContainsRegex("doc.kml[^\n]*\n[^\n]*icons/0.png[^\n]*\n[^\n]*icons/1.png"));
    EXPECT_THAT(listing, ::testing::Not(HasSubstr("icons/2.png")));
    // Unpacks the KML with the importer's own archive reader, so the bytes examined below are
    // those an import would see.
    const std::string kml = readArchiveLayer(kmz).bytes;
    EXPECT_EQ(std::count(kml.begin(), kml.end(), 'I') > 0, true);
    // The links must appear as 0, 0, 1, following the three units. A dot doesn't match a line
    // break in this regex grammar, so the three links also have to be on one line.
    EXPECT_EQ(std::regex_search(kml, std::regex("<href>icons/0.png</href>.*<href>icons/0.png</href>.*<href>icons/1.png</href>")),
              true);
    EXPECT_THAT(kml, HasSubstr("xunits=\"fraction\" yunits=\"fraction\""));
}

TEST(ExchangeExport, OverlaysOfAPhaseWithOnlyHiddenDarvsAreRefused) {
    bd::Board b = riverRelay();
    Value darvs = b.value().get("darvs");
    // Switches off each darv in turn. withElement() returns a new list of the same length, so the
    // loop may reassign the list it is walking.
    for (std::size_t i = 0; i < darvs.size(); ++i) darvs = darvs.withElement(i, darvs[i].with("on", false));
    b = bd::Board(b.value().with("darvs", darvs));
    for (auto f : {ExchangeFormat::Kml, ExchangeFormat::Kmz, ExchangeFormat::Gpx, ExchangeFormat::Nvg, ExchangeFormat::Milx}) {
        try {
            // The visible collection is empty here, and the export must say so instead of
            // producing a file without marks.
            exported(f, b);
            ADD_FAILURE() << formatInfo(f).id;
        } catch (const ExchangeError& e) {
            EXPECT_STREQ(e.what(), "No marks are visible in this phase.");
        }
    }
    EXPECT_NO_THROW(exported(ExchangeFormat::GeoJson, b)) << "GeoJSON has every mark of the phase";
}

TEST(ExchangeExport, NamesAndNotices) {
    const bd::Board b = riverRelay();
    const ExportedFile kml = exported(ExchangeFormat::Kml, b);
    // The file name is the title in lower case with hyphens, followed by the format's extension.
    // For MilX that is the packed form, .milxlyz, not the plain .milxly layer.
    EXPECT_EQ(kml.name, "exercise-river-relay.kml");
    EXPECT_EQ(kml.message, "KML saved");
    EXPECT_EQ(exported(ExchangeFormat::Milx, b).name, "exercise-river-relay.milxlyz");
}

// ---- independent readers -------------------------------------------------------------------------

// Feature counts per layer as ogrinfo reports them.
std::map<std::string, int> ogrCounts(const std::string& path) {
    // Opens the file read-only and asks for a summary of all layers, without the features
    // themselves, so the output stays short enough to search.
    const auto [code, out] = runTool("ogrinfo", {"-ro", "-al", "-so", QString::fromStdString(path)});
    // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
    // function that returns one. After a failure the map is usually empty and the caller's checks
    // fail too.
    EXPECT_EQ(code, 0) << out;
    std::map<std::string, int> counts;
    // The lazy repeat stops at the nearest "Feature Count" after a layer name. A greedy one would
    // run on to the last count in the output and pair the first layer with it.
    std::regex layer("Layer name: ([^\n]*)\n(?:[^\n]*\n)*?Feature Count: (\\d+)");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), layer); it != std::sregex_iterator(); ++it)
        counts[(*it)[1]] = std::stoi((*it)[2]);
    return counts;
}

TEST(ExchangeTools, EveryFileOpensInTheToolsPlannersUse) {
    // Two boards, so that the tools see more than one mix of marks. The trace adds the board's
    // title to any failure inside.
    for (const bd::Board& board : {bd::sampleExercise(std::string("2026-01-01T00:00:00.000Z")), riverRelay()}) {
        SCOPED_TRACE(std::string(bd::BoardView(board).title()));
        QTemporaryDir dir;
        // Places a name in the temporary folder, which is deleted with everything in it when this
        // pass of the loop ends.
        auto path = [&](const char* name) { return dir.filePath(name).toStdString(); };
        FeatureOptions fo;
        fo.phase = firstPhase(board);
        fo.visibleOnly = true;
        // Drawn geometry decides whether a mark counts as a point or as something else, so the
        // expected numbers must be taken in this mode and not from control points.
        fo.geometry = GeometryMode::Drawn;
        fo.catalogue = catalogue();
        const Value visible = featureCollection(board, fo);
        // In GPX a point becomes a waypoint and any other mark becomes one track, however many
        // parts its line work has. These two counters mirror that split.
        int points = 0, others = 0;
        std::map<std::string, int> perDarv;
        for (const Value& f : visible.get("features").asArray()) {
            (geometryParts(f).type == "Point" ? points : others)++;
            const Value& d = f.get("properties").get("darv");
            // A mark whose darv is null is counted under "Marks", the folder the KML writer
            // creates for it.
            perDarv[d.isString() ? d.asString() : "Marks"]++;
        }
        // Writes all six files before any tool runs. Each stream closes at the end of its
        // statement, so the files are flushed by the time they are read.
        for (auto f : {ExchangeFormat::GeoJson, ExchangeFormat::Kml, ExchangeFormat::Kmz, ExchangeFormat::Gpx,
                       ExchangeFormat::Nvg, ExchangeFormat::Milx})
            std::ofstream(path(("out" + std::string(formatInfo(f).extension)).c_str()), std::ios::binary)
                << exported(f, board).bytes;

        // GeoJSON: every mark of the phase.
        fo.visibleOnly = false;
        // GeoJSON also holds marks of switched-off darvs, so its count is taken again without the
        // visibility filter.
        const auto all = featureCollection(board, fo).get("features").size();
        const auto geojson = ogrCounts(path("out.geojson"));
        // The next line reads the first layer, so there must be exactly one before its count is
        // used.
        ASSERT_EQ(geojson.size(), 1u);
        EXPECT_EQ(geojson.begin()->second, static_cast<int>(all));
        // KML: a layer per darv with its marks.
        EXPECT_EQ(ogrCounts(path("out.kml")), perDarv);
        // GPX: waypoints and tracks.
        const auto gpx = ogrCounts(path("out.gpx"));
        // ogrinfo lists further GPX layers for routes and single points, so the two of interest
        // are picked by name. at() throws when one is missing, which fails the test instead of
        // comparing with 0.
        EXPECT_EQ(gpx.at("waypoints"), points);
        EXPECT_EQ(gpx.at("tracks"), others);
        // A second, unrelated reader: gpsbabel parses the file and writes it to standard output
        // again. A clean exit shows that it understood the file, and the line count that it wrote
        // something.
        const auto [babel, babelOut] =
            runTool("gpsbabel", {"-i", "gpx", "-f", QString::fromStdString(path("out.gpx")), "-o", "gpx", "-F", "-"});
        EXPECT_EQ(babel, 0) << babelOut;
        EXPECT_EQ(std::count(babelOut.begin(), babelOut.end(), '\n') > 0, true);
        // NVG and MilX: well-formed XML; the zips intact.
        for (const char* zip : {"out.kmz", "out.milxlyz"}) {
            // unzip -t unpacks each entry in memory and compares its checksum, which finds damage
            // that a listing wouldn't show.
            const auto [rc, out] = runTool("unzip", {"-t", QString::fromStdString(path(zip))});
            EXPECT_EQ(rc, 0) << zip << ": " << out;
        }
        // xmllint can't look inside an archive, so the layer is first taken out of the .milxlyz
        // and saved as a plain .milxly file.
        std::ofstream(path("Layer.milxly"), std::ios::binary) << readArchiveLayer(readFile(path("out.milxlyz"))).bytes;
        for (const char* xml : {"out.nvg", "Layer.milxly"}) {
            // Tests well-formedness alone: --noout suppresses the printed tree, and no schema is
            // given.
            const auto [rc, out] = runTool("xmllint", {"--noout", QString::fromStdString(path(xml))});
            EXPECT_EQ(rc, 0) << xml << ": " << out;
        }
    }
}

// ---- reading files of other tools ------------------------------------------------------------------

TEST(ExchangeImport, KmlOfAnotherToolBecomesADarvPerFolder) {
    // The macro has to expand to a quoted string, since it is joined to the path by literal
    // concatenation.
    const bd::Board b = imported("patrol.kml", readFile(CORVANE_TEST_DIR "/fixtures/other-tool.kml"));
    const bd::BoardView v(b);
    EXPECT_EQ(v.title(), "Patrol plan");
    std::vector<std::string> darvs;
    for (const Value& d : v.darvs()) darvs.emplace_back(bd::DarvView(d).name());
    // One darv per folder, in the order of the file. The order matters because it decides which
    // darv is listed first on the board.
    EXPECT_EQ(darvs, (std::vector<std::string>{"Routes", "Areas", "Points"}));
    const auto items = v.items();
    // Later lines index items 0 to 4, so a wrong count must end the test here.
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].get("type").asString(), "polyline");
    EXPECT_EQ(items[0].get("name").asString(), "Route & return");
    EXPECT_EQ(items[1].get("type").asString(), "polygon");
    EXPECT_EQ(bd::positionsOf(items[1].get("pts")).size(), 4u) << "outer ring only, closing point dropped";
    EXPECT_EQ(items[2].get("kind").asString(), "unit");
    EXPECT_EQ(items[2].get("higher").asString(), "1 BDE");
    EXPECT_EQ(items[3].get("kind").asString(), "label");
    EXPECT_EQ(items[4].get("text").asString(), "Checkpoints");
}

TEST(ExchangeImport, GpxNvgAndMilxOfOtherTools) {
    // The GPX row has one route and one track with two segments, and expects three polylines:
    // joining the segments would draw a line across the gap from 51.1 to 52. The NVG row mixes two
    // symbol prefixes and expects both to be understood.
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> kinds;  // kind or graphic type per item
        const char* title;
    } cases[] = {
        {"walk.gpx",
         "<gpx xmlns='http://www.topografix.com/GPX/1/0' version='1.0'><wpt lat='51' lon='-1'><desc>Start</desc></wpt>"
         "<rte><name>R</name><rtept lat='51' lon='-1'/><rtept lat='51.1' lon='-1.1'/></rte>"
         "<trk><name>T</name><trkseg><trkpt lat='51' lon='-1'/><trkpt lat='51.1' lon='-1'/></trkseg><trkseg><trkpt lat='52' lon='-1'/><trkpt lat='52.1' lon='-1'/></trkseg></trk></gpx>",
         {"label", "polyline", "polyline", "polyline"},
         "walk"},
        {"plan.nvg",
         "<nvg xmlns='http://tide.act.nato.int/schemas/2008/10/nvg' version='1.4.0'><g label='Own'>"
         "<point x='1' y='2' symbol='app6a:SFGPUCI----D---' label='A'/><circle cx='1' cy='2' r='500' label='Ring'/>"
         "<polygon points='0,0 1,0 1,1' symbol='2525c:GHGPOAO-------X' label='OBJ'/><text x='1' y='1'>Note</text></g></nvg>",
         {"unit", "range-ring", "objective", "label"},
         "plan"},
        {"layer.milxly",
         "<MilXLayer><Name>Red</Name><CoordSystemType>WGS84</CoordSystemType><GraphicList><MilXGraphic>"
         "<MssStringXML>&lt;Symbol ID=\"SHGPUCA----D---\"&gt;&lt;Attribute ID=\"T\"&gt;T1&lt;/Attribute&gt;&lt;/Symbol&gt;</MssStringXML>"
         "<PointList><Point><X>1</X><Y>2</Y></Point></PointList></MilXGraphic></GraphicList></MilXLayer>",
         {"unit"},
         "Red"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bd::Board b = imported(c.name, c.text);
        // A title inside the file wins: the MilX layer is called "Red" after its Name element. The
        // GPX and NVG texts name no document, so their boards take the file name without its
        // extension.
        EXPECT_EQ(bd::BoardView(b).title(), c.title);
        std::vector<std::string> kinds;
        for (const Value& it : bd::BoardView(b).items())
            kinds.push_back(it.get("kind").asString() == "graphic" ? it.get("type").asString() : it.get("kind").asString());
        // Compares the whole list, so an extra item, a missing one or a changed order fails.
        // Graphics appear by type, which separates an objective from a plain polygon.
        EXPECT_EQ(kinds, c.kinds);
    }
}

TEST(ExchangeImport, Utf16WithItsMarkIsRead) {
    const std::string text = "<gpx><wpt lat='1' lon='2'><name>\xC3\xA9</name></wpt></gpx>";
    std::string utf16 = "\xFF\xFE";
    // Puts a zero byte after each ASCII character, which is its little-endian UTF-16 form.
    // Appending a braced list keeps that zero, where appending a C string would stop at it.
    for (char ch : std::string("<gpx><wpt lat='1' lon='2'><name>")) utf16 += {ch, '\0'};
    // The accented letter is the single unit 00E9, stored as E9 00. It must come back as the two
    // UTF-8 bytes C3 A9, which proves a real conversion and not the removal of zero bytes.
    utf16 += {'\xE9', '\0'};
    for (char ch : std::string("</name></wpt></gpx>")) utf16 += {ch, '\0'};
    const bd::Board b = imported("a.gpx", utf16);
    EXPECT_EQ(bd::BoardView(b).items()[0].get("text").asString(), "\xC3\xA9");
    (void)text;
}

// ---- hostile files -----------------------------------------------------------------------------

std::string manyPlacemarks(int n) {
    // This opening is 15 characters long, and the out-of-range case below relies on that: it asks
    // for 0 placemarks and inserts its own at position 15, right behind the Document tag.
    std::string s = "<kml><Document>";
    for (int i = 0; i < n; ++i) s += "<Placemark><Point><coordinates>1,2</coordinates></Point></Placemark>";
    return s + "</Document></kml>";
}

TEST(ExchangeImport, HostileFilesAreRefusedWithTheirMessage) {
    // One message serves three limits in the table: the size of the file, the number of marks and
    // the unpacked size of an archive entry.
    const std::string limit(kLimitMessage);
    std::vector<std::pair<std::string, std::string>> many;
    // The entries are tiny and none is a layer. The expected message is about their number, so
    // that limit has to be applied before the search for a layer.
    for (int i = 0; i < 6001; ++i) many.emplace_back("f" + std::to_string(i) + ".txt", "x");
    // The symbol is escaped text inside the layer, so a check of the outer file sees no
    // declaration in it. Decoded once, it starts with a DOCTYPE. The inner text must therefore
    // pass the same check before it is parsed.
    const std::string nested =
        "<MilXLayer><Name>L</Name><GraphicList><MilXGraphic><MssStringXML>&lt;!DOCTYPE s [&lt;!ENTITY x SYSTEM "
        "\"file:///etc/passwd\"&gt;]&gt;&lt;Symbol ID=\"&amp;x;\"/&gt;</MssStringXML><PointList><Point><X>1</X><Y>2</Y>"
        "</Point></PointList></MilXGraphic></GraphicList></MilXLayer>";
    struct Case {
        const char* label;
        std::string name, bytes, message;
    } cases[] = {
        {"external entity", "x.kml",
         "<?xml version='1.0'?><!DOCTYPE kml [<!ENTITY xxe SYSTEM 'file:///etc/passwd'>]><kml><Document><name>&xxe;</name></Document></kml>",
         "Embedded XML declarations are unsupported."},
        {"billion laughs", "x.kml",
         "<!DOCTYPE lolz [<!ENTITY lol 'lol'><!ENTITY lol1 '&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;'>"
         "<!ENTITY lol2 '&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;'>]><kml>&lol2;</kml>",
         "Embedded XML declarations are unsupported."},
        {"style sheet", "x.gpx", "<?xml-stylesheet type='text/xsl' href='http://example.com/x.xsl'?><gpx/>",
         "Embedded XML declarations are unsupported."},
        {"13 MiB", "x.kml", "<kml>" + std::string(13 * 1024 * 1024, ' ') + "</kml>", limit},
        {"5,001 marks", "x.kml", manyPlacemarks(5001), limit},
        {"zip bomb", "x.kmz", writeZip({{"doc.kml", "<kml>" + std::string(100 * 1024 * 1024, ' ') + "</kml>"}}), limit},
        {"zip slip", "x.kmz", writeZip({{"../doc.kml", manyPlacemarks(1)}}),
         "This archive holds a file whose name leaves its folder."},
        {"6,001 entries", "x.kmz", writeZip(many), "Too many files in the archive."},
        {"no layer in zip", "x.kmz", writeZip({{"a.txt", "x"}}), "This archive contains no KML or MilX layer."},
        {"UTF-16 without its mark", "x.kml", std::string("<\0k\0m\0l\0/\0>\0", 12), "The overlay is not valid XML."},
        {"MilX text with nested markup", "x.milxly", nested, "Embedded XML declarations are unsupported."},
        {"MilX in another system", "x.milxly", "<MilXLayer><CoordSystemType>UTM</CoordSystemType></MilXLayer>",
         "Export the MilX layer in WGS84 first."},
        {"not XML", "x.kml", "<kml><Placemark></kml>", "The overlay is not valid XML."},
        {"other root", "x.kml", "<svg/>", "Choose a KML, KMZ, GPX, NVG or MilX layer file."},
        {"NaN", "x.gpx", "<gpx><wpt lat='NaN' lon='1'/></gpx>", "A mark has invalid longitude or latitude."},
        {"out of range", "x.kml",
         manyPlacemarks(0).replace(15, 0, "<Placemark><Point><coordinates>181,0</coordinates></Point></Placemark>"),
         "A mark has invalid longitude or latitude."},
        {"circle radius", "x.nvg", "<nvg><circle cx='1' cy='1' r='0'/></nvg>", "Unsupported circle radius."},
        {"empty", "x.kml", "<kml><Document/></kml>", "No supported marks found in this overlay."},
    };
    for (const auto& c : cases) {
        // Each row has to throw, and the whole message is compared, so a file refused for another
        // reason than the intended one also fails. The label tells the rows apart in the output.
        try {
            imported(c.name, c.bytes);
            ADD_FAILURE() << c.label << ": accepted";
        } catch (const ExchangeError& e) {
            EXPECT_EQ(e.what(), c.message) << c.label;
        }
    }
}

TEST(ExchangeCli, ImportRefusalCreatesNothingAndExportWritesEachFormat) {
    QTemporaryDir dir;
    const std::string bad = dir.filePath("bad.kml").toStdString();
    const std::string out = dir.filePath("out.darv").toStdString();
    std::ofstream(bad) << "<!DOCTYPE kml [<!ENTITY x SYSTEM 'file:///etc/passwd'>]><kml>&x;</kml>";
    // Goes through the command line instead of calling the importer, to see that a refusal reaches
    // the user as an exit code and a message on the error stream.
    auto r = cli::testing::runCommand({"import", bad, out});
    EXPECT_EQ(r.code, cli::kRefused);
    EXPECT_THAT(r.err, HasSubstr("Embedded XML declarations are unsupported."));
    // The target file must not exist after a refusal, not even empty. The path is used again
    // further down, where the import succeeds.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(out)));

    const std::string board = dir.filePath("b.darv").toStdString();
    // Saves the example as a board file, since the export command takes a path and not a board in
    // memory.
    std::ofstream(board) << bd::serialiseBoard(riverRelay(), 1);
    // These are the names a user types. "milx" here names the format, although the exported file's
    // own extension is .milxlyz.
    for (const char* f : {"geojson", "kml", "kmz", "gpx", "nvg", "milx"}) {
        const std::string file = dir.filePath(QString("out.") + f).toStdString();
        r = cli::testing::runCommand({"export", f, board, file, "--phase", "0"});
        EXPECT_EQ(r.code, cli::kOk) << f << r.err;
        EXPECT_TRUE(QFile::exists(QString::fromStdString(file))) << f;
    }
    // Depends on the loop above, which wrote out.kml. The same target that the refused import left
    // untouched is now created.
    r = cli::testing::runCommand({"import", dir.filePath("out.kml").toStdString(), out});
    EXPECT_EQ(r.code, cli::kOk) << r.err;
    // An exit code of success isn't taken on trust: the written file is read again and has to
    // parse as a board.
    EXPECT_TRUE(bd::tryParseBoard(std::string_view(readFile(out))).ok());
    // An unknown format is a mistake in the command, so it returns the usage code, which scripts
    // can tell from the refusal code of a bad file.
    r = cli::testing::runCommand({"export", "shp", board, dir.filePath("x").toStdString()});
    EXPECT_EQ(r.code, cli::kUsage);
}

}  // namespace
}  // namespace corvane::exchange
