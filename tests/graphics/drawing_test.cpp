/*
 * Turns marks given as JSON into pictures and checks the result, often as SVG text. A mark goes
 * through markKind("graphic") or another kind to render, which yields a display list, and
 * svgElements writes that list out as the string the tests search. Other tests call single stages
 * directly: colour checks, dash patterns, style resolution, shape stroking and ink outlines. The
 * editing side, with handles, reshape, removeHandle and hitTest, works on the same JSON values and
 * hands back changed copies. The helpers at the top build the projection and render context that
 * those calls need.
 */
#include <gtest/gtest.h>

#include "core/json_parse.h"
#include "graphics/marks.h"
#include "graphics/svg_writer.h"
#include "graphics/vec.h"

using namespace corvane::graphics;
using corvane::json::Value;

namespace {

// A plain projection: one degree is 1000 pixels, north up, about (0, 0).
class TestProjection : public Projection {
public:
    // Latitude is negated because view y grows downwards: position [0.01, 0.01] lands at pixel
    // (10, -10).
    Point project(const Position& p) const override { return {p[0] * 1000, -p[1] * 1000}; }
    // The inverse of project, so a test can choose a target in pixels and pass it on as longitude
    // and latitude.
    Position unproject(const Point& p) const override { return {p[0] / 1000, -p[1] / 1000}; }
};

// The parse result is dereferenced unchecked, so the literal must be valid JSON.
Value item(const char* json) { return *corvane::json::parse(json); }

const MarkKind& graphic() { return *markKind("graphic"); }

// The context stores the address of p, so the projection has to be a named object that outlives
// the context.
RenderContext context(const Projection& p) {
    RenderContext ctx;
    ctx.projection = &p;
    // Static because the returned context keeps a pointer to it; a plain local would be gone once
    // the function returns.
    static const PlaceholderPointSymbols symbols;
    ctx.symbols = &symbols;
    return ctx;
}

}  // namespace

TEST(Colours, OnlyRealColoursPass) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"red", true},
        {"#c8372d", true},
        {"#abc", true},
        {"rgba(47,98,217,.08)", true},
        {"rgb(10%, 20%, 30%)", true},
        {"url(x)", false},
        {"url(#evil)", false},
        {"var(--x)", false},
        {"#12345", false},
        {"", false},
        {"red\" onload=\"x", false},
        {"expression(alert)", false},
        {"rgb(1,2)", false},
        {"rgba(1,2,3,0.5)                                           ", false},  // over 48 characters
    };
    // The text is streamed into the failure message, since one expectation serves the whole table.
    for (const Case& c : cases) EXPECT_EQ(isSafeColour(c.text), c.ok) << c.text;
    // A rejected colour yields the second argument, so the caller still gets something to draw
    // with.
    EXPECT_EQ(checkedColour("url(x)", "#101012"), "#101012");
    // In eight-digit hex the last pair is the alpha: 0x80 is 128, so the result is 128/255, about
    // 0.502. The comparison is exact, so the parser must do this same division.
    EXPECT_EQ(parseColour("#11223380")->a, 128 / 255.0);
}

TEST(Svg, NumbersAndTextAreSafe) {
    DisplayList list;
    PathStyle s;
    s.stroke = "#000";
    s.strokeWidth = 1.256;
    // Coordinates get one decimal. 1.25 must become 1.3, so halves round up, where a
    // round-half-to-even formatter would give 1.2. -0.04 and -0.001 round to zero and must lose
    // their sign.
    list.polyline({{-0.04, 1.25}, {2.349, -0.001}}, false, s);
    // The text mixes markup characters, three control characters and a byte that is not valid
    // UTF-8. The space after \xff also ends the hex escape; an "e" right behind it would be read
    // as a further digit.
    drawText(list, {1, 1}, "A&B <x> \"q\" 'a'\x01\x1f\n\xff end");
    const std::string svg = svgElements(list);
    EXPECT_NE(svg.find("d=\"M0 1.3L2.3 0\""), std::string::npos) << svg;
    // This searches the whole output, so the test data must not produce a number such as -0.5
    // either.
    EXPECT_EQ(svg.find("-0"), std::string::npos);
    EXPECT_NE(svg.find("stroke-width=\"1.26\""), std::string::npos);
    // Each of the three control characters becomes one space, hence the run of three, and the bad
    // byte becomes U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_NE(svg.find("A&amp;B &lt;x&gt; &quot;q&quot; &#39;a&#39;   \xEF\xBF\xBD end"), std::string::npos) << svg;
    // The cast matters where char is signed: bytes of multi-byte characters would be negative
    // there and count as below 0x20.
    for (char c : svg) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n') << "control character in SVG";
}

