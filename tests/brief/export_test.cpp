// The picture exports judged by the tools planners open them with: PNG pixels and footer, the
// map sheet through qpdf and pdftoppm (its 50 mm rule measured on the rasterised page), the slide
// package read back with libzip and pugixml; the export worker's cancel; the command line.

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <zip.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "board/board_file.h"
#include "brief/board_picture.h"
#include "brief/export_builtin.h"
#include "brief/export_runner.h"
#include "brief/picture_exporters.h"
#include "cli/cli.h"
#include "core/json_parse.h"
#include "map/engine/map_instance.h"
#include "map/view/base_map_kinds.h"
#include "tests/map/fixtures.h"

using namespace corvane;
using namespace corvane::brief;

namespace {

// Read in binary so that the bytes reach the parser unchanged. A file that can't be opened gives
// an empty string, not an error, so a wrong name shows up later, in whatever uses the text.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(CORVANE_TEST_DIR) + "/fixtures/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The default argument is evaluated at each call that omits it, so such a test parses its own
// board from the file and shares no state with the others.
board::Board exercise(const std::string& text = fixture("exercise.darv")) { return board::parseBoard(std::string_view(text)); }

// Builds a second board around a changed value; the board passed in keeps its title, so one
// fixture can serve several titles.
board::Board withTitle(const board::Board& b, const std::string& title) {
    return board::Board(b.value().with("title", json::Value(title)));
}

// Leaves the projection unset, so an exporter has to fit the map itself; a test that wants a
// particular view, phase or option sets it on the returned context.
ExportContext contextFor(const board::Board& b, std::map<std::string, bool> options = {}) {
    ExportContext c;
    c.board = b;
    c.phaseId = "p0";
    c.basemap = map::trainingAreaMap();
    c.options = std::move(options);
    return c;
}

// Runs an exporter by id on the calling thread and hands back its result, with no event loop
// involved. Registration is repeated on each call, so that a test can run alone or after others in
// the same process.
ExportResult run(const std::string& id, ExportContext c) {
    registerBuiltInExporters();
    const Exporter* e = exporters().find(id);
    EXPECT_NE(e, nullptr) << id;
    const ExportOutcome out = runExport(*e, std::move(c));
    EXPECT_EQ(out.state, ExportOutcome::State::Done) << out.error;
    return out.result;
}

// Qt detects the format from the bytes, so this decodes the PNG export and the JPEGs in the slide
// package alike. Bytes it can't decode give a null image of size 0 × 0, which callers test for.
QImage imageOf(const std::string& bytes) {
    QImage img;
    img.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
    return img;
}

// Compares channel by channel, the limit included: with a tolerance of 12, a red of 200 matches
// 212 but not 213. Alpha is ignored.
bool near(QColor a, QColor b, int tolerance = 12) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Searches the PATH; an empty result means the program isn't installed, which lets a test skip
// instead of fail.
bool haveTool(const char* name) { return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty(); }

}  // namespace

// Samples single pixels at fixed places, so a change to the footer height, the output scale or the
// marking's layout moves what these coordinates hit and must be carried over here.
TEST(PictureExport, ShowsThePhaseAtDoubleResolutionWithItsFooter) {
    const ExportResult r = run("png", contextFor(exercise()));
    EXPECT_EQ(r.name, "exercise-iron-kestrel-phase-0.png");
    EXPECT_EQ(r.type.mime, "image/png");
    EXPECT_EQ(r.message, "Picture saved");
    const QImage img = imageOf(r.data);
    // No view: the whole training area fitted into 1200 × 840, plus the 48-pixel footer, at scale 2.
    ASSERT_EQ(img.width(), 2400);
    // (840 + 48) × 2 is 1776 rows. The sizes are asserted, not just expected, because the pixel
    // reads below must lie inside the image.
    ASSERT_EQ(img.height(), (840 + 48) * 2);
    // The footer line and white below it.
    EXPECT_TRUE(near(img.pixelColor(1200, 840 * 2), QColor(0xeb, 0xeb, 0xee), 4));
    // Row 870 × 2 = 1740 lies inside the footer, which runs from row 1680 to 1775.
    EXPECT_TRUE(near(img.pixelColor(5, 870 * 2), Qt::white, 1));
    // The marking colour from the board is not a colour: the default red stands in.
    const int left = static_cast<int>((600 - (7.4 * 13 + 28) / 2 + 3) * 2);
    // The width 7.4 × 13 + 28 is 124.2, centred on x = 600, so the box starts at 537.9; 3 further
    // in and doubled for the scale gives 1081.8, cut to column 1081. Row 24 is 12 units below the
    // top.
    EXPECT_TRUE(near(img.pixelColor(left, 24), QColor(0xc8, 0x37, 0x2d))) << img.pixelColor(left, 24).name().toStdString();
}

