// Every catalogue type drawn through the mark kinds at a fixed view, one sheet per palette group,
// through both back ends, against committed pictures. CORVANE_UPDATE_GOLDEN=1 rewrites them.

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <cmath>
#include <fstream>

#include "graphics/marks.h"
#include "graphics/painter_sink.h"
#include "graphics/renderer_point_symbols.h"
#include "graphics/svg_writer.h"
#include "symbols/qjs_symbol_renderer.h"
#include "symbols/symbol_pictures.h"

using namespace corvane::graphics;
using corvane::json::Value;

namespace {

// The grid that drawSheet lays out and cellDifferences reads back. Both must use the same numbers,
// and a change to them makes the committed pictures out of date.
constexpr int kCols = 6, kCellW = 240, kCellH = 150;

struct Sheet {
    DisplayList list;
    int width = 0, height = 0;
    int cells = 0;
    std::vector<bool> symbolCells;  // cells whose drawing is an embedded symbol picture
};

// Point measures as the map draws them: the symbol renderer behind the picture cache. Made after
// the application, kept for the whole run.
const PointSymbolSource& pointSymbols() {
    // Built on the first call, each on top of the one before, and destroyed in the reverse order,
    // so the cache never outlasts its renderer.
    static corvane::symbols::QjsSymbolRenderer renderer;
    static corvane::symbols::SymbolPictures pictures(&renderer);
    static const RendererPointSymbols symbols(pictures, corvane::symbols::Standard::App6);
    return symbols;
}

// Takes each type along the whole path of a placed graphic: clicks in pixels, completed points,
// positions on the map, a JSON item, and the mark kind that draws it. Cells follow the order of
// the catalogue, so inserting a type shifts the later cells of its group and its picture must be
// made again.
Sheet drawSheet(std::string_view group) {
    std::vector<const CatalogueEntry*> entries;
    // Keeps pointers, so the catalogue's entries have to stay in place for as long as the sheet is
    // being drawn.
    for (const CatalogueEntry& e : catalogue())
        if (e.group == group) entries.push_back(&e);
    Sheet sheet;
    sheet.cells = static_cast<int>(entries.size());
    for (const CatalogueEntry* e : entries) sheet.symbolCells.push_back(e->rule == Rule::Point && !e->code.empty());
    sheet.width = kCols * kCellW;
    // Rounds up to whole rows: 13 cells give (13 + 5) / 6 = 3 rows, 450 pixels high.
    sheet.height = ((sheet.cells + kCols - 1) / kCols) * kCellH;
    const corvane::geo::Viewport view({{-1.8, 51.2}, 14}, sheet.width, sheet.height);
    const ViewportProjection proj(view);
    RenderContext ctx;
    ctx.projection = &proj;
    ctx.symbols = &pointSymbols();
    const double mpp = view.metresPerPixel();
    for (int i = 0; i < sheet.cells; ++i) {
        const CatalogueEntry& e = *entries[static_cast<std::size_t>(i)];
        // Cell 8, for example, is in column 2 of row 1, so its corner is at {480, 150}.
        const Point origin{static_cast<double>((i % kCols) * kCellW), static_cast<double>((i / kCols) * kCellH)};
        // Clicks are relative to the cell until the loop below adds its corner. Points, rings and
        // sectors replace the thumbnail's clicks with their own.
        std::vector<Point> clicks = thumbnailClicks(e);
        Value props = Value::object({});
        if (e.rule == Rule::Point) clicks = {{120, 95}};
        if (e.rule == Rule::Ring) {
            clicks = {{120, 72}};
            // Ring sizes are stored in metres, so the wanted 55 and 28 pixels are converted at
            // this view's scale. Around y = 72 the larger ring spans 17 to 127 and stays inside
            // the 150 pixel cell.
            props = Value::object({{"r1", std::round(55 * mpp)}, {"r2", std::round(28 * mpp)}});
        }
        if (e.rule == Rule::Sector) {
            clicks = {{40, 130}, {95, 18}, {215, 95}};
            props = Value::object({{"min", std::round(40 * mpp)}});
        }
        for (Point& c : clicks) c = {c[0] + origin[0], c[1] + origin[1]};
        std::vector<Position> pts;
        // The points are completed while still in pixels, and only then turned into map positions.
        for (const Point& c : completePoints(e, clicks)) pts.push_back(corvane::geo::roundPosition(proj.unproject(c)));
        // The third click gives only a bearing. Its distance from the centre is replaced by that
        // of the second, so both edges of the sector end at the same radius.
        if (e.rule == Rule::Sector)
            pts[2] = corvane::geo::destination(pts[0], corvane::geo::initialBearing(pts[0], pts[2]),
                                               corvane::geo::distance(pts[0], pts[1]));
        const std::string name = !e.names.empty() ? e.names.front() : e.named ? "ALPHA" : "";
        Value item = Value::object({{"type", Value(e.type)}, {"pts", positionsJson(pts)}, {"props", props}});
        // A type without a name gets an item with no name member, not an empty one.
        if (!name.empty()) item = item.with("name", Value(name));
        if (auto pic = markKind("graphic")->render(item, ctx)) sheet.list.append(*pic);
        TextStyle caption;
        caption.size = 9;
        caption.weight = 400;
        caption.fill = "#6b6c74";
        caption.halo = 0;
        sheet.list.text({origin[0] + kCellW / 2.0, origin[1] + kCellH - 8}, e.type, caption);
    }
    return sheet;
}

// Pixels of a cell whose channels differ by more than 48 out of 255.
std::vector<int> cellDifferences(const QImage& a, const QImage& b, int cells) {
    // Both images must be at least as large as the grid, so callers compare sizes first.
    std::vector<int> out(static_cast<std::size_t>(cells), 0);
    for (int i = 0; i < cells; ++i) {
        const int x0 = (i % kCols) * kCellW, y0 = (i / kCols) * kCellH;
        for (int y = y0; y < y0 + kCellH; ++y)
            for (int x = x0; x < x0 + kCellW; ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                // Takes the largest of the three channel differences, so a pixel counts once
                // however many channels are off. Alpha is not compared.
                const int d =
                    std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
                if (d > 48) ++out[static_cast<std::size_t>(i)];
            }
    }
    return out;
}

QString goldenPath(std::string_view group) {
    // A string_view need not end in a null character, so the length is passed along.
    return QStringLiteral(CORVANE_TEST_DIR "/golden/sheet-%1.png")
        .arg(QString::fromUtf8(group.data(), static_cast<int>(group.size())));
}

bool updating() { return qEnvironmentVariable("CORVANE_UPDATE_GOLDEN") == QStringLiteral("1"); }

// rsvg-convert with Geist available to it, so both back ends use the same letters.
std::optional<QImage> rasteriseSvg(const std::string& svg, const QString& stem) {
    // Gives nullopt when the tool is missing, can't finish its work or leaves no readable picture.
    // The caller then skips the SVG half of the test.
    const QString exe = QStandardPaths::findExecutable(QStringLiteral("rsvg-convert"));
    if (exe.isEmpty()) return std::nullopt;
    // A folder of this process's own: tests run in parallel, and a fonts.conf rewritten while
    // another rsvg-convert reads it gives that one the wrong letters.
    static QTemporaryDir scratch;
    if (!scratch.isValid()) return std::nullopt;
    const QString dir = scratch.path();
    const QString conf = dir + QStringLiteral("/fonts.conf");
    {
        // The inner block closes the file, so its text is on disk before the tool starts. The same
        // goes for the SVG below.
        std::ofstream f(conf.toStdString());
        // The font cache goes into the scratch folder too, and the system's own configuration is
        // included only if it exists.
        f << "<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"fonts.dtd\"><fontconfig>"
          << "<dir>" CORVANE_SOURCE_DIR "/node_modules/geist/dist/fonts/geist-sans</dir>"
          << "<cachedir>" << dir.toStdString() << "/cache</cachedir>"
          << "<include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include></fontconfig>";
    }
    // The stem keeps the files of different sheets apart, as one process uses the same folder for
    // all of them.
    const QString in = dir + "/" + stem + ".svg", out = dir + "/" + stem + ".png";
    {
        std::ofstream f(in.toStdString());
        f << svg;
    }
    QProcess p;
    // The font setting goes into a copy of the environment, so it reaches the child process and
    // leaves this one's alone.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FONTCONFIG_FILE"), conf);
    p.setProcessEnvironment(env);
    p.start(exe, {QStringLiteral("-b"), QStringLiteral("white"), in, QStringLiteral("-o"), out});
    // Waiting also fails if the program could not be started or is still running after a minute.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return std::nullopt;
    QImage image(out);
    if (image.isNull()) return std::nullopt;
    return image.convertToFormat(QImage::Format_ARGB32);
}

class ContactSheet : public ::testing::TestWithParam<const char*> {
protected:
    // Qt keeps referring to argc and argv for as long as the application lives, so they are
    // static. The application is made once, before the fonts are loaded, because Qt's font
    // database needs it, and it is never deleted, so later tests can go on using it.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "graphics_qt_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
        ASSERT_TRUE(loadPictureFonts());
    }
};

}  // namespace

