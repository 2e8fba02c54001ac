// The map view on screen: picture-map checks on bytes from outside, the picture dialog's rules,
// opening boards whose map is unknown or refused, and one golden picture of the sample exercise.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QtEndian>
#include <QEventLoop>
#include <QTimer>
#include <QPainter>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <zlib.h>

#include "board/example_boards.h"
#include "core/json_parse.h"
#include "graphics/painter_sink.h"
#include "map/grid_lines.h"
#include "map/ui/map_dialogs.h"
#include "map/ui/map_view.h"
#include "map/ui/picture_check.h"
#include "map/view/picture_map.h"

namespace corvane::map::ui {
namespace {

void ensureApp() {
    if (QCoreApplication::instance()) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "map-ui-tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    graphics::loadPictureFonts();
    registerPictureKind(baseMapKinds());
}

QByteArray encoded(const char* format, QSize size = {40, 30}) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(QColor(120, 160, 200));
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    img.save(&b, format);
    return b.data();
}

// A PNG whose header claims a size; its body holds nothing to decode.
QByteArray pngClaiming(quint32 width, quint32 height) {
    QByteArray ihdr("IHDR");
    char dims[8];
    qToBigEndian(width, dims);
    qToBigEndian(height, dims + 4);
    ihdr.append(dims, 8);
    ihdr.append("\x08\x02\x00\x00\x00", 5);
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    char len[4];
    qToBigEndian<quint32>(13, len);
    out.append(len, 4);
    out.append(ihdr);
    char crc[4];
    qToBigEndian<quint32>(static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(ihdr.constData()), ihdr.size())), crc);
    out.append(crc, 4);
    return out;
}

std::string dataUrl(const char* type, const QByteArray& bytes) {
    return std::string("data:") + type + ";base64," + bytes.toBase64().toStdString();
}

TEST(PictureCheck, AcceptsRealPicturesAndRefusesEverythingElse) {
    ensureApp();
    const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><rect width='10' height='10'/></svg>";
    const struct {
        const char* name;
        std::string url;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {"png", dataUrl("image/png", encoded("png")), nullptr},
        {"jpeg", dataUrl("image/jpeg", encoded("jpeg")), nullptr},
        {"webp", dataUrl("image/webp", encoded("webp")), nullptr},
        // The claimed type does not matter; the bytes do.
        {"png named jpeg", dataUrl("image/jpeg", encoded("png")), nullptr},
        {"svg disguised as png", dataUrl("image/png", svg), "Choose a PNG, JPEG or WebP up to 8 MB."},
        {"tiff", dataUrl("image/png", encoded("tiff")), "Choose a PNG, JPEG or WebP up to 8 MB."},
        {"huge header", dataUrl("image/png", pngClaiming(100000, 100000)),
         "Resize the picture to at most 24 megapixels and 8192 pixels per side."},
        {"too many pixels", dataUrl("image/png", pngClaiming(6000, 4500)),
         "Resize the picture to at most 24 megapixels and 8192 pixels per side."},
        {"broken base64", "data:image/png;base64,@@@@", "Could not read the picture."},
        {"too long", "data:image/png;base64," + std::string(kPictureMaxDataUrl, 'A'), "Choose a PNG, JPEG or WebP up to 8 MB."},
    };
    for (const auto& t : cases) {
        std::string error;
        const auto checked = checkPictureDataUrl(t.url, &error);
        if (!t.error) {
            ASSERT_TRUE(checked) << t.name << ": " << error;
            EXPECT_EQ(checked->size, QSize(40, 30)) << t.name;
        } else {
            EXPECT_FALSE(checked) << t.name;
            EXPECT_EQ(error, t.error) << t.name;
        }
    }
}

