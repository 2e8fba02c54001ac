// The portable half of the exports: the registry, file names, snapshot sizing, the map sheet's
// numbers and PDF file, and the slide package's parts.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>

#include "brief/exporters.h"
#include "brief/map_sheet.h"
#include "brief/slides.h"
#include "brief/snapshot_layout.h"

using namespace corvane;
using namespace corvane::brief;

// Checks the computing side of the exports with fixed inputs and exact results, with no window or
// real picture involved. Registry and file names come first, then the sizing that turns geographic
// bounds and a request into a picture, then paper sizes and scale. The last tests read the
// finished bytes: the PDF is searched as one string, and a slide deck is indexed by part path so
// that single parts can be inspected. Tables of cases carry the limits, so a changed limit shows
// up as a named row.
TEST(ExporterRegistry, ListsByOrderAndALaterRegistrationReplaces) {
    ExporterRegistry r;
    r.registerExporter({.id = "pptx", .label = "PowerPoint", .order = 22});
    r.registerExporter({.id = "png", .label = "Picture", .order = 20});
    // No order is given here, yet the entry lists after 22, so the default order must sort behind
    // the numbered formats.
    r.registerExporter({.id = "zzz", .label = "Default order"});
    r.registerExporter({.id = "pdf", .label = "Print to scale", .order = 21});
    // The same id again replaces the earlier entry instead of adding a fifth, and the list keeps
    // four ids.
    r.registerExporter({.id = "png", .label = "Picture again", .order = 20});
    std::vector<std::string> ids;
    for (const Exporter* e : r.list()) ids.push_back(e->id);
    EXPECT_THAT(ids, testing::ElementsAre("png", "pdf", "pptx", "zzz"));
    EXPECT_EQ(r.find("png")->label, "Picture again");
    EXPECT_EQ(r.find("gif"), nullptr);
}

// Runs of other characters collapse to one dash, and dashes at the ends are dropped. In the Ávila
// title the full stop, the space and the non-ASCII letter form one run, giving op-vila-2. A title
// with nothing left falls back to "board".
TEST(SafeFileName, FollowsTheTitleRule) {
    const std::pair<const char*, const char*> cases[] = {
        {"Exercise IRON KESTREL", "exercise-iron-kestrel"},
        {"  --Op. Ávila / 2  ", "op-vila-2"},
        {"!!!", "board"},
        {"", "board"},
        {"A__b..C", "a-b-c"},
        {"1:25,000", "1-25-000"},
    };
    for (const auto& [title, expected] : cases) EXPECT_EQ(safeFileName(title), expected) << title;
}

// Bounds of a given Web Mercator aspect around the equator, so layouts are easy to read.
geo::Bounds boxOfAspect(double aspect) {
    // Bounds run west, south, east, north. An aspect of 2 gives a height of 0.1 degrees, so the
    // box is -0.1, -0.05, 0.1, 0.05.
    const double lonSpan = 0.2;
    const double y = lonSpan / aspect;  // near the equator degrees of latitude ~ Mercator units
    return {-lonSpan / 2, -y / 2, lonSpan / 2, y / 2};
}