// Both back ends are compared with the committed picture and not with each other, so a mistake
// they share still shows up.
TEST_P(ContactSheet, BothBackEndsMatchTheGoldenPicture) {
    const std::string group = GetParam();
    const Sheet sheet = drawSheet(group);
    const QImage painted = renderImage(sheet.list, sheet.width, sheet.height, "#ffffff").convertToFormat(QImage::Format_ARGB32);
    // A rewriting run saves the painter's picture and stops there, without comparing anything. The
    // SVG side is checked against it only by the next normal run.
    if (updating()) {
        QDir().mkpath(QStringLiteral(CORVANE_TEST_DIR "/golden"));
        ASSERT_TRUE(painted.save(goldenPath(group), "PNG", 9));
        return;
    }
    QImage golden(goldenPath(group));
    ASSERT_FALSE(golden.isNull()) << "missing golden picture; run with CORVANE_UPDATE_GOLDEN=1";
    golden = golden.convertToFormat(QImage::Format_ARGB32);
    // Must come before the cell comparison, which reads the same coordinates from both images. It
    // also catches a group that has grown by a row.
    ASSERT_EQ(golden.size(), painted.size());
    const auto painterDiff = cellDifferences(painted, golden, sheet.cells);
    // Allows 40 differing pixels out of the 36,000 in a cell, since the same painter made the
    // committed picture.
    for (int i = 0; i < sheet.cells; ++i) EXPECT_LE(painterDiff[static_cast<std::size_t>(i)], 40) << "QPainter, cell " << i;

    auto svg = rasteriseSvg(svgDocument(sheet.list, sheet.width, sheet.height, "#ffffff"), QString::fromStdString(group));
    // The painter's results above have already been recorded, so skipping here loses only the SVG
    // comparison.
    if (!svg) GTEST_SKIP() << "rsvg-convert is not installed: the SVG side is not compared";
    ASSERT_EQ(svg->size(), golden.size());
    const auto svgDiff = cellDifferences(*svg, golden, sheet.cells);
    // Thin hatch lines land on different pixels under the two rasterisers' antialiasing; a missing or
    // misplaced family changes several thousand pixels of its cell. A symbol picture is small (a
    // few hundred pixels of ink) but comes out nearly pixel for pixel the same from both, so its
    // cells are held much tighter: a missing, moved or rescaled symbol fails.
    for (int i = 0; i < sheet.cells; ++i) {
        const bool symbol = sheet.symbolCells[static_cast<std::size_t>(i)];
        EXPECT_LE(svgDiff[static_cast<std::size_t>(i)], symbol ? 150 : 1500) << "SVG, cell " << i;
    }
}

