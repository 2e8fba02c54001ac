// The training area's ground and the grid references: generating the ground, writing its style,
// and formatting and parsing 100,000 references in each format.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/json_write.h"
#include "map/coordinate_format.h"
#include "map/geodesy.h"
#include "map/training_area.h"
#include "map/training_area_style.h"

namespace {

namespace map = corvane::map;
using corvane::geo::Position;

// Serves both as the number of positions made and as the item count reported per round, so the two
// cannot drift apart.
constexpr int kReferences = 100000;

// Positions spread over Great Britain (inside both MGRS and the British grid) or the training area.
std::vector<Position> positions(bool trainingArea) {
    std::vector<Position> out;
    out.reserve(kReferences);
    // A fresh generator with a fixed seed on each call, so the formatting and parsing runs for one
    // format use the same positions.
    map::training::Random r(11);
    for (int i = 0; i < kReferences; ++i) {
        if (trainingArea) {
            out.push_back(map::training::toLonLat({r.next() * 10000, r.next() * 7000}));
        } else {
            // Two draws of 0.5 give longitude -2 and latitude 54.2. The braces fix the order,
            // longitude first.
            out.push_back({-5.5 + 7 * r.next(), 50.2 + 8 * r.next()});
        }
    }
    return out;
}

void BM_GenerateGround(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(map::training::generate());
    state.SetLabel("one ground");
}
BENCHMARK(BM_GenerateGround)->Unit(benchmark::kMillisecond);

void BM_GroundStyleText(benchmark::State& state) {
    // The ground is made once outside the loop; building the style and writing it as text are both
    // timed.
    const auto ground = map::training::generate();
    for (auto _ : state) benchmark::DoNotOptimize(corvane::json::write(map::training::style(ground)));
}
BENCHMARK(BM_GroundStyleText)->Unit(benchmark::kMillisecond);

// The id picks both the format and the positions: "training-area" gets points on that ground, the
// others get points over Great Britain. It is wrapped in a std::string because comparing two char
// pointers would compare addresses, not text.
void BM_Format(benchmark::State& state, const char* id) {
    map::installStandardGeodesy();
    const auto& format = map::coordinateFormat(id);
    const auto at = positions(std::string(id) == "training-area");
    for (auto _ : state) {
        for (const Position& p : at) benchmark::DoNotOptimize(format.format(p));
    }
    state.SetItemsProcessed(state.iterations() * kReferences);
}

// The texts come from the same format's own output, so each format parses references in its own
// notation. They are all written before the loop, which leaves only parsing in the figure.
void BM_Parse(benchmark::State& state, const char* id) {
    map::installStandardGeodesy();
    const auto& format = map::coordinateFormat(id);
    std::vector<std::string> texts;
    for (const Position& p : positions(std::string(id) == "training-area")) texts.push_back(format.format(p));
    for (auto _ : state) {
        for (const std::string& t : texts) benchmark::DoNotOptimize(format.parse(t));
    }
    state.SetItemsProcessed(state.iterations() * kReferences);
}

// The second argument names the case in the report and is pasted into an identifier, hence
// training_area with an underscore below; the third is the id passed to the function.
BENCHMARK_CAPTURE(BM_Format, latlon, "latlon")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Format, training_area, "training-area")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Format, mgrs, "mgrs")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Format, bng, "bng")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Parse, latlon, "latlon")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Parse, training_area, "training-area")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Parse, mgrs, "mgrs")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Parse, bng, "bng")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
