// The picture exports of the sample exercise on the training area: a PNG, slides of its four
// phases, the A4 map sheet, and a library thumbnail. Run with `taskset -c 0,1`.

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include "board/example_boards.h"
#include "brief/export_builtin.h"
#include "brief/export_runner.h"
#include "brief/thumbnails.h"
#include "map/view/base_map_kinds.h"

using namespace corvane;

namespace {

brief::ExportContext sample() {
    brief::ExportContext c;
    c.board = board::sampleExercise();
    c.phaseId = std::string(board::PhaseView(board::BoardView(c.board).phases()[0]).id());
    c.basemap = map::trainingAreaMap();
    c.symbols = brief::threadSymbols(symbols::Standard::App6);
    return c;
}

void runExporter(benchmark::State& state, const char* id) {
    brief::registerBuiltInExporters();
    const brief::Exporter* e = brief::exporters().find(id);
    const brief::ExportContext c = sample();
    brief::runExport(*e, c);  // warm the symbol cache as the window's worker would be
    for (auto _ : state) {
        const brief::ExportOutcome out = brief::runExport(*e, c);
        if (out.state != brief::ExportOutcome::State::Done) state.SkipWithError(out.error.c_str());
        benchmark::DoNotOptimize(out.result.data.size());
    }
}

void BM_PngOfTheSample(benchmark::State& s) { runExporter(s, "png"); }
void BM_SlidesOfFourPhases(benchmark::State& s) { runExporter(s, "pptx"); }
void BM_MapSheetA4(benchmark::State& s) { runExporter(s, "pdf"); }
void BM_Thumbnail(benchmark::State& state) {
    const brief::ExportContext c = sample();
    brief::boardThumbnailData(c.board, c.symbols);
    for (auto _ : state) benchmark::DoNotOptimize(brief::boardThumbnailData(c.board, c.symbols));
}

}  // namespace

BENCHMARK(BM_PngOfTheSample)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlidesOfFourPhases)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapSheetA4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Thumbnail)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