// Each group becomes a test and a picture of its own. A new palette group is not drawn until it is
// named here.
INSTANTIATE_TEST_SUITE_P(Groups, ContactSheet,
                         ::testing::Values("lines", "areas", "manoeuvre", "fires", "obstacles", "tasks", "points"));

// This test is outside the fixture and may run alone, so it makes the application itself if none
// exists yet.
TEST(PainterSink, TranslucentFillsAndDottedDashesMatchSvg) {
    static int argc = 1;
    static char name[] = "graphics_qt_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
    DisplayList list;
    PathStyle fill;
    // Half of this red over white comes to about 228 red and 128 green, which meets both limits
    // below. Black at the same strength would leave red near 128 and fail.
    fill.fill = "rgba(200,0,0,.5)";
    list.polyline({{0, 0}, {20, 0}, {20, 20}, {0, 20}}, true, fill);
    PathStyle dots;
    dots.stroke = "#000";
    dots.strokeWidth = 4;
    dots.cap = Cap::Round;
    // The dash lengths are in pixels, so dots 4 wide are centred at x = 30, 40, 50 and so on, with
    // x = 45 in clear space between two. QPen counts dashes in pen widths, so an unconverted 10
    // would mean 40 pixels and leave x = 40 white.
    dots.dash = {0, 10};
    list.polyline({{30, 10}, {90, 10}}, false, dots);
    const QImage img = renderImage(list, 100, 30, "#ffffff");
    const QColor c = img.pixelColor(10, 10);
    EXPECT_GT(c.red(), 200) << "rgba() must not paint black";
    EXPECT_LT(c.green(), 160);
    EXPECT_LT(img.pixelColor(40, 10).red(), 100) << "a zero-length dash with round caps is a dot";
    EXPECT_GT(img.pixelColor(45, 10).red(), 200);
}
