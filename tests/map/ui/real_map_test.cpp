// The real map as the view opens it: which style a `world` value gives, its credits, zoom limit
// and home, and the darv scheme's answers (sprite, pack tiles, ids from outside).

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>

#include "board/example_boards.h"
#include "core/json_parse.h"
#include "map/engine/pmtiles.h"
#include "map/pmtiles_writer.h"
#include "map/ui/real_map.h"
#include "map/world_style.h"

namespace corvane::map::ui {
namespace {

namespace pm = engine::pmtiles;

// Qt allows one application object per process, so this returns at once when one already exists.
// The platform is set before construction because QApplication loads its platform plugin there,
// and offscreen needs no display. argc and argv are static because Qt goes on using them for as
// long as the application lives.
void ensureApp() {
    if (QCoreApplication::instance()) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "real-map-tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// A base class is built before the members of the class derived from it, so inheriting from this
// puts the application in place before Fixture creates its directory and services.
struct AppFirst {
    AppFirst() { ensureApp(); }
};

// dir is declared before services because the services path is made from it. Members are destroyed
// in reverse order, so services is gone before the temporary directory is removed.
struct Fixture : AppFirst {
    QTemporaryDir dir;
    OfflineServices services{dir.path().toStdString() + "/maps"};

    // Writes an archive with a single tile, then its manifest, then reloads the library so that
    // openWorldMap can find the pack, and returns the new id for use in "pack:" values. Bounds run
    // west, south, east, north. The tile is the same whatever bounds or zoom are passed in.
    std::string addPack(const char* name, const char* kind, const char* schema, geo::Bounds bounds, int maxZoom,
                        const char* created, const std::string& metadata = "{}") {
        packs::Manifest m;
        m.id = packs::newPackId(name);
        m.name = name;
        m.kind = kind;
        m.bounds = bounds;
        m.created = created;
        packs::LayerInfo info;
        info.schema = schema;
        // The archive's tileType below repeats this test, so the manifest and the archive agree on
        // the tile format.
        info.format = std::string(schema) == "raster" ? "png" : "mvt";
        info.minZoom = 2;
        info.maxZoom = maxZoom;
        info.attribution = "© Someone";
        m.basemap = info;
        packs::WriterTile t;
        // Zoom 3, column 4, row 2: the darv scheme test asks for this address as /3/4/2 and
        // expects these bytes back.
        t.id = pm::tileId(3, 4, 2);
        t.bytes = std::make_shared<const std::string>("tile-bytes");
        // Has to match the ten characters of "tile-bytes".
        t.length = 10;
        t.key = "k";
        packs::WriteOptions o;
        o.tileType = std::string(schema) == "raster" ? pm::TileType::Png : pm::TileType::Mvt;
        // The parse result is dereferenced directly, so metadata has to be valid JSON.
        o.metadata = *json::parse(metadata);
        std::string error;
        EXPECT_TRUE(services.store.write(m.id, packs::kBasemapFile, *packs::buildArchive({t}, o, &error), &error));
        EXPECT_TRUE(services.library.writeManifest(m, &error));
        services.library.reload(true);
        return m.id;
    }
};

// Keeps the style's own layer order, which is the drawing order from bottom to top. A layer
// without an id gives an empty string, so it still shows up in a comparison.
std::vector<std::string> layerIds(const json::Value& style) {
    std::vector<std::string> out;
    for (const auto& l : style.get("layers").asArray()) out.push_back(std::string(l.get("id").stringOr("")));
    return out;
}

TEST(RealMap, StylesFollowTheBasemapValue) {
    Fixture f;
    const std::string raster =
        f.addPack("Scan", "file", "raster", {1, 2, 3, 4}, 12, "2026-01-02T00:00:00.000Z", R"({"tileSize":512})");
    const std::string vector = f.addPack("Odd layers", "file", "unknown", {5, 6, 7, 8}, 10, "2026-01-03T00:00:00.000Z",
                                         R"({"vector_layers":[{"id":"roads"}]})");
    const std::string omt = f.addPack("Brecon", "region", "openmaptiles", {-3.6, 51.8, -3.3, 52}, 14, "2026-01-01T00:00:00.000Z");
    const board::Board empty = board::sampleExercise();  // its marks decide the home when present
    struct Case {
        std::string style;
        const char* styleName;
        const char* name;
        const char* flavour;
        double maxZoom;
    };
    // The zoom limit depends on how the pack is drawn. The raster pack has tiles to 12 and opens
    // to 14, the unknown vector pack has tiles to 10 and opens to 15, while the openmaptiles pack,
    // with tiles to 14, gets the topographic 19. A value that names no known style or pack falls
    // back to the topographic map.
    const Case cases[] = {
        {"", "Corvane topographic", "Real map", "topo", 19},
        {"relief", "Corvane relief", "Real map", "topo", 19},
        {"nonsense", "Corvane topographic", "Real map", "topo", 19},
        {"pack:" + raster, "Imported map", "Scan", "pack", 14},
        {"pack:" + vector, "Imported map", "Odd layers", "pack", 15},
        {"pack:" + omt, "Corvane topographic", "Real map", "topo", 19},       // drawn by the topographic style
        {"pack:gone-000000", "Corvane topographic", "Real map", "topo", 19},  // the pack disappeared
        {"pack:../../etc", "Corvane topographic", "Real map", "topo", 19},
    };
    for (const Case& c : cases) {
        json::Value basemap = json::Value::object({{"kind", "world"}});
        // The first case leaves the key out altogether, so it covers a value with no style rather
        // than one holding an empty string.
        if (!c.style.empty()) basemap = basemap.with("style", c.style);
        const BaseMapPtr m = openWorldMap(f.services, basemap, empty, {});
        ASSERT_TRUE(m) << c.style;
        EXPECT_EQ(m->style.get("name").stringOr(""), c.styleName) << c.style;
        EXPECT_EQ(m->name, c.name) << c.style;
        // Stops the test on null, since the next check reads through flavour.
        ASSERT_TRUE(m->flavour);
        EXPECT_EQ(m->flavour->kind, c.flavour) << c.style;
        EXPECT_EQ(m->maxZoom, c.maxZoom) << c.style;
        EXPECT_EQ(m->formatter, "latlon");
    }
    const BaseMapPtr scan =
        openWorldMap(f.services, json::Value::object({{"kind", "world"}, {"style", "pack:" + raster}}), empty, {});
    EXPECT_EQ(scan->attribution, "© Someone");
    // 512 is the tileSize from the metadata given to addPack, carried through the archive into the
    // style's source.
    EXPECT_EQ(scan->style.get("sources").get("pack").get("tileSize").asNumber(), 512);
    // The metadata names one source layer, roads, and gives no geometry type. The expected style
    // draws it as fill, line and point, above a land layer.
    EXPECT_EQ(
        layerIds(
            openWorldMap(f.services, json::Value::object({{"kind", "world"}, {"style", "pack:" + vector}}), empty, {})->style),
        (std::vector<std::string>{"land", "roads-fill", "roads-line", "roads-point"}));
    // A Protomaps pack gets that schema's light style, with the program's fonts and no icons.
    const std::string pm = f.addPack("Town", "file", "protomaps", {5, 6, 7, 8}, 15, "2026-01-04T00:00:00.000Z");
    const BaseMapPtr protomaps =
        openWorldMap(f.services, json::Value::object({{"kind", "world"}, {"style", "pack:" + pm}}), empty, {});
    EXPECT_EQ(protomaps->style.get("name").stringOr(""), "Protomaps");
    // A lower bound rather than an exact count, so adding a layer does not break the test.
    EXPECT_GT(protomaps->style.get("layers").size(), 40u);
    for (const auto& l : protomaps->style.get("layers").asArray()) {
        EXPECT_FALSE(l.get("layout").has("icon-image")) << l.get("id").stringOr("");
        if (l.get("layout").has("text-font")) {
            EXPECT_EQ(l.get("layout").get("text-font")[1].stringOr(""), "Geist");
        }
    }
    const BaseMapPtr topo = openWorldMap(f.services, json::Value::object({{"kind", "world"}}), empty, {});
    EXPECT_EQ(topo->attribution, "OpenFreeMap © OpenMapTiles Data from OpenStreetMap · © Mapterhorn");
}

TEST(RealMap, StatusLineReadsTheCentreAndSettings) {
    Fixture f;
    f.addPack("Brecon", "region", "openmaptiles", {-3.6, 51.8, -3.3, 52}, 14, "2026-01-01T00:00:00.000Z");
    // The callback captures centre by reference, so moving it below changes the status line
    // without opening the map again. It is declared before m and so outlives the callback.
    geo::Position centre{-3.4, 51.9};
    const BaseMapPtr m = openWorldMap(f.services, json::Value::object({{"kind", "world"}}), board::sampleExercise(),
                                      [&] { return std::optional<geo::Position>(centre); });
    // -3.4, 51.9 lies inside the Brecon bounds of -3.6 to -3.3 by 51.8 to 52. The next position,
    // 10, 10, lies outside them.
    EXPECT_EQ(m->statusLine(), "Offline pack: Brecon");
    centre = {10, 10};
    EXPECT_EQ(m->statusLine(), "Online map · OpenFreeMap");
    tiles::TileSettings s;
    s.offlineOnly = true;
    f.services.chain.setSettings(s);
    EXPECT_EQ(m->statusLine(), "Offline only · no pack here");
    s.offlineOnly = false;
    s.vectorTileJson = "https://tiles.example.org/x.json";
    f.services.chain.setSettings(s);
    // offlineOnly is off again by now, so the lost connection is what the line reports, even
    // though a tile source has just been set.
    f.services.chain.setOnline(false);
    EXPECT_EQ(m->statusLine(), "No connection · no pack here");
    f.services.chain.setOnline(true);
    // Only the host of the vectorTileJson address is shown, in place of the default source's name.
    EXPECT_EQ(m->statusLine(), "Online map · tiles.example.org");
}

TEST(DarvScheme, AnswersSpritePackTilesAndNothingElse) {
    Fixture f;
    const std::string raster = f.addPack("Scan", "file", "raster", {1, 2, 3, 4}, 12, "2026-01-02T00:00:00.000Z");
    world::DarvScheme& scheme = f.services.scheme;
    using S = engine::TileResponse::Status;
    struct Case {
        std::string url;
        S status;
    };
    // Pack addresses read zoom, column, row. 3/4/3 is a valid address with no tile in the archive,
    // while 3/9/2 is out of range because zoom 3 has columns 0 to 7.
    const Case cases[] = {
        {"darv://sprite/topo.json", S::Ok},
        {"darv://sprite/topo@2x.png", S::Ok},
        {"darv://sprite/topo.svg", S::NotFound},
        {"darv://pack/" + raster + "/3/4/2", S::Ok},
        {"darv://pack/" + raster + "/3/4/3", S::NotFound},
        {"darv://pack/../../x/3/4/2", S::NotFound},
        {"darv://pack/" + raster + "/3/9/2", S::NotFound},  // not a tile of zoom 3
        {"darv://pack/" + raster + "/3/4/2/extra", S::NotFound},
        {"darv://elsewhere/1/0/0", S::NotFound},
    };
    for (const Case& c : cases) EXPECT_EQ(scheme.handle({c.url, nullptr}).status, c.status) << c.url;
    EXPECT_EQ(scheme.handle({"darv://pack/" + raster + "/3/4/2", nullptr}).bytes, "tile-bytes");
    const auto index = json::parse(scheme.handle({"darv://sprite/topo@2x.json", nullptr}).bytes);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->get("station").get("pixelRatio").asNumber(), 2);
    QImage sprite;
    // Kept in a named string because loadFromData reads through a pointer into it.
    const std::string png = scheme.handle({"darv://sprite/topo@2x.png", nullptr}).bytes;
    ASSERT_TRUE(sprite.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size())));
    EXPECT_EQ(sprite.size(), QSize(world::spriteWidth() * 2, world::spriteHeight() * 2));
    // The peak triangle is drawn in the peak colour at its centre.
    EXPECT_EQ(sprite.pixelColor(12, 16).name(), QString::fromLatin1(world::colour("peak").data(), 7));
    // Offline with no pack under the tile: not found, so the map draws it empty.
    tiles::TileSettings s;
    s.offlineOnly = true;
    f.services.chain.setSettings(s);
    // At zoom 5 column 1 covers longitudes -168.75 to -157.5, far from the only pack, which spans
    // 1 to 3. Contours go through their own method and must give the same answer.
    EXPECT_EQ(scheme.handle({"darv://basemap/5/1/1", nullptr}).status, S::NotFound);
    EXPECT_EQ(scheme.contour({"darv-contour://12/1/1", nullptr}).status, S::NotFound);
}

}  // namespace
}  // namespace corvane::map::ui