TEST(PictureDialogRules, CornersBlankOrBothAndTheFileName) {
    ensureApp();
    const PickedPicture file{QStringLiteral("Scan of area.png"), encoded("png", {200, 100})};
    QString error;
    auto blank = makePicture(file, {}, {}, &error);
    ASSERT_TRUE(blank) << error.toStdString();
    EXPECT_EQ(blank->title, "Scan of area");
    EXPECT_FALSE(pictureCalibrated(blank->basemap));
    EXPECT_EQ(board::positionsOf(blank->basemap.get("corners"))[0], (geo::Position{0, 0.045}));

    auto both = makePicture(file, QStringLiteral("51.55, -0.20"), QStringLiteral("51.45, -0.05"), &error);
    ASSERT_TRUE(both);
    EXPECT_TRUE(pictureCalibrated(both->basemap));
    EXPECT_FALSE(checkPictureBasemap(both->basemap));

    EXPECT_FALSE(makePicture(file, QStringLiteral("51.55, -0.20"), {}, &error));
    EXPECT_EQ(error, "Enter both corners as latitude, longitude in decimal degrees.");
    EXPECT_FALSE(makePicture(file, QStringLiteral("51.45, -0.20"), QStringLiteral("51.55, -0.05"), &error));
    EXPECT_EQ(error, "Use an embedded north-up picture with valid corners.");
    EXPECT_FALSE(makePicture({QStringLiteral("x.png"), QByteArray("\x89PNG\r\n\x1a\n garbage", 16)}, {}, {}, &error));
}

struct Host {
    std::vector<std::string> log;
    MapViewHost host() {
        MapViewHost h;
        h.log = [this](const std::string& line, const std::string& error) { log.push_back(line + ": " + error); };
        return h;
    }
};

board::Board boardWith(const std::string& basemap, const std::string& items = "") {
    return board::Board(*json::parse(R"({"v":1,"id":"b1","title":"T","basemap":)" + basemap +
                                     R"(,"darvs":[{"id":"d","name":"D","on":true}],"phases":[{"id":"p0","name":"A"}],"items":[)" +
                                     items + "]}"));
}

TEST(MapViewOpening, UnknownAndRefusedMapsOpenNoMap) {
    ensureApp();
    Host h;
    MapView view(h.host(), nullptr);
    view.resize(800, 600);
    view.setBoard(boardWith(R"({"kind":"from-the-future"})", R"({"id":"i","kind":"ink","darv":"d","pts":[[2,3]]})"));
    ASSERT_TRUE(view.basemap());
    EXPECT_EQ(view.basemap()->name, "No map");
    ASSERT_TRUE(view.projection());
    EXPECT_TRUE(std::isfinite(view.projection()->zoom()));
    EXPECT_EQ(h.log, (std::vector<std::string>{"Could not open the from-the-future basemap: unknown kind"}));
    h.log.clear();

    const std::string corners = "[[-0.2,51.55],[-0.05,51.55],[-0.05,51.45],[-0.2,51.45]]";
    const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg'/>";
    view.setBoard(boardWith(R"({"kind":"image","corners":)" + corners + R"(,"src":")" + dataUrl("image/png", svg) + "\"}"));
    EXPECT_EQ(view.basemap()->name, "No map");
    ASSERT_EQ(h.log.size(), 1u);
    EXPECT_EQ(h.log[0], "Could not open the image basemap: Choose a PNG, JPEG or WebP up to 8 MB.");

    view.setBoard(boardWith(R"({"kind":"image","name":"Scan","corners":)" + corners + R"(,"src":")" +
                            dataUrl("image/png", encoded("png")) + "\"}"));
    EXPECT_EQ(view.basemap()->name, "Scan");
}

TEST(MapViewOpening, ATinyViewStillHasAFiniteCamera) {
    ensureApp();
    Host h;
    MapView view(h.host(), nullptr);
    view.resize(1, 1);
    view.setBoard(boardWith(R"({"kind":"training-area"})"));
    ASSERT_TRUE(view.projection());
    EXPECT_TRUE(std::isfinite(view.projection()->zoom()));
    view.camera()->zoomBy(0.001);
    EXPECT_TRUE(std::isfinite(view.projection()->zoom()));
}

// The read-out names the ground under a still pointer after the camera moves by other means
// (keys, Fit, a resize), not the ground that was under it before.
TEST(MapViewReadout, FollowsTheGroundUnderAStillPointerWhenTheCameraMoves) {
    ensureApp();
    Host h;
    MapView view(h.host(), nullptr);
    view.resize(800, 600);
    view.setBoard(boardWith(R"({"kind":"training-area"})"));
    const QPointF at(610, 140);
    QMouseEvent move(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &move);
    const auto underPointer = [&] {
        return readout(view.basemap()->formatter, "mgrs", view.projection()->unproject({at.x(), at.y()})).text;
    };
    const auto shown = [&] { return view.readoutText().toStdString(); };
    const std::string before = shown();
    EXPECT_EQ(before, underPointer());
    view.camera()->zoomBy(4);
    EXPECT_NE(shown(), before);
    EXPECT_EQ(shown(), underPointer()) << "after a zoom about the centre";
    view.camera()->fit();
    EXPECT_EQ(shown(), underPointer()) << "after Fit";
}