TEST(PictureExport, FileNamesAndFooterReference) {
    // A title with nothing usable in a file name falls back to "board", so the name never starts
    // with a hyphen.
    EXPECT_EQ(run("png", contextFor(withTitle(exercise(), "***"))).name, "board-phase-0.png");
    auto c = contextFor(exercise());
    // The number in the file name has to follow the chosen phase: p2 gives "phase-2" where the
    // default p0 gave "phase-0".
    c.phaseId = "p2";
    EXPECT_EQ(run("png", c).name, "exercise-iron-kestrel-phase-2.png");
    // The training area writes its own six-figure grid reference after "Corvane · grid".
    const auto ta = map::trainingAreaMap();
    // The point has to lie on the map: with a west edge below zero the origin is used, otherwise a
    // point a little to the north-east. MatchesRegex must match the whole text, so anything after
    // the second group of three digits fails.
    EXPECT_THAT(footerReference(ta.get(), ta->homeBounds()[0] < 0 ? geo::Position{0, 0} : geo::Position{0.045, 0.0315}),
                testing::MatchesRegex("Corvane · grid [0-9]{3} [0-9]{3}"));
    const auto none = map::noMap(exercise());
    // Without a map only the prefix is fixed here, since the form of the reference after it is
    // left open.
    EXPECT_THAT(footerReference(none.get(), {0.5, 51.25}), testing::StartsWith("Corvane · "));
}

TEST(PictureExport, AProjectionOfTheViewIsKept) {
    auto c = contextFor(exercise());
    // A projection in the context replaces the fitted 1200 × 840 one. Its size of 900 × 500 is
    // doubled like the other, and the 48-pixel footer is added below: 1800 × 1096.
    c.projection = map::Projection(geo::View{{0.045, 0.03}, 13}, 900, 500);
    const QImage img = imageOf(run("png", c).data);
    EXPECT_EQ(img.width(), 1800);
    EXPECT_EQ(img.height(), (500 + 48) * 2);
}

// Compares the drawing with a stored picture, so it catches changes that no single sampled pixel
// would show. Phase p1 is drawn at scale 1, on a snapshot taken with default options.
TEST(BoardPicture, MatchesItsGoldenPicture) {
    const board::Board b = exercise();
    map::SnapshotOptions o;
    const map::Projection p = fitProjection(map::trainingAreaMap()->bounds, 480, 336);
    const map::BaseSnapshot snap = takeSnapshot(*map::trainingAreaMap(), o);
    // Both pictures are brought to the same opaque format, so that how the PNG was stored doesn't
    // count as a difference.
    const QImage img =
        boardPicture(b, "p1", snap, p, 1, threadSymbols(symbols::Standard::App6)).convertToFormat(QImage::Format_RGB32);
    const QString golden = QString::fromStdString(std::string(CORVANE_TEST_DIR) + "/fixtures/exercise-p1.png");
    // With the variable set, the stored picture is overwritten before it is read back, so such a
    // run compares the drawing with itself. Look at the new file before keeping it.
    if (qEnvironmentVariableIsSet("CORVANE_UPDATE_GOLDEN")) img.save(golden);
    const QImage want = QImage(golden).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(want.isNull()) << "run with CORVANE_UPDATE_GOLDEN=1 to make " << golden.toStdString();
    // The loop reads both pictures at the same coordinates, so it may run only when their sizes
    // agree.
    ASSERT_EQ(img.size(), want.size());
    // Fonts and antialiasing may differ by a little; a lost layer or a moved mark does not.
    long long differing = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (!near(img.pixelColor(x, y), want.pixelColor(x, y), 40)) ++differing;
    // At most one pixel in a thousand may be off: 480 × 336 is 161280 pixels, and the integer
    // division gives 161, so 160 differing pixels pass and 161 fail.
    EXPECT_LT(differing, img.width() * img.height() / 1000) << differing << " pixels differ";
}

