// MGRS and the British National Grid through GeographicLib and PROJ, checked against values
// written by GeographicLib's GeoConvert and PROJ's cs2cs (tools/make-grid-references), plus the
// read-out, grid lines and the command-line tool that use them.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/json_parse.h"
#include "core/json_write.h"
#include "cli/cli.h"
#include "map/coordinate_format.h"
#include "map/geodesy.h"
#include "map/grid_lines.h"
#include "map/training_area.h"
#include "map/training_area_style.h"

namespace map = corvane::map;
using corvane::geo::Position;

namespace {

struct Row {
    std::string kind;
    Position at;
    int digits = 8;
    std::string reference;
    std::optional<Position> centre;
    std::optional<map::Point> grid;  // British grid easting, northing
    std::string expect;              // mgrs-read rows: "centre", "same" or "refused"
};

std::vector<Row> referenceTable() {
    std::ifstream in(std::string(CORVANE_TEST_DIR) + "/data/grid_references.tsv");
    std::vector<Row> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, '\t')) f.push_back(cell);
        f.resize(9);
        Row r;
        r.kind = f[0];
        r.reference = f[4];
        if (!f[5].empty()) r.centre = Position{std::stod(f[5]), std::stod(f[6])};
        if (r.kind == "mgrs-read") {
            r.expect = f[7];
        } else {
            r.at = {std::stod(f[1]), std::stod(f[2])};
            r.digits = std::stoi(f[3]);
            if (!f[7].empty()) r.grid = map::Point{std::stod(f[7]), std::stod(f[8])};
        }
        rows.push_back(r);
    }
    return rows;
}

class Geodesy : public ::testing::Test {
protected:
    static void SetUpTestSuite() { map::installStandardGeodesy(); }
};

int runCli(const std::vector<std::string>& args, std::string* out = nullptr, std::string* err = nullptr) {
    std::ostringstream o, e;
    corvane::cli::Io io{o, e};
    const int code = corvane::cli::run(args, io);
    if (out) *out = o.str();
    if (err) *err = e.str();
    return code;
}

}  // namespace

// Every reference written reads back as itself, at every precision, along the antimeridian, the
// 84° N and 80° S ends of the grid and the Norway and Svalbard exceptions: the point read is the
// centre GeoConvert gives, or where that centre lies beyond the grid's limit or the zone's edge
// (and so would be written otherwise, or not at all), the centre of the square's part inside.
TEST_F(Geodesy, MgrsAgreesWithGeoConvertAndReadsBackToTheSameSquare) {
    const auto& mgrs = map::coordinateFormat("mgrs");
    int rows = 0, cut = 0;
    for (const Row& r : referenceTable()) {
        if (r.kind != "mgrs") continue;
        ++rows;
        const std::string label = std::to_string(r.at[0]) + "," + std::to_string(r.at[1]) + " " + std::to_string(r.digits);
        const std::string written = mgrs.format(r.at, r.digits);
        if (r.reference == "Outside grid") {
            EXPECT_EQ(written, "Outside grid") << label;
            continue;
        }
        EXPECT_EQ(written, map::grid::mgrsGroups(r.reference).value_or("?")) << label;
        const auto read = mgrs.parse(written);
        ASSERT_TRUE(read) << label << " " << written;
        EXPECT_EQ(mgrs.format(*read, r.digits), written) << label;
        if (mgrs.format(*r.centre, r.digits) == written) {
            EXPECT_NEAR((*read)[0], (*r.centre)[0], 1e-9) << label;
            EXPECT_NEAR((*read)[1], (*r.centre)[1], 1e-9) << label;
        } else {
            ++cut;
            // Still inside the square: within half its diagonal of its centre.
            const double side = std::pow(10.0, 5 - r.digits / 2);
            EXPECT_LT(corvane::geo::distance(*read, *r.centre), side * 0.7072 + 0.1) << label;
        }
    }
    EXPECT_GT(rows, 500) << "reference table missing";
    EXPECT_GT(cut, 0) << "the table should hold squares cut by a zone edge or the grid's limit";
}