// The grid-reference menu ends with its captions (the grid in use; the fallback when the chosen
// grid cannot write the position). Both must be shown, not collapsed away as trailing sections.
TEST(MapViewReadout, TheMenuShowsItsCaptions) {
    ensureApp();
    Host h;
    MapView view(h.host(), nullptr);
    view.resize(800, 600);
    // Far north: MGRS stops at 84 degrees, so the read-out falls back to latitude and longitude.
    view.setBoard(
        boardWith(R"({"kind":"no-such-kind"})", R"({"id":"i","kind":"ink","darv":"d","pts":[[10,84.45],[10.1,84.55]]})"));
    const auto menu = view.readoutMenu();
    ASSERT_TRUE(menu);
    const std::string grid = gridCaption(view.projection()->metresPerPixel(), false);
    for (const std::string& caption : {grid, std::string("Outside MGRS coverage \u00b7 showing Lat, lon")}) {
        const QAction* found = nullptr;
        for (const QAction* a : menu->actions())
            if (a->text().toStdString() == caption) found = a;
        ASSERT_TRUE(found) << caption;
        EXPECT_FALSE(menu->actionGeometry(const_cast<QAction*>(found)).isEmpty()) << caption << " is not shown";
    }
}

void spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A map with a flavour (a real map) stores its view 700 ms after the camera rests; others never.
TEST(SavedView, WrittenAfterTheCameraRestsOnRealMapsOnly) {
    ensureApp();
    baseMapKinds().registerKind({"flavoured-test", "Test real map", [](const json::Value&, const board::Board&, OpenDone done) {
                                     auto m = std::make_shared<BaseMap>();
                                     m->name = "Real";
                                     m->style = *json::parse(R"({"version":8,"sources":{},"layers":[]})");
                                     m->bounds = {-1, 50, 0, 51};
                                     m->maxZoom = 19;
                                     m->flavour = RealMapFlavour{"topo", "", ""};
                                     done({m, {}});
                                 }});
    std::vector<geo::View> stored;
    MapViewHost h;
    h.storeView = [&](const geo::View& v) { stored.push_back(v); };
    MapView view(h, nullptr);
    view.resize(800, 600);
    view.show();
    view.setBoard(boardWith(R"({"kind":"flavoured-test"})"));
    ASSERT_TRUE(view.camera());
    view.camera()->panBy(40, 0);
    spin(300);
    view.camera()->panBy(40, 0);  // still moving: the wait starts again
    spin(500);
    EXPECT_TRUE(stored.empty());
    spin(400);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].centre, view.camera()->view().centre);

    // The same board coming back with an older view (an undo) is stored again, quietly.
    stored.clear();
    const board::Board older = board::Board(
        boardWith(R"({"kind":"flavoured-test"})").value().with("view", *json::parse(R"({"centre":[-0.5,50.5],"zoom":9})")));
    view.setBoard(older);
    spin(900);
    EXPECT_EQ(stored.size(), 1u);

    // The training area never stores a view.
    stored.clear();
    view.setBoard(boardWith(R"({"kind":"training-area"})"));
    view.camera()->panBy(40, 0);
    spin(900);
    EXPECT_TRUE(stored.empty());
}