TEST(Svg, DensePatternsAreDrawnSolid) {
    PathData d;
    d.polyline({{0, 0}, {1e7, 0}}, false);
    // An empty result means a solid line. A period of 0.002 on a path 1e7 long would need 5e9
    // repeats.
    EXPECT_TRUE(effectiveDash(d, {0.001, 0.001}).empty());
    // A pattern that sums to zero has no period to repeat, so it is dropped as well.
    EXPECT_TRUE(effectiveDash(d, {0, 0}).empty());
    PathData shortPath;
    shortPath.polyline({{0, 0}, {100, 0}}, false);
    // An odd list is doubled, as SVG does, so that dashes and gaps keep alternating: 4 on, 3 off,
    // 2 on, then 4 off, 3 on, 2 off. The extra parentheses keep the macro from splitting the
    // braces at their commas.
    EXPECT_EQ(effectiveDash(shortPath, {4, 3, 2}), (std::vector<double>{4, 3, 2, 4, 3, 2}));
    EXPECT_TRUE(effectiveDash(shortPath, {4, -1}).empty());
}

TEST(Style, ResolvedColoursDashesAndWidths) {
    const Value hostile = Value::object({{"side", "hostile"}});
    EXPECT_EQ(resolveStyle("phase-line", Value(), hostile).colour, "#c8372d");
    // The next three lines fix the precedence: the type's own colour gives way to the hostile red,
    // and a colour in the mark's style beats both.
    EXPECT_EQ(resolveStyle("obstacle-line", Value(), Value()).colour, "#1f7a3a");
    EXPECT_EQ(resolveStyle("obstacle-line", Value(), hostile).colour, "#c8372d");
    EXPECT_EQ(resolveStyle("obstacle-line", Value::object({{"colour", "#000"}}), hostile).colour, "#000");
    EXPECT_EQ(resolveStyle("feba", Value(), Value::object({{"status", "planned"}})).dash, (std::vector<double>{9, 6}));
    EXPECT_EQ(resolveStyle("boundary", Value(), Value()).dash, (std::vector<double>{14, 5, 3, 5}));
    // Widths outside the accepted range are replaced by the default of 2, not clamped to the
    // nearest limit.
    for (double w : {0.0, 64.0}) EXPECT_EQ(resolveStyle("feba", Value::object({{"width", w}}), Value()).width, 2);
}

TEST(Drawing, HostilePhaseLineIsRedWithBlackLabels) {
    TestProjection proj;
    auto pic = graphic().render(item(R"({"type":"phase-line","pts":[[0,0],[0.1,0]],"name":"RED","props":{"side":"hostile"}})"),
                                context(proj));
    ASSERT_TRUE(pic);
    const std::string svg = svgElements(*pic);
    EXPECT_NE(svg.find("stroke=\"#c8372d\""), std::string::npos);
    // The side colours the line but not its text, which keeps the dark label fill.
    EXPECT_NE(svg.find("fill=\"#101012\""), std::string::npos);
    EXPECT_NE(svg.find(">PL RED</text>"), std::string::npos);
}