TEST(SnapshotLayout, ClampsTheAspectLowersTheScaleThenShrinksRoundingDown) {
    struct Case {
        const char* name;
        double boundsAspect;
        double width;
        std::optional<double> height;
        double scale;
        int w, h;
        double outScale;
    };
    // Without a height, the bounds set it: 1280 / 1.5 is 853.33, floored to 853, and an aspect of
    // 5 is cut to 2.2, so 1100 gives 500. At 5000 by 3000 even scale 1 is too large, so both sides
    // shrink by 4096 / 5000 and 2457.6 becomes 2457.
    const Case cases[] = {
        {"default request", 1.5, 1280, std::nullopt, 2, 1280, 853, 2},
        {"height sets the aspect", 1.0, 1000, 500, 2, 1000, 500, 2},
        {"too wide is clamped to 2.2", 5.0, 1100, std::nullopt, 2, 1100, 500, 2},
        {"too tall is clamped to 0.6", 0.2, 600, std::nullopt, 2, 600, 1000, 2},
        {"scale lowered first", 1.0, 3000, 3000, 2, 3000, 3000, 4096.0 / 3000},
        {"then the size shrinks, floored", 1.0, 5000, 3000, 2, 4096, 2457, 1},
        {"scale below one becomes one", 1.0, 800, 800, 0.5, 800, 800, 1},
        {"tiny request grows to 16", 1.0, 3, 3, 2, 16, 16, 2},
    };
    for (const Case& c : cases) {
        SnapshotRequest r;
        r.width = c.width;
        r.height = c.height;
        r.scale = c.scale;
        const SnapshotLayout l = snapshotLayout(boxOfAspect(c.boundsAspect), r);
        EXPECT_EQ(l.width, c.w) << c.name;
        EXPECT_EQ(l.height, c.h) << c.name;
        EXPECT_NEAR(l.scale, c.outScale, 1e-9) << c.name;
        // The limit applies to the drawn pixels, the layout side times the scale. The small
        // allowance covers rounding in products such as 3000 * (4096 / 3000).
        EXPECT_LE(std::max(l.width, l.height) * l.scale, kMaxPictureSide + 1e-9) << c.name;
        // A denser picture may use deeper map detail: scale 2 adds log2(2) = 1, so the maximum
        // zoom is 2.2 above the layout's zoom.
        EXPECT_NEAR(l.maxZoom, l.zoom + std::log2(l.scale) + 1.2, 1e-12) << c.name;
    }
}

// At 50 degrees north a box of equal degrees is taller than wide in Mercator, while the request is
// 2:1, so the layout has to widen it. Projecting the widened corners back must hit the picture's
// corners, which ties centre, zoom and bounds together.
TEST(SnapshotLayout, ItsCameraShowsExactlyTheWidenedBounds) {
    SnapshotRequest r;
    r.width = 1200;
    r.height = 600;
    const SnapshotLayout l = snapshotLayout({10, 50, 10.1, 50.1}, r);
    const map::Projection p(geo::View{l.centre, l.zoom}, l.width, l.height);
    const geo::Point nw = p.project({l.bounds[0], l.bounds[3]}), se = p.project({l.bounds[2], l.bounds[1]});
    EXPECT_NEAR(nw[0], 0, 0.01);
    EXPECT_NEAR(nw[1], 0, 0.01);
    EXPECT_NEAR(se[0], 1200, 0.01);
    EXPECT_NEAR(se[1], 600, 0.5);  // the height was rounded to whole pixels
}

TEST(SnapshotLayout, KeepsLatitudesInsideTheWorld) {
    // The north edge at 85 lies just under the Web Mercator limit of about 85.05, leaving almost
    // no room to grow northwards.
    const geo::Bounds b = withAspect({-1, 84, 1, 85}, 0.6);
    EXPECT_LE(b[3], geo::kMercatorMaxLatitude + 1e-9);
    EXPECT_GT(b[1], -90);
}

TEST(FitProjection, FitsTheBoundsWithoutMargin) {
    const map::Projection p = fitProjection({0, 0, 0.1, 0.05}, 1200, 840);
    const geo::Point sw = p.project({0, 0}), ne = p.project({0.1, 0.05});
    // The bounds are twice as wide as tall: the width is filled, the height centred.
    EXPECT_NEAR(sw[0], 0, 1e-6);
    EXPECT_NEAR(ne[0], 1200, 1e-6);
    // Pixel y grows downwards, so south minus north is positive. 0.1 degrees fill 1200 pixels, so
    // 0.05 degrees take about 600; the tolerance allows for Mercator's slight stretching.
    EXPECT_NEAR(sw[1] - ne[1], 600, 0.5);
}

