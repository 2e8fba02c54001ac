// The coordinate formats' portable parts: everything that needs no ellipsoid.

#include <gtest/gtest.h>

#include <cmath>

#include "map/coordinate_format.h"
#include "map/grid_lines.h"
#include "map/training_area.h"

namespace map = corvane::map;
using corvane::geo::Position;

// The whole list is compared, so adding, removing or reordering a format fails here. Unknown and
// empty ids both fall back to latlon rather than failing.
TEST(CoordinateFormats, RegistryOrderNamesAndFallback) {
    std::vector<std::string> ids;
    for (const auto& f : map::coordinateFormats()) ids.push_back(f.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"latlon", "picture-local", "training-area", "mgrs", "bng"}));
    EXPECT_EQ(map::coordinateFormat("bng").prefix, "OS");
    EXPECT_EQ(map::coordinateFormat("mgrs").name, "Military Grid Reference System");
    EXPECT_EQ(map::coordinateFormat("training-area").blank, "\u00b7\u00b7\u00b7\u00b7 \u00b7\u00b7\u00b7\u00b7");
    EXPECT_EQ(map::coordinateFormat("nonsense").id, "latlon");
    EXPECT_EQ(map::coordinateFormat("").id, "latlon");
}

// A Position holds longitude first, the reverse of the written order, so swapped indexes show up
// at once. The optional second argument is the number of decimals, five by default.
TEST(CoordinateFormats, LatLonWritesLatitudeFirst) {
    const auto& f = map::coordinateFormat("latlon");
    EXPECT_EQ(f.format({-1.8, 51.07}), "51.07000, -1.80000");
    EXPECT_EQ(f.format({-1.8, 51.07}, 2), "51.07, -1.80");
    EXPECT_EQ(f.format({0.000005, 0.000015}), "0.00002, 0.00001");  // ties go up, as JavaScript's toFixed
}

