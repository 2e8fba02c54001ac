// The real map's style and looks, and the arithmetic of offline areas: tile ranges, estimates,
// presses, the framing box and size texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "core/json_parse.h"
#include "map/offline_estimate.h"
#include "map/world_style.h"

namespace {

using namespace corvane;
using namespace corvane::map;
using json::Value;

// Builds map styles as JSON values and checks their layers, sources and paint, then checks the
// sums behind offline areas against worked numbers. The style tests mostly start from topoStyle()
// and either read it directly or pass it through applyVariant; the pack styles are built on their
// own. layerIds gives the ids in draw order, later ones on top, and layer finds one by its id. The
// offline tests call plain functions with fixed inputs, and no state passes from one test to
// another.
std::vector<std::string> layerIds(const Value& style) {
    std::vector<std::string> out;
    for (const Value& l : style.get("layers").asArray()) out.push_back(std::string(l.get("id").stringOr("")));
    return out;
}

// Returns the first match, or null if the style has no such layer. The pointer leads into the
// style's own array, so the style has to outlive it.
const Value* layer(const Value& style, std::string_view id) {
    for (const Value& l : style.get("layers").asArray()) {
        if (l.get("id").stringOr("") == id) return &l;
    }
    return nullptr;
}

bool contains(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

TEST(WorldStyle, LayersComeInTheirDrawOrderAndNeedTheirSources) {
    const std::vector<std::string> full = layerIds(world::topoStyle());
    const std::vector<std::string> expected{"land",
                                            "landcover-grass",
                                            "landcover-sand",
                                            "landcover-rock",
                                            "landcover-ice",
                                            "landcover-wetland",
                                            "landuse-built-up",
                                            "landuse-industrial",
                                            "landuse-green",
                                            "park",
                                            "landcover-wood",
                                            "landuse-military",
                                            "landuse-military-edge",
                                            "relief",
                                            "contours",
                                            "contours-index",
                                            "waterway-small",
                                            "waterway-small-intermittent",
                                            "waterway-canal",
                                            "waterway-canal-intermittent",
                                            "waterway-river",
                                            "waterway-river-intermittent",
                                            "water",
                                            "water-edge",
                                            "aeroway-area",
                                            "aeroway-taxiway",
                                            "aeroway-runway",
                                            "tunnel-case",
                                            "tunnel",
                                            "rail-tunnel",
                                            "path",
                                            "track",
                                            "road-case",
                                            "road",
                                            "rail-siding",
                                            "rail",
                                            "rail-sleepers",
                                            "ferry",
                                            "bridge-case",
                                            "bridge",
                                            "border-region",
                                            "border-country",
                                            "building",
                                            "contour-label",
                                            "waterway-name",
                                            "water-name-line",
                                            "water-name",
                                            "road-name",
                                            "road-number",
                                            "station",
                                            "airfield",
                                            "peak",
                                            "place-farm",
                                            "place-small",
                                            "place-village",
                                            "place-town",
                                            "place-city",
                                            "place-region",
                                            "place-country"};
    EXPECT_EQ(full, expected);

    // Without a sprite, elevation or contours, the layers that need them are left out.
    world::TopoSources bare;
    // An empty address or name means the source is not there. Fields that are not cleared keep
    // their defaults, so the basemap layers remain.
    bare.sprite.clear();
    bare.demTiles.clear();
    bare.contourTiles.clear();
    const Value style = world::topoStyle(bare);
    const auto ids = layerIds(style);
    for (const char* gone : {"station", "airfield", "relief", "contours", "contours-index", "contour-label"}) {
        EXPECT_FALSE(contains(ids, gone)) << gone;
    }
    // The peaks stay without a sprite, while the station and airfield layers go.
    EXPECT_TRUE(contains(ids, "peak"));
    EXPECT_FALSE(style.has("sprite"));
    EXPECT_FALSE(style.get("sources").has("dem"));
    // Together with the loop, the count shows that exactly those six layers went and no other.
    EXPECT_EQ(ids.size(), full.size() - 6);
}

TEST(WorldStyle, EveryLayerReadsASourceTheStyleHas) {
    const Value style = world::topoStyle();
    for (const Value& l : style.get("layers").asArray()) {
        // A background layer fills the whole view and has no source to look up.
        if (l.get("type").stringOr("") == "background") continue;
        // A layer without a source reads as "?", which is no source's name, so it fails here
        // instead of passing as an empty text.
        EXPECT_TRUE(style.get("sources").has(l.get("source").stringOr("?"))) << l.get("id").stringOr("");
    }
    EXPECT_EQ(style.get("sources").get("basemap").get("tiles")[0].stringOr(""), "darv://basemap/{z}/{x}/{y}");
    // The encoding has to be named, because the style format assumes another one by default and
    // would turn the same pixels into wrong heights.
    EXPECT_EQ(style.get("sources").get("dem").get("encoding").stringOr(""), "terrarium");
}

TEST(WorldStyle, LooksRemoveAndChangeTheirLayers) {
    const Value topo = world::topoStyle();
    const auto full = layerIds(topo);
    struct Case {
        const char* key;
        const char* name;
        std::vector<std::string> removed;  // exactly these are gone
    };
    std::vector<std::string> reliefGone;
    for (const auto& id : full) {
        // These are prefixes. "road-" and "bridge-" end in a hyphen so that they take the casings,
        // names and numbers but leave the "road" and "bridge" layers, which the look keeps.
        // "tunnel" and "rail" have none and take their whole groups.
        for (const char* p : {"building", "aeroway", "airfield", "rail", "road-", "tunnel", "bridge-", "station", "place-farm",
                              "place-small", "landuse-industrial", "landuse-built-up", "landuse-green"}) {
            if (id.rfind(p, 0) == 0) {
                reliefGone.push_back(id);
                // An id is added once, even if a second prefix would match it too.
                break;
            }
        }
    }
    const std::vector<Case> cases{
        {"world", "Corvane topographic", {}},
        {"streets", "Corvane streets", {"relief", "contours", "contours-index", "contour-label", "peak"}},
        {"greyscale", "Corvane greyscale", {}},
        {"relief", "Corvane relief", reliefGone},
        {"nonsense", "Corvane topographic", {}},
    };
    for (const Case& c : cases) {
        const Value styled = world::applyVariant(topo, c.key);
        EXPECT_EQ(styled.get("name").stringOr(""), c.name) << c.key;
        std::vector<std::string> gone;
        const auto ids = layerIds(styled);
        // Walking the full list gives the missing ids in draw order. reliefGone was collected in
        // the same order, so the two vectors can be compared directly.
        for (const auto& id : full) {
            if (!contains(ids, id)) gone.push_back(id);
        }
        EXPECT_EQ(gone, c.removed) << c.key;
    }
    // Relief keeps the road and bridge lines, faded, and shades harder.
    const Value relief = world::applyVariant(topo, "relief");
    for (const char* id : {"road", "bridge"}) {
        // layer() may return null, so the test stops here before the lines below dereference it.
        ASSERT_TRUE(layer(relief, id)) << id;
        EXPECT_EQ(layer(relief, id)->get("paint").get("line-opacity").asNumber(), 0.45);
        EXPECT_EQ(layer(relief, id)->get("paint").get("line-color").stringOr(""), "#a39787");
    }
    EXPECT_EQ(layer(relief, "relief")->get("paint").get("hillshade-exaggeration").asNumber(), 0.72);
    EXPECT_EQ(layer(relief, "land")->get("paint").get("background-color").stringOr(""), "#f7f3e3");
    EXPECT_EQ(layer(relief, "contours-index")->get("paint").get("line-color").stringOr(""), "#a48560");
    // "world" is the topographic style itself, renamed only.
    EXPECT_TRUE(world::applyVariant(topo, "world").get("layers").sameAs(topo.get("layers")));
}

TEST(WorldStyle, GreyscaleTurnsEveryHexColourGrey) {
    struct Case {
        const char* in;
        const char* out;
    };
    // round(20 + 0.92 × (0.21 R + 0.72 G + 0.07 B)); water is fixed at 200.
    const Case cases[] = {{"#ffffff", "#ff"}, {"#000000", "#14"}, {"#c8372d", "#62"},
                          {"#D6E6F4", "#c8"}, {"#d6e6f4", "#c8"}, {"#a0a3ac", "#aa"}};
    // One pair of digits stands for all three channels: "#62" becomes "#626262". For #c8372d the
    // weighted sum is 42 + 39.6 + 3.15 = 84.75, and 20 + 0.92 x 84.75 = 97.97 rounds to 98, hex
    // 62. By the formula the water colour would come out as e5, not c8.
    for (const Case& c : cases) {
        const std::string g = std::string(c.out).substr(1);
        EXPECT_EQ(world::greyOf(c.in), "#" + g + g + g) << c.in;
    }
    // A colour that is not written in hex passes through unchanged.
    EXPECT_EQ(world::greyOf("red"), "red");
    const Value grey = world::applyVariant(world::topoStyle(), "greyscale");
    const std::string text = [&] {
        std::string all;
        // A std::function rather than auto, because the lambda has to call itself by name.
        std::function<void(const Value&)> walk = [&](const Value& v) {
            // Texts of the form #rrggbb are checked wherever they sit, also deep inside
            // expressions, and each needs three equal pairs of digits. Ids, operators and other
            // texts are passed over.
            if (v.isString() && v.asString().size() == 7 && v.asString()[0] == '#') {
                const std::string& s = v.asString();
                EXPECT_TRUE(s.substr(1, 2) == s.substr(3, 2) && s.substr(3, 2) == s.substr(5, 2)) << s;
            }
            // Both loops run for each value whatever its kind, which relies on asArray and
            // asObject being empty for the kinds they do not fit.
            for (const Value& e : v.asArray()) walk(e);
            for (const auto& m : v.asObject()) walk(m.value);
        };
        walk(grey.get("layers"));
        return all;
    }();
    EXPECT_TRUE(text.empty());
}

TEST(WorldStyle, RoadWidthsAndCasings) {
    const Value topo = world::topoStyle();
    const Value& width = layer(topo, "road-case")->get("paint").get("line-width");
    // ["interpolate", ["exponential", 1.3], ["zoom"], 9, match, 12, match, ...]
    ASSERT_EQ(width[1][1].asNumber(), 1.3);
    const auto widthAt = [&](std::size_t stop, const char* cls) {
        // Index 3 holds the first zoom and 4 its match, with two entries for each further stop.
        // Stops 0 to 3 are therefore z9, z12, z15 and z18.
        const Value& m = width[4 + 2 * stop];
        // In a match, the pairs of class and width begin at index 2. The condition i + 1 < size
        // leaves out the single default at the end, so a class without its own entry gives -1.
        for (std::size_t i = 2; i + 1 < m.size(); i += 2) {
            if (m[i].stringOr("") == cls) return m[i + 1].asNumber();
        }
        return -1.0;
    };
    // A casing of 1.5 adds 0.6e at z9, e at z12 and z15, 1.3e at z18, never to a zero width.
    EXPECT_DOUBLE_EQ(widthAt(0, "motorway"), 1.3 + 0.9);
    // A service road has no width at z9. If the casing were added all the same, an edge would be
    // drawn around a road that is not there.
    EXPECT_DOUBLE_EQ(widthAt(0, "service"), 0);
    EXPECT_DOUBLE_EQ(widthAt(1, "minor"), 0.7 + 1.5);
    // At z18 the casing adds 1.3 x 1.5 = 1.95.
    EXPECT_DOUBLE_EQ(widthAt(3, "trunk"), 20 + 1.95);
}

TEST(WorldStyle, PackStylesUseThePackSource) {
    const Value raster = world::rasterPackStyle("alps-abc123", 2, 9, 0);
    EXPECT_EQ(layerIds(raster), (std::vector<std::string>{"land", "picture"}));
    // The last argument was 0, and the source still gets a tile size of 256.
    EXPECT_EQ(raster.get("sources").get("pack").get("tileSize").asNumber(), 256);
    EXPECT_EQ(raster.get("sources").get("pack").get("tiles")[0].stringOr(""), "darv://pack/alps-abc123/{z}/{x}/{y}");
    const Value unknown = world::unknownPackStyle("x-1", 0, 12, {"roads", "water"});
    // What kind of shapes the pack's layers hold is not known, so each name gets a fill, a line
    // and a point layer, in the order the names were given.
    EXPECT_EQ(layerIds(unknown), (std::vector<std::string>{"land", "roads-fill", "roads-line", "roads-point", "water-fill",
                                                           "water-line", "water-point"}));
    EXPECT_EQ(unknown.get("name").stringOr(""), "Imported map");
}

TEST(WorldStyle, ProtomapsLayersGetOurFontsAndNoIcons) {
    const auto layers = json::parse(R"([
        {"id":"water","type":"fill","source":"protomaps","source-layer":"water"},
        {"id":"pois","type":"symbol","source":"protomaps","layout":{"icon-image":"x","text-font":["Noto Sans Regular"]}},
        {"id":"water_label","type":"symbol","source":"protomaps","layout":{"text-font":["Noto Sans Italic"],"text-size":12}}
    ])");
    ASSERT_TRUE(layers);
    const Value style = world::protomapsPackStyle(*layers, "pm-1", 0, 15);
    EXPECT_EQ(style.get("name").stringOr(""), "Protomaps");
    EXPECT_EQ(style.get("sources").get("pack").get("tiles")[0].stringOr(""), "darv://pack/pm-1/{z}/{x}/{y}");
    EXPECT_EQ(style.get("sources").get("pack").get("maxzoom").asNumber(), 15);
    const auto& out = style.get("layers");
    // The given layers name "protomaps", but the tiles are served under "pack", so a layer that
    // kept its old source would draw nothing.
    for (const Value& l : out.asArray()) EXPECT_EQ(l.get("source").stringOr(""), "pack");
    EXPECT_FALSE(out[1].get("layout").has("icon-image"));
    EXPECT_EQ(out[1].get("layout").get("text-font")[0].stringOr(""), "Geist Medium");
    // An italic font becomes an italic one, with "Geist" after it in the list. The style's own
    // text-size is left as it was.
    EXPECT_EQ(out[2].get("layout").get("text-font")[0].stringOr(""), "Geist Medium Italic");
    EXPECT_EQ(out[2].get("layout").get("text-font")[1].stringOr(""), "Geist");
    EXPECT_EQ(out[2].get("layout").get("text-size").asNumber(), 12);
}

TEST(WorldStyle, StatusLineFollowsItsPriority) {
    using world::StatusInput;
    struct Case {
        StatusInput in;
        const char* text;
    };
    // The cases go down the priority order, each without what decided the one before. A named map
    // beats a named pack, and either beats the connection flags. The third field, offline only,
    // wins over the fourth, online. An empty provider name is shown as custom tiles.
    const Case cases[] = {
        {{"Alps", "Brecon", true, false, "x"}, "Offline map: Alps"},
        {{std::nullopt, "Brecon", true, false, "x"}, "Offline pack: Brecon"},
        {{std::nullopt, std::nullopt, true, true, "x"}, "Offline only · no pack here"},
        {{std::nullopt, std::nullopt, false, true, "OpenFreeMap"}, "Online map · OpenFreeMap"},
        {{std::nullopt, std::nullopt, false, true, ""}, "Online map · custom tiles"},
        {{std::nullopt, std::nullopt, false, false, "x"}, "No connection · no pack here"},
    };
    for (const Case& c : cases) EXPECT_EQ(world::statusText(c.in), c.text);
    EXPECT_EQ(world::attribution(false, ""), "© OpenMapTiles © OpenStreetMap contributors");
    // The second text is put after a dot when it is not empty. The first argument chooses between
    // the two forms of the basemap credit.
    EXPECT_EQ(world::attribution(true, "© Mapterhorn"), "OpenFreeMap © OpenMapTiles Data from OpenStreetMap · © Mapterhorn");
}

TEST(WorldStyle, CreditsLinkTheLicencePagesOfTheProvidersTheyName) {
    struct Case {
        const char* credits;
        std::vector<std::string> urls;
    };
    const Case cases[] = {
        {"OpenFreeMap © OpenMapTiles Data from OpenStreetMap · © Mapterhorn",
         {"https://www.openstreetmap.org/copyright", "https://mapterhorn.com/attribution"}},
        {"© OpenMapTiles © OpenStreetMap contributors", {"https://www.openstreetmap.org/copyright"}},
        {"© Ordnance Survey", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> urls;
        // The links are found by the names in the text. OpenStreetMap and Mapterhorn each give
        // one, in this order, OpenMapTiles gives none, and a text with no known name gives an
        // empty list.
        for (const auto& link : world::creditLinks(c.credits)) urls.push_back(link.url);
        EXPECT_EQ(urls, c.urls) << c.credits;
    }
}

TEST(WorldStyle, TiltPresetsAndContourIntervals) {
    EXPECT_EQ(world::tiltPitch(std::nullopt), 48);
    EXPECT_EQ(world::tiltPitch(30), 30);
    EXPECT_EQ(world::tiltPitch(60), 60);
    // 45 is not one of the presets, so it falls back to the same 48 as no choice at all. It is not
    // moved to the nearest preset.
    EXPECT_EQ(world::tiltPitch(45), 48);
    // 3D on, framing, a dem source: only all three together (framing aside) tilt the map.
    struct Pitch {
        bool on, framing, dem;
        double wanted;
    };
    // The first case tilts to the chosen 60. Each of the others changes one flag from it, and one
    // is enough to flatten the map.
    for (const Pitch& p :
         {Pitch{true, false, true, 60}, Pitch{true, true, true, 0}, Pitch{false, false, true, 0}, Pitch{true, false, false, 0}})
        EXPECT_EQ(world::wantedPitch(p.on, p.framing, p.dem, 60), p.wanted) << p.on << p.framing << p.dem;
    // Below the first contour zoom the result is empty, so a caller has to check it before reading
    // minor or index. The zooms in the lines after this one lie inside the range.
    EXPECT_FALSE(world::contourInterval(7.9));
    EXPECT_EQ(world::contourInterval(9.5)->minor, 200);
    EXPECT_EQ(world::contourInterval(13)->index, 100);
    EXPECT_EQ(world::contourInterval(18)->minor, 10);
    const Value index = world::spriteIndex(2);
    EXPECT_EQ(index.get("airfield").get("x").asNumber(), 52);
    EXPECT_EQ(index.get("airfield").get("width").asNumber(), 28);
    EXPECT_EQ(index.get("peak").get("y").asNumber(), 4);
}

TEST(WorldStyle, FramingKeepsAMinimumSizeAndAspect) {
    // One point: at least 1500 m across, aspect between 0.8 and 2.
    const geo::Bounds one = world::frameBounds({-1.8, 51.2, -1.8, 51.2});
    // Each side is measured through the point itself. The bound of 1490 leaves 10 m for the
    // difference between ways of turning metres into degrees. At this latitude 1500 m is about
    // 0.0215 degrees of longitude but 0.0135 of latitude.
    EXPECT_GE(geo::distance({one[0], 51.2}, {one[2], 51.2}), 1490);
    EXPECT_GE(geo::distance({-1.8, one[1]}, {-1.8, one[3]}), 1490);
    // A long east-west line becomes at most twice as wide as high (in Mercator pixels).
    const geo::Bounds wide = world::frameBounds({-3, 51, 3, 51.01});
    // Pixel y grows southward, so the top left corner takes west and north, and the differences
    // come out positive. Zoom 0 is enough, since the ratio of width to height is the same at each
    // zoom.
    const auto nw = geo::toWorldPixel({wide[0], wide[3]}, 0), se = geo::toWorldPixel({wide[2], wide[1]}, 0);
    EXPECT_NEAR((se[0] - nw[0]) / (se[1] - nw[1]), 2, 1e-6);
    // Longitudes never pass ±180.
    const geo::Bounds edge = world::frameBounds({170, 0, 179.9, 10});
    EXPECT_LE(edge[2], 180);
}

TEST(OfflineArea, TileRangesStopAtTileBorders) {
    // The east and south edges on a border do not take the next tile.
    const auto r = offline::tileRange({0, 0, 90, 60}, 2);
    EXPECT_EQ(r.minX, 2u);
    EXPECT_EQ(r.maxX, 2u);
    EXPECT_EQ(r.minY, 1u);
    EXPECT_EQ(r.maxY, 1u);
    // A point is one tile; the world at z3 is 64.
    EXPECT_EQ(offline::tileRange({1, 1, 1, 1}, 10).count(), 1);
    // 85.06 lies just past the edge of the Mercator square at about 85.05, so the rows have to be
    // kept within 0 to 7 to give 8 x 8.
    EXPECT_EQ(offline::tileRange({-180, -85.06, 180, 85.06}, 3).count(), 64);
}

TEST(OfflineArea, EstimateAndPresses) {
    const geo::Bounds small{-1.85, 51.15, -1.75, 51.2};
    const auto e = offline::estimate(small, 14, 12);
    std::int64_t tiles = 0, bytes = 0;
    // The expected sums include both ends, zoom 0 and zoom 14. They use the same tileRange and
    // basemapTileBytes that callers have, so they check the adding up, not the sizes themselves.
    for (int z = 0; z <= 14; ++z) {
        tiles += offline::tileRange(small, z).count();
        bytes += offline::tileRange(small, z).count() * offline::basemapTileBytes(z);
    }
    EXPECT_EQ(e.basemapTiles, tiles);
    EXPECT_EQ(e.basemapBytes, bytes);
    // Elevation tiles are counted at one flat size, unlike basemap tiles, whose size depends on
    // the zoom.
    EXPECT_EQ(e.demBytes, e.demTiles * 70000);
    EXPECT_FALSE(e.tooLarge());

    struct Case {
        std::int64_t tiles, bytes;
        int presses;
    };
    // A press covers up to 3000 tiles and up to 46428800 bytes, and the larger of the two needs
    // decides. 7200 / 3000 = 2.4 rounds up to 3, one tile or one byte over a limit costs another
    // press, and an empty download needs none.
    const Case cases[] = {{0, 0, 0}, {1, 1, 1}, {3000, 0, 1}, {3001, 0, 2}, {7200, 0, 3}, {100, 46428800, 1}, {100, 46428801, 2}};
    for (const Case& c : cases) EXPECT_EQ(offline::downloadsNeeded(c.tiles, c.bytes), c.presses) << c.tiles;
    offline::Estimate big;
    // The other fields stay as they were built, so the tile count alone has to trip the limit.
    // 60000 itself is still allowed.
    big.basemapTiles = 60001;
    EXPECT_TRUE(big.tooLarge());
    big.basemapTiles = 60000;
    EXPECT_FALSE(big.tooLarge());
}

TEST(OfflineArea, FrameCornersStayInTheirRanges) {
    EXPECT_EQ(offline::defaultFrame(800), (offline::Frame{0.12, 0.09, 0.91, 0.55}));
    // On the wide view the right edge leaves 372 px free: 1 - 0.3 = 0.7. The view of 800 uses the
    // fixed fractions above instead.
    EXPECT_DOUBLE_EQ(offline::defaultFrame(1240)[2], 1 - 372.0 / 1240);
    const offline::Frame f{0.2, 0.2, 0.8, 0.8};
    // Corner 0 moves the first two values and corner 2 the last two, while the opposite corner
    // stays put. Dragged to the very edge, it stops at 0.04 and 0.05.
    EXPECT_EQ(offline::moveCorner(f, 0, 0, 0), (offline::Frame{0.04, 0.05, 0.8, 0.8}));
    // At 0.79 the frame would be 0.01 wide. The least size of 0.12 by 0.1 holds the corner back at
    // 0.68 and 0.7, so it cannot pass the opposite one.
    EXPECT_EQ(offline::moveCorner(f, 0, 0.79, 0.79), (offline::Frame{0.8 - 0.12, 0.8 - 0.1, 0.8, 0.8}));
    EXPECT_EQ(offline::moveCorner(f, 2, 1, 1), (offline::Frame{0.2, 0.2, 0.97, 0.95}));
}

TEST(OfflineArea, SizeAndCountTexts) {
    struct Case {
        std::int64_t bytes;
        const char* text;
    };
    const Case cases[] = {{0, "0 KB"},         {1, "1 KB"},           {1499, "1 KB"},       {999499, "999 KB"},
                          {1000000, "1.0 MB"}, {3450000, "3.5 MB"},   {9999999, "10.0 MB"}, {10000000, "10 MB"},
                          {56400000, "56 MB"}, {1234000000, "1.2 GB"}};
    // Units are steps of 1000. A single byte shows as 1 KB, so that just an empty size reads as 0.
    // From 1 MB there is one decimal below 10 MB and none from there on. The unrounded size
    // decides this, which is why 9999999 gives "10.0 MB" and one byte more gives "10 MB".
    for (const Case& c : cases) EXPECT_EQ(offline::sizeText(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(offline::countText(12345), "12,345");
    EXPECT_EQ(offline::countText(999), "999");
    // Seven digits need two separators, so this also covers the grouping being repeated.
    EXPECT_EQ(offline::countText(1000000), "1,000,000");
}

}  // namespace