TEST(SheetLayout, PaperScaleAndRule) {
    struct Case {
        bool a3, scale50;
        double w, h, mapW, mapH, metres;
        const char* scaleText;
        const char* rule;
    };
    // The layout has 4 pixels per millimetre: A4 is 297 * 4 = 1188 by 210 * 4 = 840. At 1:25,000 a
    // millimetre is 25 m, hence 6.25 m per pixel. The rule is 200 pixels, or 50 mm, in both
    // scales: 1250 / 6.25 and 2500 / 12.5.
    const Case cases[] = {
        {false, false, 1188, 840, 1108, 664, 6.25, "1:25,000 at centre", "1250 m"},
        {false, true, 1188, 840, 1108, 664, 12.5, "1:50,000 at centre", "2500 m"},
        {true, false, 1680, 1188, 1600, 1012, 6.25, "1:25,000 at centre", "1250 m"},
        {true, true, 1680, 1188, 1600, 1012, 12.5, "1:50,000 at centre", "2500 m"},
    };
    for (const Case& c : cases) {
        const SheetLayout s = sheetLayout(c.a3, c.scale50);
        EXPECT_EQ(s.width(), c.w);
        EXPECT_EQ(s.height(), c.h);
        EXPECT_EQ(s.mapWidth(), c.mapW);
        EXPECT_EQ(s.mapHeight(), c.mapH);
        EXPECT_EQ(s.metresPerPixel(), c.metres);
        EXPECT_EQ(s.scaleText(), c.scaleText);
        EXPECT_EQ(s.ruleText(), c.rule);
        // The zoom really gives that many metres per layout pixel at the latitude.
        EXPECT_NEAR(geo::metresPerPixel(52, sheetZoom(s, 52)), c.metres, 1e-9);
    }
    // The drawn sheet on A3 is wider than a snapshot may be: it is an explicit size.
    EXPECT_EQ(sheetLayout(true, false).width() * SheetLayout::kDrawRatio, 4200);
}

TEST(SheetPdf, IsOnePageWithItsPictureAndACorrectCrossReference) {
    // A stand-alone byte string with JPEG start and end markers is enough, because the picture is
    // expected to be embedded unchanged. Its 106 bytes must also be the stream's stated length.
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(100, 'x') + "\xFF\xD9";
    const std::string pdf = sheetPdf(jpeg, 2970, 2100, 297, 210);
    EXPECT_EQ(pdf.rfind("%PDF-1.4\n%\xFF\xFF\xFF\xFF\n", 0), 0u);
    // PDF units are 1/72 inch, so 297 mm becomes 297 * 72 / 25.4 = 841.8898.
    EXPECT_NE(pdf.find("/MediaBox [0 0 841.8898 595.2756]"), std::string::npos);
    // Asks the viewer not to fit the page to the printer's margins, which would spoil the map's
    // scale on paper.
    EXPECT_NE(pdf.find("/ViewerPreferences << /PrintScaling /None >>"), std::string::npos);
    EXPECT_NE(pdf.find("/Type /Page /Parent 2 0 R"), std::string::npos);
    EXPECT_NE(pdf.find("/Resources << /XObject << /Sheet 4 0 R >> >>"), std::string::npos);
    EXPECT_NE(pdf.find("/Width 2970 /Height 2100"), std::string::npos);
    EXPECT_NE(pdf.find("/Length " + std::to_string(jpeg.size()) + " >>\nstream\n" + jpeg + "\nendstream"), std::string::npos);
    // Every offset of the table points at its object, and startxref at the table.
    const std::size_t xref = pdf.rfind("xref\n0 6\n");
    ASSERT_NE(xref, std::string::npos);
    const std::size_t start = pdf.find("startxref\n");
    EXPECT_EQ(std::stoul(pdf.substr(start + 10)), xref);
    for (int i = 1; i <= 5; ++i) {
        // The header "xref\n0 6\n" takes 9 bytes and every entry 20, so object 1 starts 29 bytes
        // in. Entry 0 is the head of the free list and is skipped. The first 10 characters of an
        // entry are the object's byte offset.
        const std::string entry = pdf.substr(xref + 9 + 20 * i, 20);
        EXPECT_EQ(entry.substr(10), " 00000 n \n");
        EXPECT_EQ(pdf.substr(std::stoul(entry.substr(0, 10)), 8), std::to_string(i) + " 0 obj\n");
    }
    EXPECT_EQ(pdf.substr(pdf.size() - 6), "%%EOF\n");
}