// Latitude and longitude may be parted by spaces, one comma or both, and a decimal point needs
// digits on each side. The limits 90 and 180 are themselves accepted. Exponents, hexadecimal and a
// third number are refused.
TEST(CoordinateFormats, LatLonReads) {
    const auto& f = map::coordinateFormat("latlon");
    const struct {
        const char* text;
        std::optional<Position> at;
    } cases[] = {
        {"51.07, -1.80", Position{-1.8, 51.07}},
        {"51.07 -1.80", Position{-1.8, 51.07}},
        {"  51.07 ,  -1.80 ", Position{-1.8, 51.07}},
        {"51.07,-1.80", Position{-1.8, 51.07}},
        {"+05.5 +120", Position{120, 5.5}},
        {"-90, 180", Position{180, -90}},
        {"90,-180", Position{-180, 90}},
        {"91, 0", std::nullopt},
        {"0, 181", std::nullopt},
        {"100, 0", std::nullopt},   // three latitude digits
        {"0, 1000", std::nullopt},  // four longitude digits
        {"51.07", std::nullopt},
        {"51.07,, -1.8", std::nullopt},
        {"51., -1.8", std::nullopt},
        {".5, 1", std::nullopt},
        {"51.07 -1.80 3", std::nullopt},
        {"1e1, 2", std::nullopt},
        {"", std::nullopt},
        {"0x10, 1", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto at = f.parse(c.text);
        ASSERT_EQ(at.has_value(), c.at.has_value()) << c.text;
        if (at) {
            // Exact equality is intended: the parsed text must give the same double as the
            // literal.
            EXPECT_EQ(*at, *c.at) << c.text;
        }
    }
    const auto zero = f.parse("-0, -0");
    ASSERT_TRUE(zero);
    // Negative zero compares equal to zero, so an ordinary comparison would miss it; signbit sees
    // the sign that could otherwise be written out as -0.00000.
    EXPECT_FALSE(std::signbit((*zero)[0]));
}

TEST(CoordinateFormats, PictureLocalWritesADashAndReadsNothing) {
    const auto& f = map::coordinateFormat("picture-local");
    EXPECT_EQ(f.format({1, 2}), "\u2014");
    // This text is valid for latlon, which shows that the picture format does not hand its input
    // on to another format.
    EXPECT_FALSE(f.parse("51.07, -1.80"));
}

// Writing and reading back is not exact, because a reference names a cell and parse returns its
// middle. Eight figures give 10 m cells: 5305 is already in the middle of its cell, while 3370
// comes back as 3365.
TEST(CoordinateFormats, TrainingAreaThroughPositions) {
    namespace training = map::training;
    const auto& f = map::coordinateFormat("training-area");
    EXPECT_EQ(f.format(training::toLonLat({5305, 3370})), "4530 3363");
    // Here the second argument counts the figures of both halves together, not decimals as in
    // latlon: 6 gives three and three.
    EXPECT_EQ(f.format(training::toLonLat({5305, 3370}), 6), "453 336");
    // One metre past the edge already gives the blank text, and so does a position that is not a
    // number.
    EXPECT_EQ(f.format(training::toLonLat({-1, 3370})), f.blank);
    EXPECT_EQ(f.format({NAN, 0}), f.blank);
    const auto at = f.parse("4530 3363");
    ASSERT_TRUE(at);
    const auto local = training::toLocal(*at);
    EXPECT_NEAR(local[0], 5305, 1e-6);
    EXPECT_NEAR(local[1], 3365, 1e-6);
    // The shape of the text is right, yet it is still refused.
    EXPECT_FALSE(f.parse("9999 9999"));
}

TEST(CoordinateFormats, WithoutGeodesyGridFormatsWriteBlanks) {
    // The blanks expected below depend on this. Installing a geodesy anywhere in this test program
    // could break them, depending on test order.
    ASSERT_EQ(map::geodesy(), nullptr);  // this program never installs one
    EXPECT_EQ(map::coordinateFormat("mgrs").format({-1.8, 51.07}), map::coordinateFormat("mgrs").blank);
    EXPECT_EQ(map::coordinateFormat("bng").format({-1.8, 51.07}), map::coordinateFormat("bng").blank);
    // Range checks come first: these are outside whatever the geodesy would say.
    EXPECT_EQ(map::coordinateFormat("mgrs").format({0, 84.5}), "Outside grid");
    EXPECT_EQ(map::coordinateFormat("bng").format({2.35, 48.85}), "Outside grid");
    EXPECT_FALSE(map::coordinateFormat("mgrs").parse("30U WB 8407 5829"));
    EXPECT_FALSE(map::coordinateFormat("bng").parse("SU 1410 3009"));
}

// Compacting removes spaces and raises letters to upper case but keeps a leading zero in the zone,
// so 04 does not become 4. Zones run from 1 to 60, with at most two digits, and the figures must
// form one to five pairs.
TEST(MgrsPattern, AcceptsOnlyZoneBandSquareAndFigurePairs) {
    const struct {
        const char* text;
        const char* compact;  // nullptr: refused
    } cases[] = {
        {"30U XC 1234 5678", "30UXC12345678"},
        {"30uxc12345678", "30UXC12345678"},
        {" 4 Q FJ 1 2 ", "4QFJ12"},
        {"04QFJ12", "04QFJ12"},
        {"60XWU1234567890", "60XWU1234567890"},
        {"30UXC", nullptr},              // no figures: GeographicLib would read the 100 km square
        {"30UXC12345", nullptr},         // odd number of figures
        {"30UXC123456789012", nullptr},  // more than 5 pairs
        {"0UXC1234", nullptr},
        {"61UXC1234", nullptr},
        {"004QFJ12", nullptr},
        {"30IXC1234", nullptr},  // bands skip I and O
        {"30YXC1234", nullptr},  // bands end at X (Y and Z are polar)
        {"30BXC1234", nullptr},
        {"30UOC1234", nullptr},  // columns skip I and O
        {"30UXW1234", nullptr},  // rows end at V
        {"30UXC12a4", nullptr},
        {"UXC1234", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto compact = map::grid::mgrsCompact(c.text);
        if (c.compact) {
            // An empty optional never equals a string, so a wrongly refused reference fails here
            // without a separate check.
            EXPECT_EQ(compact, std::string(c.compact)) << c.text;
        } else {
            EXPECT_FALSE(compact) << c.text;
        }
    }
    // The figures are split in half, easting then northing, so 12345678 becomes 1234 5678.
    EXPECT_EQ(map::grid::mgrsGroups("30UXC12345678"), "30U XC 1234 5678");
    EXPECT_EQ(map::grid::mgrsGroups("4QFJ15"), "4Q FJ 1 5");
    EXPECT_FALSE(map::grid::mgrsGroups("ZAA34893418"));  // polar: no zone number
    EXPECT_FALSE(map::grid::mgrsGroups("30UXC"));
}

// The arguments count 100 km squares east and north from SV. The first letter changes every five
// squares and the second runs through a five by five block without I. So (4, 1) is SU, and one
// step east starts a new block at TQ.
TEST(BritishSquares, LettersOfTheNinetyOneSquares) {
    EXPECT_EQ(map::grid::britishLetters(0, 0), "SV");
    EXPECT_EQ(map::grid::britishLetters(4, 1), "SU");
    EXPECT_EQ(map::grid::britishLetters(5, 1), "TQ");
    EXPECT_EQ(map::grid::britishLetters(3, 6), "NT");
    EXPECT_EQ(map::grid::britishLetters(4, 11), "HU");
    int squares = 0;
    for (int e = 0; e <= 6; ++e) {
        for (int n = 0; n <= 12; ++n, ++squares) {
            // Reading the letters back to the same pair also proves that no two squares share
            // letters. The ranges 0 to 6 and 0 to 12 give 7 x 13 = 91.
            const auto back = map::grid::britishSquare(map::grid::britishLetters(e, n));
            ASSERT_TRUE(back) << e << "," << n;
            EXPECT_EQ(*back, (std::array<int, 2>{e, n}));
        }
    }
    EXPECT_EQ(squares, 91);
    EXPECT_EQ(map::grid::britishSquare("SZ"), (std::array<int, 2>{4, 0}));  // a real square
    // TZ is well formed but would be column 9, past the last column 6. The others include the
    // unused letter I, wrong lengths and lower case, so callers must pass capitals.
    for (const char* bad : {"TZ", "ZZ", "AA", "SI", "S", "SVV", "sv", "9V"}) {
        EXPECT_FALSE(map::grid::britishSquare(bad)) << bad;
    }
}

TEST(GridReadout, CaptionsAndSpacing) {
    const struct {
        double mpp;
        bool tilted;
        const char* caption;
        double spacing;
    } cases[] = {
        {200, false, "Zoom in to see lines", 10000},
        {120.5, false, "Zoom in to see lines", 10000},
        {120, false, "10 km grid", 10000},
        {18.1, false, "10 km grid", 10000},
        {18, false, "1 km grid", 1000},
        {1.7, false, "1 km grid", 1000},
        {1.69, false, "100 m grid", 100},
        {5, true, "Lines appear in 2D", 1000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(map::gridCaption(c.mpp, c.tilted), c.caption) << c.mpp;
        EXPECT_EQ(map::gridSpacing(c.mpp), c.spacing) << c.mpp;
    }
}

// The map's own format wins for pictures and training areas; the user's choice counts on latlon
// maps. Being off the map is decided before the chosen format has a say, so latitude 86 gives
// "Outside map" even with mgrs. A blank grid reference is still displayed but leaves nothing to
// copy.
TEST(GridReadout, PortableFormats) {
    const struct {
        const char* map;
        const char* chosen;
        Position at;
        const char* text;
        const char* reference;  // what "Copy" puts on the clipboard; empty: nothing to copy
    } cases[] = {
        {"latlon", "latlon", {-1.8, 51.07}, "Lat 51.07000  Lon -1.80000", "51.07000, -1.80000"},
        {"latlon", "mgrs", {0, 86}, "Outside map", ""},
        {"latlon", "latlon", {181, 0}, "Outside map", ""},
        {"latlon", "bng", {NAN, 0}, "Outside map", ""},
        {"picture-local", "mgrs", {0, 0}, "Uncalibrated picture", ""},
        {"training-area", "mgrs", {0.0476556, 0.0326082}, "Grid 4530 3363", "4530 3363"},
        {"training-area", "latlon", {-0.001, 0.03}, "Grid \u00b7\u00b7\u00b7\u00b7 \u00b7\u00b7\u00b7\u00b7", ""},
    };
    for (const auto& c : cases) {
        const auto r = map::readout(c.map, c.chosen, c.at);
        EXPECT_EQ(r.text, c.text) << c.map << " " << c.chosen;
        EXPECT_EQ(r.reference, c.reference) << c.map << " " << c.chosen;
        EXPECT_FALSE(r.fallbackCaption) << c.map << " " << c.chosen;
        // A copied reference is read back by its own format, as the search box reads it.
        if (!r.reference.empty()) {
            // Parse with the format the readout reports, not the chosen one: the training row
            // chose mgrs, which could not read "4530 3363".
            const auto back = map::coordinateFormat(r.formatId).parse(r.reference);
            ASSERT_TRUE(back) << r.reference;
            // The tolerance must allow for the cell middle that a training reference reads back
            // as. That is up to 5 m away, about 0.000045 degrees, so a much tighter limit would
            // fail.
            EXPECT_NEAR((*back)[0], c.at[0], 1e-4) << r.reference;
            EXPECT_NEAR((*back)[1], c.at[1], 1e-4) << r.reference;
        }
    }
}
