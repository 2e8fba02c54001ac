// Control-measure geometry and SVG for a board's worth of mixed graphics, and the ink outline of a
// long freehand stroke.

#include <benchmark/benchmark.h>

#include <cmath>

#include "graphics/ink.h"
#include "graphics/marks.h"
#include "graphics/svg_writer.h"

using namespace corvane::graphics;
using corvane::json::Value;

namespace {

// Goes round the catalogue, so with enough items every entry is drawn, and a count above the
// catalogue's size repeats entries. The catalogue must not be empty, because its size is the
// divisor.
std::vector<Value> mixedGraphics(int count) {
    std::vector<Value> out;
    const auto& cat = catalogue();
    for (int i = 0; i < count; ++i) {
        const CatalogueEntry& e = cat[static_cast<std::size_t>(i) % cat.size()];
        // Lays the items out in rows of 40, 0.002 degrees apart. Item 85 is in column 5 of row 2,
        // at longitude -1.89 and latitude 51.104.
        const double lon = -1.9 + 0.002 * (i % 40), lat = 51.1 + 0.002 * (i / 40);
        std::vector<Point> clicks;
        // Scales thumbnail coordinates to small offsets in degrees: a click at (120, 75) becomes
        // (0.002, 0.00125).
        for (const Point& p : thumbnailClicks(e)) clicks.push_back({p[0] / 240 * 0.004, p[1] / 150 * 0.0025});
        // Entries without thumbnail clicks get three fixed ones, so completePoints has something
        // to work from.
        if (clicks.empty()) clicks = {{0, 0}, {0.003, 0.001}, {0.001, 0.002}};
        std::vector<Position> pts;
        // Thumbnail y grows downwards and latitude upwards, hence the minus sign.
        for (const Point& c : completePoints(e, clicks)) pts.push_back({lon + c[0], lat - c[1]});
        out.push_back(Value::object({{"type", Value(e.type)},
                                     {"pts", positionsJson(pts)},
                                     {"name", "ALPHA"},
                                     {"props", Value::object({{"r1", 150}, {"r2", 300}, {"min", 50}})}}));
    }
    return out;
}

void BM_GeometryAndSvg1000(benchmark::State& state) {
    const std::vector<Value> items = mixedGraphics(1000);
    const PlaceholderPointSymbols symbols;
    std::uint64_t revision = 0;
    for (auto _ : state) {
        // A new revision each round, so every shape is built again rather than read from the cache.
        const ViewportProjection proj(corvane::geo::Viewport({{-1.86, 51.12}, 14}, 1600, 1000), ++revision);
        // The context holds only pointers, so the projection and the symbols have to outlive the
        // rendering.
        RenderContext ctx;
        ctx.projection = &proj;
        ctx.symbols = &symbols;
        DisplayList all;
        // An item whose rendering yields nothing is left out of the list.
        for (const Value& item : items)
            if (auto pic = markKind("graphic")->render(item, ctx)) all.append(*pic);
        benchmark::DoNotOptimize(svgDocument(all, 1600, 1000));
    }
}
BENCHMARK(BM_GeometryAndSvg1000)->Unit(benchmark::kMillisecond);

// The stroke is a sine wave 2,998.5 units long and up to 40 high on either side, with pressure
// swinging between 0.3 and 0.7. Each point has its own pressure entry, and both lists are made
// before timing starts.
void BM_InkOutline2000(benchmark::State& state) {
    std::vector<Point> pts;
    std::vector<std::optional<double>> pressure;
    for (int i = 0; i < 2000; ++i) {
        pts.push_back({i * 1.5, 40 * std::sin(i * 0.02)});
        pressure.push_back(0.3 + 0.4 * std::fabs(std::sin(i * 0.05)));
    }
    InkOptions o;
    for (auto _ : state) benchmark::DoNotOptimize(pressureOutline(pts, pressure, o));
}
BENCHMARK(BM_InkOutline2000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
