/*
 * Checks the generated training ground from its formulas up to what the map shows. Early tests pin
 * the random sequence, the height function, the conversions between local metres and degrees, grid
 * references and contour cells. Later ones take the finished ground and follow it into GeoJSON, a
 * map style, an SVG picture, search and the fields of an opened map. Local points are metres with
 * y growing southward, so northings and latitudes fall as y rises. Many checks use fixed positions
 * in lists, so adding or reordering a feature, label or layer shifts the indexes used here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "core/json_write.h"
#include "map/training_area.h"
#include "map/training_area_style.h"

namespace training = corvane::map::training;
using corvane::geo::Point;
using corvane::json::Value;

namespace {

// 64-bit FNV-1a: each byte is XORed in before the multiplication, and the product wraps modulo
// 2^64, which unsigned arithmetic defines. Swapping the two steps would give a different hash and
// break every stored value below.
std::uint64_t fnv1a64(const std::string& s) {
    std::uint64_t h = 14695981039346656037ull;
    // Reading the bytes as unsigned keeps values above 127 from being sign-extended, which would
    // make the hash depend on whether char is signed on the platform.
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// Pads to 16 digits so that leading zeros survive the comparison with the stored text: 255 becomes
// "00000000000000ff". The buffer holds those 16 digits and the terminating null.
std::string hex(std::uint64_t v) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

// Twice the signed area of a ring, positive when it runs counter-clockwise with y upward, as
// longitude and latitude do. The ring must repeat its first point at the end, since no term joins
// last to first. The unit square (0,0), (1,0), (1,1), (0,1), (0,0) gives 0 + 1 + 1 + 0 = 2.
double shoelace(const Value& ring) {
    double sum = 0;
    for (std::size_t i = 1; i < ring.size(); ++i) {
        sum += ring[i - 1][0].asNumber() * ring[i][1].asNumber() - ring[i][0].asNumber() * ring[i - 1][1].asNumber();
    }
    return sum;
}

// True when the number needs no more than 7 decimals.
bool sevenDecimals(double v) { return std::fabs(v * 1e7 - std::round(v * 1e7)) < 1e-6; }

}  // namespace

// Values from a JavaScript run of the same generator formulas (Math.imul form of Mulberry32).
TEST(TrainingAreaRandom, MatchesTheReferenceSequence) {
    // Each call advances the generator, so these four values hold only in this order from a fresh
    // seed of 7.
    training::Random r(7);
    EXPECT_DOUBLE_EQ(r.next(), 0.011704753153026104);
    EXPECT_DOUBLE_EQ(r.next(), 0.06195825757458806);
    EXPECT_DOUBLE_EQ(r.next(), 0.97690763277933);
    EXPECT_DOUBLE_EQ(r.next(), 0.6990287057124078);
}

TEST(TrainingAreaHeight, MatchesTheReferenceFunction) {
    const struct {
        Point at;
        double metres;
    } cases[] = {
        {{6800, 2400}, 168.75131139834886}, {{2500, 1500}, 139.98861724053816}, {{8400, 5700}, 151.5341387687857},
        {{4300, 5450}, 123.48188662538224}, {{5300, 3420}, 48.4879117959851},   {{0, 0}, 63.10313656479226},
    };
    // An absolute tolerance leaves room for last-digit differences between mathematics libraries;
    // the failing point is printed because the loop hides which row it was.
    for (const auto& c : cases) EXPECT_NEAR(training::height(c.at), c.metres, 1e-9) << c.at[0] << "," << c.at[1];
}

TEST(TrainingAreaConversions, BoundsInsideAndRoundTrip) {
    // The order is west, south, east, north in degrees. Both axes use one scale of about
    // 111,319.49 m per degree: 10000 m gives 0.0898315 and 7000 m gives 0.0628821.
    const auto b = training::bounds();
    EXPECT_DOUBLE_EQ(b[0], 0);
    EXPECT_DOUBLE_EQ(b[1], 0);
    EXPECT_DOUBLE_EQ(b[2], 0.08983152841195216);
    EXPECT_DOUBLE_EQ(b[3], 0.0628820698883665);
    const Point p{5305, 3370};
    const Point back = training::toLocal(training::toLonLat(p));
    EXPECT_NEAR(back[0], p[0], 1e-6);
    EXPECT_NEAR(back[1], p[1], 1e-6);

    // All four edges belong to the area, so both extreme corners count as inside while a
    // centimetre beyond an edge does not.
    const struct {
        Point at;
        bool inside;
    } cases[] = {{{0, 0}, true},          {{10000, 7000}, true},  {{-1, 3000}, false},
                 {{5000, 7000.5}, false}, {{10000.01, 0}, false}, {{5000, -0.01}, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(training::inside(c.at), c.inside) << c.at[0] << "," << c.at[1];
        // This goes through degrees and back, so a corner exactly on the edge must not fall
        // outside through rounding in the conversion.
        EXPECT_EQ(training::heightAt(training::toLonLat(c.at)).has_value(), c.inside);
        EXPECT_EQ(training::gridReference(c.at).has_value(), c.inside);
    }
    // Every ordered comparison with NaN is false, so a check written as "below the minimum or
    // above the maximum" would let it through.
    EXPECT_FALSE(training::heightAt({NAN, 0}).has_value());
}

TEST(TrainingAreaGrid, WritesAndReadsReferences) {
    // Easting is 40000 + x and northing 37000 - y, and each half is cut, not rounded, to its
    // figures. (5305, 3370) is 45305 and 33630: 4530 3363 in eight figures, 453 336 in six.
    // Rounding to the metre comes first: (1999.6, 0.4) becomes 42000 and 37000, where cutting at
    // once would give 4199 3699.
    const struct {
        Point at;
        int digits;
        const char* text;
    } writes[] = {
        {{5305, 3370}, 8, "4530 3363"},  {{5305, 3370}, 6, "453 336"},
        {{5305, 3370}, 4, "45 33"},      {{5305, 3370}, 5, "4530 3363"},
        {{5305, 3370}, 10, "4530 3363"},  // other counts give 8 figures
        {{0, 0}, 8, "4000 3700"},        {{10000, 7000}, 6, "500 300"},
        {{1999.6, 0.4}, 8, "4200 3700"},  // rounded to the metre before cutting
    };
    for (const auto& w : writes) EXPECT_EQ(training::gridReference(w.at, w.digits), w.text) << w.digits;

    // A reference names a square and reading it returns the centre, so writing and reading do not
    // give back the same point. "4530 3363" is a 10 m square centred on 45305, 33635, hence y =
    // 37000 - 33635 = 3365. Spaces and tabs are ignored wherever they stand; an odd number of
    // digits or a letter gives no point.
    const struct {
        const char* text;
        std::optional<Point> at;
    } reads[] = {
        {"4530 3363", Point{5305, 3365}}, {" 453336 ", Point{5350, 3350}},
        {"45 33", Point{5500, 3500}},     {"4\t5 3 3", Point{5500, 3500}},
        {"3999 3500", std::nullopt},  // west of the area
        {"45 37", std::nullopt},      // the square's centre (northing 37,500) is north of the area
        {"45333", std::nullopt},          {"4533336", std::nullopt},
        {"4a33", std::nullopt},           {"", std::nullopt},
    };
    for (const auto& r : reads) {
        const auto at = training::parseGridReference(r.text);
        // Stops the test on a mismatch, so the expected point below is dereferenced only when it
        // exists.
        ASSERT_EQ(at.has_value(), r.at.has_value()) << r.text;
        if (at) {
            EXPECT_NEAR((*at)[0], (*r.at)[0], 1e-9) << r.text;
            EXPECT_NEAR((*at)[1], (*r.at)[1], 1e-9) << r.text;
        }
    }
}

// The helper passes the corners as a, b, d, c because the lattice is stored row by row, while the
// names run clockwise. Case numbers add 1 for a, 2 for b, 4 for c and 8 for d when that corner is
// above the level, so b and c high make case 6. Points are in metres from the top left corner, y
// downward.
TEST(TrainingAreaContours, CellCasesGiveTheirSegments) {
    // One 2 x 2 lattice cell of 50 m at level 50: corners a (top left), b, c, d (bottom left).
    const auto cell = [](float a, float b, float c, float d) { return training::contourSegments({a, b, d, c}, 2, 2, 50, 50); };
    EXPECT_TRUE(cell(0, 0, 0, 0).empty());
    EXPECT_TRUE(cell(100, 100, 100, 100).empty());
    EXPECT_TRUE(cell(50, 50, 50, 50).empty());  // "above" means strictly above

    const auto one = cell(100, 0, 0, 0);  // case 1: left edge to top edge
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].a, (Point{0, 25}));
    EXPECT_EQ(one[0].b, (Point{25, 0}));

    const auto six = cell(0, 100, 100, 0);  // case 6: top to bottom
    ASSERT_EQ(six.size(), 1u);
    EXPECT_EQ(six[0].a, (Point{25, 0}));
    EXPECT_EQ(six[0].b, (Point{25, 50}));

    // Diagonal saddles give two segments each.
    const auto five = cell(100, 0, 100, 0);
    // In both saddles each segment cuts off one high corner, so the two high corners stay apart
    // and the low ground joins through the middle. Here L to T cuts off a, and R to B cuts off c.
    ASSERT_EQ(five.size(), 2u);
    EXPECT_EQ(five[0].a, (Point{0, 25}));   // L
    EXPECT_EQ(five[0].b, (Point{25, 0}));   // T
    EXPECT_EQ(five[1].a, (Point{50, 25}));  // R
    EXPECT_EQ(five[1].b, (Point{25, 50}));  // B
    const auto ten = cell(0, 100, 0, 100);
    ASSERT_EQ(ten.size(), 2u);
    EXPECT_EQ(ten[0].a, (Point{25, 0}));   // T
    EXPECT_EQ(ten[0].b, (Point{50, 25}));  // R
    EXPECT_EQ(ten[1].a, (Point{25, 50}));  // B
    EXPECT_EQ(ten[1].b, (Point{0, 25}));   // L

    // Every single-segment case ends on the two edges whose corners differ.
    for (int bits = 1; bits < 15; ++bits) {
        // The saddles, which have two segments, are checked above.
        if (bits == 5 || bits == 10) continue;
        // Unpacks the case number into corner heights: bits = 6 sets b and c to 100 and leaves a
        // and d at 0.
        const float a = bits & 1 ? 100 : 0, b = bits & 2 ? 100 : 0, c = bits & 4 ? 100 : 0, d = bits & 8 ? 100 : 0;
        const auto segs = cell(a, b, c, d);
        ASSERT_EQ(segs.size(), 1u) << bits;
        for (const Point& p : {segs[0].a, segs[0].b}) {
            const bool onEdge = p[0] == 0 || p[0] == 50 || p[1] == 0 || p[1] == 50;
            EXPECT_TRUE(onEdge) << bits;
            EXPECT_TRUE(p[0] == 25 || p[1] == 25) << bits;  // halfway between 0 and 100
        }
    }
}

TEST(TrainingAreaGround, HasTheTablesFeatures) {
    const training::Ground& g = training::ground();
    // Comparing addresses shows that the second call returns the same object, not an equal copy.
    EXPECT_EQ(&g, &training::ground());  // built once
    EXPECT_EQ(g.woods.size(), 12u);
    for (const auto& w : g.woods) EXPECT_EQ(w.size(), 14u * 4);
    EXPECT_EQ(g.pond.size(), 14u * 4);
    // An open line needs one point more than spans times steps, for the end of its last span; the
    // wood and pond outlines above have no such extra point.
    EXPECT_EQ(g.river.size(), 10u * 10 + 1);
    ASSERT_EQ(g.roads.size(), 8u);
    EXPECT_EQ(g.roads[0].kind, "main");
    EXPECT_EQ(g.roads[0].points.size(), 11u * 8 + 1);
    EXPECT_EQ(g.roads[7].points.size(), 2u * 8 + 1);
    // The last group of five is Kestrel Farm's, which the next test relies on.
    EXPECT_EQ(g.buildings.size(), 26u + 22 + 18 + 5);
    // The first wood's first point is its unsmoothed first blob point (the spline passes through it).
    EXPECT_NEAR(g.woods[0][0][0], 3731.4926339760077, 1e-9);
    EXPECT_DOUBLE_EQ(g.woods[0][0][1], 3000);

    // Levels run from 40 to 220 m in steps of 10: (220 - 40) / 10 + 1 = 19. A level without
    // segments keeps its entry here, so position 1 is 50 m whatever the terrain does.
    ASSERT_EQ(g.contours.size(), 19u);
    EXPECT_EQ(g.contours.front().level, 40);
    EXPECT_EQ(g.contours.back().level, 220);
    EXPECT_TRUE(g.contours[1].index);   // 50 m
    EXPECT_FALSE(g.contours[2].index);  // 60 m
    EXPECT_FALSE(g.contours[1].segments.empty());
    EXPECT_TRUE(g.contours.back().segments.empty());  // nothing reaches 220 m

    // Four settlement names come first, then a name and a spot height for each of four hills, then
    // two water names. That puts the first hill at 4, its height at 5 and the river at 12.
    ASSERT_EQ(g.labels.size(), 4u + 4 * 2 + 2);
    EXPECT_EQ(g.labels[0].text, "Ashcombe");
    EXPECT_EQ(g.labels[0].at, (Point{1600, 4340}));
    EXPECT_EQ(g.labels[3].kind, "farm");
    EXPECT_EQ(g.labels[3].at, (Point{3900, 2180}));
    EXPECT_EQ(g.labels[4].text, "Hartley Down");
    EXPECT_EQ(g.labels[5].kind, "spot");
    EXPECT_EQ(g.labels[5].text, "169");  // round(h(6800, 2400))
    EXPECT_EQ(g.labels[5].at, (Point{6800, 2400}));
    EXPECT_EQ(g.labels[12].text, "River Wend");
    EXPECT_EQ(g.labels[12].rot, 3.0);
    // A label without rotation holds no value, not zero, and its GeoJSON feature then has no "rot"
    // property.
    EXPECT_FALSE(g.labels[13].rot.has_value());

    // Places are a list apart from the labels: they leave out spot heights and the river but add
    // the bridge. The search test expects its matches in this same order.
    std::vector<std::string> places;
    for (const auto& p : g.places) places.push_back(p.name);
    EXPECT_EQ(places, (std::vector<std::string>{"Ashcombe", "Millbrook", "Fenwick", "Kestrel Farm", "Hartley Down", "Crow Hill",
                                                "Beacon Knap", "Long Ridge", "Millbrook bridge", "Millpond"}));

    ASSERT_EQ(g.eastings.size(), 11u);
    EXPECT_EQ(g.eastings.front().label, "40");
    EXPECT_EQ(g.eastings.back().label, "50");
    // Northings start at the north edge and fall, following local y, while eastings rise from the
    // west.
    ASSERT_EQ(g.northings.size(), 8u);
    EXPECT_EQ(g.northings.front().label, "37");
    EXPECT_EQ(g.northings.back().label, "30");
    const auto edges = training::edgeGrid();
    EXPECT_DOUBLE_EQ(edges.eastings.back().lon, training::bounds()[2]);
    EXPECT_DOUBLE_EQ(edges.northings.front().lat, training::bounds()[3]);
    EXPECT_EQ(edges.colour, "#b9c8e2");
}

TEST(TrainingAreaGround, BuildingsSitBesideTheirSettlementsRoads) {
    const training::Ground& g = training::ground();
    // Kestrel Farm's five are the last; each lies within 160 m + set-back + shift of the farm.
    for (std::size_t i = g.buildings.size() - 5; i < g.buildings.size(); ++i) {
        const auto& b = g.buildings[i];
        ASSERT_EQ(b.size(), 4u);
        // Corners 0 and 2 are opposite, so their midpoint is the building's centre however it is
        // turned.
        const double cx = (b[0][0] + b[2][0]) / 2, cy = (b[0][1] + b[2][1]) / 2;
        EXPECT_LT(std::hypot(cx - 3900, cy - 2300), 160 + 78 + 30);
        // Side lengths are taken between neighbouring corners, so the limits hold at any rotation.
        const double length = std::hypot(b[1][0] - b[0][0], b[1][1] - b[0][1]);
        const double width = std::hypot(b[3][0] - b[0][0], b[3][1] - b[0][1]);
        EXPECT_GE(length, 16);
        EXPECT_LE(length, 30);
        EXPECT_GE(width, 10);
        EXPECT_LE(width, 16);
    }
}

// The ground must be the same on every run and machine (this test also runs in the em++ build,
// whose mathematics library is not the native one). A change of these hashes changes every
// installation's map: regenerate them only for an intended change of the ground.
TEST(TrainingAreaGround, IsByteIdenticalToTheCommittedGround) {
    // Two separate generations must agree, which fails if state carries over from one call to the
    // next. Comparing them before the stored hash tells an unstable generator from a changed
    // ground.
    const std::string geo1 = corvane::json::write(training::geoJson(training::generate()));
    const std::string geo2 = corvane::json::write(training::geoJson(training::generate()));
    EXPECT_EQ(geo1, geo2);
    EXPECT_EQ(geo1, corvane::json::write(training::groundGeoJson()));
    EXPECT_EQ(hex(fnv1a64(geo1)), "3c4ed78bd51d3fb5");
    const std::string style = corvane::json::write(training::groundStyle());
    EXPECT_EQ(style, corvane::json::write(training::style(training::generate())));
    EXPECT_EQ(hex(fnv1a64(style)), "b0d9e162eb406660");
    EXPECT_EQ(hex(fnv1a64(training::groundPicture().svg)), "f930f276cb039a1f");
}

TEST(TrainingAreaGeoJson, FeaturesInOrderWoundAndRounded) {
    const Value& fc = training::groundGeoJson();
    EXPECT_EQ(fc.get("type").asString(), "FeatureCollection");
    EXPECT_EQ(fc.get("name").asString(), "Training Area 4");
    const auto& features = fc.get("features").asArray();
    std::vector<std::string> order;
    std::set<double> contourLevels;
    for (const Value& f : features) {
        const std::string layer = f.get("properties").get("layer").asString();
        // Records a layer only when it changes, so a layer whose features were split up would
        // appear twice in the list and fail the order check.
        if (order.empty() || order.back() != layer) order.push_back(layer);
        const Value& geometry = f.get("geometry");
        if (geometry.get("type").asString() == "Polygon") {
            const Value& ring = geometry.get("coordinates")[0];
            EXPECT_TRUE(ring[0] == ring[ring.size() - 1]) << layer;
            // Local outlines have y downward and latitude runs upward, which reverses their
            // turning direction; the rings written here must still be counter-clockwise.
            EXPECT_GE(shoelace(ring), 0) << layer;
        }
        if (layer == "contour") {
            contourLevels.insert(f.get("properties").get("elevation").asNumber());
            EXPECT_FALSE(geometry.get("coordinates").empty());
        }
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"area", "wood", "contour", "water", "river", "road", "building", "grid", "label"}));
    EXPECT_EQ(contourLevels.count(220), 0u);  // no feature for a level without segments
    EXPECT_EQ(contourLevels.count(40), 1u);

    const Value& area = features.front();
    EXPECT_EQ(area.get("properties").get("name").asString(), "Training Area 4");
    // North-west, south-west, south-east, north-east: the local outline turned counter-clockwise.
    const Value& corner = area.get("geometry").get("coordinates")[0][3];
    EXPECT_EQ(area.get("geometry").get("coordinates")[0][1][1].asNumber(), 0);
    // Coordinates are rounded to 7 decimals, about a centimetre on the ground: 0.08983152841
    // becomes 0.0898315 and 0.06288206989 becomes 0.0628821.
    EXPECT_EQ(corner[0].asNumber(), 0.0898315);
    EXPECT_EQ(corner[1].asNumber(), 0.0628821);

    // Skips the area, 12 woods, one feature for each contour level present and the pond. Counting
    // the levels found keeps the index right when a level has no segments.
    const Value& river = features[12 + 1 + contourLevels.size() + 1];
    EXPECT_EQ(river.get("properties").get("name").asString(), "River Wend");
    for (const Value& p : river.get("geometry").get("coordinates").asArray()) {
        EXPECT_TRUE(sevenDecimals(p[0].asNumber()) && sevenDecimals(p[1].asNumber()));
    }
    const Value& last = features.back();
    EXPECT_EQ(last.get("properties").get("text").asString(), "Millpond");
    EXPECT_FALSE(last.get("properties").has("rot"));
    EXPECT_EQ(features[features.size() - 2].get("properties").get("rot").asNumber(), 3);
}

TEST(TrainingAreaStyle, LayersAndSource) {
    const Value& s = training::groundStyle();
    EXPECT_EQ(s.get("version").asNumber(), 8);
    const Value& source = s.get("sources").get("training-area");
    EXPECT_EQ(source.get("type").asString(), "geojson");
    EXPECT_EQ(source.get("maxzoom").asNumber(), 17);
    EXPECT_EQ(source.get("tolerance").asNumber(), 0.2);
    EXPECT_EQ(source.get("buffer").asNumber(), 64);
    EXPECT_TRUE(source.get("data").sameAs(training::groundGeoJson()));
    std::vector<std::string> ids;
    for (const Value& l : s.get("layers").asArray()) ids.push_back(l.get("id").asString());
    // The style draws its layers in this order, later ones on top, so each road's wider case must
    // come before the road itself. The numeric indexes below refer to this list: 8 is the tracks,
    // 16 the spot heights, 18 the hills and 20 the towns.
    EXPECT_EQ(ids, (std::vector<std::string>{
                       "surround", "area",      "woods",      "contours",    "contours-index", "pond",       "pond-edge",
                       "river",    "tracks",    "minor-case", "minor",       "main-case",      "main",       "buildings",
                       "grid",     "spot-dots", "label-spot", "label-water", "label-hill",     "label-farm", "label-town"}));
    const Value& layers = s.get("layers");
    // Dash lengths are multiples of the line width: 4.2 x 1.2 is about 5 pixels drawn and 3.3 x
    // 1.2 about 4 left open.
    EXPECT_EQ(corvane::json::write(layers[8].get("paint")),
              R"({"line-color":"#a7aab2","line-width":1.2,"line-dasharray":[4.2,3.3]})");
    EXPECT_EQ(corvane::json::write(layers[16].get("layout").get("text-font")), R"(["Geist Medium","Geist"])");
    EXPECT_EQ(layers[16].get("layout").get("text-anchor").asString(), "left");
    EXPECT_EQ(corvane::json::write(layers[18].get("layout").get("text-font")), R"(["Geist Medium Italic","Geist"])");
    EXPECT_EQ(corvane::json::write(layers[20].get("layout").get("text-font")), R"(["Geist SemiBold","Geist"])");
    EXPECT_EQ(layers[20].get("paint").get("text-color").asString(), "#34353b");
}

TEST(TrainingAreaPicture, WholeMetresInDrawingOrder) {
    const auto& p = training::groundPicture();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The view box makes one SVG unit one metre.
    EXPECT_EQ(p.svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10000 7000\">", 0), 0u);
    // Drawing order by fill and stroke colours.
    std::size_t last = 0;
    for (const char* mark :
         {"#eceef1", "#f7f8f7", "#e2ede0", "#d9dbe0", "#c4c7ce", "#d6e6f4", "stroke=\"#a9c8e6\" stroke-width=\"3.4\"", "#a7aab2",
          "stroke-width=\"3.2\"", "stroke-width=\"1.8\"", "stroke-width=\"4.6\"", "stroke-width=\"2.8\"", "#9fa3ad"}) {
        const std::size_t at = p.svg.find(mark);
        // A missing mark must stop the test here: npos is the largest possible position, so it
        // would pass the order check below.
        ASSERT_NE(at, std::string::npos) << mark;
        EXPECT_GE(at, last) << mark;
        last = at;
    }
    // Path data carries whole metres only.
    for (std::size_t at = p.svg.find(" d=\""); at != std::string::npos; at = p.svg.find(" d=\"", at + 1)) {
        // The offset of 4 steps over the space, the d, the equals sign and the opening quote, to
        // search for the closing one. Stroke widths may have decimals; only path data is checked.
        const std::size_t end = p.svg.find('"', at + 4);
        EXPECT_EQ(p.svg.substr(at + 4, end - at - 4).find('.'), std::string::npos);
    }
    // The picture's labels keep the order of the ground's, so 4, 5 and 12 are again the first
    // hill, its spot height and the river.
    EXPECT_EQ(p.labels.size(), training::ground().labels.size());
    EXPECT_TRUE(p.labels[5].dot);
    EXPECT_EQ(p.labels[12].rot, 3.0);
    EXPECT_TRUE(p.labels[4].style.italic);
}

TEST(TrainingAreaSearch, MatchesPlaceNames) {
    // Surrounding spaces and letter case are ignored.
    const auto mill = training::search("  MILL ");
    ASSERT_EQ(mill.size(), 3u);
    EXPECT_EQ(mill[0].name, "Millbrook");
    // The detail carries the six-figure reference of the place: (5300, 3300) is easting 45300 and
    // northing 33700, hence 453 337.
    EXPECT_EQ(mill[0].detail, "Place \u00b7 453 337");
    EXPECT_EQ(mill[1].name, "Millbrook bridge");
    EXPECT_EQ(mill[2].name, "Millpond");
    EXPECT_NEAR(mill[0].zoom, 14.88, 0.01);
    EXPECT_NEAR(mill[0].at[0], training::toLonLat({5300, 3300})[0], 1e-12);
    // A blank query finds nothing, although an empty text is contained in every name.
    EXPECT_TRUE(training::search("").empty());
    EXPECT_TRUE(training::search("   ").empty());
    EXPECT_TRUE(training::search("Paris").empty());
    EXPECT_NEAR(training::maxZoom(), 17.26, 0.01);
}

TEST(TrainingAreaBaseMap, FieldsOfTheOpenedMap) {
    const auto f = training::baseMapFields();
    EXPECT_EQ(f.name, "Training Area 4");
    // The field points at the shared style, so opening the map makes no copy of it.
    EXPECT_EQ(f.style, &training::groundStyle());
    EXPECT_EQ(f.formatter, "training-area");
    EXPECT_TRUE(f.attribution.empty());
    EXPECT_EQ(f.elevationName, "Training Area");
    EXPECT_EQ(f.elevationResolution, 10);
    // Takes degrees, unlike the height test, yet must give the same metres. Outside the area the
    // result is empty, so it may be dereferenced only for a point known to be inside.
    EXPECT_NEAR(*f.elevation(training::toLonLat({6800, 2400})), 168.75131139834886, 1e-9);
    EXPECT_FALSE(f.elevation(training::toLonLat({-1, 2400})));
    EXPECT_EQ(f.search("crow").size(), 1u);
    EXPECT_EQ(&f.snapshot(), &training::groundPicture());
    EXPECT_EQ(f.grid.eastings.size(), 11u);
}