// A line stored with points on both sides of the antimeridian is drawn as the short line it is,
// not as one running the other way round the whole world.
TEST(Drawing, AMarkAcrossTheAntimeridianIsOnePiece) {
    TestProjection proj;
    const auto ctx = context(proj);
    const struct {
        const char* kind;
        const char* json;
    } cases[] = {
        {"graphic", R"({"kind":"graphic","type":"phase-line","pts":[[179.95,0],[-179.95,0]]})"},
        {"graphic", R"({"kind":"graphic","type":"obstacle-line","pts":[[179.95,0],[-179.95,0]]})"},
        {"ink", R"({"kind":"ink","pts":[[179.95,0],[-179.95,0]]})"},
    };
    for (const auto& c : cases) {
        const MarkKind& kind = *markKind(c.kind);
        // The two points are 0.1 degrees apart, so unwrapped they run from x = 179950 to 180050,
        // and 180000 is the middle.
        EXPECT_TRUE(kind.hitTest(item(c.json), {180000, 0}, 4, ctx)) << c.json;
        // Both ends lie on the equator, so a line drawn the long way round would pass through (0,
        // 0) and be hit here.
        EXPECT_FALSE(kind.hitTest(item(c.json), {0, 0}, 4, ctx)) << c.json;
    }
}

// The built-in axis carries its name 45% of the way along its shaft, also with only two points.
TEST(Drawing, AxisNameSitsAlongItsShaft) {
    TestProjection proj;
    for (const char* json : {R"({"type":"axis","name":"X","pts":[[0,0],[0.2,0]]})",
                             R"({"type":"axis-main","name":"X","pts":[[0,0],[0.2,0],[0.1,-0.02]]})"}) {
        auto pic = graphic().render(item(json), context(proj));
        ASSERT_TRUE(pic) << json;
        const std::string svg = svgElements(*pic);
        const auto at = svg.find("<text x=\"");
        ASSERT_NE(at, std::string::npos) << svg;
        // The search string is 9 characters long, so at + 9 is the first digit of x; stod stops at
        // the closing quote.
        const double x = std::stod(svg.substr(at + 9));
        // 45% of the 200 pixel shaft is 90. The wide limits leave room for the head taking part of
        // that length.
        EXPECT_GT(x, 40) << json << "\n" << svg;
        EXPECT_LT(x, 120) << json;
    }
}

TEST(Drawing, PlannedLineDashesItsBaseButNotItsTeeth) {
    const Shape s = *buildShape("obstacle-line", "", {{0, 0}, {200, 0}}, 2);
    ResolvedStyle style = resolveStyle("obstacle-line", Value(), Value::object({{"status", "planned"}}));
    const DisplayList list = strokeShape(s, style, 2);
    // The planned pattern 9, 6 is scaled by the size unit of 2 and becomes 18, 12. Item 0 is the
    // base line; the teeth follow from item 1.
    EXPECT_EQ(list.items[0].style.dash, (std::vector<double>{18, 12}));
    for (std::size_t i = 1; i < list.items.size(); ++i) EXPECT_TRUE(list.items[i].style.dash.empty());
}

TEST(Drawing, RejectedStyleColourFallsBack) {
    TestProjection proj;
    // The J delimiter is needed because the JSON contains )" after url(x, which would end a plain
    // raw string.
    auto pic = graphic().render(item(R"J({"type":"feba","pts":[[0,0],[0.1,0]],"style":{"colour":"url(x)"}})J"), context(proj));
    EXPECT_EQ(svgElements(*pic).find("url("), std::string::npos);
}

