// Reading overlays at the size limit, and writing a large board in every text format.

#include <benchmark/benchmark.h>

#include "board/item_ops.h"
#include "brief/exchange_features.h"
#include "brief/exchange_reader.h"
#include "brief/exchange_writers.h"

namespace {

using namespace corvane;

// 5,000 placemarks of 20 points each: the mark limit, and the point limit.
std::string bigKml() {
    // Line i stays at longitude i * 0.001 while its latitude climbs from 0 to 0.019, so no two
    // lines coincide. to_string writes six decimals: i = 4999 gives 4.999000. The space after each
    // ",0" separates one point from the next.
    std::string s = "<kml><Document><name>Big</name><Folder><name>F</name>";
    for (int i = 0; i < 5000; ++i) {
        s += "<Placemark><name>Line " + std::to_string(i) + "</name><LineString><coordinates>";
        for (int j = 0; j < 20; ++j) s += std::to_string(i * 0.001) + "," + std::to_string(j * 0.001) + ",0 ";
        s += "</coordinates></LineString></Placemark>";
    }
    return s + "</Folder></Document></kml>";
}

void BM_ReadKmlAtTheLimit(benchmark::State& state) {
    const std::string kml = bigKml();
    // The text is made outside the loop; each round reads it anew and keeps only the number of
    // marks.
    for (auto _ : state) benchmark::DoNotOptimize(exchange::readOverlay("big.kml", kml).marks.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kml.size()));
}
BENCHMARK(BM_ReadKmlAtTheLimit)->Unit(benchmark::kMillisecond);

// Makes 1,000 units along latitude 50 and 1,000 three-point graphics just north of them, 2,000
// items in all. The add functions return the changed board, so each result has to be assigned back
// to b or the item is lost.
board::Board bigBoard() {
    board::NewBoardOptions o;
    o.now = std::string("2026-01-01T00:00:00.000Z");
    board::Board b = board::newBoard(o);
    for (int i = 0; i < 1000; ++i) {
        board::NewUnit u;
        u.sidc = "10031000001211000000";
        u.at = {i * 0.001, 50};
        u.id = "u" + std::to_string(i);
        u.darv = "t1";
        b = board::addUnit(b, u);
        board::NewGraphic g;
        g.type = "phase-line";
        g.pts = {{i * 0.001, 50.1}, {i * 0.001 + 0.01, 50.1}, {i * 0.001 + 0.02, 50.12}};
        g.id = "g" + std::to_string(i);
        g.darv = "t3";
        g.name = "PL";
        b = board::addGraphic(b, g);
    }
    return b;
}

void BM_WriteEveryTextFormat(benchmark::State& state) {
    const board::Board b = bigBoard();
    exchange::FeatureOptions o;
    o.phase = "p0";
    o.geometry = exchange::GeometryMode::Drawn;
    for (auto _ : state) {
        // The feature collection is built inside the loop, so the figure covers this conversion as
        // well as the four writers that share its result.
        const json::Value c = exchange::featureCollection(b, o);
        benchmark::DoNotOptimize(exchange::writeGeoJson(c).size() + exchange::writeKml(c, "B").size() +
                                 exchange::writeGpx(c, "B").size() + exchange::writeNvg(c, nullptr).size());
    }
}
BENCHMARK(BM_WriteEveryTextFormat)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