TEST(BoardPicture, ABrokenPictureMapFailsWithItsMessage) {
    map::BaseSnapshot s;
    s.kind = map::BaseSnapshot::Kind::Image;
    // The URL has the right form but carries no picture that can be decoded, so the failure has to
    // come from the drawing step, not from reading the prefix.
    s.dataUrl = "data:image/png;base64,AAAA";
    s.bounds = {0, 0, 0.1, 0.1};
    try {
        boardPicture(exercise(), "p0", s, fitProjection(s.bounds, 100, 100), 1, nullptr);
        // Reached only when nothing was thrown. Another exception type isn't caught here and also
        // fails the test.
        FAIL();
    } catch (const ExportError& e) {
        // The text is compared exactly because it is what the caller gets to show; rewording it in
        // the drawing code means changing it here too.
        EXPECT_STREQ(e.what(), "The picture could not be drawn.");
    }
}

// Takes three base maps through the same steps: fit a projection, take a snapshot of the area it
// covers, draw the snapshot under an empty board, and look at one pixel of the result.
TEST(BoardPicture, EveryKindOfBaseMapBecomesItsPicture) {
    const board::Board b = exercise();
    // A picture map: a 2 × 2 red PNG pinned over a small square.
    QImage red(2, 2, QImage::Format_RGB32);
    red.fill(QColor(200, 30, 30));
    // The picture travels inside the URL as base64, so the test needs no file on disk.
    const std::string redUrl = "data:image/png;base64," + pngData(red).toBase64().toStdString();
    auto picture = std::make_shared<map::BaseMap>();
    picture->bounds = {0, 0, 0.02, 0.02};
    // This map supplies its own snapshot function, whereas the rendered map below has only a
    // style, from which takeSnapshot has to draw the picture. The lambda holds its own copy of the
    // URL.
    picture->snapshot = [redUrl](const map::SnapshotOptions&) {
        map::BaseSnapshot s;
        s.kind = map::BaseSnapshot::Kind::Image;
        s.dataUrl = redUrl;
        s.width = s.height = 2;
        s.bounds = {0, 0, 0.02, 0.02};
        return s;
    };
    // A rendered map: a style of one background colour, drawn by a second engine instance.
    auto rendered = std::make_shared<map::BaseMap>();
    rendered->bounds = {0, 0, 0.02, 0.02};
    rendered->attribution = "© Test contributors";
    // The style has no sources, so nothing has to be loaded and the whole picture is #336699, the
    // colour the table below expects.
    rendered->style = *json::parse(
        R"({"version":8,"sources":{},"layers":[{"id":"bg","type":"background","paint":{"background-color":"#336699"}}]})");
    // The field called centre is compared with the pixel at (60, 100), not the middle one; with an
    // empty board on a base of a single colour the place hardly matters.
    struct Case {
        const char* name;
        map::BaseMapPtr map;
        map::BaseSnapshot::Kind kind;
        QColor centre;
    };
    // Kind tells how the base arrives: as a plain colour when there is no map, as an image for
    // both the picture map and the rendered one.
    const Case cases[] = {
        {"no map", map::noMap(b), map::BaseSnapshot::Kind::Colour, QColor(0xf7, 0xf8, 0xf7)},
        {"picture", picture, map::BaseSnapshot::Kind::Image, QColor(200, 30, 30)},
        {"rendered", rendered, map::BaseSnapshot::Kind::Image, QColor(0x33, 0x66, 0x99)},
    };
    for (const Case& c : cases) {
        // Each map is fitted to its own home bounds, so the base covers the sampled pixel whatever
        // the map's extent.
        const map::Projection p = fitProjection(c.map->homeBounds(), 200, 200);
        map::SnapshotOptions o;
        // The snapshot has to cover exactly the ground the projection shows; with other bounds,
        // the base and the marks drawn over it would no longer line up.
        o.bounds = projectionBounds(p);
        o.width = o.height = 200;
        const map::BaseSnapshot snap = takeSnapshot(*c.map, o);
        EXPECT_EQ(snap.kind, c.kind) << c.name;
        // An empty board: only the base shows.
        const board::Board empty(b.value().with("items", json::Value(json::Array{})).without("marking"));
        const QImage img = boardPicture(empty, "p0", snap, p, 1, nullptr);
        EXPECT_TRUE(near(img.pixelColor(60, 100), c.centre, 16)) << c.name << " " << img.pixelColor(60, 100).name().toStdString();
        // Compares the pointers, so these checks run only for the map made from a style, the only
        // one here with an attribution.
        if (c.map == rendered) {
            EXPECT_TRUE(snap.maxZoom.has_value());
            EXPECT_EQ(snap.attribution, "© Test contributors");
            // The attribution box sits bottom right, white over the map.
            EXPECT_TRUE(near(img.pixelColor(190, 186), Qt::white, 40)) << img.pixelColor(190, 186).name().toStdString();
        }
    }
}

// A real map draws from tiles that only its own scheme serves (darv://, as on screen): the
// snapshot's second engine must get that scheme, and show every kind of layer of the style.
TEST(BoardPicture, ARealMapSnapshotDrawsFillsLinesAndLabelsThroughTheMapsOwnScheme) {
    // Shared with the protocol handler, which holds its own reference, and atomic so that the
    // count is right whichever thread the engine asks for tiles from.
    auto served = std::make_shared<std::atomic<int>>(0);
    auto real = std::make_shared<map::BaseMap>();
    real->bounds = {0.44, 46.96, 0.56, 47.04};
    // The layers draw from one vector source, each from its own source layer, in colours far
    // enough apart to be told from one another in a compressed picture.
    real->style = *json::parse(R"({"version":8,
        "sources":{"town":{"type":"vector","tiles":["darv://basemap/{z}/{x}/{y}"],"maxzoom":14}},
        "layers":[
          {"id":"land","type":"background","paint":{"background-color":"#f7f8f7"}},
          {"id":"wood","type":"fill","source":"town","source-layer":"landcover","paint":{"fill-color":"#20a040"}},
          {"id":"water","type":"fill","source":"town","source-layer":"water","paint":{"fill-color":"#2060c0"}},
          {"id":"road","type":"line","source":"town","source-layer":"transportation",
           "paint":{"line-color":"#d02020","line-width":4}},
          {"id":"place","type":"symbol","source":"town","source-layer":"place",
           "layout":{"text-field":"{name}","text-font":["Geist SemiBold"],"text-size":18},
           "paint":{"text-color":"#000000"}}]})");
    // Called with an engine instance so that the map can register its tile scheme there. Schemes
    // belong to the instance, so the one that draws the snapshot needs this as much as the one on
    // screen.
    real->installSchemes = [served](map::engine::MapInstance& e) {
        e.addProtocol("darv", [served](const map::engine::TileRequest& r) {
            int z = 0, x = 0, y = 0;
            if (std::sscanf(r.url.c_str(), "darv://basemap/%d/%d/%d", &z, &x, &y) != 3)
                return map::engine::TileResponse::notFound();
            ++*served;
            return map::engine::TileResponse::ok(map::testing::demoVectorTile(z, x, y));
        });
    };
    // Pixels of the picture near each layer's colour (a JPEG: near, not equal).
    auto count = [](const map::BaseSnapshot& snap) {
        const std::string prefix = "data:image/jpeg;base64,";
        // rfind with position 0 looks only at the start, so this is a test for the prefix. The
        // substr below relies on it to leave nothing but the base64 data.
        EXPECT_EQ(snap.dataUrl.rfind(prefix, 0), 0u);
        const QImage img =
            QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(snap.dataUrl.substr(prefix.size()))));
        EXPECT_FALSE(img.isNull());
        std::map<std::string, int> n;
        const std::pair<const char*, QColor> colours[] = {{"wood", QColor(0x20, 0xa0, 0x40)},
                                                          {"water", QColor(0x20, 0x60, 0xc0)},
                                                          {"road", QColor(0xd0, 0x20, 0x20)},
                                                          {"text", QColor(0, 0, 0)}};
        // The colour ranges don't overlap at a tolerance of 48, so a pixel counts for at most one
        // layer. Wood and water, for instance, have blues of 64 and 192, which gives 16 to 112 and
        // 144 to 240.
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                for (const auto& [name, c] : colours)
                    if (near(img.pixelColor(x, y), c, 48)) ++n[name];
        // A name gets an entry only once a pixel has matched, so callers must ask whether it is
        // there before using at(), which throws for an absent key.
        return n;
    };
    map::SnapshotOptions o;
    o.bounds = real->bounds;
    // Only the width is set; the height stays at the option's default, and nothing here depends on
    // it.
    o.width = 640;
    const map::BaseSnapshot snap = takeSnapshot(*real, o);
    // Shows that the request for tiles reached the map's own handler; the colours below then show
    // that the answers were drawn.
    EXPECT_GT(served->load(), 0);
    const auto drawn = count(snap);
    for (const char* layer : {"wood", "water", "road", "text"}) {
        // Asks for more than 40 pixels, not just one, so that a few stray pixels from JPEG
        // compression can't pass for a drawn layer.
        EXPECT_GT(drawn.count(layer) ? drawn.at(layer) : 0, 40) << layer;
    }
    // Without the scheme the same style shows its background only: what the check above catches.
    real->installSchemes = nullptr;
    // Water is the witness because its blue occurs nowhere in the background, so a count of 0
    // means that no tile was drawn.
    const auto bare = count(takeSnapshot(*real, o));
    EXPECT_EQ(bare.count("water") ? bare.at("water") : 0, 0);
}

