// The map engine's parts: archives, tiles, expressions, colours, contours, GeoJSON tiling, and
// the instance's events, protocols, cancellation, rendered-feature queries, the tilted camera and
// terrain.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <cmath>
#include <set>
#include <mutex>
#include <thread>

#include "core/json_parse.h"
#include "map/engine/colour.h"
#include "map/engine/contours.h"
#include "map/engine/expression.h"
#include "map/engine/geojson.h"
#include "map/engine/gzip.h"
#include "map/engine/map_instance.h"
#include "map/engine/mvt.h"
#include "map/engine/perspective.h"
#include "map/engine/pmtiles.h"
#include "map/engine/style.h"
#include "tests/map/fixtures.h"
#include "tests/map/test_app.h"

namespace {

using namespace corvane;
namespace eng = corvane::map::engine;
namespace fx = corvane::map::testing;
using json::Value;

// A failed parse is recorded with EXPECT rather than ASSERT, because ASSERT cannot be used in a
// function that returns a value. The caller then goes on with a default Value instead of reading
// an empty optional.
Value parsed(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : Value();
}

// The reader holds the bytes through a shared pointer captured by value, so they live as long as
// the reader does, even when the caller passes a temporary string.
std::shared_ptr<eng::pmtiles::Archive> openBytes(const std::string& bytes, std::string* error) {
    auto data = std::make_shared<std::string>(bytes);
    return eng::pmtiles::Archive::open(
        [data](std::uint64_t off, std::uint64_t len) -> std::optional<std::string> {
            // The offset is checked first, so the subtraction cannot go below zero, and off + len
            // is never formed, so it cannot wrap. With 140 bytes, an offset of 127 and a length of
            // 20, 20 > 13 refuses the read.
            if (off > data->size() || len > data->size() - off) return std::nullopt;
            return data->substr(off, len);
        },
        data->size(), error);
}

// ---- PMTiles ---------------------------------------------------------------------------------

TEST(Pmtiles, TileIdsFollowTheHilbertCurve) {
    // Ids count the tiles of the lower zooms first, so zoom 1 starts at 1, zoom 2 at 1 + 4 = 5 and
    // zoom 3 at 21. Tile 3/7/0 ends the curve of its zoom, hence 21 + 63 = 84. The four zoom-1
    // rows show the order within a zoom: down, right, then up.
    struct Case {
        int z;
        std::uint32_t x, y;
        std::uint64_t id;
    } cases[] = {{0, 0, 0, 0}, {1, 0, 0, 1}, {1, 0, 1, 2}, {1, 1, 1, 3}, {1, 1, 0, 4}, {2, 0, 0, 5}, {3, 7, 0, 84}};
    for (const auto& c : cases) {
        EXPECT_EQ(eng::pmtiles::tileId(c.z, c.x, c.y), c.id) << c.z << "/" << c.x << "/" << c.y;
        int z;
        std::uint32_t x, y;
        // ASSERT stops here on failure, since z, x and y start uninitialised and would otherwise
        // be compared without a value.
        ASSERT_TRUE(eng::pmtiles::tileZxy(c.id, z, x, y));
        EXPECT_EQ(std::tie(z, x, y), std::tie(c.z, c.x, c.y));
    }
    // The test writer's own computation agrees everywhere at a deep zoom.
    for (std::uint32_t x = 0; x < 64; x += 7)
        for (std::uint32_t y = 0; y < 64; y += 5) EXPECT_EQ(eng::pmtiles::tileId(6, x, y), fx::hilbertTileId(6, x, y));
}

// Writes the 1365 tiles of zooms 0 to 5 less one, with two leaf sizes, and expects the same
// answers from both archives: present tiles byte for byte, and Missing rather than Error for the
// rest.
TEST(Pmtiles, ReadsTilesRunsAndLeavesWrittenByAnotherWriter) {
    std::vector<fx::ArchiveTile> tiles;
    for (int z = 0; z <= 5; ++z)
        for (int x = 0; x < (1 << z); ++x)
            for (int y = 0; y < (1 << z); ++y)
                // Ocean tiles share one content, so the archive holds runs.
                tiles.push_back({z, x, y,
                                 (x + y) % 3 == 0 ? std::string("ocean")
                                                  : "t" + std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y)});
    // A copy, because after the erase a reference to this slot would show the next tile. The 21
    // tiles of zooms 0 to 2 come first, so index 40 is the 19th after the start of zoom 3: x 2, y
    // 3. Its x + y is 5, so its content is its own and not the shared ocean.
    const fx::ArchiveTile left = tiles[40];
    tiles.erase(tiles.begin() + 40);  // one tile left out
    for (std::size_t leaf : {std::size_t{0}, std::size_t{50}}) {
        fx::ArchiveOptions o;
        o.leafSize = leaf;
        o.metadata = R"({"name":"grid"})";
        std::string error;
        auto a = openBytes(fx::writeArchive(tiles, o), &error);
        ASSERT_TRUE(a) << error;
        EXPECT_EQ(a->header().maxZoom, 5);
        EXPECT_EQ(a->metadata(), R"({"name":"grid"})");
        for (const auto& t : tiles) {
            // A new string for each tile, so bytes left from the tile before cannot pass for a
            // match.
            std::string bytes;
            ASSERT_EQ(a->tile(t.z, t.x, t.y, bytes, &error), eng::pmtiles::Archive::Status::Found)
                << t.z << "/" << t.x << "/" << t.y;
            EXPECT_EQ(bytes, t.bytes);
        }
        std::string bytes;
        // Three ways to be absent: a gap inside the covered zooms, a zoom above the archive's
        // maximum of 5, and a column that zoom 2 does not have, where x runs from 0 to 3.
        EXPECT_EQ(a->tile(left.z, left.x, left.y, bytes, &error), eng::pmtiles::Archive::Status::Missing);
        EXPECT_EQ(a->tile(9, 0, 0, bytes, &error), eng::pmtiles::Archive::Status::Missing);
        EXPECT_EQ(a->tile(2, 9, 0, bytes, &error), eng::pmtiles::Archive::Status::Missing);
    }
}

TEST(Pmtiles, RefusesDamagedArchivesWithTheirSentence) {
    fx::ArchiveOptions o;
    const std::string good = fx::writeArchive({{0, 0, 0, "a"}, {1, 0, 0, "b"}}, o);
    // Works on a copy, so the damage of one case does not carry over into the next.
    auto withByte = [&](std::size_t at, char v) {
        std::string s = good;
        s[at] = v;
        return s;
    };
    // Byte 7 is the version, right after the seven letters of the magic, and byte 97 names the
    // compression of the directories. The header takes 127 bytes, so a cut at 140 leaves it whole
    // with 13 bytes of the root directory, while a cut at 60 falls inside the header.
    struct Case {
        std::string name, bytes, message;
    } cases[] = {
        {"not pmtiles", "GIF89a and more bytes", "This is not a PMTiles file."},
        {"version 2", withByte(7, 2), "PMTiles version 2 is not supported."},
        {"brotli directories", withByte(97, 3), "This PMTiles file uses a compression Corvane cannot read."},
        {"cut short", good.substr(0, 140), "The PMTiles directory is cut short."},
        {"header only", good.substr(0, 60), "The PMTiles header is cut short."},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(openBytes(c.bytes, &error)) << c.name;
        // The exact sentence is compared, so rewording a message in the reader has to be matched
        // here.
        EXPECT_EQ(error, c.message) << c.name;
    }
}

