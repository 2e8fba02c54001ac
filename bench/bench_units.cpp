// Units on the map: a cold board of 1,000 distinct symbols drawn by the worker threads, and the
// frames of a map with 2,000 units (a pan, which moves the painted layer, and a full redraw,
// which rebuilds every node and paints it). Run with `taskset -c 0,1` for the two-core figures.

#include <benchmark/benchmark.h>

#include "bench/thousand_codes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <memory>

#include "board/board.h"
#include "core/json_parse.h"
#include "graphics/painter_sink.h"
#include "graphics/renderer_point_symbols.h"
#include "graphics/unit_marks.h"
#include "map/view/mark_overlay_model.h"
#include "symbols/catalogue_loader.h"
#include "symbols/qjs_symbol_renderer.h"
#include "symbols/script_symbol_renderer.h"
#include "symbols/symbol_pictures.h"
#include "symbols/symbol_renderer.h"
#include "symbols/symbol_workers.h"

namespace {

using namespace corvane;

void app() {
    static int argc = 1;
    static char name[] = "bench_units";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication* a = new QGuiApplication(argc, argv);
    (void)a;
}

using corvane::bench::thousandCodes;
const auto& catalogue = corvane::bench::shippedCatalogue;

// The engine of benchmark argument `i`: 0 QJSEngine, 1 V8 (skipped where the build has none).
std::string engineOf(int64_t i) { return i == 0 ? "qjs" : "v8"; }
bool haveEngine(benchmark::State& state, int64_t i) {
    const auto engines = symbols::scriptEngines();
    if (std::find(engines.begin(), engines.end(), engineOf(i)) != engines.end()) return true;
    state.SkipWithError("this build has no such engine");
    return false;
}

// As at start-up: new workers load and warm their engines before the first board opens, then
// every one of the board's symbols is one they have never drawn. With `toScreen`, the workers
// also rasterise each picture at its map size, as the program's do, and the time runs until the
// interface thread has every raster the first paint needs (a cache hit for each one the workers
// made; parsed and drawn on this thread otherwise).
void coldBoard(benchmark::State& state, bool toScreen) {
    app();
    if (!haveEngine(state, state.range(1))) return;
    const std::string engine = engineOf(state.range(1));
    auto ui = symbols::makeScriptRenderer(engine, false);
    for (auto _ : state) {
        state.PauseTiming();
        auto workers = std::make_unique<symbols::SymbolWorkers>(static_cast<int>(state.range(0)),
                                                                [engine] { return symbols::makeScriptRenderer(engine, true); });
        if (toScreen && state.range(2))
            workers->setFinish(
                [](const symbols::SymbolPicture& p) { graphics::preparePictureRaster(p.svg, p.svgHash, p.width, p.height); });
        workers->waitUntilStarted();
        symbols::SymbolPictures pictures(ui.get());
        bool arrived = false;
        pictures.setWorkers(workers.get(), [&] { arrived = true; });
        state.ResumeTiming();
        for (const auto& code : thousandCodes()) pictures.symbols({code, "", "", {}}, symbols::Standard::App6);
        while (!arrived) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (toScreen)
            for (const auto& code : thousandCodes()) {
                const auto p = pictures.symbols({code, "", "", {}}, symbols::Standard::App6);
                graphics::preparePictureRaster(p.svg, p.svgHash, p.width, p.height);
            }
        state.PauseTiming();
        workers.reset();
        // Every iteration starts from rasters never drawn.
        graphics::clearPictureRasters();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * thousandCodes().size()));
    state.SetLabel(engine + (toScreen ? (state.range(2) ? ", rasters on the workers" : ", rasters on this thread") : ""));
}