// --- the map sheet ------------------------------------------------------------------------------

class MapSheet : public testing::Test {
protected:
    // Made anew for each test and deleted with its contents when the fixture object goes, so files
    // of the same name never meet.
    QTemporaryDir dir;
    // The stream is a temporary, closed at the end of its statement. The bytes are therefore
    // written out before the path goes to another program.
    QString write(const std::string& bytes, const char* name) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        std::ofstream(path.toStdString(), std::ios::binary) << bytes;
        return path;
    }
};

TEST_F(MapSheet, PassesQpdfAndItsRuleMeasuresFiftyMillimetres) {
    // Without the tools the test is reported as skipped, not passed; GTEST_SKIP returns, so
    // nothing below runs.
    if (!haveTool("qpdf") || !haveTool("pdftoppm")) GTEST_SKIP() << "qpdf and pdftoppm are in tools/apt-packages";
    const ExportResult r = run("pdf", contextFor(exercise()));
    EXPECT_EQ(r.name, "exercise-iron-kestrel.pdf");
    EXPECT_EQ(r.message, "Map sheet saved");
    const QString pdf = write(r.data, "sheet.pdf");
    QProcess check;
    check.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf});
    // False when qpdf fails to start or runs past 30 seconds; the exit code would mean nothing
    // then.
    ASSERT_TRUE(check.waitForFinished(30000));
    // qpdf ends with a non-zero code for warnings as well as errors, so a file it merely had to
    // repair also fails.
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
    // 254 dots per inch: ten pixels to the millimetre on the page.
    QProcess raster;
    // 254 dots per 25.4 mm make the ten pixels, so an A4 sheet of 297 × 210 mm becomes 2970 ×
    // 2100. With -gray and -singlefile the output is page.pgm, with no page number in its name.
    raster.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("254"), QStringLiteral("-gray"),
                                              QStringLiteral("-singlefile"), pdf, dir.filePath(QStringLiteral("page"))});
    ASSERT_TRUE(raster.waitForFinished(60000));
    const QImage page(dir.filePath(QStringLiteral("page.pgm")));
    ASSERT_NEAR(page.width(), 2970, 1);  // pdftoppm rounds the page size up
    ASSERT_NEAR(page.height(), 2100, 1);
    // The bar lies 15 mm above the bottom edge, from 60 mm to 10 mm before the right edge.
    int longest = 0;
    // 15 mm above the bottom is row 2100 − 150 = 1950, and the bar spans columns 2370 to 2870. The
    // window reaches a millimetre above and below and starts 70 pixels to the left, so a bar drawn
    // too long is measured too.
    for (int y = 1940; y < 1960; ++y) {
        int run = 0;
        for (int x = 2300; x < 2970; ++x) {
            // Any pixel that isn't dark sets the count back to zero, so only an unbroken line
            // counts; a gap in the bar shortens the result.
            run = qGray(page.pixel(x, y)) < 100 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    // Four pixels either way allow 0.4 mm for antialiased ends.
    EXPECT_NEAR(longest, 500, 4) << "the 50 mm rule measures " << longest / 10.0 << " mm";
}

// Reads the paper size and image width straight from the file's text, so it needs no PDF tool, but
// the page and image dictionaries must stay uncompressed and keep this number format.
TEST_F(MapSheet, PaperAndScaleOptions) {
    struct Case {
        std::map<std::string, bool> options;
        const char* mediaBox;
        int width;
    };
    // The box is in points: 297 mm × 72 / 25.4 = 841.8898 and 420 mm gives 1190.5512. The image is
    // ten pixels to the millimetre, hence 2970 and 4200. The scale option must change neither.
    const Case cases[] = {
        {{}, "/MediaBox [0 0 841.8898 595.2756]", 2970},
        {{{"a3", true}}, "/MediaBox [0 0 1190.5512 841.8898]", 4200},
        {{{"a3", true}, {"scale50", true}}, "/MediaBox [0 0 1190.5512 841.8898]", 4200},
    };
    for (const Case& c : cases) {
        const ExportResult r = run("pdf", contextFor(exercise(), c.options));
        EXPECT_NE(r.data.find(c.mediaBox), std::string::npos);
        // The space after the number keeps 2970 from matching the start of a longer one such as
        // 29700.
        EXPECT_NE(r.data.find("/Width " + std::to_string(c.width) + " "), std::string::npos);
    }
}

// --- slides -------------------------------------------------------------------------------------

struct Package {
    // Keyed by the full path inside the package, without a leading slash.
    std::map<std::string, std::string> parts;
    bool allStored = true;
};

// Unpacks the package in memory, and notes whether any entry was compressed, since the exporter is
// expected to store them as they are.
Package readPackage(const std::string& bytes) {
    Package p;
    zip_error_t err;
    // The 0 tells libzip not to free the buffer, which still belongs to the caller's string and
    // has to outlive the open archive.
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
    zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &err);
    EXPECT_NE(z, nullptr);
    // An unreadable archive gives an empty package; the caller's first assertion about its parts
    // then stops the test.
    if (!z) return p;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
        if (st.comp_method != ZIP_CM_STORE) p.allStored = false;
        std::string data(st.size, '\0');
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        p.parts[st.name] = data;
    }
    // Also releases the source, which the archive took over when it was opened.
    zip_close(z);
    return p;
}