// Many marks are painted by two threads, the upper half of the stack on a layer of its own: the
// picture must be the one a single pass gives, overlaps and opacities included.
TEST(MarksLayer, TwoThreadsPaintTheSamePictureAsOne) {
    ensureApp();
    std::string items;
    for (int i = 0; i < 900; ++i) {
        const double x = 0.001 * (i % 30), y = 0.001 * (i / 30);
        if (!items.empty()) items += ',';
        items += R"({"id":"i)" + std::to_string(i) + R"(","kind":"ink","darv":"d","colour":")" + (i % 2 ? "#c8372d" : "#2f62d9") +
                 R"(","pts":[[)" + std::to_string(x) + "," + std::to_string(y) + "],[" + std::to_string(x + 0.004) + "," +
                 std::to_string(y + 0.003) + "]]}";
    }
    board::Board b = boardWith(R"({"kind":"no-such-map"})", items);
    b = board::Board(b.value().with("darvs", *json::parse(R"([{"id":"d","name":"D","on":true,"opacity":0.7}])")));
    MapViewHost h;
    h.gridLines = [] { return false; };
    MapView view(h, nullptr);
    view.resize(600, 400);
    view.setBoard(b);
    const QImage shown = view.grabFrame().convertToFormat(QImage::Format_ARGB32);
    ASSERT_GE(view.overlay().nodes().size(), 400u);

    QImage single(600, 400, QImage::Format_ARGB32_Premultiplied);
    single.fill(QColor(0xf7, 0xf8, 0xf7));
    {
        QPainter p(&single);
        p.setRenderHint(QPainter::Antialiasing);
        graphics::PaintOptions o;
        o.textSprites = true;
        o.simplifyPaths = true;
        for (const auto& n : view.overlay().nodes()) {
            p.setOpacity(n.opacity);
            graphics::paintDisplayList(p, n.picture, o);
        }
    }
    const QImage expected = single.convertToFormat(QImage::Format_ARGB32);
    long differing = 0;
    for (int y = 60; y < 320; ++y)
        for (int x = 60; x < 540; ++x) {
            const QRgb a = shown.pixel(x, y), c = expected.pixel(x, y);
            if (std::max({std::abs(qRed(a) - qRed(c)), std::abs(qGreen(a) - qGreen(c)), std::abs(qBlue(a) - qBlue(c))}) > 8)
                ++differing;
        }
    EXPECT_LT(differing, 50);
}

// While the camera zooms the marks are shown scaled, not laid out again; once it rests they are
// laid out once and their layer, painted off the UI thread, shows what a frame at rest shows.
TEST(MapViewZoom, ScaledWhileZoomingThenLaidOutOnceAtRest) {
    ensureApp();
    Host h;
    MapView view(h.host(), nullptr);
    view.resize(800, 500);
    // On a plain ground, so only the marks differ from frame to frame.
    // However quick the marks are to lay out, they are shown scaled here.
    view.setCheapMarksBudget(0);
    view.setBoard(board::Board(board::sampleExercise().value().with("basemap", *json::parse(R"({"kind":"no-such-map"})"))));
    view.grabFrame();
    const auto laidOut = [&] { return view.overlay().counters().fullRedraws; };
    const std::uint64_t before = laidOut();
    QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (int step = 0; step < 3; ++step) {
        view.camera()->zoomBy(1.25, geo::Point{300, 200});
        view.render(&frame);
    }
    EXPECT_EQ(laidOut(), before) << "a zoom in progress laid the marks out again";
    EXPECT_FALSE(view.marksLayerCurrent());

    for (int waited = 0; waited < 5000 && !view.marksLayerCurrent(); waited += 20) {
        spin(20);
        view.render(&frame);
    }
    ASSERT_TRUE(view.marksLayerCurrent());
    EXPECT_EQ(laidOut(), before + 1);
    view.render(&frame);
    const QImage shown = frame.convertToFormat(QImage::Format_ARGB32);
    const QImage atRest = view.grabFrame().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(laidOut(), before + 1) << "nothing changed, yet the marks were laid out again";
    long differing = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) != atRest.pixel(x, y)) ++differing;
    EXPECT_LT(differing, 20);
}

// A pan only moves the painted marks layer (and blends just the parts of it that hold marks) and
// draws the ground straight into the view: after a few drags the frame is the one drawn at rest
// there, without seams between the parts or marks off by a pixel.
TEST(MapViewPan, APanFrameShowsWhatTheFrameAtRestShows) {
    ensureApp();
    Host h;
    MapView view(h.host(), nullptr);
    view.resize(800, 500);
    view.setBoard(board::sampleExercise());
    view.grabFrame();
    const std::uint64_t paints = view.marksLayerPaints();
    QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (const auto& [dx, dy] : std::vector<std::pair<double, double>>{{37, -23}, {-5, 11}, {64, 64}, {-1, 0}}) {
        view.camera()->panBy(dx, dy);
        view.render(&frame);
    }
    EXPECT_EQ(view.marksLayerPaints(), paints) << "a pan painted the marks again";
    const QImage panned = frame.convertToFormat(QImage::Format_ARGB32);
    // A resize lays the marks out and paints them afresh where the camera is now.
    const geo::View camera = view.camera()->view();
    view.resize(801, 500);
    view.grabFrame();
    view.resize(800, 500);
    view.camera()->jumpTo(camera);
    const QImage atRest = view.grabFrame().convertToFormat(QImage::Format_ARGB32);
    long differing = 0;
    for (int y = 0; y < panned.height(); ++y)
        for (int x = 0; x < panned.width(); ++x) {
            const QRgb a = panned.pixel(x, y), b = atRest.pixel(x, y);
            if (std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))}) > 24)
                ++differing;
        }
    EXPECT_LT(differing, 40) << differing << " pixels differ";
}