TEST(Pmtiles, DirectoryCountsAndNestingAreBounded) {
    std::vector<eng::pmtiles::Entry> out;
    std::string error;
    // A count of a billion entries in a five-byte directory.
    EXPECT_FALSE(eng::pmtiles::parseDirectory(std::string("\x80\x94\xeb\xdc\x03", 5), out, &error));
    // The count uses up the five bytes, so the first entry has nothing to read. The count must not
    // be trusted to reserve memory before the entries are seen to exist.
    EXPECT_EQ(error, "The PMTiles directory is cut short.");
    // A leaf that points at itself must end, not loop.
    std::string dir;
    // Appends a number seven bits at a time, lowest first, with the high bit set while more bytes
    // follow. For example 300 becomes 0xAC 0x02.
    auto varint = [&](std::uint64_t v) {
        while (v >= 0x80) {
            dir += static_cast<char>((v & 0x7f) | 0x80);
            v >>= 7;
        }
        dir += static_cast<char>(v);
    };
    // A directory is stored by columns: the count, then the tile ids, run lengths, lengths and
    // offsets. The order of these calls is therefore the format itself.
    varint(1);
    varint(0);
    varint(0);  // one entry, tile id 0, run length 0: a leaf
    std::string gz = fx::gzipBytes(dir);
    varint(gz.size());
    // Offsets are stored plus one, so 1 stands for 0. A stored 0 would mean that the entry follows
    // straight after the one before it.
    varint(1);               // offset 0
    std::string loop = dir;  // count, id, run 0, length, offset+1
    std::string root = fx::gzipBytes(loop);
    // Build by hand: header + root; the leaf section is the root itself.
    fx::ArchiveOptions o;
    std::string archive = fx::writeArchive({{0, 0, 0, "x"}}, o);
    // Taking the header from a well-formed archive keeps its magic, version and compression bytes
    // valid, so that just the table of sections has to be overwritten.
    std::string head = archive.substr(0, 127);
    // Writes a 64-bit number in place, lowest byte first, as the header stores it: 127 becomes
    // 0x7f and seven zero bytes.
    auto put = [&](std::size_t at, std::uint64_t v) {
        for (int i = 0; i < 8; ++i) head[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
    };
    // From here the fields go in pairs of offset and length: root directory, metadata, leaf
    // directories, tile data. The root starts at 127, right behind the header.
    put(8, 127);
    put(16, root.size());
    // The metadata section is given offset 0 and length 0, as there is none in this archive.
    put(24, 0);
    put(32, 0);
    // The leaf section has the root's own offset and length, so a leaf entry with offset 0 leads
    // back to the bytes of the root.
    put(40, 127);
    put(48, root.size());
    // The tile data would begin where the file ends and has length 0, so no lookup can end in a
    // real tile.
    put(56, 127 + root.size());
    put(64, 0);
    std::string bytes = head + root;
    auto a = openBytes(bytes, &error);
    // Opening must succeed, as the header and the root are readable. The trouble has to show up in
    // the lookup that follows.
    ASSERT_TRUE(a) << error;
    std::string tile;
    // Error and not Missing: a caller must be able to tell a broken directory from a tile that was
    // left out.
    EXPECT_EQ(a->tile(0, 0, 0, tile, &error), eng::pmtiles::Archive::Status::Error);
    EXPECT_FALSE(error.empty());
}

// ---- Compression and vector tiles -----------------------------------------------------------

TEST(Gzip, InflatesAndCapsAndRefusesDamage) {
    std::string raw(100000, 'a');
    std::string gz = fx::gzipBytes(raw);
    std::string error;
    // value_or turns a failed inflate into an empty string, which then fails the comparison
    // instead of reading an empty optional.
    EXPECT_EQ(eng::inflate(gz, &error).value_or(""), raw);
    // The limit counts the bytes that come out, not those that go in: this input holds 100000, so
    // a cap of 1000 must end the work early.
    EXPECT_FALSE(eng::inflate(gz, &error, 1000));  // a bomb is stopped at the cap
    EXPECT_FALSE(eng::inflate(gz.substr(0, gz.size() / 2), &error));
    EXPECT_EQ(error, "The compressed data is cut short.");
    // The two gzip magic bytes are right and what follows is not, so a check of the magic alone
    // would let this through.
    EXPECT_FALSE(eng::inflate("\x1f\x8b garbage", &error));
}

TEST(VectorTile, RoundTripsLayersGeometryAndValues) {
    eng::EncodeLayer l;
    l.name = "roads";
    l.extent = 4096;
    // The four properties cover the kinds of value a tile has to carry, namely a string, a whole
    // number, a boolean and a fraction, and this feature has an id while the next has none.
    l.features.push_back({eng::GeometryType::LineString,
                          {{{0, 0}, {100, 50}, {4096, 4096}}},
                          {{"class", Value("primary")}, {"lanes", Value(2)}, {"lit", Value(true)}, {"width", Value(7.5)}},
                          42});
    // The ring is passed in closed, with its first point repeated at the end.
    l.features.push_back({eng::GeometryType::Polygon, {{{0, 0}, {10, 0}, {10, 10}, {0, 0}}}, {{"class", Value("primary")}}, {}});
    eng::VectorTile t;
    std::string error;
    ASSERT_TRUE(eng::decodeVectorTile(eng::encodeVectorTile({l}), t, &error)) << error;
    const eng::Layer* roads = t.layer("roads");
    ASSERT_TRUE(roads);
    ASSERT_EQ(roads->features.size(), 2u);
    const auto& f = roads->features[0];
    EXPECT_EQ(f.id.value_or(0), 42u);
    ASSERT_EQ(f.geometry.size(), 1u);
    EXPECT_EQ(f.geometry[0].size(), 3u);
    // Points are stored as steps from the point before, so this one comes out right only if the
    // steps were summed: 100 + 3996. It also lies on the tile's far edge, a coordinate that must
    // be kept.
    EXPECT_EQ(f.geometry[0][2].x, 4096);
    EXPECT_EQ(roads->property(f, "class")->asString(), "primary");
    EXPECT_EQ(roads->property(f, "lanes")->asNumber(), 2);
    EXPECT_TRUE(roads->property(f, "lit")->asBool());
    EXPECT_EQ(roads->property(f, "width")->asNumber(), 7.5);
    // The ring is closed again after ClosePath.
    const auto& ring = roads->features[1].geometry[0];
    // Left open, the ring would end at (10, 10), so comparing x alone is enough to tell 0 from 10.
    EXPECT_EQ(ring.front().x, ring.back().x);
}

// A decoder that fills its output as it reads could fail and still leave some layers behind. Each
// damaged input must give false, a message and an empty tile together.
TEST(VectorTile, DamagedBytesGiveAnErrorNotAHalfTile) {
    eng::EncodeLayer l;
    l.name = "x";
    l.features.push_back({eng::GeometryType::LineString, {{{0, 0}, {5, 5}}}, {}, {}});
    // Encoded whole first, so that one case can be made by cutting three bytes off its end. The
    // length stated for the layer then runs past the data.
    std::string good = eng::encodeVectorTile({l});
    // The last: a layer name sent as a number, which a reader that trusts the tag reads as a
    // one-byte name ("A") of a tile that decodes.
    for (std::string bad : {std::string("\x1a\xff\xff\xff broken"), good.substr(0, good.size() - 3),
                            std::string("\x1a\x04\x22\x02\x08\x99"), std::string("\x1a\x03\x08\x01\x41", 5)}) {
        eng::VectorTile t;
        std::string error;
        EXPECT_FALSE(eng::decodeVectorTile(bad, t, &error));
        EXPECT_TRUE(t.layers.empty());
        EXPECT_FALSE(error.empty());
    }
}

// ---- Expressions and filters ----------------------------------------------------------------

class Props final : public eng::FeatureAccess {
public:
    // Stands in for a decoded feature: the properties are a JSON object, and the geometry type is
    // a line unless the test says otherwise.
    explicit Props(Value v, eng::GeometryType t = eng::GeometryType::LineString) : v_(std::move(v)), t_(t) {}
    const Value* property(std::string_view k) const override { return v_.find(k); }
    eng::GeometryType geometryType() const override { return t_; }
    // The id is the same for every Props. None of the expressions or filters below reads it.
    std::optional<double> id() const override { return 7; }

private:
    Value v_;
    eng::GeometryType t_;
};

TEST(Expression, EvaluatesTheOperatorsTheStylesUse) {
    Props f(parsed(
        R"({"class":"primary","rank":3,"name":"Mill Lane","name:latin":"Mill Lane","ele":412,"brunnel":"bridge","level":1})"));
    // The wanted result is JSON text and is parsed like the expression, so a wanted string needs
    // its own inner quotes.
    struct Case {
        const char* expr;
        const char* want;
    } cases[] = {
        {R"(["get","class"])", R"("primary")"},
        {R"(["coalesce",["get","name:en"],["get","name"]])", R"("Mill Lane")"},
        {R"(["match",["get","class"],["motorway","trunk"],1,"primary",2,0])", "2"},
        {R"(["match",["get","rank"],[1,2],"low","high"])", R"("high")"},
        {R"(["case",["==",["get","brunnel"],"tunnel"],"t",["has","brunnel"],"b","n"])", R"("b")"},
        {R"(["interpolate",["linear"],["zoom"],10,1,14,3])", "2"},
        {R"(["interpolate",["exponential",2],["zoom"],10,0,14,15])", "3"},
        {R"(["interpolate",["linear"],["zoom"],2,1,22,2])", "1.5"},
        {R"(["interpolate",["linear"],["zoom"],10,"#000000",14,"#ffffff"])", R"x("rgba(127.5,127.5,127.5,1)")x"},
        {R"(["step",["zoom"],"a",11,"b",13,"c"])", R"("b")"},
        {R"(["to-string",["get","ele"]])", R"("412")"},
        {R"(["concat",["get","name"]," ",["to-string",["get","ele"]]," m"])", R"("Mill Lane 412 m")"},
        {R"(["upcase",["get","name"]])", R"("MILL LANE")"},
        {R"(["in",["get","class"],["literal",["primary","secondary"]]])", "true"},
        {R"(["!",["in",["get","class"],["literal",["path"]]]])", "true"},
        {R"(["all",[">=",["get","rank"],2],["<",["get","rank"],4]])", "true"},
        {R"(["any",["==",["get","rank"],9],["!=",["get","level"],1]])", "false"},
        {R"(["<=",["length",["get","name"]],6])", "false"},
        {R"(["==",["geometry-type"],"LineString"])", "true"},
        {R"(["+",["*",["get","rank"],2],1])", "7"},
        {R"(["==",["get","missing"],null])", "true"},
        {R"(["<",["get","class"],3])", "false"},
    };
    for (const auto& c : cases) {
        // The zoom is 12, halfway between the stops 10 and 14, so 1 to 3 gives 2. With exponential
        // base 2 the share is (2^2 - 1) / (2^4 - 1) = 3/15, and 15 times that is 3. The step
        // expression gives "b", as 12 lies between 11 and 13.
        Value got = eng::evaluate(parsed(c.expr), {12, &f});
        Value want = parsed(c.want);
        // Numbers get a small tolerance, as interpolation rounds. Other results must be equal, and
        // that includes the colour, which comes back as its rgba text.
        if (want.isNumber()) {
            EXPECT_NEAR(got.asNumber(), want.asNumber(), 1e-9) << c.expr;
        } else EXPECT_EQ(got, want) << c.expr;
    }
}

// In a legacy filter the second item is a bare property name, while an expression has a nested
// array such as ["get","class"] there. Both forms share operators like "==" and "in", so the
// operator alone does not decide.
TEST(Expression, LegacyFiltersAreToldApartAndEvaluated) {
    Props line(parsed(R"({"class":"river","intermittent":1,"admin_level":2})"));
    Props point(parsed(R"({"class":"city"})"), eng::GeometryType::Point);
    // Edge cases in this table: "!=" holds for a property the feature lacks, "$type" asks for the
    // geometry type, a plain true lets the feature pass, and one "any" mixes a legacy child with
    // an expression child.
    struct Case {
        const char* filter;
        const eng::FeatureAccess* feature;
        bool want;
    } cases[] = {
        {R"(["==","class","river"])", &line, true},
        {R"(["!=","class","river"])", &line, false},
        {R"(["!=","missing","x"])", &line, true},
        {R"(["in","class","canal","river"])", &line, true},
        {R"(["!in","class","canal","river"])", &line, false},
        {R"(["has","intermittent"])", &line, true},
        {R"(["!has","brunnel"])", &line, true},
        {R"(["<=","admin_level",2])", &line, true},
        {R"(["==","$type","Point"])", &point, true},
        {R"(["==","$type","Point"])", &line, false},
        {R"(["all",["==","class","river"],["!has","tunnel"]])", &line, true},
        {R"(["none",["==","class","river"]])", &line, false},
        {R"(["any",["==","class","canal"],["==",["get","intermittent"],1]])", &line, true},
        {"true", &line, true},
    };
    for (const auto& c : cases) EXPECT_EQ(eng::evaluateFilter(parsed(c.filter), {10, c.feature}), c.want) << c.filter;
    // The same comparison written in both forms, then "in" with an expression operand, which must
    // not be taken for the legacy list of values.
    EXPECT_TRUE(eng::isLegacyFilter(parsed(R"(["==","class","river"])")));
    EXPECT_FALSE(eng::isLegacyFilter(parsed(R"(["==",["get","class"],"river"])")));
    EXPECT_FALSE(eng::isLegacyFilter(parsed(R"(["in",["get","class"],["literal",["a"]]])")));
}

TEST(Style, LegacyFunctionsAndIgnoredPropertiesDoNotBreakLayers) {
    std::vector<std::string> warnings;
    std::string error;
    auto style = eng::parseStyle(parsed(R"({"version":8,"sources":{"s":{"type":"vector","tiles":["file://x/{z}/{x}/{y}"]}},
      "layers":[{"id":"a","type":"line","source":"s","source-layer":"l",
        "paint":{"line-width":{"base":2,"stops":[[10,1],[12,5]]},"line-gap-width":3,"line-pattern":"p"}},
        {"id":"b","type":"fill-extrusion","source":"s"},{"id":"c","type":"line","source":"nowhere"}]})"),
                                 warnings, &error);
    ASSERT_TRUE(style) << error;
    ASSERT_EQ(style->layers.size(), 1u);  // the extrusion and the layer without a source are left out
    // At zoom 11 with base 2 between the stops 10 and 12, the share is (2 - 1) / (4 - 1) = 1/3, so
    // the width is 1 + 4/3, about 2.33. A reader that ignored the base would give 3.
    EXPECT_NEAR(eng::numberProp(style->layers[0], "line-width", {11, nullptr}, 0), 1 + 4 * (2 - 1.0) / (4 - 1), 1e-9);
    // The property was given in the style but must not be kept on the layer, and its presence must
    // not cost the layer its place.
    EXPECT_FALSE(style->layers[0].find("line-gap-width"));
    EXPECT_FALSE(eng::parseStyle(parsed(R"({"version":7})"), warnings, &error));
    EXPECT_EQ(error, "The map style is not version 8.");
}

TEST(Colour, ReadsTheCssForms) {
    struct Case {
        const char* text;
        // No value means that the text must be refused rather than read as some default colour.
        std::optional<eng::Rgba> want;
    } cases[] = {
        {"#fff", eng::Rgba{1, 1, 1, 1}},
        {"#ff000080", eng::Rgba{1, 0, 0, 128 / 255.f}},
        {"rgba(0, 0, 255, 0.5)", eng::Rgba{0, 0, 1, 0.5}},
        {"rgb(100%,0%,0%)", eng::Rgba{1, 0, 0, 1}},
        {"hsl(120, 100%, 50%)", eng::Rgba{0, 1, 0, 1}},
        {"transparent", eng::Rgba{0, 0, 0, 0}},
        {"#12345", std::nullopt},
        {"rgb(1,2)", std::nullopt},
        {"notacolour", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = eng::parseColour(c.text);
        // Both sides must agree on having a value before want is read below. ASSERT ends the test
        // otherwise.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
        if (got) {
            // The tolerance is finer than one step of an 8-bit channel, about 0.0039, and still
            // tells the alpha 128/255 = 0.502 of the hex case from 0.5.
            EXPECT_NEAR(got->r, c.want->r, 1e-3) << c.text;
            EXPECT_NEAR(got->g, c.want->g, 1e-3) << c.text;
            EXPECT_NEAR(got->b, c.want->b, 1e-3) << c.text;
            EXPECT_NEAR(got->a, c.want->a, 1e-3) << c.text;
        }
    }
}

// ---- Contours, elevation, GeoJSON -----------------------------------------------------------

TEST(Contours, SaddlesGiveTwoLinesAndLevelsFollowTheInterval) {
    // A saddle: high corners on one diagonal.
    std::vector<float> saddle{10, 0, 0, 10};
    // Row by row the grid is 10, 0 and 0, 10, so level 5 crosses all four sides of the one cell.
    // Four crossings make two lines, and the levels 0 and 10 merely touch corners and add none.
    auto lines = eng::traceContours(saddle, 2, 2, 5);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, 5);
    // A cone: each level is one closed line.
    std::vector<float> cone;
    // The top is 100 at (10, 10) and falls by 8 for each sample. The middle of a side is 10 away,
    // at height 20, and a corner is 14.1 away, at about -13.
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x) cone.push_back(static_cast<float>(100 - 8 * std::hypot(x - 10, y - 10)));
    auto rings = eng::traceContours(cone, 21, 21, 20);
    std::set<double> levels;
    for (const auto& r : rings) {
        levels.insert(r.level);
        // Level 40 runs at radius 60 / 8 = 7.5, inside the grid, so it and the higher levels close
        // on themselves. Level 20 has radius 10 and reaches the sides, and level 0 shows only near
        // the corners.
        if (r.level >= 40) {
            EXPECT_LT(std::hypot(r.points.front()[0] - r.points.back()[0], r.points.front()[1] - r.points.back()[1]), 1e-6);
        }
    }
    // Level 100 is absent because the surface touches it in a single point, and -20 because the
    // corners stop at about -13.
    EXPECT_EQ(levels, (std::set<double>{0, 20, 40, 60, 80}));
    // Level ground at 7 lies between the levels 0 and 10, so nothing is crossed.
    EXPECT_TRUE(eng::traceContours(std::vector<float>(4, 7.f), 2, 2, 10).empty());
}