// Turns a relationship's target into a path in the package: "ppt/slides/" with "../media/a.jpg"
// drops "slides" and gives "ppt/media/a.jpg". A ".." at the root has no effect, and empty segments
// and "." are left out.
std::string resolve(const std::string& base, const std::string& target) {
    // base: the folder of the part the relationships belong to ("ppt/slides/")
    std::vector<std::string> parts;
    std::stringstream s(base + target);
    for (std::string seg; std::getline(s, seg, '/');) {
        if (seg == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!seg.empty() && seg != ".") parts.push_back(seg);
    }
    std::string out;
    for (const auto& seg : parts) out += (out.empty() ? "" : "/") + seg;
    return out;
}

// Checks the package from the outside in: entries, content types, relationships, then the slide
// list and a few texts. A part that is added without its type or with a dangling target fails
// here, before anyone opens the file.
TEST(Slides, PackageReadsBackWithEveryPartTypedAndRelated) {
    const board::Board b = exercise();
    const ExportResult r = run("pptx", contextFor(b));
    EXPECT_EQ(r.name, "exercise-iron-kestrel.pptx");
    EXPECT_EQ(r.message, "Presentation saved");
    const Package p = readPackage(r.data);
    EXPECT_TRUE(p.allStored);
    ASSERT_TRUE(p.parts.count("[Content_Types].xml"));
    // The documents stay in this map because pugixml's documents can't be copied and their nodes
    // are valid only as long as the document lives.
    std::map<std::string, pugi::xml_document> docs;
    for (const auto& [name, data] : p.parts) {
        // Pictures are decoded and measured, then left out of docs, so the loops over docs below
        // meet only XML.
        if (name.size() > 4 && name.substr(name.size() - 4) == ".jpg") {
            EXPECT_FALSE(imageOf(data).isNull()) << name;
            EXPECT_EQ(imageOf(data).size(), QSize(1872, 1344)) << name;
            continue;
        }
        EXPECT_TRUE(docs[name].load_string(data.c_str())) << name;
    }
    // Every part is typed: by its extension's default or an override.
    std::set<std::string> defaults, overrides;
    for (auto n : docs["[Content_Types].xml"].child("Types").children("Default"))
        defaults.insert(n.attribute("Extension").value());
    for (auto n : docs["[Content_Types].xml"].child("Types").children("Override"))
        overrides.insert(n.attribute("PartName").value());
    for (const auto& [name, data] : p.parts) {
        if (name == "[Content_Types].xml") continue;
        const std::string ext = name.substr(name.rfind('.') + 1);
        // The default for "xml" doesn't count, as it says nothing about what a part is: an .xml
        // part needs an override of its own. Override names start with a slash, part names don't.
        const bool typed = overrides.count("/" + name) || (ext != "xml" && defaults.count(ext));
        EXPECT_TRUE(typed) << name;
    }
    // The other direction: an override may not name a part that isn't in the package.
    for (const auto& o : overrides) EXPECT_TRUE(p.parts.count(o.substr(1))) << o;
    // Every relationship points at a part of the package.
    for (const auto& [name, doc] : docs) {
        if (name.find(".rels") == std::string::npos) continue;
        // Targets are relative to the folder above _rels: "ppt/slides/_rels/slide1.xml.rels" gives
        // "ppt/slides/", and "_rels/.rels" gives an empty string, the root.
        const std::string folder = name.substr(0, name.find("_rels/"));
        for (auto rel : doc.child("Relationships").children("Relationship"))
            EXPECT_TRUE(p.parts.count(resolve(folder, rel.attribute("Target").value())))
                << name << " -> " << rel.attribute("Target").value();
    }
    // A title slide and one slide per phase, in order.
    const auto phases = board::BoardView(b).phases();
    int slides = 0;
    for (auto id : docs["ppt/presentation.xml"].child("p:presentation").child("p:sldIdLst").children("p:sldId")) {
        // PresentationML requires slide ids of at least 256, so the first slide gets 256 and the
        // rest count up from there.
        EXPECT_EQ(id.attribute("id").as_int(), 256 + slides);
        ++slides;
    }
    EXPECT_EQ(slides, static_cast<int>(phases.size()) + 1);
    EXPECT_NE(p.parts.at("ppt/slides/slide1.xml").find(">4 phases<"), std::string::npos);
    // Slide 1 is the title, so the second phase is on slide 3. The angle brackets in the search
    // make sure the text stands alone in its element.
    EXPECT_NE(p.parts.at("ppt/slides/slide3.xml").find(">Assault<"), std::string::npos);
    EXPECT_NE(p.parts.at("ppt/slides/slide3.xml").find(">H-hour<"), std::string::npos);
    EXPECT_NE(p.parts.at("ppt/theme/theme1.xml").find("name=\"Corvane\""), std::string::npos);
    EXPECT_NE(p.parts.at("ppt/presentation.xml").find("<p:notesSz cx=\"6858000\" cy=\"9144000\"/>"), std::string::npos);
}