// References typed by hand: read as GeoConvert reads them (also on an extended zone, outside the
// zone's own letters), except where the square is cut by the grid's limit or its zone's edge
// with its centre beyond, or lies wholly outside the grid's latitudes.
TEST_F(Geodesy, MgrsReadsWhatGeoConvertReads) {
    const auto& mgrs = map::coordinateFormat("mgrs");
    int rows = 0;
    for (const Row& r : referenceTable()) {
        if (r.kind != "mgrs-read") continue;
        ++rows;
        const auto read = mgrs.parse(r.reference);
        if (r.expect == "refused") {
            EXPECT_FALSE(read) << r.reference;
            continue;
        }
        ASSERT_TRUE(read) << r.reference;
        EXPECT_LE((*read)[1], 84) << r.reference;
        const int digits = static_cast<int>(r.reference.size() - r.reference.find_first_not_of("0123456789") - 3);
        if (r.expect == "centre") {
            EXPECT_NEAR((*read)[0], (*r.centre)[0], 1e-9) << r.reference;
            EXPECT_NEAR((*read)[1], (*r.centre)[1], 1e-9) << r.reference;
        } else {
            EXPECT_EQ(mgrs.format(*read, digits), map::grid::mgrsGroups(r.reference).value_or("?")) << r.reference;
        }
    }
    EXPECT_GT(rows, 0) << "reference table missing";
}

TEST_F(Geodesy, BritishGridAgreesWithCs2cs) {
    const auto& bng = map::coordinateFormat("bng");
    const map::Geodesy& g = map::standardGeodesy();
    int rows = 0;
    for (const Row& r : referenceTable()) {
        if (r.kind != "bng") continue;
        ++rows;
        const std::string label = std::to_string(r.at[0]) + "," + std::to_string(r.at[1]);
        EXPECT_EQ(bng.format(r.at, r.digits), r.reference) << label;
        if (!r.grid) continue;
        // Within a metre of PROJ's EPSG transformation; the same pipeline gives millimetres.
        const auto en = g.toBritishGrid(r.at);
        ASSERT_TRUE(en) << label;
        EXPECT_NEAR((*en)[0], (*r.grid)[0], 0.001) << label;
        EXPECT_NEAR((*en)[1], (*r.grid)[1], 0.001) << label;
        const auto centre = bng.parse(r.reference);
        ASSERT_TRUE(centre) << label;
        EXPECT_NEAR((*centre)[0], (*r.centre)[0], 1e-8) << label;
        EXPECT_NEAR((*centre)[1], (*r.centre)[1], 1e-8) << label;
        EXPECT_EQ(bng.format(*centre, r.digits), r.reference) << label;
    }
    EXPECT_GT(rows, 0) << "reference table missing";
}