TEST(Contours, TilesCarryHeightAndIndexFlag) {
    map::testing::ensureGuiApp();
    std::string png = fx::demoTerrariumPng(12, 2053, 1440, 256);
    std::string error;
    auto dem = eng::decodeDem(png, eng::DemEncoding::Terrarium, &error);
    ASSERT_TRUE(dem) << error;
    EXPECT_EQ(dem->size, 256);
    eng::VectorTile t;
    // The contours are cut for a tile one zoom deeper than the elevation tile. 4107 is 2 * 2053 +
    // 1 and 2881 is 2 * 1440 + 1, so it is the south-east quarter.
    ASSERT_TRUE(eng::decodeVectorTile(eng::contourTile(*dem, 12, 2053, 1440, 13, 4107, 2881, {}), t, &error));
    const eng::Layer* l = t.layer("contours");
    ASSERT_TRUE(l);
    ASSERT_FALSE(l->features.empty());
    bool sawIndex = false;
    for (const auto& f : l->features) {
        double ele = l->property(f, "ele")->asNumber();
        EXPECT_EQ(std::fmod(ele, 20), 0) << ele;  // zoom 13 takes the 20 m interval
        bool index = l->property(f, "level")->asNumber() == 1;
        // A level of 1 marks the index lines at whole hundreds: 200 carries it, 120 does not. The
        // comparison works both ways, so a missing mark fails as well as a wrong one.
        EXPECT_EQ(index, std::fmod(ele, 100) == 0);
        sawIndex = sawIndex || index;
    }
    // Without at least one line at a whole hundred, the loop above would have checked the flag in
    // one state only.
    EXPECT_TRUE(sawIndex);
}