// --- the worker ---------------------------------------------------------------------------------

TEST(ExportRunner, CancelEndsQuietlyAndFailuresCarryTheirMessage) {
    Exporter slow;
    slow.id = "slow";
    // Left alone this takes at least 2000 × 5 ms = 10 seconds, so it is still working when the
    // cancel comes. It checks for a cancel at each step, which lets it stop within a few
    // milliseconds.
    slow.run = [](const ExportContext& c) -> ExportResult {
        for (int i = 0; i < 2000; ++i) {
            c.report(i / 2000.0, "working");
            c.checkCancelled();
            QThread::msleep(5);
        }
        return {};
    };
    Exporter failing;
    failing.id = "failing";
    failing.run = [](const ExportContext&) -> ExportResult { throw ExportError("The picture could not be saved."); };

    ExportRunner runner;
    // The signals fill these while the test processes events; the test has no running event loop,
    // so it must pump them itself in the loops below.
    std::vector<ExportOutcome> outcomes;
    int progress = 0;
    QObject::connect(&runner, &ExportRunner::finished, [&](const ExportOutcome& o) { outcomes.push_back(o); });
    QObject::connect(&runner, &ExportRunner::progressed, [&](double, const QString&) { ++progress; });
    ASSERT_TRUE(runner.start(slow, contextFor(exercise())));
    // The refused export must not be queued either: only one outcome may have arrived after the
    // cancel.
    EXPECT_FALSE(runner.start(failing, contextFor(exercise()))) << "one export at a time";
    QElapsedTimer t;
    t.start();
    while (progress < 3 && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // By now three progress reports have come in, so this cancels an export that is under way, not
    // one still about to start.
    runner.cancel();
    while (outcomes.empty() && t.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].state, ExportOutcome::State::Cancelled);
    // The runner has to be free again once its outcome is out, since the same object is started
    // once more below.
    EXPECT_FALSE(runner.running());

    ASSERT_TRUE(runner.start(failing, contextFor(exercise())));
    while (outcomes.size() < 2 && t.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(outcomes.size(), 2u);
    // The exporter's ExportError becomes an outcome that carries its text, so the exception
    // doesn't leave the worker.
    EXPECT_EQ(outcomes[1].state, ExportOutcome::State::Failed);
    EXPECT_EQ(outcomes[1].error, "The picture could not be saved.");
}

// --- the command line ---------------------------------------------------------------------------

TEST(CliExport, WritesEveryFormatAndRefusesBadRequests) {
    QTemporaryDir dir;
    const std::string board = std::string(CORVANE_TEST_DIR) + "/fixtures/exercise.darv";
    // Runs the command line inside this process with its output caught in strings. When err is
    // given, it is replaced on each call, so it holds only the latest run's errors.
    const auto cli = [](std::vector<std::string> args, std::string* err = nullptr) {
        std::ostringstream o, e;
        cli::Io io{o, e};
        const int code = cli::run(args, io);
        if (err) *err = e.str();
        return code;
    };
    struct Case {
        std::vector<std::string> extra;
        const char* format;
        const char* file;
        const char* magic;
    };
    // Each format is recognised by its first bytes. They contain no zero byte, so taking the
    // length from the C string gives the full count.
    const Case cases[] = {
        {{"--phase", "3"}, "png", "a.png", "\x89PNG"},
        {{"--scale", "50000", "--paper", "A3"}, "pdf", "a.pdf", "%PDF-1.4"},
        {{}, "pptx", "a.pptx", "PK\x03\x04"},
    };
    for (const Case& c : cases) {
        const std::string out = dir.filePath(QString::fromLatin1(c.file)).toStdString();
        std::vector<std::string> args{"export", c.format, board, out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        std::string err;
        EXPECT_EQ(cli(args, &err), 0) << err;
        std::ifstream in(out, std::ios::binary);
        // Filled with zeros first, so a file that is absent or too short leaves zeros behind and
        // the comparison fails.
        std::string head(std::string(c.magic).size(), '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        EXPECT_EQ(head, c.magic) << c.format;
    }
    std::string err;
    // Exit code 1 stands for a request that is well formed but can't be met with this board; 2,
    // below, for arguments that are refused as such.
    EXPECT_EQ(cli({"export", "png", board, dir.filePath("b.png").toStdString(), "--phase", "9"}, &err), 1);
    EXPECT_THAT(err, testing::HasSubstr("no phase 9"));
    EXPECT_EQ(cli({"export", "tiff", board, dir.filePath("b.tiff").toStdString()}, &err), 2);
    EXPECT_EQ(cli({"export", "pdf", board, dir.filePath("b.pdf").toStdString(), "--scale", "10000"}, &err), 2);
    const std::string notBoard = dir.filePath("x.darv").toStdString();
    std::ofstream(notBoard) << "{\"hello\": 1}";
    // Valid JSON that isn't a board gets as far as being read, hence 1 and not 2.
    EXPECT_EQ(cli({"export", "png", notBoard, dir.filePath("c.png").toStdString()}, &err), 1);
    // A refused export must not leave an empty or partial file at the target.
    EXPECT_FALSE(QFile::exists(dir.filePath("b.png")));
    EXPECT_FALSE(QFile::exists(dir.filePath("c.png")));
}

int main(int argc, char** argv) {
    // Has to come before the QApplication, which picks its platform plugin when constructed;
    // offscreen lets the tests draw without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Sends Qt's standard locations to separate test folders, so a run doesn't touch the user's
    // own settings or data.
    QStandardPaths::setTestModeEnabled(true);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
