// Opening base maps: the registry and its "No map" fallback, the training area, picture-map
// values, and the board edits that change the map or store the view.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/json_parse.h"
#include "core/json_write.h"
#include "map/view/base_map_kinds.h"
#include "map/view/picture_map.h"
#include "map/view/zoom_levels.h"

namespace corvane::map {
namespace {

// The text has to be valid JSON, because the parse result is dereferenced directly.
board::Board boardOf(const std::string& text) { return board::Board(*json::parse(text)); }

// Both arguments are JSON text pasted in as they are: basemap is a whole object, items a
// comma-separated list without its brackets, and "" gives a board with no marks. Items refer to
// the one darv, "d", and the one phase, "p0".
board::Board withMarks(const std::string& basemap, const std::string& items) {
    return boardOf(R"({"v":1,"id":"b","basemap":)" + basemap +
                   R"(,"darvs":[{"id":"d","name":"D","on":true}],"phases":[{"id":"p0","name":"A"}],"items":[)" + items + "]}");
}

// The result is captured into a local and returned straight after open, so this works for kinds
// that call back before open returns. Errors are joined to their line as "line: error", the form
// the log checks below compare with.
BaseMapPtr openNow(const BaseMapKindRegistry& r, const board::Board& b, std::vector<std::string>* log = nullptr) {
    BaseMapPtr out;
    r.open(
        b, [&](OpenResult res) { out = res.map; },
        [&](const std::string& line, const std::string& error) {
            if (log) log->push_back(line + ": " + error);
        });
    return out;
}

// The unit also has a position for p9, a phase the board does not list, and that point still
// counts: it supplies the 1.1 east and 1.2 north edges. The label supplies the 0.9 west edge. The
// margin is 15% of 0.2, or 0.03, so west becomes 0.87 and north 1.23.
TEST(BaseMaps, AnUnknownKindOpensNoMapFittedToTheMarks) {
    const auto b = withMarks(R"({"kind":"hologram-map"})",
                             R"({"id":"u","kind":"unit","darv":"d","sidc":"1","pos":{"p0":[1,1],"p9":[1.1,1.2]}},
                                {"id":"l","kind":"label","darv":"d","text":"x","at":[0.9,1]})");
    std::vector<std::string> log;
    const BaseMapPtr m = openNow(baseMapKinds(), b, &log);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->name, "No map");
    EXPECT_EQ(m->formatter, "latlon");
    EXPECT_DOUBLE_EQ(m->maxZoom, 19);
    EXPECT_EQ(log, (std::vector<std::string>{"Could not open the hologram-map basemap: unknown kind"}));
    // Bounds 0.9..1.1 x 1..1.2 grown by the largest of 0.005, 15% of 0.2 and 15% of 0.2.
    const geo::Bounds want{0.87, 0.97, 1.13, 1.23};
    // Compared with a small tolerance because the margins are sums of binary fractions.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(m->bounds[i], want[i], 1e-12) << i;
    EXPECT_EQ(m->snapshot({}).background, "#f7f8f7");
}

// With no marks the bounds are a box of 0.05 degrees each way around 0, 0. A single point has no
// extent, so the least margin of 0.005 applies: 84.999 would grow to 85.004 and is held at 85,
// while west is simply 0 - 0.005.
TEST(BaseMaps, MarkBoundsOfEmptyAndFarNorthBoards) {
    EXPECT_EQ(markBounds(withMarks(R"({"kind":"x"})", "")), (geo::Bounds{-0.05, -0.05, 0.05, 0.05}));
    const auto north = markBounds(withMarks(R"({"kind":"x"})", R"({"id":"i","kind":"ink","darv":"d","pts":[[0,84.999]]})"));
    EXPECT_DOUBLE_EQ(north[3], 85);
    EXPECT_NEAR(north[0], -0.005, 1e-12);
}

TEST(BaseMaps, AFailedOpenIsLoggedAndGivesNoMap) {
    // A registry of its own keeps these failing kinds out of the shared baseMapKinds().
    BaseMapKindRegistry r;
    // Reports failure through the callback: a null map together with the error text.
    r.registerKind({"broken", "Broken", [](const json::Value&, const board::Board&, OpenDone done) {
                        done({nullptr, "no tiles"});
                    }});
    // Throws before calling done, so open itself has to catch the exception, log its message and
    // still deliver the "No map" result.
    r.registerKind(
        {"throws", "Throws", [](const json::Value&, const board::Board&, OpenDone) { throw std::runtime_error("bad style"); }});
    std::vector<std::string> log;
    EXPECT_EQ(openNow(r, withMarks(R"({"kind":"broken"})", ""), &log)->name, "No map");
    EXPECT_EQ(openNow(r, withMarks(R"({"kind":"throws"})", ""), &log)->name, "No map");
    EXPECT_EQ(log, (std::vector<std::string>{"Could not open the broken basemap: no tiles",
                                             "Could not open the throws basemap: bad style"}));
}

TEST(BaseMaps, TheTrainingAreaOpensWithItsGridAndFormat) {
    const BaseMapPtr m = openNow(baseMapKinds(), withMarks(R"({"kind":"training-area"})", ""));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->name, "Training Area 4");
    EXPECT_EQ(m->formatter, "training-area");
    // The next check reads through grid, so a missing one ends the test here.
    ASSERT_TRUE(m->grid);
    EXPECT_FALSE(m->grid->eastings.empty());
    EXPECT_EQ(m->statusLine(), "Training Area 4 · works offline");
    ASSERT_TRUE(m->elevation);
    EXPECT_TRUE(m->style.get("sources").has("training-area"));
}