TEST_F(Geodesy, BritishGridReading) {
    const auto& bng = map::coordinateFormat("bng");
    const map::Geodesy& g = map::standardGeodesy();
    const struct {
        const char* text;
        std::optional<map::Point> en;  // grid metres of the point read
    } cases[] = {
        {"SV 0000 0000", map::Point{5, 5}},  // the centre of the 10 m square at the false origin
        {"sv00", map::Point{5000, 5000}},
        {"SU 1 3", map::Point{415000, 135000}},
        {"SU1410030090", map::Point{414100.5, 130090.5}},
        {"SZ 1234 5678", map::Point{412345, 56785}},  // SZ is a real square
        {"TZ 1234 5678", std::nullopt},               // and TZ is not
        {"SU 123 4567", std::nullopt},
        {"SU", std::nullopt},
        {"SU 123456 123456", std::nullopt},
        {"S1 1234 5678", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto at = bng.parse(c.text);
        ASSERT_EQ(at.has_value(), c.en.has_value()) << c.text;
        if (!at) continue;
        const auto en = g.toBritishGrid(*at);
        ASSERT_TRUE(en);
        // The inverse Helmert step is not an exact inverse: a millimetre.
        EXPECT_NEAR((*en)[0], (*c.en)[0], 0.002) << c.text;
        EXPECT_NEAR((*en)[1], (*c.en)[1], 0.002) << c.text;
    }
}

TEST_F(Geodesy, HelmertRunsFromWgs84ToOsgb36) {
    // Run the published OSGB36-to-WGS 84 parameters the wrong way and Salisbury moves ~230 m.
    const auto en = map::standardGeodesy().toBritishGrid({-0.1, 51.5});
    ASSERT_TRUE(en);
    EXPECT_NEAR((*en)[0], 531979.2927, 0.01);
    EXPECT_NEAR((*en)[1], 179606.9085, 0.01);
}

TEST_F(Geodesy, DigitCounts) {
    const Position salisbury{-1.8, 51.07};
    const struct {
        const char* format;
        int digits;
        const char* text;
    } cases[] = {
        {"mgrs", 8, "30U WB 8407 5829"},
        {"mgrs", 10, "30U WB 84075 58294"},
        {"mgrs", 2, "30U WB 8 5"},
        {"mgrs", 0, "30U WB 8 5"},
        {"mgrs", 12, "30U WB 84075 58294"},
        {"mgrs", 7, "30U WB 840 582"},
        {"bng", 8, "SU 1410 3009"},
        {"bng", 10, "SU 14109 30093"},
        {"bng", 2, "SU 1 3"},
        {"bng", 0, "SU 1 3"},
        {"bng", 6, "SU 141 300"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(map::coordinateFormat(c.format).format(salisbury, c.digits), c.text) << c.format << c.digits;
    }
    EXPECT_TRUE(map::coordinateFormat("mgrs").parse("30u wb 8407 5829"));
    EXPECT_FALSE(map::coordinateFormat("mgrs").parse("30UXC"));
    EXPECT_FALSE(map::coordinateFormat("mgrs").parse("30UXC12345"));
    EXPECT_FALSE(map::coordinateFormat("mgrs").parse("30U WQ 8407 5829"));  // a square far from band U
}

TEST_F(Geodesy, ParseAnyPositionTriesTheFormatsInOrder) {
    const struct {
        const char* text;
        const char* mapFormat;
        const char* format;  // nullptr: nothing reads it
    } cases[] = {
        {"51.07, -1.80", "latlon", "latlon"},
        {"30U WB 8407 5829", "latlon", "mgrs"},
        {"SU 1410 3009", "latlon", "bng"},
        {"4530 3363", "latlon", nullptr},  // the training grid only on the training area
        {"4530 3363", "training-area", "training-area"},
        {"51.07, -1.80", "training-area", nullptr},
    };
    for (const auto& c : cases) {
        const auto parsed = map::parseAnyPosition(c.text, c.mapFormat);
        if (c.format) {
            ASSERT_TRUE(parsed) << c.text;
            EXPECT_EQ(parsed->format->id, c.format) << c.text;
        } else {
            EXPECT_FALSE(parsed) << c.text;
        }
    }
}

TEST_F(Geodesy, ReadoutFallsBackWhenTheChosenGridCannotWrite) {
    const struct {
        const char* chosen;
        Position at;
        const char* text;
        const char* caption;    // nullptr: none
        const char* reference;  // what "Copy" puts on the clipboard
    } cases[] = {
        {"mgrs", {-1.8, 51.07}, "MGRS 30U WB 8407 5829", nullptr, "30U WB 8407 5829"},
        {"bng", {-1.8, 51.07}, "OS SU 1410 3009", nullptr, "SU 1410 3009"},
        {"mgrs", {10, 84.5}, "Lat 84.50000  Lon 10.00000", "Outside MGRS coverage \u00b7 showing Lat, lon", "84.50000, 10.00000"},
        {"bng", {2.35, 48.85}, "MGRS 31U DQ 5231 1098", "Outside OS coverage \u00b7 showing MGRS", "31U DQ 5231 1098"},
        {"bng", {10, 84.5}, "Lat 84.50000  Lon 10.00000", "Outside OS coverage \u00b7 showing Lat, lon", "84.50000, 10.00000"},
    };
    for (const auto& c : cases) {
        const auto r = map::readout("latlon", c.chosen, c.at);
        EXPECT_EQ(r.text, c.text) << c.chosen;
        EXPECT_EQ(r.reference, c.reference) << c.chosen;
        // The copied reference reads back to the same 10 m square (MGRS truncates; BNG is approximate).
        const auto back = map::coordinateFormat(r.formatId).parse(r.reference);
        ASSERT_TRUE(back) << r.reference;
        EXPECT_NEAR((*back)[1], c.at[1], 2e-4) << r.reference;
        if (c.caption) {
            EXPECT_EQ(r.fallbackCaption, std::string(c.caption)) << c.chosen;
        } else {
            EXPECT_FALSE(r.fallbackCaption) << c.chosen;
        }
    }
}

TEST_F(Geodesy, GridLinesFollowTheChosenGrid) {
    // 1000 x 700 pixels about Salisbury at about 10 m per pixel: 1 km lines.
    const double zoom = corvane::geo::zoomForMetresPerPixel(51.07, 10);
    const corvane::geo::Viewport salisbury({{-1.8, 51.07}, zoom}, 1000, 700);
    const auto utm = map::gridLines(salisbury, "mgrs");
    ASSERT_TRUE(utm);
    EXPECT_EQ(utm->grid, "utm");
    EXPECT_EQ(utm->zone, 30);
    EXPECT_EQ(utm->spacing, 1000);
    // L = min(60, ceil(diagonal 1220.7 px x 10 m / 1800 m) + 1) = 8 lines each side, both axes.
    EXPECT_EQ(utm->lines.size(), 2u * (2 * 8 + 1));
    int labelled = 0;
    for (const auto& line : utm->lines) {
        EXPECT_EQ(line.label.size(), 2u);
        EXPECT_EQ(std::fmod(line.value, 1000), 0);
        if (!line.labelAt) continue;
        ++labelled;
        if (line.axis == "easting") {
            EXPECT_NEAR((*line.labelAt)[1], 14, 1e-9);
            EXPECT_GE((*line.labelAt)[0], 28);
            EXPECT_LE((*line.labelAt)[0], 1000 - 14);
        } else {
            EXPECT_EQ((*line.labelAt)[0], 4);
        }
    }
    EXPECT_GT(labelled, 10);

    const auto bng = map::gridLines(salisbury, "bng");
    ASSERT_TRUE(bng);
    EXPECT_EQ(bng->grid, "bng");
    // The easting line nearest the centre is 414 km: labelled "14".
    bool found = false;
    for (const auto& line : bng->lines) found |= line.axis == "easting" && line.value == 414000 && line.label == "14";
    EXPECT_TRUE(found);

    // With the British grid chosen over France the lines follow the UTM zone.
    const corvane::geo::Viewport paris({{2.35, 48.85}, zoom}, 1000, 700);
    const auto france = map::gridLines(paris, "bng");
    ASSERT_TRUE(france);
    EXPECT_EQ(france->grid, "utm");
    EXPECT_EQ(france->zone, 31);

    // 100 m lines carry three figures; too far out, or beyond the grid, nothing.
    const corvane::geo::Viewport close({{-1.8, 51.07}, corvane::geo::zoomForMetresPerPixel(51.07, 1)}, 400, 300);
    const auto fine = map::gridLines(close, "mgrs");
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->spacing, 100);
    EXPECT_EQ(fine->lines.front().label.size(), 3u);
    EXPECT_FALSE(map::gridLines({{{-1.8, 51.07}, corvane::geo::zoomForMetresPerPixel(51.07, 200)}, 1000, 700}, "mgrs"));
    EXPECT_FALSE(map::gridLines({{{10, 84.5}, zoom}, 1000, 700}, "mgrs"));
}

TEST_F(Geodesy, CliFormatsAndParses) {
    const struct {
        std::vector<std::string> args;
        int code;
        const char* out;
    } cases[] = {
        {{"grid", "format", "-1.8,51.07", "--format", "mgrs"}, 0, "30U WB 8407 5829\n"},
        {{"grid", "format", "-1.8,51.07", "--format", "bng", "--digits", "6"}, 0, "SU 141 300\n"},
        {{"grid", "format", "-1.8,51.07"}, 0, "51.07000, -1.80000\n"},
        {{"grid", "format", "0.0476556,0.0326082", "--format", "training-area"}, 0, "4530 3363\n"},
        {{"grid", "format", "10,84.5", "--format", "mgrs"}, 1, ""},
        {{"grid", "format", "1,1", "--format", "training-area"}, 1, ""},
        {{"grid", "format", "1,1", "--format", "utm"}, 2, ""},
        {{"grid", "format", "1,1", "--digits", "x"}, 2, ""},
        {{"grid", "parse", "SV 0000 0000"}, 0, "-7.5570958,49.7668553\n"},
        {{"grid", "parse", "SU", "1410", "3009"}, 0, "-1.8000663,51.0700145\n"},
        {{"grid", "parse", "51.07, -1.80"}, 0, "-1.8000000,51.0700000\n"},
        {{"grid", "parse", "4530 3363", "--format", "training-area"}, 0, "0.0476556,0.0326538\n"},
        {{"grid", "parse", "TZ 1234 5678"}, 1, ""},
        {{"grid", "parse", "30UXC"}, 1, ""},
        {{"grid", "parse"}, 2, ""},
        {{"grid", "rotate"}, 2, ""},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(runCli(c.args, &out), c.code) << c.args[1] << " " << (c.args.size() > 2 ? c.args[2] : "");
        EXPECT_EQ(out, c.out) << c.args[1] << " " << (c.args.size() > 2 ? c.args[2] : "");
    }
}

TEST_F(Geodesy, CliWritesTheTrainingAreaStyle) {
    const auto dir = std::filesystem::temp_directory_path() / ("corvane-ground-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "style.json").string();
    ASSERT_EQ(runCli({"training-area", "--style", path}), 0);
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, corvane::json::write(map::training::groundStyle()) + "\n");
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
    std::string err;
    EXPECT_EQ(runCli({"training-area", "--style", (dir / "missing" / "style.json").string()}, nullptr, &err), 1);
    EXPECT_EQ(err, "Couldn\u2019t write " + (dir / "missing" / "style.json").string() + ": No such file or directory\n");
    EXPECT_EQ(runCli({"training-area"}), 2);
    std::filesystem::remove_all(dir);
}
