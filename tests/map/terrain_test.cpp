// Heights from elevation tiles: bilinear reading across tile edges on synthetic tiles (a plane is
// read exactly, a cone peaks at its apex), the zoom passes, and the decoded-tile cache over
// Terrarium pictures.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "fixtures.h"
#include "map/elevation.h"
#include "map/tile_elevation.h"

namespace corvane::map {
namespace {

using Tile = std::shared_ptr<const engine::DemTile>;

// Tiles whose pixel centres hold f(global pixel x, global pixel y) at zoom z.
struct SyntheticTiles {
    int size = 4;
    std::function<double(double gx, double gy, int z)> f;
    std::function<bool(int z, int x, int y)> present = [](int, int, int) { return true; };
    mutable std::map<std::array<int, 3>, int> fetches;

    DemTileGetter getter() const {
        return [this](int z, int x, int y) -> Tile {
            ++fetches[{z, x, y}];
            if (!present(z, x, y)) return nullptr;
            auto t = std::make_shared<engine::DemTile>();
            t->size = size;
            t->heights.resize(static_cast<std::size_t>(size) * size);
            for (int j = 0; j < size; ++j)
                for (int i = 0; i < size; ++i)
                    t->heights[static_cast<std::size_t>(j) * size + i] = static_cast<float>(f(x * size + i, y * size + j, z));
            return t;
        };
    }
};

// The global pixel position the sampler reads a point at (pixel centres at whole numbers).
geo::Point pixelOf(const Position& p, int z, int size) {
    const geo::Point w = geo::toWorldPixel(p, z);  // 512 px tiles
    return {w[0] / 512 * size - 0.5, w[1] / 512 * size - 0.5};
}

TEST(TileHeights, APlaneReadsExactlyAcrossTileEdges) {
    SyntheticTiles tiles;
    tiles.f = [](double gx, double gy, int) { return 100 + 0.75 * gx - 0.5 * gy; };
    const int z = 12;
    const TileElevation source({"Synthetic", z, tiles.size}, tiles.getter());
    // A line that crosses many 4-pixel tiles in both directions.
    const Position a{9.5, 47.5}, b{10.9, 46.6};
    const auto samples = source.profile({a, b}, {400, std::nullopt});
    for (const auto& s : samples) {
        ASSERT_TRUE(s.height);
        const geo::Point px = pixelOf(s.at, z, tiles.size);
        EXPECT_NEAR(*s.height, 100 + 0.75 * px[0] - 0.5 * px[1], 1e-3);
    }
    // Each tile was fetched once for the whole profile.
    for (const auto& [key, n] : tiles.fetches) EXPECT_EQ(n, 1);
}

TEST(TileHeights, AConePeaksAtItsApex) {
    SyntheticTiles tiles;
    tiles.size = 8;
    const int z = 11;
    const Position apex{-1.8, 51.07};
    const geo::Point centre = pixelOf(apex, z, tiles.size);
    tiles.f = [centre](double gx, double gy, int) {
        return std::max(0.0, 300 - 10 * std::hypot(gx - centre[0], gy - centre[1]));
    };
    const TileElevation source({"Cone", z, tiles.size}, tiles.getter());
    const auto s = source.profile({{-2.6, 51.07}, {-1.0, 51.07}}, {161, std::nullopt});
    const auto st = profileStats(s);
    ASSERT_TRUE(st);
    EXPECT_NEAR(st->high, 300, 8);
    EXPECT_NEAR(st->low, 0, 1e-9);
    EXPECT_NEAR(st->ascent, st->descent, 8);
    EXPECT_TRUE(st->firstObstruction);  // the cone stands between the two ends
}

TEST(TileHeights, MissingTilesLeaveOutTheirPixels) {
    SyntheticTiles tiles;
    const int z = 3;
    tiles.f = [](double, double, int) { return 50; };
    tiles.present = [](int, int x, int y) { return x == 4 && y == 2; };
    const TileElevation source({"One tile", z, tiles.size}, tiles.getter());
    // Tile 4/2 at zoom 3 spans longitudes 0 to 45. Its first pixel column's centre is at 5.625 degrees;
    // a point at 1 degree reads half from the missing tile to the west.
    const auto h = source.heights({{1, 60}, {44, 60}, {-10, 60}, {100, 60}}, 0);
    EXPECT_EQ(h[0], 50.0);
    EXPECT_EQ(h[1], 50.0);
    EXPECT_FALSE(h[2]);  // entirely in the missing tile, and no coarser or finer zoom has it
    EXPECT_FALSE(h[3]);
}

TEST(TileHeights, ColumnsWrapAroundTheWorldAndRowsDoNot) {
    SyntheticTiles tiles;
    tiles.f = [](double gx, double, int) { return gx < 4 ? 10 : 20; };  // zoom 1: two columns
    const TileElevation source({"World", 1, tiles.size}, tiles.getter());
    const auto h = source.heights({{179.99, 0}, {-179.99, 0}, {0, 89}}, 0);
    ASSERT_TRUE(h[0] && h[1]);
    EXPECT_NEAR(*h[0], 15, 0.2);  // the east edge reads the west edge's pixels too
    EXPECT_NEAR(*h[1], 15, 0.2);
    EXPECT_TRUE(h[2]);  // beyond the Mercator limit the top row stands in
}

TEST(TileHeights, ZoomPassesFallBackThreeLevelsThenGoFiner) {
    const int maxZoom = 12;
    const Position p{-1.8, 51.07};
    struct Case {
        std::set<int> zooms;  // zooms that have tiles
        std::optional<int> readFrom;
    } cases[] = {
        {{12}, 12}, {{9}, 9}, {{7}, 7}, {{6}, std::nullopt}, {{9, 10}, 10}, {{5, 12}, 12}, {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        SyntheticTiles tiles;
        tiles.f = [](double, double, int z) { return z * 100.0; };
        tiles.present = [&](int z, int, int) { return c.zooms.count(z) > 0; };
        const TileElevation source({"Levels", maxZoom, tiles.size}, tiles.getter());
        // A wanted step of about 1.2 km starts at zoom 10 at this latitude (4 px tiles).
        const double r = source.resolutionAt(p[1]) * std::ldexp(1.0, maxZoom - 10) * 1.03;
        ASSERT_EQ(source.startZoom(p[1], r), 10);
        const auto h = source.heights({p}, r);
        if (c.readFrom) EXPECT_EQ(h[0], *c.readFrom * 100.0);
        else EXPECT_FALSE(h[0]);
        std::set<int> asked;
        for (const auto& [key, n] : tiles.fetches) asked.insert(key[0]);
        // Zooms 10, 9, 8, 7 then 11, 12, stopping when the point has a height.
        for (int z : asked) EXPECT_TRUE(z >= 7 && z <= 12) << z;
    }
}

TEST(TileHeights, TilesOfAnotherSizeAreLeftOut) {
    SyntheticTiles tiles;
    tiles.size = 8;
    tiles.f = [](double, double, int) { return 5; };
    const TileElevation source({"Wrong size", 4, 4}, tiles.getter());
    EXPECT_FALSE(source.heights({{1, 1}}, 0)[0]);
}

TEST(TileHeights, StartZoomAndResolution) {
    const SyntheticTiles tiles;
    const TileElevation deep({"Deep", 15, 256}, tiles.getter());
    EXPECT_NEAR(deep.resolutionAt(0), 2 * M_PI * 6378137 / (256 * 32768.0), 1e-9);
    EXPECT_NEAR(deep.resolutionAt(60), deep.resolutionAt(0) / 2, 1e-9);
    EXPECT_EQ(deep.startZoom(0, 10), 14);  // 2πR / (10 × 256) = 15,654: 2^13.93
    EXPECT_EQ(deep.startZoom(0, 0), 15);
    EXPECT_EQ(deep.startZoom(0, 1e9), 0);
    EXPECT_EQ(deep.startZoom(0, 0.01), 15);
    const TileElevation shallow({"Shallow", 12, 512}, tiles.getter());
    EXPECT_EQ(shallow.startZoom(0, 10), 12);  // 13 wanted, 12 is the deepest
}

TEST(DemTiles, DecodesTerrariumPicturesAndCachesTheLast32) {
    int fetches = 0;
    DemTileCache cache([&](int z, int x, int y) {
        ++fetches;
        if (y == 99) return engine::TileResponse::failed("offline");
        if (y == 98) return engine::TileResponse::ok("not a picture");
        if (y == 97) return engine::TileResponse{engine::TileResponse::Status::Aborted, {}, {}};
        return engine::TileResponse::ok(testing::demoTerrariumPng(z, x, y, 64));
    });
    const int z = 12;
    const auto tile = testing::demoTiles(z).front();
    const Tile t = cache.get(z, tile[1], tile[2]);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->size, 64);
    EXPECT_EQ(cache.get(z, tile[1], tile[2]), t);
    EXPECT_EQ(fetches, 1);
    // Unavailable tiles are remembered as such; an aborted fetch is not.
    EXPECT_FALSE(cache.get(z, 0, 99));
    EXPECT_FALSE(cache.get(z, 0, 99));
    EXPECT_FALSE(cache.get(z, 0, 98));
    EXPECT_FALSE(cache.get(z, 0, 97));
    EXPECT_FALSE(cache.get(z, 0, 97));
    EXPECT_EQ(fetches, 5);
    for (int i = 0; i < 32; ++i) cache.get(z, 1, i);
    fetches = 0;
    cache.get(z, tile[1], tile[2]);
    EXPECT_EQ(fetches, 1);  // pushed out by 32 newer tiles

    // Heights through the cache match the ground the pictures were drawn from.
    const TileElevation source({"Demo", z, 64}, cache.getter());
    const Position a{testing::kDemoLon - 0.03, testing::kDemoLat + 0.01}, b{testing::kDemoLon + 0.03, testing::kDemoLat - 0.02};
    for (const auto& s : source.profile({a, b}, {41, std::nullopt})) {
        ASSERT_TRUE(s.height);
        EXPECT_NEAR(*s.height, testing::demoHeight(s.at[0], s.at[1]), 6);
    }
}

}  // namespace
}  // namespace corvane::map