// A one-pixel PNG's data URL (the picture itself is checked by the map view's picture checks).
const std::string kPng =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

// corners is pasted in as raw JSON and src as a quoted string. extra lands straight after corners,
// so it must begin with a comma when it is not empty.
json::Value picture(const std::string& corners, const std::string& src = kPng, const std::string& extra = "") {
    return *json::parse(R"({"kind":"image","src":")" + src + R"(","corners":)" + corners + extra + "}");
}

TEST(PictureMaps, CornersMustFormANorthUpRectangle) {
    // Corners run top left, top right, bottom right, bottom left, with longitude first. The width
    // case spans -100 to 100, which is 200 degrees.
    const struct {
        const char* corners;
        bool ok;
    } cases[] = {
        {"[[-0.2,51.55],[-0.05,51.55],[-0.05,51.45],[-0.2,51.45]]", true},
        {"[[-0.2,51.45],[-0.05,51.45],[-0.05,51.55],[-0.2,51.55]]", false},  // south above north
        {"[[-0.05,51.55],[-0.2,51.55],[-0.2,51.45],[-0.05,51.45]]", false},  // east left of west
        {"[[-0.2,51.55],[-0.05,51.56],[-0.05,51.45],[-0.2,51.45]]", false},  // not level
        {"[[-0.2,86],[-0.05,86],[-0.05,51.45],[-0.2,51.45]]", false},        // beyond 85
        {"[[-100,10],[100,10],[100,0],[-100,0]]", false},                    // wider than 180
        {"[[-0.2,51.55],[-0.05,51.55],[-0.05,51.45]]", false},               // three corners
    };
    for (const auto& t : cases) {
        const auto problem = checkPictureBasemap(picture(t.corners));
        // An empty result means the value is accepted, otherwise it holds the message, hence the
        // negation.
        EXPECT_EQ(!problem, t.ok) << t.corners;
        if (problem) {
            EXPECT_EQ(*problem, kPictureCornersError);
        }
    }
    const char* good = "[[-0.2,51.55],[-0.05,51.55],[-0.05,51.45],[-0.2,51.45]]";
    // The corners are good here, so the source alone causes the refusal: an SVG data URL and a web
    // address are both turned down, with the same message as bad corners.
    EXPECT_EQ(*checkPictureBasemap(picture(good, "data:image/svg+xml;base64,PHN2Zz4=")), kPictureCornersError);
    EXPECT_EQ(*checkPictureBasemap(picture(good, "https://example.org/a.png")), kPictureCornersError);
    EXPECT_EQ(*checkPictureBasemap(*json::parse(R"({"kind":"training-area"})")), kNotPictureError);
}