TEST(Slides, TextSizesFollowTheLengths) {
    // The pairs sit on both sides of each step: names up to 25 characters get 24 points, up to 44
    // get 20, and 45 gets 17.
    const std::pair<std::size_t, int> names[] = {{1, 24}, {25, 24}, {26, 20}, {44, 20}, {45, 17}};
    for (const auto& [n, pt] : names) EXPECT_EQ(phaseNameSize(std::string(n, 'a')), pt) << n;
    const std::pair<std::size_t, int> notes[] = {{0, 16}, {240, 16}, {241, 14}, {400, 14}, {401, 12}};
    for (const auto& [n, pt] : notes) EXPECT_EQ(captionSize(std::string(n, 'a')), pt) << n;
    // Characters, not bytes: 30 two-byte letters are a short name.
    std::string accents;
    // These 25 letters take 50 bytes; counted as bytes they would fall to 17 points.
    for (int i = 0; i < 25; ++i) accents += "\xC3\xA9";
    EXPECT_EQ(phaseNameSize(accents), 24);
}

TEST(Slides, XmlTextDropsWhatXmlForbidsAndEscapes) {
    EXPECT_EQ(xmlText("a<b & \"c\""), "a&lt;b &amp; &quot;c&quot;");
    // The length of 8 takes in the literal's closing zero byte, so a NUL is dropped along with the
    // two control characters, while the tab stays.
    EXPECT_EQ(xmlText(std::string("x\x01y\x1Fz\tq", 8)), "xyz\tq");
    // A lead byte without its continuation is dropped but the space after it is kept. The
    // three-byte sequence is U+FFFE, well formed as UTF-8 but not allowed in XML.
    EXPECT_EQ(xmlText("bad \xC3 utf \xEF\xBF\xBE end"), "bad  utf  end");
    EXPECT_EQ(xmlText("caf\xC3\xA9"), "caf\xC3\xA9");
}

std::map<std::string, std::string> partsOf(const Deck& d) {
    std::map<std::string, std::string> m;
    // Should two parts share a path, the later one wins here.
    for (const PackagePart& p : deckParts(d)) m[p.path] = p.data;
    return m;
}

TEST(Slides, OnePhaseMakesATwoSlideDeck) {
    Deck d;
    d.title = "Op <Kestrel>";
    // The picture is copied byte for byte, so any non-empty text can serve as one.
    d.phases.push_back({"Move", "Line one\nLine two", "JPEG"});
    const auto parts = partsOf(d);
    EXPECT_TRUE(parts.count("ppt/slides/slide1.xml"));
    EXPECT_TRUE(parts.count("ppt/slides/slide2.xml"));
    EXPECT_FALSE(parts.count("ppt/slides/slide3.xml"));
    EXPECT_EQ(parts.at("ppt/media/map1.jpg"), "JPEG");
    EXPECT_NE(parts.at("ppt/slides/slide1.xml").find(">1 phase<"), std::string::npos);
    EXPECT_NE(parts.at("ppt/slides/slide1.xml").find("Op &lt;Kestrel&gt;"), std::string::npos);
    // Each line of a caption is its own paragraph.
    EXPECT_NE(parts.at("ppt/slides/slide2.xml").find("<a:t>Line one</a:t></a:r></a:p><a:p>"), std::string::npos);
    EXPECT_NE(parts.at("ppt/slides/_rels/slide2.xml.rels").find("../media/map1.jpg"), std::string::npos);
    // Relationship parts are XML too and need the same declaration at their very start; the
    // picture part is passed over.
    for (const auto& [path, data] : parts)
        if (path.find(".xml") != std::string::npos || path.find(".rels") != std::string::npos)
            EXPECT_EQ(data.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>", 0), 0u) << path;
}

TEST(Slides, APhaseWithoutAPictureIsRefused) {
    Deck d;
    d.phases.push_back({"Move", "", "JPEG"});
    // The first phase is complete, so the refusal must come from the second: one empty picture
    // stops the whole deck.
    d.phases.push_back({"Assault", "", ""});
    EXPECT_THROW(
        {
            try {
                // The inner catch checks the message and rethrows, so that EXPECT_THROW still sees
                // the exception and checks its type.
                deckParts(d);
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), "A phase has no map.");
                throw;
            }
        },
        std::invalid_argument);
}