// Args: workers, engine (0 QJSEngine, 1 V8).
void BM_ColdBoardOnWorkers(benchmark::State& state) { coldBoard(state, false); }
BENCHMARK(BM_ColdBoardOnWorkers)
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// Args: workers, engine, rasters on the workers (1) or on the interface thread (0).
void BM_ColdBoardToScreen(benchmark::State& state) { coldBoard(state, true); }
BENCHMARK(BM_ColdBoardToScreen)
    ->Args({2, 0, 0})
    ->Args({2, 0, 1})
    ->Args({2, 1, 0})
    ->Args({2, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// The same on workers that have drawn another board before (every symbol still new to the cache).
void BM_ColdBoardOnBusyWorkers(benchmark::State& state) {
    app();
    symbols::QjsSymbolRenderer ui;
    symbols::SymbolWorkers workers(static_cast<int>(state.range(0)));
    workers.waitUntilStarted();
    auto drawAll = [&] {
        symbols::SymbolPictures pictures(&ui);
        bool arrived = false;
        pictures.setWorkers(&workers, [&] { arrived = true; });
        for (const auto& code : thousandCodes()) pictures.symbols({code, "", "", {}}, symbols::Standard::App6);
        while (!arrived) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    drawAll();
    for (auto _ : state) drawAll();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * thousandCodes().size()));
}
BENCHMARK(BM_ColdBoardOnBusyWorkers)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The map's first paint of those 1,000 pictures: each SVG parsed by QtSvg and rasterised once at
// its device size (from then on the map copies the raster).
void BM_FirstPaintOfColdSymbols(benchmark::State& state) {
    app();
    symbols::QjsSymbolRenderer r;
    std::vector<symbols::SymbolPicture> pictures;
    for (const auto& code : thousandCodes()) pictures.push_back(*r.render(code, {30, symbols::Standard::App6, {}}));
    for (auto _ : state) {
        for (const auto& p : pictures) {
            QImage image(static_cast<int>(std::lround(p.width)), static_cast<int>(std::lround(p.height)),
                         QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QSvgRenderer svg(QByteArray::fromStdString(p.svg));
            QPainter q(&image);
            q.setRenderHint(QPainter::Antialiasing);
            svg.render(&q, QRectF(0, 0, image.width(), image.height()));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pictures.size()));
    state.SetLabel("1,000 SVGs parsed and rasterised once, one thread");
}
BENCHMARK(BM_FirstPaintOfColdSymbols)->Unit(benchmark::kMillisecond)->Iterations(5);

// Where the time of one cold symbol goes inside a worker: the script call alone, in batches
// as the workers ask.
void BM_ScriptCallsInBatches(benchmark::State& state) {
    app();
    if (!haveEngine(state, state.range(1))) return;
    auto made = symbols::makeScriptRenderer(engineOf(state.range(1)), true);
    symbols::SymbolRenderer& r = *made;
    const std::size_t batch = static_cast<std::size_t>(state.range(0));
    std::size_t next = 0;
    for (auto _ : state) {
        std::vector<symbols::SymbolRenderer::Job> jobs;
        for (std::size_t i = 0; i < batch; ++i)
            jobs.push_back({thousandCodes()[next++ % thousandCodes().size()], {30, symbols::Standard::App6, {}}});
        benchmark::DoNotOptimize(r.renderMany(jobs));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * batch));
}
// Args: batch, engine (0 QJSEngine, 1 V8).
BENCHMARK(BM_ScriptCallsInBatches)->Args({1, 0})->Args({16, 0})->Args({1, 1})->Args({16, 1})->Unit(benchmark::kMicrosecond);

// One fresh engine (made and warmed as a worker's is) drawing the 1,000 codes on one thread, in
// the workers' batches: the first pass is what a cold board costs a worker in script time, the
// second what the same codes cost once the engine has drawn them.
void BM_FreshEngineFirstAndSecondPass(benchmark::State& state) {
    app();
    if (!haveEngine(state, state.range(0))) return;
    const bool second = state.range(1) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto r = symbols::makeScriptRenderer(engineOf(state.range(0)), true);
        std::vector<symbols::SymbolRenderer::Job> all;
        for (const auto& code : thousandCodes()) all.push_back({code, {30, symbols::Standard::App6, {}}});
        auto pass = [&] {
            for (std::size_t i = 0; i < all.size(); i += symbols::SymbolWorkers::kBatch) {
                const std::vector<symbols::SymbolRenderer::Job> batch(
                    all.begin() + static_cast<std::ptrdiff_t>(i),
                    all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), i + symbols::SymbolWorkers::kBatch)));
                benchmark::DoNotOptimize(r->renderMany(batch));
            }
        };
        if (second) pass();
        state.ResumeTiming();
        pass();
        // Ending an engine waits for its background work: not part of drawing.
        state.PauseTiming();
        r.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * thousandCodes().size()));
    state.SetLabel(engineOf(state.range(0)) + (second ? ", second pass" : ", first pass"));
}
// Args: engine (0 QJSEngine, 1 V8), second pass (1) or first (0).
BENCHMARK(BM_FreshEngineFirstAndSecondPass)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// 2,000 units on one darv, spread over the view, 100 different symbols with designations.
struct Map {
    symbols::QjsSymbolRenderer renderer;
    symbols::SymbolPictures pictures{&renderer};
    graphics::RendererPointSymbols symbols{pictures, symbols::Standard::App6};
    map::MarkOverlayModel model;
    board::Board board;
    map::OverlayInput input;
    Map() {
        std::string items;
        for (int i = 0; i < 2000; ++i) {
            const std::string& code = thousandCodes()[static_cast<std::size_t>(i % 100)];
            const double lon = -1.2 + (i % 50) * 0.004, lat = 51.3 + (i / 50) * 0.003;
            if (i) items += ',';
            items += R"({"id":"u)" + std::to_string(i) + R"(","kind":"unit","darv":"t1","sidc":")" + code +
                     R"(","designation":")" + std::to_string(i % 9 + 1) + R"(","pos":{"p0":[)" + std::to_string(lon) + "," +
                     std::to_string(lat) + "]}}";
        }
        board = board::Board(*json::parse(R"({"v":1,"id":"b","darvs":[{"id":"t1","name":"Own forces"}],"active":"t1",
            "phases":[{"id":"p0"}],"items":[)" +
                                          items + "]}"));
        input.board = board;
        input.phase = "p0";
        input.symbols = &symbols;
        input.projection = map::Projection(geo::View{{-1.1, 51.36}, 13}, 1400, 900);
        model.update(input);
    }
};

