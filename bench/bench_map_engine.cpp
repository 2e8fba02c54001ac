// The map engine's hot paths over the invented town: a cold frame (fetch, decode, draw, place
// labels), a warm pan frame (cached tile pictures and shaped labels), tile decoding, hillshade and
// contour generation.

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <filesystem>

#include "bench/bench_app.h"
#include "core/json_parse.h"
#include "map/engine/contours.h"
#include "map/engine/dem.h"
#include "map/engine/map_instance.h"
#include "map/engine/mvt.h"
#include "tests/map/fixtures.h"

namespace {

using namespace corvane;
namespace eng = corvane::map::engine;
namespace fx = corvane::map::testing;

void ensureApp() { bench::ensureGuiApp(); }

json::Value caseStyle(const std::string& name) {
    std::string src = std::string(CORVANE_SOURCE_DIR) + "/tests/map/render/" + name + "/style.json";
    std::FILE* f = std::fopen(src.c_str(), "rb");
    std::string text;
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
    auto dir = std::filesystem::temp_directory_path() / "corvane-bench-map";
    if (!std::filesystem::exists(dir / "sprite@2x.json")) fx::writeDemoFixtures(dir.string());
    for (std::size_t p; (p = text.find("{fixtures}")) != std::string::npos;) text.replace(p, 10, dir.string());
    return *json::parse(text);
}

json::Value townStyle() {
    static const json::Value style = caseStyle("vector-pmtiles");
    return style;
}

eng::MapOptions frameOptions(double ratio) {
    eng::MapOptions o;
    o.width = 1280;
    o.height = 820;
    o.pixelRatio = ratio;
    o.threads = 2;  // the figure asked for is on two cores
    o.camera = eng::Camera{0.5, 47.0, 14.3, 0};
    return o;
}

void BM_ColdFrame(benchmark::State& state) {
    ensureApp();
    const double ratio = static_cast<double>(state.range(0));
    townStyle();  // fixtures are made once, outside the timing
    for (auto _ : state) {
        eng::MapInstance map(frameOptions(ratio));
        map.setStyle(townStyle());
        if (!map.waitForIdle(60000)) state.SkipWithError("not idle");
    }
}
BENCHMARK(BM_ColdFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WarmPanFrame(benchmark::State& state) {
    ensureApp();
    const double ratio = static_cast<double>(state.range(0));
    eng::MapInstance map(frameOptions(ratio));
    map.setStyle(townStyle());
    map.waitForIdle(60000);
    // Pan back and forth over ground whose tiles are already drawn.
    int step = 0;
    for (auto _ : state) {
        double dx = (step++ % 2 ? 1 : -1) * 0.0004;
        map.jumpTo({0.5 + dx, 47.0, 14.3, 0});
        map.renderFrame();
    }
}
BENCHMARK(BM_WarmPanFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Tilted by 48° (the middle tilt preset): the flat town's tiles drawn through the perspective
// camera, coarser tiles in the distance, labels carried into the view.
void BM_WarmTiltedFrame(benchmark::State& state) {
    ensureApp();
    const double ratio = static_cast<double>(state.range(0));
    eng::MapOptions o = frameOptions(ratio);
    o.camera->pitch = 48;
    eng::MapInstance map(o);
    map.setStyle(townStyle());
    map.waitForIdle(60000);
    int step = 0;
    for (auto _ : state) {
        double dx = (step++ % 2 ? 1 : -1) * 0.0004;
        map.jumpTo({0.5 + dx, 47.0, 14.3, 48});
        map.renderFrame();
    }
}
BENCHMARK(BM_WarmTiltedFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// 3D terrain under the hills (hillshade, contours, exaggeration 2) at 55°: opening, loading
// elevation, drawing the mesh, then a warm frame of the same view.
void BM_TerrainFrame(benchmark::State& state) {
    ensureApp();
    static const json::Value style = caseStyle("pitched-terrain");
    const bool cold = state.range(0) == 1;
    eng::MapOptions o = frameOptions(1);
    o.camera = eng::Camera{0.52, 47.01, 12.6, 55};
    std::unique_ptr<eng::MapInstance> warm;
    if (!cold) {
        warm = std::make_unique<eng::MapInstance>(o);
        warm->setStyle(style);
        warm->waitForIdle(60000);
    }
    for (auto _ : state) {
        if (cold) {
            eng::MapInstance map(o);
            map.setStyle(style);
            if (!map.waitForIdle(60000)) state.SkipWithError("not idle");
        } else {
            warm->renderFrame();
        }
    }
}
BENCHMARK(BM_TerrainFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeTile(benchmark::State& state) {
    const std::string bytes = fx::demoVectorTile(14, 8214, 5762);
    for (auto _ : state) {
        eng::VectorTile t;
        std::string error;
        benchmark::DoNotOptimize(eng::decodeVectorTile(bytes, t, &error));
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_DecodeTile);

void BM_Hillshade(benchmark::State& state) {
    ensureApp();
    auto dem = eng::decodeDem(fx::demoTerrariumPng(12, 2053, 1440, 512), eng::DemEncoding::Terrarium, nullptr);
    for (auto _ : state) benchmark::DoNotOptimize(eng::hillshade(*dem, 12, 1440, {}));
}
BENCHMARK(BM_Hillshade)->Unit(benchmark::kMillisecond);

void BM_ContourTile(benchmark::State& state) {
    ensureApp();
    auto dem = eng::decodeDem(fx::demoTerrariumPng(12, 2053, 1440, 512), eng::DemEncoding::Terrarium, nullptr);
    for (auto _ : state) benchmark::DoNotOptimize(eng::contourTile(*dem, 12, 2053, 1440, 12, 2053, 1440, {}));
}
BENCHMARK(BM_ContourTile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