// Marks that take less than the budget to lay out and paint are laid out on every zoom frame:
// their symbols and labels have the new zoom's size at once, with no wait for the camera to rest.
TEST(MapViewZoom, CheapMarksAreLaidOutOnEveryZoomFrame) {
    ensureApp();
    Host h;
    MapView view(h.host(), nullptr);
    view.resize(800, 500);
    view.setCheapMarksBudget(1e6);
    view.setBoard(board::Board(board::sampleExercise().value().with("basemap", *json::parse(R"({"kind":"no-such-map"})"))));
    view.grabFrame();
    QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
    const std::uint64_t before = view.overlay().counters().fullRedraws;
    for (int step = 1; step <= 3; ++step) {
        view.camera()->zoomBy(1.25, geo::Point{300, 200});
        view.render(&frame);
        EXPECT_EQ(view.overlay().counters().fullRedraws, before + step) << "zoom frame " << step << " showed the marks scaled";
    }
    const QImage shown = frame.convertToFormat(QImage::Format_ARGB32);
    const QImage atRest = view.grabFrame().convertToFormat(QImage::Format_ARGB32);
    long differing = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) != atRest.pixel(x, y)) ++differing;
    EXPECT_LT(differing, 20);
}

// Selecting a mark on a busy map draws its highlight above the marks layer without painting
// every mark again; an edit of a mark does paint the layer again.
TEST(MapViewSelection, SelectingAloneDoesNotPaintTheMarksAgain) {
    ensureApp();
    std::vector<std::string> selection;
    Host h;
    MapViewHost host = h.host();
    host.selection = [&] { return selection; };
    host.gridLines = [] { return false; };
    MapView view(host, nullptr);
    view.resize(600, 400);
    const std::string items = R"({"id":"a","kind":"ink","darv":"d","pts":[[0,0],[0.01,0.01]]},)"
                              R"({"id":"b","kind":"ink","darv":"d","pts":[[0.02,0],[0.03,0.01]]})";
    const board::Board b = boardWith(R"({"kind":"no-such-map"})", items);
    view.setBoard(b);
    const QImage before = view.grabFrame();
    const std::uint64_t paints = view.marksLayerPaints();

    selection = {"a"};
    view.refreshMarks();
    const QImage selected = view.grabFrame();
    EXPECT_EQ(view.marksLayerPaints(), paints) << "a selection alone painted every mark again";
    EXPECT_NE(selected, before) << "the highlight is not drawn";

    selection.clear();
    view.refreshMarks();
    EXPECT_EQ(view.grabFrame(), before);

    const std::string moved = R"({"id":"a","kind":"ink","darv":"d","pts":[[0,0.002],[0.01,0.012]]},)"
                              R"({"id":"b","kind":"ink","darv":"d","pts":[[0.02,0],[0.03,0.01]]})";
    view.setBoard(boardWith(R"({"kind":"no-such-map"})", moved));
    view.grabFrame();
    EXPECT_GT(view.marksLayerPaints(), paints);
}