void BM_PanFrame2000Units(benchmark::State& state) {
    app();
    Map m;
    QImage layer(1400 * 3 / 2, 900 * 3 / 2, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    QImage frame(1400, 900, QImage::Format_ARGB32_Premultiplied);
    double dx = 0;
    for (auto _ : state) {
        // The camera moves a few pixels: the nodes are kept and the painted layer is shifted.
        dx += 1e-5;
        m.input.projection = map::Projection(geo::View{{-1.1 + dx, 51.36}, 13}, 1400, 900);
        benchmark::DoNotOptimize(m.model.update(m.input));
        QPainter p(&frame);
        p.drawImage(QPointF(-m.model.translation()[0] - 350, -225), layer);
    }
    state.SetLabel("overlay update and the layer drawn");
}
BENCHMARK(BM_PanFrame2000Units)->Unit(benchmark::kMillisecond);

void BM_RedrawFrame2000Units(benchmark::State& state) {
    app();
    Map m;
    QImage layer(1400, 900, QImage::Format_ARGB32_Premultiplied);
    graphics::PaintOptions screen;  // as the map view paints
    screen.textSprites = screen.simplifyPaths = screen.pictureRasters = true;
    double zoom = 13;
    for (auto _ : state) {
        // A zoom step: every node is rebuilt and the layer painted again.
        zoom = zoom == 13 ? 13.01 : 13;
        m.input.projection = map::Projection(geo::View{{-1.1, 51.36}, zoom}, 1400, 900);
        m.model.update(m.input);
        layer.fill(Qt::transparent);
        QPainter p(&layer);
        for (const auto& n : m.model.nodes()) graphics::paintDisplayList(p, n.picture, screen);
    }
    state.SetLabel("every node rebuilt and painted");
}
BENCHMARK(BM_RedrawFrame2000Units)->Unit(benchmark::kMillisecond);

void BM_RepaintLayer2000Units(benchmark::State& state) {
    app();
    Map m;
    QImage layer(1400 * 3 / 2, 900 * 3 / 2, QImage::Format_ARGB32_Premultiplied);
    graphics::PaintOptions screen;
    screen.textSprites = screen.simplifyPaths = screen.pictureRasters = true;
    for (auto _ : state) {
        // A pan past the painted margin: the kept nodes are painted again, shifted.
        layer.fill(Qt::transparent);
        QPainter p(&layer);
        p.translate(350, 225);
        for (const auto& n : m.model.nodes()) graphics::paintDisplayList(p, n.picture, screen);
    }
    state.SetLabel("the kept nodes painted again");
}
BENCHMARK(BM_RepaintLayer2000Units)->Unit(benchmark::kMillisecond);

// What the Qt fix-ups of the renderer's SVG cost per symbol (part of every cold symbol).
void BM_PrepareSvgForQt(benchmark::State& state) {
    app();
    symbols::QjsSymbolRenderer r;
    std::vector<std::string> raw;
    for (std::size_t i = 0; i < 100; ++i)
        raw.push_back(
            r.render(thousandCodes()[i * 7], {30, symbols::Standard::App6, {{"uniqueDesignation", std::string("2")}}})->svg);
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(symbols::prepareSvgForQt(raw[i++ % raw.size()]));
}
BENCHMARK(BM_PrepareSvgForQt)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