TEST(PictureMaps, CalibrationFollowsTheFlagOrElseTheDefaultCorners) {
    // A 200 by 100 picture gets 0.09 by 0.045 degrees, the same two to one shape, with its bottom
    // left corner at 0, 0.
    const auto defaults = fictionalCorners(200, 100);
    EXPECT_EQ(defaults[0], (geo::Position{0, 0.045}));
    EXPECT_EQ(defaults[2], (geo::Position{0.09, 0}));
    // The same four default corners written as JSON, so the pictures below differ only in their
    // flag.
    const std::string corners = json::write(json::Value::array({json::Value::array({0, 0.045}), json::Value::array({0.09, 0.045}),
                                                                json::Value::array({0.09, 0}), json::Value::array({0, 0})}));
    // Reopened from a file without the flag: still uncalibrated by its default corners.
    EXPECT_FALSE(pictureCalibrated(picture(corners, kPng, R"(,"width":200,"height":100)")));
    EXPECT_EQ(pictureMap(picture(corners, kPng, R"(,"width":200,"height":100)"))->formatter, "picture-local");
    // The flag wins over the corners: these are still the defaults, yet the picture counts as
    // calibrated.
    EXPECT_TRUE(pictureCalibrated(picture(corners, kPng, R"(,"width":200,"height":100,"calibrated":true)")));
    // With no flag the corners decide, and these are not default ones.
    EXPECT_TRUE(pictureCalibrated(picture("[[-0.2,51.55],[-0.05,51.55],[-0.05,51.45],[-0.2,51.45]]")));
    const BaseMapPtr m =
        pictureMap(picture("[[-0.2,51.55],[-0.05,51.55],[-0.05,51.45],[-0.2,51.45]]", kPng, R"(,"name":"Scan")"));
    EXPECT_EQ(m->name, "Scan");
    EXPECT_EQ(m->formatter, "latlon");
    // Bounds are west, south, east, north, so the first two numbers come from the bottom left
    // corner and the last two from the top right.
    EXPECT_EQ(m->bounds, (geo::Bounds{-0.2, 51.45, -0.05, 51.55}));
    EXPECT_DOUBLE_EQ(m->maxZoom, 22);
    EXPECT_EQ(m->style.get("sources").get("sheet").get("type").asString(), "image");
}

// Changing style within the world map stores the current view, with zoom 12.345678 rounded to
// 12.35. Changing to another kind or to a pack drops the stored view instead, which is why b1, a
// board that already has one, is the starting point.
TEST(ChangingTheMap, ViewRulesAndEqualValues) {
    const geo::View here{{-1.8, 51.07}, 12.345678};
    const auto topo = withMarks(R"({"kind":"world"})", "");
    const auto grey = *json::parse(R"({"kind":"world","style":"greyscale"})");
    const auto b1 = withBasemap(topo, grey, here);
    EXPECT_EQ(json::write(b1.value().get("view")), R"({"centre":[-1.8,51.07],"zoom":12.35})");
    const auto training = *json::parse(R"({"kind":"training-area"})");
    EXPECT_FALSE(withBasemap(b1, training, here).value().has("view"));
    const auto pack = *json::parse(R"({"kind":"world","style":"pack:abc"})");
    EXPECT_FALSE(withBasemap(b1, pack, here).value().has("view"));
    // The same value again changes nothing: the very same board.
    EXPECT_TRUE(withBasemap(b1, *json::parse(R"({"kind":"world","style":"greyscale"})"), here).sameAs(b1));
}

TEST(SavedView, RoundedAndWrittenOnlyWhenItDiffers) {
    const auto b = withMarks(R"({"kind":"world"})", "");
    const auto saved = withSavedView(b, {{-1.23456789, 51.0000004}, 9.876});
    EXPECT_EQ(json::write(saved.value().get("view")), R"({"centre":[-1.234568,51],"zoom":9.88})");
    // These numbers differ from the saved ones but round to the same -1.234568, 51 and 9.88, so
    // the same board comes back. Comparing before rounding would turn tiny camera movements into
    // edits.
    EXPECT_TRUE(withSavedView(saved, {{-1.2345681, 51.0000001}, 9.8801}).sameAs(saved));
}

TEST(ZoomLevels, RelativeLabelsAndLimits) {
    // A relative zoom z stands for a scale of 2 to the power z, so log2(0.75) reads 75% and 3
    // reads 800%. At 4 the label changes from a percentage to a multiple.
    EXPECT_EQ(relativeZoomLabel(std::log2(0.75)), "75%");
    EXPECT_EQ(relativeZoomLabel(0), "100%");
    EXPECT_EQ(relativeZoomLabel(3), "800%");
    EXPECT_EQ(relativeZoomLabel(4), "16×");
    EXPECT_EQ(absoluteZoomLabel(11.26), "Z11.3");
    CameraLimits l;
    l.minZoom = 10;
    l.maxZoom = 14;
    // 10.2 is the zoom that counts as 100%. 75% would be about 9.78, under the minimum of 10, 800%
    // is 13.2 and fits, and 16x would be 14.2.
    const auto rel = zoomLevels(true, 10.2, l);
    ASSERT_FALSE(rel.empty());
    EXPECT_EQ(rel.front().label, "100%");  // 75% lies below the limit
    EXPECT_EQ(rel.back().label, "800%");   // 16x would pass 14
    // With false the levels are named places on the absolute scale, and just two of them fall
    // between 10 and 14.
    const auto named = zoomLevels(false, 0, l);
    ASSERT_EQ(named.size(), 2u);
    EXPECT_EQ(named[0].label, "City · Z11");
}

}  // namespace
}  // namespace corvane::map