// Two elevation tiles side by side: the contours of each must meet at the shared edge. Sampled
// from one tile alone, the lines stopped half a sample short of the edge and missed each other.
TEST(Contours, LinesOfNeighbouringTilesMeetAtTheEdge) {
    const int n = 64;
    // Heights are a function of coordinates that run on across both tiles. The top lies next to
    // their shared edge, between columns 63 and 64, so the rings around it cross that edge.
    auto cone = [](int gx, int gy) { return static_cast<float>(400 - 3 * std::hypot(gx - 64.5, gy - 30.5)); };
    // Tile tx starts at column tx * n of the common ground, so column 63 of the west tile and
    // column 0 of the east tile are neighbouring samples.
    auto tile = [&](int tx) {
        auto t = std::make_shared<eng::DemTile>();
        t->size = n;
        t->heights.resize(static_cast<std::size_t>(n) * n);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) t->heights[static_cast<std::size_t>(y) * n + x] = cone(tx * n + x, y);
        return t;
    };
    auto west = tile(0), east = tile(1);
    eng::DemNeighbourhood aroundWest(west), aroundEast(east);
    // The neighbours are indexed row by row from the north-west with the tile itself at 4, so 3 is
    // the west side and 5 the east.
    aroundWest.tiles[5] = east;
    aroundEast.tiles[3] = west;
    eng::ContourOptions options;
    options.steps = {{0, 20, 100}};
    // Where each level's lines cross the shared edge, in tile units from the top.
    auto crossings = [&](const eng::DemNeighbourhood& dem, int x, double edgeX) {
        eng::VectorTile t;
        std::string error;
        EXPECT_TRUE(eng::decodeVectorTile(eng::contourTile(dem, 10, x, 400, 10, x, 400, options), t, &error)) << error;
        // A multiset, so two lines of one level that cross at nearly the same place still count as
        // two.
        std::multiset<std::pair<double, long>> out;
        const eng::Layer* l = t.layer("contours");
        if (!l) return out;
        for (const auto& f : l->features)
            for (const auto& line : f.geometry)
                for (std::size_t i = 0; i + 1 < line.size(); ++i) {
                    const double ax = line[i].x - edgeX, bx = line[i + 1].x - edgeX;
                    // A segment counts when its ends lie on different sides of the edge, with a
                    // point exactly on the edge taken as the right side. A line with a vertex on
                    // the edge is thus counted once as it passes, and a line that stops short is
                    // not counted.
                    if ((ax < 0) == (bx < 0) || ax == bx) continue;
                    // Linear interpolation to the edge: with ax = -10 and bx = 30 the crossing
                    // lies 10 / 40 = a quarter of the way along the segment.
                    const double y = line[i].y + (line[i + 1].y - line[i].y) * (-ax / (bx - ax));
                    // Heights of crossing are grouped in steps of 8 tile units, which absorbs
                    // small rounding differences. A sample is 4096 / 64 = 64 units wide, so a step
                    // is an eighth of a sample.
                    out.insert({l->property(f, "ele")->asNumber(), std::lround(y / 8)});
                }
        return out;
    };
    // The shared edge is the right side of the west tile, x = 4096, and the left side of the east
    // tile, x = 0.
    const auto fromWest = crossings(aroundWest, 0, 4096);
    const auto fromEast = crossings(aroundEast, 1, 0);
    // Two empty sets would be equal, so the comparison below means something only after this
    // check.
    ASSERT_FALSE(fromWest.empty());
    EXPECT_EQ(fromWest, fromEast);
}

// Shading a tile with its neighbours must give exactly what shading the same ground as one bigger
// tile gives: nothing may change at the edges. Shaded from one tile alone, the edge slopes were
// guessed by extending the surface, and a step showed along every tile edge.
TEST(Dem, HillshadeWithNeighboursMatchesOneBiggerTile) {
    map::testing::ensureGuiApp();
    const int n = 32;
    // The hill's top at (36, 30) lies close to (32, 32), where the four small tiles meet, so the
    // ground slopes across the edges under test.
    auto hill = [](int gx, int gy) {
        return static_cast<float>(300 * std::exp(-(std::pow(gx - 36.0, 2) + std::pow(gy - 30.0, 2)) / 200.0));
    };
    auto area = [&](int x0, int y0, int size) {
        auto t = std::make_shared<eng::DemTile>();
        t->size = size;
        t->heights.resize(static_cast<std::size_t>(size) * size);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) t->heights[static_cast<std::size_t>(y) * size + x] = hill(x0 + x, y0 + y);
        return t;
    };
    // Tile 0/720 at zoom 11 (2n pixels) covers tiles 0..1 / 1440..1441 at zoom 12 (n pixels each),
    // with the same ground size per pixel.
    eng::HillshadeStyle style;
    style.exaggeration = 1;
    // The reference picture: inside this tile the edges between the small ones do not exist, so
    // its pixels there show the shading without any break.
    const QImage big = eng::hillshade(*area(0, 0, 2 * n), 11, 720, style);
    auto west = area(0, 0, n), east = area(n, 0, n), south = area(0, n, n), southEast = area(n, n, n);
    // The second pass leaves the neighbours out and must differ. It shows that the ground chosen
    // here can reveal a break, so that a match in the first pass carries weight.
    for (bool withNeighbours : {true, false}) {
        // The tile under test is the north-west quarter of the big one. Its north and west sides
        // are outer sides in both pictures, so just the east, south and south-east neighbours are
        // needed for a match.
        eng::DemNeighbourhood around(west);
        if (withNeighbours) {
            around.tiles[5] = east;
            around.tiles[7] = south;
            around.tiles[8] = southEast;
        }
        const QImage small = eng::hillshade(around, 12, 1440, style);
        int differing = 0;
        // Pixel (x, y) means the same ground in both pictures, since the two start at the same
        // corner.
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) differing += small.pixel(x, y) != big.pixel(x, y);
        if (withNeighbours) {
            EXPECT_EQ(differing, 0);
        } else {
            EXPECT_GT(differing, 0) << "the fixture no longer shows the seam it guards against";
        }
    }
}

TEST(Dem, TerrariumHeightsAndSizeChecks) {
    // Four pixels as red, green, blue, alpha. The height is red * 256 + green + blue / 256 -
    // 32768, so 127, 255, 128 gives 32512 + 255 + 0.5 - 32768 = -0.5, and 130, 10, 64 gives
    // 522.25.
    const unsigned char px[] = {128, 0, 0, 255, 127, 255, 128, 255, 130, 10, 64, 255, 0, 0, 0, 255};
    std::string error;
    auto dem = eng::demFromRgba(px, sizeof px, 2, eng::DemEncoding::Terrarium, &error);
    ASSERT_TRUE(dem);
    EXPECT_FLOAT_EQ(dem->heights[0], 0);
    EXPECT_FLOAT_EQ(dem->heights[1], -0.5);
    EXPECT_FLOAT_EQ(dem->heights[2], 522.25);
    // One pixel short: a tile 2 pixels wide needs 2 * 2 * 4 = 16 bytes. The size must be checked
    // before the pixels are read.
    EXPECT_FALSE(eng::demFromRgba(px, sizeof px - 4, 2, eng::DemEncoding::Terrarium, &error));
    EXPECT_EQ(error, "Expected 16 bytes for a 2 px tile, got 12");
    EXPECT_FALSE(eng::decodeDem("not a picture", eng::DemEncoding::Terrarium, &error));
}

