// Place search and terrain profiles: loading the shipped place index, one search over all of it,
// and a 4,096-sample profile whose tiles are already decoded and cached.

#include <benchmark/benchmark.h>

#include <QFile>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "map/gazetteer.h"
#include "map/tile_elevation.h"

namespace {

namespace map = corvane::map;

std::string shippedBytes() {
    QFile file(QString::fromLatin1(map::kGazetteerResource));
    file.open(QIODevice::ReadOnly);
    return file.readAll().toStdString();
}

void BM_GazetteerLoad(benchmark::State& state) {
    const std::string bytes = shippedBytes();
    for (auto _ : state) {
        map::Gazetteer g([&](std::string*) -> std::optional<std::string> { return bytes; });
        benchmark::DoNotOptimize(g.load());
    }
}
BENCHMARK(BM_GazetteerLoad)->Unit(benchmark::kMillisecond);

// One query at a time: short, common prefixes give the most candidates.
const char* const kQueries[] = {"krakow", "paris, united states", "new", "warminster", "xi'an", "sa"};

void BM_GazetteerSearch(benchmark::State& state) {
    const map::Gazetteer& g = map::Gazetteer::shipped();
    g.load();
    const char* query = kQueries[state.range(0)];
    state.SetLabel(query);
    for (auto _ : state) benchmark::DoNotOptimize(g.search(query));
}
BENCHMARK(BM_GazetteerSearch)->DenseRange(0, std::size(kQueries) - 1)->Unit(benchmark::kMicrosecond);

void BM_Profile4096(benchmark::State& state) {
    // Terrarium-sized tiles of rolling ground, decoded once and then served from the cache.
    auto tile = [](int, int x, int y) {
        auto t = std::make_shared<corvane::map::engine::DemTile>();
        t->size = 512;
        t->heights.resize(512 * 512);
        for (int j = 0; j < 512; ++j)
            for (int i = 0; i < 512; ++i)
                t->heights[j * 512 + i] =
                    static_cast<float>(100 + 30 * std::sin((x * 512 + i) / 90.0) + 20 * std::cos((y * 512 + j) / 70.0));
        return std::shared_ptr<const corvane::map::engine::DemTile>(t);
    };
    std::map<std::array<int, 3>, std::shared_ptr<const corvane::map::engine::DemTile>> tiles;
    const map::TileElevation source({"Bench", 12, 512}, [&](int z, int x, int y) {
        auto& t = tiles[{z, x, y}];
        if (!t) t = tile(z, x, y);
        return t;
    });
    const std::vector<map::Position> line{{-2.4, 51.3}, {-1.7, 51.0}};
    source.profile(line, {4096, std::nullopt});  // fill the tiles
    for (auto _ : state) benchmark::DoNotOptimize(source.profile(line, {4096, std::nullopt}));
}
BENCHMARK(BM_Profile4096)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
