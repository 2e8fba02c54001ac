// Recording the sample exercise: the animated GIF (960 × 540, 31 frames) and the VP8/WebM video
// (1280 × 720, 240 frames), each from a fresh start (map picture, symbols, frames, encoding), and
// the quantiser alone on one frame. Run with `taskset -c 0,1`.

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <sys/resource.h>

#include "board/example_boards.h"
#include "brief/quantise.h"
#include "brief/recorder.h"
#include "graphics/renderer_point_symbols.h"
#include "symbols/qjs_symbol_renderer.h"
#include "symbols/symbol_pictures.h"

namespace {

using namespace corvane;

// Shared by the GIF and video benchmarks and built on the first call. That call comes from inside
// the timed loop, so the first recording of a run also pays for the construction.
symbols::QjsSymbolRenderer& renderer() {
    static symbols::QjsSymbolRenderer r;
    return r;
}

void record(benchmark::State& state, brief::RecordingKind kind) {
    const board::Board sample = board::sampleExercise();
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Made anew each round so that nothing these two objects hold carries over to the next
        // recording. The options take only a pointer to the symbols, which therefore have to live
        // until recordBoard returns.
        symbols::SymbolPictures pictures(&renderer());
        graphics::RendererPointSymbols symbols(pictures, symbols::Standard::App6);
        brief::RecordingOptions o;
        o.kind = kind;
        o.symbols = &symbols;
        const auto r = brief::recordBoard(sample, QImage(), o);
        // Empty output is the sign of failure. SkipWithError does not leave the loop body: the
        // lines below still run, and the loop then ends.
        if (r.bytes.empty()) state.SkipWithError(r.error.c_str());
        bytes = r.bytes.size();
        benchmark::DoNotOptimize(r.bytes.data());
    }
    // A peak for the whole process, in KiB on Linux. When both kinds run together, the video's
    // figure can include the GIF's peak; run one alone with a benchmark filter to tell them apart.
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["maxRssMB"] = static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_RecordGif(benchmark::State& state) { record(state, brief::RecordingKind::Gif); }
void BM_RecordVideo(benchmark::State& state) { record(state, brief::RecordingKind::Video); }
BENCHMARK(BM_RecordGif)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RecordVideo)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_QuantiseFrame(benchmark::State& state) {
    const board::Board sample = board::sampleExercise();
    const auto layout = brief::frameLayout(brief::RecordingKind::Gif);
    const QImage map = brief::recordingMapPicture(sample, layout);
    const QImage frame =
        brief::recordingFrame(sample, map, layout, brief::TimelineEntry{1, brief::TimelineTween{0, 0.5}, 100}, nullptr)
            .convertToFormat(QImage::Format_ARGB32);
    // ARGB32 uses one 32-bit word per pixel, so rows have no padding and the image reads as a
    // single array; 960 × 540 gives n = 518,400. The pointer is valid only while frame lives.
    const auto* px = reinterpret_cast<const std::uint32_t*>(frame.constBits());
    const std::size_t n = static_cast<std::size_t>(frame.width()) * static_cast<std::size_t>(frame.height());
    for (auto _ : state) {
        const auto palette = brief::buildPalette(px, n);
        const auto indices = brief::mapToPalette(px, n, palette);
        benchmark::DoNotOptimize(indices.data());
    }
}
BENCHMARK(BM_QuantiseFrame)->Unit(benchmark::kMillisecond);

}  // namespace

// Written out in place of BENCHMARK_MAIN because order matters: the platform has to be set before
// the application is constructed, and the application has to exist before a benchmark draws. Qt
// takes its own options out of argv first, then the benchmark library reads the rest.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