TEST(GeoJson, TilesClipToTheBufferedTile) {
    auto data = eng::parseGeoJson(parsed(R"({"type":"FeatureCollection","features":[
        {"type":"Feature","properties":{"k":"poly"},"geometry":{"type":"Polygon","coordinates":[[[-170,-80],[170,-80],[170,80],[-170,80],[-170,-80]]]}},
        {"type":"Feature","properties":{"k":"line"},"geometry":{"type":"LineString","coordinates":[[-179,0],[179,0]]}},
        {"type":"Feature","properties":{"k":"far"},"geometry":{"type":"Point","coordinates":[100,60]}}]})"),
                                  nullptr);
    ASSERT_TRUE(data);
    // Tile 4/8/8 starts at longitude 0 and the equator and goes 22.5 degrees east and then south.
    // The polygon spreads far past it on each side, and the line runs along its top edge.
    auto t = eng::geoJsonTile(*data, 4, 8, 8, 4096, 0.1);
    const auto& l = t.layers[0];
    ASSERT_EQ(l.features.size(), 2u);  // the far point is in another tile
    for (const auto& f : l.features)
        for (const auto& part : f.geometry)
            for (const auto& p : part) {
                // The buffer is 0.1 of the tile: 4096 * 0.1 = 409.6, which rounds to 410 units
                // outside each side.
                EXPECT_GE(p.x, -410);
                EXPECT_LE(p.x, 4096 + 410);
                EXPECT_GE(p.y, -410);
                EXPECT_LE(p.y, 4096 + 410);
            }
    // Features keep the order of the input, so the line comes second, after the polygon.
    EXPECT_EQ(l.property(l.features[1], "k")->asString(), "line");
}

// ---- The instance ---------------------------------------------------------------------------

Value protocolStyle() {
    return parsed(R"({"version":8,"center":[0.5,47.0],"zoom":14,
      "sources":{"town":{"type":"vector","tiles":["test://town/{z}/{x}/{y}"],"maxzoom":14}},
      "layers":[{"id":"land","type":"background","paint":{"background-color":"#ffffff"}},
        {"id":"building","type":"fill","source":"town","source-layer":"building","paint":{"fill-color":"#000000"}},
        {"id":"place","type":"symbol","source":"town","source-layer":"place",
         "layout":{"text-field":["get","name"],"text-font":["Geist SemiBold"]}}]})");
}

class Instance : public ::testing::Test {
protected:
    static void SetUpTestSuite() { map::testing::ensureGuiApp(); }
};

TEST_F(Instance, CustomProtocolIsCalledConcurrentlyAndIdleFollowsTheLastTile) {
    // Atomic because the handler changes them on several worker threads. They are declared ahead
    // of the map and so outlive it, which the handler's captures by reference rely on.
    std::atomic<int> calls{0}, inFlight{0}, maxInFlight{0};
    eng::MapOptions o;
    o.width = 900;
    o.height = 700;
    o.threads = 4;
    eng::MapInstance map(o);
    map.addProtocol("test", [&](const eng::TileRequest& r) {
        ++calls;
        // Keeps the highest number of calls seen running at once. When another thread changes the
        // maximum first, the exchange fails and reloads seen, and the loop tries again only while
        // now is still larger.
        int now = ++inFlight;
        int seen = maxInFlight.load();
        while (now > seen && !maxInFlight.compare_exchange_weak(seen, now)) {}
        // The pause makes calls overlap. With instant answers the count could stay at 1 even with
        // four threads.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        --inFlight;
        int z, x, y;
        if (std::sscanf(r.url.c_str(), "test://town/%d/%d/%d", &z, &x, &y) != 3) return eng::TileResponse::notFound();
        return eng::TileResponse::ok(fx::demoVectorTile(z, x, y));
    });
    int idles = 0, loaded = 0;
    QObject::connect(&map, &eng::MapInstance::idle, [&] { ++idles; });
    QObject::connect(&map, &eng::MapInstance::styleLoaded, [&] { ++loaded; });
    ASSERT_TRUE(map.setStyle(protocolStyle()));
    ASSERT_TRUE(map.waitForIdle(20000));
    // Gives signals that are still queued a chance to arrive before they are counted.
    QCoreApplication::processEvents();
    // Exactly one: idle must wait for the last tile and not be sent after each of them.
    EXPECT_EQ(idles, 1);
    EXPECT_EQ(loaded, 1);
    // A tile measures 512 pixels at its own zoom, so a view of 900 by 700 touches at least two
    // columns and two rows.
    EXPECT_GE(calls.load(), 4);
    EXPECT_GT(maxInFlight.load(), 1);
    // The town centre has buildings drawn in black.
    QImage img = map.image();
    int dark = 0;
    // Looks at each third pixel in both directions, which is enough for a rough count of dark
    // ones.
    for (int y = 0; y < img.height(); y += 3)
        for (int x = 0; x < img.width(); x += 3) dark += qGray(img.pixel(x, y)) < 60;
    EXPECT_GT(dark, 50);
    // Reloading a source fetches its tiles again and ends idle once more.
    int before = calls.load();
    // The address is the same as before, so the tiles have to be asked for again although nothing
    // in it has changed.
    map.setSourceTiles("town", {"test://town/{z}/{x}/{y}"});
    ASSERT_TRUE(map.waitForIdle(20000));
    EXPECT_GT(calls.load(), before);
    EXPECT_EQ(idles, 2);
}