// The map's control group leaves the map while an area is framed or a download shows, and in
// brief mode; it comes back afterwards.
TEST(MapViewControls, HeldWhileFramingAndHiddenInBriefMode) {
    ensureApp();
    bool brief = false;
    Host h;
    MapViewHost host = h.host();
    host.briefMode = [&] { return brief; };
    MapView view(host, nullptr);
    view.resize(600, 400);
    int changes = 0;
    QObject::connect(&view, &MapView::mapControlsChanged, [&] { ++changes; });
    EXPECT_FALSE(view.mapControlsShown()) << "no map yet";
    view.setBoard(boardWith(R"({"kind":"training-area"})"));
    auto* options = view.findChild<QWidget*>(QStringLiteral("mapOptions"));
    ASSERT_TRUE(options);
    EXPECT_TRUE(view.mapControlsShown());
    EXPECT_TRUE(options->isVisibleTo(&view));

    view.setControlsSuppressed(true);
    EXPECT_FALSE(view.mapControlsShown());
    EXPECT_FALSE(options->isVisibleTo(&view));
    view.setControlsSuppressed(false);
    EXPECT_TRUE(options->isVisibleTo(&view));

    brief = true;
    view.refreshMarks();
    EXPECT_FALSE(view.mapControlsShown());
    EXPECT_FALSE(options->isVisibleTo(&view));
    brief = false;
    view.refreshMarks();
    EXPECT_TRUE(options->isVisibleTo(&view));
    EXPECT_EQ(changes, 5);
}

// The screen's shortcuts (text from kept pictures, dense polylines thinned) must look like the
// exact drawing: a wavy stroke with a sharp corner, and rotated text with a halo.
TEST(ScreenPainting, ShortcutsMatchTheExactDrawing) {
    ensureApp();
    graphics::DisplayList list;
    std::vector<geo::Point> pts;
    for (int i = 0; i <= 200; ++i) pts.push_back({20 + i * 1.5, 80 + 30 * std::sin(i * 0.08)});
    pts.push_back({330, 20});  // the corner a careless thinning would cut
    graphics::PathStyle style;
    style.stroke = "#c8372d";
    style.strokeWidth = 3;
    style.cap = graphics::Cap::Round;
    style.join = graphics::Join::Round;
    list.polyline(pts, false, style);
    list.text({180, 140}, "PL RED", {});
    graphics::TextStyle turned;
    turned.rot = 30;
    list.text({260, 150}, "KESTREL", turned);
    const auto draw = [&](bool shortcuts) {
        QImage img(360, 190, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::white);
        QPainter p(&img);
        graphics::PaintOptions o;
        o.textSprites = shortcuts;
        o.simplifyPaths = shortcuts;
        graphics::paintDisplayList(p, list, o);
        return img;
    };
    const QImage exact = draw(false), fast = draw(true);
    if (std::getenv("CORVANE_KEEP_PICTURES")) {
        exact.save("/tmp/screen-exact.png");
        fast.save("/tmp/screen-fast.png");
    }
    long differing = 0;
    for (int y = 0; y < exact.height(); ++y)
        for (int x = 0; x < exact.width(); ++x) {
            const QRgb a = exact.pixel(x, y), b = fast.pixel(x, y);
            if (std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))}) > 150)
                ++differing;
        }
    EXPECT_LT(differing, 40) << "pixels differ clearly";
}

// The sample exercise's first phase on the training ground, compared with a stored picture.
// CORVANE_UPDATE_RENDER=1 rewrites it (look at it before committing).
TEST(MapViewGolden, SampleExerciseFirstPhase) {
    ensureApp();
    Host h;
    MapView view(h.host(), nullptr);
    view.resize(1280, 820);
    view.setBoard(board::sampleExercise());
    ASSERT_TRUE(view.map());
    const QImage actual = view.grabFrame().convertToFormat(QImage::Format_ARGB32);
    const QString path = QStringLiteral(CORVANE_TEST_DIR "/ui/golden/sample-exercise.png");
    if (std::getenv("CORVANE_UPDATE_RENDER")) actual.save(path, "PNG");
    QImage expected(path);
    ASSERT_FALSE(expected.isNull()) << "no golden picture; run with CORVANE_UPDATE_RENDER=1 and look at it";
    expected = expected.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(actual.size(), expected.size());
    long differing = 0;
    for (int y = 0; y < actual.height(); ++y) {
        auto* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
        auto* b = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
        for (int x = 0; x < actual.width(); ++x) {
            const int d = std::max(
                {std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])), std::abs(qBlue(a[x]) - qBlue(b[x]))});
            if (d > 24) ++differing;
        }
    }
    const double share = double(differing) / (actual.width() * actual.height());
    EXPECT_LE(share, 0.003) << differing << " pixels differ";
}

}  // namespace
}  // namespace corvane::map::ui
