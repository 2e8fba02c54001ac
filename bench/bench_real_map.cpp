// The real map's pan frame drawn from offline packs: the topographic style with its darv://
// sources (vector tiles, elevation for the hillshade, contours generated from it), every tile
// answered by the tile source chain from an imported pack with the network off. Beside it, the
// same style reading the same two archives straight from the engine (pmtiles:// sources), so the
// figure shows what the chain and the scheme add. CORVANE_BENCH_FRAME=out.png keeps the frame.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <filesystem>

#include "bench/bench_app.h"
#include "map/darv_scheme.h"
#include "map/engine/map_instance.h"
#include "map/pack_store.h"
#include "map/tile_network.h"
#include "map/tile_source.h"
#include "map/world_style.h"
#include "tests/map/fixtures.h"

namespace {

using namespace corvane;
using namespace corvane::map;
namespace eng = map::engine;
namespace fx = map::testing;

void ensureApp() { bench::ensureGuiApp(); }

// Two packs in a private area, imported as a planner would: the town's OpenMapTiles archive and
// its Terrarium heights.
struct Packs {
    QTemporaryDir dir;
    std::string basemapFile, demFile;
    packs::MapFileStore store{dir.path().toStdString() + "/maps"};
    packs::PackLibrary library{store};
    tiles::NetworkHttpClient http{tiles::defaultUserAgent()};
    tiles::TileSourceChain chain{library, http};
    world::DarvScheme scheme{library, chain};

    Packs() {
        const std::string fixtures = dir.path().toStdString() + "/fixtures";
        fx::writeDemoFixtures(fixtures);
        std::vector<fx::ArchiveTile> tiles;
        for (int z = 10; z <= 14; ++z)
            for (auto t : fx::demoTiles(z))
                tiles.push_back({t[0], t[1], t[2], fx::gzipBytes(fx::demoVectorTile(t[0], t[1], t[2]))});
        fx::ArchiveOptions o;
        o.metadata =
            R"({"name":"Ashcombe","vector_layers":[{"id":"transportation"},{"id":"place"},{"id":"mountain_peak"},{"id":"waterway"}]})";
        o.bounds[0] = fx::kDemoLon - 0.07;
        o.bounds[1] = fx::kDemoLat - 0.05;
        o.bounds[2] = fx::kDemoLon + 0.07;
        o.bounds[3] = fx::kDemoLat + 0.05;
        basemapFile = fixtures + "/town-omt.pmtiles";
        std::FILE* f = std::fopen(basemapFile.c_str(), "wb");
        const std::string bytes = fx::writeArchive(tiles, o);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        demFile = fixtures + "/dem.pmtiles";
        std::string error;
        for (const std::string& file : {basemapFile, demFile}) {
            if (!library.importFile(file, std::filesystem::path(file).filename().string(), &error))
                throw std::runtime_error("import failed: " + error);
        }
        tiles::TileSettings settings;
        settings.offlineOnly = true;
        chain.setSettings(settings);
        chain.setOnline(false);
    }
};

Packs& packsOnce() {
    static Packs p;
    return p;
}

eng::MapOptions frameOptions(double ratio) {
    eng::MapOptions o;
    o.width = 1280;
    o.height = 820;
    o.pixelRatio = ratio;
    o.threads = 2;  // the figure asked for is on two cores
    o.camera = eng::Camera{fx::kDemoLon, fx::kDemoLat, 14.3, 0};
    return o;
}

world::TopoSources sources() {
    world::TopoSources s;
    s.demTileSize = 256;  // the fixture's heights
    return s;
}

void panFrames(benchmark::State& state, const json::Value& style) {
    Packs& p = packsOnce();
    eng::MapInstance map(frameOptions(static_cast<double>(state.range(0))));
    p.scheme.install(map);
    map.setStyle(style);
    if (!map.waitForIdle(60000)) state.SkipWithError("not idle");
    // A frame of bare land would time nothing: the town's streets, woods and water must show.
    const QImage frame = map.image();
    if (const QByteArray out = qgetenv("CORVANE_BENCH_FRAME"); !out.isEmpty()) frame.save(QString::fromLocal8Bit(out));
    const QRgb land = frame.pixel(0, 0);
    int drawn = 0, samples = 0;
    for (int y = 0; y < frame.height(); y += 8)
        for (int x = 0; x < frame.width(); x += 8, ++samples) drawn += frame.pixel(x, y) != land;
    state.counters["drawn"] = static_cast<double>(drawn) / samples;
    if (drawn < samples / 10) state.SkipWithError("the packs drew nothing");
    // Pan back and forth over ground whose tiles are already drawn.
    int step = 0;
    for (auto _ : state) {
        const double dx = (step++ % 2 ? 1 : -1) * 0.0008;
        map.jumpTo({fx::kDemoLon + dx, fx::kDemoLat, 14.3, 0});
        map.renderFrame();
    }
}

void BM_RealMapPanFromPack(benchmark::State& state) {
    ensureApp();
    panFrames(state, world::topoStyle(sources()));
}
BENCHMARK(BM_RealMapPanFromPack)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_RealMapPanFromArchiveDirect(benchmark::State& state) {
    ensureApp();
    json::Value style = world::topoStyle(sources());
    Packs& p = packsOnce();
    json::Value srcs = style.get("sources");
    srcs = srcs.with("basemap", json::Value::object({{"type", "vector"}, {"url", "pmtiles://" + p.basemapFile}}));
    srcs = srcs.with(
        "dem", json::Value::object(
                   {{"type", "raster-dem"}, {"url", "pmtiles://" + p.demFile}, {"encoding", "terrarium"}, {"tileSize", 256}}));
    panFrames(state, style.with("sources", srcs));
}
BENCHMARK(BM_RealMapPanFromArchiveDirect)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