TEST_F(Instance, TilesThatLeaveTheViewAreAbortedAndStandInsShowMeanwhile) {
    // Flat and tilted.
    for (double pitch : {0.0, 45.0}) {
        std::atomic<int> aborted{0};
        // Atomic because the test switches it while the worker threads read it.
        std::atomic<bool> slow{false};
        eng::MapOptions o;
        o.width = 400;
        o.height = 300;
        eng::MapInstance map(o);
        map.addProtocol("test", [&](const eng::TileRequest& r) {
            if (slow) {
                // Waits for up to a second, 100 times 10 ms, and looks for the abort each time, so
                // an aborted request gives its thread back quickly.
                for (int i = 0; i < 100 && !r.isAborted(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                // The loop ends either by the abort or by time running out, so the reason is
                // checked again. A request that was merely slow still gets its tile.
                if (r.isAborted()) {
                    ++aborted;
                    return eng::TileResponse{eng::TileResponse::Status::Aborted, {}, {}};
                }
            }
            int z, x, y;
            std::sscanf(r.url.c_str(), "test://town/%d/%d/%d", &z, &x, &y);
            return eng::TileResponse::ok(fx::demoVectorTile(z, x, y));
        });
        ASSERT_TRUE(map.setStyle(protocolStyle()));
        map.jumpTo({0.5, 47.0, 13, pitch});
        // The zoom-13 tiles must be loaded and drawn first, as they are what can stand in for the
        // next zoom.
        ASSERT_TRUE(map.waitForIdle(20000));
        QImage before = map.image();
        // Deeper and slow: the zoom-13 picture stands in, then the view moves far away.
        slow = true;
        map.jumpTo({0.5, 47.0, 14, pitch});
        // Draws at once instead of waiting for idle, because the picture wanted is the one before
        // the slow zoom-14 tiles arrive.
        map.renderFrame();
        QImage standIn = map.image();
        int dark = 0;
        for (int y = 0; y < standIn.height(); y += 2)
            for (int x = 0; x < standIn.width(); x += 2) dark += qGray(standIn.pixel(x, y)) < 60;
        EXPECT_GT(dark, 20) << "the parent zoom's picture stands in while tiles load, pitch " << pitch;
        EXPECT_FALSE(map.isIdle());
        // Lets worker threads begin the slow requests, so that some are running when the view
        // leaves them.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Far from the first place, so none of the tiles on their way is needed any more.
        map.jumpTo({-120, 40, 14, pitch});
        map.renderFrame();
        QElapsedTimer t;
        t.start();
        while (aborted.load() == 0 && t.elapsed() < 3000) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_GT(aborted.load(), 0);
        // The requests for the new view now answer without the pause, and the map can come to
        // rest.
        slow = false;
        EXPECT_TRUE(map.waitForIdle(20000));
    }
}

// While the camera moves, a new zoom shows the ground already drawn, scaled, and draws no tile
// anew for every passing zoom; once the motion ends the tiles are drawn for the zoom at rest.
TEST_F(Instance, WhileMovingAZoomShowsStandInsUntilTheMotionEnds) {
    eng::MapOptions o;
    o.width = 400;
    o.height = 300;
    eng::MapInstance map(o);
    map.addProtocol("test", [](const eng::TileRequest& r) {
        int z, x, y;
        std::sscanf(r.url.c_str(), "test://town/%d/%d/%d", &z, &x, &y);
        return eng::TileResponse::ok(fx::demoVectorTile(z, x, y));
    });
    ASSERT_TRUE(map.setStyle(protocolStyle()));
    map.jumpTo({0.5, 47.0, 13.2, 0});
    ASSERT_TRUE(map.waitForIdle(20000));
    map.setMoving(true);
    map.jumpTo({0.5, 47.0, 13.5, 0});
    // Events are handled for 300 ms, so a map that did redraw its tiles during the motion would
    // have had the time to finish and turn idle.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(map.isIdle()) << "tiles were drawn anew while the camera moved";
    const QImage standIn = map.image();
    int dark = 0;
    for (int y = 0; y < standIn.height(); y += 2)
        for (int x = 0; x < standIn.width(); x += 2) dark += qGray(standIn.pixel(x, y)) < 60;
    EXPECT_GT(dark, 20) << "nothing stands in for the ground";
    // Place names stay on the map, from the stand-ins' labels.
    EXPECT_FALSE(map.queryRenderedFeatures(QRectF(0, 0, 400, 300), {"place"}).empty()) << "the labels went while zooming";
    // Ending the motion has to be enough to start the drawing that was put off, as no further
    // camera change follows.
    map.setMoving(false);
    EXPECT_TRUE(map.waitForIdle(20000));
}

TEST_F(Instance, ProjectionRoundTripsAndZoomKeepsTheAnchor) {
    eng::MapOptions o;
    o.width = 800;
    o.height = 600;
    o.camera = eng::Camera{0.5, 47, 12, 0};
    eng::MapInstance map(o);
    // The camera's own position must fall in the middle of the view: 800 / 2 and 600 / 2.
    QPointF c = map.project(0.5, 47);
    EXPECT_NEAR(c.x(), 400, 1e-6);
    EXPECT_NEAR(c.y(), 300, 1e-6);
    auto ll = map.unproject({123, 456});
    QPointF back = map.project(ll[0], ll[1]);
    EXPECT_NEAR(back.x(), 123, 1e-6);
    EXPECT_NEAR(back.y(), 456, 1e-6);
    // zoomAround only works out the new camera. The view changes with the jumpTo that follows.
    eng::Camera z = map.zoomAround({100, 100}, 14.5);
    map.jumpTo(z);
    QPointF same = map.project(ll[0], ll[1]);
    (void)same;
    auto under = map.unproject({100, 100});
    // A second map made from the same options still has the first camera, so it gives the ground
    // that lay under (100, 100) before the zoom.
    auto before = eng::MapInstance(o).unproject({100, 100});
    EXPECT_NEAR(under[0], before[0], 1e-9);
    EXPECT_NEAR(under[1], before[1], 1e-9);
    // Out-of-range cameras are clamped rather than drawn as nonsense.
    map.jumpTo({500, 95, 40, 80});
    // The limits are zoom 24, pitch 60 and the latitude of 85.05 degrees at which the Web Mercator
    // world becomes a square.
    EXPECT_EQ(map.camera().zoom, 24);
    EXPECT_NEAR(map.camera().lat, 85.0511287798066, 1e-9);
    EXPECT_EQ(map.camera().pitch, 60);
}

TEST_F(Instance, RenderedFeaturesAreThoseDrawnInTheRectangle) {
    eng::MapOptions o;
    o.width = 600;
    o.height = 400;
    eng::MapInstance map(o);
    map.addProtocol("test", [](const eng::TileRequest& r) {
        int z, x, y;
        std::sscanf(r.url.c_str(), "test://town/%d/%d/%d", &z, &x, &y);
        return eng::TileResponse::ok(fx::demoVectorTile(z, x, y));
    });
    ASSERT_TRUE(map.setStyle(protocolStyle()));
    ASSERT_TRUE(map.waitForIdle(20000));
    auto all = map.queryRenderedFeatures(QRectF(0, 0, 600, 400), {"place"});
    // The view takes in several tiles, but the town's label must be reported once.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].properties.get("name").asString(), "Ashcombe");
    EXPECT_EQ(all[0].layer, "place");
    // The corner holds no label, so this fails if the rectangle is ignored and the features of the
    // whole view are returned.
    EXPECT_TRUE(map.queryRenderedFeatures(QRectF(0, 0, 20, 20), {"place"}).empty());
    auto buildings = map.queryRenderedFeatures(QRectF(0, 0, 600, 400), {"building"});
    EXPECT_GT(buildings.size(), 100u);
    // A layer id the style does not have gives an empty answer and not an unfiltered one.
    EXPECT_TRUE(map.queryRenderedFeatures(QRectF(0, 0, 600, 400), {"no-such-layer"}).empty());
}

TEST(Perspective, ViewAndGroundAreInverseAndPitchZeroIsTheFlatMap) {
    const double lon = 0.5, lat = 47, zoom = 13;
    const eng::WorldPoint c = eng::lonLatToWorld(lon, lat);
    // The width of the whole world in layout pixels at this zoom, 512 * 8192 = 4194304. Dividing
    // pixels by it gives world units, in which the world is 1 wide.
    const double world = 512 * std::pow(2.0, zoom);
    struct Case {
        double pitch, px, py, h;  // view point and height (layout pixels)
    };
    const Case cases[] = {{0, 100, 80, 0},  {0, 700, 500, 0}, {30, 100, 80, 0},    {48, 400, 20, 0},
                          {60, 10, 590, 0}, {60, 400, 5, 0},  {48, 250, 300, 120}, {60, 600, 420, 40}};
    for (const auto& k : cases) {
        eng::Perspective v(lon, lat, zoom, k.pitch, 800, 600);
        // A point of the view lies on a ray that meets each height at another place, so the way
        // back needs the same height k.h to return to the start.
        auto g = v.toGround({k.px, k.py}, k.h);
        ASSERT_TRUE(g) << k.pitch << " " << k.py;
        auto back = v.toView(g->first, g->second, k.h);
        ASSERT_TRUE(back);
        EXPECT_NEAR(back->x(), k.px, 1e-6) << k.pitch;
        EXPECT_NEAR(back->y(), k.py, 1e-6) << k.pitch;
        // Without pitch a pixel is a fixed piece of ground: the view point 100 lies 300 pixels
        // west of the centre at 400, so 300 / world is taken from x.
        if (k.pitch == 0 && k.h == 0) {
            EXPECT_NEAR(g->first, c.x + (k.px - 400) / world, 1e-12);
            EXPECT_NEAR(g->second, c.y + (k.py - 300) / world, 1e-12);
        }
    }
    eng::Perspective tilted(lon, lat, zoom, 60, 800, 600);
    // The centre stays put; a raised point shows higher up; farther ground shows smaller.
    auto centre = tilted.toView(c.x, c.y, 0);
    EXPECT_NEAR(centre->x(), 400, 1e-9);
    EXPECT_NEAR(centre->y(), 300, 1e-9);
    EXPECT_LT(tilted.toView(c.x, c.y, 50)->y(), 300);
    const double step = 100 / world;
    // World y grows towards the south, which is the near side of the tilted view. The same 100
    // pixels of ground are measured two steps nearer and two steps farther than the centre.
    double nearWidth = tilted.toView(c.x + step, c.y + 2 * step, 0)->x() - tilted.toView(c.x, c.y + 2 * step, 0)->x();
    double farWidth = tilted.toView(c.x + step, c.y - 2 * step, 0)->x() - tilted.toView(c.x, c.y - 2 * step, 0)->x();
    EXPECT_GT(nearWidth, farWidth * 1.3);
    // Behind the camera and above the horizon there is no answer.
    EXPECT_FALSE(tilted.toView(c.x, c.y + 4000 / world, 0));
    // The point lies 900 pixels above the centre, where the ray through it no longer meets the
    // ground.
    EXPECT_FALSE(tilted.toGround({400, -600}, 0));
}

// The hillshade layer draws from the same source dem that the terrain test later passes to
// setTerrain. The ground is plain, so there are no labels or buildings here.
Value terrainStyle() {
    return parsed(R"({"version":8,"center":[0.52,47.01],"zoom":12.6,
      "sources":{"dem":{"type":"raster-dem","tiles":["test://dem/{z}/{x}/{y}"],"encoding":"terrarium","tileSize":256,"maxzoom":12}},
      "layers":[{"id":"land","type":"background","paint":{"background-color":"#f0f0f0"}},
        {"id":"relief","type":"hillshade","source":"dem"}]})");
}

TEST_F(Instance, TiltedProjectionZoomAndTerrainHeights) {
    eng::MapOptions o;
    o.width = 640;
    o.height = 420;
    eng::MapInstance map(o);
    map.addProtocol("test", [](const eng::TileRequest& r) {
        int z, x, y;
        if (std::sscanf(r.url.c_str(), "test://dem/%d/%d/%d", &z, &x, &y) != 3) return eng::TileResponse::notFound();
        return eng::TileResponse::ok(fx::demoTerrariumPng(z, x, y, 256));
    });
    ASSERT_TRUE(map.setStyle(terrainStyle()));
    map.jumpTo({0.52, 47.01, 12.6, 55});
    ASSERT_TRUE(map.waitForIdle(20000));
    // Flat but tilted: the view and the ground round-trip, and zooming about a point keeps the
    // ground under it.
    const double hillLon = 0.529, hillLat = 47.018;  // the highest of the invented hills, ~410 m
    // Taken before terrain is turned on. It is the reference both for the raised hill and for the
    // return to flat ground at the end.
    QPointF flatHill = map.project(hillLon, hillLat);
    auto ll = map.unproject({150, 120});
    QPointF back = map.project(ll[0], ll[1]);
    EXPECT_NEAR(back.x(), 150, 1e-6);
    EXPECT_NEAR(back.y(), 120, 1e-6);
    // Zooms about a point of the view, checks that the same ground is still under it, and puts the
    // camera back so that the calls do not affect one another. An ASSERT in here leaves the
    // lambda, not the whole test.
    auto checkAnchor = [&](const QPointF& at, double zoom) {
        auto under = map.unproject(at);
        eng::Camera saved = map.camera();
        map.jumpTo(map.zoomAround(at, zoom));
        EXPECT_NEAR(map.camera().pitch, 55, 1e-9);
        // With terrain the answer of unproject depends on heights, so the elevation tiles for the
        // new view must have loaded first.
        if (map.terrain()) {
            ASSERT_TRUE(map.waitForIdle(20000));
        }
        auto after = map.unproject(at);
        EXPECT_NEAR(after[0], under[0], 2e-6) << zoom;
        EXPECT_NEAR(after[1], under[1], 2e-6) << zoom;
        map.jumpTo(saved);
        // The old view has to settle again as well, or the next check would start from heights
        // that are still loading.
        if (map.terrain()) {
            ASSERT_TRUE(map.waitForIdle(20000));
        }
    };
    // Once zooming in about a point in the upper left, and once zooming out, from 12.6 to 11.9,
    // about a point in the lower right.
    checkAnchor({150, 120}, 13.4);
    checkAnchor({500, 380}, 11.9);
    // With terrain, the hill stands up: its top shows higher in the view than the flat ground
    // there, and the ground under that point of the view is the hilltop again.
    map.setTerrain(std::string("dem"), 2);
    ASSERT_TRUE(map.waitForIdle(20000));
    QPointF hill = map.project(hillLon, hillLat);
    // Raised ground moves up the view, which means a smaller y. The margin of 20 pixels keeps
    // rounding from passing for a hill.
    EXPECT_LT(hill.y(), flatHill.y() - 20);
    auto top = map.unproject(hill);
    // The tolerance is 2e-4 degrees, about 22 metres of latitude, wider than on flat ground, since
    // the place is found where the view's ray meets the raised surface.
    EXPECT_NEAR(top[0], hillLon, 2e-4);
    EXPECT_NEAR(top[1], hillLat, 2e-4);
    checkAnchor(hill, 13.2);
    // Looking straight down, terrain changes nothing; turning it off flattens the tilted view.
    map.setTerrain(std::nullopt);
    ASSERT_TRUE(map.waitForIdle(20000));
    EXPECT_NEAR(map.project(hillLon, hillLat).y(), flatHill.y(), 1e-6);
    // A name that no source has must leave terrain off rather than be kept.
    map.setTerrain(std::string("nothing"));
    EXPECT_FALSE(map.terrain());
}

TEST_F(Instance, LabelsBehindHillsAreNotDrawn) {
    // Looking north over the highest hill, heights tripled: find ground beyond it that the hill
    // hides (the view's ray through its place meets the hill first) and ground that shows.
    auto open = [](const std::string& extra) {
        // Builds the same tilted map twice over: without extra it has terrain alone, and with it
        // one more source and a label layer. It returns a pointer because a QObject cannot be
        // copied or moved.
        eng::MapOptions o;
        o.width = 640;
        o.height = 420;
        auto map = std::make_unique<eng::MapInstance>(o);
        map->addProtocol("test", [](const eng::TileRequest& r) {
            int z, x, y;
            if (std::sscanf(r.url.c_str(), "test://dem/%d/%d/%d", &z, &x, &y) != 3) return eng::TileResponse::notFound();
            return eng::TileResponse::ok(fx::demoTerrariumPng(z, x, y, 256));
        });
        // The label layer is added only together with extra, since it names the source g that
        // extra defines. Overlap is allowed, so a missing label cannot be the result of a
        // collision.
        Value style = parsed(
            R"({"version":8,"center":[0.529,47.0],"zoom":12.5,"pitch":60,
          "terrain":{"source":"dem","exaggeration":3},
          "sources":{"dem":{"type":"raster-dem","tiles":["test://dem/{z}/{x}/{y}"],"encoding":"terrarium","tileSize":256,"maxzoom":12}
            )" +
            extra + R"(},
          "layers":[{"id":"land","type":"background","paint":{"background-color":"#f0f0f0"}}
            )" +
            (extra.empty()
                 ? ""
                 : R"(,{"id":"names","type":"symbol","source":"g","layout":{"text-field":"{name}","text-allow-overlap":true}})") +
            "]}");
        EXPECT_TRUE(map->setStyle(style));
        EXPECT_TRUE(map->waitForIdle(20000));
        return map;
    };
    // A map without labels, used just to find out which latitudes show and which are hidden.
    auto probe = open("");
    std::vector<double> hiddenLats;
    std::optional<double> hidden, shown;
    // Walks north along the hill's longitude in steps of 0.001 degrees, about 111 metres.
    for (double lat = 47.005; lat < 47.05; lat += 0.001) {
        QPointF at = probe->project(0.529, lat);
        // Places near the top or bottom of the view are passed over, as a label there could be
        // missing for reasons other than the hill.
        if (at.y() < 5 || at.y() > 415) continue;
        auto back = probe->unproject(at);
        // Projecting and going back returns the same latitude when the ground is visible. If the
        // hill stands in front, the ray meets it first and a latitude nearer the viewer comes
        // back, off by more than 2e-4.
        if (std::abs(back[1] - lat) < 2e-4) {
            // The first match is kept, so this is the visible place nearest the viewer.
            if (!shown) shown = lat;
        } else {
            hiddenLats.push_back(lat);
        }
    }
    // Well inside the hidden stretch, not at its edge.
    if (!hiddenLats.empty()) hidden = hiddenLats[hiddenLats.size() / 2];
    ASSERT_TRUE(hidden) << "some ground beyond the hill is hidden";
    for (auto [lat, drawn] : {std::pair{*hidden, false}, std::pair{shown.value_or(0), true}}) {
        // Zero marks that no visible place was found, and that half of the check is then left out.
        if (lat == 0) continue;
        auto map = open(R"(,"g":{"type":"geojson","data":{"type":"Feature","properties":{"name":"Farm"},
          "geometry":{"type":"Point","coordinates":[0.529,)" +
                        std::to_string(lat) + "]}}}");
        // One map is made per label, so the count is 1 when it is drawn and 0 when the hill hides
        // it.
        EXPECT_EQ(map->queryRenderedFeatures(QRectF(0, 0, 640, 420), {"names"}).size(), drawn ? 1u : 0u) << lat;
    }
}

TEST_F(Instance, SparseSourcesFallBackToTheParentTile) {
    // The source has tiles down to zoom 13 only, but says it goes to 14.
    for (bool sparse : {true, false}) {
        eng::MapOptions o;
        o.width = 400;
        o.height = 300;
        eng::MapInstance map(o);
        std::mutex m;
        std::set<int> zooms;
        map.addProtocol("test", [&](const eng::TileRequest& r) {
            int z, x, y;
            std::sscanf(r.url.c_str(), "test://town/%d/%d/%d", &z, &x, &y);
            // The handler runs on several worker threads at once, and a std::set must not be
            // changed by two of them together.
            std::lock_guard lock(m);
            zooms.insert(z);
            // Zoom 14 is refused although the style promises it, which is the case the sparse flag
            // is for.
            return z > 13 ? eng::TileResponse::notFound() : eng::TileResponse::ok(fx::demoVectorTile(z, x, y));
        });
        Value style = parsed(std::string(R"({"version":8,"center":[0.5,47.0],"zoom":14.5,
          "sources":{"town":{"type":"vector","tiles":["test://town/{z}/{x}/{y}"],"maxzoom":14,"sparse":)") +
                             (sparse ? "true" : "false") + R"(}},
          "layers":[{"id":"land","type":"background","paint":{"background-color":"#ffffff"}},
            {"id":"building","type":"fill","source":"town","source-layer":"building","paint":{"fill-color":"#000000"}}]})");
        ASSERT_TRUE(map.setStyle(style));
        ASSERT_TRUE(map.waitForIdle(20000));
        QImage img = map.image();
        int dark = 0;
        for (int y = 0; y < img.height(); y += 3)
            for (int x = 0; x < img.width(); x += 3) dark += qGray(img.pixel(x, y)) < 60;
        // At zoom 14.5 the map asks for zoom 14, the source's maximum. That must happen first,
        // whether or not the source is sparse.
        EXPECT_EQ(zooms.count(14), 1u);
        // The parent zoom may be asked for only when the source is marked sparse. Otherwise a
        // missing tile simply means empty ground.
        EXPECT_EQ(zooms.count(13), sparse ? 1u : 0u);
        if (sparse) {
            EXPECT_GT(dark, 50) << "the zoom-13 buildings stand in";
        } else EXPECT_EQ(dark, 0);
        // The query has to agree with the picture: buildings drawn from the parent tile are found,
        // and where none is drawn none is reported.
        EXPECT_EQ(map.queryRenderedFeatures(QRectF(0, 0, 400, 300), {"building"}).empty(), !sparse);
    }
}

TEST_F(Instance, FeaturesWithoutIdsAreAnsweredOncePerFeature) {
    // A road without an id crosses four view tiles; two sheds without ids and with the same
    // properties stand in different tiles, and two more in one tile.
    eng::MapOptions o;
    o.width = 900;
    o.height = 600;
    eng::MapInstance map(o);
    Value style = parsed(R"({"version":8,"center":[0.5,47.0],"zoom":15,
      "sources":{"g":{"type":"geojson","data":{"type":"FeatureCollection","features":[
        {"type":"Feature","properties":{"kind":"road"},"geometry":{"type":"LineString","coordinates":[[0.49,47.0005],[0.51,46.9995]]}},
        {"type":"Feature","properties":{"kind":"shed"},"geometry":{"type":"Polygon","coordinates":[[[0.4935,47.001],[0.4937,47.001],[0.4937,47.0012],[0.4935,47.001]]]}},
        {"type":"Feature","properties":{"kind":"shed"},"geometry":{"type":"Polygon","coordinates":[[[0.5065,46.999],[0.5067,46.999],[0.5067,46.9992],[0.5065,46.999]]]}},
        {"type":"Feature","properties":{"kind":"shed"},"geometry":{"type":"Polygon","coordinates":[[[0.5075,46.999],[0.5077,46.999],[0.5077,46.9992],[0.5075,46.999]]]}},
        {"type":"Feature","properties":{"kind":"shed"},"geometry":{"type":"Polygon","coordinates":[[[0.5076,46.9991],[0.5078,46.9991],[0.5078,46.9993],[0.5076,46.9991]]]}}]}}},
      "layers":[{"id":"land","type":"background","paint":{"background-color":"#ffffff"}},
        {"id":"ground","type":"fill","source":"g","paint":{"fill-color":"#777777"}},
        {"id":"line","type":"line","source":"g","paint":{"line-color":"#000000","line-width":3}}]})");
    ASSERT_TRUE(map.setStyle(style));
    ASSERT_TRUE(map.waitForIdle(20000));
    auto lines = map.queryRenderedFeatures(QRectF(0, 0, 900, 600), {"line"});
    int roads = 0;
    // The line layer has no filter and takes its features from the same source as the sheds, so
    // the road is picked out by its kind before counting.
    for (const auto& f : lines) roads += f.properties.get("kind").asString() == "road";
    EXPECT_EQ(roads, 1);
    auto sheds = map.queryRenderedFeatures(QRectF(0, 0, 900, 600), {"ground"});
    // The four sheds share their properties and have no ids, and the last two even overlap, so
    // neither properties nor position may be used loosely to merge them. The road, being a line,
    // is not among the filled features.
    EXPECT_EQ(sheds.size(), 4u);
}

TEST_F(Instance, LineLabelsKeepClearOfOtherLabels) {
    // A road name in half-transparent red and a height label on a contour in half-transparent
    // blue, the two lines side by side at a range of distances (no padding, wide haloes). Where
    // both inks lie the picture turns purple, about (127, 63, 191); one colour over itself (where
    // neighbouring glyphs' haloes meet) stays red or blue.
    int bothPlaced = 0;
    // The distance between the lines grows from 4 to 30 steps, about 4 to 28 pixels, so it passes
    // from labels that collide to labels that both fit.
    for (int step = 4; step <= 30; ++step) {
        const double offset = step * 1e-5;  // degrees of longitude, about 0.93 view pixels each
        eng::MapOptions o;
        o.width = 320;
        o.height = 240;
        eng::MapInstance map(o);
        // The middle of one zoom-16 tile, so that the lines are not cut by tile edges.
        const double cx = 0.50262451171875, cy = 47.00086080525213;
        // to_string writes six decimals, enough to keep steps of 1e-5 degrees apart.
        auto at = [](double x, double y) { return "[" + std::to_string(x) + "," + std::to_string(y) + "]"; };
        // At latitude 47 a degree of longitude is about 0.68 as long on the view as one of
        // latitude. Moving east by shift and south by 0.68 * shift therefore gives equal pixels
        // both ways, at right angles to the diagonal line.
        auto line = [&](const char* name, double shift) {
            // Diagonal lines (45° on the view), moved across themselves by `shift`.
            const double x = cx + shift, y = cy - shift * 0.68;
            return std::string(R"({"type":"Feature","properties":{"name":")") + name +
                   R"("},"geometry":{"type":"LineString","coordinates":[)" + at(x - 0.0015, y - 0.001) + "," +
                   at(x + 0.0015, y + 0.001) + "]}}";
        };
        // Each label gets its own layer, chosen by name, so that it can have its own colour. Text
        // and halo share that colour, which makes the whole inked area of a label count.
        auto layer = [](const char* id, const char* name, const char* colour) {
            return std::string(R"({"id":")") + id + R"(","type":"symbol","source":"g","filter":["==","name",")" + name +
                   R"("],"layout":{"symbol-placement":"line-center","text-field":"{name}","text-size":14,"text-padding":0,
                   "text-font":["Geist Medium"]},"paint":{"text-color":")" +
                   colour + R"(","text-halo-color":")" + colour + R"(","text-halo-width":3,"text-opacity":0.5}})";
        };
        Value style =
            parsed(R"({"version":8,"center":)" + at(cx, cy) + R"(,"zoom":16,
          "sources":{"g":{"type":"geojson","data":{"type":"FeatureCollection","features":[)" +
                   line("Long Diagonal Road", 0) + "," + line("300", offset) + R"(]}}},
          "layers":[{"id":"land","type":"background","paint":{"background-color":"#ffffff"}},)" +
                   layer("road-name", "Long Diagonal Road", "#ff0000") + "," + layer("contour-label", "300", "#0000ff") + "]}");
        ASSERT_TRUE(map.setStyle(style));
        ASSERT_TRUE(map.waitForIdle(20000));
        // When the lines are too close one label gives way, and there is nothing to compare at
        // this distance.
        if (map.queryRenderedFeatures(QRectF(0, 0, 320, 240), {"road-name", "contour-label"}).size() < 2) continue;
        ++bothPlaced;
        const QImage img = map.image();
        int purple = 0;  // pixels where both labels' ink lies
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                // On white, red ink gives about (255, 127, 127), where blue minus green is 0, and
                // blue ink gives (127, 127, 255), where red minus green is 0. Both together give
                // (127, 63, 191), with differences of 64 and 128, and only then do both exceed 40.
                QRgb c = img.pixel(x, y);
                // Red alone keeps blue equal to green, blue alone keeps red equal to green.
                purple += qRed(c) - qGreen(c) > 40 && qBlue(c) - qGreen(c) > 40;
            }
        EXPECT_EQ(purple, 0) << "lines " << step << " steps apart";
    }
    // If one label were dropped at each distance, the loop would have compared nothing and still
    // passed.
    EXPECT_GT(bothPlaced, 0) << "far enough apart, both labels are placed";
}

TEST_F(Instance, SchemesOutsideTheRegisteredOnesAreNeverFetched) {
    // A fetcher of its own with no protocol added, so not even the https address has a handler
    // here.
    eng::TileFetcher f;
    for (const char* url : {"ftp://example.org/1/2/3", "javascript:alert(1)", "https://example.org/1/2/3", "/etc/passwd"}) {
        auto r = f.fetch({url, nullptr});
        // Failed, not a missing tile: an address that cannot be fetched must not look like empty
        // ground.
        EXPECT_EQ(r.status, eng::TileResponse::Status::Failed) << url;
    }
}

}  // namespace