TEST(Drawing, CoincidentClicksStillDrawAndCannotBeCreated) {
    TestProjection proj;
    for (const char* type : {"phase-line", "task-block", "objective", "wire"}) {
        const std::string json = std::string(R"({"type":")") + type + R"(","pts":[[0.01,0.01],[0.01,0.01],[0.01,0.01]]})";
        auto pic = graphic().render(item(json.c_str()), context(proj));
        ASSERT_TRUE(pic && !pic->empty()) << type;
        // The three clicks all project to (10, -10), so a mark with no extent must still be found
        // at that spot.
        EXPECT_TRUE(graphic().hitTest(item(json.c_str()), {10, -10}, 4, context(proj))) << type;
        // Creation is stricter than drawing: a stored mark with coincident points is shown, but a
        // new one needs distinct points.
        EXPECT_FALSE(canCreateGraphic(type, {{5, 5}, {5, 5}, {5, 5}})) << type;
    }
    EXPECT_TRUE(canCreateGraphic("task-block", {{5, 5}, {50, 5}}));
    EXPECT_TRUE(canCreateGraphic("checkpoint", {{5, 5}}));
}

TEST(Handles, RulesAndMinimums) {
    TestProjection proj;
    const RenderContext ctx = context(proj);
    auto bar = graphic().handles(item(R"({"type":"task-block","pts":[[0,0],[0.1,0],[0.05,0.05]]})"), ctx);
    EXPECT_EQ(bar.size(), 3u);
    for (const Handle& h : bar) EXPECT_EQ(h.kind, Handle::Vertex);
    // At 20 pixels a segment is too short for a midpoint handle, so the two vertices remain; at
    // 100 pixels, in the next line, it gets one.
    EXPECT_EQ(graphic().handles(item(R"({"type":"phase-line","pts":[[0,0],[0.02,0]]})"), ctx).size(), 2u);
    EXPECT_EQ(graphic().handles(item(R"({"type":"phase-line","pts":[[0,0],[0.1,0]]})"), ctx).size(), 3u);
    RenderContext locked = ctx;
    locked.locked = true;
    EXPECT_TRUE(graphic().handles(item(R"({"type":"phase-line","pts":[[0,0],[0.1,0]]})"), locked).empty());

    const Value three = item(R"({"type":"area-of-operations","pts":[[0,0],[0.1,0],[0,0.1]]})");
    const Value four = item(R"({"type":"area-of-operations","pts":[[0,0],[0.1,0],[0.1,0.1],[0,0.1]]})");
    // Three points are the minimum for an area, so removal returns nothing; with four, one may go.
    EXPECT_FALSE(graphic().removeHandle(three, 1));
    ASSERT_TRUE(graphic().removeHandle(four, 1));
    EXPECT_EQ(graphic().removeHandle(four, 1)->get("pts").size(), 3u);
    EXPECT_EQ(graphic().removeHandle(four, 1)->get("pts")[0], four.get("pts")[0]) << "unmoved points stay exact";
    // A bar needs its three points, so none can be removed.
    EXPECT_FALSE(graphic().removeHandle(item(R"({"type":"task-block","pts":[[0,0],[0.1,0],[0.05,0.05]]})"), 0));
}

TEST(Handles, AxisKeepsItsWidthWhenAShaftPointGoes) {
    // The last point sets the width and is not part of the shaft, which here has three points.
    const Value axis = item(R"({"type":"axis-main","pts":[[0,0],[0.01,0],[0.02,0],[0.018,0.0015]]})");
    auto out = graphic().removeHandle(axis, 1);
    ASSERT_TRUE(out);
    const auto pts = itemPositions(out->get("pts"));
    ASSERT_EQ(pts.size(), 3u);
    // With shaft point 1 gone the width point moves from index 3 to 2, but its position must hold.
    EXPECT_NEAR(pts[2][0], 0.018, 1e-6);
    EXPECT_NEAR(pts[2][1], 0.0015, 1e-6);
    EXPECT_FALSE(graphic().removeHandle(axis, 3)) << "the width point is not removable";
}

TEST(Handles, ReshapeBarKeepsStemOnItsPerpendicular) {
    TestProjection proj;
    const Value block = item(R"({"type":"task-block","pts":[[0,0],[0.01,0],[0.005,0.007]]})");
    // The stem at pixel (5, -7) is dragged to (9, -4). Its x has to come back to 5, the middle of
    // the bar from 0 to 10.
    ReshapeRequest r{2, Handle::Vertex, {0.009, 0.004}, &proj};
    auto out = graphic().reshape(block, r);
    ASSERT_TRUE(out);
    const auto pts = itemPositions(out->get("pts"));
    EXPECT_NEAR(pts[2][0], 0.005, 1e-6);
    EXPECT_EQ(out->get("pts")[0], block.get("pts")[0]);
}

TEST(Labels, FrameSnapAndSize) {
    TestProjection proj;
    const RenderContext ctx = context(proj);
    const MarkKind& label = *markKind("label");
    const Value l = item(R"({"kind":"label","pos":[0,0],"text":"ABCDEFGHIJ","size":12})");
    auto handles = label.handles(l, ctx);
    ASSERT_EQ(handles.size(), 2u);
    // The text's half width is 36 (10 characters x 12 x 0.3) and its half height 8.4 (12 x 0.7);
    // margins of 6 and 4 put the size handle on the corner of the frame.
    EXPECT_NEAR(handles[1].at[0], 36 + 6, 1e-9);
    EXPECT_NEAR(handles[1].at[1], 8.4 + 4, 1e-9);
    EXPECT_TRUE(label.hitTest(l, {40, 0}, 5, ctx));
    // The frame ends at 12.4 below the centre, so even with the tolerance of 5 a point at 20 is
    // out of reach.
    EXPECT_FALSE(label.hitTest(l, {0, 20}, 5, ctx));

    // Drags the turn handle to 50 pixels from the centre at the given angle. The label starts at
    // 45 degrees, so a result cannot be mistaken for an unchanged value.
    auto turnTo = [&](double degreesFromUp) {
        const Point p = rotate({0, -50}, degreesFromUp);
        return label.reshape(l.with("rot", Value(45)), {0, Handle::Vertex, proj.unproject(p), &proj});
    };
    // Within a few degrees of a quarter turn the angle snaps, and a snapped zero is stored by
    // leaving the key out.
    EXPECT_FALSE(turnTo(3)->has("rot"));
    EXPECT_EQ(turnTo(93)->get("rot").asNumber(), 90);
    EXPECT_EQ(turnTo(30)->get("rot").asNumber(), 30);
    auto sized = label.reshape(l, {1, Handle::Vertex, proj.unproject({1000, 0}), &proj});
    // The drag asks for far more than 72, which is the upper limit of the size.
    EXPECT_EQ(sized->get("size").asNumber(), 72);
}

TEST(Ink, PressureOutlineAndPlainStroke) {
    // With pressures the stroke becomes one filled outline, so it carries a fill colour and no
    // stroke.
    auto filled = inkPicture({{0, 0}, {40, 0}}, Value("#2f62d9"), Value(3.2), item("[0.5,0.7]"));
    ASSERT_EQ(filled.items.size(), 1u);
    EXPECT_EQ(filled.items[0].style.fill, "#2f62d9");
    EXPECT_TRUE(filled.items[0].style.stroke.empty());
    // Without pressures the line is stroked; the rejected colour and the zero width each fall back
    // to a default.
    auto plain = inkPicture({{0, 0}, {40, 0}, {80, 10}}, Value("url(x)"), Value(0), Value());
    EXPECT_EQ(plain.items[0].style.stroke, "#c8372d");
    EXPECT_EQ(plain.items[0].style.strokeWidth, 3.2);
}

TEST(Marks, DescribeAnchorAndLayers) {
    const Value pl = item(R"({"type":"phase-line","pts":[[0,0],[1,1],[2,2]],"name":"  RED "})");
    // The name is trimmed before it is joined to the type's title.
    EXPECT_EQ(graphic().describe(pl, "Friendly").title, "Phase line RED");
    // Of three points the middle one serves as the anchor.
    EXPECT_EQ(*graphic().anchor(pl), (Position{1, 1}));
    EXPECT_EQ(graphic().z(pl), 10);
    EXPECT_EQ(graphic().z(item(R"({"type":"checkpoint"})")), 44);
    EXPECT_EQ(graphic().z(item(R"({"type":"range-ring"})")), 6);
    EXPECT_EQ(graphic().z(item(R"({"type":"task-block"})")), 20);
    // A type the catalogue does not know still gets a title, so such a mark can be listed.
    EXPECT_EQ(graphic().describe(item(R"({"type":"from-the-future"})"), "").title, "Graphic");
}
